// The dialog keyboard interface on the program's main dialog: one row a key sequence.
#include "support/user_fixture.h"

namespace {

using namespace usertest;

struct K {
    uint16_t vk;
    bool shift = false, alt = false;
};
constexpr K Tab{VK_TAB}, ShiftTab{VK_TAB, true}, Enter{VK_RETURN}, Esc{VK_ESCAPE}, Space{VK_SPACE};
constexpr K Alt(char c) { return K{uint16_t(c), false, true}; }
constexpr K Letter(char c) { return K{uint16_t(c)}; }

struct KeyCase {
    const char* name;
    std::vector<K> keys;
    int focus;                          // id of the control with the focus afterwards
    std::vector<std::string> commands;  // WM_COMMAND the procedure got, in order
    int checked;                        // the check box 105 afterwards
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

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
    for (const K& k : c.keys) Press(dlg, k.vk, k.shift, k.alt);
    std::vector<std::string> commands;
    for (auto& l : log.lines)
        if (l.rfind("command ", 0) == 0) commands.push_back(l.substr(8));
    EXPECT_EQ(FocusedId(), c.focus);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(int(IsDlgButtonChecked(dlg, 105)), c.checked);
    EXPECT_EQ(Paints(dlg), 1);  // no key repaints the dialog
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keyboard,
    ::testing::Values(
        KeyCase{"FirstTabStopHasTheFocus", {}, 102, {}, 0},
        KeyCase{"TabInTemplateOrder", {Tab, Tab, Tab}, 100, {}, 0},
        KeyCase{"TabWrapsAtTheEnd", {Tab, Tab, Tab, Tab, Tab, Tab}, 102, {}, 0},
        KeyCase{"ShiftTabWrapsAtTheStart", {ShiftTab}, 106, {}, 0},
        KeyCase{"ShiftTabBack", {ShiftTab, ShiftTab}, 105, {}, 0},
        KeyCase{"AltLetterClicksWithoutMovingTheFocus", {Alt('N')}, 102, {"103 control"}, 0},
        KeyCase{"LetterAloneOnAButton", {Letter('P')}, 102, {"106 control"}, 0},
        KeyCase{"AltLetterTicksTheCheckBox", {Alt('S')}, 105, {"105 control"}, 1},
        KeyCase{"LetterAloneOnTheCheckBox",
                {Alt('S'), Letter('S')},
                105,
                {"105 control", "105 control"},
                0},
        KeyCase{"UnknownLetterDoesNothing", {Alt('Z')}, 102, {}, 0},
        KeyCase{"DisabledLetterDoesNothing", {Alt('D')}, 102, {}, 0},
        KeyCase{"EnterOnTheDefaultButton", {Enter}, 102, {"102 control"}, 0},
        KeyCase{"EnterOnAnotherPushButton", {Tab, Enter}, 101, {"101 control"}, 0},
        KeyCase{"EnterOnTheCheckBoxClicksTheDefault",
                {Alt('S'), Enter},
                105,
                {"105 control", "102 control"},
                1},
        KeyCase{"SpaceTogglesTheCheckBox",
                {ShiftTab, ShiftTab, Space, Space, Space},
                105,
                {"105 control", "105 control", "105 control"},
                1},
        KeyCase{"SpaceClicksTheFocusedButton", {ShiftTab, Space}, 106, {"106 control"}, 0},
        KeyCase{"EscIsCancel", {Esc}, 102, {"2 nocontrol"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UserTest, FocusedPushButtonShowsAsDefault) {
    HWND dlg = ShowMain();
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, 102));
    Press(dlg, VK_TAB);
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, 101));
    for (int k = 0; k < 3; ++k)
        Press(dlg, VK_TAB);  // on the check box: the template's default again
    EXPECT_EQ(FocusedId(), 105);
    EXPECT_EQ(d::ShownDefaultButton(dlg), GetDlgItem(dlg, 102));
}

TEST_F(UserTest, InitDialogFocusChoice) {
    // A procedure that sets the focus itself and returns 0 keeps its choice.
    log.answer = [](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m == WM_INITDIALOG) SetFocus(GetDlgItem(h, 103));
        return FALSE;
    };
    HWND dlg = ShowMain();
    EXPECT_EQ(FocusedId(), 103);
    EXPECT_EQ(log.Count("initdialog"), 1);
    (void)dlg;
}

TEST_F(UserTest, FocusComesBackAfterMinimising) {
    HWND dlg = ShowMain();
    Press(dlg, VK_TAB);
    ShowWindow(dlg, SW_MINIMIZE);
    EXPECT_EQ(GetFocus(), dlg);
    Press(dlg, VK_TAB);  // nothing to tab to on an icon
    ShowWindow(dlg, SW_RESTORE);
    EXPECT_EQ(FocusedId(), 101);
}

}  // namespace
