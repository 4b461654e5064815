// Minimal surface so the rest of the platform links; text and icons follow.
#include "gdi/gdi.h"

#include <algorithm>

namespace win31::gdi {

Surface::Surface(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), fill),
      clip_{0, 0, width, height} {}

Color Surface::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Surface::SetClip(const Rect& r) {
    clip_ = {std::max(0, r.left), std::max(0, r.top), std::min(width_, r.right),
             std::min(height_, r.bottom)};
}
void Surface::ResetClip() { clip_ = {0, 0, width_, height_}; }

void Surface::SetPixel(int x, int y, Color c) {
    if (clip_.contains(x, y)) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void Surface::FillRect(const Rect& r, Color c) {
    for (int y = std::max(r.top, clip_.top); y < std::min(r.bottom, clip_.bottom); ++y)
        for (int x = std::max(r.left, clip_.left); x < std::min(r.right, clip_.right); ++x)
            pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

BaseUnits DialogBaseUnits() { return {6, 13}; }

}  // namespace win31::gdi
