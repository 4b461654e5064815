// The bridge's door: the search for a bus, its thread, and what passes between the window
// system and it.
#include "a11y/a11y.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "private/bridge.h"
#include "private/bus.h"

namespace win31::a11y {
namespace {

std::atomic<bool> gStarted{false};
// From Start until the bridge gave up: scenes are kept for it only while it may use them.
std::atomic<bool> gWanted{false};

void Signal(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace

namespace detail {

// Never freed: the bridge's thread may still read it while the process exits.
Shared& State() {
    static Shared* shared = new Shared;
    return *shared;
}

void PostClick(uint16_t window, const display::Rect& rect) {
    display::Event down;
    down.type = display::Event::Type::MouseDown;
    down.hwnd = window;
    down.x = rect.left + rect.width() / 2;
    down.y = rect.top + rect.height() / 2;
    display::Event up = down;
    up.type = display::Event::Type::MouseUp;
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> hold(State().lock);
        State().input.push_back(down);
        State().input.push_back(up);
        wake = State().wake;
    }
    if (wake) {
        wake();
        wake();
    }
}

}  // namespace detail

void Start(const Placement& placement, std::function<void()> wake) {
    if (gStarted.exchange(true)) return;
    if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::strcmp(no, "1") == 0) return;
    auto& s = detail::State();
    s.sceneReady = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.sceneReady < 0) return;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.placement = placement;
        s.wake = std::move(wake);
    }
    gWanted.store(true, std::memory_order_release);
    // The search may wait on the session bus for up to a second; the window is already up.
    std::thread([] {
        // Behind the window's own work: the first frames and the first input come first
        // when the two compete for a core (a per-thread nice value on Linux).
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        if (detail::AccessibilityBusFound()) detail::RunBridge();
        gWanted.store(false, std::memory_order_release);
        std::lock_guard<std::mutex> hold(detail::State().lock);
        detail::State().scene = {};
    }).detach();
}

void Publish(const display::Scene& scene) {
    if (!gWanted.load(std::memory_order_acquire)) return;
    auto& s = detail::State();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.scene = scene;
        ++s.version;
    }
    Signal(s.sceneReady);
}

std::optional<display::Event> TakeInput() {
    auto& s = detail::State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.input.empty()) return std::nullopt;
    display::Event e = s.input.front();
    s.input.pop_front();
    return e;
}

bool Running() { return gWanted.load(std::memory_order_acquire); }

}  // namespace win31::a11y
