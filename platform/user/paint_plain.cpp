// The plain look: windows, controls, icons and the system menu drawn as the system drew
// them before any 3-D library took over.  Every rectangle comes from the scene; the only
// geometry decided here is inside a control (where a check box's square sits, how far text
// is inset), never where a window or control is.
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "gdi/gdi.h"
#include "user/user.h"

namespace win31::user {
namespace {

namespace c = gdi::colors;
using display::ControlView;
using display::WindowView;
using gdi::Color;
using gdi::Rect;
using gdi::Surface;

constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxTextGap = 4;
constexpr int kMultiLineMarginX = 2, kMultiLineMarginY = 1;  // inside the border

using gdi::ClipTo;
using gdi::Inflate;
using gdi::Intersect;

// The dotted rectangle around a focused control's text, kept inside `within`.
void FocusAroundText(Surface& s, const Rect& text, const Rect& within) {
    Rect focus = Intersect(Inflate(text, 1, 1), within);
    s.DottedRect(focus, c::Black);
}

// A single line of text placed as DrawText with these flags would place it, for the focus
// rectangle.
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

void PaintPushButton(Surface& s, const ControlView& ctl, gdi::Face textFace) {
    const Rect r = ctl.rect;
    if (r.width() < 4 || r.height() < 4) return;
    const bool heavy = ctl.isDefault || (ctl.style & 0x0F) == BS_DEFPUSHBUTTON;
    const int border = heavy ? 2 : 1;

    // The black border leaves its four corner pixels out: the rounded corner.
    s.HLine(r.left + 1, r.right - 1, r.top, c::WindowFrame);
    s.HLine(r.left + 1, r.right - 1, r.bottom - 1, c::WindowFrame);
    s.VLine(r.left, r.top + 1, r.bottom - 1, c::WindowFrame);
    s.VLine(r.right - 1, r.top + 1, r.bottom - 1, c::WindowFrame);
    if (heavy) s.FrameRect(Inflate(r, -1, -1), c::WindowFrame);

    const Rect face = Inflate(r, -border, -border);
    s.FillRect(face, c::ButtonFace);
    if (ctl.pressed) {
        s.HLine(face.left, face.right, face.top, c::ButtonShadow);
        s.VLine(face.left, face.top, face.bottom, c::ButtonShadow);
    } else {
        s.HLine(face.left, face.right - 1, face.top, c::White);
        s.VLine(face.left, face.top, face.bottom - 1, c::White);
        for (int k = 0; k < 2; ++k) {
            s.HLine(face.left + k, face.right, face.bottom - 1 - k, c::ButtonShadow);
            s.VLine(face.right - 1 - k, face.top + k, face.bottom, c::ButtonShadow);
        }
    }

    Rect textArea = Inflate(face, -2, -1);
    if (ctl.pressed)
        textArea = {textArea.left + 1, textArea.top + 1, textArea.right + 1, textArea.bottom + 1};
    const unsigned flags = gdi::kCenter | gdi::kVCenter;
    {
        ClipTo clip(s, Inflate(face, -1, -1));
        gdi::DrawText(s, textArea, ctl.text, ctl.enabled ? c::ButtonText : c::GrayText, flags,
                      textFace);
    }
    if (ctl.focused)
        FocusAroundText(s, TextBox(textArea, ctl.text, flags, textFace), Inflate(face, -1, -1));
}

void PaintCheckBox(Surface& s, const ControlView& ctl, bool radio) {
    const Rect r = ctl.rect;
    s.FillRect(r, c::Window);
    const int top = r.top + (r.height() - kCheckBoxSize) / 2;
    const Rect box{r.left, top, r.left + kCheckBoxSize, top + kCheckBoxSize};
    {
        ClipTo clip(s, r);
        if (radio) {
            // A round box: the square with its corners cut twice.
            for (int y = box.top; y < box.bottom; ++y) {
                int d = std::min(y - box.top, box.bottom - 1 - y);
                int cut = d == 0 ? 4 : d == 1 ? 2 : d <= 3 ? 1 : 0;
                s.HLine(box.left + cut, box.right - cut, y, c::WindowFrame);
                if (y > box.top && y < box.bottom - 1) {
                    int inner = d == 1 ? 4 : d == 2 ? 2 : d <= 4 ? 1 : 0;
                    s.HLine(box.left + 1 + inner, box.right - 1 - inner, y, c::Window);
                }
            }
            if (ctl.checked) s.FillRect(Inflate(box, -4, -4), c::WindowText);
        } else {
            s.FillRect(box, c::Window);
            s.FrameRect(box, c::WindowFrame);
            if (ctl.checked) {
                Color cross = ctl.checked == 2 ? c::GrayText : c::WindowText;
                s.Line(box.left + 1, box.top + 1, box.right - 2, box.bottom - 2, cross);
                s.Line(box.right - 2, box.top + 1, box.left + 1, box.bottom - 2, cross);
            }
        }
    }
    const Rect textArea{box.right + kCheckBoxTextGap, r.top, r.right, r.bottom};
    const unsigned flags = gdi::kLeft | gdi::kVCenter;
    {
        ClipTo clip(s, r);
        gdi::DrawText(s, textArea, ctl.text, ctl.enabled ? c::WindowText : c::GrayText, flags);
    }
    if (ctl.focused) FocusAroundText(s, TextBox(textArea, ctl.text, flags), r);
}

void PaintGroupBox(Surface& s, const ControlView& ctl) {
    const Rect r = ctl.rect;
    const int half = gdi::LineHeight() / 2;
    s.FrameRect({r.left, r.top + half, r.right, r.bottom}, c::WindowFrame);
    if (ctl.text.empty()) return;
    Rect label{r.left + 8, r.top, r.left + 8 + gdi::TextWidth(ctl.text) + 4,
               r.top + gdi::LineHeight()};
    ClipTo clip(s, r);
    s.FillRect(label, c::Window);
    gdi::DrawText(s, Inflate(label, -2, 0), ctl.text, ctl.enabled ? c::WindowText : c::GrayText,
                  gdi::kLeft);
}

void PaintButton(Surface& s, const ControlView& ctl, gdi::Face pushFace) {
    switch (ctl.style & 0x0F) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: PaintPushButton(s, ctl, pushFace); break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: PaintCheckBox(s, ctl, false); break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: PaintCheckBox(s, ctl, true); break;
    case BS_GROUPBOX: PaintGroupBox(s, ctl); break;
    default: PaintPushButton(s, ctl, pushFace); break;
    }
}

void PaintStatic(Surface& s, const ControlView& ctl) {
    const Rect r = ctl.rect;
    const unsigned type = ctl.style & 0x1F;
    switch (type) {
    // The "gray" frames and rectangles take the desktop's colour, as they always did; the
    // default scheme's desktop is grey.
    case SS_BLACKFRAME: s.FrameRect(r, c::WindowFrame); return;
    case SS_GRAYFRAME: s.FrameRect(r, c::Desktop); return;
    case SS_WHITEFRAME: s.FrameRect(r, c::Window); return;
    case SS_BLACKRECT: s.FillRect(r, c::WindowFrame); return;
    case SS_GRAYRECT: s.FillRect(r, c::Desktop); return;
    case SS_WHITERECT: s.FillRect(r, c::Window); return;
    case SS_ICON:
        if (ctl.messageIcon) gdi::DrawMessageIcon(s, r.left, r.top, ctl.messageIcon);
        return;
    default: break;
    }
    s.FillRect(r, c::Window);
    unsigned flags = (ctl.style & SS_NOPREFIX) ? unsigned(gdi::kNoPrefix) : 0u;
    switch (type) {
    case SS_CENTER: flags |= gdi::kCenter | gdi::kWordBreak; break;
    case SS_RIGHT: flags |= gdi::kRight | gdi::kWordBreak; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: break;
    default: flags |= gdi::kWordBreak; break;
    }
    const gdi::Face face = ctl.systemFont ? gdi::Face::System : gdi::Face::Dialog;
    // Lines scrolled out at the top are laid out above the control and clipped away.
    const Rect shifted{r.left, r.top - ctl.firstLine * gdi::LineHeight(face), r.right, r.bottom};
    gdi::DrawText(s, shifted, ctl.text, ctl.enabled ? c::WindowText : c::GrayText, flags, face);
}

// A raised grey square with a black triangle pointing up or down (grey when it cannot be
// used).
// A scroll bar's arrow boxes and its thumb: a grey face in a black frame, lit from the top
// left.  Gives the face inside the frame.
Rect PaintRaisedSquare(Surface& s, const Rect& box) {
    s.FillRect(box, c::ButtonFace);
    s.FrameRect(box, c::WindowFrame);
    const Rect face = Inflate(box, -1, -1);
    s.HLine(face.left, face.right - 1, face.top, c::White);
    s.VLine(face.left, face.top, face.bottom - 1, c::White);
    s.HLine(face.left, face.right, face.bottom - 1, c::ButtonShadow);
    s.VLine(face.right - 1, face.top, face.bottom, c::ButtonShadow);
    return face;
}

void PaintScrollArrow(Surface& s, const Rect& box, bool up, bool usable) {
    const Rect face = PaintRaisedSquare(s, box);
    const int cx = face.left + (face.width() - 1) / 2, rows = std::max(1, face.width() / 4);
    const int top = face.top + (face.height() - rows) / 2;
    for (int row = 0; row < rows; ++row) {
        const int half = up ? row : rows - 1 - row;
        s.HLine(cx - half, cx + half + 1, top + row, usable ? c::WindowText : c::GrayText);
    }
}

void PaintScrollBar(Surface& s, const ControlView& ctl) {
    const Rect r = ctl.rect;
    const int arrow = std::min(r.width(), r.height() / 2);
    const bool usable = ctl.enabled && ctl.scrollMax > ctl.scrollMin;
    s.FillRect(r, c::LightGray);
    s.FrameRect(r, c::WindowFrame);
    PaintScrollArrow(s, {r.left, r.top, r.right, r.top + arrow}, true, usable);
    PaintScrollArrow(s, {r.left, r.bottom - arrow, r.right, r.bottom}, false, usable);
    const int top = usable ? ScrollThumbTop(r, ctl.scrollMin, ctl.scrollMax, ctl.scrollPos) : -1;
    if (top < 0) return;
    PaintRaisedSquare(s, {r.left, top, r.right, top + arrow});
}

void PaintEdit(Surface& s, const ControlView& ctl) {
    Rect r = ctl.rect;
    if (ctl.style & WS_BORDER) {
        s.FrameRect(r, c::WindowFrame);
        r = Inflate(r, -1, -1);
    }
    s.FillRect(r, c::Window);
    // A disabled edit keeps the window's colour and greys its text.
    const Color ink = ctl.enabled ? c::WindowText : c::GrayText;
    unsigned flags = gdi::kNoPrefix;
    if (ctl.style & ES_CENTER) flags |= gdi::kCenter;
    else if (ctl.style & ES_RIGHT) flags |= gdi::kRight;
    Rect format = Inflate(r, -1, 0);
    if (ctl.style & ES_MULTILINE) {
        // The multi-line edit's formatting rectangle keeps the text clear of the border.
        format = Inflate(r, -kMultiLineMarginX, -kMultiLineMarginY);
        flags |= gdi::kWordBreak;
    } else {
        format.top += std::max(0, (format.height() - gdi::LineHeight()) / 2);
    }
    gdi::DrawText(s, format, ctl.text, ink, flags);
}

// Push buttons of message boxes are in the System face, as the system drew its own boxes.
void PaintControl(Surface& s, const ControlView& ctl, gdi::Face pushFace) {
    if (!ctl.visible || ctl.rect.width() <= 0 || ctl.rect.height() <= 0) return;
    ClipTo clip(s, ctl.rect);
    if (ctl.cls == "BUTTON") PaintButton(s, ctl, ctl.systemFont ? gdi::Face::System : pushFace);
    else if (ctl.cls == "STATIC") PaintStatic(s, ctl);
    else if (ctl.cls == "EDIT") PaintEdit(s, ctl);
    else if (ctl.cls == "SCROLLBAR") PaintScrollBar(s, ctl);
    else s.FillRect(ctl.rect, c::Window);
}

// The grey box with the bar at the caption's left.
void PaintSystemMenuBox(Surface& s, const Rect& box) {
    s.FillRect(box, c::ButtonFace);
    s.VLine(box.right - 1, box.top, box.bottom, c::WindowFrame);
    const int barWidth = std::max(4, box.width() - 6),
              barLeft = box.left + (box.width() - 1 - barWidth) / 2;
    const int barTop = box.top + (box.height() - 3) / 2;
    s.FillRect({barLeft, barTop, barLeft + barWidth, barTop + 3}, c::White);
    s.FrameRect({barLeft, barTop, barLeft + barWidth, barTop + 3}, c::WindowFrame);
    s.HLine(barLeft + 1, barLeft + barWidth + 1, barTop + 3, c::ButtonShadow);
    s.VLine(barLeft + barWidth, barTop + 1, barTop + 3, c::ButtonShadow);
}

// The raised grey button with the down triangle at the caption's right.
void PaintMinimizeButton(Surface& s, const Rect& box) {
    s.VLine(box.left, box.top, box.bottom, c::WindowFrame);
    const Rect face{box.left + 1, box.top, box.right, box.bottom};
    s.FillRect(face, c::ButtonFace);
    s.HLine(face.left, face.right - 1, face.top, c::White);
    s.VLine(face.left, face.top, face.bottom - 1, c::White);
    for (int k = 0; k < 2; ++k) {
        s.HLine(face.left + k, face.right, face.bottom - 1 - k, c::ButtonShadow);
        s.VLine(face.right - 1 - k, face.top + k, face.bottom, c::ButtonShadow);
    }
    const int cx = face.left + (face.width() - 1) / 2, top = face.top + (face.height() - 4) / 2;
    for (int row = 0; row < 4; ++row) s.HLine(cx - 3 + row, cx + 4 - row, top + row, c::WindowText);
}

// The menu bar between the caption and the client: white, a black line under it, the
// titles in the System face, the one whose drop-down is open reversed.
void PaintMenuBar(Surface& s, const WindowView& w) {
    const Rect band{w.client.left, w.client.top - metrics::kMenuBar, w.client.right, w.client.top};
    ClipTo clip(s, band);
    s.FillRect(band, c::Window);
    s.HLine(band.left, band.right, band.bottom - 1, c::WindowFrame);
    for (size_t k = 0; k < w.menuBar.size() && k < w.menuBarItems.size(); ++k) {
        const Rect& item = w.menuBarItems[k];
        const bool open = int(k) == w.menuBarOpen;
        if (open) s.FillRect(item, c::Highlight);
        gdi::DrawText(s, item, w.menuBar[k], open ? c::HighlightText : c::WindowText,
                      gdi::kCenter | gdi::kVCenter, gdi::Face::System);
    }
}

void PaintFrameAndCaption(Surface& s, const WindowView& w) {
    const Rect r = w.rect;
    const bool hasCaption = (w.style & WS_CAPTION) == WS_CAPTION;
    const bool thick = w.style & WS_THICKFRAME;
    const bool dialogFrame = !thick && ((w.style & DS_MODALFRAME) || (w.style & WS_DLGFRAME) ||
                                        w.kind == display::WindowKind::Dialog ||
                                        w.kind == display::WindowKind::MessageBox);

    // The band between the outer line and the caption/client takes the caption's colour
    // on a dialog frame, the border colour on a sizing frame.
    const int captionBottom = w.client.top - (w.menuBar.empty() ? 0 : metrics::kMenuBar);
    const Rect inner{w.client.left - 1,
                     (hasCaption ? captionBottom - metrics::kCaption : captionBottom) - 1,
                     w.client.right + 1, w.client.bottom + 1};
    if (dialogFrame) {
        s.FillRect(r, w.active ? c::ActiveCaption : c::InactiveCaption);
        // An inactive band is white like the client; its inner line keeps the frame seen.
        if (!w.active) s.FrameRect(inner, c::WindowFrame);
    } else if (thick) {
        s.FillRect(r, c::ButtonFace);
        s.FrameRect(inner, c::WindowFrame);
    }
    if (dialogFrame || thick || (w.style & WS_BORDER)) s.FrameRect(r, c::WindowFrame);

    if (!w.menuBar.empty()) PaintMenuBar(s, w);
    if (!hasCaption) return;
    const Rect bar{w.client.left, captionBottom - metrics::kCaption, w.client.right, captionBottom};
    s.FillRect(bar, w.active ? c::ActiveCaption : c::InactiveCaption);
    s.HLine(bar.left, bar.right, bar.bottom - 1, c::WindowFrame);
    const Rect inside{bar.left, bar.top, bar.right, bar.bottom - 1};

    Rect textArea = inside;
    if (w.style & WS_SYSMENU) {
        Rect box{inside.left, inside.top, inside.left + metrics::kCaptionButton, inside.bottom};
        PaintSystemMenuBox(s, box);
        textArea.left = box.right;
    }
    if (w.style & WS_MINIMIZEBOX) {
        Rect box{inside.right - metrics::kCaptionButton, inside.top, inside.right, inside.bottom};
        PaintMinimizeButton(s, box);
        textArea.right = box.left;
    }
    {
        ClipTo clip(s, textArea);
        gdi::DrawText(s, textArea, w.caption, w.active ? c::CaptionText : c::InactiveCaptionText,
                      gdi::kCenter | gdi::kVCenter | gdi::kNoPrefix, gdi::Face::System);
    }
}

// A minimised window: its icon (or an empty white box when it has none) with the caption
// under it.
void PaintIconic(Surface& s, const WindowView& w) {
    constexpr int size = metrics::kIconSize;
    const int x = w.rect.left + std::max(0, (w.rect.width() - size) / 2);
    const int y = w.rect.top + std::max(0, (w.rect.height() - size) / 2);
    if (w.icon.empty() || !gdi::DrawIcon(s, x, y, w.icon)) {
        s.FillRect({x, y, x + size, y + size}, c::Window);
        s.FrameRect({x, y, x + size, y + size}, c::WindowFrame);
    }
    const Rect& place = w.iconTitle;
    if (place.width() <= 0 || place.height() <= 0) return;
    // The title wraps under the icon on as many lines as its place holds, each centred,
    // and the active one's background hugs the text, as the icon titles of the time did.
    const int lineHeight = gdi::LineHeight();
    std::vector<std::string> lines = gdi::WrapText(w.caption, place.width() - 4);
    const size_t shown = std::min(lines.size(),
                                  size_t(std::max(1, (place.height() - 2) / lineHeight)));
    lines.resize(shown);
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, gdi::TextWidth(line, gdi::kNoPrefix));
    const int middle = (place.left + place.right) / 2;
    ClipTo clip(s, place);
    if (w.active && !lines.empty())
        s.FillRect({middle - widest / 2 - 2, place.top, middle + (widest + 1) / 2 + 2,
                    place.top + int(shown) * lineHeight + 2},
                   c::ActiveCaption);
    int top = place.top + 1;
    for (const auto& line : lines) {
        gdi::DrawText(s, {place.left, top, place.right, top + lineHeight}, line,
                      w.active ? c::CaptionText : c::WindowText, gdi::kCenter | gdi::kNoPrefix);
        top += lineHeight;
    }
}

void PaintMenu(Surface& s, const display::MenuView& menu) {
    const Rect r = menu.rect;
    ClipTo clip(s, r);
    s.FillRect(r, c::Window);
    s.FrameRect(r, c::WindowFrame);
    int y = r.top + metrics::kMenuBorder;
    for (size_t k = 0; k < menu.items.size(); ++k) {
        std::string_view item = menu.items[k];
        if (item.empty()) {
            s.HLine(r.left + metrics::kMenuBorder, r.right - metrics::kMenuBorder,
                    y + metrics::kMenuSeparatorHeight / 2, c::WindowText);
            y += metrics::kMenuSeparatorHeight;
            continue;
        }
        const Rect row{r.left + metrics::kMenuBorder, y, r.right - metrics::kMenuBorder,
                       y + metrics::kMenuItemHeight};
        const bool enabled = k >= menu.enabled.size() || menu.enabled[k];
        const bool lit = int(k) == menu.highlighted;
        if (lit) s.FillRect(row, c::Highlight);
        const Color ink = !enabled ? c::GrayText : lit ? c::HighlightText : c::WindowText;
        const Rect text{row.left + 12, row.top, row.right - 8, row.bottom};
        auto tab = item.find('\t');
        gdi::DrawText(s, text, item.substr(0, tab), ink, gdi::kLeft | gdi::kVCenter,
                      gdi::Face::System);
        if (tab != std::string_view::npos)
            gdi::DrawText(s, text, item.substr(tab + 1), ink, gdi::kRight | gdi::kVCenter,
                          gdi::Face::System);
        y += metrics::kMenuItemHeight;
    }
}

// The outline of a window being moved: its frame's width of inverted pixels, so it shows
// over any colour beneath.
void PaintMoveOutline(Surface& s, const Rect& frame) {
    auto invert = [&](const Rect& band) {
        const Rect r = Intersect(band, s.clip());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) s.SetPixel(x, y, ~s.Pixel(x, y) & 0xFFFFFFu);
    };
    const int t = metrics::kFrame;
    invert({frame.left, frame.top, frame.right, frame.top + t});
    invert({frame.left, frame.bottom - t, frame.right, frame.bottom});
    invert({frame.left, frame.top + t, frame.left + t, frame.bottom - t});
    invert({frame.right - t, frame.top + t, frame.right, frame.bottom - t});
}

}  // namespace

void PaintScene(gdi::Surface& surface, const display::Scene& scene,
                const Win31Look* (*lookOf)(uint16_t hwnd)) {
    surface.ResetClip();
    surface.FillRect({0, 0, surface.width(), surface.height()}, c::Desktop);
    for (const WindowView& w : scene.windows) {
        surface.ResetClip();
        if (w.minimized) {
            PaintIconic(surface, w);
            continue;
        }
        const Win31Look* look = lookOf ? lookOf(w.hwnd) : nullptr;
        if (look && look->paint) look->paint(surface, w);
        else Win31PaintPlainWindow(surface, w);
    }
    surface.ResetClip();
    if (scene.menuOpen) PaintMenu(surface, scene.menu);
    if (scene.moving) PaintMoveOutline(surface, scene.moveFrame);
}

}  // namespace win31::user

extern "C" void Win31PaintPlainWindow(win31::gdi::Surface& surface,
                                      const win31::display::WindowView& window) {
    using namespace win31::user;
    if (window.minimized) {
        PaintIconic(surface, window);
        return;
    }
    ClipTo clip(surface, window.rect);
    PaintFrameAndCaption(surface, window);
    {
        ClipTo inClient(surface, window.client);
        surface.FillRect(window.client, c::Window);
        const auto pushFace = window.kind == win31::display::WindowKind::MessageBox
                                  ? win31::gdi::Face::System
                                  : win31::gdi::Face::Dialog;
        for (const auto& control : window.controls) PaintControl(surface, control, pushFace);
    }
}
