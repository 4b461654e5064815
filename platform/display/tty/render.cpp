// The desktop in character cells.  Geometry comes from the scene's pixel rectangles, so a
// click on a cell maps back into the control drawn there; only text layout (wrapping,
// centring) is done in cells, since a cell is one average character of the dialog font.
#include "tty/render.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>


namespace win31::display::tty {

namespace {


// Box-drawing characters.
constexpr char32_t kH = U'\u2500', kV = U'\u2502', kTL = U'\u250C', kTR = U'\u2510',
                   kBL = U'\u2514', kBR = U'\u2518', kTeeL = U'\u251C', kTeeR = U'\u2524';
constexpr char32_t kDH = U'\u2550', kDV = U'\u2551', kDTL = U'\u2554', kDTR = U'\u2557',
                   kDBL = U'\u255A', kDBR = U'\u255D';
constexpr char32_t kDownArrow = U'\u25BC', kIconGlyph = U'\u25A3';
constexpr char32_t kUpArrow = U'\u25B2', kShade = U'\u2591', kFullBlock = U'\u2588';

using base::FloorDiv;
// Rounds to the nearest whole number with halves going up, for a positive b: 12 / 8 becomes
// FloorDiv(32, 16) = 2, and 11 / 8 becomes FloorDiv(30, 16) = 1. Flooring keeps the rule the same
// for coordinates left of or above the screen.
int RoundDiv(int a, int b) { return FloorDiv(2 * a + b, 2 * b); }

struct Style {
    uint8_t fg = kBlack, bg = kWhite, attributes = 0;
};

// The system colours as the terminal shows them: each the nearest of the 16 a PC text
// screen has (the default scheme's are all among them, exactly).
struct Palette {
    uint8_t desktop, window, windowText, face, buttonText, grayText, scrollbar;
    uint8_t activeTitle, titleText, inactiveTitle, inactiveTitleText;
    uint8_t menu, menuText, hilight, hilightText;
};

// The result is an index into kScreen, and that index is what the cells store as their colour, so
// the order of the table matters as much as its values. Nearness is the sum of squared channel
// differences: 0x000090 is 256 from entry 4 and 20736 from black, so it becomes 4.
uint8_t NearestColour(gdi::Color rgb) {
    static constexpr std::array<gdi::Color, 16> kScreen = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    auto channel = [](gdi::Color c, int shift) { return int((c >> shift) & 0xFF); };
    uint8_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t k = 0; k < kScreen.size(); ++k) {
        int distance = 0;
        for (int shift : {16, 8, 0}) {
            const int d = channel(rgb, shift) - channel(kScreen[k], shift);
            distance += d * d;
        }
        // The strict comparison lets the lower index win a tie.
        if (distance < bestDistance) bestDistance = distance, best = uint8_t(k);
    }
    return best;
}

Palette PaletteOf(const gdi::SysColors& sys) {
    using K = gdi::SysColor;
    // The list below fills Palette by position, so its order must follow the field order there.
    // All fields have the same type, and a swap would compile without complaint.
    auto nearest = [&](K which) { return NearestColour(sys[which]); };
    return {nearest(K::Background),        nearest(K::Window),
            nearest(K::WindowText),        nearest(K::ButtonFace),
            nearest(K::ButtonText),        nearest(K::GrayText),
            nearest(K::Scrollbar),         nearest(K::ActiveTitle),
            nearest(K::TitleText),         nearest(K::InactiveTitle),
            nearest(K::InactiveTitleText), nearest(K::Menu),
            nearest(K::MenuText),          nearest(K::Hilight),
            nearest(K::HilightText)};
}

// One character of a label and whether it carries the mnemonic underline.
struct LabelChar {
    // Unsigned, so that a byte above 0x7F widens to a glyph between 0x80 and 0xFF; a signed char
    // would turn into a huge code point.
    unsigned char ch;
    bool underline;
};

// Each byte becomes one cell. With prefix set, "&File" gives an underlined F and then "ile", "&&"
// gives one plain ampersand, and an ampersand at the very end is kept as it is. Without prefix,
// ampersands are ordinary text.
std::vector<LabelChar> ParseLabel(std::string_view text, bool prefix) {
    std::vector<LabelChar> out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (prefix && c == '&' && i + 1 < text.size()) {
            unsigned char next = static_cast<unsigned char>(text[++i]);
            out.push_back({next, next != '&'});
            continue;
        }
        out.push_back({c, false});
    }
    return out;
}

// Greedy word wrap in cells; a word wider than the line is broken where the line ends,
// as an edit control does.  '\n' (with or without '\r') ends a line.
std::vector<std::vector<LabelChar>> Wrap(const std::vector<LabelChar>& text, int width) {
    std::vector<std::vector<LabelChar>> lines;
    // No width gives no lines at all, whereas empty text with a positive width gives one empty
    // line. Callers that index the result have to allow for the first case.
    if (width <= 0) return lines;
    std::vector<LabelChar> line;
    size_t i = 0;
    // Trailing blanks are removed before a line is stored, so they do not shift centred or
    // right-aligned text. An empty line is stored too, which preserves blank lines in the text.
    auto flush = [&] {
        while (!line.empty() && line.back().ch == ' ') line.pop_back();
        lines.push_back(line);
        line.clear();
    };
    while (i < text.size()) {
        unsigned char c = text[i].ch;
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            flush();
            ++i;
            continue;
        }
        if (c == ' ') {
            // Blanks at the start of a line, or beyond its last cell, are swallowed. This also
            // removes the blank at which a line was wrapped, but it drops indentation as well.
            if (!line.empty() && int(line.size()) < width) line.push_back(text[i]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end].ch != ' ' && text[end].ch != '\n' &&
               text[end].ch != '\r')
            ++end;
        int wordLength = int(end - i);
        // At width 10, "hello world!" has 6 cells used when the 6-letter second word arrives; 12
        // exceeds 10, so "hello" is stored and the word opens the next line.
        if (int(line.size()) + wordLength > width && !line.empty()) flush();
        // The line is empty whenever this loop runs, because a word wider than the line has just
        // forced a flush. At width 4, "abcdefghij" stores "abcd" and "efgh" and leaves "ij" in the
        // open line, where following words may join it.
        while (int(end - i) > width) {  // longer than a whole line
            line.insert(line.end(), text.begin() + long(i), text.begin() + long(i) + width);
            i += size_t(width);
            flush();
        }
        line.insert(line.end(), text.begin() + long(i), text.begin() + long(end));
        i = end;
    }
    // A final newline does not produce an extra empty line, but text without any content still
    // produces one.
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

// Drawing state for one grid, which it holds by reference and which must outlive it. Every cell
// write goes through Put or AddAttributes, and both respect the clip. The clip starts out empty,
// so nothing shows until SetClip or ResetClip is called.
class Painter {
public:
    Painter(CellGrid& grid, CellSize size, bool mono, Palette pal)
        : grid_(grid), size_(size), mono_(mono), pal_(pal) {}

    // Cutting the clip down to the grid is what lets Put and AddAttributes index cells after
    // testing the clip alone. Rectangles partly off the screen can therefore be passed as they
    // are.
    void SetClip(CellRect clip) { clip_ = clip.intersect(Whole()); }
    void ResetClip() { clip_ = Whole(); }
    CellRect Whole() const { return {0, 0, grid_.columns(), grid_.rows()}; }
    CellRect Cells(const Rect& r) const { return ToCells(r, size_); }
    int RowOf(int pixelY) const { return FloorDiv(pixelY, size_.height); }
    bool mono() const { return mono_; }
    const Palette& pal() const { return pal_; }

    void Put(int col, int row, char32_t glyph, Style s) {
        if (col < clip_.left || col >= clip_.right || row < clip_.top || row >= clip_.bottom)
            return;
        grid_.at(col, row) = {glyph, s.fg, s.bg, s.attributes};
    }
    // Keeps the glyph, changes how it is shown (the focus mark over a label, say).
    void AddAttributes(int col, int row, uint8_t attributes) {
        if (col < clip_.left || col >= clip_.right || row < clip_.top || row >= clip_.bottom)
            return;
        // Attributes are added and not toggled, so marking a cell twice, as for a button both
        // focused and pressed, leaves it reversed.
        grid_.at(col, row).attributes |= attributes;
    }
    void Fill(CellRect r, Style s) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) Put(x, y, U' ', s);
    }
    // Draws the outline only and leaves the interior alone. A rectangle one cell high or wide
    // becomes a plain line, since it has no room for corners.
    void Box(CellRect r, Style s, bool heavy) {
        if (r.empty()) return;
        char32_t h = heavy ? kDH : kH, v = heavy ? kDV : kV;
        if (r.height() == 1) {
            for (int x = r.left; x < r.right; ++x) Put(x, r.top, h, s);
            return;
        }
        if (r.width() == 1) {
            for (int y = r.top; y < r.bottom; ++y) Put(r.left, y, v, s);
            return;
        }
        for (int x = r.left + 1; x < r.right - 1; ++x) {
            Put(x, r.top, h, s);
            Put(x, r.bottom - 1, h, s);
        }
        for (int y = r.top + 1; y < r.bottom - 1; ++y) {
            Put(r.left, y, v, s);
            Put(r.right - 1, y, v, s);
        }
        Put(r.left, r.top, heavy ? kDTL : kTL, s);
        Put(r.right - 1, r.top, heavy ? kDTR : kTR, s);
        Put(r.left, r.bottom - 1, heavy ? kDBL : kBL, s);
        Put(r.right - 1, r.bottom - 1, heavy ? kDBR : kBR, s);
    }
    // Writes at most `width` characters from col; returns the column after the last one.
    int Text(int col, int row, const std::vector<LabelChar>& text, int width, Style s) {
        // A negative width counts as zero, so callers may pass the difference of two columns
        // unchecked. The returned column reflects the characters attempted, even where the clip
        // hid them.
        int n = std::min(int(text.size()), std::max(width, 0));
        for (int k = 0; k < n; ++k) {
            Style cs = s;
            if (text[size_t(k)].underline) cs.attributes |= kUnderline;
            Put(col + k, row, text[size_t(k)].ch, cs);
        }
        return col + n;
    }
    // Captions, edit text and accelerators come through here, and their ampersands are shown
    // literally.
    int Text(int col, int row, std::string_view plain, int width, Style s) {
        return Text(col, row, ParseLabel(plain, false), width, s);
    }

    // What the cursor goes on; a later mark of the same rank or above wins, so the window on
    // top and its open menu are where the cursor ends up.
    enum Rank { kCaptionMark, kControlMark, kMenuMark, kMovingMark };
    void Mark(Rank rank, CellPoint cursor, CellRect area) {
        // The first mark is always taken. Equal ranks replace each other, so painting order
        // decides between windows, and a control can first set a rough mark and then a more exact
        // one.
        if (grid_.cursor && rank < rank_) return;
        rank_ = rank;
        grid_.cursor = cursor;
        grid_.focus = area;
    }

    // Colours that a monochrome terminal cannot show turn into attributes.
    Style Disabled(Style s) const {
        if (mono_) s.attributes |= kDim;
        else s.fg = pal_.grayText;
        return s;
    }

private:
    CellGrid& grid_;
    CellSize size_;
    bool mono_;
    Palette pal_;
    CellRect clip_{};
    Rank rank_ = kCaptionMark;
};

// Text longer than the space starts at the left edge whatever the alignment, so its beginning
// stays visible. With left 5, width 10 and length 4, centred text starts at 8 and right-aligned
// text at 11.
int AlignStart(int left, int width, int length, int align) {
    if (align == 1) return left + std::max(0, (width - length) / 2);
    if (align == 2) return left + std::max(0, width - length);
    return left;
}

// The alignment as AlignStart takes it.
int AlignCode(Align align) { return align == Align::Center ? 1 : align == Align::Right ? 2 : 0; }

// `skip` lines scrolled out at the top are not shown.
void PaintWrapped(Painter& p, CellRect area, std::string_view text, bool prefix, int align, Style s,
                  int skip = 0) {
    auto lines = Wrap(ParseLabel(text, prefix), area.width());
    int row = area.top;
    for (const auto& line : lines) {
        // Counts lines after wrapping, not lines of the source text, so the same skip hides
        // different text when the width changes.
        if (skip > 0) {
            --skip;
            continue;
        }
        if (row >= area.bottom) break;  // what does not fit stays hidden
        int start = AlignStart(area.left, area.width(), int(line.size()), align);
        p.Text(start, row, line, area.right - start, s);
        ++row;
    }
}

void PaintPushButton(Painter& p, const ControlView& c, CellRect r) {
    Style face{p.pal().buttonText, p.pal().face, 0};
    if (p.mono()) face.bg = kBlack, face.fg = kWhite;
    p.Fill(r, face);
    // The face covers the whole rectangle but the label uses one row: the middle one, or the upper
    // of the two middle rows when the height is even.
    int row = r.top + (r.height() - 1) / 2;
    Style edge = face;
    edge.attributes |= kBold;
    // The default button gets square brackets and a bold label: the heavier border.
    p.Put(r.left, row, c.isDefault ? U'[' : U'<', edge);
    if (r.width() > 1) p.Put(r.right - 1, row, c.isDefault ? U']' : U'>', edge);
    auto label = ParseLabel(c.text, true);
    int inner = std::max(0, r.width() - 2);  // between the brackets
    int length = std::min(int(label.size()), inner);
    // Centres between the brackets. A button 12 wide with a 6-letter label has 10 inner cells, so
    // the label begins 3 cells from the left edge.
    int start = AlignStart(r.left + 1, inner, length, 1);
    Style text = c.enabled ? face : p.Disabled(face);
    if (c.isDefault) text.attributes |= kBold;
    p.Text(start, row, label, length, text);
    if (c.focused) p.Mark(Painter::kControlMark, {start, row}, r);
    if (c.focused) {
        // The focus bar reaches one cell past the label on both sides but stops short of the
        // brackets, which stay readable as the default-button mark.
        int from = std::max(r.left + 1, start - 1), to = std::min(r.right - 1, start + length + 1);
        for (int x = from; x < to; ++x) p.AddAttributes(x, row, kReverse);
    }
    if (c.pressed)
        for (int x = r.left; x < r.right; ++x) p.AddAttributes(x, row, kReverse);
}

void PaintCheck(Painter& p, const ControlView& c, CellRect r, Style face, bool radio) {
    int row = r.top + (r.height() - 1) / 2;
    // State 1 is checked and 2 is shown as a dash; any other value leaves the box blank.
    char32_t mark = c.checked == 1 ? (radio ? U'*' : U'X') : c.checked == 2 ? U'-' : U' ';
    Style s = c.enabled ? face : p.Disabled(face);
    p.Put(r.left, row, radio ? U'(' : U'[', s);
    p.Put(r.left + 1, row, mark, s);
    p.Put(r.left + 2, row, radio ? U')' : U']', s);
    auto label = ParseLabel(c.text, true);
    // Three cells hold the box and the fourth is a gap. The focus highlight covers just the label
    // cells, while the cursor sits on the mark itself.
    int start = r.left + 4;
    int end = p.Text(start, row, label, r.right - start, s);
    if (c.focused) p.Mark(Painter::kControlMark, {r.left + 1, row}, r);
    if (c.focused)
        for (int x = start; x < end; ++x) p.AddAttributes(x, row, kReverse);
}

void PaintMessageIcon(Painter& p, MessageIcon icon, CellRect r) {
    char32_t sign = U'i';
    Style s{kWhite, kBlue, kBold};
    switch (icon) {
    case MessageIcon::Exclamation: sign = U'!', s = {kBlack, kYellow, kBold}; break;
    case MessageIcon::Hand: sign = U'X', s = {kWhite, kRed, kBold}; break;
    case MessageIcon::Question: sign = U'?'; break;
    default: break;
    }
    // Without colour the sign alone distinguishes the icons, so it is kept and the style is
    // replaced by one reversed look.
    if (p.mono()) s = {kWhite, kBlack, uint8_t(kBold | kReverse)};
    int row = r.top + (r.height() - 1) / 2;
    int width = std::min(3, r.width());
    // The sign sits in a badge of up to three cells, centred in the rectangle; the blanks are
    // painted first because the sign overwrites the middle one.
    int left = r.left + (r.width() - width) / 2;
    for (int x = left; x < left + width; ++x) p.Put(x, row, U' ', s);
    p.Put(left + width / 2, row, sign, s);
}

// The caret of an edit control that gets the focus sits after its text: the end of the last
// line that shows.
CellPoint EditCaret(const ControlView& c, CellRect area) {
    const int width = std::max(area.width(), 1), rows = std::max(area.height(), 1);
    if (!c.multiLine) {
        // The caret is held to the last column so it stays inside the field: in a width of 20, 3
        // characters put it at offset 3, and 20 or more put it at offset 19.
        const int length = std::min(int(c.text.size()), width - 1);
        return {area.left + length, area.top + (rows - 1) / 2};
    }
    // The wrapping has to match what PaintWrapped does with the same text and width, or the caret
    // would land on another line than the one painted. Trailing blanks are trimmed there, so the
    // caret follows the last visible character.
    const auto lines = Wrap(ParseLabel(c.text, false), width);
    const int last = std::min(int(lines.size()), rows) - 1;
    const int length = last < 0 ? 0 : std::min(int(lines[size_t(last)].size()), width - 1);
    return {area.left + length, area.top + std::max(last, 0)};
}

void PaintControl(Painter& p, const ControlView& c, Style face) {
    CellRect r = p.Cells(c.rect);
    if (r.empty()) return;
    // Where a control drawn below has no better place for the cursor: its top-left cell.
    if (c.focused) p.Mark(Painter::kControlMark, {r.left, r.top}, r);
    Style grey = face;
    if (p.mono()) grey.attributes |= kDim;
    else grey.fg = kDarkGray;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: PaintPushButton(p, c, r); return;
    case ControlKind::CheckBox: PaintCheck(p, c, r, face, false); return;
    case ControlKind::Radio: PaintCheck(p, c, r, face, true); return;
    case ControlKind::GroupBox:
        // The frame goes first because the label is written over its top edge, starting just after
        // the corner.
        p.Box(r, face, false);
        p.Text(r.left + 1, r.top, ParseLabel(c.text, true), r.width() - 2, face);
        return;
    case ControlKind::Icon:
        if (c.messageIcon != MessageIcon::None) PaintMessageIcon(p, c.messageIcon, r);
        return;
    case ControlKind::Rectangle:
        switch (c.shade) {
        // Foreground and background are the same colour, which makes the blank cells a solid
        // block.
        case Shade::Black: p.Fill(r, {kBlack, kBlack, 0}); return;
        case Shade::Gray: p.Fill(r, {kDarkGray, kDarkGray, 0}); return;
        case Shade::White: p.Fill(r, {kWhite, kWhite, 0}); return;
        }
        return;
    case ControlKind::Frame:
        switch (c.shade) {
        case Shade::Black: p.Box(r, {kBlack, face.bg, face.attributes}, false); return;
        case Shade::Gray: p.Box(r, grey, false); return;
        case Shade::White: p.Box(r, {kWhite, face.bg, face.attributes}, false); return;
        }
        return;
    case ControlKind::Text:
        if (!c.wrap) {
            p.Text(r.left, r.top, ParseLabel(c.text, c.prefix), r.width(), face);
            return;
        }
        PaintWrapped(p, r, c.text, c.prefix, AlignCode(c.align),
                     c.enabled ? face : p.Disabled(face), c.firstLine);
        return;
    case ControlKind::Edit: {
        Style s{p.pal().windowText, p.pal().window, 0};
        if (p.mono()) s.bg = kBlack, s.fg = kWhite;
        p.Fill(r, s);
        CellRect area = r;
        // The border takes one cell on each side, and both the text and the caret then use the
        // reduced area. The focus rectangle remains the full control.
        if (c.border) {
            p.Box(r, s, false);
            area = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
        Style text = c.enabled ? s : p.Disabled(s);
        const int align = AlignCode(c.align);
        // Has the same rank as the mark set at the top of this function and so replaces it with
        // the caret position.
        if (c.focused) p.Mark(Painter::kControlMark, EditCaret(c, area), r);
        if (c.multiLine) {
            PaintWrapped(p, area, c.text, false, align, text);
        } else {
            p.Text(area.left, area.top + (area.height() - 1) / 2, c.text, area.width(), text);
        }
        return;
    }
    case ControlKind::ScrollBar: {
        // One column: the arrows at its ends, a shaded track, the thumb where the position is.
        const int col = r.right - 1;
        const Style bar = p.mono() ? Style{kWhite, kBlack, 0}
                                   : Style{p.pal().buttonText, p.pal().scrollbar, 0};
        for (int row = r.top; row < r.bottom; ++row) p.Put(col, row, kShade, bar);
        p.Put(col, r.top, kUpArrow, bar);
        p.Put(col, r.bottom - 1, kDownArrow, bar);
        const int track = r.height() - 2;
        // The thumb is left out when the range is empty or there is no row between the arrows. The
        // first condition also keeps the division below from dividing by zero.
        if (c.scrollMax > c.scrollMin && track > 0) {
            const long span = long(c.scrollMax) - c.scrollMin;
            // Scales the position to the track rows, rounding to the nearest. For a range of 0 to
            // 100 and 10 track rows, position 50 gives (450 + 50) / 100 = 5, and position 100
            // gives 950 / 100 = 9, the last row.
            const int at = int((long(c.scrollPos - c.scrollMin) * (track - 1) + span / 2) / span);
            p.Put(col, r.top + 1 + at, kFullBlock, bar);
        }
        return;
    }
    case ControlKind::Other: break;
    }
    // A control of a class drawn nowhere else still shows its text.
    PaintWrapped(p, r, c.text, false, 0, face);
}

void PaintCaptionButton(Painter& p, CellRect r, int row, char32_t glyph) {
    Style s{p.pal().buttonText, p.pal().face, 0};
    if (p.mono()) s = {kWhite, kBlack, 0};
    for (int x = r.left; x < r.right; ++x) p.Put(x, row, U' ', s);
    if (r.width() >= 3) {
        p.Put(r.left, row, U'[', s);
        p.Put(r.right - 1, row, U']', s);
    }
    // The glyph is drawn last, in the middle, so it survives in a box too narrow for brackets.
    p.Put(r.left + r.width() / 2, row, glyph, s);
}

void PaintWindow(Painter& p, const WindowView& w) {
    CellRect outer = p.Cells(w.rect);
    if (outer.empty()) return;
    Style face{p.pal().windowText, w.look == "3d" ? p.pal().face : p.pal().window, 0};
    if (p.mono()) face = {kWhite, kBlack, 0};
    // The clip may still be the one an earlier window or control set, so it is reset before the
    // frame is drawn.
    p.ResetClip();
    p.Fill(outer, face);
    // A fallback for a window without a caption. The mark on the title text below has the same
    // rank and replaces it, and a focused control outranks both.
    if (w.active) p.Mark(Painter::kCaptionMark, {outer.left, outer.top}, outer);
    bool heavy = w.kind == WindowKind::Dialog || w.kind == WindowKind::MessageBox || w.dialogFrame;
    p.Box(outer, face, heavy);

    bool hasCaption = w.captioned || !w.caption.empty();
    if (hasCaption && outer.width() > 2) {
        // The scene says where the bar and its boxes are; a caption without a bar of its own
        // goes in the middle of the band above the client area.
        const int centre = w.captionBar.empty() ? (w.rect.top + w.client.top) / 2
                                                : (w.captionBar.top + w.captionBar.bottom) / 2;
        // The pixel middle is floored to a row while the window edges are rounded, so the row can
        // fall just outside the window; the clamp brings it back.
        int row = std::clamp(p.RowOf(centre), outer.top, outer.bottom - 1);
        CellRect bar{outer.left + 1, row, outer.right - 1, row + 1};
        Style caption = w.active ? Style{p.pal().titleText, p.pal().activeTitle, kBold}
                                 : Style{p.pal().inactiveTitleText, p.pal().inactiveTitle, 0};
        if (p.mono()) caption = w.active ? Style{kWhite, kBlack, uint8_t(kBold | kReverse)} : face;
        p.Fill(bar, caption);
        int textLeft = bar.left, textRight = bar.right;
        // Rounding can push a button onto the frame column, so its cells are cut to the bar
        // between the two side borders.
        auto buttonCells = [&](const Rect& pixels) {
            CellRect b = p.Cells(pixels);
            b.left = std::max(b.left, bar.left);
            b.right = std::min(b.right, bar.right);
            return b;
        };
        if (!w.sysMenuBox.empty()) {
            CellRect box = buttonCells(w.sysMenuBox);
            PaintCaptionButton(p, box, row, U'-');
            // The title gets what the buttons leave over, whichever of them are present.
            textLeft = std::max(textLeft, box.right);
        }
        if (!w.minimizeBox.empty()) {
            CellRect box = buttonCells(w.minimizeBox);
            PaintCaptionButton(p, box, row, kDownArrow);
            textRight = std::min(textRight, box.left);
        }
        // One blank is reserved at each end of the title. Between columns 4 and 30 there is room
        // for 24 characters, and a 10-letter caption starts at 5 + 7 = 12.
        int room = std::max(0, textRight - textLeft - 2);
        int length = std::min(int(w.caption.size()), room);
        int start = AlignStart(textLeft + 1, room, length, 1);
        if (w.active) p.Mark(Painter::kCaptionMark, {start, row}, outer);
        p.SetClip({textLeft, row, textRight, row + 1});
        p.Text(start, row, w.caption, length, caption);
        p.ResetClip();
    }

    CellRect inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
    if (!w.menuBar.empty() && !w.menuBarItems.empty() && !inner.empty()) {
        // The bar's row is that of its items, which the scene places.
        const auto& first = w.menuBarItems.front();
        // All labels share the row of the first item, kept inside the frame even when the window
        // is very low.
        const int row = std::clamp(p.RowOf((first.top + first.bottom) / 2), inner.top,
                                   inner.bottom - 1);
        p.SetClip({inner.left, row, inner.right, row + 1});
        // Names and rectangles come in two parallel lists; stopping at the shorter keeps both
        // lookups in range.
        for (size_t k = 0; k < w.menuBar.size() && k < w.menuBarItems.size(); ++k) {
            const CellRect item = p.Cells(w.menuBarItems[k]);
            Style s = face;
            if (int(k) == w.menuBarOpen)
                s = p.mono() ? Style{kWhite, kBlack, kReverse}
                             : Style{p.pal().hilightText, p.pal().hilight, 0};
            const auto label = ParseLabel(w.menuBar[k], true);
            // The full label is passed even if its rectangle rounds to fewer cells; the clip set
            // above stops it at the window's inner edge.
            p.Text(item.left + 1, row, label, int(label.size()), s);
        }
        p.ResetClip();
    }
    // The client area is cut to the inside of the frame, since its rounded edges may coincide with
    // the border and controls would then overwrite it.
    CellRect client = p.Cells(w.client).intersect(inner);
    // Frames go first: at text resolution a frame can take every row of what it surrounds
    // (the fixed text inside its black frame), and the text must stay readable on top.
    auto isFrame = [](const ControlView& c) { return c.kind == ControlKind::Frame; };
    // The first pass draws the visible frames and the second everything else. Within each pass the
    // scene's order holds, so later controls cover earlier ones.
    for (bool frames : {true, false}) {
        for (const auto& c : w.controls) {
            if (!c.visible || isFrame(c) != frames) continue;
            p.SetClip(client);
            PaintControl(p, c, face);
        }
    }
    p.ResetClip();
}

// A minimised window: one line, its icon mark and its caption, where the icon's title lies.
void PaintIcon(Painter& p, const WindowView& w) {
    // The title rectangle decides the row when it has an area; otherwise the window rectangle
    // does. The column comes from the window rectangle in either case.
    const Rect& place = w.iconTitle.width() > 0 && w.iconTitle.height() > 0 ? w.iconTitle : w.rect;
    int row = std::clamp(p.RowOf((place.top + place.bottom) / 2), 0, p.Whole().bottom - 1);
    int col = std::max(0, p.Cells(w.rect).left);
    Style s = w.active ? Style{p.pal().titleText, p.pal().activeTitle, kBold}
                       : Style{p.pal().windowText, p.pal().desktop, 0};
    if (p.mono())
        s = w.active ? Style{kWhite, kBlack, uint8_t(kBold | kReverse)} : Style{kWhite, kBlack, 0};
    p.ResetClip();
    // The cursor goes on the first caption letter, after the icon mark and its blank, while the
    // focus area takes in all of them.
    if (w.active)
        p.Mark(Painter::kCaptionMark, {col + 2, row},
               {col, row, col + 2 + int(w.caption.size()), row + 1});
    p.Put(col, row, kIconGlyph, s);
    p.Put(col + 1, row, U' ', s);
    p.Text(col + 2, row, w.caption, p.Whole().right - col - 2, s);
}

void PaintMenu(Painter& p, const MenuView& menu) {
    struct Item {
        std::vector<LabelChar> label;
        std::string accelerator;
    };
    std::vector<Item> items;
    int width = 0;
    for (const auto& text : menu.items) {
        // A tab separates the label from its accelerator. Without one, find returns npos, and
        // substr then yields the whole text as the label.
        size_t tab = text.find('\t');
        Item item{ParseLabel(text.substr(0, tab), true),
                  tab == std::string::npos ? std::string() : text.substr(tab + 1)};
        // At least three blanks separate the two parts: "Open" with "Ctrl+O" needs 4 + 3 + 6 = 13
        // cells.
        int need = int(item.label.size()) +
                   (item.accelerator.empty() ? 0 : 3 + int(item.accelerator.size()));
        width = std::max(width, need);
        items.push_back(std::move(item));
    }
    CellRect r = p.Cells(menu.rect);
    // The four extra cells are a border and a blank on each side. The menu may grow wider than its
    // pixel rectangle, but its height is set from the item count alone, one row for each item plus
    // the two borders.
    r.right = std::max(r.right, r.left + width + 4);
    r.bottom = r.top + int(items.size()) + 2;
    Style s{p.pal().menuText, p.pal().menu, 0};
    if (p.mono()) s = {kWhite, kBlack, 0};
    p.ResetClip();
    p.Fill(r, s);
    p.Box(r, s, false);
    // With no valid highlight the cursor rests on the first item row, though no item is shown as
    // chosen.
    const int chosen = menu.highlighted >= 0 && menu.highlighted < int(items.size())
                           ? menu.highlighted
                           : 0;
    p.Mark(Painter::kMenuMark, {r.left + 2, r.top + 1 + chosen}, r);
    for (size_t k = 0; k < items.size(); ++k) {
        int row = r.top + 1 + int(k);
        // An item with no text is a separator. Its ends replace the border cells with tees so that
        // the line joins the frame.
        if (menu.items[k].empty()) {
            p.Put(r.left, row, kTeeL, s);
            for (int x = r.left + 1; x < r.right - 1; ++x) p.Put(x, row, kH, s);
            p.Put(r.right - 1, row, kTeeR, s);
            continue;
        }
        Style is = s;
        if (int(k) == menu.highlighted)
            is = p.mono() ? Style{kWhite, kBlack, kReverse}
                          : Style{p.pal().hilightText, p.pal().hilight, 0};
        // An item beyond the end of the enabled list counts as enabled, so a short or empty list
        // is acceptable.
        bool enabled = k >= menu.enabled.size() || menu.enabled[k];
        // Applied after the highlight, so a disabled item that is chosen keeps the highlight
        // background and changes only its text colour, or gains dim on a monochrome screen.
        if (!enabled) is = p.Disabled(is);
        // The blanks carry the item's style across the whole inner width, making the highlight a
        // full bar and not just a patch behind the words.
        for (int x = r.left + 1; x < r.right - 1; ++x) p.Put(x, row, U' ', is);
        p.Text(r.left + 2, row, items[k].label, r.width() - 4, is);
        const auto& acc = items[k].accelerator;
        // Right-aligned so that one blank remains between the accelerator and the border.
        if (!acc.empty()) p.Text(r.right - 2 - int(acc.size()), row, acc, int(acc.size()), is);
    }
}

}  // namespace

// Negative sizes become zero. The cell count is computed from the clamped members and not from the
// arguments, so columns_ and rows_ must be declared before cells_ in the class.
CellGrid::CellGrid(int columns, int rows)
    : columns_(std::max(columns, 0)), rows_(std::max(rows, 0)),
      cells_(size_t(columns_) * size_t(rows_)) {}

// Edges are rounded separately, so two rectangles that share a pixel edge share a cell edge too.
// Anything with a pixel extent keeps at least one cell: at 8 pixels a cell, 4 to 7 rounds to 1 and
// 1 and is widened to end at 2.
CellRect ToCells(const Rect& px, CellSize size) {
    CellRect r{RoundDiv(px.left, size.width), RoundDiv(px.top, size.height),
               RoundDiv(px.right, size.width), RoundDiv(px.bottom, size.height)};
    if (px.width() > 0 && r.right <= r.left) r.right = r.left + 1;
    if (px.height() > 0 && r.bottom <= r.top) r.bottom = r.top + 1;
    return r;
}

// Gives a pixel well inside the cell, so that a small rounding difference at the edges does not
// move a click to a neighbour. Column 3 at 8 pixels a cell gives 28.
void CellCentre(int column, int row, CellSize size, int& x, int& y) {
    x = column * size.width + size.width / 2;
    y = row * size.height + size.height / 2;
}

// Paints from back to front: the desktop, the windows in scene order, the open menu, then the
// outline of a window being moved. Later layers simply overwrite earlier cells, so this order is
// the stacking order.
CellGrid RenderScene(const Scene& scene, CellSize size, bool monochrome) {
    CellGrid grid(RoundDiv(scene.width, size.width), RoundDiv(scene.height, size.height));
    Painter p(grid, size, monochrome, PaletteOf(scene.colors));
    p.ResetClip();
    p.Fill(p.Whole(),
           monochrome ? Style{kWhite, kBlack, 0} : Style{p.pal().windowText, p.pal().desktop, 0});
    for (const auto& w : scene.windows) {
        if (w.minimized) PaintIcon(p, w);
        else PaintWindow(p, w);
    }
    if (scene.menuOpen) PaintMenu(p, scene.menu);
    if (scene.moving) {
        p.ResetClip();
        const CellRect frame = p.Cells(scene.moveFrame);
        p.Mark(Painter::kMovingMark, {frame.left, frame.top}, frame);
        // Only an outline is drawn, so the scene beneath stays visible within it.
        p.Box(frame, monochrome ? Style{kWhite, kBlack, kReverse} : Style{kWhite, kDarkGray, 0},
              true);
    }
    return grid;
}

namespace {

int ScrollAxis(int low, int high, int focusLow, int focusHigh, bool follow, int size,
               int previous) {
    // A window that fits scrolls only if its far end is off the screen, and then just enough: one
    // from 70 to 100 on 80 columns gives an origin of 20.
    if (high - low <= size) return high > size ? std::max(0, std::min(low, high - size)) : 0;
    // Here the window is longer than the view, so the bounds are in order as clamp requires.
    // Starting from the previous origin keeps the view still unless something forces it to move.
    int origin = std::clamp(previous, low, high - size);
    if (follow && focusHigh > focusLow) {
        // A focus area that is too long or starts before the view is aligned to its beginning; one
        // that runs past the end moves the view by the least amount. With size 80 and origin 0, a
        // focus from 90 to 100 gives 20.
        if (focusHigh - focusLow > size || focusLow < origin) origin = focusLow;
        else if (focusHigh > origin + size) origin = focusHigh - size;
    }
    return origin;
}

}  // namespace

// The two axes are settled independently, so following the focus sideways does not disturb the
// vertical position.
CellPoint ScrollView(CellRect window, CellRect focus, bool followFocus, int columns, int rows,
                     CellPoint previous) {
    return {ScrollAxis(window.left, window.right, focus.left, focus.right, followFocus, columns,
                       previous.column),
            ScrollAxis(window.top, window.bottom, focus.top, focus.bottom, followFocus, rows,
                       previous.row)};
}

std::string TooSmallNotice(int windowColumns, int windowRows, int columns, int rows) {
    // An empty string means that the window fits and no notice is needed.
    if (windowColumns <= columns && windowRows <= rows) return {};
    // A dimension that already suffices is reported at its present size: a 100x20 window on an
    // 80x25 terminal asks for 100x25.
    const int needColumns = std::max(windowColumns, columns), needRows = std::max(windowRows, rows);
    std::string notice = "Make the terminal at least " + std::to_string(needColumns) + "x" +
                         std::to_string(needRows) + " to see the whole window";
    // The notice must fit on one row, so it shrinks in steps: the key hint is added only if there
    // is room, a sentence that is too wide gives way to the short form, and that is cut off as a
    // last resort.
    if (const std::string keys = "; Ctrl+arrows scroll";
        int(notice.size() + keys.size()) <= columns)
        notice += keys;
    if (int(notice.size()) > columns)
        notice = std::to_string(needColumns) + "x" + std::to_string(needRows) + " needed";
    if (int(notice.size()) > columns) notice.resize(size_t(std::max(columns, 0)));
    return notice;
}

}  // namespace win31::display::tty
