// A small program on the platform whose dialog procedure writes every message it gets
// that a test looks at to the file TESTDLG_LOG names, one line each.
//   (no argument)  dialog TESTDLG; its procedure returns 0 except where noted
//   missing        asks for a template that does not exist
//   sys1           the procedure returns 1 for every WM_SYSCOMMAND
// Button 101 destroys the dialog (the quit code is 7), 103 shows a message box.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static HWND hWndMain;
static bool bSysOne;

static void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* fmt, ...) {
    const char* path = std::getenv("TESTDLG_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

static BOOL CALLBACK TestDlgProc(HWND hWnd, UINT wMessage, WPARAM wParam, LPARAM lParam) {
    switch (wMessage) {
    case WM_INITDIALOG: Log("initdialog"); return 0;
    case WM_PAINT: Log("paint"); return 0;
    case WM_COMMAND:
        Log("command %u %s %u", wParam, LOWORD(lParam) ? "control" : "nocontrol", HIWORD(lParam));
        if (wParam == 101) DestroyWindow(hWnd);
        if (wParam == 103) Log("box %d", MessageBox(hWnd, "Hello", "Box", MB_ICONEXCLAMATION));
        return 0;
    case WM_SYSCOMMAND:
        Log("syscommand %04x", wParam & 0xFFF0);
        if (bSysOne) return 1;
        if ((wParam & 0xFFF0) == SC_MINIMIZE) SetWindowText(hWndMain, "Mini");
        if ((wParam & 0xFFF0) == SC_RESTORE) SetWindowText(hWndMain, "Test Dialog");
        return 0;
    case WM_QUERYENDSESSION: Log("queryendsession"); return 0;
    case WM_ENDSESSION: Log("endsession %u", wParam); return 0;
    case WM_DESTROY:
        Log("destroy checked=%u word=%s", IsDlgButtonChecked(hWnd, 105),
            GetDlgItem(hWnd, 104) ? "present" : "gone");
        PostQuitMessage(7);
        return 0;
    default: return 0;
    }
}

int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow) {
    (void)hPrevInstance;
    const bool missing = std::strcmp(lpszCmdLine, "missing") == 0;
    bSysOne = std::strcmp(lpszCmdLine, "sys1") == 0;
    hWndMain = CreateDialog(hInstance, missing ? "NOSUCH" : "TESTDLG", 0, TestDlgProc);
    if (!hWndMain) {
        MessageBox(0, "Unable to display main dialog", "System Error", MB_OK);
        return 3;
    }
    ShowWindow(hWndMain, nCmdShow);
    UpdateWindow(hWndMain);
    Log("updated");
    SetClassWord(hWndMain, GCW_HICON, LoadIcon(hInstance, "ICON_T"));
    SetWindowText(hWndMain, "Test Dialog");
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (!IsDialogMessage(hWndMain, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return msg.wParam;
}
