// WinHelp and the help window.
//
// The window is the help engine's of the time: a button bar (Contents, Search, Back,
// History), the topic's title in the bold System face, its text below, and a scroll bar
// beside the text whenever the topic is longer than the window shows.  The text is one
// STATIC holding the whole topic, so the automation's dump still reads it whole; scrolling
// changes the first wrapped line it shows.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "display/transcript.h"
#include "gdi/gdi.h"
#include "user/api_edge.h"
#include "user/user.h"
#include "winhelp/winhelp.h"

namespace win31::winhelp {

namespace {

constexpr char kClassName[] = "MS_WINHELP";
constexpr char kBoxCaption[] = "Help";
constexpr char kUntitledCaption[] = "Help";

// Over the middle of the 640 x 480 desktop, so the program's window shows again, and
// repaints, when the help window goes away.
constexpr int kLeft = 60, kTop = 40, kWidth = 520, kHeight = 400;
constexpr int kMargin = 8;
constexpr int kBarGap = 4;  // around the buttons of the button bar
constexpr int kScrollBarWidth = 17;

// The help engine runs as a task of its own, so a look the program asked for its own
// instance (the 3-D controls) does not reach the help window.
constexpr HINSTANCE kHelpInstance = 0x0B0E;

enum : int { kContents = 0x101, kSearch, kBack, kHistory, kExit = 0x110, kHistoryFirst = 0x120 };
constexpr size_t kHistoryLength = 20;

struct HelpWindow {
    HWND window = 0;
    HWND title = 0;
    HWND text = 0;
    HWND scroll = 0;
    HWND contents = 0;
    HWND back = 0;
    HWND history = 0;
    HMENU historyMenu = 0;
    int textWidth = 0, visibleLines = 1;
    int lines = 0;  // of the shown topic, as it wraps in the text control
    int firstLine = 0;
    HelpFile file;  // the file the window shows, for Contents and Back
    std::string fileName;
    uint32_t shown = 0;
    bool hasTopic = false;
    std::vector<uint32_t> backTrail;  // topics shown before, the last most recent
    std::vector<uint32_t> visited;    // every topic shown once, the most recent first
};

HelpWindow& Viewer() {
    static HelpWindow viewer;
    return viewer;
}

// How many lines the text makes in the text control.  Without any font the lines are
// counted as the dialog units measure text, which is also how message boxes lay out.
int LinesOf(const std::string& text, int width) {
    auto wrapped = gdi::WrapText(text, width);
    if (!wrapped.empty()) return int(wrapped.size());
    const int perLine = std::max(1, width / gdi::DialogBaseUnits().x);
    int lines = 0;
    size_t from = 0;
    for (;;) {
        size_t end = text.find('\n', from);
        const size_t length = (end == std::string::npos ? text.size() : end) - from;
        lines += std::max(1, int((length + size_t(perLine) - 1) / size_t(perLine)));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

int LastFirstLine(const HelpWindow& v) { return std::max(0, v.lines - v.visibleLines); }

void ScrollTo(int line) {
    HelpWindow& v = Viewer();
    v.firstLine = std::clamp(line, 0, LastFirstLine(v));
    Win31SetStaticFirstLine(v.text, v.firstLine);
    SetScrollPos(v.scroll, SB_CTL, v.firstLine, TRUE);
}

void Scroll(WPARAM request, int thumb) {
    const HelpWindow& v = Viewer();
    const int page = std::max(1, v.visibleLines - 1);
    switch (request) {
    case SB_LINEUP: ScrollTo(v.firstLine - 1); break;
    case SB_LINEDOWN: ScrollTo(v.firstLine + 1); break;
    case SB_PAGEUP: ScrollTo(v.firstLine - page); break;
    case SB_PAGEDOWN: ScrollTo(v.firstLine + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(thumb); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(LastFirstLine(v)); break;
    default: break;
    }
}

void ShowTopic(const Topic& topic) {
    HelpWindow& v = Viewer();
    v.shown = topic.context;
    v.hasTopic = true;
    SetWindowText(v.title, topic.title.c_str());
    SetWindowText(v.text, topic.text.c_str());
    v.lines = LinesOf(topic.text, v.textWidth);
    SetScrollRange(v.scroll, SB_CTL, 0, LastFirstLine(v), FALSE);
    ShowWindow(v.scroll, v.lines > v.visibleLines ? SW_SHOWNA : SW_HIDE);
    ScrollTo(0);
    EnableWindow(v.back, v.backTrail.empty() ? FALSE : TRUE);
    std::erase(v.visited, topic.context);
    v.visited.insert(v.visited.begin(), topic.context);
    if (v.visited.size() > kHistoryLength) v.visited.resize(kHistoryLength);
    EnableWindow(v.history, v.visited.size() > 1 ? TRUE : FALSE);
}

// The topics shown so far, the latest first, as a list to choose from under the button.
void ShowHistory() {
    HelpWindow& v = Viewer();
    if (v.historyMenu) DestroyMenu(v.historyMenu);
    v.historyMenu = CreatePopupMenu();
    for (size_t k = 0; k < v.visited.size(); ++k)
        if (const Topic* t = v.file.Find(v.visited[k]))
            AppendMenu(v.historyMenu, MF_STRING, UINT(kHistoryFirst + int(k)), t->title.c_str());
    RECT button{};
    GetWindowRect(v.history, &button);
    TrackPopupMenu(v.historyMenu, 0, button.left, button.bottom, 0, v.window, nullptr);
}

// Contents and Back: another topic of the same file.
void GoTo(uint32_t context, bool remember) {
    HelpWindow& v = Viewer();
    const Topic* topic = v.file.Find(context);
    if (!topic || context == v.shown) return;
    if (remember) v.backTrail.push_back(v.shown);
    ShowTopic(*topic);
}

// The button bar's letters work with or without Alt, as they did in the help engine; a grey
// button's letter does nothing.
bool BarLetter(HWND hwnd, WPARAM key) {
    static constexpr std::pair<WPARAM, int> kLetters[] = {
        {'C', kContents}, {'S', kSearch}, {'B', kBack}, {'H', kHistory}};
    for (const auto& [letter, id] : kLetters) {
        if (key != letter) continue;
        HWND button = 0;
        if (id == kBack) button = Viewer().back;
        else if (id == kHistory) button = Viewer().history;
        else if (id == kContents) button = Viewer().contents;
        if (button && IsWindowEnabled(button)) SendMessage(hwnd, WM_COMMAND, WPARAM(id), 0);
        return true;
    }
    return false;
}

LRESULT CALLBACK HelpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SYSKEYDOWN:
        if (BarLetter(hwnd, wParam)) return 0;
        break;
    case WM_KEYDOWN:
        if (BarLetter(hwnd, wParam)) return 0;
        switch (wParam) {
        // The program's loop hands only its own dialog to IsDialogMessage, so Esc arrives
        // here as a plain key, also when the Close button has the focus.
        case VK_ESCAPE: DestroyWindow(hwnd); return 0;
        case VK_UP: Scroll(SB_LINEUP, 0); return 0;
        case VK_DOWN: Scroll(SB_LINEDOWN, 0); return 0;
        case VK_PRIOR: Scroll(SB_PAGEUP, 0); return 0;
        case VK_NEXT: Scroll(SB_PAGEDOWN, 0); return 0;
        case VK_HOME: Scroll(SB_TOP, 0); return 0;
        case VK_END: Scroll(SB_BOTTOM, 0); return 0;
        default: break;
        }
        break;
    case WM_VSCROLL:
        if (Viewer().window == hwnd) Scroll(wParam, int16_t(LOWORD(lParam)));
        return 0;
    case WM_COMMAND:
        switch (wParam) {
        case IDCANCEL:
        case kExit: DestroyWindow(hwnd); return 0;
        case kContents:
            if (!Viewer().file.topics.empty()) GoTo(Viewer().file.topics.front().context, true);
            break;
        case kHistory: ShowHistory(); return 0;  // the focus stays while the list is open
        case kBack:
            if (!Viewer().backTrail.empty()) {
                const uint32_t previous = Viewer().backTrail.back();
                Viewer().backTrail.pop_back();
                GoTo(previous, false);
                EnableWindow(Viewer().back, Viewer().backTrail.empty() ? FALSE : TRUE);
            }
            break;
        default:
            if (wParam >= kHistoryFirst && size_t(wParam - kHistoryFirst) < Viewer().visited.size())
                GoTo(Viewer().visited[wParam - kHistoryFirst], true);
            break;
        }
        // Keys keep going to the window, which scrolls, rather than to the button clicked.
        if (IsWindow(hwnd)) SetFocus(hwnd);
        return 0;
    case WM_DESTROY:
        if (Viewer().window == hwnd) {
            if (Viewer().historyMenu) DestroyMenu(Viewer().historyMenu);
            Viewer() = {};
        }
        return 0;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool Open(const std::string& caption) {
    // The window system may have been reset since the last call, so the class is
    // registered every time; a second registration is refused and harmless.
    WNDCLASS wc{};
    wc.lpfnWndProc = HelpWndProc;
    wc.lpszClassName = kClassName;
    wc.hInstance = kHelpInstance;
    RegisterClass(&wc);

    HelpWindow v;
    v.window = CreateWindow(kClassName, caption.c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, kLeft,
                            kTop, kWidth, kHeight, 0, 0, kHelpInstance, nullptr);
    if (!v.window) return false;
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kExit, "E&xit");
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, UINT(file), "&File");
    SetMenu(v.window, bar);

    RECT client{};
    GetClientRect(v.window, &client);
    const LONG base = GetDialogBaseUnits();
    const int unitX = LOWORD(base), unitY = HIWORD(base);
    const int innerWidth = client.right - 2 * kMargin;
    const int buttonWidth = 40 * unitX / 4, buttonHeight = 14 * unitY / 8;
    const int barBottom = kBarGap + buttonHeight + kBarGap;
    const int titleTop = barBottom + kMargin / 2, titleHeight = 20;
    const int closeTop = client.bottom - kMargin - buttonHeight;
    const int textTop = titleTop + titleHeight + kMargin / 2;
    const int textHeight = closeTop - kMargin - textTop;
    v.textWidth = innerWidth - kScrollBarWidth - kMargin / 2;
    v.visibleLines = std::max(1, textHeight / gdi::LineHeight());

    // The first three keep the places in the window's list that they always had.
    const DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    v.title = CreateWindow("STATIC", "", textStyle, kMargin, titleTop, innerWidth, titleHeight,
                           v.window, HMENU(-1), kHelpInstance, nullptr);
    v.text = CreateWindow("STATIC", "", textStyle, kMargin, textTop, v.textWidth, textHeight,
                          v.window, HMENU(-1), kHelpInstance, nullptr);
    CreateWindow("BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                 (client.right - buttonWidth) / 2, closeTop, buttonWidth, buttonHeight, v.window,
                 HMENU(IDCANCEL), kHelpInstance, nullptr);
    struct BarButton {
        const char* text;
        int id;
    };
    static constexpr BarButton kBar[] = {
        {"&Contents", kContents}, {"&Search", kSearch}, {"&Back", kBack}, {"&History", kHistory}};
    int x = kBarGap;
    for (const BarButton& b : kBar) {
        HWND button = CreateWindow("BUTTON", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x,
                                   kBarGap, buttonWidth, buttonHeight, v.window, HMENU(b.id),
                                   kHelpInstance, nullptr);
        // Our help files have no keywords to search; Back and History wait for a second topic.
        if (b.id == kSearch || b.id == kHistory || b.id == kBack) EnableWindow(button, FALSE);
        if (b.id == kBack) v.back = button;
        if (b.id == kHistory) v.history = button;
        if (b.id == kContents) v.contents = button;
        x += buttonWidth + kBarGap;
    }
    v.scroll = CreateWindow("SCROLLBAR", "", WS_CHILD | SBS_VERT,
                            client.right - kMargin - kScrollBarWidth, textTop, kScrollBarWidth,
                            textHeight, v.window, HMENU(-1), kHelpInstance, nullptr);
    if (!v.title || !v.text || !v.scroll) {
        DestroyWindow(v.window);
        return false;
    }
    SendMessage(v.title, WM_SETFONT, WPARAM(GetStockObject(SYSTEM_FONT)), 0);
    Viewer() = std::move(v);
    return true;
}

bool Show(const HelpFile& file, const std::string& name, const Topic& topic) {
    const std::string caption = file.title.empty() ? kUntitledCaption : file.title;
    HelpWindow& v = Viewer();
    if (!IsWindow(v.window)) {
        v = {};
        if (!Open(caption)) return false;
    } else {
        SetWindowText(v.window, caption.c_str());
    }
    // Back goes through the topics of one file; another file starts afresh.
    if (v.fileName != name) {
        v.backTrail.clear();
        v.visited.clear();
        v.hasTopic = false;
    } else if (v.hasTopic && v.shown != topic.context) {
        v.backTrail.push_back(v.shown);
    }
    v.file = file;
    v.fileName = name;
    ShowTopic(topic);
    // A reused window may be minimised or lie under the program's window.
    ShowWindow(v.window, IsIconic(v.window) ? SW_RESTORE : SW_SHOWNORMAL);
    // Keys go to the window itself, which handles them, not to its button.
    SetFocus(v.window);
    return true;
}

void Tell(const std::string& text) {
    MessageBox(0, text.c_str(), kBoxCaption, MB_OK | MB_ICONEXCLAMATION);
}

BOOL ShowContext(const std::string& name, uint32_t context) {
    auto host = Locate(name);
    if (!host) {
        Tell("Cannot find the file " + name + ".");
        return FALSE;
    }
    auto parsed = Load(*host);
    if (!parsed) {
        Tell("Cannot read the file " + name + ".");
        return FALSE;
    }
    const Topic* topic = parsed->file.Find(context);
    if (!topic) {
        Tell("The topic " + std::to_string(context) + " does not exist in " + name + ".");
        return FALSE;
    }
    return Show(parsed->file, name, *topic) ? TRUE : FALSE;
}

}  // namespace

}  // namespace win31::winhelp

extern "C" BOOL WINAPI WinHelp(HWND hwnd, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData) {
    return win31::Guarded(BOOL{}, [&]() -> BOOL {
        (void)hwnd;  // one help window serves every caller and is owned by none
        using namespace win31;
        const std::string name = lpszHelpFile ? lpszHelpFile : "";
        display::EmitHelp(name, fuCommand, dwData);
        switch (fuCommand) {
        case HELP_CONTEXT: return winhelp::ShowContext(name, dwData);
        case HELP_QUIT:
            if (IsWindow(winhelp::Viewer().window)) DestroyWindow(winhelp::Viewer().window);
            winhelp::Viewer() = {};
            return TRUE;
        default: return FALSE;
        }
    });
}
