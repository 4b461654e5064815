// a11y - the desktop shown to screen readers over AT-SPI, through ATK and its bridge.
//
// The window system publishes its scene after every change; a presenter that shows the
// desktop on a screen starts the bridge once its first frame is there and hands on the
// input the bridge posts (a click a screen reader asked for).  The bridge runs in a thread
// of its own; it never calls the window system, and nothing of ATK or GLib is mapped unless
// an accessibility bus is already running.
#pragma once

#include <functional>
#include <optional>

#include "display/display.h"

namespace win31::a11y {

// Where the desktop's pixels are on the host: the desktop point (0, 0) lies at
// (originX, originY) of the screen, each pixel `scale` host pixels wide.  Without screen
// coordinates (Wayland, where a client cannot learn where its windows are) a control's place
// is given relative to its window.
struct Placement {
    int originX = 0, originY = 0, scale = 1;
    bool screenCoordinates = true;
};

// Starts the bridge if an accessibility bus can be found (AT_SPI_BUS_ADDRESS, the X root
// window's AT_SPI_BUS, or an org.a11y.Bus already on the session bus) and NO_AT_BRIDGE is
// not 1.  Returns at once; the search and the bridge run in their own thread.  `wake` is
// called from that thread once for each input it posts, to wake the presenter.  Only the
// first call does anything.
void Start(const Placement& placement, std::function<void()> wake);

// The desktop as it is now, after a change.  Costs one atomic load while no bridge runs.
void Publish(const display::Scene& scene);

// The next input the bridge posted (a press or release of the mouse at a control's centre),
// for the presenter to hand to the window system as its own.
std::optional<display::Event> TakeInput();

// Whether the bridge is running (for tests and the benchmarks).
bool Running();

}  // namespace win31::a11y
