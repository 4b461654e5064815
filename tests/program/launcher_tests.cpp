// The launcher: installing into C:\KLW, starting the program there, keeping the login entry
// in line; and klw.exe running on its own, copied alone into a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "lw.h"  // the program's control ids
#include "world.h"

namespace {

namespace fs = std::filesystem;
using testworld::ReadFile;
using testworld::RunResult;

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(world.root / "KLW");
        config = world.root / "xdg";
        fs::create_directories(config / "autostart");
        world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
    }
    RunResult Launch(const std::string& script, const std::string& exe = LAUNCHER_EXE) {
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        return world.Run(exe, script, o);
    }
    // The launcher as an installation holds it (a build tree's is never registered).
    std::string Installed() const {
        const fs::path prefix = world.root / "prefix", share = prefix / "share/french-lumwick";
        fs::create_directories(prefix / "bin");
        fs::create_directories(share);
        fs::copy_file(LAUNCHER_EXE, prefix / "bin/klw", fs::copy_options::overwrite_existing);
        fs::copy_file(WIN_EXE, prefix / "bin/win", fs::copy_options::overwrite_existing);
        fs::copy_file(KLW_EXE, share / "klw.exe", fs::copy_options::overwrite_existing);
        for (const char* f : {"words.dat", "klw.hlp", "ctl3dv2.dll"})
            fs::copy_file(fs::path(DIST_DIR) / f, share / f, fs::copy_options::overwrite_existing);
        return (prefix / "bin/klw").string();
    }
    fs::path Autostart() const { return config / "autostart" / "win31-session.desktop"; }

    testworld::DriveWorld world;
    fs::path config;
};

TEST_F(Launcher, InstallsOnceAndTheFirstStartMovesTheLibrary) {
    RunResult r = Launch("dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    for (const char* f : {"KLW/klw.exe", "KLW/words.dat", "KLW/klw.hlp"})
        EXPECT_TRUE(world.Exists(f)) << f;
    EXPECT_EQ(world.Read("KLW/klw.exe"), ReadFile(KLW_EXE));
    EXPECT_EQ(world.Read("KLW/words.dat"), ReadFile(std::string(DATA_DIR) + "/words.dat"));
    // The library came compressed, was expanded into the system directory and left the folder.
    EXPECT_EQ(world.Read("WINDOWS/SYSTEM/ctl3dv2.dll"), ReadFile(CTL3D_DLL));
    EXPECT_FALSE(world.Exists("KLW/ctl3dv2.dll"));
    ASSERT_EQ(r.Of("dump").size(), 1u) << r.transcript;
    EXPECT_EQ((*r.Of("dump")[0])["windows"][0]["look"].s, "3d");
    EXPECT_EQ(r.Control(0, IDC_WORDBOX)["text"].s.empty(), false);

    // An unchanged installation is started as it is: nothing is put back.
    struct stat before {};
    stat(world.Path("KLW/klw.exe").c_str(), &before);
    RunResult again = Launch("dump\n");
    EXPECT_EQ(again.exitCode, 0);
    struct stat after {};
    stat(world.Path("KLW/klw.exe").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(world.Exists("KLW/ctl3dv2.dll"));

    // A program that differs from the build's is installed anew; a word list the user
    // edited is theirs and stays, since the one shipped has not changed.
    world.Write("KLW/klw.exe", "old version");
    chmod(world.Path("KLW/klw.exe").c_str(), 0755);
    world.Write("KLW/words.dat", "[French]\r\n");
    RunResult updated = Launch("dump\n");
    EXPECT_EQ(updated.exitCode, 0) << updated.errors;
    EXPECT_EQ(world.Read("KLW/klw.exe"), ReadFile(KLW_EXE));
    EXPECT_EQ(world.Read("KLW/words.dat"), "[French]\r\n");
    EXPECT_FALSE(world.Exists("KLW/words.dat.new"));
}

// Ticking the box and closing through the launcher makes the login entry; `win` then starts
// the program in its folder, and its first paint moves the word on; clearing the box and
// closing removes the entry again.
TEST_F(Launcher, ShowOnStartupRoundTripsThroughTheLoginEntry) {
    world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n[KLW]\r\nstartup=0\r\nused=3\r\n");
    const std::string klw = Installed();
    RunResult first = Launch("click 105\nclick 101\n", klw);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" C:\\KLW\\klw.exe"));
    ASSERT_TRUE(fs::exists(Autostart())) << first.errors;
    std::string entry = ReadFile(Autostart());
    EXPECT_NE(entry.find("Exec="), std::string::npos);
    EXPECT_NE(entry.find((world.root / "prefix/bin/win").string()), std::string::npos) << entry;

    std::string used = world.Ini("KLW", "used").value_or("");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}};
    o.args = {"--wait"};
    RunResult session = world.Run(WIN_EXE, "dump\n", o);
    EXPECT_EQ(session.exitCode, 0) << session.errors;
    EXPECT_EQ(world.Ini("KLW", "used"), std::to_string(std::atoi(used.c_str()) + 1));

    RunResult off = Launch("click 105\nclick 101\n", klw);
    EXPECT_EQ(off.exitCode, 0) << off.errors;
    // The removal takes the path and leaves the blank the addition put in front of it.
    EXPECT_EQ(world.Ini("windows", "run"), std::string(" "));
    EXPECT_FALSE(fs::exists(Autostart()));
}

TEST(SelfContained, KlwExeRunsCopiedAloneIntoAFolder) {
    testworld::DriveWorld world;
    fs::create_directories(world.Path("ALONE"));
    fs::copy_file(KLW_EXE, world.Path("ALONE/klw.exe"));
    world.Write("ALONE/words.dat", "[French]\r\n2=seul - alone\r\n");
    fs::copy_file(CTL3D_DLL, world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    testworld::DriveWorld::Options o;
    o.cwd = "ALONE";
    RunResult r = world.Run(world.Path("ALONE/klw.exe").string(), "dump\n", o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.Control(0, IDC_WORDBOX)["text"].s, "seul - alone");
    EXPECT_EQ((*r.Of("dump")[0])["windows"][0]["look"].s, "3d");
}

}  // namespace
