// The host's input as the window system's events: the mouse in desktop pixels, the keys as
// virtual keys, the host window events, and the caption drag we do with no window manager.
#include "sdl/input.h"

#include <windows.h>

#include <algorithm>

#include "a11y/a11y.h"
#include "sdl/blit.h"
#include "sdl/presenter.h"
#include "sdl/x11.h"

namespace win31::display::sdl {

uint16_t VirtualKey(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_F4: return VK_F4;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    default: break;
    }
    if (sym >= SDLK_a && sym <= SDLK_z) return uint16_t('A' + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return uint16_t('0' + (sym - SDLK_0));
    return 0;
}

void SdlPresenter::BeginDrag(HostWindow& w) {
    dragging_ = &w;
    sdl_.GetGlobalMouseState(&dragStartX_, &dragStartY_);
    sdl_.GetWindowPosition(w.window, &dragWindowX_, &dragWindowY_);
    sdl_.CaptureMouse(SDL_TRUE);
}

std::optional<Event> SdlPresenter::EndDrag(bool report) {
    HostWindow* w = dragging_;
    dragging_ = nullptr;
    sdl_.CaptureMouse(SDL_FALSE);
    if (!report || !w) return std::nullopt;
    FollowDrag(w);
    return MovedTo(*w);
}

void SdlPresenter::FollowDrag(HostWindow* w) {
    int x = 0, y = 0;
    sdl_.GetGlobalMouseState(&x, &y);
    sdl_.SetWindowPosition(w->window, dragWindowX_ + x - dragStartX_,
                           dragWindowY_ + y - dragStartY_);
    acted_ = true;
    AnswerOwnActions();
}

Event SdlPresenter::Simple(Event::Type type, uint16_t hwnd) {
    Event e;
    e.type = type;
    e.hwnd = hwnd;
    return e;
}

Event SdlPresenter::Mouse(Event::Type type, Uint32 windowId, int x, int y) {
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

std::optional<Event> SdlPresenter::Translate(const SDL_Event& ev) {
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
        Event e = Mouse(dbl ? Event::Type::DoubleClick : Event::Type::MouseDown, ev.button.windowID,
                        ev.button.x, ev.button.y);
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
        Event e = Mouse(Event::Type::Wheel, ev.wheel.windowID, ev.wheel.mouseX, ev.wheel.mouseY);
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

std::optional<Event> SdlPresenter::WindowEvent(const SDL_WindowEvent& ev) {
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
            Push(w->window, *frame_, Clip(w->shown, width_, height_), w->shown.left, w->shown.top);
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

}  // namespace win31::display::sdl
