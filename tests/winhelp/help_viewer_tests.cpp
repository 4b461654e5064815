// The help window in this process: a topic longer than the window scrolls by key and by
// its scroll bar, what it draws follows, and Back and Contents go between topics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gdi/gdi.h"
#include "support/temp_drive.h"
#include "support/user_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace usertest;
using win31::display::Rect;

// Runs the help window in the test process and checks its state after made-up input. SetUp writes
// a help file with one long and one short topic and resets the window system; Open shows a topic
// through WinHelp and records the handles of the window and its children. The tests then feed
// events to HandleEvent, drain the message queue and read positions, texts and pixels straight
// from the window records. Open has to come first in a test, because the handles are 0 until it
// has run.
class HelpViewer : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream out(dir_ / "long.hlp", std::ios::binary);
        out << "title Long Help\n"
            << "topic 1 Two hundred lines\n";
        // The empty line after each sentence makes it a paragraph of its own, so the topic comes
        // to 399 display lines (200 sentences, 199 blank lines between them) as long as none
        // wraps.
        for (int k = 1; k <= 200; ++k) out << "Line " << k << " of the long topic.\n\n";
        out << "topic 2 Short\nOnly this.\n";
        out.close();
        d::ResetForTests();
        d::AttachPresenter(&presenter_);
    }
    void TearDown() override {
        // The window is asked to quit while the window system still knows it; the reset comes
        // after. The presenter is detached last because it is a member and dies with the fixture.
        WinHelp(0, nullptr, HELP_QUIT, 0);
        d::ResetForTests();
        d::AttachPresenter(nullptr);
    }

    // The DOS path of the file: drive Z: is the host's root.
    std::string DosPath() const {
        // Only the separators change: a host path /tmp/a/long.hlp comes out as Z:\tmp\a\long.hlp.
        std::string p = "Z:" + (dir_ / "long.hlp").string();
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    void Open(DWORD context) {
        ASSERT_TRUE(WinHelp(0, DosPath().c_str(), HELP_CONTEXT, context));
        Pump();
        // The handle is not returned by WinHelp, so the window is found by its class among those
        // that are no child. The test of cls keeps a window without a class from being read
        // through null.
        for (auto& [h, w] : d::Sys().windows)
            if (!w->child && w->cls && w->cls->name == "MS_WINHELP") help_ = h;
        ASSERT_NE(help_, 0);
        // Title and text are both plain statics, so they are told apart by their place as first
        // and second child. The other children are found by class or id, which leaves their order
        // free.
        const auto& kids = d::Find(help_)->children;
        title_ = kids.at(0);
        text_ = kids.at(1);
        for (HWND c : kids) {
            const d::Window* w = d::Find(c);
            // A short topic has this child too, only hidden, so the handle is found whichever
            // topic is opened.
            if (w->cls->name == "SCROLLBAR") bar_ = c;
            if (w->id == 0x101) contents_ = c;
            if (w->id == 0x103) back_ = c;
            if (w->id == 0x104) history_ = c;
        }
        ASSERT_NE(bar_, 0);
    }
    // Handles what is queued and returns as soon as nothing is left. GetMessage would wait for
    // more and the test would hang.
    void Pump() {
        MSG m;
        while (d::PeekNext(&m, 0, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    // A plain key press without Alt. Tests that need Alt build the event themselves and set
    // key.alt.
    void Key(uint16_t vk) {
        Event e;
        e.type = Event::Type::Key;
        e.key.vk = vk;
        d::HandleEvent(e);
        Pump();
    }
    void Mouse(Event::Type type, int x, int y) {
        Event e;
        e.type = type;
        e.x = x;
        e.y = y;
        d::HandleEvent(e);
        Pump();
    }
    // Press and release fall on the same point, the middle of the rectangle, so both reach the
    // same control.
    void ClickAt(const Rect& r) {
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        Mouse(Event::Type::MouseDown, x, y);
        Mouse(Event::Type::MouseUp, x, y);
    }
    int FirstLine() const { return d::Find(text_)->firstLine; }
    // The upper end of the bar's range is the highest first line, not the number of lines: End
    // stops there with the last page still in view.
    int LastFirstLine() const { return d::Find(bar_)->scrollMax; }
    // One less than the lines that fit, so a page step keeps one line of the old page in view.
    // With a height of 200 and lines of 16, 12 fit and a page moves by 11.
    int Page() const { return d::Find(text_)->rect.height() / win31::gdi::LineHeight() - 1; }
    win31::gdi::Surface Shot() const {
        win31::gdi::Surface s(640, 480);
        win31::user::RenderDesktop(s);
        return s;
    }
    std::string TitleText() const { return d::Find(title_)->text; }

    FakePresenter presenter_;
    testdrive::TempFolder folder_{"hlpview"};
    // Members are initialised in the order they are declared, so folder_ has to stay above this
    // one.
    const fs::path dir_ = folder_.Path();
    HWND help_ = 0, title_ = 0, text_ = 0, bar_ = 0, contents_ = 0, back_ = 0, history_ = 0;
};

TEST_F(HelpViewer, KeysScrollTheLongTopic) {
    Open(1);
    ASSERT_TRUE(d::Find(bar_)->visible) << "a topic longer than the window has a scroll bar";
    EXPECT_GT(LastFirstLine(), 300) << "200 lines and the blank lines between them";
    struct Step {
        const char* name;
        uint16_t vk;
        int expected;
    };
    const int page = Page(), last = LastFirstLine();
    // The steps build on each other, so their order matters. With a page of 11 the first line goes
    // 0, 1, 2, 13, 12, 1, and the next PageUp would reach -10 but stops at 0.
    const Step steps[] = {
        {"UpAtTheTopStays", VK_UP, 0},
        {"Down", VK_DOWN, 1},
        {"DownAgain", VK_DOWN, 2},
        {"PageDown", VK_NEXT, 2 + page},
        {"Up", VK_UP, 1 + page},
        {"PageUp", VK_PRIOR, 1},
        {"PageUpPastTheTop", VK_PRIOR, 0},
        {"End", VK_END, last},
        {"DownAtTheEndStays", VK_DOWN, last},
        {"PageDownAtTheEndStays", VK_NEXT, last},
        {"Home", VK_HOME, 0},
    };
    for (const Step& s : steps) {
        Key(s.vk);
        EXPECT_EQ(FirstLine(), s.expected) << s.name;
        EXPECT_EQ(GetScrollPos(bar_, SB_CTL), s.expected) << s.name << ": the thumb follows";
    }
    EXPECT_TRUE(IsWindow(help_));
}

TEST_F(HelpViewer, ScrollingMovesTheDrawnTextByWholeLines) {
    Open(1);
    const Rect text = d::Find(text_)->rect;
    const int line = win31::gdi::LineHeight();
    const auto before = Shot();
    Key(VK_DOWN);
    const auto after = Shot();
    int inked = 0;
    bool differs = false;
    for (int y = text.top; y < text.bottom; ++y)
        for (int x = text.left; x < text.right; ++x) {
            // One Down moves the picture up by one line height, so each pixel must equal the one a
            // line lower in the first shot. The bottom line is left out: what it shows now was
            // below the window's edge before.
            if (y + line < text.bottom) {
                ASSERT_EQ(after.Pixel(x, y), before.Pixel(x, y + line)) << x << "," << y;
                // Counting pixels that are not background keeps two empty pictures, which would
                // match as well, from passing.
                inked += after.Pixel(x, y) != win31::gdi::colors::Window;
            }
            differs = differs || after.Pixel(x, y) != before.Pixel(x, y);
        }
    EXPECT_GT(inked, 0) << "the text was drawn";
    EXPECT_TRUE(differs);
}

TEST_F(HelpViewer, TheScrollBarScrollsIt) {
    Open(1);
    // The parts are worked out from the bar's present position. The track is used again further
    // down because it stays put, but the thumb has to be asked for anew once the text has
    // scrolled.
    const d::ScrollBarParts parts = d::PartsOf(*d::Find(bar_));
    ClickAt(parts.down);
    EXPECT_EQ(FirstLine(), 1);
    ClickAt(parts.down);
    ClickAt(d::PartsOf(*d::Find(bar_)).up);
    EXPECT_EQ(FirstLine(), 1);
    const Rect belowThumb{parts.track.left, parts.track.bottom - 4, parts.track.right,
                          parts.track.bottom - 2};
    ClickAt(belowThumb);
    EXPECT_EQ(FirstLine(), 1 + Page());

    // The thumb dragged to the bottom of the track is the last line; halfway is halfway.
    const Rect thumb = d::PartsOf(*d::Find(bar_)).thumb;
    // The thumb is held 2 pixels below its top edge and keeps that distance while dragged. This is
    // why the pointer positions below add 2: the pointer at track.top + 2 means the thumb at the
    // very top.
    const int x = (thumb.left + thumb.right) / 2, grab = thumb.top + 2;
    Mouse(Event::Type::MouseDown, x, grab);
    // Far beyond the track and the screen, to show that the position stops at the last line.
    Mouse(Event::Type::MouseMove, x, grab + 1000);
    EXPECT_EQ(FirstLine(), LastFirstLine()) << "the text follows the thumb while it is dragged";
    const int travel = parts.track.height() - parts.thumb.height();
    Mouse(Event::Type::MouseMove, x, parts.track.top + travel / 2 + 2);
    // One pixel of thumb travel stands for several lines, so halfway can only be met that closely.
    // With a last line of 370 and a travel of 185, a pixel is 2 lines and the allowance 3.
    EXPECT_NEAR(FirstLine(), LastFirstLine() / 2, LastFirstLine() / travel + 1);
    Mouse(Event::Type::MouseUp, x, parts.track.top + 2);
    EXPECT_EQ(FirstLine(), 0);
    EXPECT_EQ(d::Sys().capture, 0) << "the release lets the bar go";
}

TEST_F(HelpViewer, TheWheelScrollsThreeLinesANotch) {
    Open(1);
    const Rect text = d::Find(text_)->rect;
    Event e;
    e.type = Event::Type::Wheel;
    e.x = text.left + 10;
    e.y = text.top + 10;
    e.wheel = -2;  // towards the user: down
    d::HandleEvent(e);
    Pump();
    EXPECT_EQ(FirstLine(), 6);
    // One notch the other way takes three lines off again, 6 - 3 = 3, so sign and step are both
    // checked.
    e.wheel = 1;
    d::HandleEvent(e);
    Pump();
    EXPECT_EQ(FirstLine(), 3);
    e.x = 5;  // over the desktop: nothing to scroll
    e.y = 470;
    d::HandleEvent(e);
    Pump();
    EXPECT_EQ(FirstLine(), 3);
}

TEST_F(HelpViewer, AShortTopicHasNoScrollBarAndKeysDoNothing) {
    Open(2);
    EXPECT_FALSE(d::Find(bar_)->visible);
    Key(VK_DOWN);
    Key(VK_END);
    EXPECT_EQ(FirstLine(), 0);
}

TEST_F(HelpViewer, BackReturnsToTheTopicShownBefore) {
    Open(1);
    EXPECT_FALSE(IsWindowEnabled(back_));
    Key(VK_DOWN);
    ASSERT_TRUE(WinHelp(0, DosPath().c_str(), HELP_CONTEXT, 2));
    Pump();
    EXPECT_EQ(TitleText(), "Short");
    ASSERT_TRUE(IsWindowEnabled(back_));
    ClickAt(d::Find(back_)->rect);
    EXPECT_EQ(TitleText(), "Two hundred lines");
    EXPECT_EQ(FirstLine(), 0) << "a topic shown again starts at its top";
    EXPECT_FALSE(IsWindowEnabled(back_)) << "nothing further back";
    Key(VK_DOWN);
    EXPECT_EQ(FirstLine(), 1) << "the window, not the button, keeps the keys";

    ASSERT_TRUE(WinHelp(0, DosPath().c_str(), HELP_CONTEXT, 2));
    Pump();
    ClickAt(d::Find(contents_)->rect);
    EXPECT_EQ(TitleText(), "Two hundred lines") << "Contents is the file's first topic";
    // Contents counts as a move, so the short topic is now the one to go back to. The letter B
    // below relies on this.
    EXPECT_TRUE(IsWindowEnabled(back_));

    // The buttons' letters, with or without Alt.
    Key('B');
    EXPECT_EQ(TitleText(), "Short");
    Event altC;
    altC.type = Event::Type::Key;
    altC.key.vk = 'C';
    altC.key.alt = true;
    d::HandleEvent(altC);
    Pump();
    EXPECT_EQ(TitleText(), "Two hundred lines");
    EXPECT_TRUE(IsWindow(help_));
}

TEST_F(HelpViewer, HistoryListsTheTopicsShownLatestFirst) {
    Open(1);
    EXPECT_FALSE(IsWindowEnabled(history_)) << "one topic is no history";
    ASSERT_TRUE(WinHelp(0, DosPath().c_str(), HELP_CONTEXT, 2));
    Pump();
    ASSERT_TRUE(IsWindowEnabled(history_));
    ClickAt(d::Find(history_)->rect);
    ASSERT_TRUE(d::SystemMenuOpen());
    const auto list = d::SystemMenuView();
    EXPECT_EQ(list.items, (std::vector<std::string>{"Short", "Two hundred lines"}));
    EXPECT_EQ(list.rect.top, d::Find(history_)->rect.bottom) << "under the button";
    // Past the 1-pixel edge, the 18 pixels of the first entry and half of the second: 28 pixels
    // below the top.
    const int row = list.rect.top + 1 + 18 + 9;  // the second entry
    Mouse(Event::Type::MouseDown, list.rect.left + 10, row);
    Mouse(Event::Type::MouseUp, list.rect.left + 10, row);
    EXPECT_FALSE(d::SystemMenuOpen());
    EXPECT_EQ(TitleText(), "Two hundred lines");
    // Picking from the list is a move like any other, so Back leads to the topic that was left.
    EXPECT_TRUE(IsWindowEnabled(back_));
    ClickAt(d::Find(back_)->rect);
    EXPECT_EQ(TitleText(), "Short");
}

TEST_F(HelpViewer, FileExitClosesTheWindow) {
    struct Case {
        const char* name;
        bool byMouse;
    };
    for (const Case c : {Case{"AltFThenEnter", false}, Case{"ClickFileThenExit", true}}) {
        SCOPED_TRACE(c.name);
        Open(1);
        const d::Window* w = d::Find(help_);
        ASSERT_NE(w->menu, 0);
        const auto titles = d::MenuBarRects(*w);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_LE(titles[0].bottom, d::ClientRect(*w).top) << "the bar lies above the client";
        if (c.byMouse) {
            ClickAt(titles[0]);
        } else {
            Event e;
            e.type = Event::Type::Key;
            e.key.vk = 'F';
            e.key.alt = true;
            d::HandleEvent(e);
            Pump();
        }
        ASSERT_TRUE(d::SystemMenuOpen());
        auto menu = d::SystemMenuView();
        EXPECT_EQ(menu.items, (std::vector<std::string>{"E&xit"}));
        EXPECT_EQ(win31::user::CurrentScene().windows.back().menuBarOpen, 0);
        if (c.byMouse) {
            ClickAt(
                {menu.rect.left + 2, menu.rect.top + 2, menu.rect.right - 2, menu.rect.top + 12});
        } else {
            Key(VK_RETURN);
        }
        EXPECT_FALSE(IsWindow(help_));
        EXPECT_FALSE(d::SystemMenuOpen());
        // Open runs again in the next round, and its check for a window must not pass on the
        // handle of the one just closed.
        help_ = 0;
    }
}

TEST_F(HelpViewer, EscClosesTheDropDownOnly) {
    Open(1);
    ClickAt(d::MenuBarRects(*d::Find(help_))[0]);
    ASSERT_TRUE(d::SystemMenuOpen());
    Key(VK_ESCAPE);
    EXPECT_FALSE(d::SystemMenuOpen());
    EXPECT_TRUE(IsWindow(help_));
    // The system menu is still the system menu.
    Event e;
    e.type = Event::Type::Key;
    e.key.vk = VK_SPACE;
    e.key.alt = true;
    d::HandleEvent(e);
    Pump();
    ASSERT_TRUE(d::SystemMenuOpen());
    // The File drop-down has a single entry, so a second one reading Move shows that Alt+Space
    // brought up the other menu.
    EXPECT_EQ(d::SystemMenuView().items.at(1), "&Move");
}

TEST_F(HelpViewer, TheTitleIsInTheBoldSystemFace) {
    Open(1);
    EXPECT_TRUE(d::Find(title_)->systemFont);
    EXPECT_FALSE(d::Find(text_)->systemFont);
}

}  // namespace
