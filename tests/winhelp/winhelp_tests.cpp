// The help engine: the help file parser (from memory and from crafted broken files), where
// help files are looked for on a drive C: in a temporary folder, the program's data files,
// and the help window, seen through the automation interface of this binary run as a
// program of the platform (WINHELP_TEST_PROGRAM set: see WinMain below).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "lw.h"  // the program's control ids
#include "user/user.h"
#include "winhelp/winhelp.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
namespace help = win31::winhelp;
using help::Problem;

// Tests the help engine from its parser up to the window a user sees. Table cases go through Parse
// or Load, and one shared routine compares the titles, topics and reported problems. The search
// tests lay out files on a temporary drive C: and change the current directory, which they must
// put back. The window tests start this same binary again with an environment variable set: main
// then hands over to RunTask instead of the test runner, WinMain turns the arguments into WinHelp
// calls, and the test reads the events and window dumps that its script brought about.
struct ExpectedTopic {
    uint32_t context;
    std::string title;
    std::string text;
};

// A problem is a pair of line number, counted from 1, and kind, in the order reported. For the
// crafted files the input stays empty and the name is the file to load.
struct ParseCase {
    const char* name;
    std::string input;
    std::string title;
    std::vector<ExpectedTopic> topics;
    std::vector<std::pair<size_t, Problem>> problems;
};

// Topics are compared in the order of the file, not of their numbers: the first well-formed case
// has 257 before 256.
void ExpectParsed(const help::ParseResult& r, const ParseCase& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.file.title, c.title);
    // Fatal, because the loop uses one index for both lists and would run past the end of the
    // shorter one.
    ASSERT_EQ(r.file.topics.size(), c.topics.size());
    for (size_t k = 0; k < c.topics.size(); ++k) {
        EXPECT_EQ(r.file.topics[k].context, c.topics[k].context) << "topic " << k;
        EXPECT_EQ(r.file.topics[k].title, c.topics[k].title) << "topic " << k;
        EXPECT_EQ(r.file.topics[k].text, c.topics[k].text) << "topic " << k;
        // Compares addresses, not contents: Find has to hand out the stored topic itself.
        EXPECT_EQ(r.file.Find(c.topics[k].context), &r.file.topics[k]);
    }
    std::vector<std::pair<size_t, Problem>> problems;
    for (auto& p : r.problems) problems.emplace_back(p.line, p.problem);
    // The whole list is compared, so a problem too many, one missing or one out of order fails the
    // case.
    EXPECT_EQ(problems, c.problems);
}

// What stands between two paragraphs of parsed text, whatever line ends the input had. Lines
// inside a paragraph are joined by one blank, so "one\ntwo\n\nthree" gives "one two", this
// separator, and "three".
const std::string kPara = "\r\n\r\n";

TEST(HelpFileParse, WellFormedFiles) {
    // Some rules the cases pin down: blanks at both ends of a line go, while a tab inside becomes
    // one blank and joins its neighbours, so "indented\t line" keeps two. Topic numbers are
    // decimal even with a leading zero: 0257 is 257, not the octal 175. A carriage return in the
    // middle of a line is dropped and the letters close up, which is the one case here that also
    // reports a problem.
    const std::vector<ParseCase> cases = {
        {"title, topics and paragraphs",
         "title French Lumwick Help\ntopic 257 About\nline one\nline two\n\nsecond\ntopic 256 Order\nbuy\n",
         "French Lumwick Help",
         {{257, "About", "line one line two" + kPara + "second"}, {256, "Order", "buy"}},
         {}},
        {"CR LF, blanks, tabs and runs of blank lines",
         "title  Spaced  \r\n\r\ntopic 1\tTabbed title\r\n\r\n  indented\t line  \r\n\r\n\r\n\r\nlast\r\n\r\n",
         "Spaced",
         {{1, "Tabbed title", "indented  line" + kPara + "last"}},
         {}},
        {"comments anywhere, none ending a paragraph",
         "; head\ntitle T\n;\ntopic 1 A\none\n; inside\ntwo\n;last",
         "T",
         {{1, "A", "one two"}},
         {}},
        {"keywords only in lower case and followed by a blank",
         "topic 1 A\nTopic 2 B\ntopics 3\ntitled x\n",
         "",
         {{1, "A", "Topic 2 B topics 3 titled x"}},
         {}},
        {"topics without title or text, leading zeros, the largest number",
         "topic 7\ntopic 0257 Zeros\ntopic 4294967295 Max\nmax\n",
         "",
         {{7, "", ""}, {257, "Zeros", ""}, {4294967295u, "Max", "max"}},
         {}},
        {"an empty file", "", "", {}, {}},
        {"accented letters pass through as they are",
         "title Aide \xE0 l'\xE9tude\ntopic 1 C\xE6ur\n\x9C\n",
         "Aide \xE0 l'\xE9tude",
         {{1, "C\xE6ur", "\x9C"}},
         {}},
        {"a carriage return inside a line",
         "topic 1 A\na\rb\n",
         "",
         {{1, "A", "ab"}},
         {{2, Problem::ControlBytes}}},
    };
    for (const auto& c : cases) ExpectParsed(help::Parse(c.input), c);
}

TEST(HelpFileParse, CraftedBrokenFiles) {
    // A broken line costs as little as possible. The first of two topics with one number is kept,
    // and so is the first title. A rejected topic line leaves no topic open, so the text after it
    // is reported as outside a topic rather than added to the topic before. A line over the limit
    // is cut at kMaxLineBytes and the next line still joins the paragraph.
    const std::vector<ParseCase> cases = {
        {"hlp-nul-bytes",
         "",
         "Nul Help",
         {{1, "First", "abc d"}},
         {{1, Problem::ControlBytes}, {2, Problem::ControlBytes}, {3, Problem::ControlBytes}}},
        {"hlp-duplicate-topic",
         "",
         "Twice",
         {{5, "First", "kept"}, {6, "Next", "also kept"}},
         {{4, Problem::DuplicateTopic}, {5, Problem::TextOutsideTopic}}},
        {"hlp-line-too-long",
         "",
         "Long",
         {{1, "Long line", std::string(help::kMaxLineBytes, 'x') + " after"}},
         {{3, Problem::LineTooLong}}},
        {"hlp-bad-topic-number",
         "",
         "Numbers",
         {{4294967295u, "Largest", "kept"}},
         {{2, Problem::BadTopicLine},
          {3, Problem::TextOutsideTopic},
          {4, Problem::BadTopicLine},
          {5, Problem::TextOutsideTopic},
          {6, Problem::BadTopicLine},
          {7, Problem::BadTopicLine},
          {8, Problem::BadTopicLine}}},
        {"hlp-text-before-topic",
         "",
         "Late title",
         {{9, "Nine", "nine"}},
         {{1, Problem::TextOutsideTopic}, {4, Problem::TextOutsideTopic}}},
        {"hlp-second-title", "", "First", {{1, "One", "one"}}, {{2, Problem::SecondTitle}}},
        {"hlp-no-final-line-end", "", "Cut", {{1, "One", "no line end at the end"}}, {}},
    };
    for (const auto& c : cases) {
        auto loaded = help::Load(std::string(HELP_TEST_DATA) + "/" + c.name);
        // Load gives an empty result for a file it cannot read, so this has to be checked before
        // the result is used.
        ASSERT_TRUE(loaded) << c.name;
        ExpectParsed(*loaded, c);
    }
}

// A first topic, comment lines as filler, and a last topic line that ends the file at
// `size` bytes.
std::string FileOfSize(size_t size) {
    // The fixed lines take 30 bytes and the last one 13, so the size asked for must be at least
    // 43; anything smaller still gives 43. The filler is made of comments and adds nothing to the
    // first topic's text.
    std::string s = "title Big\ntopic 1 First\nfirst\n";
    const std::string last = "topic 2 Last\n";
    while (s.size() + last.size() < size) {
        // n counts the whole line with its line feed, and never more than the room left before the
        // last line. A gap of 250 bytes is filled by lines of 100, 100 and 50.
        const size_t n = std::min<size_t>(100, size - s.size() - last.size());
        // A single byte has no room for both the semicolon and the line feed, and n - 2 would wrap
        // round to a huge count, so it becomes an empty line.
        s += n == 1 ? "\n" : ";" + std::string(n - 2, 'f') + "\n";
    }
    return s + last;
}

TEST(HelpFileParse, OnlyTheFirstMebibyteIsRead) {
    struct Case {
        size_t size;
        bool lastTopicRead;
    };
    const testdrive::TempFolder folder("winhelp-big");
    const fs::path& dir = folder.Path();
    // Added to the limit, this length makes the last topic line begin exactly where reading stops.
    // The part that is read then ends on a full line, and the topic is lost whole rather than cut.
    const size_t lastLine = std::string("topic 2 Last\n").size();
    // A file of exactly the limit is still read to its end and reports nothing; the other two
    // sizes lose the last topic and must say so.
    for (auto c : {Case{help::kMaxFileBytes, true}, Case{help::kMaxFileBytes + lastLine, false},
                   Case{3 * help::kMaxFileBytes, false}}) {
        std::string bytes = FileOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        testworld::WriteFile(dir / "big.hlp", bytes);
        const auto loaded = help::Load((dir / "big.hlp").string());
        ASSERT_TRUE(loaded);
        const help::ParseResult fromMemory = help::Parse(bytes);
        // Both ways in have to keep the same limit: Load from disk and Parse on bytes already in
        // memory.
        for (const help::ParseResult* r : {&*loaded, &fromMemory}) {
            SCOPED_TRACE(c.size);
            ASSERT_NE(r->file.Find(1), nullptr);
            EXPECT_EQ(r->file.Find(1)->text, "first");
            EXPECT_EQ(r->file.Find(2) != nullptr, c.lastTopicRead);
            const bool reported = !r->problems.empty() && r->problems.back().line == 0 &&
                                  r->problems.back().problem == Problem::FileTooLarge;
            EXPECT_EQ(reported, !c.lastTopicRead);
        }
    }
}

// Random bytes with directives mixed in: the parser must neither crash (ASan watches) nor
// let control bytes or duplicate topics through.
TEST(HelpFileParse, JunkBytes) {
    // Random bytes alone would hardly ever spell a directive. These pieces open topics and titles,
    // repeat number 12 to provoke duplicates, and include 4294967296, one more than 32 bits can
    // hold.
    const char* pieces[] = {"\ntopic ",    "\ntitle ",          "\n\n", "\r\n", "\n;",
                            "\ntopic 12 ", "\ntopic 4294967296"};
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        // The generator gives the same numbers for the same seed everywhere, so a seed named in a
        // failure can be run again.
        std::mt19937 random(seed);
        std::string bytes;
        while (bytes.size() < 64 * 1024) {
            if (random() % 16 == 0) bytes += pieces[random() % std::size(pieces)];
            else bytes += char(random() % 256);
        }
        if (seed % 2) bytes += std::string(2000, 'x');  // a last line over the limit, no line end
        help::ParseResult r = help::Parse(bytes);
        std::set<uint32_t> contexts;
        for (const auto& t : r.file.topics) {
            EXPECT_TRUE(contexts.insert(t.context).second) << "seed " << seed;
            std::string text = t.text;
            // Paragraph separators are the only control bytes the text may hold. They are taken
            // out first, so that a stray CR or LF left over fails the check below.
            for (size_t at; (at = text.find(kPara)) != std::string::npos;)
                text.erase(at, kPara.size());
            for (char c : text + t.title) {
                // Where char is signed, an accented letter such as 0xE9 would be negative and fail
                // the comparison with 0x20.
                const auto ch = static_cast<unsigned char>(c);
                ASSERT_TRUE(ch >= 0x20 && ch != 0x7F) << "seed " << seed;
            }
            EXPECT_LE(t.title.size(), help::kMaxLineBytes);
        }
    }
}

TEST(HelpFileLoad, WhatIsNoFile) {
    const testdrive::TempFolder folder("winhelp-load");
    const fs::path& dir = folder.Path();
    fs::create_directories(dir / "a-directory");
    // Opening a FIFO for reading normally waits until someone writes to it, so a Load that did not
    // turn it down first would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "a-fifo").c_str(), 0600), 0);
    for (const char* name : {"missing", "a-directory", "a-fifo"})
        EXPECT_FALSE(help::Load((dir / name).string())) << name;
}

// ---- The search on a drive C: in a temporary folder -----------------------------------

class DriveC : public ::testing::Test {
protected:
    void SetUp() override {
        win31::kernel::ResetDrives();
        win31::kernel::DriveCRoot();
        fs::create_directories(root / "KLW");
        // The current directory belongs to the whole process, so it is kept here for TearDown to
        // restore; later tests would otherwise start in this drive's folders.
        saved = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(saved);
        win31::kernel::ResetDrives();
    }
    // A name ending in '/' is made a directory.
    void Place(const std::string& rel) {
        // The slash matters for the case in which a directory bears the help file's name. Any
        // other name gets a minimal help file; SearchOrder looks only at where it lies, not at
        // what it says.
        if (rel.ends_with('/')) fs::create_directories(root / rel);
        else testworld::WriteFile(root / rel, "topic 1 One\n");
    }

    testdrive::TempDrive drive{"winhelp-drive", testdrive::TempDrive::Layout::LeftForFirstUse};
    // The root is taken from the drive, which therefore has to be declared first.
    fs::path root = drive.Root(), saved;
};

TEST_F(DriveC, SearchOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> placed;
        std::string asked;
        std::optional<std::string> found;  // relative to the drive's folder
        // Cases that name no directory of their own start in KLW, the folder SetUp makes.
        std::string cwd = "KLW";
    };
    const std::string cur = "KLW/klw.hlp", win = "WINDOWS/klw.hlp", sys = "WINDOWS/SYSTEM/klw.hlp";
    // Where several files are placed, the expected one shows which place wins. The cases that
    // expect nothing although a file lies in a searched directory show the reverse: a name with a
    // directory in it is looked up in that one spot and not searched for.
    const std::vector<Case> cases = {
        {"the current directory first", {cur, win, sys}, "klw.hlp", cur},
        {"then the Windows directory", {win, sys}, "klw.hlp", win},
        {"then the system directory", {sys}, "klw.hlp", sys},
        {"nowhere", {}, "klw.hlp", std::nullopt},
        {"names match without regard to case", {cur}, "KLW.HLP", cur},
        {"a directory of that name is no file", {"KLW/klw.hlp/", sys}, "klw.hlp", sys},
        {"a full path is taken as given",
         {"HELP/klw.hlp", cur},
         "C:\\HELP\\klw.hlp",
         "HELP/klw.hlp"},
        {"a full path is not searched", {cur, win}, "C:\\HELP\\klw.hlp", std::nullopt},
        {"a relative directory starts at the current one",
         {"KLW/SUB/klw.hlp", win},
         "SUB\\klw.hlp",
         "KLW/SUB/klw.hlp"},
        {"a relative directory is not searched", {win}, "SUB\\klw.hlp", std::nullopt},
        {"a leading backslash is the current drive's root",
         {"HELP/klw.hlp"},
         "\\HELP\\klw.hlp",
         "HELP/klw.hlp"},
        {"a drive without directory is the current directory", {cur}, "C:klw.hlp", cur},
        {"dot dot climbs to the parent", {win}, "..\\WINDOWS\\klw.hlp", win},
        {"an unknown drive", {cur}, "Q:\\klw.hlp", std::nullopt},
        {"an empty name", {cur}, "", std::nullopt},
        {"a current directory with no DOS form is skipped",
         {"has space/klw.hlp", win},
         "klw.hlp",
         win,
         "has space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : c.placed) Place(p);
        // Needed for the case with its own directory when nothing has been placed there; for a
        // folder that exists already it does nothing.
        fs::create_directories(root / c.cwd);
        fs::current_path(root / c.cwd);
        auto host = help::Locate(c.asked);
        // Compared first as found or not found. The paths are looked at only if both sides have
        // one, so neither empty value is read.
        EXPECT_EQ(host.has_value(), c.found.has_value()) << host.value_or("<none>");
        if (host && c.found) {
            // Asks whether both paths lead to the same file. The spelling may differ, as when
            // KLW.HLP is asked for and klw.hlp is on the disk.
            EXPECT_TRUE(fs::equivalent(*host, root / *c.found)) << *host;
        }
        // Steps out of the drive's folder, then removes what was placed, so that no file of this
        // case can be found by the next.
        fs::current_path(saved);
        for (const auto& p : c.placed) fs::remove_all(root / p);
    }
}

// ---- The program's data files ---------------------------------------------------------

std::string DataFile(const char* name) {
    return testworld::ReadFile(std::string(DATA_DIR) + "/" + name);
}

// Windows-1252 leaves five bytes without a character.
bool IsWindows1252(std::string_view bytes) {
    for (char b : bytes)
        if (const auto c = static_cast<unsigned char>(b);
            c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            return false;
    return true;
}

bool HasBareLineFeed(std::string_view bytes) {
    // Testing k == 0 first keeps the look at the byte before from reaching in front of the text.
    // In "a\r\nb\nc" the first line feed passes and the second is the bare one.
    for (size_t k = 0; k < bytes.size(); ++k)
        if (bytes[k] == '\n' && (k == 0 || bytes[k - 1] != '\r')) return true;
    return false;
}

TEST(DataFiles, WordFileHoldsTheKeysTheRingAsksFor) {
    const std::string words = DataFile("words.dat");
    for (int key = 0; key <= 31; ++key) {
        auto value = testworld::IniRaw(words, "French", std::to_string(key));
        ASSERT_TRUE(value) << key;
        EXPECT_FALSE(value->empty()) << key;
        // With the closing zero, 255 bytes just fill a buffer of 256, the size the profile test
        // below reads into.
        EXPECT_LE(value->size(), 255u) << key;
    }
    EXPECT_FALSE(testworld::IniRaw(words, "French", "01")) << "keys carry no leading zeros";
    EXPECT_TRUE(IsWindows1252(words));
    EXPECT_NE(words.find('\xE9'), std::string::npos) << "no e acute as the byte 0xE9";
    // In UTF-8 this letter is the two bytes C3 A9. Both are characters of Windows-1252 too, so the
    // check above cannot notice the wrong encoding and these two lines have to.
    EXPECT_EQ(words.find("\xC3\xA9"), std::string::npos) << "written as UTF-8";
    EXPECT_FALSE(HasBareLineFeed(words));
    EXPECT_TRUE(words.ends_with("\r\n"));
}

TEST(DataFiles, HelpFileHasBothTopicsAndNoProblems) {
    const std::string bytes = DataFile("klw.hlp");
    help::ParseResult r = help::Parse(bytes);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.file.title, "French Lumwick Help");
    // The numbers the window tests below ask for, so those tests depend on both topics being in
    // the file.
    for (uint32_t context : {256u, 257u}) {
        const help::Topic* t = r.file.Find(context);
        ASSERT_NE(t, nullptr) << context;
        EXPECT_FALSE(t->title.empty());
        EXPECT_GT(t->text.size(), 100u);
    }
    EXPECT_EQ(r.file.Find(257)->title, "About French Lumwick 1.1");
    EXPECT_TRUE(IsWindows1252(bytes));
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "written as UTF-8";
}

TEST(DataFiles, BuildCopiesThemUnchanged) {
    for (const char* name : {"words.dat", "klw.hlp"})
        EXPECT_EQ(testworld::ReadFile(std::string(DIST_DIR) + "/" + name), DataFile(name)) << name;
}

TEST_F(DriveC, WordFileReadsThroughTheProfileFunctions) {
    testworld::WriteFile(root / "KLW" / "words.dat", DataFile("words.dat"));
    char value[256];
    // The third argument is what comes back when the key is not found. This is why the check on
    // key 31 only asks that the value is not "none".
    GetPrivateProfileString("French", "0", "none", value, sizeof value, "C:\\KLW\\words.dat");
    EXPECT_STREQ(value, "la biblioth\xE8que - the library");
    GetPrivateProfileString("French", "31", "none", value, sizeof value, "C:\\KLW\\words.dat");
    EXPECT_STRNE(value, "none");
}

// ---- The help window, through the automation interface --------------------------------

std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

class HelpWindow : public ::testing::Test {
protected:
    // The shipped help file goes into the program's folder on the drive, where a bare klw.hlp is
    // found.
    void SetUp() override { world.Write("KLW/klw.hlp", DataFile("klw.hlp")); }

    // Runs this binary as a program whose command line is a list of WinHelp calls.
    testworld::RunResult Run(std::vector<std::string> calls, const std::string& script) {
        testworld::DriveWorld::Options o;
        // The variable makes main run WinMain in the new process instead of these tests, which
        // would start further copies.
        o.env = {{"WINHELP_TEST_PROGRAM", "1"}};
        o.args = std::move(calls);
        return world.Run(SelfExe(), script, o);
    }
    static const testjson::Value& TopWindow(const testworld::RunResult& r, size_t dump) {
        // Handed out when the script made fewer dumps than asked for, so the test fails on its
        // comparisons rather than by reading past the end. It is static because the caller gets a
        // reference.
        static const testjson::Value none;
        auto dumps = r.Of("dump");
        return dump < dumps.size() ? (*dumps[dump])["windows"][0] : none;
    }
    static size_t Windows(const testworld::RunResult& r, size_t dump) {
        auto dumps = r.Of("dump");
        // A missing dump gives the largest size_t and not 0, since several tests expect 0 windows
        // and would otherwise pass without a dump.
        return dump < dumps.size() ? (*dumps[dump])["windows"].a.size() : size_t(-1);
    }

    testworld::DriveWorld world;
};

TEST_F(HelpWindow, ShowsTheTopicOverTheMiddleOfTheDesktop) {
    auto r = Run({"klw.hlp", "257"}, "dump\n");
    // WinMain prints this once the call has returned; 1 is success.
    EXPECT_NE(r.errors.find("WinHelp 1"), std::string::npos) << r.errors;
    auto events = r.Of("help");
    ASSERT_EQ(events.size(), 1u) << r.transcript;
    EXPECT_EQ((*events[0])["file"].s, "klw.hlp");
    EXPECT_EQ((*events[0])["command"].num(), HELP_CONTEXT);
    EXPECT_EQ((*events[0])["data"].num(), 257);
    ASSERT_EQ(r.Of("caption").size(), 1u);
    EXPECT_EQ((*r.Of("caption")[0])["text"].s, "French Lumwick Help");

    ASSERT_EQ(Windows(r, 0), 1u) << r.transcript;
    const auto& w = TopWindow(r, 0);
    EXPECT_EQ(w["caption"].s, "French Lumwick Help");
    EXPECT_FALSE(w["minimized"].b);
    std::vector<int> rect;
    for (auto& v : w["rect"].a) rect.push_back(v.num());
    // Left, top, right, bottom: a window of 520 by 400 in the middle of a 640 by 480 desktop, with
    // 60 pixels free at each side and 40 above and below.
    EXPECT_EQ(rect, (std::vector<int>{60, 40, 580, 440}));
    const auto& controls = w["controls"].a;
    // Title, text, Close and the four buttons of the bar. A hidden scroll bar is not in the dump.
    ASSERT_EQ(controls.size(), 7u) << "the short topic shows no scroll bar";
    EXPECT_EQ(controls[0]["class"].s, "STATIC");
    EXPECT_EQ(controls[0]["text"].s, "About French Lumwick 1.1");
    EXPECT_EQ(controls[1]["class"].s, "STATIC");
    EXPECT_TRUE(controls[1]["text"].s.starts_with("French Lumwick shows you"))
        << controls[1]["text"].s;
    // The literal is split because e is a hex digit and would be read as part of the escape before
    // it. The dump is in UTF-8, so the single byte 0xE9 of the help file shows up here as two.
    EXPECT_NE(controls[1]["text"].s.find("Bonne journ\xC3\xA9"
                                         "e"),
              std::string::npos);
    EXPECT_EQ(controls[2]["class"].s, "BUTTON");
    EXPECT_EQ(controls[2]["text"].s, "Close");
    EXPECT_EQ(controls[2]["id"].num(), IDCANCEL);
    // The button bar: nothing to search, no history list, nothing to go back to yet.
    const std::pair<const char*, bool> bar[] = {
        {"&Contents", true}, {"&Search", false}, {"&Back", false}, {"&History", false}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(controls[3 + k]["class"].s, "BUTTON");
        EXPECT_EQ(controls[3 + k]["text"].s, bar[k].first);
        EXPECT_EQ(controls[3 + k]["enabled"].b, bar[k].second) << bar[k].first;
    }
    for (auto& c : controls) EXPECT_FALSE(c["focus"].b) << "the window itself keeps the focus";
}

TEST_F(HelpWindow, ClosesEveryWayAPersonCloses) {
    // "click 2" presses Close, whose id is IDCANCEL. Each way gets a fresh process, and the first
    // dump proves that there was a window to close.
    for (const char* how : {"key Esc", "click 2", "key Alt+F4", "syscommand close"}) {
        auto r = Run({"klw.hlp", "256"}, std::string("dump\n") + how + "\ndump\n");
        EXPECT_EQ(Windows(r, 0), 1u) << how << r.transcript;
        EXPECT_EQ(Windows(r, 1), 0u) << how << r.transcript;
        EXPECT_TRUE(r.Of("error").empty()) << how << r.transcript;
    }
}

TEST_F(HelpWindow, ASecondCallReusesTheWindow) {
    // Both calls are made before the message loop starts, so the first dump already shows the
    // outcome of the second: one window, with the later topic.
    auto r = Run({"klw.hlp", "257", "klw.hlp", "256"}, "dump\nkey Esc\ndump\n");
    ASSERT_EQ(Windows(r, 0), 1u) << r.transcript;
    EXPECT_EQ(TopWindow(r, 0)["controls"][0]["text"].s, "Ordering the registered version");
    EXPECT_EQ(r.Of("caption").size(), 1u) << "same file, same caption";
    EXPECT_EQ(Windows(r, 1), 0u);
}

TEST_F(HelpWindow, QuitClosesIt) {
    // quit takes no number after it. The help events are still counted as two, so the window is
    // gone because the second call closed it and not because the first never came.
    auto r = Run({"klw.hlp", "257", "quit"}, "dump\n");
    EXPECT_EQ(Windows(r, 0), 0u) << r.transcript;
    auto events = r.Of("help");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ((*events[1])["command"].num(), HELP_QUIT);
}

TEST_F(HelpWindow, MissingFileOrTopicIsToldInABox) {
    struct Case {
        std::vector<std::string> calls;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"nosuch.hlp", "257"}, "Cannot find the file nosuch.hlp."},
        {{"C:\\NOWHERE\\klw.hlp", "257"}, "Cannot find the file C:\\NOWHERE\\klw.hlp."},
        {{"klw.hlp", "258"}, "The topic 258 does not exist in klw.hlp."},
    };
    for (const auto& c : cases) {
        // The first dump catches the message box while it is up, "click 1" presses its OK button,
        // and the second dump shows that nothing follows it.
        auto r = Run(c.calls, "dump\nclick 1\ndump\n");
        auto boxes = r.Of("messagebox");
        ASSERT_EQ(boxes.size(), 1u) << c.text << r.transcript;
        EXPECT_EQ((*boxes[0])["caption"].s, "Help");
        EXPECT_EQ((*boxes[0])["text"].s, c.text);
        EXPECT_EQ(TopWindow(r, 0)["caption"].s, "Help");
        EXPECT_EQ(Windows(r, 1), 0u) << "the box went and no help window came";
        // The result is printed only after the box has been answered, because WinHelp does not
        // return before that.
        EXPECT_NE(r.errors.find("WinHelp 0"), std::string::npos) << r.errors;
    }
}

TEST_F(HelpWindow, AMissingTopicLeavesTheOpenWindowAsItWas) {
    // The click answers the box for the missing topic 258, and only then is the window dumped; it
    // must still show 257 from the first call.
    auto r = Run({"klw.hlp", "257", "klw.hlp", "258"}, "click 1\ndump\n");
    ASSERT_EQ(Windows(r, 0), 1u) << r.transcript;
    EXPECT_EQ(TopWindow(r, 0)["controls"][0]["text"].s, "About French Lumwick 1.1");
}

// The program's About button over its dialog, with the shipped data files.
TEST_F(HelpWindow, OverTheProgramsDialog) {
    world.Write("KLW/words.dat", DataFile("words.dat"));
    fs::copy_file(CTL3D_DLL, world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    // Starts the real program, not this binary, so the WinHelp call comes from its own About
    // button. Esc goes to the help window on top and must leave the dialog beneath it open.
    auto r = world.Run(KLW_EXE, "click " + std::to_string(IDC_ABOUT) + "\ndump\nkey Esc\ndump\n");
    ASSERT_EQ(Windows(r, 0), 2u) << r.transcript << r.errors;
    EXPECT_EQ(TopWindow(r, 0)["caption"].s, "French Lumwick Help");
    EXPECT_EQ(TopWindow(r, 0)["look"].s, "plain") << "the program's 3-D look is its own";
    // The last argument picks the window under the help window, the program's dialog.
    EXPECT_EQ(r.Control(0, IDC_WORDBOX, 1)["text"].s, "la fen\xC3\xAAtre - the window");
    ASSERT_EQ(Windows(r, 1), 1u) << r.transcript;
    EXPECT_EQ(TopWindow(r, 1)["caption"].s, "French Lumwick 1.1");
}

}  // namespace

// Run as a program: every "FILE CONTEXT" pair of the command line is a WinHelp call, and
// "quit" is HELP_QUIT; each result goes to standard error; then the message loop.
int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow) {
    (void)hInstance;
    (void)hPrevInstance;
    (void)nCmdShow;
    std::istringstream calls(lpszCmdLine);
    // Words are split at blanks, so a file name given here cannot contain one. "klw.hlp 257 quit"
    // is two rounds: a file with its number, then the word that stands alone.
    for (std::string file; calls >> file;) {
        BOOL result;
        if (file == "quit") {
            result = WinHelp(0, nullptr, HELP_QUIT, 0);
        } else {
            std::string context;
            calls >> context;
            // Each file name needs a number after it; stoul throws on an empty or non-numeric
            // word.
            result = WinHelp(0, file.c_str(), HELP_CONTEXT, DWORD(std::stoul(context)));
        }
        // Standard error is what the tests see as r.errors, where they look for "WinHelp 1" or
        // "WinHelp 0".
        std::fprintf(stderr, "WinHelp %d\n", result);
    }
    MSG msg;
    // Keeps the process and its help window alive while the script works on them. GetMessage
    // returns 0 for the quit message, whose wParam is the exit code.
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

int main(int argc, char** argv) {
    // Looked at before the test library sees the arguments, because in this mode they are WinHelp
    // calls and not test options.
    if (std::getenv("WINHELP_TEST_PROGRAM")) return win31::user::RunTask(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
