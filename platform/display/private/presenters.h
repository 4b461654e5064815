// The four presenters, for choosing one and for the tests, and the mark of a lost display
// they share.  Each Make function returns nullptr when its presenter cannot start here (no
// SDL2 library, no X display, no terminal).
#pragma once

#include <memory>
#include <string>

#include "display/presenter.h"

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

// scale 0: the largest that fits the host screen; a larger one is cut down to it, with a
// warning.
std::unique_ptr<Presenter> MakeSdlPresenter(int scale);
std::unique_ptr<Presenter> MakeTtyPresenter();
// Prints instead of showing: each message box as "caption: text" on standard error,
// answered OK; the dialog's word box as one UTF-8 line on standard output, then Close on
// the dialog.  Always starts.
std::unique_ptr<Presenter> MakeTextPresenter();

}  // namespace win31::display
