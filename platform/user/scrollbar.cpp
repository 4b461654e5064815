// The SCROLLBAR control (vertical), the scroll functions, and the two small text settings
// a control can be given: the System face and, for a STATIC, the first line it shows.
//
// A click on an arrow or on the track asks the parent for one step or one page in
// WM_VSCROLL; the thumb is dragged with SB_THUMBTRACK and let go with SB_THUMBPOSITION.
// The bar itself never moves its thumb: the parent decides and calls SetScrollPos, as
// every Windows program did.
#include <algorithm>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

Window* Bar(HWND hwnd, int fnBar) {
    Window* w = Find(hwnd);
    if (!w || fnBar != SB_CTL || !w->cls || w->cls->name != "SCROLLBAR") return nullptr;
    return w;
}

void Notify(const Window& bar, WPARAM code, int pos) {
    const HWND parent = bar.parent, self = bar.hwnd;
    if (Find(parent))
        SendMessage(parent, WM_VSCROLL, code, MAKELPARAM(uint16_t(int16_t(pos)), self));
}

// The position the thumb stands for when its top is at y (desktop pixels).
int PositionAt(const Window& bar, int thumbTop) {
    const ScrollBarParts p = PartsOf(bar);
    const int travel = p.track.height() - p.thumb.height();
    if (travel <= 0 || bar.scrollMax <= bar.scrollMin) return bar.scrollMin;
    const int offset = std::clamp(thumbTop - p.track.top, 0, travel);
    const long span = long(bar.scrollMax) - bar.scrollMin;
    return int(bar.scrollMin + (offset * span + travel / 2) / travel);
}

}  // namespace

ScrollBarParts PartsOf(const Window& bar) {
    const Rect r = bar.rect;
    const int arrow = std::min(r.width(), r.height() / 2);
    ScrollBarParts p;
    p.up = {r.left, r.top, r.right, r.top + arrow};
    p.down = {r.left, r.bottom - arrow, r.right, r.bottom};
    p.track = {r.left, p.up.bottom, r.right, p.down.top};
    const int top = ScrollThumbTop(r, bar.scrollMin, bar.scrollMax, bar.scrollPos);
    if (top >= 0) p.thumb = {r.left, top, r.right, top + arrow};
    return p;
}

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    const int y = w->rect.top + int16_t(HIWORD(lParam));
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (w->scrollMax <= w->scrollMin) {
            Sys().capture = 0;
            return 0;
        }
        const ScrollBarParts p = PartsOf(*w);
        if (y < p.up.bottom) Notify(*w, SB_LINEUP, w->scrollPos);
        else if (y >= p.down.top) Notify(*w, SB_LINEDOWN, w->scrollPos);
        else if (y < p.thumb.top) Notify(*w, SB_PAGEUP, w->scrollPos);
        else if (y >= p.thumb.bottom) Notify(*w, SB_PAGEDOWN, w->scrollPos);
        else if ((w = Find(hwnd))) {
            w->thumbTracking = true;
            w->thumbGrab = y - p.thumb.top;
            return 0;  // the capture stays for the drag
        }
        if (Find(hwnd)) Sys().capture = 0;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (w->thumbTracking) Notify(*w, SB_THUMBTRACK, PositionAt(*w, y - w->thumbGrab));
        return 0;
    case WM_LBUTTONUP:
        Sys().capture = 0;
        if (w->thumbTracking) {
            w->thumbTracking = false;
            const int pos = PositionAt(*w, y - w->thumbGrab);
            Notify(*w, SB_THUMBPOSITION, pos);
            if ((w = Find(hwnd))) Notify(*w, SB_ENDSCROLL, pos);
        }
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win31::user::detail

using namespace win31::user::detail;

extern "C" {

void WINAPI SetScrollRange(HWND hwnd, int fnBar, int nMin, int nMax, BOOL fRedraw) {
    win31::Guarded([&] {
        (void)fRedraw;  // the desktop is drawn from the scene, which always shows the new range
        Window* w = Bar(hwnd, fnBar);
        if (!w) return;
        w->scrollMin = nMin;
        w->scrollMax = std::max(nMin, nMax);
        w->scrollPos = std::clamp(w->scrollPos, w->scrollMin, w->scrollMax);
        MarkDirty();
    });
}

int WINAPI SetScrollPos(HWND hwnd, int fnBar, int nPos, BOOL fRedraw) {
    return win31::Guarded(int{}, [&]() -> int {
        (void)fRedraw;
        Window* w = Bar(hwnd, fnBar);
        if (!w) return 0;
        const int old = w->scrollPos;
        w->scrollPos = std::clamp(nPos, w->scrollMin, w->scrollMax);
        MarkDirty();
        return old;
    });
}

int WINAPI GetScrollPos(HWND hwnd, int fnBar) {
    return win31::Guarded(int{}, [&]() -> int {
        Window* w = Bar(hwnd, fnBar);
        return w ? w->scrollPos : 0;
    });
}

void WINAPI GetScrollRange(HWND hwnd, int fnBar, int FAR* lpnMin, int FAR* lpnMax) {
    win31::Guarded([&] {
        Window* w = Bar(hwnd, fnBar);
        if (lpnMin) *lpnMin = w ? w->scrollMin : 0;
        if (lpnMax) *lpnMax = w ? w->scrollMax : 0;
    });
}

HGDIOBJ WINAPI GetStockObject(int fnObject) {
    return fnObject == SYSTEM_FONT ? kStockSystemFont : 0;
}

BOOL Win31SetStaticFirstLine(HWND hwnd, int firstLine) {
    Window* w = Find(hwnd);
    if (!w || !w->cls || w->cls->name != "STATIC" || firstLine < 0) return FALSE;
    w->firstLine = firstLine;
    MarkDirty();
    return TRUE;
}

}  // extern "C"
