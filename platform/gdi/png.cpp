// PNG files of a surface, through libpng.
//
// libpng is opened with dlopen on the first screenshot: most starts never write one, and
// a library mapped at start-up is paid for by every start.  The header gives the types only.
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "gdi/gdi.h"
#include "host/host.h"

namespace win31::gdi {
namespace {

struct PngApi {
    decltype(&png_create_write_struct) create_write_struct = nullptr;
    decltype(&png_create_info_struct) create_info_struct = nullptr;
    decltype(&png_destroy_write_struct) destroy_write_struct = nullptr;
    decltype(&png_set_longjmp_fn) set_longjmp_fn = nullptr;
    decltype(&png_init_io) init_io = nullptr;
    decltype(&png_set_IHDR) set_IHDR = nullptr;
    decltype(&png_write_info) write_info = nullptr;
    decltype(&png_write_row) write_row = nullptr;
    decltype(&png_write_end) write_end = nullptr;
    bool ok = false;

    PngApi() {
        using base::Symbol;
        ok = base::Library::Open("libpng16.so.16")
                 .Take(Symbol(create_write_struct, "png_create_write_struct"),
                       Symbol(create_info_struct, "png_create_info_struct"),
                       Symbol(destroy_write_struct, "png_destroy_write_struct"),
                       Symbol(set_longjmp_fn, "png_set_longjmp_fn"), Symbol(init_io, "png_init_io"),
                       Symbol(set_IHDR, "png_set_IHDR"), Symbol(write_info, "png_write_info"),
                       Symbol(write_row, "png_write_row"), Symbol(write_end, "png_write_end"));
    }
};

const PngApi& Png() {
    static const PngApi api;
    return api;
}

// libpng reports errors by longjmp; everything with a destructor lives outside this
// function, so nothing is skipped when it jumps.
bool Encode(const PngApi& api, FILE* file, const Surface& s, std::vector<png_byte>& row) {
    png_structp png = api.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = api.create_info_struct(png);
    if (!info) {
        api.destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(*api.set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        api.destroy_write_struct(&png, &info);
        return false;
    }
    api.init_io(png, file);
    api.set_IHDR(png, info, png_uint_32(s.width()), png_uint_32(s.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    api.write_info(png, info);
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            Color c = s.Pixel(x, y);
            row[size_t(x) * 3] = png_byte(c >> 16);
            row[size_t(x) * 3 + 1] = png_byte(c >> 8);
            row[size_t(x) * 3 + 2] = png_byte(c);
        }
        api.write_row(png, row.data());
    }
    api.write_end(png, nullptr);
    api.destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const Surface& s, const std::string& hostPath) {
    if (s.width() <= 0 || s.height() <= 0 || hostPath.empty()) {
        errno = EINVAL;
        return false;
    }
    const PngApi& api = Png();
    if (!api.ok) {
        errno = ENOSYS;
        return false;
    }
    // Written beside the target and renamed over it, so a failed write never leaves a
    // truncated picture under the name asked for, nor writes into a device or a FIFO.
    std::optional<host::Replacement> out = host::Replacement::Begin(hostPath,
                                                                    host::LessUmask(0666));
    if (!out) return false;
    int fd = ::dup(out->Fd());
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::vector<png_byte> row(size_t(s.width()) * 3);
    bool ok = Encode(api, file, s, row);
    ok = (std::fclose(file) == 0) && ok;
    return ok && out->Commit();
}

}  // namespace win31::gdi
