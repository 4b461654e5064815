// Variants of the 3-D controls library for the program's tests, each failing in one way:
//   CTL3D_NO_AUTOSUBCLASS    no Ctl3dAutoSubclass entry point
//   CTL3D_REGISTER_FAILS     Ctl3dRegister returns 0
//   CTL3D_AUTOSUBCLASS_FAILS Ctl3dAutoSubclass returns 0
//   CTL3D_NO_UNREGISTER      no Ctl3dUnregister entry point
//   CTL3D_OLD_HOOK           built against the look hook's unversioned names, as a library
//                            of an older build is
// Otherwise they behave as the real library, the same trace lines included.
#include <windows.h>

#include "private/look3d.h"
#include "private/trace.h"

#define CTL3D_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef CTL3D_OLD_HOOK
extern "C" BOOL OldSetInstanceLook(HINSTANCE, const Win31Look*) __asm__("Win31SetInstanceLook");
#define Win31SetInstanceLook OldSetInstanceLook
#endif

namespace {
__attribute__((destructor)) void Unloaded() { win31::ctl3d::Trace("unload", 0); }
}  // namespace

CTL3D_EXPORT BOOL Ctl3dRegister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dRegister", hinst);
#ifdef CTL3D_REGISTER_FAILS
    return FALSE;
#else
    return hinst != 0;
#endif
}

#ifndef CTL3D_NO_AUTOSUBCLASS
CTL3D_EXPORT BOOL Ctl3dAutoSubclass(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dAutoSubclass", hinst);
#ifdef CTL3D_AUTOSUBCLASS_FAILS
    return FALSE;
#else
    return Win31SetInstanceLook(hinst, &win31::ctl3d::kLook3d) ? TRUE : FALSE;
#endif
}
#endif

#ifndef CTL3D_NO_UNREGISTER
CTL3D_EXPORT BOOL Ctl3dUnregister(HINSTANCE hinst) {
    win31::ctl3d::Trace("Ctl3dUnregister", hinst);
    Win31SetInstanceLook(hinst, nullptr);
    return TRUE;
}
#endif
