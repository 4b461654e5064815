// The SDL2 presenter: the desktop in a real window, integer-scaled, with the mouse and the
// keys of the dialog interface.
//
// SDL2 is compiled against but never linked: the library is opened with dlopen when this
// presenter is chosen and every function is taken with dlsym, so a headless or terminal
// start never maps it, and a machine without SDL2 falls back instead of failing to start.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "display/display.h"
#include "private/presenters.h"
#include "gdi/gdi.h"

namespace win31::display {
namespace {

struct SdlApi {
    decltype(&SDL_Init) Init = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_ShowWindow) ShowWindow = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_SetWindowSize) SetWindowSize = nullptr;
    decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
    decltype(&SDL_CreateTexture) CreateTexture = nullptr;
    decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
    decltype(&SDL_RenderClear) RenderClear = nullptr;
    decltype(&SDL_RenderCopy) RenderCopy = nullptr;
    decltype(&SDL_RenderPresent) RenderPresent = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;

    // The library stays mapped for the life of the process once opened: SDL leaves
    // handlers and threads behind that must not outlive their code.
    bool Load() {
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool ok = true;
        auto take = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn != nullptr;
        };
        take(Init, "SDL_Init");
        take(Quit, "SDL_Quit");
        take(SetHint, "SDL_SetHint");
        take(GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
        take(CreateWindow, "SDL_CreateWindow");
        take(DestroyWindow, "SDL_DestroyWindow");
        take(ShowWindow, "SDL_ShowWindow");
        take(SetWindowTitle, "SDL_SetWindowTitle");
        take(SetWindowSize, "SDL_SetWindowSize");
        take(CreateRenderer, "SDL_CreateRenderer");
        take(DestroyRenderer, "SDL_DestroyRenderer");
        take(CreateTexture, "SDL_CreateTexture");
        take(DestroyTexture, "SDL_DestroyTexture");
        take(UpdateTexture, "SDL_UpdateTexture");
        take(RenderClear, "SDL_RenderClear");
        take(RenderCopy, "SDL_RenderCopy");
        take(RenderPresent, "SDL_RenderPresent");
        take(WaitEventTimeout, "SDL_WaitEventTimeout");
        take(GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
        return ok;
    }
};

constexpr int kDesktopWidth = 640, kDesktopHeight = 480;
constexpr int kWaitSliceMs = 100;   // how late a SIGTERM may be noticed

// The largest integer scale at which the desktop fits in 90% of the usable screen.
int ScaleForScreen(const SdlApi& sdl) {
    SDL_Rect usable{};
    if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int byWidth = int(usable.w * 0.9) / kDesktopWidth;
    int byHeight = int(usable.h * 0.9) / kDesktopHeight;
    return std::max(1, std::min(byWidth, byHeight));
}

int ScaleFromEnvironment() {
    const char* text = std::getenv("WIN31_SCALE");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 1 && value <= 16) ? int(value) : 0;
}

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

class SdlPresenter final : public Presenter {
public:
    SdlPresenter(SdlApi sdl, int scale) : sdl_(sdl), scale_(scale) {}
    ~SdlPresenter() override {
        if (texture_) sdl_.DestroyTexture(texture_);
        if (renderer_) sdl_.DestroyRenderer(renderer_);
        if (window_) sdl_.DestroyWindow(window_);
        sdl_.Quit();
    }
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    bool Open() {
        window_ = sdl_.CreateWindow("Windows", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width_ * scale_, height_ * scale_, SDL_WINDOW_HIDDEN);
        if (!window_) return false;
        renderer_ = sdl_.CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        return renderer_ && MakeTexture();
    }

    std::string_view Name() const override { return "sdl"; }

    Event WaitEvent() override {
        for (;;) {
            if (EndSessionRequested()) return Event{};
            SDL_Event ev;
            if (!sdl_.WaitEventTimeout(&ev, kWaitSliceMs)) continue;
            if (auto out = Translate(ev)) return *out;
        }
    }

    void Present(const Scene& scene, const SceneRenderer& render) override {
        if (scene.width != width_ || scene.height != height_) {
            width_ = std::max(1, scene.width);
            height_ = std::max(1, scene.height);
            sdl_.SetWindowSize(window_, width_ * scale_, height_ * scale_);
            if (!MakeTexture()) return;
        }
        gdi::Surface surface(width_, height_);
        if (render) render(surface);
        sdl_.UpdateTexture(texture_, nullptr, surface.pixels().data(), width_ * 4);
        SetTitle(scene);
        if (!shown_) {
            sdl_.ShowWindow(window_);
            shown_ = true;
        }
        Redraw();
    }

private:
    bool MakeTexture() {
        if (texture_) sdl_.DestroyTexture(texture_);
        // 0x00RRGGBB words, as the surface holds them.
        texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, width_, height_);
        return texture_ != nullptr;
    }

    void Redraw() {
        sdl_.RenderClear(renderer_);
        sdl_.RenderCopy(renderer_, texture_, nullptr, nullptr);
        sdl_.RenderPresent(renderer_);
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

    static Event Simple(Event::Type type) {
        Event e;
        e.type = type;
        return e;
    }

    Event Mouse(Event::Type type, int x, int y) const {
        Event e;
        e.type = type;
        e.x = std::clamp(x / scale_, 0, width_ - 1);
        e.y = std::clamp(y / scale_, 0, height_ - 1);
        return e;
    }

    std::optional<Event> Translate(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            // SDL counts clicks: the second press of a double click is the double click.
            return Mouse(ev.button.clicks >= 2 && ev.button.clicks % 2 == 0 ? Event::Type::DoubleClick
                                                                           : Event::Type::MouseDown,
                         ev.button.x, ev.button.y);
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            return Mouse(Event::Type::MouseUp, ev.button.x, ev.button.y);
        case SDL_MOUSEMOTION:
            return Mouse(Event::Type::MouseMove, ev.motion.x, ev.motion.y);
        case SDL_MOUSEWHEEL: {
            if (ev.wheel.y == 0) return std::nullopt;
            Event e = Mouse(Event::Type::Wheel, ev.wheel.mouseX, ev.wheel.mouseY);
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
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_EXPOSED:
                Redraw();
                // The first exposure is the window appearing, which the window system has
                // already painted for; only a later one uncovers anything.
                if (!exposedOnce_) {
                    exposedOnce_ = true;
                    return std::nullopt;
                }
                return Simple(Event::Type::Expose);
            case SDL_WINDOWEVENT_CLOSE:
                closeSent_ = true;
                return Simple(Event::Type::Close);
            default: return std::nullopt;
            }
        case SDL_QUIT:
            // Follows the close of the last window; a quit without one is the host asking
            // the window to go all the same.
            if (closeSent_) {
                closeSent_ = false;
                return std::nullopt;
            }
            return Simple(Event::Type::Close);
        default: return std::nullopt;
        }
    }

    SdlApi sdl_;
    int scale_;
    int width_ = kDesktopWidth, height_ = kDesktopHeight;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool shown_ = false, exposedOnce_ = false, closeSent_ = false;
    std::string title_;
};

}  // namespace

std::unique_ptr<Presenter> MakeSdlPresenter(int scale) {
    SdlApi sdl;
    if (!sdl.Load()) return nullptr;
    // SIGTERM is the end of the session, which the platform's own handler reports; SDL's
    // would turn it into a quit event that looks like the window's close button.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // A graphical display means X11 or Wayland: when neither answers, SDL would settle for a
    // console or off-screen driver the user never sees, and the terminal is the better choice.
    // An SDL_VIDEODRIVER the user set is theirs to keep.
    const bool chosenByUser = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!chosenByUser) sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (sdl.Init(SDL_INIT_VIDEO) != 0) return nullptr;
    const char* driver = sdl.GetCurrentVideoDriver();
    if (!chosenByUser && (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
        sdl.Quit();
        return nullptr;
    }
    if (scale <= 0) scale = ScaleFromEnvironment();
    if (scale <= 0) scale = ScaleForScreen(sdl);
    auto presenter = std::make_unique<SdlPresenter>(sdl, scale);
    if (!presenter->Open()) return nullptr;   // its destructor quits SDL again
    InstallSessionSignals();
    return presenter;
}

}  // namespace win31::display
