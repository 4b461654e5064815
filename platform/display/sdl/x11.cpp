// The X11 side of the SDL presenter: the error handlers, our windows on the server, the
// window manager asked and the server made to answer, all through the Xlib SDL has mapped;
// and the two Xlib functions the program answers for SDL itself (XInternAtom, XOpenIM, at
// the end of the file).
#include "sdl/x11.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The atoms SDL 2 (and Xlib under it) asks for one at a time, never only if they exist, as
// its video driver starts and as it makes and names a window, in that order.
constexpr const char* kAtomsAskedAtStart[] = {"WM_PROTOCOLS",
                                              "WM_DELETE_WINDOW",
                                              "WM_TAKE_FOCUS",
                                              "WM_NAME",
                                              "_NET_WM_STATE",
                                              "_NET_WM_STATE_HIDDEN",
                                              "_NET_WM_STATE_FOCUSED",
                                              "_NET_WM_STATE_MAXIMIZED_VERT",
                                              "_NET_WM_STATE_MAXIMIZED_HORZ",
                                              "_NET_WM_STATE_FULLSCREEN",
                                              "_NET_WM_STATE_ABOVE",
                                              "_NET_WM_STATE_SKIP_TASKBAR",
                                              "_NET_WM_STATE_SKIP_PAGER",
                                              "_NET_WM_ALLOWED_ACTIONS",
                                              "_NET_WM_ACTION_FULLSCREEN",
                                              "_NET_WM_NAME",
                                              "_NET_WM_ICON_NAME",
                                              "_NET_WM_ICON",
                                              "_NET_WM_PING",
                                              "_NET_WM_WINDOW_OPACITY",
                                              "_NET_WM_USER_TIME",
                                              "_NET_ACTIVE_WINDOW",
                                              "_NET_FRAME_EXTENTS",
                                              "_SDL_WAKEUP",
                                              "UTF8_STRING",
                                              "PRIMARY",
                                              "XdndEnter",
                                              "XdndPosition",
                                              "XdndStatus",
                                              "XdndTypeList",
                                              "XdndActionCopy",
                                              "XdndDrop",
                                              "XdndFinished",
                                              "XdndSelection",
                                              "XKLAVIER_STATE",
                                              "_NET_SUPPORTING_WM_CHECK",
                                              "EDID",
                                              "_NET_WORKAREA",
                                              "WM_LOCALE_NAME",
                                              "_NET_WM_PID",
                                              "_NET_WM_WINDOW_TYPE",
                                              "_NET_WM_WINDOW_TYPE_NORMAL",
                                              "_NET_WM_BYPASS_COMPOSITOR",
                                              "STRING",
                                              "XdndAware"};

bool AskedAtStart(const char* name) {
    return std::any_of(std::begin(kAtomsAskedAtStart), std::end(kAtomsAskedAtStart),
                       [name](const char* atom) { return std::strcmp(atom, name) == 0; });
}

// Xlib's own, from the Xlib that is mapped (never loaded here).  Asked anew until it is
// there: whatever calls XInternAtom has Xlib mapped.
using CloseHook = int (*)(Display*, XExtCodes*);
struct XlibAtoms {
    decltype(&XInternAtom) one = nullptr;
    decltype(&XInternAtoms) many = nullptr;
    decltype(&XAddExtension) addExtension = nullptr;
    CloseHook (*onClose)(Display*, int, CloseHook) = nullptr;  // XESetCloseDisplay (Xlibint.h)
};

const XlibAtoms* RealAtoms() {
    static std::atomic<const XlibAtoms*> found{nullptr};
    if (const XlibAtoms* atoms = found.load(std::memory_order_acquire)) return atoms;
    XlibAtoms taken;
    if (!Mapped("libX11.so.6")
             .Take(Symbol(taken.one, "XInternAtom"), Symbol(taken.many, "XInternAtoms"),
                   Symbol(taken.addExtension, "XAddExtension"),
                   Symbol(taken.onClose, "XESetCloseDisplay")))
        return nullptr;
    static const XlibAtoms kept = taken;
    found.store(&kept, std::memory_order_release);
    return &kept;
}

// The open connections whose atoms were asked for at once.  Each is forgotten as it closes
// (through a close hook Xlib keeps for the connection), so that another one opened later at
// the same address is asked anew.  Never destroyed: a connection may close at exit.
std::mutex& AskedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<Display*>& Asked() {
    static auto* asked = new std::vector<Display*>;
    return *asked;
}

int ForgetAsked(Display* display, XExtCodes*) {
    std::lock_guard hold(AskedLock());
    std::erase(Asked(), display);
    return 0;
}

bool FirstAskingOn(const XlibAtoms& xlib, Display* display) {
    {
        std::lock_guard hold(AskedLock());
        auto& asked = Asked();
        if (std::find(asked.begin(), asked.end(), display) != asked.end()) return false;
        asked.push_back(display);
    }
    // Outside our lock: Xlib takes the connection's own, which it holds as it closes one.
    // Without the hook a closed connection's address could be taken for this one: then its
    // atoms would come one by one, as they would without any of this.
    XExtCodes* hook = xlib.addExtension(display);
    if (!hook) {
        ForgetAsked(display, nullptr);
        return false;
    }
    xlib.onClose(display, hook->extension, ForgetAsked);
    return true;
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

// SDL asks the X server for some forty atoms one at a time before its first window is on the
// screen, each a round trip of a tenth of a millisecond on a quiet machine: the largest part
// of the time to the first frame spent waiting.  Xlib keeps what it learns of atoms per
// connection and answers from that, and XInternAtoms asks for many in one round trip.  The
// program therefore defines XInternAtom itself (the executable exports it, and the
// executable's symbols come first for every library it maps): the first time a connection
// asks for one of the atoms SDL is known to ask for, all of them are asked for together;
// then Xlib's own XInternAtom answers, from what it has learnt.  Every other question goes
// to Xlib unchanged, and an SDL that asks for other atoms only loses the gain.
extern "C" Atom XInternAtom(Display* display, const char* name, Bool onlyIfExists) {
    using namespace win31::display::x11;
    const XlibAtoms* xlib = RealAtoms();
    if (!xlib) return 0;  // None: no Xlib is mapped, so no connection is either
    if (display && name && !onlyIfExists && AskedAtStart(name) && FirstAskingOn(*xlib, display)) {
        Atom atoms[std::size(kAtomsAskedAtStart)];
        xlib->many(display, const_cast<char**>(kAtomsAskedAtStart),
                   int(std::size(kAtomsAskedAtStart)), False, atoms);
    }
    return xlib->one(display, name, onlyIfExists);
}

// The program takes no text, and SDL opens an X input method all the same as its video
// driver starts, one it then asks for an input context for each window it makes: Xlib reads
// the locale's tables for it, and every context is two more round trips before the window
// can be shown.  Without an input method SDL makes no contexts and takes each key's symbol
// straight from the keyboard map, as before; only the text it makes of keys, which the
// presenter never reads, loses what an input method would have composed.
extern "C" XIM XOpenIM(Display*, struct _XrmHashBucketRec*, char*, char*) { return nullptr; }
