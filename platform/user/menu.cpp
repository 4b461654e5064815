// The system menu: Restore, Move, Size, Minimize, Maximize, Close, Switch To; opened by Alt+Space, the system-menu box or a
// click on an icon.  Choosing an item posts WM_SYSCOMMAND to its window, so the window's
// procedure sees the command before the system carries it out.
#include <array>

#include "user/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

struct Item {
    const char* text;
    WPARAM command;   // 0: separator
    char letter;
};
// A dialog's system menu of the time; Size and Maximize stay grey on a window that has
// neither a sizing frame nor a maximise box, and there is no task list to switch to.
constexpr std::array<Item, 9> kItems{{{"&Restore", SC_RESTORE, 'R'},
                                      {"&Move", SC_MOVE, 'M'},
                                      {"&Size", SC_SIZE, 'S'},
                                      {"Mi&nimize", SC_MINIMIZE, 'N'},
                                      {"Ma&ximize", SC_MAXIMIZE, 'X'},
                                      {"", 0, 0},
                                      {"&Close\tAlt+F4", SC_CLOSE, 'C'},
                                      {"", 0, 0},
                                      {"S&witch To...\tCtrl+Esc", SC_TASKLIST, 'W'}}};

constexpr int kMenuBorder = 1;

bool ItemEnabled(const Window& w, size_t k) {
    switch (kItems[k].command) {
    case SC_RESTORE: return w.minimized;
    case SC_MOVE: return !w.minimized;
    case SC_MINIMIZE: return !w.minimized && (w.style & WS_MINIMIZEBOX);
    case SC_CLOSE: return true;
    default: return false;
    }
}

int MenuHeight() {
    int h = 2 * kMenuBorder;
    for (auto& i : kItems) h += i.command ? metrics::kMenuItemHeight : metrics::kMenuSeparatorHeight;
    return h;
}

Rect MenuRect(const Window& w) {
    const int height = MenuHeight();
    if (w.minimized && w.iconSlot >= 0) {
        Rect icon = IconRect(w.iconSlot);
        int left = icon.left;
        return {left, icon.top - height, left + metrics::kMenuWidth, icon.top};
    }
    const int left = w.rect.left + metrics::kFrame;
    const int top = w.rect.top + metrics::kFrame + metrics::kCaption;
    return {left, top, left + metrics::kMenuWidth, top + height};
}

int ItemAt(const Window& w, int x, int y) {
    Rect r = MenuRect(w);
    if (!r.contains(x, y)) return -1;
    int top = r.top + kMenuBorder;
    for (size_t k = 0; k < kItems.size(); ++k) {
        int h = kItems[k].command ? metrics::kMenuItemHeight : metrics::kMenuSeparatorHeight;
        if (y >= top && y < top + h) return int(k);
        top += h;
    }
    return -1;
}

void Choose(size_t k) {
    auto& s = Sys();
    Window* w = Find(s.menuOwner);
    if (!w || k >= kItems.size() || !ItemEnabled(*w, k)) return;
    HWND owner = s.menuOwner;
    CloseSystemMenu();
    Post(owner, WM_SYSCOMMAND, kItems[k].command, 0);
}

void Step(int direction) {
    auto& s = Sys();
    Window* w = Find(s.menuOwner);
    if (!w) return;
    const int n = int(kItems.size());
    int k = s.menuHighlight >= 0 ? s.menuHighlight : (direction > 0 ? -1 : n);
    for (int tries = 0; tries < n; ++tries) {
        k = (k + direction + n) % n;
        if (kItems[size_t(k)].command && ItemEnabled(*w, size_t(k))) {
            s.menuHighlight = k;
            MarkDirty();
            return;
        }
    }
}

}  // namespace

void OpenSystemMenu(HWND hwnd) {
    auto& s = Sys();
    Window* w = Find(hwnd);
    if (!w || w->child || !w->visible || !(w->style & WS_SYSMENU)) return;
    s.menuOwner = hwnd;
    s.menuHighlight = -1;
    s.menuPressed = -1;
    Step(1);
    MarkDirty();
}

void CloseSystemMenu() {
    auto& s = Sys();
    if (!s.menuOwner) return;
    s.menuOwner = 0;
    s.menuHighlight = s.menuPressed = -1;
    // Menus keep what lay under them, so closing one repaints no window.
    MarkDirty();
}

bool SystemMenuOpen() {
    auto& s = Sys();
    if (s.menuOwner && !Find(s.menuOwner)) s.menuOwner = 0;
    return s.menuOwner != 0;
}

HWND SystemMenuOwner() { return SystemMenuOpen() ? Sys().menuOwner : 0; }

display::MenuView SystemMenuView() {
    display::MenuView view;
    Window* w = Find(SystemMenuOwner());
    if (!w) return view;
    view.rect = MenuRect(*w);
    for (size_t k = 0; k < kItems.size(); ++k) {
        view.items.push_back(kItems[k].text);
        view.enabled.push_back(ItemEnabled(*w, k));
    }
    view.highlighted = Sys().menuHighlight;
    return view;
}

bool SystemMenuKey(const display::KeyPress& key) {
    auto& s = Sys();
    if (!SystemMenuOpen()) return false;
    switch (key.vk) {
    case VK_UP: Step(-1); return true;
    case VK_DOWN: Step(1); return true;
    case VK_ESCAPE: CloseSystemMenu(); return true;
    case VK_RETURN:
        if (s.menuHighlight >= 0) Choose(size_t(s.menuHighlight));
        return true;
    case VK_SPACE:
        if (key.alt) CloseSystemMenu();
        return true;
    case VK_F4:
        if (key.alt) {
            HWND owner = s.menuOwner;
            CloseSystemMenu();
            Post(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return true;
    default:
        for (size_t k = 0; k < kItems.size(); ++k)
            if (kItems[k].letter && kItems[k].letter == char(key.vk)) {
                Choose(k);
                return true;
            }
        return true;   // other keys do nothing while the menu is open
    }
}

bool SystemMenuMouse(display::Event::Type type, int x, int y) {
    auto& s = Sys();
    Window* w = Find(SystemMenuOwner());
    if (!w) return false;
    const int item = ItemAt(*w, x, y);
    using T = display::Event::Type;
    switch (type) {
    case T::MouseDown:
    case T::DoubleClick:
        if (item < 0) {
            CloseSystemMenu();
            return false;
        }
        s.menuPressed = item;
        if (kItems[size_t(item)].command && ItemEnabled(*w, size_t(item))) s.menuHighlight = item;
        MarkDirty();
        return true;
    case T::MouseMove:
        if (item >= 0 && kItems[size_t(item)].command && ItemEnabled(*w, size_t(item)) &&
            s.menuHighlight != item) {
            s.menuHighlight = item;
            MarkDirty();
        }
        return true;
    case T::MouseUp:
        // The release of the click that opened the menu leaves it open.
        if (item >= 0 && s.menuPressed == item) Choose(size_t(item));
        s.menuPressed = -1;
        return true;
    default: return false;
    }
}

}  // namespace win31::user::detail
