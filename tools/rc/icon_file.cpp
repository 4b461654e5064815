// .ico files: an ICONDIR (reserved 0, type 1, count), count ICONDIRENTRYs of 16 bytes, and
// for each entry the image it points at, a BITMAPINFOHEADER followed by the colour table,
// the XOR bits and the AND mask.  Only such device-independent-bitmap images existed when
// the format was young, so anything else is refused.
#include "rc.h"

namespace rc {
namespace {

// Little-endian: the bytes 28 01 give 0x0128. There is no range check here, so callers must first
// make sure that the bytes exist.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}
int32_t I32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

}  // namespace

std::vector<IconImage> ReadIconFile(const std::filesystem::path& icon, const std::string& file,
                                    int line) {
    std::optional<std::string> bytes = ReadWholeFile(icon);
    if (!bytes) throw CompileError{file, line, "cannot read icon file '" + icon.string() + "'"};
    // Copied to unsigned bytes, since a plain char may be signed and would spoil the shifts in
    // U16.
    const std::vector<uint8_t> data(bytes->begin(), bytes->end());
    auto malformed = [&](const std::string& why) {
        return CompileError{file, line, "malformed icon file '" + icon.string() + "': " + why};
    };

    if (data.size() < 6) throw malformed("too short for an icon directory");
    if (U16(data, 0) != 0 || U16(data, 2) != 1) throw malformed("not an icon file");
    size_t count = U16(data, 4);
    if (count == 0) throw malformed("no images");
    // Covers all the directory reads in the loop below, so the entries need no further check.
    if (data.size() < 6 + 16 * count) throw malformed("directory runs past the end of the file");

    std::vector<IconImage> images;
    for (size_t n = 0; n < count; ++n) {
        size_t entry = 6 + 16 * n;
        IconImage image;
        image.width = data[entry];
        image.height = data[entry + 1];
        image.colorCount = data[entry + 2];
        image.planes = U16(data, entry + 4);
        image.bitCount = U16(data, entry + 6);
        uint64_t size = U32(data, entry + 8);
        uint64_t offset = U32(data, entry + 12);
        // Both values are 32-bit fields held in 64 bits, so their sum cannot wrap and slip past
        // the test.
        if (offset + size > data.size()) throw malformed("image runs past the end of the file");
        // The size is tested first: it guarantees the 40 header bytes that this line and the reads
        // below take.
        if (size < 40 || U32(data, offset) != 40) throw malformed("image is not a bitmap");

        int32_t width = I32(data, offset + 4);
        // The header counts the XOR and AND rows together, so the value must be even and the image
        // is half as high.
        int32_t doubleHeight = I32(data, offset + 8);
        uint16_t planes = U16(data, offset + 12);
        uint16_t bits = U16(data, offset + 14);
        uint32_t compression = U32(data, offset + 16);
        uint32_t colorsUsed = U32(data, offset + 32);
        if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
            doubleHeight / 2 > 256)
            throw malformed("bad image size");
        if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
            throw malformed("bad colour format");
        if (compression != 0) throw malformed("compressed image");
        if (colorsUsed > 256) throw malformed("bad colour count");
        // Zero means the full table for 1, 4 or 8 bits, and no table for 24 or 32.
        uint64_t colors = colorsUsed ? colorsUsed : (bits <= 8 ? 1u << bits : 0u);
        uint64_t height = static_cast<uint64_t>(doubleHeight / 2);
        // Rows are padded to four bytes. For 32 by 32 at 4 bits, the strides are 16 and 4 and the
        // table has 16 colours, so needed is 40 + 64 + 20 * 32 = 744.
        uint64_t xorStride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        uint64_t andStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
        uint64_t needed = 40 + colors * 4 + (xorStride + andStride) * height;
        if (needed > size) throw malformed("image data shorter than its header says");

        // Takes the size from the directory, so bytes beyond those needed are kept as well.
        image.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                           data.begin() + static_cast<std::ptrdiff_t>(offset + size));
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace rc
