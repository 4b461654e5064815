// Choosing a presenter, the transcript of automation events, text conversion and the
// end-of-session signals.
#include "display/display.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp1252.h"
#include "base/terminal.h"
#include "base/text.h"
#include "host/host.h"
#include "private/presenters.h"

namespace win31::display {

namespace {

// A variable set to the empty string counts as unset, so WIN31_SCRIPT= on a command line chooses
// no script. The pointer is into the environment itself: it is not to be freed, and a later setenv
// of the same name may invalidate it.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Opened once; O_APPEND so that a launcher and the program it starts can share one
// transcript without overwriting each other's lines.
int TranscriptFd() {
    // The lambda runs on the first call and its result is kept, a failed open included. A path
    // that cannot be opened is therefore reported once, and Emit then drops its lines on the
    // negative descriptor.
    static int fd = [] {
        if (const char* path = Env("WIN31_TRANSCRIPT")) {
            // Never through a link or into a FIFO or device planted under its name.
            int f = host::OpenForAppend(path).Release();
            if (f < 0)
                base::Diagnose("cannot open transcript %s: %s", path,
                               errno == EEXIST ? "not a regular file" : std::strerror(errno));
            return f;
        }
        // Emit gets here with WIN31_SCRIPT set and no transcript path, so a scripted run reports
        // on standard output.
        return STDOUT_FILENO;
    }();
    return fd;
}

// Stays set once TakeSessionSignal has raised it, so the end of the session is still known after
// the signal itself has been consumed.
std::atomic<bool> gEndSession{false};
// -1 until InstallSessionSignals succeeds, which is also how a second call knows there is nothing
// left to do.
int gSignalFd = -1;
std::atomic<bool> gDisplayLost{false};
void (*gDisplayLostHandler)() = nullptr;

// Where nothing can show a window, the program is still seen: as text.
std::unique_ptr<Presenter> Fallback(const char* wanted) {
    base::Diagnose("the %s display cannot start here; showing the program as text", wanted);
    return MakeTextPresenter();
}

// A line written while the terminal shows the desktop is wiped by it, so the line is said
// again once the terminal is given back.
class RepeatAfter final : public Presenter {
public:
    RepeatAfter(std::unique_ptr<Presenter> inner, std::string line)
        : inner_(std::move(inner)), line_(std::move(line)) {}
    ~RepeatAfter() override {
        // The inner presenter must go first. Members are destroyed after this body, so without the
        // reset the line would be printed while the terminal still shows the desktop, and be wiped
        // with it.
        inner_.reset();
        std::fputs(line_.c_str(), stderr);
    }
    std::string_view Name() const override { return inner_->Name(); }
    Event WaitEvent() override { return inner_->WaitEvent(); }
    void Present(const Scene& scene, const SceneRenderer& render) override {
        inner_->Present(scene, render);
    }

private:
    std::unique_ptr<Presenter> inner_;
    std::string line_;
};

// Says the line at once, and wraps the presenter to say it again only where the terminal is taken
// over. p must not be null.
std::unique_ptr<Presenter> WithNotice(std::unique_ptr<Presenter> p, const std::string& line) {
    std::fputs(line.c_str(), stderr);
    if (p->Name() != "tty") return p;
    return std::make_unique<RepeatAfter>(std::move(p), line);
}

// 0 when unset; a value that is not a positive whole number is warned about and left out.
[[maybe_unused]] int ScaleFromEnv() {
    const char* s = Env("WIN31_SCALE");
    if (!s) return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // errno catches overflow, end == s a value with no digits, and *end trailing characters: "2x"
    // stops at the x and is refused. errno is cleared beforehand because strtol leaves it alone on
    // success.
    if (errno || end == s || *end != 0 || v <= 0) {
        base::Diagnose("WIN31_SCALE '%s' is not a positive whole number; ignored", s);
        return 0;
    }
    // Capped at 64, so "100" gives 64 without a warning.
    return v > 64 ? 64 : int(v);
}

// Expects a lower-case kind that KnownKind accepts, since whatever is not matched ends as
// headless. With an empty script path that presenter opens nothing, and its WaitEvent returns a
// default event instead of waiting.
std::unique_ptr<Presenter> Make(const std::string& kind) {
    if (kind == "sdl") {
#ifdef WIN31_HAVE_SDL_PRESENTER
        if (auto p = MakeSdlPresenter(ScaleFromEnv())) return p;
#endif
#ifdef WIN31_HAVE_TTY_PRESENTER
        // A display that cannot be reached (a forwarded X that is gone, say) still leaves
        // the terminal the user typed in.
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
            if (auto p = MakeTtyPresenter())
                return WithNotice(std::move(p),
                                  std::string(base::ProgramName()) +
                                      ": the sdl display cannot start here; using the terminal\n");
        }
#endif
        return Fallback("sdl");
    }
    if (kind == "tty") {
#ifdef WIN31_HAVE_TTY_PRESENTER
        if (auto p = MakeTtyPresenter()) return p;
#endif
        return Fallback("tty");
    }
    if (kind == "text") return MakeTextPresenter();
    return MakeHeadlessPresenter("");
}

bool KnownKind(const std::string& kind) {
    return kind == "sdl" || kind == "tty" || kind == "text" || kind == "headless";
}

}  // namespace

// The order of the tests is the precedence: a script beats WIN31_DISPLAY, a known WIN31_DISPLAY
// beats detection, and detection tries a graphical display, then a terminal on both standard input
// and output, then text.
std::unique_ptr<Presenter> CreatePresenter() {
    std::string kind;
    if (const char* wanted = Env("WIN31_DISPLAY")) {
        kind = base::Lower(wanted);
        // Said whatever the mode, a script's included: a misspelt setting is never silent.
        if (!KnownKind(kind)) {
            base::Diagnose("unknown WIN31_DISPLAY '%s' (sdl, tty, text or headless); choosing one",
                           wanted);
            // Emptied so that the detection below decides, as if the variable were unset.
            kind.clear();
        }
    }
    if (const char* script = Env("WIN31_SCRIPT")) return MakeHeadlessPresenter(script);
    if (!kind.empty()) return Make(kind);
    if (Env("DISPLAY") || Env("WAYLAND_DISPLAY")) return Make("sdl");
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return Make("tty");
    return MakeTextPresenter();
}

bool TranscriptEnabled() {
    // Decided on the first call; later changes to the environment have no effect.
    static const bool enabled = Env("WIN31_SCRIPT") || Env("WIN31_TRANSCRIPT");
    return enabled;
}

// Every event goes out through the typed functions below, one line in one write.
static void Emit(std::string_view jsonObject) {
    if (!TranscriptEnabled()) return;
    int fd = TranscriptFd();
    if (fd < 0) return;
    std::string line(jsonObject);
    line += '\n';
    host::WriteAll(fd, line);  // one write a line, so lines of two processes never interleave
}

std::string Cp1252ToUtf8(std::string_view cp1252) { return base::Cp1252ToUtf8(cp1252); }

void EmitError(std::string_view command, std::string_view reason) {
    // Emit tests this too; testing here first saves building the JSON when nobody reads it.
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"error\",\"command\":" + JsonString(command) +
         ",\"reason\":" + JsonString(reason) + "}");
}

void EmitCaption(std::string_view text) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"caption\",\"text\":" + JsonString(text) + "}");
}

void EmitMessageBox(std::string_view caption, std::string_view text, unsigned style) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"messagebox\",\"caption\":" + JsonString(caption) +
         ",\"text\":" + JsonString(text) + ",\"style\":" + std::to_string(style) + "}");
}

void EmitHelp(std::string_view file, unsigned command, uint32_t data) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"help\",\"file\":" + JsonString(file) +
         ",\"command\":" + std::to_string(command) + ",\"data\":" + std::to_string(data) + "}");
}

void EmitSessionEnd() { Emit("{\"event\":\"session-end\"}"); }

void EmitExit(int code) { Emit("{\"event\":\"exit\",\"code\":" + std::to_string(code) + "}"); }

namespace {

// The four edges in the order left, top, right, bottom, not a width and height.
std::string RectJson(const Rect& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

}  // namespace

std::string DumpJson(const Scene& scene) {
    std::string out = "{\"event\":\"dump\",\"windows\":[";
    bool firstWindow = true;
    // Windows are written in reverse, the last of the scene first.
    for (auto it = scene.windows.rbegin(); it != scene.windows.rend(); ++it) {
        const auto& w = *it;
        if (!firstWindow) out += ',';
        firstWindow = false;
        out += "{\"caption\":" + JsonString(w.caption);
        out += ",\"minimized\":";
        out += w.minimized ? "true" : "false";
        out += ",\"look\":" + JsonString(w.look);
        out += ",\"rect\":" + RectJson(w.rect);
        out += ",\"controls\":[";
        bool firstControl = true;
        for (const auto& c : w.controls) {
            // Skipped before the comma is considered, so a hidden first control leaves no stray
            // comma.
            if (!c.visible) continue;
            if (!firstControl) out += ',';
            firstControl = false;
            out += "{\"id\":" + std::to_string(c.id);
            out += ",\"class\":" + JsonString(c.cls);
            out += ",\"text\":" + JsonString(c.text);
            out += ",\"checked\":";
            // Only the value 1 is written as 1; a box in state 2, which the 3-D look draws with a
            // grey mark, appears as 0.
            out += c.checked == 1 ? "1" : "0";
            out += ",\"focus\":";
            out += c.focused ? "true" : "false";
            out += ",\"enabled\":";
            out += c.enabled ? "true" : "false";
            out += ",\"rect\":" + RectJson(c.rect) + "}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

void EmitDump(const Scene& scene) {
    if (!TranscriptEnabled()) return;
    Emit(DumpJson(scene));
}

std::string JsonString(std::string_view cp1252) {
    std::string out = "\"";
    for (char ch : cp1252) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass the b < 0x20 test
        // below as a control character.
        auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", b);
                out += buf;
            } else {
                base::AppendUtf8(out, base::Cp1252Shown(b));
            }
        }
    }
    out += '"';
    return out;
}

bool EndSessionRequested() { return gEndSession; }

void SetDisplayLostHandler(void (*handler)()) { gDisplayLostHandler = handler; }
void MarkDisplayLost() { gDisplayLost = true; }
bool DisplayIsLost() { return gDisplayLost; }

void DisplayLost() {
    // Set before the handler runs, so DisplayIsLost already answers true inside it.
    gDisplayLost = true;
    if (gDisplayLostHandler) gDisplayLostHandler();
    // _exit skips the stdio flush as well as destructors and atexit handlers, so buffered output
    // has to be written here.
    std::fflush(nullptr);
    _exit(0);
}

int SessionSignalFd() { return gSignalFd; }

void InstallSessionSignals() {
    if (gSignalFd >= 0) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Non-blocking, so TakeSessionSignal can ask without waiting.
    int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return;  // the default actions still end the process
    // Blocked only once the descriptor exists, and blocking is what lets signals wait to be read
    // from it. The mask covers the calling thread and threads it starts later, so this belongs
    // before other threads are started.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gSignalFd = fd;
}

// Takes at most one pending signal and returns None when there is none. SIGINT leaves the session
// running; SIGTERM and SIGHUP mark it as ending.
SessionSignal TakeSessionSignal() {
    if (gSignalFd < 0) return SessionSignal::None;
    signalfd_siginfo info{};
    ssize_t n;
    do n = read(gSignalFd, &info, sizeof info);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof info)) return SessionSignal::None;
    if (info.ssi_signo == SIGINT) return SessionSignal::Interrupt;
    gEndSession = true;
    return SessionSignal::End;
}

// None would come out as EndSession, so callers test for it first, as the headless WaitEvent does.
Event SignalEvent(SessionSignal signal) {
    Event e;
    e.type = signal == SessionSignal::Interrupt ? Event::Type::Interrupt : Event::Type::EndSession;
    return e;
}

}  // namespace win31::display
