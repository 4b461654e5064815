// A small JSON reader for the transcripts of the automation interface: enough to walk
// events and dumps in tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testjson {

// Reads JSON text into a tree of Value nodes that tests walk by key or index. The free Parse makes
// a Parser for one text, whose recursive ParseValue looks at the next character to choose the kind
// of value and fills the matching field of the node, calling itself for members and elements. All
// parsing steps share one read position, p_, which each leaves just past what it accepted.
// Malformed structure shows up as a false result, and the output may then hold the part read so
// far.
struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Value> a;
    std::vector<std::pair<std::string, Value>> o;  // keeps the order of the keys

    // Returns the first match when a key is repeated. A missing key, or a node that isn't an
    // object, gives a shared Null node, so chained lookups such as v["a"]["b"] need no check at
    // each step.
    const Value& operator[](std::string_view key) const {
        static const Value none;
        for (auto& [k, v] : o)
            if (k == key) return v;
        return none;
    }
    const Value& operator[](size_t index) const {
        static const Value none;
        return index < a.size() ? a[index] : none;
    }
    // Tells an absent key from one whose value is null; operator[] gives a Null node for both.
    bool has(std::string_view key) const {
        for (auto& kv : o)
            if (kv.first == key) return true;
        return false;
    }
    int num() const { return int(n); }
};

class Parser {
public:
    explicit Parser(std::string_view text) : t_(text) {}
    bool Parse(Value& out) {
        bool ok = ParseValue(out);
        // Trailing white space is allowed, but anything else after the value makes the parse fail.
        Skip();
        return ok && p_ == t_.size();
    }

private:
    void Skip() {
        while (p_ < t_.size() && std::isspace((unsigned char)t_[p_])) ++p_;
    }
    // Moves p_ only on a match, so callers can try one literal after another. Near the end substr
    // returns a shorter piece, which compares unequal.
    bool Lit(std::string_view w) {
        if (t_.substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    // Appends c as one to four UTF-8 bytes: U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
    static void PutUtf8(std::string& s, uint32_t c) {
        if (c < 0x80) s += char(c);
        else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    bool ParseString(std::string& s) {
        if (p_ >= t_.size() || t_[p_] != '"') return false;
        ++p_;
        while (p_ < t_.size() && t_[p_] != '"') {
            char c = t_[p_++];
            if (c != '\\') {
                // Bytes outside escapes are copied as they are, so UTF-8 in the input passes
                // through unchanged.
                s += c;
                continue;
            }
            if (p_ >= t_.size()) return false;
            char e = t_[p_++];
            switch (e) {
            case 'n': s += '\n'; break;
            case 't': s += '\t'; break;
            case 'r': s += '\r'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'u': {
                if (p_ + 4 > t_.size()) return false;
                uint32_t c1 = uint32_t(std::stoul(std::string(t_.substr(p_, 4)), nullptr, 16));
                p_ += 4;
                if (c1 >= 0xD800 && c1 < 0xDC00 && t_.substr(p_, 2) == "\\u") {
                    uint32_t c2 = uint32_t(
                        std::stoul(std::string(t_.substr(p_ + 2, 4)), nullptr, 16));
                    p_ += 6;
                    // Joins a surrogate pair into one code point: D83D and DE00 give 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600.
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                PutUtf8(s, c1);
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: s += e;
            }
        }
        if (p_ >= t_.size()) return false;
        ++p_;
        return true;
    }
    bool ParseValue(Value& v) {
        Skip();
        if (p_ >= t_.size()) return false;
        char c = t_[p_];
        if (c == '{') {
            v.type = Value::Type::Object;
            ++p_;
            Skip();
            // The empty object is handled here because the loop below insists on a key, which also
            // makes it reject a comma before the closing brace.
            if (p_ < t_.size() && t_[p_] == '}') {
                ++p_;
                return true;
            }
            for (;;) {
                Skip();
                std::string k;
                if (!ParseString(k)) return false;
                Skip();
                if (!Lit(":")) return false;
                Value child;
                if (!ParseValue(child)) return false;
                v.o.emplace_back(std::move(k), std::move(child));
                Skip();
                if (Lit(",")) continue;
                return Lit("}");
            }
        }
        if (c == '[') {
            v.type = Value::Type::Array;
            ++p_;
            Skip();
            if (p_ < t_.size() && t_[p_] == ']') {
                ++p_;
                return true;
            }
            for (;;) {
                Value child;
                if (!ParseValue(child)) return false;
                v.a.push_back(std::move(child));
                Skip();
                if (Lit(",")) continue;
                return Lit("]");
            }
        }
        if (c == '"') {
            v.type = Value::Type::String;
            return ParseString(v.s);
        }
        if (Lit("true")) {
            v.type = Value::Type::Bool;
            v.b = true;
            return true;
        }
        if (Lit("false")) {
            v.type = Value::Type::Bool;
            return true;
        }
        // Leaves the node untouched, since Null is the type it starts with.
        if (Lit("null")) return true;
        size_t start = p_;
        while (p_ < t_.size() && (std::isdigit((unsigned char)t_[p_]) || strchr_("+-.eE", t_[p_])))
            ++p_;
        // No number character was consumed, so this is no known value; a stray "]" after a comma
        // ends here.
        if (start == p_) return false;
        v.type = Value::Type::Number;
        v.n = std::stod(std::string(t_.substr(start, p_ - start)));
        return true;
    }
    // Stops before the terminating NUL, so a NUL byte in the text doesn't count as part of a
    // number.
    static bool strchr_(const char* set, char c) {
        for (; *set; ++set)
            if (*set == c) return true;
        return false;
    }
    std::string_view t_;
    size_t p_ = 0;
};

inline bool Parse(std::string_view text, Value& out) { return Parser(text).Parse(out); }

}  // namespace testjson
