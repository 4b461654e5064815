// The frame onto a host window's surface: which rows changed since the last frame (by row
// hashes, no copy kept), and the integer-scaled copy into any 16-, 24- or 32-bit packed
// surface.  Pure: no SDL function is called, only the surface's own fields are read.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "gdi/gdi.h"

namespace win31::display::sdl {

// `r` cut to the rectangle (0, 0)-(width, height).
base::Rect Clip(const base::Rect& r, int width, int height);
// One frame's rows, each as a hash, so that the next frame is compared without keeping a
// copy of this one.
std::vector<uint64_t> RowHashes(const gdi::Surface& frame);
// The rows of `area` (desktop pixels) that changed between two frames, across the area's
// width; empty when none did.  No earlier frame: all of it.
base::Rect ChangedPart(const std::vector<uint64_t>& now, const std::vector<uint64_t>& before,
                       const base::Rect& area, int width);
// Copies `part` of the frame (desktop pixels), scaled, into a window surface whose top left
// shows the desktop point `origin`.  Any 16-, 24- or 32-bit packed format; others are left
// untouched.
void CopyScaled(const gdi::Surface& frame, const base::Rect& part, SDL_Surface* target, int originX,
                int originY, int scale);

}  // namespace win31::display::sdl
