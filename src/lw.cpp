/* lw.cpp - the product strings and the program state. */
#include "lw.h"

// Gives lw.h's externs their storage: writable string arrays, and state that starts at zero except
// nextword, which starts at 1.
char szAppName[] = "French Lumwick 1.1";
char szAppType[] = "French";
char szAppAbrev[] = "KLW";
char szAppMsg[] = "French LW Message";
char szAppHelp[] = "klw.hlp";
char szAppExe[] = "\\klw.exe";

HINSTANCE hInst;
HWND      hWndMain;
FARPROC   lpfnMainWndProc;
HINSTANCE h3d = 0;
short     i;
short     changed;
char      words[256];
short     firsttime = 0;
short     nextword = 1;
