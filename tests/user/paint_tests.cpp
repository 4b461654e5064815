// The plain look, painted from scenes built by hand: the dialog "MAIN" with its controls at
// the places its dialog units give, message boxes, icons and the system menu.  Regions and
// colours are checked, never whole pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fnt_reference.h"
#include "gdi/gdi.h"
#include "gdi/syscolors.h"
#include "main_dialog.h"
#include "user/user.h"

namespace gdi = win31::gdi;
namespace display = win31::display;
namespace metrics = win31::user::metrics;
namespace colors = gdi::colors;
using gdi::Color;
using gdi::Rect;
using gdi::Surface;
using Kind = win31::display::ControlKind;

namespace {

// Rounds to the nearest integer by adding half the divisor before the truncating division: (14 *
// 13 + 4) / 8 gives 23. This holds for non-negative products only, since C++ division truncates
// toward zero.
int MulDivRound(int a, int b, int c) { return (a * b + c / 2) / c; }

// Each side moves by d, so width and height shrink by 2 * d. Nothing clamps the result, but an
// inverted rectangle makes the pixel loops below run zero times.
Rect Inset(const Rect& r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// Pixels of `s` inside r that are not `background`.
int CountInk(const Surface& s, const Rect& r, Color background) {
    // Adds the comparison's bool as 0 or 1. Right and bottom are exclusive, as in every pixel loop
    // here, so a rectangle one pixel wide covers exactly column r.left.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += s.Pixel(x, y) != background;
    return n;
}

// Where two pictures differ.
Rect DiffBox(const Surface& a, const Surface& b) {
    // Starts inside out, with left and top at their maximum and right and bottom at 0, so the
    // first differing pixel sets all four sides. A lone difference at (5, 7) gives {5, 7, 6, 8}.
    // Both pictures must have the same size, because b is read at a's coordinates.
    Rect box{a.width(), a.height(), 0, 0};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
    // Any difference makes right at least 1, so 0 can only mean that the pictures are equal.
    // Callers test the width of the result before they trust its edges.
    if (box.right == 0) return {};
    return box;
}

// Dark means that the three channels average below 160. A grey of 128 sums to 384 and counts, one
// of 192 sums to 576 and does not. The sum is the same whichever channel sits in which byte.
bool IsDark(Color c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 160; }

// Rows (y) inside r that hold a dark pixel.
std::vector<int> DarkRows(const Surface& s, const Rect& r) {
    // Each row is entered once, because the scan leaves it at its first dark pixel, and rows come
    // out in ascending order. The wrapping tests rely on that when they take front() and back() as
    // the topmost and lowest dark rows.
    std::vector<int> rows;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (IsDark(s.Pixel(x, y))) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// The dialog "MAIN" (support/main_dialog.h) as the window system would describe it: the 6 x 13 base
// units, the modal frame and caption of the plain look around a 246 x 113 client.
class MainDialog : public ::testing::Test {
protected:
    // The order of steps matters: the base units must be set before X() and Y() are used, and the
    // client rectangle must be known before Add() places controls relative to it. Each test gets a
    // new fixture, so its changes to the scene do not reach the next test.
    void SetUp() override {
        const gdi::BaseUnits units = gdi::DialogBaseUnits();
        ux_ = units.x;
        uy_ = units.y;
        auto& w = scene_.windows.emplace_back();
        w.hwnd = 0x10;
        w.kind = display::WindowKind::Dialog;
        w.caption = maindialog::kCaption;
        w.style = maindialog::kStyle;
        w.active = true;
        const int left = X(maindialog::kX), top = Y(maindialog::kY);
        // The outer rectangle is built from the client size by adding a frame on both sides, frame
        // and caption above, and the bottom frame below. The client rectangle then subtracts the
        // same amounts, so its size is exactly the dialog's converted width and height.
        w.rect = {left, top, left + X(maindialog::kWidth) + 2 * metrics::kFrame,
                  top + Y(maindialog::kHeight) + metrics::kFrame + metrics::kCaption +
                      metrics::kFrameBottom};
        w.client = {w.rect.left + metrics::kFrame, w.rect.top + metrics::kFrame + metrics::kCaption,
                    w.rect.right - metrics::kFrame, w.rect.bottom - metrics::kFrameBottom};
        // The shade is set through the reference that Add() returns, before the next Add() can
        // reallocate the vector and invalidate it.
        for (const auto& c : maindialog::kControls)
            Add(c.id, c.cls, c.text, c.x, c.y, c.cx, c.cy, c.kind).shade = c.shade;
        control(IDC_ORDER).isDefault = true;
        // The word box starts disabled, so its text is painted in the grey text colour. Tests that
        // need normal window text must enable it first.
        auto& word = control(IDC_WORDBOX);
        word.enabled = false;
        word.multiLine = word.border = true;
    }

    // A message box's default OK button at `rect` (screen pixels).
    static void AddOkButton(display::WindowView& box, const Rect& rect) {
        // The default button has to be marked twice, by its kind and by isDefault. The reference
        // stays usable only until another control is appended to this box.
        auto& ok = box.controls.emplace_back();
        ok.id = 1;
        ok.cls = "BUTTON";
        ok.text = "OK";
        ok.kind = display::ControlKind::DefaultPushButton;
        ok.isDefault = true;
        ok.rect = rect;
    }

    // A horizontal dialog unit is a quarter of the base width: with a width of 6, X(175) is (1050
    // + 2) / 4 = 263.
    int X(int dlu) const { return MulDivRound(dlu, ux_, 4); }
    // A vertical dialog unit is an eighth of the base height: with a height of 13, Y(95) is (1235
    // + 4) / 8 = 154.
    int Y(int dlu) const { return MulDivRound(dlu, uy_, 8); }

    // Takes dialog units and always appends to the first window, the dialog, even when a test has
    // added others. The returned reference is valid until the next control is added there.
    display::ControlView& Add(int16_t id, const char* cls, const char* text, int x, int y, int cx,
                              int cy, display::ControlKind kind) {
        auto& w = window();
        auto& c = w.controls.emplace_back();
        c.id = id;
        c.cls = cls;
        c.text = text;
        c.kind = kind;
        // Position and size are converted separately and then added, which can differ by a pixel
        // from converting the far edge: with a base width of 6, X(1) + X(1) is 4 but X(2) is 3.
        c.rect = {w.client.left + X(x), w.client.top + Y(y), w.client.left + X(x) + X(cx),
                  w.client.top + Y(y) + Y(cy)};
        return c;
    }

    // The dialog is the first window because SetUp() adds it first and tests only append.
    // Appending may reallocate the vector, so call this again afterwards or reserve space before
    // keeping a reference.
    display::WindowView& window() { return scene_.windows.front(); }
    // Returns the first control with this id. An unknown id throws, which GoogleTest reports as a
    // failure of the running test, so callers need no check of their own.
    display::ControlView& control(int16_t id) {
        for (auto& c : window().controls)
            if (c.id == id) return c;
        throw std::runtime_error("no control " + std::to_string(id));
    }
    // The static frame of that type: the dialog has one black and one grey.
    display::ControlView& frame(uint32_t type) {
        // Any type other than SS_GRAYFRAME looks for the black frame, so only the two frame styles
        // should be passed.
        const auto shade = type == SS_GRAYFRAME ? display::Shade::Gray : display::Shade::Black;
        for (auto& c : window().controls)
            if (c.kind == display::ControlKind::Frame && c.shade == shade) return c;
        throw std::runtime_error("no frame");
    }

    // Each call paints the current scene onto a new surface, so a test can paint, change one
    // field, paint again and compare the two. The null argument stands where
    // LooksPaintTheirWindowsButNotIcons passes its look lookup; here it leaves the plain look.
    Surface Paint() const {
        Surface s(scene_.width, scene_.height);
        win31::user::PaintScene(s, scene_, nullptr);
        return s;
    }
    // The bar spans the client's width and stops one row short of the client, so its height is
    // kCaption - 1. It is computed from the dialog's current rectangle on every call.
    Rect CaptionBar() {
        const auto& w = window();
        return {w.client.left, w.client.top - metrics::kCaption, w.client.right, w.client.top - 1};
    }

    // Tests edit this scene directly between calls to Paint(); nothing is cached from one picture
    // to the next.
    display::Scene scene_;
    int ux_ = 0, uy_ = 0;
};

}  // namespace

// Each probe names one pixel by its offset from a control's edge, so the table still holds when
// the dialog moves. A mismatch is reported with the probe's description and its screen position.
TEST_F(MainDialog, ControlsAreDrawnAtTheirRects) {
    Surface s = Paint();
    struct Probe {
        const char* what;
        int16_t id;  // 0: the static frame of `frameType`
        uint32_t frameType;
        // Since right and bottom are exclusive, -1 is the last column or row inside the rectangle
        // and -2 the one before it.
        int dx, dy;  // from the rect's left/top; negative: from right/bottom
        Color expected;
    };
    // The probe for "nothing left of it" uses dx = -92, which counts from the right edge. For a
    // button 90 pixels wide that is two pixels left of its border; a button of 92 or more would
    // put the probe inside itself.
    const Probe probes[] = {
        {"Exit: black left border", IDC_EXIT, 0, 0, 7, colors::Black},
        {"Exit: black bottom border", IDC_EXIT, 0, 10, -1, colors::Black},
        {"Exit: rounded corner shows the client", IDC_EXIT, 0, 0, 0, colors::Window},
        {"Exit: white bevel inside the border", IDC_EXIT, 0, 1, 5, colors::White},
        {"Exit: grey shadow at the bottom", IDC_EXIT, 0, 10, -2, colors::ButtonShadow},
        {"Exit: grey face", IDC_EXIT, 0, 4, 4, colors::ButtonFace},
        {"Exit: nothing left of it", IDC_EXIT, 0, -1 - 90 - 1, 5, colors::Window},
        {"default button: second border line", IDC_ORDER, 0, 1, 7, colors::Black},
        {"default button: its corner is still round", IDC_ORDER, 0, 0, 0, colors::Window},
        {"check box: white box", IDC_STARTUP, 0, 3, 6, colors::Window},
        {"check box: black border of the box", IDC_STARTUP, 0, 0, 6, colors::Black},
        {"black frame", 0, SS_BLACKFRAME, 0, 5, colors::Black},
        {"black frame is hollow", 0, SS_BLACKFRAME, 1, 5, colors::Window},
        {"grey frame in the desktop's grey", 0, SS_GRAYFRAME, 0, 5, colors::Desktop},
        {"grey frame's far side", 0, SS_GRAYFRAME, -1, 5, colors::Desktop},
        {"edit: black border", IDC_WORDBOX, 0, 0, 20, colors::Black},
        {"edit: window colour inside", IDC_WORDBOX, 0, 1, -2, colors::Window},
    };
    for (const Probe& p : probes) {
        // Id 0 is free to mean a static frame here, which is then found by its shade instead of by
        // an id.
        const Rect r = p.id ? control(p.id).rect : frame(p.frameType).rect;
        const int x = p.dx >= 0 ? r.left + p.dx : r.right + p.dx;
        const int y = p.dy >= 0 ? r.top + p.dy : r.bottom + p.dy;
        EXPECT_EQ(s.Pixel(x, y), p.expected) << p.what << " at " << x << "," << y;
    }
}

// The default button's extra line is checked on its left, right and bottom sides. Row 7 is far
// enough down to miss the rounded corners, where the client shows through.
TEST_F(MainDialog, PlainButtonHasOnlyOneBorderLine) {
    Surface s = Paint();
    const Rect exit = control(IDC_EXIT).rect, order = control(IDC_ORDER).rect;
    EXPECT_NE(s.Pixel(exit.left + 1, exit.top + 7), colors::Black);
    EXPECT_EQ(s.Pixel(order.left + 1, order.top + 7), colors::Black);
    EXPECT_EQ(s.Pixel(order.right - 2, order.top + 7), colors::Black);
    EXPECT_EQ(s.Pixel(order.left + 10, order.bottom - 2), colors::Black);
}

TEST_F(MainDialog, CheckBoxShowsItsCrossOnlyWhenChecked) {
    const Rect r = control(IDC_STARTUP).rect;
    // The box is 13 pixels high and centred vertically in the control, with an odd leftover pixel
    // going below it: a control 20 high puts the box 3 rows down.
    const int top = r.top + (r.height() - 13) / 2;
    // The 11 x 11 area within the box's one-pixel border, which must be wholly window colour while
    // the box is unchecked.
    const Rect inside{r.left + 1, top + 1, r.left + 12, top + 12};
    Surface clear = Paint();
    control(IDC_STARTUP).checked = 1;
    Surface ticked = Paint();
    EXPECT_EQ(CountInk(clear, inside, colors::Window), 0);
    // Offset 6 is the middle of a 13 pixel box. The next two checks take the upper ends of both
    // arms, and the pixel above the middle must stay clear, which a filled box would fail.
    EXPECT_EQ(ticked.Pixel(r.left + 6, top + 6), colors::Black);  // where the arms cross
    EXPECT_EQ(ticked.Pixel(r.left + 1, top + 1), colors::Black);
    EXPECT_EQ(ticked.Pixel(r.left + 11, top + 1), colors::Black);
    EXPECT_EQ(ticked.Pixel(r.left + 6, top + 2), colors::Window);  // a cross, not a fill
    // Nothing but the box changed.
    Rect changed = DiffBox(clear, ticked);
    EXPECT_GE(changed.left, inside.left);
    EXPECT_LE(changed.right, inside.right);
}

TEST_F(MainDialog, ButtonTextIsInsideTheButton) {
    Surface s = Paint();
    for (int16_t id : {int16_t(IDC_ABOUT), int16_t(IDC_EXIT), int16_t(IDC_ORDER), int16_t(IDC_NEXT),
                       int16_t(IDC_PREVIOUS)}) {
        const Rect r = control(id).rect;
        // Three pixels in from the edge skips the border and the bevel of a plain button, which
        // leaves the face and its text.
        const Rect face = Inset(r, 3);
        EXPECT_GT(CountInk(s, face, colors::ButtonFace), 20) << id;
        // The text is black on the face; no black touches the bevel.
        for (int x = r.left + 2; x < r.right - 3; ++x) {
            // Looks along the bevel's top row. That is row 1 on a plain button but row 2 on the
            // default one, whose row 1 is the second black border line.
            EXPECT_NE(s.Pixel(x, r.top + (id == IDC_ORDER ? 2 : 1)), colors::Black)
                << id << " x " << x;
        }
    }
}

TEST_F(MainDialog, ButtonTextIsTheBitmapFace) {
    // The comparison is pixel by pixel with a reference rendering of the bitmap face, so it has no
    // meaning when a substitute font is drawing the text.
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    Surface s = Paint();
    // The expected text is written out as it appears on screen instead of being read from the
    // control.
    struct Case {
        int16_t id;
        const char* shown;
    };
    const Case cases[] = {{IDC_EXIT, "Exit"},
                          {IDC_NEXT, "Next Word"},
                          {IDC_PREVIOUS, "Previous Word"},
                          {IDC_ORDER, "Order Registered Version"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto ref = fntref::Render(fntref::kDialogFace, c.shown);
        ASSERT_TRUE(ref.has_value());
        // Inside the bevel only the text is black.
        const Rect inside = Inset(control(c.id).rect, c.id == IDC_ORDER ? 4 : 3);
        auto found = fntref::FindIn(s, inside, colors::ButtonText, *ref, true);
        ASSERT_TRUE(found.has_value()) << "the button's text is not the face's rendering";
        // Compares the middle of the text that was found with the middle of the button, allowing
        // two pixels for rounding in either division.
        EXPECT_NEAR(found->x + ref->width / 2, (inside.left + inside.right) / 2, 2) << "centred";
    }
}

TEST_F(MainDialog, CaptionIsInTheSystemFace) {
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    // One rendering serves both states, since only the colour that is searched for changes between
    // the active and the inactive caption.
    auto ref = fntref::Render(fntref::kSystemFace, window().caption);
    ASSERT_TRUE(ref.has_value());
    const Rect bar = CaptionBar();
    // Leaves out one button's width at each end, where the system-menu box and the minimise button
    // are drawn.
    const Rect text{bar.left + metrics::kCaptionButton, bar.top,
                    bar.right - metrics::kCaptionButton, bar.bottom};
    Surface active = Paint();
    EXPECT_TRUE(fntref::FindIn(active, text, colors::CaptionText, *ref, false).has_value());
    window().active = false;
    Surface inactive = Paint();
    EXPECT_TRUE(
        fntref::FindIn(inactive, text, colors::InactiveCaptionText, *ref, false).has_value());
}

TEST_F(MainDialog, MultiLineEditTextIsInsetFromItsBorder) {
    const Rect edit = control(IDC_WORDBOX).rect;
    control(IDC_WORDBOX).text = std::string(200, 'W');  // fills every line to the right edge
    Surface s = Paint();
    // The border, then a clear margin on every side, then the grey text.
    const int marginX = 2, marginY = 1;
    for (int k = 1; k <= marginX; ++k) {
        EXPECT_EQ(CountInk(s, {edit.left + k, edit.top + 1, edit.left + k + 1, edit.bottom - 1},
                           colors::Window),
                  0)
            << k;
        EXPECT_EQ(CountInk(s, {edit.right - 1 - k, edit.top + 1, edit.right - k, edit.bottom - 1},
                           colors::Window),
                  0)
            << k;
    }
    EXPECT_EQ(CountInk(s, {edit.left + 1, edit.top + 1, edit.right - 1, edit.top + 1 + marginY},
                       colors::Window),
              0);
    // Looks at the single column left + 3. Without ink there, the margin checks above would also
    // pass for text that starts too far in or is not drawn at all.
    EXPECT_GT(
        CountInk(s,
                 {edit.left + 1 + marginX, edit.top + 1, edit.left + 2 + marginX, edit.bottom - 1},
                 colors::Window),
        0)
        << "the text starts right after the margin";
}

TEST_F(MainDialog, LongWordWrapsInsideTheEdit) {
    const Rect edit = control(IDC_WORDBOX).rect;
    // The comma operator sets the empty text first and then yields the painted surface, so this
    // picture shows the box without any text.
    Surface empty = (control(IDC_WORDBOX).text = "", Paint());
    control(IDC_WORDBOX).text = std::string(80, 'W');  // one word far wider than the box
    Surface full = Paint();
    // What differs between the empty and the full box is the text itself, so its bounds must stay
    // clear of the one-pixel border on all four sides.
    Rect changed = DiffBox(empty, full);
    ASSERT_GT(changed.width(), 0);
    EXPECT_GE(changed.left, edit.left + 1);
    EXPECT_GE(changed.top, edit.top + 1);
    EXPECT_LE(changed.right, edit.right - 1);
    EXPECT_LE(changed.bottom, edit.bottom - 1);
    // The border is black and would count as dark on every row, so it is cut off first.
    auto rows = DarkRows(full, Inset(edit, 1));
    ASSERT_FALSE(rows.empty());
    // Dark rows of a single text line are less than one line height apart, so a spread this large
    // needs at least two lines.
    EXPECT_GE(rows.back() - rows.front(), gdi::LineHeight()) << "all on one row";

    // The disabled edit greys its text on the window colour.
    EXPECT_GT(CountInk(full, Inset(edit, 1), colors::Window), 0);
    // Every pixel that is not window colour must be exactly the grey text colour. Equal counts
    // prove that no third colour is present.
    EXPECT_EQ(CountInk(full, Inset(edit, 1), colors::Window), [&] {
        int n = 0;
        const Rect in = Inset(edit, 1);
        for (int y = in.top; y < in.bottom; ++y)
            for (int x = in.left; x < in.right; ++x) n += full.Pixel(x, y) == colors::GrayText;
        return n;
    }());
}

TEST_F(MainDialog, WordsWrapOntoLaterLines) {
    const Rect edit = control(IDC_WORDBOX).rect;
    control(IDC_WORDBOX).text =
        "abc def ghi jkl mno pqr stu vwx yz abc def ghi jkl mno pqr stu vwx yz";
    // Enabled, so that the text is drawn in the normal window text colour instead of grey.
    control(IDC_WORDBOX).enabled = true;
    Surface s = Paint();
    auto rows = DarkRows(s, Inset(edit, 1));
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.back() - rows.front(), gdi::LineHeight());
    EXPECT_EQ(s.Pixel(edit.left + 3, edit.top + 3), colors::Window);
}

// The strings differ only in their last letter, and 0xE9 is e with an acute accent in
// Windows-1252. Any difference between the pictures therefore comes from that glyph, and it must
// stay within the edit's width.
TEST_F(MainDialog, AccentedLettersAreDrawn) {
    control(IDC_WORDBOX).enabled = true;
    control(IDC_WORDBOX).text = "le caf\xE9";
    Surface accented = Paint();
    control(IDC_WORDBOX).text = "le cafe";
    Surface plain = Paint();
    Rect changed = DiffBox(accented, plain);
    ASSERT_GT(changed.width(), 0);
    EXPECT_GE(changed.left, control(IDC_WORDBOX).rect.left);
    EXPECT_LE(changed.right, control(IDC_WORDBOX).rect.right);
}

TEST_F(MainDialog, ActiveAndInactiveCaption) {
    const Rect bar = CaptionBar();
    // A point just right of the system-menu box and near the top of the bar, where the centred
    // title leaves the caption's background visible.
    const int x = bar.left + metrics::kCaptionButton + 3, y = bar.top + 2;
    Surface active = Paint();
    window().active = false;
    Surface inactive = Paint();
    EXPECT_EQ(active.Pixel(x, y), colors::ActiveCaption);
    EXPECT_EQ(inactive.Pixel(x, y), colors::InactiveCaption);
    // White text on blue, black text on white, somewhere in the middle.
    const Rect middle{bar.left + bar.width() / 4, bar.top, bar.right - bar.width() / 4, bar.bottom};
    EXPECT_GT(CountInk(active, middle, colors::ActiveCaption), 20);
    int whiteInk = 0, blackInk = 0;
    for (int yy = middle.top; yy < middle.bottom; ++yy)
        for (int xx = middle.left; xx < middle.right; ++xx) {
            whiteInk += active.Pixel(xx, yy) == colors::CaptionText;
            blackInk += inactive.Pixel(xx, yy) == colors::InactiveCaptionText;
        }
    EXPECT_GT(whiteInk, 20);
    EXPECT_GT(blackInk, 20);
    // The modal frame: the outer line black, the band in the caption colour when active.
    const Rect r = window().rect;
    EXPECT_EQ(active.Pixel(r.left, r.top + 60), colors::WindowFrame);
    EXPECT_EQ(active.Pixel(r.left + 1, r.top + 60), colors::ActiveCaption);
    EXPECT_EQ(inactive.Pixel(r.left + 2, r.top + 60), colors::WindowFrame);
    EXPECT_EQ(active.Pixel(r.left - 1, r.top + 60), colors::Desktop);
}

TEST_F(MainDialog, CaptionBoxes) {
    const Rect bar = CaptionBar();
    Surface s = Paint();
    // The system-menu box: grey, with its bar in the middle.
    EXPECT_EQ(s.Pixel(bar.left + 1, bar.top + 1), colors::ButtonFace);
    EXPECT_EQ(s.Pixel(bar.left + metrics::kCaptionButton / 2, bar.top + bar.height() / 2),
              colors::White);
    // The minimise button: raised grey with a black triangle at its centre.
    const Rect minimize{bar.right - metrics::kCaptionButton, bar.top, bar.right, bar.bottom};
    EXPECT_EQ(s.Pixel(minimize.left + 3, minimize.top + 3), colors::ButtonFace);
    // The inset removes the button's edges, so what is left besides the face colour has to be the
    // triangle.
    EXPECT_GT(CountInk(s, Inset(minimize, 4), colors::ButtonFace), 5);
    // Without WS_MINIMIZEBOX the place is caption.
    window().style &= ~uint32_t(WS_MINIMIZEBOX);
    Surface without = Paint();
    EXPECT_EQ(without.Pixel(minimize.left + 3, minimize.top + 3), colors::ActiveCaption);
}

TEST_F(MainDialog, FocusRectangleAroundTheFocusedText) {
    Surface before = Paint();
    control(IDC_EXIT).focused = true;
    Surface after = Paint();
    const Rect r = control(IDC_EXIT).rect;
    Rect changed = DiffBox(before, after);
    ASSERT_GT(changed.width(), 0);
    // The strict comparisons keep the rectangle off the button's border and bevel, not merely
    // inside the control.
    EXPECT_GT(changed.left, r.left + 2);
    EXPECT_LT(changed.right, r.right - 2);
    EXPECT_GT(changed.top, r.top);
    EXPECT_LT(changed.bottom, r.bottom);
    // Dotted: along its top edge every other pixel is set.
    int set = 0;
    for (int x = changed.left; x < changed.right; ++x)
        set += after.Pixel(x, changed.top) == colors::Black;
    // Alternating pixels over a width of w set about half of them, rounded up: 21 columns give 11.
    // The tolerance of one covers a pattern that starts on a clear pixel.
    EXPECT_NEAR(set, (changed.width() + 1) / 2, 1);

    // The Exit button loses the focus first, so that the comparison with the unfocused picture
    // shows only the check box's rectangle.
    control(IDC_EXIT).focused = false;
    control(IDC_STARTUP).focused = true;
    Rect box = DiffBox(before, Paint());
    EXPECT_GT(box.left, control(IDC_STARTUP).rect.left + 13);  // around the text, not the box
}

TEST_F(MainDialog, PressedButtonMovesItsText) {
    const Rect r = control(IDC_EXIT).rect;
    // Bounds the black pixels three pixels inside the button, where border and bevel cannot count.
    // If no black is found, the box stays inside out and identical for both pictures, so the shift
    // of one pixel below fails.
    auto textBox = [&](const Surface& s) {
        Rect box{s.width(), s.height(), 0, 0};
        for (int y = r.top + 3; y < r.bottom - 3; ++y)
            for (int x = r.left + 3; x < r.right - 3; ++x)
                if (s.Pixel(x, y) == colors::Black)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
        return box;
    };
    Surface up = Paint();
    control(IDC_EXIT).pressed = true;
    Surface down = Paint();
    EXPECT_EQ(textBox(down).left, textBox(up).left + 1);
    EXPECT_EQ(textBox(down).top, textBox(up).top + 1);
    // The white bevel column at the left turns to shadow, and the shadow row at the bottom turns
    // to face colour.
    EXPECT_EQ(down.Pixel(r.left + 1, r.top + 5), colors::ButtonShadow);  // the shadow is inverted
    EXPECT_EQ(down.Pixel(r.left + 10, r.bottom - 2), colors::ButtonFace);
}

namespace {

// Builds the icon image in memory in four parts, in the order a Windows icon stores them: 40 bytes
// of header, 64 of palette, 512 of colour pixels and 128 of mask.
std::vector<uint8_t> RedIcon() {
    // 32 x 32, 4 bits, standard colours, all pixels index 9 (red), empty mask: 744 bytes.
    std::vector<uint8_t> image(40, 0);
    // The fields are little-endian and all values fit in one byte, so setting the low byte is
    // enough. The height is 64 for a 32 pixel icon because the header counts the colour image and
    // the mask together.
    image[0] = 40;
    image[4] = 32;
    image[8] = 64;
    image[12] = 1;
    image[14] = 4;
    std::vector<uint8_t> palette(64, 0);
    // A palette entry is four bytes, in the order blue, green, red and reserved, so the red byte
    // of entry 9 is at offset 38.
    palette[9 * 4 + 2] = 0xFF;
    image.insert(image.end(), palette.begin(), palette.end());
    // At 4 bits a pixel each byte holds two pixels, so 0x99 is index 9 twice and 32 * 32 / 2 is
    // 512 bytes. The mask takes one bit a pixel, 128 bytes, and its zero bits leave the icon
    // opaque.
    image.insert(image.end(), 512, 0x99);
    image.insert(image.end(), 128, 0x00);
    return image;
}

}  // namespace

TEST_F(MainDialog, MinimisedWindowIsItsIconWithItsCaption) {
    const auto icon = RedIcon();
    auto& w = window();
    w.minimized = true;
    w.icon = icon;
    w.caption = "le caf\xE9";
    w.rect = {0, 480 - 32 - 24, 32, 480 - 24};
    // The title is 72 pixels wide and centred on the icon's middle at x = 16, so its left part
    // lies off the screen.
    w.iconTitle = {-20, 480 - 22, 52, 480 - 8};
    Surface s = Paint();
    EXPECT_EQ(s.Pixel(0, w.rect.top), gdi::Rgb(255, 0, 0));
    EXPECT_EQ(s.Pixel(31, w.rect.bottom - 1), gdi::Rgb(255, 0, 0));
    EXPECT_EQ(s.Pixel(32, w.rect.top), colors::Desktop);
    // No part of the restored dialog is drawn.
    EXPECT_EQ(s.Pixel(control(IDC_EXIT).rect.left + 5, control(IDC_EXIT).rect.top + 5),
              colors::Desktop);
    // Active: white text on dark blue under the icon.
    const Rect title{0, w.iconTitle.top, w.iconTitle.right, w.iconTitle.bottom};
    // CountInk() counts what differs from the given colour: the first check finds pixels other
    // than the blue, and the second finds plenty that are not white, which is the background.
    EXPECT_GT(CountInk(s, title, colors::ActiveCaption), 5);
    EXPECT_GT(CountInk(s, title, colors::CaptionText), 100);

    w.active = false;
    Surface inactive = Paint();
    // Inactive: black text straight on the desktop.
    int black = 0, other = 0;
    for (int y = title.top; y < title.bottom; ++y)
        for (int x = title.left; x < title.right; ++x) {
            Color c = inactive.Pixel(x, y);
            black += c == colors::Black;
            other += c != colors::Black && c != colors::Desktop;
        }
    EXPECT_GT(black, 5);
    // Black and desktop are the only colours allowed here, so an inactive title must have no
    // background of its own.
    EXPECT_EQ(other, 0);

    // Without an image the icon's place is a blank box with a black edge and a white middle.
    w.icon = {};
    Surface blank = Paint();
    EXPECT_EQ(blank.Pixel(0, w.rect.top), colors::Black);
    EXPECT_EQ(blank.Pixel(16, w.rect.top + 16), colors::White);
}

// A title wider than the icon's place wraps onto a second line instead of being cut.
TEST_F(MainDialog, LongIconTitleWrapsUnderTheIcon) {
    auto& w = window();
    w.minimized = true;
    w.caption = "le gar\xE7on - the boy";
    w.rect = {24, 408, 56, 440};
    // 76 pixels wide and centred on the icon's middle at x = 40, with 28 rows for the lines of
    // text.
    w.iconTitle = {2, 442, 78, 470};
    Surface s = Paint();
    const int lineHeight = gdi::LineHeight();
    const Rect first{2, 442, 78, 442 + lineHeight};
    // Starts one row further down, so that the two areas do not touch and each is judged on its
    // own line.
    const Rect second{2, 442 + lineHeight + 1, 78, 470};
    EXPECT_GT(CountInk(s, first, colors::CaptionText), 20);
    EXPECT_GT(CountInk(s, second, colors::CaptionText), 10);
}

TEST_F(MainDialog, LooksPaintTheirWindowsButNotIcons) {
    // Static, because the paint callback has no captures and can reach only objects of static
    // storage. It outlives one run of the test, hence the clear() that follows.
    static std::vector<uint16_t> painted;
    painted.clear();
    // Paints the plain window first and then fills the client with a colour that serves as a
    // marker, so a pixel can show that the callback ran.
    static const Win31Look look = {
        "3d", [](Surface& s, const display::WindowView& w, const gdi::SysColors& sys) {
            painted.push_back(w.hwnd);
            Win31PaintPlainWindow(s, w, sys);
            s.FillRect(w.client, gdi::Rgb(1, 2, 3));
        }};
    // Starts as a copy of the dialog, so it needs its own handle to be told apart in the recorded
    // list.
    auto& icon = scene_.windows.emplace_back(window());
    icon.hwnd = 0x20;
    icon.minimized = true;
    icon.rect = {100, 400, 132, 432};
    Surface s(640, 480);
    // The lookup gives the same look for every handle, so the icon's absence from the list is
    // decided by the painter and not by the lookup.
    win31::user::PaintScene(s, scene_, [](uint16_t) -> const Win31Look* { return &look; });
    EXPECT_EQ(painted, std::vector<uint16_t>{0x10});
    EXPECT_EQ(s.Pixel(window().client.left + 1, window().client.top + 1), gdi::Rgb(1, 2, 3));
    EXPECT_EQ(s.Pixel(100, 400), colors::Black);  // the system drew the icon's blank box
}

// Windows are painted in vector order, so the box appended last covers the dialog wherever the two
// overlap.
TEST_F(MainDialog, WindowsAreDrawnBottomFirst) {
    auto& box = scene_.windows.emplace_back();
    box.kind = display::WindowKind::MessageBox;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    box.caption = "French LW Message";
    box.active = true;
    box.rect = {150, 150, 450, 260};
    box.client = {153, 171, 447, 256};
    auto& sign = box.controls.emplace_back();
    sign.cls = "STATIC";
    sign.kind = Kind::Icon;
    sign.messageIcon = display::MessageIcon::Exclamation;
    sign.rect = {170, 180, 202, 212};
    AddOkButton(box, {270, 225, 330, 248});
    // Leaves the box as the only active window. The dialog is fetched again here because the
    // append above may have moved it.
    window().active = false;
    Surface s = Paint();
    EXPECT_EQ(s.Pixel(200, 160), colors::ActiveCaption);  // the box's caption over the dialog
    EXPECT_EQ(s.Pixel(176, 196), gdi::Rgb(255, 255, 0));  // the yellow sign
    // Column 271 is the second one of the OK button, so black here is the extra border line of a
    // default button.
    EXPECT_EQ(s.Pixel(271, 236), colors::Black);
}

// The boxes of the system: the buttons in the System face, the dialog's own buttons not.
TEST_F(MainDialog, MessageBoxButtonsAreInTheSystemFace) {
    if (!fntref::BitmapFacesInUse())
        GTEST_SKIP() << "fonts-wine is not installed: Liberation Sans stands in";
    auto system = fntref::Render(fntref::kSystemFace, "Cancel");
    auto dialog = fntref::Render(fntref::kDialogFace, "Cancel");
    ASSERT_TRUE(system && dialog);
    auto& box = scene_.windows.emplace_back();
    box.kind = display::WindowKind::MessageBox;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    box.caption = "Help";
    box.rect = {150, 150, 450, 260};
    box.client = {153, 171, 447, 256};
    auto& cancel = box.controls.emplace_back();
    cancel.id = IDCANCEL;
    cancel.cls = "BUTTON";
    cancel.text = "Cancel";
    cancel.kind = Kind::PushButton;
    cancel.rect = {270, 225, 330, 248};
    // This goes to the dialog's control list, not the box's, so the reference to the box's own
    // button stays valid.
    Add(110, "BUTTON", "Cancel", 175, 95, 60, 14, Kind::PushButton);  // under the box, left clear
    const Rect inDialog = Inset(control(110).rect, 3);
    Surface s = Paint();
    // The same word is searched for in both faces, so the difference can only come from the kind
    // of window that holds the button.
    EXPECT_TRUE(
        fntref::FindIn(s, Inset(cancel.rect, 3), colors::ButtonText, *system, false).has_value());
    EXPECT_TRUE(fntref::FindIn(s, inDialog, colors::ButtonText, *dialog, false).has_value());
}

TEST_F(MainDialog, OpenSystemMenuIsOnTop) {
    scene_.menuOpen = true;
    auto& m = scene_.menu;
    // An empty string is a separator, an ampersand marks the underlined letter, and a tab divides
    // the label from its accelerator.
    m.items = {"&Restore", "&Move", "", "Mi&nimize", "&Close\tAlt+F4"};
    m.enabled = {false, true, true, true, true};
    // The index counts the separator as well, so 4 is the Close item. The enabled list is parallel
    // to the items and needs an entry for the separator too.
    m.highlighted = 4;
    const int height = 2 * metrics::kMenuBorder + 4 * metrics::kMenuItemHeight +
                       metrics::kMenuSeparatorHeight;
    m.rect = {window().rect.left + 3, window().client.top, window().rect.left + 3 + 150,
              window().client.top + height};
    Surface s = Paint();
    const Rect r = m.rect;
    EXPECT_EQ(s.Pixel(r.left, r.top + 5), colors::Black);
    EXPECT_EQ(s.Pixel(r.right - 1, r.top + 5), colors::Black);
    EXPECT_EQ(s.Pixel(r.left + 2, r.top + 3), colors::Window);
    // Three items and the separator lie above Close, after the top border.
    const int closeTop = r.top + metrics::kMenuBorder + 3 * metrics::kMenuItemHeight +
                         metrics::kMenuSeparatorHeight;
    const Rect close{r.left + 1, closeTop, r.right - 1, closeTop + metrics::kMenuItemHeight};
    EXPECT_EQ(s.Pixel(close.left + 2, close.top + 1), colors::Highlight);
    EXPECT_GT(CountInk(s, close, colors::Highlight), 20);
    // The accelerator is right-aligned: white ink in the right half of the row.
    const Rect rightHalf{close.left + close.width() / 2, close.top, close.right, close.bottom};
    int white = 0;
    for (int y = rightHalf.top; y < rightHalf.bottom; ++y)
        for (int x = rightHalf.left; x < rightHalf.right; ++x)
            white += s.Pixel(x, y) == colors::HighlightText;
    EXPECT_GT(white, 10);
    // The disabled first item is grey text; the separator a line.
    const Rect restore{r.left + 1, r.top + 1, r.right - 1, r.top + 1 + metrics::kMenuItemHeight};
    EXPECT_GT(CountInk(s, restore, colors::Window), 10);
    // Equal counts show that the disabled item contains nothing but its grey text on the menu's
    // background.
    EXPECT_EQ(CountInk(s, restore, colors::Window), [&] {
        int n = 0;
        for (int y = restore.top; y < restore.bottom; ++y)
            for (int x = restore.left; x < restore.right; ++x)
                n += s.Pixel(x, y) == colors::GrayText;
        return n;
    }());
    // The separator follows two items, Restore and Move, and its line runs through the middle of
    // its own height.
    const int separatorY = r.top + 1 + 2 * metrics::kMenuItemHeight +
                           metrics::kMenuSeparatorHeight / 2;
    EXPECT_EQ(s.Pixel(r.left + 20, separatorY), colors::Black);
}

namespace {

// 21 colours that are none of the default scheme's, nor each other's.
gdi::SysColors DistinctScheme() {
    // Entry 0 is (3, 250, 40) and entry 20 is (223, 110, 220). Red rises by 11 at each step, so no
    // two entries are equal, and all channels stay within 0 to 255 for 21 entries.
    gdi::SysColors scheme;
    for (size_t k = 0; k < scheme.rgb.size(); ++k)
        scheme.rgb[k] = gdi::Rgb(int(11 * k + 3), int(250 - 7 * k), int(40 + 9 * k));
    return scheme;
}

// The counterpart of CountInk(): it counts pixels that match the colour, so a missing part gives 0
// instead of a large number.
int CountOf(const Surface& s, const Rect& r, Color c) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += s.Pixel(x, y) == c;
    return n;
}

}  // namespace

// Every part of every window takes its colour from the scene's table: a scheme whose colours
// are all new leaves no pixel of the old ones, and each part shows in its own colour.
TEST_F(MainDialog, ASchemeColoursEveryPartAndNothingElse) {
    using K = gdi::SysColor;
    const gdi::SysColors sch = DistinctScheme();
    scene_.colors = sch;
    control(IDC_STARTUP).focused = true;
    // Room for the dialog and the three windows added below. Without it, a later append could
    // reallocate the vector and leave the earlier references dangling.
    scene_.windows.reserve(4);  // the references below stay valid

    auto& box = scene_.windows.emplace_back();  // an inactive message box, top left
    box.hwnd = 0x11;
    box.kind = display::WindowKind::MessageBox;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    box.caption = "Box";
    box.rect = {10, 10, 300, 110};
    box.client = {13, 31, 297, 106};
    AddOkButton(box, {120, 70, 180, 93});

    auto& help = scene_.windows.emplace_back();  // a sizing frame with a menu bar and a scroll bar
    help.hwnd = 0x12;
    help.kind = display::WindowKind::Help;
    help.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
    help.caption = "Help";
    help.rect = {470, 10, 630, 200};
    // The client begins below the 4 pixel frame, the caption and the menu bar, which is why barTop
    // is found by going back up one menu bar height.
    help.client = {474, 10 + 4 + metrics::kCaption + metrics::kMenuBar, 626, 196};
    help.menuBar = {"&File", "&Edit"};
    const int barTop = help.client.top - metrics::kMenuBar;
    help.menuBarItems = {{480, barTop, 520, barTop + 18}, {520, barTop, 560, barTop + 18}};
    // Opens the second entry, Edit, which must then be highlighted while File keeps the normal
    // menu colours.
    help.menuBarOpen = 1;
    help.controls.reserve(2);
    auto& topic = help.controls.emplace_back();
    topic.cls = "STATIC";
    topic.text = "A topic";
    topic.kind = Kind::Text;
    topic.rect = {476, help.client.top + 2, 600, help.client.top + 40};
    auto& bar = help.controls.emplace_back();
    bar.cls = "SCROLLBAR";
    bar.kind = Kind::ScrollBar;
    bar.rect = {610, help.client.top, 626, 196};
    bar.scrollMax = 10;
    // A position of 3 out of 10 keeps the thumb in the upper part, so that the track is visible
    // near the lower end.
    bar.scrollPos = 3;

    auto& icon = scene_.windows.emplace_back();  // minimised, with no icon of its own
    icon.hwnd = 0x13;
    icon.caption = "Icon";
    icon.minimized = true;
    icon.rect = {24, 408, 56, 440};
    icon.iconTitle = {0, 442, 80, 460};

    scene_.menuOpen = true;  // the dialog's system menu
    auto& m = scene_.menu;
    m.items = {"&Restore", "", "&Close\tAlt+F4"};
    m.enabled = {false, true, true};
    m.highlighted = 2;
    const Rect dialogCaption = CaptionBar();
    // The height is two border lines, two items and one separator, to match the three entries
    // above.
    m.rect = {
        window().rect.left + 3, window().client.top, window().rect.left + 153,
        window().client.top + 2 + 2 * metrics::kMenuItemHeight + metrics::kMenuSeparatorHeight};

    Surface s = Paint();
    // Keeps at most five strange colours, but the scan still covers the whole surface.
    std::vector<Color> outside;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (std::find(sch.rgb.begin(), sch.rgb.end(), s.Pixel(x, y)) == sch.rgb.end() &&
                outside.size() < 5)
                outside.push_back(s.Pixel(x, y));
    // GoogleTest evaluates the streamed message only when the check fails, so outside[0] is read
    // only if the list has an element.
    EXPECT_TRUE(outside.empty()) << "a colour not in the scheme: " << std::hex << outside[0];

    // A patch between the message box, which ends at 300, and the help window, which starts at
    // 470, so the background must fill it completely.
    const Rect desktop{320, 0, 460, 100};
    EXPECT_EQ(CountOf(s, desktop, sch[K::Background]), desktop.width() * desktop.height());
    EXPECT_EQ(s.Pixel(dialogCaption.left + 20, dialogCaption.top + 1), sch[K::ActiveTitle]);
    EXPECT_GT(CountOf(s, dialogCaption, sch[K::TitleText]), 20);
    EXPECT_EQ(s.Pixel(window().rect.left + 1, window().rect.top + 40), sch[K::ActiveTitle]);
    EXPECT_EQ(s.Pixel(window().client.right - 2, window().client.bottom - 2), sch[K::Window]);
    const Rect exit = control(IDC_EXIT).rect;
    EXPECT_EQ(s.Pixel(exit.left + 1, exit.top), sch[K::WindowFrame]);
    EXPECT_EQ(s.Pixel(exit.left + 3, exit.top + 1), sch[K::ButtonHilight]);
    EXPECT_EQ(s.Pixel(exit.left + 3, exit.bottom - 2), sch[K::ButtonShadow]);
    EXPECT_EQ(s.Pixel(exit.left + 3, exit.top + 3), sch[K::ButtonFace]);
    EXPECT_GT(CountOf(s, exit, sch[K::ButtonText]), 10);
    EXPECT_GT(CountOf(s, control(IDC_WORDBOX).rect, sch[K::GrayText]), 50) << "the disabled word";
    // The disabled word must not use the normal text colour at all, not even for a few pixels.
    EXPECT_EQ(CountOf(s, control(IDC_WORDBOX).rect, sch[K::WindowText]), 0);
    EXPECT_GT(CountOf(s, control(IDC_STARTUP).rect, sch[K::WindowText]), 20) << "text and focus";

    // The menu is cut into strips: the first 19 rows hold Restore, the next 8 the separator and
    // the last 19 Close. These fixed numbers have to follow any change of the menu metrics from
    // which the rectangle is built.
    const Rect menu = m.rect;
    EXPECT_EQ(s.Pixel(menu.left + 2, menu.top + 3), sch[K::Menu]);
    EXPECT_EQ(s.Pixel(menu.left, menu.top + 3), sch[K::WindowFrame]);
    EXPECT_GT(CountOf(s, {menu.left, menu.top, menu.right, menu.top + 19}, sch[K::GrayText]), 10);
    EXPECT_GT(CountOf(s, {menu.left, menu.bottom - 19, menu.right, menu.bottom}, sch[K::Hilight]),
              100);
    EXPECT_GT(
        CountOf(s, {menu.left, menu.bottom - 19, menu.right, menu.bottom}, sch[K::HilightText]),
        20);
    EXPECT_GT(CountOf(s, {menu.left, menu.top + 19, menu.right, menu.top + 27}, sch[K::MenuText]),
              100)
        << "the separator";

    EXPECT_EQ(s.Pixel(60, 20), sch[K::InactiveTitle]);
    EXPECT_GT(CountOf(s, {13, 13, 297, 30}, sch[K::InactiveTitleText]), 10);

    EXPECT_EQ(s.Pixel(help.rect.left + 1, help.rect.top + 40), sch[K::InactiveBorder]);
    EXPECT_EQ(s.Pixel(help.menuBarItems[0].left - 2, barTop + 2), sch[K::Menu]);
    EXPECT_GT(CountOf(s, help.menuBarItems[0], sch[K::MenuText]), 10);
    EXPECT_GT(CountOf(s, help.menuBarItems[1], sch[K::Hilight]), 100);
    EXPECT_GT(CountOf(s, topic.rect, sch[K::WindowText]), 10);
    // Thirty rows above the lower end is clear of the arrow button there and below the thumb.
    EXPECT_EQ(s.Pixel(bar.rect.left + 4, bar.rect.bottom - 30), sch[K::Scrollbar]);
    EXPECT_GT(CountOf(s, {bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.top + 16},
                      sch[K::ButtonText]),
              3)
        << "the arrow";

    EXPECT_EQ(s.Pixel(icon.rect.left, icon.rect.top + 5), sch[K::WindowFrame]);
    EXPECT_EQ(s.Pixel(icon.rect.left + 5, icon.rect.top + 5), sch[K::Window]);
    EXPECT_GT(CountOf(s, icon.iconTitle, sch[K::WindowText]), 10);
}

// The active window's sizing frame, its icon title and the caption of an active icon.
TEST_F(MainDialog, ASchemeColoursActiveFramesAndIcons) {
    using K = gdi::SysColor;
    const gdi::SysColors sch = DistinctScheme();
    scene_.colors = sch;
    scene_.windows.reserve(2);  // the references below stay valid
    auto& w = window();
    // Swaps the modal frame for a sizing frame, whose active border has a colour of its own
    // instead of the caption's.
    w.style = (w.style & ~uint32_t(DS_MODALFRAME)) | WS_THICKFRAME;
    w.kind = display::WindowKind::Other;
    auto& icon = scene_.windows.emplace_back();
    icon.hwnd = 0x13;
    icon.caption = "Icon";
    icon.minimized = true;
    // The dialog is still active as well, so one picture covers both the active sizing frame and
    // the active icon title.
    icon.active = true;
    icon.rect = {24, 408, 56, 440};
    icon.iconTitle = {0, 442, 80, 460};
    Surface s = Paint();
    EXPECT_EQ(s.Pixel(w.rect.left + 1, w.rect.top + 40), sch[K::ActiveBorder]);
    EXPECT_GT(CountOf(s, icon.iconTitle, sch[K::ActiveTitle]), 50);
    EXPECT_GT(CountOf(s, icon.iconTitle, sch[K::TitleText]), 10);
}
