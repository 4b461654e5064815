// PNG files of a surface, through libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gdi/gdi.h"
#include "host/host.h"

namespace win31::gdi {
namespace {

// libpng reports errors by longjmp; everything with a destructor lives outside this
// function, so nothing is skipped when it jumps.
bool Encode(FILE* file, const Surface& s, std::vector<png_byte>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(s.width()), png_uint_32(s.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            Color c = s.Pixel(x, y);
            row[size_t(x) * 3] = png_byte(c >> 16);
            row[size_t(x) * 3 + 1] = png_byte(c >> 8);
            row[size_t(x) * 3 + 2] = png_byte(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const Surface& s, const std::string& hostPath) {
    if (s.width() <= 0 || s.height() <= 0 || hostPath.empty()) {
        errno = EINVAL;
        return false;
    }
    // Written beside the target and renamed over it, so a failed write never leaves a
    // truncated picture under the name asked for, nor writes into a device or a FIFO.
    std::optional<host::Replacement> out = host::Replacement::Begin(hostPath);
    if (!out) return false;
    int fd = ::dup(out->Fd());
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::vector<png_byte> row(size_t(s.width()) * 3);
    bool ok = Encode(file, s, row);
    ok = (std::fclose(file) == 0) && ok;
    return ok && out->Commit();
}

}  // namespace win31::gdi
