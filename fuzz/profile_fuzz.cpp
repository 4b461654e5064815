// The profile reader and writer on an arbitrary file and one arbitrary write.  A write
// changes only its one line (or adds its key, or its section and key), so every other line
// of the file (lines ending at CR LF, LF or a CR alone) must still be there, byte for byte
// and in order.  A write that reports success of a plain value must be read back exactly,
// blanks around it included; a write that changes nothing leaves the file itself alone; no
// temporary file is left behind.
//
// Input: a flag byte (bit 0: delete the key), then the section, key and value, each ended
// by a NUL, then the file's bytes.
#include <sys/stat.h>

#include <windows.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;
using win31::fuzz::Violated;

constexpr const char* kDosName = "C:\\WINDOWS\\FUZZ.INI";

const fs::path& ProfilePath() {
    static const fs::path path = [] {
        fs::path drive = win31::fuzz::ScratchFolder() / "drive_c";
        fs::create_directories(drive);
        setenv("WIN31_ROOT", drive.c_str(), 1);
        win31::kernel::ResetDrives();
        return fs::path(win31::kernel::DriveCRoot()) / "WINDOWS" / "FUZZ.INI";
    }();
    return path;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each line with its line end.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) end = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') end += 2;
        else end += 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

bool EndsWithLineEnd(std::string_view line) { return line.ends_with('\n') || line.ends_with('\r'); }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsLineOfKey(std::string_view line, std::string_view key) {
    size_t eq = line.find('=');
    return eq != std::string_view::npos && SameNoCase(Trimmed(line.substr(0, eq)), Trimmed(key));
}

// A key's line taken out whole, its line end with it, changes no other line's bytes, even
// where a lone CR before it and an LF after it now read as one line end: only an empty
// line goes, and no value changes.
bool IsOneKeyLineTakenOut(std::string_view before, const std::vector<std::string_view>& old,
                          std::string_view after, std::string_view key) {
    size_t offset = 0;
    for (std::string_view line : old) {
        if (before.size() - line.size() == after.size() && IsLineOfKey(line, key) &&
            after.substr(0, offset) == before.substr(0, offset) &&
            after.substr(offset) == before.substr(offset + line.size()))
            return true;
        offset += line.size();
    }
    return false;
}

// The file after the write is the file before with, at one place, at most one line taken
// out (the key's own line, or a last line that gained a line end) and a few put in.
void CheckOnlyOneLineChanged(std::string_view before, std::string_view after,
                             std::string_view key) {
    auto old = Lines(before), now = Lines(after);
    if (IsOneKeyLineTakenOut(before, old, after, key)) return;
    size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    size_t removed = old.size() - prefix - suffix, added = now.size() - prefix - suffix;
    auto report = [&](const char* what) {
        Violated(what, "line " + std::to_string(prefix + 1) + ": " + std::to_string(removed) +
                           " out, " + std::to_string(added) + " in");
    };
    if (removed > 1 || added > 3) report("a write changed more than its line");
    if (removed == 0) return;
    std::string_view gone = old[prefix];
    // A last line without a line end gets one; a last CR LF cut after its CR is completed.
    bool gainedLineEnd = false;
    if (prefix + 1 == old.size() && added >= 1 && now[prefix].starts_with(gone)) {
        const std::string_view gained = now[prefix].substr(gone.size());
        gainedLineEnd = (!EndsWithLineEnd(gone) &&
                         (gained == "\n" || gained == "\r\n" || gained == "\r")) ||
                        (gone.ends_with('\r') && gained == "\n");
    }
    if (gainedLineEnd) return;
    if (!IsLineOfKey(gone, key)) report("a write changed a line that is not its key's");
    if (added > 1) report("a key's line was replaced by several");
}

// Names the file's syntax can hold as they are, so a read must find them.
bool IsPlain(std::string_view s) {
    if (s.empty() || s.size() > 200 || Trimmed(s) != s) return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E || c == '[' || c == ']' || c == '=' || c == ';') return false;
    }
    return true;
}

// A value is all that follows '=' up to the line end, so any that fits the read buffer and
// holds no line break must come back byte for byte, blanks and all.
bool IsPlainValue(std::string_view s) {
    if (s.size() > 200) return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

struct FileIdentity {
    ino_t inode = 0;
    dev_t device = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_dev};
}

void CheckNoTemporaryLeft(const fs::path& path) {
    std::string prefix = path.filename().string() + ".tmp";
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().starts_with(prefix))
            Violated("a temporary file was left behind", entry.path().string());
}

}  // namespace

WIN31_FUZZ_TARGET {
    const fs::path& path = ProfilePath();
    win31::fuzz::InputCursor input(data, size);
    const bool deleteKey = input.Byte() & 1;
    const std::string section(input.String()), key(input.String()), value(input.String());
    const std::string before(input.Rest());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << before;
        if (!out) Violated("cannot write the profile file");
    }
    const FileIdentity identityBefore = IdentityOf(path);

    BOOL wrote = WritePrivateProfileString(section.c_str(), key.c_str(),
                                           deleteKey ? nullptr : value.c_str(), kDosName);
    const std::string after = ReadAll(path);
    if (!wrote && after != before) Violated("a failed write changed the file");
    if (after == before && IdentityOf(path) != identityBefore)
        Violated("a write that changed nothing replaced the file");
    // A byte-order mark belongs to no line: it stays, and the lines are those after it.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string_view linesBefore = before, linesAfter = after;
    if (linesBefore.starts_with(kByteOrderMark)) {
        if (!linesAfter.starts_with(kByteOrderMark)) Violated("a write lost the byte-order mark");
        linesBefore.remove_prefix(kByteOrderMark.size());
        linesAfter.remove_prefix(kByteOrderMark.size());
    }
    CheckOnlyOneLineChanged(linesBefore, linesAfter, key);
    CheckNoTemporaryLeft(path);

    // Only a value set is checked: after a delete, a second line of the same key (which
    // the file may hold) rightly comes into view.
    if (wrote && !deleteKey && IsPlain(section) && IsPlain(key) && IsPlainValue(value)) {
        char buffer[256];
        GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer, kDosName);
        if (value != buffer)
            Violated("a successful write is not read back",
                     section + "/" + key + ": wrote '" + value + "', read '" + buffer + "'");
    }
    return 0;
}
