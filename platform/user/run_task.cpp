// The task start-up: the presenter, the system colours, WinMain, the login
// entry brought in line with what the program left on WIN.INI's run= and load= lines, the exit
// event.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "private/sys_colors.h"
#include "private/window_system.h"

namespace win31::user {

namespace {

// The instance handle of the one task a process runs.
constexpr HINSTANCE kTaskInstance = 0x0A0E;

int ShowCommandFromEnv() {
    const char* show = std::getenv("WIN31_SHOW");
    if (show && (strcasecmp(show, "minimized") == 0 || strcasecmp(show, "minimised") == 0))
        return SW_SHOWMINIMIZED;
    return SW_SHOWNORMAL;
}

}  // namespace

int RunTask(int argc, char** argv) {
    kernel::RequireDrivePlace();
    display::InstallSessionSignals();
    // Before the presenter, whose start may run on a thread beside this one: settling the
    // drive can put WIN31_ROOT back into the environment, and a setenv beside a getenv is
    // a crash.
    kernel::DriveCRoot();
    detail::OwnPresenter(display::CreatePresenter());
    detail::SetTaskInstance(kTaskInstance);
    detail::LoadSystemColors();

    std::string commandLine;
    for (int k = 1; k < argc; ++k) {
        if (k > 1) commandLine += ' ';
        commandLine += argv[k];
    }
    std::vector<char> cmdLine(commandLine.begin(), commandLine.end());
    cmdLine.push_back('\0');

    // A paint's write is flushed once its frame is out (see GetMessage).
    kernel::LetWritesWait();
    const int code = WinMain(kTaskInstance, 0, cmdLine.data(), ShowCommandFromEnv());
    detail::OwnPresenter(nullptr);  // a terminal is given back before anything else is written
    kernel::FinishWrites();
    SyncLoginEntry();
    display::EmitExit(code);
    return code;
}

}  // namespace win31::user
