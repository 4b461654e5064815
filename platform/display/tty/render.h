// The terminal presenter's picture of the desktop: a grid of character cells, one cell per
// dialog base unit square, made from a Scene without any terminal.  The presenter only
// copies the grid out; everything about what the desktop looks like in text is decided here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display.h"

namespace win31::display::tty {

// The 16 colours of a PC text screen, in the order terminals number them.
enum Colour : uint8_t {
    kBlack,
    kRed,
    kGreen,
    kBrown,
    kNavy,
    kMagenta,
    kTeal,
    kLightGray,
    kDarkGray,
    kBrightRed,
    kBrightGreen,
    kYellow,
    kBlue,
    kBrightMagenta,
    kCyan,
    kWhite,
};

enum Attribute : uint8_t { kBold = 1, kUnderline = 2, kReverse = 4, kDim = 8 };

// glyph: below 0x100 a Windows-1252 character (the text of a window or control, not yet
// converted); from U+0100 up a Unicode drawing character (box lines, the minimise arrow).
struct Cell {
    char32_t glyph = U' ';
    uint8_t fg = kBlack, bg = kLightGray;
    uint8_t attributes = 0;
};

// How big a cell is in desktop pixels: the dialog font's base units.
struct CellSize {
    int width = 6, height = 13;
};

// The same arithmetic as a pixel rect, counted in cells.
using CellRect = base::Rect;

struct CellPoint {
    int column = 0, row = 0;
    bool operator==(const CellPoint&) const = default;
};

class CellGrid {
public:
    CellGrid(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool inside(int column, int row) const {
        return column >= 0 && row >= 0 && column < columns_ && row < rows_;
    }
    const Cell& at(int column, int row) const { return cells_[index(column, row)]; }
    Cell& at(int column, int row) { return cells_[index(column, row)]; }

    // Where the terminal's cursor belongs, so that a screen reader or a braille display that
    // follows it is on the focus: the first letter of a push button's label, the mark inside
    // a check box's brackets, the caret (the end of the text) in an edit control, the
    // highlighted item of an open menu, the active window's caption when no control has the
    // focus.  None when no window is active.
    std::optional<CellPoint> cursor;
    // The whole of what the cursor is on (the control, the open menu, the outline of a window
    // being moved): what a view smaller than the desktop keeps in sight.
    CellRect focus;

private:
    size_t index(int column, int row) const {
        return size_t(row) * size_t(columns_) + size_t(column);
    }
    int columns_, rows_;
    std::vector<Cell> cells_;
};

// Pixel edges go to the nearest cell edge; a rectangle with any area keeps at least one cell.
CellRect ToCells(const Rect& pixels, CellSize size);
// The desktop pixel a click on this cell stands for: the cell's centre.
void CellCentre(int column, int row, CellSize size, int& x, int& y);

// The line shown at the bottom of a terminal too small for the active window (its size in
// cells): how large the terminal must be, and the keys that scroll the view when there is
// room to say so.  Empty when the window fits.
std::string TooSmallNotice(int windowColumns, int windowRows, int columns, int rows);

// The top-left desktop cell of a view `columns` x `rows` onto the active window.  A window
// that fits is shown whole (from the desktop's corner when it lies within the view).  One
// that does not is scrolled: the view stays inside the window, starting from `previous`,
// and when `followFocus` moves only as far as it takes to bring `focus` into sight (its
// top-left corner when it is larger than the view).
CellPoint ScrollView(CellRect window, CellRect focus, bool followFocus, int columns, int rows,
                     CellPoint previous);

// monochrome: a terminal without colours; everything that colour alone would tell apart
// (the active caption, the grey of a disabled control) is then shown by attributes.
CellGrid RenderScene(const Scene& scene, CellSize size = {}, bool monochrome = false);

}  // namespace win31::display::tty
