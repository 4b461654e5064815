// Installing and upgrading C:\KLW.
#include "install.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "lzexpand/szdd.h"
#include "sha256.h"

namespace klw {

namespace {

using Record = std::map<std::string, std::string>;  // name -> SHA-256

std::optional<Record> ParseRecord(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    Record record;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        if (blank != 64) continue;  // a version line, or one this launcher does not know
        size_t name = line.find_first_not_of(' ', blank);
        if (name == std::string::npos) continue;
        record[line.substr(name)] = line.substr(0, 64);
    }
    return record;
}

std::string RecordText(const Record& record) {
    std::string text =
        "# What klw installed here: the SHA-256 of each file as it was shipped.\n"
        "# It tells an upgrade from a first installation, and a word list you edited from ours.\n"
        "version " WIN31_VERSION "\n";
    for (const auto& [name, hash] : record) text += hash + "  " + name + "\n";
    return text;
}

std::optional<std::string> Expand(const std::string& compressed) {
    size_t at = 0;
    std::string out;
    win31::lz::Streams io;
    io.read = [&](std::span<uint8_t> buf) -> ptrdiff_t {
        size_t n = std::min(buf.size(), compressed.size() - at);
        std::memcpy(buf.data(), compressed.data() + at, n);
        at += n;
        return ptrdiff_t(n);
    };
    io.write = [&](std::span<const uint8_t> buf) {
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
        return true;
    };
    if (win31::lz::ExpandOrCopy(io).status != win31::lz::CopyStatus::Ok) return std::nullopt;
    return out;
}

struct Installer {
    const Folder& program;
    const Folder& system;
    InstallOutcome outcome;

    bool Put(const Folder& where, const std::string& name, std::string_view data, mode_t mode) {
        if (where.Replace(name, data, mode)) return true;
        outcome.error = "cannot install " + where.path() + "/" + name + ": " +
                        (errno == EEXIST ? std::string("something that is not a file is in the way")
                                         : std::string(std::strerror(errno)));
        return false;
    }

    bool Library(const ProgramFile& file, const std::optional<Record>& old, Record& record) {
        auto expanded = Expand(file.data);
        if (!expanded) {
            outcome.error = "the shipped " + file.name + " is damaged";
            return false;
        }
        const std::string hash = Sha256Hex(*expanded);
        record[file.name] = hash;
        if (!old) {
            if (program.Read(file.name) == file.data) return true;
            return Put(program, file.name, file.data, 0644);
        }
        auto installed = system.Read(file.name);
        if (installed) {
            const std::string have = Sha256Hex(*installed);
            auto shipped = old->find(file.name);
            // Anything but the library an earlier installation shipped may be newer than
            // ours, or someone's own: it stays.
            if (have == hash || shipped == old->end() || shipped->second != have) return true;
        } else if (system.Exists(file.name)) {
            return true;  // not a file we could read or replace: leave it
        }
        return Put(system, file.name, *expanded, 0644);
    }

    bool Words(const ProgramFile& file, const std::optional<Record>& old, Record& record) {
        const std::string hash = Sha256Hex(file.data);
        record[file.name] = hash;
        auto current = program.Read(file.name);
        if (!current) return Put(program, file.name, file.data, 0644);
        if (*current == file.data) return true;
        const std::string have = Sha256Hex(*current);
        auto shipped = old ? old->find(file.name) : Record::const_iterator{};
        bool known = old && shipped != old->end();
        if (known && shipped->second == have) return Put(program, file.name, file.data, 0644);
        if (known && shipped->second == hash) return true;  // only the user changed it
        const std::string beside = file.name + ".new";
        if (program.Read(beside) != file.data && !Put(program, beside, file.data, 0644))
            return false;
        outcome.notices.push_back("klw: kept your own " + program.path() + "/" + file.name +
                                  "; the word list of this version is beside it as " + beside);
        return true;
    }
};

}  // namespace

InstallOutcome InstallProgram(const Folder& program, const Folder& system,
                              const std::vector<ProgramFile>& files) {
    Installer in{program, system, {}};
    const std::optional<Record> old = ParseRecord(program.Read(kRecordName));
    in.outcome.fresh = !old;
    Record record;
    for (const auto& file : files) {
        bool ok = true;
        if (file.name == kLibraryName) {
            ok = in.Library(file, old, record);
        } else if (file.name == kWordsName) {
            ok = in.Words(file, old, record);
        } else if (program.Read(file.name) == file.data) {
            // The program is megabytes: it is hashed only when the record cannot say.
            auto known = old ? old->find(file.name) : Record::const_iterator{};
            record[file.name] = old && known != old->end() ? known->second : Sha256Hex(file.data);
        } else {
            record[file.name] = Sha256Hex(file.data);
            ok = in.Put(program, file.name, file.data, file.name == "klw.exe" ? 0755 : 0644);
        }
        if (!ok) return in.outcome;
    }
    // Written last: an installation cut short is fresh again next time.
    if (!old || *old != record) {
        if (!in.Put(program, kRecordName, RecordText(record), 0644)) return in.outcome;
    }
    in.outcome.ok = true;
    return in.outcome;
}

}  // namespace klw
