// Changed rows by hash and the scaled copy of the frame into a host window's surface.
#include "sdl/blit.h"

#include <algorithm>
#include <cstring>

namespace win31::display::sdl {

using base::Rect;

// The result can be empty when r lies wholly outside, so callers must be ready for a rectangle
// with nothing in it.
Rect Clip(const Rect& r, int width, int height) { return r.intersect({0, 0, width, height}); }

// Each row is folded over the frame's full width, so a row's hash also changes for pixels outside
// the area a caller later asks about.
std::vector<uint64_t> RowHashes(const gdi::Surface& frame) {
    std::vector<uint64_t> hashes(size_t(frame.height()));
    const auto p = frame.pixels();
    for (int y = 0; y < frame.height(); ++y) {
        uint64_t h = 1469598103934665603ull;
        const uint32_t* row = p.data() + size_t(y) * size_t(frame.width());
        // The multiplier is odd, so each step is reversible modulo 2^64: two rows that differ in
        // exactly one pixel never share a hash.
        for (int x = 0; x < frame.width(); ++x) h = (h ^ row[x]) * 1099511628211ull;
        hashes[size_t(y)] = h;
    }
    return hashes;
}

// Trims equal rows from the top and bottom only. With rows 10 to 19 in the area and changes in 12
// and 17, the result spans top 12 to bottom 18, unchanged rows between them included.
Rect ChangedPart(const std::vector<uint64_t>& now, const std::vector<uint64_t>& before,
                 const Rect& area, int width) {
    const Rect a = Clip(area, width, int(now.size()));
    if (a.empty()) return {};
    // Rows can be paired by index only when both frames have the same height; an empty before, as
    // for a first frame, also ends here.
    if (before.size() != now.size()) return a;
    int first = a.top, last = a.bottom - 1;
    while (first <= last && now[size_t(first)] == before[size_t(first)]) ++first;
    while (last >= first && now[size_t(last)] == before[size_t(last)]) --last;
    if (first > last) return {};
    return {a.left, first, a.right, last + 1};
}

void CopyScaled(const gdi::Surface& frame, const Rect& part, SDL_Surface* target, int originX,
                int originY, int scale) {
    const SDL_PixelFormat* f = target->format;
    const int bytes = f->BytesPerPixel;
    if (bytes < 2 || bytes > 4) return;
    const auto src = frame.pixels();
    auto* base = static_cast<uint8_t*>(target->pixels);
    // The usual X11 surface holds the frame's own 0x00RRGGBB words.
    if (bytes == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF) {
        // Columns are cut to the target up front because the copies below don't test single
        // pixels. With originX 100, a target 640 wide and scale 2, the right limit is column 420.
        const int left = std::max(part.left, originX),
                  right = std::min(part.right, originX + target->w / scale);
        if (left >= right) return;
        for (int y = part.top; y < part.bottom; ++y) {
            const uint32_t* from = src.data() + size_t(y) * size_t(frame.width());
            const uint32_t* done = nullptr;  // this source row already scaled, to copy
            for (int dy = 0; dy < scale; ++dy) {
                const int ty = (y - originY) * scale + dy;
                // Tested for each target line, so a source row that is partly outside still gets
                // its visible lines.
                if (ty < 0 || ty >= target->h) continue;
                auto* to = reinterpret_cast<uint32_t*>(base + size_t(ty) * size_t(target->pitch));
                if (scale == 1) {
                    std::memcpy(to + (left - originX), from + left, size_t(right - left) * 4);
                    // The copied words have nothing in their top byte, so a target with an alpha
                    // channel needs its bits set to be opaque.
                    if (f->Amask)
                        for (int x = left; x < right; ++x) to[x - originX] |= f->Amask;
                    continue;
                }
                const size_t first = size_t((left - originX) * scale),
                             count = size_t((right - left) * scale);
                // At scale 3 the first visible line is expanded pixel by pixel and the later ones
                // are copied from it.
                if (done) {
                    std::memcpy(to + first, done + first, count * 4);
                    continue;
                }
                for (int x = left; x < right; ++x)
                    for (int dx = 0; dx < scale; ++dx)
                        to[(x - originX) * scale + dx] = from[x] | f->Amask;
                done = to;
            }
        }
        return;
    }
    for (int y = part.top; y < part.bottom; ++y) {
        for (int x = part.left; x < part.right; ++x) {
            const uint32_t c = src[size_t(y) * size_t(frame.width()) + size_t(x)];
            const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // Loss drops the low bits a channel can't hold and shift puts it in place. In a 5-6-5
            // format 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
            const uint32_t v = ((r >> f->Rloss) << f->Rshift) | ((g >> f->Gloss) << f->Gshift) |
                               ((b >> f->Bloss) << f->Bshift) | f->Amask;
            for (int dy = 0; dy < scale; ++dy) {
                const int ty = (y - originY) * scale + dy;
                if (ty < 0 || ty >= target->h) continue;
                uint8_t* line = base + size_t(ty) * size_t(target->pitch);
                for (int dx = 0; dx < scale; ++dx) {
                    const int tx = (x - originX) * scale + dx;
                    if (tx < 0 || tx >= target->w) continue;
                    uint8_t* px = line + size_t(tx) * size_t(bytes);
                    if (bytes == 4) std::memcpy(px, &v, 4);
                    else if (bytes == 2) {
                        const uint16_t s = uint16_t(v);
                        std::memcpy(px, &s, 2);
                    } else {
                        // Three single bytes, since a four-byte store would spill into the next
                        // pixel.
                        px[0] = uint8_t(v);
                        px[1] = uint8_t(v >> 8);
                        px[2] = uint8_t(v >> 16);
                    }
                }
            }
        }
    }
}

}  // namespace win31::display::sdl
