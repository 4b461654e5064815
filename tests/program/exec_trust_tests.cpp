// Programs the platform starts are held to the trust rule and started from the descriptor
// that was checked: `win`'s run= entries (scripts and their interpreters included), and the
// launcher's klw.exe while another user swaps the name under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "second_user.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using testworld::ReadFile;
using testworld::RunResult;
using testworld::WriteFile;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A script that leaves `marker` behind when it runs.
std::string Marking(const std::string& interpreter, const fs::path& marker) {
    return "#!" + interpreter + "\n: > '" + marker.string() + "'\n";
}

class WinEntries : public ::testing::Test {
protected:
    void SetUp() override {
        config = world.root / "xdg";
        fs::create_directories(config);
        marker = world.root.parent_path() / "ran";
        fs::remove(marker);
    }
    RunResult Session() {
        testworld::DriveWorld::Options o;
        o.cwd = "";
        o.env = {{"XDG_CONFIG_HOME", config.string()}};
        o.args = {"--wait"};
        return world.Run(WIN_EXE, "", o);
    }
    // A host path as a DOS path of drive Z:, the host's root.
    static std::string OnZ(const fs::path& host) {
        std::string dos = "Z:";
        for (char c : host.string()) dos += c == '/' ? '\\' : c;
        return dos;
    }

    testworld::DriveWorld world;
    fs::path config, marker;
};

TEST_F(WinEntries, OnlyProgramsTheTrustRuleAllowsAreStarted) {
    const fs::path outside = world.root.parent_path() / "ZPROGS";
    fs::create_directories(outside);
    fs::create_directories(world.Path("BIN"));
    fs::copy_file("/bin/sh", world.Path("BIN/SH"), fs::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        std::string entry;  // the run= line
        fs::path file;      // the program, written here
        std::string text;   // its content
        mode_t mode;
        mode_t interpreterMode;  // of C:\BIN\SH
        bool runs;
        std::string said;  // on standard error when refused
    } cases[] = {
        {"a script through its trusted interpreter", "C:\\APP.SH", world.Path("APP.SH"),
         Marking("/bin/sh", marker), 0755, 0755, true, ""},
        {"a world-writable program on Z:", OnZ(outside / "PROG"), outside / "PROG",
         Marking("/bin/sh", marker), 0777, 0755, false, "can be written by every user"},
        {"a script whose interpreter others can write", "C:\\APP.SH", world.Path("APP.SH"),
         Marking(world.Path("BIN/SH").string(), marker), 0755, 0777, false,
         "the interpreter of " + world.Path("APP.SH").string()},
        {"a script whose interpreter is not named by an absolute path", "C:\\APP.SH",
         world.Path("APP.SH"), Marking("sh", marker), 0755, 0755, false,
         "interpreter that is not an absolute path"},
        {"the same script through an interpreter the rule allows", "C:\\APP.SH",
         world.Path("APP.SH"), Marking(world.Path("BIN/SH").string(), marker), 0755, 0755, true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(marker);
        WriteFile(c.file, c.text);
        ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(world.Path("BIN/SH").c_str(), c.interpreterMode), 0);
        world.WriteWinIni("[windows]\r\nload=\r\nrun=" + c.entry + "\r\n");
        RunResult r = Session();
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(fs::exists(marker), c.runs) << r.errors;
        if (!c.runs) {
            EXPECT_EQ(Count(r.errors, "win: cannot start " + c.entry + ": "), 1u) << r.errors;
            EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
        } else {
            EXPECT_EQ(r.errors, "");
        }
    }
}

// Another user who can write the program's folder swaps the program's name for one of
// theirs as fast as they can; whatever lands under the name, their program never runs as
// ours.
class Swapped : public ::testing::Test {
protected:
    static void SetUpTestSuite() { user_ = std::make_unique<testuser::SecondUser>("klwx"); }
    static void TearDownTestSuite() { user_.reset(); }
    void SetUp() override {
        if (!user_->WhyNot().empty()) GTEST_SKIP() << user_->WhyNot();
        config = world.root / "xdg";
        fs::create_directories(config);
        marker = world.root.parent_path() / "ran";
        // The second user reaches the drive's folders.
        chmod(world.root.parent_path().c_str(), 0755);
    }
    void TearDown() override { StopSwapping(); }

    // Shares `folder` with the second user's group, as a set-up that lets a group of
    // people install would (2775), and starts their renamer: their program, again and
    // again, renamed over `name` in it.
    void StartSwapping(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, user_->Gid()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
        const std::string theirs = Marking("/bin/sh", marker);
        swapper_ = fork();
        if (swapper_ == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(user_->Gid()) != 0 ||
                setuid(user_->Uid()) != 0)
                _exit(3);
            const fs::path temp = folder / ".theirs";
            for (unsigned k = 0;; ++k) {
                int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0777);
                if (fd >= 0) {
                    ssize_t ignored = write(fd, theirs.data(), theirs.size());
                    (void)ignored;
                    fchmod(fd, 0777);
                    close(fd);
                    rename(temp.c_str(), (folder / name).c_str());
                }
                if (k % 64 == 0) usleep(100);
            }
        }
        ASSERT_GT(swapper_, 0);
    }
    void StopSwapping() {
        if (swapper_ > 0) {
            kill(swapper_, SIGKILL);
            waitpid(swapper_, nullptr, 0);
            swapper_ = -1;
        }
    }

    static inline std::unique_ptr<testuser::SecondUser> user_;
    testworld::DriveWorld world;
    fs::path config, marker;
    pid_t swapper_ = -1;
};

TEST_F(Swapped, TheLaunchersKlwExeIsNeverAnotherUsersProgram) {
    StartSwapping(world.Path("KLW"), "klw.exe");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}, {"WIN31_SCRIPT", ""}};
    for (int start = 0; start < 30; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        RunResult r = world.Run(LAUNCHER_EXE, "", o);
        ASSERT_FALSE(fs::exists(marker)) << "their program ran as ours\n" << r.errors;
        // The shared folder itself fails the rule, so nothing in it starts.
        EXPECT_NE(r.errors.find("klw: not starting"), std::string::npos) << r.errors;
        EXPECT_EQ(r.exitCode, 1);
    }
}

TEST_F(Swapped, ARunEntryIsNeverAnotherUsersProgram) {
    WriteFile(world.Path("APPS/PROG.EXE"), "#!/bin/sh\nexit 0\n");
    chmod(world.Path("APPS/PROG.EXE").c_str(), 0755);
    world.WriteWinIni("[windows]\r\nload=\r\nrun=C:\\APPS\\PROG.EXE\r\n");
    StartSwapping(world.Path("APPS"), "PROG.EXE");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    o.env = {{"XDG_CONFIG_HOME", config.string()}};
    o.args = {"--wait"};
    for (int start = 0; start < 30; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        RunResult r = world.Run(WIN_EXE, "", o);
        ASSERT_FALSE(fs::exists(marker)) << "their program ran as ours\n" << r.errors;
        EXPECT_EQ(r.exitCode, 0);
    }
    StopSwapping();
    // Theirs in a folder of ours: refused by its owner alone.
    chmod(world.Path("APPS").c_str(), 0755);
    chown(world.Path("APPS").c_str(), 0, 0);
    WriteFile(world.Path("APPS/PROG.EXE"), Marking("/bin/sh", marker));
    chown(world.Path("APPS/PROG.EXE").c_str(), user_->Uid(), user_->Gid());
    chmod(world.Path("APPS/PROG.EXE").c_str(), 0755);
    RunResult r = world.Run(WIN_EXE, "", o);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_NE(r.errors.find("belongs to another user"), std::string::npos) << r.errors;
}

}  // namespace
