// session - what Windows does with WIN.INI when it starts, and the login entry that does it
// for us.
//
// The load= and run= lines of [windows] list programs as DOS paths separated by blanks
// (spaces, tabs).  Each program on load= starts minimised, each on run= normally: the
// show command reaches it through WIN31_SHOW ("minimized", "normal").  A program starts
// in its own folder, since it takes the current directory to be its own, with an argv of
// its path alone and never through a shell.  An entry repeated starts once per entry.
//
// While either line names a program, $XDG_CONFIG_HOME/autostart/win31-session.desktop
// (XDG_CONFIG_HOME defaulting to ~/.config) runs `win` at login; when neither does, the
// entry goes away.  The file carries the key X-Win31-Session=true: a file of that name
// without the key is someone else's and is never rewritten or removed.  Nothing here throws.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win31::session {

enum class Show { Normal, Minimized };

// One entry of the lines and what starting it means.  When the entry names nothing that
// can run, `problem` says why ("no such file", "not executable", "a folder", "outside the
// drive", "not a DOS path", "a file used as a folder" for a ".." after a file name) and
// `program`/`folder` are empty.
struct Launch {
    std::string entry;  // as written on the line
    Show show = Show::Normal;
    std::string program;  // host path to execute
    std::string folder;   // host folder it runs in
    std::string problem;
};

// The entries of one line, in order.
std::vector<std::string_view> SplitProgramLine(std::string_view line);

// load= entries first, then run= entries, each resolved through the drives.  Looks at
// the files but starts nothing.
std::vector<Launch> PlanSessionStart(std::string_view loadLine, std::string_view runLine);

struct StartResult {
    std::vector<pid_t> started;
    // One line per entry that did not start: "cannot start C:\FOO\BAR.EXE: no such file".
    std::vector<std::string> failures;
};

// Starts every launch that has no problem, in order, without waiting for any.  The
// children inherit the environment, with WIN31_SHOW set to their show command.
StartResult StartPrograms(std::span<const Launch> plan);

// The load= and run= lines of [windows] in WIN.INI, empty when absent.
struct SessionLines {
    std::string load;
    std::string run;
};
SessionLines ReadSessionLines();

// True when either line names at least one entry.
bool NamesAnyProgram(const SessionLines& lines);

enum class AutostartStatus {
    Written,    // the entry was made or brought up to date
    Unchanged,  // it already said what it should
    Removed,    // our entry was there and is no longer wanted
    Absent,     // not wanted and not there
    NotOurs,    // a file of our name without our mark: left alone
    Failed,     // see detail
};

struct AutostartOutcome {
    AutostartStatus status = AutostartStatus::Failed;
    std::string detail;  // the path acted on, or why it failed
};

// Host path of our autostart entry, or empty when neither XDG_CONFIG_HOME (absolute) nor
// a home folder is known.
std::string AutostartPath();

// Makes the autostart entry run `winPath` (an absolute host path) when `wanted`, or
// removes it when not.  Writes atomically (temporary file, rename) and only when the
// content changes.
AutostartOutcome SetAutostart(std::string_view winPath, bool wanted);

// SetAutostart with `wanted` read from WIN.INI: what `win --sync` and every start of
// `win` do.  When WIN31_ROOT names a drive other than the default, the entry's Exec runs
// `win` on that drive (env WIN31_ROOT=... win) and X-Win31-Drive names it.
AutostartOutcome SyncAutostart(std::string_view winPath);

// True when our login entry is there and belongs to this drive (the one WIN31_ROOT names, or
// the default one): what a login would start for this drive, and what the launcher asks
// before and after the program runs, to say so when a login start was made.
bool HasLoginEntry();

// What the end of every program on the platform does, so the entry already matches the
// run= and load= lines the program left.  Only an entry of this drive is touched (a
// program on a test or second drive leaves the login of the user's drive alone); a new
// entry runs the `win` that WIN31_WIN names (an absolute path), and without it none is made.
AutostartOutcome SyncAutostartAtExit();

}  // namespace win31::session
