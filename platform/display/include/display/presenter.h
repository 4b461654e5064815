// display/presenter - what shows the desktop and hands back input, and how one is chosen:
//   headless  draws nothing and takes its input from the automation script (WIN31_SCRIPT);
//   sdl       a real SDL2 window, SDL2 loaded with dlopen only when chosen;
//   tty       a text terminal, ncurses loaded with dlopen only when chosen;
//   text      prints the boxes and the word where nothing can show a window.
// Beside its input a presenter waits on the session's signals, which end or interrupt the
// session only there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display/scene.h"

namespace win31::display {

struct KeyPress {
    uint16_t vk = 0;  // VK_TAB, VK_RETURN, ..., or 'A'..'Z' / '0'..'9' for letters
    bool shift = false, ctrl = false, alt = false;
};

struct Command {  // one line of the automation script
    enum class Type { Click, Key, SysCommand, Uncover, Dump, Screenshot } type = Type::Dump;
    int id = 0;        // Click
    KeyPress key;      // Key
    std::string arg;   // SysCommand: "minimize" | "restore" | "close"; Screenshot: file
    std::string line;  // the line as written, for error events
};

struct Event {
    enum class Type {
        MouseDown,
        MouseUp,
        DoubleClick,
        MouseMove,   // x, y in desktop pixels
        Wheel,       // x, y and wheel
        Key,         // key
        Expose,      // the host window/terminal was redrawn
        Close,       // host window closed: Close on hwnd's
                     // system menu (0: the top window)
        Command,     // automation script
        EndSession,  // script ran out, SIGTERM, SIGHUP, the
                     // display or terminal went away
        Interrupt,   // SIGINT, Ctrl+C: Alt+F4 on the active window
        Activate,    // the host gave hwnd's host window the focus
        Moved,       // the host moved hwnd: x, y its new top left
        Restore,     // the host restored hwnd's iconified window
        Minimize     // the host iconified hwnd's window itself
    } type = Type::EndSession;
    int x = 0, y = 0;
    int wheel = 0;      // notches, positive away from the user
    uint16_t hwnd = 0;  // the window the event happened in, where the host knows it
    KeyPress key;
    Command command;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual std::string_view Name() const = 0;
    // Blocks until the next input.  Errors of the script are reported by the presenter
    // itself (Emit) and skipped.
    virtual Event WaitEvent() = 0;
    // The desktop changed; presenters that show it redraw (render is only called by them).
    virtual void Present(const Scene& scene, const SceneRenderer& render) {
        (void)scene;
        (void)render;
    }
};

// The presenter the environment asks for: WIN31_SCRIPT forces headless; else
// WIN31_DISPLAY, else sdl with DISPLAY/WAYLAND_DISPLAY, tty on a terminal, text.  An
// unknown WIN31_DISPLAY is named on standard error, a script or not.  A presenter that
// cannot start (no SDL2 library, a dead display, no terminal) falls back to the terminal
// where there is one, else to text, with one line on standard error; a line said while
// the terminal shows the desktop is said again once the terminal is given back.
std::unique_ptr<Presenter> CreatePresenter();

// Called when the display or terminal goes away under a presenter, wherever that is noticed
// (possibly inside a library's error callback); it must end the session without touching
// the presenter's connection, and must not return.  Without one the process exits with 0.
void SetDisplayLostHandler(void (*handler)());

// The session's signals.  InstallSessionSignals blocks SIGINT, SIGTERM and SIGHUP in the
// calling thread (so in every thread started after it) and opens a signalfd for them:
// they arrive only where a presenter waits, never in the middle of a message.
//   SIGINT           Interrupt: Alt+F4 on the active window
//   SIGTERM, SIGHUP  End: the end of the session
// SessionSignalFd is readable while one is pending (-1 before InstallSessionSignals, or
// when the kernel refused a signalfd, in which case the signals keep their default action).
// TakeSessionSignal reads one without blocking.  EndSessionRequested stays true once an
// End was taken.
enum class SessionSignal { None, Interrupt, End };
void InstallSessionSignals();
int SessionSignalFd();
SessionSignal TakeSessionSignal();
bool EndSessionRequested();
// The event a presenter hands on for a signal it took (Interrupt or End).
Event SignalEvent(SessionSignal signal);

}  // namespace win31::display
