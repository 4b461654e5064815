// Turns what a terminal sends for a key (the codes the curses getch returns: bytes, and
// KEY_* codes for sequences it recognised) into the key presses of the window system.
// Knows the common ways of sending Alt: an Esc prefix, the meta bit, and the modifier
// parameter of xterm-style sequences ("\033[1;3S" is Alt+F4).  Keeps no clock: the caller
// waits a short while after a code that may begin a longer key and calls Flush when
// nothing more came, so a lone Esc is an Esc.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "display/display.h"

namespace win31::display::tty {

class KeyDecoder {
public:
    // utf8Input: the terminal sends UTF-8, so a byte with the top bit set that begins a
    // UTF-8 character is a typed character (ignored) when its continuation follows, and
    // a meta-bit Alt when it does not.
    explicit KeyDecoder(bool utf8Input) : utf8_(utf8Input) {}

    // A code the terminal library was told to return for a sequence (define_key).
    void Bind(int code, KeyPress key) { bound_[code] = key; }

    // Appends the key presses that this code completes (none, one, or two when it ended a
    // prefix that turned out to stand alone).
    void Feed(int code, std::vector<KeyPress>& out);
    // Input paused: whatever is pending is complete as it stands.
    void Flush(std::vector<KeyPress>& out);
    bool Pending() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Escape, EscapeEscape, Sequence, Utf8 };
    void FeedIdle(int code, bool alt, std::vector<KeyPress>& out);
    void FinishSequence(std::vector<KeyPress>& out);

    bool utf8_;
    std::map<int, KeyPress> bound_;
    State state_ = State::Idle;
    bool sequenceAlt_ = false;  // the sequence came after an extra Esc prefix
    char introducer_ = 0;       // '[' or 'O'
    std::string sequence_;      // parameters and final byte collected so far
    int utf8Lead_ = 0, utf8Missing_ = 0;
};

}  // namespace win31::display::tty
