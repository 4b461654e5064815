// The SDL2 functions the presenter calls, taken from the library with dlopen and dlsym when
// the presenter is chosen, so that SDL2 is compiled against but never linked.
#pragma once

#include <SDL2/SDL.h>

namespace win31::display::sdl {

struct SdlApi {
    decltype(&SDL_Init) Init = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority = nullptr;
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_ShowWindow) ShowWindow = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_SetWindowSize) SetWindowSize = nullptr;
    decltype(&SDL_GetWindowSize) GetWindowSize = nullptr;
    decltype(&SDL_SetWindowPosition) SetWindowPosition = nullptr;
    decltype(&SDL_GetWindowPosition) GetWindowPosition = nullptr;
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects = nullptr;
    decltype(&SDL_GetWindowID) GetWindowID = nullptr;
    decltype(&SDL_SetWindowHitTest) SetWindowHitTest = nullptr;
    decltype(&SDL_SetWindowModalFor) SetWindowModalFor = nullptr;
    decltype(&SDL_RaiseWindow) RaiseWindow = nullptr;
    decltype(&SDL_SetWindowInputFocus) SetWindowInputFocus = nullptr;
    decltype(&SDL_MinimizeWindow) MinimizeWindow = nullptr;
    decltype(&SDL_RestoreWindow) RestoreWindow = nullptr;
    decltype(&SDL_SetWindowIcon) SetWindowIcon = nullptr;
    decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom = nullptr;
    decltype(&SDL_FreeSurface) FreeSurface = nullptr;
    decltype(&SDL_GetGlobalMouseState) GetGlobalMouseState = nullptr;
    decltype(&SDL_CaptureMouse) CaptureMouse = nullptr;
    decltype(&SDL_WaitEvent) WaitEvent = nullptr;
    decltype(&SDL_PushEvent) PushEvent = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;

    // Opens SDL2 and takes every function above; false (the table left unusable) when the
    // library or one of them is missing.  `consoleWanted`: SDL may be asked for a video
    // driver other than X11's and Wayland's, so its console driver's libraries must be real.
    bool Load(bool consoleWanted);
};

}  // namespace win31::display::sdl
