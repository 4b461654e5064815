// klw --no-session.  A first start puts the program on the run= line even with "Show on
// Startup" cleared (and stores the box cleared), so from then on the box cannot take it
// off; the program's rules stay as they are, and this is the way out the platform gives.
#include "no_session.h"


#include <string>

#include <windows.h>

#include "base/terminal.h"
#include "base/text.h"
#include "kernel/kernel.h"
#include "session/session.h"

namespace klw {
namespace {

// Must hold no blank: WithoutProgram compares it with one blank-separated entry at a time, so a
// path containing one could never match.
constexpr std::string_view kPath = "C:\\KLW\\klw.exe";

using win31::base::IsBlank;

std::string Times(int n) {
    return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times";
}

}  // namespace

std::string WithoutProgram(std::string_view line, int* taken) {
    std::string out;
    *taken = 0;
    size_t at = 0;
    while (at < line.size()) {
        if (IsBlank(line[at])) {
            out += line[at++];
            continue;
        }
        // `at` is on a non-blank here, so the entry has at least one character and the loop moves
        // forward.
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        const std::string_view entry = line.substr(at, end - at);
        // The blanks round a dropped entry stay: "a.exe c:\klw\KLW.EXE b.exe" becomes "a.exe", two
        // spaces, "b.exe", with *taken at 1.
        if (win31::base::EqualNoCase(entry, kPath)) ++*taken;
        else out += entry;
        at = end;
    }
    return out;
}

int TakeProgramOffSession() {
    std::string done;
    bool failed = false;
    // Each line is handled by itself: when run= cannot be written, load= is still tried.
    for (const char* key : {"run", "load"}) {
        auto line = win31::kernel::ReadProfileValue("windows", key);
        if (!line) continue;
        int taken = 0;
        const std::string kept = WithoutProgram(*line, &taken);
        // A line without the program is not written back.
        if (taken == 0) continue;
        if (!WriteProfileString("windows", key, kept.c_str())) {
            failed = true;
            continue;
        }
        // Two entries on run= and one on load= give "run= (twice) and load= (once)".
        done += std::string(done.empty() ? "" : " and ") + key + "= (" + Times(taken) + ")";
    }
    const std::string winIni = win31::kernel::WinIniPath();
    // One failed write is enough to stop before the login entry is synced, even if the other line
    // was changed.
    if (failed) {
        win31::base::Diagnose("cannot take C:\\KLW\\klw.exe off the lines of %s", winIni.c_str());
        return 1;
    }
    // Reached also when nothing was taken off, so the login entry is synced then too.
    const auto login = win31::session::SyncAutostartAtExit();
    std::string entry;
    switch (login.status) {
    case win31::session::AutostartStatus::Removed:
        entry = "; the login entry " + login.detail + " is gone";
        break;
    case win31::session::AutostartStatus::Written:
    case win31::session::AutostartStatus::Unchanged:
        if (win31::session::HasLoginEntry())
            entry = "; the login entry stays for the other programs there";
        break;
    // A failure here only adds to the message; the exit status stays 0.
    case win31::session::AutostartStatus::Failed: entry = "; login entry: " + login.detail; break;
    default: break;
    }
    if (done.empty())
        win31::base::Diagnose(
            "C:\\KLW\\klw.exe is on neither run= nor load= of %s; nothing to take off%s",
            winIni.c_str(), entry.c_str());
    else
        win31::base::Diagnose("took C:\\KLW\\klw.exe off %s of %s%s", done.c_str(), winIni.c_str(),
                              entry.c_str());
    return 0;
}

}  // namespace klw
