// Shows the dialog "MAIN" through the terminal presenter and writes each event it gets to
// the file named by argv[1], one line each, for the tests that drive it inside tmux.
// Tab moves the focus and Space ticks the check box, so a test sees the screen follow;
// Alt+F4 ends it; with argv[2] "crash" the key 'c' aborts the process; with argv[2] "large"
// the window is the help window's size (87 x 31 cells), with tab stops in every corner.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "private/presenters.h"
#include "support/tty_scene.h"


namespace {

using namespace win31::display;

void Log(FILE* f, const std::string& line) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fflush(f);
}

std::string Describe(const KeyPress& k) {
    std::string s = "key " + std::to_string(k.vk);
    if (k.shift) s += " shift";
    if (k.ctrl) s += " ctrl";
    if (k.alt) s += " alt";
    return s;
}

void MoveFocus(WindowView& w, bool back) {
    std::vector<ControlView*> stops;
    for (auto& c : w.controls)
        if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultPushButton ||
            c.kind == ControlKind::CheckBox)  // the tab stops of both scenes
            stops.push_back(&c);
    size_t at = 0;
    for (size_t k = 0; k < stops.size(); ++k)
        if (stops[k]->focused) at = k;
    stops[at]->focused = false;
    stops[(at + (back ? stops.size() - 1 : 1)) % stops.size()]->focused = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* log = std::fopen(argv[1], "w");
    if (!log) return 2;
    bool crashOnC = argc > 2 && std::string(argv[2]) == "crash";
    bool large = argc > 2 && std::string(argv[2]) == "large";
    Log(log, "pid " + std::to_string(getpid()));
    auto presenter = MakeTtyPresenter();
    if (!presenter) {
        Log(log, "no presenter");
        return 1;
    }
    Scene scene = large ? ttyscene::LargeScene() : ttyscene::MainScene();
    WindowView& dialog = scene.windows.front();
    presenter->Present(scene, {});
    Log(log, "ready");
    for (bool running = true; running;) {
        Event e = presenter->WaitEvent();
        switch (e.type) {
        case Event::Type::Key:
            Log(log, Describe(e.key));
            if (e.key.vk == VK_TAB) MoveFocus(dialog, e.key.shift);
            if (e.key.vk == VK_SPACE && !e.key.alt)
                for (auto& c : dialog.controls)
                    if (c.focused && c.id == 105) c.checked = !c.checked;
            if (e.key.vk == VK_F4 && e.key.alt) running = false;
            if (crashOnC && e.key.vk == 'C' && !e.key.alt) std::abort();
            break;
        case Event::Type::MouseDown:
            Log(log, "down " + std::to_string(e.x) + " " + std::to_string(e.y));
            break;
        case Event::Type::MouseUp:
            Log(log, "up " + std::to_string(e.x) + " " + std::to_string(e.y));
            break;
        case Event::Type::DoubleClick:
            Log(log, "double " + std::to_string(e.x) + " " + std::to_string(e.y));
            break;
        case Event::Type::Expose: Log(log, "expose"); break;
        case Event::Type::EndSession:
            Log(log, "session-end");
            running = false;
            break;
        case Event::Type::Interrupt: Log(log, "interrupt"); break;
        default: break;
        }
        presenter->Present(scene, {});
    }
    presenter.reset();
    struct termios t {};
    tcgetattr(STDIN_FILENO, &t);
    Log(log, std::string("restored echo ") + ((t.c_lflag & ECHO) ? "1" : "0") + " icanon " +
                 ((t.c_lflag & ICANON) ? "1" : "0"));
    Log(log, "exit");
    std::fclose(log);
    return 0;
}
