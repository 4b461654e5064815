/* lw.h - French Lumwick: the product strings, the program state and the routines the
 * program's modules share. */
#ifndef LW_H
#define LW_H

#include <windows.h>

/* Product strings */
extern char szAppName[];  /* the program title */
extern char szAppType[];  /* the word file's section */
extern char szAppAbrev[]; /* the program's WIN.INI section */
extern char szAppMsg[];   /* caption of warning boxes */
extern char szAppHelp[];  /* help file */
extern char szAppExe[];   /* program file name with its leading backslash */

/* Program state.  short is the int of the 16-bit system the program was written for. */
extern HINSTANCE hInst;
extern HWND      hWndMain;
extern FARPROC   lpfnMainWndProc;
extern HINSTANCE h3d;
extern short     i;          /* current word number */
extern short     changed;    /* "startup" read as 1 at the last paint */
extern char      words[256]; /* text of the word shown */
extern short     firsttime;  /* first start after installation */
extern short     nextword;   /* the first paint advances the word */

/* Control ids of the dialog "MAIN" */
#define IDC_ABOUT    100
#define IDC_EXIT     101
#define IDC_ORDER    102
#define IDC_NEXT     103
#define IDC_WORDBOX  104
#define IDC_STARTUP  105
#define IDC_PREVIOUS 106

/* Help contexts */
#define HELPID_ORDER 256
#define HELPID_ABOUT 257

/* klw.cpp */
BOOL FAR PASCAL MainWndProc(HWND hWnd, UINT wMessage, WPARAM wParam, LPARAM lParam);
void            NewTitle(LPSTR newTitle);
void            NextWord(short Next);
void            PreviousWord(void);
void            OnExit(void);
void            CopyFile(LPSTR SourceFile, LPSTR DestinationFile);

/* ctrl3dv2.cpp */
int  init3d(void);
void free3d(void);

/* chngestr.cpp */
LPSTR ChangeStr(LPSTR InputStr, LPCSTR CompStr, LPCSTR RepWithStr, short NumSrch);

#endif
