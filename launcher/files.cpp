// The launcher's host files.
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace klw {

namespace {

std::optional<std::string> ReadFd(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Opened without blocking so a FIFO cannot hang the open; the reads themselves block.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string data;
    data.reserve(size_t(info.st_size));
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(chunk, size_t(n));
    }
    return data;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Hidden, and never a name the program or a user would choose.
std::string TemporaryName(std::string_view name) {
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // Without randomness the name is still exclusive; only less hard to guess.
        static unsigned counter = 0;
        auto v = (uint64_t(getpid()) << 20) ^ uint64_t(++counter);
        for (auto& b : random) b = (unsigned char)(v), v >>= 8;
    }
    std::string temp = ".";
    temp += name;
    temp += ".klw-";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : random) {
        temp += hex[b >> 4];
        temp += hex[b & 15];
    }
    return temp;
}

}  // namespace

Folder Folder::Open(const std::string& path, bool make) {
    Folder f;
    if (make) mkdir(path.c_str(), 0755);
    f.fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    f.path_ = path;
    return f;
}

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::optional<std::string> Folder::Read(std::string_view name) const {
    if (fd_ < 0) return std::nullopt;
    std::string n(name);
    int fd = openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto data = ReadFd(fd);
    close(fd);
    return data;
}

bool Folder::Exists(std::string_view name) const {
    struct stat info {};
    std::string n(name);
    return fd_ >= 0 && fstatat(fd_, n.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::Replace(std::string_view name, std::string_view data, mode_t mode) const {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    std::string target(name);
    struct stat info {};
    if (fstatat(fd_, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
        errno = EEXIST;
        return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = TemporaryName(name);
        fd = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && renameat(fd_, temp.c_str(), fd_, target.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        unlinkat(fd_, temp.c_str(), 0);
        errno = err;
    }
    return ok;
}

bool Folder::Lock() const {
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

void Folder::Unlock() const {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
}

std::optional<std::string> ReadHostFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto data = ReadFd(fd);
    close(fd);
    return data;
}

}  // namespace klw
