// Window positions: where a window and its client area lie, the icons of minimised
// windows, and moving a top-level window on the desktop.
#include <algorithm>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

bool HasFrame(uint32_t style) {
    return (style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) || (style & DS_MODALFRAME) ||
           (style & WS_THICKFRAME);
}

void OffsetTree(Window& w, int dx, int dy) {
    w.rect = w.rect.offset(dx, dy);
    for (HWND c : w.children)
        if (Window* child = Find(c)) OffsetTree(*child, dx, dy);
}

bool InsideDesktop(const Rect& r) { return base::kDesktop.contains(r); }

}  // namespace

Rect ClientRect(const Window& w) {
    Rect r = w.rect;
    if (w.child) {
        if (w.style & WS_BORDER) r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        return r;
    }
    if (HasFrame(w.style)) {
        r.left += metrics::kFrame;
        r.right -= metrics::kFrame;
        r.top += metrics::kFrame;
        r.bottom -= metrics::kFrameBottom;
        if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += metrics::kCaption;
        if (w.menu) r.top += metrics::kMenuBar;
    } else if (w.style & WS_BORDER) {
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    return r;
}

Rect IconRect(int slot) {
    // The bottom row of the desktop, one cell a minimised window, left to right.
    const int cellLeft = slot * metrics::kIconCell;
    const int top = base::kDesktop.height() - metrics::kIconCell + 8;
    const int left = cellLeft + (metrics::kIconCell - metrics::kIconSize) / 2;
    return {left, top, left + metrics::kIconSize, top + metrics::kIconSize};
}

Rect IconTitleRect(int slot) {
    Rect icon = IconRect(slot);
    const int cellLeft = slot * metrics::kIconCell;
    // Room for two lines of title under the icon, inside the desktop's bottom edge.
    return {cellLeft + 2, icon.bottom + 2, cellLeft + metrics::kIconCell - 2, icon.bottom + 30};
}

Rect ScreenRect(const Window& w) {
    if (w.minimized && w.iconSlot >= 0) {
        Rect icon = IconRect(w.iconSlot), title = IconTitleRect(w.iconSlot);
        return {std::min(icon.left, title.left), icon.top, std::max(icon.right, title.right),
                title.bottom};
    }
    return w.rect;
}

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
            if (Window* o = Find(*above); o && o->visible && ScreenRect(*o).intersects(before))
                hidden = true;
    if (hidden) Invalidate(*w);

    // What it no longer covers is uncovered for the windows beneath.
    const Rect after = w->rect;
    for (auto below = s.zorder.begin(); below != it && below != s.zorder.end(); ++below) {
        Window* b = Find(*below);
        if (!b || !b->visible) continue;
        const Rect r = ScreenRect(*b);
        const Rect shared = r.intersect(before);
        if (shared.empty()) continue;
        if (!after.contains(shared)) Invalidate(*b);
    }
}

}  // namespace win31::user::detail

using namespace win31::user::detail;
using win31::display::Rect;

extern "C" {

void WINAPI GetWindowRect(HWND hwnd, RECT FAR* lprc) {
    win31::Guarded([&] {
        Window* w = Find(hwnd);
        if (!w || !lprc) return;
        Rect r = w->child ? w->rect
                          : (w->minimized && w->iconSlot >= 0 ? IconRect(w->iconSlot) : w->rect);
        *lprc = {int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)};
    });
}

void WINAPI GetClientRect(HWND hwnd, RECT FAR* lprc) {
    win31::Guarded([&] {
        Window* w = Find(hwnd);
        if (!w || !lprc) return;
        Rect c = ClientRect(*w);
        *lprc = {0, 0, int16_t(c.width()), int16_t(c.height())};
    });
}

}  // extern "C"
