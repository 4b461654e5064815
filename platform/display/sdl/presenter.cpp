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
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "a11y/a11y.h"
#include "base/dynlib.h"
#include "base/terminal.h"
#include "display/display.h"
#include "gdi/gdi.h"
#include "private/presenters.h"
#include "sdl/blit.h"
#include "sdl/host_window.h"
#include "sdl/input.h"
#include "sdl/library.h"
#include "sdl/wayland.h"
#include "sdl/x11.h"

namespace win31::display {
namespace {

using sdl::CaptionHitTest;
using sdl::ChangedPart;
using sdl::Clip;
using sdl::CopyScaled;
using sdl::HostWindow;
using sdl::OnCaption;
using sdl::RowHashes;
using sdl::SdlApi;
using sdl::VirtualKey;

constexpr Uint32 kSignalEvent = SDL_USEREVENT;
constexpr Uint32 kAccessibilityEvent = SDL_USEREVENT + 1;  // the bridge posted input
// Queued after everything the X server sent in answer to our own requests on host windows.
constexpr Uint32 kAnsweredEvent = SDL_USEREVENT + 2;
// Window handles are never 0, so 0 names the open system menu's host window.
constexpr uint16_t kMenuHost = 0;

void DiscardSdlLog(void*, int, SDL_LogPriority, const char*) {}

// Variables set for a stretch of our own start-up and put back as they were after it.  Only
// while no other thread of ours reads the environment.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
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


// The program takes no text, but SDL opens an input method whatever it is asked, and the
// library under it (Xlib on X11, xkbcommon on Wayland) parses the locale's whole Compose
// table for it (most of the time to our first frame) as the first window is made.  An empty
// table is read instead: one line in anonymous memory of ours, named through our own file
// descriptor, so nobody can put a table of their own in its place; /dev/null would do for
// Xlib, but xkbcommon cannot map it and says so on stderr.  The variable is ours only until
// that first window, so a program we start later sees the environment the user gave us,
// and the descriptor is closed on exec.
class EmptyCompose {
public:
    EmptyCompose() {
        fd_ = memfd_create("compose", MFD_CLOEXEC);
        if (fd_ < 0 || write(fd_, "\n", 1) != 1) return;
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        if (access(path.c_str(), R_OK) != 0) return;
        env_.emplace(std::initializer_list<std::pair<const char*, const char*>>{
            {"XCOMPOSEFILE", path.c_str()}});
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

std::unique_ptr<EmptyCompose> EmptyComposeTable() { return std::make_unique<EmptyCompose>(); }

// The largest integer scale at which the desktop fits the usable screen.
int ScaleThatFits(const SdlApi& sdl) {
    SDL_Rect usable{};
    if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return std::max(
        1, std::min(usable.w / base::kDesktop.width(), usable.h / base::kDesktop.height()));
}

class SdlPresenter final : public Presenter {
public:
    SdlPresenter(SdlApi sdl, bool haveX, bool wayland, int scale, bool hostMode,
                 std::unique_ptr<EmptyCompose> untilFirstWindow)
        : sdl_(sdl), haveX_(haveX), wayland_(wayland), scale_(scale), host_(hostMode),
          untilFirstWindow_(std::move(untilFirstWindow)) {}
    ~SdlPresenter() override {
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
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    bool Open() {
        SDL_Rect usable{};
        if (sdl_.GetDisplayUsableBounds(0, &usable) == 0)
            screen_ = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        else screen_ = {0, 0, base::kDesktop.width() * scale_, base::kDesktop.height() * scale_};
        if (!host_) {
            window_ = Make("Windows", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           width_ * scale_, height_ * scale_, SDL_WINDOW_HIDDEN);
            if (!window_) return false;
        }
        if (!CanDraw()) {
            base::Diagnose("the %s display gives no surface to draw on",
                           wayland_ ? "Wayland" : "X11");
            return false;
        }
        return StartWatcher();
    }

    std::string_view Name() const override { return "sdl"; }

    Event WaitEvent() override {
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

    void Present(const Scene& scene, const SceneRenderer& render) override {
        if (DisplayIsLost()) return;
        if (scene.width != width_ || scene.height != height_) {
            width_ = std::max(1, scene.width);
            height_ = std::max(1, scene.height);
            frame_.reset();
            if (window_) sdl_.SetWindowSize(window_, width_ * scale_, height_ * scale_);
        }
        // One frame, drawn over each time: a fresh one would be a megabyte of new pages at
        // every change.
        if (!frame_) {
            frame_ = std::make_unique<gdi::Surface>(width_, height_);
            rows_.clear();
        }
        if (render) render(*frame_, scene);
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

    Rect Changed(const Rect& area) const { return ChangedPart(rows_, previousRows_, area, width_); }

private:
    // Whether pixels can reach the screen, asked before anything is shown.  On Wayland the
    // hidden window that keeps SDL_WaitEvent blocking is made now and asked.
    bool CanDraw() {
        if (wayland_) {
            SDL_Window* probe = window_;
            if (!probe) {
                waiter_ = Make("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
                probe = waiter_;
            }
            return probe && PainterOf(probe);
        }
        return !window_ || sdl_.GetWindowSurface(window_);
    }

    wayland::Painter* PainterOf(SDL_Window* window) {
        auto& painter = painters_[window];
        if (!painter) painter = wayland::Painter::For(window);
        return painter.get();
    }

    SDL_Window* Make(const char* title, int x, int y, int w, int h, Uint32 flags) {
        SDL_Window* window = sdl_.CreateWindow(title, x, y, w, h, flags);
        if (window && haveX_) x11::Made(window);
        acted_ = true;
        if (window) untilFirstWindow_.reset();
        return window;
    }

    void Destroy(SDL_Window* window) {
        painters_.erase(window);
        if (haveX_) x11::Destroying(window);
        sdl_.DestroyWindow(window);
        acted_ = true;
    }

    // ---- signals: a thread that turns them into SDL events, which SDL_WaitEvent wakes for

    bool StartWatcher() {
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

    void StopWatcher() {
        if (stop_ < 0) return;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
        if (watcher_.joinable()) watcher_.join();
        close(stop_);
        stop_ = -1;
    }

    // ---- window mode: the whole desktop in one host window

    void PresentWhole(const Scene& scene, const gdi::Surface& frame) {
        const Rect changed = shown_ ? Changed({0, 0, width_, height_})
                                    : Rect{0, 0, width_, height_};
        SetTitle(scene);
        if (!shown_) {
            sdl_.ShowWindow(window_);
            shown_ = true;
        }
        Push(window_, frame, changed, 0, 0);
    }

    void Push(SDL_Window* window, const gdi::Surface& frame, const Rect& part, int originX,
              int originY) {
        if (part.empty()) return;
        if (wayland_) {
            PushShared(window, frame, part, originX, originY);
            return;
        }
        SDL_Surface* surface = sdl_.GetWindowSurface(window);
        if (!surface) return;
        CopyScaled(frame, part, surface, originX, originY, scale_);
        SDL_Rect r{(part.left - originX) * scale_, (part.top - originY) * scale_,
                   part.width() * scale_, part.height() * scale_};
        sdl_.UpdateWindowSurfaceRects(window, &r, 1);
    }

    // Wayland: into a buffer of ours, attached to SDL's surface.
    void PushShared(SDL_Window* window, const gdi::Surface& frame, Rect part, int originX,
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

    // The host window carries the caption of the active window, so the desktop can be
    // told apart in the host's task list.
    void SetTitle(const Scene& scene) {
        std::string caption;
        for (const auto& w : scene.windows) {
            if (w.active || caption.empty()) caption = w.caption;
            if (w.active) break;
        }
        std::string title = caption.empty() ? std::string("Windows") : Cp1252ToUtf8(caption);
        if (title != title_) {
            title_ = title;
            sdl_.SetWindowTitle(window_, title_.c_str());
        }
    }

    // ---- host mode: a host window for each top-level window

    // Where the desktop's top left lies on the host screen.
    int OriginX() const { return screen_.left + (screen_.width() - width_ * scale_) / 2; }
    int OriginY() const { return screen_.top + (screen_.height() - height_ * scale_) / 2; }

    // A host position on the screen for a desktop rectangle: never off it.
    SDL_Point Place(const Rect& r) const {
        int x = OriginX() + r.left * scale_, y = OriginY() + r.top * scale_;
        x = std::clamp(x, screen_.left, std::max(screen_.left, screen_.right - r.width() * scale_));
        y = std::clamp(y, screen_.top, std::max(screen_.top, screen_.bottom - r.height() * scale_));
        return {x, y};
    }

    // What a window shows on the host: its icon and title while minimised, unless the host
    // iconifies it.
    Rect ShownRect(const WindowView& w) const {
        if (w.minimized && !iconifyOnHost_) return w.rect.unite(w.iconTitle);
        return w.rect;
    }

    // Whether anything above window k of the scene (a window, the open menu) overlaps it
    // on the desktop.
    bool Overlapped(const Scene& scene, size_t k) const {
        const Rect mine = ShownRect(scene.windows[k]);
        auto meets = [&](const Rect& r) {
            return std::max(r.left, mine.left) < std::min(r.right, mine.right) &&
                   std::max(r.top, mine.top) < std::min(r.bottom, mine.bottom);
        };
        for (size_t j = k + 1; j < scene.windows.size(); ++j)
            if (meets(ShownRect(scene.windows[j]))) return true;
        return scene.menuOpen && meets(scene.menu.rect);
    }

    void PresentHosted(const Scene& scene, const gdi::Surface& frame, const SceneRenderer& render) {
        for (auto& [h, w] : hosts_) w->seen = false;
        HostWindow* active = nullptr;
        HostWindow* below = nullptr;  // the last ordinary window, for a box's transient hint
        bool created = false;
        for (size_t k = 0; k < scene.windows.size(); ++k) {
            const WindowView& view = scene.windows[k];
            HostWindow* w = Sync(view, below, created);
            if (!w) continue;
            w->seen = true;
            if (view.active) active = w;
            if (view.kind != WindowKind::MessageBox) below = w;
            // A host window shows its own window only: where another one lies over it on
            // the desktop, the window system may have put that one anywhere on the host.
            if (render && Overlapped(scene, k)) {
                Scene alone;
                alone.width = scene.width;
                alone.height = scene.height;
                alone.windows.push_back(view);
                if (!alone_ || alone_->width() != width_ || alone_->height() != height_)
                    alone_ = std::make_unique<gdi::Surface>(width_, height_);
                render(*alone_, alone);
                Push(w->window, *alone_, Clip(w->shown, width_, height_), w->shown.left,
                     w->shown.top);
                w->fresh = true;  // what it shows next is to be drawn whole again
                continue;
            }
            Rect part = w->fresh ? w->shown : Changed(w->shown);
            w->fresh = false;
            Push(w->window, frame, Clip(part, width_, height_), w->shown.left, w->shown.top);
        }
        // The active window on top, with the host's focus; also when the host gave the focus
        // to a window that cannot take it now (one under a message box).
        const uint16_t activeHwnd = active ? active->hwnd : 0;
        if (active && !active->iconic &&
            (activeHwnd != lastActive_ || (focus_ && focus_ != activeHwnd) || created)) {
            sdl_.RaiseWindow(active->window);
            acted_ = true;
            sdl_.SetWindowInputFocus(active->window);
            focus_ = activeHwnd;
        }
        lastActive_ = activeHwnd;
        // An open system menu reaches beyond its window (above an icon, below a caption), so
        // it is a host window of its own while it is open; its input goes by position.
        if (scene.menuOpen) {
            WindowView menu;
            menu.hwnd = kMenuHost;
            menu.kind = WindowKind::Other;
            menu.caption = "Menu";
            menu.rect = scene.menu.rect;
            if (HostWindow* w = Sync(menu, nullptr, created)) {
                w->seen = true;
                Rect part = w->fresh ? w->shown : Changed(w->shown);
                w->fresh = false;
                Push(w->window, frame, Clip(part, width_, height_), w->shown.left, w->shown.top);
                if (created) {
                    sdl_.RaiseWindow(w->window);
                    acted_ = true;
                }
            }
        }
        for (auto it = hosts_.begin(); it != hosts_.end();) {
            if (it->second->seen) {
                ++it;
                continue;
            }
            if (dragging_ == it->second.get()) EndDrag(false);
            Destroy(it->second->window);
            it = hosts_.erase(it);
        }
        // SDL_WaitEvent blocks only while some window of SDL's exists; with none it polls
        // every millisecond.  A desktop with nothing on it keeps a hidden one for that.
        if (hosts_.empty() && !waiter_)
            waiter_ = Make("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    }

    HostWindow* Sync(const WindowView& view, HostWindow* below, bool& created) {
        if (ShownRect(view).empty()) return nullptr;
        auto& slot = hosts_[view.hwnd];
        if (!slot) {
            auto w = std::make_unique<HostWindow>();
            w->hwnd = view.hwnd;
            w->scale = scale_;
            w->shown = ShownRect(view);
            const SDL_Point at = Place(w->shown);
            w->title = Title(view);
            w->window = Make(w->title.c_str(), at.x, at.y, w->shown.width() * scale_,
                             w->shown.height() * scale_, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
            if (!w->window) {
                hosts_.erase(view.hwnd);
                return nullptr;
            }
            w->id = sdl_.GetWindowID(w->window);
            // Known only once there is a window to ask through; a first window that starts
            // minimised is then given its whole size, for the host to iconify.
            if (!haveCheckedWm_) {
                CheckWindowManager(w->window);
                if (Rect shown = ShownRect(view);
                    shown.width() != w->shown.width() || shown.height() != w->shown.height()) {
                    w->shown = shown;
                    const SDL_Point place = Place(shown);
                    sdl_.SetWindowSize(w->window, shown.width() * scale_, shown.height() * scale_);
                    sdl_.SetWindowPosition(w->window, place.x, place.y);
                    acted_ = true;
                }
            }
            SetCaptionAreas(*w, view);
            if (windowManager_) sdl_.SetWindowHitTest(w->window, CaptionHitTest, w.get());
            SetIcon(*w, view);
            if (view.kind == WindowKind::MessageBox && below)
                sdl_.SetWindowModalFor(w->window, below->window);
            sdl_.ShowWindow(w->window);
            if (view.minimized && iconifyOnHost_) {
                sdl_.MinimizeWindow(w->window);
                w->iconic = true;
            }
            slot = std::move(w);
            created = true;
            return slot.get();
        }
        const Rect shown = ShownRect(view);
        const bool iconify = view.minimized && iconifyOnHost_;
        HostWindow& w = *slot;
        SetCaptionAreas(w, view);
        if (shown.width() != w.shown.width() || shown.height() != w.shown.height()) {
            sdl_.SetWindowSize(w.window, shown.width() * scale_, shown.height() * scale_);
            w.fresh = true;
            acted_ = true;
        }
        if (shown.left != w.shown.left || shown.top != w.shown.top) {
            const SDL_Point at = Place(shown);
            sdl_.SetWindowPosition(w.window, at.x, at.y);
            w.fresh = true;  // the pixels now show another part of the desktop
            acted_ = true;
        }
        w.shown = shown;
        if (std::string title = Title(view); title != w.title) {
            w.title = title;
            sdl_.SetWindowTitle(w.window, w.title.c_str());
        }
        SetIcon(w, view);
        if (iconify && !w.iconic) {
            w.iconic = true;
            sdl_.MinimizeWindow(w.window);
            acted_ = true;
        } else if (!view.minimized && w.iconic) {
            w.iconic = false;
            sdl_.RestoreWindow(w.window);
            acted_ = true;
        }
        return &w;
    }

    static std::string Title(const WindowView& view) {
        return view.caption.empty() ? std::string("Windows") : Cp1252ToUtf8(view.caption);
    }

    void SetCaptionAreas(HostWindow& w, const WindowView& view) {
        w.captionBar = view.minimized ? Rect{} : view.captionBar;
        w.sysMenuBox = view.sysMenuBox;
        w.minimizeBox = view.minimizeBox;
    }

    // The class icon as the host window's icon; its mask is found by drawing it on black and
    // on white: what differs is where the desktop shows through.
    void SetIcon(HostWindow& w, const WindowView& view) {
        if (view.icon.empty() || view.icon.data() == w.iconImage) return;
        w.iconImage = view.icon.data();
        constexpr int kSize = 32;
        gdi::Surface onBlack(kSize, kSize, 0x000000), onWhite(kSize, kSize, 0xFFFFFF);
        if (!gdi::DrawIcon(onBlack, 0, 0, view.icon) || !gdi::DrawIcon(onWhite, 0, 0, view.icon))
            return;
        iconPixels_.assign(size_t(kSize * kSize), 0);
        for (size_t k = 0; k < iconPixels_.size(); ++k) {
            const uint32_t a = onBlack.pixels()[k], b = onWhite.pixels()[k];
            iconPixels_[k] = a == b ? (0xFF000000u | a) : 0;
        }
        if (icon_) sdl_.FreeSurface(icon_);
        icon_ = sdl_.CreateRGBSurfaceWithFormatFrom(iconPixels_.data(), kSize, kSize, 32, kSize * 4,
                                                    SDL_PIXELFORMAT_ARGB8888);
        if (icon_) sdl_.SetWindowIcon(w.window, icon_);
    }

    // A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).  With
    // one, the host drags and iconifies our windows; without one, we do both ourselves.
    void CheckWindowManager(SDL_Window* window) {
        haveCheckedWm_ = true;
        if (wayland_) {
            // The compositor places the windows and drags them (the hit test asks it to);
            // a client learns neither where they are nor when one is restored, so positions
            // on the desktop stay ours and a minimised window shows its icon itself.
            windowManager_ = true;
            iconifyOnHost_ = false;
            return;
        }
        windowManager_ = haveX_ && x11::WindowManagerRunning(window);
        iconifyOnHost_ = windowManager_;
    }

    HostWindow* ByWindowId(Uint32 id) {
        for (auto& [h, w] : hosts_)
            if (w->id == id) return w.get();
        return nullptr;
    }

    // ---- the drag with no window manager: the caption follows the pointer

    void BeginDrag(HostWindow& w) {
        dragging_ = &w;
        sdl_.GetGlobalMouseState(&dragStartX_, &dragStartY_);
        sdl_.GetWindowPosition(w.window, &dragWindowX_, &dragWindowY_);
        sdl_.CaptureMouse(SDL_TRUE);
    }

    std::optional<Event> EndDrag(bool report) {
        HostWindow* w = dragging_;
        dragging_ = nullptr;
        sdl_.CaptureMouse(SDL_FALSE);
        if (!report || !w) return std::nullopt;
        FollowDrag(w);
        return MovedTo(*w);
    }

    void FollowDrag(HostWindow* w) {
        int x = 0, y = 0;
        sdl_.GetGlobalMouseState(&x, &y);
        sdl_.SetWindowPosition(w->window, dragWindowX_ + x - dragStartX_,
                               dragWindowY_ + y - dragStartY_);
        acted_ = true;
        AnswerOwnActions();
    }

    // Asks the X server to answer what we have just requested of our host windows, and
    // marks the place in the queue after which its exposures are no longer our doing.
    void AnswerOwnActions() {
        if (!acted_) return;
        acted_ = false;
        if (!haveX_ || wayland_) return;
        SDL_Window* any = waiter_;
        if (!any && !hosts_.empty()) any = hosts_.begin()->second->window;
        if (!any || !x11::AnswerRequests(any)) return;
        // A window manager does its part of our requests (a frame put away, a window given
        // back the focus) after the server has answered them: its own answer comes last.
        if (windowManager_) {
            if (!asker_) asker_ = Make("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
            acted_ = false;
            if (asker_ && x11::AskWindowManager(asker_)) ++asked_;
            return;
        }
        SDL_Event ev{};
        ev.type = kAnsweredEvent;
        ev.user.code = int(++asked_);
        sdl_.PushEvent(&ev);
    }

    // The desktop place the host window is at now, as an event when it is a new one.
    std::optional<Event> MovedTo(HostWindow& w) {
        if (wayland_) return std::nullopt;
        int x = 0, y = 0;
        sdl_.GetWindowPosition(w.window, &x, &y);
        const int left = base::FloorDiv(x - OriginX(), scale_),
                  top = base::FloorDiv(y - OriginY(), scale_);
        if (left == w.shown.left && top == w.shown.top) return std::nullopt;
        if (w.iconic || (w.captionBar.right <= w.captionBar.left)) return std::nullopt;
        const int dx = left - w.shown.left, dy = top - w.shown.top;
        w.shown = {left, top, w.shown.right + dx, w.shown.bottom + dy};
        Event e;
        e.type = Event::Type::Moved;
        e.hwnd = w.hwnd;
        e.x = left;
        e.y = top;
        return e;
    }

    // ---- input

    static Event Simple(Event::Type type, uint16_t hwnd = 0) {
        Event e;
        e.type = type;
        e.hwnd = hwnd;
        return e;
    }

    Event Mouse(Event::Type type, Uint32 windowId, int x, int y) {
        Event e;
        e.type = type;
        if (!host_) {
            e.x = std::clamp(x / scale_, 0, width_ - 1);
            e.y = std::clamp(y / scale_, 0, height_ - 1);
            return e;
        }
        HostWindow* w = ByWindowId(windowId);
        if (!w) w = dragging_;
        if (!w) {
            e.x = e.y = -1;
            return e;
        }
        e.hwnd = w->hwnd;
        e.x = w->shown.left +
              std::clamp(base::FloorDiv(x, scale_), -w->shown.width(), 2 * w->shown.width());
        e.y = w->shown.top +
              std::clamp(base::FloorDiv(y, scale_), -w->shown.height(), 2 * w->shown.height());
        return e;
    }

    std::optional<Event> Translate(const SDL_Event& ev) {
        // The window manager holds the pointer while it moves a window for us; input again
        // means the move is over and every exposure of it has come.
        if (movingOnHost_ &&
            (ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONDOWN ||
             ev.type == SDL_MOUSEBUTTONUP || ev.type == SDL_MOUSEWHEEL || ev.type == SDL_KEYDOWN))
            movingOnHost_ = false;
        switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN: {
            if (ev.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            // SDL counts clicks: the second press of a double click is the double click.
            const bool dbl = ev.button.clicks >= 2 && ev.button.clicks % 2 == 0;
            Event e = Mouse(dbl ? Event::Type::DoubleClick : Event::Type::MouseDown,
                            ev.button.windowID, ev.button.x, ev.button.y);
            // The host window itself is dragged here, so the window system is only told that
            // the window was clicked: its own Move from the caption would follow the same
            // pointer a second time.
            if (host_ && !windowManager_)
                if (HostWindow* w = ByWindowId(ev.button.windowID);
                    w && !dbl && OnCaption(*w, e.x, e.y)) {
                    BeginDrag(*w);
                    return Simple(Event::Type::Activate, w->hwnd);
                }
            return e;
        }
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            if (dragging_) return EndDrag(true);
            return Mouse(Event::Type::MouseUp, ev.button.windowID, ev.button.x, ev.button.y);
        case SDL_MOUSEMOTION:
            if (dragging_) {
                FollowDrag(dragging_);
                return std::nullopt;
            }
            return Mouse(Event::Type::MouseMove, ev.motion.windowID, ev.motion.x, ev.motion.y);
        case SDL_MOUSEWHEEL: {
            if (ev.wheel.y == 0) return std::nullopt;
            Event e = Mouse(Event::Type::Wheel, ev.wheel.windowID, ev.wheel.mouseX,
                            ev.wheel.mouseY);
            e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            return e;
        }
        case SDL_KEYDOWN: {
            uint16_t vk = VirtualKey(ev.key.keysym.sym);
            if (!vk) return std::nullopt;
            Event e;
            e.type = Event::Type::Key;
            e.key.vk = vk;
            e.key.shift = ev.key.keysym.mod & KMOD_SHIFT;
            e.key.ctrl = ev.key.keysym.mod & KMOD_CTRL;
            e.key.alt = ev.key.keysym.mod & KMOD_ALT;
            return e;
        }
        case SDL_WINDOWEVENT: return WindowEvent(ev.window);
        case SDL_QUIT:
            // With no signal handlers of SDL's and no quit on the last close, a quit is SDL
            // telling us its display connection broke (a Wayland compositor that went away).
            MarkDisplayLost();
            return Event{};
        case kSignalEvent:
            return SignalEvent(ev.user.code == 1 ? SessionSignal::Interrupt : SessionSignal::End);
        case kAccessibilityEvent: return a11y::TakeInput();
        case SDL_SYSWMEVENT:
            if (asker_ && x11::IsWindowManagersAnswer(ev.syswm.msg, asker_)) ++answered_;
            return std::nullopt;
        case kAnsweredEvent: answered_ = Uint32(ev.user.code); return std::nullopt;
        default: return std::nullopt;
        }
    }

    std::optional<Event> WindowEvent(const SDL_WindowEvent& ev) {
        if (!host_) {
            switch (ev.event) {
            case SDL_WINDOWEVENT_EXPOSED:
                if (frame_) Push(window_, *frame_, {0, 0, width_, height_}, 0, 0);
                // The first exposure is the window appearing, which the window system has
                // already painted for; only a later one uncovers anything.
                if (!exposedOnce_) {
                    exposedOnce_ = true;
                    return std::nullopt;
                }
                return Simple(Event::Type::Expose);
            case SDL_WINDOWEVENT_CLOSE: return Simple(Event::Type::Close);
            default: return std::nullopt;
            }
        }
        HostWindow* w = ByWindowId(ev.windowID);
        if (!w) return std::nullopt;
        switch (ev.event) {
        case SDL_WINDOWEVENT_SHOWN: w->appearing = true; return std::nullopt;
        case SDL_WINDOWEVENT_EXPOSED:
            // The pixels are kept here, so the host's exposures are answered without asking
            // the program.  Only an exposure none of our own requests can have caused is an
            // uncover: what our windows uncover among themselves, and a window appearing,
            // the window system paints already, and a second paint would be a spurious one.
            if (frame_)
                Push(w->window, *frame_, Clip(w->shown, width_, height_), w->shown.left,
                     w->shown.top);
            if (w->appearing) {
                w->appearing = false;
                return std::nullopt;
            }
            // Under a compositor the host keeps the pixels, so nothing it exposes was lost.
            if (wayland_ || acted_ || movingOnHost_ || answered_ != asked_) return std::nullopt;
            return Simple(Event::Type::Expose, w->hwnd);
        case SDL_WINDOWEVENT_CLOSE: return Simple(Event::Type::Close, w->hwnd);
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focus_ = w->hwnd;
            return Simple(Event::Type::Activate, w->hwnd);
        case SDL_WINDOWEVENT_HIT_TEST:
            movingOnHost_ = true;  // we asked the window manager to move it
            return Simple(Event::Type::Activate, w->hwnd);
        case SDL_WINDOWEVENT_MOVED:
            if (dragging_ == w) return std::nullopt;
            return MovedTo(*w);
        case SDL_WINDOWEVENT_RESTORED:
            if (!w->iconic) return std::nullopt;
            w->iconic = false;
            return Simple(Event::Type::Restore, w->hwnd);
        case SDL_WINDOWEVENT_MINIMIZED:
            // A task bar's own minimise: the window's minimise box, as far as it has one.
            if (w->iconic || !iconifyOnHost_) return std::nullopt;
            w->iconic = true;
            return Simple(Event::Type::Minimize, w->hwnd);
        default: return std::nullopt;
        }
    }

    SdlApi sdl_;
    bool haveX_, wayland_;
    int scale_;
    bool host_;
    int width_ = base::kDesktop.width(), height_ = base::kDesktop.height();
    Rect screen_;
    std::unique_ptr<gdi::Surface> frame_;        // the frame last pushed
    std::unique_ptr<gdi::Surface> alone_;        // one window drawn on its own
    std::vector<uint64_t> rows_, previousRows_;  // its rows' hashes, and the frame's before
    // window mode
    SDL_Window* window_ = nullptr;
    bool shown_ = false, exposedOnce_ = false;
    std::string title_;
    // host mode
    std::map<uint16_t, std::unique_ptr<HostWindow>> hosts_;
    bool haveCheckedWm_ = false, windowManager_ = false, iconifyOnHost_ = false;
    uint16_t lastActive_ = 0, focus_ = 0;
    HostWindow* dragging_ = nullptr;
    int dragStartX_ = 0, dragStartY_ = 0, dragWindowX_ = 0, dragWindowY_ = 0;
    SDL_Surface* icon_ = nullptr;
    std::vector<uint32_t> iconPixels_;
    SDL_Window* waiter_ = nullptr;
    // Our requests on host windows since the last answer asked for, and the answers: an
    // exposure that comes while one is outstanding may be our own doing.
    bool acted_ = false;
    Uint32 asked_ = 0, answered_ = 0;
    SDL_Window* asker_ = nullptr;  // never shown: what the window manager is asked about
    bool movingOnHost_ = false;    // a caption drag the window manager does for us
    std::map<SDL_Window*, std::unique_ptr<wayland::Painter>> painters_;  // Wayland only
    // what the environment holds for SDL until the first window is made
    std::unique_ptr<EmptyCompose> untilFirstWindow_;
    // signals
    int stop_ = -1;
    std::thread watcher_;
};

// SDL and the libraries under it print to stderr as they start (a missing runtime folder,
// a display they cannot reach); none of it is for the user of this program.
template <typename F>
auto Quietly(F&& f) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    auto result = f();
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    return result;
}

bool HostModeFromEnvironment() {
    const char* mode = std::getenv("WIN31_DESKTOP");
    if (!mode || !*mode || strcasecmp(mode, "host") == 0) return true;
    if (strcasecmp(mode, "window") == 0) return false;
    base::Diagnose("unknown WIN31_DESKTOP '%s'; using host", mode);
    return true;
}

bool StartSdl(const SdlApi& sdl, const std::string& drivers) {
    sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    return Quietly([&] {
               // One name for the X11 class, the Wayland app id and the desktop entry, so a dock
               // groups our windows under the entry's icon.  SDL reads both names from the
               // environment as its video driver starts, never as a hint; they are ours only
               // while it starts, so a program we start later sees the environment the user gave.
               ScopedEnvironment env({{"SDL_VIDEO_X11_WMCLASS", WIN31_APP_ID},
                                      {"SDL_VIDEO_WAYLAND_WMCLASS", WIN31_APP_ID}});
               return sdl.Init(SDL_INIT_VIDEO);
           }) == 0;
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
            if (Quietly([] { return wayland::CompositorSeat(); }) == wayland::Seat::Missing)
                continue;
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

}  // namespace

std::unique_ptr<Presenter> MakeSdlPresenter(int scale) {
    // Before SDL starts a thread of its own, so that none of them takes the signals.
    InstallSessionSignals();
    SdlApi sdl;
    if (!sdl.Load()) return nullptr;
    sdl.LogSetOutputFunction(DiscardSdlLog, nullptr);
    // Signals belong to the platform (SessionSignalFd); SDL's would turn SIGINT and SIGTERM
    // into a quit that looks like the window's close button.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A dialog on the screen is no reason to keep the screen saver away.
    sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The first click on an inactive window activates it and is a click, as on Windows.
    sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A graphical display means X11 or Wayland: when neither answers, SDL would settle for a
    // console or off-screen driver the user never sees, and the terminal is the better choice.
    // An SDL_VIDEODRIVER the user set is theirs to keep.
    const char* userDrivers = std::getenv("SDL_VIDEODRIVER");
    const bool chosenByUser = userDrivers != nullptr;
    auto composeFile = EmptyComposeTable();
    if (!StartVideo(sdl, chosenByUser ? userDrivers : "x11,wayland")) return nullptr;
    const char* driver = sdl.GetCurrentVideoDriver();
    if (!chosenByUser &&
        (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
        sdl.Quit();
        return nullptr;
    }
    const bool haveX = driver && std::strcmp(driver, "x11") == 0 &&
                       x11::OnBrokenConnection(DisplayLost);

    const int fits = ScaleThatFits(sdl);
    if (scale <= 0) scale = fits;
    if (scale > fits) {
        base::Diagnose("WIN31_SCALE %d does not fit the screen; using %d", scale, fits);
        scale = fits;
    }
    auto presenter = std::make_unique<SdlPresenter>(
        sdl, haveX, driver && std::strcmp(driver, "wayland") == 0, scale, HostModeFromEnvironment(),
        std::move(composeFile));
    if (!presenter->Open()) return nullptr;  // its destructor quits SDL again
    return presenter;
}

}  // namespace win31::display
