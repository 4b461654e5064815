// The X11 side of the SDL presenter: the error handlers, our windows on the server, the
// window manager asked and the server made to answer, all through the Xlib SDL has mapped.
#include "sdl/x11.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/dynlib.h"
#include "host/host.h"

namespace win31::display::x11 {

namespace {

using base::Symbol;
// Only libraries the presenter has mapped already: this file asks them, it never loads one.
constexpr auto Mapped = base::Library::Mapped;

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
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&SDL_GetVersion) getVersion = nullptr;
    if (!Mapped("libSDL2-2.0.so.0")
             .Take(Symbol(getInfo, "SDL_GetWindowWMInfo"), Symbol(getVersion, "SDL_GetVersion")))
        return 0;
    SDL_SysWMinfo info{};
    getVersion(&info.version);
    if (!getInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

}  // namespace

bool OnBrokenConnection(void (*handler)()) {
    decltype(&XSetIOErrorHandler) setHandler = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    if (!Mapped("libX11.so.6")
             .Take(Symbol(setHandler, "XSetIOErrorHandler"),
                   Symbol(setErrorHandler, "XSetErrorHandler")))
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

bool AnswerRequests(SDL_Window* window) {
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&SDL_GetVersion) getVersion = nullptr;
    decltype(&SDL_PumpEvents) pump = nullptr;
    decltype(&XSync) sync = nullptr;
    if (!Mapped("libSDL2-2.0.so.0")
             .Take(Symbol(getInfo, "SDL_GetWindowWMInfo"), Symbol(getVersion, "SDL_GetVersion"),
                   Symbol(pump, "SDL_PumpEvents")) ||
        !Mapped("libX11.so.6").Take(Symbol(sync, "XSync")))
        return false;
    SDL_SysWMinfo info{};
    getVersion(&info.version);
    if (!getInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    sync(info.info.x11.display, False);
    pump();  // reads all Xlib holds: after the sync, everything the server sent before it
    return true;
}

bool AskWindowManager(SDL_Window* window) {
    decltype(&SDL_EventState) eventState = nullptr;
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XSendEvent) send = nullptr;
    decltype(&XFlush) flush = nullptr;
    if (!Mapped("libSDL2-2.0.so.0")
             .Take(Symbol(eventState, "SDL_EventState"), Symbol(getInfo, "SDL_GetWindowWMInfo")) ||
        !Mapped("libX11.so.6")
             .Take(Symbol(internAtom, "XInternAtom"), Symbol(send, "XSendEvent"),
                   Symbol(flush, "XFlush")))
        return false;
    const Window xid = XidOf(window);
    if (!xid) return false;
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (!getInfo(window, &info)) return false;
    Display* display = info.info.x11.display;
    eventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = internAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    send(display, DefaultRootWindow(display), False,
         SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    flush(display);
    return true;
}

void KeepFrameMemoryOurs() {
    // One line a segment, the creator's process in the fifth column, the mode in octal in
    // the third.
    host::UniqueFd fd = host::OpenRegular("/proc/sysvipc/shm", O_RDONLY);
    std::optional<std::string> table = fd ? host::ReadAll(fd.Get()) : std::nullopt;
    if (!table) return;
    const pid_t self = ::getpid();
    std::string_view rest(*table);
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the heading
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string line(rest.substr(0, end));
        rest.remove_prefix(std::min(rest.size(), end + 1));
        char* at = nullptr;
        std::strtol(line.c_str(), &at, 10);  // the key
        const long id = std::strtol(at, &at, 10);
        const unsigned long mode = std::strtoul(at, &at, 8);
        std::strtoul(at, &at, 10);  // the size
        const long creator = std::strtol(at, &at, 10);
        if (creator != self || (mode & 0077) == 0 || id < 0) continue;
        shmid_ds segment{};
        if (::shmctl(int(id), IPC_STAT, &segment) != 0 || segment.shm_perm.cuid != ::geteuid())
            continue;
        segment.shm_perm.mode &= 0700;
        ::shmctl(int(id), IPC_SET, &segment);
    }
}

bool IsWindowManagersAnswer(const void* message, SDL_Window* window) {
    const auto* msg = static_cast<const SDL_SysWMmsg*>(message);
    if (msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& ev = msg->msg.x11.event;
    if (ev.type != PropertyNotify || ev.xproperty.window != XidOf(window)) return false;
    decltype(&XInternAtom) internAtom = nullptr;
    if (!Mapped("libX11.so.6").Take(Symbol(internAtom, "XInternAtom"))) return false;
    return ev.xproperty.atom == internAtom(ev.xproperty.display, "_NET_FRAME_EXTENTS", True);
}

bool WindowManagerRunning(SDL_Window* window) {
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&SDL_GetVersion) getVersion = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getProperty = nullptr;
    decltype(&XFree) release = nullptr;
    if (!Mapped("libSDL2-2.0.so.0")
             .Take(Symbol(getInfo, "SDL_GetWindowWMInfo"), Symbol(getVersion, "SDL_GetVersion")) ||
        !Mapped("libX11.so.6")
             .Take(Symbol(internAtom, "XInternAtom"), Symbol(getProperty, "XGetWindowProperty"),
                   Symbol(release, "XFree")))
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
