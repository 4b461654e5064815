// Programs the platform starts: opened once, held to the trust rule, started from the
// descriptor that was checked, so a name swapped after the check starts nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"

namespace win31::host {
namespace {

// The kernel nests interpreters a few levels deep; a chain longer than this is refused.
constexpr int kMaxInterpreterDepth = 4;

// The "#!" line as the kernel reads it: at most the first 256 bytes.
std::optional<std::string> InterpreterOf(int fd) {
    std::array<char, 256> head{};
    ssize_t n;
    do {
        n = ::pread(fd, head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
    size_t at = 2;
    const size_t end = size_t(n);
    while (at < end && (head[at] == ' ' || head[at] == '\t')) ++at;
    size_t stop = at;
    while (stop < end && head[stop] != ' ' && head[stop] != '\t' && head[stop] != '\n' &&
           head[stop] != '\0')
        ++stop;
    return std::string(head.data() + at, stop - at);
}

// The folders of a path as it is written, where they are not those of the file it leads
// to (a link on the way): each must be one nobody else can write, or the kernel's own
// lookup of the interpreter's name could be led elsewhere.  Stricter than the trust rule
// (no private-group exception), since it only ever meets the system's folders.
std::optional<std::string> WrittenFoldersWritableByOthers(const std::string& path) {
    std::string folder = path;
    const uid_t me = ::geteuid();
    while (folder != "/") {
        size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat dir;
        if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            return "the folder " + folder + " cannot be examined";
        if (dir.st_uid != 0 && dir.st_uid != me)
            return "the folder " + folder + " belongs to another user";
        if (!(dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWGRP | S_IWOTH)))
            return "the folder " + folder + " can be written by others";
    }
    return std::nullopt;
}

bool Executable(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return false;
    if (::geteuid() == 0) return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (info.st_uid == ::geteuid()) return (info.st_mode & S_IXUSR) != 0;
    // The kernel decides for group and others; faccessat on the descriptor asks it.
    return true;
}

std::optional<Program> Check(UniqueFd fd, const std::string& path, std::string* why, int depth) {
    if (!fd) {
        *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    bool runs = ::fstat(fd.Get(), &info) == 0 && Executable(info);
    // Kernels before faccessat2 cannot ask about a descriptor; the mode bits then decide.
    if (runs && ::faccessat(fd.Get(), "", X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0)
        runs = errno == EINVAL || errno == ENOSYS;
    if (!runs) {
        *why = path + " is not executable";
        return std::nullopt;
    }
    if (auto untrusted = WhyUntrusted(fd.Get())) {
        *why = *untrusted;
        return std::nullopt;
    }
    Program program;
    program.path = path;
    if (auto interpreter = InterpreterOf(fd.Get())) {
        program.script = true;
        if (interpreter->empty() || interpreter->front() != '/') {
            *why = path + " names an interpreter that is not an absolute path";
            return std::nullopt;
        }
        if (depth >= kMaxInterpreterDepth) {
            *why = path + " names interpreters too many levels deep";
            return std::nullopt;
        }
        char real[PATH_MAX];
        const bool linked = ::realpath(interpreter->c_str(), real) == nullptr ||
                            *interpreter != real;
        if (auto written = linked ? WrittenFoldersWritableByOthers(*interpreter) : std::nullopt) {
            *why = "the interpreter of " + path + ": " + *written;
            return std::nullopt;
        }
        std::string inner;
        if (!Check(OpenRegular(*interpreter), *interpreter, &inner, depth + 1)) {
            *why = "the interpreter of " + path + ": " + inner;
            return std::nullopt;
        }
    }
    program.fd = std::move(fd);
    return program;
}

}  // namespace

std::optional<Program> OpenProgram(const std::string& hostPath, std::string* why) {
    return Check(OpenRegular(hostPath), hostPath, why, 0);
}

std::optional<Program> OpenProgram(int dirFd, std::string_view relative, std::string* why) {
    return Check(OpenRegular(dirFd, relative), std::string(relative), why, 0);
}

namespace {

// What the new program is to inherit, then the program itself; returns only on failure,
// with its errno.
int ExecPlan(const Program& program, const StartPlan& plan) {
    const int fd = program.fd.Get();
    if (plan.defaultSignals)
        for (const int* sig = plan.defaultSignals; *sig; ++sig) ::signal(*sig, SIG_DFL);
    if (plan.mask) ::sigprocmask(SIG_SETMASK, plan.mask, nullptr);
    if (plan.folder && ::chdir(plan.folder) != 0) return errno;
    // The interpreter opens the script again through /dev/fd/N: that one descriptor must
    // outlive the exec.
    if (program.script && ::fcntl(fd, F_SETFD, 0) != 0) return errno;
    ::fexecve(fd, plan.argv, plan.envp);
    return errno;
}

}  // namespace

int BecomeProgram(const Program& program, const StartPlan& plan) {
    const int failed = ExecPlan(program, plan);
    if (program.script) ::fcntl(program.fd.Get(), F_SETFD, FD_CLOEXEC);
    return failed;
}

pid_t StartProgram(const Program& program, const StartPlan& plan, int* error) {
    // The child reports a failed start through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const int failed = ExecPlan(program, plan);
        ssize_t ignored = ::write(report[1], &failed, sizeof failed);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        *error = errno;
        ::close(report[0]);
        return -1;
    }
    int failed = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &failed, sizeof failed);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == ssize_t(sizeof failed)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        *error = failed;
        return -1;
    }
    return pid;
}

std::string ProgramFolder() {
    // Read once: the window's start thread and LoadLibrary's last place to look both ask.
    static const std::string folder = [] {
        std::vector<char> buffer(4096);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n <= 0) return std::string(".");
        const std::string path(buffer.data(), size_t(n));
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::string(".");
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }();
    return folder;
}

void NameTaskAfter(const char* argv0) {
    if (!argv0 || !*argv0) return;
    const char* name = std::strrchr(argv0, '/');
    name = name ? name + 1 : argv0;
    if (*name) ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

}  // namespace win31::host
