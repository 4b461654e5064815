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

using K = gdi::SysColor;
using display::ControlView;
using display::WindowView;
using gdi::Color;
using gdi::Rect;
using gdi::Surface;
using gdi::SysColors;

// An odd size gives the round box a middle row, so its upper and lower halves mirror each other.
constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxTextGap = 4;
constexpr int kMultiLineMarginX = 2, kMultiLineMarginY = 1;  // inside the border

using gdi::ClipTo;
using gdi::Inflate;
using gdi::Intersect;

// The dotted rectangle around a focused control's text, kept inside `within`, in the
// text's colour.
void FocusAroundText(Surface& s, const Rect& text, const Rect& within, Color ink) {
    // Grown by one pixel so the dots clear the letters, then cut to `within` so that long text
    // cannot push them over the border.
    Rect focus = Intersect(Inflate(text, 1, 1), within);
    s.DottedRect(focus, ink);
}

// A single line of text placed as DrawText with these flags would place it, for the focus
// rectangle.
Rect TextBox(const Rect& r, std::string_view text, unsigned flags,
             gdi::Face face = gdi::Face::Dialog) {
    // The flags and face must be those given to DrawText, or the rectangle will not sit on the
    // text. With left 10, width 50 and a text 20 wide, centring gives x = 10 + 30 / 2 = 25. Text
    // wider than r gives an x left of it, which FocusAroundText cuts back.
    int w = gdi::TextWidth(text, flags & gdi::kNoPrefix, face);
    int h = gdi::LineHeight(face);
    int x = r.left;
    if (flags & gdi::kCenter) x = r.left + (r.width() - w) / 2;
    else if (flags & gdi::kRight) x = r.right - w;
    int y = (flags & gdi::kVCenter) ? r.top + (r.height() - h) / 2 : r.top;
    return {x, y, x + w, y + h};
}

// Works inwards: the black border, the face, its lit and shaded edges, then the text and the focus
// dots. Right and bottom edges are exclusive, hence the - 1 on the last row and column.
void PaintPushButton(Surface& s, const ControlView& ctl, gdi::Face textFace, const SysColors& sys) {
    const Rect r = ctl.rect;
    // A heavy border takes two pixels on each side, so below four there would be no face left.
    if (r.width() < 4 || r.height() < 4) return;
    // Either the button's kind or the separate isDefault flag makes the border heavy.
    const bool heavy = ctl.isDefault || ctl.kind == display::ControlKind::DefaultPushButton;
    const int border = heavy ? 2 : 1;

    // The black border leaves its four corner pixels out: the rounded corner.
    s.HLine(r.left + 1, r.right - 1, r.top, sys[K::WindowFrame]);
    s.HLine(r.left + 1, r.right - 1, r.bottom - 1, sys[K::WindowFrame]);
    s.VLine(r.left, r.top + 1, r.bottom - 1, sys[K::WindowFrame]);
    s.VLine(r.right - 1, r.top + 1, r.bottom - 1, sys[K::WindowFrame]);
    // The second ring keeps its corners; only the outermost one leaves them out.
    if (heavy) s.FrameRect(Inflate(r, -1, -1), sys[K::WindowFrame]);

    const Rect face = Inflate(r, -border, -border);
    s.FillRect(face, sys[K::ButtonFace]);
    // A pressed button has one line of shadow at the top and left and no lit edge, so it looks
    // sunk.
    if (ctl.pressed) {
        s.HLine(face.left, face.right, face.top, sys[K::ButtonShadow]);
        s.VLine(face.left, face.top, face.bottom, sys[K::ButtonShadow]);
    } else {
        // The lit lines stop one pixel short, leaving the top right and bottom left corners to the
        // shadow.
        s.HLine(face.left, face.right - 1, face.top, sys[K::ButtonHilight]);
        s.VLine(face.left, face.top, face.bottom - 1, sys[K::ButtonHilight]);
        // The shadow is two pixels deep. The inner line of each pair starts one pixel later than
        // the outer, which gives the corners a slanted join.
        for (int k = 0; k < 2; ++k) {
            s.HLine(face.left + k, face.right, face.bottom - 1 - k, sys[K::ButtonShadow]);
            s.VLine(face.right - 1 - k, face.top + k, face.bottom, sys[K::ButtonShadow]);
        }
    }

    Rect textArea = Inflate(face, -2, -1);
    // The label moves one pixel right and down with the press, and as the focus rectangle is
    // worked out from the same area, it moves too.
    if (ctl.pressed)
        textArea = {textArea.left + 1, textArea.top + 1, textArea.right + 1, textArea.bottom + 1};
    const unsigned flags = gdi::kCenter | gdi::kVCenter;
    {
        ClipTo clip(s, Inflate(face, -1, -1));
        gdi::DrawText(s, textArea, ctl.text, ctl.enabled ? sys[K::ButtonText] : sys[K::GrayText],
                      flags, textFace);
    }
    if (ctl.focused)
        FocusAroundText(s, TextBox(textArea, ctl.text, flags, textFace), Inflate(face, -1, -1),
                        sys[K::ButtonText]);
}

void PaintCheckBox(Surface& s, const ControlView& ctl, bool radio, const SysColors& sys) {
    const Rect r = ctl.rect;
    s.FillRect(r, sys[K::Window]);
    // Centres the square: in a control 20 high it starts 3 rows down. In one only 11 high it
    // starts a row above the control, and the clip below cuts it.
    const int top = r.top + (r.height() - kCheckBoxSize) / 2;
    const Rect box{r.left, top, r.left + kCheckBoxSize, top + kCheckBoxSize};
    {
        ClipTo clip(s, r);
        if (radio) {
            // A round box: the square with its corners cut twice.
            for (int y = box.top; y < box.bottom; ++y) {
                // d is the distance to the nearer of the top and bottom rows, from 0 to 6. The
                // cuts of 4, 2, 1 and 0 on each side make the rows 5, 9, 11 and 13 pixels wide.
                int d = std::min(y - box.top, box.bottom - 1 - y);
                int cut = d == 0 ? 4 : d == 1 ? 2 : d <= 3 ? 1 : 0;
                s.HLine(box.left + cut, box.right - cut, y, sys[K::WindowFrame]);
                if (y > box.top && y < box.bottom - 1) {
                    // Each row is drawn in the frame's colour first and its inside then covered in
                    // white. At d = 1 the frame row is 9 wide and the white 3, leaving 3 pixels of
                    // ring on each side; at d = 5 it is 11 of 13, leaving 1.
                    int inner = d == 1 ? 4 : d == 2 ? 2 : d <= 4 ? 1 : 0;
                    s.HLine(box.left + 1 + inner, box.right - 1 - inner, y, sys[K::Window]);
                }
            }
            // Taking 4 off each side of 13 leaves a dot of 5 by 5.
            if (ctl.checked) s.FillRect(Inflate(box, -4, -4), sys[K::WindowText]);
        } else {
            s.FillRect(box, sys[K::Window]);
            s.FrameRect(box, sys[K::WindowFrame]);
            if (ctl.checked) {
                // The value 2 is a third state beside on and off, shown as a grey cross.
                Color cross = ctl.checked == 2 ? sys[K::GrayText] : sys[K::WindowText];
                // The ends lie one pixel inside the frame, so the cross does not paint over it.
                s.Line(box.left + 1, box.top + 1, box.right - 2, box.bottom - 2, cross);
                s.Line(box.right - 2, box.top + 1, box.left + 1, box.bottom - 2, cross);
            }
        }
    }
    // The text starts 13 + 4 = 17 pixels from the control's left edge. The area spans the
    // control's full height, so the label is centred on the same middle as the box.
    const Rect textArea{box.right + kCheckBoxTextGap, r.top, r.right, r.bottom};
    const unsigned flags = gdi::kLeft | gdi::kVCenter;
    {
        ClipTo clip(s, r);
        gdi::DrawText(s, textArea, ctl.text, ctl.enabled ? sys[K::WindowText] : sys[K::GrayText],
                      flags);
    }
    if (ctl.focused) FocusAroundText(s, TextBox(textArea, ctl.text, flags), r, sys[K::WindowText]);
}

void PaintGroupBox(Surface& s, const ControlView& ctl, const SysColors& sys) {
    const Rect r = ctl.rect;
    const int half = gdi::LineHeight() / 2;
    // The frame starts half a line down, so that its top edge runs through the middle of the
    // label. The inside is not filled, as that would wipe out controls already painted there.
    s.FrameRect({r.left, r.top + half, r.right, r.bottom}, sys[K::WindowFrame]);
    if (ctl.text.empty()) return;
    // The label's box begins 8 pixels in and is 4 wider than the text; the text sits 2 inside it.
    // Filling it first breaks the frame's line behind the words.
    Rect label{r.left + 8, r.top, r.left + 8 + gdi::TextWidth(ctl.text) + 4,
               r.top + gdi::LineHeight()};
    ClipTo clip(s, r);
    s.FillRect(label, sys[K::Window]);
    gdi::DrawText(s, Inflate(label, -2, 0), ctl.text,
                  ctl.enabled ? sys[K::WindowText] : sys[K::GrayText], gdi::kLeft);
}

// The "gray" frames and rectangles take the desktop's colour, as they always did; the
// default scheme's desktop is grey.
Color ShadeColor(display::Shade shade, const SysColors& sys) {
    // The default covers the remaining shade, drawn in the colour of window frames.
    switch (shade) {
    case display::Shade::Gray: return sys[K::Background];
    case display::Shade::White: return sys[K::Window];
    default: return sys[K::WindowFrame];
    }
}

void PaintText(Surface& s, const ControlView& ctl, const SysColors& sys) {
    const Rect r = ctl.rect;
    s.FillRect(r, sys[K::Window]);
    // Without the prefix flag an & is shown as it stands instead of marking a letter.
    unsigned flags = ctl.prefix ? 0u : unsigned(gdi::kNoPrefix);
    // Alignment counts only for wrapped text; text that does not wrap is drawn from the left on
    // one line.
    if (ctl.wrap) {
        flags |= gdi::kWordBreak;
        if (ctl.align == display::Align::Center) flags |= gdi::kCenter;
        else if (ctl.align == display::Align::Right) flags |= gdi::kRight;
    }
    const gdi::Face face = ctl.systemFont ? gdi::Face::System : gdi::Face::Dialog;
    // Lines scrolled out at the top are laid out above the control and clipped away.
    const Rect shifted{r.left, r.top - ctl.firstLine * gdi::LineHeight(face), r.right, r.bottom};
    gdi::DrawText(s, shifted, ctl.text, ctl.enabled ? sys[K::WindowText] : sys[K::GrayText], flags,
                  face);
}

// A scroll bar's arrow boxes and its thumb: a grey face in a black frame, lit from the top
// left.  Gives the face inside the frame.
Rect PaintRaisedSquare(Surface& s, const Rect& box, const SysColors& sys) {
    s.FillRect(box, sys[K::ButtonFace]);
    s.FrameRect(box, sys[K::WindowFrame]);
    const Rect face = Inflate(box, -1, -1);
    s.HLine(face.left, face.right - 1, face.top, sys[K::ButtonHilight]);
    s.VLine(face.left, face.top, face.bottom - 1, sys[K::ButtonHilight]);
    // The shadow lines run the full length and take the corners that the lit lines leave free.
    s.HLine(face.left, face.right, face.bottom - 1, sys[K::ButtonShadow]);
    s.VLine(face.right - 1, face.top, face.bottom, sys[K::ButtonShadow]);
    return face;
}

// A raised square with a triangle pointing up or down (grey when it cannot be used).
void PaintScrollArrow(Surface& s, const Rect& box, bool up, bool usable, const SysColors& sys) {
    const Rect face = PaintRaisedSquare(s, box, sys);
    // The triangle has a row for every four pixels of the face, and at least one. A face 15 wide
    // has its middle 7 pixels in and gets 3 rows, which are 1, 3 and 5 pixels wide pointing up,
    // and the reverse pointing down.
    const int cx = face.left + (face.width() - 1) / 2, rows = std::max(1, face.width() / 4);
    const int top = face.top + (face.height() - rows) / 2;
    for (int row = 0; row < rows; ++row) {
        const int half = up ? row : rows - 1 - row;
        s.HLine(cx - half, cx + half + 1, top + row,
                usable ? sys[K::ButtonText] : sys[K::GrayText]);
    }
}

void PaintScrollBar(Surface& s, const ControlView& ctl, const SysColors& sys) {
    const Rect r = ctl.rect;
    // The arrow boxes are square unless the bar is too short for two of them, when they share its
    // height: a bar 16 wide and 20 high gets boxes 10 high.
    const int arrow = std::min(r.width(), r.height() / 2);
    // A range with nothing to scroll greys both arrows and leaves out the thumb, as a disabled bar
    // does.
    const bool usable = ctl.enabled && ctl.scrollMax > ctl.scrollMin;
    s.FillRect(r, sys[K::Scrollbar]);
    s.FrameRect(r, sys[K::WindowFrame]);
    PaintScrollArrow(s, {r.left, r.top, r.right, r.top + arrow}, true, usable, sys);
    PaintScrollArrow(s, {r.left, r.bottom - arrow, r.right, r.bottom}, false, usable, sys);
    const int top = usable ? ScrollThumbTop(r, ctl.scrollMin, ctl.scrollMax, ctl.scrollPos) : -1;
    if (top < 0) return;
    // The thumb has the height of an arrow box. It is painted last, over the bar's background.
    PaintRaisedSquare(s, {r.left, top, r.right, top + arrow}, sys);
}

void PaintEdit(Surface& s, const ControlView& ctl, const SysColors& sys) {
    Rect r = ctl.rect;
    if (ctl.border) {
        s.FrameRect(r, sys[K::WindowFrame]);
        // Everything after this is measured from inside the border, so an edit without one uses
        // the full rectangle.
        r = Inflate(r, -1, -1);
    }
    s.FillRect(r, sys[K::Window]);
    // A disabled edit keeps the window's colour and greys its text.
    const Color ink = ctl.enabled ? sys[K::WindowText] : sys[K::GrayText];
    // Typed text is shown as it is, so an & in it must not turn into an underline.
    unsigned flags = gdi::kNoPrefix;
    if (ctl.align == display::Align::Center) flags |= gdi::kCenter;
    else if (ctl.align == display::Align::Right) flags |= gdi::kRight;
    Rect format = Inflate(r, -1, 0);
    if (ctl.multiLine) {
        // The multi-line edit's formatting rectangle keeps the text clear of the border.
        format = Inflate(r, -kMultiLineMarginX, -kMultiLineMarginY);
        flags |= gdi::kWordBreak;
    } else {
        // A single line is centred by moving the top down: with 20 rows and a line of 13 it moves
        // 3. In an edit lower than the line it stays at the top, not above it.
        format.top += std::max(0, (format.height() - gdi::LineHeight()) / 2);
    }
    gdi::DrawText(s, format, ctl.text, ink, flags);
}

// Push buttons of message boxes are in the System face, as the system drew its own boxes.
void PaintControl(Surface& s, const ControlView& ctl, gdi::Face pushFace, const SysColors& sys) {
    // An empty rectangle is left out here, so the painters below need not guard against a width or
    // height of zero.
    if (!ctl.visible || ctl.rect.width() <= 0 || ctl.rect.height() <= 0) return;
    // The painters count on this clip: PaintText draws lines above its rectangle, and PaintEdit
    // sets no clip of its own for long text.
    ClipTo clip(s, ctl.rect);
    using display::ControlKind;
    switch (ctl.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        // The control's own systemFont flag wins over the face chosen for the whole window.
        PaintPushButton(s, ctl, ctl.systemFont ? gdi::Face::System : pushFace, sys);
        break;
    case ControlKind::CheckBox: PaintCheckBox(s, ctl, false, sys); break;
    case ControlKind::Radio: PaintCheckBox(s, ctl, true, sys); break;
    case ControlKind::GroupBox: PaintGroupBox(s, ctl, sys); break;
    case ControlKind::Frame: s.FrameRect(ctl.rect, ShadeColor(ctl.shade, sys)); break;
    case ControlKind::Rectangle: s.FillRect(ctl.rect, ShadeColor(ctl.shade, sys)); break;
    case ControlKind::Icon:
        // Style 0 means there is no message sign to draw, and the control's place is left as the
        // window painted it.
        if (uint16_t sign = MessageIconStyle(ctl.messageIcon))
            gdi::DrawMessageIcon(s, ctl.rect.left, ctl.rect.top, sign);
        break;
    case ControlKind::Text: PaintText(s, ctl, sys); break;
    case ControlKind::Edit: PaintEdit(s, ctl, sys); break;
    case ControlKind::ScrollBar: PaintScrollBar(s, ctl, sys); break;
    case ControlKind::Other: s.FillRect(ctl.rect, sys[K::Window]); break;
    }
}

// The grey box with the bar at the caption's left.
void PaintSystemMenuBox(Surface& s, const Rect& box, const SysColors& sys) {
    s.FillRect(box, sys[K::ButtonFace]);
    s.VLine(box.right - 1, box.top, box.bottom, sys[K::WindowFrame]);
    // The bar is 6 narrower than the box but at least 4 wide. The extra - 1 leaves the dividing
    // line at the right out of the centring: a box 18 wide gets a bar of 12, starting 2 pixels in.
    const int barWidth = std::max(4, box.width() - 6),
              barLeft = box.left + (box.width() - 1 - barWidth) / 2;
    const int barTop = box.top + (box.height() - 3) / 2;
    s.FillRect({barLeft, barTop, barLeft + barWidth, barTop + 3}, sys[K::ButtonHilight]);
    s.FrameRect({barLeft, barTop, barLeft + barWidth, barTop + 3}, sys[K::WindowFrame]);
    // The bar's shadow lies one pixel to the right and below, outside its frame.
    s.HLine(barLeft + 1, barLeft + barWidth + 1, barTop + 3, sys[K::ButtonShadow]);
    s.VLine(barLeft + barWidth, barTop + 1, barTop + 3, sys[K::ButtonShadow]);
}

// The raised grey button with the down triangle at the caption's right.
void PaintMinimizeButton(Surface& s, const Rect& box, const SysColors& sys) {
    s.VLine(box.left, box.top, box.bottom, sys[K::WindowFrame]);
    // The face starts after the dividing line at the left, so its lit edge does not cover that
    // line.
    const Rect face{box.left + 1, box.top, box.right, box.bottom};
    s.FillRect(face, sys[K::ButtonFace]);
    s.HLine(face.left, face.right - 1, face.top, sys[K::ButtonHilight]);
    s.VLine(face.left, face.top, face.bottom - 1, sys[K::ButtonHilight]);
    for (int k = 0; k < 2; ++k) {
        s.HLine(face.left + k, face.right, face.bottom - 1 - k, sys[K::ButtonShadow]);
        s.VLine(face.right - 1 - k, face.top + k, face.bottom, sys[K::ButtonShadow]);
    }
    const int cx = face.left + (face.width() - 1) / 2, top = face.top + (face.height() - 4) / 2;
    // The four rows are 7, 5, 3 and 1 pixels wide, all centred on cx, which makes the triangle
    // point down.
    for (int row = 0; row < 4; ++row)
        s.HLine(cx - 3 + row, cx + 4 - row, top + row, sys[K::ButtonText]);
}

// The menu bar between the caption and the client: the menu's colour, a line of the frame's
// under it, the titles in the System face, the one whose drop-down is open highlighted.
void PaintMenuBar(Surface& s, const WindowView& w, const SysColors& sys) {
    // The bar lies directly above the client, in the same place that MenuBarRects works out for
    // its titles.
    const Rect band{w.client.left, w.client.top - metrics::kMenuBar, w.client.right, w.client.top};
    ClipTo clip(s, band);
    s.FillRect(band, sys[K::Menu]);
    s.HLine(band.left, band.right, band.bottom - 1, sys[K::WindowFrame]);
    // Titles and rectangles come as two lists matched by index; stopping at the shorter keeps both
    // reads in range.
    for (size_t k = 0; k < w.menuBar.size() && k < w.menuBarItems.size(); ++k) {
        const Rect& item = w.menuBarItems[k];
        // With no drop-down open the index is -1, which matches no title.
        const bool open = int(k) == w.menuBarOpen;
        if (open) s.FillRect(item, sys[K::Hilight]);
        gdi::DrawText(s, item, w.menuBar[k], open ? sys[K::HilightText] : sys[K::MenuText],
                      gdi::kCenter | gdi::kVCenter, gdi::Face::System);
    }
}

// Paints from the outside in: the frame's band over the whole window, its lines, the menu bar,
// then the caption with its boxes and title. Each step covers part of the one before, so the order
// matters.
void PaintFrameAndCaption(Surface& s, const WindowView& w, const SysColors& sys) {
    const Rect r = w.rect;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain test
    // would give a caption to a window that only has a border.
    const bool hasCaption = (w.style & WS_CAPTION) == WS_CAPTION;
    const bool thick = w.style & WS_THICKFRAME;
    // A sizing frame takes precedence. Without one, the style bits or the window's kind can each
    // make it a dialog frame.
    const bool dialogFrame = !thick && ((w.style & DS_MODALFRAME) || (w.style & WS_DLGFRAME) ||
                                        w.kind == display::WindowKind::Dialog ||
                                        w.kind == display::WindowKind::MessageBox);

    // The band between the outer line and the caption/client takes the caption's colour
    // on a dialog frame, the border colour on a sizing frame.
    const int captionBottom = w.client.top - (w.menuBar.empty() ? 0 : metrics::kMenuBar);
    // One pixel outside the caption, menu bar and client together, so the line drawn here frames
    // all three and is not covered by them.
    const Rect inner{w.client.left - 1,
                     (hasCaption ? captionBottom - metrics::kCaption : captionBottom) - 1,
                     w.client.right + 1, w.client.bottom + 1};
    if (dialogFrame) {
        s.FillRect(r, w.active ? sys[K::ActiveTitle] : sys[K::InactiveTitle]);
        // An inactive band is white like the client; its inner line keeps the frame seen.
        if (!w.active) s.FrameRect(inner, sys[K::WindowFrame]);
    } else if (thick) {
        s.FillRect(r, w.active ? sys[K::ActiveBorder] : sys[K::InactiveBorder]);
        s.FrameRect(inner, sys[K::WindowFrame]);
    }
    // Drawn after the band, which fills the window up to its edge and would otherwise cover this
    // outer line.
    if (dialogFrame || thick || (w.style & WS_BORDER)) s.FrameRect(r, sys[K::WindowFrame]);

    // Comes before the caption test, so a window without a caption still gets its menu bar.
    if (!w.menuBar.empty()) PaintMenuBar(s, w, sys);
    if (!hasCaption) return;
    const Rect bar{w.client.left, captionBottom - metrics::kCaption, w.client.right, captionBottom};
    s.FillRect(bar, w.active ? sys[K::ActiveTitle] : sys[K::InactiveTitle]);
    s.HLine(bar.left, bar.right, bar.bottom - 1, sys[K::WindowFrame]);
    // Leaves out the caption's bottom line, so that the boxes and the title do not paint over it.
    const Rect inside{bar.left, bar.top, bar.right, bar.bottom - 1};

    // Each box present takes its width off this area, so the title is centred in what is left, not
    // in the whole bar. A lone system box 18 wide moves the title's middle 9 pixels to the right.
    Rect textArea = inside;
    if (w.style & WS_SYSMENU) {
        Rect box{inside.left, inside.top, inside.left + metrics::kCaptionButton, inside.bottom};
        PaintSystemMenuBox(s, box, sys);
        textArea.left = box.right;
    }
    if (w.style & WS_MINIMIZEBOX) {
        Rect box{inside.right - metrics::kCaptionButton, inside.top, inside.right, inside.bottom};
        PaintMinimizeButton(s, box, sys);
        textArea.right = box.left;
    }
    {
        ClipTo clip(s, textArea);
        gdi::DrawText(s, textArea, w.caption,
                      w.active ? sys[K::TitleText] : sys[K::InactiveTitleText],
                      gdi::kCenter | gdi::kVCenter | gdi::kNoPrefix, gdi::Face::System);
    }
}

// A minimised window: its icon (or an empty white box when it has none) with the caption
// under it.
void PaintIconic(Surface& s, const WindowView& w, const SysColors& sys) {
    constexpr int size = metrics::kIconSize;
    const int x = w.rect.left + std::max(0, (w.rect.width() - size) / 2);
    const int y = w.rect.top + std::max(0, (w.rect.height() - size) / 2);
    // The box is drawn both when there is no icon and when DrawIcon reports failure, so a
    // minimised window can still be seen.
    if (w.icon.empty() || !gdi::DrawIcon(s, x, y, w.icon)) {
        s.FillRect({x, y, x + size, y + size}, sys[K::Window]);
        s.FrameRect({x, y, x + size, y + size}, sys[K::WindowFrame]);
    }
    const Rect& place = w.iconTitle;
    if (place.width() <= 0 || place.height() <= 0) return;
    // The title wraps under the icon on as many lines as its place holds, each centred,
    // and the active one's background hugs the text, as the icon titles of the time did.
    const int lineHeight = gdi::LineHeight();
    // The 4 pixels held back are the 2 on each side by which the active title's background is
    // wider than its text.
    std::vector<std::string> lines = gdi::WrapText(w.caption, place.width() - 4);
    // A place 30 high with lines of 13 holds (30 - 2) / 13 = 2 lines. At least one is allowed even
    // in a lower place, and taking the smaller count means the resize below only shortens the
    // list.
    const size_t shown = std::min(lines.size(),
                                  size_t(std::max(1, (place.height() - 2) / lineHeight)));
    lines.resize(shown);
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, gdi::TextWidth(line, gdi::kNoPrefix));
    const int middle = (place.left + place.right) / 2;
    ClipTo clip(s, place);
    // The background is as wide as the widest line plus 2 on each side. The halves are rounded
    // down on the left and up on the right, so a width of 31 is split into 15 and 16 and no pixel
    // is lost.
    if (w.active && !lines.empty())
        s.FillRect({middle - widest / 2 - 2, place.top, middle + (widest + 1) / 2 + 2,
                    place.top + int(shown) * lineHeight + 2},
                   sys[K::ActiveTitle]);
    // One pixel down, matching the extra 2 rows of background: one above the text and one below.
    int top = place.top + 1;
    for (const auto& line : lines) {
        gdi::DrawText(s, {place.left, top, place.right, top + lineHeight}, line,
                      w.active ? sys[K::TitleText] : sys[K::WindowText],
                      gdi::kCenter | gdi::kNoPrefix);
        top += lineHeight;
    }
}

// Rows are placed with the same border and heights as MenuHeight and ItemAt use. If they differed,
// a click would choose another row than the one drawn under it.
void PaintMenu(Surface& s, const display::MenuView& menu, const SysColors& sys) {
    const Rect r = menu.rect;
    ClipTo clip(s, r);
    s.FillRect(r, sys[K::Menu]);
    s.FrameRect(r, sys[K::WindowFrame]);
    int y = r.top + metrics::kMenuBorder;
    for (size_t k = 0; k < menu.items.size(); ++k) {
        std::string_view item = menu.items[k];
        if (item.empty()) {
            s.HLine(r.left + metrics::kMenuBorder, r.right - metrics::kMenuBorder,
                    y + metrics::kMenuSeparatorHeight / 2, sys[K::MenuText]);
            y += metrics::kMenuSeparatorHeight;
            continue;
        }
        const Rect row{r.left + metrics::kMenuBorder, y, r.right - metrics::kMenuBorder,
                       y + metrics::kMenuItemHeight};
        // An item beyond the end of the enabled list counts as enabled.
        const bool enabled = k >= menu.enabled.size() || menu.enabled[k];
        const bool lit = int(k) == menu.highlighted;
        if (lit) s.FillRect(row, sys[K::Hilight]);
        // Grey comes first, so a greyed row keeps its grey text even when it is highlighted.
        const Color ink = !enabled ? sys[K::GrayText]
                          : lit    ? sys[K::HilightText]
                                   : sys[K::MenuText];
        const Rect text{row.left + 12, row.top, row.right - 8, row.bottom};
        auto tab = item.find('\t');
        // The part before the tab goes to the left and the rest to the right: "&Close\tAlt+F4"
        // puts Alt+F4 at the right edge. Without a tab, the substr takes the whole text.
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
        // The pixels are read and written one by one, so the band is first cut to the clip, which
        // keeps an outline partly off the desktop within the surface.
        const Rect r = Intersect(band, s.clip());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) s.SetPixel(x, y, ~s.Pixel(x, y) & 0xFFFFFFu);
    };
    const int t = metrics::kFrame;
    invert({frame.left, frame.top, frame.right, frame.top + t});
    invert({frame.left, frame.bottom - t, frame.right, frame.bottom});
    // The side bands leave out the rows of the top and bottom ones. A corner inverted twice would
    // get its old colour back and leave a hole in the outline.
    invert({frame.left, frame.top + t, frame.left + t, frame.bottom - t});
    invert({frame.right - t, frame.top + t, frame.right, frame.bottom - t});
}

}  // namespace

// Paints the whole scene from the desktop up. Windows are drawn in list order, so later ones cover
// earlier ones, and the menu and the move outline come last, on top of them all. The outline must
// follow everything else, since it inverts what is already there.
void PaintScene(gdi::Surface& surface, const display::Scene& scene,
                const Win31Look* (*lookOf)(uint16_t hwnd)) {
    surface.ResetClip();
    surface.FillRect({0, 0, surface.width(), surface.height()}, scene.colors[K::Background]);
    for (const WindowView& w : scene.windows) {
        // Each window starts from a full clip, whatever the painter before it left set.
        surface.ResetClip();
        // Icons are drawn here before any look is asked for, so a look's own painter is called
        // only for open windows.
        if (w.minimized) {
            PaintIconic(surface, w, scene.colors);
            continue;
        }
        // lookOf may be null, and it may give no look or one without a painter; in each case the
        // plain painting is used.
        const Win31Look* look = lookOf ? lookOf(w.hwnd) : nullptr;
        if (look && look->paint) look->paint(surface, w, scene.colors);
        else Win31PaintPlainWindow(surface, w, scene.colors);
    }
    surface.ResetClip();
    if (scene.menuOpen) PaintMenu(surface, scene.menu, scene.colors);
    if (scene.moving) PaintMoveOutline(surface, scene.moveFrame);
}

}  // namespace win31::user

// Has C linkage and can be called on its own, so it handles a minimised window itself, though
// PaintScene has already dealt with those.
extern "C" void Win31PaintPlainWindow(win31::gdi::Surface& surface,
                                      const win31::display::WindowView& window,
                                      const win31::gdi::SysColors& sys) {
    using namespace win31::user;
    if (window.minimized) {
        PaintIconic(surface, window, sys);
        return;
    }
    // Holds the frame and the title to the window's own rectangle; the client gets a narrower clip
    // below, so controls cannot paint over the frame.
    ClipTo clip(surface, window.rect);
    PaintFrameAndCaption(surface, window, sys);
    {
        ClipTo inClient(surface, window.client);
        // The client is cleared before the controls, which are then drawn in list order, a later
        // one over an earlier one where they overlap.
        surface.FillRect(window.client, sys[K::Window]);
        const auto pushFace = window.kind == win31::display::WindowKind::MessageBox
                                  ? win31::gdi::Face::System
                                  : win31::gdi::Face::Dialog;
        for (const auto& control : window.controls) PaintControl(surface, control, pushFace, sys);
    }
}
