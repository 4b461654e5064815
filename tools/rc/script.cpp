// Reading a resource script: comments are removed first (keeping line breaks, so every
// token keeps its line), then each line is either a directive or is cut into tokens, with
// the object-like macros known at that point substituted.  The parser works on the
// finished token list.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "host/host.h"
#include "rc.h"

namespace rc {
namespace {

namespace fs = std::filesystem;

// A default-made token is of kind End, which is what Cursor hands out past its list. File and line
// travel with the token, so that the parser can place an error long after the text was cut up.
struct Token {
    enum Kind { End, Name, Number, String, Punct } kind = End;
    std::string text;   // Name: as written; String: the decoded bytes; Punct: the char
    int64_t value = 0;  // Number
    std::string file;
    int line = 0;
    int column = -1;  // where it starts in its line; -1 when it came from a macro
};

// Marked noreturn so that functions with a result may end in a call to it.
[[noreturn]] void Fail(const std::string& file, int line, std::string reason) {
    throw CompileError{file, line, std::move(reason)};
}

std::string Upper(std::string s) {
    // The detour through unsigned char matters: toupper is undefined for the negative values a
    // plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Lengths are compared first, so the three-iterator std::equal cannot run past the end of b.
bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Blanks out comments, keeping newlines, and leaves string literals alone so that "//"
// inside one stays text.  An unterminated string is left for the tokenizer to report on
// its own line.
std::string StripComments(const std::string& text, const std::string& file) {
    std::string out;
    out.reserve(text.size());
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            // Copies up to the closing quote or the line's end. The newline itself is left to the
            // outer loop, which counts it.
            while (i < text.size() && text[i] != '\n') {
                out += text[i];
                if (text[i] == '"') {
                    // A doubled quote stands for one quote inside the string and does not end it;
                    // both characters are copied for ReadString to decode.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        out += text[++i];
                    } else {
                        ++i;
                        break;
                    }
                } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                    // The escaped character is copied together with its backslash, so that \" does
                    // not pass for the end of the string.
                    out += text[++i];
                }
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The newline is still unread, so the outer loop copies and counts it.
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // By the time the end of the text is reached, line has moved on; the error should name
            // the place where the comment opened.
            int startLine = line;
            i += 2;
            out += ' ';
            for (;;) {
                if (i >= text.size()) Fail(file, startLine, "unterminated comment");
                if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                    i += 2;
                    break;
                }
                if (text[i] == '\n') {
                    out += '\n';
                    ++line;
                }
                ++i;
            }
            continue;
        }
        if (c == '\n') ++line;
        out += c;
        ++i;
    }
    return out;
}

// Splits into lines, joining those that end in a backslash; each keeps the number of the
// line it starts on.
std::vector<std::pair<int, std::string>> SplitLines(const std::string& text) {
    std::vector<std::pair<int, std::string>> lines;
    int line = 1;
    std::string current;
    int startLine = 1;
    size_t i = 0;
    // Runs one step past the last character so that a final line without a newline is stored too.
    // Text that does end in a newline yields one more, empty, line.
    while (i <= text.size()) {
        if (i == text.size() || text[i] == '\n') {
            // The carriage return goes first, or a continuation backslash before a CR LF pair
            // would not be seen as the last character.
            if (!current.empty() && current.back() == '\r') current.pop_back();
            if (!current.empty() && current.back() == '\\' && i < text.size()) {
                current.pop_back();
                ++line;
                ++i;
                continue;
            }
            lines.emplace_back(startLine, std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it is used
            // again.
            current.clear();
            ++line;
            startLine = line;
            ++i;
            continue;
        }
        current += text[i++];
    }
    return lines;
}

// Path characters count as name characters so that an unquoted path such as icons\app.ico comes
// out as one token.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' ||
           c == '/';
}
// The colon lets a drive prefix stay in the name. A minus sign is not included, because it has to
// end a name in expressions.
bool IsNameChar(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == ':';
}

using MacroTable = std::map<std::string, std::vector<Token>>;

// Holds the macro table by reference, so one tokenizer used for a whole script sees each #define
// and #undef made between two calls of Line.
class Tokenizer {
public:
    explicit Tokenizer(const MacroTable& macros) : macros_(macros) {}

    // Cuts one line into tokens, appending them to `out` with macros substituted.
    void Line(std::string_view text, const std::string& file, int line, std::vector<Token>& out) {
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            Token t;
            t.file = file;
            t.line = line;
            t.column = static_cast<int>(i);
            if (c == '"') {
                t.kind = Token::String;
                t.text = ReadString(text, i, file, line);
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                t.kind = Token::Number;
                t.value = ReadNumber(text, i, file, line);
            } else if (IsNameStart(c)) {
                size_t start = i;
                while (i < text.size() && IsNameChar(text[i])) ++i;
                t.kind = Token::Name;
                t.text = std::string(text.substr(start, i - start));
            } else {
                // Whatever fits nowhere else becomes a one-character token; the parser refuses
                // those it has no use for.
                t.kind = Token::Punct;
                t.text = std::string(1, c);
                ++i;
            }
            Emit(std::move(t), out, {});
        }
    }

private:
    // Replaces a macro name by its tokens, each of which is expanded in turn. The set of names
    // being expanded is passed by value, so each branch has its own: with #define X X, a use of X
    // gives the plain name X and the recursion stops.
    void Emit(Token t, std::vector<Token>& out, std::set<std::string> expanding) {
        if (t.kind == Token::Name && !expanding.contains(t.text)) {
            auto it = macros_.find(t.text);
            if (it != macros_.end()) {
                expanding.insert(t.text);
                for (Token replacement : it->second) {
                    // Errors in expanded text are to point at the use, not at the definition.
                    replacement.file = t.file;
                    replacement.line = t.line;
                    replacement.column = -1;
                    Emit(std::move(replacement), out, expanding);
                }
                // The name itself is not kept, so a macro with an empty body simply disappears.
                return;
            }
        }
        out.push_back(std::move(t));
    }

    // On entry i is at the first digit, on return just past the number and its suffix. The result
    // lies between 0 and 0xFFFFFFFF.
    static int64_t ReadNumber(std::string_view text, size_t& i, const std::string& file, int line) {
        size_t start = i;
        uint64_t value = 0;
        auto tooLarge = [&] { Fail(file, line, "number too large"); };
        if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;
            size_t digits = i;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
                char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
                value = value * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
                // Testing after each digit keeps the old value within 32 bits, so the next
                // multiplication cannot overflow the 64-bit variable however long the digit string
                // is.
                if (value > 0xFFFFFFFFull) tooLarge();
                ++i;
            }
            // "0x" alone has no digits and is refused.
            if (i == digits)
                Fail(file, line, "bad number '" + std::string(text.substr(start, i - start)) + "'");
        } else {
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                value = value * 10 + static_cast<uint64_t>(text[i] - '0');
                if (value > 0xFFFFFFFFull) tooLarge();
                ++i;
            }
        }
        // C suffixes such as the UL in 0x80000000UL are skipped; the value is the same with or
        // without them.
        while (i < text.size() &&
               (text[i] == 'L' || text[i] == 'l' || text[i] == 'U' || text[i] == 'u'))
            ++i;
        // Letters, digits or an underscore stuck to a number make it bad, as in 12ab. The path
        // characters and the colon are let through and begin the next token.
        if (i < text.size() && IsNameChar(text[i]) && text[i] != '.' && text[i] != '/' &&
            text[i] != '\\' && text[i] != ':') {
            while (i < text.size() && IsNameChar(text[i])) ++i;
            Fail(file, line, "bad number '" + std::string(text.substr(start, i - start)) + "'");
        }
        return static_cast<int64_t>(value);
    }

    static std::string ReadString(std::string_view text, size_t& i, const std::string& file,
                                  int line) {
        std::string value;
        // On entry i is at the opening quote; on return it is just past the closing one.
        ++i;
        for (;;) {
            if (i >= text.size()) Fail(file, line, "unterminated string");
            char c = text[i++];
            if (c == '"') {
                // "a""b" decodes to a"b.
                if (i < text.size() && text[i] == '"') {
                    value += '"';
                    ++i;
                    continue;
                }
                // Every string ends in a NUL in the compiled form: one inside would cut it.
                if (value.find('\0') != std::string::npos)
                    Fail(file, line, "string contains a NUL byte");
                return value;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            // A lone backslash at the end of the line leaves the string open.
            if (i >= text.size()) Fail(file, line, "unterminated string");
            char e = text[i++];
            switch (e) {
            case 't': value += '\t'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 'a': value += '\a'; break;
            case '\\': value += '\\'; break;
            case '"': value += '"'; break;
            case 'x':
            case 'X': {
                int n = 0, digits = 0;
                // At most two hex digits belong to the escape, so \x41B is the letter A followed
                // by B.
                while (digits < 2 && i < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i]))) {
                    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
                    n = n * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
                    ++digits;
                }
                if (digits == 0) Fail(file, line, "bad escape '\\x' in string");
                value += static_cast<char>(n);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int n = e - '0', digits = 1;
                    // Takes up to three octal digits: \101 runs through 1, 8 and 65, the letter A.
                    // Three digits can reach 511, hence the range test that follows.
                    while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
                        n = n * 8 + (text[i++] - '0');
                        ++digits;
                    }
                    if (n > 0xFF) Fail(file, line, "octal escape out of range in string");
                    value += static_cast<char>(n);
                } else {
                    // Unknown escapes stay as written, as the compilers of the time did.
                    value += '\\';
                    value += e;
                }
            }
        }
    }

    const MacroTable& macros_;
};

// Numeric expressions over a token list: | & + - ~ NOT, parentheses, numbers and macros
// already replaced by numbers.  A name that is left is an unknown constant.
class Cursor {
public:
    // The token list is held by reference and must outlive the cursor unchanged. The file and line
    // passed in serve for errors met after the last token, which has no place of its own to offer.
    Cursor(const std::vector<Token>& tokens, std::string endFile, int endLine)
        : tokens_(tokens), endFile_(std::move(endFile)), endLine_(endLine) {}

    // Returns a reference into the list, or to one shared End token beyond it, so callers may look
    // ahead without testing for the end. The reference stays valid after Next, which several
    // parsing methods rely on.
    const Token& Peek(size_t ahead = 0) const {
        static const Token end;
        return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end;
    }
    const Token& Next() {
        const Token& t = Peek();
        // At the end the position stays put, so repeated calls go on returning End.
        if (pos_ < tokens_.size()) ++pos_;
        return t;
    }
    bool AtEnd() const { return pos_ >= tokens_.size(); }
    // Reading text[0] is sound because the tokenizer gives each Punct token exactly one character.
    bool IsPunct(char c) const { return Peek().kind == Token::Punct && Peek().text[0] == c; }
    bool IsKeyword(std::string_view k) const {
        return Peek().kind == Token::Name && IEquals(Peek().text, k);
    }

    // For errors noticed after the cursor has moved on, such as a range test on a finished
    // expression. An End token carries no place, so that case goes to FailHere.
    [[noreturn]] void FailAt(const Token& t, std::string reason) const {
        if (t.kind == Token::End) FailHere(std::move(reason));
        Fail(t.file, t.line, std::move(reason));
    }

    [[noreturn]] void FailHere(std::string reason) const {
        if (AtEnd()) Fail(endFile_, endLine_, std::move(reason) + " at end of file");
        Fail(Peek().file, Peek().line, std::move(reason));
    }

    std::string Describe(const Token& t) const {
        switch (t.kind) {
        case Token::Name: return "'" + t.text + "'";
        case Token::Number: return "number " + std::to_string(t.value);
        case Token::String: return "string";
        case Token::Punct: return "'" + t.text + "'";
        default: return "end of file";
        }
    }

    // `after` goes into the message alone; an empty one leaves that part out.
    void Expect(char c, std::string_view after) {
        if (!IsPunct(c)) {
            std::string reason = std::string("expected '") + c + "'";
            if (!after.empty()) reason += " after " + std::string(after);
            FailHere(reason);
        }
        Next();
    }

    // One method per level of precedence: '|' binds loosest, then '&', then '+' and '-', then the
    // signs and complements. 1 | 6 & 3 + 1 is worked out as 1 | (6 & 4), which is 5.
    int64_t Expression() {
        int64_t v = AndTerm();
        while (IsPunct('|')) {
            Next();
            v |= AndTerm();
        }
        return v;
    }

    // A style: terms joined by '|' applied in turn to `initial`; `NOT term` clears bits.
    uint32_t Style(uint32_t initial) {
        // Terms are read with AndTerm so that each '|' comes back to this loop, where NOT means
        // clearing bits and not a complement. From 0x50000000, NOT 0x10000000 | 2 gives
        // 0x40000000, then 0x40000002; the order of the terms therefore counts.
        uint32_t v = initial;
        for (;;) {
            if (IsKeyword("NOT")) {
                Next();
                v &= ~static_cast<uint32_t>(AndTerm());
            } else {
                v |= static_cast<uint32_t>(AndTerm());
            }
            if (!IsPunct('|')) return v;
            Next();
        }
    }

    std::string String(std::string_view what) {
        if (Peek().kind != Token::String) FailHere("expected string for " + std::string(what));
        return Next().text;
    }

private:
    int64_t AndTerm() {
        int64_t v = Sum();
        while (IsPunct('&')) {
            Next();
            v &= Sum();
        }
        return v;
    }
    int64_t Sum() {
        int64_t v = Unary();
        while (IsPunct('+') || IsPunct('-')) {
            bool plus = Next().text[0] == '+';
            int64_t r = Unary();
            v = plus ? v + r : v - r;
            // Tested after each step, so long sums cannot overflow 64 bits. The range takes in
            // both the signed and the unsigned 32-bit numbers.
            if (v > 0xFFFFFFFFll || v < -0x80000000ll) FailHere("value out of range");
        }
        return v;
    }
    int64_t Unary() {
        if (IsPunct('-')) {
            Next();
            return -Unary();
        }
        if (IsPunct('+')) {
            Next();
            return Unary();
        }
        if (IsPunct('~') || IsKeyword("NOT")) {
            Next();
            // The complement is taken in 32 bits and widened without a sign, so ~1 is 4294967294
            // and not -2.
            return static_cast<int64_t>(~static_cast<uint32_t>(Unary()));
        }
        if (IsPunct('(')) {
            Next();
            int64_t v = Expression();
            Expect(')', "expression");
            return v;
        }
        const Token& t = Peek();
        if (t.kind == Token::Number) {
            Next();
            return t.value;
        }
        // Macros were replaced before parsing, so a name met here had no definition when its line
        // was read.
        if (t.kind == Token::Name) FailHere("unknown constant '" + t.text + "'");
        FailHere("expected a number, found " + Describe(t));
    }

    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
    std::string endFile_;
    int endLine_;
};

// What a short control statement implies: its class, its extra style bits and whether a text comes
// before the id.
struct ControlForm {
    const char* keyword;
    const char* cls;
    uint32_t style;  // beyond WS_CHILD | WS_VISIBLE
    bool hasText;
};

// The style a control starts from. It is passed to Cursor::Style as the initial value, so a script
// can take the visible bit away with NOT.
constexpr uint32_t kChildVisible = 0x40000000u | 0x10000000u;
constexpr uint32_t kGroup = 0x00020000u, kTabStop = 0x00010000u, kBorder = 0x00800000u;

constexpr ControlForm kForms[] = {
    {"LTEXT", "STATIC", 0x00 | kGroup, true},
    {"RTEXT", "STATIC", 0x02 | kGroup, true},
    {"CTEXT", "STATIC", 0x01 | kGroup, true},
    {"PUSHBUTTON", "BUTTON", 0x00 | kTabStop, true},
    {"DEFPUSHBUTTON", "BUTTON", 0x01 | kTabStop, true},
    {"CHECKBOX", "BUTTON", 0x02 | kTabStop, true},
    {"AUTOCHECKBOX", "BUTTON", 0x03 | kTabStop, true},
    {"GROUPBOX", "BUTTON", 0x07, true},
    {"EDITTEXT", "EDIT", 0x00 | kBorder | kTabStop, false},
};

// Accepted wherever SkipLoadOptions is called and then dropped; nothing about them reaches the
// compiled form.
constexpr const char* kLoadOptions[] = {"PRELOAD",     "LOADONCALL", "FIXED", "MOVEABLE",
                                        "DISCARDABLE", "PURE",       "IMPURE"};

// Known classes are returned in upper case because the encoder looks for an exact match when it
// picks the one-byte code. Other names keep their spelling.
std::string CanonicalClass(const std::string& cls) {
    static constexpr const char* kPredefined[] = {"BUTTON",  "EDIT",      "STATIC",
                                                  "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    std::string upper = Upper(cls);
    for (const char* p : kPredefined)
        if (upper == p) return upper;
    return cls;
}

// Compiles one script: the whole text is first turned into tokens, then parsed statement by
// statement into result_. Macros, names already used and the blanked source lines are shared
// between the methods, and Run moves the result out, so an object serves for one run.
class Compiler {
public:
    Compiler(fs::path script, std::vector<fs::path> includeDirs)
        : scriptPath_(std::move(script)), includeDirs_(std::move(includeDirs)) {}

    Script Run() {
        std::string file = scriptPath_.string();
        auto text = ReadWholeFile(scriptPath_);
        if (!text) Fail(file, 0, "cannot read the script");
        result_.dependencies.push_back(scriptPath_);
        std::vector<Token> tokens = Preprocess(*text, file);
        // The line to report for an error at the end. Each newline closes a line, and text after
        // the last one adds another: "a\nb" has two lines, "a\n" one.
        int lastLine = static_cast<int>(std::count(text->begin(), text->end(), '\n'));
        if (text->empty() || text->back() != '\n') ++lastLine;
        Cursor cursor(tokens, file, lastLine);
        while (!cursor.AtEnd()) Statement(cursor);
        return std::move(result_);
    }

private:
    std::vector<Token> Preprocess(const std::string& text, const std::string& file) {
        std::vector<Token> tokens;
        Tokenizer tokenizer(macros_);
        std::string stripped = StripComments(text, file);
        for (size_t b = 0;;) {
            size_t e = stripped.find('\n', b);
            // Stores the physical lines, before any joining, so that line number n is found at
            // index n - 1. They come from the blanked text because token columns are counted in
            // that text.
            sourceLines_.push_back(stripped.substr(b, e == std::string::npos ? e : e - b));
            if (e == std::string::npos) break;
            b = e + 1;
        }
        for (auto& [line, content] : SplitLines(stripped)) {
            std::string_view view = content;
            size_t first = view.find_first_not_of(" \t");
            if (first != std::string_view::npos && view[first] == '#') {
                // Directives are carried out at once, between the lines around them, so a macro
                // affects just the lines below its definition.
                Directive(view.substr(first + 1), file, line);
                continue;
            }
            tokenizer.Line(view, file, line, tokens);
        }
        return tokens;
    }

    // Cuts the next word from the front of `rest` and leaves the remainder there: " WIDTH 40"
    // gives WIDTH and leaves " 40". The result is a view into the same text, empty when no word
    // comes next. Path characters end a word here, unlike in a name token.
    static std::string_view Word(std::string_view& rest) {
        size_t b = rest.find_first_not_of(" \t");
        if (b == std::string_view::npos) {
            rest = {};
            return {};
        }
        rest.remove_prefix(b);
        size_t e = 0;
        while (e < rest.size() && IsNameChar(rest[e]) && rest[e] != '.' && rest[e] != '/' &&
               rest[e] != '\\' && rest[e] != ':')
            ++e;
        std::string_view word = rest.substr(0, e);
        rest.remove_prefix(e);
        return word;
    }

    void Directive(std::string_view rest, const std::string& file, int line) {
        std::string_view name = Word(rest);
        if (name == "include") {
            Include(rest, file, line);
        } else if (name == "define") {
            std::string_view macro = Word(rest);
            if (macro.empty()) Fail(file, line, "expected a name after #define");
            // A parenthesis counts as a parameter list just when it touches the name. #define X
            // (1) has a blank between, so its value is three tokens.
            if (!rest.empty() && rest[0] == '(')
                Fail(file, line, "macros with parameters are not supported");
            std::vector<Token> value;
            // The value is expanded now with the macros known so far. If B is defined as A while A
            // is 1, B stays 1 when A is later redefined; names still unknown are looked up again
            // at each use.
            Tokenizer(macros_).Line(rest, file, line, value);
            macros_[std::string(macro)] = std::move(value);
        } else if (name == "undef") {
            // Erasing a name that is not in the table has no effect.
            macros_.erase(std::string(Word(rest)));
        } else {
            Fail(file, line, "unknown directive '#" + std::string(name) + "'");
        }
    }

    void Include(std::string_view rest, const std::string& file, int line) {
        size_t b = rest.find_first_not_of(" \t");
        if (b == std::string_view::npos || (rest[b] != '"' && rest[b] != '<'))
            Fail(file, line, "expected \"file\" or <file> after #include");
        char close = rest[b] == '"' ? '"' : '>';
        size_t e = rest.find(close, b + 1);
        if (e == std::string_view::npos) Fail(file, line, "unterminated file name in #include");
        fs::path name(std::string(rest.substr(b + 1, e - b - 1)));
        std::vector<fs::path> search;
        // The quoted form looks beside the including file before the include directories; the
        // angle form goes straight to those.
        if (close == '"') search.push_back(fs::path(file).parent_path());
        search.insert(search.end(), includeDirs_.begin(), includeDirs_.end());
        for (const fs::path& dir : search) {
            fs::path candidate = dir / name;
            std::error_code ec;
            // With an error code passed, a failed lookup counts as "not here" and does not throw,
            // so the search goes on.
            if (!fs::is_regular_file(candidate, ec)) continue;
            auto text = ReadWholeFile(candidate);
            // The first file found settles the search: if it cannot be read, that is an error and
            // the later directories are not tried.
            if (!text) Fail(file, line, "cannot read '" + candidate.string() + "'");
            result_.dependencies.push_back(candidate);
            TakeNumericDefines(*text, candidate.string());
            return;
        }
        Fail(file, line, "cannot find include file '" + name.string() + "'");
    }

    // A header is C: only the `#define NAME value` lines whose value is a number (or an
    // expression of numbers and constants already known) matter here.
    void TakeNumericDefines(const std::string& text, const std::string& file) {
        // Comments are stripped outside the try block below, so an unterminated comment in a
        // header does stop the run.
        for (auto& [line, content] : SplitLines(StripComments(text, file))) {
            std::string_view view = content;
            size_t first = view.find_first_not_of(" \t");
            if (first == std::string_view::npos || view[first] != '#') continue;
            view.remove_prefix(first + 1);
            // Other directives are passed over, which also means that a header's own #include is
            // not followed.
            if (Word(view) != "define") continue;
            std::string macro(Word(view));
            if (macro.empty() || (!view.empty() && view[0] == '(')) continue;
            try {
                std::vector<Token> value;
                Tokenizer(macros_).Line(view, file, line, value);
                if (value.empty()) continue;
                Cursor cursor(value, file, line);
                int64_t number = cursor.Expression();
                // Tokens left over after a valid expression show that the value is not purely
                // numeric, so the macro is not taken.
                if (!cursor.AtEnd()) continue;
                Token t;
                // Stores the computed result as one number token. With FIRST at 100, a value of
                // FIRST + 2 becomes 102 and keeps its meaning in any expression, where a script's
                // own #define would insert the separate tokens.
                t.kind = Token::Number;
                t.value = number;
                macros_[macro] = {t};
            } catch (const CompileError&) {
                // Not a numeric constant (a type, a cast, a string): of no use to a script.
            }
        }
    }

    ResourceName Name(Cursor& c) {
        const Token& t = c.Peek();
        ResourceName name;
        if (t.kind == Token::Number) {
            // Zero is refused, which AssignIds in blob.cpp relies on, and the upper limit makes
            // the narrowing below exact.
            if (t.value < 1 || t.value > 0xFFFF) c.FailHere("resource number out of range");
            name.numeric = true;
            name.number = static_cast<uint16_t>(t.value);
        } else if (t.kind == Token::Name) {
            // Upper case makes names equal whatever their spelling, both for the duplicate test
            // and in the compiled name table.
            name.text = Upper(t.text);
        } else {
            c.FailHere("expected a resource name, found " + c.Describe(t));
        }
        c.Next();
        return name;
    }

    void CheckUnique(std::set<std::string>& seen, const ResourceName& name, const Token& at,
                     const char* type) {
        // The '#' keeps numbers and names apart in one set, as no name token can begin with it.
        // Each resource type has its own set, so a dialog and an icon may share a name.
        std::string key = name.numeric ? "#" + std::to_string(name.number) : name.text;
        if (!seen.insert(key).second)
            Fail(at.file, at.line,
                 std::string("duplicate ") + type + " name '" + name.Display() + "'");
    }

    void Statement(Cursor& c) {
        Token nameToken = c.Peek();
        ResourceName name = Name(c);
        // Stays valid while the cursor moves on, since the token list does not change during
        // parsing; Icon uses it to place its errors.
        const Token& type = c.Peek();
        if (type.kind != Token::Name)
            c.FailHere("expected a resource type after '" + nameToken.text + "'");
        if (IEquals(type.text, "DIALOG")) {
            c.Next();
            CheckUnique(dialogNames_, name, nameToken, "dialog");
            Dialog(c, std::move(name));
        } else if (IEquals(type.text, "ICON")) {
            c.Next();
            CheckUnique(iconNames_, name, nameToken, "icon");
            Icon(c, std::move(name), type);
        } else {
            c.FailHere("unknown keyword '" + type.text + "'");
        }
    }

    void SkipLoadOptions(Cursor& c) {
        while (c.Peek().kind == Token::Name &&
               std::any_of(std::begin(kLoadOptions), std::end(kLoadOptions),
                           [&](const char* k) { return IEquals(c.Peek().text, k); }))
            c.Next();
    }

    int16_t Coordinate(Cursor& c) {
        // Kept from before the expression, so that a range error names the line where the value
        // starts.
        const Token& start = c.Peek();
        int64_t v = c.Expression();
        if (v < -32768 || v > 32767) c.FailAt(start, "coordinate out of range");
        return static_cast<int16_t>(v);
    }

    void Rect(Cursor& c, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
        x = Coordinate(c);
        c.Expect(',', "x");
        y = Coordinate(c);
        c.Expect(',', "y");
        cx = Coordinate(c);
        c.Expect(',', "width");
        cy = Coordinate(c);
    }

    void Dialog(Cursor& c, ResourceName name) {
        DialogDef d;
        d.line = c.Peek().line;
        d.name = std::move(name);
        SkipLoadOptions(c);
        Rect(c, d.x, d.y, d.cx, d.cy);
        // Remembers whether STYLE has been given, because the style bits that CAPTION implies are
        // meant for the default style alone.
        bool hasStyle = false;
        uint32_t style = 0x80000000u | kBorder | 0x00080000u;  // popup, border, system menu
        for (;;) {
            if (c.IsPunct('{') || c.IsKeyword("BEGIN")) {
                c.Next();
                break;
            }
            if (c.AtEnd()) c.FailHere("expected BEGIN");
            const Token& t = c.Peek();
            if (t.kind != Token::Name) c.FailHere("expected BEGIN, found " + c.Describe(t));
            if (IEquals(t.text, "STYLE")) {
                c.Next();
                // Starts from 0, so a STYLE statement replaces the defaults and any bits an
                // earlier CAPTION added. The outcome is the same in whichever order the two come.
                style = c.Style(0);
                hasStyle = true;
            } else if (IEquals(t.text, "CAPTION")) {
                c.Next();
                d.caption = c.String("CAPTION");
                if (!hasStyle) style |= 0x00C00000u;
            } else if (IEquals(t.text, "FONT")) {
                c.Next();
                const Token& start = c.Peek();
                int64_t size = c.Expression();
                if (size < 0 || size > 0xFFFF) c.FailAt(start, "point size out of range");
                d.pointSize = static_cast<uint16_t>(size);
                c.Expect(',', "point size");
                d.face = c.String("FONT");
                d.hasFont = true;
            } else if (IEquals(t.text, "CLASS")) {
                c.Next();
                d.cls = c.Peek().kind == Token::Name ? c.Next().text : c.String("CLASS");
            } else if (IEquals(t.text, "MENU")) {
                c.Next();
                const Token& m = c.Peek();
                // Upper case, like resource names, so the two can match. A number is kept as text
                // with a leading '#', which NameOrOrdinal turns back into a number.
                if (m.kind == Token::Name) d.menu = Upper(m.text);
                else if (m.kind == Token::Number && m.value >= 1 && m.value <= 0xFFFF)
                    d.menu = "#" + std::to_string(m.value);
                else c.FailHere("expected a menu name");
                c.Next();
            } else {
                c.FailHere("unknown keyword '" + t.text + "'");
            }
        }
        // Set after the loop, since a STYLE that follows FONT would otherwise wipe the bit out.
        if (d.hasFont) style |= 0x40u;  // the font is written only when DS_SETFONT says so
        d.style = style;
        for (;;) {
            if (c.IsPunct('}') || c.IsKeyword("END")) {
                c.Next();
                break;
            }
            if (c.AtEnd()) c.FailHere("expected END");
            d.controls.push_back(Control(c));
        }
        result_.dialogs.push_back(std::move(d));
    }

    int16_t ControlId(Cursor& c) {
        const Token& start = c.Peek();
        int64_t v = c.Expression();
        if (v < -32768 || v > 0xFFFF) c.FailAt(start, "control id out of range");
        // Signed and unsigned spellings share the same 16 bits: -1 and 65535 are one id. 40000 is
        // held as -25536 and written out again as 40000.
        return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
    }

    std::string ControlText(Cursor& c) {
        const Token& t = c.Peek();
        // A bare word is accepted as text just as it is written, without quotes.
        if (t.kind == Token::String || t.kind == Token::Name) return c.Next().text;
        c.FailHere("expected string for control text, found " + c.Describe(t));
    }

    ControlDef Control(Cursor& c) {
        const Token& keyword = c.Peek();
        if (keyword.kind != Token::Name)
            c.FailHere("expected a control, found " + c.Describe(keyword));
        ControlDef ctl;
        std::string kw = keyword.text;
        if (IEquals(kw, "CONTROL")) {
            c.Next();
            ctl.text = ControlText(c);
            c.Expect(',', "text");
            ctl.id = ControlId(c);
            c.Expect(',', "id");
            const Token& cls = c.Peek();
            if (cls.kind != Token::String && cls.kind != Token::Name)
                c.FailHere("expected a class name, found " + c.Describe(cls));
            ctl.cls = CanonicalClass(c.Next().text);
            if (ctl.cls.empty()) c.FailHere("empty class name");
            c.Expect(',', "class");
            // CONTROL has its style before the rectangle and must have one; the short forms below
            // put it last and may omit it.
            ctl.style = c.Style(kChildVisible);
            c.Expect(',', "style");
            Rect(c, ctl.x, ctl.y, ctl.cx, ctl.cy);
            return ctl;
        }
        for (const ControlForm& form : kForms) {
            if (!IEquals(kw, form.keyword)) continue;
            c.Next();
            if (form.hasText) {
                ctl.text = ControlText(c);
                c.Expect(',', "text");
            }
            ctl.id = ControlId(c);
            c.Expect(',', "id");
            Rect(c, ctl.x, ctl.y, ctl.cx, ctl.cy);
            ctl.cls = form.cls;
            ctl.style = kChildVisible | form.style;
            // The optional style changes what the form implies and does not replace it. A
            // PUSHBUTTON starts at 0x50010000, and NOT 0x00010000 leaves 0x50000000.
            if (c.IsPunct(',')) {
                c.Next();
                ctl.style = c.Style(ctl.style);
            }
            return ctl;
        }
        c.FailHere("unknown keyword '" + kw + "'");
    }

    // An unquoted file name is taken as written up to the next blank, so that names like
    // "my-icon.ico" need no quotes although '-' ends a name token.
    std::string BareFileName(Cursor& c) {
        const Token& first = c.Next();
        // A quoted name is complete already, and a token from a macro has no column to look up in
        // the source line.
        if (first.kind == Token::String || first.column < 0) return first.text;
        // Headers add macros but no tokens, so the line number refers to the script itself,
        // counted from 1.
        const std::string& line = sourceLines_.at(static_cast<size_t>(first.line - 1));
        if (line.compare(static_cast<size_t>(first.column), first.text.size(), first.text) != 0)
            return first.text;  // a continued line: the columns are those of the joined text
        // In "MYAPP ICON my-icon.ico" the name starts at column 11 and ends at 22, the line's
        // length. The first token was just "my".
        size_t end = line.find_first_of(" \t\r", static_cast<size_t>(first.column));
        if (end == std::string::npos) end = line.size();
        // The characters up to `end` are taken straight from the line, so the tokens cut from
        // them, here "-" and "icon.ico", must be skipped or they would be parsed as the next
        // statement.
        while (!c.AtEnd() && c.Peek().line == first.line && c.Peek().file == first.file &&
               c.Peek().column >= 0 && static_cast<size_t>(c.Peek().column) < end)
            c.Next();
        return line.substr(static_cast<size_t>(first.column),
                           end - static_cast<size_t>(first.column));
    }

    void Icon(Cursor& c, ResourceName name, const Token& at) {
        SkipLoadOptions(c);
        const Token& t = c.Peek();
        if (t.kind != Token::String && t.kind != Token::Name)
            c.FailHere("expected an icon file name");
        fs::path file(BareFileName(c));
        // Relative names start from the script's own directory; the include directories play no
        // part.
        if (file.is_relative()) file = scriptPath_.parent_path() / file;
        // Noted before the file is read. If reading fails, the exception ends the run and the list
        // is lost with it.
        result_.dependencies.push_back(file);
        IconDef icon;
        icon.name = std::move(name);
        icon.images = ReadIconFile(file, at.file, at.line);
        result_.icons.push_back(std::move(icon));
    }

    fs::path scriptPath_;
    std::vector<fs::path> includeDirs_;
    // Filled by the script's #define lines and by the numeric ones of included headers, with the
    // latest definition of a name in force.
    MacroTable macros_;
    Script result_;
    std::set<std::string> dialogNames_, iconNames_;
    std::vector<std::string> sourceLines_;  // of the script, comments blanked, for file names
};

}  // namespace

Script CompileScript(const fs::path& script, const std::vector<fs::path>& includeDirs) {
    // A new Compiler for each call, so no macros or used names carry over from one script to the
    // next.
    return Compiler(script, includeDirs).Run();
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    win31::host::UniqueFd in = win31::host::OpenRegular(path.string(), O_RDONLY);
    if (!in) return std::nullopt;
    // An empty result from ReadAll is passed on as it is, so callers have one test for both a
    // failed open and a failed read.
    return win31::host::ReadAll(in.Get());
}

}  // namespace rc
