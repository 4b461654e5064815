// klw --no-session: the way out of the login start.
#pragma once

#include <string>
#include <string_view>

namespace klw {

// `line` with every entry that is the program's path (C:\KLW\klw.exe in any case) taken
// out, every other byte (blanks included) left as it was; *taken counts them.
std::string WithoutProgram(std::string_view line, int* taken);

// Takes the program off WIN.INI's run= and load= lines, brings the login entry in line and
// says in one line on standard error what it did.  Returns the exit status: 0, also when
// there was nothing to take off; 1 when WIN.INI could not be written.
int TakeProgramOffSession();

}  // namespace klw
