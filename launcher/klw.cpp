// klw - installs French Lumwick into C:\KLW of drive C: and starts it there.
//
// The first run installs every file; later runs upgrade what changed without undoing what
// the program's earlier starts did (install.h says how).  Installing runs under a lock on
// C:\KLW (its file install.lck), so two launchers started at once both install whole and
// both start the program.
// The program takes its current directory to be its own, so it is started in C:\KLW.
//
//   klw            install or upgrade, then start the program
//   klw --print    the same, the program shown as text: the word on standard output
//   klw --no-session  take the program off WIN.INI's run= and load= lines, and so off the
//                  login start; nothing is installed or started
//   klw --help     the usage; --version the version.  Both change and start nothing.
// Exit status: the program's, 1 when it could not be installed or started, 2 for a
// command line it does not understand.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/terminal.h"
#include "host/host.h"
#include "kernel/kernel.h"
#include "no_session.h"
#include "paths.h"
#include "session/session.h"
#include "update.h"

extern char** environ;

namespace {

// A line of the install code, which names itself "klw: ", as our own diagnostic line.
void Say(std::string_view line) {
    if (line.substr(0, 5) == "klw: ") line.remove_prefix(5);
    win31::base::Diagnose("%.*s", int(line.size()), line.data());
}

volatile sig_atomic_t gChild = 0;

void PassOn(int sig) {
    if (gChild > 0) kill(pid_t(gChild), sig);
}

// The program is started from the descriptor the trust rule was checked on, never by its
// name again.  With nothing left to do once it ends (`last`), it takes the launcher's
// place; otherwise it runs as our child, and while it runs Ctrl+C and Ctrl+\\ (sent by
// the terminal to its whole foreground group) are the program's to handle, and the end of
// a session reaches it through us.
int RunProgram(const klw::Folder& folder, bool last) {
    std::string why;
    auto program = win31::host::OpenProgram(folder.fd(), "klw.exe", &why);
    if (!program) {
        win31::base::Diagnose("not starting %s/klw.exe: %s", folder.path().c_str(), why.c_str());
        return 1;
    }
    const std::string exe = folder.path() + "/klw.exe";
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};
    if (last) {
        win31::host::StartPlan plan;
        plan.folder = folder.path().c_str();
        plan.argv = argv;
        plan.envp = environ;
        const int error = win31::host::BecomeProgram(*program, plan);
        win31::base::Diagnose("cannot start %s: %s", exe.c_str(), std::strerror(error));
        return 1;
    }
    struct sigaction ignore {
    }, pass{}, oldInt{}, oldQuit{}, oldTerm{}, oldHup{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    pass.sa_handler = PassOn;
    sigemptyset(&pass.sa_mask);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigaction(SIGTERM, &pass, &oldTerm);
    sigaction(SIGHUP, &pass, &oldHup);

    static const int kDefault[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, 0};
    win31::host::StartPlan plan;
    plan.folder = folder.path().c_str();
    plan.argv = argv;
    plan.envp = environ;
    plan.mask = &old;
    plan.defaultSignals = kDefault;
    int error = 0;
    pid_t pid = win31::host::StartProgram(*program, plan, &error);
    int code = 1;
    if (pid < 0) {
        win31::base::Diagnose("cannot start %s: %s", exe.c_str(), std::strerror(error));
    } else {
        gChild = pid;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        gChild = 0;
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return code;
}

// What the platform says as it makes drive C: (a read-only drive, one it cannot make) is
// said again by the program it starts; it is kept back here, so it is said once, and given
// out only when the program is not started.
class DriveLines {
public:
    DriveLines() {
        saved_ = dup(2);
        mem_ = memfd_create("klw-drive-lines", MFD_CLOEXEC);
        if (saved_ < 0 || mem_ < 0 || dup2(mem_, 2) < 0) Restore();
    }
    ~DriveLines() { Restore(); }
    // Stops keeping; what was said comes back.
    std::string Release() {
        Restore();
        std::string said;
        if (mem_ < 0) return said;
        char chunk[512];
        for (off_t at = 0;;) {
            ssize_t n = pread(mem_, chunk, sizeof chunk, at);
            if (n <= 0) break;
            said.append(chunk, size_t(n));
            at += n;
        }
        close(mem_);
        mem_ = -1;
        return said;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    int saved_ = -1, mem_ = -1;
};

constexpr char kUsage[] =
    "usage: klw [--print | --no-session]\n"
    "Installs French Lumwick into C:\\KLW of drive C: (WIN31_ROOT) and starts it there.\n"
    "  --print    show the word as one line of text on standard output, then close\n"
    "  --no-session  stop starting French Lumwick with your session\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
    win31::host::NameTaskAfter(argv[0]);
    bool print = false, noSession = false;
    for (int a = 1; a < argc; ++a) {
        std::string_view arg = argv[a];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("klw (French Lumwick) " WIN31_VERSION);
            return 0;
        }
        if (arg == "--no-session") {
            noSession = true;
            continue;
        }
        if (arg == "--print") {
            print = true;
            continue;
        }
        win31::base::Diagnose("unknown option '%s'", argv[a]);
        std::fputs(kUsage, stderr);
        return 2;
    }

    win31::kernel::RequireDrivePlace();
    if (noSession) return print ? (std::fputs(kUsage, stderr), 2) : klw::TakeProgramOffSession();
    klw::AnchorRelativePaths();
    const std::string self = klw::SelfDirectory();
    auto files = klw::FindShippedFiles(self);
    if (!files) {
        win31::base::Diagnose("the program's files are not beside the launcher (%s)", self.c_str());
        return 1;
    }
    DriveLines driveLines;
    win31::kernel::DriveCRoot();
    std::string said = driveLines.Release();
    klw::Update update = klw::UpdateInstallation("C:\\KLW", *files, true);
    for (const auto& line : update.installed.notices) Say(line);
    if (!update.usable && !update.problem.empty()) {
        std::fputs(said.c_str(), stderr);
        Say(update.problem);
        return 1;
    }
    if (!update.installed.ok) {
        auto installed = update.program.Stat("klw.exe");
        if (!installed || !S_ISREG(installed->st_mode) || !update.usable) {
            win31::base::Diagnose("cannot install French Lumwick: %s",
                                  update.installed.error.c_str());
            return 1;
        }
        // What is installed already still starts: a full or read-only disk keeps the
        // program that is there (the look it can have, the program's own boxes about the
        // rest).  A read-only drive is said by the program itself.
        const int err = update.installed.errorNumber;
        if (said.empty() || (err != EROFS && err != EACCES && err != EPERM))
            win31::base::Diagnose("%s; starting the installed program",
                                  update.installed.error.c_str());
    }

    if (print) {
        unsetenv("WIN31_SCRIPT");
        setenv("WIN31_DISPLAY", "text", 1);
    }
    // The program brings the login entry in line as it ends, and a new entry names the
    // `win` beside us.
    const std::string win = self + "/win";
    const bool buildTree = klw::IsBuildTree(self);
    if (!buildTree && access(win.c_str(), X_OK) == 0) setenv("WIN31_WIN", win.c_str(), 1);
    else unsetenv("WIN31_WIN");

    const bool registeredBefore = win31::session::HasLoginEntry();
    int code = RunProgram(update.program, registeredBefore && !buildTree);
    if (buildTree) klw::SayBuildTreeIsNotRegistered();
    if (!buildTree && !registeredBefore && win31::session::HasLoginEntry())
        win31::base::Diagnose(
            "French Lumwick now starts with your session; to stop that, run "
            "`klw --no-session`");
    return code;
}
