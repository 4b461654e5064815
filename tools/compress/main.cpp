// compress IN OUT - writes IN to OUT in the SZDD compressed format.
//
// OUT is put in place whole by the host layer's replacement, so a failed run (a full disk,
// an input too long) leaves no partial file that a build could take as up to date.
// Exit status: 0 done, 1 an input or output error, 2 wrong usage.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "szdd_encoder.h"

namespace {

// The input through the host layer: a regular file, read whole.
std::optional<std::string> ReadInput(const char* path) {
    win31::host::UniqueFd in = win31::host::OpenRegular(std::string(path), O_RDONLY);
    if (!in) return std::nullopt;
    return win31::host::ReadAll(in.Get());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compress IN OUT\n");
        return 2;
    }
    std::optional<std::string> read = ReadInput(argv[1]);
    if (!read) {
        std::fprintf(stderr, "compress: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::span input(reinterpret_cast<const uint8_t*>(read->data()), read->size());
    std::string_view name(argv[1]);
    name = name.substr(name.find_last_of('/') + 1);
    char missing = name.empty() ? '\0' : name.back();

    auto compressed = win31::szdd::Compress(input, missing);
    if (!compressed) {
        std::fprintf(stderr, "compress: %s: too long for the format (4 GiB or more)\n", argv[1]);
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(compressed->data()),
                                 compressed->size());
    if (!win31::host::ReplaceFile(std::string(argv[2]), bytes)) {
        std::fprintf(stderr, "compress: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
