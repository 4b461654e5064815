// The bridge's two sides: what the window system's thread leaves for it, and its own
// thread with ATK.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "a11y/a11y.h"

namespace win31::a11y::detail {

// Shared between the window system's thread and the bridge's; everything under `lock`.
struct Shared {
    std::mutex lock;
    display::Scene scene;
    uint64_t version = 0;  // bumped by every Publish
    Placement placement;
    std::deque<display::Event> input;
    std::function<void()> wake;
    int sceneReady = -1;  // an eventfd the bridge's loop waits on
};

Shared& State();

// Loads ATK, its AT-SPI bridge and GLib by soname, shows the desktop and runs GLib's loop in
// the calling thread, for good.  Returns only when a library or a symbol is missing, or the
// AT-SPI bridge refused to start; nothing is mapped then beyond what was opened.
void RunBridge();

// A click at the centre of `rect` of top-level window `window`, queued for the presenter.
void PostClick(uint16_t window, const display::Rect& rect);

}  // namespace win31::a11y::detail
