// Reading a whole host file into memory, for each reader that wants a file in one piece (a
// font, a help file, an autostart entry, a file the launcher installs, a tool's input):
// through short reads and signals, with a cap on what it may hold, and a rule for bytes
// added while it reads.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/host.h"

namespace win31::host {

namespace {

// `stated` is the size fstat gave; what lies past it is read on or refused as `growth` says.
std::optional<std::string> ReadFrom(int fd, size_t stated, size_t cap, bool* larger,
                                    Growth growth) {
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
        if (growth == Growth::Refuse) {
            errno = EAGAIN;
            return std::nullopt;
        }
        try {
            bytes.append(scratch.data(), size_t(n));
        } catch (...) {
            errno = ENOMEM;
            return std::nullopt;
        }
        if (bytes.size() > cap) return over(bytes);
    }
}

size_t StatedSize(const struct stat& info) { return info.st_size > 0 ? size_t(info.st_size) : 0; }

}  // namespace

std::optional<std::string> ReadAll(int fd, size_t cap, bool* larger) {
    if (larger) *larger = false;
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return ReadFrom(fd, StatedSize(info), cap, larger, Growth::ReadOn);
}

std::optional<std::string> ReadAll(int fd, const struct stat& info, Growth growth) {
    return ReadFrom(fd, StatedSize(info), SIZE_MAX, nullptr, growth);
}

}  // namespace win31::host
