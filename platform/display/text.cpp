// The text presenter: for where nothing can show a window.  It answers what the program
// shows the way a person would who can only read: each message box becomes a line on
// standard error and is answered with Enter, its default button (OK); the dialog's word box
// becomes a line on standard output, and the dialog is then closed as its own Close
// does, so the program saves on the way out as it does when the user leaves it.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include <windows.h>

#include "base/terminal.h"
#include "display/display.h"
#include "private/presenters.h"

namespace win31::display {

namespace {

// One line whatever the text holds, so a reader of the output can take it line by line, and
// nothing in it a terminal would act on: a word list is anyone's text, and --print output is
// read in shell start-up files.
std::string OneLine(std::string_view cp1252) {
    std::string line;
    for (char c : cp1252) {
        if (c == '\r' || c == '\n' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
            continue;
        }
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return base::PrintableCp1252(line);
}

void Print(FILE* to, const std::string& line) {
    std::fputs(line.c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

struct Shown {
    uint16_t hwnd = 0;
    WindowKind kind = WindowKind::Other;
    std::string caption;
    std::string text;  // a box's message; the dialog's word box
    bool hasWordBox = false;
};

class TextPresenter final : public Presenter {
public:
    std::string_view Name() const override { return "text"; }

    void Present(const Scene& scene, const SceneRenderer&) override {
        top_ = Shown{};
        const WindowView* top = nullptr;
        for (const auto& w : scene.windows)
            if (w.active) top = &w;
        if (!top && !scene.windows.empty()) top = &scene.windows.back();
        if (!top) return;
        top_.hwnd = top->hwnd;
        top_.kind = top->kind;
        top_.caption = top->caption;
        for (const auto& c : top->controls) {
            if (top->kind == WindowKind::MessageBox && c.kind == ControlKind::Text &&
                !c.text.empty()) {
                if (!top_.text.empty()) top_.text += ' ';
                top_.text += c.text;
            } else if (top->kind == WindowKind::Dialog && c.kind == ControlKind::Edit &&
                       c.multiLine && !top_.hasWordBox) {
                top_.text = c.text;
                top_.hasWordBox = true;
            }
        }
    }

    Event WaitEvent() override {
        Event e;  // EndSession unless something is left to answer
        if (EndSessionRequested() || !top_.hwnd) return e;
        // A window that is still there after it was answered would be answered for ever.
        if (!answered_.insert(top_.hwnd).second) return e;
        switch (top_.kind) {
        case WindowKind::MessageBox:
            Print(stderr, OneLine(top_.caption) + ": " + OneLine(top_.text));
            e.type = Event::Type::Key;
            e.key.vk = VK_RETURN;
            return e;
        case WindowKind::Dialog:
            if (top_.hasWordBox) Print(stdout, OneLine(top_.text));
            e.type = Event::Type::Close;
            return e;
        default: e.type = Event::Type::Close; return e;
        }
    }

private:
    Shown top_;
    std::set<uint16_t> answered_;
};

}  // namespace

std::unique_ptr<Presenter> MakeTextPresenter() { return std::make_unique<TextPresenter>(); }

}  // namespace win31::display
