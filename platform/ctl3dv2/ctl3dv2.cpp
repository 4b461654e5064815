// The 3-D controls library: Ctl3dRegister records an instance, Ctl3dAutoSubclass gives
// the dialogs it creates from then on the 3-D look, Ctl3dUnregister gives them back the
// plain one.  The window system and gdi come from the executable that loads us.
#include <pthread.h>
#include <windows.h>

#include <cstdlib>

#include "private/look3d.h"
#include "private/trace.h"

#define CTL3D_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The registered instances.  The C library's lock and array rather than the C++ run-time's:
// with those the library needs no C++ run-time at all, and loading it at every start is
// a small file to map and few symbols to bind.
pthread_mutex_t registryLock = PTHREAD_MUTEX_INITIALIZER;
HINSTANCE* registered = nullptr;
size_t registeredCount = 0, registeredRoom = 0;

class Locked {
public:
    Locked() { pthread_mutex_lock(&registryLock); }
    ~Locked() { pthread_mutex_unlock(&registryLock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Where `hinst` is in the registry, or registeredCount.
size_t Find(HINSTANCE hinst) {
    size_t k = 0;
    while (k < registeredCount && registered[k] != hinst) ++k;
    return k;
}

bool Add(HINSTANCE hinst) {
    if (Find(hinst) < registeredCount) return true;
    if (registeredCount == registeredRoom) {
        const size_t room = registeredRoom ? 2 * registeredRoom : 4;
        auto* grown = static_cast<HINSTANCE*>(std::realloc(registered, room * sizeof *registered));
        if (!grown) return false;
        registered = grown;
        registeredRoom = room;
    }
    registered[registeredCount++] = hinst;
    return true;
}

// The array goes with its last instance, and with the library.
void Release() {
    std::free(registered);
    registered = nullptr;
    registeredCount = registeredRoom = 0;
}

__attribute__((destructor)) void Unloaded() {
    Release();
    win31::ctl3d::Trace("unload", 0);
}

}  // namespace

CTL3D_EXPORT BOOL Ctl3dRegister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dRegister", hinst);
    if (hinst == 0) return FALSE;
    Locked lock;
    return Add(hinst) ? TRUE : FALSE;
}

CTL3D_EXPORT BOOL Ctl3dAutoSubclass(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dAutoSubclass", hinst);
    {
        Locked lock;
        if (Find(hinst) == registeredCount) return FALSE;
    }
    return Win31SetInstanceLook(hinst, &win31::ctl3d::kLook3d) ? TRUE : FALSE;
}

CTL3D_EXPORT BOOL Ctl3dUnregister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dUnregister", hinst);
    {
        Locked lock;
        const size_t at = Find(hinst);
        if (at == registeredCount) return FALSE;
        registered[at] = registered[--registeredCount];
        if (registeredCount == 0) Release();
    }
    Win31SetInstanceLook(hinst, nullptr);
    return TRUE;
}
