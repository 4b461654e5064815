// Internals of the window system shared by its source files (and its unit tests): the
// window table, classes, the queue, activation and focus, invalidation.  Not a public
// header: the rest of the platform uses <windows.h> and user/user.h.
//
// Every callback into a window procedure may destroy any window, so code that holds a
// Window* across a SendMessage looks the handle up again afterwards (Find()).
#pragma once

#include <windows.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "display/display.h"
#include "user/api_edge.h"
#include "user/resource.h"
#include "user/user.h"

namespace win31::user::detail {

struct WindowClass {
    std::string name;  // upper case
    WNDPROC proc = nullptr;
    HICON icon = 0;
    HINSTANCE instance = 0;
};

enum class ButtonType {
    Push,
    DefPush,
    CheckBox,
    AutoCheckBox,
    Radio,
    AutoRadio,
    ThreeState,
    AutoThreeState,
    GroupBox,
    Other
};

// A menu made with CreateMenu: the items of a menu bar (each with its drop-down) or of a
// drop-down.
struct MenuEntry {
    std::string text;
    UINT id = 0;
    UINT flags = 0;   // MF_*
    HMENU popup = 0;  // MF_POPUP: the drop-down
};
struct Menu {
    std::vector<MenuEntry> entries;
};

struct Window {
    HWND hwnd = 0;
    HWND parent = 0;  // a child's parent; a top-level window's owner
    bool child = false;
    int16_t id = 0;
    std::shared_ptr<WindowClass> cls;
    std::string text;
    uint32_t style = 0;
    display::Rect rect;  // desktop pixels, whole window, its restored place
    bool visible = false;
    bool minimized = false;
    bool needsPaint = false;
    bool destroying = false;
    display::WindowKind kind = display::WindowKind::Other;
    DLGPROC dlgProc = nullptr;  // dialogs: the program's procedure
    HWND savedFocus = 0;        // top-level: the control that had the focus when it lost it
    HINSTANCE instance = 0;
    const Win31Look* look = nullptr;
    std::string lookName = "plain";
    std::vector<HWND> children;  // creation order
    int iconSlot = -1;
    HMENU menu = 0;  // top-level: its menu bar
    // Controls
    int checked = 0;
    bool pressed = false;
    uint16_t messageIcon = 0;
    bool systemFont = false;  // WM_SETFONT gave it the stock System font
    int firstLine = 0;        // STATIC: lines of its wrapped text scrolled out at the top
    // Scroll bars
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;
    bool thumbTracking = false;
    int thumbGrab = 0;  // where in the thumb the mouse holds it

    bool enabled() const { return !(style & WS_DISABLED); }
    bool isDialog() const {
        return kind == display::WindowKind::Dialog || kind == display::WindowKind::MessageBox;
    }
};

struct System;

// The one window system of the task.
System& Sys();

Window* Find(HWND hwnd);
// Allocates a 16-bit handle no live window or icon holds.
HANDLE NewHandle();

// Client area in desktop pixels (restored place).
display::Rect ClientRect(const Window& w);
// What a visible top-level window covers now: its restored place or its icon.
display::Rect ScreenRect(const Window& w);
display::Rect IconRect(int slot);
display::Rect IconTitleRect(int slot);
bool IsChildOf(HWND ancestor, HWND hwnd);
HWND TopLevelOf(HWND hwnd);

ButtonType ButtonTypeOf(const Window& w);
// What the control is, for the scene: the one reading of its class and style bits that
// painters need (the kind, its shade, alignment, prefix rule, edit states, sign).
void DecodeControl(const Window& w, display::ControlView& v);
bool IsButton(const Window& w);
bool IsPushButton(const Window& w);
// Controls the focus may rest on: visible, enabled buttons (not group boxes) and edits, and
// controls of registered classes.
bool CanTakeFocus(const Window& w);

// Creates a window: class looked up by name (system classes included); rect in desktop
// pixels.  Sends WM_CREATE; 0 when the class is unknown or WM_CREATE refused.
HWND Create(const std::string& className, const std::string& text, uint32_t style,
            const display::Rect& rect, HWND parent, int16_t id, HINSTANCE instance,
            display::WindowKind kind, DLGPROC dlgProc, void* createParam);
// Pointers do not fit a 32-bit LPARAM here: texts sent with WM_SETTEXT travel as a token
// that is valid while the sending call runs.
class TextParam {
public:
    explicit TextParam(const char* text);
    ~TextParam();
    TextParam(const TextParam&) = delete;
    TextParam& operator=(const TextParam&) = delete;
    LPARAM lParam() const { return token_; }

private:
    LPARAM token_;
};
const char* TextFromParam(LPARAM lParam);
// Changes a window's text; a top-level window's new caption is announced.
void SetText(Window& w, std::string_view text);

// Emits the caption event of a newly made top-level window that has a caption.
void AnnounceCaption(const Window& w);

// Invalidation and activation.
void Invalidate(Window& w);
void UncoverBeneath(HWND gone, const display::Rect& area);
// Moves a top-level window's restored place so its top-left corner is at (left, top) in
// desktop pixels, its controls along with it.  The windows beneath get WM_PAINT where it
// uncovered them; the moved window only when part of it had been hidden before.
void MoveTopLevel(HWND hwnd, int left, int top);
void Activate(HWND hwnd);
void ActivateNextAfter(HWND leaving);
HWND ActiveWindow();
void SetFocusQuiet(HWND hwnd);
HWND FocusedWindow();
HWND FirstTabStop(HWND dlg);
void MarkDirty();
// True when the window would be given WM_PAINT now.
bool WantsPaint(const Window& w);

// Buttons.
// A click by keyboard or mouse: toggles automatic check boxes, then notifies the parent.
void ClickButton(HWND button);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
// The parts of a vertical scroll bar, in desktop pixels: its arrows, the thumb (empty when
// the range is empty) and the track between the arrows.
struct ScrollBarParts {
    display::Rect up, down, thumb, track;
};
ScrollBarParts PartsOf(const Window& bar);
constexpr HGDIOBJ kStockSystemFont = 0x0F0D;  // odd: never a window's or icon's handle
LRESULT CALLBACK DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
HWND DefaultPushButton(HWND dlg);   // the template's BS_DEFPUSHBUTTON, or 0
HWND ShownDefaultButton(HWND dlg);  // what the scene draws as the default

// Dialogs built from a parsed template (CreateDialog looks the template up first).
HWND CreateDialogFromTemplate(HINSTANCE hinst, const res::DialogTemplate& tmpl, HWND owner,
                              DLGPROC proc, display::WindowKind kind);
int16_t DialogUnitsToPixelsX(int units);
int16_t DialogUnitsToPixelsY(int units);

// The system menu.
void OpenSystemMenu(HWND hwnd);
void CloseSystemMenu();
bool SystemMenuOpen();
HWND SystemMenuOwner();
display::MenuView SystemMenuView();
// The menu bar: the place of each of its items (empty without one), the item at a point
// (-1: none), opening an item's drop-down, by its place or by its mnemonic letter; which
// item's drop-down is open (-1: none, or the system menu).  The open drop-down is shown
// and worked as the system menu is; its items post WM_COMMAND with their ids.
std::vector<display::Rect> MenuBarRects(const Window& w);
int MenuBarItemAt(const Window& w, int x, int y);
bool OpenMenuBarItem(HWND hwnd, int item);
bool MenuBarLetter(HWND hwnd, char letter);
int OpenMenuBarItemIndex();
// Key or mouse input while the menu is open; true when consumed.
bool SystemMenuKey(const display::KeyPress& key);
bool SystemMenuMouse(display::Event::Type type, int x, int y);

// Moving a window (move.cpp): Move on the system menu (by keyboard) or a drag of the
// caption (by mouse, grabbed at x, y).  While it runs, keys and mouse input go to it: the
// arrows move the outline kMoveStep pixels, Enter or the button's release moves the window
// there with MoveTopLevel, Esc leaves it where it was.
constexpr int kMoveStep = 8;
void BeginMove(HWND hwnd, bool byMouse, int x, int y);
bool Moving();
display::Rect MoveFrame();
// Input while a move runs; true when consumed.
bool MoveKey(const display::KeyPress& key);
bool MoveMouse(display::Event::Type type, int x, int y);
// A window that goes away or changes state ends its move, the window left where it was.
void CancelMove(HWND hwnd);

// The queue.
struct Queued {
    MSG msg{};
    display::KeyPress keys;  // modifiers down when a key message was made
};
// Without waiting: the next message (posted, quit, then paint), false when there is none.
bool PeekNext(MSG* msg, HWND filter, UINT first, UINT last);
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, display::KeyPress keys = {});
// Modifiers of the key message last taken from the queue.
const display::KeyPress& CurrentKeys();
// Turns one presenter event into state changes and posted messages.
void HandleEvent(const display::Event& e);
void RunCommand(const display::Command& cmd);

// Ends the task as a Windows shutdown does; does not return.
[[noreturn]] void EndSession();

// The presenter the task waits on; none: input runs out at once (the session ends).
void AttachPresenter(display::Presenter* presenter);
// The same, and the window system keeps it: it is closed (a terminal given back) before
// the process ends, also when the session ends inside a message loop.
void OwnPresenter(std::unique_ptr<display::Presenter> presenter);
display::Presenter* AttachedPresenter();
void SetTaskInstance(HINSTANCE hinst);
HINSTANCE TaskInstance();

// Dump of the visible top-level windows, top first, as the automation writes it.
std::string DumpJson();

struct MoveTrack {
    HWND window = 0;
    display::Rect start, frame;
    bool byMouse = false;
    int grabX = 0, grabY = 0;
};

// Puts the window system back as a process starts it, a fresh state with only the system's
// classes: no window, queue, look, presenter or task instance (tests).
void ResetForTests();

struct System {
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;
    std::vector<HWND> zorder;  // top-level windows, bottom first
    std::deque<Queued> queue;
    bool quitPosted = false;
    int quitCode = 0;
    HWND active = 0;
    HWND focus = 0;
    HWND capture = 0;
    HWND captionButtonDown = 0;  // window whose minimise box is held by the mouse
    display::KeyPress currentKeys;
    std::map<HICON, std::span<const uint8_t>> icons;
    std::map<std::string, HICON> iconsByName;
    std::map<HINSTANCE, const Win31Look*> looks;
    HINSTANCE taskInstance = 0;
    display::Presenter* presenter = nullptr;
    std::unique_ptr<display::Presenter> ownedPresenter;
    bool dirty = true;
    uint16_t lastHandle = 0;
    int modalBoxes = 0;  // message boxes open
    // System menu
    HWND menuOwner = 0;
    int menuBarItem = -1;   // the open menu drops from this item of the bar; -1: system menu
    HMENU trackedMenu = 0;  // or it is this one, opened by TrackPopupMenu at trackedAt
    display::Rect trackedAt;
    std::map<HMENU, Menu> menus;
    int menuHighlight = -1;
    int menuPressed = -1;
    MoveTrack moving;
};

// The visible top-level windows, top first: the order in which a click, a key or a new
// activation looks for the window it goes to.  It reads the z-order as it goes, each window
// found as the loop reaches it, so a loop that changes the z-order stops there.  (A loop of
// its own rather than a ranges view, which the clang of the fuzz build cannot compile with
// this C++ library.)
class VisibleTopLevels {
public:
    class Iterator {
    public:
        explicit Iterator(size_t left) : left_(left) { Settle(); }
        Window* operator*() const { return current_; }
        Iterator& operator++() {
            --left_;
            Settle();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return left_ != other.left_; }

    private:
        void Settle() {
            const std::vector<HWND>& order = Sys().zorder;
            for (left_ = std::min(left_, order.size()); left_ > 0; --left_) {
                current_ = Find(order[left_ - 1]);
                if (current_ && current_->visible) return;
            }
            current_ = nullptr;
        }
        size_t left_;  // windows of the z-order not yet passed, counted from the bottom
        Window* current_ = nullptr;
    };
    Iterator begin() const { return Iterator(Sys().zorder.size()); }
    Iterator end() const { return Iterator(0); }
};
inline VisibleTopLevels VisibleTopLevelsTopFirst() { return {}; }

// The class name as the class table keeps it (Upper): names match without regard to case.
using base::Upper;

}  // namespace win31::user::detail
