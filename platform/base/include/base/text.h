// base/text - the small rules of 8-bit text the whole platform follows alike: case folding
// (ASCII only, so a Windows-1252 letter such as 0xE9 is never changed, whatever the host's
// locale), blanks, words, and the mnemonic of a caption.  Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace win31::base {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The text with each ASCII letter in upper (lower) case.
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

// The same text without regard to the case of ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);

// The blanks of INI lines and program lists: space and tab.
constexpr std::string_view kBlanks = " \t";
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text without the characters of `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

// The words of the text: its runs of characters that are not blanks, in order; never an
// empty one.
std::vector<std::string_view> SplitWords(std::string_view text);

// The mnemonic of a caption or item: the character after the first single '&' ("&&" is a
// literal ampersand and is skipped).  MnemonicAt gives its index, npos when there is none
// (no '&', or a single '&' at the very end); MnemonicLetter gives it in upper case, 0 when
// there is none.
size_t MnemonicAt(std::string_view text);
char MnemonicLetter(std::string_view text);

}  // namespace win31::base
