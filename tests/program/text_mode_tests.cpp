// The program where nothing can show a window: the text presenter prints each box and
// the word, and closes the program as its Exit does, so the exit-time save runs.  How the
// presenter is chosen, and the unknown WIN31_DISPLAY that is named in every mode.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "klw_fixture.h"

namespace {

namespace fs = std::filesystem;

class TextMode : public klwtest::KlwTest {};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(TextMode, PrintsTheBoxesAndTheWordThenClosesAsExitDoes) {
    const std::string need3d =
        "French LW Message: Ctl3dv2.dll is needed in the System directory to enable the 3-D dialog!\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool library = true;
        bool withDialog = true;
        std::string out;
        std::string errHas;  // a line standard error holds
        size_t errLines;
        std::string startup;  // what the exit-time save left, or "<absent>" without one
    } cases[] = {
        {"asked for", {{"WIN31_DISPLAY", "text"}}, true, true, "W2\n", "", 0, "1"},
        {"chosen where nothing else can show a window", {}, true, true, "W2\n", "", 0, "1"},
        {"chosen when the display is dead",
         {{"DISPLAY", ":5791"}, {"ASAN_OPTIONS", testworld::WithoutLeakCheck()}},
         true,
         true,
         "W2\n",
         "klw.exe: the sdl display cannot start here; showing the program as text\n",
         1,
         "1"},
        {"each box a line on standard error, answered OK", {}, false, true, "W2\n", need3d, 2, "1"},
        {"a box and no dialog",
         {},
         true,
         false,
         "",
         "System Error: Unable to display main dialog\n",
         1,
         "<absent>"},
        {"headless by hand stays headless",
         {{"WIN31_DISPLAY", "headless"}},
         true,
         true,
         "",
         "",
         0,
         "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
        if (!c.library) fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
        testworld::DriveWorld::Options o;
        o.env = {{"WIN31_SCRIPT", ""}, {"WIN31_TRANSCRIPT", ""}};
        for (const auto& e : c.env) o.env.push_back(e);
        auto r = world.Run(c.withDialog ? KLW_EXE : KLW_NOMAIN_EXE, "", o);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.output, c.out);
        if (!c.errHas.empty()) {
            EXPECT_NE(r.errors.find(c.errHas), std::string::npos) << r.errors;
        }
        EXPECT_EQ(Count(r.errors, c.errHas.empty() ? "\n" : c.errHas), c.errLines) << r.errors;
        EXPECT_EQ(Startup(), c.startup);
        if (!c.library)
            std::filesystem::copy_file(CTL3D_DLL, world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    }
}

// A word box with line ends still gives one line: a reader takes the output line by line.
TEST_F(TextMode, TheWordIsOneLine) {
    world.Write("KLW/words.dat", "[French]\r\n2=un\tdeux  \r\n");
    testworld::DriveWorld::Options o;
    o.env = {{"WIN31_SCRIPT", ""}, {"WIN31_TRANSCRIPT", ""}};
    auto r = Run("", o);
    EXPECT_EQ(r.output, "un deux\n");
}

TEST_F(TextMode, AnUnknownDisplayIsNamedEvenUnderAScript) {
    testworld::DriveWorld::Options o;
    o.env = {{"WIN31_DISPLAY", "sld"}};
    auto r = Run("dump\n", o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.errors.find("klw.exe: unknown WIN31_DISPLAY 'sld'"), std::string::npos) << r.errors;
    EXPECT_EQ(r.Of("dump").size(), 1u);
}

// The word list is anyone's text and --print output lands in terminals and shell start-up
// files: no control the terminal would act on comes out raw, and Windows-1252's own
// characters come out as characters.
TEST_F(TextMode, TheWordReachesTheTerminalWithoutItsControls) {
    struct Case {
        const char* name;
        std::string word;  // as words.dat holds it
        std::string out;   // the bytes printed
    } cases[] = {
        {"a clipboard write", "\x1b]52;c;ZWNobyBvd25lZA==\x07mot",
         "\\x1b]52;c;ZWNobyBvd25lZA==\\x07mot\n"},
        {"a window title", "\x1b]0;owned\x07titre", "\\x1b]0;owned\\x07titre\n"},
        {"a cleared screen", "\x1b[2Jvide", "\\x1b[2Jvide\n"},
        {"backspace, DEL and a bell",
         "a\x08"
         "b\x7f"
         "c\x07",
         "a\\x08b\\x7fc\\x07\n"},
        {"Windows-1252's 0x80-0x9F", "\x80 \x92 \x9c \x85 \x96",
         "\xe2\x82\xac \xe2\x80\x99 \xc5\x93 "
         "\xe2\x80\xa6 \xe2\x80\x93\n"},
        {"the bytes without a character", "x\x81y\x9d", "x\\x81y\\x9d\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.Write("KLW/words.dat", "[French]\r\n2=" + c.word + "\r\n");
        world.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n");
        testworld::DriveWorld::Options o;
        o.env = {{"WIN31_SCRIPT", ""}, {"WIN31_TRANSCRIPT", ""}, {"WIN31_DISPLAY", "text"}};
        auto r = Run("", o);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.output, c.out);
    }
}

// A host file name is shown as UTF-8 where it is UTF-8, and each byte that is not as \xNN.
TEST_F(TextMode, AFileNameIsShownAsUtf8OrByByte) {
    struct Case {
        const char* name;
        std::string folder;  // below a folder that does not exist
        std::string shown;
    } cases[] = {
        {"valid UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"invalid bytes one by one", "\xff\xfe-\xe9t\xe9", "\\xff\\xfe-\\xe9t\\xe9"},
        {"a control in the name", "a\x1b]0;x\x07", "a\\x1b]0;x\\x07"},
        {"a C1 control in UTF-8",
         "b\xc2\x9b"
         "2J",
         "b\\u009b2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = world.Path("missing").string() + "/" + c.folder + "/t.jsonl";
        const std::string shownPath = world.Path("missing").string() + "/" + c.shown + "/t.jsonl";
        testworld::DriveWorld::Options o;
        o.env = {{"WIN31_TRANSCRIPT", path}};
        auto r = Run("dump\n", o);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_NE(r.errors.find("klw.exe: cannot open transcript " + shownPath + ": "),
                  std::string::npos)
            << r.errors;
    }
}

}  // namespace
