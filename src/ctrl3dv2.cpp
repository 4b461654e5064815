/* ctrl3dv2.cpp - binds and releases the 3-D control library, loaded at run time by name so
 * that the program still runs, with the plain look, where the library is missing. */
#include "lw.h"

typedef BOOL(FAR PASCAL *ctl3dproc)(HINSTANCE);

int init3d(void)
{
    static char f[12] = "ctl3dv2.dll";
    ctl3dproc   p;

    h3d = LoadLibrary(f);
    if (h3d < 32) {
        h3d = 0;
        return 0;
    }
    p = (ctl3dproc)GetProcAddress(h3d, "Ctl3dRegister");
    if (p == NULL)
        return 0;
    if (!(*p)(hInst))
        return 0;
    p = (ctl3dproc)GetProcAddress(h3d, "Ctl3dAutoSubclass");
    if (p == NULL)
        return 0;
    if (!(*p)(hInst))
        return 0;
    return 1;
}

void free3d(void)
{
    ctl3dproc p;

    if (h3d == 0)
        return;
    p = (ctl3dproc)GetProcAddress(h3d, "Ctl3dUnregister");
    if (p == NULL)
        return;
    (*p)(hInst);
    FreeLibrary(h3d);
}
