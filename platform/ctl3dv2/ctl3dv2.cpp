// The 3-D controls library: Ctl3dRegister records an instance, Ctl3dAutoSubclass gives
// the dialogs it creates from then on the 3-D look, Ctl3dUnregister gives them back the
// plain one.  The window system and gdi come from the executable that loads us.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "private/look3d.h"
#include "private/trace.h"

#define CTL3D_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex registryMutex;
std::vector<HINSTANCE> registered;

bool IsRegistered(HINSTANCE hinst) {
    return std::find(registered.begin(), registered.end(), hinst) != registered.end();
}

__attribute__((destructor)) void Unloaded() { win31::ctl3d::Trace("unload", 0); }

}  // namespace

CTL3D_EXPORT BOOL Ctl3dRegister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dRegister", hinst);
    if (hinst == 0) return FALSE;
    std::lock_guard lock(registryMutex);
    if (!IsRegistered(hinst)) registered.push_back(hinst);
    return TRUE;
}

CTL3D_EXPORT BOOL Ctl3dAutoSubclass(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dAutoSubclass", hinst);
    {
        std::lock_guard lock(registryMutex);
        if (!IsRegistered(hinst)) return FALSE;
    }
    return Win31SetInstanceLook(hinst, &win31::ctl3d::kLook3d) ? TRUE : FALSE;
}

CTL3D_EXPORT BOOL Ctl3dUnregister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dUnregister", hinst);
    {
        std::lock_guard lock(registryMutex);
        auto it = std::find(registered.begin(), registered.end(), hinst);
        if (it == registered.end()) return FALSE;
        registered.erase(it);
    }
    Win31SetInstanceLook(hinst, nullptr);
    return TRUE;
}
