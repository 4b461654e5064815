// The program's main dialog "MAIN", described once for the tests: its controls as
// res/klw.rc lays them out, named by the program's own control ids, and the template the
// window system is given.  The in-process window tests make their dialog from it, and the
// hand-made scenes of the painters' tests place the same controls.
#pragma once

#include <windows.h>

#include <cstdint>

#include "display/display.h"
#include "user/resource.h"

// The program's header, for its IDC_ ids; its declarations stay in a namespace of their own,
// so that the program's globals (`i` among them) shadow nothing in a test.
namespace klwprogram {
#include "lw.h"
}  // namespace klwprogram

namespace maindialog {

struct Control {
    int16_t id;
    const char* cls;
    const char* text;
    int16_t x, y, cx, cy;  // dialog units
    uint32_t style;        // without WS_CHILD | WS_VISIBLE
    // What the window system decodes the style into, for the scenes made by hand.
    win31::display::ControlKind kind;
    win31::display::Shade shade = win31::display::Shade::Black;
};

// In the template's order, which is the tab order and the order they are drawn in.
using Kind = win31::display::ControlKind;
inline constexpr Control kControls[] = {
    {IDC_ORDER, "BUTTON", "&Order Registered Version", 38, 79, 169, 14,
     BS_DEFPUSHBUTTON | WS_TABSTOP, Kind::DefaultPushButton},
    {IDC_EXIT, "BUTTON", "&Exit", 175, 7, 60, 14, BS_PUSHBUTTON | WS_TABSTOP, Kind::PushButton},
    {IDC_NEXT, "BUTTON", "&Next Word", 175, 25, 60, 14, BS_PUSHBUTTON | WS_TABSTOP,
     Kind::PushButton},
    {IDC_ABOUT, "BUTTON", "&About", 175, 61, 60, 14, BS_PUSHBUTTON | WS_TABSTOP, Kind::PushButton},
    {IDC_STARTUP, "BUTTON", "&Show on Startup", 12, 97, 85, 12, BS_AUTOCHECKBOX | WS_TABSTOP,
     Kind::CheckBox},
    {-1, "STATIC", "\251 1993 French Lumwick 1.1", 106, 99, 124, 8, SS_LEFT | WS_GROUP, Kind::Text},
    {-1, "STATIC", "", 103, 97, 130, 11, SS_BLACKFRAME, Kind::Frame},
    {IDC_WORDBOX, "EDIT", "No word loaded - Please order more words", 13, 14, 145, 54,
     ES_MULTILINE | WS_BORDER | WS_DISABLED, Kind::Edit},
    {-1, "STATIC", "", 7, 8, 156, 67, SS_GRAYFRAME, Kind::Frame, win31::display::Shade::Gray},
    {IDC_PREVIOUS, "BUTTON", "&Previous Word", 175, 43, 60, 14, BS_PUSHBUTTON | WS_TABSTOP,
     Kind::PushButton},
};

// The dialog's own place and size in dialog units, its style and the caption the template
// gives (the program sets "French Lumwick 1.1" once it runs).
inline constexpr int16_t kX = 57, kY = 77, kWidth = 246, kHeight = 113;
inline constexpr uint32_t kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                                   DS_MODALFRAME | DS_SETFONT | DS_ABSALIGN;
inline constexpr const char* kTemplateCaption = "Lumwick 1.1";
inline constexpr const char* kCaption = "French Lumwick 1.1";

inline win31::user::res::DialogTemplate Template() {
    win31::user::res::DialogTemplate t;
    t.style = kStyle;
    t.x = kX, t.y = kY, t.cx = kWidth, t.cy = kHeight;
    t.caption = kTemplateCaption;
    for (const Control& c : kControls) {
        win31::user::res::DialogItem i;
        i.id = c.id;
        i.cls = c.cls;
        i.text = c.text;
        i.x = c.x, i.y = c.y, i.cx = c.cx, i.cy = c.cy;
        i.style = c.style | WS_CHILD | WS_VISIBLE;
        t.items.push_back(i);
    }
    return t;
}

}  // namespace maindialog
