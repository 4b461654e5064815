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
//   klw --help     the usage; --version the version.  Both change and start nothing.
// Exit status: the program's, 1 when it could not be installed or started, 2 for a
// command line it does not understand.
#include <dirent.h>
#include <signal.h>
#include <strings.h>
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

#include "files.h"
#include "install.h"
#include "kernel/kernel.h"
#include "session/session.h"

namespace {

std::string SelfDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, size_t(n));
    size_t slash = self.rfind('/');
    return slash == 0 ? "/" : self.substr(0, slash);
}

std::string Parent(const std::string& dir) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

// The names in a folder of the program's files; what is not a regular file is refused when
// it is read.
std::vector<std::string> FilesOf(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The program and its library run as the user's own code once installed, so they are taken
// only from where nobody else could have put them; a refused one is named on standard error
// and counts as missing.
std::optional<std::string> ReadProgramFile(const std::string& path, const std::string& name) {
    if (name != "klw.exe" && name != klw::kLibraryName) return klw::ReadHostFile(path);
    std::string why;
    auto data = klw::ReadTrustedHostFile(path, &why);
    if (!data && !why.empty())
        std::fprintf(stderr, "klw: not installing %s: %s\n", path.c_str(), why.c_str());
    return data;
}

// Where the program's files lie: beside the launcher in the build tree (klw.exe and dist/),
// or below the prefix the launcher is installed in: the binary ones in lib/french-lumwick,
// the data in share/french-lumwick (a first name found in lib wins).
std::optional<std::vector<klw::ProgramFile>> ProgramFiles(const std::string& self) {
    auto collect =
        [](std::vector<klw::ProgramFile> files,
           const std::vector<std::string>& dirs) -> std::optional<std::vector<klw::ProgramFile>> {
        auto have = [&](const std::string& name) {
            for (const auto& f : files)
                if (f.name == name) return true;
            return false;
        };
        for (const auto& dir : dirs)
            for (const auto& name : FilesOf(dir)) {
                if (have(name)) continue;
                if (auto data = ReadProgramFile(dir + "/" + name, name))
                    files.push_back({name, std::move(*data)});
            }
        // klw.exe first: it is what the program is started as.
        for (size_t k = 0; k < files.size(); ++k)
            if (files[k].name == "klw.exe") {
                std::swap(files[0], files[k]);
                if (files.size() < 2) return std::nullopt;
                return files;
            }
        return std::nullopt;
    };
    if (auto program = ReadProgramFile(self + "/klw.exe", "klw.exe"))
        if (auto files = collect({{"klw.exe", std::move(*program)}}, {self + "/dist"}))
            return files;
    const std::string prefix = Parent(self);
    return collect({}, {prefix + "/lib/french-lumwick", prefix + "/share/french-lumwick"});
}

// "a/./b/../c" -> "a/c", without touching the disk: the drive need not exist yet.
std::string Normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The program runs in C:\KLW, so a relative drive would be found again below it.
void MakeRootAbsolute() {
    const char* root = std::getenv("WIN31_ROOT");
    if (!root || !*root || root[0] == '/') return;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    setenv("WIN31_ROOT", Normalise(std::string(cwd) + "/" + root).c_str(), 1);
}

volatile sig_atomic_t gChild = 0;

void PassOn(int sig) {
    if (gChild > 0) kill(pid_t(gChild), sig);
}

// While the program runs, Ctrl+C and Ctrl+\ (sent by the terminal to its whole foreground
// group) are the program's to handle, and the end of a session reaches it through us.
int RunProgram(const std::string& folder) {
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

    const std::string exe = folder + "/klw.exe";
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction def {};
        def.sa_handler = SIG_DFL;
        sigemptyset(&def.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(sig, &def, nullptr);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (chdir(folder.c_str()) != 0) {
            std::fprintf(stderr, "klw: cannot enter %s: %s\n", folder.c_str(),
                         std::strerror(errno));
            _exit(127);
        }
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "klw: cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
        _exit(127);
    }
    int code = 1;
    if (pid < 0) {
        std::fprintf(stderr, "klw: cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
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

// The session start-up keeps its login entry in line with the run line the program may
// just have changed.
void SyncSessionStart(const std::string& self) {
    const std::string win = self + "/win";
    if (access(win.c_str(), X_OK) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        execl(win.c_str(), win.c_str(), "--sync", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
}

bool RunLineNamesProgram() {
    auto lines = win31::session::ReadSessionLines();
    for (auto entry : win31::session::SplitProgramLine(lines.run))
        if (entry.size() == 14 && strncasecmp(entry.data(), "C:\\KLW\\klw.exe", 14) == 0)
            return true;
    return false;
}

constexpr char kUsage[] =
    "usage: klw [--print]\n"
    "Installs French Lumwick into C:\\KLW of drive C: (WIN31_ROOT) and starts it there.\n"
    "  --print    show the word as one line of text on standard output, then close\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
    bool print = false;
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
        if (arg == "--print") {
            print = true;
            continue;
        }
        std::fprintf(stderr, "klw: unknown option '%s'\n", argv[a]);
        std::fputs(kUsage, stderr);
        return 2;
    }

    win31::kernel::RequireDrivePlace();
    MakeRootAbsolute();
    const std::string self = SelfDirectory();
    auto files = ProgramFiles(self);
    if (!files) {
        std::fprintf(stderr, "klw: the program's files are not beside the launcher (%s)\n",
                     self.c_str());
        return 1;
    }
    const std::string& drive = win31::kernel::DriveCRoot();
    auto folderPath = win31::kernel::DosToHost("C:\\KLW");
    auto systemPath = win31::kernel::DosToHost("C:\\WINDOWS\\SYSTEM");
    auto beneath = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
        if (!path || path->size() <= drive.size() + 1 || path->compare(0, drive.size(), drive) != 0)
            return std::nullopt;
        return path->substr(drive.back() == '/' ? drive.size() : drive.size() + 1);
    };
    auto folderName = beneath(folderPath), systemName = beneath(systemPath);
    if (!folderName || !systemName) {
        std::fprintf(stderr,
                     "klw: drive C: cannot be used (%s); WIN31_ROOT can name another folder\n",
                     drive.c_str());
        return 1;
    }
    klw::Folder program = klw::Folder::OnDrive(drive, *folderName, true);
    klw::Folder system = klw::Folder::OnDrive(drive, *systemName, false);
    std::optional<win31::host::Lock> lock;
    if (program.ok()) lock = win31::host::Lock::Take(program.fd(), "install.lck");
    if (!lock) {
        std::fprintf(stderr, "klw: cannot use %s: %s\n", folderPath->c_str(), std::strerror(errno));
        return 1;
    }
    klw::InstallOutcome installed = klw::InstallProgram(program, system, *files);
    lock.reset();
    for (const auto& line : installed.notices) std::fprintf(stderr, "%s\n", line.c_str());
    if (!installed.ok) {
        std::fprintf(stderr, "klw: %s\n", installed.error.c_str());
        return 1;
    }

    if (print) {
        unsetenv("WIN31_SCRIPT");
        setenv("WIN31_DISPLAY", "text", 1);
    }
    // Programs that bring the login entry in line as they end need the `win` it runs.
    const std::string win = self + "/win";
    if (access(win.c_str(), X_OK) == 0) setenv("WIN31_WIN", win.c_str(), 1);

    const bool registeredBefore = RunLineNamesProgram();
    int code = RunProgram(program.path());
    SyncSessionStart(self);
    if (!registeredBefore && RunLineNamesProgram())
        std::fprintf(stderr,
                     "klw: French Lumwick now starts with your session; to stop that, clear "
                     "\"Show on Startup\" in its window, or take C:\\KLW\\klw.exe off the run= "
                     "line of %s\n",
                     win31::kernel::WinIniPath().c_str());
    return code;
}
