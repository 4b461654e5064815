// The text terminal presenter.  ncurses is opened with dlopen when this presenter is
// chosen, so a headless start never loads it; the header is used for types and constants
// only, every call goes through the table below.
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cp1252.h"
#include "base/dynlib.h"
#include "display/display.h"
#include "private/presenters.h"
#include "tty/keys.h"
#include "tty/render.h"

#define NCURSES_NOMACROS
#include <ncursesw/curses.h>

namespace win31::display {

namespace {

using tty::CellGrid;
using tty::CellPoint;
using tty::CellSize;

// A cell is one dialog base unit square of the 8-point dialog font.
constexpr CellSize kCell{6, 13};
// How long a code that may begin a longer key (Esc, a UTF-8 lead byte) waits for the rest.
constexpr int kPrefixWaitMs = 50;
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);
constexpr int kFirstCustomKey = 0x7000;

struct Curses {
    SCREEN* (*newterm)(const char*, FILE*, FILE*) = nullptr;
    int (*endwin)() = nullptr;
    void (*delscreen)(SCREEN*) = nullptr;
    int (*cbreak)() = nullptr;
    int (*noecho)() = nullptr;
    int (*nonl)() = nullptr;
    int (*keypad)(WINDOW*, bool) = nullptr;
    int (*meta)(WINDOW*, bool) = nullptr;
    void (*wtimeout)(WINDOW*, int) = nullptr;
    int (*wgetch)(WINDOW*) = nullptr;
    int (*curs_set)(int) = nullptr;
    bool (*has_colors)() = nullptr;
    int (*start_color)() = nullptr;
    int (*use_default_colors)() = nullptr;
    int (*init_pair)(short, short, short) = nullptr;
    int (*setcchar)(cchar_t*, const wchar_t*, attr_t, short, const void*) = nullptr;
    int (*wmove)(WINDOW*, int, int) = nullptr;
    int (*wadd_wchnstr)(WINDOW*, const cchar_t*, int) = nullptr;
    int (*wrefresh)(WINDOW*) = nullptr;
    int (*clearok)(WINDOW*, bool) = nullptr;
    int (*wclear)(WINDOW*) = nullptr;
    int (*resizeterm)(int, int) = nullptr;
    mmask_t (*mousemask)(mmask_t, mmask_t*) = nullptr;
    int (*getmouse)(MEVENT*) = nullptr;
    int (*mouseinterval)(int) = nullptr;
    int (*define_key)(const char*, int) = nullptr;
    int (*key_defined)(const char*) = nullptr;
    int (*set_escdelay)(int) = nullptr;
    int (*leaveok)(WINDOW*, bool) = nullptr;
    WINDOW** stdscr = nullptr;
    int* cols = nullptr;
    int* lines = nullptr;
    int* colors = nullptr;
    int* colorPairs = nullptr;

    bool Load() {
        using base::Symbol;
        return base::Library::Open("libncursesw.so.6")
            .Take(Symbol(newterm, "newterm"), Symbol(endwin, "endwin"),
                  Symbol(delscreen, "delscreen"), Symbol(cbreak, "cbreak"),
                  Symbol(noecho, "noecho"), Symbol(nonl, "nonl"), Symbol(keypad, "keypad"),
                  Symbol(meta, "meta"), Symbol(wtimeout, "wtimeout"), Symbol(wgetch, "wgetch"),
                  Symbol(curs_set, "curs_set"), Symbol(has_colors, "has_colors"),
                  Symbol(start_color, "start_color"),
                  Symbol(use_default_colors, "use_default_colors"), Symbol(init_pair, "init_pair"),
                  Symbol(setcchar, "setcchar"), Symbol(wmove, "wmove"),
                  Symbol(wadd_wchnstr, "wadd_wchnstr"), Symbol(wrefresh, "wrefresh"),
                  Symbol(clearok, "clearok"), Symbol(wclear, "wclear"),
                  Symbol(resizeterm, "resizeterm"), Symbol(mousemask, "mousemask"),
                  Symbol(getmouse, "getmouse"), Symbol(mouseinterval, "mouseinterval"),
                  Symbol(define_key, "define_key"), Symbol(key_defined, "key_defined"),
                  Symbol(set_escdelay, "set_escdelay"), Symbol(leaveok, "leaveok"),
                  Symbol(stdscr, "stdscr"), Symbol(cols, "COLS"), Symbol(lines, "LINES"),
                  Symbol(colors, "COLORS"), Symbol(colorPairs, "COLOR_PAIRS"));
    }
};

// What the crash handler and atexit need to put the terminal back: plain globals, since a
// signal handler can reach nothing else.
std::atomic<bool> gTerminalActive{false};
int (*gEndwin)() = nullptr;
struct termios gSavedTermios;
bool gHaveSavedTermios = false;
constexpr std::array<int, 4> kCrashSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
struct sigaction gPreviousCrashActions[kCrashSignals.size()];

void RestoreTerminal() {
    if (!gTerminalActive.exchange(false)) return;
    if (gEndwin) gEndwin();
    if (gHaveSavedTermios) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
}

void OnCrash(int sig) {
    RestoreTerminal();
    for (size_t k = 0; k < kCrashSignals.size(); ++k)
        if (kCrashSignals[k] == sig) sigaction(sig, &gPreviousCrashActions[k], nullptr);
    raise(sig);  // delivered once this handler returns, to whoever handled it before
}

void InstallCrashHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < kCrashSignals.size(); ++k)
        sigaction(kCrashSignals[k], &action, &gPreviousCrashActions[k]);
}

void RemoveCrashHandlers() {
    for (size_t k = 0; k < kCrashSignals.size(); ++k)
        sigaction(kCrashSignals[k], &gPreviousCrashActions[k], nullptr);
}

// For a terminal whose character set has no box lines.
wchar_t AsciiStandIn(char32_t glyph) {
    switch (glyph) {
    case U'\u2500':
    case U'\u2550': return L'-';
    case U'\u2502':
    case U'\u2551': return L'|';
    case U'\u25BC': return L'v';
    case U'\u25A3': return L'#';
    default: return L'+';
    }
}

class TtyPresenter final : public Presenter {
public:
    TtyPresenter(Curses curses, SCREEN* screen, bool utf8, int resizeFd, sigset_t savedMask)
        : nc_(curses), screen_(screen), utf8_(utf8), keys_(utf8), resizeFd_(resizeFd),
          savedMask_(savedMask) {
        Configure();
    }
    ~TtyPresenter() override {
        RemoveCrashHandlers();
        // A terminal without a second screen would keep the last frame, cut by any resize.
        if (!gone_) {
            nc_.wclear(Window());
            nc_.wrefresh(Window());
        }
        RestoreTerminal();
        nc_.delscreen(screen_);
        if (resizeFd_ >= 0) close(resizeFd_);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }

    std::string_view Name() const override { return "tty"; }

    Event WaitEvent() override {
        TakeInput();
        for (;;) {
            if (!queue_.empty()) {
                Event e = queue_.front();
                queue_.pop_front();
                return e;
            }
            if (SessionSignal signal = TakeSessionSignal(); signal != SessionSignal::None)
                return SignalEvent(signal);
            if (EndSessionRequested() || gone_) return Event{};
            // What the library can give without waiting first: it reads a byte at a time,
            // so nothing it holds back is left for poll() to miss.
            nc_.wtimeout(Window(), 0);
            if (int code = nc_.wgetch(Window()); code != ERR) {
                Take(code);
                continue;
            }
            pollfd fds[3] = {
                {STDIN_FILENO, POLLIN, 0}, {resizeFd_, POLLIN, 0}, {SessionSignalFd(), POLLIN, 0}};
            // Only a key that may go on (Esc, a UTF-8 lead byte) waits for a time.
            int r = poll(fds, 3, keys_.Pending() ? kPrefixWaitMs : -1);
            if (r < 0 && errno != EINTR) {
                gone_ = true;
                continue;
            }
            if (r == 0) {
                Flush();
                continue;
            }
            if (fds[1].revents & POLLIN) Resized();
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                gone_ = true;  // the terminal was closed
                continue;
            }
            if (fds[0].revents & POLLIN) {
                int waiting = 0;
                if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0)
                    gone_ = true;  // end of input
            }
        }
    }

    void Present(const Scene& scene, const SceneRenderer&) override {
        grid_ = tty::RenderScene(scene, kCell, !colour_);
        active_.reset();
        uint16_t activeWindow = 0;
        for (const auto& w : scene.windows)
            if (w.active || !active_) {
                active_ = tty::ToCells(w.minimized ? w.iconTitle : w.rect, kCell);
                activeWindow = w.hwnd;
            }
        // Another window on top starts from its own corner; the view moves with the focus
        // only when the focus moves, so what the user scrolled to stays until then.
        bool followFocus = activeWindow != activeWindow_;
        if (followFocus && active_) origin_ = {active_->left, active_->top};
        activeWindow_ = activeWindow;
        if (grid_->cursor && (!focus_ || *grid_->cursor != *focus_)) followFocus = true;
        focus_ = grid_->cursor;
        FollowActiveWindow(followFocus);
        Draw();
    }

private:
    WINDOW* Window() const { return *nc_.stdscr; }

    void Take(int code) {
        if (code == KEY_MOUSE) {
            Flush();
            ReadMouse();
            return;
        }
        if (code == KEY_RESIZE) return;  // ours come from the resize signal
        std::vector<KeyPress> pressed;
        keys_.Feed(code, pressed);
        QueueKeys(pressed);
    }

    // The whole screen again at the new size, so nothing of the old layout stays behind.
    void Resized() {
        signalfd_siginfo info;
        while (read(resizeFd_, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            nc_.resizeterm(size.ws_row, size.ws_col);
        Flush();
        nc_.clearok(Window(), true);
        FollowActiveWindow(true);
        Draw();
        Event exposed;
        exposed.type = Event::Type::Expose;
        queue_.push_back(exposed);
    }

    // What writes nothing to the terminal.  The modes that the library writes out the
    // moment they are set wait for TakeInput, after the first frame.
    void Configure() {
        nc_.cbreak();  // not raw: Ctrl+C stays SIGINT, which closes the active window
        nc_.noecho();
        nc_.nonl();
        nc_.leaveok(Window(), false);
        nc_.set_escdelay(25);
        colour_ = nc_.has_colors() && nc_.start_color() == OK && *nc_.colors >= 8;
        // Without the terminal's own colours as pair 0 the library takes it for white on
        // black, and a terminal that cannot clear in a colour gets every cell of a clear
        // written out as a space.
        if (colour_) nc_.use_default_colors();
        nc_.mouseinterval(0);  // presses and releases as they come; double clicks are ours
        BuildTextTable();
    }

    // The keypad's and the mouse's modes, once, before the first key is read.  The library
    // writes each to the terminal the moment it is set, in a write of its own, and a small
    // write to a pseudo-terminal is dear: made before the first frame, they held it back.
    // Nothing reads the terminal before that frame is out.
    void TakeInput() {
        if (std::exchange(takingInput_, true)) return;
        nc_.keypad(Window(), true);
        nc_.meta(Window(), true);
        nc_.mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
        BindModifiedKeys();  // after keypad, which loads the terminal's own keys
    }

    // Terminals whose description lacks them send these for Alt+F4; the decoder reads
    // the raw bytes too, but a bound code keeps the library from splitting them.
    void BindModifiedKeys() {
        static constexpr const char* kAltF4[] = {"\033[1;3S", "\033[14;3~", "\033O3S"};
        int next = kFirstCustomKey;
        for (const char* sequence : kAltF4) {
            int code = nc_.key_defined(sequence);
            if (code == 0 && nc_.define_key(sequence, next) == OK) code = next++;
            if (code > 0) keys_.Bind(code, KeyPress{0x73 /* VK_F4 */, false, false, true});
        }
        // Ctrl with an arrow scrolls the view of a window larger than the terminal.  The
        // window system reads them as the plain arrows, so taking them loses no command.
        static constexpr std::pair<const char*, uint16_t> kCtrlArrows[] = {
            {"\033[1;5A", 0x26 /* VK_UP */},
            {"\033[1;5B", 0x28 /* VK_DOWN */},
            {"\033[1;5C", 0x27 /* VK_RIGHT */},
            {"\033[1;5D", 0x25 /* VK_LEFT */}};
        for (const auto& [sequence, vk] : kCtrlArrows) {
            int code = nc_.key_defined(sequence);
            if (code == 0 && nc_.define_key(sequence, next) == OK) code = next++;
            if (code > 0) keys_.Bind(code, KeyPress{vk, false, true, false});
        }
    }

    // Ctrl with an arrow, whichever way the terminal sent it, when the view can scroll.
    bool TakeViewKey(const KeyPress& k) {
        if (!k.ctrl || k.alt || k.shift) return false;
        switch (k.vk) {
        case 0x25: return ScrollBy({-1, 0});
        case 0x26: return ScrollBy({0, -1});
        case 0x27: return ScrollBy({1, 0});
        case 0x28: return ScrollBy({0, 1});
        default: return false;
        }
    }

    // One step of the view in a direction: a quarter of the terminal.  False when the active
    // window fits, so the key goes to the window system as any other.
    bool ScrollBy(CellPoint direction) {
        if (!active_ || !ViewScrolls()) return false;
        origin_.column += direction.column * std::max(1, *nc_.cols / 4);
        origin_.row += direction.row * std::max(1, ViewRows() / 4);
        FollowActiveWindow(false);
        Draw();
        return true;
    }

    std::string Notice() const {
        if (!active_) return {};
        return tty::TooSmallNotice(active_->width(), active_->height(), *nc_.cols, *nc_.lines);
    }
    bool ViewScrolls() const { return !Notice().empty(); }
    // The notice takes the bottom line, so the view is a line shorter while it shows.
    int ViewRows() const { return std::max(1, *nc_.lines - (ViewScrolls() ? 1 : 0)); }

    void BuildTextTable() {
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t u = base::Cp1252Shown(static_cast<unsigned char>(b));
            char buffer[MB_LEN_MAX];
            std::mbstate_t state{};
            // UTF-8 has every character; only another character set needs asking.
            bool shown = utf8_ || std::wcrtomb(buffer, wchar_t(u), &state) != size_t(-1);
            text_[size_t(b - 0x80)] = shown ? wchar_t(u) : L'?';
        }
    }

    wchar_t Glyph(char32_t g) const {
        if (g < 0x80) return wchar_t(g);
        if (g < 0x100) return text_[size_t(g - 0x80)];
        return utf8_ ? wchar_t(g) : AsciiStandIn(g);
    }

    short Pair(uint8_t fg, uint8_t bg, attr_t& attributes) {
        if (*nc_.colors < 16) {
            if (fg >= 8) fg = uint8_t(fg - 8), attributes |= A_BOLD;
            if (bg >= 8) bg = uint8_t(bg - 8);
        }
        int key = fg << 8 | bg;
        if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
        int next = int(pairs_.size()) + 1;
        if (next >= *nc_.colorPairs || next > 0x7FFF) return 0;
        nc_.init_pair(short(next), fg, bg);
        pairs_[key] = short(next);
        return short(next);
    }

    void FollowActiveWindow(bool followFocus) {
        if (!active_) {
            origin_ = {};
            return;
        }
        const tty::CellRect focus = grid_ ? grid_->focus : tty::CellRect{};
        origin_ = tty::ScrollView(*active_, focus, followFocus, *nc_.cols, ViewRows(), origin_);
    }

    // outside: a cell beyond the desktop, shown as a blank in the terminal's own colours.
    // A frame is long runs of one look, so the library is asked for a look's encoding (its
    // attributes and colour pair) once per change of look, and each cell copies it with its
    // own character: asked for every cell, it was a third of the time a frame took.
    void ToTerminal(const tty::Cell& cell, cchar_t& out, bool outside = false) {
        const uint32_t look = outside ? kOutsideLook
                                      : uint32_t(cell.fg) << 16 | uint32_t(cell.bg) << 8 |
                                            cell.attributes;
        if (look != lastLook_) {
            wchar_t blank[2] = {L' ', 0};
            attr_t attributes = 0;
            short pair = 0;
            if (!outside) {
                if (cell.attributes & tty::kBold) attributes |= A_BOLD;
                if (cell.attributes & tty::kUnderline) attributes |= A_UNDERLINE;
                if (cell.attributes & tty::kReverse) attributes |= A_REVERSE;
                if (cell.attributes & tty::kDim) attributes |= A_DIM;
                if (colour_) pair = Pair(cell.fg, cell.bg, attributes);
            }
            nc_.setcchar(&lookCell_, blank, attributes, pair, nullptr);
            lastLook_ = look;
        }
        out = lookCell_;
        if (!outside) out.chars[0] = Glyph(cell.glyph);
    }

    void Draw() {
        if (!grid_) return;
        int columns = *nc_.cols, rows = *nc_.lines;
        // A row at a time: the library then copies cells without handling each as typed text.
        line_.resize(size_t(std::max(columns, 0)));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                int gx = x + origin_.column, gy = y + origin_.row;
                ToTerminal(grid_->inside(gx, gy) ? grid_->at(gx, gy) : tty::Cell{},
                           line_[size_t(x)], !grid_->inside(gx, gy));
            }
            nc_.wmove(Window(), y, 0);
            nc_.wadd_wchnstr(Window(), line_.data(), columns);
        }
        if (const std::string notice = Notice(); !notice.empty() && rows > 0) {
            for (int x = 0; x < columns; ++x) {
                wchar_t text[2] = {x < int(notice.size()) ? wchar_t(notice[size_t(x)]) : L' ', 0};
                nc_.setcchar(&line_[size_t(x)], text, A_REVERSE, 0, nullptr);
            }
            nc_.wmove(Window(), rows - 1, 0);
            nc_.wadd_wchnstr(Window(), line_.data(), columns);
        }
        PlaceCursor(ViewRows());
        nc_.wrefresh(Window());
        TakeInput();
    }

    // On the focus when it is in view; hidden when the view was scrolled away from it.
    void PlaceCursor(int viewRows) {
        bool shown = false;
        if (grid_->cursor) {
            const int x = grid_->cursor->column - origin_.column,
                      y = grid_->cursor->row - origin_.row;
            shown = x >= 0 && y >= 0 && x < *nc_.cols && y < viewRows;
            if (shown) nc_.wmove(Window(), y, x);
        }
        // The first frame says it either way: the terminal's cursor was left as it was.
        if (shown != cursorShown_) nc_.curs_set(shown ? 1 : 0);
        cursorShown_ = shown;
    }

    void Flush() {
        std::vector<KeyPress> pressed;
        keys_.Flush(pressed);
        QueueKeys(pressed);
    }

    void QueueKeys(const std::vector<KeyPress>& pressed) {
        for (const auto& k : pressed) {
            if (TakeViewKey(k)) continue;
            Event e;
            e.type = Event::Type::Key;
            e.key = k;
            queue_.push_back(e);
        }
    }

    void QueueMouse(Event::Type type, int column, int row) {
        Event e;
        e.type = type;
        tty::CellCentre(column + origin_.column, row + origin_.row, kCell, e.x, e.y);
        queue_.push_back(e);
    }

    void ReadMouse() {
        MEVENT m{};
        if (nc_.getmouse(&m) != OK) return;
        const mmask_t s = m.bstate;
        if (s & BUTTON1_PRESSED) {
            auto now = std::chrono::steady_clock::now();
            bool twice = lastPress_ && now - *lastPress_ < kDoubleClickTime &&
                         lastPressColumn_ == m.x && lastPressRow_ == m.y;
            QueueMouse(twice ? Event::Type::DoubleClick : Event::Type::MouseDown, m.x, m.y);
            if (twice) lastPress_.reset();
            else lastPress_ = now, lastPressColumn_ = m.x, lastPressRow_ = m.y;
        }
        // Terminals that report only whole clicks.
        if (s & BUTTON1_CLICKED) {
            QueueMouse(Event::Type::MouseDown, m.x, m.y);
            QueueMouse(Event::Type::MouseUp, m.x, m.y);
        }
        if (s & BUTTON1_DOUBLE_CLICKED) {
            QueueMouse(Event::Type::DoubleClick, m.x, m.y);
            QueueMouse(Event::Type::MouseUp, m.x, m.y);
        }
        if (s & BUTTON1_RELEASED) QueueMouse(Event::Type::MouseUp, m.x, m.y);
        if ((s & REPORT_MOUSE_POSITION) && !(s & (BUTTON1_PRESSED | BUTTON1_RELEASED)))
            QueueMouse(Event::Type::MouseMove, m.x, m.y);
    }

    Curses nc_;
    SCREEN* screen_;
    bool utf8_;
    bool colour_ = false;
    tty::KeyDecoder keys_;
    std::array<wchar_t, 128> text_{};
    std::map<int, short> pairs_;
    // The look ToTerminal last encoded, and its blank in the library's form.  A cell's look
    // (fg, bg and attributes) fills 24 bits, so kOutsideLook is none of them.
    static constexpr uint32_t kOutsideLook = 1u << 24;
    uint32_t lastLook_ = ~0u;
    cchar_t lookCell_{};
    std::optional<CellGrid> grid_;
    std::vector<cchar_t> line_;  // one row of the terminal on its way to the library
    CellPoint origin_;           // the desktop cell in the terminal's top-left corner
    uint16_t activeWindow_ = 0;
    std::optional<CellPoint> focus_;  // the cursor of the last frame
    std::optional<bool> cursorShown_;
    bool takingInput_ = false;
    std::deque<Event> queue_;
    int resizeFd_;
    sigset_t savedMask_;
    bool gone_ = false;
    std::optional<tty::CellRect> active_;
    std::optional<std::chrono::steady_clock::time_point> lastPress_;
    int lastPressColumn_ = -1, lastPressRow_ = -1;
};

}  // namespace

std::unique_ptr<Presenter> MakeTtyPresenter() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    if (gTerminalActive) return nullptr;  // one terminal session at a time
    Curses curses;
    if (!curses.Load()) return nullptr;
    // Only the character type: numbers and messages elsewhere keep the C locale.
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    // The session's signals are blocked before the library looks, so its own handlers for
    // them never run; the resize signal too, which the wait takes from a signalfd of its own.
    InstallSessionSignals();
    sigset_t resize, saved;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    const int resizeFd = signalfd(-1, &resize, SFD_NONBLOCK | SFD_CLOEXEC);
    if (resizeFd < 0) return nullptr;
    pthread_sigmask(SIG_BLOCK, &resize, &saved);
    gHaveSavedTermios = tcgetattr(STDIN_FILENO, &gSavedTermios) == 0;
    SCREEN* screen = curses.newterm(nullptr, stdout, stdin);
    if (!screen) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        close(resizeFd);
        return nullptr;
    }
    gEndwin = curses.endwin;
    // Until its first endwin the library cannot tell a curses program from one that only
    // moves the cursor by terminfo, and writes its output after every cursor move: a frame
    // in some sixty writes.  Left as after a shell escape, it writes each frame whole; the
    // first refresh puts the terminal back in the program's mode.
    curses.endwin();
    gTerminalActive = true;
    static bool atexitRegistered = false;
    if (!atexitRegistered) atexitRegistered = std::atexit(RestoreTerminal) == 0;
    InstallCrashHandlers();
    return std::make_unique<TtyPresenter>(curses, screen, utf8, resizeFd, saved);
}

}  // namespace win31::display
