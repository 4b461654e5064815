// The four presenters, for choosing one and for the tests, and the mark of a lost display
// they share.  Each Make function returns nullptr when its presenter cannot start here (no
// SDL2 library, no X display, no terminal).
#pragma once

#include <memory>
#include <string>

#include "display/presenter.h"
#include "gdi/gdi.h"

namespace win31::display {

// Reads the automation script, one command a line, '#' starting a comment; reports a line
// it cannot read as {"event":"error",...} and goes on; EndSession when the lines run out.
std::unique_ptr<Presenter> MakeHeadlessPresenter(const std::string& scriptPath);
// The display (or terminal) a presenter shows on is gone for good: from here on nothing
// may touch it.  DisplayLost marks it and runs the handler SetDisplayLostHandler gave,
// then ends the process if that returns; it is safe inside a library's error callback.
void MarkDisplayLost();
bool DisplayIsLost();
[[noreturn]] void DisplayLost();

// The start of a presenter that takes milliseconds to reach its display (SDL's fifty
// libraries and the X server), begun on a thread of its own so that it runs while the
// program starts.  Begin and Finish are called on the main thread; Finish waits for the
// start and gives the presenter, or nullptr where it cannot start here.
class PresenterStart {
public:
    virtual ~PresenterStart() = default;
    virtual std::unique_ptr<Presenter> Finish() = 0;
};

// A presenter that draws the desktop in pixels, and can be handed a frame of the scene
// drawn before it was ready.
class PixelPresenter : public Presenter {
public:
    virtual void PresentDrawn(const Scene& scene, gdi::Surface drawn,
                              const SceneRenderer& render) = 0;
};

// scale 0: the largest that fits the host screen; a larger one is cut down to it, with a
// warning.
std::unique_ptr<PresenterStart> BeginSdlPresenter(int scale);
std::unique_ptr<Presenter> MakeSdlPresenter(int scale);
std::unique_ptr<Presenter> MakeTtyPresenter();
// Prints instead of showing: each message box as "caption: text" on standard error,
// answered OK; the dialog's word box as one UTF-8 line on standard output, then Close on
// the dialog.  Always starts.
std::unique_ptr<Presenter> MakeTextPresenter();

}  // namespace win31::display
