// The bottom layer: text made fit for a terminal, and the diagnostic line that names the
// program printing it.
#include <gtest/gtest.h>

#include <string>

#include "base/terminal.h"

namespace {

using win31::base::PrintableCp1252;
using win31::base::PrintableHost;

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Printable, HostBytesKeepValidUtf8AndShowEverythingElse) {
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
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string once = PrintableCp1252(all);
    EXPECT_EQ(PrintableHost(once), once);
}

TEST(Diagnose, NamesTheProgramAndEscapesTheValues) {
    EXPECT_EQ(win31::base::ProgramName(), "base_tests");
    ::testing::internal::CaptureStderr();
    win31::base::Diagnose("cannot open %s: %s", "/tmp/\x1b[2J\xff", "No such file or directory");
    win31::base::Diagnose("%s", std::string(600, 'x').c_str());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors,
              "base_tests: cannot open /tmp/\\x1b[2J\\xff: No such file or directory\n"
              "base_tests: " +
                  std::string(600, 'x') + "\n");
}

}  // namespace
