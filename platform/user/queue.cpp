// The task's message queue, sending and dispatching, DefWindowProc, and the input side:
// presenter events and automation commands turned into what a person's input would cause.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gdi/gdi.h"
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Event;
using display::Rect;

bool InRange(UINT m, UINT first, UINT last) {
    return (first == 0 && last == 0) || (m >= first && m <= last);
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (filter && m.hwnd != filter && !IsChildOf(filter, m.hwnd)) return false;
    return InRange(m.message, first, last);
}

LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

void Error(const display::Command& cmd, std::string_view reason) {
    display::EmitError(cmd.line, reason);
}

// The window a person's input goes to now: the active one, else the topmost shown.
HWND InputWindow() {
    if (HWND a = ActiveWindow()) return a;
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if (Window* w = Find(*it); w && w->visible) return *it;
    return 0;
}

HWND WindowAt(int x, int y) {
    auto& z = Sys().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if (Window* w = Find(*it); w && w->visible && ScreenRect(*w).contains(x, y)) return *it;
    return 0;
}

// Statics let clicks through, as Windows' do; the first control in creation order is on top.
HWND ControlAt(const Window& top, int x, int y) {
    for (HWND c : top.children) {
        Window* w = Find(c);
        if (w && w->visible && w->cls && w->cls->name != "STATIC" && w->rect.contains(x, y)) return c;
    }
    return 0;
}

enum class Part { None, Client, Caption, SysMenuBox, MinimizeBox, Icon, MenuBar };

Part HitTest(const Window& w, int x, int y) {
    if (w.minimized) return Part::Icon;
    Rect client = ClientRect(w);
    if (client.contains(x, y)) return Part::Client;
    if (w.menu && y >= client.top - metrics::kMenuBar && y < client.top && x >= client.left &&
        x < client.right)
        return Part::MenuBar;
    if ((w.style & WS_CAPTION) == WS_CAPTION) {
        const int top = w.rect.top + metrics::kFrame;
        if (y >= top && y < top + metrics::kCaption) {
            const int left = w.rect.left + metrics::kFrame, right = w.rect.right - metrics::kFrame;
            if ((w.style & WS_SYSMENU) && x >= left && x < left + metrics::kCaptionButton)
                return Part::SysMenuBox;
            if ((w.style & WS_MINIMIZEBOX) && x >= right - metrics::kCaptionButton && x < right)
                return Part::MinimizeBox;
            return Part::Caption;
        }
    }
    return Part::None;
}

// While a message box is open, the other windows of the task take no input.
bool Blocked(HWND top) {
    auto& s = Sys();
    if (!s.modalBoxes) return false;
    Window* w = Find(top);
    return !w || w->kind != display::WindowKind::MessageBox;
}

// The window under the pointer: the one the host window showed, where the presenter knows it.
HWND WindowUnder(uint16_t shown, int x, int y) {
    if (Window* w = Find(shown); w && w->visible && !w->child) return shown;
    return WindowAt(x, y);
}

void MouseDown(uint16_t shown, int x, int y, bool dbl) {
    auto& s = Sys();
    if (MoveMouse(dbl ? Event::Type::DoubleClick : Event::Type::MouseDown, x, y)) return;
    if (SystemMenuOpen()) {
        HWND owner = SystemMenuOwner();
        if (SystemMenuMouse(dbl ? Event::Type::DoubleClick : Event::Type::MouseDown, x, y)) return;
        // A double click on the box that opened the menu closes the window.
        Window* w = Find(owner);
        if (dbl && w && WindowUnder(shown, x, y) == owner) {
            Part p = HitTest(*w, x, y);
            if (p == Part::SysMenuBox) Post(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
            else if (p == Part::Icon) Post(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
        return;
    }
    HWND top = WindowUnder(shown, x, y);
    Window* w = Find(top);
    if (!w || Blocked(top)) return;
    if (ActiveWindow() != top) Activate(top);
    if (!(w = Find(top))) return;
    Rect client = ClientRect(*w);
    switch (HitTest(*w, x, y)) {
    case Part::Icon:
        if (dbl) Post(top, WM_SYSCOMMAND, SC_RESTORE, 0);
        else OpenSystemMenu(top);
        break;
    case Part::SysMenuBox:
        if (dbl) Post(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        else OpenSystemMenu(top);
        break;
    case Part::MinimizeBox:
        s.captionButtonDown = top;
        MarkDirty();
        break;
    case Part::MenuBar:
        if (int item = MenuBarItemAt(*w, x, y); item >= 0) OpenMenuBarItem(top, item);
        break;
    case Part::Caption:
        // As Windows does: the caption's press is Move with the point it was grabbed at.
        if (!dbl) Post(top, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, Point(x, y));
        break;
    case Part::Client: {
        HWND c = ControlAt(*w, x, y);
        Window* cw = Find(c);
        if (cw && cw->enabled()) {
            s.capture = c;
            Post(c, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, Point(x - cw->rect.left, y - cw->rect.top));
        } else if (!cw) {
            Post(top, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, Point(x - client.left, y - client.top));
        }
        break;
    }
    default: break;
    }
}

void MouseUp(uint16_t shown, int x, int y) {
    auto& s = Sys();
    if (MoveMouse(Event::Type::MouseUp, x, y)) return;
    if (SystemMenuOpen()) {
        SystemMenuMouse(Event::Type::MouseUp, x, y);
        return;
    }
    if (HWND held = s.captionButtonDown) {
        s.captionButtonDown = 0;
        MarkDirty();
        Window* w = Find(held);
        if (w && WindowUnder(shown, x, y) == held && HitTest(*w, x, y) == Part::MinimizeBox)
            Post(held, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return;
    }
    if (Window* c = Find(s.capture)) {
        Post(c->hwnd, WM_LBUTTONUP, 0, Point(x - c->rect.left, y - c->rect.top));
        return;
    }
    HWND top = WindowUnder(shown, x, y);
    if (Window* w = Find(top); w && !Blocked(top) && HitTest(*w, x, y) == Part::Client) {
        Rect client = ClientRect(*w);
        Post(top, WM_LBUTTONUP, 0, Point(x - client.left, y - client.top));
    }
}

void MouseMove(int x, int y) {
    auto& s = Sys();
    if (MoveMouse(Event::Type::MouseMove, x, y)) return;
    if (SystemMenuOpen()) {
        SystemMenuMouse(Event::Type::MouseMove, x, y);
        return;
    }
    if (Window* c = Find(s.capture)) Post(c->hwnd, WM_MOUSEMOVE, 0, Point(x - c->rect.left, y - c->rect.top));
}

// The system of the time had no wheel: a notch is three clicks on the arrow of the scroll
// bar of the window under the pointer, and nothing for a window without one.
void Wheel(int x, int y, int notches) {
    if (Moving() || SystemMenuOpen()) return;
    const HWND top = WindowAt(x, y);
    Window* w = Find(top);
    if (!w || w->minimized || Blocked(top)) return;
    HWND bar = 0;
    for (HWND c : w->children)
        if (Window* cw = Find(c); cw && cw->visible && cw->cls && cw->cls->name == "SCROLLBAR") bar = c;
    if (!bar) return;
    const WPARAM request = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
    const int clicks = 3 * std::min(std::abs(notches), 10);
    for (int k = 0; k < clicks; ++k)
        Post(top, WM_VSCROLL, request, MAKELPARAM(uint16_t(GetScrollPos(bar, SB_CTL)), bar));
}

void Key(const display::KeyPress& key) {
    if (MoveKey(key)) return;
    if (SystemMenuOpen() && SystemMenuKey(key)) return;
    HWND target = FocusedWindow();
    if (!target) target = InputWindow();
    if (!target || Blocked(TopLevelOf(target))) {
        // A box is open: the key belongs to it.
        auto& s = Sys();
        target = 0;
        for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it)
            if (Window* w = Find(*it); w && w->visible && w->kind == display::WindowKind::MessageBox) {
                Activate(*it);
                target = FocusedWindow() ? FocusedWindow() : *it;
                break;
            }
        if (!target) return;
    }
    // Alt+key (but not Alt with Ctrl) are system keys, as in Windows.
    UINT msg = key.alt && !key.ctrl ? WM_SYSKEYDOWN : WM_KEYDOWN;
    LPARAM l = 1 | (msg == WM_SYSKEYDOWN ? (1L << 29) : 0);
    Post(target, msg, key.vk, l, key);
}

// SIGINT, or Ctrl+C in the terminal: what Alt+F4 does to the active window.
void Interrupt() {
    if (SystemMenuOpen()) CloseSystemMenu();
    display::KeyPress altF4;
    altF4.vk = VK_F4;
    altF4.alt = true;
    Key(altF4);
}

// The host's own handling of one host window, which stands for the window it shows.
bool ActsOnItsOwn(uint16_t hwnd) {
    Window* w = Find(hwnd);
    return w && w->visible && !w->child && !Blocked(hwnd);
}

void HostActivated(uint16_t hwnd) {
    // Also when it cannot be activated: the presenter then brings the active one back on top.
    MarkDirty();
    if (ActsOnItsOwn(hwnd) && ActiveWindow() != hwnd) Activate(hwnd);
}

void HostMoved(uint16_t hwnd, int left, int top) {
    if (Window* w = Find(hwnd); w && !w->child && !w->minimized) MoveTopLevel(hwnd, left, top);
    MarkDirty();   // a refused move puts the host window back
}

void HostClosed(uint16_t hwnd) {
    if (!hwnd) {
        if (HWND top = InputWindow()) Post(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    if (ActsOnItsOwn(hwnd)) Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void HostMinimized(uint16_t hwnd) {
    if (Window* w = Find(hwnd); w && !w->minimized && (w->style & WS_MINIMIZEBOX) && !Blocked(hwnd))
        Post(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    MarkDirty();   // refused: the presenter shows it again
}

void HostRestored(uint16_t hwnd) {
    if (Window* w = Find(hwnd); w && w->minimized && !Blocked(hwnd)) Post(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    MarkDirty();   // refused: the presenter iconifies it again
}

void Uncover() {
    for (auto& [h, w] : Sys().windows)
        if (!w->child && w->visible) Invalidate(*w);
}

void Screenshot(const display::Command& cmd) {
    display::Scene scene = CurrentScene();
    gdi::Surface surface(scene.width, scene.height);
    RenderDesktop(surface);
    if (!gdi::WritePng(surface, cmd.arg)) Error(cmd, "cannot write " + cmd.arg);
}

}  // namespace

const display::KeyPress& CurrentKeys() { return Sys().currentKeys; }

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, display::KeyPress keys) {
    Queued q;
    q.msg.hwnd = hwnd;
    q.msg.message = message;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.keys = keys;
    Sys().queue.push_back(q);
}

bool PeekNext(MSG* msg, HWND filter, UINT first, UINT last) {
    auto& s = Sys();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(it->msg, filter, first, last)) continue;
        *msg = it->msg;
        s.currentKeys = it->keys;
        s.queue.erase(it);
        return true;
    }
    if (s.quitPosted) {
        s.quitPosted = false;
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(s.quitCode);
        return true;
    }
    if (InRange(WM_PAINT, first, last)) {
        for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
            Window* w = Find(*it);
            if (!w || !WantsPaint(*w)) continue;
            if (filter && *it != filter) continue;
            w->needsPaint = false;   // validated on delivery, so a handler that ignores it is not flooded
            *msg = MSG{};
            msg->hwnd = *it;
            msg->message = WM_PAINT;
            return true;
        }
    }
    return false;
}

void HandleEvent(const Event& e) {
    switch (e.type) {
    case Event::Type::MouseDown: MouseDown(e.hwnd, e.x, e.y, false); break;
    case Event::Type::DoubleClick: MouseDown(e.hwnd, e.x, e.y, true); break;
    case Event::Type::MouseUp: MouseUp(e.hwnd, e.x, e.y); break;
    case Event::Type::MouseMove: MouseMove(e.x, e.y); break;
    case Event::Type::Wheel: Wheel(e.x, e.y, e.wheel); break;
    case Event::Type::Key: Key(e.key); break;
    case Event::Type::Expose: Uncover(); break;
    case Event::Type::Close: HostClosed(e.hwnd); break;
    case Event::Type::Command: RunCommand(e.command); break;
    case Event::Type::Interrupt: Interrupt(); break;
    case Event::Type::Activate: HostActivated(e.hwnd); break;
    case Event::Type::Moved: HostMoved(e.hwnd, e.x, e.y); break;
    case Event::Type::Restore: HostRestored(e.hwnd); break;
    case Event::Type::Minimize: HostMinimized(e.hwnd); break;
    case Event::Type::EndSession: EndSession();
    }
}

void RunCommand(const display::Command& cmd) {
    using T = display::Command::Type;
    switch (cmd.type) {
    case T::Dump: display::Emit(DumpJson()); return;
    case T::Uncover: Uncover(); return;
    case T::Screenshot: Screenshot(cmd); return;
    case T::Key: {
        Event e;
        e.type = Event::Type::Key;
        e.key = cmd.key;
        HandleEvent(e);
        return;
    }
    default: break;
    }
    if (Moving()) CancelMove(Sys().moving.window);
    HWND top = InputWindow();
    Window* w = Find(top);
    if (!w) {
        Error(cmd, "no window");
        return;
    }
    if (cmd.type == T::SysCommand) {
        if (SystemMenuOpen()) CloseSystemMenu();
        if (cmd.arg == "minimize") {
            if (w->minimized) return Error(cmd, "the window is minimized already");
            if (!(w->style & WS_MINIMIZEBOX)) return Error(cmd, "the window has no minimize box");
            Post(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else if (cmd.arg == "restore") {
            if (!w->minimized) return Error(cmd, "the window is not minimized");
            Post(top, WM_SYSCOMMAND, SC_RESTORE, 0);
        } else {
            Post(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return;
    }
    // click ID
    if (w->minimized) return Error(cmd, "the window is minimized");
    Window* control = nullptr;
    for (HWND c : w->children)
        if (Window* cw = Find(c); cw && cw->id == int16_t(cmd.id) && cw->visible) {
            control = cw;
            break;
        }
    if (!control) return Error(cmd, "no control " + std::to_string(cmd.id));
    if (!control->enabled()) return;
    if (SystemMenuOpen()) CloseSystemMenu();
    const int x = (control->rect.left + control->rect.right) / 2;
    const int y = (control->rect.top + control->rect.bottom) / 2;
    if (ActiveWindow() != top) Activate(top);
    auto& s = Sys();
    s.capture = control->hwnd;
    const LPARAM at = Point(x - control->rect.left, y - control->rect.top);
    Post(control->hwnd, WM_LBUTTONDOWN, 0, at);
    Post(control->hwnd, WM_LBUTTONUP, 0, at);
}

[[noreturn]] void EndSession() {
    auto& s = Sys();
    CloseSystemMenu();
    std::vector<HWND> tops(s.zorder.rbegin(), s.zorder.rend());
    // Windows asks every window, then tells every window; a refusal cannot keep a session
    // whose input has run out (or that was ended by a signal) from ending.
    for (HWND h : tops)
        if (Find(h)) SendMessage(h, WM_QUERYENDSESSION, 0, 0);
    for (HWND h : tops)
        if (Find(h)) SendMessage(h, WM_ENDSESSION, TRUE, 0);
    s.presenter = nullptr;
    s.ownedPresenter.reset();
    win31::user::SyncLoginEntry();
    display::EmitSessionEnd();
    display::EmitExit(0);
    std::fflush(nullptr);
    // The windows are left as they are: no WM_DESTROY, as when Windows itself shuts down.
    _exit(0);
}

void AttachPresenter(display::Presenter* presenter) { Sys().presenter = presenter; }
void OwnPresenter(std::unique_ptr<display::Presenter> presenter) {
    auto& s = Sys();
    // A display that goes away ends the session as SIGTERM does, wherever it is noticed.
    display::SetDisplayLostHandler(EndSession);
    s.presenter = presenter.get();
    s.ownedPresenter = std::move(presenter);
}
display::Presenter* AttachedPresenter() { return Sys().presenter; }
void SetTaskInstance(HINSTANCE hinst) { Sys().taskInstance = hinst; }
HINSTANCE TaskInstance() { return Sys().taskInstance; }

}  // namespace win31::user::detail

using namespace win31::user::detail;

extern "C" {

BOOL WINAPI GetMessage(MSG FAR* lpmsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax) {
    if (!lpmsg) return FALSE;
    for (;;) {
        if (PeekNext(lpmsg, hwnd, uMsgFilterMin, uMsgFilterMax)) return lpmsg->message != WM_QUIT;
        auto& s = Sys();
        if (!s.presenter) EndSession();
        // Headless shows nothing, so it is not even handed a scene: a scripted start stays cheap.
        if (s.dirty && s.presenter->Name() != "headless") {
            s.dirty = false;
            s.presenter->Present(win31::user::CurrentScene(), [](win31::gdi::Surface& surface) {
                win31::user::RenderDesktop(surface);
            });
        }
        HandleEvent(s.presenter->WaitEvent());
    }
}

BOOL WINAPI TranslateMessage(const MSG FAR* lpmsg) {
    if (!lpmsg || (lpmsg->message != WM_KEYDOWN && lpmsg->message != WM_SYSKEYDOWN)) return FALSE;
    const auto& keys = CurrentKeys();
    WPARAM vk = lpmsg->wParam;
    int ch = -1;
    if (vk >= 'A' && vk <= 'Z') ch = keys.shift ? int(vk) : int(vk) + ('a' - 'A');
    else if (vk >= '0' && vk <= '9') ch = int(vk);
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK) ch = int(vk);
    else if (vk == VK_ESCAPE) ch = 0x1B;
    if (ch < 0 || keys.ctrl) return FALSE;
    Post(lpmsg->hwnd, lpmsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, WPARAM(ch),
         lpmsg->lParam, keys);
    return TRUE;
}

LONG WINAPI DispatchMessage(const MSG FAR* lpmsg) {
    if (!lpmsg || !Find(lpmsg->hwnd)) return 0;
    return SendMessage(lpmsg->hwnd, lpmsg->message, lpmsg->wParam, lpmsg->lParam);
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !Find(hwnd)) return FALSE;
    Post(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w || !w->cls || !w->cls->proc) return 0;
    return w->cls->proc(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
    auto& s = Sys();
    s.quitPosted = true;
    s.quitCode = nExitCode;
}

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
    case WM_PAINT:
        w->needsPaint = false;
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            if (!w->child && !w->minimized) ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            if (!w->child && w->minimized) ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_KEYMENU:
            OpenSystemMenu(TopLevelOf(hwnd));
            return 0;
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
}

}  // extern "C"
