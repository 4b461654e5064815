// Starting the programs the tests drive, and waiting on what they do: one way to run a shell
// command for its output, to run a program for its status, to start one in the background,
// to ask whether a tool is installed, and to poll until something holds.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testprocess {

// What a shell command wrote to its standard output (its standard error is left as it is).
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Whether `tool` is a command on the PATH.
inline bool Have(const std::string& tool) {
    return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

// Starts args[0] (looked up on the PATH) with args, in the environment `env`; its standard
// input is ours, its standard output /dev/null unless `out` is given, where the read end of a pipe
// from its standard output is stored; standard error into the file `errors`.  Its pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr,
                   const std::string& errors = "/dev/null", char** env = environ) {
    int pipe_fds[2] = {-1, -1};
    if (out && pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int err = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(pipe_fds[1]);
        if (err != 0) close(pipe_fds[0]);
        *out = err != 0 ? -1 : pipe_fds[0];
    }
    return err != 0 ? -1 : child;
}

// Runs a program to its end as Spawn starts it; its exit status, -1 when it could not start
// or was killed.  (Not "Run": every test fixture has a Run of its own.)
inline int RunProgram(const std::vector<std::string>& args,
                      const std::string& errors = "/dev/null") {
    const pid_t child = Spawn(args, nullptr, errors);
    if (child < 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until the condition holds; the deadline only keeps a broken run from hanging.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace testprocess
