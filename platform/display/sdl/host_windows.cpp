// Host mode: a host window for each top-level window of the scene, made, placed, titled and
// iconified as the scene says, and where its caption drag starts.
#include "sdl/host_windows.h"

#include <algorithm>

#include "base/cp1252.h"
#include "sdl/blit.h"
#include "sdl/presenter.h"
#include "sdl/x11.h"

namespace win31::display::sdl {

bool OnCaption(const HostWindow& w, int x, int y) {
    return w.captionBar.contains(x, y) && !w.sysMenuBox.contains(x, y) &&
           !w.minimizeBox.contains(x, y);
}

SDL_HitTestResult CaptionHitTest(SDL_Window*, const SDL_Point* at, void* data) {
    const auto* w = static_cast<const HostWindow*>(data);
    return OnCaption(*w, w->shown.left + at->x / w->scale, w->shown.top + at->y / w->scale)
               ? SDL_HITTEST_DRAGGABLE
               : SDL_HITTEST_NORMAL;
}

SDL_Point SdlPresenter::Place(const Rect& r) const {
    int x = OriginX() + r.left * scale_, y = OriginY() + r.top * scale_;
    x = std::clamp(x, screen_.left, std::max(screen_.left, screen_.right - r.width() * scale_));
    y = std::clamp(y, screen_.top, std::max(screen_.top, screen_.bottom - r.height() * scale_));
    return {x, y};
}

Rect SdlPresenter::ShownRect(const WindowView& w) const {
    if (w.minimized && !iconifyOnHost_) return w.rect.unite(w.iconTitle);
    return w.rect;
}

bool SdlPresenter::Overlapped(const Scene& scene, size_t k) const {
    const Rect mine = ShownRect(scene.windows[k]);
    auto meets = [&](const Rect& r) {
        return std::max(r.left, mine.left) < std::min(r.right, mine.right) &&
               std::max(r.top, mine.top) < std::min(r.bottom, mine.bottom);
    };
    for (size_t j = k + 1; j < scene.windows.size(); ++j)
        if (meets(ShownRect(scene.windows[j]))) return true;
    return scene.menuOpen && meets(scene.menu.rect);
}

void SdlPresenter::PresentHosted(const Scene& scene, const gdi::Surface& frame,
                                 const SceneRenderer& render) {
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
            Push(w->window, *alone_, Clip(w->shown, width_, height_), w->shown.left, w->shown.top);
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

HostWindow* SdlPresenter::Sync(const WindowView& view, HostWindow* below, bool& created) {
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

std::string SdlPresenter::Title(const WindowView& view) {
    return view.caption.empty() ? std::string("Windows") : base::Cp1252ToUtf8(view.caption);
}

void SdlPresenter::SetCaptionAreas(HostWindow& w, const WindowView& view) {
    w.captionBar = view.minimized ? Rect{} : view.captionBar;
    w.sysMenuBox = view.sysMenuBox;
    w.minimizeBox = view.minimizeBox;
}

void SdlPresenter::SetIcon(HostWindow& w, const WindowView& view) {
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

void SdlPresenter::CheckWindowManager(SDL_Window* window) {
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

HostWindow* SdlPresenter::ByWindowId(Uint32 id) {
    for (auto& [h, w] : hosts_)
        if (w->id == id) return w.get();
    return nullptr;
}

void SdlPresenter::AnswerOwnActions() {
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

std::optional<Event> SdlPresenter::MovedTo(HostWindow& w) {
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

}  // namespace win31::display::sdl
