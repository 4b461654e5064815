// base/geometry - the plain rectangle every layer draws and lays out with, and the desktop's
// size.  Header only; nothing here throws.
#pragma once

namespace win31::base {

// Half-open: right and bottom lie just outside.  A rect whose right is not past its left,
// or whose bottom is not below its top, is empty: it holds no pixel.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    constexpr bool contains(int x, int y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    // Every pixel of r lies in this one; an empty r lies in every rect.
    constexpr bool contains(const Rect& r) const {
        return r.empty() ||
               (r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom);
    }
    // At least one pixel lies in both.
    constexpr bool intersects(const Rect& r) const {
        return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
    }
    constexpr Rect offset(int dx, int dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    // Grown by dx on the left and right and dy on the top and bottom; negative shrinks.
    constexpr Rect inflate(int dx, int dy) const {
        return {left - dx, top - dy, right + dx, bottom + dy};
    }
    // What both cover; empty (not necessarily all zero) when they share no pixel.
    constexpr Rect intersect(const Rect& r) const {
        return {left > r.left ? left : r.left, top > r.top ? top : r.top,
                right < r.right ? right : r.right, bottom < r.bottom ? bottom : r.bottom};
    }
    // The smallest rect that holds both; an empty side adds nothing.
    constexpr Rect unite(const Rect& r) const {
        if (empty()) return r;
        if (r.empty()) return *this;
        return {left < r.left ? left : r.left, top < r.top ? top : r.top,
                right > r.right ? right : r.right, bottom > r.bottom ? bottom : r.bottom};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// The free forms the painters read best in: Inflate(face, -1, -1), Intersect(a, b).
constexpr Rect Inflate(const Rect& r, int dx, int dy) { return r.inflate(dx, dy); }
constexpr Rect Intersect(const Rect& a, const Rect& b) { return a.intersect(b); }

// The virtual Windows 3.1 desktop, in unscaled pixels.
inline constexpr Rect kDesktop{0, 0, 640, 480};

// a / b rounded towards minus infinity, b > 0: the cell or pixel a coordinate left of or
// above the origin falls in.
constexpr int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace win31::base
