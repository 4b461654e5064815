// Windows: the handle table, classes, what each control is, creation and destruction,
// showing and minimising, and which windows need painting.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

// The class name of dialogs. Create falls back on it when the class name is empty, and
// CreateWindow refuses it.
constexpr const char* kDialogClass = "#32770";

// The names are stored in capitals because Create and RegisterClass look classes up by their
// upper-case form. Sharing one map with the program's classes also means that a program cannot
// register a second "button".
void RegisterSystemClasses(System& s) {
    auto add = [&](const char* name, WNDPROC proc) {
        auto c = std::make_shared<WindowClass>();
        c->name = name;
        c->proc = proc;
        s.classes[name] = c;
    };
    add("BUTTON", ButtonProc);
    add("STATIC", StaticProc);
    add("EDIT", EditProc);
    add("SCROLLBAR", ScrollBarProc);
    add(kDialogClass, DialogWindowProc);
}

// Gives the lowest slot that no window holds: with 0, 1 and 3 taken it returns 2. A restored
// window has slot -1, so its old place is free again.
int FreeIconSlot() {
    auto& s = Sys();
    for (int slot = 0;; ++slot) {
        bool used = false;
        for (auto& [h, w] : s.windows)
            if (w->iconSlot == slot) used = true;
        if (!used) return slot;
    }
}

void RemoveFromZOrder(HWND hwnd) {
    auto& z = Sys().zorder;
    z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
}

}  // namespace

// The system classes are registered inside the initialiser, so they exist before the first caller
// sees the System. The registration is handed s directly, because calling Sys() from there would
// enter the same static's initialisation again.
System& Sys() {
    static System* system = [] {
        static System s;
        RegisterSystemClasses(s);
        return &s;
    }();
    return *system;
}

// Assigns over the existing object, so references from Sys() stay good while Window pointers from
// before do not. The class map is emptied with the rest, hence the second registration.
void ResetForTests() {
    auto& s = Sys();
    s = System{};
    RegisterSystemClasses(s);
}

// The map owns the window, and the pointer holds only until that window is destroyed. After a
// SendMessage, look the handle up again, since the window procedure may have destroyed it.
Window* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& w = Sys().windows;
    auto it = w.find(hwnd);
    return it == w.end() ? nullptr : it->second.get();
}

// Counts upwards in 16 bits and wraps: after 0xFFFE it passes over 0xFFFF and the values below
// 0x20, and tries 0x20 next.
HANDLE NewHandle() {
    auto& s = Sys();
    for (;;) {
        s.lastHandle = uint16_t(s.lastHandle + 1);
        // Even values from 0x20 up: never 0, never mistaken for a small error code.
        if (s.lastHandle < 0x20 || (s.lastHandle & 1)) continue;
        HANDLE h = s.lastHandle;
        // Windows, icons, looks, menus and the task instance draw on one number space, so a new
        // handle cannot be mistaken for one of another kind.
        if (!s.windows.count(h) && !s.icons.count(h) && !s.looks.count(h) && !s.menus.count(h) &&
            h != s.taskInstance)
            return h;
    }
}

void MarkDirty() { Sys().dirty = true; }

// True for children at any depth, but not for the window itself. The climb ends at the first
// window that is not a child, so being owned by the ancestor does not count.
bool IsChildOf(HWND ancestor, HWND hwnd) {
    for (Window* w = Find(hwnd); w && w->child; w = Find(w->parent))
        if (w->parent == ancestor) return true;
    return false;
}

// A top-level window gives itself back. The result is 0 when the handle, or a parent on the way
// up, is not in the table.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->child) w = Find(w->parent);
    return w ? w->hwnd : 0;
}

// The type is a number in the low four bits of the style, not a set of flags, so it is compared
// whole.
ButtonType ButtonTypeOf(const Window& w) {
    switch (w.style & 0x0F) {
    case BS_PUSHBUTTON: return ButtonType::Push;
    case BS_DEFPUSHBUTTON: return ButtonType::DefPush;
    case BS_CHECKBOX: return ButtonType::CheckBox;
    case BS_AUTOCHECKBOX: return ButtonType::AutoCheckBox;
    case BS_RADIOBUTTON: return ButtonType::Radio;
    case BS_AUTORADIOBUTTON: return ButtonType::AutoRadio;
    case BS_3STATE: return ButtonType::ThreeState;
    case BS_AUTO3STATE: return ButtonType::AutoThreeState;
    case BS_GROUPBOX: return ButtonType::GroupBox;
    default: return ButtonType::Other;
    }
}

// Fills in only the fields that matter for the window's class and leaves the others as the caller
// set them.
void DecodeControl(const Window& w, display::ControlView& v) {
    using display::ControlKind;
    const std::string_view cls = w.cls ? std::string_view(w.cls->name) : std::string_view();
    if (cls == "BUTTON") {
        switch (ButtonTypeOf(w)) {
        case ButtonType::DefPush: v.kind = ControlKind::DefaultPushButton; break;
        case ButtonType::CheckBox:
        case ButtonType::AutoCheckBox:
        case ButtonType::ThreeState:
        case ButtonType::AutoThreeState: v.kind = ControlKind::CheckBox; break;
        case ButtonType::Radio:
        case ButtonType::AutoRadio: v.kind = ControlKind::Radio; break;
        case ButtonType::GroupBox: v.kind = ControlKind::GroupBox; break;
        // The styles the system has no drawing of its own for show as push buttons.
        default: v.kind = ControlKind::PushButton; break;
        }
    } else if (cls == "STATIC") {
        // The low five bits hold one type number; SS_NOPREFIX lies outside them and is tested by
        // itself below.
        const uint32_t type = w.style & 0x1F;
        switch (type) {
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME: v.kind = ControlKind::Frame; break;
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT: v.kind = ControlKind::Rectangle; break;
        case SS_ICON: v.kind = ControlKind::Icon; break;
        default: v.kind = ControlKind::Text; break;
        }
        v.shade = type == SS_GRAYFRAME || type == SS_GRAYRECT     ? display::Shade::Gray
                  : type == SS_WHITEFRAME || type == SS_WHITERECT ? display::Shade::White
                                                                  : display::Shade::Black;
        v.align = type == SS_CENTER  ? display::Align::Center
                  : type == SS_RIGHT ? display::Align::Right
                                     : display::Align::Left;
        // These two types stay on one line; the others may wrap.
        v.wrap = type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP;
        v.prefix = !(w.style & SS_NOPREFIX);
        using display::MessageIcon;
        // The icon choice is a number in the 0xF0 bits. A value that is not zero but matches none
        // of the four becomes Unknown, while zero means no icon.
        switch (w.messageIcon & 0xF0) {
        case MB_ICONHAND: v.messageIcon = MessageIcon::Hand; break;
        case MB_ICONQUESTION: v.messageIcon = MessageIcon::Question; break;
        case MB_ICONEXCLAMATION: v.messageIcon = MessageIcon::Exclamation; break;
        case MB_ICONASTERISK: v.messageIcon = MessageIcon::Asterisk; break;
        default: v.messageIcon = w.messageIcon ? MessageIcon::Unknown : MessageIcon::None; break;
        }
    } else if (cls == "EDIT") {
        v.kind = ControlKind::Edit;
        v.align = (w.style & ES_CENTER)  ? display::Align::Center
                  : (w.style & ES_RIGHT) ? display::Align::Right
                                         : display::Align::Left;
        v.multiLine = w.style & ES_MULTILINE;
        v.border = w.style & WS_BORDER;
        v.readOnly = w.style & ES_READONLY;
    } else if (cls == "SCROLLBAR") {
        v.kind = ControlKind::ScrollBar;
    } else {
        v.kind = ControlKind::Other;
    }
}

bool IsButton(const Window& w) { return w.cls && w.cls->name == "BUTTON"; }

// A button of type Other does not count here, although DecodeControl shows it as a push button.
bool IsPushButton(const Window& w) {
    if (!IsButton(w)) return false;
    auto t = ButtonTypeOf(w);
    return t == ButtonType::Push || t == ButtonType::DefPush;
}

// Tells whether WM_PAINT is due. A hidden window may keep needsPaint set, and the answer turns
// true once it is shown.
bool WantsPaint(const Window& w) {
    if (!w.needsPaint || !w.visible || w.child) return false;
    return !(w.minimized && w.cls && w.cls->icon);
}

void Invalidate(Window& w) {
    // A minimised window with a class icon has nothing of its own to paint: the system
    // draws the icon.
    if (w.minimized && w.cls && w.cls->icon) return;
    // A child gets no paint flag; marking the display dirty is enough to have it redrawn.
    if (!w.child) w.needsPaint = true;
    MarkDirty();
}

// Call this while the window is still in the z-order and with the area it covered, because its
// place in the list decides which windows lay beneath it.
void UncoverBeneath(HWND gone, const Rect& area) {
    auto& s = Sys();
    auto it = std::find(s.zorder.begin(), s.zorder.end(), gone);
    if (it == s.zorder.end()) return;
    // The list runs from the bottom window to the top one. With A, B, C and C gone, A and B are
    // tested; with B gone, only A is.
    for (auto below = s.zorder.begin(); below != it; ++below) {
        Window* w = Find(*below);
        if (w && w->visible && ScreenRect(*w).intersects(area)) Invalidate(*w);
    }
    MarkDirty();
}

// Returns 0 for an unknown class, for a child without a living parent, and when the window does
// not survive WM_CREATE. Dialogs and message boxes get no WM_CREATE here. A top-level window comes
// back hidden even with WS_VISIBLE, so showing it is left to the caller.
HWND Create(const std::string& className, const std::string& text, uint32_t style, const Rect& rect,
            HWND parent, int16_t id, HINSTANCE instance, display::WindowKind kind, DLGPROC dlgProc,
            void* createParam) {
    auto& s = Sys();
    std::string key = className.empty() ? kDialogClass : Upper(className);
    auto cls = s.classes.find(key);
    if (cls == s.classes.end()) return 0;
    const bool child = (style & WS_CHILD) != 0;
    if (child && !Find(parent)) return 0;
    // A top-level window whose owner is gone is still created, just without an owner.
    if (parent && !Find(parent)) parent = 0;

    auto win = std::make_unique<Window>();
    Window& w = *win;
    w.hwnd = NewHandle();
    w.parent = parent;
    w.child = child;
    w.id = child ? id : 0;
    // The class object is shared, not copied, so an icon set through SetClassWord reaches the
    // windows that already exist.
    w.cls = cls->second;
    w.text = text;
    // The visible member alone records whether the window is shown; the style bit is dropped so
    // that the two cannot disagree.
    w.style = style & ~uint32_t(WS_VISIBLE);
    w.rect = rect;
    w.kind = kind;
    w.dlgProc = dlgProc;
    w.instance = instance ? instance : s.taskInstance;
    if (!child) {
        auto look = s.looks.find(w.instance);
        w.look = look == s.looks.end() ? nullptr : look->second;
        if (w.look && w.look->name) w.lookName = w.look->name;
    }
    HWND hwnd = w.hwnd;
    // The window enters the table before WM_CREATE is sent, so its procedure can already use the
    // handle. The reference w stays good, since moving the unique_ptr does not move the Window.
    s.windows[hwnd] = std::move(win);
    if (child) Find(parent)->children.push_back(hwnd);
    else s.zorder.push_back(hwnd);
    MarkDirty();

    if (kind != display::WindowKind::Dialog && kind != display::WindowKind::MessageBox) {
        (void)createParam;  // a pointer does not fit the 32-bit lParam; nothing here reads it
        LRESULT r = SendMessage(hwnd, WM_CREATE, 0, 0);
        // The procedure may have destroyed the window during WM_CREATE, in which case there is
        // nothing left to destroy or return.
        if (!Find(hwnd)) return 0;
        if (r == -1) {
            DestroyWindow(hwnd);
            return 0;
        }
    }
    if (style & WS_VISIBLE) {
        if (child) {
            Find(hwnd)->visible = true;
        }
    }
    return hwnd;
}

namespace {
std::vector<const char*>& TextTokens() {
    static std::vector<const char*> tokens;
    return tokens;
}
// Tokens count up from here, so an ordinary small lParam is not taken for text.
constexpr LPARAM kTextTokenBase = 0x7E000000;
}  // namespace

// Stands in for a pointer that would not fit the 32-bit lParam. The token is the base plus the new
// depth of the stack: the first gives 0x7E000001, and one nested inside it 0x7E000002. Only the
// pointer is kept, so the text must outlive this object.
TextParam::TextParam(const char* text) {
    TextTokens().push_back(text);
    token_ = kTextTokenBase + LPARAM(TextTokens().size());
}

// Removes the last entry, whichever object it belongs to, so these objects must end in the reverse
// order of their creation, as local variables do.
TextParam::~TextParam() { TextTokens().pop_back(); }

// Turns a token back into its text: 0x7E000002 is index 2 and reads entry 1. A value outside the
// live tokens gives nullptr.
const char* TextFromParam(LPARAM lParam) {
    auto& t = TextTokens();
    LPARAM index = lParam - kTextTokenBase;
    if (index < 1 || size_t(index) > t.size()) return nullptr;
    return t[size_t(index) - 1];
}

// Setting the same text again does nothing, so it causes neither a redraw nor a second
// announcement.
void SetText(Window& w, std::string_view text) {
    if (w.text == text) return;
    w.text = std::string(text);
    MarkDirty();  // only what shows the text is redrawn: no WM_PAINT
    AnnounceCaption(w);
}

void AnnounceCaption(const Window& w) {
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // window with only a border has no caption.
    if (w.child || (w.style & WS_CAPTION) != WS_CAPTION) return;
    display::EmitCaption(w.text);
}

}  // namespace win31::user::detail

using namespace win31::user::detail;
using win31::display::Rect;

extern "C" {

// Class names ignore case, and a name already in use, a system class included, is refused with
// FALSE.
BOOL WINAPI RegisterClass(const WNDCLASS FAR* lpwc) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        if (!lpwc || !lpwc->lpszClassName || !lpwc->lpfnWndProc) return FALSE;
        auto& s = Sys();
        const std::string name = Upper(lpwc->lpszClassName);
        if (s.classes.count(name)) return FALSE;
        auto cls = std::make_shared<WindowClass>();
        cls->name = name;
        cls->proc = lpwc->lpfnWndProc;
        cls->icon = lpwc->hIcon;
        cls->instance = lpwc->hInstance;
        s.classes[name] = cls;
        return TRUE;
    });
}

HWND WINAPI CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                         int nWidth, int nHeight, HWND hwndParent, HMENU hmenu, HINSTANCE hinst,
                         void FAR* lpvParam) {
    return win31::Guarded(HWND{}, [&]() -> HWND {
        if (!lpszClassName) return 0;
        const bool child = (dwStyle & WS_CHILD) != 0;
        Rect r{x, y, x + nWidth, y + nHeight};
        if (child) {
            Window* parent = Find(hwndParent);
            if (!parent) return 0;
            // A child's position counts from its parent's client origin. If that is at (10, 30), x
            // = 5 and y = 7 put the child's corner at (15, 37).
            Rect origin = ClientRect(*parent);
            r = {origin.left + x, origin.top + y, origin.left + x + nWidth,
                 origin.top + y + nHeight};
        }
        const std::string cls = Upper(lpszClassName);
        if (cls == kDialogClass) return 0;  // dialogs come from CreateDialog
        HWND hwnd = Create(cls, lpszWindowName ? lpszWindowName : "", dwStyle, r, hwndParent,
                           int16_t(hmenu), hinst, win31::display::WindowKind::Other, nullptr,
                           lpvParam);
        if (!hwnd) return 0;
        if (!child) {
            // Set only after Create has returned, so during WM_CREATE the kind is still Other.
            if (cls == "MS_WINHELP") Find(hwnd)->kind = win31::display::WindowKind::Help;
            AnnounceCaption(*Find(hwnd));
            if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOWNORMAL);
        }
        // Looked up again, so that a window which went away while it was being shown gives 0 and
        // not a dead handle.
        return Find(hwnd) ? hwnd : 0;
    });
}

BOOL WINAPI IsWindow(HWND hwnd) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL { return Find(hwnd) != nullptr; });
}

// Hides the window, destroys those it owns, sends WM_DESTROY, destroys the children, sends
// WM_NCDESTROY and only then takes the window out of the shared state. The window stays in the
// table through both messages, and is looked up afresh after them because their handlers can run
// anything.
BOOL WINAPI DestroyWindow(HWND hwnd) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        // A handler that calls DestroyWindow on the same window again gets TRUE at once, without a
        // second round of messages.
        if (w->destroying) return TRUE;
        w->destroying = true;
        auto& s = Sys();
        const bool child = w->child;
        // Hidden first, so that what lay under it is repainted and another window takes over
        // as the active one.
        if (!child && w->visible) {
            // Measured before the window is hidden. UncoverBeneath also needs it in the z-order,
            // which it leaves only further down.
            Rect covered = ScreenRect(*w);
            w->visible = false;
            UncoverBeneath(hwnd, covered);
            if (s.menuOwner == hwnd) CloseSystemMenu();
            ActivateNextAfter(hwnd);
        } else if (child) {
            w->visible = false;
        }
        if (s.capture == hwnd) s.capture = 0;
        if (s.captionButtonDown == hwnd) s.captionButtonDown = 0;
        // Windows owned by this one go first, as Windows 3.1 does.
        if (!child) {
            // The handles are gathered first, because each DestroyWindow erases from the map that
            // this loop walks.
            std::vector<HWND> owned;
            for (auto& [h, o] : s.windows)
                if (!o->child && o->parent == hwnd) owned.push_back(h);
            for (HWND h : owned) DestroyWindow(h);
        }
        SendMessage(hwnd, WM_DESTROY, 0, 0);
        if ((w = Find(hwnd))) {
            // Works on a copy, since each child removes itself from the parent's list as it goes.
            // The children outlast WM_DESTROY, so its handler can still read them.
            std::vector<HWND> kids = w->children;
            for (HWND k : kids) DestroyWindow(k);
        }
        SendMessage(hwnd, WM_NCDESTROY, 0, 0);
        w = Find(hwnd);
        if (!w) return TRUE;
        if (w->menu) {
            DestroyMenu(w->menu);
            w->menu = 0;
        }
        if (w->child)
            if (Window* p = Find(w->parent)) {
                auto& c = p->children;
                c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
            }
        RemoveFromZOrder(hwnd);
        // Messages still queued for the window are dropped, as NewHandle may later give the same
        // number to another window.
        for (auto it = s.queue.begin(); it != s.queue.end();)
            it = it->msg.hwnd == hwnd ? s.queue.erase(it) : it + 1;
        if (s.focus == hwnd) s.focus = 0;
        if (s.active == hwnd) s.active = 0;
        s.windows.erase(hwnd);
        // This also covers a top-level window that was already hidden, which the call near the
        // start passes over.
        if (!child) ActivateNextAfter(hwnd);
        MarkDirty();
        return TRUE;
    });
}

// The result says whether the window was visible before the call, not whether the call succeeded.
BOOL WINAPI ShowWindow(HWND hwnd, int nCmdShow) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        const BOOL wasVisible = w->visible;
        if (w->child) {
            // For a child, every command but SW_HIDE simply means show.
            bool show = nCmdShow != SW_HIDE;
            if (w->visible != show) {
                w->visible = show;
                if (!show && Sys().focus == hwnd) SetFocusQuiet(w->parent);
                MarkDirty();
            }
            return wasVisible;
        }
        auto& s = Sys();
        switch (nCmdShow) {
        case SW_HIDE:
            if (w->visible) {
                Rect covered = ScreenRect(*w);
                w->visible = false;
                UncoverBeneath(hwnd, covered);
                if (s.menuOwner == hwnd) CloseSystemMenu();
                ActivateNextAfter(hwnd);
            }
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: {
            if (!w->minimized) {
                // The area uncovered is the full-size rectangle, so this comes before the window
                // is marked minimised.
                if (w->visible) UncoverBeneath(hwnd, w->rect);
                // Remembers the focused control only when it lies inside this window; otherwise
                // the earlier savedFocus stays.
                if (IsChildOf(hwnd, s.focus)) w->savedFocus = s.focus;
                w->minimized = true;
                w->iconSlot = FreeIconSlot();
                w->needsPaint = false;
                w->visible = true;
                Invalidate(*w);  // only a window without a class icon paints its own
            } else if (!w->visible) {
                w->visible = true;
                Invalidate(*w);
            }
            if (s.menuOwner == hwnd) CloseSystemMenu();
            // SW_MINIMIZE and SW_SHOWMINNOACTIVE activate the icon only if the window was already
            // active or no window is.
            if (nCmdShow == SW_SHOWMINIMIZED || ActiveWindow() == hwnd || !ActiveWindow())
                Activate(hwnd);
            else MarkDirty();
            break;
        }
        default: {
            // SW_SHOW and SW_SHOWNA leave a minimised window as an icon; the other commands that
            // arrive here restore it.
            const bool restore = w->minimized && nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNA;
            if (restore) {
                // Read while the window still counts as minimised, because the area to uncover is
                // the icon's and not the restored window's.
                Rect icon = ScreenRect(*w);
                w->minimized = false;
                w->iconSlot = -1;
                if (w->visible) UncoverBeneath(hwnd, icon);
                w->visible = true;
                Invalidate(*w);
            } else if (!w->visible) {
                w->visible = true;
                Invalidate(*w);
            }
            if (s.menuOwner == hwnd) CloseSystemMenu();
            if (nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA) Activate(hwnd);
            else if (!ActiveWindow()) Activate(hwnd);
            MarkDirty();
            break;
        }
        }
        return wasVisible;
    });
}

void WINAPI UpdateWindow(HWND hwnd) {
    win31::Guarded([&] {
        Window* w = Find(hwnd);
        if (!w || !WantsPaint(*w)) return;
        // Cleared before the message goes out, so that an InvalidateRect made while painting asks
        // for another paint and is not lost.
        w->needsPaint = false;
        SendMessage(hwnd, WM_PAINT, 0, 0);
    });
}

// The rectangle and the erase flag are ignored: the window is marked as a whole. A hidden
// top-level window is not marked; showing it does that.
void WINAPI InvalidateRect(HWND hwnd, const RECT FAR* lprc, BOOL fErase) {
    win31::Guarded([&] {
        (void)lprc;
        (void)fErase;
        Window* w = Find(hwnd);
        if (!w) return;
        // The system's controls redraw themselves; only a top-level window is sent WM_PAINT.
        if (w->child) MarkDirty();
        else if (w->visible) Invalidate(*w);
    });
}

BOOL WINAPI IsIconic(HWND hwnd) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        return w && w->minimized;
    });
}

// A window counts as visible only if it and each parent up to its top-level window are. Owners are
// not asked.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        for (Window* w = Find(hwnd); w; w = w->child ? Find(w->parent) : nullptr) {
            if (!w->visible) return FALSE;
            if (!w->child) return TRUE;
        }
        return FALSE;
    });
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        return w && w->enabled();
    });
}

// Returns whether the window was disabled before the call.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL fEnable) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        const BOOL wasDisabled = !w->enabled();
        if (fEnable) w->style &= ~uint32_t(WS_DISABLED);
        else w->style |= WS_DISABLED;
        // WM_ENABLE goes out only on a real change: disabling an enabled window compares 0 with 1
        // and sends it, while disabling it again compares 1 with 1 and does not.
        if (wasDisabled != !fEnable) {
            MarkDirty();
            SendMessage(hwnd, WM_ENABLE, fEnable ? 1 : 0, 0);
            if (!fEnable && Sys().focus == hwnd) {
                // The WM_ENABLE handler may have destroyed the window, so it is looked up again. A
                // disabled child passes the focus to its top-level window; otherwise nothing has
                // the focus.
                Window* again = Find(hwnd);
                SetFocusQuiet(again && again->child ? TopLevelOf(hwnd) : 0);
            }
        }
        return wasDisabled;
    });
}

void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz) {
    win31::Guarded([&] {
        if (!Find(hwnd)) return;
        // The token is valid only while this object lives, which covers the SendMessage below. A
        // null text is sent as an empty one.
        TextParam text(lpsz ? lpsz : "");
        SendMessage(hwnd, WM_SETTEXT, 0, text.lParam());
    });
}

// Reads the stored text directly, without sending a message. At most cbMax - 1 bytes are copied
// and a zero is added: "Hello" with cbMax 4 gives "Hel" and returns 3.
int WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax) {
    return win31::Guarded(int{}, [&]() -> int {
        Window* w = Find(hwnd);
        if (!lpsz || cbMax <= 0) return 0;
        if (!w) {
            lpsz[0] = 0;
            return 0;
        }
        size_t n = std::min(w->text.size(), size_t(cbMax - 1));
        std::memcpy(lpsz, w->text.data(), n);
        lpsz[n] = 0;
        return int(n);
    });
}

HWND WINAPI GetParent(HWND hwnd) {
    return win31::Guarded(HWND{}, [&]() -> HWND {
        Window* w = Find(hwnd);
        // For a top-level window this is its owner, or 0 if it has none.
        return w ? w->parent : 0;
    });
}

// Only GCW_HICON is supported; another index changes nothing and returns 0. The change applies to
// the whole class, not just to this window.
WORD WINAPI SetClassWord(HWND hwnd, int nIndex, WORD wNewWord) {
    return win31::Guarded(WORD{}, [&]() -> WORD {
        Window* w = Find(hwnd);
        if (!w || !w->cls) return 0;
        if (nIndex == GCW_HICON) {
            WORD old = w->cls->icon;
            w->cls->icon = wNewWord;
            // Every minimised window of the class now shows the new icon, drawn by the system.
            for (auto& [h, o] : Sys().windows)
                if (o->cls == w->cls && o->minimized && wNewWord) o->needsPaint = false;
            MarkDirty();
            return old;
        }
        return 0;
    });
}

WORD WINAPI GetClassWord(HWND hwnd, int nIndex) {
    return win31::Guarded(WORD{}, [&]() -> WORD {
        Window* w = Find(hwnd);
        if (!w || !w->cls) return 0;
        return nIndex == GCW_HICON ? w->cls->icon : 0;
    });
}

HICON WINAPI LoadIcon(HINSTANCE hinst, LPCSTR lpszIcon) {
    return win31::Guarded(HICON{}, [&]() -> HICON {
        (void)hinst;
        if (!lpszIcon) return 0;
        std::string name;
        // A value up to 0xFFFF is a resource number and not a pointer, so it must not be read as a
        // string: 5 becomes "#5".
        if (reinterpret_cast<uintptr_t>(lpszIcon) <= 0xFFFF)
            name = "#" + std::to_string(reinterpret_cast<uintptr_t>(lpszIcon));
        else name = lpszIcon;
        const std::string key = Upper(name);
        auto& s = Sys();
        // Loading the same name twice gives the same handle. The instance plays no part in the
        // key, and a name that was not found is searched for again next time.
        if (auto it = s.iconsByName.find(key); it != s.iconsByName.end()) return it->second;
        auto image = win31::user::res::FindIcon(name.c_str());
        if (!image) return 0;
        HICON h = NewHandle();
        s.icons[h] = *image;
        s.iconsByName[key] = h;
        return h;
    });
}

// Only the pointer is stored, so the look must outlive its use. Create copies it into each
// top-level window, so a change here affects windows made later and leaves existing ones with the
// old look.
BOOL Win31SetInstanceLook(HINSTANCE hinst, const Win31Look* look) {
    auto& s = Sys();
    if (look) s.looks[hinst] = look;
    else s.looks.erase(hinst);
    return TRUE;
}

}  // extern "C"
