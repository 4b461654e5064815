// The dialog "MAIN" (support/main_dialog.h) as the window system would describe it: the
// template's dialog units turned into desktop pixels at base units 6 x 13, the window at its
// absolute position.  Made by hand, not by the window system: the terminal's tests and its
// probe run the presenter alone, with no window system linked.
#pragma once

#include <windows.h>

#include "display/display.h"
#include "main_dialog.h"
#include "user/user.h"

namespace ttyscene {

using win31::display::ControlKind;
using win31::display::ControlView;
using win31::display::Rect;
using win31::display::Scene;
using win31::display::WindowKind;
using win31::display::WindowView;

inline int DuX(int du) { return (du * 6 + 2) / 4; }
inline int DuY(int du) { return (du * 13 + 4) / 8; }

// The caption bar and its two boxes, as the window system puts them in a scene.
inline void SetCaptionAreas(WindowView& w) {
    namespace m = win31::user::metrics;
    const int top = w.rect.top + m::kFrame, bottom = top + m::kCaption;
    const int left = w.rect.left + m::kFrame, right = w.rect.right - m::kFrame;
    w.captionBar = {left, top, right, bottom};
    if (w.style & WS_SYSMENU) w.sysMenuBox = {left, top, left + m::kCaptionButton, bottom};
    if (w.style & WS_MINIMIZEBOX) w.minimizeBox = {right - m::kCaptionButton, top, right, bottom};
}

inline WindowView MainDialog() {
    WindowView w;
    w.hwnd = 1;
    w.kind = WindowKind::Dialog;
    w.caption = maindialog::kCaption;
    w.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
    w.captioned = w.dialogFrame = true;
    // The window system's modal frame and caption around the template's client.
    namespace m = win31::user::metrics;
    const int left = DuX(maindialog::kX), top = DuY(maindialog::kY);
    w.rect = {left, top, left + DuX(maindialog::kWidth) + 2 * m::kFrame,
              top + DuY(maindialog::kHeight) + m::kFrame + m::kCaption + m::kFrameBottom};
    w.client = {w.rect.left + m::kFrame, w.rect.top + m::kFrame + m::kCaption,
                w.rect.right - m::kFrame, w.rect.bottom - m::kFrameBottom};
    SetCaptionAreas(w);
    w.active = true;
    for (const auto& s : maindialog::kControls) {
        ControlView c;
        c.id = s.id;
        c.cls = s.cls;
        c.text = s.text;
        c.kind = s.kind;
        c.shade = s.shade;
        c.rect = {w.client.left + DuX(s.x), w.client.top + DuY(s.y),
                  w.client.left + DuX(s.x + s.cx), w.client.top + DuY(s.y + s.cy)};
        c.multiLine = c.border = s.kind == ControlKind::Edit;
        c.enabled = !(s.style & WS_DISABLED);
        c.isDefault = s.id == IDC_ORDER;
        c.focused = s.id == IDC_ORDER;
        c.checked = s.id == IDC_STARTUP ? 1 : 0;
        w.controls.push_back(c);
    }
    return w;
}

// A window the size of the help window (520 x 400 pixels: 87 x 31 cells, more than an
// 80 x 24 terminal shows), its tab stops in the corners and the middle: ids 1 to 5 in tab
// order, the last a check box.
inline WindowView LargeWindow() {
    WindowView w;
    w.hwnd = 2;
    w.kind = WindowKind::Help;
    w.caption = "Large";
    w.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    w.captioned = w.dialogFrame = true;
    w.rect = {60, 40, 580, 440};
    w.client = {63, 61, 577, 437};
    SetCaptionAreas(w);
    w.active = true;
    struct Spec {
        int16_t id;
        const char* text;
        Rect rect;
        ControlKind kind;
    };
    static const Spec kControls[] = {
        {1, "&Contents", {70, 66, 160, 86}, ControlKind::PushButton},
        {2, "&Far right", {480, 66, 570, 86}, ControlKind::PushButton},
        {3, "&Middle", {280, 230, 370, 250}, ControlKind::PushButton},
        {4, "C&lose", {480, 405, 570, 425}, ControlKind::PushButton},
        {5, "&Bottom left", {70, 405, 200, 425}, ControlKind::CheckBox},
    };
    for (const auto& s : kControls) {
        ControlView c;
        c.id = s.id;
        c.cls = "BUTTON";
        c.text = s.text;
        c.kind = s.kind;
        c.rect = s.rect;
        c.focused = s.id == 1;
        w.controls.push_back(c);
    }
    return w;
}

inline Scene LargeScene() {
    Scene s;
    s.windows.push_back(LargeWindow());
    return s;
}

inline ControlView* Control(WindowView& w, int id) {
    for (auto& c : w.controls)
        if (c.id == id) return &c;
    return nullptr;
}

inline Scene MainScene() {
    Scene s;
    s.windows.push_back(MainDialog());
    return s;
}

}  // namespace ttyscene
