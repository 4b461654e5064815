// The bottom layer: text made fit for a terminal, the diagnostic line that names the
// program printing it, the code page, the text rules and the rectangle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/cp1252.h"
#include "base/dynlib.h"
#include "base/geometry.h"
#include "base/terminal.h"
#include "base/text.h"

namespace {

using win31::base::PrintableCp1252;
using win31::base::PrintableHost;

// The texts are std::string rather than char pointers so that a case can hold a NUL byte, given
// with an explicit length. The name is printed when a case fails.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Printable, HostBytesKeepValidUtf8AndShowEverythingElse) {
    // Some literals are split in two because a hex escape takes every hex digit after it: "\xff"
    // followed directly by b would be read as one number. An invalid sequence is escaped byte by
    // byte, as in e2 82, which lacks its third byte. Well-formed but forbidden values count as
    // invalid too: ed a0 80 would be the surrogate U+D800, and f4 90 80 80 would be U+110000.
    const Case cases[] = {
        {"plain text and a tab stay", "a/b c\td", "a/b c\td"},
        {"a backslash stays", "C:\\KLW", "C:\\KLW"},
        {"every C0 control but tab", std::string("\x00\x01\x1b\x0a\x0d\x1f", 6),
         "\\x00\\x01\\x1b\\x0a\\x0d\\x1f"},
        {"DEL", "\x7f", "\\x7f"},
        {"a title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"two and three byte characters stay", "caf\xc3\xa9 \xe2\x82\xac",
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"a four byte character stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"C1 controls as code points", "\xc2\x80\xc2\x9b\xc2\x9f", "\\u0080\\u009b\\u009f"},
        {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
        {"a lone high byte",
         "a\xff"
         "b",
         "a\\xffb"},
        {"a raw C1 byte is not UTF-8",
         "\x9b"
         "2J",
         "\\x9b2J"},
        {"a cut sequence", "\xe2\x82", "\\xe2\\x82"},
        {"a sequence cut by ASCII",
         "\xe2\x82"
         "A",
         "\\xe2\\x82A"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"an overlong three byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a continuation byte alone", "\x80", "\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableHost(c.in), c.out) << c.name;
}

TEST(Printable, WindowsTextBecomesItsCharacters) {
    // Here 0x80-0x9F are mostly letters and signs, so byte 0x80 comes out as the euro sign, where
    // PrintableHost would escape the same byte. The five unassigned bytes become escapes such as
    // \x81, not the replacement character that Cp1252ToUtf8 uses.
    const Case cases[] = {
        {"ASCII stays", "la fen\xeatre - the window", "la fen\xc3\xaatre - the window"},
        {"0x80-0x9F are characters, never escapes", "\x80\x85\x91\x92\x9c\x9f",
         "\xe2\x82\xac\xe2\x80\xa6\xe2\x80\x98\xe2\x80\x99\xc5\x93\xc5\xb8"},
        {"the five bytes without a character", "\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d"},
        {"C0 controls and DEL", "\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"a tab stays", "a\tb", "a\tb"},
        {"Latin-1 above 0x9F", "\xa0\xe9\xff", "\xc2\xa0\xc3\xa9\xc3\xbf"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableCp1252(c.in), c.out) << c.name;
}

// What one of them made stays as it is through the other, so a caller that converts text of
// the program's files first and prints it in a diagnostic line shows it once.
TEST(Printable, WindowsTextMadePrintableStaysSoAsHostBytes) {
    std::string all;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end. NUL is left out.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string once = PrintableCp1252(all);
    // This holds because the escapes are plain ASCII, whose backslash PrintableHost leaves alone,
    // and the rest is valid UTF-8 without control characters.
    EXPECT_EQ(PrintableHost(once), once);
}

TEST(Diagnose, NamesTheProgramAndEscapesTheValues) {
    // The expected name is that of the test executable, so renaming the executable breaks this
    // test and the two expected outputs below.
    EXPECT_EQ(win31::base::ProgramName(), "base_tests");
    ::testing::internal::CaptureStderr();
    // The escape byte and 0xff arrive through %s and come out as \x1b and \xff, while the harmless
    // "[2J" between them stays. The format string has no newline, as Diagnose adds one.
    win31::base::Diagnose("cannot open %s: %s", "/tmp/\x1b[2J\xff", "No such file or directory");
    // A value of 600 characters must come through whole, so a line can't be cut at a smaller fixed
    // buffer.
    win31::base::Diagnose("%s", std::string(600, 'x').c_str());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors,
              "base_tests: cannot open /tmp/\\x1b[2J\\xff: No such file or directory\n"
              "base_tests: " +
                  std::string(600, 'x') + "\n");
}

// A library started on another thread prints to standard error as it starts; our own lines
// meanwhile (a profile that cannot be saved) must still reach the user.
TEST(Diagnose, LinesStillReachStandardErrorWhileItIsQuiet) {
    ::testing::internal::CaptureStderr();
    {
        // The quiet period lasts as long as this object, so the inner braces decide which lines
        // fall inside it.
        win31::base::QuietStderr quiet;
        // The noise goes straight to the file descriptor, as a library might write it, so
        // silencing just the C++ or stdio streams would not stop it. The join makes sure it is
        // written before the quiet period ends.
        std::thread([] {
            const char noise[] = "library: no runtime folder\n";
            // The write must still report success, so the library notices nothing; sizeof minus 1
            // leaves out the closing NUL.
            EXPECT_EQ(::write(STDERR_FILENO, noise, sizeof noise - 1), ssize_t(sizeof noise - 1));
        }).join();
        win31::base::Diagnose("cannot save %s", "C:\\WINDOWS\\WIN.INI");
    }
    // Written after the quiet object is gone, to show that standard error works as before. The
    // noise must be missing from the result, and the two lines of our own must be in order.
    win31::base::Diagnose("after");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "base_tests: cannot save C:\\WINDOWS\\WIN.INI\nbase_tests: after\n");
}

TEST(Cp1252, TextBecomesUtf8WithAReplacementForTheFiveBytes) {
    // Unlike the Printable functions, this conversion keeps control characters: 0x1b passes
    // through as it is. The NUL case gives its length of 3, since otherwise the string would end
    // after "a".
    const Case cases[] = {
        {"ASCII and controls stay as they are", "a\x1b\t", "a\x1b\t"},
        {"the euro sign, quotes and oe", "\x80\x92\x9c", "\xe2\x82\xac\xe2\x80\x99\xc5\x93"},
        {"each byte without a character is U+FFFD", "\x81\x8d\x8f\x90\x9d",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"Latin-1 above 0x9F", "\xa0\xe9\xff", "\xc2\xa0\xc3\xa9\xc3\xbf"},
        {"a NUL byte stays one", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(win31::base::Cp1252ToUtf8(c.in), c.out) << c.name;
    EXPECT_EQ(win31::base::Cp1252Char(0x81), 0u) << "no character, said as 0";
    // Cp1252Char answers 0 for a byte with no character, which is also the value of NUL.
    // Cp1252Shown keeps the two apart, with U+FFFD for the first and 0 for the second.
    EXPECT_EQ(win31::base::Cp1252Shown(0x81), U'\uFFFD');
    EXPECT_EQ(win31::base::Cp1252Shown(0), 0u) << "NUL is a character";
}

TEST(Mnemonic, TheLetterAfterTheFirstSingleAmpersand) {
    struct MnemonicCase {
        const char* name;
        std::string_view text;
        // Index of the letter itself, one past its ampersand, or npos when there is none.
        size_t at;
        char letter;
    };
    constexpr size_t none = std::string_view::npos;
    // In "&&Tools &Go" the pair at 0 and 1 is skipped, the single ampersand is at 8 and G at 9. In
    // "a&&& b" the pair takes 1 and 2, so the one at 3 marks the space at 4. ASCII letters come
    // back in upper case, so "E&xit" gives X.
    const MnemonicCase cases[] = {
        {"a plain mnemonic", "&File", 1, 'F'},
        {"in the middle, in upper case", "E&xit", 2, 'X'},
        {"a doubled ampersand is skipped", "&&Tools &Go", 9, 'G'},
        {"only doubled ampersands", "Fish && Chips", none, 0},
        {"three in a row: the third marks the space", "a&&& b", 4, ' '},
        {"the first single one wins", "&One &Two", 1, 'O'},
        {"a lone ampersand at the end", "Save &", none, 0},
        {"no ampersand", "Close", none, 0},
        {"empty", "", none, 0},
        {"a Windows-1252 letter is not folded", "&\xe9t\xe9", 1, '\xe9'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win31::base::MnemonicAt(c.text), c.at) << c.name;
        EXPECT_EQ(win31::base::MnemonicLetter(c.text), c.letter) << c.name;
    }
}

TEST(Text, FoldTrimAndSplit) {
    using win31::base::EqualNoCase;
    using win31::base::SplitWords;
    using win31::base::Trim;
    EXPECT_EQ(win31::base::Upper("ctl3dv2.dll \xe9"), "CTL3DV2.DLL \xe9") << "ASCII only";
    EXPECT_EQ(win31::base::Lower("SDL Tty"), "sdl tty");
    EXPECT_TRUE(EqualNoCase("C:\\KLW\\klw.exe", "c:\\klw\\KLW.EXE"));
    EXPECT_FALSE(EqualNoCase("klw.exe", "klw.ex"));
    EXPECT_FALSE(EqualNoCase("\xc9", "\xe9")) << "no Windows-1252 letter folds";

    EXPECT_EQ(Trim(" \t key = \t"), "key =");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
    // Trimming stops at the first character outside the given set. The carriage return in front is
    // not in it, so it also shields the newline behind it, and just the last newline goes.
    EXPECT_EQ(Trim("\r\nx\n", "\n"), "\r\nx") << "only the blanks it is given";

    const std::vector<std::string_view> words = {"a.exe", "b.exe", "c"};
    // A run of spaces and tabs separates once, so no empty words appear between, before or after
    // the names.
    EXPECT_EQ(SplitWords(" a.exe\t b.exe c "), words);
    EXPECT_TRUE(SplitWords(" \t ").empty());
}

TEST(Rect, Operations) {
    using win31::base::Rect;
    // The third rectangle has a height of 5 but no width, which is enough to make it empty.
    const Rect a{0, 0, 10, 10}, b{5, 5, 15, 20}, none{3, 3, 3, 8};
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE((Rect{4, 4, 2, 9}.empty())) << "turned inside out";
    EXPECT_FALSE(a.empty());
    // The overlap takes the larger left and top and the smaller right and bottom: 5,5 from b and
    // 10,10 from a.
    EXPECT_EQ(a.intersect(b), (Rect{5, 5, 10, 10}));
    EXPECT_TRUE((a.intersect(Rect{10, 0, 20, 10}).empty())) << "touching edges share no pixel";
    EXPECT_FALSE(a.intersects(Rect{10, 0, 20, 10}));
    EXPECT_TRUE(a.intersects(b));
    EXPECT_EQ(a.unite(b), (Rect{0, 0, 15, 20}));
    EXPECT_EQ(a.unite(none), a) << "an empty rect adds nothing";
    EXPECT_EQ(none.unite(b), b);
    EXPECT_EQ(a.offset(-3, 4), (Rect{-3, 4, 7, 14}));
    // Each amount moves both opposite edges outward, so -2 shrinks the width from 10 to 6 and 1
    // grows the height from 10 to 12.
    EXPECT_EQ(a.inflate(-2, 1), (Rect{2, -1, 8, 11}));
    EXPECT_TRUE(a.contains(9, 9));
    EXPECT_FALSE(a.contains(10, 9)) << "half-open";
    // For a whole rectangle the right and bottom edges may coincide with the outer ones, though
    // the point 10,9 lies outside.
    EXPECT_TRUE(a.contains(Rect{2, 2, 10, 10}));
    EXPECT_FALSE(a.contains(b));
    EXPECT_TRUE(a.contains(Rect{50, 50, 50, 60})) << "an empty rect lies anywhere";
    EXPECT_EQ(win31::base::kDesktop, (Rect{0, 0, 640, 480}));
    // Rounds towards minus infinity, where the / operator rounds towards zero: -1 / 8 would be 0
    // and -9 / 8 would be -1.
    EXPECT_EQ(win31::base::FloorDiv(-1, 8), -1);
    EXPECT_EQ(win31::base::FloorDiv(-8, 8), -1);
    EXPECT_EQ(win31::base::FloorDiv(-9, 8), -2);
    EXPECT_EQ(win31::base::FloorDiv(7, 8), 0);
}

// A library is taken whole or not at all, and asking only for a mapped one maps nothing.
TEST(Library, EverySymbolOrNone) {
    using win31::base::Library;
    using win31::base::Symbol;
    const Library libc = Library::Open("libc.so.6");
    ASSERT_TRUE(libc);
    // Both pointers start as null, so a partial Take would show as a changed value.
    size_t (*length)(const char*) = nullptr;
    int (*missing)() = nullptr;
    // strlen exists in the C library and the second name does not, so the whole request must fail
    // and leave length untouched.
    EXPECT_FALSE(libc.Take(Symbol(length, "strlen"), Symbol(missing, "win31_no_such_symbol")));
    EXPECT_EQ(length, nullptr) << "a found symbol is not kept when another is missing";
    EXPECT_TRUE(libc.Take(Symbol(length, "strlen")));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("abc"), 3u) << "taken with its type";

    EXPECT_FALSE(Library::Open("libwin31-no-such-library.so.0"));
    // Take on a library that did not open has to answer false as well, so a caller may chain the
    // two calls and test once.
    EXPECT_FALSE(Library::Open("libwin31-no-such-library.so.0").Take(Symbol(length, "strlen")));
    EXPECT_TRUE(Library::Mapped("libc.so.6")) << "libc is mapped in every process";
    // This test links no PNG code, so the library is not there to be found, and Mapped must
    // not map it.
    EXPECT_FALSE(Library::Mapped("libpng16.so.16"));
    // The second question would catch a Mapped that loads the library while looking for it, since
    // the first answer alone could still be no.
    EXPECT_FALSE(Library::Mapped("libpng16.so.16")) << "still not mapped after asking";
}

}  // namespace
