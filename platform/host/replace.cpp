// Replacing host files whole: a temporary beside the target, locked while it is written,
// flushed and renamed over the target; the sweep of temporaries whose writer died; the
// writes that fill a file, gathered into as few calls as the kernel allows; removal.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "private/rules.h"

namespace win31::host {

using detail::HandedTo;
using detail::IsOneName;
using detail::kAlways;
using detail::SplitHostPath;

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
    int removed = 0;
    ListFolder(dirFd, [&](std::string_view listed) {
        if (!IsTempOf(listed, name)) return;
        const std::string entry(listed);
        UniqueFd temp(::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | kAlways));
        if (!temp) {
            live = true;
            return;
        }
        struct stat opened, now;
        if (::fstat(temp.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
        if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0) {
            live = true;
            return;
        }
        // The name must still be the file locked, or another writer's file would go.
        if (::fstatat(dirFd, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
            return;
        if (::unlinkat(dirFd, entry.c_str(), 0) == 0) ++removed;
    });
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

}  // namespace win31::host
