#include "private/sdl_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace win31::display::x11 {

namespace {

void (*gBrokenHandler)() = nullptr;
// The host windows we made and have not destroyed.  Only the thread that talks to the X
// server touches it, and Xlib runs its error handler on that thread.
std::vector<Window> gOurs;

int OnIOError(Display*) {
    gBrokenHandler();
    return 0;  // not reached: the handler ends the process
}

// A server that loses one of our windows without our asking (an Xwayland whose compositor
// went away) is a display that is going; every other error is the price of a race with
// the server, and nothing the user could act on.
int OnError(Display*, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        std::find(gOurs.begin(), gOurs.end(), Window(error->resourceid)) != gOurs.end())
        gBrokenHandler();
    return 0;
}

Window XidOf(SDL_Window* window) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!sdl) return 0;
    auto getInfo = reinterpret_cast<decltype(&SDL_GetWindowWMInfo)>(
        dlsym(sdl, "SDL_GetWindowWMInfo"));
    auto getVersion = reinterpret_cast<decltype(&SDL_GetVersion)>(dlsym(sdl, "SDL_GetVersion"));
    if (!getInfo || !getVersion) return 0;
    SDL_SysWMinfo info{};
    getVersion(&info.version);
    if (!getInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

template <typename T>
bool Take(void* lib, T& fn, const char* name) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
    return fn != nullptr;
}

void* Mapped(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); }

}  // namespace

bool OnBrokenConnection(void (*handler)()) {
    void* lib = Mapped("libX11.so.6");
    decltype(&XSetIOErrorHandler) setHandler = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    if (!lib || !Take(lib, setHandler, "XSetIOErrorHandler") ||
        !Take(lib, setErrorHandler, "XSetErrorHandler"))
        return false;
    gBrokenHandler = handler;
    setHandler(OnIOError);
    setErrorHandler(OnError);
    return true;
}

void Made(SDL_Window* window) {
    if (Window xid = XidOf(window)) gOurs.push_back(xid);
}

void Destroying(SDL_Window* window) {
    if (Window xid = XidOf(window)) std::erase(gOurs, xid);
}

bool WindowManagerRunning(SDL_Window* window) {
    void* sdl = Mapped("libSDL2-2.0.so.0");
    void* xlib = Mapped("libX11.so.6");
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&SDL_GetVersion) getVersion = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getProperty = nullptr;
    decltype(&XFree) release = nullptr;
    if (!sdl || !xlib || !Take(sdl, getInfo, "SDL_GetWindowWMInfo") ||
        !Take(sdl, getVersion, "SDL_GetVersion") || !Take(xlib, internAtom, "XInternAtom") ||
        !Take(xlib, getProperty, "XGetWindowProperty") || !Take(xlib, release, "XFree"))
        return false;
    SDL_SysWMinfo info{};
    getVersion(&info.version);
    if (!getInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto named = [&](Window on) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (getProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                        &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            found = Window(*reinterpret_cast<unsigned long*>(data));
        if (data) release(data);
        return found;
    };
    const Window wm = named(DefaultRootWindow(display));
    return wm != 0 && named(wm) == wm;
}

}  // namespace win31::display::x11
