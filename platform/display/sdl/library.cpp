// Opening SDL2 and taking the presenter's functions from it.
//
// SDL is linked with the sound libraries, ALSA's, PulseAudio's and libsamplerate, and under
// PulseAudio's come twenty more: half of the time SDL takes to load, for sound the platform
// never plays.  Placeholders under their sonames, whose functions answer 0, lie beside the
// program (sdl-no-sound/, made at build time from SDL's own list of what it takes from
// each); the loader gives a library asking for a soname the one already loaded under it,
// so SDL binds to them.  They are code of ours, held to the trust rule as any module is and
// loaded from the descriptor that was checked.  An SDL that asks them for something they
// lack does not load, and is loaded again without them.  (The folder is named for the
// sound libraries, the first to stand in.)
//
// SDL is linked too with the libraries of its video driver for the Linux console (GBM and
// DRM, and under GBM the Wayland server's and expat), a driver the presenter never starts
// unless the user names drivers in SDL_VIDEODRIVER: a thirtieth of the time to the first
// frame.  They stand in alike where the user named none.
//
// With PulseAudio's placeholder in place nothing SDL is linked with maps the session bus
// library, and SDL opens it itself as it starts, to join the bus for an input method the
// program has no use for (it takes no text): the library and the seven under it, and the
// bus's handshake, a tenth of the time to the first frame.  An empty library under the bus
// library's soname stands in while SDL starts; SDL finds none of its functions there, gives
// the bus up for the rest of the run and lets go of it, and so do we once SDL_Init has
// returned, so that the loader unmaps it and the accessibility bridge, later, maps the real
// one.
#include "sdl/library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/dynlib.h"
#include "base/terminal.h"
#include "host/host.h"

namespace win31::display::sdl {

namespace {

constexpr const char* kSdl = "libSDL2-2.0.so.0";
constexpr const char* kPlaceholderFolder = "sdl-no-sound";
constexpr const char* kSoundLibraries[] = {"libasound.so.2", "libpulse.so.0", "libsamplerate.so.0"};
// Both or neither: the real GBM library needs the real DRM library.
constexpr const char* kConsoleLibraries[] = {"libgbm.so.1", "libdrm.so.2"};
constexpr const char* kBusLibrary = "libdbus-1.so.3";

struct Placeholder {
    void* object;
    host::UniqueFd file;  // open while the object is mapped (host::MapCode)
};

std::vector<Placeholder>& Placeholders() {
    static auto* loaded = new std::vector<Placeholder>;
    return *loaded;
}

// Only while SDL_Init runs (on the thread that starts SDL, the only one that calls it).
Placeholder& BusPlaceholder() {
    static auto* loaded = new Placeholder{nullptr, {}};
    return *loaded;
}

std::optional<Placeholder> LoadPlaceholder(int folder, const std::string& folderPath,
                                           const char* name) {
    host::UniqueFd file = host::OpenRegular(folder, name, O_RDONLY);
    if (!file) return std::nullopt;
    if (auto why = host::WhyUntrusted(file.Get())) {
        base::Diagnose("not loading %s/%s: %s", folderPath.c_str(), name, why->c_str());
        return std::nullopt;
    }
    void* object = host::MapCode(file.Get(), RTLD_LAZY | RTLD_LOCAL);
    if (!object) return std::nullopt;
    return Placeholder{object, std::move(file)};
}

// Loads each of `names` that can be loaded or, with `allOrNone`, all of them or none; how
// many it loaded.
size_t LoadPlaceholders(int folder, const std::string& folderPath,
                        std::span<const char* const> names, bool allOrNone) {
    std::vector<Placeholder> loaded;
    for (const char* name : names) {
        if (auto p = LoadPlaceholder(folder, folderPath, name)) loaded.push_back(std::move(*p));
        else if (allOrNone) break;
    }
    if (allOrNone && loaded.size() != names.size()) {
        for (Placeholder& p : loaded) ::dlclose(p.object);
        return 0;
    }
    for (Placeholder& p : loaded) Placeholders().push_back(std::move(p));
    return loaded.size();
}

void LoadPlaceholders(bool consoleWanted) {
    const std::string folderPath = host::ProgramFolder() + "/" + kPlaceholderFolder;
    host::UniqueFd folder = host::OpenFolder(folderPath);
    if (!folder) return;  // a program of the tests, or an installation without them
    const size_t sound = LoadPlaceholders(folder.Get(), folderPath, kSoundLibraries, false);
    if (!consoleWanted) LoadPlaceholders(folder.Get(), folderPath, kConsoleLibraries, true);
    // The real PulseAudio library needs the real bus library.
    if (sound != std::size(kSoundLibraries)) return;
    if (auto p = LoadPlaceholder(folder.Get(), folderPath, kBusLibrary))
        BusPlaceholder() = std::move(*p);
}

void UnloadBusPlaceholder() {
    Placeholder& bus = BusPlaceholder();
    if (bus.object) ::dlclose(std::exchange(bus.object, nullptr));
    bus.file = {};
}

void UnloadPlaceholders() {
    UnloadBusPlaceholder();
    for (Placeholder& p : Placeholders()) ::dlclose(p.object);
    Placeholders().clear();
}

decltype(&SDL_Init) sdlInit = nullptr;

// SDL_Init as the presenter calls it: SDL asks for the bus library once, in its first start.
int InitThenLetGoOfTheBus(Uint32 flags) {
    const int result = sdlInit(flags);
    UnloadBusPlaceholder();
    return result;
}

base::Library OpenSdl(bool consoleWanted) {
    using base::Library;
    static std::once_flag placed;
    std::call_once(placed, [consoleWanted] { LoadPlaceholders(consoleWanted); });
    // Bound as it is called, as a program linked with it is: resolving all of SDL and of
    // the libraries under it at once is a tenth of the time to the first frame.
    Library sdl = Library::Open(kSdl, Library::Bind::Lazy);
    if (!sdl && !Placeholders().empty()) {
        UnloadPlaceholders();
        sdl = Library::Open(kSdl, Library::Bind::Lazy);
    }
    return sdl;
}

}  // namespace

bool SdlApi::Load(bool consoleWanted) {
    using base::Symbol;
    const bool loaded =
        OpenSdl(consoleWanted)
            .Take(Symbol(sdlInit, "SDL_Init"), Symbol(Quit, "SDL_Quit"),
                  Symbol(SetHint, "SDL_SetHint"),
                  Symbol(SetHintWithPriority, "SDL_SetHintWithPriority"),
                  Symbol(LogSetOutputFunction, "SDL_LogSetOutputFunction"),
                  Symbol(GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds"),
                  Symbol(CreateWindow, "SDL_CreateWindow"),
                  Symbol(DestroyWindow, "SDL_DestroyWindow"), Symbol(ShowWindow, "SDL_ShowWindow"),
                  Symbol(SetWindowTitle, "SDL_SetWindowTitle"),
                  Symbol(SetWindowSize, "SDL_SetWindowSize"),
                  Symbol(GetWindowSize, "SDL_GetWindowSize"),
                  Symbol(SetWindowPosition, "SDL_SetWindowPosition"),
                  Symbol(GetWindowPosition, "SDL_GetWindowPosition"),
                  Symbol(GetWindowSurface, "SDL_GetWindowSurface"),
                  Symbol(UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects"),
                  Symbol(GetWindowID, "SDL_GetWindowID"),
                  Symbol(SetWindowHitTest, "SDL_SetWindowHitTest"),
                  Symbol(SetWindowModalFor, "SDL_SetWindowModalFor"),
                  Symbol(RaiseWindow, "SDL_RaiseWindow"),
                  Symbol(SetWindowInputFocus, "SDL_SetWindowInputFocus"),
                  Symbol(MinimizeWindow, "SDL_MinimizeWindow"),
                  Symbol(RestoreWindow, "SDL_RestoreWindow"),
                  Symbol(SetWindowIcon, "SDL_SetWindowIcon"),
                  Symbol(CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom"),
                  Symbol(FreeSurface, "SDL_FreeSurface"),
                  Symbol(GetGlobalMouseState, "SDL_GetGlobalMouseState"),
                  Symbol(CaptureMouse, "SDL_CaptureMouse"), Symbol(WaitEvent, "SDL_WaitEvent"),
                  Symbol(PushEvent, "SDL_PushEvent"),
                  Symbol(GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver"));
    if (!loaded) UnloadBusPlaceholder();
    Init = loaded ? InitThenLetGoOfTheBus : nullptr;
    return loaded;
}

}  // namespace win31::display::sdl
