// Windows-1252 text as UTF-8, as the host's window titles, the terminal and the transcript
// want it.  A byte with no character in Windows-1252 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace win31::display {

// The code point of one Windows-1252 byte; U+FFFD for the five bytes that have none.
char32_t Cp1252Char(unsigned char b);
// Appends the UTF-8 form of a code point below U+10000.
void AppendUtf8(std::string& out, char32_t c);
// The whole text, byte by byte through Cp1252Char.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace win31::display
