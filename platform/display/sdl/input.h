// What the SDL presenter makes of the host's input: the virtual key of an SDL key.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace win31::display::sdl {

// The virtual key (VK_*) of the keys the dialog interface takes; 0 for any other.
uint16_t VirtualKey(SDL_Keycode sym);

}  // namespace win31::display::sdl
