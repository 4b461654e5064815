// Drawing on Wayland without SDL's help: SDL 2.26's Wayland driver gives a window surface
// only through OpenGL, so the presenter puts its pixels into shared-memory buffers (wl_shm)
// of its own and attaches them to the wl_surface SDL made.  Every function of the Wayland
// client library is taken from the copy SDL has mapped; nothing here loads one.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;

namespace win31::display::wayland {

enum class Seat { Offered, Missing, NoCompositor };

// Asks the compositor SDL's Wayland driver would connect to (WAYLAND_DISPLAY) whether it
// offers an input seat: SDL 2.26 crashes in SDL_Init on one that does not.  Connects, reads
// the registry once and disconnects.  NoCompositor also when the client library is not
// mapped.
Seat CompositorSeat();

// Pixels of one frame: 0x00RRGGBB words, `pitch` bytes a row.  fresh: they do not hold the
// frame last committed, so all of it is to be drawn.
struct Pixels {
    uint32_t* data = nullptr;
    int width = 0, height = 0, pitch = 0;
    bool fresh = false;
};

// The buffers of one SDL window.  Begin gives a buffer that already holds the frame last
// committed, Commit shows it with `damage` (buffer pixels) as what changed.
class Painter {
public:
    // nullptr when the window is not a Wayland one or the compositor has no wl_shm.
    static std::unique_ptr<Painter> For(SDL_Window* window);
    virtual ~Painter() = default;
    // An empty Pixels when no buffer is free and none can be made; the frame is then lost
    // and the next whole one must be drawn.
    virtual Pixels Begin(int width, int height) = 0;
    virtual void Commit(int x, int y, int width, int height) = 0;
};

// Lets go of what the painters of a display shared; after the last painter is gone and
// before SDL closes the display.
void ReleaseShared();

}  // namespace win31::display::wayland
