// icon_to_png ICON.ico OUT.png [SCALE] - the program's icon for the desktop's icon theme.
//
// Takes the 32x32 image of the icon file (else the largest), the one with the most colours
// when there are several, and writes it as an RGBA PNG: the AND mask becomes transparency.
// Images stored as PNG inside the icon are written out as they are.  SCALE (1 to 16)
// repeats each pixel SCALE times each way, so larger sizes stay pixel-sharp.
// Exit status: 0, 1 when the icon cannot be read or the PNG not written, 2 for usage.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Turns one image of an icon file, held whole in memory, into a PNG. main loads the file,
// Directory checks and lists its entries and Choose picks one; that entry's bytes are then either
// copied out as a finished PNG or decoded by DecodeDib, enlarged by Scaled if asked, and encoded
// by WritePng. The byte readers in Bytes are little-endian and check no bounds, so a Has test must
// cover a range before it is read.
struct Bytes {
    std::span<const uint8_t> data;
    bool Has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
    uint32_t U16(size_t at) const { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8; }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
};

struct Entry {
    uint32_t width, height, bitCount, size, offset;
};

struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Refuses the whole file if any single entry is cut off or points outside it, so callers may slice
// the data by any returned entry without checking again. The list returned is never empty, which
// Choose relies on.
std::optional<std::vector<Entry>> Directory(const Bytes& ico) {
    if (!ico.Has(0, 6) || ico.U16(0) != 0 || ico.U16(2) != 1) return std::nullopt;
    std::vector<Entry> entries;
    for (uint32_t n = 0, count = ico.U16(4); n < count; ++n) {
        size_t at = 6 + size_t(n) * 16;
        if (!ico.Has(at, 16)) return std::nullopt;
        // The directory keeps each side in one byte, so 256 is stored as 0.
        uint32_t w = ico.data[at], h = ico.data[at + 1];
        entries.push_back({w ? w : 256, h ? h : 256, ico.U16(at + 6), ico.U32(at + 8),
                           ico.U32(at + 12)});
        if (!ico.Has(entries.back().offset, entries.back().size)) return std::nullopt;
    }
    if (entries.empty()) return std::nullopt;
    return entries;
}

// Needs a non-empty list and returns a reference into it, so the list must outlive the result.
// Sizes and depths are those the directory states, not those in the image's own header.
const Entry& Choose(const std::vector<Entry>& entries) {
    auto better = [](const Entry& a, const Entry& b) {
        bool a32 = a.width == 32 && a.height == 32, b32 = b.width == 32 && b.height == 32;
        if (a32 != b32) return a32;
        if (a.width * a.height != b.width * b.height) return a.width * a.height > b.width * b.height;
        return a.bitCount > b.bitCount;
    };
    const Entry* best = &entries.front();
    // Only a strictly better entry replaces the current one, so of equal entries the first wins.
    for (const auto& e : entries)
        if (better(e, *best)) best = &e;
    return *best;
}

bool IsPng(std::span<const uint8_t> image) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return image.size() >= 8 && std::equal(signature, signature + 8, image.begin());
}

// A device-independent bitmap of twice the icon's height: colours, then the AND mask.
std::optional<Rgba> DecodeDib(const Bytes& dib) {
    // The first field is the header's own length; a longer header is accepted, and the palette is
    // taken to start right after it.
    if (!dib.Has(0, 40) || dib.U32(0) < 40) return std::nullopt;
    int32_t width = int32_t(dib.U32(4)), doubled = int32_t(dib.U32(8));
    uint32_t bpp = dib.U16(14), compression = dib.U32(16), used = dib.U32(32);
    // Capping each side at 1024 keeps the size sums below small. A negative height, which marks a
    // top-down bitmap, is refused because rows are read bottom-up.
    if (width <= 0 || width > 1024 || doubled <= 0 || doubled % 2 || doubled / 2 > 1024 ||
        compression != 0)
        return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    uint32_t w = uint32_t(width), h = uint32_t(doubled / 2);
    size_t paletteAt = dib.U32(0);
    // A zero count means the full palette, so 4 bits per pixel gives 16 colours. Above 8 bits no
    // palette is expected.
    size_t colours = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
    if (colours > 256) return std::nullopt;
    size_t xorAt = paletteAt + colours * 4;
    // Rows are padded to a multiple of 4 bytes: 20 pixels at 4 bits are 80 bits, so (80 + 31) / 32
    // * 4 = 12 bytes.
    size_t xorStride = (size_t(w) * bpp + 31) / 32 * 4;
    size_t andAt = xorAt + xorStride * h;
    size_t andStride = (size_t(w) + 31) / 32 * 4;
    if (!dib.Has(paletteAt, colours * 4) || !dib.Has(xorAt, xorStride * h)) return std::nullopt;
    // Some writers leave the mask out of 32-bit images, which carry their own alpha.
    bool hasMask = dib.Has(andAt, andStride * h);
    if (!hasMask && bpp != 32) return std::nullopt;

    Rgba out{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    bool anyAlpha = false;
    for (uint32_t y = 0; y < h; ++y) {
        size_t row = xorAt + size_t(h - 1 - y) * xorStride;  // bottom-up
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = &out.pixels[(size_t(y) * w + x) * 4];
            if (bpp <= 8) {
                size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 shifts by 4 and
                // pixel 1 by 0, taking the high and then the low half of the byte.
                uint32_t index = (dib.data[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A palette shorter than the depth allows leaves indexes that have no colour; they
                // would read beyond it.
                if (index >= colours) return std::nullopt;
                size_t c = paletteAt + index * 4;
                // Colours are stored blue, green, red, so the order is turned round for RGBA.
                px[0] = dib.data[c + 2], px[1] = dib.data[c + 1], px[2] = dib.data[c], px[3] = 255;
            } else {
                size_t c = row + size_t(x) * (bpp / 8);
                px[0] = dib.data[c + 2], px[1] = dib.data[c + 1], px[2] = dib.data[c];
                px[3] = bpp == 32 ? dib.data[c + 3] : 255;
                anyAlpha |= bpp == 32 && px[3] != 0;
            }
        }
    }
    // One non-zero alpha shows that the channel is in use, and the AND mask is then ignored. If
    // all are zero, the mask below decides instead.
    if (bpp == 32 && anyAlpha) return out;
    for (uint32_t y = 0; y < h && hasMask; ++y) {
        size_t row = andAt + size_t(h - 1 - y) * andStride;
        for (uint32_t x = 0; x < w; ++x) {
            // The mask has one bit per pixel, highest bit first: pixel 10 is byte 1, shifted by 5.
            bool transparent = (dib.data[row + x / 8] >> (7 - x % 8)) & 1;
            out.pixels[(size_t(y) * w + x) * 4 + 3] = transparent ? 0 : 255;
        }
    }
    return out;
}

// Integer division maps each output pixel to its source: at scale 3, columns 0 to 2 read column 0
// and columns 3 to 5 read column 1.
Rgba Scaled(const Rgba& image, uint32_t scale) {
    Rgba out{image.width * scale, image.height * scale, {}};
    out.pixels.resize(size_t(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            std::copy_n(&image.pixels[(size_t(y / scale) * image.width + x / scale) * 4], 4,
                        &out.pixels[(size_t(y) * out.width + x) * 4]);
    return out;
}

bool WritePng(const Rgba& image, const char* path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng the rows are packed without gaps, as the pixels here are.
    return png_image_write_to_file(&png, path, 0, image.pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t scale = 1;
    if (argc == 4) {
        char* end = nullptr;
        long v = std::strtol(argv[3], &end, 10);
        // Zero marks a bad SCALE for the usage test below; trailing characters, as in "4x", are
        // refused too.
        scale = (end && *end == 0 && v >= 1 && v <= 16) ? uint32_t(v) : 0;
    }
    if ((argc != 3 && argc != 4) || scale == 0) {
        std::fputs("usage: icon_to_png ICON.ico OUT.png [SCALE]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && !in) {
        std::fprintf(stderr, "icon_to_png: cannot read %s\n", argv[1]);
        return 1;
    }
    Bytes ico{data};
    auto entries = Directory(ico);
    if (!entries) {
        std::fprintf(stderr, "icon_to_png: %s is not an icon file\n", argv[1]);
        return 1;
    }
    const Entry& chosen = Choose(*entries);
    // The range was checked against the file by Directory, as subspan itself does not check.
    std::span<const uint8_t> image = ico.data.subspan(chosen.offset, chosen.size);
    if (IsPng(image) && scale == 1) {
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // Closing first flushes the buffer, so a late write error, such as a full disk, shows in
        // the test.
        if (out.close(), !out) {
            std::fprintf(stderr, "icon_to_png: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    // Reached only with a scale above 1, since an unscaled PNG has already returned.
    if (IsPng(image)) {
        std::fprintf(stderr, "icon_to_png: %s holds a PNG image, which is not scaled\n", argv[1]);
        return 1;
    }
    auto rgba = DecodeDib(Bytes{image});
    if (!rgba) {
        std::fprintf(stderr, "icon_to_png: damaged image in %s\n", argv[1]);
        return 1;
    }
    if (!WritePng(scale == 1 ? *rgba : Scaled(*rgba, scale), argv[2])) {
        std::fprintf(stderr, "icon_to_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
