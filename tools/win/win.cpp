// win - the start of a Windows session: every program on the load= line of WIN.INI's
// [windows] section starts minimised, every program on the run= line normally.
//
//   win           start them and exit 0 at once, as Windows never waited for them either;
//                 an entry that cannot start is named on standard error and skipped
//   win --wait    the same, then wait until every program started has ended
//   win --sync    only bring the login entry in line with WIN.INI
//   win --help, win --version   the usage, the version; nothing else is done
//
// A program it starts that an installation of ours recorded (C:\KLW\klw.exe) is first
// brought up to date from the files beside this `win`, as the launcher would, unless that
// installation is of a newer version than this one.
//
// Both forms keep $XDG_CONFIG_HOME/autostart/win31-session.desktop in line: it runs `win`
// at login while either line names a program, and is removed when neither does.
// Exit status: 0, or 2 for a command line it does not understand (the usage on standard
// error).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/terminal.h"
#include "host/host.h"
#include "kernel/kernel.h"
#include "session/session.h"
#include "update.h"

namespace {

namespace session = win31::session;

std::string SelfPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, size_t(n));
}

void Sync() {
    auto outcome = session::SyncAutostart(SelfPath());
    if (outcome.status == session::AutostartStatus::Failed)
        win31::base::Diagnose("autostart entry: %s", outcome.detail.c_str());
    else if (outcome.status == session::AutostartStatus::NotOurs)
        win31::base::Diagnose("leaving %s alone: it was not written by win",
                              outcome.detail.c_str());
}

int Usage(FILE* to, int status) {
    std::fputs(
        "usage: win [--wait | --sync]\n"
        "Starts the programs of the load= (minimised) and run= lines of WIN.INI.\n"
        "  --wait     wait until every program started has ended\n"
        "  --sync     only bring the login entry in line with WIN.INI\n"
        "  --help     show this text\n"
        "  --version  show the version\n",
        to);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    win31::host::NameTaskAfter(argv[0]);
    bool wait = false, syncOnly = false;
    for (int a = 1; a < argc; ++a) {
        std::string_view arg = argv[a];
        if (arg == "--wait") wait = true;
        else if (arg == "--sync") syncOnly = true;
        else if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        else if (arg == "--version") return std::puts("win (French Lumwick) " WIN31_VERSION) < 0;
        else {
            win31::base::Diagnose("unknown option '%s'", argv[a]);
            return Usage(stderr, 2);
        }
    }
    if (wait && syncOnly) return Usage(stderr, 2);
    win31::kernel::RequireDrivePlace();

    Sync();
    if (syncOnly) return 0;

    auto lines = session::ReadSessionLines();
    auto plan = session::PlanSessionStart(lines.load, lines.run);
    for (const auto& launch : plan) {
        if (!launch.problem.empty()) continue;
        for (std::string line : klw::UpdateBeforeStart(launch.program)) {
            if (line.compare(0, 5, "klw: ") == 0) line.erase(0, 5);
            win31::base::Diagnose("%s", line.c_str());
        }
    }
    auto result = session::StartPrograms(plan);
    for (const auto& failure : result.failures)
        win31::base::Diagnose("%s", win31::base::PrintableCp1252(failure).c_str());

    if (wait)
        for (pid_t child : result.started)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    return 0;
}
