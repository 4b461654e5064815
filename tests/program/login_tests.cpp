// The launcher and the login start: the way out (klw --no-session), paths as the user gave
// them although the program runs in C:\KLW, a build tree never registered, and the word
// printed for a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lw.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using testworld::ReadFile;
using testworld::RunResult;

constexpr char kLine[] = "French Lumwick now starts with your session";

class Login : public ::testing::Test {
protected:
    void SetUp() override {
        config = world.root / "xdg";
        fs::create_directories(config / "autostart");
    }
    fs::path Autostart() const { return config / "autostart" / "win31-session.desktop"; }

    RunResult Launch(const std::string& exe, const std::string& script,
                     std::vector<std::string> args = {}) {
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}, {"WIN31_DISPLAY", "text"}};
        if (script.empty()) o.env.push_back({"WIN31_SCRIPT", ""});
        o.args = std::move(args);
        return world.Run(exe, script, o);
    }

    // The launcher as an installation holds it: bin/klw and bin/win, the program's files
    // below share/.
    std::string Installed() {
        const fs::path prefix = world.root / "prefix";
        if (!fs::exists(prefix / "bin/klw")) {
            fs::create_directories(prefix / "bin");
            fs::create_directories(prefix / "share/french-lumwick");
            fs::copy_file(LAUNCHER_EXE, prefix / "bin/klw");
            fs::copy_file(WIN_EXE, prefix / "bin/win");
            fs::copy_file(KLW_EXE, prefix / "share/french-lumwick/klw.exe");
            for (const char* f : {"words.dat", "klw.hlp", "ctl3dv2.dll"})
                fs::copy_file(fs::path(DIST_DIR) / f, prefix / "share/french-lumwick" / f);
        }
        return (prefix / "bin/klw").string();
    }

    // Our login entry for this drive, as win writes it.
    void WriteOurEntry() const {
        testworld::WriteFile(Autostart(),
                             "[Desktop Entry]\nType=Application\nName=French Lumwick at login\n"
                             "Exec=/usr/bin/win\nTryExec=/usr/bin/win\nX-Win31-Drive=" +
                                 world.root.string() + "\nX-Win31-Session=true\n");
    }

    testworld::DriveWorld world;
    fs::path config;
};

// Every entry that is the program's path goes, in any case, from either line; every other
// byte of the file stays, the blanks around an entry included.
TEST_F(Login, NoSessionTakesThePathOffAndLeavesEveryOtherByte) {
    struct Case {
        const char* name;
        std::string load, run;  // the lines' values before
        std::string loadAfter, runAfter;
        bool entryStays;  // the login entry is still wanted for what is left
    } cases[] = {
        {"on run= only", "", "C:\\KLW\\klw.exe", "", "", false},
        {"on load= only", " C:\\KLW\\klw.exe\t", "", " \t", "", false},
        {"on both", "C:\\KLW\\klw.exe", " C:\\KLW\\klw.exe", "", " ", false},
        {"twice on one line", "", "C:\\KLW\\klw.exe C:\\KLW\\klw.exe", "", " ", false},
        {"in mixed case", "c:\\klw\\KLW.EXE", "C:\\Klw\\KLW.exe", "", "", false},
        {"among other entries", "C:\\CLOCK.EXE",
         "C:\\A.EXE  C:\\KLW\\klw.exe\tC:\\KLW\\klw.exe.bak", "C:\\CLOCK.EXE",
         "C:\\A.EXE  \tC:\\KLW\\klw.exe.bak", true},
        {"nothing there", "", "C:\\KLW\\OTHER.EXE", "", "C:\\KLW\\OTHER.EXE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ini = [](const std::string& load, const std::string& run) {
            return "; kept\r\n[Windows]\r\nload=" + load + "\r\nRun=" + run +
                   "\r\nBeep=yes\r\n\r\n[KLW]\r\nused=7\r\nstartup=0\r\n";
        };
        world.WriteWinIni(ini(c.load, c.run));
        WriteOurEntry();
        RunResult r = Launch(LAUNCHER_EXE, "", {"--no-session"});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(world.WinIni(), ini(c.loadAfter, c.runAfter));
        EXPECT_EQ(fs::exists(Autostart()), c.entryStays) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(r.errors.rfind("klw: ", 0), 0u) << r.errors;
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(world.Exists("KLW/klw.exe")) << "--no-session installed the program";
    }
}

// The way out after the first start: it registers with the box cleared, as the program's
// rules say, the launcher names the way out, and the way out works.
TEST_F(Login, TheNoticeNamesAWayOutThatWorks) {
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    const std::string klw = Installed();
    RunResult first = Launch(klw, "");
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" C:\\KLW\\klw.exe"));
    ASSERT_TRUE(fs::exists(Autostart())) << first.errors;
    EXPECT_NE(first.errors.find(std::string(kLine) + "; to stop that, run `klw --no-session`\n"),
              std::string::npos)
        << first.errors;

    RunResult off = Launch(klw, "", {"--no-session"});
    EXPECT_EQ(off.exitCode, 0) << off.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" "));
    EXPECT_FALSE(fs::exists(Autostart()));
    EXPECT_NE(off.errors.find("took C:\\KLW\\klw.exe off run="), std::string::npos) << off.errors;

    // The program's own rule stays: the box stays as it was stored, and later starts leave
    // the line alone.
    RunResult again = Launch(klw, "");
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" "));
    EXPECT_FALSE(fs::exists(Autostart()));
}

// `make run` starts the build tree's launcher: a login must never start a build that may be
// gone, so it makes no entry, says so, and the installed launcher still registers.
TEST_F(Login, ABuildTreeIsNeverRegistered) {
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    RunResult built = Launch(LAUNCHER_EXE, "");
    ASSERT_EQ(built.exitCode, 0) << built.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" C:\\KLW\\klw.exe"));
    EXPECT_FALSE(fs::exists(Autostart())) << ReadFile(Autostart());
    EXPECT_EQ(built.errors.find(kLine), std::string::npos) << built.errors;
    EXPECT_NE(built.errors.find("klw: this klw runs from a build tree, which never starts with "
                                "your session"),
              std::string::npos)
        << built.errors;

    // Ticked by hand in the build tree's program: still nothing.
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n[KLW]\r\nstartup=0\r\nused=3\r\n");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}};
    RunResult ticked = world.Run(
        LAUNCHER_EXE,
        "click " + std::to_string(IDC_STARTUP) + "\nclick " + std::to_string(IDC_EXIT) + "\n", o);
    EXPECT_EQ(ticked.exitCode, 0) << ticked.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" C:\\KLW\\klw.exe"));
    EXPECT_FALSE(fs::exists(Autostart()));

    // An installation makes the entry, naming its own win.
    RunResult installed = Launch(Installed(), "");
    ASSERT_EQ(installed.exitCode, 0) << installed.errors;
    ASSERT_TRUE(fs::exists(Autostart())) << installed.errors;
    EXPECT_NE(ReadFile(Autostart()).find((world.root / "prefix/bin/win").string()),
              std::string::npos);
    // The build tree's launcher leaves an installation's entry as it is.
    const std::string entry = ReadFile(Autostart());
    RunResult builtAgain = Launch(LAUNCHER_EXE, "");
    EXPECT_EQ(builtAgain.exitCode, 0) << builtAgain.errors;
    EXPECT_EQ(ReadFile(Autostart()), entry);
    EXPECT_EQ(builtAgain.errors.find("build tree"), std::string::npos) << builtAgain.errors;
}

// Runs `exe` in `dir` with the environment given (WIN31_ variables of the test's own
// cleared), standard error to `errors`; the exit status.
int RunIn(const fs::path& dir, const std::string& exe,
          const std::vector<std::pair<std::string, std::string>>& env, const fs::path& errors,
          const std::vector<std::string>& args = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const char* name : {"WIN31_ROOT", "WIN31_SCRIPT", "WIN31_TRANSCRIPT", "WIN31_SHOW",
                                 "WIN31_START_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `WIN31_SCRIPT=s klw`, as the README has it, run from a folder of the user's: the
// script, the transcript, the drive and the screenshot are all taken from that folder,
// although the program runs in C:\KLW.
TEST(LauncherPaths, RelativeNamesAreTakenFromWhereKlwWasStarted) {
    testworld::DriveWorld world;  // only for a temporary folder of the test's own
    const fs::path here = world.root / "work";
    fs::create_directories(here / "sub");
    testworld::WriteFile(here / "s", "dump\nscreenshot shot.png\nscreenshot sub/../two.png\n");
    const fs::path errors = world.root / "errors.txt";
    const int code = RunIn(here, LAUNCHER_EXE,
                           {{"WIN31_SCRIPT", "s"},
                            {"WIN31_TRANSCRIPT", "t.jsonl"},
                            {"WIN31_ROOT", "./sub/../drive"},
                            {"XDG_CONFIG_HOME", (world.root / "xdg").string()}},
                           errors);
    EXPECT_EQ(code, 0) << ReadFile(errors);
    EXPECT_EQ(ReadFile(errors).find("cannot open"), std::string::npos) << ReadFile(errors);
    EXPECT_TRUE(fs::exists(here / "drive/KLW/klw.exe"));
    const std::string transcript = ReadFile(here / "t.jsonl");
    EXPECT_NE(transcript.find("\"event\":\"dump\""), std::string::npos) << transcript;
    for (const char* png : {"shot.png", "two.png"}) {
        EXPECT_EQ(ReadFile(here / png).substr(0, 4), "\x89PNG") << png;
        EXPECT_FALSE(fs::exists(here / "drive/KLW" / png)) << png;
    }
    EXPECT_FALSE(fs::exists(here / "drive/KLW/t.jsonl"));

    // klw.exe started without the launcher takes a screenshot's name against its current
    // directory, as the automation interface has it.
    testworld::WriteFile(here / "drive/KLW/s", "screenshot alone.png\n");
    EXPECT_EQ(RunIn(here / "drive/KLW", (here / "drive/KLW/klw.exe").string(),
                    {{"WIN31_SCRIPT", "s"}, {"WIN31_ROOT", (here / "drive").string()}}, errors),
              0)
        << ReadFile(errors);
    EXPECT_TRUE(fs::exists(here / "drive/KLW/alone.png"));
}

// `klw --print` is suggested for a shell's start-up file: a hostile word list cannot write
// to the clipboard, set the title or clear the screen through it.
TEST_F(Login, PrintShowsTheWordWithoutItsControls) {
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    ASSERT_EQ(Launch(LAUNCHER_EXE, "", {"--print"}).exitCode, 0);
    std::string words = "[French]\r\n";
    for (int k = 0; k < 32; ++k)
        words += std::to_string(k) +
                 "=\x1b]52;c;ZWNobyBvd25lZA==\x07\x1b]0;owned\x07\x1b[2J\x9c"
                 "uvre\r\n";
    world.Write("KLW/words.dat", words);
    RunResult r = Launch(LAUNCHER_EXE, "", {"--print"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "\\x1b]52;c;ZWNobyBvd25lZA==\\x07\\x1b]0;owned\\x07\\x1b[2J\xc5\x93uvre\n");
    for (char c : r.output + r.errors)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
            << "a raw control byte " << int(static_cast<unsigned char>(c));
}

// Runs a shell command line in `dir` with `klw` found on PATH (the build's), drive C: and the
// config home of the test's own; standard output.
std::string ShellIn(const fs::path& dir, const std::string& line, const fs::path& drive) {
    const fs::path out = dir / ".out", err = dir / ".err";
    const std::string bin = fs::path(LAUNCHER_EXE).parent_path().string();
    const int code = RunIn(
        dir, "/bin/sh",
        {{"PATH", bin + ":" + std::getenv("PATH")},
         {"WIN31_ROOT", drive.string()},
         {"XDG_CONFIG_HOME", (drive / "xdg").string()},
         {"ENV_LINE", line + " >'" + out.string() + "' 2>'" + err.string() + "'"}},
        dir / ".sh-err", {"-c", "eval \"$ENV_LINE\""});
    EXPECT_EQ(code, 0) << line << "\n" << ReadFile(err);
    EXPECT_EQ(ReadFile(err).find("cannot open"), std::string::npos) << ReadFile(err);
    return ReadFile(out);
}

// The README's examples, taken from it and run as a user would type them, from a folder of
// the user's.
TEST(Readme, ExamplesRunAsWritten) {
    const std::string readme = ReadFile(fs::path(DATA_DIR).parent_path() / "README.md");
    const std::string scriptPrefix = "`printf '";
    const size_t at = readme.find(scriptPrefix);
    ASSERT_NE(at, std::string::npos);
    const size_t end = readme.find('`', at + 1);
    const std::string scripted = readme.substr(at + 1, end - at - 1);
    ASSERT_NE(scripted.find("WIN31_SCRIPT=s klw"), std::string::npos) << scripted;
    const std::string printPrefix = "$ klw --print </dev/null\n";
    const size_t print = readme.find(printPrefix);
    ASSERT_NE(print, std::string::npos);
    const size_t wordAt = print + printPrefix.size();
    const std::string word = readme.substr(wordAt, readme.find('\n', wordAt) - wordAt + 1);

    testworld::DriveWorld world;
    const fs::path here = world.root / "home";
    fs::create_directories(here);
    EXPECT_EQ(ShellIn(here, "klw --print </dev/null", world.root / "fresh"), word);
    const std::string events = ShellIn(here, scripted, world.root / "fresh");
    EXPECT_NE(events.find("{\"event\":\"dump\""), std::string::npos) << events;
}

}  // namespace
