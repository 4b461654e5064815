// The Windows-1252 table: only 0x80-0x9F differ from Latin-1.
#include "base/cp1252.h"

namespace win31::base {
namespace {

// Turns Windows-1252 bytes into code points and whole strings into UTF-8. A byte outside 0x80-0x9F
// is its own code point; the table covers the rest, with 0 marking a slot that has no character.
// The string conversion sends each byte through that lookup and then through the encoder.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t Cp1252Char(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

char32_t Cp1252Shown(unsigned char byte) {
    const char32_t c = Cp1252Char(byte);
    // A NUL byte also maps to 0, so the !byte test keeps it from becoming U+FFFD.
    return c || !byte ? c : U'\uFFFD';
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char ch : cp1252) AppendUtf8(out, Cp1252Shown(static_cast<unsigned char>(ch)));
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // For example 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace win31::base
