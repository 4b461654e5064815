// A display that cannot start leaves the terminal; the line that says so is wiped by the
// terminal's screen, so it is said again once the terminal is given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "process.h"
#include "temp_drive.h"
#include "tmux.h"

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;

using testprocess::Eventually;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PresenterChoice, TheFallbackLineIsSaidAgainAfterTheTerminal) {
    if (!testprocess::Have("tmux")) GTEST_SKIP() << "tmux is not installed";
    const testdrive::TempDrive drive("choicetest", testdrive::TempDrive::Layout::LeftForFirstUse);
    const fs::path dir = drive.Temp(), root = drive.Root();
    fs::create_directories(root / "WINDOWS" / "SYSTEM");
    fs::create_directories(root / "KLW");
    fs::copy_file(CTL3D_DLL, root / "WINDOWS" / "SYSTEM" / "ctl3dv2.dll");
    std::ofstream(root / "KLW" / "words.dat") << "[French]\r\n2=le pont - the bridge\r\n";
    const testtmux::Server tmux("choice-" + std::to_string(getpid()));
    const fs::path errors = dir / "stderr", status = dir / "status";
    // A display nobody serves: the window cannot open, the terminal is there.
    // SDL keeps what its failed start allocated (in libdbus) to the end of the process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string leaks = std::string(asan ? asan : "") + ":detect_leaks=0";
    const std::string command = "cd '" + (root / "KLW").string() +
                                "' && env -u WIN31_DISPLAY -u WIN31_SCRIPT " + "ASAN_OPTIONS='" +
                                leaks + "' DISPLAY=:5791 WIN31_ROOT='" + root.string() +
                                "' LANG=C.UTF-8 LC_ALL=C.UTF-8 '" + KLW_EXE + "' 2>'" +
                                errors.string() + "'; echo \\$? > '" + status.string() + "'";
    tmux.Start(command, "-x 100 -y 40");
    const std::string line = "klw.exe: the sdl display cannot start here; using the terminal\n";
    EXPECT_TRUE(Eventually([&] {
        return tmux.Screen().find("le pont - the bridge") != std::string::npos;
    })) << tmux.Screen();
    EXPECT_EQ(Count(ReadFile(errors), line), 1u) << ReadFile(errors);
    tmux.Send("M-F4");
    EXPECT_TRUE(Eventually([&] { return !ReadFile(status).empty(); }));
    EXPECT_EQ(ReadFile(status), "0\n");
    EXPECT_EQ(Count(ReadFile(errors), line), 2u) << ReadFile(errors);
}

}  // namespace
