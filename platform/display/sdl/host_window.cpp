// Where a host window's caption drag starts.
#include "sdl/host_window.h"

namespace win31::display::sdl {

bool OnCaption(const HostWindow& w, int x, int y) {
    return w.captionBar.contains(x, y) && !w.sysMenuBox.contains(x, y) &&
           !w.minimizeBox.contains(x, y);
}

// SDL keeps the data pointer, so the HostWindow must stay at its address while the test is set. At
// scale 2 with shown.left 100, window x 31 is desktop x 115.
SDL_HitTestResult CaptionHitTest(SDL_Window*, const SDL_Point* at, void* data) {
    const auto* w = static_cast<const HostWindow*>(data);
    return OnCaption(*w, w->shown.left + at->x / w->scale, w->shown.top + at->y / w->scale)
               ? SDL_HITTEST_DRAGGABLE
               : SDL_HITTEST_NORMAL;
}

}  // namespace win31::display::sdl
