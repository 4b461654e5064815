// compress IN OUT - writes IN to OUT in the SZDD compressed format.
//
// OUT is written beside its final name and renamed into place, so a failed run (a full
// disk, an input too long) leaves no partial file that a build could take as up to date.
// Exit status: 0 done, 1 an input or output error, 2 wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "szdd_encoder.h"

namespace {

bool ReadWhole(const char* path, std::vector<uint8_t>& data) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(size_t(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            errno = err;
            return n == 0;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
}

bool WriteReplacing(const std::string& path, const std::vector<uint8_t>& data) {
    std::string temp = path + ".partial-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int err = errno;
    bool written = done == data.size();
    bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (written) err = errno;
    ::unlink(temp.c_str());
    errno = err ? err : EIO;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compress IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!ReadWhole(argv[1], input)) {
        std::fprintf(stderr, "compress: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string_view name(argv[1]);
    name = name.substr(name.find_last_of('/') + 1);
    char missing = name.empty() ? '\0' : name.back();

    auto compressed = win31::szdd::Compress(input, missing);
    if (!compressed) {
        std::fprintf(stderr, "compress: %s: too long for the format (4 GiB or more)\n", argv[1]);
        return 1;
    }
    if (!WriteReplacing(argv[2], *compressed)) {
        std::fprintf(stderr, "compress: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
