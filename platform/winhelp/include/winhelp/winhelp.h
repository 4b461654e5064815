// winhelp - the help engine behind WinHelp(), and the format of its help files.
//
// A help file is plain text in Windows-1252, one directive or text line a line:
//
//     ; a comment (a ';' in the first column, anywhere in the file)
//     title French Lumwick Help
//     topic 257 About French Lumwick 1.1
//     Lines of text.  Consecutive lines join into one paragraph,
//     and a blank line starts the next one.
//     topic 256 Ordering the registered version
//     ...
//
// "title" and "topic" are lower case, in the first column, followed by a blank.  The
// title line names the file in the help window's caption; without one the caption is
// "Help".  A topic line carries the context number (decimal digits, 0 to
// 4294967295) and, after a blank, the topic's title; the lines up to the next topic line
// are its text.  Lines end with LF or CR LF.  Rules for bad input, none of them fatal:
//   - only the first kMaxFileBytes (1 MiB) of a file are read; the rest is ignored;
//   - a line longer than kMaxLineBytes is cut to that length;
//   - NUL and other control bytes are dropped, a tab reads as a blank;
//   - text before the first topic line, a second title line, and a topic line whose
//     number is missing, not decimal or out of range are bad lines and are skipped; so is
//     the text under such a topic line, which belongs to no topic;
//   - a topic whose number came earlier is a duplicate: the first one stands, the later
//     one and its text are skipped.
// Every such case is listed in ParseResult::problems with its line number.
//
// WinHelp(hwnd, file, HELP_CONTEXT, n) writes the "help" event, finds the file (a name with
// a drive or a directory is taken as that DOS path; a bare name is looked for in the
// current directory, then the Windows directory, then the system directory) and shows
// topic n in the one help window (class "MS_WINHELP"), which a later call reuses.  A
// missing file or topic is told to the user in a message box captioned "Help", and
// WinHelp returns FALSE.  HELP_QUIT closes the window; other commands do nothing and
// return FALSE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win31::winhelp {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 1024;

struct Topic {
    uint32_t context = 0;
    std::string title;
    std::string text;  // paragraphs separated by "\r\n\r\n", no line breaks inside one
};

struct HelpFile {
    std::string title;          // empty when the file has no title line
    std::vector<Topic> topics;  // in file order

    const Topic* Find(uint32_t context) const;
};

enum class Problem {
    LineTooLong,       // cut to kMaxLineBytes
    ControlBytes,      // NUL or other control bytes dropped
    TextOutsideTopic,  // text before the first topic or under a skipped topic line
    SecondTitle,
    BadTopicLine,  // the topic number is missing, not decimal or too large
    DuplicateTopic,
    FileTooLarge,  // reported at line 0: everything past kMaxFileBytes was ignored
};

struct ParseProblem {
    size_t line = 0;  // 1-based
    Problem problem = Problem::BadTopicLine;
};

struct ParseResult {
    HelpFile file;
    std::vector<ParseProblem> problems;
};

// Parses the bytes of a help file; never fails, see the rules above.
ParseResult Parse(std::string_view bytes);

// Reads and parses the host file; nullopt when it cannot be opened or read.
std::optional<ParseResult> Load(const std::string& hostPath);

// The host path of the help file the program named, by the rules above; nullopt when no
// readable file is found.
std::optional<std::string> Locate(std::string_view helpFile);

}  // namespace win31::winhelp
