// The dialog manager: dialogs built from templates, their default message handling and
// their keyboard interface.
#include <cctype>
#include <cstring>

#include "gdi/gdi.h"
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

// MulDiv's rounding: half away from zero.
int16_t Scale(int units, int base, int div) {
    // Half of div is added to the magnitude, and negatives are handled apart because integer
    // division truncates toward zero. With base 7 and div 4, 2 units are 3.5 and give 4, and -2
    // units give -4.
    long v = long(units) * base;
    long q = v >= 0 ? (v + div / 2) / div : -((-v + div / 2) / div);
    return int16_t(q);
}

// Child order is the tab order. Controls that cannot take the focus now are left out, so the list
// is built anew for each Tab.
std::vector<HWND> TabStops(const Window& dlg) {
    std::vector<HWND> r;
    for (HWND c : dlg.children)
        if (Window* w = Find(c); w && (w->style & WS_TABSTOP) && CanTakeFocus(*w)) r.push_back(c);
    return r;
}

void MoveTab(HWND dlg, bool backwards) {
    Window* d = Find(dlg);
    if (!d) return;
    auto stops = TabStops(*d);
    if (stops.empty()) return;
    HWND focus = FocusedWindow();
    // The list's size stands for "focus is on no tab stop"; Tab then enters at the first stop and
    // Shift+Tab at the last.
    size_t at = stops.size();
    for (size_t k = 0; k < stops.size(); ++k)
        if (stops[k] == focus) at = k;
    size_t next;
    if (at == stops.size()) next = backwards ? stops.size() - 1 : 0;
    else next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    SetFocusQuiet(stops[next]);
}

// Arrow keys move among the focusable controls of the focused control's group.
void MoveInGroup(HWND dlg, bool backwards) {
    Window* d = Find(dlg);
    Window* f = Find(FocusedWindow());
    if (!d || !f || f->parent != dlg) return;
    auto& kids = d->children;
    size_t at = 0;
    while (at < kids.size() && kids[at] != f->hwnd) ++at;
    if (at == kids.size()) return;
    size_t first = at, last = at;
    // The group includes the WS_GROUP control that opens it and ends before the next one. Without
    // such marks it spans all the children.
    while (first > 0) {
        Window* w = Find(kids[first]);
        if (w && (w->style & WS_GROUP)) break;
        --first;
    }
    while (last + 1 < kids.size()) {
        Window* w = Find(kids[last + 1]);
        if (w && (w->style & WS_GROUP)) break;
        ++last;
    }
    const size_t n = last - first + 1;
    for (size_t step = 1; step < n; ++step) {
        // Positions wrap within the group. With first 2, n 3 and the focus on 2, forwards tries 3
        // then 4, backwards 4 then 3. Adding n before subtracting step keeps the unsigned value
        // from going below zero, and step < n keeps the search from coming back to its start.
        size_t k = backwards ? first + (at - first + n - step) % n
                             : first + (at - first + step) % n;
        Window* w = Find(kids[k]);
        if (w && CanTakeFocus(*w)) {
            SetFocusQuiet(kids[k]);
            return;
        }
    }
}

// Alt+letter, or the letter alone on a button: clicks (or ticks) the control it names;
// a static names the control after it.
bool DoMnemonic(HWND dlg, char letter) {
    // True means the letter belongs to some control, even if that control is disabled and nothing
    // happened; the caller then treats the key as used. False lets a plain key go on to normal
    // dispatch.
    Window* d = Find(dlg);
    if (!d || !letter) return false;
    letter = base::AsciiUpper(letter);
    auto& kids = d->children;
    size_t start = 0;
    // Searching starts after the focused control, so repeating a letter shared by several controls
    // can step from one to the next. The focused control itself is tried last.
    for (size_t k = 0; k < kids.size(); ++k)
        if (kids[k] == FocusedWindow()) start = k + 1;
    for (size_t step = 0; step < kids.size(); ++step) {
        size_t k = (start + step) % kids.size();
        Window* w = Find(kids[k]);
        if (!w || !w->visible || !w->cls) continue;
        const bool isStatic = w->cls->name == "STATIC";
        // In these statics an ampersand marks no mnemonic: SS_NOPREFIX shows it as it is, and an
        // icon's text is not a caption.
        if (isStatic && ((w->style & SS_NOPREFIX) || (w->style & 0x0F) == SS_ICON)) continue;
        if (base::MnemonicLetter(w->text) != letter) continue;
        if (isStatic) {
            // The label passes the focus to the next control able to take it, which need not be
            // its direct neighbour. This search does not wrap to the start.
            for (size_t j = k + 1; j < kids.size(); ++j)
                if (Window* n = Find(kids[j]); n && CanTakeFocus(*n)) {
                    SetFocusQuiet(kids[j]);
                    return true;
                }
            return true;
        }
        // A disabled match still uses up the letter, so a later control with the same letter is
        // not clicked in its place.
        if (!w->enabled()) return true;
        if (IsButton(*w)) {
            // Check boxes and radio buttons take the focus along with the click; a push button is
            // clicked and the focus stays where it was.
            if (!IsPushButton(*w)) SetFocusQuiet(w->hwnd);
            ClickButton(w->hwnd);
        } else if (CanTakeFocus(*w)) {
            SetFocusQuiet(w->hwnd);
        }
        return true;
    }
    return false;
}

// Tries the focused push button, then the default button, then a bare IDOK command.
void PressEnter(HWND dlg) {
    Window* f = Find(FocusedWindow());
    if (f && f->parent == dlg && IsPushButton(*f)) {
        ClickButton(f->hwnd);
        return;
    }
    if (HWND def = DefaultPushButton(dlg)) {
        // A disabled or hidden default button swallows Enter; falling through to IDOK would get
        // round the dialog having disabled it.
        if (Window* b = Find(def); b && b->enabled() && b->visible) ClickButton(def);
        return;
    }
    // With no default button the command is sent even if no IDOK control exists, in which case ok
    // is 0.
    HWND ok = GetDlgItem(dlg, IDOK);
    SendMessage(dlg, WM_COMMAND, IDOK, MAKELPARAM(ok, BN_CLICKED));
}

}  // namespace

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// With a base of 8 by 16, 10 units are 20 pixels either way.
int16_t DialogUnitsToPixelsX(int units) { return Scale(units, gdi::DialogBaseUnits().x, 4); }
int16_t DialogUnitsToPixelsY(int units) { return Scale(units, gdi::DialogBaseUnits().y, 8); }

// Builds the frame, then the controls, then runs WM_INITDIALOG, and shows the window last so the
// procedure can fill it in unseen. Each stage can run code that destroys the dialog, so it is
// looked up again by handle, and 0 is returned if it is gone.
HWND CreateDialogFromTemplate(HINSTANCE hinst, const res::DialogTemplate& tmpl, HWND owner,
                              DLGPROC proc, display::WindowKind kind) {
    // The template's x, y is the window's corner, cx, cy its client area.
    uint32_t style = tmpl.style;
    const int left0 = DialogUnitsToPixelsX(tmpl.x), top0 = DialogUnitsToPixelsY(tmpl.y);
    int originX = 0, originY = 0;
    // Positions count from the owner's client corner, or from 0, 0 with DS_ABSALIGN or no owner.
    if (!(style & DS_ABSALIGN))
        if (Window* o = Find(owner)) {
            Rect c = ClientRect(*o);
            originX = c.left;
            originY = c.top;
        }
    Window probe;
    probe.style = style;
    probe.rect = {0, 0, 0, 0};
    // For an empty window, left and top are the frame's widths and right and bottom are negative.
    // A frame of {1, 21, -1, -1} around a client area 100 by 50 gives a window 102 by 72.
    Rect frame = ClientRect(probe);  // the frame's widths as a negative rectangle
    const int cx = DialogUnitsToPixelsX(tmpl.cx), cy = DialogUnitsToPixelsY(tmpl.cy);
    Rect rect{originX + left0, originY + top0, originX + left0 + frame.left + cx - frame.right,
              originY + top0 + frame.top + cy - frame.bottom};
    std::string cls;  // the system's dialog class; a registered class lends its icon
    HWND dlg = Create(cls, tmpl.caption, style, rect, owner, 0, hinst, kind, proc, nullptr);
    if (!dlg) return 0;
    if (!tmpl.cls.empty()) {
        auto it = Sys().classes.find(Upper(tmpl.cls));
        if (it != Sys().classes.end() && it->second->proc != DialogWindowProc) {
            // The class is copied before its icon is changed, since the original is shared and
            // other dialogs would otherwise get the icon too.
            auto own = std::make_shared<WindowClass>(*Find(dlg)->cls);
            own->icon = it->second->icon;
            Find(dlg)->cls = own;
        }
    }
    Rect client = ClientRect(*Find(dlg));
    for (const auto& item : tmpl.items) {
        const int x = client.left + DialogUnitsToPixelsX(item.x);
        const int y = client.top + DialogUnitsToPixelsY(item.y);
        Rect r{x, y, x + DialogUnitsToPixelsX(item.cx), y + DialogUnitsToPixelsY(item.cy)};
        HWND c = Create(item.cls, item.text, item.style | WS_CHILD, r, dlg, item.id, hinst,
                        display::WindowKind::Other, nullptr, nullptr);
        // Tested before c: if the dialog has gone, there is nothing left to destroy. If just the
        // control failed, the whole dialog is taken down, so no caller gets a partly built one.
        if (!Find(dlg)) return 0;
        if (!c) {
            DestroyWindow(dlg);
            return 0;
        }
    }
    AnnounceCaption(*Find(dlg));
    HWND first = FirstTabStop(dlg);
    // The procedure gets the first tab stop as wParam. TRUE, or having no procedure, accepts it as
    // the initial focus; FALSE leaves savedFocus as the procedure left it.
    BOOL setDefaultFocus = proc ? proc(dlg, WM_INITDIALOG, first, 0) : TRUE;
    Window* d = Find(dlg);
    if (!d) return 0;
    if (setDefaultFocus && first) d->savedFocus = first;
    if (style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
    return Find(dlg) ? dlg : 0;
}

// The dialog procedure sees each message first. A nonzero answer becomes the message's result;
// zero hands the message to DefDlgProc, unless the procedure destroyed the window.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* d = Find(hwnd);
    if (!d) return 0;
    if (DLGPROC proc = d->dlgProc) {
        BOOL handled = proc(hwnd, msg, wParam, lParam);
        if (handled) return handled;
        if (!Find(hwnd)) return 0;
    }
    return DefDlgProc(hwnd, msg, wParam, lParam);
}

}  // namespace win31::user::detail

using namespace win31::user::detail;

extern "C" {

HWND WINAPI CreateDialog(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc) {
    return win31::Guarded(HWND{}, [&]() -> HWND {
        if (!lpszDlgTemp) return 0;
        std::string name;
        // A pointer value of at most 0xFFFF is a resource number, as MAKEINTRESOURCE makes it, and
        // must not be read as a string: 100 becomes "#100".
        if (reinterpret_cast<uintptr_t>(lpszDlgTemp) <= 0xFFFF)
            name = "#" + std::to_string(reinterpret_cast<uintptr_t>(lpszDlgTemp));
        else name = lpszDlgTemp;
        auto tmpl = win31::user::res::FindDialog(name.c_str());
        if (!tmpl) return 0;
        return CreateDialogFromTemplate(hinst, *tmpl, hwndOwner, dlgprc,
                                        win31::display::WindowKind::Dialog);
    });
}

LRESULT WINAPI DefDlgProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return win31::Guarded(LRESULT{}, [&]() -> LRESULT {
        Window* d = Find(hwndDlg);
        if (!d) return 0;
        switch (uMsg) {
        case WM_PAINT: d->needsPaint = false; return 0;
        // Closing is turned into a Cancel command, where DefWindowProc would destroy the window.
        // The dialog's own code decides what Cancel does, and a dialog that ignores it stays open.
        case WM_CLOSE: SendMessage(hwndDlg, WM_COMMAND, IDCANCEL, 0); return 0;
        case WM_INITDIALOG:
        case WM_COMMAND: return 0;
        default: return DefWindowProc(hwndDlg, uMsg, wParam, lParam);
        }
    });
}

// TRUE means the message is finished with, either as a dialog key or by being dispatched at the
// end, so the caller must not dispatch it again. FALSE means it belongs to another window.
BOOL WINAPI IsDialogMessage(HWND hwndDlg, MSG FAR* lpmsg) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* d = Find(hwndDlg);
        if (!d || !lpmsg) return FALSE;
        if (lpmsg->hwnd != hwndDlg && !IsChildOf(hwndDlg, lpmsg->hwnd)) return FALSE;
        const auto& keys = CurrentKeys();
        Window* target = Find(lpmsg->hwnd);
        const bool onButton = target && target->child && IsButton(*target);
        if (lpmsg->message == WM_KEYDOWN && !d->minimized) {
            switch (lpmsg->wParam) {
            case VK_TAB: MoveTab(hwndDlg, keys.shift); return TRUE;
            case VK_RETURN: PressEnter(hwndDlg); return TRUE;
            case VK_ESCAPE: {
                HWND cancel = GetDlgItem(hwndDlg, IDCANCEL);
                // Sent whether or not a Cancel button exists or is enabled; without one the handle
                // in lParam is 0.
                SendMessage(hwndDlg, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel, BN_CLICKED));
                return TRUE;
            }
            case VK_SPACE:
                if (onButton && target->parent == hwndDlg) ClickButton(target->hwnd);
                return TRUE;
            case VK_LEFT:
            case VK_UP: MoveInGroup(hwndDlg, true); return TRUE;
            case VK_RIGHT:
            case VK_DOWN: MoveInGroup(hwndDlg, false); return TRUE;
            default:
                // A letter without Alt works as a mnemonic just while a button has the key, so
                // that typing in an edit control is not taken for one.
                if (onButton && lpmsg->wParam >= '0' && lpmsg->wParam <= 'Z' && !keys.ctrl &&
                    DoMnemonic(hwndDlg, char(lpmsg->wParam)))
                    return TRUE;
                break;
            }
        } else if (lpmsg->message == WM_SYSKEYDOWN) {
            const WPARAM vk = lpmsg->wParam;
            if (vk == VK_F4) {
                // Posted, so the close runs after this key is done with. Left to the defaults,
                // SC_CLOSE becomes WM_CLOSE and then IDCANCEL.
                Post(hwndDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
                return TRUE;
            }
            if (vk == VK_SPACE) {
                Post(hwndDlg, WM_SYSCOMMAND, SC_KEYMENU, ' ');
                return TRUE;
            }
            if (((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) && !d->minimized) {
                DoMnemonic(hwndDlg, char(vk));  // no match: Windows only beeps
                return TRUE;
            }
        }
        TranslateMessage(lpmsg);
        DispatchMessage(lpmsg);
        return TRUE;
    });
}

// Searches direct children, and the first of several with the same id wins. The id is cut to 16
// signed bits, so 0xFFFF finds a control whose id is -1.
HWND WINAPI GetDlgItem(HWND hwndDlg, int idControl) {
    return win31::Guarded(HWND{}, [&]() -> HWND {
        Window* d = Find(hwndDlg);
        if (!d) return 0;
        for (HWND c : d->children)
            if (Window* w = Find(c); w && w->id == int16_t(idControl)) return c;
        return 0;
    });
}

void WINAPI SetDlgItemText(HWND hwndDlg, int idControl, LPCSTR lpsz) {
    win31::Guarded([&] {
        if (HWND c = GetDlgItem(hwndDlg, idControl)) SetWindowText(c, lpsz);
    });
}

int WINAPI GetDlgItemText(HWND hwndDlg, int idControl, LPSTR lpsz, int cbMax) {
    return win31::Guarded(int{}, [&]() -> int {
        HWND c = GetDlgItem(hwndDlg, idControl);
        if (!c) {
            // An unknown control leaves an empty string, so the caller does not read old buffer
            // contents as the text.
            if (lpsz && cbMax > 0) lpsz[0] = 0;
            return 0;
        }
        return GetWindowText(c, lpsz, cbMax);
    });
}

// Goes through BM_SETCHECK, so values above 2 become 1 and the rest of a radio group is not
// cleared.
void WINAPI CheckDlgButton(HWND hwndDlg, int idButton, UINT uCheck) {
    win31::Guarded([&] {
        if (HWND c = GetDlgItem(hwndDlg, idButton)) SendMessage(c, BM_SETCHECK, uCheck, 0);
    });
}

// Gives 0, 1 or 2 for a button; 0 also stands for an id that is not in the dialog.
UINT WINAPI IsDlgButtonChecked(HWND hwndDlg, int idButton) {
    return win31::Guarded(UINT{}, [&]() -> UINT {
        HWND c = GetDlgItem(hwndDlg, idButton);
        return c ? UINT(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
    });
}

LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int idDlgItem, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam) {
    return win31::Guarded(LRESULT{}, [&]() -> LRESULT {
        HWND c = GetDlgItem(hwndDlg, idDlgItem);
        // A missing control gives 0, which the caller cannot tell from a control that answered 0.
        return c ? SendMessage(c, uMsg, wParam, lParam) : 0;
    });
}

LONG WINAPI GetDialogBaseUnits(void) {
    return win31::Guarded(LONG{}, [&]() -> LONG {
        auto units = win31::gdi::DialogBaseUnits();
        // Width goes in the low word and height in the high word: 8 by 16 is 0x00100008.
        return MAKELONG(units.x, units.y);
    });
}

}  // extern "C"
