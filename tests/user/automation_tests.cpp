// The automation interface through a real program (tests/programs/testdlg): scripts in,
// transcripts out, checked field by field, and what the dialog procedure saw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "world.h"

namespace {

using testworld::DriveWorld;
using testworld::RunResult;

// Each test is judged from two sides: the transcript events in RunResult tell what the automation
// reported, and testdlg.log tells what the dialog procedure received. googletest builds a new
// fixture for every TEST_F, so no test sees another's world.
class Automation : public ::testing::Test {
protected:
    // The options come by value, so the log's path is added to a copy. Whatever environment the
    // caller set stays in front of it.
    RunResult Run(const std::string& script, DriveWorld::Options o = {}) {
        o.env.emplace_back("TESTDLG_LOG", world.Path("testdlg.log").string());
        return world.Run(TESTDLG_EXE, script, o);
    }
    // The file is read again on every call, so call this once the program has ended. A final
    // newline adds no empty entry.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::istringstream in(testworld::ReadFile(world.Path("testdlg.log")));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Whole lines are compared. Lines that carry state, such as "destroy checked=0 word=present",
    // must be given in full or searched by prefix.
    int LogCount(const std::string& line) const {
        int n = 0;
        for (auto& l : Log()) n += l == line;
        return n;
    }
    static std::vector<std::string> Kinds(const RunResult& r) {
        std::vector<std::string> k;
        for (auto& e : r.events) k.push_back(e["event"].s);
        return k;
    }
    static std::vector<int> Ints(const testjson::Value& v) {
        std::vector<int> r;
        for (auto& x : v.a) r.push_back(x.num());
        return r;
    }
    // The names come in the order the program wrote them, so a comparison fails on a field that is
    // missing, added or moved.
    static std::vector<std::string> Keys(const testjson::Value& v) {
        std::vector<std::string> r;
        for (auto& kv : v.o) r.push_back(kv.first);
        return r;
    }

    DriveWorld world;
};

TEST_F(Automation, TranscriptFieldByField) {
    // Nine events come from this script: two captions before the first dump, an error each for
    // "click 999" and "bogus", then one caption on either side of the second dump. Control 101
    // ends the program with code 7, which sets this ending apart from a script that runs out (code
    // 0).
    RunResult r = Run(
        "dump\nclick 999\nbogus\nclick 107\nsyscommand minimize\ndump\n"
        "syscommand restore\nkey Alt+Q\nclick 101\n");
    EXPECT_EQ(r.exitCode, 7) << r.errors;
    // This has to be an ASSERT, because the checks below pick events by position.
    ASSERT_EQ(Kinds(r), (std::vector<std::string>{"caption", "caption", "dump", "error", "error",
                                                  "caption", "dump", "caption", "exit"}))
        << r.transcript;
    EXPECT_EQ(r.events[0]["text"].s, "Template Caption");
    EXPECT_EQ(r.events[1]["text"].s, "Test Dialog");
    EXPECT_EQ(r.events[3]["command"].s, "click 999");
    EXPECT_FALSE(r.events[3]["reason"].s.empty());
    EXPECT_EQ(r.events[4]["command"].s, "bogus");
    EXPECT_EQ(r.events[5]["text"].s, "Mini");
    EXPECT_EQ(r.events[7]["text"].s, "Test Dialog");
    EXPECT_EQ(r.events[8]["code"].num(), 7);

    const auto& win = r.events[2]["windows"][0];
    ASSERT_EQ(r.events[2]["windows"].a.size(), 1u);
    EXPECT_EQ(Keys(win),
              (std::vector<std::string>{"caption", "minimized", "look", "rect", "controls"}));
    EXPECT_EQ(win["caption"].s, "Test Dialog");
    EXPECT_FALSE(win["minimized"].b);
    EXPECT_EQ(win["look"].s, "plain");
    EXPECT_EQ(Ints(win["rect"]), (std::vector<int>{86, 125, 461, 334}));
    std::vector<int> ids;
    for (auto& c : win["controls"].a) ids.push_back(c["id"].num());
    EXPECT_EQ(ids, (std::vector<int>{102, 101, 103, 105, -1, 104, 107}));
    // Index 5 is control 104 in the id list just checked, and index 4, used further down, is the
    // one with id -1.
    const auto& word = win["controls"][5];
    EXPECT_EQ(Keys(word), (std::vector<std::string>{"id", "class", "text", "checked", "focus",
                                                    "enabled", "rect"}));
    EXPECT_EQ(word["class"].s, "EDIT");
    EXPECT_EQ(word["text"].s, "Word");
    EXPECT_EQ(word["checked"].num(), 0);
    EXPECT_FALSE(word["focus"].b);
    EXPECT_FALSE(word["enabled"].b);
    EXPECT_EQ(Ints(word["rect"]), (std::vector<int>{109, 169, 327, 257}));
    EXPECT_TRUE(win["controls"][0]["focus"].b);
    // The transcript is UTF-8: c3 a9 is an e with an acute accent, and ef bf bd is U+FFFD, the
    // replacement character.
    EXPECT_EQ(win["controls"][4]["text"].s, "Caf\xc3\xa9 \xef\xbf\xbd");

    const auto& icon = r.events[6]["windows"][0];
    EXPECT_TRUE(icon["minimized"].b);
    EXPECT_EQ(icon["caption"].s, "Mini");
    // Read as left, top, right and bottom, this is a 32 by 32 icon: 56 - 24 and 440 - 408.
    EXPECT_EQ(Ints(icon["rect"]), (std::vector<int>{24, 408, 56, 440}));

    auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "initdialog");
    EXPECT_EQ(log[1], "paint");  // delivered inside UpdateWindow
    EXPECT_EQ(log[2], "updated");
    EXPECT_EQ(LogCount("paint"), 2);  // and once more after the restore
    // Leaving through control 101 destroys the dialog and asks no end-of-session question; the
    // tests that end the session expect exactly the reverse.
    EXPECT_EQ(LogCount("destroy checked=0 word=present"), 1);
    EXPECT_EQ(LogCount("queryendsession"), 0);
}

// The end of the script counts as the end of the session: the procedure is asked, then told, and
// the program exits with 0 without its dialog being destroyed.
TEST_F(Automation, SessionEndsWhenTheScriptRunsOut) {
    RunResult r = Run("click 105\n");
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(r.events.size(), 2u);
    EXPECT_EQ(r.events[r.events.size() - 2]["event"].s, "session-end");
    EXPECT_EQ(r.events.back()["event"].s, "exit");
    EXPECT_EQ(r.events.back()["code"].num(), 0);
    EXPECT_EQ(LogCount("command 105 control 0"), 1);
    EXPECT_EQ(LogCount("queryendsession"), 1);
    EXPECT_EQ(LogCount("endsession 1"), 1);
    for (auto& l : Log()) EXPECT_EQ(l.rfind("destroy", 0), std::string::npos) << l;
}

// A line over 64 KiB is no command: one error event that shows its start, and the next
// line is read as usual.
TEST_F(Automation, OverlongLinesAreErrorsAndTheScriptGoesOn) {
    // The limit is 65536 bytes without the line end. "dump" takes 4, so 65532 spaces reach it
    // exactly and 65533 make 65537, one too many. A CR before the LF is not counted either.
    constexpr size_t kLimit = size_t(64) << 10;
    struct Case {
        const char* name;
        std::string script;
        size_t dumps;
        const char* refused;  // the start of the error event's command; nullptr: none
    } cases[] = {
        {"AtTheLimit", "dump" + std::string(kLimit - 4, ' ') + "\ndump\n", 2, nullptr},
        {"AtTheLimitBeforeCrLf", "dump" + std::string(kLimit - 4, ' ') + "\r\ndump\n", 2, nullptr},
        {"OneOver", "dump" + std::string(kLimit - 3, ' ') + "\ndump\n", 1, "dump"},
        {"Megabytes", "click 101" + std::string(size_t(8) << 20, 'x') + "\ndump\n", 1,
         "click 101xxx"},
        {"LastLineWithoutEnd", "dump\n" + std::string(kLimit + 1, 'y'), 1, "yyy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.script);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.Of("dump").size(), c.dumps);
        auto errors = r.Of("error");
        ASSERT_EQ(errors.size(), c.refused ? 1u : 0u) << r.transcript.substr(0, 2000);
        // Without a refused line the error list is empty, so the checks below would have nothing
        // to index.
        if (!c.refused) continue;
        const std::string& shown = (*errors[0])["command"].s;
        EXPECT_EQ(shown.rfind(c.refused, 0), 0u) << shown;
        // The size is in bytes and includes the ellipsis, which takes three in UTF-8, so at most
        // 77 bytes of the line itself are shown.
        EXPECT_LE(shown.size(), 80u);
        EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        EXPECT_NE((*errors[0])["reason"].s.find("longer than 65536"), std::string::npos);
        // The "Megabytes" line begins with a valid click on Exit. Running its cut-off start as a
        // command would show here, and as exit code 7 above.
        EXPECT_EQ(LogCount("command 101 control 0"), 0);
    }
}

// Millions of short lines and a 200 MB line: read in one pass, this takes a second or two;
// a reader that searched its whole buffer again after every read took minutes.
TEST_F(Automation, AHugeScriptIsReadInOnePass) {
    std::string script;
    // The short lines take 4194304 * 2 bytes = 8 MiB and the long one 200 MiB, so 216 MiB holds
    // the script without a reallocation.
    script.reserve((size_t(216) << 20) + 64);
    for (int n = 0; n < (4 << 20); ++n) script += "#\n";
    script += "click 101";
    script.append(size_t(200) << 20, 'x');
    script += "\ndump\n";
    RunResult r = Run(script);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // The one error belongs to the long line, so this also proves that the "#" lines are accepted
    // silently.
    EXPECT_EQ(r.Of("error").size(), 1u);
    EXPECT_EQ(r.Of("dump").size(), 1u);
}

TEST_F(Automation, SigtermEndsTheSessionWithoutDestroying) {
    const std::string fifo = world.Path("script.fifo").string();
    const std::string transcript = world.Path("sigterm.jsonl").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The child leaves through _exit, so a failed chdir or exec does not run the test program's
    // own exit handlers. Codes 126 and 127 then fail the status check below.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("WIN31_ROOT", world.root.c_str(), 1);
        setenv("WIN31_SCRIPT", fifo.c_str(), 1);
        setenv("WIN31_TRANSCRIPT", transcript.c_str(), 1);
        setenv("TESTDLG_LOG", world.Path("testdlg.log").c_str(), 1);
        unsetenv("DISPLAY");
        if (chdir(world.Path("KLW").c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(TESTDLG_EXE, TESTDLG_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Opening a FIFO for writing blocks until a reader has it open, so the child must already be
    // running.
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string script = "dump\n";
    ASSERT_EQ(write(writer, script.data(), script.size()), ssize_t(script.size()));
    // Waits (with a generous limit, not a timing check) until the dump is out, so the
    // program is waiting for its next command when the signal comes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testworld::ReadFile(transcript).find("\"dump\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    int status = 0;
    // The writer is closed only after this wait. Closing it earlier would give the program an end
    // of file, which also ends the session, and the signal would no longer be what is tested.
    waitpid(pid, &status, 0);
    close(writer);
    // A program killed by SIGTERM's default action would fail here; it has to catch the signal and
    // exit by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = testworld::ReadFile(transcript);
    // The two lines are matched as one string, so no event may come between them.
    EXPECT_NE(text.find("{\"event\":\"session-end\"}\n{\"event\":\"exit\",\"code\":0}\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(LogCount("queryendsession"), 1);
    for (auto& l : Log()) EXPECT_EQ(l.rfind("destroy", 0), std::string::npos) << l;
}

TEST_F(Automation, MissingTemplateShowsOnlyTheErrorBox) {
    DriveWorld::Options o;
    o.args = {"missing"};
    // The key closes the error box; the program then ends with its own code 3.
    RunResult r = Run("key Enter\n", o);
    EXPECT_EQ(r.exitCode, 3);
    auto boxes = r.Of("messagebox");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_EQ(Keys(*boxes[0]), (std::vector<std::string>{"event", "caption", "text", "style"}));
    EXPECT_EQ((*boxes[0])["caption"].s, "System Error");
    EXPECT_EQ((*boxes[0])["text"].s, "Unable to display main dialog");
    EXPECT_EQ((*boxes[0])["style"].num(), 0);
    EXPECT_EQ(r.events.back()["code"].num(), 3);
    EXPECT_TRUE(Log().empty());  // the procedure was never called
}

TEST_F(Automation, MessageBoxRunsItsOwnLoop) {
    // While the box is up, commands go to it: the first dump lists both windows with the box in
    // front, and "click 105" is an error although the dialog has such a control. Enter closes the
    // box with result 1 (IDOK), and the second dump finds the dialog alone.
    RunResult r = Run("click 103\ndump\nclick 105\nkey Enter\ndump\n");
    auto boxes = r.Of("messagebox");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_EQ((*boxes[0])["style"].num(), 0x30);  // MB_ICONEXCLAMATION
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 2u);
    const auto& during = (*dumps[0])["windows"];
    ASSERT_EQ(during.a.size(), 2u);
    EXPECT_EQ(during[0]["caption"].s, "Box");
    EXPECT_EQ(during[1]["caption"].s, "Test Dialog");
    bool okFocused = false;
    for (auto& c : during[0]["controls"].a)
        if (c["id"].num() == 1) okFocused = c["focus"].b && c["class"].s == "BUTTON";
    EXPECT_TRUE(okFocused);
    EXPECT_EQ(r.Of("error").size(), 1u);  // the box has no control 105
    EXPECT_EQ((*dumps[1])["windows"].a.size(), 1u);
    EXPECT_EQ(LogCount("box 1"), 1);
    EXPECT_EQ(LogCount("paint"), 2);  // the box went away over the dialog
    EXPECT_EQ(LogCount("command 105 control 0"), 0);
}

TEST_F(Automation, ProcedureAnsweringOneKeepsTheSystemOut) {
    DriveWorld::Options o;
    o.args = {"sys1"};
    RunResult r = Run("syscommand minimize\nsyscommand close\nkey Alt+F4\ndump\n", o);
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 1u) << r.transcript;
    EXPECT_FALSE((*dumps[0])["windows"][0]["minimized"].b);
    EXPECT_EQ(LogCount("syscommand f020"), 1);
    // f060 is SC_CLOSE, counted twice because Alt+F4 arrives as the same system command as
    // "syscommand close". f020 above is SC_MINIMIZE.
    EXPECT_EQ(LogCount("syscommand f060"), 2);
    // Command 2 (IDCANCEL) is what closing would have led to, had the procedure not kept the
    // system command for itself.
    EXPECT_EQ(LogCount("command 2 nocontrol 0"), 0);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Automation, StartedMinimisedPaintsOnceAndNotAsAnIcon) {
    DriveWorld::Options o;
    o.env = {{"WIN31_SHOW", "minimized"}};
    // The "uncover" comes while the window is an icon and must add no paint to the count below.
    RunResult r = Run("dump\nuncover\nsyscommand restore\ndump\n", o);
    auto dumps = r.Of("dump");
    ASSERT_EQ(dumps.size(), 2u) << r.transcript;
    EXPECT_TRUE((*dumps[0])["windows"][0]["minimized"].b);
    EXPECT_FALSE((*dumps[1])["windows"][0]["minimized"].b);
    EXPECT_TRUE((*dumps[1])["windows"][0]["controls"][0]["focus"].b);
    EXPECT_EQ(LogCount("paint"), 2);  // UpdateWindow before the icon was set, then the restore
}

TEST_F(Automation, KeysReachTheDialogManager) {
    RunResult r = Run("key Alt+s\nkey Enter\nkey Esc\nkey Tab\nkey Tab\nkey Enter\n");
    std::vector<std::string> commands;
    for (auto& l : Log())
        if (l.rfind("command", 0) == 0) commands.push_back(l);
    // Six keys give four commands: the two Tabs only move the focus, which is why the last Enter
    // presses 101 where the first gave 102.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"command 105 control 0", "command 102 control 0",
                                        "command 2 nocontrol 0", "command 101 control 0"}));
    EXPECT_TRUE(r.Of("error").empty()) << r.transcript;
    EXPECT_EQ(r.exitCode, 7);  // Enter on the focused Exit button
}

TEST_F(Automation, Screenshots) {
    RunResult r = Run("screenshot shot.png\nscreenshot /nonexistent-folder/x.png\n");
    // The relative name lands in the KLW folder, where the program runs. The four bytes are the
    // start of the PNG signature.
    EXPECT_EQ(world.Read("KLW/shot.png").substr(0, 4), "\x89PNG");
    auto errors = r.Of("error");
    ASSERT_EQ(errors.size(), 1u) << r.transcript;
    EXPECT_EQ((*errors[0])["command"].s, "screenshot /nonexistent-folder/x.png");
}

}  // namespace
