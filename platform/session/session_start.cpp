// Starting the programs of the load= and run= lines.
//
// WIN.INI may be edited by anyone who can reach drive C:, so an entry is only ever a path
// to execute: no shell sees it, no argument comes with it, and it must resolve to a file
// inside the drive it names (a link out of drive C: does not count as drive C:) that
// passes the trust rule, and is started from the descriptor that was checked.
#include "session/session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "host/host.h"
#include "kernel/kernel.h"
#include "windows.h"

extern char** environ;

namespace win31::session {
namespace {


std::string ParentFolder(const std::string& hostPath) {
    auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

std::string Canonical(const std::string& hostPath) {
    char resolved[PATH_MAX];
    if (realpath(hostPath.c_str(), resolved) == nullptr) return {};
    return resolved;
}

bool LiesWithin(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The drive's paths take ".." by their text alone, so "C:\APPS\GOOD.EXE\..\EVIL.EXE"
// would name EVIL.EXE, a program the line shows only behind another's name.  As in DOS,
// ".." must follow a folder.
std::optional<std::string> StepsBackThroughAFile(std::string_view entry) {
    for (size_t at = entry.find(".."); at != std::string_view::npos;
         at = entry.find("..", at + 2)) {
        auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
        const size_t after = at + 2;
        if (at < 3 || !isSeparator(entry[at - 1]) ||
            (after < entry.size() && !isSeparator(entry[after])))
            continue;
        // The folder it steps back from, without the separator, unless that is the root's.
        auto before = kernel::DosToHost(entry.substr(0, at == 3 ? at : at - 1));
        struct stat info {};
        if (!before || stat(before->c_str(), &info) != 0) return "no such file";
        if (!S_ISDIR(info.st_mode)) return "a file used as a folder";
    }
    return std::nullopt;
}

Launch Resolve(std::string_view entry, Show show) {
    Launch launch{std::string(entry), show, {}, {}, {}};
    auto driveRoot = entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')
                         ? kernel::DosToHost(std::string(entry.substr(0, 2)) + "\\")
                         : std::nullopt;
    if (!driveRoot) {
        launch.problem = "not a DOS path";
        return launch;
    }
    if (auto problem = StepsBackThroughAFile(entry)) {
        launch.problem = *problem;
        return launch;
    }
    // The drive refuses a path whose links lead off it.
    auto host = kernel::DosToHost(entry);
    if (!host) {
        launch.problem = "outside the drive";
        return launch;
    }
    struct stat info {};
    if (stat(host->c_str(), &info) != 0) {
        launch.problem = "no such file";
        return launch;
    }
    std::string real = Canonical(*host);
    std::string realRoot = Canonical(*driveRoot);
    if (real.empty() || realRoot.empty() || !LiesWithin(real, realRoot)) {
        launch.problem = "outside the drive";
        return launch;
    }
    if (S_ISDIR(info.st_mode)) {
        launch.problem = "a folder";
        return launch;
    }
    if (!S_ISREG(info.st_mode) || access(host->c_str(), X_OK) != 0) {
        launch.problem = "not executable";
        return launch;
    }
    launch.program = *host;
    launch.folder = ParentFolder(*host);
    return launch;
}

std::string Failure(const Launch& launch, std::string_view why) {
    std::string line = "cannot start ";
    line += launch.entry;
    line += ": ";
    line += why;
    return line;
}

// The environment of a child: ours, with its own show command.
std::vector<std::string> ChildEnvironment(Show show) {
    std::vector<std::string> env;
    for (char** var = environ; var && *var; ++var)
        if (std::strncmp(*var, "WIN31_SHOW=", 11) != 0) env.emplace_back(*var);
    env.emplace_back(show == Show::Minimized ? "WIN31_SHOW=minimized" : "WIN31_SHOW=normal");
    return env;
}

std::string ErrorText(int err) {
    std::string text = std::strerror(err);
    if (!text.empty()) text[0] = base::AsciiLower(text[0]);
    return text;
}

// The real path of an open descriptor, or empty.
std::string PathOf(int fd) {
    char real[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(proc.c_str(), real, sizeof real - 1);
    return n > 0 ? std::string(real, size_t(n)) : std::string();
}

// The program is opened once and started from that descriptor: the name it was planned by
// may have been swapped since, by anyone who can write the folder it is in.  So the
// descriptor itself must lie on the entry's drive and pass the trust rule.
// Returns the empty string, or why it did not start.
std::string Spawn(const Launch& launch, pid_t& child) {
    std::string why;
    auto program = host::OpenProgram(launch.program, &why);
    if (!program) return why;
    const std::string real = PathOf(program->fd.Get());
    auto driveRoot = kernel::DosToHost(std::string(launch.entry.substr(0, 2)) + "\\");
    const std::string realRoot = driveRoot ? Canonical(*driveRoot) : std::string();
    if (real.empty() || realRoot.empty() || !LiesWithin(real, realRoot)) return "outside the drive";

    std::vector<std::string> env = ChildEnvironment(launch.show);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string arg0 = launch.program;
    char* argv[] = {arg0.data(), nullptr};
    // A signal blocked in `win` stays blocked in an exec'd child; a program of the
    // session should start as a login would start it.
    sigset_t none;
    sigemptyset(&none);
    host::StartPlan plan;
    plan.folder = launch.folder.c_str();
    plan.argv = argv;
    plan.envp = envp.data();
    plan.mask = &none;
    int err = 0;
    child = host::StartProgram(*program, plan, &err);
    if (child < 0) return ErrorText(err);
    return {};
}

}  // namespace

std::vector<std::string_view> SplitProgramLine(std::string_view line) {
    return base::SplitWords(line);
}

std::vector<Launch> PlanSessionStart(std::string_view loadLine, std::string_view runLine) {
    std::vector<Launch> plan;
    for (auto entry : SplitProgramLine(loadLine)) plan.push_back(Resolve(entry, Show::Minimized));
    for (auto entry : SplitProgramLine(runLine)) plan.push_back(Resolve(entry, Show::Normal));
    return plan;
}

StartResult StartPrograms(std::span<const Launch> plan) {
    StartResult result;
    for (const auto& launch : plan) {
        if (!launch.problem.empty()) {
            result.failures.push_back(Failure(launch, launch.problem));
            continue;
        }
        pid_t child = 0;
        if (std::string why = Spawn(launch, child); !why.empty()) {
            result.failures.push_back(Failure(launch, why));
            continue;
        }
        result.started.push_back(child);
    }
    return result;
}

// A line is read whole: a line cut anywhere would start the entry at the cut as a
// program of its own, a shorter name that the line never gave.  Both from one read.
SessionLines ReadSessionLines() {
    std::string_view keys[] = {"load", "run"};
    auto lines = kernel::ReadProfileValues("windows", keys);
    return {lines[0].value_or(std::string()), lines[1].value_or(std::string())};
}

bool NamesAnyProgram(const SessionLines& lines) {
    return !SplitProgramLine(lines.load).empty() || !SplitProgramLine(lines.run).empty();
}

}  // namespace win31::session
