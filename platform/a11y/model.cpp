// The scene decoded into what a screen reader is told.
#include <cctype>
#include <string>

#include "private/model.h"

namespace win31::a11y::detail {
namespace {

// Windows-1252's 0x80-0x9F; the rest is Latin-1.  0 marks the five bytes with no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void Append(std::string& out, char32_t c) {
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The index of the mnemonic letter, or npos.
size_t MnemonicAt(std::string_view text) {
    for (size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] != '&') continue;
        if (text[k + 1] == '&') {
            ++k;
            continue;
        }
        return k + 1;
    }
    return std::string_view::npos;
}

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
        m.key = "menu" + std::to_string(k);
        m.role = Role::Menu;
        m.name = PlainText(w.menuBar[k], true);
        m.keyBinding = KeyBinding(w.menuBar[k]);
        m.window = w.hwnd;
        if (k < w.menuBarItems.size()) m.rect = w.menuBarItems[k];
        m.showing = showing;
        m.clickable = showing;
        if (w.menuBarOpen == int(k) && scene.menuOpen) {
            const auto& menu = scene.menu;
            const int rows = std::max<int>(1, int(menu.items.size()));
            for (size_t i = 0; i < menu.items.size(); ++i) {
                Node item;
                item.key = "item" + std::to_string(i);
                const std::string& t = menu.items[i];
                item.role = t.empty() ? Role::Separator : Role::MenuItem;
                const std::string label = t.substr(0, t.find('\t'));
                item.name = PlainText(label, true);
                item.keyBinding = KeyBinding(label);
                item.enabled = i < menu.enabled.size() ? bool(menu.enabled[i]) : true;
                item.focused = int(i) == menu.highlighted;
                item.window = w.hwnd;
                const int h = menu.rect.height() / rows;
                item.rect = {menu.rect.left, menu.rect.top + int(i) * h, menu.rect.right,
                             menu.rect.top + int(i + 1) * h};
                m.children.push_back(std::move(item));
            }
        }
        bar.rect = bar.children.empty()
                       ? m.rect
                       : display::Rect{bar.rect.left, bar.rect.top, m.rect.right, m.rect.bottom};
        bar.children.push_back(std::move(m));
    }
    return bar;
}

}  // namespace

std::string Utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char ch : cp1252) {
        const auto b = uint8_t(ch);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0) c = kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD;
        Append(out, c);
    }
    return out;
}

std::string WithoutMnemonic(std::string_view text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        // "&x" shows x underlined, "&&" shows one ampersand; a last "&" shows nothing.
        if (text[k] == '&' && ++k == text.size()) break;
        out.push_back(text[k]);
    }
    return out;
}

std::string KeyBinding(std::string_view text) {
    const size_t at = MnemonicAt(text);
    if (at == std::string_view::npos) return {};
    const auto ch = uint8_t(text[at]);
    if (ch >= 0x80 || !std::isalnum(ch)) return {};
    return "<Alt>" + std::string(1, char(std::tolower(ch)));
}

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
            m.key = "c" + std::to_string(k) + ":" + std::to_string(c.id);
            m.role = d.role;
            m.rect = c.rect;
            m.window = w.hwnd;
            m.enabled = c.enabled;
            m.visible = c.visible;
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
                m.checked = m.checkable && c.checked != 0;
                m.clickable = c.enabled && m.showing;
                break;
            case Role::Label:
                m.name = PlainText(c.text, d.prefix);
                m.text = m.name;
                break;
            case Role::Text:
                m.text = PlainText(c.text, d.prefix);
                m.multiLine = c.kind != display::ControlKind::Edit || c.multiLine;
                m.editable = c.kind == display::ControlKind::Edit && c.enabled && !c.readOnly;
                m.focusable = c.kind == display::ControlKind::Edit && c.enabled;
                break;
            case Role::Panel:
                // Frames and rectangles carry no name; a group box is named by its title.
                if (c.kind == display::ControlKind::GroupBox) m.name = PlainText(c.text, true);
                break;
            default: break;
            }
            if (w.kind == display::WindowKind::MessageBox && d.role == Role::Label &&
                n.description.empty())
                n.description = m.name;
            n.children.push_back(std::move(m));
        }
        windows.push_back(std::move(n));
    }
    return windows;
}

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
