// Opening SDL2 and taking the presenter's functions from it.
#include "sdl/library.h"

#include "base/dynlib.h"

namespace win31::display::sdl {

bool SdlApi::Load() {
    using base::Library;
    using base::Symbol;
    // Bound as it is called, as a program linked with it is: resolving all of SDL and of
    // the thirty libraries under it at once is a tenth of the time to the first frame.
    return Library::Open("libSDL2-2.0.so.0", Library::Bind::Lazy)
        .Take(
            Symbol(Init, "SDL_Init"), Symbol(Quit, "SDL_Quit"), Symbol(SetHint, "SDL_SetHint"),
            Symbol(SetHintWithPriority, "SDL_SetHintWithPriority"),
            Symbol(LogSetOutputFunction, "SDL_LogSetOutputFunction"),
            Symbol(GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds"),
            Symbol(CreateWindow, "SDL_CreateWindow"), Symbol(DestroyWindow, "SDL_DestroyWindow"),
            Symbol(ShowWindow, "SDL_ShowWindow"), Symbol(SetWindowTitle, "SDL_SetWindowTitle"),
            Symbol(SetWindowSize, "SDL_SetWindowSize"), Symbol(GetWindowSize, "SDL_GetWindowSize"),
            Symbol(SetWindowPosition, "SDL_SetWindowPosition"),
            Symbol(GetWindowPosition, "SDL_GetWindowPosition"),
            Symbol(GetWindowSurface, "SDL_GetWindowSurface"),
            Symbol(UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects"),
            Symbol(GetWindowID, "SDL_GetWindowID"),
            Symbol(SetWindowHitTest, "SDL_SetWindowHitTest"),
            Symbol(SetWindowModalFor, "SDL_SetWindowModalFor"),
            Symbol(RaiseWindow, "SDL_RaiseWindow"),
            Symbol(SetWindowInputFocus, "SDL_SetWindowInputFocus"),
            Symbol(MinimizeWindow, "SDL_MinimizeWindow"),
            Symbol(RestoreWindow, "SDL_RestoreWindow"), Symbol(SetWindowIcon, "SDL_SetWindowIcon"),
            Symbol(CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom"),
            Symbol(FreeSurface, "SDL_FreeSurface"),
            Symbol(GetGlobalMouseState, "SDL_GetGlobalMouseState"),
            Symbol(CaptureMouse, "SDL_CaptureMouse"), Symbol(WaitEvent, "SDL_WaitEvent"),
            Symbol(PushEvent, "SDL_PushEvent"),
            Symbol(GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver"));
}

}  // namespace win31::display::sdl
