// The session start-up: the load= and run= lines of WIN.INI, the login entry, `win`
// itself, and what `cmake --install` puts on the desktop.
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "session/session.h"
#include "support/process.h"
#include "support/temp_drive.h"
#include "windows.h"

// Checks the session start-up in two ways: by calling its functions inside the test process, and
// by running the built win program as a child. The fixture points the environment, which the whole
// process shares, at a scratch config home and record file before each of its tests. A test then
// plants small shell scripts on drive C:, hands their DOS paths over directly or through the
// profile lines, and waits for the scripts to end. What they appended to the record file is
// compared with the folders, show commands and paths expected. The remaining tests follow the
// login entry through its states, check the installed desktop files, and read back a converted
// icon.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;
using testdrive::WriteFile;
using win31::session::AutostartStatus;
using win31::session::Show;

// A final newline adds no empty last line and empty text gives no lines, but an empty line in the
// middle is kept.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using testprocess::RunProgram;

// The validator is optional on the machine: tests built around it are skipped without it, others
// leave out just that check.
bool HaveValidator() { return testprocess::Have("desktop-file-validate"); }

// desktop-file-validate's complaints, empty when the file is valid.
std::string Validate(const fs::path& desktopFile, const fs::path& scratch) {
    fs::path report = scratch / "validate.txt";
    // The paths travel as $0 and $1 and are expanded inside quotes, so the shell does not split or
    // interpret blanks and quotes in them.
    int status = RunProgram({"sh", "-c", "desktop-file-validate \"$0\" >\"$1\" 2>&1",
                             desktopFile.string(), report.string()});
    std::string text = ReadFile(report);
    // The exit status decides: anything printed along with status 0 is dropped. The status is put
    // into the text, so a failure that printed nothing still gives a non-empty result.
    return status == 0 ? std::string() : "status " + std::to_string(status) + ": " + text;
}

// A drive C: and a config home of the test's own; programs that write where they ran,
// how they were shown and what they are into one record file.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
        setenv("SESSION_RECORD", record().c_str(), 1);
        // The scripts print this variable, so a value inherited from the caller's shell could
        // otherwise end up in the record.
        unsetenv("WIN31_SHOW");
        win31::kernel::ResetDrives();
        driveC_ = win31::kernel::DriveCRoot();
        // When this fails, gtest does not run the test body, so no test works on a drive that has
        // no folder.
        ASSERT_TRUE(fs::is_directory(driveC_));
    }
    fs::path record() const { return temp_ / "record.txt"; }
    // Lies under the XDG_CONFIG_HOME that SetUp sets, so the two have to change together.
    fs::path autostart() const { return temp_ / "config" / "autostart" / "win31-session.desktop"; }

    // A host file of drive C: that records "folder|show|its path" when run.  The path is
    // written into the script, since a script started from its descriptor is $0 /dev/fd/N.
    fs::path Program(const std::string& relative) {
        fs::path p = fs::path(driveC_) / relative;
        // The script appends, so several programs can share one record file. Its pwd -P prints the
        // folder with symbolic links resolved, so it equals Folder() just when the drive's own
        // path has none. The program's path stands between single quotes in the script and
        // therefore must not contain one.
        WriteFile(p, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(pwd -P)\" \"$WIN31_SHOW\" '" +
                         p.string() + "' >> \"$SESSION_RECORD\"\n");
        // The execute bits make the file count as a program: words.dat, written further down
        // without this step, is expected to be refused as not executable.
        fs::permissions(p, fs::perms(0755));
        return p;
    }

    std::string Folder(const std::string& relative) const {
        // Joining an empty name would leave a slash at the end of the path, which pwd does not
        // print, so the drive's root is handled apart.
        return relative.empty() ? fs::path(driveC_).string()
                                : (fs::path(driveC_) / relative).string();
    }

    std::vector<std::string> Recorded() const {
        auto lines = Lines(ReadFile(record()));
        // The programs run side by side and may write their lines in any order, so a test that
        // expects several lines must sort its own list too.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    static void WaitFor(const std::vector<pid_t>& children) {
        // Blocks until each child has ended, which makes the record complete, and reaps it. The
        // pids must be children of this process.
        for (pid_t child : children) waitpid(child, nullptr, 0);
    }

    // Must stay declared before temp_, whose initializer calls it; members are initialized in the
    // order of their declaration.
    testdrive::TempDrive drive_{"session_tests", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp_ = drive_.Temp();
    std::string driveC_;
};

TEST(SplitProgramLine, BlanksAloneSeparate) {
    // A comma stays part of its entry, an entry named twice comes out twice, and the order of the
    // line is kept.
    struct Case {
        std::string line;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"C:\\A.EXE", {"C:\\A.EXE"}},
        {"  C:\\A.EXE\tC:\\B.EXE   C:\\A.EXE ", {"C:\\A.EXE", "C:\\B.EXE", "C:\\A.EXE"}},
        {"C:\\A.EXE,C:\\B.EXE", {"C:\\A.EXE,C:\\B.EXE"}},
    };
    for (const auto& c : cases) {
        auto got = win31::session::SplitProgramLine(c.line);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.entries)
            << '"' << c.line << '"';
    }
}

TEST_F(Session, StartsEachEntryInItsFolderWithItsShowCommand) {
    fs::path app = Program("ACCESS/app.exe");
    fs::path klw = Program("KLW/klw.exe");
    fs::path root = Program("prog.exe");
    // Entries of the first line start minimized, those of the second normal. The spellings differ
    // from the host names on purpose: c:\klw\KLW.EXE has to find KLW/klw.exe, and a doubled
    // backslash after C: still means the root.
    auto plan = win31::session::PlanSessionStart(
        "C:\\ACCESS\\APP.EXE C:\\NOPE\\MISSING.EXE",
        "C:\\\\prog.exe\tc:\\klw\\KLW.EXE  C:\\KLW\\klw.exe");
    auto result = win31::session::StartPrograms(plan);
    WaitFor(result.started);

    // Five entries less the missing one. klw.exe is named twice and so is started twice.
    EXPECT_EQ(result.started.size(), 4u);
    EXPECT_EQ(result.failures,
              std::vector<std::string>{"cannot start C:\\NOPE\\MISSING.EXE: no such file"});
    std::vector<std::string> expected = {
        Folder("ACCESS") + "|minimized|" + app.string(),
        Folder("KLW") + "|normal|" + klw.string(),
        Folder("KLW") + "|normal|" + klw.string(),
        Folder("") + "|normal|" + root.string(),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Recorded(), expected);
}

TEST_F(Session, EntriesThatNameNothingRunnableAreSkipped) {
    Program("KLW/klw.exe");
    Program("APPS/GOOD.EXE");
    // This file exists so that shortening a path as mere text would find it:
    // APPS\GOOD.EXE\..\EVIL.EXE would become APPS\EVIL.EXE and run. The cases below expect a
    // refusal instead, because GOOD.EXE is no folder to step out of.
    Program("APPS/EVIL.EXE");
    WriteFile(fs::path(driveC_) / "KLW/words.dat", "[French]\n");
    // The link leads to a program outside the drive, so the expected refusal depends on where the
    // link ends, not on its name.
    fs::create_symlink("/bin/true", fs::path(driveC_) / "escape.exe");
    struct Case {
        std::string entry, problem;
    } cases[] = {
        {"C:\\KLW", "a folder"},
        {"C:\\KLW\\WORDS.DAT", "not executable"},
        {"C:\\KLW\\NOPE.EXE", "no such file"},
        {"C:\\..\\..\\bin\\true", "no such file"},  // ".." stops at the root of C:
        {"C:\\ESCAPE.EXE", "outside the drive"},
        {"KLW.EXE", "not a DOS path"},
        {"C:KLW\\KLW.EXE", "not a DOS path"},
        {"Q:\\KLW\\KLW.EXE", "not a DOS path"},
        {"C:\\KLW\\KLW.EXE", ""},
        {"C:\\APPS\\GOOD.EXE\\..\\EVIL.EXE", "a file used as a folder"},
        {"C:\\APPS\\GOOD.EXE\\.\\..\\EVIL.EXE", "a file used as a folder"},
        {"C:\\APPS\\GOOD.EXE\\..", "a file used as a folder"},
        {"C:\\NOPE\\..\\APPS\\EVIL.EXE", "no such file"},
        {"C:\\KLW\\..\\APPS\\EVIL.EXE", ""},      // ".." after a folder
        {"C:\\APPS\\GOOD..EXE", "no such file"},  // dots inside a name
    };
    for (const auto& c : cases) {
        auto plan = win31::session::PlanSessionStart("", c.entry);
        // An entry that cannot run still takes its place in the plan, with its problem noted; the
        // assertion also guards the plan[0] below.
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].problem, c.problem) << c.entry;
        // An entry has either a program or a problem, never both and never neither.
        EXPECT_EQ(plan[0].program.empty(), !c.problem.empty()) << c.entry;
    }
}

TEST_F(Session, LongLinesAreReadWhole) {
    std::string run;
    while (run.size() < 3000) run += "C:\\SOME\\PROGRAM.EXE ";
    // 150 copies of a 20-character piece make 3000 characters, and this last entry brings the line
    // to 3011. Were the end lost in reading, the comparison of the whole line would show it.
    run += "C:\\LAST.EXE";
    WriteProfileString("windows", "run", run.c_str());
    WriteProfileString("windows", "load", "C:\\LOAD.EXE");
    auto lines = win31::session::ReadSessionLines();
    EXPECT_EQ(lines.run, run);
    EXPECT_EQ(lines.load, "C:\\LOAD.EXE");
}

// A run line longer than any buffer a reader might cut it to: the entry across where a cut
// would fall starts whole, as do those after it, and never the shorter name before the cut.
TEST_F(Session, WinStartsEveryEntryOfALongLineWhole) {
    Program("APPS/GOOD");  // what a line cut after "GOOD" would start
    fs::path goodbye = Program("APPS/GOODBYE.EXE");
    fs::path last = Program("APPS/LAST.EXE");
    // It exists, so the refusal expected for the last entry is due to the path through GOODBYE.EXE
    // and not to a missing file.
    Program("APPS/EVIL.EXE");
    constexpr size_t kCut = 32766;  // what a 32,767-byte buffer keeps
    const std::string straddling = "C:\\APPS\\GOODBYE.EXE";
    std::string run;
    int padding = 0;
    // A pad entry with its blank is 11 characters and C:\APPS\GOOD is 12. The loop ends after 2977
    // pads, at 32747 characters, still below kCut - 12 = 32754, so the subtraction in the next
    // step cannot wrap below zero.
    while (run.size() + 11 < kCut - 12) {
        run += "C:\\PAD.EXE ";
        ++padding;
    }
    // Seven blanks fill the gap from 32747 to 32754. Blanks make no entries, so the number of
    // failures expected later still follows from padding alone.
    run.append(kCut - 12 - run.size(), ' ');
    // Confirms that the cut falls right after GOOD: 32754 + 12 = 32766. If the names or the cut
    // change, this stops the test before it checks the wrong place.
    ASSERT_EQ(run.size() + std::string_view("C:\\APPS\\GOOD").size(), kCut);
    run += straddling + " C:\\APPS\\LAST.EXE C:\\APPS\\GOODBYE.EXE\\..\\EVIL.EXE";
    ASSERT_TRUE(WriteProfileString("windows", "run", run.c_str()));

    fs::path errors = temp_ / "stderr.txt";
    // The test has no pids to wait for here, so it relies on --wait for the record to be complete
    // when win returns. The status is 0 although thousands of entries fail.
    ASSERT_EQ(RunProgram({WIN_EXE, "--wait"}, errors), 0);
    std::vector<std::string> expected = {Folder("APPS") + "|normal|" + goodbye.string(),
                                         Folder("APPS") + "|normal|" + last.string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Recorded(), expected);
    std::vector<std::string> failures = Lines(ReadFile(errors));
    // One message for each of the 2977 pads and one for the last entry. It has to be an assertion,
    // since front() and back() must not be called on an empty list.
    ASSERT_EQ(failures.size(), size_t(padding) + 1);
    EXPECT_EQ(failures.front(), "win: cannot start C:\\PAD.EXE: no such file");
    EXPECT_EQ(failures.back(),
              "win: cannot start C:\\APPS\\GOODBYE.EXE\\..\\EVIL.EXE: a file used as a folder");
}

TEST_F(Session, AutostartFollowsTheLinesAndLeavesOthersAlone) {
    fs::path folder = autostart().parent_path();
    WriteFile(folder / "someone-else.desktop",
              "[Desktop Entry]\nType=Application\nName=X\nExec=x\n");
    const std::string winPath = "/opt/win31/bin/win";

    WriteProfileString("windows", "run", "C:\\KLW\\klw.exe");
    auto made = win31::session::SyncAutostart(winPath);
    EXPECT_EQ(made.status, AutostartStatus::Written) << made.detail;
    std::string entry = ReadFile(autostart());
    // The drive is not the default one, so the entry names it.
    EXPECT_NE(
        entry.find("\nExec=env WIN31_ROOT=" + win31::kernel::DriveCRoot() + " " + winPath + "\n"),
        std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nX-Win31-Session=true\n"), std::string::npos) << entry;
    // With the lines and the program path as before, a second call finds nothing to change.
    EXPECT_EQ(win31::session::SyncAutostart(winPath).status, AutostartStatus::Unchanged);

    // The run line is now blank but the load line has an entry, so the login entry is still
    // wanted. Its text does not depend on which line asks for it, hence Unchanged.
    WriteProfileString("windows", "run", " ");
    WriteProfileString("windows", "load", "C:\\CLOCK.EXE");
    EXPECT_EQ(win31::session::SyncAutostart(winPath).status, AutostartStatus::Unchanged);

    // The run line still holds its single blank here, so Removed also shows that a blank line
    // counts as naming no program.
    WriteProfileString("windows", "load", "");
    EXPECT_EQ(win31::session::SyncAutostart(winPath).status, AutostartStatus::Removed);
    EXPECT_FALSE(fs::exists(autostart()));
    EXPECT_EQ(win31::session::SyncAutostart(winPath).status, AutostartStatus::Absent);

    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(folder)) left.push_back(f.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"someone-else.desktop"});  // no temporary left over
}

TEST_F(Session, AFileOfOurNameWithoutOurMarkIsNeverTouched) {
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n";
    WriteFile(autostart(), foreign);
    // Neither a wish for the entry nor a wish to be rid of it may change this file: it has the
    // right name but lacks the X-Win31-Session line.
    for (bool wanted : {true, false}) {
        EXPECT_EQ(win31::session::SetAutostart("/usr/bin/win", wanted).status,
                  AutostartStatus::NotOurs);
        EXPECT_EQ(ReadFile(autostart()), foreign);
    }
}

TEST_F(Session, AutostartEntriesValidateWhateverTheProgramPath) {
    if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate is not installed";
    // These hold the characters that are special in an Exec line: blanks, quotes, the dollar sign,
    // the backslash, and the percent sign, which begins a field code.
    for (const char* winPath : {"/usr/bin/win", "/home/a b/.local/bin/win", "/srv/100%/win",
                                "/x/it's \"q\"/$HOME/back\\slash/win"}) {
        // Each path differs from the one before, so the file has to be rewritten each time.
        ASSERT_EQ(win31::session::SetAutostart(winPath, true).status, AutostartStatus::Written);
        EXPECT_EQ(Validate(autostart(), temp_), "") << winPath << "\n" << ReadFile(autostart());
    }
    // A newline would end the Exec line early, and a relative path would depend on the folder the
    // login happens to start in.
    EXPECT_EQ(win31::session::SetAutostart("/bad\npath/win", true).status, AutostartStatus::Failed);
    EXPECT_EQ(win31::session::SetAutostart("relative/win", true).status, AutostartStatus::Failed);
}

// At login none of the environment is there, so the entry itself names a drive that is not
// the default one; the default one it leaves unnamed, however it was given.
TEST_F(Session, TheLoginEntryNamesItsDriveUnlessItIsTheDefault) {
    const fs::path data = temp_ / "data";
    const fs::path odd = temp_ / "it's a \"drive\" $HOME";
    struct Case {
        const char* name;
        std::optional<std::string> root;  // WIN31_ROOT, unset when nullopt
        // The whole line expected. In the last case two escapings add up: quoting the argument
        // turns a quote into \", and writing that as a string value doubles the backslash, so the
        // file holds \\". The dollar sign becomes \\$ in the same way.
        std::string exec;
    } cases[] = {
        {"no WIN31_ROOT", std::nullopt, "Exec=/usr/bin/win"},
        {"WIN31_ROOT naming the default", (data / "win31/drive_c").string(), "Exec=/usr/bin/win"},
        {"another drive", (temp_ / "other").string(),
         "Exec=env WIN31_ROOT=" + (temp_ / "other").string() + " /usr/bin/win"},
        {"a drive with blanks and quotes", odd.string(),
         "Exec=env \"WIN31_ROOT=" + temp_.string() +
             "/it's a \\\\\"drive\\\\\" \\\\$HOME\" /usr/bin/win"},
    };
    // Moves the default drive below the scratch folder, to data/win31/drive_c, so that the second
    // case can name it in full.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root) setenv("WIN31_ROOT", c.root->c_str(), 1);
        else unsetenv("WIN31_ROOT");
        // Comes after the variables are set and before the entry is made, so that the drive is
        // worked out from this case's values.
        win31::kernel::ResetDrives();
        auto status = win31::session::SetAutostart("/usr/bin/win", true).status;
        // The first two cases lead to the same entry, so the second finds it already there and
        // reports Unchanged.
        ASSERT_TRUE(status == AutostartStatus::Written || status == AutostartStatus::Unchanged);
        std::string entry = ReadFile(autostart());
        // The newlines on both sides make this match a whole line; an Exec line with anything
        // extra before or after does not pass.
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
        if (HaveValidator()) {
            EXPECT_EQ(Validate(autostart(), temp_), "") << entry;
        }
    }
    // SetUp does not reset this variable, so it would carry over into later tests of the same
    // process.
    unsetenv("XDG_DATA_HOME");
}

TEST_F(Session, WinStartsTheSessionAndKeepsTheLoginEntry) {
    fs::path klw = Program("KLW/klw.exe");
    WriteProfileString("windows", "run", "C:\\KLW\\KLW.EXE C:\\GONE.EXE");
    fs::path errors = temp_ / "stderr.txt";
    // The missing program is reported on standard error but does not make win fail. The same run
    // also writes the login entry checked below.
    ASSERT_EQ(RunProgram({WIN_EXE, "--wait"}, errors), 0);
    EXPECT_EQ(Recorded(), std::vector<std::string>{Folder("KLW") + "|normal|" + klw.string()});
    EXPECT_EQ(ReadFile(errors), "win: cannot start C:\\GONE.EXE: no such file\n");
    std::string entry = ReadFile(autostart());
    // The entry names win by its canonical path, with symbolic links resolved, so the expected
    // text is built from that and not from WIN_EXE as given.
    EXPECT_NE(entry.find("\nExec=env WIN31_ROOT=" + win31::kernel::DriveCRoot() + " " +
                         fs::canonical(WIN_EXE).string() + "\n"),
              std::string::npos)
        << entry;

    WriteProfileString("windows", "run", "");
    ASSERT_EQ(RunProgram({WIN_EXE, "--sync"}, errors), 0);
    EXPECT_FALSE(fs::exists(autostart()));
    // An unknown option gives status 2, unlike entries that cannot start, which leave the status
    // at 0.
    EXPECT_EQ(RunProgram({WIN_EXE, "--bogus"}), 2);
}

TEST_F(Session, InstalledMenuEntryNamesTheLauncherOfThePrefix) {
    if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate is not installed";
    // The blank in the prefix forces quotes around the program in the Exec line, which the list of
    // lines below expects.
    fs::path prefix = temp_ / "pre fix";
    // Installs the desktop component alone, from the build tree, so the test does not depend on
    // installing the others.
    ASSERT_EQ(RunProgram({"cmake", "--install", BUILD_DIR, "--prefix", prefix.string(),
                          "--component", "desktop"}),
              0);
    // One id for the menu entry, the metainfo and the window's class, so a dock shows the
    // running window under the entry's icon and name; the version is the caption's alone.
    fs::path menu = prefix / "share/applications" / (std::string(APP_ID) + ".desktop");
    EXPECT_EQ(Validate(menu, temp_), "");
    std::string entry = ReadFile(menu);
    const std::string lines[] = {"Name=French Lumwick", "Categories=Education;",
                                 "Icon=french-lumwick", "StartupWMClass=" + std::string(APP_ID),
                                 "Exec=\"" + (prefix / "bin/klw").string() + "\""};
    for (const auto& line : lines)
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << entry;
    // The icon file is asked for just in builds that say they have one; the Icon line above is
    // expected either way.
    if (HAS_ICON) {
        EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/32x32/apps/french-lumwick.png"));
    }
    fs::path metainfo = prefix / "share/metainfo" / (std::string(APP_ID) + ".metainfo.xml");
    const std::string info = ReadFile(metainfo);
    EXPECT_NE(info.find("<id>" + std::string(APP_ID) + "</id>"), std::string::npos) << info;
    EXPECT_NE(info.find(">" + std::string(APP_ID) + ".desktop</launchable>"), std::string::npos)
        << info;
    if (testprocess::Have("appstreamcli")) {
        fs::path report = temp_ / "appstream.txt";
        // With --no-net the check does not try to reach the web addresses in the file, so the
        // result does not depend on a connection.
        EXPECT_EQ(RunProgram({"sh", "-c", "appstreamcli validate --no-net \"$0\" >\"$1\" 2>&1",
                              metainfo.string(), report.string()}),
                  0)
            << ReadFile(report);
    }
}

// The session's start-up list shows the entry's name: the user put French Lumwick there.
TEST_F(Session, TheLoginEntryIsNamedForWhatItStarts) {
    ASSERT_EQ(win31::session::SetAutostart("/usr/bin/win", true).status, AutostartStatus::Written);
    const std::string entry = ReadFile(autostart());
    EXPECT_NE(entry.find("\nName=French Lumwick at login\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=french-lumwick\n"), std::string::npos) << entry;
    if (HaveValidator()) {
        EXPECT_EQ(Validate(autostart(), temp_), "") << entry;
    }
}

// WIN.INI is anyone's text: what win repeats of it reaches the terminal without a control
// the terminal would act on, and its Windows-1252 letters as letters.
TEST_F(Session, WinRepeatsTheLinesWithoutTheirControls) {
    // The text after the escape character is a terminal command that sets the window title, ended
    // by the bell character 0x07.
    WriteProfileString("windows", "load", "C:\\\x1b]0;owned\x07.EXE");
    // Escape followed by [2J clears the screen. Byte 0x9b is a control to some terminals but a
    // closing angle quote in Windows-1252; 0xc9 and 0x80 are É and the euro sign there.
    WriteProfileString("windows", "run", "C:\\\x1b[2J\x9b.EXE C:\\CAF\xc9\x80.EXE");
    fs::path errors = temp_ / "stderr.txt";
    ASSERT_EQ(RunProgram({WIN_EXE}, errors), 0);
    const std::string text = ReadFile(errors);
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
    // would fail the comparison.
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
    const auto lines = Lines(text);
    // One entry from load and two from run, the load line first. The assertion guards the indexing
    // below.
    ASSERT_EQ(lines.size(), 3u) << text;
    // Controls are written out as visible text such as \x1b, and rfind at position 0 tests for a
    // prefix, so the reason after the colon is left open.
    EXPECT_EQ(lines[0].rfind("win: cannot start C:\\\\x1b]0;owned\\x07.EXE: ", 0), 0u) << text;
    // Byte 0x9b comes out as the three UTF-8 bytes of the angle quote, not as a control.
    EXPECT_EQ(lines[1].rfind("win: cannot start C:\\\\x1b[2J\xe2\x80\xba.EXE: ", 0), 0u) << text;
    EXPECT_EQ(lines[2], "win: cannot start C:\\CAF\xc3\x89\xe2\x82\xac.EXE: no such file") << text;
}

// A 4x2 icon of 4 bits a pixel: top row red, green, blue, masked; bottom row palette 15.
std::vector<uint8_t> SmallIcon() {
    std::vector<uint8_t> ico = {0, 0, 1,  0, 1, 0,         // directory, one image
                                4, 2, 16, 0, 1, 0, 4, 0};  // 4x2, 16 colours, 4 bpp
    // Both helpers append the low byte first, the byte order of the icon format.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        for (int i = 0; i < 2; ++i) ico.push_back(uint8_t(v >> (8 * i)));
    };
    // The header of 40 bytes, 16 palette entries of 4, two colour rows and two mask rows. Rows are
    // padded to 4 bytes, so each takes 4 although the pixels need 2 and the mask 1; together 120.
    const uint32_t size = 40 + 16 * 4 + 2 * 4 + 2 * 4;
    u32(size);
    // Where the image starts: 6 bytes of directory head and one entry of 16.
    u32(22);
    // The height is given as 4 for an icon 2 pixels high, because it counts the colour rows and
    // the mask rows together.
    u32(40), u32(4), u32(4), u16(1), u16(4), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int c = 0; c < 16; ++c) {  // blue, green, red, 0
        // Stored blue first, so {0, 0, 255} is red. Entries 0 to 3 are black, red, green and blue;
        // the rest are greys of c * 16, which makes entry 15 240.
        uint8_t bgr[4][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        if (c < 4) ico.insert(ico.end(), {bgr[c][0], bgr[c][1], bgr[c][2], 0});
        else ico.insert(ico.end(), {uint8_t(c * 16), uint8_t(c * 16), uint8_t(c * 16), 0});
    }
    ico.insert(ico.end(), {0xff, 0xff, 0, 0});  // bottom row first: four of colour 15
    // The high half of a byte is the left pixel: 0x12 gives 1 then 2, 0x30 gives 3 then 0.
    ico.insert(ico.end(), {0x12, 0x30, 0, 0});  // top row: 1, 2, 3, 0
    ico.insert(ico.end(), {0x00, 0, 0, 0});     // mask, bottom row: all shown
    // The highest bit is the leftmost pixel, so 0x10 sets the bit of the fourth.
    ico.insert(ico.end(), {0x10, 0, 0, 0});     // mask, top row: the fourth hidden
    return ico;
}

TEST_F(Session, IconBecomesAnRgbaPngWithTheMaskAsTransparency) {
    auto ico = SmallIcon();
    fs::path in = temp_ / "klw.ico", out = temp_ / "klw.png";
    WriteFile(in, std::string(ico.begin(), ico.end()));
    ASSERT_EQ(RunProgram({ICON_TO_PNG, in.string(), out.string()}), 0);

    png_image image{};
    // libpng's simplified reading wants the version set before the call that opens the file.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, out.c_str()), 0);
    // Has to be set between the two reading calls: PNG_IMAGE_SIZE depends on it, here 4 x 2 pixels
    // of 4 bytes, 32 in all.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 2u);
    // Top row first, unlike the icon: red, green, blue, then the masked pixel as black with alpha
    // 0. The bottom row is four times 240, 240, 240, opaque.
    std::vector<uint8_t> expected = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255,
                                     255, 0,   0,   0,   0,   240, 240, 240, 255, 240, 240,
                                     240, 255, 240, 240, 240, 255, 240, 240, 240, 255};
    EXPECT_EQ(pixels, expected);

    // Of these 60 bytes 22 are directory, which leaves 38 of the 40-byte image header. The
    // converter must report that with status 1.
    ico.resize(60);  // the image cut short
    WriteFile(in, std::string(ico.begin(), ico.end()));
    EXPECT_EQ(RunProgram({ICON_TO_PNG, in.string(), out.string()}), 1);
}

}  // namespace
