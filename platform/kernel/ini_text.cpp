// A profile's text in memory: finding a key's value, listing a section's keys, and planning
// a write as a splice of the old text with the few new bytes it needs.
#include "private/ini_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define WIN31_HAVE_AVX2_SCAN 1
#endif

#include "private/internal.h"

namespace win31::kernel::ini {
namespace {

using detail::EqualNoCase;
constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using base::AsciiLower;
using base::AsciiUpper;
using base::IsBlank;
using base::Trim;
bool IsBreak(char c) { return c == '\n' || c == '\r'; }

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

#if defined(__SSE2__)
// From `p`, the first block of 64 bytes that holds a '[' and is followed by one byte more in
// the text, else the place where fewer bytes than that are left.  With AVX2 where the
// processor has it: a block of the text that is in the cache is passed by at twice the speed.
using BlockSkip = const char* (*)(const char* p, const char* end);

const char* SkipBlocks(const char* p, const char* end) {
    const __m128i open = _mm_set1_epi8('[');
    for (; end - p > 64; p += 64) {
        auto at = [&](int k) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), open);
        };
        const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(16)), _mm_or_si128(at(32), at(48)));
        if (_mm_movemask_epi8(any) != 0) return p;
    }
    return p;
}

#if defined(WIN31_HAVE_AVX2_SCAN)
__attribute__((target("avx2"))) const char* SkipBlocksAvx2(const char* p, const char* end) {
    const __m256i open = _mm256_set1_epi8('[');
    for (; end - p > 128; p += 128) {
        auto at = [&](int k) __attribute__((target("avx2"))) {
            return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)),
                                     open);
        };
        const __m256i any = _mm256_or_si256(_mm256_or_si256(at(0), at(32)),
                                            _mm256_or_si256(at(64), at(96)));
        if (_mm256_movemask_epi8(any) != 0) return p;
    }
    return SkipBlocks(p, end);
}

// The C library has asked the processor already, as the program was loaded; the compiler's
// own test would ask it again, a dozen times, in a constructor at every start, and in a
// virtual machine each question is a trap to the host: some 70 microseconds a start.
BlockSkip ChooseBlockSkip() { return CPU_FEATURE_ACTIVE(AVX2) ? SkipBlocksAvx2 : SkipBlocks; }
#else
BlockSkip ChooseBlockSkip() { return SkipBlocks; }
#endif
#endif

// The first '[' at or after `from` that may open a head of a section whose name begins with
// `first`: one followed by that character in either case, by a blank, or by nothing.  A
// large file has a head every few hundred bytes; finding each '[' with memchr and only then
// looking at its name made the scan cost as much as reading the file.  Here whole blocks
// with no '[' are passed by, and each '[' costs one look at the byte after it.
size_t NextOpening(std::string_view text, size_t from, char first) {
    const char upper = AsciiUpper(first);
    const char lower = AsciiLower(first);
    const char* const base = text.data();
    const char* p = base + from;
    const char* const end = base + text.size();
    auto mayOpen = [&](const char* at) {
        if (at + 1 == end) return true;
        const char next = at[1];
        return next == upper || next == lower || IsBlank(next);
    };
#if defined(__SSE2__)
    static const BlockSkip skip = ChooseBlockSkip();
    const __m128i open = _mm_set1_epi8('[');
    auto bits = [&](int k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block, open))));
    };
    for (p = skip(p, end); end - p > 64; p = skip(p + 64, end)) {
        for (uint64_t hits = bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48; hits != 0;
             hits &= hits - 1) {
            const char* at = p + __builtin_ctzll(hits);
            if (mayOpen(at)) return size_t(at - base);
        }
    }
    for (; p < end; ++p)
        if (*p == '[' && mayOpen(p)) return size_t(p - base);
    return npos;
#else
    while (p < end) {
        const void* hit = std::memchr(p, '[', size_t(end - p));
        if (!hit) return npos;
        const char* at = static_cast<const char*>(hit);
        if (mayOpen(at)) return size_t(at - base);
        p = at + 1;
    }
    return npos;
#endif
}

std::optional<Head> NextHeadNamed(std::string_view text, size_t pos, std::string_view section) {
    if (section.find_first_of("]\r\n") != npos) return std::nullopt;
    const char* base = text.data();
    const size_t size = text.size();
    size_t from = pos;
    // An empty name has ']' or a blank after its '['.
    const char first = section.empty() ? ']' : section.front();
    while (from < size) {
        const size_t bracket = NextOpening(text, from, first);
        if (bracket == npos) return std::nullopt;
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

// Builds a Splice from runs of the body (offsets shifted past what precedes it) and new
// bytes; neighbouring runs of either kind become one piece.
class Builder {
public:
    explicit Builder(size_t base) : base_(base) {}
    void Old(size_t begin, size_t end) { Push(begin + base_, end + base_, false); }
    void OldAbsolute(size_t begin, size_t end) { Push(begin, end, false); }
    void New(std::string_view bytes) {
        const size_t at = splice_.added.size();
        splice_.added.append(bytes);
        Push(at, splice_.added.size(), true);
    }
    Splice Take() { return std::move(splice_); }

private:
    void Push(size_t begin, size_t end, bool added) {
        if (begin == end) return;
        auto& pieces = splice_.pieces;
        if (!pieces.empty() && pieces.back().added == added && pieces.back().end == begin) {
            pieces.back().end = end;
            return;
        }
        pieces.push_back({begin, end, added});
    }

    size_t base_;
    Splice splice_;
};

// A last line without a line end gets one.  A CR already there (the text was cut after
// it) is completed rather than doubled, so the line reads as it did.
void EndLastLine(Builder& out, const Ending& ending) {
    out.New(ending.cutCrLf ? std::string_view("\n") : ending.eol);
}

// A new line's end, placed before `following`: a lone CR followed by the LF of an empty
// line would read as one CR LF, and the empty line would be lost.
void AppendLineEnd(Builder& out, const Ending& ending, std::string_view following) {
    out.New(ending.eol);
    if (ending.eol == "\r" && following.starts_with('\n')) out.New("\n");
}

// Every head of the name goes, with its body up to the next head.  nullopt when there is
// no such section.
std::optional<Splice> RemoveSection(Builder& out, std::string_view text, std::string_view section) {
    size_t kept = 0;
    bool changed = false;
    size_t pos = 0;
    while (auto head = NextHeadNamed(text, pos, section)) {
        pos = head->line.next;
        size_t bodyEnd = WalkBody(text, pos, [](const Line&, const KeyLine&) { return false; });
        out.Old(kept, head->line.begin);
        kept = bodyEnd;
        pos = bodyEnd;
        changed = true;
    }
    if (!changed) return std::nullopt;
    out.Old(kept, text.size());
    return out.Take();
}

// Where a key stands in the text: its line when a head of the section holds it, and else
// where a new one would go (after the first head's last key line, or that head).
struct KeySearch {
    std::optional<Line> firstHead;
    std::optional<Line> lastKeyOfFirst;
    std::optional<Line> match;
    KeyLine matchKey;
};

KeySearch FindKey(std::string_view text, std::string_view section, std::string_view key) {
    KeySearch found;
    size_t pos = 0;
    while (!found.match) {
        auto head = NextHeadNamed(text, pos, section);
        if (!head) break;
        pos = head->line.next;
        const bool first = !found.firstHead;
        if (first) found.firstHead = head->line;
        pos = WalkBody(text, pos, [&](const Line& line, const KeyLine& k) {
            if (EqualNoCase(k.key, key)) {
                found.match = line;
                found.matchKey = k;
                return true;
            }
            if (first) found.lastKeyOfFirst = line;
            return false;
        });
    }
    return found;
}

// The key's own line: removed (nullopt value), or its value replaced.  nullopt when the
// value is already that.
std::optional<Splice> ChangeKey(Builder& out, std::string_view text, const Line& match,
                                const KeyLine& matchKey, std::optional<std::string_view> value) {
    if (!value) {
        out.Old(0, match.begin);
        out.Old(match.next, text.size());
        return out.Take();
    }
    std::string_view raw = text.substr(matchKey.valueBegin,
                                       matchKey.valueEnd - matchKey.valueBegin);
    if (raw == *value) return std::nullopt;
    out.Old(0, matchKey.valueBegin);
    out.New(*value);
    out.Old(matchKey.valueEnd, text.size());
    return out.Take();
}

// A new key line `entry` after the line `after` of the section it joins.
Splice AddToSection(Builder& out, std::string_view text, const Ending& ending, const Line& after,
                    std::string_view entry) {
    const bool afterIsEnded = after.hasEnd && !(ending.cutCrLf && after.next == text.size());
    if (afterIsEnded) {
        out.Old(0, after.next);
        out.New(entry);
        AppendLineEnd(out, ending, text.substr(after.next));
        out.Old(after.next, text.size());
    } else {
        // The line it follows was the last and had no line end; the new one takes over
        // that place, so the file still ends without one.
        out.Old(0, text.size());
        EndLastLine(out, ending);
        out.New(entry);
    }
    return out.Take();
}

// A new section at the end of the text, holding the one key line `entry`.
Splice AddSection(Builder& out, std::string_view text, const Ending& ending,
                  std::string_view section, std::string_view entry) {
    out.Old(0, text.size());
    if (!text.empty() && !EndsWithLineEnd(text, ending)) {
        EndLastLine(out, ending);
    } else if (!text.empty()) {
        // A blank line parts the new section from the one before, unless there is one (or
        // it would fuse with the lone CR before it into one line end).
        size_t lastEnd = text.size() - 1;
        if (text[lastEnd] == '\n' && lastEnd > 0 && text[lastEnd - 1] == '\r') --lastEnd;
        size_t lastStart = lastEnd;
        while (lastStart > 0 && !IsBreak(text[lastStart - 1])) --lastStart;
        const bool lastIsBlank = Trim(text.substr(lastStart, lastEnd - lastStart)).empty();
        const bool wouldFuse = text.back() == '\r' && ending.eol.front() == '\n';
        if (!lastIsBlank && !wouldFuse) out.New(ending.eol);
    }
    std::string head = "[";
    head.append(section);
    head += ']';
    head.append(ending.eol);
    head.append(entry);
    head.append(ending.eol);
    out.New(head);
    return out.Take();
}

// `out` already holds what comes before the body.  Five outcomes: the section removed, the
// key's line removed or its value changed, a new key in the section, a new section.
std::optional<Splice> EditBody(Builder& out, std::string_view text, std::string_view section,
                               std::optional<std::string_view> key,
                               std::optional<std::string_view> value) {
    if (!key) return RemoveSection(out, text, section);
    const KeySearch found = FindKey(text, section, *key);
    if (found.match) return ChangeKey(out, text, *found.match, found.matchKey, value);
    if (!value) return std::nullopt;

    std::string entry(*key);
    entry += '=';
    entry.append(*value);
    const Ending ending = EndingOf(text);
    if (found.firstHead)
        return AddToSection(out, text, ending,
                            found.lastKeyOfFirst ? *found.lastKeyOfFirst : *found.firstHead, entry);
    return AddSection(out, text, ending, section, entry);
}

}  // namespace

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    text = BodyOf(text);
    section = Trim(section);
    key = Trim(key);
    size_t pos = 0;
    while (auto head = NextHeadNamed(text, pos, section)) {
        std::optional<std::string_view> value;
        bool found = false;
        pos = WalkBody(
            text, head->line.next,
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

// One walk for every key: a section that is missing, or that lies at the end of a large
// file, is passed over once, not once a key.  A key takes its first line in file order,
// as a lookup of that key alone would.
std::vector<std::optional<std::string_view>> FindValues(std::string_view text,
                                                        std::string_view section,
                                                        std::span<const std::string_view> keys) {
    std::vector<std::optional<std::string_view>> values(keys.size());
    std::vector<std::string_view> wanted(keys.begin(), keys.end());
    for (auto& key : wanted) key = Trim(key);
    text = BodyOf(text);
    section = Trim(section);
    size_t missing = keys.size();
    size_t pos = 0;
    while (missing > 0) {
        auto head = NextHeadNamed(text, pos, section);
        if (!head) break;
        pos = WalkBody(text, head->line.next, [&](const Line&, const KeyLine& line) {
            for (size_t k = 0; k < wanted.size(); ++k) {
                if (values[k] || !EqualNoCase(line.key, wanted[k])) continue;
                values[k] = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
                --missing;
            }
            return missing == 0;
        });
    }
    return values;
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

std::vector<std::string_view> Splice::Views(std::string_view old) const {
    std::vector<std::string_view> views;
    views.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        std::string_view from = piece.added ? std::string_view(added) : old;
        views.push_back(from.substr(piece.begin, piece.end - piece.begin));
    }
    return views;
}

std::string Splice::Join(std::string_view old) const {
    std::string text;
    size_t size = 0;
    for (const Piece& piece : pieces) size += piece.end - piece.begin;
    text.reserve(size);
    for (std::string_view view : Views(old)) text.append(view);
    return text;
}

std::optional<Splice> Plan(std::string_view text, std::string_view section,
                           std::optional<std::string_view> key,
                           std::optional<std::string_view> value) {
    const std::string_view body = BodyOf(text);
    const size_t mark = text.size() - body.size();
    if (key) key = Trim(*key);
    Builder out(mark);
    out.OldAbsolute(0, mark);
    return EditBody(out, body, Trim(section), key, value);
}

std::optional<std::string> Edit(std::string_view text, std::string_view section,
                                std::optional<std::string_view> key,
                                std::optional<std::string_view> value) {
    auto plan = Plan(text, section, key, value);
    if (!plan) return std::nullopt;
    return plan->Join(text);
}

}  // namespace win31::kernel::ini
