// klw.exe through the automation interface: start-up, the dialog, the word ring.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <ostream>
#include <string>
#include <vector>

#include "klw_fixture.h"

namespace {

using klwtest::Click;
using klwtest::KlwTest;
using testworld::RunResult;

// Each test here works the same way: seed the ini file, run the program on a script of commands,
// then check the JSON events in the transcript and what the ini file holds afterwards. In this one
// used=7 gives W8 on the first paint and W9 after one Next, so 9 is what stays stored.
TEST_F(KlwTest, TypicalRunShowsStepsMinimisesAndSavesOnExit) {
    // The program's own entry sits between two others, so removing it from the run line has to
    // leave both neighbours behind.
    world.WriteWinIni(
        "[windows]\r\nrun=ONE.EXE C:\\KLW\\klw.exe TWO.EXE\r\n"
        "[KLW]\r\nstartup=1\r\nused=7\r\n");
    // Four dumps: first paint, after Next, minimised, restored. The click on the start-up box
    // turns the stored 1 into 0, and only the Exit click that follows writes it.
    RunResult r = Run("dump\n" + Click(IDC_NEXT) +
                      "dump\nsyscommand minimize\ndump\n"
                      "syscommand restore\ndump\n" +
                      Click(IDC_STARTUP) + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Shown(r, 0), "W8");
    EXPECT_EQ(Shown(r, 1), "W9");
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 4u) << r.transcript;
    // While minimised, the window's caption is the current word; restoring brings the program
    // title back.
    EXPECT_TRUE((*dumps[2])["windows"][0]["minimized"].b);
    EXPECT_EQ((*dumps[2])["windows"][0]["caption"].s, "W9");
    EXPECT_FALSE((*dumps[3])["windows"][0]["minimized"].b);
    EXPECT_EQ(Captions(r), (std::vector<std::string>{"Lumwick 1.1", "French Lumwick 1.1", "W9",
                                                     "French Lumwick 1.1"}));
    EXPECT_EQ(Startup(), "0");
    EXPECT_EQ(Used(), "9");
    // Taking the entry out rewrites the line: what remains is in lower case, and the blanks from
    // both sides of the removed entry stay, hence two in a row.
    EXPECT_EQ(RunLine(), "one.exe  two.exe");
    ASSERT_FALSE(r.Of("exit").empty());
    EXPECT_EQ((*r.Of("exit").back())["code"].num(), 0);
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
}

TEST_F(KlwTest, DialogMatchesItsTemplate) {
    RunResult r = Run("dump\n");
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 1u) << r.transcript << r.errors;
    const auto& win = (*dumps[0])["windows"][0];
    EXPECT_EQ(win["caption"].s, "French Lumwick 1.1");
    std::vector<int> rect;
    for (auto& v : win["rect"].a) rect.push_back(v.num());
    EXPECT_EQ(rect, (std::vector<int>{86, 125, 461, 334}));
    std::vector<int> ids;
    for (auto& c : win["controls"].a) ids.push_back(c["id"].num());
    // The order is part of the check. Three controls share the id -1, so they can be told apart by
    // position alone.
    EXPECT_EQ(ids, (std::vector<int>{IDC_ORDER, IDC_EXIT, IDC_NEXT, IDC_ABOUT, IDC_STARTUP, -1, -1,
                                     IDC_WORDBOX, -1, IDC_PREVIOUS}));
    const auto& box = r.Control(0, IDC_WORDBOX);
    // The word box is an edit control that takes no input, and the focus starts on the order
    // button.
    EXPECT_FALSE(box["enabled"].b);
    EXPECT_EQ(box["class"].s, "EDIT");
    EXPECT_TRUE(r.Control(0, IDC_ORDER)["focus"].b);
}

// Every place in the dump, in creation order, whatever face the text is drawn in: the
// dialog is laid out in the 6 x 13 base units alone.
TEST_F(KlwTest, EveryRectOfTheDumpStaysWhereItWas) {
    RunResult r = Run("dump\n");
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 1u) << r.transcript << r.errors;
    const auto& win = (*dumps[0])["windows"][0];
    auto rectOf = [](const testjson::Value& v) {
        std::vector<int> out;
        for (auto& n : v["rect"].a) out.push_back(n.num());
        return out;
    };
    EXPECT_EQ(rectOf(win), (std::vector<int>{86, 125, 461, 334}));
    // Rectangles are left, top, right, bottom in the same coordinates as the window's own.
    // Horizontally a dialog unit is 6/4 of a pixel, so the 90 pixels of IDC_EXIT (352 to 442) are
    // 60 units.
    const std::vector<std::pair<int, std::vector<int>>> expected = {
        {IDC_ORDER, {146, 274, 400, 297}},   {IDC_EXIT, {352, 157, 442, 180}},
        {IDC_NEXT, {352, 187, 442, 210}},    {IDC_ABOUT, {352, 245, 442, 268}},
        {IDC_STARTUP, {107, 304, 235, 324}}, {-1, {248, 307, 434, 320}},
        {-1, {244, 304, 439, 322}},          {IDC_WORDBOX, {109, 169, 327, 257}},
        {-1, {100, 159, 334, 268}},          {IDC_PREVIOUS, {352, 216, 442, 239}}};
    const auto& controls = win["controls"].a;
    // Stops the test here on a mismatch, because the loop below indexes controls by the length of
    // the expected table.
    ASSERT_EQ(controls.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(controls[k]["id"].num(), expected[k].first) << k;
        EXPECT_EQ(rectOf(controls[k]), expected[k].second) << "control " << expected[k].first;
    }
}

// The dynamic loader's own account of the libraries it maps: a start that draws nothing
// never maps FreeType; the first text drawn does.
TEST_F(KlwTest, AHeadlessStartMapsNoFontLibrary) {
    testworld::DriveWorld::Options o;
    // With this setting the glibc loader reports each library it maps on standard error, which is
    // where the test looks for the names.
    o.env = {{"LD_DEBUG", "files"}};
    RunResult quiet = Run("dump\n", o);
    EXPECT_EQ(quiet.exitCode, 0);
    // Guards the two checks below: if the loader had printed nothing, the missing library names
    // would prove nothing.
    EXPECT_NE(quiet.errors.find("file="), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(quiet.errors.find("libfreetype"), std::string::npos);
    EXPECT_EQ(quiet.errors.find("libfontconfig"), std::string::npos);
    // The counter-check: a screenshot makes the program draw text, so the library name must now
    // turn up in the same kind of output.
    RunResult drawn = Run("screenshot " + world.Path("shot.png").string() + "\n", o);
    EXPECT_NE(drawn.errors.find("libfreetype"), std::string::npos);
}

// One row of the ring table. shown holds one word for each dump in script, in order, so the two
// must be changed together; stored is compared as text with the used key after the run.
struct RingCase {
    const char* name;
    const char* used;    // nullptr: no "used" key
    std::string script;  // dumps in between
    std::vector<std::string> shown;
    const char* stored;
};
// Test names in listings say which case, not its bytes.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }


class Ring : public KlwTest, public ::testing::WithParamInterface<RingCase> {};

// The first paint moves one past the stored number, so used=5 shows W6, and without a used key the
// first word is W2. Next and Previous move by one from there. The number is written back as it
// changes, so the last word shown is also what stays stored, although no script here clicks Exit.
TEST_P(Ring, ShowsAndStoresTheRightEntries) {
    const RingCase& c = GetParam();
    std::string ini = "[windows]\r\nrun=\r\n";
    if (c.used) ini += std::string("[KLW]\r\nused=") + c.used + "\r\n";
    world.WriteWinIni(ini);
    RunResult r = Run(c.script);
    // Must come first: a run that broke off early would have fewer dumps than words to compare.
    ASSERT_EQ(r.Of("dump").size(), c.shown.size()) << r.transcript << r.errors;
    for (size_t n = 0; n < c.shown.size(); ++n) EXPECT_EQ(Shown(r, n), c.shown[n]) << "dump " << n;
    EXPECT_EQ(Used(), c.stored);
}

// Wrapping is a single correction by 31, not a full remainder: from 100 the first paint gives 101
// - 31 = 70, then Next gives 71 - 31 = 40 and 41 - 31 = 10. Going back below zero adds 31, so -1
// becomes 30 and -6 becomes 25. A step forward may rest on 31, but a repaint takes 31 off there as
// well, turning 31 into 0 and 70 into 39. Going forward, negative numbers are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, Ring,
    ::testing::Values(
        RingCase{"NoUsedYetShowsTwo", nullptr, "dump\n", {"W2"}, "2"},
        RingCase{"ForwardsThroughThirtyOne",
                 "29",
                 "dump\n" + Click(IDC_NEXT) + "dump\n" + Click(IDC_NEXT) + "dump\n",
                 {"W30", "W31", "W1"},
                 "1"},
        RingCase{"BackwardsThroughZero",
                 "0",
                 "dump\n" + Click(IDC_PREVIOUS) + "dump\n" + Click(IDC_PREVIOUS) + "dump\n",
                 {"W1", "W0", "W30"},
                 "30"},
        RingCase{"BackFromThirtyOne",
                 "30",
                 "dump\n" + Click(IDC_PREVIOUS) + "dump\n",
                 {"W31", "W30"},
                 "30"},
        RingCase{"RepaintAtThirtyOneWrapsToZero",
                 "30",
                 "dump\nuncover\ndump\n",
                 {"W31", "W0"},
                 "0"},
        RingCase{"RepaintShowsTheSameEntry", "5", "dump\nuncover\ndump\n", {"W6", "W6"}, "6"},
        RingCase{"HundredForwards",
                 "100",
                 "dump\n" + Click(IDC_NEXT) + "dump\n" + Click(IDC_NEXT) + "dump\n",
                 {"W70", "W40", "W10"},
                 "10"},
        RingCase{"HundredRepaint", "100", "dump\nuncover\ndump\n", {"W70", "W39"}, "39"},
        RingCase{"NegativeRepaintAndForward",
                 "-6",
                 "dump\nuncover\ndump\n" + Click(IDC_NEXT) + "dump\n",
                 {"W-5", "W-5", "W-4"},
                 "-4"},
        RingCase{"NegativeBackward",
                 "-6",
                 "dump\n" + Click(IDC_PREVIOUS) + "dump\n",
                 {"W-5", "W25"},
                 "25"},
        RingCase{"TextReadsAsItsLeadingNumber", "12abc", "dump\n", {"W13"}, "13"}),
    [](const auto& p) { return std::string(p.param.name); });

// One row of the start-up table: the raw text of the key and the box state, 0 or 1, expected from
// it.
struct StartupCase {
    const char* name;
    const char* startup;  // nullptr: absent
    int checked;
};
// Test names in listings say which case, not its bytes.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }


class StartupBox : public KlwTest, public ::testing::WithParamInterface<StartupCase> {};

// Every repaint puts the box back to the stored value, whatever the user did in between.
TEST_P(StartupBox, FollowsTheStoredValueAtEveryPaint) {
    const StartupCase& c = GetParam();
    std::string ini = "[windows]\r\nrun=\r\n[KLW]\r\nused=3\r\n";
    if (c.startup) ini += std::string("startup=") + c.startup + "\r\n";
    world.WriteWinIni(ini);
    // The three dumps catch the box as first painted, after the user's click, and after a forced
    // repaint.
    RunResult r = Run("dump\n" + Click(IDC_STARTUP) + "dump\nuncover\ndump\n");
    ASSERT_EQ(r.Of("dump").size(), 3u) << r.transcript << r.errors;
    EXPECT_EQ(r.Control(0, IDC_STARTUP)["checked"].num(), c.checked);
    // The click has to flip the box first; otherwise the last dump could not tell a reset by the
    // repaint from a click that did nothing.
    EXPECT_EQ(r.Control(1, IDC_STARTUP)["checked"].num(), 1 - c.checked);
    EXPECT_EQ(r.Control(2, IDC_STARTUP)["checked"].num(), c.checked);
    EXPECT_EQ(Shown(r, 2), "W4");
}

// A missing key counts as checked, and so does 1. Other values, even the non-zero 2 and -1, leave
// the box empty.
INSTANTIATE_TEST_SUITE_P(Table, StartupBox,
                         ::testing::Values(StartupCase{"Absent", nullptr, 1},
                                           StartupCase{"One", "1", 1}, StartupCase{"Zero", "0", 0},
                                           StartupCase{"Two", "2", 0},
                                           StartupCase{"MinusOne", "-1", 0},
                                           StartupCase{"Text", "yes", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KlwTest, NoWordFileShowsTheDefaultAndStillMovesOn) {
    // Without the word file each lookup falls back to the default text, yet the number still moves
    // on from 4 to 5. The default text also serves as the caption when minimised.
    std::filesystem::remove(world.Path("KLW/words.dat"));
    world.WriteWinIni("[KLW]\r\nused=4\r\n");
    RunResult r = Run("dump\nsyscommand minimize\ndump\n");
    EXPECT_EQ(Shown(r, 0), "Please order more words!!!");
    EXPECT_EQ(Used(), "5");
    ASSERT_EQ(r.Of("dump").size(), 2u) << r.transcript;
    EXPECT_EQ((*r.Of("dump")[1])["windows"][0]["caption"].s, "Please order more words!!!");
}

TEST_F(KlwTest, MissingKeyAndLongValue) {
    std::string longValue(300, 'v');
    // A distinct first character shows that the value is cut at its end and not at its start.
    longValue[0] = 'L';
    world.Write("KLW/words.dat", "[French]\r\n01=leading zero\r\n3=" + longValue + "\r\n");
    world.WriteWinIni("[KLW]\r\nused=0\r\n");
    RunResult r = Run("dump\n" + Click(IDC_NEXT) + "dump\n" + Click(IDC_NEXT) +
                      "dump\nsyscommand minimize\ndump\n");
    EXPECT_EQ(Shown(r, 0), "Please order more words!!!");  // key 1; "01" is never asked for
    EXPECT_EQ(Shown(r, 1), "Please order more words!!!");
    // Key 3 is reached by two Next clicks from key 1. Of its 300 characters the first 255 survive,
    // in the word box and in the minimised caption alike.
    EXPECT_EQ(Shown(r, 2), longValue.substr(0, 255));
    ASSERT_EQ(r.Of("dump").size(), 4u);
    EXPECT_EQ((*r.Of("dump")[3])["windows"][0]["caption"].s, longValue.substr(0, 255));
}

TEST_F(KlwTest, AWordIsShownWithItsBlanks) {
    // The stored 5 makes key 6 the first word. The blanks on both sides of the value must reach
    // the word box and the caption untrimmed.
    world.Write("KLW/words.dat", "[French]\r\n6=   le pain   \r\n");
    world.WriteWinIni("[KLW]\r\nused=5\r\n");
    RunResult r = Run("dump\nsyscommand minimize\ndump\n");
    EXPECT_EQ(Shown(r, 0), "   le pain   ");
    ASSERT_EQ(r.Of("dump").size(), 2u) << r.transcript;
    EXPECT_EQ((*r.Of("dump")[1])["windows"][0]["caption"].s, "   le pain   ");
}

TEST_F(KlwTest, EscDoesNothing) {
    world.WriteWinIni("[KLW]\r\nused=3\r\n");
    RunResult r = Run("key Esc\ndump\n");
    ASSERT_EQ(r.Of("dump").size(), 1u) << r.transcript;
    EXPECT_EQ(Shown(r, 0), "W4");
    EXPECT_EQ(r.Of("help").size(), 0u);
    EXPECT_EQ(Used(), "4");
    EXPECT_EQ(Startup(), "<absent>");  // no exit-time save: the dialog is still open
}

TEST_F(KlwTest, HelpTopicsFromButtonsAndEnterOnTheCheckBox) {
    world.Write("KLW/klw.hlp", testworld::ReadFile(std::string(DATA_DIR) + "/klw.hlp"));
    // Three help calls are expected: the About button, Enter while the start-up box has the focus,
    // and the order button. The click on the box is there to give it the focus and asks for no
    // help itself.
    RunResult r = Run(Click(IDC_ABOUT) + "key Esc\n" + Click(IDC_STARTUP) + "key Enter\nkey Esc\n" +
                      Click(IDC_ORDER));
    auto help = r.Of("help");
    ASSERT_EQ(help.size(), 3u) << r.transcript;
    EXPECT_EQ((*help[0])["data"].num(), 257);
    EXPECT_EQ((*help[1])["data"].num(), 256);
    EXPECT_EQ((*help[2])["data"].num(), 256);
    for (auto* h : help) {
        EXPECT_EQ((*h)["file"].s, "klw.hlp");
        EXPECT_EQ((*h)["command"].num(), 1);
    }
}

TEST_F(KlwTest, MnemonicsStepTheRing) {
    world.WriteWinIni("[KLW]\r\nused=10\r\n");
    // The first paint shows W11 and Alt+N moves to W12. Two steps back, spelled in different case,
    // end on W10, so both spellings must work.
    RunResult r = Run("key Alt+N\ndump\nkey alt+p\nkey Alt+P\ndump\n");
    EXPECT_EQ(Shown(r, 0), "W12");
    EXPECT_EQ(Shown(r, 1), "W10");
}

// A window that starts minimised keeps the title as its caption, unlike one minimised later, which
// takes the word. Starting this way and then restoring moves the number on just once, from 3 to 4.
TEST_F(KlwTest, StartedMinimisedKeepsTheProgramTitle) {
    world.WriteWinIni("[KLW]\r\nused=3\r\n");
    testworld::DriveWorld::Options o;
    o.env = {{"WIN31_SHOW", "minimized"}};
    RunResult r = Run("dump\nsyscommand restore\ndump\n", o);
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 2u) << r.transcript << r.errors;
    EXPECT_TRUE((*dumps[0])["windows"][0]["minimized"].b);
    EXPECT_EQ((*dumps[0])["windows"][0]["caption"].s, "French Lumwick 1.1");
    EXPECT_FALSE((*dumps[1])["windows"][0]["minimized"].b);
    EXPECT_EQ(Shown(r, 1), "W4");
    EXPECT_EQ(Used(), "4");
}

TEST_F(KlwTest, CommandLineChangesNothing) {
    world.WriteWinIni("[KLW]\r\nused=3\r\n");
    testworld::DriveWorld::Options o;
    // The arguments look like a switch, a word file and a number, so a program that read any of
    // them would be likely to show something other than W4.
    o.args = {"/next", "C:\\OTHER\\words.dat", "-5"};
    RunResult r = Run("dump\n", o);
    EXPECT_EQ(Shown(r, 0), "W4");
    EXPECT_EQ(Used(), "4");
}

TEST_F(KlwTest, RootDirectoryAsCurrentDirectory) {
    // No used key is set, so the first word asked for is number 2, the one key this file holds.
    world.Write("words.dat", "[French]\r\n2=racine\r\n");
    world.WriteWinIni("[windows]\r\nrun=TWO.EXE\r\n[KLW]\r\nstartup=0\r\n");
    testworld::DriveWorld::Options o;
    o.cwd = "";
    RunResult r = Run("dump\n" + Click(IDC_STARTUP) + Click(IDC_EXIT), o);
    EXPECT_EQ(Shown(r, 0), "racine");
    // The box goes from off to on, so Exit appends the program. The root directory already ends in
    // a backslash and another is put before the file name, so the stored path has two. Appending
    // leaves the case of the existing entry alone.
    EXPECT_EQ(RunLine(), "TWO.EXE C:\\\\klw.exe");
}

TEST_F(KlwTest, SessionEndWithTheDialogOpenSavesNothingAtExit) {
    world.WriteWinIni("[windows]\r\nrun=X.EXE\r\n[KLW]\r\nstartup=1\r\nused=3\r\n");
    // The script ends without an Exit click, which ends the session. The word number is already
    // stored by then (3 to 4 at the paint, 5 after Next), but the changed box and the run line are
    // written only on a proper close.
    RunResult r = Run(Click(IDC_STARTUP) + Click(IDC_NEXT));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Of("session-end").size(), 1u) << r.transcript;
    EXPECT_EQ(Used(), "5");
    EXPECT_EQ(Startup(), "1");
    EXPECT_EQ(RunLine(), "X.EXE");
}

TEST_F(KlwTest, MissingTemplateShowsOnlyTheSystemErrorBox) {
    std::string before = "[windows]\r\nrun=A.EXE\r\n[KLW]\r\nused=9\r\nstartup=1\r\n";
    world.WriteWinIni(before);
    // This build has no main dialog to show, and Enter answers the error box. The ini file must
    // come out identical to the text written before, so not even the word number may move.
    RunResult r = world.Run(KLW_NOMAIN_EXE, "key Enter\n");
    EXPECT_EQ(r.exitCode, 0);
    auto boxes = r.Of("messagebox");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_EQ((*boxes[0])["caption"].s, "System Error");
    EXPECT_EQ((*boxes[0])["text"].s, "Unable to display main dialog");
    EXPECT_EQ((*boxes[0])["style"].num(), 0);
    EXPECT_EQ(world.WinIni(), before);
}

// Signals while the program waits on a script that is still open: SIGINT is Alt+F4 on the
// dialog, so it closes and saves; SIGTERM and SIGHUP end the session, which saves nothing.
TEST_F(KlwTest, SignalsWhileWaitingForCommands) {
    struct Case {
        const char* name;
        int signal;
        bool saves;
    };
    for (const Case c : {Case{"SIGINT closes the dialog", SIGINT, true},
                         Case{"SIGTERM ends the session", SIGTERM, false},
                         Case{"SIGHUP ends the session", SIGHUP, false}}) {
        SCOPED_TRACE(c.name);
        world.WriteWinIni("[KLW]\r\nused=3\r\n");
        const std::string fifo = world.Path("signal.fifo").string();
        // The pipe of the previous round is still there, and mkfifo fails on a path that exists.
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        testworld::DriveWorld::Options o;
        o.env = {{"WIN31_SCRIPT", fifo}};
        auto running = world.Start(KLW_EXE, "", o);
        // Opening a FIFO for writing blocks until someone opens it for reading, so the program has
        // to be started first.
        FILE* feed = std::fopen(fifo.c_str(), "w");
        ASSERT_NE(feed, nullptr);
        std::fputs("dump\n", feed);
        std::fflush(feed);
        // Waits up to about 10 seconds (5000 times 2 ms) for the dump to reach the transcript.
        // Without this the signal could arrive before the dialog has been painted.
        for (int k = 0; k < 5000 && testworld::ReadFile(running.transcriptFile).find("\"dump\"") ==
                                        std::string::npos;
             ++k)
            usleep(2000);
        kill(running.pid, c.signal);
        // The feed stays open until the program is gone; closed earlier, the end of the script
        // could end the run instead of the signal.
        RunResult r = world.Wait(running);
        std::fclose(feed);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        const bool sessionEnded = r.transcript.find("session-end") != std::string::npos;
        EXPECT_EQ(sessionEnded, !c.saves) << r.transcript;
        // The ini file started without a startup key, so its mere presence shows that the closing
        // save took place.
        EXPECT_EQ(world.Ini("KLW", "startup").has_value(), c.saves) << world.WinIni();
        EXPECT_EQ(world.Ini("KLW", "used"), "4");  // the first paint's, either way
    }
}

// A script that is a FIFO nobody has opened for writing yet: the program still gets as far
// as its dialog, and one SIGTERM ends it (the open of the script must not block).
TEST_F(KlwTest, ScriptFifoWithoutAWriterEndsOnOneSigterm) {
    world.WriteWinIni("[KLW]\r\nused=3\r\n");
    const std::string fifo = world.Path("unwritten.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testworld::DriveWorld::Options o;
    o.env = {{"WIN31_SCRIPT", fifo}};
    auto running = world.Start(KLW_EXE, "", o);
    // With no writer there can be no dump to wait for, so the stored number turning from 3 to 4 is
    // the sign that the dialog was painted.
    for (int k = 0; k < 5000 && world.Ini("KLW", "used") != "4"; ++k) usleep(2000);
    EXPECT_EQ(world.Ini("KLW", "used"), "4");  // the first paint happened
    kill(running.pid, SIGTERM);
    // The wait has a limit, so a program stuck in opening its script shows up as a time-out and
    // not as a hanging test.
    RunResult r = world.Wait(running, 10);
    EXPECT_EQ(r.errors.find("timed out"), std::string::npos) << "one SIGTERM did not end it";
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.transcript.find("session-end"), std::string::npos) << r.transcript;
}

// Two copies side by side: the first is fed its commands through a pipe while the second
// starts, so each sees what the other stored.
TEST_F(KlwTest, TwoCopiesSideBySideShareTheWordNumber) {
    world.WriteWinIni("[KLW]\r\nused=3\r\n");
    std::string fifo = world.Path("first.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testworld::DriveWorld::Options o;
    o.env = {{"WIN31_SCRIPT", fifo}};
    auto first = world.Start(KLW_EXE, "", o);
    FILE* feed = std::fopen(fifo.c_str(), "w");
    ASSERT_NE(feed, nullptr);
    auto send = [&](const std::string& commands) {
        // Flushed at once, since stdio would otherwise hold the commands back and the wait for
        // their dumps would run out.
        std::fputs(commands.c_str(), feed);
        std::fflush(feed);
    };
    // Counts finished dumps by reading the whole transcript anew, as the first copy is still
    // running and has no result to query yet.
    auto dumpsOfFirst = [&] {
        std::string t = testworld::ReadFile(first.transcriptFile);
        size_t n = 0;
        for (size_t p = t.find("\"dump\""); p != std::string::npos; p = t.find("\"dump\"", p + 1))
            ++n;
        return n;
    };
    // Polls for about 10 seconds at most, then counts once more, so the result tells whether the
    // dumps arrived and not just that the wait is over.
    auto waitForDumps = [&](size_t n) {
        for (int k = 0; k < 5000 && dumpsOfFirst() < n; ++k) usleep(2000);
        return dumpsOfFirst() >= n;
    };
    send("dump\n");
    // Fixes the order of the two first paints: the first copy must have stored 4 before the second
    // starts, or the second could not be relied on to show W5.
    ASSERT_TRUE(waitForDumps(1));
    RunResult second = Run("dump\n");  // opens its own dialog while the first runs
    // The repaint reads the number afresh and finds the second copy's 5, and Next goes on from
    // there to 6. A copy that kept its own number would show W4 and then W5.
    send("uncover\ndump\n" + Click(IDC_NEXT) +
         "dump\n");  // the first's repaint shows the second's word
    ASSERT_TRUE(waitForDumps(3));
    // Closing the pipe ends the script, which lets the first copy finish; waiting for it with the
    // pipe still open would stall.
    std::fclose(feed);
    RunResult r = world.Wait(first);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Shown(r, 0), "W4");
    EXPECT_EQ(Shown(second, 0), "W5");
    EXPECT_EQ(Shown(r, 1), "W5");
    EXPECT_EQ(Shown(r, 2), "W6");
    EXPECT_EQ(Used(), "6");
}

}  // namespace
