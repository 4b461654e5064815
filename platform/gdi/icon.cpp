// Icons from their resource image, and the signs of message boxes.
#include <algorithm>
#include <array>
#include <cstring>

#include "gdi/gdi.h"

namespace win31::gdi {
namespace {

// Decodes an uncompressed icon bitmap onto a surface, and separately paints four built-in message
// signs. For an icon, the little-endian readers fetch the header fields, the row size gives the
// offsets of colour bits and mask, and each pixel is then combined with what the surface holds.
// The readers do no bounds check, so sizes must be tested before they are called. A sign is
// composed on a scratch surface of its own from nested shapes and a text stamp, then copied across
// pixel by pixel.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Rows are padded to whole 32-bit words: 33 pixels at 1 bit round up to two words, 8 bytes.
size_t RowBytes(uint32_t width, uint32_t bits) { return ((size_t(width) * bits + 31) / 32) * 4; }

}  // namespace

// Every check comes before the first pixel is drawn, so a rejected image leaves the surface
// untouched.
bool DrawIcon(Surface& s, int x, int y, std::span<const uint8_t> image) {
    constexpr size_t kHeaderSize = 40;
    if (image.size() < kHeaderSize) return false;
    const uint32_t headerSize = Le32(image, 0);
    const auto width = int32_t(Le32(image, 4));
    const auto doubledHeight = int32_t(Le32(image, 8));
    const uint16_t planes = Le16(image, 12), bits = Le16(image, 14);
    const uint32_t compression = Le32(image, 16);
    uint32_t coloursUsed = Le32(image, 32);
    if (headerSize < kHeaderSize || headerSize > image.size()) return false;
    // The stored height counts colour rows and mask rows together, so it must be even; the limits
    // also keep the size arithmetic below small.
    if (width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512 ||
        doubledHeight % 2 != 0)
        return false;
    if (planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const int height = doubledHeight / 2;

    size_t paletteSize = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // Zero means a full table, and a larger count is cut to what the bit depth can index.
        paletteSize = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
    }
    const size_t paletteAt = headerSize;
    const size_t xorAt = paletteAt + paletteSize * 4;
    const size_t xorRow = RowBytes(uint32_t(width), bits), andRow = RowBytes(uint32_t(width), 1);
    const size_t andAt = xorAt + xorRow * size_t(height);
    // The pixel loops index the image unchecked and rely on this. A 32 x 32 icon at 4 bits with 16
    // colours has its colour bits at 104 and its mask at 616, and needs 744 bytes.
    if (andAt + andRow * size_t(height) > image.size()) return false;

    auto colourAt = [&](int px, int row) -> Color {
        const size_t line = xorAt + xorRow * size_t(row);
        size_t index = 0;
        switch (bits) {
        case 1: index = (image[line + size_t(px) / 8] >> (7 - px % 8)) & 1; break;
        // The left pixel of a pair sits in the high half: pixel 5 is the low half of byte 2.
        case 4: index = (image[line + size_t(px) / 2] >> (px % 2 ? 0 : 4)) & 0xF; break;
        case 8: index = image[line + size_t(px)]; break;
        case 24: {
            size_t at = line + size_t(px) * 3;
            return Rgb(image[at + 2], image[at + 1], image[at]);
        }
        default: {
            size_t at = line + size_t(px) * 4;
            return Rgb(image[at + 2], image[at + 1], image[at]);
        }
        }
        // With a short table an index can point past its end, where the colour bits begin; such a
        // pixel is black.
        if (index >= paletteSize) return colors::Black;
        size_t at = paletteAt + index * 4;
        return Rgb(image[at + 2], image[at + 1], image[at]);
    };

    // Rows are stored bottom up.  Where the mask is set the screen shows through, turned
    // by the image's colour (black leaves it, white inverts it).
    for (int row = 0; row < height; ++row) {
        const int py = y + height - 1 - row;
        const size_t maskLine = andAt + andRow * size_t(row);
        for (int px = 0; px < width; ++px) {
            bool transparent = (image[maskLine + size_t(px) / 8] >> (7 - px % 8)) & 1;
            Color c = colourAt(px, row);
            if (transparent) {
                if (c == colors::Black) continue;
                // Tested before the read, because Pixel gives 0 outside the surface rather than a
                // real background.
                if (!s.clip().contains(x + px, py)) continue;
                // White over 0x123456 gives 0xEDCBA9; the mask keeps the top byte clear.
                c = (s.Pixel(x + px, py) ^ c) & 0xFFFFFF;
            }
            s.SetPixel(x + px, py, c);
        }
    }
    return true;
}

namespace {

constexpr Color kSignRed = Rgb(255, 0, 0), kSignYellow = Rgb(255, 255, 0),
                kSignBlue = Rgb(0, 0, 255);

// Pixel centres lie at odd half-pixel positions. With centre 32 and radius 31, row 1 has dy = -29,
// which leaves dx from -9 to 9, columns 11 to 20.
void FillDisc(Surface& s, int cx2, int cy2, int radius2, Color c) {
    // Centre and radius in half pixels, so a 32-pixel sign is centred between pixels.
    for (int y = 0; y < s.height(); ++y) {
        int dy = 2 * y + 1 - cy2;
        if (dy * dy > radius2 * radius2) continue;
        for (int x = 0; x < s.width(); ++x) {
            int dx = 2 * x + 1 - cx2;
            if (dx * dx + dy * dy <= radius2 * radius2) s.SetPixel(x, y, c);
        }
    }
}

// A small picture in text: '#' is drawn, anything else is left.
template <size_t Rows>
void Stamp(Surface& s, int x, int y, const std::array<const char*, Rows>& rows, Color c) {
    // Each string ends its own row, so rows may differ in length.
    for (size_t r = 0; r < Rows; ++r)
        for (size_t k = 0; rows[r][k]; ++k)
            if (rows[r][k] == '#') s.SetPixel(x + int(k), y + int(r), c);
}

constexpr std::array<const char*, 18> kQuestionMark = {
    "..######..", ".########.", "###....###", "##......##", "........##", ".......###",
    "......###.", ".....###..", "....###...", "....##....", "....##....", "....##....",
    "..........", "..........", "....##....", "...####...", "...####...", "....##....",
};
constexpr std::array<const char*, 20> kExclamationMark = {
    ".##.", "####", "####", "####", "####", "####", "####", ".##.", ".##.", ".##.",
    ".##.", ".##.", ".##.", "....", "....", ".##.", "####", "####", ".##.", "....",
};
constexpr std::array<const char*, 19> kLetterI = {
    ".##.", "####", "####", ".##.", "....", "....", "###.", "###.", ".##.", ".##.",
    ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", "####", "####",
};
constexpr std::array<const char*, 5> kStopWord = {
    // S, T, O, P in a 3 x 5 cell with one column between them.
    "###.###.###.###", "#....#..#.#.#.#", "###..#..#.#.###", "..#..#..#.#.#..", "###..#..###.#..",
};

}  // namespace

void DrawMessageIcon(Surface& s, int x, int y, uint16_t mbIcon) {
    constexpr uint16_t kHand = 0x10, kQuestion = 0x20, kExclamation = 0x30, kAsterisk = 0x40;
    Surface sign(32, 32, 0);
    // Drawn on its own and copied over only where painted, so the sign keeps whatever
    // lies under its corners.
    constexpr Color kUnpainted = 0xFF000000u;
    // Rgb of components 0 to 255 leaves the top byte clear, so this marker differs from every sign
    // colour, the black of the rims included.
    sign.FillRect({0, 0, 32, 32}, kUnpainted);
    // Only the icon bits choose the sign: 0x34 selects the exclamation mark, while 0x50 draws
    // nothing.
    switch (mbIcon & 0xF0) {
    case kHand: {
        // The red octagon of a stop sign, white rim, the word in white.
        auto octagon = [&](int inset, Color c) {
            for (int yy = inset; yy < 32 - inset; ++yy) {
                // The corner cut shrinks by one each row: at inset 0, row 0 spans columns 9 to 22
                // and row 9 the full width. The next line does the same from the bottom.
                int cut = std::max(0, 9 - inset - (yy - inset));
                cut = std::max(cut, std::max(0, 9 - inset - (31 - inset - yy)));
                sign.HLine(inset + cut, 32 - inset - cut, yy, c);
            }
        };
        // Largest first, since each smaller shape covers the middle of the last and leaves only a
        // rim showing.
        octagon(0, colors::Black);
        octagon(1, colors::White);
        octagon(3, kSignRed);
        Stamp(sign, 9, 14, kStopWord, colors::White);
        break;
    }
    case kQuestion:
        FillDisc(sign, 32, 32, 31, colors::Black);
        FillDisc(sign, 32, 32, 29, colors::White);
        Stamp(sign, 11, 7, kQuestionMark, kSignBlue);
        break;
    case kExclamation:
        FillDisc(sign, 32, 32, 31, colors::Black);
        FillDisc(sign, 32, 32, 29, kSignYellow);
        Stamp(sign, 14, 6, kExclamationMark, colors::Black);
        break;
    case kAsterisk:
        FillDisc(sign, 32, 32, 31, colors::Black);
        FillDisc(sign, 32, 32, 29, colors::White);
        Stamp(sign, 14, 6, kLetterI, kSignBlue);
        break;
    default: return;
    }
    for (int yy = 0; yy < 32; ++yy)
        for (int xx = 0; xx < 32; ++xx)
            if (Color c = sign.Pixel(xx, yy); c != kUnpainted) s.SetPixel(x + xx, y + yy, c);
}

}  // namespace win31::gdi
