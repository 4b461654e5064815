// Opening host files: confined opens beneath a drive's folder (openat2, or a walk one
// component at a time), regular files only and never a blocking open, appends, folders
// opened and made, the modes that follow the umask, and the descriptor that owns what was
// opened.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <vector>

#include "host/host.h"
#include "private/rules.h"

namespace win31::host {

using detail::HandedTo;
using detail::HasNul;
using detail::kAlways;
using detail::ProcPathOf;
using detail::WithAlways;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

mode_t LessUmask(mode_t mode) {
    // Read from /proc: asking umask() for it would change it for every thread meanwhile.
    mode_t mask = 022;
    if (UniqueFd status{::open("/proc/self/status", O_RDONLY | O_CLOEXEC)}) {
        std::array<char, 4096> text{};
        ssize_t n = ::read(status.Get(), text.data(), text.size() - 1);
        if (n > 0) {
            std::string_view all(text.data(), size_t(n));
            size_t at = all.find("\nUmask:");
            if (at != std::string_view::npos)
                mask = mode_t(std::strtoul(text.data() + at + 7, nullptr, 8)) & 0777;
        }
    }
    return mode & ~mask & 07777;
}

namespace {

constexpr int kMaxLinks = 40;  // as many as the host follows in one path

std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return parts;
}

// Each folder entered, so that ".." can step back without asking the host where it leads.
struct Walk {
    int base;
    std::vector<UniqueFd> folders;
    int Current() const { return folders.empty() ? base : folders.back().Get(); }
};

}  // namespace

UniqueFd OpenBeneathByWalk(int dirFd, std::string_view relative, int flags, mode_t mode) {
    if (relative.empty() || relative.front() == '/' || HasNul(relative)) {
        errno = relative.empty() ? ENOENT : EXDEV;
        return UniqueFd();
    }
    std::vector<std::string> pending = Components(relative);
    std::reverse(pending.begin(), pending.end());  // a stack: next component at the back
    Walk walk{dirFd, {}};
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            if (walk.folders.empty()) {
                errno = EXDEV;
                return UniqueFd();
            }
            walk.folders.pop_back();
            continue;
        }
        const bool last = pending.empty();
        int fd;
        if (last) {
            fd = ::openat(walk.Current(), part.c_str(), WithAlways(flags) | O_NOFOLLOW, mode);
            // O_PATH with O_NOFOLLOW opens a link itself; it is followed below instead.
            struct stat opened;
            if (fd >= 0 &&
                (!(flags & O_PATH) || (::fstat(fd, &opened) == 0 && !S_ISLNK(opened.st_mode))))
                return UniqueFd(fd);
            if (fd >= 0) {
                ::close(fd);
                errno = ELOOP;
            }
            // ELOOP for a link; O_PATH gives the link itself, so the link is read below.
            if (errno != ELOOP && errno != ENOTDIR) return UniqueFd();
        }
        fd = ::openat(walk.Current(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return UniqueFd();
        UniqueFd step(fd);
        struct stat info;
        if (::fstat(step.Get(), &info) != 0) return UniqueFd();
        if (S_ISLNK(info.st_mode)) {
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return UniqueFd();
            }
            std::array<char, PATH_MAX> target;
            ssize_t n = ::readlinkat(walk.Current(), part.c_str(), target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size()) {
                errno = n < 0 ? errno : ENAMETOOLONG;
                return UniqueFd();
            }
            std::string_view to(target.data(), size_t(n));
            if (to.front() == '/') {
                errno = EXDEV;
                return UniqueFd();
            }
            std::vector<std::string> more = Components(to);
            for (auto it = more.rbegin(); it != more.rend(); ++it)
                pending.push_back(std::move(*it));
            continue;
        }
        if (last) {
            // Not a link, yet the open failed: the error of the real open stands.
            errno = ENOTDIR;
            return UniqueFd();
        }
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return UniqueFd();
        }
        walk.folders.push_back(std::move(step));
    }
    // The path ended in "." or ".." or a link to a folder: what is left is a folder.
    int fd = ::openat(walk.Current(), ".", WithAlways(flags & ~(O_CREAT | O_EXCL)), mode);
    return UniqueFd(fd);
}

UniqueFd OpenBeneath(int dirFd, std::string_view relative, int flags, mode_t mode) {
    if (relative.empty() || HasNul(relative)) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (relative.front() == '/') {
        errno = EXDEV;
        return UniqueFd();
    }
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<decltype(how.flags)>(WithAlways(flags));
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        std::string path(relative);
        for (;;) {
            long fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
            if (fd >= 0) return UniqueFd(int(fd));
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (errno != ENOSYS) return UniqueFd();
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return OpenBeneathByWalk(dirFd, relative, flags, mode);
}

namespace {

// Keeps only a regular file, opened without blocking, and hands it back blocking.  `kept`
// are the status flags to leave on; F_SETFL sets them all at once.
UniqueFd KeepRegular(UniqueFd fd, struct stat* info = nullptr, int kept = 0) {
    if (!fd) {
        if (errno == ENXIO || errno == EWOULDBLOCK) errno = ENOENT;
        return fd;
    }
    struct stat scratch;
    if (!info) info = &scratch;
    if (::fstat(fd.Get(), info) != 0) return UniqueFd();
    if (!S_ISREG(info->st_mode)) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (::fcntl(fd.Get(), F_SETFL, kept) != 0) return UniqueFd();
    return fd;
}

int AccessOnly(int access) { return access & O_ACCMODE; }

// An open for writing starts from an O_PATH handle: it reaches a FIFO or a device without
// opening it, so no driver ever sees an open for writing.  Only a regular file is then
// opened for real, through the checked descriptor itself and never the name again; where
// there is no /proc, byName opens the name once more and KeepRegular checks what it got.
template <typename ByName>
UniqueFd ReopenForWriting(UniqueFd path, int access, struct stat* info, ByName byName) {
    if (!path) return path;
    struct stat kind;
    if (::fstat(path.Get(), &kind) != 0) return UniqueFd();
    if (!S_ISREG(kind.st_mode)) {
        errno = ENOENT;
        return UniqueFd();
    }
    UniqueFd fd(::open(ProcPathOf(path.Get()).c_str(), AccessOnly(access) | O_NONBLOCK | kAlways));
    if (!fd && errno == ENOENT) fd = byName();
    return KeepRegular(std::move(fd), info);
}

}  // namespace

UniqueFd OpenRegular(int dirFd, std::string_view relative, int access) {
    return OpenRegular(dirFd, relative, access, nullptr);
}

UniqueFd OpenRegular(int dirFd, std::string_view relative, int access, struct stat* info) {
    // A read, the common case at every repaint, takes one open: without blocking, a FIFO
    // or device opened for reading does nothing before it is refused.
    if (AccessOnly(access) == O_RDONLY)
        return KeepRegular(OpenBeneath(dirFd, relative, O_RDONLY | O_NONBLOCK), info);
    return ReopenForWriting(OpenBeneath(dirFd, relative, O_PATH), access, info, [&] {
        return OpenBeneath(dirFd, relative, AccessOnly(access) | O_NONBLOCK);
    });
}

UniqueFd OpenRegular(const std::string& hostPath, int access) {
    return OpenRegular(hostPath, access, nullptr);
}

UniqueFd OpenRegular(const std::string& hostPath, int access, struct stat* info) {
    if (hostPath.empty() || HasNul(hostPath)) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (AccessOnly(access) == O_RDONLY)
        return KeepRegular(UniqueFd(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | kAlways)),
                           info);
    return ReopenForWriting(
        UniqueFd(::open(hostPath.c_str(), O_PATH | O_CLOEXEC)), access, info, [&] {
            return UniqueFd(::open(hostPath.c_str(), AccessOnly(access) | O_NONBLOCK | kAlways));
        });
}

UniqueFd OpenForAppend(const std::string& hostPath, mode_t mode) {
    if (hostPath.empty() || HasNul(hostPath)) {
        errno = ENOENT;
        return UniqueFd();
    }
    constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | kAlways;
    UniqueFd fd(::open(hostPath.c_str(), kAppend | O_CREAT | O_EXCL, mode));
    if (!fd && errno == EEXIST) {
        UniqueFd path(::open(hostPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (!path || ::fstat(path.Get(), &info) != 0) return UniqueFd();
        if (S_ISLNK(info.st_mode)) {
            errno = ELOOP;
            return UniqueFd();
        }
        if (!S_ISREG(info.st_mode)) {
            errno = EEXIST;
            return UniqueFd();
        }
        fd = UniqueFd(
            ::open(ProcPathOf(path.Get()).c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | kAlways));
    }
    if (!fd) return fd;
    fd = KeepRegular(std::move(fd), nullptr, O_APPEND);
    if (!fd && errno == ENOENT) errno = EEXIST;
    return fd;
}

bool ListFolder(int dirFd, const std::function<void(std::string_view)>& visit) {
    UniqueFd listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | kAlways));
    if (!listing) return false;
    alignas(dirent64) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::getdents64(listing.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (size_t at = 0; at < size_t(n);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") visit(name);
        }
    }
}

UniqueFd OpenFolder(int dirFd, std::string_view relative) {
    if (relative.empty()) return UniqueFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    return OpenBeneath(dirFd, relative, O_PATH | O_DIRECTORY);
}

UniqueFd OpenFolder(const std::string& hostPath) {
    if (hostPath.empty() || HasNul(hostPath)) {
        errno = ENOENT;
        return UniqueFd();
    }
    return UniqueFd(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool MakeFolder(int dirFd, std::string_view name, mode_t mode) {
    std::string n(name);
    if (n.empty() || HasNul(n) || n.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (::mkdirat(dirFd, n.c_str(), 0700) == 0) {
        // Changed through a descriptor of the new folder, never by name: whoever owns dirFd
        // could put a link there between the mkdir and the change.
        UniqueFd made(::openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kAlways));
        if (!made) return false;
        if (auto owner = HandedTo(dirFd))
            if (::fchown(made.Get(), owner->first, owner->second) != 0) return false;
        // The umask only ever takes bits away; the mode asked for is put back in full.
        return ::fchmod(made.Get(), mode) == 0;
    }
    if (errno != EEXIST) return false;
    struct stat info;
    if (::fstatat(dirFd, n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& hostPath, mode_t mode) {
    if (hostPath.empty() || hostPath.front() != '/' || HasNul(hostPath)) {
        errno = EINVAL;
        return false;
    }
    for (size_t slash = hostPath.find('/', 1);; slash = hostPath.find('/', slash + 1)) {
        std::string prefix = hostPath.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), 0700) == 0) {
                UniqueFd made(
                    ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kAlways));
                if (!made || ::fchmod(made.Get(), mode) != 0) return false;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (slash == std::string::npos) break;
    }
    struct stat info;
    if (::stat(hostPath.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

namespace detail {

std::string NameOf(int fd, std::string_view fallback) {
    std::array<char, PATH_MAX> real{};
    ssize_t n = ::readlink(ProcPathOf(fd).c_str(), real.data(), real.size() - 1);
    return n > 0 ? std::string(real.data(), size_t(n)) : std::string(fallback);
}

}  // namespace detail

}  // namespace win31::host
