// What a window does with the messages its procedure leaves to the system.
#include "private/window_system.h"

using namespace win31::user::detail;

extern "C" {

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win31::Guarded(LRESULT{0}, [&]() -> LRESULT {
        Window* w = Find(hwnd);
        if (!w) return 0;
        switch (msg) {
        case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
        case WM_SETFONT:
            w->systemFont = HGDIOBJ(wParam) == kStockSystemFont;
            if (LOWORD(lParam)) MarkDirty();
            return 0;
        case WM_GETFONT: return w->systemFont ? LRESULT(kStockSystemFont) : 0;
        case WM_SETTEXT:
            if (const char* text = TextFromParam(lParam)) SetText(*w, text);
            return TRUE;
        case WM_PAINT: w->needsPaint = false; return 0;
        case WM_ERASEBKGND: return 1;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
            case SC_MINIMIZE:
                if (!w->child && !w->minimized) ShowWindow(hwnd, SW_MINIMIZE);
                return 0;
            case SC_RESTORE:
                if (!w->child && w->minimized) ShowWindow(hwnd, SW_RESTORE);
                return 0;
            case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
            case SC_KEYMENU: OpenSystemMenu(TopLevelOf(hwnd)); return 0;
            case SC_MOVE:
                if (!w->child && !w->minimized)
                    BeginMove(hwnd, (wParam & 0x000F) == HTCAPTION, int16_t(LOWORD(lParam)),
                              int16_t(HIWORD(lParam)));
                return 0;
            default: return 0;
            }
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4) {
                Post(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            if (wParam == VK_SPACE) {
                Post(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, ' ');
                return 0;
            }
            // Alt and a title's letter opens the menu bar's drop-down.
            if (((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9')) &&
                MenuBarLetter(hwnd, char(wParam)))
                return 0;
            [[fallthrough]];
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_SYSCHAR:
            // Keys a control of an ordinary window does not use go to that window, so a
            // window that handles its keys itself still gets them when a child has the focus.
            if (w->child) {
                Window* p = Find(w->parent);
                if (p && !p->isDialog()) return SendMessage(p->hwnd, msg, wParam, lParam);
            }
            return 0;
        default: return 0;
        }
    });
}

}  // extern "C"
