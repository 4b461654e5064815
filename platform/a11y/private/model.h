// What the bridge shows, decoded from the window system's scene: plain data, no ATK, so
// that the rules (roles, names, key bindings, states, places) are tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/a11y.h"
#include "display/display.h"

namespace win31::a11y::detail {

enum class Role {
    Application,
    Dialog,
    Alert,
    Frame,
    Window,
    PushButton,
    CheckBox,
    RadioButton,
    Label,
    Text,
    Panel,
    Icon,
    ScrollBar,
    MenuBar,
    Menu,
    MenuItem,
    Separator
};

struct Node {
    std::string key;  // what stays the same from one scene to the next: hwnd, place in window
    Role role = Role::Panel;
    std::string name;        // UTF-8
    std::string text;        // UTF-8: the text interface's content, for Text and Label
    std::string keyBinding;  // "<Alt>n", or empty
    std::string description;
    display::Rect rect;   // desktop pixels
    uint16_t window = 0;  // the top-level window it is in (its own hwnd for a window)
    bool enabled = true, focusable = false, focused = false, visible = true, showing = true;
    bool checkable = false, checked = false, isDefault = false, multiLine = false;
    bool editable = false, active = false, iconified = false, clickable = false;
    std::vector<Node> children;
};

// Windows-1252 to UTF-8 (bytes with no character become U+FFFD).
std::string Utf8(std::string_view cp1252);
// A control's text as a person reads it: "&Next Word" is "Next Word", "&&" is "&".
std::string WithoutMnemonic(std::string_view text);
// The underlined letter as GTK writes the accelerator that reaches it: "<Alt>n"; empty
// when the text has none.
std::string KeyBinding(std::string_view text);

// The top-level windows, bottom first, each with its children.
std::vector<Node> Describe(const display::Scene& scene);

// A node's place on the host, as ATK gives it: screen coordinates when the placement has
// them (or when asked relative to the window), else relative to its window.
display::Rect HostRect(const display::Rect& desktop, const display::Rect& window,
                       const Placement& placement, bool relativeToWindow);

}  // namespace win31::a11y::detail
