// The launcher over a program's life: the first start in each way it can be seen, the
// upgrades after it, the user's own word list, two launchers at once, planted links, the
// command line of klw and win, and a relative WIN31_ROOT.
//
// Each test ships the program from a prefix of its own (bin/klw, bin/win,
// share/french-lumwick/), so an upgrade is a shipped file that changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lw.h"
#include "world.h"

namespace {

// The automation script names a control by its number.
std::string ClickOn(int id) { return "click " + std::to_string(id) + "\n"; }

namespace fs = std::filesystem;
using testworld::ReadFile;
using testworld::RunResult;
using testworld::WriteFile;

const std::string kPath = "C:\\KLW\\klw.exe";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Upgrade : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(world.root / "KLW");
        prefix = world.root / "prefix";
        config = world.root / "xdg";
        fs::remove_all(prefix);
        fs::remove_all(config);
        fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
        fs::create_directories(prefix / "bin");
        fs::create_directories(share());
        fs::copy_file(LAUNCHER_EXE, prefix / "bin/klw");
        fs::copy_file(WIN_EXE, prefix / "bin/win");
        fs::copy_file(KLW_EXE, share() / "klw.exe");
        for (const char* f : {"words.dat", "klw.hlp", "ctl3dv2.dll"})
            fs::copy_file(fs::path(DIST_DIR) / f, share() / f);
        world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    }
    fs::path share() const { return prefix / "share/french-lumwick"; }
    fs::path Autostart() const { return config / "autostart/win31-session.desktop"; }
    std::string Launcher() const { return (prefix / "bin/klw").string(); }

    // A script of "" runs as a person would see it where nothing can show a window.
    RunResult Launch(const std::optional<std::string>& script,
                     std::vector<std::pair<std::string, std::string>> env = {},
                     std::vector<std::string> args = {}) {
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        if (!script) o.env.push_back({"WIN31_SCRIPT", ""});
        for (auto& e : env) o.env.push_back(e);
        o.args = std::move(args);
        return world.Run(Launcher(), script.value_or(""), o);
    }
    // A new version of the program: the shipped klw.exe differs (a byte more still runs).
    void ShipNewVersion() {
        std::string exe = ReadFile(share() / "klw.exe");
        exe += char(++version);
        WriteFile(share() / "klw.exe", exe);
        chmod((share() / "klw.exe").c_str(), 0755);
    }
    std::string Run() const { return world.Ini("windows", "run").value_or(""); }
    // As the terminal shows it: UTF-8 of the file's Windows-1252 (these words use only
    // the part of it that is Latin-1).
    std::string WordOf(const std::string& used) const {
        std::string utf8;
        for (char c : testworld::IniRaw(world.Read("KLW/words.dat"), "French", used).value_or("")) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                utf8 += char(b);
            } else {
                utf8 += char(0xC0 | (b >> 6));
                utf8 += char(0x80 | (b & 0x3F));
            }
        }
        return utf8;
    }

    testworld::DriveWorld world;
    fs::path prefix, config;
    char version = 0;
};

// However the first start is seen, and whatever the box says, it registers the program once
// (a first start always does), and no upgrade after it is a first start again.
TEST_F(Upgrade, TheFirstStartRegistersOnceWhateverFollows) {
    enum class Seen { Interactive, Text, DeadDisplay };
    struct Case {
        const char* name;
        Seen seen;
        bool ticked;
        int upgrades;
    };
    std::vector<Case> cases;
    for (auto [seen, seenName] : {std::pair{Seen::Interactive, "interactive"},
                                  {Seen::Text, "text mode"},
                                  {Seen::DeadDisplay, "DISPLAY dead"}})
        for (bool ticked : {true, false})
            for (int upgrades : {0, 2}) cases.push_back({seenName, seen, ticked, upgrades});

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.ticked ? ", box ticked" : ", box cleared") + ", " +
                     std::to_string(c.upgrades) + " upgrades");
        SetUp();
        fs::remove(Autostart());
        std::vector<std::pair<std::string, std::string>> env;
        if (c.seen == Seen::DeadDisplay) {
            env.push_back({"DISPLAY", ":5791"});
            env.push_back({"ASAN_OPTIONS", testworld::WithoutLeakCheck()});
        }
        // Without a window to clear the box in, it comes cleared from WIN.INI.
        if (c.seen != Seen::Interactive && !c.ticked)
            world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n[KLW]\r\nstartup=0\r\n");
        auto script = [&](bool first) -> std::optional<std::string> {
            if (c.seen != Seen::Interactive) return std::nullopt;
            return std::string(first && !c.ticked ? ClickOn(IDC_STARTUP) : "") + ClickOn(IDC_EXIT);
        };
        for (int run = 0; run <= c.upgrades; ++run) {
            if (run > 0) ShipNewVersion();
            RunResult r = Launch(script(run == 0), env);
            ASSERT_EQ(r.exitCode, 0) << r.errors;
            if (c.seen != Seen::Interactive) {
                // One line, the word that "used" now names.
                std::string used = world.Ini("KLW", "used").value_or("?");
                EXPECT_EQ(r.output, WordOf(used) + "\n") << r.errors;
            }
            const bool told = r.errors.find("now starts with your session") != std::string::npos;
            if (run == 0 && c.seen != Seen::Interactive) {
                EXPECT_TRUE(told) << r.errors;
            }
            if (run > 0) {
                EXPECT_FALSE(told) << r.errors;
            }
            EXPECT_FALSE(world.Exists("KLW/ctl3dv2.dll")) << "run " << run;
        }
        EXPECT_EQ(Count(Run(), kPath), 1u) << Run();
        ASSERT_TRUE(fs::exists(Autostart()));
        std::string entry = ReadFile(Autostart());
        EXPECT_NE(entry.find("Exec=env WIN31_ROOT=" + world.root.string() + " " +
                             (prefix / "bin/win").string()),
                  std::string::npos)
            << entry;
    }
}

// A program started by the login entry and closed with the box cleared takes the entry away
// as it ends: no later run of the launcher or of win is needed.
TEST_F(Upgrade, TheLoginEntryGoesAsSoonAsTheProgramEndsUnticked) {
    ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
    ASSERT_TRUE(fs::exists(Autostart()));
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}};
    o.args = {"--wait"};
    RunResult session = world.Run((prefix / "bin/win").string(),
                                  ClickOn(IDC_STARTUP) + ClickOn(IDC_EXIT), o);
    EXPECT_EQ(session.exitCode, 0) << session.errors;
    EXPECT_EQ(Count(Run(), kPath), 0u) << Run();
    EXPECT_FALSE(fs::exists(Autostart()));
}

// The upgrade puts the library into the system directory itself, and only where it is
// missing or is the one an earlier installation shipped.
TEST_F(Upgrade, TheLibraryGoesStraightIntoTheSystemDirectory) {
    const std::string expanded = ReadFile(CTL3D_DLL);
    ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
    ASSERT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), expanded);

    struct Case {
        const char* name;
        std::optional<std::string> inSystem;  // before the upgrade; nullopt: missing
        std::string after;
    } cases[] = {
        {"missing: installed expanded", std::nullopt, expanded},
        {"someone else's: left alone", "not ours", "not ours"},
        {"ours already: kept", expanded, expanded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inSystem) world.Write("WINDOWS/SYSTEM/ctl3dv2.dll", *c.inSystem);
        else fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
        ShipNewVersion();
        RunResult r = Launch(ClickOn(IDC_EXIT));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), c.after);
        EXPECT_FALSE(world.Exists("KLW/ctl3dv2.dll"));
        EXPECT_EQ(Count(Run(), kPath), 1u) << Run();
    }

    // Without its record C:\KLW is a fresh installation again, with a real first start.
    fs::remove_all(world.Path("KLW"));
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    RunResult fresh = Launch(ClickOn(IDC_EXIT));
    EXPECT_EQ(fresh.exitCode, 0) << fresh.errors;
    EXPECT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), expanded);
    EXPECT_EQ(Count(Run(), kPath), 1u) << Run();
}

// words.dat is the user's: replaced only while it is what we shipped before.
TEST_F(Upgrade, AWordListOfOnesOwnIsKept) {
    const std::string shipped = ReadFile(share() / "words.dat");
    const std::string mine = "[French]\r\n1=le mien - mine\r\n";
    const std::string next = shipped + "32=le nouveau - the new one\r\n";
    struct Case {
        const char* name;
        bool record;                           // an earlier installation by this launcher
        std::optional<std::string> installed;  // words.dat before the run; nullopt: deleted
        std::string nowShipped;
        std::string after;
        bool besideIt;  // words.dat.new with the list shipped now
    } cases[] = {
        {"unchanged, new list shipped: replaced", true, shipped, next, next, false},
        {"edited, same list shipped: kept quietly", true, mine, shipped, mine, false},
        {"edited, new list shipped: kept, the new one beside it", true, mine, next, mine, true},
        {"edited into the new list: nothing to do", true, next, next, next, false},
        {"deleted: the list shipped now", true, std::nullopt, next, next, false},
        {"no record, a list of one's own there: kept, the new one beside it", false, mine, shipped,
         mine, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.record) {
            ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
        }
        if (c.installed) world.Write("KLW/words.dat", *c.installed);
        else fs::remove(world.Path("KLW/words.dat"));
        WriteFile(share() / "words.dat", c.nowShipped);
        RunResult r = Launch(ClickOn(IDC_EXIT));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(world.Read("KLW/words.dat"), c.after);
        EXPECT_EQ(world.Exists("KLW/words.dat.new"), c.besideIt);
        if (c.besideIt) {
            EXPECT_EQ(world.Read("KLW/words.dat.new"), c.nowShipped);
        }
        EXPECT_EQ(Count(r.errors, "words.dat.new"), c.besideIt ? 1u : 0u) << r.errors;
    }
}

TEST_F(Upgrade, TwoLaunchersAtOnceBothStartTheProgram) {
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        SetUp();
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        auto a = world.Start(Launcher(), "dump\n", o);
        auto b = world.Start(Launcher(), "dump\n", o);
        RunResult ra = world.Wait(a), rb = world.Wait(b);
        for (const RunResult* r : {&ra, &rb}) {
            EXPECT_EQ(r->exitCode, 0) << r->errors;
            EXPECT_EQ(r->Of("dump").size(), 1u) << r->transcript << r->errors;
        }
        EXPECT_EQ(world.Read("KLW/klw.exe"), ReadFile(KLW_EXE));
        EXPECT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), ReadFile(CTL3D_DLL));
        for (const auto& f : fs::directory_iterator(world.Path("KLW")))
            EXPECT_NE(f.path().filename().string()[0], '.') << f.path();  // no temporary left
    }
}

// A link planted under any name the launcher writes, temporaries of earlier versions
// included, never lets it change a file outside the drive or that file's mode.
TEST_F(Upgrade, APlantedLinkNeverReachesOutOfTheDrive) {
    const fs::path outside = fs::path(world.root.string() + "-outside");
    const char* names[] = {"klw.exe",
                           "words.dat",
                           "klw.hlp",
                           "ctl3dv2.dll",
                           "install.rec",
                           "install.lck",
                           "words.dat.new",
                           "klw.exe.klw-install",
                           "words.dat.klw-install",
                           "ctl3dv2.dll.klw-install"};
    for (bool upgrade : {false, true})
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) +
                         (upgrade ? " at an upgrade" : " at the first install"));
            SetUp();
            fs::remove_all(outside);
            fs::create_directories(outside);
            WriteFile(outside / "target", "outside\n");
            chmod((outside / "target").c_str(), 0600);
            if (upgrade) {
                ASSERT_EQ(Launch("dump\n").exitCode, 0);
                ShipNewVersion();
                world.Write("KLW/words.dat", "[French]\r\n1=mine\r\n");
                WriteFile(share() / "words.dat", "[French]\r\n1=new\r\n");
            } else {
                fs::create_directories(world.Path("KLW"));
            }
            fs::remove(world.Path("KLW/" + std::string(name)));
            fs::create_symlink(outside / "target", world.Path("KLW/" + std::string(name)));
            Launch("dump\n");
            EXPECT_EQ(ReadFile(outside / "target"), "outside\n");
            struct stat info {};
            ASSERT_EQ(stat((outside / "target").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            std::vector<std::string> there;
            for (const auto& f : fs::directory_iterator(outside))
                there.push_back(f.path().filename());
            EXPECT_EQ(there, std::vector<std::string>{"target"});
        }
    fs::remove_all(outside);
}

// While the program runs, the launcher leaves the terminal's SIGINT and SIGQUIT to it and
// passes the end of a session (SIGTERM, SIGHUP) on.  The script is a FIFO held open, so the
// program waits for commands for as long as the test wants.
TEST_F(Upgrade, TheLauncherPassesTheEndOfTheSessionOnAndIgnoresTheTerminalsKeys) {
    struct Case {
        const char* name;
        int signal;
        bool endsTheSession;
    } cases[] = {
        {"SIGTERM ends the session", SIGTERM, true},
        {"SIGHUP ends the session", SIGHUP, true},
        {"SIGINT is left to the program", SIGINT, false},
        {"SIGQUIT is left to the program", SIGQUIT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const fs::path fifo = world.root / "commands.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, keeps it open
        ASSERT_GE(writer, 0);
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}, {"WIN31_SCRIPT", fifo.string()}};
        auto running = world.Start(Launcher(), "", o);
        // The dialog's caption says the program is up and the launcher is waiting for it.
        bool up = false;
        for (int k = 0; k < 1000 && !up; ++k) {
            up = ReadFile(running.transcriptFile).find("\"caption\"") != std::string::npos;
            if (!up) usleep(10000);
        }
        ASSERT_TRUE(up);
        kill(running.pid, c.signal);
        if (!c.endsTheSession) {
            const std::string exit = ClickOn(IDC_EXIT);
            ASSERT_EQ(write(writer, exit.data(), exit.size()), ssize_t(exit.size()));
        }
        close(writer);
        RunResult r = world.Wait(running, 20);
        EXPECT_EQ(r.killedBy, 0) << "the launcher itself was ended by the signal";
        // Exit saved the settings; the end of a session saves nothing.
        EXPECT_EQ(world.Ini("KLW", "startup").has_value(), !c.endsTheSession);
        if (c.signal == SIGHUP && r.exitCode == 128 + SIGHUP)
            continue;  // a program that lets SIGHUP end it
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.Of("session-end").size(), c.endsTheSession ? 1u : 0u) << r.transcript;
        EXPECT_EQ(r.Of("exit").size(), 1u) << r.transcript;
    }
}

// The program and its library become the user's own code in C:\KLW, so a shipped copy that
// someone else could have written is never installed.
TEST_F(Upgrade, CodeOthersCouldHaveWrittenIsNotInstalled) {
    struct Case {
        const char* name;
        std::string file;  // below share/french-lumwick, made writable by every user
        int exitCode;
        std::vector<std::string> installed;
        std::string refused;
    } cases[] = {
        {"the library", "ctl3dv2.dll", 0, {"klw.exe", "words.dat"}, "ctl3dv2.dll"},
        {"the program", "klw.exe", 1, {}, "klw.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        chmod((share() / c.file).c_str(), 0666);
        RunResult r = Launch("dump\n");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find("klw: not installing " + (share() / c.refused).string()),
                  std::string::npos)
            << r.errors;
        EXPECT_FALSE(world.Exists("KLW/" + c.refused));
        EXPECT_FALSE(world.Exists("WINDOWS/SYSTEM/" + c.refused));
        for (const auto& f : c.installed) EXPECT_TRUE(world.Exists("KLW/" + f)) << f;
    }
}

// --help and --version answer and change nothing; anything else is a usage error.
TEST_F(Upgrade, TheOptionsOfKlwAndWin) {
    const fs::path nowhere = world.root / "no-drive";
    struct Case {
        const char* name;
        std::string program;
        std::string option;
        int code;
        std::string outStart, errStart;
    } cases[] = {
        {"klw --help", "klw", "--help", 0, "usage: klw", ""},
        {"klw --version", "klw", "--version", 0, "klw (French Lumwick) 1.1\n", ""},
        {"klw with an unknown option", "klw", "--bogus", 2, "",
         "klw: unknown option '--bogus'\nusage: klw"},
        {"klw with an argument", "klw", "words", 2, "", "klw: unknown option 'words'\nusage: klw"},
        {"win --help", "win", "--help", 0, "usage: win", ""},
        {"win --version", "win", "--version", 0, "win (French Lumwick) 1.1\n", ""},
        {"win with an unknown option", "win", "--bogus", 2, "",
         "win: unknown option '--bogus'\nusage: win"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}, {"WIN31_ROOT", nowhere.string()}};
        o.args = {c.option};
        RunResult r = world.Run((prefix / "bin" / c.program).string(), "", o);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.output.substr(0, c.outStart.size()), c.outStart) << r.output;
        EXPECT_EQ(r.errors.substr(0, c.errStart.size()), c.errStart) << r.errors;
        if (c.code == 0) {
            EXPECT_EQ(r.errors, "");
        }
        EXPECT_FALSE(fs::exists(nowhere)) << "a drive was made";
        EXPECT_FALSE(fs::exists(config / "autostart"));
    }
}

// The program runs in C:\KLW: a drive named relative to where the launcher started must not
// be found again below it.
TEST_F(Upgrade, ARelativeDriveIsTheSameDriveThroughout) {
    testworld::DriveWorld::Options o;
    o.cwd = "..";
    o.env = {{"XDG_CONFIG_HOME", config.string()}, {"WIN31_ROOT", world.root.filename().string()}};
    RunResult r = world.Run(Launcher(), ClickOn(IDC_EXIT), o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(world.Exists("KLW/klw.exe"));
    EXPECT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), ReadFile(CTL3D_DLL));
    for (const auto& f : fs::directory_iterator(world.Path("KLW")))
        EXPECT_FALSE(fs::is_directory(f.path())) << "a second drive: " << f.path();
    EXPECT_EQ(Count(Run(), kPath), 1u) << Run();
    ASSERT_TRUE(fs::exists(Autostart()));
    EXPECT_NE(ReadFile(Autostart()).find("WIN31_ROOT=" + world.root.string() + " "),
              std::string::npos);
}

}  // namespace
