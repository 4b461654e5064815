// The terminal presenter's two pure parts: the desktop in cells and the key decoder.
// (The presenter in a real terminal is tested in tty_terminal_tests.cpp.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/tty_scene.h"
#include "tty/keys.h"
#include "tty/render.h"

#include <ncursesw/curses.h>

namespace {

using namespace win31::display;
using namespace win31::display::tty;

// Builds one screen row as text with one char32_t per cell, so an index into the string is also
// the cell's column. Find and the tests that search a row directly rely on that when they pass a
// match position back to g.at or CellCentre.
std::u32string Row(const CellGrid& g, int row) {
    std::u32string s;
    for (int x = 0; x < g.columns(); ++x) s += g.at(x, row).glyph;
    return s;
}

// Widens char by char without decoding, so it suits ASCII only. A byte above 0x7F would be
// negative where char is signed and would widen to a huge code point, which is why the tests spell
// box-drawing and accented glyphs as U'...' literals.
std::u32string Wide(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Position of a match in cells. A row of -1 means not found, and the bool conversion looks at the
// row alone, so the result can go straight into ASSERT_TRUE before its column and row are used to
// index the grid.
struct Found {
    int column = -1, row = -1;
    explicit operator bool() const { return row >= 0; }
};

// Scans the rows from top to bottom and returns the leftmost match in the first row that has one.
// Text that wraps over two rows is not found, so callers search for a piece that must stay on one
// line.
Found Find(const CellGrid& g, std::string_view text) {
    for (int y = 0; y < g.rows(); ++y)
        if (auto x = Row(g, y).find(Wide(text)); x != std::u32string::npos) return {int(x), y};
    return {};
}

// Counts matches row by row, cutting the string one glyph past the start of each match.
// Overlapping matches therefore count separately: "aa" in "aaa" gives 2. The cut also shifts the
// indices, so only the number is meaningful here, not the positions.
int Count(const CellGrid& g, std::string_view text) {
    int n = 0;
    for (int y = 0; y < g.rows(); ++y)
        for (auto s = Row(g, y); s.find(Wide(text)) != std::u32string::npos;
             s = s.substr(s.find(Wide(text)) + 1)) {
            ++n;
        }
    return n;
}

// Each test gets its own copy of the main scene, changes it through dialog() and control(), then
// calls Render() to turn it into cells. A grid shows the scene as it was at that call, so a test
// that changes the scene again must render again.
class MainDialogCells : public ::testing::Test {
protected:
    Scene scene = ttyscene::MainScene();
    // Looks up the first window on each call, so it still gives the main dialog after a test has
    // pushed another window onto the scene.
    WindowView& dialog() { return scene.windows.front(); }
    // The result of the lookup is dereferenced unchecked, so the id must be that of a control in
    // the dialog.
    ControlView& control(int id) { return *ttyscene::Control(dialog(), id); }
    CellGrid Render(bool mono = false) { return RenderScene(scene, {}, mono); }
};

// The size is the difference of the rounded edges, because ToCells places each edge on the cell
// grid by itself. The desktop has 640 x 480 pixels at 6 x 13 to a cell.
TEST_F(MainDialogCells, DesktopIsTheSceneAtOneCellPerBaseUnit) {
    CellGrid g = Render();
    EXPECT_EQ(g.columns(), 107);  // 640 / 6, rounded
    EXPECT_EQ(g.rows(), 37);      // 480 / 13, rounded
    CellRect r = ToCells(dialog().rect, {});
    EXPECT_EQ(r.width(), 63);
    EXPECT_EQ(r.height(), 16);
}

TEST_F(MainDialogCells, CaptionOnTheTopRowInTheColoursOfItsState) {
    // For the monochrome case only the attributes are compared; its fg and bg entries are not
    // looked at. There the reverse attribute has to mark the active caption, since colour cannot.
    struct Case {
        bool active, mono;
        uint8_t fg, bg;
        uint8_t attributes;
    };
    const Case cases[] = {
        {true, false, kWhite, kNavy, kBold},
        {false, false, kBlack, kWhite, 0},
        {true, true, kWhite, kBlack, uint8_t(kBold | kReverse)},
    };
    for (const auto& c : cases) {
        dialog().active = c.active;
        CellGrid g = Render(c.mono);
        Found f = Find(g, "French Lumwick 1.1");
        ASSERT_TRUE(f) << "active " << c.active;
        EXPECT_EQ(f.row, ToCells(dialog().rect, {}).top);
        const Cell& cell = g.at(f.column, f.row);
        if (!c.mono) {
            EXPECT_EQ(cell.fg, c.fg);
            EXPECT_EQ(cell.bg, c.bg);
        }
        // Masked to the two attributes the table describes, so any other bit set on the cell does
        // not affect the result.
        EXPECT_EQ(cell.attributes & (kBold | kReverse), c.attributes) << "active " << c.active;
    }
}

// The caption holds the single byte E9, which is e acute in Windows-1252 and U+00E9 in Unicode.
// Read as UTF-8 it would be an incomplete sequence, so the test pins the code page used for text
// from the scene.
TEST_F(MainDialogCells, CaptionBytesStayWindows1252) {
    dialog().caption = "caf\xE9";
    CellGrid g = Render();
    Found f = Find(g, "caf");
    ASSERT_TRUE(f);
    EXPECT_EQ(g.at(f.column + 3, f.row).glyph, U'\u00E9');
}

TEST_F(MainDialogCells, SystemMenuBoxAndMinimiseButtonMapBackIntoThemselves) {
    CellGrid g = Render();
    Found title = Find(g, "French Lumwick 1.1");
    ASSERT_TRUE(title);
    std::u32string row = Row(g, title.row);
    size_t box = row.find(U"[-]"), minimise = row.find(U"[\u25BC]");
    ASSERT_NE(box, std::u32string::npos);
    ASSERT_NE(minimise, std::u32string::npos);
    const Rect& w = dialog().rect;
    // Both boxes are 18 pixels wide and start 3 pixels in from the window's edge. Three cells of 6
    // pixels make the same 18, so each glyph of "[-]" and of the minimise button, brackets
    // included, must have its centre inside.
    Rect boxPixels{w.left + 3, w.top + 3, w.left + 21, w.top + 21};
    Rect minimisePixels{w.right - 21, w.top + 3, w.right - 3, w.top + 21};
    for (int k = 0; k < 3; ++k) {
        int x, y;
        CellCentre(int(box) + k, title.row, {}, x, y);
        EXPECT_TRUE(boxPixels.contains(x, y)) << x << "," << y;
        CellCentre(int(minimise) + k, title.row, {}, x, y);
        EXPECT_TRUE(minimisePixels.contains(x, y)) << x << "," << y;
    }
}

// In these labels the mnemonic is the first letter, so that cell must be underlined and the next
// one must not. The count at the end makes sure that the ampersand marking a mnemonic is not drawn
// anywhere on the screen.
TEST_F(MainDialogCells, EveryLabelShownWithItsMnemonicUnderlined) {
    CellGrid g = Render();
    const char* labels[] = {"Order Registered Version", "Exit",         "Next Word", "About",
                            "Show on Startup",          "Previous Word"};
    for (const char* label : labels) {
        Found f = Find(g, label);
        ASSERT_TRUE(f) << label;
        EXPECT_TRUE(g.at(f.column, f.row).attributes & kUnderline) << label;
        EXPECT_FALSE(g.at(f.column + 1, f.row).attributes & kUnderline) << label;
    }
    EXPECT_EQ(Count(g, "&"), 0);
}

TEST_F(MainDialogCells, ClickOnALabelLandsInItsControl) {
    CellGrid g = Render();
    for (int id : {IDC_ABOUT, IDC_EXIT, IDC_ORDER, IDC_NEXT, IDC_STARTUP, IDC_PREVIOUS}) {
        // Drops the leading ampersand, which the screen shows as an underline and not as a
        // character, so that the label can be found in the grid.
        std::string label = control(id).text.substr(1);
        Found f = Find(g, label);
        ASSERT_TRUE(f) << label;
        int x, y;
        CellCentre(f.column, f.row, {}, x, y);
        EXPECT_TRUE(control(id).rect.contains(x, y)) << label;
    }
}

TEST_F(MainDialogCells, CheckBoxShowsItsState) {
    struct Case {
        int checked;
        const char* shown;
    };
    // The state is drawn as text in front of the label, so each case searches for the mark and the
    // label together and a fresh grid is rendered after each change of checked.
    for (const auto& c : {Case{1, "[X] Show on Startup"}, Case{0, "[ ] Show on Startup"}}) {
        control(IDC_STARTUP).checked = c.checked;
        EXPECT_TRUE(Find(Render(), c.shown)) << c.shown;
    }
}

// The brackets are expected at the outer cells of the control's rectangle and not next to the
// label. The right edge is exclusive, hence right - 1 for the closing one. Square brackets and
// bold mark the default button, angle brackets the other.
TEST_F(MainDialogCells, DefaultButtonToldApartFromTheOthers) {
    CellGrid g = Render();
    Found order = Find(g, "Order Registered Version"), exit = Find(g, "Exit");
    ASSERT_TRUE(order);
    ASSERT_TRUE(exit);
    CellRect orderCells = ToCells(control(IDC_ORDER).rect, {}),
             exitCells = ToCells(control(IDC_EXIT).rect, {});
    EXPECT_EQ(g.at(orderCells.left, order.row).glyph, U'[');
    EXPECT_EQ(g.at(orderCells.right - 1, order.row).glyph, U']');
    EXPECT_TRUE(g.at(order.column + 1, order.row).attributes & kBold);
    EXPECT_EQ(g.at(exitCells.left, exit.row).glyph, U'<');
    EXPECT_EQ(g.at(exitCells.right - 1, exit.row).glyph, U'>');
    EXPECT_FALSE(g.at(exit.column + 1, exit.row).attributes & kBold);
}

TEST_F(MainDialogCells, OnlyTheFocusedControlIsReversed) {
    struct Case {
        int focus;
        const char* label;
    };
    for (const auto& c :
         {Case{IDC_ORDER, "Order Registered Version"}, Case{IDC_STARTUP, "Show on Startup"},
          Case{IDC_PREVIOUS, "Previous Word"}}) {
        // Sets the flag on every control, which also clears the focus left by the previous case;
        // otherwise two controls would be focused at once. Exit is never given the focus, so it
        // must stay unreversed in all three cases.
        for (auto& v : dialog().controls) v.focused = v.id == c.focus;
        CellGrid g = Render();
        for (const char* label :
             {"Order Registered Version", "Show on Startup", "Previous Word", "Exit"}) {
            Found f = Find(g, label);
            ASSERT_TRUE(f);
            bool reversed = g.at(f.column + 1, f.row).attributes & kReverse;
            EXPECT_EQ(reversed, std::string(label) == c.label)
                << "focus " << c.focus << ", " << label;
        }
    }
}

// Where the terminal's cursor goes, for whoever follows it: a screen reader, a braille display.
TEST_F(MainDialogCells, CursorSitsOnTheFocus) {
    struct Case {
        const char* name;
        int focus;           // 0: no control has the focus
        const char* text;    // what the cursor is on or after
        int offset;          // from the first letter of that text
        bool active = true;  // false: no window is active, so no cursor
    };
    // The word is 17 characters long, so with one line the cursor belongs 17 cells after its
    // start, just behind the last letter. In the wrapped text the 30 a's fill up space ahead of
    // ZZEND, and the cursor must follow the text to the row where ZZEND lands, 5 cells after its
    // Z.
    const std::string word = "le chat - the cat", wrapped = std::string(30, 'a') + " ZZEND";
    const Case cases[] = {
        {"default button", IDC_ORDER, "Order Registered Version", 0},
        {"push button", IDC_EXIT, "Exit", 0},
        {"check box", IDC_STARTUP, "[X] Show on Startup", 1},
        {"edit, one line", IDC_WORDBOX, "le chat - the cat", int(word.size())},
        {"edit, wrapped", IDC_WORDBOX, "ZZEND", 5},
        {"no focused control", 0, "French Lumwick 1.1", 0},
        {"inactive window", 0, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& v : dialog().controls) v.focused = v.id == c.focus;
        // The name is a const char*, so it is turned into a std::string to compare the characters;
        // a plain == would compare addresses.
        control(IDC_WORDBOX).text = std::string(c.name) == "edit, wrapped" ? wrapped : word;
        dialog().active = c.active;
        CellGrid g = Render();
        if (!c.text) {
            EXPECT_FALSE(g.cursor);
            continue;
        }
        Found f = Find(g, c.text);
        ASSERT_TRUE(f);
        ASSERT_TRUE(g.cursor);
        EXPECT_EQ(g.cursor->column, f.column + c.offset);
        EXPECT_EQ(g.cursor->row, f.row);
        // Without a focused control the cursor is on the caption and there is no control to look
        // up, so the focus rectangle is compared only for the other cases.
        if (c.focus) {
            CellRect r = ToCells(control(c.focus).rect, {});
            EXPECT_EQ(g.focus.left, r.left);
            EXPECT_EQ(g.focus.bottom, r.bottom);
        }
    }
}

TEST_F(MainDialogCells, CursorOnTheOpenMenuAndOnTheOutlineOfAMove) {
    scene.menuOpen = true;
    scene.menu.rect = {89, 146, 250, 230};
    scene.menu.items = {"&Restore", "&Move", "", "&Close\tAlt+F4"};
    // An index into items that counts the separator, which is the empty string: 0 Restore, 1 Move,
    // 2 separator, 3 Close. The cursor must therefore be on the C of Close.
    scene.menu.highlighted = 3;
    CellGrid g = Render();
    Found close = Find(g, "Close");
    ASSERT_TRUE(close);
    ASSERT_TRUE(g.cursor);
    EXPECT_EQ(*g.cursor, (CellPoint{close.column, close.row}));

    // The menu is closed before the move starts, so the cursor expected next can only come from
    // the outline: its top left corner, with the focus rectangle reaching to the outline's right
    // edge.
    scene.menuOpen = false;
    scene.moving = true;
    scene.moveFrame = {120, 100, 300, 200};
    g = Render();
    const CellRect outline = ToCells(scene.moveFrame, {});
    ASSERT_TRUE(g.cursor);
    EXPECT_EQ(*g.cursor, (CellPoint{outline.left, outline.top}));
    EXPECT_EQ(g.focus.right, outline.right);
}

TEST_F(MainDialogCells, WordTextWrapsInsideTheBoxAndWhatDoesNotFitIsHidden) {
    // Forty numbered words and an end marker make 235 characters, more than the box can show. The
    // numbers reveal a lost or reordered word, and the marker must not appear anywhere, which
    // shows that the overflow is hidden and not drawn below the box.
    std::string text;
    for (int k = 0; k < 40; ++k) text += "mot" + std::to_string(k) + " ";
    text += "ZZEND";
    control(IDC_WORDBOX).text = text;
    CellGrid g = Render();
    CellRect box = ToCells(control(IDC_WORDBOX).rect, {});
    // The box without its border of one cell on each side. As with the other cell rectangles,
    // right and bottom are exclusive.
    CellRect inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    std::u32string shown;
    for (int y = 0; y < g.rows(); ++y) {
        std::u32string row = Row(g, y);
        // Looks for the words on the whole screen, not just in the box, so that text spilling over
        // the border is noticed too. The search resumes one glyph after each hit until the row has
        // no more.
        for (size_t x = row.find(U"mot"); x != std::u32string::npos; x = row.find(U"mot", x + 1)) {
            bool inside = int(x) >= inner.left && int(x) < inner.right && y >= inner.top &&
                          y < inner.bottom;
            EXPECT_TRUE(inside) << "text outside the box at " << x << "," << y;
        }
        if (y >= inner.top && y < inner.bottom) {
            std::u32string line = row.substr(size_t(inner.left), size_t(inner.width()));
            EXPECT_NE(line.front(), U' ') << "line " << y << " does not start at the box's edge";
            // The added blank keeps the last word of a full line apart from the first word of the
            // next one; without it the two would join up and the check for cut words below would
            // fail.
            shown += line + U' ';
        }
    }
    EXPECT_EQ(Find(g, "ZZEND").row, -1);
    // Whole words, in order, and none cut in the middle.
    EXPECT_NE(shown.find(U"mot0 mot1 mot2"), std::u32string::npos);
    // Position 0 means that the text begins at the first cell inside the box, with nothing drawn
    // before it.
    EXPECT_EQ(shown.find(U"mot0 mot1 mot2"), 0u);
    for (size_t at = shown.find(U"mot"); at != std::u32string::npos;
         at = shown.find(U"mot", at + 1)) {
        size_t end = shown.find(U' ', at);
        std::u32string word = shown.substr(at, end - at);
        EXPECT_TRUE(text.find(std::string(word.begin(), word.end()) + " ") != std::string::npos)
            << "cut word";
    }
}

// There is no blank to wrap at, so the word must fill the first line from border to border and
// carry on in the second. The 100 letters have to cover at least two full lines for this to hold;
// a wider box would need a longer word.
TEST_F(MainDialogCells, WordLongerThanTheBoxIsBrokenAtItsEdge) {
    control(IDC_WORDBOX).text = std::string(100, 'x');
    CellGrid g = Render();
    CellRect box = ToCells(control(IDC_WORDBOX).rect, {});
    int width = box.width() - 2;
    EXPECT_EQ(Row(g, box.top + 1).substr(size_t(box.left + 1), size_t(width)),
              std::u32string(size_t(width), U'x'));
    EXPECT_EQ(Row(g, box.top + 2).substr(size_t(box.left + 1), size_t(width)),
              std::u32string(size_t(width), U'x'));
}

// The icon's title spans y 434 to 447, which rounds to row 33 alone, and 33 is 37 - 4, the lowest
// row number the test accepts. Its x range of 10 to 70 gives columns 2 to 12, enough for the 7
// letters of the caption. A click on the title must map back into iconTitle.
TEST_F(MainDialogCells, MinimisedWindowIsOneLineAtTheBottom) {
    dialog().minimized = true;
    dialog().caption = "le chat";
    dialog().rect = {24, 400, 56, 432};
    dialog().iconTitle = {10, 434, 70, 447};
    CellGrid g = Render();
    Found f = Find(g, "le chat");
    ASSERT_TRUE(f);
    EXPECT_EQ(Count(g, "le chat"), 1);
    EXPECT_GE(f.row, g.rows() - 4);
    EXPECT_FALSE(Find(g, "Exit"));
    EXPECT_FALSE(Find(g, "Show on Startup"));
    int x, y;
    CellCentre(f.column, f.row, {}, x, y);
    EXPECT_TRUE(dialog().iconTitle.contains(x, y));
}

TEST_F(MainDialogCells, MessageBoxOnTopHidesWhatItCovers) {
    // Only one window is active at a time, so the dialog gives up that state before the message
    // box takes it. The last check relies on this: the dialog's caption must then have the white
    // background of an inactive window.
    dialog().active = false;
    WindowView box;
    box.kind = WindowKind::MessageBox;
    box.caption = "French LW Message";
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    box.captioned = box.dialogFrame = true;
    box.rect = {100, 150, 400, 280};
    box.client = {103, 171, 397, 276};
    ttyscene::SetCaptionAreas(box);
    box.active = true;
    ControlView icon;
    icon.cls = "STATIC";
    icon.kind = ControlKind::Icon;
    icon.messageIcon = MessageIcon::Exclamation;
    icon.rect = {120, 185, 152, 217};
    ControlView text;
    text.cls = "STATIC";
    text.kind = ControlKind::Text;
    text.text = "Unable to load the 3-D controls";
    text.rect = {170, 190, 390, 220};
    ControlView ok;
    ok.id = 1;
    ok.cls = "BUTTON";
    ok.kind = ControlKind::DefaultPushButton;
    ok.text = "OK";
    ok.isDefault = ok.focused = true;
    ok.rect = {215, 235, 285, 258};
    box.controls = {icon, text, ok};
    // Added after the dialog, so it is the later window and must be drawn over it. Its top edge at
    // pixel 150 falls on row 12, and the dialog's caption lies above that and stays visible.
    scene.windows.push_back(box);
    CellGrid g = Render();
    EXPECT_TRUE(Find(g, "French LW Message"));
    EXPECT_TRUE(Find(g, "Unable to load the"));
    EXPECT_TRUE(Find(g, "OK"));
    Found sign = Find(g, "!");
    ASSERT_TRUE(sign);
    int x, y;
    CellCentre(sign.column, sign.row, {}, x, y);
    EXPECT_TRUE(icon.rect.contains(x, y));
    EXPECT_FALSE(Find(g, "No word loaded")) << "the word box lies under the message box";
    Found caption = Find(g, "French Lumwick 1.1");
    ASSERT_TRUE(caption) << "the dialog's caption is not covered";
    EXPECT_EQ(g.at(caption.column, caption.row).bg, kWhite);
}

// The enabled flags run parallel to items, separator included. Restore is disabled and must be
// dark grey; Close is highlighted and must keep its underline on the navy bar. The tab in an item
// divides the label from its accelerator, and both belong on the same row.
TEST_F(MainDialogCells, SystemMenuListsItsItemsOverTheDialog) {
    scene.menuOpen = true;
    scene.menu.rect = {89, 146, 250, 230};
    scene.menu.items = {"&Restore", "&Minimize", "", "&Close\tAlt+F4"};
    scene.menu.enabled = {false, true, true, true};
    scene.menu.highlighted = 3;
    CellGrid g = Render();
    Found restore = Find(g, "Restore"), close = Find(g, "Close"), accel = Find(g, "Alt+F4");
    ASSERT_TRUE(restore);
    ASSERT_TRUE(close);
    ASSERT_TRUE(accel);
    EXPECT_EQ(accel.row, close.row);
    EXPECT_EQ(g.at(restore.column, restore.row).fg, kDarkGray);
    EXPECT_EQ(g.at(close.column, close.row).bg, kNavy);
    EXPECT_TRUE(g.at(close.column, close.row).attributes & kUnderline);
    // Restore, Minimize and the separator take one row each, so the horizontal line is two rows
    // below Restore.
    EXPECT_EQ(Row(g, restore.row + 2)[size_t(restore.column)], U'\u2500');
}

// The help window in cells: its menu bar, the text from the first line shown, the scroll bar
// beside it; and the outline of a window being moved.
TEST(HelpWindowCells, MenuBarScrolledTextAndScrollBar) {
    Scene scene;
    auto& w = scene.windows.emplace_back();
    w.kind = WindowKind::Help;
    w.caption = "Help";
    w.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    w.captioned = w.dialogFrame = true;
    w.active = true;
    w.rect = {60, 40, 580, 440};
    w.client = {63, 80, 577, 436};
    w.menuBar = {"&File"};
    w.menuBarItems = {{69, 61, 113, 79}};
    // Both controls are created before references to them are taken. Adding a control later could
    // move the elements and leave text and bar dangling.
    w.controls.resize(2);
    auto& text = w.controls[0];
    text.cls = "STATIC";
    text.kind = ControlKind::Text;
    text.prefix = false;
    text.text = "first\r\nsecond\r\nthird";
    // Counted from 0, so 1 scrolls "first" out of sight and puts "second" on the top row of the
    // text's rectangle.
    text.firstLine = 1;
    text.rect = {72, 130, 500, 300};
    auto& bar = w.controls[1];
    bar.cls = "SCROLLBAR";
    bar.kind = ControlKind::ScrollBar;
    bar.scrollMin = 0;
    bar.scrollMax = 10;
    bar.scrollPos = 10;
    bar.rect = {552, 130, 569, 300};
    scene.moving = true;
    scene.moveFrame = {120, 100, 300, 200};
    CellGrid g = RenderScene(scene, {}, false);

    Found file = Find(g, "File");
    ASSERT_TRUE(file);
    EXPECT_TRUE(g.at(file.column, file.row).attributes & kUnderline) << "its mnemonic";
    // The client area starts at pixel 80, which is row 6, so the menu bar may be on row 6 at the
    // latest.
    EXPECT_LT(file.row, ToCells(w.client, {}).top + 1);
    EXPECT_FALSE(Find(g, "first")) << "scrolled out";
    Found second = Find(g, "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second.row, ToCells(text.rect, {}).top);
    // The bar covers rows 10 to 23 with the bottom exclusive, and it is drawn in its last column,
    // 94. The arrows are on rows 10 and 22. As scrollPos equals scrollMax, the thumb must be on
    // row 21, directly above the lower arrow.
    const CellRect cells = ToCells(bar.rect, {});
    const int col = cells.right - 1;
    EXPECT_EQ(g.at(col, cells.top).glyph, U'\u25B2');
    EXPECT_EQ(g.at(col, cells.bottom - 1).glyph, U'\u25BC');
    EXPECT_EQ(g.at(col, cells.bottom - 2).glyph, U'\u2588') << "the thumb at the end of its range";
    const CellRect outline = ToCells(scene.moveFrame, {});
    EXPECT_EQ(g.at(outline.left, outline.top).glyph, U'\u2554');
}

// The view of a window larger than the terminal, one axis at a time (the other fits).
TEST(ScrollView, FollowsTheFocusOnlyAsFarAsItMust) {
    // One axis of the view. The ranges include their low end and exclude their high end; previous
    // is the origin before the call, size is how many cells the view shows, and origin is what
    // must come back.
    struct Case {
        const char* name;
        int low, high;            // the window
        int focusLow, focusHigh;  // what has the focus
        bool follow;
        int previous, size;
        int origin;
    };
    // Worked numbers: a window at 30 to 70 fits a view of 50 but ends past it, so the origin is 70
    // - 50 = 20. With a view of 20 at origin 3, a focus at 30 to 33 needs 33 - 20 = 13. When not
    // following, the previous origin is kept but held within the window: 35 becomes 40 - 20 = 20,
    // and 0 becomes 10 for a window that starts there.
    const Case cases[] = {
        {"fits: from the desktop's corner", 10, 40, 12, 14, true, 7, 50, 0},
        {"fits but lies past the view's end", 30, 70, 31, 33, true, 0, 50, 20},
        {"larger: focus in sight, nothing moves", 0, 40, 5, 8, true, 3, 20, 3},
        {"larger: focus below, just enough to show it", 0, 40, 30, 33, true, 3, 20, 13},
        {"larger: focus above, to its top", 0, 40, 5, 8, true, 15, 20, 5},
        {"larger: focus larger than the view, its start", 0, 40, 2, 38, true, 10, 20, 2},
        {"not following: where the user left it", 0, 40, 30, 33, false, 6, 20, 6},
        {"never past the window's end", 0, 40, 30, 33, false, 35, 20, 20},
        {"never before the window's start", 10, 50, 12, 13, false, 0, 20, 10},
    };
    // Each case runs twice, once down the rows and once across the columns, to show that both axes
    // follow the same rule. The other axis holds a window of 10 cells in a view of 80 or 24, so
    // its origin must stay 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CellPoint o = ScrollView({0, c.low, 10, c.high}, {0, c.focusLow, 1, c.focusHigh}, c.follow,
                                 80, c.size, {0, c.previous});
        EXPECT_EQ(o.row, c.origin);
        EXPECT_EQ(o.column, 0);
        CellPoint across = ScrollView({c.low, 0, c.high, 10}, {c.focusLow, 0, c.focusHigh, 1},
                                      c.follow, c.size, 24, {c.previous, 0});
        EXPECT_EQ(across.column, c.origin);
    }
}

// The help window's size on an 80 x 24 terminal (a line of it for the notice): Tab after Tab,
// every control comes into the view whole, with the cursor on it.
TEST(ScrollView, EveryControlOfALargeWindowComesIntoView) {
    Scene scene = ttyscene::LargeScene();
    WindowView& w = scene.windows.front();
    const CellRect window = ToCells(w.rect, {});
    ASSERT_GT(window.width(), 80);
    ASSERT_GT(window.height(), 23);
    // The origin is carried from one control to the next as it would be between key presses, so
    // each step starts from wherever the last one left the view.
    CellPoint origin{window.left, window.top};
    for (size_t k = 0; k < w.controls.size(); ++k) {
        // Compares positions in the list and not ids, so exactly one control has the focus in each
        // round.
        for (size_t j = 0; j < w.controls.size(); ++j) w.controls[j].focused = j == k;
        CellGrid g = RenderScene(scene, {}, false);
        origin = ScrollView(window, g.focus, true, 80, 23, origin);
        const CellRect r = ToCells(w.controls[k].rect, {});
        SCOPED_TRACE(w.controls[k].text);
        EXPECT_GE(r.left, origin.column);
        EXPECT_LE(r.right, origin.column + 80);
        EXPECT_GE(r.top, origin.row);
        EXPECT_LE(r.bottom, origin.row + 23);
        ASSERT_TRUE(g.cursor);
        EXPECT_GE(g.cursor->column, r.left);
        EXPECT_LT(g.cursor->column, r.right);
    }
}

// Each edge is divided by 6 or 13 and rounded on its own: 86 to 461 becomes 14 to 77, so 63 cells.
// A half rounds up, also below zero: 3 / 6 gives 1 and -9 / 6 gives -1. The range 3 to 8 would
// shrink to 1 to 1 and is widened to one cell, while a rectangle without any width stays empty.
TEST(CellGeometry, PixelsToCellsRoundToTheNearestEdge) {
    struct Case {
        Rect pixels;
        CellRect cells;
    };
    const Case cases[] = {
        {{0, 0, 640, 480}, {0, 0, 107, 37}}, {{86, 125, 461, 334}, {14, 10, 77, 26}},
        {{3, 6, 8, 7}, {1, 0, 1 + 1, 1}},  // narrower than a cell: still one cell
        {{-9, -13, 0, 0}, {-1, -1, 0, 0}},   {{10, 10, 10, 20}, {2, 1, 2, 2}},  // no width: no cell
    };
    for (const auto& c : cases) {
        CellRect r = ToCells(c.pixels, {});
        EXPECT_EQ(r.left, c.cells.left);
        EXPECT_EQ(r.top, c.cells.top);
        EXPECT_EQ(r.right, c.cells.right);
        EXPECT_EQ(r.bottom, c.cells.bottom);
    }
}

// Key decoder: what a terminal sends -> the key presses it stands for.

constexpr int kPause = -1000;  // nothing more arrives within the prefix wait
// Stands for a code that the program binds to a key sequence itself. It lies well above KEY_MAX of
// curses, so it cannot collide with a byte or with one of the KEY_ codes fed to the decoder.
constexpr int kBoundAltF4 = 0x7000;

// The codes are what arrives, in order: bytes from 0 to 255, KEY_ codes from curses, or kPause. An
// empty list of keys means that the input must be swallowed without a key press.
struct KeyCase {
    const char* name;
    std::vector<int> codes;
    std::vector<KeyPress> keys;
    bool utf8 = true;
};
// Listings name the case, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Letters are given by their uppercase virtual key code, with the case carried by shift: a typed n
// is K('N') and a typed N is K('N', true).
KeyPress K(uint16_t vk, bool shift = false, bool ctrl = false, bool alt = false) {
    return {vk, shift, ctrl, alt};
}
KeyPress Alt(uint16_t vk) { return K(vk, false, false, true); }

// The cast keeps bytes above 0x7F positive, as a terminal delivers them: EE must arrive as 238 and
// not as -18 where char is signed.
std::vector<int> Bytes(std::string_view s) {
    std::vector<int> v;
    for (char c : s) v.push_back(static_cast<unsigned char>(c));
    return v;
}
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

// Feeds the codes one by one and turns each kPause into a Flush, which settles what the decoder
// has been holding back. The closing Flush does the same for input that ends in the middle of
// something, and nothing may be pending after it. The number of keys is asserted first because the
// loop indexes both lists.
TEST_P(KeyDecoding, GivesTheKeys) {
    const KeyCase& c = GetParam();
    KeyDecoder decoder(c.utf8);
    decoder.Bind(kBoundAltF4, Alt(VK_F4));
    std::vector<KeyPress> got;
    for (int code : c.codes) {
        if (code == kPause) decoder.Flush(got);
        else decoder.Feed(code, got);
    }
    decoder.Flush(got);
    EXPECT_FALSE(decoder.Pending());
    ASSERT_EQ(got.size(), c.keys.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].vk, c.keys[k].vk) << k;
        EXPECT_EQ(got[k].shift, c.keys[k].shift) << k;
        EXPECT_EQ(got[k].ctrl, c.keys[k].ctrl) << k;
        EXPECT_EQ(got[k].alt, c.keys[k].alt) << k;
    }
}

// The meta bit cases add 80 hex to a letter: 6E for n becomes EE. In UTF-8 that byte can also
// begin a three-byte character, so it counts as Alt+N only once a pause or a byte that cannot
// continue it arrives. A0 is a continuation byte and can begin nothing, so it is Alt+Space. In the
// escape sequences modifier 3 means Alt. In the last case the Tab breaks off an unfinished
// sequence and must itself still be decoded.
INSTANTIATE_TEST_SUITE_P(
    Terminals, KeyDecoding,
    ::testing::Values(
        KeyCase{"Tab", {'\t'}, {K(VK_TAB)}},
        KeyCase{"BackTabKeyCode", {KEY_BTAB}, {K(VK_TAB, true)}},
        KeyCase{"BackTabRaw", Bytes("\033[Z"), {K(VK_TAB, true)}},
        KeyCase{"EnterCR", {'\r'}, {K(VK_RETURN)}}, KeyCase{"EnterLF", {'\n'}, {K(VK_RETURN)}},
        KeyCase{"Space", {' '}, {K(VK_SPACE)}},
        KeyCase{"ArrowKeyCodes",
                {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT},
                {K(VK_UP), K(VK_DOWN), K(VK_LEFT), K(VK_RIGHT)}},
        KeyCase{"ArrowsRawCsiAndSs3", Bytes("\033[A\033OB"), {K(VK_UP), K(VK_DOWN)}},
        KeyCase{"PageAndEndKeyCodes",
                {KEY_PPAGE, KEY_NPAGE, KEY_HOME, KEY_END},
                {K(VK_PRIOR), K(VK_NEXT), K(VK_HOME), K(VK_END)}},
        KeyCase{"PageAndEndRaw",
                Bytes("\033[5~\033[6~\033[H\033[F\033[1~\033[4~"),
                {K(VK_PRIOR), K(VK_NEXT), K(VK_HOME), K(VK_END), K(VK_HOME), K(VK_END)}},
        KeyCase{"Letters", Bytes("nN7"), {K('N'), K('N', true), K('7')}},
        KeyCase{"EscPrefixAlt", Bytes("\033n"), {Alt('N')}},
        KeyCase{"EscPrefixAltSpace", Bytes("\033 "), {Alt(VK_SPACE)}},
        KeyCase{"MetaBitAltLetterUtf8Lead", Then(Bytes("\xEE"), {kPause}), {Alt('N')}},
        KeyCase{"MetaBitAltThenKey", Bytes("\xEE\t"), {Alt('N'), K(VK_TAB)}},
        KeyCase{"MetaBitAltSpace", Bytes("\xA0"), {Alt(VK_SPACE)}},
        KeyCase{"MetaBitWithoutUtf8", Bytes("\xE5\xEE"), {Alt('E'), Alt('N')}, false},
        KeyCase{"TypedUtf8CharacterIsNoKey", Bytes("\xC3\xA9\xE2\x82\xAC"), {}},
        KeyCase{"XtermAltF4", Bytes("\033[1;3S"), {Alt(VK_F4)}},
        KeyCase{"AltF4AsModifiedFunctionKeyCode", {KEY_F(52)}, {Alt(VK_F4)}},
        KeyCase{"AltF4BoundSequence", {kBoundAltF4}, {Alt(VK_F4)}},
        KeyCase{"AltF4EscPrefixKeyCode", {27, KEY_F(4)}, {Alt(VK_F4)}},
        KeyCase{"AltF4EscPrefixRaw", Bytes("\033\033OS"), {Alt(VK_F4)}},
        KeyCase{"AltF4VtStyle", Bytes("\033[14;3~"), {Alt(VK_F4)}},
        KeyCase{"AltF4Ss3Modifier", Bytes("\033O3S"), {Alt(VK_F4)}},
        KeyCase{"PlainF4", Bytes("\033OS"), {K(VK_F4)}},
        KeyCase{"LoneEsc", Then(Bytes("\033"), {kPause}), {K(VK_ESCAPE)}},
        KeyCase{"TwoLoneEscs",
                Then(Then(Bytes("\033"), {kPause}), Then(Bytes("\033"), {kPause})),
                {K(VK_ESCAPE), K(VK_ESCAPE)}},
        KeyCase{"EscThenPauseThenLetterIsNoAlt",
                Then(Then(Bytes("\033"), {kPause}), Bytes("n")),
                {K(VK_ESCAPE), K('N')}},
        KeyCase{"BrokenSequenceResumes", Bytes("\033[1;\tn"), {K(VK_TAB), K('N')}}),
    [](const auto& p) { return std::string(p.param.name); });

// The size of the window in cells, then the size of the terminal, then the text expected. An empty
// notice means that the window fits.
struct NoticeCase {
    const char* name;
    int windowColumns, windowRows, columns, rows;
    const char* notice;
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class TooSmallNotice : public ::testing::TestWithParam<NoticeCase> {};

// The function is called with its namespace because the plain name means the fixture class here.
TEST_P(TooSmallNotice, SaysTheSizeNeeded) {
    const NoticeCase& c = GetParam();
    EXPECT_EQ(tty::TooSmallNotice(c.windowColumns, c.windowRows, c.columns, c.rows), c.notice);
}

// The size asked for is the larger of window and terminal on each axis: 63x17 on 80x10 gives
// 80x17. The long sentence has 56 characters and fits 60 columns; with the hint about the keys it
// has 76 and fits 80. On 20 columns the short form takes its place, and on 8 that form is cut
// after its eighth character.
INSTANTIATE_TEST_SUITE_P(
    Terminal, TooSmallNotice,
    ::testing::Values(NoticeCase{"Fits", 63, 17, 80, 24, ""},
                      NoticeCase{"FitsExactly", 63, 17, 63, 17, ""},
                      NoticeCase{"TooNarrow", 63, 17, 60, 24,
                                 "Make the terminal at least 63x24 to see the whole window"},
                      NoticeCase{"TooLowWithTheKeysThatScroll", 63, 17, 80, 10,
                                 "Make the terminal at least 80x17 to see the whole window; "
                                 "Ctrl+arrows scroll"},
                      NoticeCase{"ShortFormWhenTheLongOneDoesNotFit", 63, 17, 20, 10,
                                 "63x17 needed"},
                      NoticeCase{"CutToTheWidthAtTheLast", 63, 17, 8, 5, "63x17 ne"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
