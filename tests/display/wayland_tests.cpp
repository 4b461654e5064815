// The SDL2 presenter on a real Wayland compositor: weston nested in an X server of its own
// (Xvfb), whose output window is read back from Xvfb's screen file and driven with xdotool.
// Skipped only where Xvfb, weston or xdotool is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/process.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using childproc::Child;
using childproc::EnvironmentWith;
using childproc::FindProgram;
using childproc::StartXvfb;
using Clock = std::chrono::steady_clock;

constexpr int kOutputWidth = 1024, kOutputHeight = 768;

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
    int inTopRow = 0;  // pixels of the colour in the box's top row
    bool found() const { return left >= 0; }
};

// A child that is not read from: a server, which must not block on a full pipe.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t& pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state letter of a process and its parent, from /proc/PID/stat (its name, in
// parentheses, may hold spaces); state 0 once the process is gone.
struct ProcState {
    char state = 0;
    pid_t parent = -1;
    std::string name;
};
ProcState StateOf(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    ProcState st;
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return st;
    st.name = stat.substr(open + 1, close - open - 1);
    st.state = stat[close + 2];
    st.parent = pid_t(std::atoi(stat.c_str() + close + 4));
    return st;
}

// A child of `parent` by its name, or -1.
pid_t ChildNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string file = entry.path().filename();
        if (file.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::atoi(file.c_str()));
        if (const ProcState st = StateOf(pid); st.parent == parent && st.name == name) return pid;
    }
    return -1;
}

// Whether a process has ended (a zombie has: whoever inherits it may reap it late).
bool Ended(pid_t pid) {
    const char state = StateOf(pid).state;
    return state == 0 || state == 'Z' || state == 'X';
}

// Xvfb with its screen in a file, weston on it (its output an X window at the screen's top
// left), and the test dialog shown on weston through the SDL presenter.
class Compositor : public ::testing::Test {
protected:
    void SetUp() override {
        auto xvfb = FindProgram("Xvfb");
        weston_ = FindProgram("weston").value_or("");
        xdotool_ = FindProgram("xdotool").value_or("");
        if (!xvfb || weston_.empty() || xdotool_.empty())
            GTEST_SKIP() << "Xvfb, weston or xdotool is not installed";
        folder_.emplace("wayland_tests");
        dir_ = folder_->Path();
        runtime_ = dir_ / "runtime";
        ASSERT_TRUE(fs::create_directory(runtime_));
        ASSERT_EQ(chmod(runtime_.c_str(), 0700), 0);
        fs::create_directory(dir_ / "fb");

        auto display = StartXvfb(*xvfb, "1280x1024x24", {"-fbdir", (dir_ / "fb").string()}, &xvfb_);
        ASSERT_TRUE(display) << "Xvfb did not start";
        xDisplay_ = *display;
    }

    void TearDown() override {
        dlg_.reset();
        Stop(weston_pid_);
        Stop(xvfb_);
        folder_.reset();
    }

    // weston on the X server; with xwayland, an X server of its own for X clients, whose
    // display name it writes into its log.
    void StartWeston(bool xwayland = false) {
        // What a weston killed before leaves behind would pass for the new one's socket.
        fs::remove(runtime_ / "klw-test");
        fs::remove(runtime_ / "klw-test.lock");
        std::vector<std::string> argv = {weston_,
                                         "--backend=x11-backend.so",
                                         "--socket=klw-test",
                                         "--width=" + std::to_string(kOutputWidth),
                                         "--height=" + std::to_string(kOutputHeight),
                                         "--idle-time=0",
                                         "--no-config"};
        if (xwayland) argv.push_back("--xwayland");
        weston_pid_ = Spawn(argv,
                            EnvironmentWith({"DISPLAY=" + xDisplay_, "WAYLAND_DISPLAY=",
                                             "XDG_RUNTIME_DIR=" + runtime_.string()}),
                            WestonLog().string());
        ASSERT_GT(weston_pid_, 0);
        for (int tries = 0; tries < 400 && !fs::exists(runtime_ / "klw-test"); ++tries)
            usleep(25000);
        ASSERT_TRUE(fs::exists(runtime_ / "klw-test")) << ReadAll(WestonLog());
        output_ = Xdo({"search", "--sync", "--class", "Weston Compositor"});
        output_ = output_.substr(0, output_.find('\n'));
        ASSERT_FALSE(output_.empty());
        if (xwayland) {
            for (int tries = 0; tries < 400 && XwaylandDisplay().empty(); ++tries) usleep(25000);
            ASSERT_FALSE(XwaylandDisplay().empty()) << ReadAll(WestonLog());
        }
    }
    fs::path WestonLog() const { return dir_ / "weston.log"; }
    std::string XwaylandDisplay() const {
        const std::string log = ReadAll(WestonLog()), key = "xserver listening on display ";
        const auto at = log.find(key);
        if (at == std::string::npos) return "";
        const auto end = log.find_first_of("\n ", at + key.size());
        return log.substr(at + key.size(), end - at - key.size());
    }

    std::vector<std::string> WaylandEnv(std::vector<std::string> more = {}) {
        more.push_back("DISPLAY=");
        more.push_back("WAYLAND_DISPLAY=klw-test");
        more.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        more.push_back("SDL_VIDEODRIVER=wayland");
        more.push_back("ASAN_OPTIONS=detect_leaks=0");
        return EnvironmentWith(more);
    }

    // The test dialog in host mode at scale 1; env comes first, and the first entry of a
    // name is the one read.
    void StartDialog(std::vector<std::string> env) {
        std::vector<std::string> settings = {"WIN31_DISPLAY=sdl",
                                             "WIN31_DESKTOP=host",
                                             "WIN31_SCALE=1",
                                             "WIN31_ROOT=" + (dir_ / "drive_c").string(),
                                             "TESTDLG_LOG=" + Log().string(),
                                             "WIN31_SCRIPT=",
                                             "WIN31_TRANSCRIPT="};
        env.insert(env.end(), settings.begin(), settings.end());
        dlg_ = std::make_unique<Child>(std::vector<std::string>{TESTDLG_EXE}, EnvironmentWith(env),
                                       Errors().string());
        ASSERT_TRUE(dlg_->started());
    }
    fs::path Log() const { return dir_ / "testdlg.log"; }
    int Count(const std::string& line) const {
        std::ifstream in(Log());
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }
    fs::path Errors() const { return dir_ / "stderr.txt"; }
    bool LogHas(const std::string& line, int tries = 400) const {
        for (; tries > 0; --tries) {
            std::ifstream in(Log());
            for (std::string l; std::getline(in, l);)
                if (l == line) return true;
            usleep(25000);
        }
        return false;
    }

    std::string Run(std::vector<std::string> args) {
        return Child(args, EnvironmentWith({"DISPLAY=" + xDisplay_}), "/dev/null").Rest();
    }
    std::string Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        return Run(args);
    }
    // A click on weston's output at (x, y) of it, which weston gives the client under it.
    // The pointer comes in from outside the output's X window: weston follows it only
    // once it has entered.
    void ClickOutput(int x, int y) {
        Xdo({"mousemove", std::to_string(kOutputWidth + 100), std::to_string(kOutputHeight + 100)});
        usleep(100000);
        Xdo({"mousemove", "--window", output_, std::to_string(x), std::to_string(y)});
        usleep(300000);
        Xdo({"click", "1"});
        usleep(100000);
    }

    // Where pixels of the colour 0xRRGGBB are on weston's output, read from Xvfb's screen
    // (an XWD image: big-endian header, then the colour map, then 32-bit pixels).
    Box Find(uint32_t rgb) const {
        const std::string screen = ReadAll(dir_ / "fb" / "Xvfb_screen0");
        auto word = [&](size_t k) {
            const auto* b = reinterpret_cast<const unsigned char*>(screen.data()) + 4 * k;
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        };
        Box box;
        if (screen.size() < 100) return box;
        const size_t start = word(0) + size_t(word(19)) * 12, perLine = word(12);
        for (int y = 0; y < kOutputHeight; ++y)
            for (int x = 0; x < kOutputWidth; ++x) {
                const size_t at = start + size_t(y) * perLine + size_t(x) * 4;
                if (at + 4 > screen.size()) return box;
                const auto* px = reinterpret_cast<const unsigned char*>(screen.data()) + at;
                if ((uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]) != rgb) continue;
                if (!box.found()) box = {x, y, x + 1, y + 1};
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x + 1);
                box.bottom = y + 1;
                box.inTopRow += y == box.top;
            }
        return box;
    }
    // A caption bar of the colour, whole, other than `not_at_top`. A frame of weston's
    // reaches Xvfb's screen in pieces, its lower rows first: a read can catch the lower
    // part of a window alone, whose side borders in the caption's colour would put the
    // window's top where it is not.
    Box WaitFor(uint32_t rgb, int not_at_top = -1) const {
        for (int tries = 0; tries < 200; ++tries) {
            const Box b = Find(rgb);
            if (b.found() && b.top != not_at_top && 4 * b.inTopRow >= 3 * (b.right - b.left))
                return b;
            usleep(25000);
        }
        return {};
    }

    std::string weston_, xdotool_, xDisplay_, output_;
    pid_t xvfb_ = -1, weston_pid_ = -1;
    std::optional<testdrive::TempFolder> folder_;
    fs::path dir_, runtime_;
    std::unique_ptr<Child> dlg_;
};

constexpr uint32_t kActiveCaption = 0x000080;

#ifdef TESTDLG_EXE
// The dialog's pixels reach the screen through our own buffers, a click reaches its
// button, a message box shows, and the program ends within a second of weston's end.
TEST_F(Compositor, DialogShowsTakesClicksShowsABoxAndEndsWithTheCompositor) {
    StartWeston();
    StartDialog(WaylandEnv());
    ASSERT_TRUE(LogHas("updated")) << ReadAll(Errors());
    // The caption bar's top left is one pixel inside the window's.
    const Box caption = WaitFor(kActiveCaption);
    ASSERT_TRUE(caption.found()) << "nothing of the dialog is on the screen";
    const int left = caption.left - 1, top = caption.top - 1;
    EXPECT_EQ(caption.right - left, 374);  // the dialog is 375 pixels wide

    ClickOutput(left + 311, top + 73);  // its Box button
    ASSERT_TRUE(LogHas("command 103 control 0")) << ReadAll(Log());
    EXPECT_EQ(Count("command 103 control 0"), 1);
    // The box's own caption bar is active now, above the dialog's, which turns inactive.
    // One active frame, the box's own (121 x 127), wherever weston put it: the dialog's
    // window shows the dialog only, never a copy of the box at its place on our desktop.
    const Box active = WaitFor(kActiveCaption, caption.top);
    ASSERT_TRUE(active.found()) << "no active box alone on the screen";
    EXPECT_LT(active.right - active.left, 200) << active.left << " to " << active.right;
    EXPECT_LT(active.bottom - active.top, 200) << active.top << " to " << active.bottom;

    const auto killed = Clock::now();
    Stop(weston_pid_, SIGKILL);
    EXPECT_EQ(dlg_->Wait(std::chrono::seconds(5)), 0);
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    EXPECT_TRUE(LogHas("endsession 1", 1));
    EXPECT_EQ(ReadAll(Errors()), "");  // nothing of the libraries under SDL
}

// The keys of the dialog interface arrive as they do under X11, Alt with a letter
// included (the empty Compose table takes nothing from them).
TEST_F(Compositor, KeysArriveAsUnderX11) {
    StartWeston();
    Child echo({SDL_ECHO_EXE, "1"}, WaylandEnv({"WIN31_DESKTOP=host"}));
    ASSERT_TRUE(echo.WaitFor("ready")) << "the presenter did not start";
    const Box window = WaitFor(kActiveCaption);  // sdl_echo's window is all caption colour
    ASSERT_TRUE(window.found());
    ClickOutput(window.left + 10, window.top + 10);
    ASSERT_TRUE(echo.WaitFor("up"));
    struct Case {
        const char* chord;
        const char* line;
    };
    const Case keys[] = {
        {"Tab", "key 9 0 0 0"},        {"shift+Tab", "key 9 1 0 0"}, {"Return", "key 13 0 0 0"},
        {"Escape", "key 27 0 0 0"},    {"space", "key 32 0 0 0"},    {"Left", "key 37 0 0 0"},
        {"Up", "key 38 0 0 0"},        {"Right", "key 39 0 0 0"},    {"Down", "key 40 0 0 0"},
        {"alt+s", "key 83 0 0 1"},     {"alt+e", "key 69 0 0 1"},    {"alt+b", "key 66 0 0 1"},
        {"alt+space", "key 32 0 0 1"}, {"alt+F4", "key 115 0 0 1"},
    };
    for (const Case& k : keys) {
        Xdo({"key", "--window", output_, k.chord});
        EXPECT_EQ(echo.WaitFor("key"), k.line) << k.chord;
    }
    kill(echo.pid(), SIGTERM);
    EXPECT_EQ(echo.WaitFor("endsession"), "endsession");
}

// A compositor without a seat (weston's headless output has no input device) would crash
// SDL: the program says it cannot show its window there and goes on as text.
TEST_F(Compositor, NoSeatFallsBackInsteadOfCrashing) {
    fs::remove(runtime_ / "klw-test");
    weston_pid_ = Spawn(
        {weston_, "--backend=headless-backend.so", "--socket=klw-test", "--idle-time=0",
         "--no-config"},
        EnvironmentWith({"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + runtime_.string()}),
        WestonLog().string());
    for (int tries = 0; tries < 400 && !fs::exists(runtime_ / "klw-test"); ++tries) usleep(25000);
    ASSERT_TRUE(fs::exists(runtime_ / "klw-test")) << ReadAll(WestonLog());
    StartDialog(WaylandEnv());
    ASSERT_TRUE(LogHas("updated"));
    // The paint comes first; the line once the program shows its dialog and finds it cannot.
    std::string errors;
    for (int tries = 0; tries < 400 && (errors = ReadAll(Errors())).empty(); ++tries) usleep(25000);
    EXPECT_EQ(errors,
              "testdlg.exe: the sdl display cannot start here; showing the program as text\n");
    kill(dlg_->pid(), SIGTERM);
    EXPECT_EQ(dlg_->Wait(), 0);
}

// Xwayland under weston: when weston goes, so does the X server, and the program ends its
// session at once, with nothing of Xlib's on its standard error; ten times in a row, since
// what it ran into first was not the same from one try to the next. The second counts
// from the X server's end: a loaded machine can keep a young Xwayland busy starting for
// half a second after weston's end, before it sees that end and closes its clients.
TEST_F(Compositor, XwaylandGoneEndsTheSessionEveryTime) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StartWeston(true);
        fs::remove(Log());
        StartDialog({"DISPLAY=" + XwaylandDisplay(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                     "XDG_RUNTIME_DIR=" + runtime_.string(), "ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(LogHas("updated")) << ReadAll(Errors());
        // The dialog is painted before its window is up (weston starts Xwayland only when
        // the first X client comes): the compositor goes once the window is on its screen.
        ASSERT_TRUE(WaitFor(kActiveCaption).found()) << ReadAll(Errors());
        const pid_t xwayland = ChildNamed(weston_pid_, "Xwayland");
        ASSERT_GT(xwayland, 0) << "no Xwayland under weston";
        usleep(200000);
        Stop(weston_pid_, SIGKILL);
        ASSERT_TRUE(
            testprocess::Eventually([&] { return Ended(xwayland); }, std::chrono::seconds(5)))
            << "Xwayland outlived weston";
        const auto gone = Clock::now();
        EXPECT_EQ(dlg_->Wait(std::chrono::seconds(5)), 0);
        EXPECT_LT(Clock::now() - gone, std::chrono::seconds(1));
        EXPECT_TRUE(LogHas("endsession 1", 1));
        EXPECT_EQ(ReadAll(Errors()), "");
        dlg_.reset();
        // The X server weston started goes with it; its socket name may be taken again.
        usleep(100000);
    }
}
#endif

}  // namespace
