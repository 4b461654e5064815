// base/cp1252 - the Windows ANSI code page (Windows-1252), in which every 8-bit string of
// the program and of its files is written.  Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace win31::base {

// The Unicode code point of one Windows-1252 byte; 0 for the five bytes that have no
// character (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Cp1252Char(unsigned char byte);

// The code point a byte is shown as: Cp1252Char, with U+FFFD for the five bytes that have no
// character.
char32_t Cp1252Shown(unsigned char byte);

// Windows-1252 text as UTF-8, each byte as Cp1252Shown gives it.
std::string Cp1252ToUtf8(std::string_view cp1252);

// Appends the UTF-8 form of a code point below U+10000.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace win31::base
