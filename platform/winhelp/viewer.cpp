// WinHelp and the help window.
#include <windows.h>

#include <string>

#include "display/display.h"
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

// The help engine runs as a task of its own, so a look the program asked for its own
// instance (the 3-D controls) does not reach the help window.
constexpr HINSTANCE kHelpInstance = 0x0B0E;

struct HelpWindow {
    HWND window = 0;
    HWND title = 0;
    HWND text = 0;
};

HelpWindow& Viewer() {
    static HelpWindow viewer;
    return viewer;
}

LRESULT CALLBACK HelpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_KEYDOWN:
        // The program's loop hands only its own dialog to IsDialogMessage, so Esc arrives
        // here as a plain key, also when the Close button has the focus.
        if (wParam == VK_ESCAPE) {
            DestroyWindow(hwnd);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (wParam == IDCANCEL) {
            DestroyWindow(hwnd);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (Viewer().window == hwnd) Viewer() = {};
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
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                            kLeft, kTop, kWidth, kHeight, 0, 0, kHelpInstance, nullptr);
    if (!v.window) return false;

    RECT client{};
    GetClientRect(v.window, &client);
    const LONG base = GetDialogBaseUnits();
    const int unitX = LOWORD(base), unitY = HIWORD(base);
    const int innerWidth = client.right - 2 * kMargin;
    const int titleHeight = unitY + 4;
    const int buttonWidth = 40 * unitX / 4, buttonHeight = 14 * unitY / 8;
    const int buttonTop = client.bottom - kMargin - buttonHeight;
    const int textTop = kMargin + titleHeight + kMargin;

    const DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    v.title = CreateWindow("STATIC", "", textStyle, kMargin, kMargin, innerWidth, titleHeight,
                           v.window, HMENU(-1), kHelpInstance, nullptr);
    v.text = CreateWindow("STATIC", "", textStyle, kMargin, textTop, innerWidth,
                          buttonTop - kMargin - textTop, v.window, HMENU(-1), kHelpInstance, nullptr);
    CreateWindow("BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                 (client.right - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight, v.window,
                 HMENU(IDCANCEL), kHelpInstance, nullptr);
    if (!v.title || !v.text) {
        DestroyWindow(v.window);
        return false;
    }
    Viewer() = v;
    return true;
}

bool Show(const HelpFile& file, const Topic& topic) {
    const std::string caption = file.title.empty() ? kUntitledCaption : file.title;
    HelpWindow& v = Viewer();
    if (!IsWindow(v.window)) {
        v = {};
        if (!Open(caption)) return false;
    } else {
        SetWindowText(v.window, caption.c_str());
    }
    SetWindowText(v.title, topic.title.c_str());
    SetWindowText(v.text, topic.text.c_str());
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
    return Show(parsed->file, *topic) ? TRUE : FALSE;
}

}  // namespace

}  // namespace win31::winhelp

extern "C" BOOL WINAPI WinHelp(HWND hwnd, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData) {
    (void)hwnd;   // one help window serves every caller and is owned by none
    using namespace win31;
    const std::string name = lpszHelpFile ? lpszHelpFile : "";
    display::Emit("{\"event\":\"help\",\"file\":" + display::JsonString(name) +
                  ",\"command\":" + std::to_string(fuCommand) + ",\"data\":" + std::to_string(dwData) +
                  "}");
    switch (fuCommand) {
    case HELP_CONTEXT: return winhelp::ShowContext(name, dwData);
    case HELP_QUIT:
        if (IsWindow(winhelp::Viewer().window)) DestroyWindow(winhelp::Viewer().window);
        winhelp::Viewer() = {};
        return TRUE;
    default: return FALSE;
    }
}
