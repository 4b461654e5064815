// display/scene - the desktop as the window system (user) hands it to a presenter: plain
// data, bottom window first, every rectangle in desktop pixels, every text 8-bit
// Windows-1252.  A presenter reads it and draws it through the SceneRenderer it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "gdi/syscolors.h"

namespace win31::gdi {
class Surface;
}

namespace win31::display {

using Rect = base::Rect;

// What a control is.  The window system decodes a control's class and style once, into
// this and the fields below it; every painter switches on the kind, none reads a style.
enum class ControlKind : uint8_t {
    PushButton,
    DefaultPushButton,  // the template's default; isDefault says which one Enter clicks now
    CheckBox,           // two or three states
    Radio,
    GroupBox,
    Frame,      // a line round the control, in its shade
    Rectangle,  // the control filled with its shade
    Text,       // static text: align, wrap, prefix
    Icon,       // a message box's sign: messageIcon
    Edit,       // align, multiLine, border, readOnly
    ScrollBar,  // vertical: scrollMin, scrollMax, scrollPos
    Other       // a class the window system does not draw (one a program registered)
};
enum class Shade : uint8_t { Black, Gray, White };
enum class Align : uint8_t { Left, Center, Right };
// A message box's sign: the four the system draws, and a value it has no sign for.
enum class MessageIcon : uint8_t { None, Hand, Question, Exclamation, Asterisk, Unknown };

struct ControlView {
    int16_t id = -1;
    std::string cls;  // its class as the class table names it ("BUTTON"), for the dump
    ControlKind kind = ControlKind::Other;
    std::string text;  // 8-bit Windows-1252
    Rect rect;         // the control's own window, desktop pixels
    bool visible = true;
    bool enabled = true;
    bool focused = false;
    bool pressed = false;        // a button held down by the mouse or the space bar
    bool isDefault = false;      // the push button that Enter clicks, drawn with the heavier border
    int checked = 0;             // check box state: 0, 1, or 2 (a third state's grey)
    Shade shade = Shade::Black;  // Frame, Rectangle
    Align align = Align::Left;   // Text, Edit
    bool wrap = true;            // Text: word-wrapped over its lines, else one line
    bool prefix = true;          // Text: '&' marks the mnemonic letter
    bool multiLine = false;      // Edit
    bool border = false;         // Edit: a line round it
    bool readOnly = false;       // Edit
    MessageIcon messageIcon = MessageIcon::None;      // Icon
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;  // ScrollBar: its range and thumb
    bool systemFont = false;  // its text in the System face rather than the dialog face
    int firstLine = 0;        // Text: lines of its wrapped text scrolled out at the top
};

enum class WindowKind { Dialog, MessageBox, Help, Other };

struct WindowView {
    uint16_t hwnd = 0;
    WindowKind kind = WindowKind::Other;
    std::string caption;       // 8-bit Windows-1252
    uint32_t style = 0;        // the window style, for the looks the window system runs
    bool captioned = false;    // a caption bar
    bool dialogFrame = false;  // a dialog's heavy frame asked for by its style
    Rect rect;                 // whole window, frame and caption included
    Rect client;
    bool active = false;
    bool minimized = false;  // then rect is the icon's place, and iconTitle the caption's
    Rect iconTitle;
    // Where a presenter that shows the window on its own may let the host drag it: the
    // caption bar, and in it the two boxes that are buttons, not handles.  Empty when the
    // window has none.
    Rect captionBar, sysMenuBox, minimizeBox;
    std::string look = "plain";         // "plain" or the look of the library drawing it
    std::span<const uint8_t> icon;      // class icon image (BITMAPINFOHEADER, colours,
                                        // XOR bits, AND bits) or empty
    std::vector<ControlView> controls;  // creation order
    std::vector<std::string> menuBar;   // titles of the menu bar under the caption
    std::vector<Rect> menuBarItems;     // where each title sits
    int menuBarOpen = -1;               // the title whose drop-down is open
};

struct MenuView {  // an open system menu
    Rect rect;
    std::vector<std::string> items;  // "&Restore", "&Minimize", "" (separator), "&Close\tAlt+F4"
    std::vector<bool> enabled;
    int highlighted = -1;
};

struct Scene {
    int width = base::kDesktop.width(), height = base::kDesktop.height();
    std::vector<WindowView> windows;  // bottom first; only visible top-level windows
    bool menuOpen = false;
    MenuView menu;
    bool moving = false;  // a window is being moved: the outline shows where it will go
    Rect moveFrame;
    gdi::SysColors colors;  // what everything above is drawn in
};

// Draws a scene (the one presented, or a part of its windows) into a surface of
// scene.width x scene.height.
using SceneRenderer = std::function<void(gdi::Surface&, const Scene&)>;

}  // namespace win31::display
