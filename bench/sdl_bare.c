/* The floor of the chosen dependency: a bare SDL2 program that opens a window surface of the
 * dialog's size and fills it, a frame around a face, so the harness sees it drawn.  The
 * surface is SDL's own, without the OpenGL texture it may otherwise put behind it, as the
 * program draws.
 *   sdl_bare [WIDTH HEIGHT]    the dialog's size at scale 1 (375 x 209) without them */
#include <SDL2/SDL.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    const int width = argc > 2 ? atoi(argv[1]) : 375, height = argc > 2 ? atoi(argv[2]) : 209;
    if (width < 8 || height < 8) return 2;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_BORDERLESS);
    if (!window) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect face = {3, 3, width - 6, height - 6};
    SDL_FillRect(surface, &face, SDL_MapRGB(surface->format, 192, 192, 192));
    SDL_UpdateWindowSurface(window);
    for (SDL_Event e; SDL_WaitEvent(&e);)
        if (e.type == SDL_QUIT) break;
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(window);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
