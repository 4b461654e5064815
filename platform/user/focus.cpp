// Focus and activation: which top-level window is active, which window has the keyboard,
// and where each top-level window's focus goes back to when it is active again.
#include <algorithm>

#include "private/window_system.h"

namespace win31::user::detail {

using display::Rect;

// Looks at the window's own state and class only, so a disabled parent does not stop its child
// here. Group boxes, statics and scroll bars are refused even when visible and enabled.
bool CanTakeFocus(const Window& w) {
    if (!w.visible || !w.enabled() || !w.cls) return false;
    if (IsButton(w)) return ButtonTypeOf(w) != ButtonType::GroupBox;
    if (w.cls->name == "STATIC" || w.cls->name == "SCROLLBAR") return false;
    return true;
}

// Two passes in child order: a usable WS_TABSTOP child wins even over an earlier usable child
// without the style. With an untabbed edit followed by a tabbed button, the button is returned.
HWND FirstTabStop(HWND dlg) {
    Window* d = Find(dlg);
    if (!d) return 0;
    for (HWND c : d->children)
        if (Window* w = Find(c); w && (w->style & WS_TABSTOP) && CanTakeFocus(*w)) return c;
    for (HWND c : d->children)
        if (Window* w = Find(c); w && CanTakeFocus(*w)) return c;
    return 0;
}

// The stored handle may be hidden or gone; this reports 0 then but leaves s.active as it is.
HWND ActiveWindow() {
    auto& s = Sys();
    if (Window* w = Find(s.active); w && w->visible) return s.active;
    return 0;
}

HWND FocusedWindow() { return Find(Sys().focus) ? Sys().focus : 0; }

// Sends no focus messages itself; SetFocus does that afterwards. A child is also recorded in its
// top-level window, while focus on a top-level window leaves savedFocus alone.
void SetFocusQuiet(HWND hwnd) {
    auto& s = Sys();
    if (s.focus != hwnd) MarkDirty();
    s.focus = hwnd;
    if (Window* w = Find(hwnd); w && w->child)
        if (Window* top = Find(TopLevelOf(hwnd))) top->savedFocus = hwnd;
}

void Activate(HWND hwnd) {
    auto& s = Sys();
    Window* w = Find(hwnd);
    if (!w || w->child) return;
    // Brought to the top: whatever lay over it is no longer in the way.
    auto it = std::find(s.zorder.begin(), s.zorder.end(), hwnd);
    // The end of zorder is the top: activating A in {A, B, C} gives {B, C, A}. Overlap must be
    // tested before the erase, which invalidates the iterators.
    if (it != s.zorder.end() && it + 1 != s.zorder.end()) {
        bool covered = false;
        for (auto above = it + 1; above != s.zorder.end(); ++above)
            if (Window* o = Find(*above);
                o && o->visible && ScreenRect(*o).intersects(ScreenRect(*w)))
                covered = true;
        s.zorder.erase(it);
        s.zorder.push_back(hwnd);
        if (covered && w->visible) Invalidate(*w);
    }
    if (s.active != hwnd) {
        // Must run before s.active changes, while the outgoing window can still be found.
        if (Window* old = Find(s.active); old && IsChildOf(s.active, s.focus))
            old->savedFocus = s.focus;
        s.active = hwnd;
    }
    HWND focus = hwnd;
    // A minimized window takes the focus itself and keeps its savedFocus for a later activation.
    if (!w->minimized) {
        Window* saved = Find(w->savedFocus);
        // The saved control may since have been destroyed, hidden or disabled, so it is checked
        // again.
        if (saved && IsChildOf(hwnd, saved->hwnd) && CanTakeFocus(*saved)) focus = saved->hwnd;
        else if (w->isDialog()) focus = FirstTabStop(hwnd) ? FirstTabStop(hwnd) : hwnd;
    }
    SetFocusQuiet(focus);
    MarkDirty();
}

void ActivateNextAfter(HWND leaving) {
    auto& s = Sys();
    // Another live window is already active, so nothing needs replacing.
    if (s.active != leaving && Find(s.active)) return;
    for (Window* w : VisibleTopLevelsTopFirst()) {
        if (w->hwnd != leaving && !w->destroying) {
            Activate(w->hwnd);
            return;
        }
    }
    s.active = 0;
    s.focus = 0;
}
}  // namespace win31::user::detail

using namespace win31::user::detail;

extern "C" {

HWND WINAPI SetFocus(HWND hwnd) {
    return win31::Guarded(HWND{}, [&]() -> HWND {
        auto& s = Sys();
        HWND old = FocusedWindow();
        if (!hwnd) {
            s.focus = 0;
            MarkDirty();
            return old;
        }
        Window* w = Find(hwnd);
        if (!w || !w->enabled()) return old;
        HWND top = TopLevelOf(hwnd);
        if (w->child && top != ActiveWindow()) {
            // Recorded for when its window becomes active (a dialog's WM_INITDIALOG does this).
            if (Window* t = Find(top)) t->savedFocus = hwnd;
            return old;
        }
        // Activate may restore a saved child's focus; the next call overrides that with the
        // requested window.
        if (!w->child && top != ActiveWindow()) Activate(top);
        SetFocusQuiet(hwnd);
        if (old != hwnd) {
            if (Find(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
            // Looked up again because the WM_KILLFOCUS handler may have destroyed the window.
            if (Find(hwnd)) SendMessage(hwnd, WM_SETFOCUS, old, 0);
        }
        return old;
    });
}

HWND WINAPI GetFocus(void) {
    return win31::Guarded(HWND{}, [&]() -> HWND { return FocusedWindow(); });
}

HWND WINAPI GetActiveWindow(void) {
    return win31::Guarded(HWND{}, [&]() -> HWND { return ActiveWindow(); });
}
}  // extern "C"
