// The task's message queue: posting, taking messages in order (posted, then quit, then
// paint), waiting on the presenter, translating keys, sending and dispatching.
#include "a11y/a11y.h"
#include "gdi/gdi.h"
#include "kernel/kernel.h"
#include "private/window_system.h"

namespace win31::user::detail {

namespace {

bool InRange(UINT m, UINT first, UINT last) {
    return (first == 0 && last == 0) || (m >= first && m <= last);
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (filter && m.hwnd != filter && !IsChildOf(filter, m.hwnd)) return false;
    return InRange(m.message, first, last);
}

}  // namespace

const display::KeyPress& CurrentKeys() { return Sys().currentKeys; }

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, display::KeyPress keys) {
    Queued q;
    q.msg.hwnd = hwnd;
    q.msg.message = message;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.keys = keys;
    Sys().queue.push_back(q);
}

bool PeekNext(MSG* msg, HWND filter, UINT first, UINT last) {
    auto& s = Sys();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(it->msg, filter, first, last)) continue;
        *msg = it->msg;
        s.currentKeys = it->keys;
        s.queue.erase(it);
        return true;
    }
    if (s.quitPosted) {
        s.quitPosted = false;
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(s.quitCode);
        return true;
    }
    if (InRange(WM_PAINT, first, last)) {
        for (Window* w : VisibleTopLevelsTopFirst()) {
            if (!WantsPaint(*w)) continue;
            if (filter && w->hwnd != filter) continue;
            w->needsPaint =
                false;  // validated on delivery, so a handler that ignores it is not flooded
            *msg = MSG{};
            msg->hwnd = w->hwnd;
            msg->message = WM_PAINT;
            return true;
        }
    }
    return false;
}

}  // namespace win31::user::detail

using namespace win31::user::detail;

// A failed GetMessage answers as WM_QUIT does, so the program's loop ends and the task
// closes in order rather than waiting on input it can no longer take.
extern "C" {

BOOL WINAPI GetMessage(MSG FAR* lpmsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax) {
    return win31::Guarded(BOOL{FALSE}, [&]() -> BOOL {
        if (!lpmsg) return FALSE;
        for (;;) {
            if (PeekNext(lpmsg, hwnd, uMsgFilterMin, uMsgFilterMax))
                return lpmsg->message != WM_QUIT;
            auto& s = Sys();
            if (!s.presenter) EndSession();
            // Headless shows nothing, so it is not even handed a scene: a scripted start
            // stays cheap.
            std::optional<win31::display::Scene> shown;
            if (s.dirty && s.presenter->Name() != "headless") {
                s.dirty = false;
                shown = win31::user::CurrentScene();
                s.presenter->Present(
                    *shown, [](win31::gdi::Surface& surface, const win31::display::Scene& scene) {
                        win31::user::RenderScene(surface, scene);
                    });
            }
            // What the handlers wrote is on the disk before the task waits, but only once it
            // is on the screen: the disk is not waited for first.
            win31::kernel::FinishWrites();
            // After the presenter: the one that shows a screen starts the bridge with its
            // first frame, and the bridge reads this scene.
            if (shown) win31::a11y::Publish(*shown);
            HandleEvent(s.presenter->WaitEvent());
        }
    });
}

BOOL WINAPI TranslateMessage(const MSG FAR* lpmsg) {
    return win31::Guarded(BOOL{FALSE}, [&]() -> BOOL {
        if (!lpmsg || (lpmsg->message != WM_KEYDOWN && lpmsg->message != WM_SYSKEYDOWN))
            return FALSE;
        const auto& keys = CurrentKeys();
        WPARAM vk = lpmsg->wParam;
        int ch = -1;
        if (vk >= 'A' && vk <= 'Z') ch = keys.shift ? int(vk) : int(vk) + ('a' - 'A');
        else if (vk >= '0' && vk <= '9') ch = int(vk);
        else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK) ch = int(vk);
        else if (vk == VK_ESCAPE) ch = 0x1B;
        if (ch < 0 || keys.ctrl) return FALSE;
        Post(lpmsg->hwnd, lpmsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, WPARAM(ch),
             lpmsg->lParam, keys);
        return TRUE;
    });
}

LONG WINAPI DispatchMessage(const MSG FAR* lpmsg) {
    return win31::Guarded(LONG{0}, [&]() -> LONG {
        if (!lpmsg || !Find(lpmsg->hwnd)) return 0;
        return SendMessage(lpmsg->hwnd, lpmsg->message, lpmsg->wParam, lpmsg->lParam);
    });
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win31::Guarded(BOOL{FALSE}, [&]() -> BOOL {
        if (hwnd && !Find(hwnd)) return FALSE;
        Post(hwnd, msg, wParam, lParam);
        return TRUE;
    });
}

// The window procedure runs inside the guard: one of the platform's own controls that
// fails answers 0, as a window gone away does.
LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win31::Guarded(LRESULT{0}, [&]() -> LRESULT {
        Window* w = Find(hwnd);
        if (!w || !w->cls || !w->cls->proc) return 0;
        return w->cls->proc(hwnd, msg, wParam, lParam);
    });
}

void WINAPI PostQuitMessage(int nExitCode) {
    win31::Guarded([&] {
        auto& s = Sys();
        s.quitPosted = true;
        s.quitCode = nExitCode;
    });
}

}  // extern "C"
