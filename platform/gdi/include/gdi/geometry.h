// gdi geometry - the plain rectangle every layer above draws and lays out with.
//
// It lives at the bottom so that gdi needs nothing of the services that use it; display
// and user take it from here.
#pragma once

namespace win31::gdi {

// Half-open: right and bottom lie just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

}  // namespace win31::gdi
