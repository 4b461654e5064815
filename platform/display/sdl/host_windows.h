// A top-level window of the desktop shown as a borderless window of the host, and which of
// its points the caption drag starts from (the one test, for the window manager's hit test
// and for our own drag).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "base/geometry.h"

namespace win31::display::sdl {

// One top-level window of the desktop shown as a window of the host.
struct HostWindow {
    uint16_t hwnd = 0;
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    base::Rect shown;                                // the desktop pixels it shows
    base::Rect captionBar, sysMenuBox, minimizeBox;  // desktop pixels, for the hit test and drags
    int scale = 1;
    bool iconic = false;  // iconified by us on the host
    bool fresh = true;    // every pixel still to be pushed
    std::string title;
    const uint8_t* iconImage = nullptr;
    bool seen = false;      // in the scene being presented
    bool appearing = true;  // its first exposure since it was mapped is still to come
};

// True when the desktop point (x, y) is on `w`'s caption bar, off its system-menu and
// minimize boxes: where a press starts a move.
bool OnCaption(const HostWindow& w, int x, int y);
// SDL's hit test for a host window under a window manager; `data` is the HostWindow.
SDL_HitTestResult CaptionHitTest(SDL_Window*, const SDL_Point* at, void* data);

}  // namespace win31::display::sdl
