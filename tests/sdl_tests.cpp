// The SDL2 presenter's real window, each test under an X server of its own (Xvfb), driven
// with xdotool as a person would drive it.  Skipped only where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// These tests start small programs as child processes on a private X server and check what they
// print, log and return on exit. SetUp starts the server and learns its display number, Env hands
// that number to each child, and Xdo sends input to the window id that WindowNamed found. The
// answers come back through the pipe a Child holds, whose lines are used up in order, or through a
// log file that can be read again and again.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Gives the full path of the first executable match in PATH order, because posix_spawn, unlike
// posix_spawnp, does no search of its own.
std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// The current environment with some variables replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
    // Inherited entries whose name is being set are left out first, so an inherited DISPLAY=:0
    // cannot stand beside a new DISPLAY=:99. A setting such as "NAME=" leaves the variable present
    // but empty, not removed.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& s : settings) replaced |= s.substr(0, s.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// A child process, its standard output readable line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int out[2];
        // Both pipe ends close on exec; only the copy made by adddup2 survives in the child, as
        // its standard output. If no pipe can be made, started() stays false.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // The pid is unspecified after a failed spawn, so it is put back to -1, which the other
        // methods read as no process.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // While the parent kept this write end open, read would never report end of file after the
        // child's exit.
        close(out[1]);
        fd_ = out[0];
    }
    // Ends a child that is still running, so a test that returns early from a failed ASSERT leaves
    // neither a process nor a zombie. The check on pid_ matters: kill with -1 would signal every
    // process the user may signal.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line, or nullopt when none comes within the limit (a hung child).
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // The deadline is fixed once, so output that trickles in without a newline cannot stretch
        // the limit.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // One read may bring several lines; the rest stay in buffer_ for the next call, and
            // buffered lines are served before the pipe is read again.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            // End of output also gives nullopt, and a last piece without a newline is not
            // returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, size_t(n));
        }
    }

    // Lines up to and including the first that starts with `prefix`; nullopt if it never comes.
    std::optional<std::string> WaitFor(const std::string& prefix) {
        // Lines that do not match are consumed and lost to later calls. The time limit applies to
        // each line, not to the whole wait.
        while (auto line = ReadLine())
            if (line->rfind(prefix, 0) == 0) return line;
        return std::nullopt;
    }

    // Gives the exit code, or 128 plus the signal number, so death by SIGKILL (9) reads as 137. On
    // nullopt the child still runs and the destructor will kill it.
    std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the pid may be given to another process, so the destructor must not
                // signal it.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

// One X server for one test, and xdotool aimed at it.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        auto xvfb = FindProgram("Xvfb");
        xdotool_ = FindProgram("xdotool").value_or("");
        if (!xvfb || xdotool_.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";

        int fds[2];
        // Made without close-on-exec, since Xvfb must inherit the write end under the same number
        // that -displayfd names.
        ASSERT_EQ(pipe(fds), 0);
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {*xvfb, "-displayfd", fd, "-screen", "0", "1600x1200x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&xvfb_, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, the loop below sees end of file at once if Xvfb dies,
        // instead of waiting out its 20 seconds.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;

        std::string templ = (fs::temp_directory_path() / "sdl_tests.XXXXXX").string();
        // mkdtemp fills in the X characters in place. dir_ is set only after it succeeds, so
        // TearDown removes nothing but a directory made here.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    // Runs even after a skipped or failed SetUp, hence the checks. SIGTERM, unlike SIGKILL, lets
    // the server remove its lock and socket files.
    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::vector<std::string> Env(std::vector<std::string> more = {}) {
        more.push_back("DISPLAY=" + display_);
        more.push_back("WAYLAND_DISPLAY=");
        more.push_back("SDL_VIDEODRIVER=x11");
        // X and SDL keep some allocations for the life of the process.
        more.push_back("ASAN_OPTIONS=detect_leaks=0");
        return EnvironmentWith(more);
    }

    // Runs xdotool to its end and gives its output.
    std::string Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        Child xdo(args, Env());
        std::string out;
        while (auto line = xdo.ReadLine()) out += *line + "\n";
        // Reaping comes after the output is drained; waiting first could hang on a child blocked
        // by a full pipe.
        xdo.Wait();
        return out;
    }
    std::string WindowNamed(const std::string& name) {
        // With --sync xdotool waits until a matching window exists; of several matches the first
        // id is used.
        std::string out = Xdo({"search", "--sync", "--onlyvisible", "--name", name});
        return out.substr(0, out.find('\n'));
    }

    std::string xdotool_, display_;
    pid_t xvfb_ = -1;
    fs::path dir_;
};

}  // namespace

TEST_F(RealWindow, MouseAndKeysArriveInDesktopPixels) {
    Child echo({SDL_ECHO_EXE, "2"}, Env({"WIN31_DESKTOP=window"}));
    ASSERT_TRUE(echo.started());
    ASSERT_TRUE(echo.WaitFor("ready")) << "the presenter did not start";
    std::string id = WindowNamed("SDL Echo");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Xdo({"getwindowgeometry", id}).find("Geometry: 1280x960") != std::string::npos, true);

    // Odd coordinates show the rounding: 201 / 2 gives 100 and 101 / 2 gives 50.
    Xdo({"mousemove", "--window", id, "201", "101"});
    Xdo({"click", "--window", id, "1"});
    EXPECT_EQ(echo.WaitFor("down"), "down 100 50");   // scale 2: window pixels halved
    EXPECT_EQ(echo.WaitFor("up"), "up 100 50");

    // Far enough from the first click that SDL does not count it into this one.
    Xdo({"mousemove", "--window", id, "401", "201"});
    Xdo({"click", "--window", id, "--repeat", "2", "--delay", "80", "1"});
    EXPECT_EQ(echo.WaitFor("down"), "down 200 100");
    EXPECT_EQ(echo.WaitFor("up"), "up 200 100");
    // ReadLine instead of WaitFor: the second press must come as dbl directly after the first
    // release, with no other event between.
    EXPECT_EQ(echo.ReadLine(), "dbl 200 100");
    EXPECT_EQ(echo.ReadLine(), "up 200 100");

    struct Case {
        const char* chord;
        const char* line;
    };
    const Case keys[] = {
        {"Tab", "key 9 0 0 0"},        {"shift+Tab", "key 9 1 0 0"},   {"Return", "key 13 0 0 0"},
        {"Escape", "key 27 0 0 0"},    {"space", "key 32 0 0 0"},      {"Down", "key 40 0 0 0"},
        {"alt+space", "key 32 0 0 1"}, {"alt+e", "key 69 0 0 1"},      {"alt+F4", "key 115 0 0 1"},
        {"n", "key 78 0 0 0"},
    };
    for (const Case& k : keys) {
        Xdo({"key", "--window", id, k.chord});
        // Takes the first key line after the chord, so a separate line for the modifier alone
        // would fail the check. Letters arrive as capitals: n gives 78, the code of 'N'.
        EXPECT_EQ(echo.WaitFor("key"), k.line) << k.chord;
    }

    // SIGTERM is the end of the session, not a crash and not the close button.
    kill(echo.pid(), SIGTERM);
    EXPECT_EQ(echo.WaitFor("endsession"), "endsession");
    // Zero means main returned; death by the signal itself would give 128 + 15 = 143.
    EXPECT_EQ(echo.Wait(), 0);
}

#ifdef TESTDLG_EXE
TEST_F(RealWindow, ClickAndKeyReachTheDialog) {
    const fs::path root = dir_ / "drive_c", log = dir_ / "testdlg.log";
    Child dlg({TESTDLG_EXE}, Env({"WIN31_DISPLAY=sdl", "WIN31_DESKTOP=window", "WIN31_SCALE=1",
                                  "WIN31_ROOT=" + root.string(),
                                  "TESTDLG_LOG=" + log.string(), "WIN31_SCRIPT=", "WIN31_TRANSCRIPT="}));
    ASSERT_TRUE(dlg.started());
    std::string id = WindowNamed("Test Dialog");
    ASSERT_FALSE(id.empty()) << "no window titled with the dialog's caption";

    // Reads the log afresh on each try, up to 400 times 25 ms or about 10 seconds, and compares
    // whole lines. It does not check their order.
    auto logHas = [&](const std::string& line) {
        for (int tries = 0; tries < 400; ++tries) {
            std::ifstream in(log);
            for (std::string l; std::getline(in, l);)
                if (l == line) return true;
            usleep(25000);
        }
        return false;
    };
    // Alt+S ticks the check box; the Exit button (id 101) is clicked with the mouse at its
    // centre: client at (89, 146), button at 263, 11 and 90 x 23 pixels.
    Xdo({"key", "--window", id, "alt+s"});
    // The centre is 89 + 263 + 90 / 2 = 397 across and 146 + 11 + 23 / 2 = 168 down, with scale 1
    // leaving the numbers unchanged.
    Xdo({"mousemove", "--window", id, "397", "168"});
    Xdo({"click", "--window", id, "1"});
    EXPECT_TRUE(logHas("command 101 control 0"));
    // Shows that the earlier Alt+S reached check box 105, and that control 104 still exists while
    // WM_DESTROY is handled.
    EXPECT_TRUE(logHas("destroy checked=1 word=present"));
    // The 7 given to PostQuitMessage travels through msg.wParam to WinMain's return value.
    EXPECT_EQ(dlg.Wait(), 7);
}
#endif
