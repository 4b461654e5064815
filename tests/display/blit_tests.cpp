// The SDL presenter's pure frame copy: which rows changed since the last frame, and the
// integer-scaled copy into the host window surfaces SDL hands out (16, 24 and 32 bits, with
// and without alpha, red high or low), each checked pixel by pixel against the frame.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "sdl/blit.h"

namespace {

using win31::base::Rect;
using win31::gdi::Surface;
namespace sdl = win31::display::sdl;

// ---- changed rows

struct RowCase {
    const char* name;
    int width, height;             // of the frame; the earlier one is 4 x 6
    std::vector<int> changedRows;  // rows painted differently in the new frame
    Rect area;
    bool earlier;  // an earlier frame to compare with
    Rect expected;
};

class ChangedRows : public testing::TestWithParam<RowCase> {};

TEST_P(ChangedRows, AreTheAreasRowsThatDiffer) {
    const RowCase& c = GetParam();
    Surface before(4, 6, 0x101010);
    Surface now(c.width, c.height, 0x101010);
    for (int y : c.changedRows) now.SetPixel(c.width - 1, y, 0xFFFFFF);
    const auto old = c.earlier ? sdl::RowHashes(before) : std::vector<uint64_t>{};
    const Rect got = sdl::ChangedPart(sdl::RowHashes(now), old, c.area, c.width);
    EXPECT_EQ(got.empty(), c.expected.empty());
    if (!c.expected.empty()) {
        EXPECT_EQ(got, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedRows,
    testing::Values(
        RowCase{"NoEarlierFrameIsAllOfIt", 4, 6, {}, {1, 1, 3, 5}, false, {1, 1, 3, 5}},
        RowCase{"SameFrameIsNothing", 4, 6, {}, {0, 0, 4, 6}, true, {}},
        RowCase{"OneRow", 4, 6, {3}, {0, 0, 4, 6}, true, {0, 3, 4, 4}},
        RowCase{"FirstAndLastRowsSpanAll", 4, 6, {0, 5}, {0, 0, 4, 6}, true, {0, 0, 4, 6}},
        // The change lies outside the area asked about.
        RowCase{"RowsOutsideTheArea", 4, 6, {0, 5}, {0, 1, 4, 5}, true, {}},
        // A pixel past the area's right still marks its row: rows, across the area's width.
        RowCase{"AcrossTheAreasWidth", 4, 6, {2}, {0, 0, 2, 6}, true, {0, 2, 2, 3}},
        RowCase{"AreaCutToTheFrame", 4, 6, {4}, {-3, 2, 9, 40}, true, {0, 4, 4, 5}},
        RowCase{"AreaOutsideTheFrame", 4, 6, {}, {0, 6, 4, 9}, false, {}},
        // A frame of another height cannot be compared row for row.
        RowCase{"OtherHeightIsAllOfIt", 4, 7, {}, {0, 0, 4, 7}, true, {0, 0, 4, 7}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the scaled copy

constexpr uint32_t kA = 0x123456, kB = 0xFF8040;
constexpr uint8_t kUntouched = 0xEE;

struct Format {
    const char* name;
    int bytes;
    uint32_t r, g, b, a;  // masks
    uint32_t packedA, packedB;
};

const Format kXrgb{"Xrgb8888", 4, 0xFF0000, 0xFF00, 0xFF, 0, 0x00123456, 0x00FF8040};
const Format kArgb{"Argb8888", 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0xFF123456, 0xFFFF8040};
const Format kAbgr{"Abgr8888", 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0xFF563412, 0xFF4080FF};
const Format kRgb24{"Rgb888", 3, 0xFF0000, 0xFF00, 0xFF, 0, 0x123456, 0xFF8040};
const Format kRgb565{"Rgb565", 2, 0xF800, 0x07E0, 0x001F, 0, 0x11AA, 0xFC08};
const Format kIndexed{"Indexed8", 1, 0, 0, 0, 0, 0, 0};

SDL_PixelFormat MakeFormat(const Format& f) {
    SDL_PixelFormat p{};
    p.BytesPerPixel = uint8_t(f.bytes);
    p.BitsPerPixel = uint8_t(f.bytes * 8);
    const auto set = [](uint32_t mask, Uint32& m, Uint8& shift, Uint8& loss) {
        m = mask;
        shift = mask ? uint8_t(std::countr_zero(mask)) : 0;
        loss = uint8_t(8 - std::popcount(mask));
    };
    set(f.r, p.Rmask, p.Rshift, p.Rloss);
    set(f.g, p.Gmask, p.Gshift, p.Gloss);
    set(f.b, p.Bmask, p.Bshift, p.Bloss);
    p.Amask = f.a;
    return p;
}

struct CopyCase {
    const char* name;
    const Format* format;
    int scale, originX, originY;
    Rect part;
};

class ScaledCopy : public testing::TestWithParam<CopyCase> {};

// Target pixel (tx, ty) shows desktop point (origin + t / scale): the frame's colour in the
// surface's format where that point is in `part`, and whatever was there before elsewhere,
// the padding at the end of each row included.
TEST_P(ScaledCopy, ShowsThePartScaledAndNothingElse) {
    const CopyCase& c = GetParam();
    Surface frame(5, 4);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.SetPixel(x, y, (x + y) % 2 ? kB : kA);
    SDL_PixelFormat format = MakeFormat(*c.format);
    // Rows start on four-byte boundaries, as SDL lays them out, with padding after each.
    const int w = 3 * c.scale, h = 3 * c.scale, pitch = ((w * c.format->bytes + 3) & ~3) + 4;
    std::vector<uint8_t> pixels(size_t(pitch * h), kUntouched);
    SDL_Surface target{};
    target.format = &format;
    target.w = w;
    target.h = h;
    target.pitch = pitch;
    target.pixels = pixels.data();

    sdl::CopyScaled(frame, c.part, &target, c.originX, c.originY, c.scale);

    for (int ty = 0; ty < h; ++ty) {
        for (int at = 0; at < pitch; ++at) {
            const int tx = at / c.format->bytes, byte = at % c.format->bytes;
            const int x = c.originX + tx / c.scale, y = c.originY + ty / c.scale;
            uint8_t want = kUntouched;
            if (tx < w && c.format->bytes > 1 && c.part.contains(x, y)) {
                const uint32_t v = frame.Pixel(x, y) == kA ? c.format->packedA : c.format->packedB;
                want = uint8_t(v >> (8 * byte));
            }
            ASSERT_EQ(pixels[size_t(ty * pitch + at)], want)
                << "target (" << tx << ", " << ty << ") byte " << byte;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaledCopy,
    testing::Values(
        CopyCase{"Xrgb1", &kXrgb, 1, 0, 0, {0, 0, 5, 4}},
        CopyCase{"Xrgb2", &kXrgb, 2, 0, 0, {0, 0, 5, 4}},
        // The window shows the desktop from (1, 1); the part reaches left of and above it.
        CopyCase{"Xrgb3Offset", &kXrgb, 3, 1, 1, {0, 0, 5, 4}},
        CopyCase{"Xrgb2Inner", &kXrgb, 2, 0, 0, {1, 1, 3, 2}},
        CopyCase{"Xrgb2PartOffTheWindow", &kXrgb, 2, 0, 0, {3, 0, 5, 4}},
        CopyCase{"Argb1", &kArgb, 1, 1, 0, {0, 0, 5, 4}},
        CopyCase{"Argb2", &kArgb, 2, 0, 1, {1, 0, 4, 3}},
        CopyCase{"Abgr2Offset", &kAbgr, 2, 1, 0, {0, 1, 5, 4}},
        CopyCase{"Rgb888x2", &kRgb24, 2, 0, 0, {0, 0, 5, 4}},
        CopyCase{"Rgb565x3Offset", &kRgb565, 3, 2, 1, {0, 0, 5, 4}},
        CopyCase{"Rgb565x1Inner", &kRgb565, 1, 0, 0, {1, 1, 2, 3}},
        CopyCase{"IndexedIsLeftAlone", &kIndexed, 2, 0, 0, {0, 0, 5, 4}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
