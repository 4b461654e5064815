// The text rules of base/text.h.
#include "base/text.h"

namespace win31::base {

// Folds case, compares, trims, splits and finds mnemonics in 8-bit text, one byte at a time and
// without the locale. Trimming and splitting return views into the caller's characters, which must
// outlive the results; the case functions return new strings.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text gives an empty view at its end.
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        // After trailing blanks end equals at, and no word is added.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

size_t MnemonicAt(std::string_view text) {
    for (size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] != '&') continue;
        if (text[k + 1] == '&') {
            // With the loop's own step this passes both ampersands: "A&&B&C" gives index 5, the C.
            ++k;
            continue;
        }
        return k + 1;
    }
    return std::string_view::npos;
}

char MnemonicLetter(std::string_view text) {
    const size_t at = MnemonicAt(text);
    return at == std::string_view::npos ? 0 : AsciiUpper(text[at]);
}

}  // namespace win31::base
