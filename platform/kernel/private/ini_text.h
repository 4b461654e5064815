// The text of a profile file, read and edited in memory.  The file functions in profile.cpp
// only move bytes between disk and these.
//
// A UTF-8 byte-order mark at the start of the text is kept but belongs to no line, so a
// first line "\xEF\xBB\xBF[windows]" is the head of [windows].  Lines end at CR LF, LF or a
// CR alone.  A line whose first non-blank character is '[' and that holds a ']' is a
// section head; the name is what lies between, without blanks around it.  Inside a
// section, a line holding '=' that does not begin with ';' is a key line: the key is the
// text before the first '=', without blanks (space, tab) around it, and the value is all
// that follows the '=' up to the line end, blanks included.  Every other line is kept as it
// is and never matches.  A section's keys are looked up through every head of that name,
// in file order.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win31::kernel::ini {

// The value of `key` in `section`, exactly as it stands; nullopt when absent.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// The values of several keys of `section`, each as FindValue gives it, in one pass.
std::vector<std::optional<std::string_view>> FindValues(std::string_view text,
                                                        std::string_view section,
                                                        std::span<const std::string_view> keys);

// Calls `visit` with each key name of `section`, in file order; false when there is no
// such section.
bool ForEachKey(std::string_view text, std::string_view section,
                const std::function<void(std::string_view)>& visit);

// A text after a write, told as runs of the old text with the few new bytes between them,
// so a large file is written out without a copy of it being made.
struct Splice {
    struct Piece {
        size_t begin = 0, end = 0;  // offsets in the old text, or in `added`
        bool added = false;
    };
    std::string added;
    std::vector<Piece> pieces;

    // Each piece's bytes, in order.
    std::vector<std::string_view> Views(std::string_view old) const;
    std::string Join(std::string_view old) const;
};

// The text after a write: `key` set to `value` (nullopt value: the key removed; nullopt key:
// the section removed).  nullopt when the write would change nothing.  Only the one line
// changes; a new key goes after its section's last key line, a new section at the end.  A
// new line ends as the text's first line does (CR LF when the text has no line end yet); a
// text whose last CR LF was cut after the CR has it completed rather than doubled.
std::optional<Splice> Plan(std::string_view text, std::string_view section,
                           std::optional<std::string_view> key,
                           std::optional<std::string_view> value);

// The same, joined into one string.
std::optional<std::string> Edit(std::string_view text, std::string_view section,
                                std::optional<std::string_view> key,
                                std::optional<std::string_view> value);

}  // namespace win31::kernel::ini
