// Windows-1252 text as UTF-8: the one mapping the presenters and the transcript share.
#include "private/utf8.h"

namespace win31::display {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five bytes that have no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t Cp1252Char(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) {
        char16_t c = kHigh[b - 0x80];
        return c ? char32_t(c) : char32_t(0xFFFD);
    }
    return b;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char ch : cp1252) AppendUtf8(out, Cp1252Char(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace win31::display
