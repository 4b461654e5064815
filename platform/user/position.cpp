// Window positions: moving a top-level window on the desktop.
#include <algorithm>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

bool Overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Rect Offset(Rect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

void OffsetTree(Window& w, int dx, int dy) {
    w.rect = Offset(w.rect, dx, dy);
    for (HWND c : w.children)
        if (Window* child = Find(c)) OffsetTree(*child, dx, dy);
}

bool InsideDesktop(const Rect& r) {
    const display::Scene desktop;
    return r.left >= 0 && r.top >= 0 && r.right <= desktop.width && r.bottom <= desktop.height;
}

}  // namespace

void MoveTopLevel(HWND hwnd, int left, int top) {
    auto& s = Sys();
    Window* w = Find(hwnd);
    if (!w || w->child) return;
    const int dx = left - w->rect.left, dy = top - w->rect.top;
    if (dx == 0 && dy == 0) return;
    const Rect before = w->rect;
    OffsetTree(*w, dx, dy);
    MarkDirty();
    if (!w->visible || w->minimized) return;

    // The window's own pixels travel with it, as the system copies them; it is painted only
    // where they were not on show before: under a window above it, or off the desktop.
    auto it = std::find(s.zorder.begin(), s.zorder.end(), hwnd);
    bool hidden = !InsideDesktop(before);
    if (it != s.zorder.end())
        for (auto above = it + 1; above != s.zorder.end(); ++above)
            if (Window* o = Find(*above); o && o->visible && Overlaps(ScreenRect(*o), before))
                hidden = true;
    if (hidden) Invalidate(*w);

    // What it no longer covers is uncovered for the windows beneath.
    const Rect after = w->rect;
    for (auto below = s.zorder.begin(); below != it && below != s.zorder.end(); ++below) {
        Window* b = Find(*below);
        if (!b || !b->visible) continue;
        const Rect r = ScreenRect(*b);
        const Rect shared{std::max(r.left, before.left), std::max(r.top, before.top),
                          std::min(r.right, before.right), std::min(r.bottom, before.bottom)};
        if (shared.left >= shared.right || shared.top >= shared.bottom) continue;
        const bool stillCovered = shared.left >= after.left && shared.right <= after.right &&
                                  shared.top >= after.top && shared.bottom <= after.bottom;
        if (!stillCovered) Invalidate(*b);
    }
}

}  // namespace win31::user::detail
