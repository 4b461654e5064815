// The system menu: Restore, Move, Size, Minimize, Maximize, Close, Switch To; opened by Alt+Space,
// the system-menu box or a click on an icon.  Choosing an item posts WM_SYSCOMMAND to its window,
// so the window's procedure sees the command before the system carries it out.
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

// One row of the fixed system menu. ShownItems copies these rows into Shown, so the fixed menu and
// the program's own menus share the same layout, hit-testing and key code.
struct Item {
    const char* text;
    WPARAM command;  // 0: separator
    // Kept in upper case, as SystemMenuKey compares it with the virtual-key code, and for A to Z
    // that code is the upper-case letter. It must agree with the letter after the & in the text; 0
    // on a separator matches nothing.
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


// The items of the menu that is open now: the system menu's, or those of the menu bar's
// drop-down.
struct Shown {
    // Empty for a separator; PaintMenu goes by the empty text, while the code here goes by command
    // being 0.
    std::string text;
    WPARAM command;  // 0: separator
    char letter;
    bool enabled;
};

char LetterOf(std::string_view text) { return base::MnemonicLetter(text); }

// Size, Maximize, Switch To and the separators fall to the default and stay off. Restore is the
// one item that needs an icon; Move and Minimize need an open window.
bool ItemEnabled(const Window& w, size_t k) {
    switch (kItems[k].command) {
    case SC_RESTORE: return w.minimized;
    case SC_MOVE: return !w.minimized;
    case SC_MINIMIZE: return !w.minimized && (w.style & WS_MINIMIZEBOX);
    case SC_CLOSE: return true;
    default: return false;
    }
}

const Menu* MenuOf(HMENU h) {
    auto& menus = Sys().menus;
    auto it = menus.find(h);
    return it == menus.end() ? nullptr : &it->second;
}

// The drop-down of the bar's item `index`, or nullptr when that item has none.
const Menu* DropDownOf(const Window& w, int index) {
    const Menu* bar = MenuOf(w.menu);
    if (!bar || index < 0 || size_t(index) >= bar->entries.size()) return nullptr;
    return MenuOf(bar->entries[size_t(index)].popup);
}

// Builds the list afresh from the shared menu state at each call, so indices such as menuHighlight
// hold only while that state stays the same. A tracked popup wins over a bar item, and with
// neither set the list is the system menu's. A drop-down that cannot be found gives an empty list.
std::vector<Shown> ShownItems(const Window& w) {
    std::vector<Shown> out;
    const int barItem = Sys().menuBarItem;
    const Menu* tracked = MenuOf(Sys().trackedMenu);
    if (barItem < 0 && !tracked) {
        for (size_t k = 0; k < kItems.size(); ++k)
            out.push_back({kItems[k].text, kItems[k].command, kItems[k].letter, ItemEnabled(w, k)});
        return out;
    }
    if (const Menu* drop = tracked ? tracked : DropDownOf(w, barItem))
        for (const MenuEntry& e : drop->entries) {
            const bool separator = e.flags & MF_SEPARATOR;
            // A separator gets command 0 whatever its id was, because Step, Choose and the row
            // heights all test the command to tell a separator.
            out.push_back({separator ? "" : e.text, separator ? WPARAM(0) : WPARAM(e.id),
                           separator ? char(0) : LetterOf(e.text), !(e.flags & MF_GRAYED)});
        }
    return out;
}

// ItemAt and PaintMenu step through the rows with these same heights. For the system menu that is
// two borders, seven item rows and two separator rows.
int MenuHeight(const std::vector<Shown>& items) {
    int h = 2 * metrics::kMenuBorder;
    for (auto& i : items) h += i.command ? metrics::kMenuItemHeight : metrics::kMenuSeparatorHeight;
    return h;
}

// The order of the cases matches ShownItems: tracked popup first, then bar drop-down, then the
// system menu of an icon or of an open window. Swapping them would place one menu's items at
// another's position.
Rect MenuRect(const Window& w, const std::vector<Shown>& items) {
    const int height = MenuHeight(items);
    const int barItem = Sys().menuBarItem;
    if (Sys().trackedMenu) {
        const Rect& at = Sys().trackedAt;
        return {at.left, at.top, at.left + metrics::kMenuWidth, at.top + height};
    }
    if (barItem >= 0) {
        const auto titles = MenuBarRects(w);
        const Rect title = size_t(barItem) < titles.size() ? titles[size_t(barItem)] : Rect{};
        // MenuBarRects ends each title one row above the client, so bottom + 1 puts the
        // drop-down's top edge on the client's first row.
        return {title.left, title.bottom + 1, title.left + metrics::kMenuWidth,
                title.bottom + 1 + height};
    }
    if (w.minimized && w.iconSlot >= 0) {
        Rect icon = IconRect(w.iconSlot);
        int left = icon.left;
        // An icon's menu opens upwards, its bottom edge resting on the icon's top.
        return {left, icon.top - height, left + metrics::kMenuWidth, icon.top};
    }
    const int left = w.rect.left + metrics::kFrame;
    const int top = w.rect.top + metrics::kFrame + metrics::kCaption;
    return {left, top, left + metrics::kMenuWidth, top + height};
}

// Gives the row under the point, or -1 outside the menu and on its top and bottom borders. The row
// may be a separator or greyed, so callers check that before acting on it.
int ItemAt(const Window& w, int x, int y) {
    const auto items = ShownItems(w);
    Rect r = MenuRect(w, items);
    if (!r.contains(x, y)) return -1;
    int top = r.top + metrics::kMenuBorder;
    for (size_t k = 0; k < items.size(); ++k) {
        int h = items[k].command ? metrics::kMenuItemHeight : metrics::kMenuSeparatorHeight;
        if (y >= top && y < top + h) return int(k);
        top += h;
    }
    return -1;
}

// Acts on row k of the open menu. A separator, a greyed row or an index past the end does nothing
// and leaves the menu open.
void Choose(size_t k) {
    auto& s = Sys();
    Window* w = Find(s.menuOwner);
    if (!w) return;
    const auto items = ShownItems(*w);
    if (k >= items.size() || !items[k].command || !items[k].enabled) return;
    // These and the owner are read before CloseSystemMenu, which resets them; read afterwards, a
    // bar command would go out as WM_SYSCOMMAND to window 0.
    const bool fromBar = s.menuBarItem >= 0 || s.trackedMenu;
    HWND owner = s.menuOwner;
    CloseSystemMenu();
    if (fromBar) Post(owner, WM_COMMAND, items[k].command, 0);
    else Post(owner, WM_SYSCOMMAND, items[k].command, 0);
}

// Moves the highlight to the next usable row, wrapping at the ends and giving up after n tries, so
// a menu with nothing usable keeps its highlight. On an open window's system menu with no
// highlight, going down starts from -1, passes greyed Restore at 0 and stops on Move at 1. An
// empty menu never reaches the modulus.
void Step(int direction) {
    auto& s = Sys();
    Window* w = Find(s.menuOwner);
    if (!w) return;
    const auto items = ShownItems(*w);
    const int n = int(items.size());
    int k = s.menuHighlight >= 0 ? s.menuHighlight : (direction > 0 ? -1 : n);
    for (int tries = 0; tries < n; ++tries) {
        k = (k + direction + n) % n;
        if (items[size_t(k)].command && items[size_t(k)].enabled) {
            s.menuHighlight = k;
            MarkDirty();
            return;
        }
    }
}

// Replaces the whole menu state at once, including that of a menu already open. The owner and the
// menu's kind must be set before Step, which looks up both, and the highlight must be -1 for Step
// to begin at the first row.
void Open(HWND hwnd, int barItem, HMENU tracked = 0, Rect at = {}) {
    auto& s = Sys();
    s.menuOwner = hwnd;
    s.menuBarItem = barItem;
    s.trackedMenu = tracked;
    s.trackedAt = at;
    s.menuHighlight = -1;
    // No row counts as pressed yet, so a button release that follows the opening cannot choose
    // one.
    s.menuPressed = -1;
    Step(1);
    MarkDirty();
}

}  // namespace

// Rectangle k belongs to bar entry k, and both hit-testing and the drop-down's place rely on that.
// The result is empty for a child, a minimised window or one without a bar.
std::vector<display::Rect> MenuBarRects(const Window& w) {
    std::vector<Rect> out;
    const Menu* bar = MenuOf(w.menu);
    if (!bar || w.child || w.minimized) return out;
    // Laid out by the count of letters, as a headless run draws nothing and loads no font.
    const Rect client = ClientRect(w);
    int x = client.left + metrics::kMenuBarGap;
    const int top = client.top - metrics::kMenuBar;
    for (const MenuEntry& e : bar->entries) {
        int letters = 0;
        // The & is not counted: "&File" counts four letters and is four letter widths plus two
        // gaps wide.
        for (char c : e.text) letters += c != '&';
        const int width = letters * metrics::kMenuBarLetter + 2 * metrics::kMenuBarGap;
        // One row short of the bar's height, which leaves the bar's last row for the line
        // PaintMenuBar draws there.
        out.push_back({x, top, x + width, top + metrics::kMenuBar - 1});
        x += width;
    }
    return out;
}

// Unlike OpenMenuBarItem this accepts a minimised window, as the icon's menu is where Restore is
// usable. Bar item -1 selects the system menu.
void OpenSystemMenu(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->child || !w->visible || !(w->style & WS_SYSMENU)) return;
    Open(hwnd, -1);
}

bool OpenMenuBarItem(HWND hwnd, int item) {
    Window* w = Find(hwnd);
    if (!w || w->child || !w->visible || w->minimized || !DropDownOf(*w, item)) return false;
    Open(hwnd, item);
    return true;
}

// Takes the first title with that letter; if that one has no drop-down the answer is false and
// later titles are not tried.
bool MenuBarLetter(HWND hwnd, char letter) {
    Window* w = Find(TopLevelOf(hwnd));
    const Menu* bar = w ? MenuOf(w->menu) : nullptr;
    if (!bar) return false;
    const char wanted = base::AsciiUpper(letter);
    for (size_t k = 0; k < bar->entries.size(); ++k)
        if (LetterOf(bar->entries[k].text) == wanted) return OpenMenuBarItem(w->hwnd, int(k));
    return false;
}

int MenuBarItemAt(const Window& w, int x, int y) {
    const auto rects = MenuBarRects(w);
    for (size_t k = 0; k < rects.size(); ++k)
        if (rects[k].contains(x, y)) return int(k);
    return -1;
}

void CloseSystemMenu() {
    auto& s = Sys();
    if (!s.menuOwner) return;
    s.menuOwner = 0;
    s.menuBarItem = -1;
    s.trackedMenu = 0;
    s.menuHighlight = s.menuPressed = -1;
    // Menus keep what lay under them, so closing one repaints no window.
    MarkDirty();
}

// Also tidies up: when the owner window or the tracked popup has been destroyed, the state is
// cleared here. Highlight and pressed row stay as they were, since Open sets both anew.
bool SystemMenuOpen() {
    auto& s = Sys();
    if (s.menuOwner && (!Find(s.menuOwner) || (s.trackedMenu && !s.menus.count(s.trackedMenu)))) {
        s.menuOwner = 0;
        s.menuBarItem = -1;
        s.trackedMenu = 0;
    }
    return s.menuOwner != 0;
}

HWND SystemMenuOwner() { return SystemMenuOpen() ? Sys().menuOwner : 0; }

// Also -1 while the system menu or a tracked popup is open, as neither belongs to a bar title.
int OpenMenuBarItemIndex() { return SystemMenuOpen() ? Sys().menuBarItem : -1; }

display::MenuView SystemMenuView() {
    display::MenuView view;
    Window* w = Find(SystemMenuOwner());
    if (!w) return view;
    const auto items = ShownItems(*w);
    view.rect = MenuRect(*w, items);
    for (const Shown& i : items) {
        view.items.push_back(i.text);
        view.enabled.push_back(i.enabled);
    }
    view.highlighted = Sys().menuHighlight;
    return view;
}

// True means the key was taken, which holds for every key while a menu is open; false comes back
// only when none is.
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
            // Copied first, because CloseSystemMenu sets menuOwner to 0.
            HWND owner = s.menuOwner;
            CloseSystemMenu();
            Post(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return true;
    default: {
        Window* w = Find(s.menuOwner);
        if (!w) return true;
        const auto items = ShownItems(*w);
        // The first row with the letter decides. If it is greyed, Choose does nothing, the key
        // still counts as taken and the menu stays open.
        for (size_t k = 0; k < items.size(); ++k)
            if (items[k].letter && items[k].letter == char(key.vk)) {
                Choose(k);
                return true;
            }
        return true;  // other keys do nothing while the menu is open
    }
    }
}

bool SystemMenuMouse(display::Event::Type type, int x, int y) {
    auto& s = Sys();
    Window* w = Find(SystemMenuOwner());
    if (!w) return false;
    const int item = ItemAt(*w, x, y);
    const auto items = ShownItems(*w);
    // The test for k >= 0 must come first, as ItemAt gives -1 off the rows.
    auto usable = [&](int k) {
        return k >= 0 && items[size_t(k)].command && items[size_t(k)].enabled;
    };
    using T = display::Event::Type;
    switch (type) {
    case T::MouseDown:
    case T::DoubleClick:
        if (item < 0) {
            // A press on the title of the open drop-down closes it and nothing else.
            const bool onItsTitle = s.menuBarItem >= 0 && MenuBarItemAt(*w, x, y) == s.menuBarItem;
            // The title test above needs menuBarItem, which this call resets. A press elsewhere
            // outside returns false, so the caller can still handle it.
            CloseSystemMenu();
            return onItsTitle;
        }
        s.menuPressed = item;
        if (usable(item)) s.menuHighlight = item;
        MarkDirty();
        return true;
    case T::MouseMove:
        if (usable(item) && s.menuHighlight != item) {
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

using namespace win31::user::detail;

extern "C" {

HMENU WINAPI CreateMenu(void) {
    return win31::Guarded(HMENU{}, [&]() -> HMENU {
        const HMENU h = NewHandle();
        Sys().menus[h] = {};
        return h;
    });
}

// Bars and popups are the same kind of object here; only SetMenu, MF_POPUP or TrackPopupMenu gives
// one its role.
HMENU WINAPI CreatePopupMenu(void) { return CreateMenu(); }

BOOL WINAPI AppendMenu(HMENU hmenu, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        auto& menus = Sys().menus;
        auto it = menus.find(hmenu);
        if (it == menus.end()) return FALSE;
        MenuEntry e;
        e.flags = fuFlags;
        if (!(fuFlags & MF_SEPARATOR)) e.text = lpszNewItem ? lpszNewItem : "";
        if (fuFlags & MF_POPUP) {
            // With MF_POPUP the id parameter carries a menu handle, which must already exist;
            // otherwise nothing is appended.
            if (!menus.count(HMENU(idNewItem))) return FALSE;
            e.popup = HMENU(idNewItem);
        } else {
            e.id = idNewItem;
        }
        it->second.entries.push_back(std::move(e));
        MarkDirty();
        return TRUE;
    });
}

BOOL WINAPI DestroyMenu(HMENU hmenu) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        auto& menus = Sys().menus;
        auto it = menus.find(hmenu);
        if (it == menus.end()) return FALSE;
        std::vector<HMENU> popups;
        for (const MenuEntry& e : it->second.entries)
            if (e.popup) popups.push_back(e.popup);
        // The popups' handles are copied out before the erase frees the entries. Erasing before
        // the recursion also lets it end on a menu that contains itself, since the second visit
        // finds nothing.
        menus.erase(it);
        for (HMENU p : popups) DestroyMenu(p);
        return TRUE;
    });
}

BOOL WINAPI TrackPopupMenu(HMENU hmenu, UINT fuFlags, int x, int y, int nReserved, HWND hwnd,
                           const RECT FAR* lprc) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        (void)fuFlags;
        (void)nReserved;
        (void)lprc;
        Window* w = Find(TopLevelOf(hwnd));
        if (!w || !Sys().menus.count(hmenu) || !w->visible || w->minimized) return FALSE;
        // Returns with the menu still open. The point is kept as a rectangle of no size, and a
        // later choice is posted as WM_COMMAND to the top-level window.
        Open(w->hwnd, -1, hmenu, {x, y, x, y});
        return TRUE;
    });
}

BOOL WINAPI SetMenu(HWND hwnd, HMENU hmenu) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        if (!w || w->child || (hmenu && !Sys().menus.count(hmenu))) return FALSE;
        // An open drop-down is known only by its index in the bar, which would point into the new
        // bar once the menu is replaced. Handle 0 takes the bar away.
        if (Sys().menuOwner == hwnd) CloseSystemMenu();
        w->menu = hmenu;
        Invalidate(*w);
        return TRUE;
    });
}

HMENU WINAPI GetMenu(HWND hwnd) {
    return win31::Guarded(HMENU{}, [&]() -> HMENU {
        Window* w = Find(hwnd);
        return w ? w->menu : 0;
    });
}

}  // extern "C"
