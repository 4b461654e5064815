// The desktop as presenters and the automation see it.
#include <string>

#include "gdi/gdi.h"
#include "private/sys_colors.h"
#include "private/window_system.h"

namespace win31::user {

namespace {

using namespace detail;

// shownDefault is the handle of the button to mark as default, worked out once per window by
// WindowViewOf, which passes 0 for a window that is not a dialog.
display::ControlView ControlViewOf(const Window& c, HWND shownDefault) {
    display::ControlView v;
    v.id = c.id;
    v.cls = c.cls ? c.cls->name : "";
    v.style = c.style | (c.visible ? WS_VISIBLE : 0);
    v.text = c.text;
    v.rect = c.rect;
    v.visible = c.visible;
    v.enabled = c.enabled();
    v.focused = Sys().focus == c.hwnd;
    v.pressed = c.pressed;
    v.isDefault = c.hwnd == shownDefault;
    v.checked = c.checked;
    v.messageIcon = c.messageIcon;
    v.systemFont = c.systemFont;
    v.firstLine = c.firstLine;
    v.scrollMin = c.scrollMin;
    v.scrollMax = c.scrollMax;
    v.scrollPos = c.scrollPos;
    return v;
}

// CurrentScene calls this for visible windows only, which is why WS_VISIBLE is set without a test.
display::WindowView WindowViewOf(const Window& w) {
    display::WindowView v;
    v.hwnd = w.hwnd;
    v.kind = w.kind;
    v.caption = w.text;
    v.style = w.style | WS_VISIBLE | (w.minimized ? WS_MINIMIZE : 0);
    v.active = ActiveWindow() == w.hwnd;
    v.minimized = w.minimized;
    // A minimised window that has no icon slot yet takes the other branch and is described by its
    // ordinary rectangle.
    if (w.minimized && w.iconSlot >= 0) {
        v.rect = IconRect(w.iconSlot);
        v.client = v.rect;
        v.iconTitle = IconTitleRect(w.iconSlot);
    } else {
        v.rect = w.rect;
        v.client = ClientRect(w);
        // WS_CAPTION is made of more than one bit, so the whole mask is compared; a window with
        // just a border has one of those bits and gets no caption bar.
        if ((w.style & WS_CAPTION) == WS_CAPTION) {
            const int top = w.rect.top + metrics::kFrame, bottom = top + metrics::kCaption;
            const int left = w.rect.left + metrics::kFrame, right = w.rect.right - metrics::kFrame;
            v.captionBar = {left, top, right, bottom};
            if (w.style & WS_SYSMENU)
                v.sysMenuBox = {left, top, left + metrics::kCaptionButton, bottom};
            if (w.style & WS_MINIMIZEBOX)
                v.minimizeBox = {right - metrics::kCaptionButton, top, right, bottom};
        }
    }
    v.look = w.lookName;
    if (w.cls && w.cls->icon) {
        auto it = Sys().icons.find(w.cls->icon);
        if (it != Sys().icons.end()) v.icon = it->second;
    }
    // An icon shows no menu bar. The open item is filled in only for the window that owns the open
    // menu.
    if (w.menu && !w.minimized) {
        v.menuBarItems = MenuBarRects(w);
        auto it = Sys().menus.find(w.menu);
        if (it != Sys().menus.end())
            for (const MenuEntry& e : it->second.entries) v.menuBar.push_back(e.text);
        if (SystemMenuOwner() == w.hwnd) v.menuBarOpen = OpenMenuBarItemIndex();
    }
    const HWND shownDefault = w.isDialog() ? ShownDefaultButton(w.hwnd) : 0;
    for (HWND c : w.children)
        if (Window* cw = Find(c)) v.controls.push_back(ControlViewOf(*cw, shownDefault));
    return v;
}

// A scene carries just the name of a look, so PaintScene gets this function to fetch the look
// itself from the live window, or null once that window is gone.
const Win31Look* LookOf(uint16_t hwnd) {
    Window* w = Find(hwnd);
    return w ? w->look : nullptr;
}

}  // namespace

// Builds a fresh snapshot from the live state, with windows in the order of zorder. Handles that
// no longer resolve and hidden windows are left out.
display::Scene CurrentScene() {
    display::Scene scene;
    scene.colors = SystemColors();
    for (HWND h : Sys().zorder) {
        Window* w = Find(h);
        if (w && w->visible) scene.windows.push_back(WindowViewOf(*w));
    }
    if (SystemMenuOpen()) {
        scene.menuOpen = true;
        scene.menu = SystemMenuView();
    }
    if (Moving()) {
        scene.moving = true;
        scene.moveFrame = MoveFrame();
    }
    return scene;
}

void RenderDesktop(gdi::Surface& surface) { PaintScene(surface, CurrentScene(), LookOf); }

// Draws the snapshot it is given, as GetMessage needs for the presenter, whereas RenderDesktop
// takes a new one. Looks are still fetched from the windows at the time of drawing.
void RenderScene(gdi::Surface& surface, const display::Scene& scene) {
    PaintScene(surface, scene, LookOf);
}

namespace detail {

std::string DumpJson() { return display::DumpJson(CurrentScene()); }

}  // namespace detail

}  // namespace win31::user
