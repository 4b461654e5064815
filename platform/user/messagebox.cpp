// Message boxes: a modal dialog of the system's, laid out from the text, with a message
// loop of its own that runs until a button (or Esc, or Close) dismisses it.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

using display::Rect;

struct BoxState {
    bool done = false;
    int result = IDOK;
    bool hasCancel = false;
    std::vector<int> buttons;
};

std::map<HWND, BoxState*>& Boxes() {
    static std::map<HWND, BoxState*> boxes;
    return boxes;
}

struct BoxButton {
    int id;
    const char* text;
};

std::vector<BoxButton> ButtonsFor(UINT style) {
    switch (style & 0x0F) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case 2: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case 3: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case 4: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case 5: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
    }
}

// Lines of the text as the box shows them, measured in average characters of the dialog
// font: the layout must not load a font, since a headless run draws nothing.
std::vector<std::string> Lines(std::string_view text, size_t maxChars) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (line.size() > maxChars) {
            size_t cut = line.rfind(' ', maxChars);
            if (cut == std::string_view::npos || cut == 0) cut = maxChars;
            lines.emplace_back(line.substr(0, cut));
            line.remove_prefix(cut);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        }
        lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

BOOL CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    auto it = Boxes().find(hwnd);
    if (it == Boxes().end()) return FALSE;
    BoxState& state = *it->second;
    if (msg != WM_COMMAND) return FALSE;
    int id = int(wParam);
    if (id == IDCANCEL && !state.hasCancel) {
        // Esc or Close on a box without Cancel: an OK-only box still goes away with OK;
        // others (Yes/No) stay.
        if (state.buttons.size() == 1) id = state.buttons.front();
        else return TRUE;
    }
    if (std::find(state.buttons.begin(), state.buttons.end(), id) == state.buttons.end())
        return TRUE;
    state.result = id;
    state.done = true;
    DestroyWindow(hwnd);
    return TRUE;
}

// The box's sizes in pixels: margins, the sign, the text, a row of buttons.
struct BoxLayout {
    int margin = 0, iconSpace = 0;
    int textWidth = 0, textHeight = 0, bodyHeight = 0;
    int buttonWidth = 0, buttonHeight = 0, buttonGap = 0, buttonsWidth = 0;
    int clientWidth = 0, clientHeight = 0;
};

BoxLayout LayOut(const std::string& text, const std::string& caption,
                 const std::vector<BoxButton>& buttons, uint16_t icon) {
    const auto base = win31::gdi::DialogBaseUnits();
    BoxLayout l;
    l.margin = 2 * base.x + 4;
    l.iconSpace = icon ? win31::user::metrics::kIconSize + l.margin : 0;
    auto lines = Lines(text, 60);
    size_t longest = 0;
    for (auto& line : lines) longest = std::max(longest, line.size());
    l.textWidth = int(longest) * base.x + base.x;
    l.textHeight = std::max<int>(1, int(lines.size())) * base.y;
    l.buttonWidth = DialogUnitsToPixelsX(40);
    l.buttonHeight = DialogUnitsToPixelsY(14);
    l.buttonGap = base.x * 2;
    l.buttonsWidth = int(buttons.size()) * l.buttonWidth + int(buttons.size() - 1) * l.buttonGap;
    l.bodyHeight = std::max(l.textHeight, icon ? win31::user::metrics::kIconSize : 0);
    l.clientWidth = std::max({l.margin + l.iconSpace + l.textWidth + l.margin,
                              l.buttonsWidth + 2 * l.margin, int(caption.size()) * base.x + 40});
    l.clientHeight = l.margin + l.bodyHeight + l.margin + l.buttonHeight + l.margin;
    return l;
}

// The box's window, centred on the desktop, with its buttons, its sign and its text; 0 when
// it cannot be made.  The window is made from an empty template, then placed and filled in
// pixels.
HWND BuildBox(HWND hwndParent, const std::string& text, const std::string& caption,
              const std::vector<BoxButton>& buttons, uint16_t icon, const BoxLayout& l) {
    win31::user::res::DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_ABSALIGN;
    tmpl.caption = caption;
    HWND box = CreateDialogFromTemplate(TaskInstance(), tmpl, hwndParent, BoxProc,
                                        win31::display::WindowKind::MessageBox);
    if (!box) return 0;
    Window* w = Find(box);
    const win31::base::Rect& desktop = win31::base::kDesktop;
    const int width = l.clientWidth + 2 * win31::user::metrics::kFrame;
    const int height = l.clientHeight + win31::user::metrics::kFrame +
                       win31::user::metrics::kCaption + win31::user::metrics::kFrameBottom;
    const int left = std::max(0, (desktop.width() - width) / 2);
    const int top = std::max(0, (desktop.height() - height) / 2);
    w->rect = {left, top, left + width, top + height};
    const Rect client = ClientRect(*w);

    auto add = [&](const char* cls, const std::string& t, uint32_t style, Rect r, int16_t id) {
        return Create(cls, t, style | WS_CHILD | WS_VISIBLE, r, box, id, TaskInstance(),
                      win31::display::WindowKind::Other, nullptr, nullptr);
    };
    int bx = client.left + (l.clientWidth - l.buttonsWidth) / 2;
    const int by = client.top + l.margin + l.bodyHeight + l.margin;
    for (size_t k = 0; k < buttons.size(); ++k) {
        add("BUTTON", buttons[k].text,
            (k == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (k == 0 ? WS_GROUP : 0),
            {bx, by, bx + l.buttonWidth, by + l.buttonHeight}, int16_t(buttons[k].id));
        bx += l.buttonWidth + l.buttonGap;
    }
    if (icon) {
        const int ix = client.left + l.margin, iy = client.top + l.margin;
        HWND sign = add(
            "STATIC", "", SS_ICON,
            {ix, iy, ix + win31::user::metrics::kIconSize, iy + win31::user::metrics::kIconSize},
            -1);
        if (Window* s = Find(sign)) s->messageIcon = icon;
    }
    const int tx = client.left + l.margin + l.iconSpace;
    const int ty = client.top + l.margin + (l.bodyHeight - l.textHeight) / 2;
    add("STATIC", text, SS_LEFT | SS_NOPREFIX, {tx, ty, tx + l.textWidth, ty + l.textHeight}, -1);
    return box;
}

// Shows the box, tells the display what it says, and runs its own message loop, the owner
// disabled meanwhile, until a button dismisses it or the quit message comes; the box is
// gone and the owner enabled after.
void RunModal(HWND box, HWND hwndParent, BoxState& state, const std::string& caption,
              const std::string& text, UINT style) {
    Boxes()[box] = &state;
    HWND owner = Find(hwndParent) ? hwndParent : 0;
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ++Sys().modalBoxes;
    ShowWindow(box, SW_SHOWNORMAL);
    win31::display::EmitMessageBox(caption, text, style);

    MSG msg;
    while (!state.done && IsWindow(box)) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            // The quit message belongs to the loop outside; leave it there.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!IsDialogMessage(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    --Sys().modalBoxes;
    Boxes().erase(box);
    if (IsWindow(box)) DestroyWindow(box);
    if (ownerWasEnabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        if (!ActiveWindow()) Activate(owner);
    }
}

}  // namespace

}  // namespace win31::user::detail

using namespace win31::user::detail;

extern "C" int WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle) {
    return win31::Guarded(int{}, [&]() -> int {
        const std::string text = lpszText ? lpszText : "";
        const std::string caption = lpszTitle ? lpszTitle : "Error";
        const auto buttons = ButtonsFor(fuStyle);
        const uint16_t icon = uint16_t(fuStyle & 0xF0);
        BoxState state;
        for (auto& b : buttons) {
            state.buttons.push_back(b.id);
            if (b.id == IDCANCEL) state.hasCancel = true;
        }
        HWND box = BuildBox(hwndParent, text, caption, buttons, icon,
                            LayOut(text, caption, buttons, icon));
        if (!box) return 0;
        RunModal(box, hwndParent, state, caption, text, fuStyle);
        return state.result;
    });
}
