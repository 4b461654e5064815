// The end of the session, and what the task hands the window system for the session's
// length: the presenter it waits on (owned, so it is closed however the session ends) and
// its instance handle.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "kernel/kernel.h"
#include "private/window_system.h"

namespace win31::user::detail {

[[noreturn]] void EndSession() {
    auto& s = Sys();
    CloseSystemMenu();
    std::vector<HWND> tops(s.zorder.rbegin(), s.zorder.rend());
    // Windows asks every window, then tells every window; a refusal cannot keep a session
    // whose input has run out (or that was ended by a signal) from ending.
    for (HWND h : tops)
        if (Find(h)) SendMessage(h, WM_QUERYENDSESSION, 0, 0);
    for (HWND h : tops)
        if (Find(h)) SendMessage(h, WM_ENDSESSION, TRUE, 0);
    s.presenter = nullptr;
    s.ownedPresenter.reset();
    kernel::FinishWrites();
    win31::user::SyncLoginEntry();
    display::EmitSessionEnd();
    display::EmitExit(0);
    std::fflush(nullptr);
    // The windows are left as they are: no WM_DESTROY, as when Windows itself shuts down.
    _exit(0);
}

void AttachPresenter(display::Presenter* presenter) { Sys().presenter = presenter; }
void OwnPresenter(std::unique_ptr<display::Presenter> presenter) {
    auto& s = Sys();
    // A display that goes away ends the session as SIGTERM does, wherever it is noticed.
    display::SetDisplayLostHandler(EndSession);
    s.presenter = presenter.get();
    s.ownedPresenter = std::move(presenter);
}
display::Presenter* AttachedPresenter() { return Sys().presenter; }
void SetTaskInstance(HINSTANCE hinst) { Sys().taskInstance = hinst; }
HINSTANCE TaskInstance() { return Sys().taskInstance; }

}  // namespace win31::user::detail
