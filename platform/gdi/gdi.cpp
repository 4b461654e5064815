// The surface and its primitives.  Everything clips to the surface's clip rectangle, so a
// painter can hand any rectangle in without checking it first.
#include "gdi/gdi.h"

#include <algorithm>
#include <cstdlib>

namespace win31::gdi {

Surface::Surface(int width, int height, Color fill)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(size_t(width_) * size_t(height_), fill), clip_{0, 0, width_, height_} {}

Color Surface::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Surface::SetClip(const Rect& r) {
    clip_ = r.intersect({0, 0, width_, height_});
    // An empty clip stays empty rather than turning inside out.
    if (clip_.right < clip_.left) clip_.right = clip_.left;
    if (clip_.bottom < clip_.top) clip_.bottom = clip_.top;
}
void Surface::ResetClip() { clip_ = {0, 0, width_, height_}; }

void Surface::SetPixel(int x, int y, Color c) {
    if (clip_.contains(x, y)) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void Surface::FillRect(const Rect& r, Color c) {
    int x1 = std::max(r.left, clip_.left), x2 = std::min(r.right, clip_.right);
    if (x1 >= x2) return;
    for (int y = std::max(r.top, clip_.top); y < std::min(r.bottom, clip_.bottom); ++y) {
        auto row = pixels_.begin() + std::ptrdiff_t(size_t(y) * size_t(width_));
        std::fill(row + x1, row + x2, c);
    }
}

void Surface::HLine(int x1, int x2, int y, Color c) { FillRect({x1, y, x2, y + 1}, c); }
void Surface::VLine(int x, int y1, int y2, Color c) { FillRect({x, y1, x + 1, y2}, c); }

void Surface::FrameRect(const Rect& r, Color c, int thickness) {
    for (int k = 0; k < thickness; ++k) {
        const Rect f = r.inflate(-k, -k);
        if (f.empty()) return;
        HLine(f.left, f.right, f.top, c);
        HLine(f.left, f.right, f.bottom - 1, c);
        VLine(f.left, f.top + 1, f.bottom - 1, c);
        VLine(f.right - 1, f.top + 1, f.bottom - 1, c);
    }
}

void Surface::Line(int x1, int y1, int x2, int y2, Color c) {
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        SetPixel(x1, y1, c);
        if (x1 == x2 && y1 == y2) return;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void Surface::DottedRect(const Rect& r, Color c) {
    if (r.width() <= 0 || r.height() <= 0) return;
    // Every other pixel, counted along the whole border, as the focus rectangle was drawn.
    for (int x = r.left; x < r.right; ++x) {
        if (((x - r.left) & 1) == 0) SetPixel(x, r.top, c);
        if (((x - r.left + r.height() - 1) & 1) == 0) SetPixel(x, r.bottom - 1, c);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        if (((y - r.top) & 1) == 0) SetPixel(r.left, y, c);
        if (((y - r.top + r.width() - 1) & 1) == 0) SetPixel(r.right - 1, y, c);
    }
}

// The headless start creates dialogs without drawing anything, so the base units are the
// classic values of the 8-point dialog font rather than a measurement; the font is chosen
// at a size that measures the same (see text.cpp).
BaseUnits DialogBaseUnits() { return {6, 13}; }

}  // namespace win31::gdi
