// The login entry: an XDG autostart desktop file that runs `win`.
//
// The autostart folder is shared with every other program of the desktop, so only a file
// that carries our mark is ever replaced or removed, and a new version is written beside
// it and renamed into place so a login never reads half a file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "kernel/kernel.h"
#include "session/session.h"

namespace win31::session {
namespace {

constexpr std::string_view kFileName = "win31-session.desktop";
constexpr std::string_view kMark = "X-Win31-Session=true";

std::string ConfigHome() {
    // Relative values are to be ignored by the base directory rules.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return std::string(user->pw_dir) + "/.config";
    return {};
}

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

enum class Existing { None, Ours, Foreign, Unreadable };

// The first line of `content` (its CR dropped) for which `match` holds; false when none.
// A plain split, not a stream: nothing else in a start needs the C++ locale.
template <typename Match>
bool FindLine(std::string_view content, Match&& match) {
    while (!content.empty()) {
        const size_t end = std::min(content.find('\n'), content.size());
        std::string_view line = content.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (match(line)) return true;
        content.remove_prefix(std::min(end + 1, content.size()));
    }
    return false;
}

Existing Inspect(const std::string& path, std::string& content) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? Existing::None : Existing::Unreadable;
    // A link or anything else under our name was not put there by us.
    if (!S_ISREG(info.st_mode)) return Existing::Foreign;
    host::UniqueFd in = host::OpenRegular(path, O_RDONLY, &info);
    if (!in) return Existing::Unreadable;
    std::optional<std::string> all = host::ReadAll(in.Get(), info);
    if (!all) return Existing::Unreadable;
    content = std::move(*all);
    return FindLine(content, [](std::string_view line) { return line == kMark; })
               ? Existing::Ours
               : Existing::Foreign;
}

bool HasControlCharacter(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A value of type string: backslashes are its escape character.
std::string EscapeString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One argument of the Exec key: quoted when it holds a reserved character, '%' doubled
// since it starts a field code.
std::string ExecArgument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    bool quote = argument.find_first_of(reserved) != std::string_view::npos;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out = '"' + out + '"';
    return out;
}

// The drive's folder when it is not the default one, else empty: a login has none of the
// environment the entry was written from, so the entry names a drive of its own choosing.
std::string NonDefaultDrive() {
    const char* root = std::getenv("WIN31_ROOT");
    if (!root || !*root) return {};
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') data = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        data = std::string(home) + "/.local/share";
    std::string drive = kernel::DriveCRoot();
    if (!data.empty() && drive == data + "/win31/drive_c") return {};
    return drive;
}

std::string EntryText(std::string_view winPath, const std::string& drive) {
    std::string exec = ExecArgument(winPath);
    if (!drive.empty()) exec = "env " + ExecArgument("WIN31_ROOT=" + drive) + " " + exec;
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    // The session's start-up list shows the name: it is French Lumwick that the user put
    // there, through its "Show on Startup" box.
    text += "Name=French Lumwick at login\n";
    text +=
        "Comment=Starts French Lumwick and the other programs named on the load and run "
        "lines of WIN.INI; klw --no-session takes French Lumwick off\n";
    text += "Icon=french-lumwick\n";
    text += "Exec=" + EscapeString(exec) + "\n";
    text += "TryExec=" + EscapeString(winPath) + "\n";
    text += "NoDisplay=true\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    if (!drive.empty()) text += "X-Win31-Drive=" + EscapeString(drive) + "\n";
    text += std::string(kMark) + "\n";
    return text;
}

// A string value of the entry, its escapes undone; empty when the key is absent.
std::string EntryValue(const std::string& content, std::string_view key) {
    std::string_view line;
    const bool found = FindLine(content, [&](std::string_view candidate) {
        line = candidate;
        return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
    });
    if (!found) return {};
    std::string value;
    for (size_t k = key.size() + 1; k < line.size(); ++k) {
        if (line[k] == '\\' && k + 1 < line.size()) {
            char next = line[++k];
            value += next == 's'   ? ' '
                     : next == 'n' ? '\n'
                     : next == 't' ? '\t'
                     : next == 'r' ? '\r'
                                   : next;
        } else {
            value += line[k];
        }
    }
    return value;
}

AutostartOutcome Fail(std::string why) { return {AutostartStatus::Failed, std::move(why)}; }

AutostartOutcome WriteAtomically(const std::string& path, std::string_view text) {
    std::string folder = Folder(path);
    // New levels private to the user, as the base directory rules ask.
    if (!host::MakeFolders(folder, 0700))
        return Fail("cannot make " + folder + ": " + std::strerror(errno));
    // Dot-named and without the .desktop ending, so no desktop ever reads it half-written.
    if (!host::ReplaceFile(path, text, 0644))
        return Fail("cannot write " + path + ": " + std::strerror(errno));
    return {AutostartStatus::Written, path};
}

}  // namespace

std::string AutostartPath() {
    std::string config = ConfigHome();
    if (config.empty()) return {};
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/autostart/" + std::string(kFileName);
}

namespace {

// The entry at `path` made what `wanted` asks, from what Inspect found there: none, or ours.
AutostartOutcome Apply(std::string_view winPath, bool wanted, const std::string& path,
                       Existing existing, const std::string& content) {
    if (!wanted) {
        if (existing == Existing::None) return {AutostartStatus::Absent, path};
        if (!host::RemoveFile(path) && errno != ENOENT)
            return Fail("cannot remove " + path + ": " + std::strerror(errno));
        return {AutostartStatus::Removed, path};
    }
    if (winPath.empty() || winPath[0] != '/' || HasControlCharacter(winPath))
        return Fail("cannot name " + std::string(winPath) + " in a desktop entry");
    const std::string drive = NonDefaultDrive();
    if (HasControlCharacter(drive)) return Fail("cannot name " + drive + " in a desktop entry");
    std::string text = EntryText(winPath, drive);
    if (existing == Existing::Ours && content == text) return {AutostartStatus::Unchanged, path};
    return WriteAtomically(path, text);
}

}  // namespace

AutostartOutcome SetAutostart(std::string_view winPath, bool wanted) {
    std::string path = AutostartPath();
    if (path.empty()) return Fail("no home folder for the autostart entry");
    std::string content;
    Existing existing = Inspect(path, content);
    if (existing == Existing::Unreadable) return Fail("cannot read " + path);
    if (existing == Existing::Foreign) return {AutostartStatus::NotOurs, path};
    return Apply(winPath, wanted, path, existing, content);
}

AutostartOutcome SyncAutostart(std::string_view winPath) {
    return SetAutostart(winPath, NamesAnyProgram(ReadSessionLines()));
}

}  // namespace win31::session

namespace win31::session {

bool HasLoginEntry() {
    std::string path = AutostartPath();
    if (path.empty()) return false;
    std::string content;
    return Inspect(path, content) == Existing::Ours &&
           EntryValue(content, "X-Win31-Drive") == NonDefaultDrive();
}

AutostartOutcome SyncAutostartAtExit() {
    std::string path = AutostartPath();
    if (path.empty()) return {AutostartStatus::Absent, {}};
    std::string content;
    Existing existing = Inspect(path, content);
    if (existing == Existing::Unreadable) return Fail("cannot read " + path);
    if (existing == Existing::Foreign) return {AutostartStatus::NotOurs, path};
    // The login entry belongs to one drive; a program that ran on another leaves it alone.
    if (existing == Existing::Ours && EntryValue(content, "X-Win31-Drive") != NonDefaultDrive())
        return {AutostartStatus::Unchanged, path};
    // The entry as read above is the one compared and replaced: it is not read again.
    const bool wanted = NamesAnyProgram(ReadSessionLines());
    if (!wanted) return Apply({}, false, path, existing, content);
    std::string win = existing == Existing::Ours ? EntryValue(content, "TryExec") : std::string();
    if (win.empty()) {
        const char* named = std::getenv("WIN31_WIN");
        if (!named || named[0] != '/') return {AutostartStatus::Absent, path};
        win = named;
    }
    return Apply(win, true, path, existing, content);
}

}  // namespace win31::session
