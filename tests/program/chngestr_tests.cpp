// ChangeStr: replacement passes over a text edited in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C++" {
#include "lw.h"
}

namespace {

// One row of the table: count is the number of passes asked for, and a zero or negative count must
// leave the text as it was.
struct Case {
    // Becomes the test's name suffix, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    const char* text;
    const char* pattern;
    const char* replacement;
    short count;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChangeStrTable : public ::testing::TestWithParam<Case> {};

TEST_P(ChangeStrTable, EditsInPlaceAndReturnsTheText) {
    const Case& c = GetParam();
    // Must hold the longest text a row passes through, with its terminator, because the edit
    // happens here.
    char buffer[300];
    std::strcpy(buffer, c.text);
    // Writable copies of the literals; a row's pattern or replacement may have at most 63
    // characters.
    char pattern[64], replacement[64];
    std::strcpy(pattern, c.pattern);
    std::strcpy(replacement, c.replacement);
    LPSTR result = ChangeStr(buffer, pattern, replacement, c.count);
    EXPECT_EQ(result, buffer);
    EXPECT_STREQ(buffer, c.expected);
}

// Each pass starts again from the front and replaces the first match, so earlier output can match:
// "aab" becomes "ab", then "b".
INSTANTIATE_TEST_SUITE_P(
    Passes, ChangeStrTable,
    ::testing::Values(Case{"OnePass", "abcabc", "b", "XY", 1, "aXYcabc"},
                      Case{"MorePassesThanMatches", "abcabc", "b", "XY", 5, "aXYcaXYc"},
                      Case{"WholeTextToNothing", "abc", "abc", "", 1, ""},
                      Case{"ReplacementHoldsThePattern", "ab", "a", "aa", 3, "aaaab"},
                      Case{"MatchMadeByTheLastPass", "aab", "ab", "b", 2, "b"},
                      Case{"EmptyPatternInsertsAtTheStart", "abc", "", "X", 2, "XXabc"},
                      Case{"EmptyPatternAndReplacement", "abc", "", "", 3, "abc"},
                      Case{"NoMatch", "abc", "z", "X", 1, "abc"},
                      Case{"ZeroPasses", "abc", "b", "X", 0, "abc"},
                      Case{"NegativePasses", "abc", "b", "X", -1, "abc"},
                      Case{"MostNegativePasses", "abc", "b", "X", -32768, "abc"}),
    [](const auto& p) { return std::string(p.param.name); });

// A pass that shortens the text is made whatever its length; one that would lengthen it
// beyond the scratch is not, and no byte behind the caller's text is touched.
TEST(ChangeStrLimits, CutsAPathOutOfALineLongerThanTheScratch) {
    std::string path = "c:\\klw\\klw.exe";
    // 600 + 1 + 14 + 1 + 390 = 1006 characters; cutting the path leaves both spaces side by side.
    std::string line = std::string(600, 'x') + " " + path + " " + std::string(390, 'y');
    ASSERT_EQ(line.size(), 1006u);
    std::string expected = std::string(600, 'x') + "  " + std::string(390, 'y');
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    ChangeStr(buffer.data(), path.data(), const_cast<char*>(""), 1);
    EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST(ChangeStrLimits, LeavesTheTextWhenALongerResultWouldNotFitTheScratch) {
    std::string text = std::string(250, 'a') + "b";
    char buffer[600];
    std::memset(buffer, 0x55, sizeof buffer);
    std::strcpy(buffer, text.c_str());
    char pattern[] = "b";
    char replacement[] = "0123456789";
    // The result would have 251 - 1 + 10 = 260 characters, so the pass is skipped.
    ChangeStr(buffer, pattern, replacement, 1);
    EXPECT_EQ(std::string(buffer), text);
    // The terminator sits at index 251, so index 252 must still hold the fill byte.
    EXPECT_EQ(buffer[text.size() + 1], 0x55);

    // Two passes of the empty pattern: the first fits (254 + 1), the second would not.
    std::string shortText(254, 'c');
    std::strcpy(buffer, shortText.c_str());
    char empty[] = "";
    char one[] = "Z";
    ChangeStr(buffer, empty, one, 2);
    EXPECT_EQ(std::string(buffer), "Z" + shortText);
}

}  // namespace
