// The profile functions on real files in a drive C: of their own: reads, integers, writes
// that keep every other byte, broken files, and writers at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "kernel/kernel.h"
#include "private/profile_io.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;
using testdrive::WriteFile;
namespace kernel = win31::kernel;
using namespace std::string_literals;

// Gives the profile tests a fresh drive C: and drives the Windows profile calls against its
// WIN.INI. A test usually puts exact bytes into the file from the host side, calls the profile
// functions as a program would, and then compares the value returned, the file's bytes or the
// folder's names. The kernel's memory of drives and unsaved texts is shared by the whole process,
// so it is reset before and after each test.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::ResetDrives();
        root = kernel::DriveCRoot();
        winIni = root / "WINDOWS" / "WIN.INI";
    }
    void TearDown() override { kernel::ResetDrives(); }
    // The names are sorted because a directory is listed in no particular order. Comparing the
    // whole list, rather than looking for one name, also catches a temporary file left behind.
    std::vector<std::string> WindowsFolder() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(root / "WINDOWS"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay before temp, which is initialised from it.
    testdrive::TempDrive drive{"profile_tests", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp = drive.Temp(), root, winIni;
};

struct ReadCase {
    const char* name;
    // A std::string and not a char pointer, so that a case can hold a NUL byte in the middle of
    // the file.
    std::string file;
    const char* section;
    const char* key;
    const char* def;
    int size;
    std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reads : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, GiveTheValueOrTheDefaultCutToTheBuffer) {
    const ReadCase& c = GetParam();
    WriteFile(winIni, c.file);
    // Eight bytes more than the call is told about, all '#'. With size 4 the call may use bytes 0
    // to 3, and byte 4 must still be '#' afterwards.
    std::vector<char> buffer(size_t(c.size) + 8, '#');
    int n = GetProfileString(c.section, c.key, c.def, buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // The count leaves out the NUL and is that of the cut text: "abcdefgh" read into 4 bytes gives
    // "abc" and 3.
    EXPECT_EQ(n, int(c.expected.size()));
    EXPECT_EQ(buffer[size_t(c.size)], '#') << "wrote past the buffer";
}

// SectionGivenTwice shows the search going on: the first [a] has no k, the k of [b] does not
// count, and [A] gives 3. EmptyValueIsNoDefault keeps a key with nothing after '=' apart from a
// key that is absent. The s suffix on the NUL case keeps the text after the NUL, which a plain
// literal turned into a string would lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reads,
    ::testing::Values(
        ReadCase{"NamesInOtherCase", "[KLW]\r\nused=7\r\n", "klw", "USED", "d", 80, "7"},
        ReadCase{"BlanksAroundNamesAndValue", "[ KLW ]\r\n\t used  =  7 8 \t\r\n", "KLW", "used",
                 "d", 80, "  7 8 \t"},
        ReadCase{"MissingSection", "[KLW]\r\nused=7\r\n", "Other", "used", "dflt", 80, "dflt"},
        ReadCase{"MissingKey", "[KLW]\r\nused=7\r\n", "KLW", "startup", "dflt", 80, "dflt"},
        ReadCase{"NullDefault", "[KLW]\r\n", "KLW", "startup", nullptr, 80, ""},
        ReadCase{"EmptyValueIsNoDefault", "[KLW]\r\nused=\r\n", "KLW", "used", "d", 80, ""},
        ReadCase{"ValueCut", "[a]\r\nk=abcdefgh\r\n", "a", "k", "d", 4, "abc"},
        ReadCase{"ValueJustFits", "[a]\r\nk=abc\r\n", "a", "k", "d", 4, "abc"},
        ReadCase{"DefaultCut", "[a]\r\n", "a", "k", "defaultlong", 5, "defa"},
        ReadCase{"BufferOfOne", "[a]\r\nk=abc\r\n", "a", "k", "d", 1, ""},
        ReadCase{"LfFile", "[a]\nk=v\n", "a", "k", "d", 80, "v"},
        ReadCase{"LastLineWithoutEnd", "[a]\r\nk=v", "a", "k", "d", 80, "v"},
        ReadCase{"EqualsInValue", "[a]\r\nk=x=y\r\n", "a", "k", "d", 80, "x=y"},
        ReadCase{"FirstOfTwoKeys", "[a]\r\nk=1\r\nK=2\r\n", "a", "k", "d", 80, "1"},
        ReadCase{"SectionGivenTwice", "[a]\r\nx=1\r\n[b]\r\nk=2\r\n[A]\r\nk=3\r\n", "a", "k", "d",
                 80, "3"},
        ReadCase{"KeyBeforeAnySection", "k=v\r\n[a]\r\n", "a", "k", "d", 80, "d"},
        ReadCase{"CommentedKey", "[a]\r\n;k=v\r\n", "a", "k", "d", 80, "d"},
        ReadCase{"IndentedHeadWithComment", "  [a] ; note\r\nk=v\r\n", "a", "k", "d", 80, "v"},
        ReadCase{"BracketInsideAValueIsNoHead", "[a]\r\nx=[b]\r\nk=v\r\n", "b", "k", "d", 80, "d"},
        ReadCase{"HeadWithoutCloseIsNoHead", "[a]\r\n[oops\r\nk=v\r\n", "a", "k", "d", 80, "v"},
        ReadCase{"NulEndsTheValue", "[a]\r\nk=ab\0cd\r\n"s, "a", "k", "d", 80, "ab"},
        ReadCase{"EmptyFile", "", "a", "k", "d", 80, "d"}),
    [](const auto& p) { return std::string(p.param.name); });

// The scan for heads looks at many bytes at once and stops only at a '[' that may open the
// section: a head is found wherever it falls in those blocks, among heads that differ only
// after their first letter and brackets that open no head.
TEST_F(ProfileTest, HeadsAreFoundWhereverTheyFallAmongLookalikes) {
    // Lookalikes for KLW: a shorter name, a longer one, the right name inside a value, and a head
    // of another letter. The first three keys have values of their own, so a wrong match shows as
    // 1, 2 or 3 in place of 7.
    const std::string decoys = "[KL]\r\nused=1\r\n[kLWX]\r\nused=2\r\nx=[KLW]\r\n[S]\r\nused=3\r\n";
    for (const char* head : {"[KLW]", "[klw]", "[ KLW ]", "[\tKlw]"}) {
        // Each step moves the head on by one byte, so each of the four spellings is tried at 300
        // offsets in a row, across the edges of any block the scan reads at once.
        for (size_t pad = 0; pad < 300; ++pad) {
            SCOPED_TRACE(std::string(head) + " after " + std::to_string(pad));
            WriteFile(winIni, decoys + "x=" + std::string(pad, 'y') + "\r\n" + head +
                                  "\r\nused=7\r\n" + decoys);
            char value[8];
            GetProfileString("KLW", "used", "none", value, sizeof value);
            EXPECT_STREQ(value, "7");
        }
    }
    // Files that end inside or right after a head. The scan has to stop at the end of the text;
    // even the complete "[KLW]" has no key after it, so the default is given.
    for (const char* tail : {"[", "[K", "[KLW]", "[ "}) {
        WriteFile(winIni, decoys + tail);
        char value[8];
        GetProfileString("KLW", "used", "none", value, sizeof value);
        EXPECT_STREQ(value, "none") << tail;
    }
}

// Several keys read at once come out as each read alone would: through every head of the
// section in file order, the first line of a key winning, the value whole as it stands.
TEST_F(ProfileTest, SeveralKeysAtOnceReadAsEachAlone) {
    WriteFile(winIni,
              "[colors]\r\nWindow=1 2 3\r\n[other]\r\nMenu=no\r\n"
              "[ Colors ]\r\n menu = 4 5 6\r\nwindow=late\r\nText=\r\n");
    const std::string_view keys[] = {"Menu", "Window", "Missing", "Text", "window"};
    // An absent key is nullopt while a key with nothing after '=' is an empty string, a difference
    // GetProfileString cannot show. "Window" and "window" are two requests for one key and both
    // get its first line, "1 2 3".
    const std::optional<std::string> expected[] = {" 4 5 6", "1 2 3", std::nullopt, "", "1 2 3"};
    const auto values = kernel::ReadProfileValues("colors", keys);
    // Asserted before the loop, which indexes the values by the number of keys.
    ASSERT_EQ(values.size(), std::size(keys));
    for (size_t k = 0; k < std::size(keys); ++k) EXPECT_EQ(values[k], expected[k]) << keys[k];
}

TEST_F(ProfileTest, AMissingFileGivesTheDefault) {
    fs::remove(winIni);
    char buffer[16];
    EXPECT_EQ(GetProfileString("a", "k", "none", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "none");
    // A folder that does not exist and a drive that does not exist both count as a file without
    // the key: the default is copied and its length, 4, returned.
    EXPECT_EQ(GetPrivateProfileString("a", "k", "none", buffer, sizeof buffer, "C:\\NO\\SUCH.INI"),
              4);
    EXPECT_EQ(GetPrivateProfileString("a", "k", "none", buffer, sizeof buffer, "Q:\\BAD.INI"), 4);
    // A negative default comes back unchanged, since the result is a signed 16-bit number.
    EXPECT_EQ(GetPrivateProfileInt("a", "k", -3, "C:\\NO\\SUCH.INI"), -3);
    // Without a buffer nothing can be copied, so the count is 0 although a size of 10 was given.
    EXPECT_EQ(GetProfileString("a", "k", "none", nullptr, 10), 0);
}

struct IntCase {
    const char* name;
    const char* value;  // nullptr: no key
    int16_t expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class Ints : public ProfileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(Ints, ReadAs16BitSignedNumbers) {
    const IntCase& c = GetParam();
    WriteFile(winIni, c.value ? "[KLW]\r\nused=" + std::string(c.value) + "\r\n" : "[KLW]\r\n");
    // The default is 99 so that it cannot be mistaken for 0, which is the answer for a key that is
    // there but has no number at its start.
    EXPECT_EQ(GetProfileInt("KLW", "used", 99), c.expected);
}

// Large numbers keep their low 16 bits, read as signed: 70000 - 65536 = 4464, 1000000 - 15 * 65536
// = 16960, and 32768 becomes -32768. Reading stops at the first character that is no digit, so
// "12abc" is 12; a minus must stand right before its digits, and a plus is not taken as a sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ints,
    ::testing::Values(
        IntCase{"Plain", "7", 7}, IntCase{"Negative", "-5", -5},
        IntCase{"BlanksAround", "  42  ", 42}, IntCase{"TabAndBlankBefore", "\t -3", -3},
        IntCase{"DigitsThenLetters", "12abc", 12}, IntCase{"LettersOnly", "abc", 0},
        IntCase{"Empty", "", 0}, IntCase{"SignOnly", "-", 0},
        IntCase{"PlusSignIsNoNumber", "+5", 0}, IntCase{"BlankAfterSign", "- 5", 0},
        IntCase{"LeadingZeros", "007", 7}, IntCase{"Largest", "32767", 32767},
        IntCase{"OneMoreWrapsToSmallest", "32768", -32768},
        IntCase{"AllOnesIsMinusOne", "65535", -1}, IntCase{"Wraps65536ToZero", "65536", 0},
        IntCase{"WrapsPast65536", "70000", 4464},
        IntCase{"BelowSmallestWrapsToLargest", "-32769", 32767},
        IntCase{"AMillionWraps", "1000000", 16960}, IntCase{"NoKeyGivesTheDefault", nullptr, 99}),
    [](const auto& p) { return std::string(p.param.name); });

// Builds the large case below, where 3000 copies of a text with two sections leave 3000 separate
// pieces to keep once the sections named a are gone.
std::string Repeated(std::string_view text, size_t times) {
    std::string out;
    for (size_t n = 0; n < times; ++n) out.append(text);
    return out;
}

// Both texts are whole files, compared byte for byte. A null value stands for deleting the key,
// and a null key for deleting the section.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writes : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, ChangeOnlyTheirLine) {
    const WriteCase& c = GetParam();
    WriteFile(winIni, c.before);
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value));
    EXPECT_EQ(ReadFile(winIni), c.after);
    // A deletion leaves nothing to read back, so the value is read again only when one was
    // written.
    if (c.key && c.value) {
        char buffer[80];
        GetProfileString(c.section, c.key, "(none)", buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.value);
    }
}

// A change replaces what follows '=' and nothing before it: "x = 1 ; c" set to 2 becomes "x =2",
// since "; c" was part of the value. New lines take the line end the file uses. A new key goes
// after the section's last key, ahead of the blank line and the comment leading to the next
// section. A new section gets a blank line before it, unless one is there or the last line had no
// proper end. Deleting a section takes each head of that name with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Writes,
    ::testing::Values(
        WriteCase{"ChangeAValue", "[windows]\r\nrun=\r\n[KLW]\r\nused=7\r\nstartup=1\r\n", "KLW",
                  "used", "8", "[windows]\r\nrun=\r\n[KLW]\r\nused=8\r\nstartup=1\r\n"},
        WriteCase{"NamesKeepTheirCase", "[klw]\r\nUSED=7\r\n", "KLW", "used", "8",
                  "[klw]\r\nUSED=8\r\n"},
        WriteCase{"BlanksBeforeTheValueGo", "[a]\r\nx = 1 ; c\r\n", "a", "x", "2",
                  "[a]\r\nx =2\r\n"},
        WriteCase{"ValueKeepsItsLeadingSpace", "[a]\r\nx=1\r\n", "a", "x", " two",
                  "[a]\r\nx= two\r\n"},
        WriteCase{"AddAKeyAfterTheLastKey", "[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n", "a",
                  "k", "v", "[a]\r\nx=1\r\nk=v\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
        WriteCase{"AddAKeyToASectionWithoutKeys", "[a]\r\n; note\r\n[b]\r\n", "a", "k", "v",
                  "[a]\r\nk=v\r\n; note\r\n[b]\r\n"},
        WriteCase{"AddASection", "[a]\r\nx=1\r\n", "KLW", "used", "2",
                  "[a]\r\nx=1\r\n\r\n[KLW]\r\nused=2\r\n"},
        WriteCase{"AddASectionAfterABlankLine", "[a]\r\nx=1\r\n\r\n", "b", "k", "v",
                  "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
        WriteCase{"AddToAnEmptyFile", "", "b", "k", "v", "[b]\r\nk=v\r\n"},
        WriteCase{"LfFileAddsLfLines", "[a]\nx=1\n", "a", "k", "v", "[a]\nx=1\nk=v\n"},
        WriteCase{"LfFileAddsLfSection", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
        WriteCase{"LastLineWithoutEndChanged", "[a]\r\nx=1", "a", "x", "2", "[a]\r\nx=2"},
        WriteCase{"LastLineWithoutEndGetsAKeyAfter", "[a]\r\nx=1", "a", "k", "v",
                  "[a]\r\nx=1\r\nk=v"},
        WriteCase{"LastLineWithoutEndGetsASectionAfter", "[a]\r\nx=1", "b", "k", "v",
                  "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        WriteCase{"HeadAtTheEndGetsItsKey", "[a]", "a", "k", "v", "[a]\r\nk=v"},
        WriteCase{"CutCrLfIsCompleted", "[a]\r\nx=1\r", "b", "k", "v",
                  "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        WriteCase{"CommentsAndBlankLinesStay", "; top\r\n\r\n[a]\r\n; about x\r\nx=1\r\n\r\n;end",
                  "a", "x", "2", "; top\r\n\r\n[a]\r\n; about x\r\nx=2\r\n\r\n;end"},
        WriteCase{"SecondHeadOfTheName", "[a]\r\nx=1\r\n[b]\r\n[A]\r\nk=3\r\n", "a", "k", "4",
                  "[a]\r\nx=1\r\n[b]\r\n[A]\r\nk=4\r\n"},
        WriteCase{"JunkStays", "\x01\x02junk\0\xff\r\n[a]\r\nx=1\r\n"s, "a", "x", "2",
                  "\x01\x02junk\0\xff\r\n[a]\r\nx=2\r\n"s},
        WriteCase{"NullValueDeletesTheKey", "[a]\r\nx=1\r\ny=2\r\n", "a", "X", nullptr,
                  "[a]\r\ny=2\r\n"},
        WriteCase{"NullKeyDeletesTheSection", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n[A]\r\nz=3\r\n", "a",
                  nullptr, nullptr, "[b]\r\ny=2\r\n"},
        // More runs of the old file to write than one writev takes.
        WriteCase{"NullKeyDeletesThousandsOfHeads", Repeated("[a]\r\nx=1\r\n[b]\r\ny=2\r\n", 3000),
                  "a", nullptr, nullptr, Repeated("[b]\r\ny=2\r\n", 3000)}),
    [](const auto& p) { return std::string(p.param.name); });

// The text as the program relies on it: values exactly as they stand, names matched
// loosely, a byte-order mark that names nothing, and every kind of line end read and kept.
struct TextCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* write;       // nullptr: only read
    std::string read;        // what a read gives afterwards
    std::string after = {};  // the file after the write; read-only cases leave it out
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Text : public ProfileTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Text, ReadsAndWritesAsTheFileStands) {
    const TextCase& c = GetParam();
    WriteFile(winIni, c.before);
    // A null write makes the case a pure read, and the last check then wants the file as it was
    // before.
    if (c.write) {
        EXPECT_TRUE(WriteProfileString(c.section, c.key, c.write));
    }
    char buffer[80];
    GetProfileString(c.section, c.key, "(none)", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.read);
    EXPECT_EQ(ReadFile(winIni), c.write ? c.after : c.before);
}

// The case of an empty LF line shows why a new line's end depends on what follows. In
// "[a]\rk=1\r\n\n" the line j=v goes before the last "\n". Ended by a bare "\r", it would join
// that "\n" into one line end and the empty line would be lost, so it ends in "\r\n" instead. A
// byte-order mark is skipped when names are matched but stays the first thing in the file, even
// when a section is added to a file holding nothing else.
INSTANTIATE_TEST_SUITE_P(
    Cases, Text,
    ::testing::Values(
        TextCase{"ValueKeepsItsBlanks", "[French]\r\n6=   le pain   \r\n", "French", "6", nullptr,
                 "   le pain   "},
        TextCase{"ValueKeepsItsTabs", "[a]\r\nk=\t x \t\r\n", "a", "k", nullptr, "\t x \t"},
        TextCase{"BlankValue", "[a]\r\nk= \r\n", "a", "k", nullptr, " "},
        TextCase{"NamesMatchWithBlanksAroundAndInOtherCase", " \t[ Windows ]\r\n  RUN\t= x\r\n",
                 "windows", "run", nullptr, " x"},
        TextCase{"ByteOrderMarkBelongsToNoName", "\xEF\xBB\xBF[windows]\r\nrun=C:\\A.EXE\r\n",
                 "windows", "run", nullptr, "C:\\A.EXE"},
        TextCase{"ByteOrderMarkStaysOnAWrite", "\xEF\xBB\xBF[windows]\r\nrun=\r\n", "windows",
                 "run", "x", "x", "\xEF\xBB\xBF[windows]\r\nrun=x\r\n"},
        TextCase{"ByteOrderMarkAloneGetsASectionAfterIt", "\xEF\xBB\xBF", "a", "k", "v", "v",
                 "\xEF\xBB\xBF[a]\r\nk=v\r\n"},
        TextCase{"CrAloneEndsALine", "[a]\rk=v\rj=w\r", "a", "j", nullptr, "w"},
        TextCase{"LfAloneEndsALine", "[a]\nk=v\nj=w\n", "a", "j", nullptr, "w"},
        TextCase{"LoneCrInsideACrLfFileEndsALine", "[a]\r\nk=v\rj=w\r\n", "a", "k", nullptr, "v"},
        TextCase{"LineAfterALoneCrInsideALfFile", "[a]\nk=v\rj=w\n", "a", "j", nullptr, "w"},
        TextCase{"HeadEndedByALoneCr", "[x]\r\nk=1\r\n[a]\rk=2\r\n", "a", "k", nullptr, "2"},
        TextCase{"CrFileChangesItsLine", "[a]\rk=1\rj=2\r", "a", "k", "9", "9", "[a]\rk=9\rj=2\r"},
        TextCase{"CrFileGetsACrKeyLine", "[a]\rk=1\r[b]\rx=2\r", "a", "j", "v", "v",
                 "[a]\rk=1\rj=v\r[b]\rx=2\r"},
        TextCase{"CrFileGetsACrSection", "[a]\rk=1\r", "b", "j", "v", "v",
                 "[a]\rk=1\r\r[b]\rj=v\r"},
        TextCase{"CrFileWithoutALastLineEnd", "[a]\rk=1", "a", "j", "v", "v", "[a]\rk=1\rj=v"},
        TextCase{"NewCrLineBeforeAnEmptyLfLineKeepsIt", "[a]\rk=1\r\n\n", "a", "j", "v", "v",
                 "[a]\rk=1\r\nj=v\r\n\n"},
        TextCase{"LfFileAfterALoneCrGetsASection", "[a]\nk=1\r", "b", "j", "v", "v",
                 "[a]\nk=1\r[b]\nj=v\n"},
        TextCase{"ValueWithBlanksReadsBackAsWritten",
                 "[windows]\r\nrun=C:\\KLW\\klw.exe TWO.EXE\r\n", "windows", "run", " two.exe",
                 " two.exe", "[windows]\r\nrun= two.exe\r\n"},
        TextCase{"BlankAddedWithItsKey", "[windows]\r\nload=\r\n", "windows", "run", " ", " ",
                 "[windows]\r\nload=\r\nrun= \r\n"},
        TextCase{"SameValueWithOtherBlanksIsAChange", "[a]\r\nk=v\r\n", "a", "k", "v ", "v ",
                 "[a]\r\nk=v \r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// There is no field for the file afterwards, because a refused write must leave the bytes it
// found.
struct RefusedWrite {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

void PrintTo(const RefusedWrite& c, std::ostream* os) { *os << c.name; }

class RefusedWrites : public ProfileTest, public ::testing::WithParamInterface<RefusedWrite> {};

// A name or value that would make lines of its own is refused, and the file is left as it was.
TEST_P(RefusedWrites, LeaveTheFileAlone) {
    const std::string before = "[a]\r\nx=1\r\n";
    WriteFile(winIni, before);
    const RefusedWrite& c = GetParam();
    EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value));
    EXPECT_EQ(ReadFile(winIni), before);
}

// Written out, the key "k=v" with value 1 would give "k=v=1", which reads back as key k with the
// value "v=1". The name "a]" would close its head early. A key starting with a blank and ';' is
// refused too, since the blank does not stop the line from being a comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrites,
    ::testing::Values(RefusedWrite{"ValueWithASectionOfItsOwn", "a", "x", "1\r\n[evil]\r\nk=v"},
                      RefusedWrite{"ValueEndingInALineFeed", "a", "x", "1\n"},
                      RefusedWrite{"KeyWithAnEqualsSign", "a", "k=v", "1"},
                      RefusedWrite{"KeyLikeASectionHead", "a", "[b]", "1"},
                      RefusedWrite{"KeyStartingAComment", "a", " ;k", "1"},
                      RefusedWrite{"SectionWithALineBreak", "a\r\n[b", "k", "1"},
                      RefusedWrite{"SectionWithAClosingBracket", "a]", "k", "1"},
                      RefusedWrite{"NoSection", nullptr, "k", "1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProfileTest, WritingTheStoredValueTouchesNothing) {
    WriteFile(winIni, "[KLW]\r\nused=8\r\n");
    struct stat before {};
    ASSERT_EQ(stat(winIni.c_str(), &before), 0);
    // The names differ in case from the file's, but the value is the one stored, so there is
    // nothing to change and the call still succeeds.
    EXPECT_TRUE(WriteProfileString("klw", "USED", "8"));
    EXPECT_TRUE(WriteProfileString("KLW", "gone", nullptr));  // deleting what is absent
    // Deleting a section that is not there counts as done, the same as deleting an absent key.
    EXPECT_TRUE(WriteProfileString("Nowhere", nullptr, nullptr));
    struct stat after {};
    ASSERT_EQ(stat(winIni.c_str(), &after), 0);
    // A write puts a new file in place of the old one, which would show as another inode number.
    // The times are compared down to the nanosecond to catch a rewrite in place as well.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ProfileTest, AWriteIsReadBackAndKeepsTheFilesMode) {
    WriteFile(winIni, "[KLW]\r\nused=1\r\n");
    // Not the 0644 a new WIN.INI gets, so a replacement made with the default mode would be
    // noticed.
    chmod(winIni.c_str(), 0640);
    // Written three times, because each write replaces the file and has to hand the mode on to the
    // next one.
    for (int n = 2; n < 5; ++n) {
        ASSERT_TRUE(WriteProfileString("KLW", "used", std::to_string(n).c_str()));
        EXPECT_EQ(GetProfileInt("KLW", "used", 0), n);
    }
    struct stat info {};
    ASSERT_EQ(stat(winIni.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, AStaleTemporaryFileIsRemovedByTheNextWrite) {
    // Two temporaries of the kind an interrupted write leaves, one partly filled and one empty.
    // Both must go, whatever they hold.
    WriteFile(root / "WINDOWS" / ".WIN.INI.0000dead.tmp", "half a file");
    WriteFile(root / "WINDOWS" / ".WIN.INI.00000001.tmp", "");
    EXPECT_TRUE(WriteProfileString("KLW", "used", "3"));
    // The lock file is meant to stay after a write; just the names ending in ".tmp" are cleared
    // away.
    EXPECT_EQ(WindowsFolder(), (std::vector<std::string>{"SYSTEM", "WIN.INI", "WIN.INI.lck"}));
}

TEST_F(ProfileTest, PrivateProfilesAreNamedByDosPaths) {
    WriteFile(root / "KLW" / "words.dat", "[French]\r\n2=deux\r\n3=trois\r\n");
    char buffer[64];
    EXPECT_EQ(
        GetPrivateProfileString("french", "3", "?", buffer, sizeof buffer, "C:\\KLW\\WORDS.DAT"),
        5);
    EXPECT_STREQ(buffer, "trois");
    // The C++ literal stands for a path with doubled backslashes, as a program gets by adding
    // "\words.dat" to a folder that already ends in one. It names the same file.
    EXPECT_EQ(GetPrivateProfileString("French", "2", "?", buffer, sizeof buffer,
                                      "C:\\\\KLW\\\\words.dat"),
              4);
    // The value is "deux", so the key exists but holds no number: 0 is returned and not the
    // default 5.
    EXPECT_EQ(GetPrivateProfileInt("French", "2", 5, "C:\\KLW\\words.dat"), 0);

    // A bare name lies in the Windows directory; a new file takes the case it is given.
    EXPECT_TRUE(WritePrivateProfileString("Opt", "Size", "12", "Klw.Ini"));
    EXPECT_EQ(ReadFile(root / "WINDOWS" / "Klw.Ini"), "[Opt]\r\nSize=12\r\n");
    // The file made as "Klw.Ini" is found again under other spellings, by its bare name and by its
    // full path, so no second file appears beside it.
    EXPECT_EQ(GetPrivateProfileInt("opt", "size", 0, "KLW.INI"), 12);
    EXPECT_EQ(GetPrivateProfileInt("opt", "size", 0, "C:\\WINDOWS\\klw.ini"), 12);

    // A missing folder is not made for a private profile; the write fails, and the check below
    // confirms that no NO folder came into being. A device name is refused in the same way.
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", "C:\\NO\\SUCH\\X.INI"));
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", "C:\\NUL"));
    EXPECT_FALSE(fs::exists(root / "NO"));
}

TEST_F(ProfileTest, ANullKeyListsTheKeysOfTheSection) {
    WriteFile(winIni, "[a]\r\none=1\r\n;not=this\r\ntwo=2\r\n[b]\r\nx=1\r\n");
    char buffer[32];
    // Filled with '#' so that the ending NULs compared below must have been written by the call.
    std::memset(buffer, '#', sizeof buffer);
    // "one", a NUL, "two" and a NUL make 8; the second NUL that ends the list is not counted. The
    // commented line is not a key and is left out.
    EXPECT_EQ(GetProfileString("A", nullptr, "d", buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 9), "one\0two\0\0"s);
    std::memset(buffer, '#', sizeof buffer);
    // Six bytes less the two ending NULs leave 4, which "one" and its own NUL fill. Nothing of
    // "two" fits, and the count is the size minus 2.
    EXPECT_EQ(GetProfileString("a", nullptr, "d", buffer, 6), 4);
    EXPECT_EQ(std::string(buffer, 6), "one\0\0\0"s);  // cut, and still two NULs
    // With no such section the default is given as for a single key, here "d" with a count of 1.
    EXPECT_EQ(GetProfileString("c", nullptr, "d", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "d");
}

struct BrokenFile {
    const char* name;
    const char* file;  // in tests/data
    const char* section;
    const char* key;
    const char* expected;
};

void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.name; }

class BrokenFiles : public ProfileTest, public ::testing::WithParamInterface<BrokenFile> {};

// Badly formed files read without harm, and a write keeps every byte they had.
TEST_P(BrokenFiles, ReadAndWriteWithoutHarm) {
    const BrokenFile& c = GetParam();
    const std::string original = ReadFile(fs::path(KERNEL_TEST_DATA) / c.file);
    // An empty original would make the prefix comparison below succeed without showing anything.
    ASSERT_FALSE(original.empty()) << c.file;
    WriteFile(winIni, original);
    char buffer[64];
    GetProfileString(c.section, c.key, "(default)", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
    // A section no file here is expected to have, so the write adds to the end and the old bytes
    // can be compared as the beginning of the new file.
    ASSERT_TRUE(WriteProfileString("Added", "key", "value"));
    const std::string after = ReadFile(winIni);
    EXPECT_EQ(after.substr(0, original.size()), original);
    GetProfileString("added", "KEY", "(default)", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "value");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFiles,
    ::testing::Values(
        BrokenFile{"NulBytesUsed", "profile-nul-bytes.ini", "KLW", "used", "5"},
        BrokenFile{"NulBytesStartup", "profile-nul-bytes.ini", "KLW", "startup", "1"},
        BrokenFile{"NoSections", "profile-no-sections.ini", "KLW", "used", "(default)"},
        BrokenFile{"BinaryJunk", "profile-binary-junk.ini", "KLW", "used", "9"},
        BrokenFile{"UnclosedHead", "profile-unclosed-head.ini", "KLW", "used", "4"},
        BrokenFile{"CrOnlyLineEnds", "profile-cr-only-line-ends.ini", "KLW", "used", "3"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProfileTest, LinesOfMegabytesAreReadWhole) {
    const std::string huge(4u << 20, 'y');
    // One value of 4 MiB, then a line of the same length that starts like a head but has no
    // closing bracket, and last a line without an end. The sections and keys after the long lines
    // must still be found.
    WriteFile(winIni, "[a]\r\nx=" + huge + "\r\nk=v\r\n[" + huge + "\r\n[b]\r\nk=w");
    char buffer[256];
    // The buffer of 256 takes 255 characters and the NUL, although the value has 4,194,304.
    EXPECT_EQ(GetProfileString("a", "x", "d", buffer, sizeof buffer), 255);
    EXPECT_EQ(std::string(buffer), huge.substr(0, 255));
    GetProfileString("a", "k", "d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "v");
    GetProfileString("b", "k", "d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "w");
    EXPECT_TRUE(WriteProfileString("b", "k", "z"));
    GetProfileString("b", "k", "d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "z");
}

// Reads open drive C: paths in one step where they can; links are judged as DosToHost
// judges them all the same.
// Only a relative link that stays inside is followed; an absolute one is refused even where
// it points inside, since the drive may be moved or entered by another path.
TEST_F(ProfileTest, ReadsFollowLinksOnlyWithinTheDrive) {
    WriteFile(temp / "outside.ini", "[a]\r\nk=secret\r\n");
    WriteFile(root / "KLW" / "inside.ini", "[a]\r\nk=inside\r\n");
    fs::create_symlink(temp / "outside.ini", root / "WINDOWS" / "OUT.INI");
    // Seen from WINDOWS, the first ".." is the drive's root and the second the folder above it, so
    // this relative link leaves the drive while the one for IN.INI comes back down into KLW.
    fs::create_symlink("../../outside.ini", root / "WINDOWS" / "UP.INI");
    fs::create_symlink(temp, root / "OUTDIR");
    fs::create_symlink("../KLW/inside.ini", root / "WINDOWS" / "IN.INI");
    fs::create_symlink(root / "KLW" / "inside.ini", root / "WINDOWS" / "ABS.INI");
    // The default "d" stands for a refused link and "secret" would show that one was followed out.
    // UP.INI is given as a bare name, so names looked up in the Windows directory are judged as
    // well; OUTDIR has its link in the middle of the path.
    const std::pair<const char*, const char*> cases[] = {{"C:\\WINDOWS\\OUT.INI", "d"},
                                                         {"UP.INI", "d"},
                                                         {"C:\\OUTDIR\\outside.ini", "d"},
                                                         {"C:\\WINDOWS\\IN.INI", "inside"},
                                                         {"C:\\WINDOWS\\ABS.INI", "d"}};
    for (auto [file, expected] : cases) {
        char buffer[16];
        GetPrivateProfileString("a", "k", "d", buffer, sizeof buffer, file);
        EXPECT_STREQ(buffer, expected) << file;
    }
}

TEST_F(ProfileTest, OnlyRegularFilesAreRead) {
    char buffer[16];
    // Reading this device gives zeros without end, so a reader that did not check the file type
    // first would never return.
    GetPrivateProfileString("a", "k", "d", buffer, sizeof buffer, "Z:\\dev\\zero");
    EXPECT_STREQ(buffer, "d");
    GetPrivateProfileString("a", "k", "d", buffer, sizeof buffer, "C:\\WINDOWS");
    EXPECT_STREQ(buffer, "d");
}

// Eight programs write their own keys at once, between other programs' sections and into a
// section of their own; a parent that reads afterwards sees every last value, and nothing
// else moved.
TEST_F(ProfileTest, WritersAtOnceLoseNothing) {
    std::string head = "; the user's own notes\r\n[windows]\r\nload=\r\nrun=A.EXE B.EXE\r\n\r\n";
    std::string shared = "[Shared]\r\nfirst=1\r\n";
    std::string tail = "\r\n[intl]\r\nsCountry=France\r\niCountry=33\r\n\r\n";
    WriteFile(winIni, head + shared + tail);
    constexpr int kWriters = 8, kWrites = 200;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // Separate processes and not threads, because programs that share WIN.INI share no memory:
        // what keeps their writes apart has to work through the file system.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            std::string key = "writer" + std::to_string(w), own = "Writer" + std::to_string(w);
            for (int n = 0; n < kWrites; ++n) {
                std::string value = std::to_string(n);
                // The call stands before "&& ok", so it is still made after an earlier one failed.
                // Even n goes to the shared section and odd n to the writer's own, so both keep
                // changing between the other writers' changes.
                ok = WriteProfileString(n % 2 ? own.c_str() : "Shared", key.c_str(),
                                        value.c_str()) &&
                     ok;
            }
            // Leaves without the exit handlers and buffered output copied from the parent, which
            // would otherwise run or be written once more in each child.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string ini = ReadFile(winIni);
    // The new keys go after "first=1", so the text up to there must still be the beginning of the
    // file.
    EXPECT_EQ(ini.substr(0, head.size() + shared.size()), head + shared);
    // The tail starts with a blank line. The added "\r\n" is the end of the line before it, so
    // this also checks that the last key put into Shared did not use up that blank line.
    EXPECT_NE(ini.find("\r\n" + tail), std::string::npos) << ini;
    for (int w = 0; w < kWriters; ++w) {
        std::string key = "writer" + std::to_string(w), own = "Writer" + std::to_string(w);
        // The writes run from n = 0 to 199. The last even one is 198, which is kWrites - 2, and
        // the last odd one is 199, which is kWrites - 1. A smaller number would mean that a later
        // write was overwritten by another process's older text.
        EXPECT_EQ(GetProfileInt("Shared", key.c_str(), -1), kWrites - 2) << key;
        EXPECT_EQ(GetProfileInt(own.c_str(), key.c_str(), -1), kWrites - 1) << own;
    }
    EXPECT_EQ(WindowsFolder(), (std::vector<std::string>{"SYSTEM", "WIN.INI", "WIN.INI.lck"}));
}

}  // namespace

// Writes that cannot reach the disk: each keeps the file's text in memory for the run, reads
// it back, says so once on stderr, and touches nothing outside the drive.
struct UnsavedCase {
    const char* name;
    // Makes the drive unable to take a write, after the outside file is in place and before the
    // first profile call. It is a plain function pointer, so the lambdas capture nothing and get
    // both paths as arguments.
    void (*spoil)(const fs::path& root, const fs::path& outside);
};

void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << c.name; }

class Unsaved : public ProfileTest, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(Unsaved, WritesAreReadBackForTheRestOfTheRun) {
    const fs::path outside = temp / "outside";
    WriteFile(outside / "WIN.INI", "[KLW]\r\nused=40\r\n");
    GetParam().spoil(root, outside);
    const std::string before = ReadFile(outside / "WIN.INI");
    // The names are counted as well as the text compared, since a lock or temporary file made
    // through a link would leave WIN.INI itself unchanged.
    const auto outsideNames = std::distance(fs::directory_iterator(outside),
                                            fs::directory_iterator());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteProfileString("KLW", "used", "7"));
    char buffer[32];
    GetProfileString("KLW", "used", "none", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "7");
    // The second write starts from the text in memory, not from the disk, so both keys can be read
    // back after it. It fails in the same way but must not print a second message.
    EXPECT_FALSE(WriteProfileString("KLW", "startup", "1"));
    EXPECT_EQ(GetProfileInt("KLW", "startup", 5), 1);
    GetProfileString("klw", "USED", "none", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "7");
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string line = ": cannot save C:\\WINDOWS\\WIN.INI (";
    ASSERT_NE(errors.find(line), std::string::npos) << errors;
    // The second search begins one character after the first hit, so it finds the message again
    // only if it was printed twice.
    EXPECT_EQ(errors.find(line, errors.find(line) + 1), std::string::npos) << "said twice:\n"
                                                                           << errors;
    EXPECT_NE(errors.find("changes last only until the program ends"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(outside / "WIN.INI"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()),
              outsideNames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unsaved,
    ::testing::Values(
        UnsavedCase{"WinIniIsAFifo",
                    [](const fs::path& root, const fs::path&) {
                        fs::remove(root / "WINDOWS" / "WIN.INI");
                        // Opening a FIFO for reading normally waits for a writer. None comes here,
                        // so a kernel that opened it carelessly would hang the test instead of
                        // failing it.
                        ASSERT_EQ(::mkfifo((root / "WINDOWS" / "WIN.INI").c_str(), 0644), 0);
                    }},
        UnsavedCase{"WinIniIsAFolder",
                    [](const fs::path& root, const fs::path&) {
                        fs::remove(root / "WINDOWS" / "WIN.INI");
                        fs::create_directory(root / "WINDOWS" / "WIN.INI");
                    }},
        UnsavedCase{"WinIniLinksOut",
                    [](const fs::path& root, const fs::path& outside) {
                        fs::remove(root / "WINDOWS" / "WIN.INI");
                        fs::create_symlink(outside / "WIN.INI", root / "WINDOWS" / "WIN.INI");
                    }},
        UnsavedCase{"WindowsFolderLinksOut",
                    [](const fs::path& root, const fs::path& outside) {
                        fs::remove_all(root / "WINDOWS");
                        // Here the link is the folder and not the file, so the lock and the
                        // temporary would land outside as well if it were followed.
                        fs::create_directory_symlink(outside, root / "WINDOWS");
                    }},
        UnsavedCase{"LockIsALinkOut",
                    [](const fs::path& root, const fs::path& outside) {
                        // There may be no lock file yet, which is fine: fs::remove returns false
                        // for a missing name and does not throw.
                        fs::remove(root / "WINDOWS" / "WIN.INI.lck");
                        // The lock is a link to the outside WIN.INI, so a kernel that followed it
                        // would open a file beyond the drive even though the drive's own WIN.INI
                        // is sound.
                        fs::create_symlink(outside / "WIN.INI", root / "WINDOWS" / "WIN.INI.lck");
                    }}),
    [](const auto& p) { return std::string(p.param.name); });

// A full disk, as a file size limit makes one: the write fails as it is made.
TEST_F(ProfileTest, AFullDiskKeepsTheWriteInMemory) {
    WriteFile(winIni, "[KLW]\r\nused=3\r\n");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error the kernel can deal with.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The old file has 15 bytes and fits under the limit, the new text does not. Only the soft
    // limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are back, so that
    // a failure message is not itself cut short by the limit.
    BOOL written = WriteProfileString("KLW", "word", "a value far longer than the disk can hold");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    char buffer[64];
    GetProfileString("KLW", "word", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a value far longer than the disk can hold");
    EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=3\r\n");
    // The half-written temporary must be gone again, leaving the same three names as after a good
    // write.
    EXPECT_EQ(WindowsFolder(), (std::vector<std::string>{"SYSTEM", "WIN.INI", "WIN.INI.lck"}));
}

// A lock left by root, read-only to everyone else, still takes the writer's flock.
TEST_F(ProfileTest, AReadOnlyLockStillLocks) {
    WriteFile(root / "WINDOWS" / "WIN.INI.lck", "");
    // With this mode the lock cannot be opened for writing by an ordinary user. flock does not
    // need that: it also works on a descriptor opened for reading.
    ASSERT_EQ(::chmod((root / "WINDOWS" / "WIN.INI.lck").c_str(), 0444), 0);
    EXPECT_TRUE(WriteProfileString("KLW", "used", "9"));
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 9);
}

namespace {

// Reads as a slow disk or a network file system may give them: a few bytes at a time, or
// some bytes and then an error.
std::atomic<int> readsMade{0};

// A short read is no error and no end of file, so the reader has to go on until it gets 0. The 35
// bytes of the test's file come in five reads, and a sixth gives 0.
ssize_t SevenBytesAtATime(int fd, void* buffer, size_t size) {
    return ::read(fd, buffer, std::min<size_t>(size, 7));
}

ssize_t FailsAfterTenBytes(int fd, void* buffer, size_t size) {
    // The first call gives the ten bytes "[windows]\r" and each later one fails. The count runs on
    // over separate readings of the file, so a second attempt fails at once and gets no further.
    if (readsMade++ == 0) return ::read(fd, buffer, std::min<size_t>(size, 10));
    errno = EIO;
    return -1;
}

struct ReadFault {
    const char* name;
    kernel::detail::ProfileReadCall read;
    // Chooses between the two outcomes in the test: a normal save, or a file left untouched with
    // the changes kept in memory.
    bool whole;  // the file can still be read whole
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

class ReadFaults : public ProfileTest, public ::testing::WithParamInterface<ReadFault> {
protected:
    void TearDown() override {
        // The replaced read is global to the kernel. Putting the real one back here covers a test
        // that ended early, and it comes before the base class resets the drives.
        kernel::detail::SetProfileReadForTests(nullptr);
        ProfileTest::TearDown();
    }
};

TEST_P(ReadFaults, AFileReadInPartsIsNeverWrittenBackCut) {
    const std::string before = "[windows]\r\nrun=x\r\n\r\n[KLW]\r\nused=3\r\n";
    WriteFile(winIni, before);
    // The counter outlives a single test, so it is set back before the faulty read is installed;
    // otherwise the first read might already fail.
    readsMade = 0;
    kernel::detail::SetProfileReadForTests(GetParam().read);
    ::testing::internal::CaptureStderr();
    const BOOL written = WriteProfileString("KLW", "used", "4");
    // 4 is expected in both cases, once from the saved file and once from memory. It is read while
    // the faulty read is still in place.
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 4);
    kernel::detail::SetProfileReadForTests(nullptr);
    if (GetParam().whole) {
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(written);
        EXPECT_EQ(ReadFile(winIni), "[windows]\r\nrun=x\r\n\r\n[KLW]\r\nused=4\r\n");
        return;
    }
    // A failed read: the file stays as it was for the rest of the run, the changes in memory.
    EXPECT_FALSE(written);
    // The real read is back by now, yet the write still fails: after a failed read the file is not
    // taken up again during the run. Saving the part that was read would have cut the file after
    // ten bytes.
    EXPECT_FALSE(WriteProfileString("KLW", "startup", "0"));
    EXPECT_EQ(GetProfileInt("KLW", "startup", 1), 0);
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 4);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(": cannot save C:\\WINDOWS\\WIN.INI ("), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(winIni), before);
    // Names ending in ".tmp" would be left from a save that was begun and given up. Other names in
    // the folder do not matter here.
    for (const std::string& name : WindowsFolder()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFaults,
                         ::testing::Values(ReadFault{"ShortReads", SevenBytesAtATime, true},
                                           ReadFault{"ErrorPartWay", FailsAfterTenBytes, false}),
                         [](const auto& p) { return std::string(p.param.name); });

std::optional<uint64_t> MemAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    uint64_t kib = 0;
    std::string unit;
    // Takes three fields at a time: name, number, unit. The entry wanted comes early in the list,
    // before entries without a unit, such as the huge page counts, would upset the pattern. If it
    // is not found the loop ends and the caller skips its test.
    while (meminfo >> name >> kib >> unit)
        if (name == "MemAvailable:") return kib * 1024;
    return std::nullopt;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC says by these macros that a sanitizer is on; Clang answers through __has_feature instead,
// asked below.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// In an #if of its own, because a compiler without __has_feature could not parse the call even
// behind a defined() test on the same line.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// One read(2) gives at most 2,147,479,552 bytes; the rest of a larger file must still come.
TEST_F(ProfileTest, AWinIniOver2GiBKeepsItsSectionsAfterASave) {
    if (kSanitized) GTEST_SKIP() << "a 2 GiB file is read only in the build without sanitizers";
    // Ends in a semicolon so that the long run of NULs after it belongs to one comment line and
    // not to a key or a value.
    const std::string head = "[windows]\r\nrun=\r\n;";
    const std::string tail = "\r\n[KLW]\r\nused=3\r\n";
    // 2,147,483,648 + 4096 = 2,147,487,744, which is 8192 bytes past what one read can give. The
    // KLW section is therefore reached only by a reader that asks again.
    const off_t at = (off_t(2) << 30) + 4096;
    const uint64_t size = uint64_t(at) + tail.size();
    const auto available = MemAvailable();
    // The test wants three times the file's size in memory, about 6 GiB, and skips itself on a
    // smaller machine instead of failing or driving it into swapping.
    if (!available || *available <= 3 * size)
        GTEST_SKIP() << "needs MemAvailable above " << (3 * size >> 20) << " MiB, has "
                     << (available ? *available >> 20 : 0) << " MiB";
    struct statvfs disk {};
    // f_bavail counts blocks of f_frsize bytes that an ordinary user may still take. Twice the
    // file's size is asked for, since the new file is written while the old one is still there.
    if (::statvfs(root.c_str(), &disk) != 0 || uint64_t(disk.f_bavail) * disk.f_frsize <= 2 * size)
        GTEST_SKIP() << "needs " << (2 * size >> 20) << " MiB free beside the drive";
    {
        // Sparse: the bytes between are a hole that reads as NULs.
        int fd = ::open(winIni.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
        // Written at a far offset without filling what lies between, so the file has its full
        // length at once and hardly takes any space.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), ssize_t(tail.size()));
        ::close(fd);
    }
    EXPECT_TRUE(WriteProfileString("KLW", "used", "4"));
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 4);
    struct stat info {};
    ASSERT_EQ(::stat(winIni.c_str(), &info), 0);
    // Changing 3 to 4 keeps the length, so a size that differs at all means bytes were lost or
    // added.
    EXPECT_EQ(uint64_t(info.st_size), size);
    int fd = ::open(winIni.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string start(head.size(), '\0'), end(tail.size(), '\0');
    // Only the two ends are read back, which avoids holding another 2 GiB in the test itself.
    EXPECT_EQ(::pread(fd, start.data(), start.size(), 0), ssize_t(start.size()));
    EXPECT_EQ(::pread(fd, end.data(), end.size(), at), ssize_t(end.size()));
    ::close(fd);
    EXPECT_EQ(start, head);
    EXPECT_EQ(end, "\r\n[KLW]\r\nused=4\r\n");
}

// A write sweeps its folder's dead temporaries only when the folder changed since this
// run's last write there: a temporary that came would have changed its mtime.
TEST_F(ProfileTest, AFolderUnchangedSinceTheLastWriteIsNotSweptAgain) {
    const fs::path folder = root / "WINDOWS";
    WriteFile(winIni, "[KLW]\r\nused=1\r\n");
    ASSERT_TRUE(WriteProfileString("KLW", "used", "2"));
    // The folder's times as the write left them, needed below to undo the trace that a new name
    // leaves.
    struct stat after {};
    ASSERT_EQ(::stat(folder.c_str(), &after), 0);
    // A temporary behind the folder's back: its mtime is put back as the write left it.
    WriteFile(folder / ".WIN.INI.0000beef.tmp", "hidden");
    // The access time comes first and the modification time second, as utimensat wants them.
    const timespec same[2] = {after.st_atim, after.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), same, 0), 0);
    ASSERT_TRUE(WriteProfileString("KLW", "used", "3"));
    // A temporary still being there is the only sign the test has that no sweep took place. It is
    // also why the last listing matters: that sweep must take this one along with the newer one.
    EXPECT_TRUE(fs::exists(folder / ".WIN.INI.0000beef.tmp")) << "swept an unchanged folder";
    // A temporary that changes the folder, as every new name does.
    WriteFile(folder / ".WIN.INI.0000dead.tmp", "half a file");
    struct stat now {};
    ASSERT_EQ(::stat(folder.c_str(), &now), 0);
    if (now.st_mtim.tv_sec == after.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == after.st_mtim.tv_nsec) {
        // UTIME_OMIT leaves the access time alone; the second entry sets the modification time.
        const timespec later[2] = {{0, UTIME_OMIT}, {after.st_mtim.tv_sec + 1, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), later, 0), 0);  // a coarse clock
    }
    ASSERT_TRUE(WriteProfileString("KLW", "used", "4"));
    EXPECT_EQ(WindowsFolder(), (std::vector<std::string>{"SYSTEM", "WIN.INI", "WIN.INI.lck"}));
    EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=4\r\n");
}

// In a task a write's flush and rename wait for the frame that shows it: meanwhile the file
// holds the old text and its temporary the new one, every later call of the run sees the
// new text, and the next profile call, FinishWrites or the all-NULL flush puts it in place.
class WaitingWrites : public ProfileTest {
protected:
    // The base class makes the drive first. Waiting is then switched on before the starting text
    // is put into the file, which is done from the host side and so leaves no write pending.
    void SetUp() override {
        ProfileTest::SetUp();
        kernel::LetWritesWait();
        WriteFile(winIni, "[KLW]\r\nused=3\r\n");
    }
    void TearDown() override {
        // Waiting is a setting of the whole process, so it is switched off before the drives are
        // reset and the next test's writes go to the disk at once again.
        kernel::LetWritesWait(false);
        ProfileTest::TearDown();
    }
    // Looks for the temporary of a write not yet in place. The lock file is named WIN.INI.lck,
    // without the dot in front, so it is not taken for one.
    bool Waiting() const {
        const std::vector<std::string> names = WindowsFolder();
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& n) { return n.starts_with(".WIN.INI."); });
    }
};

TEST_F(WaitingWrites, AreInPlaceByTheNextCallOrAFlush) {
    struct Finisher {
        const char* name;
        void (*finish)();
    };
    const Finisher finishers[] = {
        {"a read", [] { EXPECT_EQ(GetProfileInt("KLW", "used", 0), 4); }},
        {"FinishWrites", [] { EXPECT_TRUE(kernel::FinishWrites()); }},
        {"the all-NULL write", [] { EXPECT_TRUE(WriteProfileString(nullptr, nullptr, nullptr)); }},
        {"a read of another file",
         [] {
             // OTHER.INI is never made. The call alone has to finish the waiting write, even
             // though it is about another file.
             char buffer[8];
             GetPrivateProfileString("a", "b", "", buffer, sizeof buffer, "C:\\OTHER.INI");
         }},
    };
    for (const Finisher& f : finishers) {
        SCOPED_TRACE(f.name);
        // Puts the old value back for each round. Without it the second round would write the 4
        // already stored, which changes nothing and leaves no write waiting.
        WriteFile(winIni, "[KLW]\r\nused=3\r\n");
        ASSERT_TRUE(WriteProfileString("KLW", "used", "4"));
        // Read straight from the host, because a profile call would itself put the write in place
        // and hide the state looked at here.
        EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=3\r\n");
        EXPECT_TRUE(Waiting());
        f.finish();
        EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=4\r\n");
        EXPECT_FALSE(Waiting());
    }
}

TEST_F(WaitingWrites, ALaterWriteStartsFromTheOneBefore) {
    ASSERT_TRUE(WriteProfileString("KLW", "used", "4"));
    // The disk may still hold used=3 when this write begins. Started from the disk instead of the
    // waiting text, it would bring the 3 back and the first change would be lost.
    ASSERT_TRUE(WriteProfileString("KLW", "startup", "0"));
    ASSERT_TRUE(kernel::FinishWrites());
    EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=4\r\nstartup=0\r\n");
}

// A write that cannot be put in place when it is finished is a failed write: its text
// stays in memory for the run and is said once.
TEST_F(WaitingWrites, OneThatCannotBeFinishedIsKeptInMemory) {
    // Succeeds although nothing is in place yet, so the trouble made next can only be reported by
    // whoever finishes the write.
    ASSERT_TRUE(WriteProfileString("KLW", "used", "4"));
    fs::remove(winIni);
    // A folder under the file's name cannot be replaced by the temporary, so the last step of the
    // write fails, and FinishWrites leaves EEXIST in errno.
    fs::create_directory(winIni);
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_FALSE(kernel::FinishWrites());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 4);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(": cannot save C:\\WINDOWS\\WIN.INI ("), std::string::npos) << errors;
    // The temporary is cleared away even though the write failed; from here on the new text is
    // only in memory.
    EXPECT_FALSE(Waiting());
}

// A process that ends with a write still waiting puts it in place on its way out.
TEST_F(WaitingWrites, AreFinishedWhenTheProcessExits) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // std::exit and not _exit, unlike the other children in these tests: the waiting write is
        // finished by what runs at a normal exit, and _exit would skip that and leave used=3 on
        // the disk.
        std::exit(WriteProfileString("KLW", "used", "5") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read only after the child has been waited for, so that its exit work is done.
    EXPECT_EQ(ReadFile(winIni), "[KLW]\r\nused=5\r\n");
    EXPECT_FALSE(Waiting());
}

}  // namespace
