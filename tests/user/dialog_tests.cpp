// The dialog keyboard interface on the program's main dialog: one row a key sequence.
#include "support/user_fixture.h"

namespace {

using namespace usertest;

struct K {
    uint16_t vk;
    bool shift = false, alt = false;
};
constexpr K Tab{VK_TAB}, ShiftTab{VK_TAB, true}, Enter{VK_RETURN}, Esc{VK_ESCAPE}, Space{VK_SPACE};
// The code of a letter key is its capital's ASCII code, so these two need capitals: 's' is 0x73,
// which is VK_F4, not the S key.
constexpr K Alt(char c) { return K{uint16_t(c), false, true}; }
constexpr K Letter(char c) { return K{uint16_t(c)}; }

struct KeyCase {
    // This also becomes part of the test's name through the generator at the end of the table, so
    // it may hold only letters, digits and underscores, and two rows can't share one.
    const char* name;
    std::vector<K> keys;
    int focus;                          // id of the control with the focus afterwards
    std::vector<std::string> commands;  // WM_COMMAND the procedure got, in order
    int checked;                        // the check box IDC_STARTUP afterwards
};

// gtest finds this by its argument's type and prints the row's name in messages instead of the
// bytes of the structure.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// UserTest supplies the windows and the message log, WithParamInterface the row; TEST_P needs both
// in one class.
class Keyboard : public UserTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keyboard, MainDialog) {
    const auto& c = GetParam();
    auto t = MainTemplate();
    // A disabled tab stop between the buttons: neither Tab nor its letter reach it.
    t.items.push_back(Item(107, "BUTTON", "&Disabled", 175, 61, 60, 14,
                           BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED));
    HWND dlg = MakeDialog(t);
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
    // The keys go in one after another without a reset, so a later key acts on the focus and the
    // tick that the earlier ones left.
    for (const K& k : c.keys) Press(dlg, k.vk, k.shift, k.alt);
    std::vector<std::string> commands;
    // Keeps the lines that begin with "command " and cuts off those 8 characters: "command 103
    // control" becomes "103 control". Matching only at position 0 leaves "syscommand" lines out.
    for (auto& l : log.lines)
        if (l.rfind("command ", 0) == 0) commands.push_back(l.substr(8));
    EXPECT_EQ(FocusedId(), c.focus);
    EXPECT_EQ(commands, c.commands);
    // The tick must agree with the commands: three presses of Space send three commands and go 0,
    // 1, 0, 1.
    EXPECT_EQ(int(IsDlgButtonChecked(dlg, IDC_STARTUP)), c.checked);
    EXPECT_EQ(Paints(dlg), 1);  // no key repaints the dialog
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keyboard,
    ::testing::Values(
        KeyCase{"FirstTabStopHasTheFocus", {}, IDC_ORDER, {}, 0},
        KeyCase{"TabInTemplateOrder", {Tab, Tab, Tab}, IDC_ABOUT, {}, 0},
        KeyCase{"TabWrapsAtTheEnd", {Tab, Tab, Tab, Tab, Tab, Tab}, IDC_ORDER, {}, 0},
        KeyCase{"ShiftTabWrapsAtTheStart", {ShiftTab}, IDC_PREVIOUS, {}, 0},
        KeyCase{"ShiftTabBack", {ShiftTab, ShiftTab}, IDC_STARTUP, {}, 0},
        KeyCase{"AltLetterClicksWithoutMovingTheFocus", {Alt('N')}, IDC_ORDER, {"103 control"}, 0},
        KeyCase{"LetterAloneOnAButton", {Letter('P')}, IDC_ORDER, {"106 control"}, 0},
        KeyCase{"AltLetterTicksTheCheckBox", {Alt('S')}, IDC_STARTUP, {"105 control"}, 1},
        KeyCase{"LetterAloneOnTheCheckBox",
                {Alt('S'), Letter('S')},
                IDC_STARTUP,
                {"105 control", "105 control"},
                0},
        KeyCase{"UnknownLetterDoesNothing", {Alt('Z')}, IDC_ORDER, {}, 0},
        KeyCase{"DisabledLetterDoesNothing", {Alt('D')}, IDC_ORDER, {}, 0},
        KeyCase{"EnterOnTheDefaultButton", {Enter}, IDC_ORDER, {"102 control"}, 0},
        KeyCase{"EnterOnAnotherPushButton", {Tab, Enter}, IDC_EXIT, {"101 control"}, 0},
        KeyCase{"EnterOnTheCheckBoxClicksTheDefault",
                {Alt('S'), Enter},
                IDC_STARTUP,
                {"105 control", "102 control"},
                1},
        KeyCase{"SpaceTogglesTheCheckBox",
                {ShiftTab, ShiftTab, Space, Space, Space},
                IDC_STARTUP,
                {"105 control", "105 control", "105 control"},
                1},
        KeyCase{"SpaceClicksTheFocusedButton", {ShiftTab, Space}, IDC_PREVIOUS, {"106 control"}, 0},
        KeyCase{"EscIsCancel", {Esc}, IDC_ORDER, {"2 nocontrol"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UserTest, FocusedPushButtonShowsAsDefault) {
    HWND dlg = ShowMain();
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, IDC_ORDER));
    Press(dlg, VK_TAB);
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, IDC_EXIT));
    // The first Tab went to IDC_EXIT, so three more make four from the start. The check box is not
    // a push button and can't show as the default itself.
    for (int k = 0; k < 3; ++k)
        Press(dlg, VK_TAB);  // on the check box: the template's default again
    EXPECT_EQ(FocusedId(), IDC_STARTUP);
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, IDC_ORDER));
}

TEST_F(UserTest, InitDialogFocusChoice) {
    // A procedure that sets the focus itself and returns 0 keeps its choice.
    log.answer = [](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        // The answer has to be in place before ShowMain, because WM_INITDIALOG arrives while the
        // dialog is being created. The FALSE afterwards tells the dialog code not to set the focus
        // to the first tab stop.
        if (m == WM_INITDIALOG) SetFocus(GetDlgItem(h, IDC_NEXT));
        return FALSE;
    };
    HWND dlg = ShowMain();
    EXPECT_EQ(FocusedId(), IDC_NEXT);
    EXPECT_EQ(log.Count("initdialog"), 1);
    (void)dlg;
}

TEST_F(UserTest, FocusComesBackAfterMinimising) {
    HWND dlg = ShowMain();
    Press(dlg, VK_TAB);
    ShowWindow(dlg, SW_MINIMIZE);
    // While the window is an icon the focus is on the dialog itself. The control that had it is
    // remembered, and the Tab pressed in between must not change which one comes back.
    EXPECT_EQ(GetFocus(), dlg);
    Press(dlg, VK_TAB);  // nothing to tab to on an icon
    ShowWindow(dlg, SW_RESTORE);
    EXPECT_EQ(FocusedId(), IDC_EXIT);
}

}  // namespace
