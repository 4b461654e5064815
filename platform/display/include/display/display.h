// display - what the desktop looks like to a presenter, and the presenters themselves.
//
// The window system (user) describes the desktop as a Scene: plain data, bottom window
// first, every rectangle in desktop pixels.  A presenter shows it and hands back input:
//   headless  draws nothing and takes its input from the automation script (WIN31_SCRIPT);
//   sdl       a real SDL2 window, SDL2 loaded with dlopen only when chosen;
//   tty       a text terminal, ncurses loaded with dlopen only when chosen;
//   text      prints the boxes and the word where nothing can show a window.
// Events of the automation interface (JSON Lines) go out through the Emit functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "gdi/syscolors.h"

namespace win31::gdi {
class Surface;
}

namespace win31::display {

using Rect = base::Rect;

// What a control is.  The window system decodes a control's class and style once, into
// this and the fields below it; every painter switches on the kind, none reads a style.
enum class ControlKind : uint8_t {
    PushButton,
    DefaultPushButton,  // the template's default; isDefault says which one Enter clicks now
    CheckBox,           // two or three states
    Radio,
    GroupBox,
    Frame,      // a line round the control, in its shade
    Rectangle,  // the control filled with its shade
    Text,       // static text: align, wrap, prefix
    Icon,       // a message box's sign: messageIcon
    Edit,       // align, multiLine, border, readOnly
    ScrollBar,  // vertical: scrollMin, scrollMax, scrollPos
    Other       // a class the window system does not draw (one a program registered)
};
enum class Shade : uint8_t { Black, Gray, White };
enum class Align : uint8_t { Left, Center, Right };
// A message box's sign: the four the system draws, and a value it has no sign for.
enum class MessageIcon : uint8_t { None, Hand, Question, Exclamation, Asterisk, Unknown };

struct ControlView {
    int16_t id = -1;
    std::string cls;  // its class as the class table names it ("BUTTON"), for the dump
    ControlKind kind = ControlKind::Other;
    std::string text;  // 8-bit Windows-1252
    Rect rect;         // the control's own window, desktop pixels
    bool visible = true;
    bool enabled = true;
    bool focused = false;
    bool pressed = false;        // a button held down by the mouse or the space bar
    bool isDefault = false;      // the push button that Enter clicks, drawn with the heavier border
    int checked = 0;             // check box state: 0, 1, or 2 (a third state's grey)
    Shade shade = Shade::Black;  // Frame, Rectangle
    Align align = Align::Left;   // Text, Edit
    bool wrap = true;            // Text: word-wrapped over its lines, else one line
    bool prefix = true;          // Text: '&' marks the mnemonic letter
    bool multiLine = false;      // Edit
    bool border = false;         // Edit: a line round it
    bool readOnly = false;       // Edit
    MessageIcon messageIcon = MessageIcon::None;      // Icon
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;  // ScrollBar: its range and thumb
    bool systemFont = false;  // its text in the System face rather than the dialog face
    int firstLine = 0;        // Text: lines of its wrapped text scrolled out at the top
};

enum class WindowKind { Dialog, MessageBox, Help, Other };

struct WindowView {
    uint16_t hwnd = 0;
    WindowKind kind = WindowKind::Other;
    std::string caption;       // 8-bit Windows-1252
    uint32_t style = 0;        // the window style, for the looks the window system runs
    bool captioned = false;    // a caption bar
    bool dialogFrame = false;  // a dialog's heavy frame asked for by its style
    Rect rect;                 // whole window, frame and caption included
    Rect client;
    bool active = false;
    bool minimized = false;  // then rect is the icon's place, and iconTitle the caption's
    Rect iconTitle;
    // Where a presenter that shows the window on its own may let the host drag it: the
    // caption bar, and in it the two boxes that are buttons, not handles.  Empty when the
    // window has none.
    Rect captionBar, sysMenuBox, minimizeBox;
    std::string look = "plain";         // "plain" or the look of the library drawing it
    std::span<const uint8_t> icon;      // class icon image (BITMAPINFOHEADER, colours,
                                        // XOR bits, AND bits) or empty
    std::vector<ControlView> controls;  // creation order
    std::vector<std::string> menuBar;   // titles of the menu bar under the caption
    std::vector<Rect> menuBarItems;     // where each title sits
    int menuBarOpen = -1;               // the title whose drop-down is open
};

struct MenuView {  // an open system menu
    Rect rect;
    std::vector<std::string> items;  // "&Restore", "&Minimize", "" (separator), "&Close\tAlt+F4"
    std::vector<bool> enabled;
    int highlighted = -1;
};

struct Scene {
    int width = base::kDesktop.width(), height = base::kDesktop.height();
    std::vector<WindowView> windows;  // bottom first; only visible top-level windows
    bool menuOpen = false;
    MenuView menu;
    bool moving = false;  // a window is being moved: the outline shows where it will go
    Rect moveFrame;
    gdi::SysColors colors;  // what everything above is drawn in
};

// Draws a scene (the one presented, or a part of its windows) into a surface of
// scene.width x scene.height.
using SceneRenderer = std::function<void(gdi::Surface&, const Scene&)>;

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

// Automation events.  Written when WIN31_SCRIPT or WIN31_TRANSCRIPT is set: to the file
// WIN31_TRANSCRIPT names, else standard output; one JSON object a line, flushed.
bool TranscriptEnabled();
// A JSON string literal (with quotes) of 8-bit Windows-1252 text, written as UTF-8;
// bytes with no character in Windows-1252 become U+FFFD.
std::string JsonString(std::string_view cp1252);
// Windows-1252 to UTF-8, the same mapping.
std::string Cp1252ToUtf8(std::string_view cp1252);

// The events themselves, one function each, so that every line of the transcript is
// spelled in one place.  Text is 8-bit Windows-1252, as everywhere above.
void EmitError(std::string_view command, std::string_view reason);
void EmitCaption(std::string_view text);
void EmitMessageBox(std::string_view caption, std::string_view text, unsigned style);
void EmitHelp(std::string_view file, unsigned command, uint32_t data);
void EmitSessionEnd();
void EmitExit(int code);
// The dump: the scene's windows top first, each with its visible controls.
std::string DumpJson(const Scene& scene);
void EmitDump(const Scene& scene);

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
