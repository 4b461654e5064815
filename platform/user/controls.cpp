// The system's control classes: BUTTON (push buttons, check boxes, radio buttons, group
// boxes), STATIC and EDIT.  Their drawing is the painter's; here is their state and what
// they tell their parent.
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

// The point is relative to the window and signed, since a drag can leave the button: LOWORD 0xFFFF
// is x = -1, which is outside. Right and bottom are exclusive, so a width of 50 takes x from 0 to
// 49.
bool Inside(const Window& w, LPARAM lParam) {
    const int x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
    return x >= 0 && y >= 0 && x < w.rect.width() && y < w.rect.height();
}

// Marks the screen dirty on a real change alone, so a stream of mouse moves over a held button
// costs no redraw.
void SetPressed(Window& w, bool pressed) {
    if (w.pressed != pressed) {
        w.pressed = pressed;
        MarkDirty();
    }
}

void SetChecked(Window& w, int state) {
    if (w.checked != state) {
        w.checked = state;
        MarkDirty();  // the box redraws itself; its dialog gets no WM_PAINT
    }
}

// Radio buttons of one group: from the nearest WS_GROUP control before it to the next.
void UncheckGroupRadios(Window& button) {
    Window* parent = Find(button.parent);
    if (!parent) return;
    auto& kids = parent->children;
    size_t at = 0;
    while (at < kids.size() && kids[at] != button.hwnd) ++at;
    size_t first = at;
    // The walk tests the button itself first, so a button with WS_GROUP starts its own group. With
    // WS_GROUP on children 2 and 5 and the button at 3, first becomes 2 and the loop below covers
    // 2 to 4.
    while (first > 0) {
        Window* w = Find(kids[first]);
        if (w && (w->style & WS_GROUP)) break;
        --first;
    }
    for (size_t k = first; k < kids.size(); ++k) {
        Window* w = Find(kids[k]);
        if (!w) continue;
        // The child at first may carry the WS_GROUP that opens this group, so the flag ends the
        // loop on later children alone.
        if (k > first && (w->style & WS_GROUP)) break;
        if (w != &button && IsButton(*w) && ButtonTypeOf(*w) == ButtonType::AutoRadio)
            SetChecked(*w, 0);
    }
}

}  // namespace

// Shared by mouse and keyboard clicks. The check state changes before WM_COMMAND goes out, so a
// parent that asks BM_GETCHECK in its handler gets the new state. A disabled button does nothing
// and sends nothing.
void ClickButton(HWND button) {
    Window* w = Find(button);
    if (!w || !w->enabled()) return;
    switch (ButtonTypeOf(*w)) {
    case ButtonType::AutoCheckBox: SetChecked(*w, w->checked ? 0 : 1); break;
    case ButtonType::AutoThreeState: SetChecked(*w, (w->checked + 1) % 3); break;
    case ButtonType::AutoRadio:
        SetChecked(*w, 1);
        UncheckGroupRadios(*w);
        break;
    default: break;
    }
    const HWND parent = w->parent;
    const int16_t id = w->id;
    // Nothing of the button is touched after this: the parent may destroy it.
    SendMessage(parent, WM_COMMAND, WPARAM(id), MAKELPARAM(button, BN_CLICKED));
}

// The first match in child order wins, even if it is disabled or hidden; PressEnter tests for that
// itself.
HWND DefaultPushButton(HWND dlg) {
    Window* d = Find(dlg);
    if (!d) return 0;
    for (HWND c : d->children)
        if (Window* w = Find(c); w && IsButton(*w) && ButtonTypeOf(*w) == ButtonType::DefPush)
            return c;
    return 0;
}

// Follows the same precedence as PressEnter: a focused push button of this dialog comes before the
// one styled as default.
HWND ShownDefaultButton(HWND dlg) {
    Window* f = Find(FocusedWindow());
    if (f && f->parent == dlg && f->child && IsPushButton(*f)) return f->hwnd;
    return DefaultPushButton(dlg);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    auto& s = Sys();
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!w->enabled() || ButtonTypeOf(*w) == ButtonType::GroupBox) return 0;
        s.capture = hwnd;
        if (TopLevelOf(hwnd) == ActiveWindow()) SetFocusQuiet(hwnd);
        SetPressed(*w, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s.capture == hwnd) SetPressed(*w, Inside(*w, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (s.capture != hwnd) return 0;
        s.capture = 0;
        // Must be read before SetPressed clears the flag. The capture is already released by then,
        // because ClickButton runs the parent's code, which may destroy this window.
        const bool click = w->pressed && Inside(*w, lParam);
        SetPressed(*w, false);
        if (click) ClickButton(hwnd);
        return 0;
    }
    case BM_GETCHECK: return w->checked;
    // Values above 2 count as plain checked, so 5 becomes 1. Other radio buttons of the group keep
    // their state; ClickButton is what clears them.
    case BM_SETCHECK: SetChecked(*w, int(wParam) > 2 ? 1 : int(wParam)); return 0;
    // The check state 0 to 2 fills the low two bits, 4 is pressed and 8 is focus: checked, pressed
    // and focused gives 13.
    case BM_GETSTATE: return w->checked | (w->pressed ? 4 : 0) | (s.focus == hwnd ? 8 : 0);
    case BM_SETSTATE: SetPressed(*w, wParam != 0); return 0;
    case BM_SETSTYLE:
        // The button type lives in the low 16 bits; the WS_ flags above them are kept.
        w->style = (w->style & ~0xFFFFu) | wParam;
        MarkDirty();
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Text is edited at its end: a character is appended and Backspace drops the last one. Other
// control characters are swallowed without effect.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (w->enabled() && TopLevelOf(hwnd) == ActiveWindow()) SetFocusQuiet(hwnd);
        Sys().capture = 0;
        return 0;
    case WM_LBUTTONUP: return 0;
    case WM_CHAR:
        if (!w->enabled() || (w->style & ES_READONLY)) return 0;
        if (wParam == VK_BACK) {
            if (!w->text.empty()) SetText(*w, w->text.substr(0, w->text.size() - 1));
        } else if (wParam >= 0x20 && wParam != 0x7F) {
            char c = char(wParam);
            if (w->style & ES_UPPERCASE) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (w->style & ES_LOWERCASE) c = char(std::tolower(static_cast<unsigned char>(c)));
            SetText(*w, w->text + c);
        } else if (wParam == VK_RETURN && (w->style & ES_MULTILINE)) {
            SetText(*w, w->text + "\r\n");
        }
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win31::user::detail
