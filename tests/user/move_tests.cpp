// Move on the system menu and dragging the caption: where the window ends up, what its
// procedure sees, and what is left alone when a move is given up.
#include "support/user_fixture.h"

namespace {

using namespace usertest;

RECT RectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

class MoveTest : public UserTest {
protected:
    // Alt+Space, then M: the keyboard's way into Move.
    void StartKeyboardMove(HWND dlg) {
        // The assertions pin the states in turn: menu open, menu closed, move under way. An ASSERT
        // in a helper leaves only the helper, so the calling test still carries on after a
        // failure.
        Press(dlg, VK_SPACE, false, true);
        ASSERT_TRUE(d::SystemMenuOpen());
        Press(dlg, 'M');
        ASSERT_FALSE(d::SystemMenuOpen());
        ASSERT_TRUE(d::Moving());
    }
    // A point on the caption clear of its boxes.
    static constexpr int kCaptionX = 200, kCaptionY = 125 + 3 + 8;
};

TEST_F(MoveTest, KeyboardMoveGoesByTheStepsTaken) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;  // after Move, before the last key
        uint16_t last;
        int dx, dy;
    };
    // Distances are written in steps, so the table stays right if the step size changes.
    const int step = d::kMoveStep;
    const Case cases[] = {
        {"RightTwiceDownOnce", {VK_RIGHT, VK_RIGHT, VK_DOWN}, VK_RETURN, 2 * step, step},
        {"LeftAndUp", {VK_LEFT, VK_UP, VK_UP, VK_UP}, VK_RETURN, -step, -3 * step},
        {"StepsThatCancelOut", {VK_RIGHT, VK_LEFT}, VK_RETURN, 0, 0},
        {"EscGivesUp", {VK_RIGHT, VK_DOWN}, VK_ESCAPE, 0, 0},
        {"OtherKeysDoNothing", {'A', VK_TAB, VK_RIGHT}, VK_RETURN, step, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a desktop of its own through SetUp here and TearDown at the end, besides
        // the calls gtest makes around the whole test. The log is emptied as well, because the
        // counts below are for a single row.
        SetUp();
        log.lines.clear();
        HWND dlg = ShowMain();
        const RECT before = RectOf(dlg);
        RECT button{};
        GetWindowRect(GetDlgItem(dlg, IDC_EXIT), &button);
        StartKeyboardMove(dlg);
        for (uint16_t k : c.keys) Press(dlg, k);
        // The arrows move only the outline. The window's own rectangle changes when Enter ends the
        // move, and stays as it was when Esc does.
        EXPECT_EQ(RectOf(dlg).left, before.left) << "the window waits for Enter";
        Press(dlg, c.last);
        EXPECT_FALSE(d::Moving());
        const RECT after = RectOf(dlg);
        EXPECT_EQ(after.left - before.left, c.dx);
        EXPECT_EQ(after.top - before.top, c.dy);
        // Size is compared apart from position, so a move that shifted only the left and top edges
        // would be caught.
        EXPECT_EQ(after.right - after.left, before.right - before.left);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        RECT buttonAfter{};
        GetWindowRect(GetDlgItem(dlg, IDC_EXIT), &buttonAfter);
        EXPECT_EQ(buttonAfter.left - button.left, c.dx) << "the controls travel with it";
        EXPECT_EQ(log.Count("syscommand " + std::to_string(SC_MOVE)), 1);
        EXPECT_EQ(log.Count("command 2 nocontrol"), 0) << "Esc and Enter went to the move only";
        EXPECT_EQ(log.Count("command 1 nocontrol"), 0);
        TearDown();
    }
}

TEST_F(MoveTest, TheOutlineShowsWhereTheWindowWillGo) {
    HWND dlg = ShowMain();
    const RECT before = RectOf(dlg);
    StartKeyboardMove(dlg);
    Press(dlg, VK_RIGHT);
    auto scene = win31::user::CurrentScene();
    ASSERT_TRUE(scene.moving);
    // One press of Right shows in the scene's frame at once, one step to the right and level with
    // the window's old top.
    EXPECT_EQ(scene.moveFrame.left, before.left + d::kMoveStep);
    EXPECT_EQ(scene.moveFrame.top, before.top);
    Press(dlg, VK_RETURN);
    EXPECT_FALSE(win31::user::CurrentScene().moving);
}

TEST_F(MoveTest, TheCaptionCanNotLeaveTheDesktop) {
    HWND dlg = ShowMain();
    StartKeyboardMove(dlg);
    // Far more presses than the way to the edge should need, so the result depends on the limit
    // and not on the step size.
    for (int k = 0; k < 100; ++k) Press(dlg, VK_UP);
    for (int k = 0; k < 200; ++k) Press(dlg, VK_RIGHT);
    Press(dlg, VK_RETURN);
    const RECT r = RectOf(dlg);
    EXPECT_EQ(r.top, 0);
    EXPECT_LT(r.left, 640) << "part of the caption is still there to grab";
}

TEST_F(MoveTest, DraggingTheCaptionMovesTheWindow) {
    HWND dlg = ShowMain();
    const RECT before = RectOf(dlg);
    Mouse(dlg, Event::Type::MouseDown, kCaptionX, kCaptionY);
    ASSERT_TRUE(d::Moving());
    // The shift is taken from the point of the press to the point of release, not added up along
    // the way: these two moves end at 30, -20, where a sum would give 40, -15.
    Mouse(dlg, Event::Type::MouseMove, kCaptionX + 10, kCaptionY + 5);
    Mouse(dlg, Event::Type::MouseMove, kCaptionX + 30, kCaptionY - 20);
    EXPECT_EQ(RectOf(dlg).left, before.left) << "only the outline follows the mouse";
    Mouse(dlg, Event::Type::MouseUp, kCaptionX + 30, kCaptionY - 20);
    const RECT after = RectOf(dlg);
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, -20);
    EXPECT_EQ(log.Count("syscommand " + std::to_string(SC_MOVE)), 1);
}

TEST_F(MoveTest, EscDuringADragLeavesTheWindow) {
    HWND dlg = ShowMain();
    const RECT before = RectOf(dlg);
    Mouse(dlg, Event::Type::MouseDown, kCaptionX, kCaptionY);
    Mouse(dlg, Event::Type::MouseMove, kCaptionX + 40, kCaptionY + 40);
    Press(dlg, VK_ESCAPE);
    EXPECT_FALSE(d::Moving());
    // The button is still down when Esc ends the move, so its release comes later and must not
    // finish the move after all.
    Mouse(dlg, Event::Type::MouseUp, kCaptionX + 40, kCaptionY + 40);
    EXPECT_EQ(RectOf(dlg).left, before.left);
    EXPECT_EQ(RectOf(dlg).top, before.top);
}

TEST_F(MoveTest, AProcedureThatHandlesMoveItselfKeepsTheWindowStill) {
    // A true answer means the procedure has dealt with the message, so the default handling that
    // would start the move doesn't run. The mask drops the low four bits, which Windows uses for
    // itself: 0xF012 still counts as SC_MOVE, 0xF010.
    log.answer = [](HWND, UINT msg, WPARAM wParam, LPARAM) {
        return BOOL(msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE);
    };
    HWND dlg = ShowMain();
    // StartKeyboardMove can't be used here, since it asserts that a move has begun.
    Press(dlg, VK_SPACE, false, true);
    Press(dlg, 'M');
    EXPECT_FALSE(d::Moving());
}

TEST_F(MoveTest, MinimisedWindowHasNoMove) {
    HWND dlg = ShowMain();
    ShowWindow(dlg, SW_MINIMIZE);
    Press(dlg, VK_SPACE, false, true);
    ASSERT_TRUE(d::SystemMenuOpen());
    // Entries count from 0, so this is the second one, Move. It is greyed for an icon, and its
    // letter must then do nothing either.
    EXPECT_FALSE(d::SystemMenuView().enabled[1]);
    Press(dlg, 'M');
    EXPECT_FALSE(d::Moving());
}

}  // namespace
