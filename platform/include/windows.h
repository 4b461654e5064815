/* windows.h - the Windows 3.1 programming interface of this platform.
 *
 * Windows 3.1 is a 16-bit system: int-sized types, handles and file handles are 16 bits
 * here too, LONG/DWORD/LPARAM 32.  Handles are plain 16-bit numbers, 0 meaning none, so a
 * program may carry one in a WORD or in the low word of an LPARAM as it did then.
 * Only what programs on this platform use is declared; each function behaves as the
 * Windows 3.1 SDK documents it, and the notes below say where this platform adds to that.
 */
#ifndef WIN31_WINDOWS_H
#define WIN31_WINDOWS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FAR
#define NEAR
#define PASCAL
#define CALLBACK
#define WINAPI
#define EXPORT
#define _export

typedef int16_t         BOOL;
typedef uint16_t        UINT;
typedef uint16_t        WORD;
typedef uint8_t         BYTE;
typedef int32_t         LONG;
typedef uint32_t        DWORD;
typedef uint16_t        WPARAM;
typedef int32_t         LPARAM;
typedef int32_t         LRESULT;
typedef int16_t         HFILE;
typedef char FAR*       LPSTR;
typedef const char FAR* LPCSTR;
typedef void FAR*       LPVOID;

typedef uint16_t HANDLE;
typedef HANDLE   HWND;
typedef HANDLE   HINSTANCE;
typedef HANDLE   HMODULE;
typedef HANDLE   HICON;
typedef HANDLE   HMENU;
typedef HANDLE   HGLOBAL;
typedef HANDLE   HGDIOBJ;
typedef HANDLE   HFONT;

#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif
#ifndef NULL
#ifdef __cplusplus
#define NULL 0
#else
#define NULL ((void*)0)
#endif
#endif

#ifdef __cplusplus
// The same conversions, spelled as C++ casts so that C++ built with -Wold-style-cast can use
// them.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD>(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) \
    (static_cast<LONG>(static_cast<WORD>(lo) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(MAKELONG(lo, hi)))
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#else
#define LOWORD(l)          ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l)          ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi)   ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))
#endif

typedef int(FAR PASCAL* FARPROC)(void);
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    int16_t x, y;
} POINT;
typedef struct tagRECT {
    int16_t left, top, right, bottom;
} RECT;
typedef struct tagMSG {
    HWND   hwnd;
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD  time;
    POINT  pt;
} MSG, FAR* LPMSG;

/* ---- KERNEL ------------------------------------------------------------------- */

#define OFS_MAXPATHNAME 128
typedef struct tagOFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, FAR* LPOFSTRUCT;

#ifdef __cplusplus
#define HFILE_ERROR (static_cast<HFILE>(-1))
#else
#define HFILE_ERROR ((HFILE)-1)
#endif
#define OF_READ      0x0000
#define OF_WRITE     0x0001
#define OF_READWRITE 0x0002
#define OF_DELETE    0x0200
#define OF_EXIST     0x4000
#define OF_CREATE    0x1000

/* Profiles.  WIN.INI is C:\WINDOWS\WIN.INI.  GetProfileInt reads the value as a 16-bit
 * signed number (blanks, an optional minus sign, the digits that follow; low 16 bits).   Section
 * and key names match without regard to case; writes keep every other byte of the file and replace
 * it atomically under a lock. */
int16_t WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
int WINAPI     GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                LPSTR lpszReturnBuffer, int cbReturnBuffer);
BOOL WINAPI    WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString);
int16_t WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault,
                                    LPCSTR lpszFilename);
int WINAPI     GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                       LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename);
BOOL WINAPI    WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                         LPCSTR lpszFilename);

/* Files: DOS paths, translated through the drives (C: the emulated disk, Z: the host). */
HFILE WINAPI _lopen(LPCSTR lpszFilename, int fnOpenMode);
HFILE WINAPI _lclose(HFILE hf);
UINT WINAPI  GetWindowsDirectory(LPSTR lpszBuffer, UINT cbBuffer);
UINT WINAPI  GetSystemDirectory(LPSTR lpszBuffer, UINT cbBuffer);

/* Modules: LoadLibrary searches the system directory, the Windows directory, then the
 * program's directory; it returns a value below 32 on failure. */
HINSTANCE WINAPI LoadLibrary(LPCSTR lpszLibFileName);
void WINAPI      FreeLibrary(HINSTANCE hinst);
FARPROC WINAPI   GetProcAddress(HINSTANCE hinst, LPCSTR lpszProcName);

FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE hinst);
void WINAPI    FreeProcInstance(FARPROC lpProc);

/* The C run-time's lower-casing of the time: only the capitals A to Z change. */
char* _strlwr(char* s);

/* ---- USER ---------------------------------------------------------------------- */

/* Window messages */
#define WM_NULL            0x0000
#define WM_CREATE          0x0001
#define WM_DESTROY         0x0002
#define WM_MOVE            0x0003
#define WM_SIZE            0x0005
#define WM_ACTIVATE        0x0006
#define WM_SETFOCUS        0x0007
#define WM_KILLFOCUS       0x0008
#define WM_ENABLE          0x000A
#define WM_SETTEXT         0x000C
#define WM_GETTEXT         0x000D
#define WM_GETTEXTLENGTH   0x000E
#define WM_PAINT           0x000F
#define WM_CLOSE           0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT            0x0012
#define WM_ERASEBKGND      0x0014
#define WM_SHOWWINDOW      0x0018
#define WM_ENDSESSION      0x0016
#define WM_SETFONT         0x0030
#define WM_GETFONT         0x0031
#define WM_NCDESTROY       0x0082
#define WM_KEYDOWN         0x0100
#define WM_KEYUP           0x0101
#define WM_CHAR            0x0102
#define WM_SYSKEYDOWN      0x0104
#define WM_SYSKEYUP        0x0105
#define WM_SYSCHAR         0x0106
#define WM_INITDIALOG      0x0110
#define WM_COMMAND         0x0111
#define WM_SYSCOMMAND      0x0112
#define WM_VSCROLL         0x0115
#define WM_MOUSEMOVE       0x0200
#define WM_LBUTTONDOWN     0x0201
#define WM_LBUTTONUP       0x0202
#define WM_LBUTTONDBLCLK   0x0203
#define WM_USER            0x0400

/* System commands */
#define SC_SIZE     0xF000
#define SC_MOVE     0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE    0xF060
#define SC_KEYMENU  0xF100
#define SC_RESTORE  0xF120
#define SC_TASKLIST 0xF130

/* Hit-test codes (the low four bits of a mouse-made system command) */
#define HTCAPTION 2

/* Window styles */
#define WS_OVERLAPPED   0x00000000L
#define WS_POPUP        0x80000000L
#define WS_CHILD        0x40000000L
#define WS_MINIMIZE     0x20000000L
#define WS_VISIBLE      0x10000000L
#define WS_DISABLED     0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE     0x01000000L
#define WS_CAPTION      0x00C00000L
#define WS_BORDER       0x00800000L
#define WS_DLGFRAME     0x00400000L
#define WS_VSCROLL      0x00200000L
#define WS_HSCROLL      0x00100000L
#define WS_SYSMENU      0x00080000L
#define WS_THICKFRAME   0x00040000L
#define WS_GROUP        0x00020000L
#define WS_TABSTOP      0x00010000L
#define WS_MINIMIZEBOX  0x00020000L
#define WS_MAXIMIZEBOX  0x00010000L

/* Dialog styles */
#define DS_ABSALIGN   0x01L
#define DS_SYSMODAL   0x02L
#define DS_LOCALEDIT  0x20L
#define DS_SETFONT    0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG  0x100L

/* Button styles and notifications */
#define BS_PUSHBUTTON      0x00L
#define BS_DEFPUSHBUTTON   0x01L
#define BS_CHECKBOX        0x02L
#define BS_AUTOCHECKBOX    0x03L
#define BS_RADIOBUTTON     0x04L
#define BS_3STATE          0x05L
#define BS_AUTO3STATE      0x06L
#define BS_GROUPBOX        0x07L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_LEFTTEXT        0x20L
#define BN_CLICKED         0
#define BM_GETCHECK        (WM_USER + 0)
#define BM_SETCHECK        (WM_USER + 1)
#define BM_GETSTATE        (WM_USER + 2)
#define BM_SETSTATE        (WM_USER + 3)
#define BM_SETSTYLE        (WM_USER + 4)

/* Static styles */
#define SS_LEFT           0x00L
#define SS_CENTER         0x01L
#define SS_RIGHT          0x02L
#define SS_ICON           0x03L
#define SS_BLACKRECT      0x04L
#define SS_GRAYRECT       0x05L
#define SS_WHITERECT      0x06L
#define SS_BLACKFRAME     0x07L
#define SS_GRAYFRAME      0x08L
#define SS_WHITEFRAME     0x09L
#define SS_SIMPLE         0x0BL
#define SS_LEFTNOWORDWRAP 0x0CL
#define SS_NOPREFIX       0x80L

/* Edit styles */
#define ES_LEFT        0x0000L
#define ES_CENTER      0x0001L
#define ES_RIGHT       0x0002L
#define ES_MULTILINE   0x0004L
#define ES_UPPERCASE   0x0008L
#define ES_LOWERCASE   0x0010L
#define ES_PASSWORD    0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL   0x0100L
#define ES_READONLY    0x0800L

/* Scroll bars: the bar of a SCROLLBAR control (SB_CTL), its style, and the requests its
   parent gets in WM_VSCROLL (wParam; lParam: the position for the two thumb requests in its
   low word, the control in its high word) */
#define SB_HORZ          0
#define SB_VERT          1
#define SB_CTL           2
#define SBS_HORZ         0x0000L
#define SBS_VERT         0x0001L
#define SB_LINEUP        0
#define SB_LINEDOWN      1
#define SB_PAGEUP        2
#define SB_PAGEDOWN      3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK    5
#define SB_TOP           6
#define SB_BOTTOM        7
#define SB_ENDSCROLL     8

/* Menus */
#define MF_STRING    0x0000
#define MF_GRAYED    0x0001
#define MF_POPUP     0x0010
#define MF_SEPARATOR 0x0800

/* Stock objects */
#define SYSTEM_FONT 13

/* Dialog command ids */
#define IDOK     1
#define IDCANCEL 2
#define IDABORT  3
#define IDRETRY  4
#define IDIGNORE 5
#define IDYES    6
#define IDNO     7

/* Message boxes */
#define MB_OK              0x0000
#define MB_OKCANCEL        0x0001
#define MB_ICONHAND        0x0010
#define MB_ICONSTOP        MB_ICONHAND
#define MB_ICONQUESTION    0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK    0x0040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_SYSTEMMODAL     0x1000
#define MB_TASKMODAL       0x2000

/* ShowWindow */
#define SW_HIDE            0
#define SW_SHOWNORMAL      1
#define SW_NORMAL          1
#define SW_SHOWMINIMIZED   2
#define SW_SHOWMAXIMIZED   3
#define SW_SHOWNOACTIVATE  4
#define SW_SHOW            5
#define SW_MINIMIZE        6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA          8
#define SW_RESTORE         9

/* Class words */
#define GCW_HCURSOR (-12)
#define GCW_HICON   (-14)

/* Virtual keys */
#define VK_BACK    0x08
#define VK_TAB     0x09
#define VK_RETURN  0x0D
#define VK_SHIFT   0x10
#define VK_CONTROL 0x11
#define VK_MENU    0x12
#define VK_ESCAPE  0x1B
#define VK_SPACE   0x20
#define VK_PRIOR   0x21
#define VK_NEXT    0x22
#define VK_END     0x23
#define VK_HOME    0x24
#define VK_LEFT    0x25
#define VK_UP      0x26
#define VK_RIGHT   0x27
#define VK_DOWN    0x28
#define VK_F4      0x73

/* WinHelp */
#define HELP_CONTEXT  0x0001
#define HELP_QUIT     0x0002
#define HELP_INDEX    0x0003
#define HELP_CONTENTS 0x0003

typedef struct tagWNDCLASS {
    UINT      style;
    WNDPROC   lpfnWndProc;
    int16_t   cbClsExtra;
    int16_t   cbWndExtra;
    HINSTANCE hInstance;
    HICON     hIcon;
    HANDLE    hCursor;
    HANDLE    hbrBackground;
    LPCSTR    lpszMenuName;
    LPCSTR    lpszClassName;
} WNDCLASS;

/* Window classes and windows */
BOOL WINAPI RegisterClass(const WNDCLASS FAR* lpwc);
HWND WINAPI CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                         int nWidth, int nHeight, HWND hwndParent, HMENU hmenu, HINSTANCE hinst,
                         void FAR* lpvParam);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int nCmdShow);
void WINAPI UpdateWindow(HWND hwnd);
void WINAPI InvalidateRect(HWND hwnd, const RECT FAR* lprc, BOOL fErase);
BOOL WINAPI IsIconic(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL fEnable);
void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz);
int WINAPI  GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax);
void WINAPI GetWindowRect(HWND hwnd, RECT FAR* lprc);
void WINAPI GetClientRect(HWND hwnd, RECT FAR* lprc);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus(void);
HWND WINAPI GetActiveWindow(void);
WORD WINAPI SetClassWord(HWND hwnd, int nIndex, WORD wNewWord);
WORD WINAPI GetClassWord(HWND hwnd, int nIndex);
LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HICON WINAPI   LoadIcon(HINSTANCE hinst, LPCSTR lpszIcon);

/* Messages */
BOOL WINAPI    GetMessage(MSG FAR* lpmsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax);
BOOL WINAPI    TranslateMessage(const MSG FAR* lpmsg);
LONG WINAPI    DispatchMessage(const MSG FAR* lpmsg);
BOOL WINAPI    PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI    PostQuitMessage(int nExitCode);

/* Dialogs */
HWND WINAPI    CreateDialog(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc);
BOOL WINAPI    IsDialogMessage(HWND hwndDlg, MSG FAR* lpmsg);
HWND WINAPI    GetDlgItem(HWND hwndDlg, int idControl);
void WINAPI    SetDlgItemText(HWND hwndDlg, int idControl, LPCSTR lpsz);
int WINAPI     GetDlgItemText(HWND hwndDlg, int idControl, LPSTR lpsz, int cbMax);
void WINAPI    CheckDlgButton(HWND hwndDlg, int idButton, UINT uCheck);
UINT WINAPI    IsDlgButtonChecked(HWND hwndDlg, int idButton);
LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int idDlgItem, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam);
LRESULT WINAPI DefDlgProc(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
LONG WINAPI    GetDialogBaseUnits(void);

/* Menus: a menu bar (CreateMenu) holds drop-downs (CreatePopupMenu, appended with MF_POPUP
   and the drop-down's handle as the id); SetMenu puts it under a top-level window's caption,
   and choosing an item sends the window WM_COMMAND with the item's id.  DestroyWindow
   destroys its menu bar.  FALSE for an unknown menu or window. */
HMENU WINAPI CreateMenu(void);
HMENU WINAPI CreatePopupMenu(void);
BOOL WINAPI  AppendMenu(HMENU hmenu, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem);
BOOL WINAPI  DestroyMenu(HMENU hmenu);
BOOL WINAPI  SetMenu(HWND hwnd, HMENU hmenu);
HMENU WINAPI GetMenu(HWND hwnd);
/* Opens the drop-down hmenu with its top-left corner at x, y (desktop pixels) for hwnd,
   which gets WM_COMMAND with the id of the item chosen.  It returns at once: the choice
   comes later, through the queue, as every other input does.  The caller keeps the menu
   and destroys it when it is no longer shown. */
BOOL WINAPI TrackPopupMenu(HMENU hmenu, UINT fuFlags, int x, int y, int nReserved, HWND hwnd,
                           const RECT FAR* lprc);

/* Scroll bars: only SB_CTL, the bar that is a SCROLLBAR control, has a range; the others
   give 0.  SetScrollPos keeps the position inside the range and returns the old one. */
void WINAPI SetScrollRange(HWND hwnd, int fnBar, int nMin, int nMax, BOOL fRedraw);
int WINAPI  SetScrollPos(HWND hwnd, int fnBar, int nPos, BOOL fRedraw);
int WINAPI  GetScrollPos(HWND hwnd, int fnBar);
void WINAPI GetScrollRange(HWND hwnd, int fnBar, int FAR* lpnMin, int FAR* lpnMax);

/* Fonts: the stock System font is the one other face a control's text can be set to with
   WM_SETFONT (wParam the font, 0 for the dialog face). */
HGDIOBJ WINAPI GetStockObject(int fnObject);

/* Message boxes: modal, centred on the desktop, with their own message loop. */
int WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle);

/* The help engine: finds lpszHelpFile in the current, Windows and system directories. */
BOOL WINAPI WinHelp(HWND hwnd, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData);

/* The program's entry point, called once by the platform's task start-up. */
int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);

#ifdef __cplusplus
}
#endif

#endif
