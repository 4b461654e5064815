// The help file parser and loader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/text.h"
#include "kernel/kernel.h"
#include "winhelp/winhelp.h"

namespace win31::winhelp {

namespace {

// A help file's blanks are spaces only: a tab is text there.
std::string_view TrimBlanks(std::string_view s) { return base::Trim(s, " "); }

// The directive's argument when the line is that directive, else nullopt.  A directive
// is its keyword alone or followed by a blank, so "topics" or "titles" stay text.
std::optional<std::string_view> Directive(std::string_view line, std::string_view keyword) {
    if (!line.starts_with(keyword)) return std::nullopt;
    std::string_view rest = line.substr(keyword.size());
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    return rest;
}

struct TopicHeader {
    uint32_t context;
    std::string_view title;
};

std::optional<TopicHeader> ParseTopicHeader(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        value = value * 10 + uint64_t(rest[digits] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    rest.remove_prefix(digits);
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    return TopicHeader{uint32_t(value), TrimBlanks(rest)};
}

class Parser {
public:
    explicit Parser(ParseResult& out) : out_(out) {}

    void Line(size_t number, std::string_view raw) {
        if (raw.size() > kMaxLineBytes) {
            raw = raw.substr(0, kMaxLineBytes);
            Report(number, Problem::LineTooLong);
        }
        std::string line = Clean(number, raw);
        if (line.starts_with(';')) return;
        if (auto title = Directive(line, "title")) {
            if (sawTitle_) return Report(number, Problem::SecondTitle);
            sawTitle_ = true;
            out_.file.title = std::string(TrimBlanks(*title));
            return;
        }
        if (auto rest = Directive(line, "topic")) return TopicLine(number, *rest);
        Text(number, TrimBlanks(line));
    }

private:
    // Control bytes would end a C string early (NUL) or show as boxes; a tab is a blank.
    std::string Clean(size_t number, std::string_view raw) {
        std::string line;
        line.reserve(raw.size());
        bool dropped = false;
        for (char c : raw) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\t') line += ' ';
            else if (byte < 0x20 || byte == 0x7F) dropped = true;
            else line += c;
        }
        if (dropped) Report(number, Problem::ControlBytes);
        return line;
    }

    void TopicLine(size_t number, std::string_view rest) {
        current_.reset();
        auto header = ParseTopicHeader(rest);
        if (!header) return Report(number, Problem::BadTopicLine);
        if (!seen_.insert(header->context).second) return Report(number, Problem::DuplicateTopic);
        out_.file.topics.push_back(Topic{header->context, std::string(header->title), {}});
        current_ = out_.file.topics.size() - 1;
        paragraphEnded_ = false;
    }

    void Text(size_t number, std::string_view text) {
        if (!current_) {
            if (!text.empty()) Report(number, Problem::TextOutsideTopic);
            return;
        }
        std::string& body = out_.file.topics[*current_].text;
        if (text.empty()) {
            paragraphEnded_ = !body.empty();
            return;
        }
        if (!body.empty()) body += paragraphEnded_ ? "\r\n\r\n" : " ";
        body += text;
        paragraphEnded_ = false;
    }

    void Report(size_t line, Problem problem) { out_.problems.push_back({line, problem}); }

    ParseResult& out_;
    std::optional<size_t> current_;  // index of the topic the text lines belong to
    bool paragraphEnded_ = false;
    bool sawTitle_ = false;
    std::unordered_set<uint32_t> seen_;
};

}  // namespace

const Topic* HelpFile::Find(uint32_t context) const {
    auto it = std::find_if(topics.begin(), topics.end(),
                           [&](const Topic& t) { return t.context == context; });
    return it == topics.end() ? nullptr : &*it;
}

ParseResult Parse(std::string_view bytes) {
    ParseResult result;
    if (bytes.size() > kMaxFileBytes) {
        bytes = bytes.substr(0, kMaxFileBytes);
        result.problems.push_back({0, Problem::FileTooLarge});
    }
    Parser parser(result);
    size_t number = 0;
    while (!bytes.empty()) {
        ++number;
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        parser.Line(number, line);
    }
    return result;
}

std::optional<ParseResult> Load(const std::string& hostPath) {
    // Beneath the drive and regular files only: a FIFO under the help file's name must not
    // hang the program, nor a link lead it out of the drive.
    win31::host::UniqueFd file = win31::kernel::OpenHostFile(hostPath);
    if (!file) return std::nullopt;
    // One byte past the cap tells a file that is too large from one that fits exactly.
    bool larger = false;
    std::optional<std::string> bytes = win31::host::ReadAll(file.Get(), kMaxFileBytes + 1, &larger);
    if (!bytes) return std::nullopt;
    return Parse(*bytes);
}

}  // namespace win31::winhelp
