// The terminal's key codes (curses getch) decoded into the window system's key presses.
#include "tty/keys.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

#include <ncursesw/curses.h>

namespace win31::display::tty {

namespace {

constexpr uint16_t kVkF1 = 0x70;  // VK_F1; F2.. follow it
constexpr int kEsc = 27;
// This caps the bytes kept before the final one. A further parameter byte makes Feed give up the
// sequence, so a stream that never ends one cannot grow the buffer.
constexpr size_t kLongestSequence = 16;

// The order of the tests matters: Tab, Enter, Esc and Backspace come before the control range, so
// code 9 is Tab and not Ctrl+I, while code 3 reaches the last test and gives Ctrl+C. Punctuation
// gives no key.
std::optional<KeyPress> FromAscii(int c) {
    KeyPress k;
    if (c == '\t') k.vk = VK_TAB;
    else if (c == '\r' || c == '\n') k.vk = VK_RETURN;
    else if (c == kEsc) k.vk = VK_ESCAPE;
    else if (c == ' ') k.vk = VK_SPACE;
    else if (c == 8 || c == 127) k.vk = VK_BACK;
    else if (c >= 'a' && c <= 'z') k.vk = uint16_t(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') k.vk = uint16_t(c), k.shift = true;
    else if (c >= '0' && c <= '9') k.vk = uint16_t(c);
    else if (c >= 1 && c <= 26) k.vk = uint16_t(c - 1 + 'A'), k.ctrl = true;
    else return std::nullopt;
    return k;
}

// xterm numbers the modified function keys on: 12 each for Shift, Ctrl, Ctrl+Shift, Alt,
// Alt+Shift.
std::optional<KeyPress> FromFunctionKey(int n) {
    // The upper limit keeps the bank index inside the table: 63 gives 62 / 12 = 5, the last of the
    // six banks. For 28, 27 / 12 = 2 picks Ctrl and 27 % 12 = 3 picks F4.
    if (n < 1 || n > 63) return std::nullopt;
    static constexpr struct {
        bool shift, ctrl, alt;
    } kBanks[] = {{false, false, false}, {true, false, false}, {false, true, false},
                  {true, true, false},   {false, false, true}, {true, false, true}};
    const auto& bank = kBanks[(n - 1) / 12];
    KeyPress k{uint16_t(kVkF1 + (n - 1) % 12), bank.shift, bank.ctrl, bank.alt};
    return k;
}

std::optional<KeyPress> FromCursesCode(int code) {
    switch (code) {
    case KEY_UP: return KeyPress{VK_UP};
    case KEY_DOWN: return KeyPress{VK_DOWN};
    case KEY_LEFT: return KeyPress{VK_LEFT};
    case KEY_RIGHT: return KeyPress{VK_RIGHT};
    case KEY_SR: return KeyPress{VK_UP, true};
    case KEY_SF: return KeyPress{VK_DOWN, true};
    case KEY_SLEFT: return KeyPress{VK_LEFT, true};
    case KEY_SRIGHT: return KeyPress{VK_RIGHT, true};
    case KEY_BTAB: return KeyPress{VK_TAB, true};
    case KEY_ENTER: return KeyPress{VK_RETURN};
    case KEY_BACKSPACE: return KeyPress{VK_BACK};
    case KEY_PPAGE: return KeyPress{VK_PRIOR};
    case KEY_NPAGE: return KeyPress{VK_NEXT};
    case KEY_HOME: return KeyPress{VK_HOME};
    case KEY_END: return KeyPress{VK_END};
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(63)) return FromFunctionKey(code - KEY_F0);
    return std::nullopt;
}

// The parameters of a CSI or SS3 sequence: "1;3" gives 1 and 3; missing ones are 1.
void Parameters(const std::string& s, int& first, int& modifier) {
    // The defaults stand for an absent parameter only. Text after a second semicolon is ignored,
    // because atoi stops at the first character that is not a digit.
    first = 1, modifier = 1;
    size_t semi = s.find(';');
    std::string a = s.substr(0, semi), b = semi == std::string::npos ? "" : s.substr(semi + 1);
    if (!a.empty()) first = std::atoi(a.c_str());
    if (!b.empty()) modifier = std::atoi(b.c_str());
}

std::optional<KeyPress> FromSequence(char introducer, const std::string& body) {
    if (body.empty()) return std::nullopt;
    char final = body.back();
    std::string params = body.substr(0, body.size() - 1);
    int first = 1, modifier = 1;
    Parameters(params, first, modifier);
    if (introducer == 'O' && !params.empty() && params.find(';') == std::string::npos)
        modifier = first;  // "\033O3S": some terminals give only the modifier
    std::optional<KeyPress> k;
    switch (final) {
    case 'A': k = KeyPress{VK_UP}; break;
    case 'B': k = KeyPress{VK_DOWN}; break;
    case 'C': k = KeyPress{VK_RIGHT}; break;
    case 'D': k = KeyPress{VK_LEFT}; break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': k = KeyPress{uint16_t(kVkF1 + (final - 'P'))}; break;
    case 'Z':
        // Back-tab already means Shift+Tab, so Shift is set here and the modifier step below must
        // not clear it.
        if (introducer == '[') k = KeyPress{VK_TAB, true};
        break;
    case 'M':
        if (introducer == 'O') k = KeyPress{VK_RETURN};
        break;
    case 'H': k = KeyPress{VK_HOME}; break;
    case 'F': k = KeyPress{VK_END}; break;
    case '~': {
        if (introducer != '[') break;
        static constexpr int kTildeKeys[][2] = {{11, 1}, {12, 2},  {13, 3},  {14, 4},
                                                {15, 5}, {17, 6},  {18, 7},  {19, 8},
                                                {20, 9}, {21, 10}, {23, 11}, {24, 12}};
        for (const auto& [number, f] : kTildeKeys)
            if (number == first) k = KeyPress{uint16_t(kVkF1 + f - 1)};
        static constexpr std::pair<int, uint16_t> kEditingKeys[] = {
            {1, VK_HOME}, {4, VK_END}, {5, VK_PRIOR}, {6, VK_NEXT}, {7, VK_HOME}, {8, VK_END}};
        for (const auto& [number, vk] : kEditingKeys)
            if (number == first) k = KeyPress{vk};
        break;
    }
    default: break;
    }
    // The parameter is one more than a bit mask of 1 Shift, 2 Alt, 4 Ctrl and 8 Meta, which counts
    // as Alt here. In "1;6A", 6 - 1 = 5 gives Shift and Ctrl with Up.
    if (k && modifier > 1) {
        int bits = modifier - 1;
        k->shift = k->shift || (bits & 1);
        k->alt = (bits & 2) || (bits & 8);
        k->ctrl = bits & 4;
    }
    return k;
}

// An unknown key is dropped without a trace. The alt argument only adds Alt, so a key that carries
// its own Alt keeps it when the argument is false.
void Push(std::vector<KeyPress>& out, std::optional<KeyPress> k, bool alt) {
    if (!k) return;
    if (alt) k->alt = true;
    out.push_back(*k);
}

// 0xC0, 0xC1 and anything above 0xF4 never begin valid UTF-8, so those bytes are left to the
// meta-bit reading.
bool IsUtf8Lead(int b) { return b >= 0xC2 && b <= 0xF4; }
int Utf8Continuations(int lead) { return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1; }

}  // namespace

void KeyDecoder::FeedIdle(int code, bool alt, std::vector<KeyPress>& out) {
    // Bound codes are looked up first, so a binding overrides the built-in meaning of the same
    // code. Its own modifiers are kept and a preceding Esc adds Alt.
    if (auto it = bound_.find(code); it != bound_.end()) {
        Push(out, it->second, alt);
        return;
    }
    if (code >= 0 && code < 0x80) {
        Push(out, FromAscii(code), alt);
        return;
    }
    if (code >= 0x80 && code <= 0xFF) {
        // After an Esc prefix a lead byte is not held back for continuations; it is read as a
        // meta-bit key at once.
        if (utf8_ && IsUtf8Lead(code) && !alt) {
            state_ = State::Utf8;
            utf8Lead_ = code;
            utf8Missing_ = Utf8Continuations(code);
            return;
        }
        // With the top bit removed, 0xE1 becomes 0x61, the letter a, and so gives Alt+A.
        Push(out, FromAscii(code & 0x7F), true);  // the meta bit
        return;
    }
    Push(out, FromCursesCode(code), alt);
}

void KeyDecoder::Feed(int code, std::vector<KeyPress>& out) {
    switch (state_) {
    case State::Idle:
        // Esc is held back here and never reaches FeedIdle from the idle state, since it may be
        // the start of a longer key. Flush turns it into a key if nothing follows.
        if (code == kEsc) state_ = State::Escape;
        else FeedIdle(code, false, out);
        return;
    case State::Escape:
    case State::EscapeEscape: {
        // This has to be read before state_ is changed below; it tells whether one Esc or two came
        // before this code.
        bool extra = state_ == State::EscapeEscape;
        if (code == '[' || code == 'O') {
            state_ = State::Sequence;
            introducer_ = char(code);
            sequenceAlt_ = extra;
            sequence_.clear();
            return;
        }
        if (code == kEsc) {
            if (extra) out.push_back({VK_ESCAPE, false, false, true});
            state_ = State::EscapeEscape;
            return;
        }
        // An ordinary code ends the prefix. Esc then x gives Alt+X; Esc, Esc, x gives Alt+Esc
        // followed by Alt+X.
        state_ = State::Idle;
        if (extra) out.push_back({VK_ESCAPE, false, false, true});
        FeedIdle(code, true, out);
        return;
    }
    case State::Sequence:
        if (code >= 0x20 && code <= 0x3F && sequence_.size() < kLongestSequence) {
            sequence_.push_back(char(code));
            return;
        }
        if (code >= 0x40 && code <= 0x7E) {
            sequence_.push_back(char(code));
            FinishSequence(out);
            return;
        }
        // Not a sequence after all: drop what was collected and take the code afresh.
        state_ = State::Idle;
        // The recursion goes one level deep, because the state is now Idle. A new Esc that
        // interrupts a sequence therefore starts the next one.
        Feed(code, out);
        return;
    case State::Utf8:
        if (code >= 0x80 && code <= 0xBF) {
            if (--utf8Missing_ == 0) state_ = State::Idle;  // a typed character: no key
            return;
        }
        // The awaited continuation did not come, so the lead byte was a meta-bit key: 0xE1 then x
        // gives Alt+A and X, in the order typed.
        state_ = State::Idle;
        Push(out, FromAscii(utf8Lead_ & 0x7F), true);
        Feed(code, out);
        return;
    }
}

void KeyDecoder::FinishSequence(std::vector<KeyPress>& out) {
    state_ = State::Idle;
    Push(out, FromSequence(introducer_, sequence_), sequenceAlt_);
}

void KeyDecoder::Flush(std::vector<KeyPress>& out) {
    switch (state_) {
    case State::Idle: break;
    case State::Escape: out.push_back({VK_ESCAPE}); break;
    case State::EscapeEscape: out.push_back({VK_ESCAPE, false, false, true}); break;
    case State::Sequence:
        // Esc and '[' or 'O' alone: Alt with that key, when it is one.
        if (sequence_.empty()) Push(out, FromAscii(introducer_), true);
        break;
    case State::Utf8:
        // Equal counts mean that no continuation has arrived, so the byte stands alone as a
        // meta-bit key. A character cut off partway is dropped instead.
        if (utf8Missing_ == Utf8Continuations(utf8Lead_))
            Push(out, FromAscii(utf8Lead_ & 0x7F), true);
        break;
    }
    state_ = State::Idle;
}

}  // namespace win31::display::tty
