// The translation of presenter input into what a person's input would cause: hit tests,
// the mouse, keys, the host window's own actions, and the automation commands.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "gdi/gdi.h"
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Event;
using display::Rect;

LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

void Error(const display::Command& cmd, std::string_view reason) {
    display::EmitError(cmd.line, reason);
}

// The window a person's input goes to now: the active one, else the topmost shown.
HWND InputWindow() {
    if (HWND a = ActiveWindow()) return a;
    for (Window* w : VisibleTopLevelsTopFirst()) return w->hwnd;
    return 0;
}

HWND WindowAt(int x, int y) {
    for (Window* w : VisibleTopLevelsTopFirst())
        if (ScreenRect(*w).contains(x, y)) return w->hwnd;
    return 0;
}

// Statics let clicks through, as Windows' do; the first control in creation order is on top.
HWND ControlAt(const Window& top, int x, int y) {
    for (HWND c : top.children) {
        Window* w = Find(c);
        if (w && w->visible && w->cls && w->cls->name != "STATIC" && w->rect.contains(x, y))
            return c;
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
            Post(c, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0,
                 Point(x - cw->rect.left, y - cw->rect.top));
        } else if (!cw) {
            Post(top, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0,
                 Point(x - client.left, y - client.top));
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
    if (Window* c = Find(s.capture))
        Post(c->hwnd, WM_MOUSEMOVE, 0, Point(x - c->rect.left, y - c->rect.top));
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
        if (Window* cw = Find(c); cw && cw->visible && cw->cls && cw->cls->name == "SCROLLBAR")
            bar = c;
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
        target = 0;
        for (Window* w : VisibleTopLevelsTopFirst())
            if (w->kind == display::WindowKind::MessageBox) {
                // Activation runs window procedures, which may destroy the box: keep its handle.
                const HWND box = w->hwnd;
                Activate(box);
                target = FocusedWindow() ? FocusedWindow() : box;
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
    MarkDirty();  // a refused move puts the host window back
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
    MarkDirty();  // refused: the presenter shows it again
}

void HostRestored(uint16_t hwnd) {
    if (Window* w = Find(hwnd); w && w->minimized && !Blocked(hwnd))
        Post(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    MarkDirty();  // refused: the presenter iconifies it again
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
    case T::Dump: display::EmitDump(CurrentScene()); return;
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

}  // namespace win31::user::detail
