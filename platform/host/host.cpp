// The host-file layer.  Each rule lives here once, so that no caller can open a drive's
// file in a way that leaves the drive, blocks on a FIFO or replaces what is not ours.
#include "host/host.h"
#include "base/terminal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace win31::host {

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

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    return WriteAll(fd,
                    std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool WriteAll(int fd, std::span<const std::string_view> pieces) {
    // What one write can take: the kernel's limit, and a count of pieces it accepts.
    constexpr size_t kMostBytes = 0x7ffff000;
    constexpr size_t kMostPieces = IOV_MAX;
    size_t done = 0;  // bytes of pieces.front() already written
    while (!pieces.empty()) {
        std::array<iovec, kMostPieces> batch;
        size_t count = 0, bytes = 0;
        for (size_t i = 0; i < pieces.size() && count < kMostPieces && bytes < kMostBytes; ++i) {
            const size_t skip = i == 0 ? done : 0;
            const size_t size = std::min(pieces[i].size() - skip, kMostBytes - bytes);
            if (size == 0) continue;
            batch[count++] = {const_cast<char*>(pieces[i].data() + skip), size};
            bytes += size;
        }
        if (count == 0) return true;
        ssize_t n = ::writev(fd, batch.data(), int(count));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        size_t left = size_t(n);
        while (!pieces.empty() && left >= pieces.front().size() - done) {
            left -= pieces.front().size() - done;
            done = 0;
            pieces = pieces.subspan(1);
        }
        done += left;
    }
    return true;
}

std::optional<std::string> ReadAll(int fd, size_t cap, bool* larger) {
    if (larger) *larger = false;
    // Over the cap: an error, or the first `cap` bytes for a reader that shows a part.
    auto over = [&](std::string& bytes) -> std::optional<std::string> {
        if (!larger) {
            errno = EFBIG;
            return std::nullopt;
        }
        *larger = true;
        bytes.resize(std::min(bytes.size(), cap));
        return std::move(bytes);
    };
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const size_t stated = info.st_size > 0 ? size_t(info.st_size) : 0;
    if (stated > cap && !larger) {
        errno = EFBIG;
        return std::nullopt;
    }
    const size_t wanted = std::min(stated, cap);
    std::string bytes;
    try {
        bytes.resize(wanted);
    } catch (...) {
        errno = ENOMEM;
        return std::nullopt;
    }
    // One read gives at most a little under 2 GiB, so a short read is no sign of the end:
    // only a read that gives nothing is.
    size_t have = 0;
    while (have < wanted) {
        ssize_t n = ::read(fd, bytes.data() + have, wanted - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // it shrank since the fstat: what is there is the file
        have += size_t(n);
    }
    bytes.resize(have);
    if (have < wanted) return bytes;
    if (stated > cap) return over(bytes);
    // Whether it grew is asked of a small buffer; only bytes that came are kept.
    for (;;) {
        std::array<char, 4096> scratch;
        ssize_t n = ::read(fd, scratch.data(), scratch.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        try {
            bytes.append(scratch.data(), size_t(n));
        } catch (...) {
            errno = ENOMEM;
            return std::nullopt;
        }
        if (bytes.size() > cap) return over(bytes);
    }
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

constexpr int kAlways = O_CLOEXEC | O_NOCTTY;

// openat2 refuses any flag beside these with O_PATH.
int WithAlways(int flags) { return (flags & O_PATH) ? flags | O_CLOEXEC : flags | kAlways; }
constexpr int kMaxLinks = 40;  // as many as the host follows in one path

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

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
    const std::string proc = "/proc/self/fd/" + std::to_string(path.Get());
    UniqueFd fd(::open(proc.c_str(), AccessOnly(access) | O_NONBLOCK | kAlways));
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
        std::string proc = "/proc/self/fd/" + std::to_string(path.Get());
        fd = UniqueFd(::open(proc.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | kAlways));
    }
    if (!fd) return fd;
    fd = KeepRegular(std::move(fd), nullptr, O_APPEND);
    if (!fd && errno == ENOENT) errno = EEXIST;
    return fd;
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

namespace {

// The owner a file or folder made by root beneath dirFd takes: the folder's own, as if its
// owner had made it; nullopt where nothing is to change.
std::optional<std::pair<uid_t, gid_t>> HandedTo(int dirFd) {
    struct stat folder;
    if (::geteuid() != 0 || ::fstat(dirFd, &folder) != 0) return std::nullopt;
    if (folder.st_uid == 0 && folder.st_gid == 0) return std::nullopt;
    return std::pair{folder.st_uid, folder.st_gid};
}

}  // namespace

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

namespace {

constexpr size_t kNonceDigits = 8;
constexpr std::string_view kTempEnd = ".tmp";

std::string TempName(std::string_view name, uint32_t nonce) {
    char digits[kNonceDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", nonce);
    std::string temp = ".";
    temp += name;
    temp += '.';
    temp += digits;
    temp += kTempEnd;
    return temp;
}

bool IsTempOf(std::string_view entry, std::string_view name) {
    const size_t size = 1 + name.size() + 1 + kNonceDigits + kTempEnd.size();
    if (entry.size() != size || entry.front() != '.' || entry.substr(1, name.size()) != name ||
        entry[1 + name.size()] != '.' || entry.substr(size - kTempEnd.size()) != kTempEnd)
        return false;
    for (char c : entry.substr(2 + name.size(), kNonceDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsOneName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && !HasNul(name);
}

std::pair<std::string, std::string> SplitHostPath(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return {".", hostPath};
    return {slash == 0 ? "/" : hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

// The folders this process last swept or replaced a target in, each with the mtime the
// folder had just after: while it still has it, no temporary can have been left there
// since (from Linux 6.13 a change made after a stat of the folder gets a later time; before
// it, one within the same clock tick is swept only at the folder's next change).
// Writers of one target take turns under its lock, so none leaves a temporary between our
// sweep and our rename.  A few folders are kept, the oldest forgotten first.
class SweptFolders {
public:
    bool StillClean(const struct stat& folder, std::string_view name) {
        std::lock_guard guard(lock_);
        for (const Entry& e : entries_)
            if (e.dev == folder.st_dev && e.ino == folder.st_ino && e.name == name)
                return e.mtime.tv_sec == folder.st_mtim.tv_sec &&
                       e.mtime.tv_nsec == folder.st_mtim.tv_nsec;
        return false;
    }
    void Clean(int dirFd, std::string_view name, bool onlyKnown = false) {
        struct stat folder;
        if (::fstat(dirFd, &folder) == 0) Clean(folder, name, onlyKnown);
    }
    // onlyKnown: a folder not clean before does not become so.
    void Clean(const struct stat& folder, std::string_view name, bool onlyKnown = false) {
        std::lock_guard guard(lock_);
        Entry entry{folder.st_dev, folder.st_ino, std::string(name), folder.st_mtim};
        for (Entry& e : entries_)
            if (e.dev == entry.dev && e.ino == entry.ino && e.name == entry.name) {
                e = std::move(entry);
                return;
            }
        if (onlyKnown) return;
        if (entries_.size() == kKept) entries_.erase(entries_.begin());
        entries_.push_back(std::move(entry));
    }
    void Forget(const struct stat& folder, std::string_view name) {
        std::lock_guard guard(lock_);
        std::erase_if(entries_, [&](const Entry& e) {
            return e.dev == folder.st_dev && e.ino == folder.st_ino && e.name == name;
        });
    }

private:
    static constexpr size_t kKept = 16;
    struct Entry {
        dev_t dev;
        ino_t ino;
        std::string name;
        timespec mtime;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
};

SweptFolders& Swept() {
    static SweptFolders folders;
    return folders;
}

}  // namespace

namespace {

// `live` tells whether a temporary still being written was left in place.
int Sweep(int dirFd, std::string_view name, bool& live) {
    live = false;
    int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return 0;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTempOf(entry->d_name, name)) continue;
        UniqueFd temp(::openat(dup, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | kAlways));
        if (!temp) {
            live = true;
            continue;
        }
        struct stat opened, now;
        if (::fstat(temp.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0) {
            live = true;
            continue;
        }
        // The name must still be the file locked, or another writer's file would go.
        if (::fstatat(dup, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(dup, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

int SweepTemporaries(int dirFd, std::string_view name) {
    bool live;
    return Sweep(dirFd, name, live);
}

std::optional<Replacement> Replacement::Begin(int dirFd, std::string_view name, mode_t mode) {
    if (!IsOneName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    struct stat folder;
    const bool known = ::fstat(dirFd, &folder) == 0;
    if (!known || !Swept().StillClean(folder, name)) {
        // A temporary still being written is swept again next time: its writer may die.
        // A sweep that removed nothing left the folder's mtime as it was.
        bool live = false;
        const int removed = Sweep(dirFd, name, live);
        if (live && known) Swept().Forget(folder, name);
        else if (!live && removed == 0 && known) Swept().Clean(folder, name);
        else if (!live) Swept().Clean(dirFd, name);
    }
    Replacement r;
    r.dirFd_ = dirFd;
    r.name_ = std::string(name);
    r.mode_ = mode;
    for (int attempt = 0; attempt < 32; ++attempt) {
        uint32_t nonce = 0;
        if (::getrandom(&nonce, sizeof nonce, GRND_NONBLOCK) != sizeof nonce)
            nonce = uint32_t(::getpid()) * 2654435761u + uint32_t(attempt) * 40503u;
        std::string temp = TempName(name, nonce);
        int fd = ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kAlways,
                          0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // Held until the rename, so a sweep by another process never takes a live file.
        // A sweep that came between the open and the lock has the name, or is removing
        // it: that temporary is left to it and another is made.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) continue;
            errno = error;
            ::unlinkat(dirFd, temp.c_str(), 0);
            return std::nullopt;
        }
        struct stat opened, named;
        if (::fstat(fd, &opened) != 0 ||
            ::fstatat(dirFd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        r.file_.Reset(fd);
        r.temp_ = std::move(temp);
        return r;
    }
    errno = EEXIST;
    return std::nullopt;
}

std::optional<Replacement> Replacement::Begin(const std::string& hostPath, mode_t mode) {
    auto [folder, name] = SplitHostPath(hostPath);
    UniqueFd dir = OpenFolder(folder);
    if (!dir) return std::nullopt;
    auto r = Begin(dir.Get(), name, mode);
    if (r) r->ownFolder_ = std::move(dir);
    return r;
}

Replacement::Replacement(Replacement&& other) noexcept
    : ownFolder_(std::move(other.ownFolder_)), dirFd_(std::exchange(other.dirFd_, -1)),
      name_(std::move(other.name_)), temp_(std::move(other.temp_)), file_(std::move(other.file_)),
      mode_(other.mode_), flushed_(other.flushed_) {
    other.temp_.clear();
}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this != &other) {
        Abandon();
        ownFolder_ = std::move(other.ownFolder_);
        dirFd_ = std::exchange(other.dirFd_, -1);
        name_ = std::move(other.name_);
        temp_ = std::move(other.temp_);
        other.temp_.clear();
        file_ = std::move(other.file_);
        mode_ = other.mode_;
        flushed_ = other.flushed_;
    }
    return *this;
}

Replacement::~Replacement() { Abandon(); }

void Replacement::Abandon() {
    if (!temp_.empty() && dirFd_ >= 0) {
        int saved = errno;
        ::unlinkat(dirFd_, temp_.c_str(), 0);
        errno = saved;
    }
    temp_.clear();
    file_.Reset();
}

bool Replacement::Flush() {
    if (!file_ || temp_.empty()) {
        errno = EBADF;
        return false;
    }
    flushed_ = ::fdatasync(file_.Get()) == 0;
    return flushed_;
}

bool Replacement::Commit() {
    if (!file_ || temp_.empty()) {
        errno = EBADF;
        return false;
    }
    const bool root = ::geteuid() == 0;
    struct stat old;
    bool ok;
    if (::fstatat(dirFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode)) {
            Abandon();
            errno = EEXIST;
            return false;
        }
        // Only the permission bits carry over: a set-id or sticky bit on the old file,
        // whoever put it there, is never given to what replaces it.
        ok = ::fchmod(file_.Get(), old.st_mode & 0777) == 0;
        // An administrator's write must not take the file away from its owner.
        if (ok && root && (old.st_uid != 0 || old.st_gid != 0))
            ok = ::fchown(file_.Get(), old.st_uid, old.st_gid) == 0;
    } else if (errno == ENOENT) {
        ok = ::fchmod(file_.Get(), mode_ & 0777) == 0;
        if (auto owner = HandedTo(dirFd_); ok && owner)
            ok = ::fchown(file_.Get(), owner->first, owner->second) == 0;
    } else {
        ok = false;
    }
    // The data is on disk before the rename can be, so after a power cut the name holds the
    // old file or the new one, never an empty one.
    ok = ok && (flushed_ || ::fdatasync(file_.Get()) == 0);
    // Renamed while still open, so the lock holds until the name is gone: a sweep never
    // sees this temporary unlocked.
    if (!ok || ::renameat(dirFd_, temp_.c_str(), dirFd_, name_.c_str()) != 0) {
        Abandon();
        return false;
    }
    temp_.clear();
    file_.Reset();
    // Our own temporary came and went; the folder is as clean as before it.
    Swept().Clean(dirFd_, name_, true);
    return true;
}

bool ReplaceFile(int dirFd, std::string_view name, std::string_view content, mode_t mode) {
    auto r = Replacement::Begin(dirFd, name, mode);
    if (!r) return false;
    if (!WriteAll(r->Fd(), content)) return false;
    return r->Commit();
}

bool ReplaceFile(int dirFd, std::string_view name, std::span<const std::string_view> pieces,
                 mode_t mode) {
    auto r = Replacement::Begin(dirFd, name, mode);
    if (!r) return false;
    if (!WriteAll(r->Fd(), pieces)) return false;
    return r->Commit();
}

bool ReplaceFile(const std::string& hostPath, std::string_view content, mode_t mode) {
    auto r = Replacement::Begin(hostPath, mode);
    if (!r) return false;
    if (!WriteAll(r->Fd(), content)) return false;
    return r->Commit();
}

bool RemoveFile(int dirFd, std::string_view name) {
    if (!IsOneName(name)) {
        errno = EINVAL;
        return false;
    }
    std::string n(name);
    struct stat info;
    if (::fstatat(dirFd, n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EPERM;
        return false;
    }
    return ::unlinkat(dirFd, n.c_str(), 0) == 0;
}

bool RemoveFile(const std::string& hostPath) {
    auto [folder, name] = SplitHostPath(hostPath);
    UniqueFd dir = OpenFolder(folder);
    if (!dir) return false;
    return RemoveFile(dir.Get(), name);
}

namespace {

// Our own writers hold a lock for milliseconds; a wait longer than this is worth a line.
std::atomic<int> gLockSayMs{2000};
// A holder that keeps it longer than this is not one of ours at work: the wait ends.
std::atomic<int> gLockGiveUpMs{30000};

std::string NameOf(int fd, std::string_view fallback) {
    std::array<char, PATH_MAX> real{};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), real.data(), real.size() - 1);
    return n > 0 ? std::string(real.data(), size_t(n)) : std::string(fallback);
}

// Waits for an exclusive flock, polling so that no signal handler or timer is needed.
bool FlockWithin(int fd, std::string_view name) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto say = std::chrono::milliseconds(gLockSayMs.load(std::memory_order_relaxed));
    const auto giveUp = std::chrono::milliseconds(gLockGiveUpMs.load(std::memory_order_relaxed));
    bool said = false;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto waited = Clock::now() - start;
        if (waited >= giveUp) {
            errno = ENOLCK;
            return false;
        }
        if (!said && waited >= say) {
            base::Diagnose("waiting for the lock %s, which another program holds",
                           NameOf(fd, name).c_str());
            said = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace

void SetLockWaitsForTests(std::chrono::milliseconds say, std::chrono::milliseconds giveUp) {
    gLockSayMs.store(int(say.count()), std::memory_order_relaxed);
    gLockGiveUpMs.store(int(giveUp.count()), std::memory_order_relaxed);
}

std::optional<Lock> Lock::Take(int dirFd, std::string_view name) {
    if (!IsOneName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string n(name);
    bool made = false;
    int fd = ::openat(dirFd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | kAlways);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(dirFd, n.c_str(),
                      O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | kAlways, 0600);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST)  // another locker made it first
            fd = ::openat(dirFd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | kAlways);
    }
    if (fd < 0) return std::nullopt;
    UniqueFd lock(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        errno = EEXIST;
        return std::nullopt;
    }
    // Anyone who can open a lock file can hold it, so only its owner may.  One of ours
    // left wider by an older version is narrowed; another's (root's) is left as it is.
    if (made) {
        ::fchmod(fd, 0600);
        if (auto owner = HandedTo(dirFd))
            if (::fchown(fd, owner->first, owner->second) != 0) return std::nullopt;
    } else if (info.st_uid == ::geteuid() && (info.st_mode & 077)) {
        ::fchmod(fd, info.st_mode & 0700);
    }
    if (!FlockWithin(fd, name)) return std::nullopt;
    return Lock(std::move(lock));
}

namespace {

bool OwnedByUsOrRoot(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// A group that only the owner is in, as a user-private-group system makes for each user:
// named after the owner, listing no one else, nobody else's primary group.
bool IsOwnersPrivateGroup(uid_t owner, gid_t gid) {
    std::array<char, 16384> buffer;
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (pw.pw_gid != gid) return false;
    const std::string ownerName = pw.pw_name;
    std::vector<char> groupBuffer(65536);
    group gr{}, *g = nullptr;
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &g) != 0 || !g) return false;
    // The name is asked first: where accounts cannot all be listed (a directory service
    // without enumeration) the search below finds nothing, and a shared "users" group
    // must still not pass.
    if (ownerName != gr.gr_name) return false;
    for (char** member = gr.gr_mem; member && *member; ++member)
        if (ownerName != *member) return false;
    // Another account whose own group this is would be a member too.
    bool alone = true;
    ::setpwent();
    while (passwd* other = ::getpwent())
        if (other->pw_gid == gid && other->pw_uid != owner) alone = false;
    ::endpwent();
    return alone;
}

// nullopt when no one but the owner (us or root) may write it.
std::optional<std::string> WritableByOthers(const struct stat& info, bool folder) {
    if (!OwnedByUsOrRoot(info)) return std::string("belongs to another user");
    if (folder && (info.st_mode & S_ISVTX)) return std::nullopt;
    if (info.st_mode & S_IWOTH) return std::string("can be written by every user");
    if ((info.st_mode & S_IWGRP) && !IsOwnersPrivateGroup(info.st_uid, info.st_gid))
        return std::string("can be written by its group");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyUntrusted(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    std::array<char, PATH_MAX> real{};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), real.data(), real.size() - 1);
    std::string path = n > 0 ? std::string(real.data(), size_t(n)) : std::string("the file");
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
    if (auto why = WritableByOthers(info, false)) return path + " " + *why;
    if (n <= 0 || path.front() != '/') return path + " cannot be traced to its folders";
    std::string folder = path;
    do {
        size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat dir;
        if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            return "the folder " + folder + " cannot be examined";
        if (auto why = WritableByOthers(dir, true)) return "the folder " + folder + " " + *why;
    } while (folder != "/");
    return std::nullopt;
}

}  // namespace win31::host
