// base/terminal - what the platform prints on standard output and standard error, made
// harmless for a terminal, and the one way its own diagnostic lines are written.
//
// A terminal acts on control characters, so none leaves raw: each C0 control but tab
// (0x00-0x1F), DEL and each C1 control (U+0080-U+009F) is shown as a visible escape, "\x1b"
// for a byte, "\u009b" for a C1 code point.  Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace win31::base {

// Host bytes (a file name, an environment value, text already UTF-8): every valid UTF-8
// sequence stays as it is, a byte that is not part of one becomes "\xNN", and controls are
// escaped as above.
std::string PrintableHost(std::string_view bytes);

// Text of the program and its files, 8-bit Windows-1252, as UTF-8: 0x80-0x9F become the
// characters they stand for (the euro sign, typographic quotes, oe), the five bytes without
// one "\xNN", and controls are escaped as above.
std::string PrintableCp1252(std::string_view cp1252);

// The file name of the running program ("klw.exe", "win", "klw"), as it was started.
std::string_view ProgramName();

// Writes "NAME: TEXT\n" to standard error in one write, NAME being ProgramName() and TEXT
// the formatted line made printable as host bytes (PrintableHost).  Text of the program's
// own files goes through PrintableCp1252 first, then in as "%s".
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard error led to /dev/null for as long as the object lives, for libraries that
// print there as they start (on a thread of their own, beside ours); Diagnose's lines still
// reach the standard error the user gave.  One at a time; made and ended on one thread.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace win31::base
