// The SDL2 presenter: the desktop on the host's screen, integer-scaled, with the mouse and
// the keys of the dialog interface.
//
// Two ways to show it (WIN31_DESKTOP):
//   host    every visible top-level window is a borderless host window of its own, at its
//           place on the desktop, which is laid centred over the host screen;
//   window  one host window holds the whole desktop.
//
// SDL2 is compiled against but never linked: the library is opened with dlopen when this
// presenter is chosen and every function is taken with dlsym, so a headless or terminal
// start never maps it, and a machine without SDL2 falls back instead of failing to start.
// Pixels go into each window's own surface, never through a renderer: a renderer means
// OpenGL, and under Mesa that is a compiler, thirty threads and a shader cache on disk to
// show a few hundred thousand pixels.
//
// Here: the start-up, the signal watcher and the window mode; the host mode is in
// host_windows.cpp, the input and the drag in input.cpp, the class in presenter.h.
#include "sdl/presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "a11y/a11y.h"
#include "base/cp1252.h"
#include "base/terminal.h"
#include "sdl/blit.h"
#include "sdl/x11.h"

namespace win31::display::sdl {
namespace {

void DiscardSdlLog(void*, int, SDL_LogPriority, const char*) {}

// Variables set for a stretch of our own start-up and put back as they were after it.  Only
// while no other thread of ours reads the environment.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, const char*>>& settings) {
        for (const auto& [name, value] : settings) {
            const char* before = std::getenv(name);
            saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
            setenv(name, value, 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, before] : saved_) {
            if (before) setenv(name, before->c_str(), 1);
            else unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

// The program takes no text, but SDL opens an input method whatever it is asked.  On
// Wayland xkbcommon parses the locale's whole Compose table for it (most of the time to our
// first frame) as the first window is made; on X11 SDL is given no input method at all
// (sdl/x11.cpp).  An empty table is read instead: one line in anonymous memory of ours,
// named through our own file descriptor, so nobody can put a table of their own in its
// place (xkbcommon cannot map /dev/null, and says so on stderr).  The variable is ours only
// until that first window, so a program we start later sees the environment the user gave
// us, and the descriptor is closed on exec.
class EmptyCompose {
public:
    EmptyCompose() {
        fd_ = memfd_create("compose", MFD_CLOEXEC);
        if (fd_ < 0 || write(fd_, "\n", 1) != 1) return;
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        if (access(path.c_str(), R_OK) != 0) return;
        env_.emplace(
            std::vector<std::pair<const char*, const char*>>{{"XCOMPOSEFILE", path.c_str()}});
    }
    ~EmptyCompose() {
        env_.reset();
        if (fd_ >= 0) close(fd_);
    }
    EmptyCompose(const EmptyCompose&) = delete;
    EmptyCompose& operator=(const EmptyCompose&) = delete;

private:
    int fd_ = -1;
    std::optional<ScopedEnvironment> env_;
};

namespace {

// The largest integer scale at which the desktop fits the usable screen.
int ScaleThatFits(const std::optional<SDL_Rect>& usable) {
    if (!usable) return 1;
    return std::max(
        1, std::min(usable->w / base::kDesktop.width(), usable->h / base::kDesktop.height()));
}

}  // namespace

SdlPresenter::SdlPresenter(SdlApi sdl, bool haveX, bool wayland, int scale, bool hostMode,
                           std::unique_ptr<EmptyCompose> untilFirstWindow,
                           std::optional<SDL_Rect> usable)
    : sdl_(sdl), haveX_(haveX), wayland_(wayland), scale_(scale), host_(hostMode), usable_(usable),
      untilFirstWindow_(std::move(untilFirstWindow)) {}

SdlPresenter::~SdlPresenter() {
    StopWatcher();
    if (DisplayIsLost()) return;  // nothing of SDL may be called on a dead connection
    painters_.clear();
    wayland::ReleaseShared();
    for (auto& [h, w] : hosts_) Destroy(w->window);
    if (window_) Destroy(window_);
    if (waiter_) Destroy(waiter_);
    if (asker_) Destroy(asker_);
    if (icon_) sdl_.FreeSurface(icon_);
    sdl_.Quit();
}

bool SdlPresenter::Open() {
    // Asked again only when the start did not ask: each asking is a round trip to the server.
    if (SDL_Rect usable{}; !usable_ && sdl_.GetDisplayUsableBounds(0, &usable) == 0)
        usable_ = usable;
    if (usable_)
        screen_ = {usable_->x, usable_->y, usable_->x + usable_->w, usable_->y + usable_->h};
    else screen_ = {0, 0, base::kDesktop.width() * scale_, base::kDesktop.height() * scale_};
    if (!host_) {
        window_ = Make("Windows", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_ * scale_,
                       height_ * scale_, SDL_WINDOW_HIDDEN);
        if (!window_) return false;
    }
    if (!CanDraw()) {
        base::Diagnose("the %s display gives no surface to draw on", wayland_ ? "Wayland" : "X11");
        return false;
    }
    return StartWatcher();
}

Event SdlPresenter::WaitEvent() {
    for (;;) {
        if (EndSessionRequested()) return Event{};
        SDL_Event ev;
        // Without a time limit SDL only gives up when its event source broke; waiting
        // again would spin.
        if (!sdl_.WaitEvent(&ev)) {
            MarkDisplayLost();
            return Event{};
        }
        if (auto out = Translate(ev)) return *out;
    }
}

void SdlPresenter::Present(const Scene& scene, const SceneRenderer& render) {
    if (DisplayIsLost()) return;
    FitTo(scene);
    // One frame, drawn over each time: a fresh one would be a megabyte of new pages at
    // every change.
    if (!frame_) {
        frame_ = std::make_unique<gdi::Surface>(width_, height_);
        rows_.clear();
    }
    if (render) render(*frame_, scene);
    Show(scene, render);
}

void SdlPresenter::PresentDrawn(const Scene& scene, gdi::Surface drawn,
                                const SceneRenderer& render) {
    if (DisplayIsLost()) return;
    FitTo(scene);
    if (drawn.width() != width_ || drawn.height() != height_) {
        Present(scene, render);
        return;
    }
    frame_ = std::make_unique<gdi::Surface>(std::move(drawn));
    rows_.clear();
    Show(scene, render);
}

void SdlPresenter::FitTo(const Scene& scene) {
    if (scene.width == width_ && scene.height == height_) return;
    width_ = std::max(1, scene.width);
    height_ = std::max(1, scene.height);
    frame_.reset();
    if (window_) sdl_.SetWindowSize(window_, width_ * scale_, height_ * scale_);
}

void SdlPresenter::Show(const Scene& scene, const SceneRenderer& render) {
    previousRows_ = std::move(rows_);
    rows_ = RowHashes(*frame_);
    if (host_) {
        PresentHosted(scene, *frame_, render);
        AnswerOwnActions();
    } else {
        PresentWhole(scene, *frame_);
    }
    // Screen readers learn of the desktop once its first frame is up (only the first
    // call does anything); what they ask for comes back as input through SDL's queue.
    a11y::Start({OriginX(), OriginY(), scale_, !wayland_}, [push = sdl_.PushEvent] {
        SDL_Event ev{};
        ev.type = kAccessibilityEvent;
        push(&ev);
    });
}

Rect SdlPresenter::Changed(const Rect& area) const {
    return ChangedPart(rows_, previousRows_, area, width_);
}

bool SdlPresenter::CanDraw() {
    if (wayland_) {
        SDL_Window* probe = window_;
        if (!probe) {
            waiter_ = Make("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
            probe = waiter_;
        }
        return probe && PainterOf(probe);
    }
    return !window_ || Surface(window_);
}

wayland::Painter* SdlPresenter::PainterOf(SDL_Window* window) {
    auto& painter = painters_[window];
    if (!painter) painter = wayland::Painter::For(window);
    return painter.get();
}

SDL_Surface* SdlPresenter::Surface(SDL_Window* window) {
    SDL_Surface* surface = sdl_.GetWindowSurface(window);
    if (!surface || !haveX_) return surface;
    // SDL makes a new surface, and new shared memory, only for a window's first frame and
    // after its size changed: only then is the memory looked at, before a pixel of ours is
    // in it.
    const SurfaceSeen now{surface, surface->pixels, surface->w, surface->h};
    SurfaceSeen& seen = surfacesSeen_[window];
    if (seen != now) {
        x11::KeepFrameMemoryOurs();
        seen = now;
    }
    return surface;
}

SDL_Window* SdlPresenter::Make(const char* title, int x, int y, int w, int h, Uint32 flags) {
    SDL_Window* window = sdl_.CreateWindow(title, x, y, w, h, flags);
    if (window && haveX_) x11::Made(window);
    acted_ = true;
    if (window) untilFirstWindow_.reset();
    return window;
}

void SdlPresenter::Destroy(SDL_Window* window) {
    painters_.erase(window);
    surfacesSeen_.erase(window);
    if (haveX_) x11::Destroying(window);
    sdl_.DestroyWindow(window);
    acted_ = true;
}

bool SdlPresenter::StartWatcher() {
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) return false;
    watcher_ = std::thread([this] {
        pollfd fds[2] = {{SessionSignalFd(), POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) {
                if (fds[0].revents) return;  // no signalfd: the default actions apply
                continue;
            }
            SessionSignal s = TakeSessionSignal();
            if (s == SessionSignal::None) continue;
            SDL_Event ev{};
            ev.type = kSignalEvent;
            ev.user.code = s == SessionSignal::Interrupt ? 1 : 2;
            sdl_.PushEvent(&ev);
            if (s == SessionSignal::End) return;
        }
    });
    return true;
}

void SdlPresenter::StopWatcher() {
    if (stop_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
    if (watcher_.joinable()) watcher_.join();
    close(stop_);
    stop_ = -1;
}

void SdlPresenter::PresentWhole(const Scene& scene, const gdi::Surface& frame) {
    const Rect changed = shown_ ? Changed({0, 0, width_, height_}) : Rect{0, 0, width_, height_};
    SetTitle(scene);
    if (!shown_) {
        sdl_.ShowWindow(window_);
        shown_ = true;
    }
    Push(window_, frame, changed, 0, 0);
}

void SdlPresenter::Push(SDL_Window* window, const gdi::Surface& frame, const Rect& part,
                        int originX, int originY) {
    if (part.empty()) return;
    if (wayland_) {
        PushShared(window, frame, part, originX, originY);
        return;
    }
    SDL_Surface* surface = Surface(window);
    if (!surface) return;
    CopyScaled(frame, part, surface, originX, originY, scale_);
    SDL_Rect r{(part.left - originX) * scale_, (part.top - originY) * scale_, part.width() * scale_,
               part.height() * scale_};
    sdl_.UpdateWindowSurfaceRects(window, &r, 1);
}

void SdlPresenter::PushShared(SDL_Window* window, const gdi::Surface& frame, Rect part, int originX,
                              int originY) {
    wayland::Painter* painter = PainterOf(window);
    if (!painter) return;
    int w = 0, h = 0;
    sdl_.GetWindowSize(window, &w, &h);
    const wayland::Pixels pixels = painter->Begin(w, h);
    if (!pixels.data) return;
    if (pixels.fresh)
        part = Clip({originX, originY, originX + (w + scale_ - 1) / scale_,
                     originY + (h + scale_ - 1) / scale_},
                    frame.width(), frame.height());
    SDL_Surface* target = sdl_.CreateRGBSurfaceWithFormatFrom(
        pixels.data, pixels.width, pixels.height, 32, pixels.pitch, SDL_PIXELFORMAT_RGB888);
    if (!target) return;
    CopyScaled(frame, part, target, originX, originY, scale_);
    sdl_.FreeSurface(target);
    const int left = std::clamp((part.left - originX) * scale_, 0, w),
              top = std::clamp((part.top - originY) * scale_, 0, h),
              right = std::clamp((part.right - originX) * scale_, 0, w),
              bottom = std::clamp((part.bottom - originY) * scale_, 0, h);
    painter->Commit(left, top, right - left, bottom - top);
}

void SdlPresenter::SetTitle(const Scene& scene) {
    std::string caption;
    for (const auto& w : scene.windows) {
        if (w.active || caption.empty()) caption = w.caption;
        if (w.active) break;
    }
    std::string title = caption.empty() ? std::string("Windows") : base::Cp1252ToUtf8(caption);
    if (title != title_) {
        title_ = title;
        sdl_.SetWindowTitle(window_, title_.c_str());
    }
}

namespace {

bool HostModeFromEnvironment() {
    const char* mode = std::getenv("WIN31_DESKTOP");
    if (!mode || !*mode || strcasecmp(mode, "host") == 0) return true;
    if (strcasecmp(mode, "window") == 0) return false;
    base::Diagnose("unknown WIN31_DESKTOP '%s'; using host", mode);
    return true;
}

// Whether the bus library, asked for the session bus, would start one of its own: no
// address given and no user bus in the runtime folder.
bool SessionBusWouldBeStarted() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return true;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) != 0 || !S_ISSOCK(info.st_mode);
}

// What SDL is to see while it starts, and only then.
//
// One name for the X11 class, the Wayland app id and the desktop entry, so a dock groups our
// windows under the entry's icon: SDL reads both names from the environment as its video
// driver starts, never as a hint.
//
// SDL's video start also joins the session bus, for an input method the program has no use
// for (it takes no text), unless the bus library's placeholder stands in (sdl/library.cpp).
// Where there is no session bus the bus library would start one (dbus-launch), a daemon
// that outlives us, and a quarter of the time to our first frame; there it is shown an
// address nothing can listen on (no socket can be bound at /dev/null) and gives the bus up
// at once.  The bus library keeps the address it first saw for the rest of the run, so a
// session bus that is there is never hidden: the accessibility bridge may need it.
std::vector<std::pair<const char*, const char*>> SdlStartEnvironment() {
    std::vector<std::pair<const char*, const char*>> variables = {
        {"SDL_VIDEO_X11_WMCLASS", WIN31_APP_ID}, {"SDL_VIDEO_WAYLAND_WMCLASS", WIN31_APP_ID}};
    if (SessionBusWouldBeStarted())
        variables.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null"});
    return variables;
}

bool StartSdl(const SdlApi& sdl, const std::string& drivers) {
    sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    return sdl.Init(SDL_INIT_VIDEO) == 0;
}

// Starts SDL on the first of `drivers` (SDL_VIDEODRIVER's comma-separated list) that
// works.  SDL 2.26 crashes in SDL_Init on a Wayland compositor that offers no seat, so
// Wayland is only tried once the compositor has said it has one; the drivers before it are
// tried first on their own, since the question costs a connection of its own.
bool StartVideo(const SdlApi& sdl, const std::string& drivers) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= drivers.size();) {
        const size_t comma = std::min(drivers.find(',', at), drivers.size());
        if (comma > at) names.push_back(drivers.substr(at, comma - at));
        at = comma + 1;
    }
    for (size_t k = 0; k < names.size();) {
        if (strcasecmp(names[k].c_str(), "wayland") == 0) {
            ++k;
            if (wayland::CompositorSeat() == wayland::Seat::Missing) continue;
            if (StartSdl(sdl, "wayland")) return true;
            continue;
        }
        std::string run;
        for (; k < names.size() && strcasecmp(names[k].c_str(), "wayland") != 0; ++k)
            run += (run.empty() ? "" : ",") + names[k];
        if (StartSdl(sdl, run)) return true;
    }
    return false;
}

// Loading SDL's fifty libraries and SDL_Init's talk with the display are most of the time
// to our first frame, and need nothing of the program: they run on a thread of their own
// while the program starts.  Everything that only the main thread may do comes before that
// thread and after it: the signal mask every thread inherits, the environment SDL reads
// (setenv beside a getenv is a crash), the error handlers that end the session, the
// presenter itself.  SDL and the libraries under it print to stderr as they start (a
// missing runtime folder, a display they cannot reach); none of it is for the user of this
// program, so stderr leads nowhere until the thread is done.
class SdlStart final : public PresenterStart {
public:
    explicit SdlStart(int scale) : scale_(scale) {
        // Before SDL starts a thread of its own, so that none of them takes the signals.
        InstallSessionSignals();
        // An SDL_VIDEODRIVER the user set is theirs to keep; an empty one, as for SDL, is none.
        if (const char* drivers = std::getenv("SDL_VIDEODRIVER"); drivers && *drivers)
            userDrivers_ = drivers;
        composeFile_ = std::make_unique<EmptyCompose>();
        // Ours only while SDL starts, so a program we start later sees the environment the
        // user gave.
        environment_.emplace(SdlStartEnvironment());
        quiet_.emplace();
        thread_ = std::thread([this] { started_ = Connect(); });
    }
    ~SdlStart() override {
        const bool running = thread_.joinable();
        Join();
        if (running && started_) sdl_.Quit();
    }
    SdlStart(const SdlStart&) = delete;
    SdlStart& operator=(const SdlStart&) = delete;

    std::unique_ptr<Presenter> Finish() override {
        Join();
        if (!std::exchange(started_, false)) return nullptr;
        const bool haveX = driver_ == "x11" && x11::OnBrokenConnection(DisplayLost);
        int scale = scale_ <= 0 ? fits_ : scale_;
        if (scale > fits_) {
            base::Diagnose("WIN31_SCALE %d does not fit the screen; using %d", scale, fits_);
            scale = fits_;
        }
        auto presenter = std::make_unique<SdlPresenter>(sdl_, haveX, driver_ == "wayland", scale,
                                                        HostModeFromEnvironment(),
                                                        std::move(composeFile_), usable_);
        if (!presenter->Open()) return nullptr;  // its destructor quits SDL again
        return presenter;
    }

private:
    // On the thread: nothing here may touch the environment or the program's state.
    bool Connect() {
        // The loader's lock is held for the whole of it: the program's own LoadLibrary waits
        // meanwhile, and still has its dialog up well before SDL is.
        if (!sdl_.Load(userDrivers_.has_value())) return false;
        sdl_.LogSetOutputFunction(DiscardSdlLog, nullptr);
        // Signals belong to the platform (SessionSignalFd); SDL's would turn SIGINT and
        // SIGTERM into a quit that looks like the window's close button.
        sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl_.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        sdl_.SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // A dialog on the screen is no reason to keep the screen saver away.
        sdl_.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The first click on an inactive window activates it and is a click, as on Windows.
        sdl_.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // A graphical display means X11 or Wayland: when neither answers, SDL would settle
        // for a console or off-screen driver the user never sees, and the terminal is the
        // better choice.
        if (!StartVideo(sdl_, userDrivers_ ? *userDrivers_ : "x11,wayland")) return false;
        const char* driver = sdl_.GetCurrentVideoDriver();
        driver_ = driver ? driver : "";
        if (!userDrivers_ && driver_ != "x11" && driver_ != "wayland") {
            sdl_.Quit();
            return false;
        }
        if (SDL_Rect usable{}; sdl_.GetDisplayUsableBounds(0, &usable) == 0) usable_ = usable;
        fits_ = ScaleThatFits(usable_);
        return true;
    }

    // Also where it was joined already.
    void Join() {
        if (thread_.joinable()) thread_.join();
        quiet_.reset();
        environment_.reset();
    }

    SdlApi sdl_;
    int scale_;
    std::optional<std::string> userDrivers_;
    std::unique_ptr<EmptyCompose> composeFile_;
    std::optional<ScopedEnvironment> environment_;
    std::optional<base::QuietStderr> quiet_;
    std::thread thread_;
    // Written by the thread, read once it has been joined.
    bool started_ = false;
    std::string driver_;
    int fits_ = 1;
    std::optional<SDL_Rect> usable_;  // the screen less the desktop's panels, when known
};

}  // namespace
}  // namespace win31::display::sdl

namespace win31::display {

std::unique_ptr<PresenterStart> BeginSdlPresenter(int scale) {
    return std::make_unique<sdl::SdlStart>(scale);
}

std::unique_ptr<Presenter> MakeSdlPresenter(int scale) {
    return BeginSdlPresenter(scale)->Finish();
}

}  // namespace win31::display
