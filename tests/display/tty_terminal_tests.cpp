// The terminal presenter in a real terminal: the probe (a hand-made dialog) and the program
// itself inside a tmux of their own, driven by keys, the mouse, resizes and signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_drive.h"
#include "support/tmux.h"
#include "support/tty_scene.h"

namespace {

using namespace win31::display;
using testprocess::Eventually;

class TmuxTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testprocess::Have("tmux")) GTEST_SKIP() << "tmux is not installed";
        folder_.emplace("ttytest");
        dir_ = folder_->Path();
        tmux_.emplace("tty-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        log_ = dir_ / "events.log";
    }
    void TearDown() override {
        tmux_.reset();
        folder_.reset();
    }

    std::string Tmux(const std::string& args) { return tmux_->Run(args); }
    // remain-on-exit keeps the pane after the probe ends, so its terminal can be inspected.
    void Start(const std::string& probeArguments = "", const std::string& size = "-x 100 -y 40") {
        std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 '" + std::string(TTY_PROBE) + "' '" +
                              log_.string() + "' " + probeArguments;
        tmux_->Start(command, size);
        ASSERT_TRUE(WaitForLog("ready")) << Log();
    }
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string Screen() { return tmux_->Screen(); }
    // Whether the screen comes to hold every one of the texts; *screen is the last one seen.
    bool ShowsAll(std::span<const char* const> texts, std::string& screen) {
        return Eventually([&] {
            screen = Screen();
            for (const char* text : texts)
                if (screen.find(text) == std::string::npos) return false;
            return true;
        });
    }
    // Where a text is on the screen, in cells (the box lines before it are several bytes each);
    // "" when it is not there.
    std::string Locate(const std::string& text) {
        std::istringstream in(Screen());
        std::string line;
        for (int row = 0; std::getline(in, line); ++row) {
            size_t at = line.find(text);
            if (at == std::string::npos) continue;
            int column = 0;
            for (size_t k = 0; k < at; ++k)
                if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) ++column;
            return std::to_string(column) + "," + std::to_string(row);
        }
        return "";
    }
    static std::string Right(const std::string& place, int cells) {
        const size_t comma = place.find(',');
        return std::to_string(std::atoi(place.c_str()) + cells) + place.substr(comma);
    }
    // The terminal's cursor, shown, on where the text is (`offset` cells into it).
    bool CursorOn(const std::string& text, int offset = 0) {
        return Eventually([&] {
            const std::string place = Locate(text);
            return !place.empty() && Flag("cursor_flag") == "1" &&
                   Flag("cursor_x") + "," + Flag("cursor_y") == Right(place, offset);
        });
    }
    std::string CursorReport() {
        return "cursor " + Flag("cursor_x") + "," + Flag("cursor_y") + " shown " +
               Flag("cursor_flag") + "\n" + Screen();
    }
    std::string Flag(const std::string& name) { return tmux_->Flag(name); }
    bool WaitForLog(const std::string& line) {
        return Eventually([&] {
            for (const auto& l : LogLines())
                if (l == line) return true;
            return false;
        });
    }
    // Sends one key and returns the line the probe wrote for it.
    std::string Press(const std::string& tmuxKey) {
        size_t before = LogLines().size();
        Tmux("send-keys " + tmuxKey);
        Eventually([&] { return LogLines().size() > before; });
        auto lines = LogLines();
        return lines.size() > before ? lines[before] : "(nothing)";
    }
    void ExpectTerminalRestored() {
        EXPECT_TRUE(Eventually([&] { return Flag("pane_dead") == "1"; }));
        EXPECT_EQ(Flag("alternate_on"), "0");
        EXPECT_EQ(Flag("mouse_any_flag"), "0");
    }
    int ProbePid() {
        for (const auto& l : LogLines())
            if (l.rfind("pid ", 0) == 0) return std::atoi(l.c_str() + 4);
        return 0;
    }

    // The program on a drive of its own in a new tmux session, with a word file of two words
    // and used=3; the shell around it writes its exit code to `status`.
    std::filesystem::path StartProgram(const std::string& size = "-x 100 -y 40") {
        EXPECT_TRUE(std::filesystem::exists(TTY_PROGRAM)) << TTY_PROGRAM;
        std::filesystem::path root = dir_ / "drive_c";
        std::filesystem::create_directories(root / "WINDOWS" / "SYSTEM");
        std::filesystem::create_directories(root / "KLW");
        std::filesystem::copy_file(TTY_CTL3D, root / "WINDOWS" / "SYSTEM" / "ctl3dv2.dll");
        std::filesystem::copy_file(std::string(TTY_DATA_DIR) + "/klw.hlp",
                                   root / "KLW" / "klw.hlp");
        std::ofstream(root / "KLW" / "words.dat")
            << "[French]\r\n4=le chat - the cat\r\n5=le chien - the dog\r\n";
        std::ofstream(root / "WINDOWS" / "WIN.INI") << "[windows]\r\nrun=\r\n[KLW]\r\nused=3\r\n";
        // The shell around the program writes its exit code: tmux itself does not always learn
        // the status of a pane's process when many servers run at once.
        std::filesystem::path status = dir_ / "status";
        std::string command = "cd '" + (root / "KLW").string() +
                              "' && env WIN31_DISPLAY=tty WIN31_ROOT='" + root.string() +
                              "' LANG=C.UTF-8 LC_ALL=C.UTF-8 '" + TTY_PROGRAM + "'; echo \\$? > '" +
                              status.string() + "'";
        tmux_->Start(command, size);
        return root;
    }
    // The program's process: the one child of the pane's shell.
    int ProgramPid() {
        const std::string shell = Flag("pane_pid");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }
    std::string ExitStatus() {
        std::string code;
        Eventually([&] {
            std::ifstream in(dir_ / "status");
            return bool(std::getline(in, code));
        });
        return code;
    }
    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::optional<testdrive::TempFolder> folder_;
    std::filesystem::path dir_, log_;
    std::optional<testtmux::Server> tmux_;
};

TEST_F(TmuxTerminal, ScreenShowsTheCaptionAndEveryControl) {
    Start();
    std::string screen;
    const char* expected[] = {"French Lumwick 1.1",
                              "Order Registered Version",
                              "Exit",
                              "Next Word",
                              "About",
                              "[X] Show on Startup",
                              "Previous Word",
                              "No word loaded - Please order more"};
    EXPECT_TRUE(ShowsAll(expected, screen)) << screen;
    EXPECT_EQ(screen.find('&'), std::string::npos) << screen;
    EXPECT_EQ(Flag("alternate_on"), "1");
}

// How a cell of the terminal is shown, as tmux keeps it.
struct Look {
    int fg = -1, bg = -1;  // -1: the terminal's own
    bool bold = false, underline = false;
    bool operator==(const Look&) const = default;
};

// The look of every character of a `capture-pane -e` screen, row by row: its SGR sequences
// replayed (tmux writes only the changes, and resets at each line's start).
std::vector<std::vector<std::pair<std::string, Look>>> Looks(const std::string& coloured) {
    std::vector<std::vector<std::pair<std::string, Look>>> rows(1);
    Look look;
    for (size_t at = 0; at < coloured.size();) {
        if (coloured[at] == '\n') {
            rows.emplace_back();
            look = Look{};
            ++at;
        } else if (coloured.compare(at, 2, "\033[") == 0) {
            const size_t end = coloured.find('m', at);
            if (end == std::string::npos) break;  // cut off inside a sequence
            std::istringstream codes(coloured.substr(at + 2, end - at - 2));
            for (std::string code; std::getline(codes, code, ';');) {
                int c = code.empty() ? 0 : std::stoi(code);
                if (c == 0) look = Look{};
                else if (c == 1) look.bold = true;
                else if (c == 4) look.underline = true;
                else if (c == 39) look.fg = -1;
                else if (c == 49) look.bg = -1;
                else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) look.fg = c;
                else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) look.bg = c;
            }
            at = end + 1;
        } else {
            // One UTF-8 character: its lead byte and the bytes that continue it.
            size_t length = 1;
            while (at + length < coloured.size() && (coloured[at + length] & 0xC0) == 0x80)
                ++length;
            rows.back().emplace_back(coloured.substr(at, length), look);
            at += length;
        }
    }
    return rows;
}

// The looks of the characters of the first place `text` shows; empty when it does not.
std::vector<Look> LooksOf(const std::string& coloured, const std::string& text) {
    for (const auto& row : Looks(coloured)) {
        std::string line;
        std::vector<size_t> starts;
        for (const auto& [character, look] : row) {
            starts.push_back(line.size());
            line += character;
        }
        size_t found = line.find(text);
        if (found == std::string::npos) continue;
        size_t first = size_t(std::find(starts.begin(), starts.end(), found) - starts.begin());
        std::vector<Look> looks;
        for (size_t k = first; k < row.size() && starts[k] < found + text.size(); ++k)
            looks.push_back(row[k].second);
        return looks;
    }
    return {};
}

// Each part of the dialog keeps its own look, however the cells before it were shown: the
// caption's, the face's, the word box's, and a mnemonic's underline within a label.
TEST_F(TmuxTerminal, EveryPartKeepsItsOwnLook) {
    Start();
    std::string screen;
    const char* expected[] = {"French Lumwick 1.1", "Next Word", "No word loaded"};
    ASSERT_TRUE(ShowsAll(expected, screen)) << screen;
    const std::string coloured = Tmux("capture-pane -e -p");
    const auto caption = LooksOf(coloured, "French Lumwick 1.1");
    const auto button = LooksOf(coloured, "Next Word");
    const auto word = LooksOf(coloured, "No word loaded");
    ASSERT_FALSE(caption.empty() || button.empty() || word.empty()) << coloured;
    for (const auto* part : {&caption, &button, &word})
        for (const Look& look : *part) EXPECT_EQ(look.bg, part->back().bg) << coloured;
    EXPECT_TRUE(caption[0].bold);
    EXPECT_NE(caption[0].bg, button[1].bg) << coloured;
    EXPECT_NE(word[0].bg, button[1].bg) << coloured;
    // "&Next Word": the N is underlined, and the look goes back to the face's after it.
    EXPECT_TRUE(button[0].underline);
    EXPECT_FALSE(button[1].underline);
}

TEST_F(TmuxTerminal, KeysArriveAsTheDialogKeyboard) {
    Start();
    struct Case {
        const char* tmuxKey;
        const char* logged;
    };
    const Case cases[] = {
        {"Tab", "key 9"},      {"BTab", "key 9 shift"}, {"Enter", "key 13"},
        {"Space", "key 32"},   {"Up", "key 38"},        {"Right", "key 39"},
        {"M-n", "key 78 alt"}, {"M-s", "key 83 alt"},   {"M-Space", "key 32 alt"},
        {"Escape", "key 27"},
    };
    for (const auto& c : cases) EXPECT_EQ(Press(c.tmuxKey), c.logged) << c.tmuxKey;
    EXPECT_EQ(Press("M-F4"), "key 115 alt");
    EXPECT_TRUE(WaitForLog("exit")) << Log();
    EXPECT_TRUE(WaitForLog("restored echo 1 icanon 1")) << Log();
    ExpectTerminalRestored();
}

TEST_F(TmuxTerminal, ScreenFollowsTheScene) {
    Start();
    EXPECT_TRUE(
        Eventually([&] { return Screen().find("[X] Show on Startup") != std::string::npos; }));
    for (int k = 0; k < 4; ++k) Press("Tab");  // to the check box
    Press("Space");
    std::string screen;
    EXPECT_TRUE(Eventually([&] {
        return (screen = Screen()).find("[ ] Show on Startup") != std::string::npos;
    })) << screen;
}

// Screen readers and braille displays follow the cursor: it sits on the focus, Tab after Tab.
TEST_F(TmuxTerminal, CursorFollowsTheFocusOnEveryTab) {
    Start();
    struct Stop {
        const char* text;
        int offset;
    };
    const Stop order[] = {{"Order Registered Version", 0},
                          {"Exit", 0},
                          {"Next Word", 0},
                          {"About", 0},
                          {"[X] Show on Startup", 1},
                          {"Previous Word", 0},
                          {"Order Registered Version", 0}};
    EXPECT_TRUE(CursorOn(order[0].text, order[0].offset)) << CursorReport();
    for (size_t k = 1; k < std::size(order); ++k) {
        Press("Tab");
        EXPECT_TRUE(CursorOn(order[k].text, order[k].offset)) << order[k].text << "\n"
                                                              << CursorReport();
    }
    Press("BTab");
    EXPECT_TRUE(CursorOn("Previous Word")) << CursorReport();
}

// A window larger than an 80 x 24 terminal: the view follows the focus to every control, and
// Ctrl with an arrow scrolls it by hand without reaching the window system.
TEST_F(TmuxTerminal, LargeWindowScrollsToEveryControlAt80x24) {
    Start("large", "-x 80 -y 24");
    EXPECT_TRUE(Eventually([&] { return !Locate("Make the terminal at least").empty(); }))
        << Screen();
    const struct {
        const char* text;
        int offset;
    } order[] = {{"Contents", 0}, {"Far right", 0},       {"Middle", 0},
                 {"Close", 0},    {"[ ] Bottom left", 1}, {"Contents", 0}};
    EXPECT_TRUE(CursorOn(order[0].text, order[0].offset)) << CursorReport();
    for (size_t k = 1; k < std::size(order); ++k) {
        Press("Tab");
        EXPECT_TRUE(CursorOn(order[k].text, order[k].offset)) << order[k].text << "\n"
                                                              << CursorReport();
    }
    // Back at the top-left corner: Ctrl+Down and Ctrl+Right bring the far corner into view.
    EXPECT_TRUE(Locate("Close").empty()) << Screen();
    const size_t logged = LogLines().size();
    for (int k = 0; k < 8; ++k) Tmux("send-keys C-Down C-Right");
    EXPECT_TRUE(Eventually([&] { return !Locate("Close").empty() && Locate("Contents").empty(); }))
        << Screen();
    EXPECT_EQ(Flag("cursor_flag"), "0") << "the focus is out of the view";
    Press("Tab");  // the focus moves: the view goes with it
    EXPECT_TRUE(CursorOn("Far right")) << CursorReport();
    EXPECT_EQ(LogLines().size(), logged + 1) << "only the Tab reached the program: " << Log();
}

TEST_F(TmuxTerminal, MouseClickArrivesAtTheCellCentreInDesktopPixels) {
    Start();
    int column = -1, row = -1;
    ASSERT_TRUE(Eventually([&] {
        std::istringstream in(Screen());
        std::string line;
        for (row = 0; std::getline(in, line); ++row) {
            size_t at = line.find("Exit");
            if (at == std::string::npos) continue;
            column = 0;  // cells, not bytes: the box lines before it are several bytes each
            for (size_t k = 0; k < at; ++k)
                if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) ++column;
            return true;
        }
        return false;
    }));
    // X10 mouse reports, which the terminal description inside tmux names: press, release.
    auto report = [&](char button) {
        return std::string("\033[M") + button + char(33 + column) + char(33 + row);
    };
    Tmux("send-keys -l '" + report(' ') + "'");
    Tmux("send-keys -l '" + report('#') + "'");
    ASSERT_TRUE(Eventually([&] { return Log().find("up ") != std::string::npos; })) << Log();
    int x = 0, y = 0;
    for (const auto& l : LogLines())
        if (l.rfind("down ", 0) == 0) std::sscanf(l.c_str(), "down %d %d", &x, &y);
    WindowView dialog = ttyscene::MainDialog();
    EXPECT_TRUE(ttyscene::Control(dialog, IDC_EXIT)->rect.contains(x, y)) << x << "," << y;
}

TEST_F(TmuxTerminal, ResizeRedrawsAndCountsAsExposed) {
    Start();
    Tmux("resize-window -x 90 -y 30");
    EXPECT_TRUE(WaitForLog("expose")) << Log();
    EXPECT_TRUE(
        Eventually([&] { return Screen().find("French Lumwick 1.1") != std::string::npos; }));
}

TEST_F(TmuxTerminal, SigtermEndsTheSessionAndRestoresTheTerminal) {
    Start();
    ASSERT_GT(ProbePid(), 0);
    kill(ProbePid(), SIGTERM);
    EXPECT_TRUE(WaitForLog("session-end")) << Log();
    EXPECT_TRUE(WaitForLog("restored echo 1 icanon 1")) << Log();
    ExpectTerminalRestored();
}

TEST_F(TmuxTerminal, CrashRestoresTheTerminal) {
    Start("crash");
    ASSERT_EQ(Flag("alternate_on"), "1");
    Tmux("send-keys c");
    ExpectTerminalRestored();
    EXPECT_EQ(Log().find("exit"), std::string::npos) << "the probe was meant to crash";
}

// The program itself on the terminal presenter.
TEST_F(TmuxTerminal, ProgramRunsOnTheTerminal) {
    const std::filesystem::path root = StartProgram(), status = dir_ / "status";
    std::string screen;
    auto shows = [&](const std::string& text) {
        return Eventually([&] { return (screen = Screen()).find(text) != std::string::npos; });
    };
    const char* expected[] = {"French Lumwick 1.1",
                              "le chat - the cat",
                              "Order Registered Version",
                              "Exit",
                              "Next Word",
                              "About",
                              "Show on Startup",
                              "Previous Word"};
    EXPECT_TRUE(ShowsAll(expected, screen)) << screen;
    EXPECT_NE(screen.find("[X] Show on Startup"), std::string::npos) << screen;

    Tmux("send-keys M-n");  // Alt+N: the next word
    EXPECT_TRUE(shows("le chien - the dog")) << screen;

    // Four tabs from "Order" reach the check box; Enter there clicks the default button.
    Tmux("send-keys Tab Tab Tab Tab Enter");
    EXPECT_TRUE(shows("Ordering the registered version")) << screen;
    Tmux("send-keys Escape");
    EXPECT_TRUE(Eventually([&] {
        return (screen = Screen()).find("Ordering the registered version") == std::string::npos;
    })) << screen;

    // A cleared box goes back to what WIN.INI says when a resize repaints the dialog.
    Tmux("send-keys M-s");
    EXPECT_TRUE(shows("[ ] Show on Startup")) << screen;
    Tmux("resize-window -x 110 -y 42");
    EXPECT_TRUE(shows("[X] Show on Startup")) << screen;

    Tmux("send-keys M-s");
    EXPECT_TRUE(shows("[ ] Show on Startup")) << screen;
    Tmux("send-keys M-F4");
    ExpectTerminalRestored();
    std::string code;
    EXPECT_TRUE(Eventually([&] {
        std::ifstream in(status);
        return bool(std::getline(in, code));
    }));
    EXPECT_EQ(code, "0");
    std::ifstream ini(root / "WINDOWS" / "WIN.INI");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("startup=0"), std::string::npos)
        << "Alt+F4 closed the dialog: the exit-time save ran\n"
        << text.str();
    EXPECT_NE(text.str().find("used=5"), std::string::npos) << text.str();
}

// The help window is larger than an 80 x 24 terminal: the view starts at its corner with the
// cursor on its caption, Ctrl with the arrows brings its Close button into sight, and when it
// closes the view and the cursor are back on the dialog's focus.
TEST_F(TmuxTerminal, ProgramHelpWindowReachableAt80x24) {
    StartProgram("-x 80 -y 24");
    ASSERT_TRUE(CursorOn("Order Registered Version")) << CursorReport();
    Tmux("send-keys M-a");
    ASSERT_TRUE(CursorOn("French Lumwick Help")) << CursorReport();
    EXPECT_TRUE(Locate("Close").empty()) << Screen();
    for (int k = 0; k < 3; ++k) Tmux("send-keys C-Down C-Right");
    EXPECT_TRUE(Eventually([&] { return !Locate("< Close  >").empty(); })) << Screen();
    Tmux("send-keys Escape");
    EXPECT_TRUE(CursorOn("Order Registered Version")) << CursorReport();
    EXPECT_FALSE(Locate("Show on Startup").empty()) << Screen();
    Tmux("send-keys M-F4");
    ExpectTerminalRestored();
}

// Ctrl+C is Alt+F4 on the dialog, so its exit-time save runs; SIGTERM, and the terminal
// going away, are the end of the session, which saves nothing.  The box is cleared first,
// so a save shows as startup=0.
TEST_F(TmuxTerminal, ProgramOnCtrlCSavesAndOnSigtermOrAClosedTerminalDoesNot) {
    enum class How { CtrlC, Sigterm, CloseTerminal };
    struct Case {
        const char* name;
        How how;
        bool saves;
    };
    bool first = true;
    for (const Case c :
         {Case{"Ctrl+C typed", How::CtrlC, true}, Case{"SIGTERM", How::Sigterm, false},
          Case{"terminal closed", How::CloseTerminal, false}}) {
        SCOPED_TRACE(c.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        const std::filesystem::path root = StartProgram();
        std::string screen;
        EXPECT_TRUE(Eventually([&] {
            return (screen = Screen()).find("[X] Show on Startup") != std::string::npos;
        })) << screen;
        Tmux("send-keys M-s");
        EXPECT_TRUE(Eventually([&] {
            return (screen = Screen()).find("[ ] Show on Startup") != std::string::npos;
        })) << screen;
        const int pid = ProgramPid();
        ASSERT_GT(pid, 0);
        switch (c.how) {
        case How::CtrlC: Tmux("send-keys C-c"); break;
        case How::Sigterm: kill(pid, SIGTERM); break;
        case How::CloseTerminal: Tmux("kill-server"); break;
        }
        EXPECT_TRUE(Eventually([&] { return kill(pid, 0) != 0; })) << "still running";
        if (c.how != How::CloseTerminal) {
            ExpectTerminalRestored();
            EXPECT_EQ(ExitStatus(), "0");
        }
        const std::string ini = ReadAll(root / "WINDOWS" / "WIN.INI");
        EXPECT_EQ(ini.find("startup=0") != std::string::npos, c.saves) << ini;
        EXPECT_NE(ini.find("used=4"), std::string::npos) << ini;
    }
}

TEST_F(TmuxTerminal, TooSmallTerminalSaysHowLargeItMustBe) {
    Start();
    Tmux("resize-window -x 60 -y 12");
    std::string screen;
    EXPECT_TRUE(Eventually([&] {
        return (screen = Screen()).find("Make the terminal at least") != std::string::npos;
    })) << screen;
    Tmux("resize-window -x 100 -y 40");
    EXPECT_TRUE(Eventually([&] {
        return (screen = Screen()).find("Make the terminal") == std::string::npos;
    })) << screen;
}

}  // namespace
