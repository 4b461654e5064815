// Drives C: and Z:, the translation of DOS paths to host paths and back, and the few
// directory services of the C run-time and KERNEL that sit on top of it.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/terminal.h"
#include "kernel/kernel.h"
#include "private/internal.h"
#include "windows.h"

namespace win31::kernel {
namespace detail {

bool IsDosNameChar(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|': return false;
    default: return true;
    }
}

bool IsDosName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsDosNameChar(static_cast<unsigned char>(c)); });
}

std::string ParentOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string BaseOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::optional<std::string> FindEntryNoCaseAt(int dirFd, std::string_view name, struct stat* info) {
    struct stat scratch;
    if (!info) info = &scratch;
    const std::string exact(name);
    if (::fstatat(dirFd, exact.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0) return exact;
    std::optional<std::string> best;
    const bool listed = host::ListFolder(dirFd, [&](std::string_view candidate) {
        if (EqualNoCase(candidate, name) && (!best || candidate < *best))
            best = std::string(candidate);
    });
    if (!listed) return std::nullopt;
    if (best && ::fstatat(dirFd, best->c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return best;
}

std::optional<std::string> FindEntryNoCase(const std::string& hostDir, std::string_view name,
                                           struct stat* info) {
    // O_PATH: a folder that can be searched but not listed still gives an exact name.
    host::UniqueFd dir = host::OpenFolder(hostDir);
    if (!dir) return std::nullopt;
    return FindEntryNoCaseAt(dir.Get(), name, info);
}

bool IsBareName(std::string_view name) {
    return name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace detail

namespace {

using detail::EqualNoCase;

constexpr char kDefaultWinIni[] =
    "[windows]\r\n"
    "load=\r\n"
    "run=\r\n"
    "Beep=yes\r\n"
    "Spooler=yes\r\n"
    "NullPort=None\r\n"
    "device=\r\n"
    "BorderWidth=3\r\n"
    "CursorBlinkRate=530\r\n"
    "DoubleClickSpeed=452\r\n"
    "Programs=com exe bat pif\r\n"
    "Documents=\r\n"
    "DeviceNotSelectedTimeout=15\r\n"
    "TransmissionRetryTimeout=45\r\n"
    "KeyboardSpeed=31\r\n"
    "ScreenSaveActive=0\r\n"
    "ScreenSaveTimeOut=120\r\n"
    "\r\n"
    "[Desktop]\r\n"
    "Pattern=(None)\r\n"
    "Wallpaper=(None)\r\n"
    "TileWallpaper=0\r\n"
    "GridGranularity=0\r\n"
    "IconSpacing=75\r\n"
    "\r\n"
    "[intl]\r\n"
    "sLanguage=enu\r\n"
    "sCountry=United States\r\n"
    "iCountry=1\r\n"
    "iDate=0\r\n"
    "iTime=0\r\n"
    "iTLZero=0\r\n"
    "iCurrency=0\r\n"
    "iCurrDigits=2\r\n"
    "iNegCurr=0\r\n"
    "iLzero=1\r\n"
    "iDigits=2\r\n"
    "iMeasure=1\r\n"
    "s1159=AM\r\n"
    "s2359=PM\r\n"
    "sCurrency=$\r\n"
    "sThousand=,\r\n"
    "sDecimal=.\r\n"
    "sDate=/\r\n"
    "sTime=:\r\n"
    "sList=,\r\n"
    "sShortDate=M/d/yy\r\n"
    "sLongDate=dddd, MMMM dd, yyyy\r\n";

constexpr size_t kMaxDosPath = 66;
constexpr char kWindowsDir[] = "C:\\WINDOWS";
constexpr char kSystemDir[] = "C:\\WINDOWS\\SYSTEM";

struct DriveState {
    std::mutex lock;
    bool known = false;
    std::string root;         // host folder of C:, canonical once it exists
    detail::UniqueFd rootFd;  // that folder, for opening below it
    std::string programDir;
    bool programDirSet = false;
};

DriveState& State() {
    static DriveState state;
    return state;
}

std::string HostCwd() {
    std::array<char, PATH_MAX> buf;
    if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
    return buf.data();
}

std::string JoinHost(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Where drive C: lives, and for the default place the folder above it, whose missing
// folders are private to the user as the XDG base directory rules ask.  nullopt where
// there is no home to put it in.
struct RootPlace {
    std::string root;
    std::string privateAbove;  // empty for WIN31_ROOT
};

// Made absolute here, once, and put back into the environment: a program this one starts
// from another folder must find the same drive, never a second one inside the first.
std::optional<RootPlace> ConfiguredRoot() {
    if (const char* root = std::getenv("WIN31_ROOT"); root && *root) {
        std::string path(root);
        if (path.front() != '/') {
            path = JoinHost(HostCwd(), path);
            ::setenv("WIN31_ROOT", path.c_str(), 1);
        }
        return RootPlace{path, {}};
    }
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : nullptr;
        }
        // Never a folder everyone shares, such as /tmp: whoever made it first would own
        // the drive.
        if (!home || home[0] != '/') return std::nullopt;
        data = JoinHost(home, ".local/share");
    }
    return RootPlace{JoinHost(data, "win31/drive_c"), JoinHost(data, "win31")};
}

// A folder of the drive, found without regard to case or made 0755 with the case given.
// The name found or made, or nullopt when none can be had.
std::optional<std::string> EnsureFolder(int parentFd, std::string_view name) {
    if (auto found = detail::FindEntryNoCaseAt(parentFd, name)) return found;
    if (!host::MakeFolder(parentFd, name)) return std::nullopt;
    return std::string(name);
}

// Makes what a first start needs.  A drive that cannot be made, or that is read-only, is
// said in one line; the program still runs on whatever there is.
host::UniqueFd MakeDrive(const RootPlace& place) {
    const std::string& root = place.root;
    // A drive that is there already has every folder above it: only a first start makes them.
    host::UniqueFd rootFd = host::OpenFolder(root);
    if (!rootFd) {
        if ((!place.privateAbove.empty() && !host::MakeFolders(place.privateAbove, 0700)) ||
            !host::MakeFolders(root)) {
            base::Diagnose(
                "cannot make the drive folder %s (%s); set WIN31_ROOT to a folder you can write",
                root.c_str(), std::strerror(errno));
            return host::OpenFolder(root);
        }
        rootFd = host::OpenFolder(root);
        if (!rootFd) return rootFd;
    }
    if (::access(root.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES)) {
        base::Diagnose(
            "the drive folder %s is read-only; the program runs, but nothing can be saved",
            root.c_str());
        return rootFd;
    }
    auto windows = EnsureFolder(rootFd.Get(), "WINDOWS");
    if (!windows) return rootFd;
    host::UniqueFd windowsFd = host::OpenFolder(rootFd.Get(), *windows);
    if (!windowsFd) return rootFd;
    EnsureFolder(windowsFd.Get(), "SYSTEM");
    if (!detail::FindEntryNoCaseAt(windowsFd.Get(), "WIN.INI"))
        detail::CreateFileOnce(windowsFd.Get(), "WIN.INI", kDefaultWinIni);
    return rootFd;
}

std::string CanonicalOr(const std::string& path) {
    std::array<char, PATH_MAX> buf;
    if (::realpath(path.c_str(), buf.data()) == nullptr) return path;
    return buf.data();
}

bool LiesWithin(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root &&
                            path[root.size()] == '/');
}

// Whether a host path holds a ".", ".." or empty component, which only the host can resolve.
bool HasDotOrEmpty(std::string_view path) {
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
        if (part == "." || part == ".." || (part.empty() && pos > 0)) return true;
        pos = slash + 1;
    }
    return false;
}

bool IsDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    static constexpr std::string_view kDevices[] = {"NUL", "CON", "AUX", "PRN", "CLOCK$"};
    for (auto device : kDevices)
        if (EqualNoCase(base, device)) return true;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
        (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT")))
        return true;
    return false;
}

// The components of a DOS path after its "X:\", with "." and ".." taken out.
std::optional<std::vector<std::string_view>> DosComponents(std::string_view rest) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t sep = rest.find_first_of("\\/", pos);
        if (sep == std::string_view::npos) sep = rest.size();
        std::string_view part = rest.substr(pos, sep - pos);
        pos = sep + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (!detail::IsDosName(part) || part.find_first_not_of('.') == std::string_view::npos ||
            IsDeviceName(part))
            return std::nullopt;
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

const std::string& DriveCRoot();

namespace {

int RootFd() {
    DriveCRoot();
    DriveState& state = State();
    std::lock_guard guard(state.lock);
    return state.rootFd.Get();
}

}  // namespace

const std::string& DriveCRoot() {
    DriveState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.known) {
        // With no place for it there is no drive: every path on C: then fails.
        if (auto place = ConfiguredRoot()) {
            state.rootFd = MakeDrive(*place);
            state.root = CanonicalOr(place->root);
        }
        state.known = true;
    }
    return state.root;
}

void RequireDrivePlace() {
    // Asked without ConfiguredRoot, which would make a relative WIN31_ROOT absolute before
    // the program has had its say on it.
    auto absolute = [](const char* path) { return path && path[0] == '/'; };
    const char* root = std::getenv("WIN31_ROOT");
    if ((root && *root) || absolute(std::getenv("XDG_DATA_HOME")) || absolute(std::getenv("HOME")))
        return;
    const passwd* user = ::getpwuid(::getuid());
    if (user && absolute(user->pw_dir)) return;
    base::Diagnose("drive C: has no folder to live in: set HOME, or WIN31_ROOT to name one");
    std::exit(1);
}

void ResetDrives() {
    DriveState& state = State();
    std::lock_guard guard(state.lock);
    state.known = false;
    state.root.clear();
    state.rootFd.Reset();
    detail::ForgetUnsaved();
}

namespace {

// DosToHost; `probe`: the path as written is tried first, in one open.  A caller that has
// just failed to open it that way skips the try.
std::optional<std::string> Resolve(std::string_view dosPath, bool probe) {
    if (dosPath.size() < 3 || dosPath[1] != ':' || (dosPath[2] != '\\' && dosPath[2] != '/'))
        return std::nullopt;
    if (dosPath.find('\0') != std::string_view::npos || dosPath.size() >= PATH_MAX)
        return std::nullopt;
    const char drive = detail::AsciiLower(dosPath[0]);
    if (drive != 'c' && drive != 'z') return std::nullopt;
    auto parts = DosComponents(dosPath.substr(3));
    if (!parts) return std::nullopt;

    if (drive == 'z') {
        // The host's own root: names as the host has them, links left for the host to follow.
        std::string host = "/";
        bool existing = true;
        for (std::string_view part : *parts) {
            std::optional<std::string> found = existing ? detail::FindEntryNoCase(host, part)
                                                        : std::nullopt;
            existing = existing && found;
            host = JoinHost(host, found ? *found : std::string(part));
        }
        return host;
    }

    // On C:, every folder is looked into through a descriptor opened beneath the drive, so
    // a link is followed only as the host layer follows it: a relative one that stays on
    // the drive, never an absolute one nor one that leads out.
    const std::string root = DriveCRoot();
    const int rootFd = RootFd();
    if (root.empty() || rootFd < 0) return std::nullopt;
    std::string relative;
    // A path that is there as written (the usual case) takes one open beneath the drive;
    // the walk below is for names in another case, missing ones and links that lead out.
    for (std::string_view part : *parts) {
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    if (relative.empty()) return root;
    if (probe && host::OpenBeneath(rootFd, relative, O_PATH)) return JoinHost(root, relative);
    relative.clear();
    bool existing = true;  // once a component is missing, the rest cannot exist either
    for (std::string_view part : *parts) {
        std::optional<std::string> found;
        struct stat info;
        if (existing) {
            host::UniqueFd folder;
            if (!relative.empty()) folder = host::OpenFolder(rootFd, relative);
            const int at = relative.empty() ? rootFd : folder.Get();
            if (at >= 0) {
                found = detail::FindEntryNoCaseAt(at, part, &info);
            } else if (errno != ENOENT && errno != ENOTDIR) {
                return std::nullopt;  // leads out, or loops
            }
        }
        if (!relative.empty()) relative += '/';
        if (!found) {
            existing = false;
            relative += part;
            continue;
        }
        relative += *found;
        if (!S_ISLNK(info.st_mode)) continue;
        host::UniqueFd target = host::OpenBeneath(rootFd, relative, O_PATH);
        if (!target && errno != ENOENT) return std::nullopt;
    }
    return relative.empty() ? root : JoinHost(root, relative);
}

}  // namespace

std::optional<std::string> DosToHost(std::string_view dosPath) { return Resolve(dosPath, true); }

namespace {

// The DOS form of an absolute host path.  `resolved`: it holds no link (the current folder as
// the host gives it, or a path realpath made).
std::optional<std::string> DosFormOf(std::string path, bool resolved) {
    const std::string& root = DriveCRoot();
    // A path on the drive as DosToHost gives it keeps its links, so that its DOS form leads
    // back to it; any other is taken to where it really is first.
    const bool keptLinks = !resolved && !root.empty() && LiesWithin(path, root) &&
                           !HasDotOrEmpty(path.substr(root.size()));
    if (!resolved && !keptLinks) path = CanonicalOr(path);
    std::string dos;
    std::string_view rest;
    if (!root.empty() && LiesWithin(path, root)) {
        dos = "C:\\";
        rest = std::string_view(path).substr(std::min(path.size(), root.size()));
    } else {
        dos = "Z:\\";
        rest = path;
    }
    bool first = true;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string_view::npos) slash = rest.size();
        std::string_view part = rest.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty()) continue;
        if (!detail::IsDosName(part)) return std::nullopt;
        if (!first) dos += '\\';
        dos += part;
        first = false;
    }
    // Through a link that leads out of the drive, the drive's name is no way to the file:
    // the form is where the link leads, when the host can say, else there is none.
    if (keptLinks && !DosToHost(dos)) {
        std::string real = CanonicalOr(path);
        if (real == path) return std::nullopt;
        return DosFormOf(std::move(real), true);
    }
    return dos;
}

}  // namespace

namespace detail {

std::optional<std::string> DosFormOfCwd(const std::string& hostCwd) {
    if (hostCwd.empty() || hostCwd.front() != '/') return std::nullopt;
    return DosFormOf(hostCwd, true);
}

}  // namespace detail

std::optional<std::string> HostToDos(std::string_view hostPath) {
    std::string path(hostPath);
    if (path.empty()) return std::nullopt;
    if (path.front() != '/') path = JoinHost(HostCwd(), path);
    return DosFormOf(std::move(path), false);
}

namespace {

// The path of a host file beneath drive C:'s folder; nullopt when it lies elsewhere.
std::optional<std::string> BeneathRoot(const std::string& hostPath) {
    const std::string& root = DriveCRoot();
    if (root.empty() || root == "/" || !LiesWithin(hostPath, root)) return std::nullopt;
    std::string rest = hostPath.substr(root.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest;
}

}  // namespace

host::UniqueFd OpenHostFile(const std::string& hostPath, int access, struct stat* info) {
    if (auto relative = BeneathRoot(hostPath)) {
        int rootFd = RootFd();
        if (rootFd < 0 || relative->empty()) {
            errno = ENOENT;
            return host::UniqueFd();
        }
        return host::OpenRegular(rootFd, *relative, access, info);
    }
    return host::OpenRegular(hostPath, access, info);
}

std::optional<HostFolder> OpenHostFolder(const std::string& hostPath) {
    HostFolder result;
    result.name = detail::BaseOf(hostPath);
    const std::string parent = detail::ParentOf(hostPath);
    auto relative = BeneathRoot(hostPath);
    if (!relative) {
        result.folder = host::OpenFolder(parent);
        if (!result.folder) return std::nullopt;
        return result;
    }
    int rootFd = RootFd();
    if (rootFd < 0 || relative->empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    size_t slash = relative->find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : relative->substr(0, slash);
    result.folder = host::OpenFolder(rootFd, folder);
    // A write through a link replaces the file the link leads to, in the folder it lies in,
    // under that file's own lock; the link stays as it is.
    for (int links = 0; result.folder; ++links) {
        struct stat info;
        if (::fstatat(result.folder.Get(), result.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode))
            return result;
        std::array<char, PATH_MAX> target;
        ssize_t n = ::readlinkat(result.folder.Get(), result.name.c_str(), target.data(),
                                 target.size());
        if (links >= 40 || n <= 0 || size_t(n) >= target.size()) {
            errno = n < 0 ? errno : ELOOP;
            return std::nullopt;
        }
        std::string to(target.data(), size_t(n));
        if (to.front() == '/') {
            errno = EXDEV;
            return std::nullopt;
        }
        // Taken from the drive's root, so that ".." in it means what the host makes of it.
        std::string at = folder.empty() ? to : folder + "/" + to;
        slash = at.find_last_of('/');
        result.name = slash == std::string::npos ? at : at.substr(slash + 1);
        folder = slash == std::string::npos ? std::string() : at.substr(0, slash);
        if (result.name.empty() || result.name == "." || result.name == "..") {
            errno = EEXIST;  // a folder, not a file
            return std::nullopt;
        }
        result.folder = host::OpenFolder(rootFd, folder);
    }
    return std::nullopt;
}

std::string WinIniPath() {
    if (auto host = DosToHost("C:\\WINDOWS\\WIN.INI")) return *host;
    return JoinHost(JoinHost(DriveCRoot(), "WINDOWS"), "WIN.INI");
}

void SetProgramDirectory(std::string hostDir) {
    DriveState& state = State();
    std::lock_guard guard(state.lock);
    state.programDir = std::move(hostDir);
    state.programDirSet = true;
}

const std::string& ProgramDirectory() {
    DriveState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.programDirSet) {
        // The host's "." for a name it cannot read is no folder to load code from.
        std::string folder = host::ProgramFolder();
        state.programDir = folder == "." ? std::string() : std::move(folder);
        state.programDirSet = true;
    }
    return state.programDir;
}

namespace detail {

UniqueFd OpenDos(std::string_view dosPath, int access, struct stat* info, std::string* hostPath) {
    if (dosPath.size() >= 3 && AsciiLower(dosPath[0]) == 'c' && dosPath[1] == ':' &&
        (dosPath[2] == '\\' || dosPath[2] == '/') && dosPath.size() < PATH_MAX &&
        dosPath.find('\0') == std::string_view::npos) {
        if (auto parts = DosComponents(dosPath.substr(3)); parts && !parts->empty()) {
            std::string relative;
            for (std::string_view part : *parts) {
                if (!relative.empty()) relative += '/';
                relative += part;
            }
            int rootFd = RootFd();
            if (rootFd >= 0) {
                UniqueFd fd = host::OpenRegular(rootFd, relative, access, info);
                // Only a name in another case is worth the search DosToHost makes.
                if (fd || errno != ENOENT) {
                    if (hostPath) {
                        const int error = errno;
                        *hostPath = JoinHost(DriveCRoot(), relative);
                        errno = error;
                    }
                    return fd;
                }
                auto found = Resolve(dosPath, false);
                if (hostPath) *hostPath = found ? *found : std::string();
                if (!found || *found == JoinHost(DriveCRoot(), relative)) {
                    errno = ENOENT;
                    return UniqueFd();
                }
                return OpenHostFile(*found, access, info);
            }
        }
    }
    auto found = DosToHost(dosPath);
    if (hostPath) *hostPath = found ? *found : std::string();
    if (!found) {
        errno = ENOENT;
        return UniqueFd();
    }
    return OpenHostFile(*found, access, info);
}

std::optional<std::string> AbsoluteDos(std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':') return std::string(dosPath);
    auto cwd = DosFormOfCwd(HostCwd());
    if (!cwd) return std::nullopt;
    if (!dosPath.empty() && (dosPath.front() == '\\' || dosPath.front() == '/'))
        return cwd->substr(0, 2) + std::string(dosPath);
    std::string path = *cwd;
    if (path.back() != '\\') path += '\\';
    path += dosPath;
    return path;
}

}  // namespace detail
}  // namespace win31::kernel

namespace {

UINT CopyDirectory(const char* text, LPSTR buffer, UINT size) {
    // Drive C: is set up by its first use, which allocates; a failure there fails the call.
    try {
        win31::kernel::DriveCRoot();
    } catch (...) {
        return 0;
    }
    const size_t length = std::strlen(text);
    if (buffer && size > 0) {
        size_t copied = std::min<size_t>(length, size - 1u);
        std::memcpy(buffer, text, copied);
        buffer[copied] = '\0';
    }
    // As documented for the call: a buffer too small is told the size it would have needed.
    return UINT(length < size ? length : length + 1);
}

}  // namespace

extern "C" {

UINT WINAPI GetWindowsDirectory(LPSTR lpszBuffer, UINT cbBuffer) {
    return CopyDirectory(win31::kernel::kWindowsDir, lpszBuffer, cbBuffer);
}

UINT WINAPI GetSystemDirectory(LPSTR lpszBuffer, UINT cbBuffer) {
    return CopyDirectory(win31::kernel::kSystemDir, lpszBuffer, cbBuffer);
}

char* win31_getcwd(char* buf, int size) {
    std::string host;
    try {
        host = win31::kernel::HostCwd();
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
    if (host.empty()) return nullptr;  // errno as the host's getcwd left it
    std::optional<std::string> dos = win31::kernel::detail::DosFormOfCwd(host);
    if (!dos) {
        errno = ENOENT;
        return nullptr;
    }
    if (dos->size() > win31::kernel::kMaxDosPath || size <= 0 || dos->size() >= size_t(size)) {
        errno = ERANGE;
        return nullptr;
    }
    if (!buf) {
        // The run-time of the time allocates `size` bytes when given no buffer.
        buf = static_cast<char*>(std::malloc(size_t(size)));
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    std::memcpy(buf, dos->c_str(), dos->size() + 1);
    return buf;
}

char* _strlwr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = win31::kernel::detail::AsciiLower(*p);
    return s;
}

FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE) { return lpProc; }

void WINAPI FreeProcInstance(FARPROC) {}

}  // extern "C"
