// user - the window system: windows, the message queue, the dialog manager, the controls,
// the keyboard, system commands, message boxes, resources, and the task start-up.
//
// The Windows API side is declared in <windows.h>.  This header is what the rest of the
// platform needs: the hook through which a loadable module (the 3-D controls library)
// takes over the drawing of the windows an instance creates, the painting of the plain
// look, and the resource registry.
//
// The look hook: after Win31SetInstanceLook(hinst, look), every dialog (and message box)
// that the instance creates is drawn by look->paint, and the dump reports look->name;
// windows made before keep theirs.  Win31SetInstanceLook(hinst, nullptr) gives the drawing
// back for windows created afterwards.  A look may call Win31PaintPlainWindow for what it
// leaves as it is.  The functions are exported by the executable, so a module loaded with
// LoadLibrary reaches them without linking the platform.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "display/display.h"

namespace win31::gdi {
class Surface;
}

struct Win31Look {
    const char* name;  // "3d"
    // Draws one window in the desktop's system colours.
    void (*paint)(win31::gdi::Surface& surface, const win31::display::WindowView& window,
                  const win31::gdi::SysColors& colors);
};

// A look reads the scene's views and the surface directly, so the hook's two symbols carry
// the version of their layout: a module built against another layout (an old library left
// in the system directory) then fails to load, and the program runs with the plain look,
// instead of misreading the windows it paints.  Raise it whenever scene.h's views or
// gdi's Surface or SysColors change shape, or the hook's functions their parameters.
#define WIN31_LOOK_ABI "4"

extern "C" {
BOOL Win31SetInstanceLook(HINSTANCE hinst,
                          const Win31Look* look) __asm__("Win31SetInstanceLook_v" WIN31_LOOK_ABI);
void Win31PaintPlainWindow(
    win31::gdi::Surface& surface, const win31::display::WindowView& window,
    const win31::gdi::SysColors& colors) __asm__("Win31PaintPlainWindow_v" WIN31_LOOK_ABI);
// The first line a STATIC shows of its text as it wraps in the control: the lines above it
// are scrolled out of view.  FALSE for a window that is not a STATIC or a negative line.
BOOL Win31SetStaticFirstLine(HWND hwnd, int firstLine);
}

namespace win31::user {

// The geometry of the plain look, shared by the window system (layout, hit tests) and
// the painters.
namespace metrics {
constexpr int kFrame = 3;  // modal frame: left, right, top
constexpr int kFrameBottom = 4;
constexpr int kCaption = 18;        // caption bar, its bottom line included
constexpr int kCaptionButton = 18;  // system-menu box and minimise button, square
constexpr int kIconSize = 32;
constexpr int kIconCell = 80;            // width of an icon's place on the desktop's bottom row
constexpr int kMenuWidth = 176;          // the open system menu: its width,
constexpr int kMenuItemHeight = 18;      // each item's height,
constexpr int kMenuSeparatorHeight = 8;  // a separator's, and a 1 px border around them
constexpr int kMenuBorder = 1;           // around the open menu's items
constexpr int kMenuBar = 19;             // a menu bar under the caption, its bottom line included
constexpr int kMenuBarGap = 6;           // before and after each item's title in the bar
constexpr int kMenuBarLetter = 8;        // the width a title's letter is given in the bar
}  // namespace metrics

// A vertical scroll bar's arrows are squares as wide as the bar, and so is its thumb, which
// travels the track between them.  The thumb's top in pixels, or -1 while the range is empty
// or the bar too short for one.
inline int ScrollThumbTop(const display::Rect& bar, int min, int max, int pos) {
    const int arrow = bar.width() < bar.height() / 2 ? bar.width() : bar.height() / 2;
    const int travel = bar.height() - 3 * arrow;
    if (max <= min || travel < 0) return -1;
    return bar.top + arrow + int((long(pos - min) * travel) / (long(max) - min));
}

// The message box style's sign for a scene's MessageIcon, as gdi::DrawMessageIcon takes it
// (0: no sign to draw).
inline uint16_t MessageIconStyle(display::MessageIcon icon) {
    switch (icon) {
    case display::MessageIcon::Hand: return MB_ICONHAND;
    case display::MessageIcon::Question: return MB_ICONQUESTION;
    case display::MessageIcon::Exclamation: return MB_ICONEXCLAMATION;
    case display::MessageIcon::Asterisk: return MB_ICONASTERISK;
    default: return 0;
    }
}

// Draws the whole desktop of the current scene.
void RenderDesktop(gdi::Surface& surface);
// Draws `scene` with each window's own look.
void RenderScene(gdi::Surface& surface, const display::Scene& scene);
// Draws a scene: the desktop, every window bottom first through the look lookOf gives for
// it (nullptr: the plain look), minimised windows as their icon with the caption under it,
// the open system menu.  Written in paint_plain.cpp.
void PaintScene(gdi::Surface& surface, const display::Scene& scene,
                const Win31Look* (*lookOf)(uint16_t hwnd));
display::Scene CurrentScene();

// Resources compiled by tools/rc and embedded in the executable register themselves here
// (the generated source calls it from a static initialiser).
bool RegisterResources(std::span<const uint8_t> blob);

// The body of main(): prepares the platform, calls WinMain with the instance, 0, the
// command line and the show command of WIN31_SHOW, ends the session, writes "exit".
int RunTask(int argc, char** argv);
// Brings the login entry in line with the run= and load= lines as a task ends, either way:
// WinMain returned or the session ended.
void SyncLoginEntry();

}  // namespace win31::user
