// A window system of its own for each test: the tables emptied, a fake presenter that
// hands out prepared input, a dialog procedure that writes down what it gets, and a pump
// that runs the queue the way a program's message loop does.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "main_dialog.h"
#include "private/window_system.h"

namespace usertest {

namespace d = win31::user::detail;
using win31::display::Event;
using win31::display::KeyPress;

class FakePresenter : public win31::display::Presenter {
public:
    std::deque<Event> input;
    win31::display::Scene lastScene;
    std::string_view Name() const override { return "fake"; }
    Event WaitEvent() override {
        if (input.empty()) {
            // Out of input: close whatever is on top so that no loop waits for ever.
            ADD_FAILURE() << "the test ran out of input";
            Event e;
            e.type = Event::Type::Close;
            return e;
        }
        Event e = input.front();
        input.pop_front();
        return e;
    }
    void Present(const win31::display::Scene& scene,
                 const win31::display::SceneRenderer&) override {
        lastScene = scene;
    }
};

struct Log {
    std::vector<std::string> lines;
    // Returned for the message instead of 0 when it gives a value.
    std::function<BOOL(HWND, UINT, WPARAM, LPARAM)> answer;
    int Count(const std::string& line) const {
        int n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }
};

inline Log* gLog = nullptr;

inline BOOL CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!gLog) return FALSE;
    switch (msg) {
    case WM_INITDIALOG: gLog->lines.push_back("initdialog"); break;
    case WM_PAINT: gLog->lines.push_back("paint " + std::to_string(hwnd)); break;
    case WM_COMMAND:
        gLog->lines.push_back("command " + std::to_string(wParam) +
                              (LOWORD(lParam) ? " control" : " nocontrol"));
        break;
    case WM_SYSCOMMAND:
        gLog->lines.push_back("syscommand " + std::to_string(wParam & 0xFFF0));
        break;
    case WM_DESTROY:
        gLog->lines.push_back(
            "destroy checked=" + std::to_string(IsDlgButtonChecked(hwnd, IDC_STARTUP)) +
            " word=" + (GetDlgItem(hwnd, IDC_WORDBOX) ? "present" : "gone"));
        break;
    default: break;
    }
    if (gLog->answer) return gLog->answer(hwnd, msg, wParam, lParam);
    return FALSE;
}

inline win31::user::res::DialogItem Item(int16_t id, const char* cls, const char* text, int16_t x,
                                         int16_t y, int16_t cx, int16_t cy, uint32_t style) {
    win31::user::res::DialogItem i;
    i.id = id;
    i.cls = cls;
    i.text = text;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style | WS_CHILD | WS_VISIBLE;
    return i;
}

// The program's main dialog, with two texts of the fixture's own: the fixed text in
// Windows-1252 with a byte it leaves undefined, for the dump; a short word.
inline win31::user::res::DialogTemplate MainTemplate() {
    win31::user::res::DialogTemplate t = maindialog::Template();
    for (auto& item : t.items) {
        if (item.cls == "STATIC" && !item.text.empty()) item.text = "Caf\xe9 \x81";
        if (item.id == IDC_WORDBOX) item.text = "No word loaded";
    }
    return t;
}

class UserTest : public ::testing::Test {
protected:
    static constexpr HINSTANCE kInstance = 0x0A0E;

    void SetUp() override {
        d::ResetForTests();
        d::SetTaskInstance(kInstance);
        d::AttachPresenter(&presenter);
        gLog = &log;
    }
    void TearDown() override {
        gLog = nullptr;
        d::ResetForTests();
        d::AttachPresenter(nullptr);
    }

    HWND MakeDialog(const win31::user::res::DialogTemplate& t, HWND owner = 0) {
        return d::CreateDialogFromTemplate(kInstance, t, owner, RecordingProc,
                                           win31::display::WindowKind::Dialog);
    }
    // Created, shown and given its first paint, as a program's WinMain does.
    HWND ShowMain() {
        HWND h = MakeDialog(MainTemplate());
        ShowWindow(h, SW_SHOWNORMAL);
        UpdateWindow(h);
        return h;
    }
    // Runs the queue until it is empty and no window needs painting.
    void Pump(HWND dlg) {
        MSG m;
        while (d::PeekNext(&m, 0, 0, 0)) {
            if (m.message == WM_QUIT) {
                quitCode = int(m.wParam);
                continue;
            }
            if (!IsWindow(dlg) || !IsDialogMessage(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
    }
    void Press(HWND dlg, uint16_t vk, bool shift = false, bool alt = false) {
        Event e;
        e.type = Event::Type::Key;
        e.key.vk = vk;
        e.key.shift = shift;
        e.key.alt = alt;
        d::HandleEvent(e);
        Pump(dlg);
    }
    void Mouse(HWND dlg, Event::Type type, int x, int y) {
        Event e;
        e.type = type;
        e.x = x;
        e.y = y;
        d::HandleEvent(e);
        Pump(dlg);
    }
    void Click(HWND dlg, int id) {
        win31::display::Command c;
        c.type = win31::display::Command::Type::Click;
        c.id = id;
        c.line = "click " + std::to_string(id);
        d::RunCommand(c);
        Pump(dlg);
    }
    void Uncover(HWND dlg) {
        win31::display::Command c;
        c.type = win31::display::Command::Type::Uncover;
        d::RunCommand(c);
        Pump(dlg);
    }
    int Paints(HWND h) const { return log.Count("paint " + std::to_string(h)); }
    int FocusedId() const {
        d::Window* w = d::Find(GetFocus());
        return w ? w->id : 0;
    }

    FakePresenter presenter;
    Log log;
    int quitCode = -1;
};

}  // namespace usertest
