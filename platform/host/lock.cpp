// Locking host files: an exclusive flock on a lock file that only its owner can hold,
// waited for with a line on stderr when another program keeps it, given up after a while.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/terminal.h"
#include "host/host.h"
#include "private/rules.h"

namespace win31::host {

using detail::HandedTo;
using detail::IsOneName;
using detail::kAlways;
using detail::NameOf;

namespace {

// Our own writers hold a lock for milliseconds; a wait longer than this is worth a line.
std::atomic<int> gLockSayMs{2000};
// A holder that keeps it longer than this is not one of ours at work: the wait ends.
std::atomic<int> gLockGiveUpMs{30000};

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

}  // namespace win31::host
