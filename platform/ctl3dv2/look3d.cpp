// The 3-D look.  The frame and caption stay as the plain look draws them; the client area
// is drawn again here on the grey face.  Only a handful of gdi calls are used (fills,
// lines, the dotted focus rectangle, text, the message icons): the executable that loads
// the library has to provide each of them.
#include "private/look3d.h"

#include <algorithm>
#include <string_view>

#include "gdi/gdi.h"
#include "gdi/syscolors.h"

namespace win31::ctl3d {
namespace {

using display::ControlView;
using display::WindowView;
using gdi::Color;
using gdi::Rect;
using gdi::Surface;

// The system colours the look draws with: the button's face, shadow and highlight for
// every surface and edge, the frame's colour for the dark inner edges and outlines.
struct Palette {
    Color face, shadow, light, dark, window, windowText, buttonText, grayText;
    explicit Palette(const gdi::SysColors& sys)
        : face(sys[gdi::SysColor::ButtonFace]), shadow(sys[gdi::SysColor::ButtonShadow]),
          light(sys[gdi::SysColor::ButtonHilight]), dark(sys[gdi::SysColor::WindowFrame]),
          window(sys[gdi::SysColor::Window]), windowText(sys[gdi::SysColor::WindowText]),
          buttonText(sys[gdi::SysColor::ButtonText]), grayText(sys[gdi::SysColor::GrayText]) {}
};
constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxTextGap = 4;
constexpr int kMultiLineMarginX = 2, kMultiLineMarginY = 1;  // inside the well

using gdi::ClipTo;
using gdi::Inflate;
using gdi::Intersect;

// One pixel line round r: topLeft on the top and left edges, bottomRight on the others.
void Edge(Surface& s, const Rect& r, Color topLeft, Color bottomRight) {
    if (r.width() <= 0 || r.height() <= 0) return;
    s.HLine(r.left, r.right - 1, r.top, topLeft);
    s.VLine(r.left, r.top, r.bottom - 1, topLeft);
    s.HLine(r.left, r.right, r.bottom - 1, bottomRight);
    s.VLine(r.right - 1, r.top, r.bottom - 1, bottomRight);
}

// The sunken well of edit fields and check boxes: grey and white outside, black and face
// inside.
void Sunken(Surface& s, const Rect& r, const Palette& p) {
    Edge(s, r, p.shadow, p.light);
    Edge(s, Inflate(r, -1, -1), p.dark, p.face);
}

Color Ink(const ControlView& ctl, const Palette& p) {
    return ctl.enabled ? p.windowText : p.grayText;
}

Rect TextBox(const Rect& r, std::string_view text, unsigned flags,
             gdi::Face face = gdi::Face::Dialog) {
    int w = gdi::TextWidth(text, flags & gdi::kNoPrefix, face);
    int h = gdi::LineHeight(face);
    int x = r.left;
    if (flags & gdi::kCenter) x = r.left + (r.width() - w) / 2;
    else if (flags & gdi::kRight) x = r.right - w;
    int y = (flags & gdi::kVCenter) ? r.top + (r.height() - h) / 2 : r.top;
    return {x, y, x + w, y + h};
}

// In the colour of the text it surrounds.
void Focus(Surface& s, const Rect& text, const Rect& within, Color ink) {
    s.DottedRect(Intersect(Inflate(text, 1, 1), within), ink);
}

void PushButton(Surface& s, const ControlView& ctl, gdi::Face textFace, const Palette& p) {
    const Rect r = ctl.rect;
    if (r.width() < 6 || r.height() < 6) return;
    const bool heavy = ctl.isDefault || ctl.kind == display::ControlKind::DefaultPushButton;
    s.FillRect(r, p.face);
    // The black outline without its corner pixels, doubled on the default button.
    s.HLine(r.left + 1, r.right - 1, r.top, p.dark);
    s.HLine(r.left + 1, r.right - 1, r.bottom - 1, p.dark);
    s.VLine(r.left, r.top + 1, r.bottom - 1, p.dark);
    s.VLine(r.right - 1, r.top + 1, r.bottom - 1, p.dark);
    Rect face = Inflate(r, -1, -1);
    if (heavy) {
        Edge(s, face, p.dark, p.dark);
        face = Inflate(face, -1, -1);
    }
    if (ctl.pressed) {
        Edge(s, face, p.shadow, p.face);
    } else {
        Edge(s, face, p.light, p.shadow);
        Edge(s, Inflate(face, -1, -1), p.face, p.shadow);
    }
    Rect text = Inflate(face, -2, -1);
    if (ctl.pressed) text = {text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
    const unsigned flags = gdi::kCenter | gdi::kVCenter;
    {
        ClipTo clip(s, Inflate(face, -1, -1));
        gdi::DrawText(s, text, ctl.text, ctl.enabled ? p.buttonText : p.grayText, flags, textFace);
    }
    if (ctl.focused)
        Focus(s, TextBox(text, ctl.text, flags, textFace), Inflate(face, -1, -1), p.buttonText);
}

// The tick: seven columns three pixels high, down and then up.
void CheckMark(Surface& s, const Rect& inside, Color ink) {
    static constexpr int kDrop[7] = {2, 3, 4, 3, 2, 1, 0};
    const int left = inside.left + (inside.width() - 7) / 2;
    const int top = inside.top + (inside.height() - 7) / 2;
    for (int k = 0; k < 7; ++k) s.VLine(left + k, top + kDrop[k], top + kDrop[k] + 3, ink);
}

void CheckBox(Surface& s, const ControlView& ctl, bool radio, const Palette& p) {
    const Rect r = ctl.rect;
    s.FillRect(r, p.face);
    const int top = r.top + (r.height() - kCheckBoxSize) / 2;
    const Rect box{r.left, top, r.left + kCheckBoxSize, top + kCheckBoxSize};
    const Rect inside = Inflate(box, -2, -2);
    Sunken(s, box, p);
    s.FillRect(inside, ctl.enabled ? p.window : p.face);
    if (ctl.checked) {
        const Color ink = (ctl.checked == 2 || !ctl.enabled) ? p.grayText : p.windowText;
        if (radio) s.FillRect(Inflate(inside, -2, -2), ink);
        else CheckMark(s, inside, ink);
    }
    const Rect text{box.right + kCheckBoxTextGap, r.top, r.right, r.bottom};
    const unsigned flags = gdi::kLeft | gdi::kVCenter;
    gdi::DrawText(s, text, ctl.text, Ink(ctl, p), flags);
    if (ctl.focused) Focus(s, TextBox(text, ctl.text, flags), r, p.windowText);
}

// An etched frame: a grey line with a white one a pixel below and right of it.
void Etched(Surface& s, const Rect& r, const Palette& p) {
    Edge(s, {r.left + 1, r.top + 1, r.right, r.bottom}, p.light, p.light);
    Edge(s, {r.left, r.top, r.right - 1, r.bottom - 1}, p.shadow, p.shadow);
}

void GroupBox(Surface& s, const ControlView& ctl, const Palette& p) {
    const Rect r = ctl.rect;
    const int half = gdi::LineHeight() / 2;
    Etched(s, {r.left, r.top + half, r.right, r.bottom}, p);
    if (ctl.text.empty()) return;
    const Rect label{r.left + 8, r.top, r.left + 12 + gdi::TextWidth(ctl.text),
                     r.top + gdi::LineHeight()};
    s.FillRect(label, p.face);
    gdi::DrawText(s, Inflate(label, -2, 0), ctl.text, Ink(ctl, p), gdi::kLeft);
}

void Text(Surface& s, const ControlView& ctl, const Palette& p) {
    const Rect r = ctl.rect;
    s.FillRect(r, p.face);
    unsigned flags = ctl.prefix ? 0u : unsigned(gdi::kNoPrefix);
    if (ctl.wrap) {
        flags |= gdi::kWordBreak;
        if (ctl.align == display::Align::Center) flags |= gdi::kCenter;
        else if (ctl.align == display::Align::Right) flags |= gdi::kRight;
    }
    gdi::DrawText(s, r, ctl.text, Ink(ctl, p), flags);
}

void Edit(Surface& s, const ControlView& ctl, const Palette& p) {
    const Rect r = ctl.rect;
    Sunken(s, r, p);
    const Rect inside = Inflate(r, -2, -2);
    s.FillRect(inside, p.window);
    unsigned flags = gdi::kNoPrefix;
    if (ctl.align == display::Align::Center) flags |= gdi::kCenter;
    else if (ctl.align == display::Align::Right) flags |= gdi::kRight;
    Rect format = Inflate(inside, -1, 0);
    if (ctl.multiLine) {
        // The multi-line edit's formatting rectangle keeps the text clear of the well.
        format = Inflate(inside, -kMultiLineMarginX, -kMultiLineMarginY);
        flags |= gdi::kWordBreak;
    } else {
        format.top += std::max(0, (format.height() - gdi::LineHeight()) / 2);
    }
    ClipTo clip(s, inside);
    gdi::DrawText(s, format, ctl.text, Ink(ctl, p), flags);
}

// Push buttons of message boxes are in the System face, as the system drew its own boxes.
// Every frame becomes a sunken one, every filled rectangle a sunken panel.
void Control(Surface& s, const ControlView& ctl, gdi::Face pushFace, const Palette& p) {
    if (!ctl.visible || ctl.rect.width() <= 0 || ctl.rect.height() <= 0) return;
    ClipTo clip(s, ctl.rect);
    using display::ControlKind;
    const Rect r = ctl.rect;
    switch (ctl.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: PushButton(s, ctl, pushFace, p); break;
    case ControlKind::CheckBox: CheckBox(s, ctl, false, p); break;
    case ControlKind::Radio: CheckBox(s, ctl, true, p); break;
    case ControlKind::GroupBox: GroupBox(s, ctl, p); break;
    case ControlKind::Frame: Edge(s, r, p.shadow, p.light); break;
    case ControlKind::Rectangle:
        s.FillRect(r, ctl.shade == display::Shade::Black   ? p.dark
                      : ctl.shade == display::Shade::White ? p.light
                                                           : p.shadow);
        Edge(s, r, p.shadow, p.light);
        break;
    case ControlKind::Icon:
        if (uint16_t sign = user::MessageIconStyle(ctl.messageIcon))
            gdi::DrawMessageIcon(s, r.left, r.top, sign);
        break;
    case ControlKind::Text: Text(s, ctl, p); break;
    case ControlKind::Edit: Edit(s, ctl, p); break;
    case ControlKind::ScrollBar:
    case ControlKind::Other: s.FillRect(r, p.face); break;
    }
}

void Paint(Surface& surface, const WindowView& window, const gdi::SysColors& sys) {
    Win31PaintPlainWindow(surface, window, sys);
    if (window.minimized) return;
    const Palette p(sys);
    ClipTo clip(surface, Intersect(window.client, window.rect));
    surface.FillRect(window.client, p.face);
    const gdi::Face pushFace = window.kind == display::WindowKind::MessageBox ? gdi::Face::System
                                                                              : gdi::Face::Dialog;
    for (const ControlView& control : window.controls) Control(surface, control, pushFace, p);
}

}  // namespace

const Win31Look kLook3d = {"3d", &Paint};

}  // namespace win31::ctl3d
