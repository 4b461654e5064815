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
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_drive.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using childproc::Child;
using childproc::FindProgram;

// One X server for one test, and a folder of its own.
class RealWindow : public childproc::XServerTest {
protected:
    void SetUp() override {
        StartServer();
        if (IsSkipped() || HasFatalFailure()) return;
        folder_.emplace("sdl_tests");
        dir_ = folder_->Path();
    }
    void TearDown() override {
        XServerTest::TearDown();
        folder_.reset();
        dir_.clear();
    }

    std::optional<testdrive::TempFolder> folder_;
    fs::path dir_;
};

#ifdef TESTDLG_EXE
// The test dialog in host mode at scale 1 on the 1600 x 1200 screen: the desktop's top left
// lies at (480, 360), and the dialog's window at [86,125,461,334] on it.
class HostWindows : public RealWindow {
protected:
    static constexpr int kDesktopX = 480, kDesktopY = 360;
    struct Geometry {
        int x = -1, y = -1, width = -1, height = -1;
    };

    void Start(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        args.insert(args.begin(), TESTDLG_EXE);
        std::vector<std::string> settings = {"WIN31_DISPLAY=sdl",
                                             "WIN31_DESKTOP=host",
                                             "WIN31_SCALE=1",
                                             "WIN31_ROOT=" + (dir_ / "drive_c").string(),
                                             "TESTDLG_LOG=" + Log().string(),
                                             "WIN31_SCRIPT=",
                                             "WIN31_TRANSCRIPT="};
        // The test's own first: of two entries with one name, the first is the one read.
        settings.insert(settings.begin(), env.begin(), env.end());
        dlg_ = std::make_unique<Child>(args, Env(settings), Errors().string());
        ASSERT_TRUE(dlg_->started());
        dialog_ = WindowNamed("Test Dialog");
        ASSERT_FALSE(dialog_.empty())
            << "no host window titled with the dialog's caption; stderr: " << ErrorText();
        ASSERT_TRUE(LogHas("updated"));
    }
    fs::path Log() const { return dir_ / "testdlg.log"; }
    fs::path Errors() const { return dir_ / "stderr.txt"; }
    std::string ErrorText() const {
        std::ifstream in(Errors());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::ifstream in(Log());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    bool LogHas(const std::string& line) const {
        for (int tries = 0; tries < 400; ++tries) {
            for (const auto& l : LogLines())
                if (l == line) return true;
            usleep(25000);
        }
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const auto& l : LogLines()) n += l == line;
        return n;
    }
    Geometry GeometryOf(const std::string& id) {
        Geometry g;
        std::string out = Xdo({"getwindowgeometry", id});
        if (auto at = out.find("Position: "); at != std::string::npos)
            std::sscanf(out.c_str() + at, "Position: %d,%d", &g.x, &g.y);
        if (auto at = out.find("Geometry: "); at != std::string::npos)
            std::sscanf(out.c_str() + at, "Geometry: %dx%d", &g.width, &g.height);
        return g;
    }
    // Waits until the window's top left is at (x, y) on the screen.
    bool MovesTo(const std::string& id, int x, int y) {
        for (int tries = 0; tries < 200; ++tries) {
            Geometry g = GeometryOf(id);
            if (g.x == x && g.y == y) return true;
            usleep(25000);
        }
        return false;
    }
    void ClickAt(const std::string& id, int x, int y, int times = 1) {
        Xdo({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        Xdo({"click", "--repeat", std::to_string(times), "--delay", "80", "1"});
    }
    // Presses the button on (x, y) of the window, moves the pointer by (dx, dy) and lets go.
    void Drag(const std::string& id, int x, int y, int dx, int dy) {
        Xdo({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        Xdo({"mousedown", "1"});
        usleep(100000);
        Xdo({"mousemove_relative", "--", std::to_string(dx / 2), std::to_string(dy / 2)});
        usleep(100000);
        Xdo({"mousemove_relative", "--", std::to_string(dx - dx / 2), std::to_string(dy - dy / 2)});
        usleep(100000);
        Xdo({"mouseup", "1"});
    }
    // The dialog's buttons, in its host window's own pixels.
    void ClickExit() { ClickAt(dialog_, 311, 43); }
    void ClickBox() { ClickAt(dialog_, 311, 73); }
    void ClickMinimize() { ClickAt(dialog_, 362, 12); }

    void TearDown() override {
        dlg_.reset();  // the program ends before its drive goes: it may be writing WIN.INI
        RealWindow::TearDown();
    }

    std::unique_ptr<Child> dlg_;
    std::string dialog_;
};

TEST_F(HostWindows, DialogIsAHostWindowOfItsOwnAtItsPlaceAndClicksReachIt) {
    Start();
    Geometry g = GeometryOf(dialog_);
    EXPECT_EQ(g.x, kDesktopX + 86);
    EXPECT_EQ(g.y, kDesktopY + 125);
    EXPECT_EQ(g.width, 375);
    EXPECT_EQ(g.height, 209);
    ClickExit();
    EXPECT_TRUE(LogHas("command 101 control 0"));
    EXPECT_EQ(dlg_->Wait(), 7);
    // The paint of UpdateWindow only: the window appearing on the host is none.
    EXPECT_EQ(Count("paint"), 1);
}

// Wayland tried first with no runtime folder: the library under SDL complains on stderr,
// which is not for the user; X11 is taken next.
TEST_F(HostWindows, TheLibrariesOwnMessagesAreNotShown) {
    Start({}, {"SDL_VIDEODRIVER=wayland,x11", "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY=wayland-0"});
    ClickExit();
    EXPECT_EQ(dlg_->Wait(), 7);
    EXPECT_EQ(ErrorText(), "");
}

// With no session bus, the bus library would start one for SDL's input method, a daemon
// that outlives the program.  Whatever carries the dialog's environment must be gone with it.
TEST_F(HostWindows, NoSessionBusIsStartedForTheWindow) {
    if (!FindProgram("dbus-launch")) GTEST_SKIP() << "dbus-launch is not installed";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = bus ? std::optional<std::string>(bus) : std::nullopt;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string mark = "WIN31_BUS_TEST=" + std::to_string(getpid()) + "-" + display_;
    Start({}, {mark});
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    ClickExit();
    EXPECT_EQ(dlg_->Wait(), 7);
    std::vector<std::string> carriers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(in)), {});
        if (environment.find(mark + '\0') == std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        carriers.push_back(name);
    }
    EXPECT_EQ(carriers, std::vector<std::string>{});
}

// The pixels the X server reads from shared memory are the program's alone: another user
// could otherwise read the dialog, or draw into it.
TEST_F(HostWindows, NoOtherUserCanReachTheWindowsPixels) {
    Start();
    ClickBox();  // a message box: a second host window, with a surface of its own
    ASSERT_TRUE(LogHas("command 103 control 0"));
    ASSERT_FALSE(WindowNamed("^Box$").empty());
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the heading
    int segments = 0;
    while (std::getline(table, line)) {
        long key = 0, id = 0, size = 0, creator = 0;
        unsigned mode = 0;
        std::istringstream fields(line);
        fields >> key >> id >> std::oct >> mode >> std::dec >> size >> creator;
        if (creator != dlg_->pid()) continue;
        ++segments;
        EXPECT_EQ(mode & 077, 0u) << "segment " << id << " is mode " << std::oct << mode;
    }
    if (segments == 0) GTEST_SKIP() << "the X server shares no memory with its clients";
}

// On the 1600 x 1200 screen scale 2 is the largest at which the desktop fits.
TEST_F(HostWindows, ScaleRules) {
    struct Case {
        const char* name;
        const char* setting;
        int width;
        const char* warning;
    };
    for (const Case c :
         {Case{"one that fits is kept", "1", 375, ""},
          Case{"too large is cut down", "3", 750, "WIN31_SCALE 3 does not fit the screen; using 2"},
          Case{"not a number is ignored", "big", 750,
               "WIN31_SCALE 'big' is not a positive whole number"},
          Case{"zero is ignored", "0", 750, "WIN31_SCALE '0' is not a positive whole number"}}) {
        SCOPED_TRACE(c.name);
        Start({}, {std::string("WIN31_SCALE=") + c.setting});
        EXPECT_EQ(GeometryOf(dialog_).width, c.width);
        if (*c.warning) EXPECT_NE(ErrorText().find(c.warning), std::string::npos) << ErrorText();
        else EXPECT_EQ(ErrorText(), "");
        dlg_.reset();
        fs::remove(Log());
        for (int k = 0;
             k < 200 && !Xdo({"search", "--onlyvisible", "--name", "Test Dialog"}).empty(); ++k)
            usleep(25000);
    }
}

TEST_F(HostWindows, MessageBoxIsAHostWindowAboveTheDialogThatTakesNoInputMeanwhile) {
    ASSERT_TRUE(StartWindowManager());
    Start();
    ClickBox();
    ASSERT_TRUE(LogHas("command 103 control 0"));
    std::string box = WindowNamed("^Box$");
    ASSERT_FALSE(box.empty());
    EXPECT_NE(box, dialog_);
    // Kept above the dialog by the window manager.
    std::string hint = Run({FindProgram("xprop").value(), "-id", box, "WM_TRANSIENT_FOR"});
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%lx", std::stoul(dialog_));
    EXPECT_NE(hint.find(expected), std::string::npos) << hint;

    ClickExit();  // the dialog under the box
    Xdo({"key", "--window", box, "Return"});
    EXPECT_TRUE(LogHas("box 1"));
    EXPECT_EQ(Count("command 101 control 0"), 0);
    ClickExit();
    EXPECT_TRUE(LogHas("command 101 control 0"));
    EXPECT_EQ(dlg_->Wait(), 7);
}

TEST_F(HostWindows, MessageBoxOverTheDialogIsOnTopWithoutAWindowManager) {
    Start();
    ClickBox();
    std::string box = WindowNamed("^Box$");
    ASSERT_FALSE(box.empty());
    // Top first: the box's host window comes before the dialog's.
    std::string tree = Run({FindProgram("xwininfo").value_or("xwininfo"), "-root", "-children"});
    EXPECT_LT(tree.find("\"Box\""), tree.find("\"Test Dialog\"")) << tree;
}

TEST_F(HostWindows, CaptionDragMovesTheHostWindowAndTheWindowOnTheDesktop) {
    struct Case {
        const char* name;
        bool windowManager;
    };
    for (const Case c :
         {Case{"dragged by the presenter", false}, Case{"dragged by openbox", true}}) {
        SCOPED_TRACE(c.name);
        if (c.windowManager) {
            TearDown();
            SetUp();
            ASSERT_TRUE(StartWindowManager());
        }
        Start();
        ClickBox();
        std::string box = WindowNamed("^Box$");
        ASSERT_FALSE(box.empty());
        Geometry before = GeometryOf(box);
        const int paints = Count("paint");
        // Off the dialog to its right: what the box covered of it is uncovered on the desktop.
        Drag(box, 40, 8, 200, 40);
        EXPECT_TRUE(MovesTo(box, before.x + 200, before.y + 40));
        for (int tries = 0; tries < 200 && Count("paint") == paints; ++tries) usleep(25000);
        EXPECT_EQ(Count("paint"), paints + 1);
        // The sys-menu box is no handle: a drag there moves nothing.
        Geometry dialog = GeometryOf(dialog_);
        Xdo({"key", "--window", box, "Return"});
        EXPECT_TRUE(LogHas("box 1"));
        Drag(dialog_, 8, 8, 100, 100);
        Geometry after = GeometryOf(dialog_);
        EXPECT_EQ(after.x, dialog.x);
        EXPECT_EQ(after.y, dialog.y);
        Xdo({"key", "--window", dialog_, "Escape"});  // the system menu the press opened
        dlg_.reset();
    }
}

TEST_F(HostWindows, MinimiseAndRestoreUnderAWindowManagerIconifyTheHostWindow) {
    ASSERT_TRUE(StartWindowManager());
    Start();
    const std::string xprop = FindProgram("xprop").value();
    ClickMinimize();
    EXPECT_TRUE(LogHas("syscommand f020"));
    auto state = [&] { return Run({xprop, "-id", dialog_, "WM_STATE", "WM_NAME"}); };
    std::string iconic;
    for (int tries = 0; tries < 200; ++tries) {
        iconic = state();
        if (iconic.find("Iconic") != std::string::npos &&
            iconic.find("\"Mini\"") != std::string::npos)
            break;
        usleep(25000);
    }
    EXPECT_NE(iconic.find("Iconic"), std::string::npos) << iconic;
    EXPECT_NE(iconic.find("\"Mini\""), std::string::npos) << iconic;  // the caption it has now

    Xdo({"windowactivate", dialog_});  // the host's restore, as a task bar does it
    EXPECT_TRUE(LogHas("syscommand f120"));
    EXPECT_TRUE(LogHas("paint"));
    EXPECT_NE(state().find("Normal"), std::string::npos);

    // The host's own minimise is the minimise box's.
    Xdo({"windowminimize", dialog_});
    for (int tries = 0; tries < 200 && Count("syscommand f020") < 2; ++tries) usleep(25000);
    EXPECT_EQ(Count("syscommand f020"), 2);
    Xdo({"windowactivate", dialog_});
    for (int tries = 0; tries < 200 && Count("syscommand f120") < 2; ++tries) usleep(25000);
    EXPECT_EQ(Count("syscommand f120"), 2);
}

TEST_F(HostWindows, MinimiseWithoutAWindowManagerShowsTheIconAndADoubleClickRestores) {
    Start();
    ClickMinimize();
    EXPECT_TRUE(LogHas("syscommand f020"));
    std::string icon = WindowNamed("^Mini$");
    ASSERT_FALSE(icon.empty());
    // The icon's cell at the bottom left of the desktop: 32 x 32 and the title under it.
    Geometry g = GeometryOf(icon);
    EXPECT_LT(g.width, 100);
    EXPECT_LT(g.height, 100);
    EXPECT_GT(g.y, kDesktopY + 400);
    ClickAt(icon, g.width / 2, 10, 2);
    EXPECT_TRUE(LogHas("syscommand f120"));
    EXPECT_FALSE(WindowNamed("Test Dialog").empty());
}

TEST_F(HostWindows, CloseFromOutsideIsCloseOnTheSystemMenu) {
    ASSERT_TRUE(StartWindowManager());
    auto wmctrl = FindProgram("wmctrl");
    if (!wmctrl) GTEST_SKIP() << "wmctrl is not installed";
    Start();
    // The window manager closes only what it lists: it may not have taken the window yet.
    for (int tries = 0; tries < 200; ++tries) {
        if (Run({*wmctrl, "-l"}).find("Test Dialog") != std::string::npos) break;
        usleep(25000);
    }
    Run({*wmctrl, "-c", "Test Dialog"});
    EXPECT_TRUE(LogHas("syscommand f060"));
    EXPECT_TRUE(LogHas("command 2 nocontrol 0"));  // the dialog's Close is its Cancel
}

TEST_F(HostWindows, SigintIsAltF4OnTheActiveWindow) {
    Start();
    ClickBox();
    ASSERT_FALSE(WindowNamed("^Box$").empty());
    kill(dlg_->pid(), SIGINT);
    EXPECT_TRUE(LogHas("box 1"));  // the box closed: its only button's answer
    kill(dlg_->pid(), SIGINT);
    EXPECT_TRUE(LogHas("syscommand f060"));
    EXPECT_EQ(Count("endsession 1"), 0);
}

TEST_F(HostWindows, ServerGoneEndsTheSessionAtOnceAsSigtermDoes) {
    Start();
    KillServer();
    EXPECT_EQ(dlg_->Wait(std::chrono::seconds(10)), 0) << "still running with its display gone";
    EXPECT_EQ(Count("queryendsession"), 1);
    EXPECT_EQ(Count("endsession 1"), 1);
    EXPECT_EQ(Count("destroy checked=0 word=present"), 0);
}
#endif

}  // namespace

TEST_F(RealWindow, MouseAndKeysArriveInDesktopPixels) {
    Child echo({SDL_ECHO_EXE, "2"}, Env({"WIN31_DESKTOP=window"}));
    ASSERT_TRUE(echo.started());
    ASSERT_TRUE(echo.WaitFor("ready")) << "the presenter did not start";
    std::string id = WindowNamed("SDL Echo");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Xdo({"getwindowgeometry", id}).find("Geometry: 1280x960") != std::string::npos, true);

    Xdo({"mousemove", "--window", id, "201", "101"});
    Xdo({"click", "--window", id, "1"});
    EXPECT_EQ(echo.WaitFor("down"), "down 100 50");  // scale 2: window pixels halved
    EXPECT_EQ(echo.WaitFor("up"), "up 100 50");

    // Far enough from the first click that SDL does not count it into this one.
    Xdo({"mousemove", "--window", id, "401", "201"});
    Xdo({"click", "--window", id, "--repeat", "2", "--delay", "80", "1"});
    EXPECT_EQ(echo.WaitFor("down"), "down 200 100");
    EXPECT_EQ(echo.WaitFor("up"), "up 200 100");
    EXPECT_EQ(echo.ReadLine(), "dbl 200 100");
    EXPECT_EQ(echo.ReadLine(), "up 200 100");

    struct Case {
        const char* chord;
        const char* line;
    };
    const Case keys[] = {
        {"Tab", "key 9 0 0 0"},        {"shift+Tab", "key 9 1 0 0"}, {"Return", "key 13 0 0 0"},
        {"Escape", "key 27 0 0 0"},    {"space", "key 32 0 0 0"},    {"Down", "key 40 0 0 0"},
        {"alt+space", "key 32 0 0 1"}, {"alt+e", "key 69 0 0 1"},    {"alt+F4", "key 115 0 0 1"},
        {"n", "key 78 0 0 0"},         {"Prior", "key 33 0 0 0"},    {"Next", "key 34 0 0 0"},
        {"End", "key 35 0 0 0"},       {"Home", "key 36 0 0 0"},
    };
    for (const Case& k : keys) {
        Xdo({"key", "--window", id, k.chord});
        EXPECT_EQ(echo.WaitFor("key"), k.line) << k.chord;
    }

    // The wheel: X's buttons 4 (away from the user) and 5, where the pointer is.
    Xdo({"click", "--window", id, "4"});
    EXPECT_EQ(echo.WaitFor("wheel"), "wheel 200 100 1");
    Xdo({"click", "--window", id, "5"});
    EXPECT_EQ(echo.WaitFor("wheel"), "wheel 200 100 -1");

    // SIGTERM is the end of the session, not a crash and not the close button.
    kill(echo.pid(), SIGTERM);
    EXPECT_EQ(echo.WaitFor("endsession"), "endsession");
    EXPECT_EQ(echo.Wait(), 0);
}

// In host mode the window is a host window of its own at its place on the desktop, which
// lies centred on the 1600 x 1200 screen; a move on the desktop moves it on the screen.
TEST_F(RealWindow, MoveOnTheDesktopMovesTheHostWindow) {
    Child echo({SDL_ECHO_EXE, "2"}, Env({"WIN31_DESKTOP=host"}));
    ASSERT_TRUE(echo.WaitFor("ready")) << "the presenter did not start";
    std::string id = WindowNamed("SDL Echo");
    ASSERT_FALSE(id.empty());
    std::string before = Xdo({"getwindowgeometry", id});
    EXPECT_NE(before.find("Position: 360,320"), std::string::npos)
        << before;  // 160 + 2 x 100, 120 + 2 x 100
    EXPECT_NE(before.find("Geometry: 400x200"), std::string::npos) << before;
    Xdo({"key", "--window", id, "m"});
    ASSERT_TRUE(echo.WaitFor("shown"));
    std::string after;
    for (int tries = 0; tries < 200; ++tries) {
        after = Xdo({"getwindowgeometry", id});
        if (after.find("Position: 440,360") != std::string::npos) break;
        usleep(25000);
    }
    EXPECT_NE(after.find("Position: 440,360"), std::string::npos) << after;
    Xdo({"mousemove", "--window", id, "11", "21"});
    Xdo({"click", "--window", id, "1"});
    EXPECT_EQ(echo.WaitFor("down"),
              "down 145 130");  // the window's own pixel, halved, at its new place
    kill(echo.pid(), SIGTERM);
    EXPECT_EQ(echo.WaitFor("endsession"), "endsession");
}

#ifdef TESTDLG_EXE
TEST_F(RealWindow, ClickAndKeyReachTheDialog) {
    const fs::path root = dir_ / "drive_c", log = dir_ / "testdlg.log";
    Child dlg({TESTDLG_EXE}, Env({"WIN31_DISPLAY=sdl", "WIN31_DESKTOP=window", "WIN31_SCALE=1",
                                  "WIN31_ROOT=" + root.string(), "TESTDLG_LOG=" + log.string(),
                                  "WIN31_SCRIPT=", "WIN31_TRANSCRIPT="}));
    ASSERT_TRUE(dlg.started());
    std::string id = WindowNamed("Test Dialog");
    ASSERT_FALSE(id.empty()) << "no window titled with the dialog's caption";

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
    Xdo({"mousemove", "--window", id, "397", "168"});
    Xdo({"click", "--window", id, "1"});
    EXPECT_TRUE(logHas("command 101 control 0"));
    EXPECT_TRUE(logHas("destroy checked=1 word=present"));
    EXPECT_EQ(dlg.Wait(), 7);
}
#endif

#ifdef SOUND_PLACEHOLDERS
// SDL's sound libraries are only the program's placeholders beside it, when they are there,
// are its own and fit the SDL that asks for them; else SDL loads the libraries themselves.
class SoundPlaceholders : public RealWindow {
protected:
    struct Outcome {
        std::string maps, errors;
    };
    // The test dialog run from a folder of its own, with `placeholders` beside it, until its
    // window is up.
    Outcome Run(const fs::path& placeholders, void (*spoil)(const fs::path& folder) = nullptr,
                std::vector<std::string> more = {}) {
        const fs::path program = dir_ / "program", folder = program / "sdl-no-sound";
        fs::create_directories(folder);
        std::error_code linked;
        fs::create_hard_link(TESTDLG_EXE, program / "testdlg.exe", linked);
        if (linked) fs::copy_file(TESTDLG_EXE, program / "testdlg.exe");
        for (const auto& entry : fs::directory_iterator(placeholders))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        if (spoil) spoil(folder);
        const fs::path errors = dir_ / "stderr.txt";
        std::vector<std::string> env = {
            "WIN31_DISPLAY=sdl", "WIN31_DESKTOP=host",
            "WIN31_SCALE=1",     "WIN31_ROOT=" + (dir_ / "drive_c").string(),
            "WIN31_SCRIPT=",     "WIN31_TRANSCRIPT="};
        env.insert(env.end(), more.begin(), more.end());
        Child dlg({(program / "testdlg.exe").string()}, Env(env), errors.string());
        Outcome out;
        EXPECT_TRUE(dlg.started());
        EXPECT_FALSE(WindowNamed("Test Dialog").empty()) << "no window";
        std::ifstream maps("/proc/" + std::to_string(dlg.pid()) + "/maps");
        out.maps.assign(std::istreambuf_iterator<char>(maps), {});
        kill(dlg.pid(), SIGTERM);
        dlg.Wait();
        std::ifstream in(errors);
        out.errors.assign(std::istreambuf_iterator<char>(in), {});
        return out;
    }
    static bool Maps(const std::string& maps, const std::string& path) {
        return maps.find(" " + path + "\n") != std::string::npos;
    }
    static bool MapsTheRealOne(const std::string& maps) {
        return maps.find("/libpulse.so.0") != std::string::npos &&
               maps.find("/sdl-no-sound/libpulse.so.0") == std::string::npos;
    }
};

TEST_F(SoundPlaceholders, StandInForTheSoundLibraries) {
    // No drivers named (an empty list is none), as on a user's desktop.
    const Outcome out = Run(SOUND_PLACEHOLDERS, nullptr, {"SDL_VIDEODRIVER="});
    EXPECT_TRUE(Maps(out.maps, (dir_ / "program/sdl-no-sound/libpulse.so.0").string())) << out.maps;
    EXPECT_TRUE(Maps(out.maps, (dir_ / "program/sdl-no-sound/libasound.so.2").string()));
    EXPECT_EQ(out.maps.find("libsndfile"), std::string::npos) << "PulseAudio's own were loaded";
    // Neither SDL's own bus library nor what stood in for it while SDL started.
    EXPECT_EQ(out.maps.find("libdbus-1.so.3"), std::string::npos) << out.maps;
    // The console driver's, and nothing of what GBM's own would bring.
    EXPECT_TRUE(Maps(out.maps, (dir_ / "program/sdl-no-sound/libgbm.so.1").string()));
    EXPECT_EQ(out.maps.find("libwayland-server"), std::string::npos) << out.maps;
    EXPECT_EQ(out.errors, "");
}

// A user who names SDL's drivers may name its console driver, which needs GBM's own.
TEST_F(SoundPlaceholders, ConsoleLibrariesAreRealWhenTheUserNamesTheDrivers) {
    const Outcome out = Run(SOUND_PLACEHOLDERS, nullptr, {"SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(out.maps.find("/sdl-no-sound/libgbm.so.1"), std::string::npos) << out.maps;
    EXPECT_EQ(out.maps.find("/sdl-no-sound/libdrm.so.2"), std::string::npos);
    EXPECT_TRUE(Maps(out.maps, (dir_ / "program/sdl-no-sound/libpulse.so.0").string()));
    EXPECT_EQ(out.errors, "");
}

TEST_F(SoundPlaceholders, OnesThatLackWhatSdlTakesGiveWayToTheLibraries) {
    const Outcome out = Run(SOUND_PLACEHOLDERS, [](const fs::path& folder) {
        fs::copy_file(EMPTY_PULSE, folder / "libpulse.so.0", fs::copy_options::overwrite_existing);
    });
    EXPECT_TRUE(MapsTheRealOne(out.maps)) << out.maps;
    EXPECT_EQ(out.errors, "");
}

TEST_F(SoundPlaceholders, OneAnotherUserCouldHaveWrittenIsNotLoaded) {
    const Outcome out = Run(SOUND_PLACEHOLDERS, [](const fs::path& folder) {
        fs::permissions(folder / "libpulse.so.0", fs::perms::others_write, fs::perm_options::add);
    });
    EXPECT_TRUE(MapsTheRealOne(out.maps)) << out.maps;
    EXPECT_NE(out.errors.find("not loading " + (dir_ / "program/sdl-no-sound").string() +
                              "/libpulse.so.0: "),
              std::string::npos)
        << out.errors;
}
#endif

// The window carries the program's one name as its X11 class, and what the presenter sets
// for SDL's start stays out of the environment a program started later inherits, the
// user's own value of a variable included.
TEST_F(RealWindow, ClassIsTheAppIdAndStartVariablesAreNotInherited) {
    Child echo({SDL_ECHO_EXE, "1"},
               Env({"WIN31_DESKTOP=window", "XCOMPOSEFILE=/home/someone/.XCompose"}));
    ASSERT_TRUE(echo.started());
    EXPECT_EQ(echo.ReadLine(), "env XCOMPOSEFILE=/home/someone/.XCompose");
    EXPECT_EQ(echo.ReadLine(), "env SDL_VIDEO_X11_WMCLASS unset");
    EXPECT_EQ(echo.ReadLine(), "env SDL_VIDEO_WAYLAND_WMCLASS unset");
    ASSERT_EQ(echo.ReadLine(), "ready");
    std::string id = WindowNamed("SDL Echo");
    ASSERT_FALSE(id.empty());
    auto xprop = FindProgram("xprop");
    if (!xprop) GTEST_SKIP() << "xprop is not installed";
    EXPECT_NE(Run({*xprop, "-id", id, "WM_CLASS"})
                  .find("\"fr.lumwick.FrenchLumwick\", \"fr.lumwick.FrenchLumwick\""),
              std::string::npos);
    kill(echo.pid(), SIGTERM);
    EXPECT_EQ(echo.WaitFor("endsession"), "endsession");
}
