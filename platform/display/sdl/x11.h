// The few X11 questions SDL does not answer, kept apart because Xlib's headers define macros
// (None, Expose, KeyPress ...) that collide with the display's own names.  Everything is
// taken from the libraries SDL has already mapped; nothing here loads one.  The file also
// defines XInternAtom and XOpenIM, which the executable exports in place of Xlib's for SDL
// (x11.cpp says why); nothing calls them by this header.
#pragma once

struct SDL_Window;

namespace win31::display::x11 {

// Makes `handler` what runs when the connection to the X server breaks, in place of Xlib's
// own (which calls exit() and lets static destructors wait on the dead connection), and
// when the server reports one of our windows gone (BadWindow, BadDrawable) that we have not
// destroyed.  Every other X error is dropped without a word.  The handler must not return.
// False when the X library is not mapped.  After SDL_Init, which puts in its own.
bool OnBrokenConnection(void (*handler)());
// A window of ours on the X server, from its making until just before we destroy it.
void Made(SDL_Window* window);
void Destroying(SDL_Window* window);
// True when a window manager runs on the display of `window` (_NET_SUPPORTING_WM_CHECK on
// the root window naming a window that names itself).
bool WindowManagerRunning(SDL_Window* window);
// Waits until the X server of `window` has answered every request sent so far, then moves
// every event it sent before that answer into SDL's queue, so that whatever is queued after
// this call happened after those requests.  False when the window is not an X11 one.
bool AnswerRequests(SDL_Window* window);
// Asks the window manager for the frame extents of `window`, one never mapped.  It answers
// by setting the property, after it has handled every event it had before the request, so
// what it did about our earlier requests is queued before its answer.  Turns on SDL's
// system events, through which the answer comes.  False when nothing could be asked.
bool AskWindowManager(SDL_Window* window);
// SDL shares a window surface's pixels with the X server through System V shared memory
// made with mode 0777, so any user could read the dialog or draw into it.  Narrows every
// segment this process made to its owner; the server has attached it by then.
void KeepFrameMemoryOurs();
// True when `message`, an SDL_SYSWMEVENT's, is the window manager's answer for `window`.
bool IsWindowManagersAnswer(const void* message, SDL_Window* window);

}  // namespace win31::display::x11
