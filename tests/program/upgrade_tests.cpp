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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lw.h"
#include "sha256.h"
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

// The hashes install.rec names, by file name.
std::map<std::string, std::string> RecordedHashes(const std::string& record) {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 66 && line[64] == ' ' && line.find_first_not_of("0123456789abcdef") == 64)
            hashes[line.substr(66)] = line.substr(0, 64);
    return hashes;
}

bool CanMountPrivately() {
    return ::geteuid() == 0 &&
           std::system("unshare -m sh -c 'mount -t tmpfs none /mnt' >/dev/null 2>&1") == 0;
}

// Every file the record names is the one in place, by its hash (the library's in the
// system directory, once it is there).
void ExpectTheRecordTellsTheTruth(const testworld::DriveWorld& world) {
    auto hashes = RecordedHashes(world.Read("KLW/install.rec"));
    ASSERT_FALSE(hashes.empty());
    for (const auto& [name, hash] : hashes) {
        std::string where = "KLW/" + name;
        if (name == "ctl3dv2.dll" && world.Exists("WINDOWS/SYSTEM/" + name))
            where = "WINDOWS/SYSTEM/" + name;
        if (name == "ctl3dv2.dll" && where == "KLW/" + name) continue;  // compressed there
        EXPECT_EQ(hash, klw::Sha256Hex(world.Read(where))) << name;
    }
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
    std::string Win() const { return (prefix / "bin/win").string(); }

    // The launcher in a mount namespace of its own, after `mounts` (a shell command) ran
    // there; the drive seen read-only or full, and nothing left mounted after.
    RunResult LaunchMounted(const std::string& mounts, const std::optional<std::string>& script) {
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        if (!script) o.env.push_back({"WIN31_SCRIPT", ""});
        // The transcript lies outside the drive, which may be read-only.
        const fs::path transcript = world.root.string() + "-transcript.jsonl";
        WriteFile(transcript, "");
        o.env.push_back({"WIN31_TRANSCRIPT", transcript.string()});
        o.args = {"-m", "sh", "-c", mounts + " && exec \"$0\"", Launcher()};
        RunResult r = world.Run("/usr/bin/unshare", script.value_or(""), o);
        r.transcript = ReadFile(transcript);
        fs::remove(transcript);
        std::istringstream lines(r.transcript);
        for (std::string line; std::getline(lines, line);) {
            testjson::Value v;
            if (!line.empty() && testjson::Parse(line, v)) r.events.push_back(std::move(v));
        }
        return r;
    }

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

// What the launcher installs has the mode of what it is, whatever the mode of the file it
// replaces: a program others could write would run as the user's own.
TEST_F(Upgrade, InstalledFilesTakeTheModeOfWhatTheyAre) {
    struct Case {
        const char* name;
        std::string file;
        mode_t before, after;
        bool newVersion;
    } cases[] = {
        {"a 0777 klw.exe reinstalled", "klw.exe", 0777, 0755, true},
        {"a 0777 klw.exe left as it is", "klw.exe", 0777, 0755, false},
        {"a setuid klw.exe", "klw.exe", 04755, 0755, true},
        {"a 0666 help file", "klw.hlp", 0666, 0644, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
        ASSERT_EQ(chmod(world.Path("KLW/" + c.file).c_str(), c.before), 0);
        if (c.newVersion) ShipNewVersion();
        RunResult r = Launch(ClickOn(IDC_EXIT));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        struct stat info {};
        ASSERT_EQ(stat(world.Path("KLW/" + c.file).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_TRUE(world.Read("KLW/" + c.file) == ReadFile(share() / c.file));
    }
}

// An upgrade cut short leaves files of the new version beside a record of the old one; the
// next start finds what is really there, and the record it writes says so.
TEST_F(Upgrade, TheRecordNamesWhatIsInPlaceAfterAnUpgradeCutShort) {
    // Deterministically: the new klw.exe already in place, the record still the old one's.
    ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
    const std::string oldRecord = world.Read("KLW/install.rec");
    ShipNewVersion();
    fs::copy_file(share() / "klw.exe", world.Path("KLW/klw.exe"),
                  fs::copy_options::overwrite_existing);
    RunResult r = Launch(ClickOn(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ExpectTheRecordTellsTheTruth(world);
    EXPECT_NE(RecordedHashes(world.Read("KLW/install.rec"))["klw.exe"],
              RecordedHashes(oldRecord)["klw.exe"]);

    // And killed at every point of an upgrade in turn: the start after it sets things right.
    for (int delayUs = 0; delayUs <= 40000; delayUs += 2000) {
        SCOPED_TRACE("killed after " + std::to_string(delayUs) + " us");
        ShipNewVersion();
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        auto running = world.Start(Launcher(), ClickOn(IDC_EXIT), o);
        usleep(useconds_t(delayUs));
        kill(running.pid, SIGKILL);
        world.Wait(running);
        RunResult after = Launch(ClickOn(IDC_EXIT));
        EXPECT_EQ(after.exitCode, 0) << after.errors;
        EXPECT_TRUE(world.Read("KLW/klw.exe") == ReadFile(share() / "klw.exe"));
        ExpectTheRecordTellsTheTruth(world);
    }
}

// "Now starts with your session" only when the run made a login entry of ours for this
// drive: not when the entry was refused, not when it was there already.
TEST_F(Upgrade, TheSessionLineOnlyWhenALoginEntryWasMade) {
    struct Case {
        const char* name;
        bool entryRefused;  // the autostart folder's name is taken by a file
        bool entryBefore;
        bool told;
    } cases[] = {
        {"a first start makes the entry", false, false, true},
        {"the entry cannot be made", true, false, false},
        {"the entry was there already", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.entryBefore) {
            ASSERT_EQ(Launch(std::nullopt).exitCode, 0);
            ASSERT_TRUE(fs::exists(Autostart()));
            fs::remove_all(world.Path("KLW"));
            world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
        }
        if (c.entryRefused) {
            fs::create_directories(config);
            WriteFile(config / "autostart", "a file, not a folder\n");
        }
        RunResult r = Launch(std::nullopt);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(Count(r.errors, "now starts with your session"), c.told ? 1u : 0u) << r.errors;
        EXPECT_EQ(fs::exists(Autostart()), !c.entryRefused);
    }
}

// A disk that cannot take the library still starts the program that is installed, in the
// plain look with its boxes about the library, and the read-only drive is said once.
TEST_F(Upgrade, ADiskThatCannotTakeTheLibraryStartsThePlainLook) {
    if (!CanMountPrivately()) GTEST_SKIP() << "needs root and mount namespaces (unshare -m)";
    const std::string drive = world.root.string();
    const std::string system = world.Path("WINDOWS/SYSTEM").string();
    struct Case {
        const char* name;
        std::string mounts;
        size_t readOnlyLines;
    } cases[] = {
        {"read-only", "mount --bind -o ro '" + drive + "' '" + drive + "'", 1},
        {"full", "mount -t tmpfs -o size=4k none '" + system + "'", 0},  // one page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
        fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
        RunResult r = LaunchMounted(c.mounts, "dump\n" + ClickOn(1) + ClickOn(1) + "dump\n");
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_FALSE(r.Of("dump").empty()) << r.errors << r.transcript;
        EXPECT_EQ((*r.Of("dump").back())["windows"][0]["look"].s, "plain") << r.transcript;
        EXPECT_EQ(r.Of("messagebox").size(), 2u) << r.transcript;
        EXPECT_EQ(Count(r.errors, "read-only"), c.readOnlyLines) << r.errors;
        EXPECT_FALSE(world.Exists("WINDOWS/SYSTEM/ctl3dv2.dll"));
    }

    // A fresh drive that cannot be written: one line, and nothing runs.
    SetUp();
    fs::remove_all(world.Path("KLW"));
    RunResult fresh = LaunchMounted("mount --bind -o ro '" + drive + "' '" + drive + "'", "dump\n");
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(Count(fresh.errors, "\n"), 1u) << fresh.errors;
    EXPECT_NE(fresh.errors.find("klw: cannot install"), std::string::npos) << fresh.errors;
    EXPECT_TRUE(fresh.Of("dump").empty());
}

// The login start brings a recorded installation up to date from the files beside its
// `win`, as the launcher would, and never takes a newer installation back.
TEST_F(Upgrade, WinBringsTheInstallationUpToDateBeforeItStartsIt) {
    ASSERT_EQ(Launch(ClickOn(IDC_EXIT)).exitCode, 0);
    world.WriteWinIni("[windows]\r\nload=\r\nrun=C:\\KLW\\klw.exe\r\n");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}};
    o.args = {"--wait"};

    ShipNewVersion();
    RunResult login = world.Run(Win(), "dump\n", o);
    EXPECT_EQ(login.exitCode, 0) << login.errors;
    EXPECT_EQ(login.Of("dump").size(), 1u) << login.errors;
    EXPECT_TRUE(world.Read("KLW/klw.exe") == ReadFile(share() / "klw.exe")) << "not upgraded";
    ExpectTheRecordTellsTheTruth(world);

    // An installation made by a newer version stays as it is.
    std::string record = world.Read("KLW/install.rec");
    record.replace(record.find("version 1.1\n"), 12, "version 9.0\n");
    world.Write("KLW/install.rec", record);
    const std::string installed = world.Read("KLW/klw.exe");
    ShipNewVersion();
    RunResult older = world.Run(Win(), "dump\n", o);
    EXPECT_EQ(older.exitCode, 0) << older.errors;
    EXPECT_EQ(older.Of("dump").size(), 1u) << older.errors;
    EXPECT_TRUE(world.Read("KLW/klw.exe") == installed) << "downgraded";
    EXPECT_EQ(world.Read("KLW/install.rec"), record);
}

}  // namespace
