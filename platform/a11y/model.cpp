// The scene decoded into what a screen reader is told.
#include <cctype>
#include <string>

#include "base/cp1252.h"
#include "base/text.h"
#include "private/model.h"

namespace win31::a11y::detail {
namespace {

// The prefix flag matters for labels and texts only; Describe strips the mnemonics of buttons and
// group boxes regardless of it.
struct Decoded {
    Role role = Role::Panel;
    bool prefix = true;  // '&' marks a mnemonic
};

Decoded Decode(const display::ControlView& c, display::WindowKind kind) {
    using display::ControlKind;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: return {Role::PushButton};
    case ControlKind::CheckBox: return {Role::CheckBox};
    case ControlKind::Radio: return {Role::RadioButton};
    case ControlKind::GroupBox: return {Role::Panel};  // named by its text
    case ControlKind::Icon: return {Role::Icon};
    case ControlKind::Text:
        // The help window's topic is the text a reader reads through, not a label of something.
        if (kind == display::WindowKind::Help && !c.systemFont) return {Role::Text, c.prefix};
        return {Role::Label, c.prefix};
    // What stands in an edit field is content, so its ampersands stay: "a&b" would otherwise be
    // read as "ab".
    case ControlKind::Edit: return {Role::Text, false};
    case ControlKind::ScrollBar: return {Role::ScrollBar};
    default: return {Role::Panel};  // frames, rectangles, controls of other classes
    }
}

Role WindowRole(const display::WindowView& w) {
    switch (w.kind) {
    case display::WindowKind::Dialog: return Role::Dialog;
    case display::WindowKind::MessageBox: return Role::Alert;
    case display::WindowKind::Help: return Role::Frame;
    default: return w.captioned ? Role::Frame : Role::Window;
    }
}

// The mnemonic is removed while each character is still one byte, before the conversion to UTF-8.
std::string PlainText(std::string_view text, bool prefix) {
    return Utf8(prefix ? WithoutMnemonic(text) : std::string(text));
}

// The menu bar's titles, and under the open one the items of its drop-down.
Node MenuBar(const display::Scene& scene, const display::WindowView& w, bool showing) {
    Node bar;
    bar.key = "menubar";
    bar.role = Role::MenuBar;
    bar.window = w.hwnd;
    bar.showing = showing;
    for (size_t k = 0; k < w.menuBar.size(); ++k) {
        Node m;
        // Keys come from the position, so a title keeps its key from one description to the next
        // as long as its place in the bar is the same.
        m.key = "menu" + std::to_string(k);
        m.role = Role::Menu;
        m.name = PlainText(w.menuBar[k], true);
        m.keyBinding = KeyBinding(w.menuBar[k]);
        m.window = w.hwnd;
        if (k < w.menuBarItems.size()) m.rect = w.menuBarItems[k];
        m.showing = showing;
        m.clickable = showing;
        // The scene holds a single open menu, so its items go only under the title that this
        // window marks as open.
        if (w.menuBarOpen == int(k) && scene.menuOpen) {
            const auto& menu = scene.menu;
            const int rows = std::max<int>(1, int(menu.items.size()));
            for (size_t i = 0; i < menu.items.size(); ++i) {
                Node item;
                item.key = "item" + std::to_string(i);
                const std::string& t = menu.items[i];
                item.role = t.empty() ? Role::Separator : Role::MenuItem;
                // Whatever follows a tab is cut off before the name and the mnemonic are taken;
                // without a tab, find gives npos and the whole text remains.
                const std::string label = t.substr(0, t.find('\t'));
                item.name = PlainText(label, true);
                item.keyBinding = KeyBinding(label);
                item.enabled = i < menu.enabled.size() ? bool(menu.enabled[i]) : true;
                item.focused = int(i) == menu.highlighted;
                item.window = w.hwnd;
                // Rows share the height equally in whole pixels: 50 pixels over 3 items give 16
                // each, and the last 2 pixels belong to no item.
                const int h = menu.rect.height() / rows;
                item.rect = {menu.rect.left, menu.rect.top + int(i) * h, menu.rect.right,
                             menu.rect.top + int(i + 1) * h};
                m.children.push_back(std::move(item));
            }
        }
        // The bar stretches from the first title's top left corner to the latest title's bottom
        // right. This has to come before the push, which moves m away and ends the empty state
        // that marks the first title.
        bar.rect = bar.children.empty()
                       ? m.rect
                       : display::Rect{bar.rect.left, bar.rect.top, m.rect.right, m.rect.bottom};
        bar.children.push_back(std::move(m));
    }
    return bar;
}

}  // namespace

std::string Utf8(std::string_view cp1252) { return base::Cp1252ToUtf8(cp1252); }

// "Save && E&xit" becomes "Save & Exit". The increment inside the condition steps onto the
// character after the ampersand, which is then copied whatever it is.
std::string WithoutMnemonic(std::string_view text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        // "&x" shows x underlined, "&&" shows one ampersand; a last "&" shows nothing.
        if (text[k] == '&' && ++k == text.size()) break;
        out.push_back(text[k]);
    }
    return out;
}

// "E&xit" gives "<Alt>x", and "&File" and "&file" give the same binding. Without a mnemonic, or
// with one that is not an ASCII letter or digit, the result is empty.
std::string KeyBinding(std::string_view text) {
    const size_t at = base::MnemonicAt(text);
    if (at == std::string_view::npos) return {};
    // Unsigned, because isalnum is undefined for the negative values a plain char may hold.
    const auto ch = uint8_t(text[at]);
    if (ch >= 0x80 || !std::isalnum(ch)) return {};
    return "<Alt>" + std::string(1, base::AsciiLower(char(ch)));
}

// Builds the whole tree afresh from the scene: one node per window in scene order, with the menu
// bar, if there is one, ahead of the controls.
std::vector<Node> Describe(const display::Scene& scene) {
    std::vector<Node> windows;
    for (const display::WindowView& w : scene.windows) {
        Node n;
        n.key = "w" + std::to_string(w.hwnd);
        n.role = WindowRole(w);
        n.name = Utf8(w.caption);
        n.rect = w.rect;
        n.window = w.hwnd;
        n.active = w.active;
        n.iconified = w.minimized;
        const bool showing = !w.minimized;
        if (!w.menuBar.empty()) n.children.push_back(MenuBar(scene, w, showing));
        for (size_t k = 0; k < w.controls.size(); ++k) {
            const display::ControlView& c = w.controls[k];
            const Decoded d = Decode(c, w.kind);
            Node m;
            // The index keeps controls with equal ids apart: the first control with id 5 in first
            // place is "c0:5", another in third place "c2:5".
            m.key = "c" + std::to_string(k) + ":" + std::to_string(c.id);
            m.role = d.role;
            m.rect = c.rect;
            m.window = w.hwnd;
            m.enabled = c.enabled;
            m.visible = c.visible;
            // Visible is the control's own state, showing also needs a window that is not
            // minimized.
            m.showing = c.visible && showing;
            m.focused = c.focused;
            switch (d.role) {
            case Role::PushButton:
            case Role::CheckBox:
            case Role::RadioButton:
                m.name = PlainText(c.text, true);
                m.keyBinding = KeyBinding(c.text);
                m.focusable = true;
                m.isDefault = c.isDefault;
                m.checkable = d.role != Role::PushButton;
                // Any state other than 0 counts as checked, and a push button is never reported
                // so.
                m.checked = m.checkable && c.checked != 0;
                m.clickable = c.enabled && m.showing;
                break;
            case Role::Label:
                m.name = PlainText(c.text, d.prefix);
                m.text = m.name;
                break;
            case Role::Text:
                // The content goes to text and not to the name, unlike a label, which carries the
                // same string in both.
                m.text = PlainText(c.text, d.prefix);
                m.multiLine = c.kind != display::ControlKind::Edit || c.multiLine;
                // A read-only field can still take the focus when enabled, but is not editable; a
                // help topic is neither.
                m.editable = c.kind == display::ControlKind::Edit && c.enabled && !c.readOnly;
                m.focusable = c.kind == display::ControlKind::Edit && c.enabled;
                break;
            case Role::Panel:
                // Frames and rectangles carry no name; a group box is named by its title.
                if (c.kind == display::ControlKind::GroupBox) m.name = PlainText(c.text, true);
                break;
            default: break;
            }
            // The first label with a non-empty name describes the message box; an empty one leaves
            // the place to the next. The name must be copied before m is moved into the children.
            if (w.kind == display::WindowKind::MessageBox && d.role == Role::Label &&
                n.description.empty())
                n.description = m.name;
            n.children.push_back(std::move(m));
        }
        windows.push_back(std::move(n));
    }
    return windows;
}

// Scales a desktop rectangle to host pixels. With scale 2 and origin (100, 50), a 20 by 20 control
// at (10, 20) lands at (120, 90) and measures 40 by 40; relative to a window at (5, 5) it lies at
// (10, 30), and the origin plays no part.
display::Rect HostRect(const display::Rect& desktop, const display::Rect& window,
                       const Placement& placement, bool relativeToWindow) {
    const int s = placement.scale;
    if (relativeToWindow || !placement.screenCoordinates) {
        const int x = (desktop.left - window.left) * s, y = (desktop.top - window.top) * s;
        return {x, y, x + desktop.width() * s, y + desktop.height() * s};
    }
    const int x = placement.originX + desktop.left * s, y = placement.originY + desktop.top * s;
    return {x, y, x + desktop.width() * s, y + desktop.height() * s};
}

}  // namespace win31::a11y::detail
