// The drawing service: primitives and clipping, text in the dialog font, icons, PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fnt_reference.h"
#include "gdi/gdi.h"
#include "temp_drive.h"

namespace gdi = win31::gdi;
using gdi::Rect;
using gdi::Surface;
namespace colors = gdi::colors;

namespace {

// The box around every pixel that is not `background`; empty when there is none.
Rect InkBox(const Surface& s, gdi::Color background) {
    // The box starts inside out, left and top at the far edges and right and bottom at 0, so that
    // the first pixel found sets all four sides. Right and bottom are exclusive: one differing
    // pixel at (3, 4) gives {3, 4, 4, 5}.
    Rect box{s.width(), s.height(), 0, 0};
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.Pixel(x, y) != background) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    // Any pixel found makes right at least 1, so 0 here means none was. Tests rely on it: a right
    // of 0 is how they ask whether anything was drawn.
    if (box.right == 0) return {};
    return box;
}

// The sizes are compared first because std::equal takes no end for b: with fewer pixels in b than
// in a it would read past them.
bool SamePixels(const Surface& a, const Surface& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
}

// The surface is 200 x 40 whatever r is; r only places the text. Two results can therefore be
// compared pixel by pixel, and a row or column means the same in both.
Surface Drawn(std::string_view text, unsigned flags, Rect r = {0, 0, 200, 40}) {
    Surface s(200, 40, colors::White);
    gdi::DrawText(s, r, text, colors::Black, flags);
    return s;
}

class Png : public ::testing::Test {
protected:
    // Must stay above dir_: members are initialised in the order of their declaration, and dir_
    // asks folder_ for its path.
    testdrive::TempFolder folder_{"gdi_tests"};
    const std::filesystem::path dir_ = folder_.Path();
};

}  // namespace

TEST(Surface, FillAndFrameStayInsideTheClip) {
    Surface s(20, 20, colors::White);
    // The fill below reaches far past the surface on every side, so the clip alone decides what
    // turns black: columns 5 to 9, which InkBox reports as left 5 and right 10.
    s.SetClip({5, 5, 10, 10});
    s.FillRect({-100, -100, 100, 100}, colors::Black);
    EXPECT_EQ(InkBox(s, colors::White).left, 5);
    EXPECT_EQ(InkBox(s, colors::White).right, 10);
    s.ResetClip();
    s.SetClip({30, 30, 40, 40});  // wholly outside: nothing may be drawn
    s.FillRect({0, 0, 20, 20}, colors::Gray);
    s.Line(0, 0, 19, 19, colors::Gray);
    // (0, 0) lay outside the first clip and is still white from the start. Both the gray fill and
    // the line's first point would have hit it, so one pixel answers for both calls.
    EXPECT_EQ(s.Pixel(0, 0), colors::White);
}

TEST(Surface, FrameThicknessAndLineEnds) {
    Surface s(10, 10, colors::White);
    s.FrameRect({0, 0, 10, 10}, colors::Black, 2);
    // With thickness 2 the left edge is columns 0 and 1, and column 2 is already inside. (8, 9)
    // lies on the bottom edge, which is rows 8 and 9.
    EXPECT_EQ(s.Pixel(1, 5), colors::Black);
    EXPECT_EQ(s.Pixel(2, 5), colors::White);
    EXPECT_EQ(s.Pixel(8, 9), colors::Black);

    Surface l(10, 10, colors::White);
    // Drawn from right to left, with both ends included. On this diagonal x + y is 9 throughout,
    // so (4, 5) must be one of its pixels.
    l.Line(7, 2, 2, 7, colors::Black);
    EXPECT_EQ(l.Pixel(7, 2), colors::Black);
    EXPECT_EQ(l.Pixel(2, 7), colors::Black);
    EXPECT_EQ(l.Pixel(4, 5), colors::Black);
}

TEST(Surface, DottedRectAlternates) {
    Surface s(10, 5, colors::White);
    s.DottedRect({0, 0, 10, 5}, colors::Black);
    EXPECT_EQ(s.Pixel(0, 0), colors::Black);
    EXPECT_EQ(s.Pixel(1, 0), colors::White);
    EXPECT_EQ(s.Pixel(2, 0), colors::Black);
    EXPECT_EQ(s.Pixel(5, 2), colors::White);  // the inside is left alone
}

// The fixed base units have to agree with those measured from the font in use, whichever face that
// is. This test has no skip for missing bitmap faces, so a substitute face must keep the same
// units.
TEST(Font, MeasuresTheDialogBaseUnits) {
    gdi::BaseUnits fixed = gdi::DialogBaseUnits();
    gdi::BaseUnits measured = gdi::MeasureFontBaseUnits();
    EXPECT_EQ(measured.x, fixed.x);
    EXPECT_EQ(measured.y, fixed.y);
    EXPECT_EQ(gdi::LineHeight(), fixed.y);
}

TEST(Font, BitmapFacesAreLoadedFromFontsWine) {
    // GTEST_SKIP returns from the test body, so the exact files and the line heights of 13 and 16
    // are asked of the bitmap faces alone.
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    auto dialog = gdi::FaceInUse(gdi::Face::Dialog);
    auto system = gdi::FaceInUse(gdi::Face::System);
    EXPECT_EQ(dialog->file, fntref::kDialogFace);
    EXPECT_EQ(dialog->index, 0);
    EXPECT_EQ(system->file, fntref::kSystemFace);
    EXPECT_EQ(gdi::LineHeight(gdi::Face::Dialog), 13);
    EXPECT_EQ(gdi::LineHeight(gdi::Face::System), 16);
}

TEST(Text, BitmapFacesAreFreeTypesRendering) {
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    struct Case {
        const char* name;
        gdi::Face face;
        const char* file;
        std::string text;
    };
    // The text is in Windows-1252 bytes. A hex escape takes in every hex digit after it, so an
    // accented letter followed by a to f or a digit would need its literal split in two; here a t,
    // a space or the end follows.
    const Case cases[] = {
        {"ButtonWord", gdi::Face::Dialog, fntref::kDialogFace, "Exit"},
        {"AccentedWord", gdi::Face::Dialog, fntref::kDialogFace, "la fen\xEAtre - the window"},
        {"HighHalfOfTheCodePage", gdi::Face::Dialog, fntref::kDialogFace,
         "\xA9 1993 \x80 \x92 \x9C"},
        {"Caption", gdi::Face::System, fntref::kSystemFace, "French Lumwick 1.1"},
        {"SystemAccents", gdi::Face::System, fntref::kSystemFace, "Ch\xE2teau \xC9t\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ref = fntref::Render(c.file, c.text);
        ASSERT_TRUE(ref.has_value());
        // The width is checked apart from the pixels, since a wrong advance after the last letter
        // would leave no mark on the surface.
        EXPECT_EQ(gdi::TextWidth(c.text, gdi::kNoPrefix, c.face), ref->width);
        Surface s(300, 40, colors::White);
        gdi::DrawText(s, {7, 5, 300, 40}, c.text, colors::Black, gdi::kNoPrefix, c.face);
        // (7, 5) is the corner the text was drawn from, away from the surface's edges so that
        // stray pixels to the left or above have room to show. The -1 says that no underline row
        // is expected.
        EXPECT_TRUE(fntref::MatchesAt(s, {0, 0, 300, 40}, colors::Black, *ref, 7, 5, -1));
    }
}

TEST(Text, TheMnemonicAddsOnlyItsUnderline) {
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    auto ref = fntref::Render(fntref::kDialogFace, "Next Word");
    ASSERT_TRUE(ref.has_value());
    Surface s(200, 40, colors::White);
    gdi::DrawText(s, {3, 4, 200, 40}, "&Next Word", colors::Black, 0);
    // The baseline is the text's top plus the ascent, and the underline lies one row further down.
    // With an ascent of 11, for example, it would be row 4 + 11 + 1 = 16.
    const int underline = 4 + ref->ascent + 1;
    EXPECT_TRUE(fntref::MatchesAt(s, {0, 0, 200, 40}, colors::Black, *ref, 3, 4, underline));
    const int widthOfN = gdi::TextWidth("N");
    // No letter of "Next Word" goes below the baseline, so this row holds the underline alone. It
    // must be black across the whole advance of N, from x = 3, and white everywhere else, which
    // also rules out a line under the full text.
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ(s.Pixel(x, underline) == colors::Black, x >= 3 && x < 3 + widthOfN) << x;
}

TEST(Text, PrefixAmpersands) {
    // With prefixes on, a single '&' takes no width and "&&" counts as one ampersand. With
    // kNoPrefix both characters count, so the same text comes out wider.
    EXPECT_EQ(gdi::TextWidth("&Exit"), gdi::TextWidth("Exit", gdi::kNoPrefix));
    EXPECT_EQ(gdi::TextWidth("a&&b"), gdi::TextWidth("a&b", gdi::kNoPrefix));
    EXPECT_GT(gdi::TextWidth("a&&b", gdi::kNoPrefix), gdi::TextWidth("a&b", gdi::kNoPrefix));

    // The underline sits below the baseline, under the letter after '&' only.
    Surface plain = Drawn("Exit", gdi::kNoPrefix), marked = Drawn("&Exit", 0);
    Surface later = Drawn("E&xit", 0);
    Rect ink = InkBox(plain, colors::White);
    Rect markedInk = InkBox(marked, colors::White);
    EXPECT_GT(markedInk.bottom, ink.bottom);
    // "Exit" has no descenders, so the lowest row of the marked text's ink is the underline. The 1
    // is taken off because bottom is exclusive.
    int underlineRow = markedInk.bottom - 1;
    int widthOfE = gdi::TextWidth("E");
    // Column 1 lies under the E and widthOfE + 1 under the x. "&Exit" must mark the first only and
    // "E&xit" the second only, so the mark follows the ampersand's place.
    EXPECT_EQ(marked.Pixel(1, underlineRow), colors::Black);
    EXPECT_EQ(marked.Pixel(widthOfE + 1, underlineRow), colors::White);
    EXPECT_EQ(later.Pixel(1, underlineRow), colors::White);
    EXPECT_EQ(later.Pixel(widthOfE + 1, underlineRow), colors::Black);
}

TEST(Text, Windows1252LettersAreTheirOwnGlyphs) {
    struct Case {
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"\xE9", "e"},  // é
        {"\xE0", "a"},  // à
        {"\xE7", "c"},  // ç
        {"\xC9", "E"},  // É
        {"\x9C", "o"},  // œ, from the 0x80-0x9F range
        {"\x80", "C"},  // €
        {"\x92", "'"},  // ’
    };
    // Some ink shows that the byte has a glyph at all; a difference from the plain letter shows
    // that the accent was not dropped on the way. The cast to uint8_t prints é as 233 where a
    // signed char would give -23.
    for (const Case& c : cases) {
        Surface a = Drawn(c.a, gdi::kNoPrefix), b = Drawn(c.b, gdi::kNoPrefix);
        EXPECT_NE(InkBox(a, colors::White).right, 0) << int(uint8_t(c.a[0]));
        EXPECT_FALSE(SamePixels(a, b)) << int(uint8_t(c.a[0]));
    }
    // The accent of é lies above the body of e.
    EXPECT_LT(InkBox(Drawn("\xE9", gdi::kNoPrefix), colors::White).top,
              InkBox(Drawn("e", gdi::kNoPrefix), colors::White).top);
}

TEST(Text, WrapsAtTheWidth) {
    // The exact width of "one two" is the edge case: at that width both words share a line, and
    // one pixel less puts them on separate lines.
    const int oneTwo = gdi::TextWidth("one two", gdi::kNoPrefix);
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    // Beyond the plain breaks: a run of spaces at a break leaves neither an empty line nor leading
    // blanks, "\r\n" ends one line and not two, and empty text still gives one line. At width 0
    // each line takes one letter, so wrapping still moves forward.
    const std::vector<Case> cases = {
        {"one two three", oneTwo, {"one two", "three"}},
        {"one two three", oneTwo - 1, {"one", "two", "three"}},
        {"one   two",
         std::max(gdi::TextWidth("one", gdi::kNoPrefix), gdi::TextWidth("two", gdi::kNoPrefix)),
         {"one", "two"}},
        {"a\r\nb\nc", 1000, {"a", "b", "c"}},
        {"", 100, {""}},
        // A word wider than the box is broken between letters, never lost.
        {"abcdef", gdi::TextWidth("abc", gdi::kNoPrefix), {"abc", "def"}},
        {"xy", 0, {"x", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gdi::WrapText(c.text, c.width), c.lines) << c.text << " at " << c.width;
}

TEST(Text, StaysInsideItsRectangle) {
    const Rect box{20, 5, 80, 30};  // two lines and a bit
    Surface s(200, 60, colors::White);
    int used = gdi::DrawText(s, box, "the quick brown fox jumps over the lazy dog again and again",
                             colors::Black, gdi::kWordBreak);
    // The box is 25 pixels high and the text needs more. DrawText returns the height of the whole
    // wrapped text, including what the box cut off, so a caller can learn how much room it wants.
    EXPECT_GT(used, box.height());
    Rect ink = InkBox(s, colors::White);
    EXPECT_GE(ink.left, box.left);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LE(ink.right, box.right);
    EXPECT_LE(ink.bottom, box.bottom);
    EXPECT_GT(ink.bottom - ink.top, gdi::LineHeight());  // more than one row was drawn
}

TEST(Text, AlignmentAndVerticalCentre) {
    const Rect r{0, 0, 200, 40};
    Rect left = InkBox(Drawn("Hi", 0, r), colors::White);
    Rect centre = InkBox(Drawn("Hi", gdi::kCenter | gdi::kVCenter, r), colors::White);
    Rect right = InkBox(Drawn("Hi", gdi::kRight, r), colors::White);
    EXPECT_LT(left.left, 5);
    // The middle of 200 columns is 100 and of 40 rows is 20. The tolerances are there because ink
    // does not fill its cell: "Hi" leaves the space below the baseline empty, so its ink sits a
    // little above the line's centre.
    EXPECT_NEAR((centre.left + centre.right) / 2, 100, 3);
    EXPECT_NEAR((centre.top + centre.bottom) / 2, 20, 4);
    EXPECT_GT(right.right, 195);
}

namespace {

// A 32 x 32 icon image as resources hold it: header, colour table, XOR bits, AND mask.
std::vector<uint8_t> IconImage(int bits, const std::vector<uint8_t>& palette,
                               const std::function<int(int, int)>& indexAt,
                               const std::function<bool(int, int)>& maskAt) {
    const int w = 32, h = 32;
    std::vector<uint8_t> out(40, 0);
    // Writes a 32-bit field low byte first, at an offset in bytes. The fields left alone keep
    // their zeros, among them the compression field at 16.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put32(0, 40);
    put32(4, w);
    // The height field counts the XOR and AND images together, so a picture 32 rows high says 64
    // here.
    put32(8, h * 2);
    out[12] = 1;
    out[14] = uint8_t(bits);
    // Grown first and copied into: GCC 12 misreads an insert at the end of the 40-byte
    // header as a write past it.
    out.resize(40 + palette.size());
    std::copy(palette.begin(), palette.end(), out.begin() + 40);
    // Rows are padded to whole 32-bit words. For 32 pixels that gives 4 bytes at 1 bit, (128 + 31)
    // / 32 * 4 = 16 at 4 bits and 32 at 8 bits. The mask has one bit a pixel, so 4 bytes.
    const size_t xorRow = ((size_t(w) * size_t(bits) + 31) / 32) * 4, andRow = 4;
    std::vector<uint8_t> xorBits(xorRow * h, 0), andBits(andRow * h, 0);
    for (int row = 0; row < h; ++row) {
        int y = h - 1 - row;  // rows are stored bottom up
        for (int x = 0; x < w; ++x) {
            int v = indexAt(x, y);
            // Two pixels share a byte, the left one in the high half: x = 0 is shifted by 4, x = 1
            // by 0. The values are ORed in, so indexAt must stay below 16, or an odd pixel spills
            // into its neighbour.
            if (bits == 4)
                xorBits[size_t(row) * xorRow + size_t(x) / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
            // Eight pixels share a byte, leftmost in the top bit. Only the values 0 and 1 fit.
            if (bits == 1)
                xorBits[size_t(row) * xorRow + size_t(x) / 8] |= uint8_t(v << (7 - x % 8));
            if (bits == 8) xorBits[size_t(row) * xorRow + size_t(x)] = uint8_t(v);
            // A set mask bit keeps the screen's pixel, provided the colour there is black: the
            // colour bits are XORed onto what the mask leaves.
            if (maskAt(x, y))
                andBits[size_t(row) * andRow + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    out.insert(out.end(), xorBits.begin(), xorBits.end());
    out.insert(out.end(), andBits.begin(), andBits.end());
    return out;
}

// The standard 16-colour palette, as blue, green, red, reserved.
std::vector<uint8_t> StandardPalette() {
    const uint32_t rgb[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                              0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                              0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<uint8_t> out;
    // The constants read 0xRRGGBB, so the low byte is blue and goes out first. Entry 9, 0xFF0000,
    // becomes 0, 0, 255, 0, which is pure red.
    for (uint32_t c : rgb)
        out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    return out;
}

}  // namespace

TEST(Icon, FourBitImageWithItsMask) {
    // Three areas: red (index 9) in the top half, blue (12) at the bottom left, and index 0 under
    // the mask at the bottom right. No two rows of areas look alike, so an upside-down or mirrored
    // picture would fail.
    auto image = IconImage(
        4, StandardPalette(), [](int x, int y) { return y < 16 ? 9 : (x < 16 ? 12 : 0); },
        [](int x, int y) { return y >= 16 && x >= 16; });
    // 40 bytes of header, 16 * 4 = 64 of palette, 32 * 16 = 512 of colour and 32 * 4 = 128 of
    // mask.
    ASSERT_EQ(image.size(), 744u);
    Surface s(64, 64, colors::LightGray);
    ASSERT_TRUE(gdi::DrawIcon(s, 10, 20, image));
    EXPECT_EQ(s.Pixel(10, 20), gdi::Rgb(255, 0, 0));  // top row is the top of the picture
    // Drawn at (10, 20), the icon covers x 10 to 41 and y 20 to 51. This is image pixel (31, 15),
    // the last of the red half.
    EXPECT_EQ(s.Pixel(41, 35), gdi::Rgb(255, 0, 0));
    EXPECT_EQ(s.Pixel(10, 51), gdi::Rgb(0, 0, 255));
    EXPECT_EQ(s.Pixel(41, 51), colors::LightGray);  // masked: the screen shows through
    EXPECT_EQ(s.Pixel(9, 20), colors::LightGray);
    EXPECT_EQ(s.Pixel(42, 20), colors::LightGray);
}

TEST(Icon, OneAndEightBitImages) {
    std::vector<uint8_t> mono = {0, 0, 0, 0, 255, 255, 255, 0};
    // The first eight columns are white, exactly the first byte of each row, so pixels 0 and 8
    // come from different bytes.
    auto one = IconImage(
        1, mono, [](int x, int) { return x < 8 ? 1 : 0; }, [](int, int) { return false; });
    Surface s(32, 32, colors::Gray);
    ASSERT_TRUE(gdi::DrawIcon(s, 0, 0, one));
    EXPECT_EQ(s.Pixel(0, 0), colors::White);
    EXPECT_EQ(s.Pixel(8, 0), colors::Black);

    std::vector<uint8_t> palette(256 * 4, 0);
    palette[200 * 4 + 1] = 0xAA;  // index 200: green 0xAA
    // Index 200 has its top bit set, so an index taken as a signed byte would miss the palette
    // entry. The image has no masked pixels and covers the whole surface, hiding the icon drawn
    // before.
    auto eight = IconImage(
        8, palette, [](int, int) { return 200; }, [](int, int) { return false; });
    ASSERT_TRUE(gdi::DrawIcon(s, 0, 0, eight));
    EXPECT_EQ(s.Pixel(31, 31), gdi::Rgb(0, 0xAA, 0));
}

TEST(Icon, RejectsImagesItCannotRead) {
    // Index 1 is dark red and nothing is masked, so even a partly drawn image would show on the
    // white surface. Each case below then spoils one thing in it.
    const auto good = IconImage(
        4, StandardPalette(), [](int, int) { return 1; }, [](int, int) { return false; });
    auto with = [&](size_t at, uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    struct Case {
        const char* defect;
        std::vector<uint8_t> image;
    };
    // The offsets are the low bytes of little-endian fields, so one byte is enough to change a
    // value: 63 at offset 8 turns the doubled height of 64 into an odd number, which cannot be
    // split into two equal images.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"truncated mask", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header size too small", with(0, 12)},
        {"zero width", with(4, 0)},
        {"odd doubled height", with(8, 63)},
        {"two planes", with(12, 2)},
        {"three bits a pixel", with(14, 3)},
        {"compressed", with(16, 2)},
    };
    for (const Case& c : cases) {
        Surface s(40, 40, colors::White);
        EXPECT_FALSE(gdi::DrawIcon(s, 0, 0, c.image)) << c.defect;
        EXPECT_EQ(InkBox(s, colors::White).right, 0) << c.defect << ": drew something";
    }
}

TEST(Icon, MessageSignsAreDrawnInTheirSquare) {
    const uint16_t signs[] = {0x10, 0x20, 0x30, 0x40};
    std::vector<Surface> drawn;
    for (uint16_t sign : signs) {
        Surface s(64, 64, colors::White);
        gdi::DrawMessageIcon(s, 16, 16, sign);
        Rect ink = InkBox(s, colors::White);
        // The sign's square is 32 pixels wide from (16, 16), so its ink must end by 48. The
        // surface leaves 16 pixels on each side for anything that strays out.
        EXPECT_GE(ink.left, 16) << sign;
        EXPECT_GE(ink.top, 16) << sign;
        EXPECT_LE(ink.right, 48) << sign;
        EXPECT_LE(ink.bottom, 48) << sign;
        EXPECT_GT(ink.width(), 24) << sign;
        // Compared with the signs before it only, and added afterwards; over the loop every pair
        // is compared once and no sign meets itself.
        for (const Surface& other : drawn) EXPECT_FALSE(SamePixels(s, other)) << sign;
        drawn.push_back(std::move(s));
    }
    Surface none(64, 64, colors::White);
    gdi::DrawMessageIcon(none, 16, 16, 0);
    EXPECT_EQ(InkBox(none, colors::White).right, 0);
}

namespace {

// Reads through libpng's simplified interface directly, so the check does not lean on the drawing
// service to decode its own file. An unreadable file gives nullopt.
std::optional<Surface> ReadPng(const std::string& path) {
    png_image image{};
    // libpng checks the version before it reads, so it has to be set on the zeroed structure
    // first.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Asks for 8-bit RGB whatever the file holds. It must come after the header is read and before
    // PNG_IMAGE_SIZE, which works the buffer's size out from the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    Surface s(int(image.width), int(image.height), 0);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            // Rows are packed without padding, three bytes a pixel: in an image 37 wide, (2, 1)
            // starts at (37 + 2) * 3 = 117.
            size_t at = (size_t(y) * image.width + size_t(x)) * 3;
            s.SetPixel(x, y, gdi::Rgb(rgb[at], rgb[at + 1], rgb[at + 2]));
        }
    return s;
}

}  // namespace

TEST_F(Png, ReadsBackTheSamePixels) {
    // A row of 37 pixels is 111 bytes, not a multiple of four, so padding mixed into the rows
    // would shift the picture. The fill's 1, 2, 3 likewise shows up swapped channels.
    Surface s(37, 23, colors::Desktop);
    s.FillRect({3, 4, 20, 10}, gdi::Rgb(1, 2, 3));
    s.Line(0, 22, 36, 0, colors::ActiveCaption);
    gdi::DrawText(s, {0, 10, 37, 23}, "\xE9t\xE9", colors::Black, 0);
    const std::string path = (dir_ / "shot.png").string();
    ASSERT_TRUE(gdi::WritePng(s, path));
    auto back = ReadPng(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(SamePixels(s, *back));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left beside it
}

TEST_F(Png, FailureIsReportedAndLeavesNothing) {
    Surface s(4, 4);
    // Two different failures: a folder that does not exist, and a surface without pixels. The
    // closing check also shows that the missing folder was not created.
    EXPECT_FALSE(gdi::WritePng(s, (dir_ / "missing" / "shot.png").string()));
    EXPECT_FALSE(gdi::WritePng(Surface(0, 0), (dir_ / "empty.png").string()));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}
