// The headless presenter: draws nothing and reads its input, one command a line, from the
// automation script.  The script is read with poll() beside the session's signals, so a
// script that is a pipe still waiting for its writer does not keep SIGTERM from ending the
// session, nor SIGINT from closing the active window.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "base/text.h"
#include "display/presenter.h"
#include "display/transcript.h"
#include "private/presenters.h"

namespace win31::display {

namespace {

using base::Lower;

// A script line's blanks are all of C's white space, a CR of a CRLF file among them.
std::string_view Trim(std::string_view s) { return base::Trim(s, " \t\n\v\f\r"); }

// A '#' at the start of a line or after a blank begins a comment; one inside a word (a
// file name) does not.
std::string_view StripComment(std::string_view line) {
    for (size_t k = 0; k < line.size(); ++k)
        if (line[k] == '#' && (k == 0 || std::isspace(static_cast<unsigned char>(line[k - 1]))))
            return line.substr(0, k);
    return line;
}

std::optional<uint16_t> KeyName(const std::string& name) {
    static const std::pair<const char*, uint16_t> kNames[] = {
        {"tab", VK_TAB},       {"enter", VK_RETURN}, {"return", VK_RETURN},  {"esc", VK_ESCAPE},
        {"escape", VK_ESCAPE}, {"space", VK_SPACE},  {"up", VK_UP},          {"down", VK_DOWN},
        {"left", VK_LEFT},     {"right", VK_RIGHT},  {"backspace", VK_BACK}, {"pgup", VK_PRIOR},
        {"pageup", VK_PRIOR},  {"pgdn", VK_NEXT},    {"pagedown", VK_NEXT},  {"home", VK_HOME},
        {"end", VK_END}};
    for (auto& [n, vk] : kNames)
        if (name == n) return vk;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return uint16_t(std::toupper(static_cast<unsigned char>(name[0])));
    if (name.size() >= 2 && name[0] == 'f') {
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 1, &end, 10);
        if (end && *end == 0 && n >= 1 && n <= 12) return uint16_t(0x70 + n - 1);
    }
    return std::nullopt;
}

std::optional<KeyPress> ParseChord(std::string_view text) {
    KeyPress key;
    std::string rest = Lower(text);
    for (;;) {
        size_t plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 == rest.size()) break;
        std::string mod = rest.substr(0, plus);
        if (mod == "shift") key.shift = true;
        else if (mod == "ctrl" || mod == "control") key.ctrl = true;
        else if (mod == "alt") key.alt = true;
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    auto vk = KeyName(rest);
    if (!vk) return std::nullopt;
    key.vk = *vk;
    return key;
}

std::optional<int> ParseId(std::string_view s) {
    std::string t(s);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(t.c_str(), &end, 10);
    if (errno || !end || *end || v < -32768 || v > 65535) return std::nullopt;
    return int(int16_t(uint16_t(v)));  // 65535 and -1 are the same 16-bit id
}

void ReportError(std::string_view line, std::string_view reason) { EmitError(line, reason); }

// One line as a command, or the reason it is not one.
// The launcher starts a program in its own folder and names, in WIN31_START_DIR, the folder
// the user started it from, which is what a relative file name of the user's means.
std::string ScreenshotPath(std::string_view name) {
    const char* start = std::getenv("WIN31_START_DIR");
    if (name.front() == '/' || !start || start[0] != '/') return std::string(name);
    return std::string(start) + "/" + std::string(name);
}

std::optional<Command> Parse(std::string_view raw, std::string* reason) {
    std::string_view line = Trim(StripComment(raw));
    Command cmd;
    cmd.line = std::string(Trim(raw));
    size_t space = line.find_first_of(" \t");
    std::string verb = Lower(line.substr(0, space));
    std::string_view arg = space == std::string_view::npos ? std::string_view{}
                                                           : Trim(line.substr(space));
    auto noArgument = [&](Command::Type t) -> std::optional<Command> {
        if (!arg.empty()) {
            *reason = verb + " takes no argument";
            return std::nullopt;
        }
        cmd.type = t;
        return cmd;
    };
    if (verb == "click") {
        auto id = ParseId(arg);
        if (!id) {
            *reason = "click needs a control id";
            return std::nullopt;
        }
        cmd.type = Command::Type::Click;
        cmd.id = *id;
        return cmd;
    }
    if (verb == "key") {
        auto key = arg.find_first_of(" \t") == std::string_view::npos ? ParseChord(arg)
                                                                      : std::nullopt;
        if (!key) {
            *reason = "unknown key";
            return std::nullopt;
        }
        cmd.type = Command::Type::Key;
        cmd.key = *key;
        return cmd;
    }
    if (verb == "syscommand") {
        std::string what = Lower(arg);
        if (what != "minimize" && what != "restore" && what != "close") {
            *reason = "syscommand takes minimize, restore or close";
            return std::nullopt;
        }
        cmd.type = Command::Type::SysCommand;
        cmd.arg = what;
        return cmd;
    }
    if (verb == "uncover") return noArgument(Command::Type::Uncover);
    if (verb == "dump") return noArgument(Command::Type::Dump);
    if (verb == "screenshot") {
        if (arg.empty()) {
            *reason = "screenshot needs a file name";
            return std::nullopt;
        }
        // Only a regular file is ever replaced by the picture; the writer refuses anything
        // else too, this says why.
        const std::string path = ScreenshotPath(arg);
        struct stat existing;
        if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            *reason = path + " exists and is not a regular file";
            return std::nullopt;
        }
        cmd.type = Command::Type::Screenshot;
        cmd.arg = path;
        return cmd;
    }
    *reason = "unknown command";
    return std::nullopt;
}

class HeadlessPresenter final : public Presenter {
public:
    explicit HeadlessPresenter(const std::string& scriptPath) {
        if (scriptPath.empty()) return;
        // Non-blocking, so a FIFO nobody has opened for writing yet does not hold the start
        // in open(), out of reach of the signals; the reads wait in poll() instead.
        fd_ = open(scriptPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            EmitError("", "cannot open the script " + scriptPath);
        }
    }
    ~HeadlessPresenter() override {
        if (fd_ >= 0) close(fd_);
    }
    std::string_view Name() const override { return "headless"; }

    Event WaitEvent() override {
        for (;;) {
            if (SessionSignal signal = TakeSessionSignal(); signal != SessionSignal::None)
                return SignalEvent(signal);
            if (EndSessionRequested()) return Event{};
            signalled_ = false;
            auto line = NextLine();
            if (!line && signalled_) continue;
            if (!line) return Event{};  // the commands ran out
            if (Trim(StripComment(*line)).empty()) continue;
            std::string reason;
            auto cmd = Parse(*line, &reason);
            if (!cmd) {
                ReportError(Trim(*line), reason);
                continue;
            }
            Event e;
            e.type = Event::Type::Command;
            e.command = std::move(*cmd);
            return e;
        }
    }

private:
    // Longer lines are no command; they are reported and dropped as they come in, so a
    // script cannot make the reader hold more than this.
    static constexpr size_t kMaxLine = size_t(64) << 10;
    static constexpr size_t kShownOfLongLine = 64;

    // Lines are taken from buffer_ at start_; scanned_ is where the search for the line's
    // end goes on after a read, so a long line is searched once and not once per read.
    std::optional<std::string> NextLine() {
        for (;;) {
            if (auto line = TakeLine()) return line;
            if (eof_ || fd_ < 0) {
                if (skipping_ || start_ == buffer_.size()) return std::nullopt;
                std::string line = buffer_.substr(start_);
                Consume(buffer_.size());
                return line;
            }
            buffer_.erase(0, start_);
            scanned_ -= start_;
            start_ = 0;
            if (!Fill()) return std::nullopt;
        }
    }

    std::optional<std::string> TakeLine() {
        for (;;) {
            const size_t nl = buffer_.find('\n', scanned_);
            if (nl == std::string::npos) {
                scanned_ = buffer_.size();
                const std::string_view partial = std::string_view(buffer_).substr(start_);
                // A CR at the end may be the start of the line's CR LF.
                const size_t length = partial.size() - (partial.ends_with('\r') ? 1 : 0);
                if (skipping_) {
                    Consume(buffer_.size());
                } else if (length > kMaxLine) {
                    ReportLongLine(partial);
                    skipping_ = true;
                    Consume(buffer_.size());
                }
                return std::nullopt;
            }
            std::string_view line = std::string_view(buffer_).substr(start_, nl - start_);
            if (line.ends_with('\r')) line.remove_suffix(1);
            const bool wasSkipping = std::exchange(skipping_, false);
            if (!wasSkipping && line.size() > kMaxLine) ReportLongLine(line);
            if (wasSkipping || line.size() > kMaxLine) {
                Consume(nl + 1);
                continue;
            }
            std::string taken(line);
            Consume(nl + 1);
            return taken;
        }
    }

    void Consume(size_t upTo) {
        start_ = scanned_ = upTo;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = scanned_ = 0;
        }
    }

    static void ReportLongLine(std::string_view line) {
        std::string shown(Trim(line).substr(0, kShownOfLongLine));
        shown += '\x85';  // an ellipsis in the code page commands are read in
        ReportError(shown, "line longer than " + std::to_string(kMaxLine) + " bytes");
    }

    // False when a signal came while waiting.
    bool Fill() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {SessionSignalFd(), POLLIN, 0}};
        int n = fds[1].fd >= 0 ? 2 : 1;
        for (;;) {
            int r = poll(fds, nfds_t(n), -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                eof_ = true;
                return true;
            }
            if (n == 2 && (fds[1].revents & POLLIN)) {
                signalled_ = true;
                return false;
            }
            if (fds[0].revents) break;
        }
        char chunk[4096];
        ssize_t got;
        do got = read(fd_, chunk, sizeof chunk);
        while (got < 0 && errno == EINTR);
        if (got < 0 && errno == EAGAIN) return true;  // woken with nothing to read yet
        if (got <= 0) eof_ = true;
        else buffer_.append(chunk, size_t(got));
        return true;
    }

    int fd_ = -1;
    bool eof_ = false;
    bool signalled_ = false;
    std::string buffer_;
    size_t start_ = 0;
    size_t scanned_ = 0;
    bool skipping_ = false;  // inside a line too long to keep, until its end
};

}  // namespace

std::unique_ptr<Presenter> MakeHeadlessPresenter(const std::string& scriptPath) {
    return std::make_unique<HeadlessPresenter>(scriptPath);
}

}  // namespace win31::display
