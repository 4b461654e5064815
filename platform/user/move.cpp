// Moving a top-level window with Move on its system menu or by dragging its caption.  While
// a move runs, an outline shows where the window will go; the window itself stays put until
// Enter or the button's release, so nothing beneath it is uncovered on the way, and Esc
// leaves everything as it was.
#include <algorithm>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

// Enough of the caption stays on the desktop for the window to be grabbed again.
Rect KeptReachable(Rect frame) {
    const Rect& desktop = base::kDesktop;
    const int keep = metrics::kCaptionButton * 2;
    int dx = 0, dy = 0;
    if (frame.right < keep) dx = keep - frame.right;
    if (frame.left > desktop.width() - keep) dx = desktop.width() - keep - frame.left;
    if (frame.top < 0) dy = -frame.top;
    if (frame.top > desktop.height() - metrics::kCaption)
        dy = desktop.height() - metrics::kCaption - frame.top;
    return frame.offset(dx, dy);
}

void Finish(bool keep) {
    auto& s = Sys();
    const MoveTrack track = s.moving;
    s.moving = {};
    MarkDirty();
    if (keep && Find(track.window)) MoveTopLevel(track.window, track.frame.left, track.frame.top);
}

}  // namespace

void BeginMove(HWND hwnd, bool byMouse, int x, int y) {
    auto& s = Sys();
    Window* w = Find(TopLevelOf(hwnd));
    if (!w || !w->visible || w->minimized || s.moving.window) return;
    CloseSystemMenu();
    s.moving.window = w->hwnd;
    s.moving.frame = s.moving.start = w->rect;
    s.moving.byMouse = byMouse;
    s.moving.grabX = x;
    s.moving.grabY = y;
    MarkDirty();
}

bool Moving() {
    auto& s = Sys();
    if (!s.moving.window) return false;
    const Window* w = Find(s.moving.window);
    if (!w || !w->visible || w->minimized) {
        s.moving = {};
        MarkDirty();
    }
    return s.moving.window != 0;
}

display::Rect MoveFrame() { return Sys().moving.frame; }

bool MoveKey(const display::KeyPress& key) {
    if (!Moving()) return false;
    auto& m = Sys().moving;
    int dx = 0, dy = 0;
    switch (key.vk) {
    case VK_LEFT: dx = -kMoveStep; break;
    case VK_RIGHT: dx = kMoveStep; break;
    case VK_UP: dy = -kMoveStep; break;
    case VK_DOWN: dy = kMoveStep; break;
    case VK_RETURN: Finish(true); return true;
    case VK_ESCAPE: Finish(false); return true;
    default: return true;  // other keys do nothing while the outline is shown
    }
    m.frame = KeptReachable(m.frame.offset(dx, dy));
    MarkDirty();
    return true;
}

bool MoveMouse(display::Event::Type type, int x, int y) {
    if (!Moving()) return false;
    auto& m = Sys().moving;
    using T = display::Event::Type;
    if (!m.byMouse) {
        // A click ends a keyboard move where the outline is.
        if (type == T::MouseDown || type == T::DoubleClick) Finish(true);
        return true;
    }
    switch (type) {
    case T::MouseMove:
        m.frame = KeptReachable(m.start.offset(x - m.grabX, y - m.grabY));
        MarkDirty();
        return true;
    case T::MouseUp:
        m.frame = KeptReachable(m.start.offset(x - m.grabX, y - m.grabY));
        Finish(true);
        return true;
    default: return true;
    }
}

void CancelMove(HWND hwnd) {
    if (Sys().moving.window == hwnd) Finish(false);
}

}  // namespace win31::user::detail
