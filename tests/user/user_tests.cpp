// Windows, painting, system commands, message boxes and the automation's pieces, in process.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>

#include "gdi/gdi.h"
#include "kernel/kernel.h"
#include "private/presenters.h"
#include "support/temp_drive.h"
#include "support/user_fixture.h"

namespace {

using namespace usertest;
using win31::display::Command;

// Returns the window rectangle as left, top, right, bottom in a vector, so that one EXPECT_EQ
// compares all four edges and prints them together when it fails.
std::vector<int> RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// Checks the conversion from dialog units to pixels against fixed numbers. Horizontal units are
// quarters of the base width and vertical units eighths of the base height, and the rectangles
// asserted here are in screen pixels, for the dialog as well as its control.
TEST_F(UserTest, TemplateGeometryInDialogUnits) {
    HWND dlg = MakeDialog(MainTemplate());
    ASSERT_NE(dlg, 0);
    EXPECT_EQ(RectOf(dlg), (std::vector<int>{86, 125, 461, 334}));
    EXPECT_EQ(RectOf(GetDlgItem(dlg, IDC_WORDBOX)), (std::vector<int>{109, 169, 327, 257}));
    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 369);
    EXPECT_EQ(client.bottom, 184);

    // Without DS_ABSALIGN the position counts from the owner's client area.
    auto child = MainTemplate();
    // The shared template carries DS_ABSALIGN, so the bit has to be cleared on this copy before
    // the position can depend on an owner.
    child.style &= ~uint32_t(DS_ABSALIGN);
    // Four horizontal units make one base width and eight vertical units one base height, so this
    // position comes out as 6 and 13 pixels.
    child.x = 4, child.y = 8;
    HWND owned = MakeDialog(child, dlg);
    // The owner's client area starts at (89, 146), which is 3 pixels in from its left edge at 86
    // and 21 down from its top edge at 125. The child lands one base unit further each way, at
    // (95, 159).
    EXPECT_EQ(RectOf(owned)[0], 89 + 6);
    EXPECT_EQ(RectOf(owned)[1], 146 + 13);
    // With no owner there is no client area to count from, so the same template lands at the bare
    // 6 and 13 pixels from the screen's corner.
    HWND unowned = MakeDialog(child);
    EXPECT_EQ(RectOf(unowned)[0], 6);
    EXPECT_EQ(RectOf(unowned)[1], 13);
}

// A failed lookup has to stop before any window exists. The recording procedure would leave a line
// for a message it logs, so an empty log together with a zero handle shows that creation did not
// get that far.
TEST_F(UserTest, MissingTemplateNeverCallsTheProcedure) {
    EXPECT_EQ(CreateDialog(kInstance, "NO SUCH DIALOG", 0, RecordingProc), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(UserTest, HiddenUntilShownAndUpdateWindowPaintsAtOnce) {
    HWND dlg = MakeDialog(MainTemplate());
    EXPECT_FALSE(IsWindowVisible(dlg));
    // Pumping a hidden dialog gives a premature WM_PAINT the chance to appear. The count of 0 is
    // therefore a result and not just a queue that nobody has looked at.
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 0);
    ShowWindow(dlg, SW_SHOWNORMAL);
    // Showing the window leaves its paint pending; it is delivered by UpdateWindow or by the
    // message loop.
    EXPECT_EQ(Paints(dlg), 0);
    UpdateWindow(dlg);
    EXPECT_EQ(Paints(dlg), 1);  // before UpdateWindow returned
    // Nothing has been invalidated since the first paint, so neither a second UpdateWindow nor a
    // run of the loop may add another.
    UpdateWindow(dlg);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 1);
    EXPECT_EQ(FocusedId(), IDC_ORDER);  // the first tab stop, once active
}

// A paint's write is on the screen before the disk is waited for, and on the disk before
// the task waits for input.
TEST_F(UserTest, APaintsWriteIsFlushedAfterItsFrameAndBeforeTheWait) {
    testdrive::TempDrive drive("user-tests");
    win31::kernel::ResetDrives();
    // Turns on the delayed writing that this test is about. It is process-wide state, so it is
    // switched off again below.
    win31::kernel::LetWritesWait();
    // Takes a snapshot of WIN.INI on the disk at each frame and each wait, then hands over to
    // FakePresenter. The order of the entries in seen, and the file text in each, show when the
    // write reached the disk.
    struct Recorder : FakePresenter {
        const testdrive::TempDrive* drive = nullptr;
        std::vector<std::string> seen;
        Event WaitEvent() override {
            // The file is read before the base class is called, so the entry records what was on
            // the disk when the wait began.
            seen.push_back("wait: " + drive->Read("WINDOWS/WIN.INI"));
            return FakePresenter::WaitEvent();
        }
        void Present(const win31::display::Scene& scene,
                     const win31::display::SceneRenderer& render) override {
            seen.push_back("frame: " + drive->Read("WINDOWS/WIN.INI"));
            FakePresenter::Present(scene, render);
        }
    } recorder;
    // Must come before the recorder is attached, because both overrides dereference this pointer
    // and it starts out null.
    recorder.drive = &drive;
    d::AttachPresenter(&recorder);
    // The file starts at used=3 and the paint writes 4, so each snapshot tells whether the write
    // had reached the disk by then.
    drive.Write("WINDOWS/WIN.INI", "[KLW]\r\nused=3\r\n");
    // The write happens inside WM_PAINT itself, before the frame for that paint is presented.
    // FALSE leaves the default handling of every message in place.
    log.answer = [](HWND, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_PAINT) WriteProfileString("KLW", "used", "4");
        return FALSE;
    };
    ShowMain();
    Event key;
    key.type = Event::Type::Key;
    key.key.vk = VK_TAB;
    // The queued key gives the wait something to return. Without it, GetMessage would have no
    // input to end on.
    recorder.input.push_back(key);
    MSG m;
    GetMessage(&m, 0, 0, 0);
    // Restores immediate writing and the drive state before the result is checked, so that later
    // tests in the process do not inherit them.
    win31::kernel::LetWritesWait(false);
    win31::kernel::ResetDrives();
    // The whole list is compared, so an extra frame or wait fails as surely as a wrong order. The
    // frame must still see 3 and the wait must already see 4.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"frame: [KLW]\r\nused=3\r\n",
                                                       "wait: [KLW]\r\nused=4\r\n"}));
}

// The changes here alter what is on the screen without involving the dialog procedure. The paint
// count must stay at the 1 that ShowMain left, while the new values can be read back at once.
TEST_F(UserTest, CaptionTextAndCheckChangesSendNoPaint) {
    HWND dlg = ShowMain();
    SetWindowText(dlg, "French Lumwick 1.1");
    SetDlgItemText(dlg, IDC_WORDBOX, "un mot");
    CheckDlgButton(dlg, IDC_STARTUP, 1);
    Click(dlg, IDC_STARTUP);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 1);
    char buf[32];
    GetWindowText(dlg, buf, sizeof buf);
    EXPECT_STREQ(buf, "French Lumwick 1.1");
    // The size includes the terminator, so 4 leaves room for three characters and "un mot" is cut
    // to "un " with its trailing space.
    GetDlgItemText(dlg, IDC_WORDBOX, buf, 4);
    EXPECT_STREQ(buf, "un ");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_STARTUP), 0u);  // ticked, then cleared by the click
}

TEST_F(UserTest, InvalidateRectPaintsTheDialogNotForAControl) {
    HWND dlg = ShowMain();
    // The control is repainted without its parent being told, so the count stays at the 1 from
    // ShowMain.
    InvalidateRect(GetDlgItem(dlg, IDC_WORDBOX), nullptr, TRUE);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 1);
    InvalidateRect(dlg, nullptr, TRUE);
    InvalidateRect(dlg, nullptr, TRUE);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 2);  // one WM_PAINT however often it was invalidated
}

// One row of the minimise table. paintsWhileMinimised counts the WM_PAINTs beyond the one ShowMain
// caused and before the restore.
struct MinimisedCase {
    const char* name;
    bool classIcon;
    int paintsWhileMinimised;
};

// Lets the test framework print a failing parameter by its name instead of as raw bytes. The other
// case types here have the same overload for the same reason.
void PrintTo(const MinimisedCase& c, std::ostream* os) { *os << c.name; }

class Minimised : public UserTest, public ::testing::WithParamInterface<MinimisedCase> {};

TEST_P(Minimised, PaintsOnlyWithoutAClassIcon) {
    HWND dlg = ShowMain();
    // The icon is set before the window is minimised, so that it already applies when the first
    // paint of the icon is decided.
    if (GetParam().classIcon) SetClassWord(dlg, GCW_HICON, 0x1234);
    ShowWindow(dlg, SW_MINIMIZE);
    Pump(dlg);
    // Asks for the icon to be drawn again after the minimise has been dealt with, which gives a
    // second occasion for a paint.
    Uncover(dlg);
    EXPECT_TRUE(IsIconic(dlg));
    EXPECT_EQ(GetActiveWindow(), dlg);
    // The 1 is the paint from ShowMain. Without a class icon the procedure draws the icon itself,
    // once for the minimise and once for the uncovering, which makes 3. With a class icon it is
    // not asked and the count stays at 1.
    EXPECT_EQ(Paints(dlg), 1 + GetParam().paintsWhileMinimised);
    // Restoring brings exactly one more paint in either case, so the totals become 4 and 2.
    ShowWindow(dlg, SW_RESTORE);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 2 + GetParam().paintsWhileMinimised);  // restored from the icon
}

// The icon's title has room for two lines of the dialog font under the icon, inside the
// desktop, so a word and its meaning need not be cut to the icon's width.
TEST_F(UserTest, IconTitleHoldsTwoLinesUnderTheIcon) {
    HWND dlg = ShowMain();
    ShowWindow(dlg, SW_MINIMIZE);
    Pump(dlg);
    const win31::display::Scene scene = win31::user::CurrentScene();
    // Fatal on a mismatch, because the next line indexes the first window.
    ASSERT_EQ(scene.windows.size(), 1u);
    const auto& w = scene.windows[0];
    ASSERT_TRUE(w.minimized);
    EXPECT_GE(w.iconTitle.top, w.rect.bottom);
    // The base unit's y is the height of one line of the dialog font, so twice that is the room
    // two lines need.
    EXPECT_GE(w.iconTitle.height(), 2 * win31::gdi::DialogBaseUnits().y);
    EXPECT_LE(w.iconTitle.bottom, scene.height);
}

INSTANTIATE_TEST_SUITE_P(Table, Minimised,
                         ::testing::Values(MinimisedCase{"WithClassIcon", true, 0},
                                           MinimisedCase{"WithoutClassIcon", false, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// Logs each WM_PAINT with its window's handle, which lets Paints count it, and then passes the
// message on. DefWindowProc marks the window as painted; without that the same WM_PAINT would come
// back again and again. The gLog check covers messages that arrive while no log is set.
LRESULT CALLBACK PlainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT && gLog) gLog->lines.push_back("paint " + std::to_string(h));
    return DefWindowProc(h, m, w, l);
}

struct CoverCase {
    const char* name;
    bool destroy;  // else hidden
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class Uncovering : public UserTest, public ::testing::WithParamInterface<CoverCase> {};

// Three windows with known overlaps separate what was covered from what was not. Over spans 50 to
// 150 both ways, so it hides the part of Left from (50, 50) to (150, 100) and does not touch
// Right, which starts at x = 300.
TEST_P(Uncovering, RepaintsExactlyTheWindowsThatWereCovered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = "TESTPLAIN";
    ASSERT_TRUE(RegisterClass(&wc));
    // The class was registered as TESTPLAIN and is asked for as TestPlain, so this also relies on
    // class names ignoring case.
    HWND left = CreateWindow("TestPlain", "Left", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200,
                             100, 0, 0, kInstance, nullptr);
    HWND right = CreateWindow("TestPlain", "Right", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 0, 200,
                              100, 0, 0, kInstance, nullptr);
    HWND over = CreateWindow("TestPlain", "Over", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 100,
                             100, 0, 0, kInstance, nullptr);
    // Lets the first paints of all three windows through and then empties the log, so that the
    // counts below belong to the uncovering alone.
    Pump(0);
    log.lines.clear();
    if (GetParam().destroy) DestroyWindow(over);
    else ShowWindow(over, SW_HIDE);
    Pump(0);
    EXPECT_EQ(Paints(left), 1);
    // Right becomes active but no part of it was hidden, so activation alone must not make it
    // paint.
    EXPECT_EQ(Paints(right), 0);
    EXPECT_EQ(Paints(over), 0);
    EXPECT_EQ(GetActiveWindow(), right);  // the topmost window left takes over
}

INSTANTIATE_TEST_SUITE_P(Table, Uncovering,
                         ::testing::Values(CoverCase{"Destroyed", true},
                                           CoverCase{"Hidden", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UserTest, DestroyReachesTheProcedureWhileControlsExist) {
    HWND dlg = ShowMain();
    CheckDlgButton(dlg, IDC_STARTUP, 1);
    // Taken while the dialog is alive, because afterwards there is no dialog left to look the
    // control up in.
    HWND word = GetDlgItem(dlg, IDC_WORDBOX);
    ASSERT_TRUE(DestroyWindow(dlg));
    // The fixture's procedure reads the check box and the word box while it handles the destroy
    // message. Both must still answer then, so the controls may go only after the procedure has
    // returned.
    EXPECT_EQ(log.Count("destroy checked=1 word=present"), 1);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(word));
    // A second destroy of the same handle reports failure, and it does not reach some other
    // window.
    EXPECT_FALSE(DestroyWindow(dlg));
    EXPECT_EQ(GetActiveWindow(), 0);
    // A new window never takes a handle that was just in use.
    HWND again = MakeDialog(MainTemplate());
    EXPECT_NE(again, dlg);
    EXPECT_NE(GetDlgItem(again, IDC_WORDBOX), word);
}

// The window disappears while its own WM_COMMAND is still being handled. The code that delivered
// the click has to survive returning to a dialog that no longer exists, and the quit code posted
// from WM_DESTROY must still arrive.
TEST_F(UserTest, ProcedureDestroyingItsDialogFromAClick) {
    HWND dlg = ShowMain();
    log.answer = [](HWND h, UINT m, WPARAM w, LPARAM) -> BOOL {
        if (m == WM_COMMAND && w == IDC_EXIT) DestroyWindow(h);
        if (m == WM_DESTROY) PostQuitMessage(5);
        return FALSE;
    };
    Click(dlg, IDC_EXIT);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(quitCode, 5);
}

// One row of the system command table: the command, the state it starts from, what the dialog
// procedure answers to WM_SYSCOMMAND, and the state expected afterwards. A nonzero answer means
// handled, so the default action must not run.
struct SysCase {
    const char* name;
    WPARAM command;
    bool startMinimised;
    BOOL answer;
    bool minimisedAfter;
    int cancels;  // WM_COMMAND IDCANCEL without a control
    bool menuOpen;
};

void PrintTo(const SysCase& c, std::ostream* os) { *os << c.name; }

class SysCommands : public UserTest, public ::testing::WithParamInterface<SysCase> {};

TEST_P(SysCommands, DefaultRunsOnlyAfterZero) {
    const auto& c = GetParam();
    HWND dlg = ShowMain();
    if (c.startMinimised) ShowWindow(dlg, SW_MINIMIZE);
    // The starting state is settled before the answer is installed, so the only command that
    // answer applies to is the one posted below.
    Pump(dlg);
    // Other messages still get FALSE. This matters for Close, whose default action sends a
    // WM_COMMAND that must be seen as unhandled.
    log.answer = [answer = c.answer](HWND, UINT m, WPARAM, LPARAM) -> BOOL {
        return m == WM_SYSCOMMAND ? answer : FALSE;
    };
    PostMessage(dlg, WM_SYSCOMMAND, c.command, 0);
    Pump(dlg);
    // The procedure is asked exactly once whatever it answers; the answer decides only what
    // follows.
    EXPECT_EQ(log.Count("syscommand " + std::to_string(c.command)), 1);
    EXPECT_EQ(bool(IsIconic(dlg)), c.minimisedAfter);
    EXPECT_EQ(log.Count("command 2 nocontrol"), c.cancels);
    EXPECT_EQ(d::SystemMenuOpen(), c.menuOpen);
    EXPECT_TRUE(IsWindow(dlg));  // Close on a dialog becomes Cancel, which it ignores
}

// The rows come in pairs that differ in the answer. Minimize with 0 ends as an icon and with 1
// stays open; Restore starts as an icon, so with 1 it remains one; Close with 0 yields one Cancel
// and with 1 none.
INSTANTIATE_TEST_SUITE_P(
    Table, SysCommands,
    ::testing::Values(SysCase{"MinimizeZero", SC_MINIMIZE, false, 0, true, 0, false},
                      SysCase{"MinimizeOne", SC_MINIMIZE, false, 1, false, 0, false},
                      SysCase{"RestoreZero", SC_RESTORE, true, 0, false, 0, false},
                      SysCase{"RestoreOne", SC_RESTORE, true, 1, true, 0, false},
                      SysCase{"CloseZero", SC_CLOSE, false, 0, false, 1, false},
                      SysCase{"CloseOne", SC_CLOSE, false, 1, false, 0, false},
                      SysCase{"KeyMenuZero", SC_KEYMENU, false, 0, false, 0, true},
                      SysCase{"KeyMenuOne", SC_KEYMENU, false, 1, false, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

// WM_CLOSE is sent directly here, without a system command before it, and still has to end as the
// same WM_COMMAND with IDCANCEL, which is 2, and no control handle.
TEST_F(UserTest, WmCloseBecomesCancelWithoutControl) {
    HWND dlg = ShowMain();
    SendMessage(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(log.Count("command 2 nocontrol"), 1);
}

TEST_F(UserTest, SystemMenuFromTheKeyboard) {
    HWND dlg = ShowMain();
    Press(dlg, VK_SPACE, false, true);
    ASSERT_TRUE(d::SystemMenuOpen());
    auto menu = d::SystemMenuView();
    // Empty strings are the separators. They take up positions like the items do, so Minimize is
    // at 3 and Close at 6 in all the indices below.
    EXPECT_EQ(menu.items,
              (std::vector<std::string>{"&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "",
                                        "&Close\tAlt+F4", "", "S&witch To...\tCtrl+Esc"}));
    // With the window open and of fixed size, Move, Minimize and Close can be chosen. Separators
    // count as disabled, which lets the arrow keys skip them by the same test as greyed items.
    EXPECT_EQ(menu.enabled,
              (std::vector<bool>{false, true, false, true, false, false, true, false, false}));
    // Restore at 0 is greyed, so the highlight starts on the first item that can be chosen.
    EXPECT_EQ(menu.highlighted, 1);
    Press(dlg, VK_DOWN);  // over the greyed Size
    EXPECT_EQ(d::SystemMenuView().highlighted, 3);
    Press(dlg, VK_RETURN);
    EXPECT_FALSE(d::SystemMenuOpen());
    EXPECT_TRUE(IsIconic(dlg));
    Press(dlg, VK_SPACE, false, true);
    // As an icon the window can be restored, so the flags have to be worked out anew each time the
    // menu opens.
    EXPECT_TRUE(d::SystemMenuView().enabled[0]);
    Press(dlg, 'r');  // letters of the items, either case
    Press(dlg, 'R');
    EXPECT_FALSE(IsIconic(dlg));
    Press(dlg, VK_SPACE, false, true);
    Press(dlg, VK_ESCAPE);
    EXPECT_FALSE(d::SystemMenuOpen());
    EXPECT_EQ(log.Count("command 2 nocontrol"), 0);  // Esc closed the menu, nothing else
    // Comes after the Cancel count above, because this Close would itself turn into a Cancel and
    // spoil that check.
    Press(dlg, VK_F4, false, true);
    EXPECT_EQ(log.Count("syscommand " + std::to_string(SC_CLOSE)), 1);
}

// A title's letter follows the one mnemonic rule: "&&" is an ampersand, not a mnemonic.
TEST_F(UserTest, MenuBarLettersSkipDoubledAmpersands) {
    // letter is the key tried against title, and opens says whether it should bring the popup
    // down. In "&&Tools &Go" the pair is skipped as a literal ampersand, so G is the mnemonic and
    // T is not.
    struct Case {
        const char* name;
        const char* title;
        char letter;
        bool opens;
    };
    const Case cases[] = {
        {"the letter after the single ampersand", "&&Tools &Go", 'g', true},
        {"not the letter after the doubled one", "&&Tools &Go", 'T', false},
        {"an ampersand is no letter", "&&Tools &Go", '&', false},
        {"a plain title", "&File", 'F', true},
        {"only doubled ampersands: none", "Fish &&Chips", 'C', false},
    };
    HWND dlg = ShowMain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own bar and popup, so no title or open state carries over to the
        // next.
        HMENU bar = CreateMenu(), popup = CreatePopupMenu();
        AppendMenu(popup, MF_STRING, 7, "&Item");
        // With MF_POPUP the item's id parameter carries the popup's handle, hence the cast.
        AppendMenu(bar, MF_POPUP, UINT(popup), c.title);
        ASSERT_TRUE(SetMenu(dlg, bar));
        EXPECT_EQ(d::MenuBarLetter(dlg, c.letter), c.opens);
        // SystemMenuOpen also reports a popup opened from the menu bar, so it confirms that the
        // returned value matches what really happened.
        EXPECT_EQ(d::SystemMenuOpen(), c.opens);
        // The popup is closed and the bar detached before the menus are destroyed, so the window
        // is not left showing or holding a dead handle. Destroying the bar takes its popup with
        // it.
        if (d::SystemMenuOpen()) d::CloseSystemMenu();
        SetMenu(dlg, 0);
        DestroyMenu(bar);
    }
}

// Follows the mouse through press, drag and release on a button, then on the caption's minimise
// box and on the icon. The steps build on one another: the icon part needs the minimise box to
// have worked.
TEST_F(UserTest, MouseOnButtonsCaptionAndIcon) {
    HWND dlg = ShowMain();
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, IDC_NEXT), &r);
    Mouse(dlg, Event::Type::MouseDown, r.left + 2, r.top + 2);
    EXPECT_TRUE(d::Find(GetDlgItem(dlg, IDC_NEXT))->pressed);
    EXPECT_EQ(FocusedId(), IDC_NEXT);
    // The button keeps receiving the mouse after the press, so moving 40 pixels past its edge lets
    // it spring back although the mouse button is still down.
    Mouse(dlg, Event::Type::MouseMove, r.right + 40, r.top + 2);
    EXPECT_FALSE(d::Find(GetDlgItem(dlg, IDC_NEXT))->pressed);
    Mouse(dlg, Event::Type::MouseUp, r.right + 40, r.top + 2);
    EXPECT_EQ(log.Count("command 103 control"), 0);  // released outside: no click
    // This release is one pixel away from the press but still inside the button, so it counts as a
    // click.
    Mouse(dlg, Event::Type::MouseDown, r.left + 2, r.top + 2);
    Mouse(dlg, Event::Type::MouseUp, r.left + 3, r.top + 3);
    EXPECT_EQ(log.Count("command 103 control"), 1);

    // The minimise box, then a double click on the icon.
    const int boxX = 461 - 3 - 5, boxY = 125 + 3 + 5;
    Mouse(dlg, Event::Type::MouseDown, boxX, boxY);
    Mouse(dlg, Event::Type::MouseUp, boxX, boxY);
    ASSERT_TRUE(IsIconic(dlg));
    RECT icon{};
    // While the window is minimised its rectangle is the icon's, so the later clicks are placed
    // from this one.
    GetWindowRect(dlg, &icon);
    EXPECT_EQ(icon.bottom - icon.top, 32);
    Mouse(dlg, Event::Type::MouseDown, icon.left + 4, icon.top + 4);
    // The press alone opens the menu on an icon. The double click that follows must close it again
    // as well as restore the window.
    EXPECT_TRUE(d::SystemMenuOpen());
    Mouse(dlg, Event::Type::MouseUp, icon.left + 4, icon.top + 4);
    Mouse(dlg, Event::Type::DoubleClick, icon.left + 4, icon.top + 4);
    Mouse(dlg, Event::Type::MouseUp, icon.left + 4, icon.top + 4);
    EXPECT_FALSE(IsIconic(dlg));
    EXPECT_FALSE(d::SystemMenuOpen());
}

TEST_F(UserTest, SystemMenuWithTheMouse) {
    HWND dlg = ShowMain();
    // The system menu box sits at the other end of the caption, so the offsets are added to the
    // left edge at 86, giving (94, 133).
    const int boxX = 86 + 3 + 5, boxY = 125 + 3 + 5;
    Mouse(dlg, Event::Type::MouseDown, boxX, boxY);
    Mouse(dlg, Event::Type::MouseUp, boxX, boxY);
    ASSERT_TRUE(d::SystemMenuOpen());  // the release of the opening click keeps it open
    const auto menu = d::SystemMenuView();
    // One pixel of border and half of an 18 pixel row reach the middle of the first item, at top +
    // 10. Minimize is the item at index 3, so its middle is 54 pixels lower, at top + 64.
    const int restoreY = menu.rect.top + 1 + 9, minimizeY = restoreY + 3 * 18;
    Mouse(dlg, Event::Type::MouseDown, menu.rect.left + 10, restoreY);  // greyed: nothing
    Mouse(dlg, Event::Type::MouseUp, menu.rect.left + 10, restoreY);
    EXPECT_TRUE(d::SystemMenuOpen());
    Mouse(dlg, Event::Type::MouseDown, menu.rect.left + 10, minimizeY);
    Mouse(dlg, Event::Type::MouseUp, menu.rect.left + 10, minimizeY);
    EXPECT_FALSE(d::SystemMenuOpen());
    EXPECT_TRUE(IsIconic(dlg));
    // The box is clicked at its old place below, so the window has to be back at its full position
    // first.
    ShowWindow(dlg, SW_RESTORE);
    // A double click on the box is Close; a click elsewhere only closes the menu.
    Mouse(dlg, Event::Type::MouseDown, boxX, boxY);
    Mouse(dlg, Event::Type::MouseUp, boxX, boxY);
    // This point lies outside the dialog, which spans 86 to 461 across and 125 to 334 down.
    Mouse(dlg, Event::Type::MouseDown, 600, 20);
    EXPECT_FALSE(d::SystemMenuOpen());
    // A real double click arrives as a press, a release and then the double click. The first two
    // open the menu, and the third has to close the window instead of acting on that menu.
    Mouse(dlg, Event::Type::MouseDown, boxX, boxY);
    Mouse(dlg, Event::Type::MouseUp, boxX, boxY);
    Mouse(dlg, Event::Type::DoubleClick, boxX, boxY);
    // Exactly one Close shows that the single clicks on the box and the click elsewhere sent none.
    EXPECT_EQ(log.Count("syscommand " + std::to_string(SC_CLOSE)), 1);
    EXPECT_EQ(log.Count("command 2 nocontrol"), 1);
}

TEST_F(UserTest, ClickActivatesAnInactiveWindow) {
    HWND first = ShowMain();
    auto t = MainTemplate();
    // At the screen's corner the second dialog, 375 by 209 pixels like the first, covers the first
    // from (86, 125) to (375, 209).
    t.x = 0, t.y = 0;
    HWND second = MakeDialog(t);
    ShowWindow(second, SW_SHOWNORMAL);
    Pump(second);
    ASSERT_EQ(GetActiveWindow(), second);
    // Taken after the second dialog has settled, so that the difference below comes from the click
    // alone.
    const int paintsBefore = Paints(first);
    Mouse(first, Event::Type::MouseDown, 455, 320);  // a part of the first the second leaves free
    Mouse(first, Event::Type::MouseUp, 455, 320);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(Paints(first), paintsBefore + 1);  // the part the second covered shows again
    // The second dialog is now partly covered, but being covered is no reason to paint.
    EXPECT_EQ(Paints(second), 1);
}

struct BoxCase {
    const char* name;
    Event input;
};

Event KeyEvent(uint16_t vk, bool alt = false) {
    Event e;
    e.type = Event::Type::Key;
    e.key.vk = vk;
    e.key.alt = alt;
    return e;
}

// Builds a click the way an automation command gives it, by control id, so it passes through no
// mouse coordinates.
Event ClickEvent(int id) {
    Event e;
    e.type = Event::Type::Command;
    e.command.type = Command::Type::Click;
    e.command.id = id;
    return e;
}

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxes : public UserTest, public ::testing::WithParamInterface<BoxCase> {};

// Each row answers the box in a different way and must end in the same IDOK. The frame drawn while
// the box was up is then examined, and after that the state of its owner.
TEST_P(MessageBoxes, ModalLoopEndsWithOk) {
    HWND dlg = ShowMain();
    Pump(dlg);
    // Queued beforehand, because MessageBox runs its own loop and does not return until something
    // has answered it.
    presenter.input.push_back(GetParam().input);
    EXPECT_EQ(MessageBox(dlg, "Ctl3dv2.dll is needed", "French LW Message", MB_ICONEXCLAMATION),
              IDOK);
    // The box is gone by now; the presenter still holds the last frame it was given, with the
    // owner at the back and the box on top.
    const auto& scene = presenter.lastScene;
    ASSERT_EQ(scene.windows.size(), 2u);
    const auto& box = scene.windows.back();
    EXPECT_EQ(box.kind, win31::display::WindowKind::MessageBox);
    EXPECT_EQ(box.caption, "French LW Message");
    // The box is centred on the 640 by 480 screen and not on its owner, whose centre lies
    // elsewhere.
    EXPECT_EQ((box.rect.left + box.rect.right) / 2, 320);
    EXPECT_EQ((box.rect.top + box.rect.bottom) / 2, 240);
    // Both start as false, so a control that is absent from the box fails the test just as a wrong
    // one does.
    bool ok = false, sign = false;
    for (auto& c : box.controls) {
        if (c.id == 1) ok = c.focused && c.isDefault && c.text == "OK";
        if (c.cls == "STATIC" && c.kind == win31::display::ControlKind::Icon)
            sign = c.messageIcon == win31::display::MessageIcon::Exclamation && c.id == -1;
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sign);
    Pump(dlg);
    EXPECT_EQ(Paints(dlg), 2);  // uncovered when the box went
    // Closing the box has to undo everything it did to its owner: activation, the control that had
    // the focus, and the disabling that made it modal.
    EXPECT_EQ(GetActiveWindow(), dlg);
    EXPECT_EQ(FocusedId(), IDC_ORDER);
    EXPECT_TRUE(IsWindowEnabled(dlg));
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxes,
                         ::testing::Values(BoxCase{"Enter", KeyEvent(VK_RETURN)},
                                           BoxCase{"Esc", KeyEvent(VK_ESCAPE)},
                                           BoxCase{"Space", KeyEvent(VK_SPACE)},
                                           BoxCase{"AltF4", KeyEvent(VK_F4, true)},
                                           BoxCase{"ClickOk", ClickEvent(1)}),
                         [](const auto& p) { return std::string(p.param.name); });

// The quit is already pending when the box opens and no input is queued. The box must end by
// itself and put the quit back with its code, or the program's own loop would not learn that it
// should stop.
TEST_F(UserTest, MessageBoxKeepsTheQuitMessageForTheOuterLoop) {
    PostQuitMessage(4);
    EXPECT_EQ(MessageBox(0, "text", "caption", MB_OK), IDOK);
    MSG m;
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.wParam, 4);
}

TEST_F(UserTest, DumpFieldsInOrder) {
    HWND dlg = ShowMain();
    std::string dump = d::DumpJson();
    // Searching backwards from position 0 can match only at the start, so this compares a prefix.
    // The order of the fields is part of the check because the text is compared as it stands.
    EXPECT_EQ(
        dump.rfind(
            "{\"event\":\"dump\",\"windows\":[{\"caption\":\"Lumwick 1.1\",\"minimized\":false,"
            "\"look\":\"plain\",\"rect\":[86,125,461,334],\"controls\":[{\"id\":102,"
            "\"class\":\"BUTTON\",\"text\":\"&Order Registered Version\",\"checked\":0,"
            "\"focus\":true,\"enabled\":true,\"rect\":[",
            0),
        0u)
        << dump;
    // The text is converted to UTF-8: the first pair of bytes is an accented e, and the last three
    // are the replacement character, written for a byte that has no Windows-1252 meaning.
    EXPECT_NE(dump.find("{\"id\":-1,\"class\":\"STATIC\",\"text\":\"Caf\xc3\xa9 \xef\xbf\xbd\""),
              std::string::npos);
    EXPECT_NE(dump.find("{\"id\":104,\"class\":\"EDIT\",\"text\":\"No word loaded\",\"checked\":0,"
                        "\"focus\":false,\"enabled\":false,\"rect\":[109,169,327,257]}"),
              std::string::npos);
    ShowWindow(dlg, SW_MINIMIZE);
    dump = d::DumpJson();
    // The rectangle in the dump is now the icon's, 32 pixels each way.
    EXPECT_NE(dump.find("\"minimized\":true,\"look\":\"plain\",\"rect\":[24,408,56,440]"),
              std::string::npos)
        << dump;
}

// The look is fixed when a window is created. Changing or clearing it for the instance affects
// later windows only, so the middle dialog keeps its own while its neighbours stay plain.
TEST_F(UserTest, LookOfTheInstanceAtCreation) {
    // Static, so that the pointer given to the instance stays valid however long it is held.
    static const Win31Look look{"3d", nullptr};
    HWND plain = MakeDialog(MainTemplate());
    Win31SetInstanceLook(kInstance, &look);
    HWND threeD = MakeDialog(MainTemplate());
    Win31SetInstanceLook(kInstance, nullptr);
    HWND after = MakeDialog(MainTemplate());
    for (HWND h : {plain, threeD, after}) ShowWindow(h, SW_SHOWNA);
    // Keyed by handle, so the comparison does not depend on the stacking order of the three
    // windows.
    std::map<HWND, std::string> looks;
    for (auto& w : win31::user::CurrentScene().windows) looks[w.hwnd] = w.look;
    EXPECT_EQ(looks,
              (std::map<HWND, std::string>{{plain, "plain"}, {threeD, "3d"}, {after, "plain"}}));
}

TEST_F(UserTest, LoadIconOfAMissingNameIsNull) {
    EXPECT_EQ(LoadIcon(kInstance, "NO_SUCH_ICON"), 0);
}

// The program's code cannot unwind, so a failure inside the window system comes back as
// the entry's failure value.
LRESULT CALLBACK FailingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Fails on this one message only, so the messages sent during creation take the default path
    // and the window can be made.
    if (m == WM_USER) throw std::bad_alloc();
    return DefWindowProc(h, m, w, l);
}

// Fails in the wait and nowhere else; Present does nothing, so drawing cannot be the source of the
// failure.
class FailingPresenter : public win31::display::Presenter {
public:
    std::string_view Name() const override { return "failing"; }
    Event WaitEvent() override { throw std::bad_alloc(); }
    void Present(const win31::display::Scene&, const win31::display::SceneRenderer&) override {}
};

struct EdgeCase {
    const char* name;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    // It gets the window of the failing procedure and returns the API call's result.
    LRESULT (*call)(HWND failing);
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ApiEdge : public UserTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ApiEdge, FailureInsideComesBackAsTheFailureValue) {
    WNDCLASS wc{};
    wc.lpfnWndProc = FailingProc;
    wc.lpszClassName = "TESTFAILING";
    ASSERT_TRUE(RegisterClass(&wc));
    // Created without WS_VISIBLE, so painting plays no part in the test.
    HWND h = CreateWindow("TestFailing", "Failing", WS_POPUP | WS_CAPTION, 0, 0, 100, 100, 0, 0,
                          kInstance, nullptr);
    ASSERT_TRUE(h);
    // Starts at a value that no row expects, so a call that throws and leaves it unassigned fails
    // the second check too.
    LRESULT result = -1;
    EXPECT_NO_THROW(result = GetParam().call(h));
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ApiEdge,
                         ::testing::Values(EdgeCase{"SendMessageToAFailingProcedure",
                                                    [](HWND h) -> LRESULT {
                                                        return SendMessage(h, WM_USER, 0, 0);
                                                    }},
                                           EdgeCase{"DispatchMessageToAFailingProcedure",
                                                    [](HWND h) -> LRESULT {
                                                        MSG m{};
                                                        m.hwnd = h;
                                                        m.message = WM_USER;
                                                        return DispatchMessage(&m);
                                                    }},
                                           EdgeCase{"GetMessageWhileThePresenterFails",
                                                    [](HWND) -> LRESULT {
                                                        FailingPresenter failing;
                                                        d::AttachPresenter(&failing);
                                                        MSG m{};
                                                        // The queue is empty, so GetMessage has to ask the
                                                        // presenter, which throws. The failure value is the
                                                        // same 0 that a quit gives, so an ordinary message
                                                        // loop would end.
                                                        const BOOL got = GetMessage(&m, 0, 0, 0);
                                                        // The presenter is local to this lambda and has to
                                                        // be detached before it goes out of scope.
                                                        d::AttachPresenter(nullptr);
                                                        return got;
                                                    }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JsonText, Windows1252AsUtf8) {
    using win31::display::JsonString;
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"quote\" back\\", "\"quote\\\" back\\\\\""},
        {"Caf\xe9", "\"Caf\xc3\xa9\""},
        {"\x80uro", "\"\xe2\x82\xacuro\""},
        {"\x81\x8d\x8f\x90\x9d",
         "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\x9f\xff", "\"\xc5\xb8\xc3\xbf\""},
        {"tab\tline\r\n\x01", "\"tab\\tline\\r\\n\\u0001\""},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out) << in;
}

// The transcript's lines are read by tools outside, byte for byte.  The transcript is
// chosen once a process, so the lines are written by a fresh one.
TEST(AutomationEvents, EachIsWrittenByteForByte) {
    namespace d = win31::display;
    struct Case {
        const char* name;
        std::function<void()> emit;
        std::string line;
    };
    // The numbers are written in decimal and at full width: 0x1030 appears as 4144, 0x0101 as 257,
    // and the largest 32-bit value as 4294967295, not -1. An exit code keeps its sign.
    const Case cases[] = {
        {"error", [] { d::EmitError("click \"9\"", "no control 9"); },
         "{\"event\":\"error\",\"command\":\"click \\\"9\\\"\",\"reason\":\"no control 9\"}"},
        {"error without a command", [] { d::EmitError("", "cannot open the script /x"); },
         "{\"event\":\"error\",\"command\":\"\",\"reason\":\"cannot open the script /x\"}"},
        {"caption in Windows-1252", [] { d::EmitCaption("Caf\xe9"); },
         "{\"event\":\"caption\",\"text\":\"Caf\xc3\xa9\"}"},
        {"messagebox", [] { d::EmitMessageBox("Title", "Line\none", 0x1030); },
         "{\"event\":\"messagebox\",\"caption\":\"Title\",\"text\":\"Line\\none\",\"style\":4144}"},
        {"help with the widest data", [] { d::EmitHelp("LUMWICK.HLP", 0x0101, 0xFFFFFFFFu); },
         "{\"event\":\"help\",\"file\":\"LUMWICK.HLP\",\"command\":257,\"data\":4294967295}"},
        {"session-end", [] { d::EmitSessionEnd(); }, "{\"event\":\"session-end\"}"},
        {"exit", [] { d::EmitExit(7); }, "{\"event\":\"exit\",\"code\":7}"},
        {"exit with a negative code", [] { d::EmitExit(-1); }, "{\"event\":\"exit\",\"code\":-1}"},
        {"dump of an empty desktop", [] { d::EmitDump(d::Scene{}); },
         "{\"event\":\"dump\",\"windows\":[]}"},
    };
    // In this style the child runs the test program afresh instead of just forking, so no
    // transcript has been chosen yet when the variable is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string name =
                (std::filesystem::temp_directory_path() / "user-events-XXXXXX").string();
            char* path = name.data();
            int fd = mkstemp(path);
            if (fd < 0) _exit(2);
            close(fd);
            setenv("WIN31_TRANSCRIPT", path, 1);
            for (const Case& c : cases) c.emit();
            std::ifstream in(path, std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            unlink(path);
            int failed = 0;
            size_t at = 0;
            for (const Case& c : cases) {
                const size_t end = got.find('\n', at);
                // A last line without a newline is taken to the end of the text. When lines are
                // missing this gives an empty string, which matches no case.
                const std::string line = got.substr(at, end == std::string::npos ? end : end - at);
                if (line != c.line) {
                    std::fprintf(stderr, "%s: got %s, wanted %s\n", c.name, line.c_str(),
                                 c.line.c_str());
                    // Noted without stopping, so that one run reports every line that differs.
                    failed = 1;
                }
                // Steps over the newline to the next line's start. Text left over after the last
                // case leaves this short of the end, which the check after the loop counts as a
                // failure.
                at = end == std::string::npos ? got.size() : end + 1;
            }
            if (at != got.size()) failed = 1;
            _exit(failed);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HeadlessScript, CommandsCommentsAndErrors) {
    std::string name = (std::filesystem::temp_directory_path() / "user-script-XXXXXX").string();
    // mkstemp fills in the name in place, so it needs this writable buffer, and path stays valid
    // as long as name is unchanged.
    char* path = name.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Nine of these lines are good commands. The comment and the blank line yield nothing, and
    // five are rejected without ending the script: the click on x, the Meta key, maximize, dance,
    // and dump with an extra word.
    const std::string script =
        "# a comment\n\n  dump  \nclick 105\nclick -1\nclick x\nkey Alt+n\nkey shift+TAB\n"
        "key Meta+Q\nsyscommand MINIMIZE\nsyscommand maximize\nuncover # why\n"
        "screenshot shots/a#1.png\ndance\ndump extra\nkey Enter";
    ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    auto p = win31::display::MakeHeadlessPresenter(path);
    std::vector<Event> got;
    for (;;) {
        Event e = p->WaitEvent();
        // The presenter reports the end of the script as this event, which is what ends the loop.
        if (e.type == Event::Type::EndSession) break;
        got.push_back(e);
    }
    unlink(path);
    // Fatal on a mismatch, because the checks below index up to 8.
    ASSERT_EQ(got.size(), 9u);
    using T = Command::Type;
    EXPECT_EQ(got[0].command.type, T::Dump);
    EXPECT_EQ(got[1].command.type, T::Click);
    EXPECT_EQ(got[1].command.id, 105);
    EXPECT_EQ(got[2].command.id, -1);
    EXPECT_EQ(got[3].command.type, T::Key);
    // The script says n in lower case, and the key comes out as the capital letter that virtual
    // key codes use.
    EXPECT_EQ(got[3].command.key.vk, 'N');
    EXPECT_TRUE(got[3].command.key.alt);
    EXPECT_EQ(got[4].command.key.vk, VK_TAB);
    EXPECT_TRUE(got[4].command.key.shift);
    EXPECT_EQ(got[5].command.type, T::SysCommand);
    // Written in capitals in the script and handed on in lower case.
    EXPECT_EQ(got[5].command.arg, "minimize");
    EXPECT_EQ(got[6].command.type, T::Uncover);
    EXPECT_EQ(got[7].command.type, T::Screenshot);
    // A # inside a word belongs to the word, while the one after a space on the uncover line
    // starts a comment.
    EXPECT_EQ(got[7].command.arg, "shots/a#1.png");
    EXPECT_EQ(got[8].command.key.vk, VK_RETURN);  // a last line without its newline
}

}  // namespace
