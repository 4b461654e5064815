// The help-file reader on arbitrary bytes.  It never fails, so what is checked is what its
// rules promise of the result: one topic per context number, Find agreeing with the list,
// no control bytes left in titles and text (paragraphs are parted by CR LF CR LF only),
// and no title longer than a line may be.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "winhelp/winhelp.h"

namespace {

using win31::fuzz::Violated;
namespace help = win31::winhelp;

bool HasControlBytes(std::string_view text) {
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20) return true;
    return false;
}

void CheckText(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        if (text.substr(at, 4) == "\r\n\r\n") {
            at += 4;
            continue;
        }
        if (static_cast<unsigned char>(text[at]) < 0x20)
            Violated("a control byte in a topic's text", text);
        ++at;
    }
}

}  // namespace

WIN31_FUZZ_TARGET {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    help::ParseResult parsed = help::Parse(bytes);
    const help::HelpFile& file = parsed.file;
    if (HasControlBytes(file.title)) Violated("a control byte in the file's title", file.title);
    if (file.title.size() > help::kMaxLineBytes) Violated("a title longer than a line");
    std::set<uint32_t> seen;
    for (const help::Topic& topic : file.topics) {
        if (!seen.insert(topic.context).second) Violated("two topics with one context number");
        if (file.Find(topic.context) != &topic) Violated("Find misses a listed topic");
        if (HasControlBytes(topic.title))
            Violated("a control byte in a topic's title", topic.title);
        if (topic.title.size() > help::kMaxLineBytes) Violated("a topic title longer than a line");
        CheckText(topic.text);
    }
    for (const help::ParseProblem& p : parsed.problems) {
        bool lineZero = p.problem == help::Problem::FileTooLarge;
        if ((p.line == 0) != lineZero) Violated("a problem reported at the wrong line");
    }
    return 0;
}
