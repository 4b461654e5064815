// The SDL2 presenter's class, for its rooms: the start-up, the signal watcher and the window
// mode (presenter.cpp), the host windows (host_windows.cpp) and the input with the drag
// (input.cpp).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/display.h"
#include "gdi/gdi.h"
#include "private/presenters.h"
#include "sdl/host_windows.h"
#include "sdl/library.h"
#include "sdl/wayland.h"

namespace win31::display::sdl {

constexpr Uint32 kSignalEvent = SDL_USEREVENT;
constexpr Uint32 kAccessibilityEvent = SDL_USEREVENT + 1;  // the bridge posted input
// Queued after everything the X server sent in answer to our own requests on host windows.
constexpr Uint32 kAnsweredEvent = SDL_USEREVENT + 2;
// Window handles are never 0, so 0 names the open system menu's host window.
constexpr uint16_t kMenuHost = 0;

class EmptyCompose;

class SdlPresenter final : public PixelPresenter {
public:
    // `usable`: the screen less the desktop's panels, when the start has asked already.
    SdlPresenter(SdlApi sdl, bool haveX, bool wayland, int scale, bool hostMode,
                 std::unique_ptr<EmptyCompose> untilFirstWindow,
                 std::optional<SDL_Rect> usable = std::nullopt);
    ~SdlPresenter() override;
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    bool Open();
    std::string_view Name() const override { return "sdl"; }

    Event WaitEvent() override;
    void Present(const Scene& scene, const SceneRenderer& render) override;
    void PresentDrawn(const Scene& scene, gdi::Surface drawn, const SceneRenderer& render) override;
    Rect Changed(const Rect& area) const;

private:
    // The frame's size follows the scene's; a new size drops the frame.
    void FitTo(const Scene& scene);
    // frame_ drawn: onto the host's screen.
    void Show(const Scene& scene, const SceneRenderer& render);

    // Whether pixels can reach the screen, asked before anything is shown.  On Wayland the
    // hidden window that keeps SDL_WaitEvent blocking is made now and asked.
    bool CanDraw();
    wayland::Painter* PainterOf(SDL_Window* window);
    SDL_Window* Make(const char* title, int x, int y, int w, int h, Uint32 flags);
    // The window's surface, its shared memory kept from other users.
    SDL_Surface* Surface(SDL_Window* window);
    void Destroy(SDL_Window* window);

    // ---- signals: a thread that turns them into SDL events, which SDL_WaitEvent wakes for

    bool StartWatcher();
    void StopWatcher();

    // ---- window mode: the whole desktop in one host window

    void PresentWhole(const Scene& scene, const gdi::Surface& frame);
    void Push(SDL_Window* window, const gdi::Surface& frame, const Rect& part, int originX,
              int originY);

    // Wayland: into a buffer of ours, attached to SDL's surface.
    void PushShared(SDL_Window* window, const gdi::Surface& frame, Rect part, int originX,
                    int originY);

    // The host window carries the caption of the active window, so the desktop can be
    // told apart in the host's task list.
    void SetTitle(const Scene& scene);

    // ---- host mode: a host window for each top-level window

    // Where the desktop's top left lies on the host screen.
    int OriginX() const { return screen_.left + (screen_.width() - width_ * scale_) / 2; }
    int OriginY() const { return screen_.top + (screen_.height() - height_ * scale_) / 2; }

    // A host position on the screen for a desktop rectangle: never off it.
    SDL_Point Place(const Rect& r) const;

    // What a window shows on the host: its icon and title while minimised, unless the host
    // iconifies it.
    Rect ShownRect(const WindowView& w) const;

    // Whether anything above window k of the scene (a window, the open menu) overlaps it
    // on the desktop.
    bool Overlapped(const Scene& scene, size_t k) const;
    void PresentHosted(const Scene& scene, const gdi::Surface& frame, const SceneRenderer& render);
    HostWindow* Sync(const WindowView& view, HostWindow* below, bool& created);
    static std::string Title(const WindowView& view);
    void SetCaptionAreas(HostWindow& w, const WindowView& view);

    // The class icon as the host window's icon; its mask is found by drawing it on black and
    // on white: what differs is where the desktop shows through.
    void SetIcon(HostWindow& w, const WindowView& view);

    // A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).  With
    // one, the host drags and iconifies our windows; without one, we do both ourselves.
    void CheckWindowManager(SDL_Window* window);
    HostWindow* ByWindowId(Uint32 id);

    // ---- the drag with no window manager: the caption follows the pointer

    void BeginDrag(HostWindow& w);
    std::optional<Event> EndDrag(bool report);
    void FollowDrag(HostWindow* w);

    // Asks the X server to answer what we have just requested of our host windows, and
    // marks the place in the queue after which its exposures are no longer our doing.
    void AnswerOwnActions();

    // The desktop place the host window is at now, as an event when it is a new one.
    std::optional<Event> MovedTo(HostWindow& w);

    // ---- input

    static Event Simple(Event::Type type, uint16_t hwnd = 0);
    Event Mouse(Event::Type type, Uint32 windowId, int x, int y);
    std::optional<Event> Translate(const SDL_Event& ev);
    std::optional<Event> WindowEvent(const SDL_WindowEvent& ev);

    SdlApi sdl_;
    bool haveX_, wayland_;
    int scale_;
    bool host_;
    int width_ = base::kDesktop.width(), height_ = base::kDesktop.height();
    Rect screen_;
    std::optional<SDL_Rect> usable_;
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
    // The X11 surface each window had when its shared memory was last narrowed.
    struct SurfaceSeen {
        const void* surface = nullptr;
        const void* pixels = nullptr;
        int width = 0, height = 0;
        bool operator==(const SurfaceSeen&) const = default;
    };
    std::map<SDL_Window*, SurfaceSeen> surfacesSeen_;
    // what the environment holds for SDL until the first window is made
    std::unique_ptr<EmptyCompose> untilFirstWindow_;
    // signals
    int stop_ = -1;
    std::thread watcher_;
};

}  // namespace win31::display::sdl
