#include "private/ini_text.h"

#include <cstdint>
#include <cstring>

#include "private/internal.h"

namespace win31::kernel::ini {
namespace {

using detail::EqualNoCase;
constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBreak(char c) { return c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The lines proper: what follows a byte-order mark.
std::string_view BodyOf(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The first CR or LF at or after `pos`, else the text's size.  Looking for LF alone and then
// back for a CR would make a file of CR-only lines quadratic; a byte loop costs several
// times this on the large word files a repaint reads, so eight bytes are tested at once.
size_t FindBreak(std::string_view text, size_t pos) {
    const char* p = text.data() + pos;
    const char* const end = text.data() + text.size();
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (hasZeroByte(word ^ (kOnes * '\n')) || hasZeroByte(word ^ (kOnes * '\r'))) break;
        p += 8;
    }
    while (p < end && !IsBreak(*p)) ++p;
    return size_t(p - text.data());
}

struct Line {
    size_t begin = 0;
    size_t end = 0;   // end of the line's own text, before its line end
    size_t next = 0;  // where the following line begins (the text's size at the end)
    bool hasEnd = false;
};

Line LineAt(std::string_view text, size_t pos) {
    Line line;
    line.begin = pos;
    line.end = FindBreak(text, pos);
    line.hasEnd = line.end < text.size();
    line.next = line.end;
    if (line.hasEnd) {
        const bool crLf = text[line.end] == '\r' && line.end + 1 < text.size() &&
                          text[line.end + 1] == '\n';
        line.next += crLf ? 2 : 1;
    }
    return line;
}

std::string_view TextOf(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// The section name when `content` is a head.
std::optional<std::string_view> HeadName(std::string_view content) {
    size_t open = 0;
    while (open < content.size() && IsBlank(content[open])) ++open;
    if (open == content.size() || content[open] != '[') return std::nullopt;
    size_t close = content.find(']', open + 1);
    if (close == npos) return std::nullopt;
    return Trim(content.substr(open + 1, close - open - 1));
}

struct KeyLine {
    std::string_view key;
    size_t valueBegin = 0;  // offsets in the whole text: the raw value after '='
    size_t valueEnd = 0;
};

std::optional<KeyLine> KeyOf(std::string_view text, const Line& line) {
    std::string_view content = TextOf(text, line);
    size_t first = 0;
    while (first < content.size() && IsBlank(content[first])) ++first;
    if (first == content.size() || content[first] == ';') return std::nullopt;
    const void* eq = std::memchr(content.data(), '=', content.size());
    if (!eq) return std::nullopt;
    size_t at = size_t(static_cast<const char*>(eq) - content.data());
    return KeyLine{Trim(content.substr(0, at)), line.begin + at + 1, line.end};
}

// The next head of `section` (already without blanks around it) at or after `pos`, a line
// start.  The scan jumps from '[' to '[' and looks at a head's name before it looks for the
// end of its line, so sections of no interest cost little more than memchr over their
// bytes.  A name is what lies between '[' and the first ']' of the line, so a name holding
// ']' or a line break is found nowhere.
struct Head {
    Line line;
};

std::optional<Head> NextHeadNamed(std::string_view text, size_t pos, std::string_view section) {
    if (section.find_first_of("]\r\n") != npos) return std::nullopt;
    const char* base = text.data();
    const size_t size = text.size();
    size_t from = pos;
    while (from < size) {
        const void* hit = std::memchr(base + from, '[', size - from);
        if (!hit) return std::nullopt;
        const size_t bracket = size_t(static_cast<const char*>(hit) - base);
        from = bracket + 1;
        size_t start = bracket;
        while (start > pos && IsBlank(base[start - 1])) --start;
        if (start != pos && !IsBreak(base[start - 1])) continue;
        size_t p = bracket + 1;
        while (p < size && IsBlank(base[p])) ++p;
        if (size - p < section.size() || !EqualNoCase(text.substr(p, section.size()), section))
            continue;
        p += section.size();
        while (p < size && IsBlank(base[p])) ++p;
        if (p == size || base[p] != ']') continue;
        return Head{LineAt(text, start)};
    }
    return std::nullopt;
}

bool IsHeadLine(std::string_view text, const Line& line) {
    return HeadName(TextOf(text, line)).has_value();
}

// Walks the body of the section whose head ends at `pos`, calling `visit(line, key)` for
// every key line until it returns true.  Returns the position of the next head (or the
// end) and, through `stop`, whether the visit ended early.
template <typename Visit>
size_t WalkBody(std::string_view text, size_t pos, Visit&& visit, bool* stop = nullptr) {
    while (pos < text.size()) {
        Line line = LineAt(text, pos);
        if (IsHeadLine(text, line)) break;
        if (auto key = KeyOf(text, line)) {
            if (visit(line, *key)) {
                if (stop) *stop = true;
                return pos;
            }
        }
        pos = line.next;
    }
    return pos;
}

// The line end the text already uses: its first one.  A CR that ends the text is taken for
// a CR LF cut short.
std::string_view LineEndOf(std::string_view text) {
    const size_t at = FindBreak(text, 0);
    if (at == text.size()) return "\r\n";
    if (text[at] == '\n') return "\n";
    if (at + 1 == text.size() || text[at + 1] == '\n') return "\r\n";
    return "\r";
}

// How the text that is being edited ends.
struct Ending {
    std::string_view eol;  // the line end new lines take
    bool cutCrLf = false;  // a CR LF file whose last line end lost its LF
};

Ending EndingOf(std::string_view text) {
    Ending ending{LineEndOf(text)};
    ending.cutCrLf = ending.eol == "\r\n" && !text.empty() && text.back() == '\r';
    return ending;
}

bool EndsWithLineEnd(std::string_view text, const Ending& ending) {
    if (text.empty()) return false;
    return text.back() == '\n' || (text.back() == '\r' && !ending.cutCrLf);
}

// Gives a last line without a line end its line end.  A CR already there (the text was
// cut after it) is completed rather than doubled, so the line reads as it did.
void EndLastLine(std::string& text, const Ending& ending) {
    if (ending.cutCrLf) text += '\n';
    else text.append(ending.eol);
}

// A new line's end, placed before `following`: a lone CR followed by the LF of an empty
// line would read as one CR LF, and the empty line would be lost.
void AppendLineEnd(std::string& text, const Ending& ending, std::string_view following) {
    text.append(ending.eol);
    if (ending.eol == "\r" && following.starts_with('\n')) text += '\n';
}

std::optional<std::string> EditBody(std::string_view text, std::string_view section,
                                    std::optional<std::string_view> key,
                                    std::optional<std::string_view> value) {
    const Ending ending = EndingOf(text);

    if (!key) {
        // Every head of the name goes, with its body up to the next head.
        std::string out;
        size_t kept = 0;
        bool changed = false;
        size_t pos = 0;
        while (auto head = NextHeadNamed(text, pos, section)) {
            pos = head->line.next;
            size_t bodyEnd = WalkBody(text, pos, [](const Line&, const KeyLine&) { return false; });
            out.append(text.substr(kept, head->line.begin - kept));
            kept = bodyEnd;
            pos = bodyEnd;
            changed = true;
        }
        if (!changed) return std::nullopt;
        out.append(text.substr(kept));
        return out;
    }

    std::optional<Line> firstHead;
    std::optional<Line> lastKeyOfFirst;
    std::optional<Line> match;
    KeyLine matchKey;
    size_t pos = 0;
    while (!match) {
        auto head = NextHeadNamed(text, pos, section);
        if (!head) break;
        pos = head->line.next;
        const bool first = !firstHead;
        if (first) firstHead = head->line;
        bool found = false;
        pos = WalkBody(
            text, pos,
            [&](const Line& line, const KeyLine& k) {
                if (EqualNoCase(k.key, *key)) {
                    match = line;
                    matchKey = k;
                    return true;
                }
                if (first) lastKeyOfFirst = line;
                return false;
            },
            &found);
    }

    if (match) {
        if (!value) {
            std::string out(text.substr(0, match->begin));
            out.append(text.substr(match->next));
            return out;
        }
        std::string_view raw = text.substr(matchKey.valueBegin,
                                           matchKey.valueEnd - matchKey.valueBegin);
        if (raw == *value) return std::nullopt;
        std::string out(text.substr(0, matchKey.valueBegin));
        out.append(*value);
        out.append(text.substr(matchKey.valueEnd));
        return out;
    }
    if (!value) return std::nullopt;

    std::string entry(*key);
    entry += '=';
    entry.append(*value);

    if (firstHead) {
        const Line& after = lastKeyOfFirst ? *lastKeyOfFirst : *firstHead;
        const bool afterIsEnded = after.hasEnd && !(ending.cutCrLf && after.next == text.size());
        std::string out;
        out.reserve(text.size() + entry.size() + 2 * ending.eol.size());
        if (afterIsEnded) {
            out.append(text.substr(0, after.next));
            out.append(entry);
            AppendLineEnd(out, ending, text.substr(after.next));
            out.append(text.substr(after.next));
        } else {
            // The line it follows was the last and had no line end; the new one takes over
            // that place, so the file still ends without one.
            out.append(text);
            EndLastLine(out, ending);
            out.append(entry);
        }
        return out;
    }

    std::string out(text);
    if (!out.empty() && !EndsWithLineEnd(out, ending)) {
        EndLastLine(out, ending);
    } else if (!out.empty()) {
        // A blank line parts the new section from the one before, unless there is one (or
        // it would fuse with the lone CR before it into one line end).
        size_t lastEnd = out.size() - 1;
        if (out[lastEnd] == '\n' && lastEnd > 0 && out[lastEnd - 1] == '\r') --lastEnd;
        size_t lastStart = lastEnd;
        while (lastStart > 0 && !IsBreak(out[lastStart - 1])) --lastStart;
        const bool lastIsBlank =
            Trim(std::string_view(out).substr(lastStart, lastEnd - lastStart)).empty();
        const bool wouldFuse = out.back() == '\r' && ending.eol.front() == '\n';
        if (!lastIsBlank && !wouldFuse) out.append(ending.eol);
    }
    out += '[';
    out.append(section);
    out += ']';
    out.append(ending.eol);
    out.append(entry);
    out.append(ending.eol);
    return out;
}

}  // namespace

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    text = BodyOf(text);
    section = Trim(section);
    key = Trim(key);
    size_t pos = 0;
    while (auto head = NextHeadNamed(text, pos, section)) {
        pos = head->line.next;
        std::optional<std::string_view> value;
        bool found = false;
        pos = WalkBody(
            text, pos,
            [&](const Line&, const KeyLine& line) {
                if (!EqualNoCase(line.key, key)) return false;
                value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
                return true;
            },
            &found);
        if (found) return value;
    }
    return std::nullopt;
}

bool ForEachKey(std::string_view text, std::string_view section,
                const std::function<void(std::string_view)>& visit) {
    text = BodyOf(text);
    section = Trim(section);
    bool any = false;
    size_t pos = 0;
    while (auto head = NextHeadNamed(text, pos, section)) {
        pos = head->line.next;
        any = true;
        pos = WalkBody(text, pos, [&](const Line&, const KeyLine& line) {
            visit(line.key);
            return false;
        });
    }
    return any;
}

std::optional<std::string> Edit(std::string_view text, std::string_view section,
                                std::optional<std::string_view> key,
                                std::optional<std::string_view> value) {
    const std::string_view body = BodyOf(text);
    if (key) key = Trim(*key);
    auto edited = EditBody(body, Trim(section), key, value);
    if (edited && body.size() != text.size())
        edited->insert(0, text.substr(0, text.size() - body.size()));
    return edited;
}

}  // namespace win31::kernel::ini
