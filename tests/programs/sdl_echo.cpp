// Shows one dialog-like window through the SDL2 presenter and writes every event it gets to
// standard output, one line each, so a test can drive the real window with X input.
//   sdl_echo SCALE     "env NAME=VALUE" (or "env NAME unset") for each variable the presenter
//                      sets only while SDL starts, "ready" once the window is shown; then
//   down|up|dbl|move X Y, key VK SHIFT CTRL ALT, expose, close, endsession, interrupt,
//   activate|restore|minimize HWND, moved HWND X Y
// The key M moves the window 40 pixels right and 20 down on the desktop and shows the scene
// again.  It ends after close or endsession; exit code 2 when the presenter cannot start.
#include <cstdio>
#include <cstdlib>

#include "gdi/gdi.h"
#include "private/presenters.h"

using namespace win31;

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto presenter = display::MakeSdlPresenter(argc > 1 ? std::atoi(argv[1]) : 1);
    if (!presenter) return 2;
    display::Scene scene;
    auto& w = scene.windows.emplace_back();
    w.hwnd = 1;
    w.caption = "SDL Echo";
    w.active = true;
    w.rect = {100, 100, 300, 200};
    auto show = [&] {
        presenter->Present(scene, [&](gdi::Surface& s, const display::Scene&) {
            s.FillRect({0, 0, s.width(), s.height()}, gdi::colors::Desktop);
            s.FillRect(w.rect, gdi::colors::ActiveCaption);
        });
    };
    show();
    for (const char* name :
         {"XCOMPOSEFILE", "SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"}) {
        const char* value = std::getenv(name);
        if (value) std::printf("env %s=%s\n", name, value);
        else std::printf("env %s unset\n", name);
    }
    std::printf("ready\n");
    for (;;) {
        display::Event e = presenter->WaitEvent();
        using T = display::Event::Type;
        switch (e.type) {
        case T::MouseDown: std::printf("down %d %d\n", e.x, e.y); break;
        case T::MouseUp: std::printf("up %d %d\n", e.x, e.y); break;
        case T::DoubleClick: std::printf("dbl %d %d\n", e.x, e.y); break;
        case T::MouseMove: std::printf("move %d %d\n", e.x, e.y); break;
        case T::Wheel: std::printf("wheel %d %d %d\n", e.x, e.y, e.wheel); break;
        case T::Key:
            std::printf("key %u %d %d %d\n", unsigned(e.key.vk), e.key.shift, e.key.ctrl,
                        e.key.alt);
            if (e.key.vk == 'M' && !e.key.alt) {
                w.rect = {w.rect.left + 40, w.rect.top + 20, w.rect.right + 40, w.rect.bottom + 20};
                show();
                std::printf("shown\n");
            }
            break;
        case T::Expose: std::printf("expose\n"); break;
        case T::Close: std::printf("close\n"); return 0;
        case T::EndSession: std::printf("endsession\n"); return 0;
        case T::Interrupt: std::printf("interrupt\n"); break;
        case T::Activate: std::printf("activate %u\n", unsigned(e.hwnd)); break;
        case T::Moved: std::printf("moved %u %d %d\n", unsigned(e.hwnd), e.x, e.y); break;
        case T::Restore: std::printf("restore %u\n", unsigned(e.hwnd)); break;
        case T::Minimize: std::printf("minimize %u\n", unsigned(e.hwnd)); break;
        case T::Command: break;
        }
    }
}
