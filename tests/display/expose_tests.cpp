// Host exposures and the program's repaints: in host mode an exposure of a host window is an
// uncover only when another program's window caused it, never when our own requests did.
// The test dialog logs each paint; each case counts the paints one step causes, under a
// plain X server (Xvfb) and under a window manager that does not composite (openbox).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_drive.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using childproc::Child;
using childproc::FindProgram;

#ifdef TESTDLG_EXE
class Exposures : public childproc::XServerTest {
protected:
    // The dialog's host window on the 1600 x 1200 screen at scale 1: the desktop's top left
    // at (480, 360), the dialog at [86,125,461,334] on it.
    static constexpr int kDialogX = 480 + 86, kDialogY = 360 + 125;

    void SetUp() override {
        xmessage_ = FindProgram("xmessage").value_or("");
        if (!FindProgram("Xvfb") || !FindProgram("xdotool") || xmessage_.empty() ||
            !FindProgram("openbox") || !FindProgram("xprop"))
            GTEST_SKIP() << "Xvfb, xdotool, xmessage, xprop or openbox is not installed";
    }
    void TearDown() override { Stop(); }

    void StartServer(bool windowManager) {
        XServerTest::StartServer();
        if (IsSkipped() || HasFatalFailure()) return;
        if (windowManager) {
            ASSERT_TRUE(StartWindowManager()) << "openbox did not announce itself";
        }
    }

    void Stop() {
        other_.reset();
        dlg_.reset();
        StopServer();
        folder_.reset();
    }

    void StartDialog() {
        folder_.emplace("expose_tests");
        log_ = folder_->Path() / "testdlg.log";
        dlg_ = std::make_unique<Child>(
            std::vector<std::string>{TESTDLG_EXE},
            Env({"WIN31_DISPLAY=sdl", "WIN31_DESKTOP=host", "WIN31_SCALE=1",
                 "WIN31_ROOT=" + (folder_->Path() / "drive_c").string(),
                 "TESTDLG_LOG=" + log_.string(), "WIN31_SCRIPT=", "WIN31_TRANSCRIPT="}),
            (folder_->Path() / "stderr.txt").string());
        ASSERT_TRUE(dlg_->started());
        dialog_ = WindowNamed("Test Dialog");
        ASSERT_FALSE(dialog_.empty());
        ASSERT_TRUE(Logged("updated"));
    }

    int Count(const std::string& line) const {
        int n = 0;
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }
    bool Logged(const std::string& line) const {
        for (int tries = 0; tries < 400; ++tries) {
            if (Count(line) > 0) return true;
            usleep(25000);
        }
        return false;
    }
    // The paints so far, once none has come for half a second.
    int SettledPaints() const {
        int last = Count("paint");
        for (int quiet = 0, tries = 0; quiet < 10 && tries < 200; ++tries) {
            usleep(50000);
            const int now = Count("paint");
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return last;
    }

    void OpenBox() {
        Xdo({"mousemove", "--window", dialog_, "311", "73"});
        Xdo({"click", "1"});
        box_ = WindowNamed("^Box$");
        ASSERT_FALSE(box_.empty());
    }
    void CloseBox() {
        Xdo({"key", "--window", box_, "Return"});
        ASSERT_TRUE(Logged("box 1"));
    }
    // The box's caption pressed, moved in steps to its right off the dialog, and let go.
    void DragBox() {
        Xdo({"mousemove", "--window", box_, "40", "8"});
        Xdo({"mousedown", "1"});
        for (int step = 0; step < 4; ++step) {
            usleep(100000);
            Xdo({"mousemove_relative", "--", "50", "10"});
        }
        usleep(100000);
        Xdo({"mouseup", "1"});
    }
    // The host's focus given to the dialog under the box: the presenter raises the box again
    // and gives it back the focus.
    void FocusDialog() { Xdo({"windowfocus", dialog_}); }
    // Another program's window over the dialog, until it is closed.
    void OpenOther() {
        const std::string at = "300x150+" + std::to_string(kDialogX + 20) + "+" +
                               std::to_string(kDialogY + 20);
        other_ = std::make_unique<Child>(
            std::vector<std::string>{xmessage_, "-geometry", at, "-name", "other", "covering"},
            Env());
        ASSERT_FALSE(WindowNamed("^other$").empty());
        Xdo({"windowraise", WindowNamed("^other$")});
    }
    void CloseOther() { other_.reset(); }
    void Iconify() {
        Xdo({"windowminimize", dialog_});
        ASSERT_TRUE(Logged("syscommand f020"));
    }
    void Restore() {
        Xdo({"windowactivate", dialog_});
        ASSERT_TRUE(Logged("syscommand f120"));
    }

    std::string xmessage_, dialog_, box_;
    std::unique_ptr<Child> dlg_, other_;
    std::optional<testdrive::TempFolder> folder_;
    fs::path log_;
};

TEST_F(Exposures, OnlyAnotherProgramsWindowUncovers) {
    using Step = std::function<void()>;
    struct Case {
        const char* name;
        bool needsWindowManager;
        Step before, step;
        int paints;   // the paints the step causes
        bool atMost;  // the window system's own paints as a ceiling, not an exact count
    };
    const Step none = [] {};
    const std::vector<Case> cases = {
        {"first map", false, none, none, 1, false},  // the dialog's first paint only
        {"our box opening", false, none, [this] { OpenBox(); }, 0, false},
        {"our own raise of the box from under another program's window", false,
         [this] {
             OpenBox();
             OpenOther();
         },
         [this] { FocusDialog(); }, 0, false},
        {"our box closing over the dialog", false, [this] { OpenBox(); }, [this] { CloseBox(); }, 1,
         false},
        {"our box dragged off the dialog", false, [this] { OpenBox(); }, [this] { DragBox(); }, 1,
         false},
        {"another program's window closing over the dialog", false, [this] { OpenOther(); },
         [this] { CloseOther(); }, 1, false},
        {"restore from the host's iconify", true, [this] { Iconify(); }, [this] { Restore(); }, 1,
         true},
    };
    for (bool windowManager : {false, true}) {
        for (const Case& c : cases) {
            if (c.needsWindowManager && !windowManager) continue;
            SCOPED_TRACE(std::string(c.name) + (windowManager ? ", openbox" : ", plain X"));
            StartServer(windowManager);
            StartDialog();
            if (HasFatalFailure()) return;
            c.before();
            if (HasFatalFailure()) return;
            // The first map is counted from the start; every other step from a quiet dialog.
            const int before = &c == &cases.front() ? 0 : SettledPaints();
            c.step();
            if (HasFatalFailure()) return;
            const int caused = SettledPaints() - before;
            if (c.atMost) EXPECT_LE(caused, c.paints);
            else EXPECT_EQ(caused, c.paints);
            Stop();
        }
    }
}
#endif

}  // namespace
