/* klw.cpp - French Lumwick 1.1: shows the next French word of words.dat at every start.
 *
 * WinMain sets up the 3-D controls, shows the dialog "MAIN" and runs the message loop;
 * MainWndProc is the dialog's procedure; NextWord and PreviousWord turn the word ring;
 * OnExit saves the settings and keeps the program on WIN.INI's run line as the user chose;
 * CopyFile moves the 3-D library into the system directory. */
#include <stdio.h>
#include <string.h>
#include <direct.h>
#include <lzexpand.h>

#include "lw.h"

static char szNoWord[] = "Please order more words!!!";
static char szNeed3d[] = "Ctl3dv2.dll is needed in the System directory to enable the 3-D dialog!";
static char szCtl3dDll[] = "\\ctl3dv2.dll";
static char szWordFile[] = "\\words.dat";

/* The run line is edited in a buffer of 1000 characters.  It is read into a larger one
 * first: a line that does not fit whole would lose the programs behind the cut if it were
 * written back, so it is left alone. */
#define RUNLINE_SIZE 1000

static BOOL ReadRunLine(LPCSTR lpszSection, LPCSTR lpszDefault, LPSTR cBuff)
{
    char cLine[RUNLINE_SIZE + 1];

    GetProfileString(lpszSection, "run", lpszDefault, cLine, sizeof(cLine));
    if (strlen(cLine) > RUNLINE_SIZE - 1)
        return FALSE;
    strcpy(cBuff, cLine);
    return TRUE;
}

int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow)
{
    MSG   msg;
    short Is3dOn;
    char  cBuf[80];
    char  cSystem[80];
    HFILE hf;

    (void)hPrevInstance;
    (void)lpszCmdLine;

    Is3dOn = 0;
    hInst = hInstance;
    lpfnMainWndProc = MakeProcInstance((FARPROC)MainWndProc, hInst);

    /* The 3-D set-up.  A library in the current directory is the one the installation
     * left there: move it into the system directory, then bind the one found there.
     * A current directory that cannot be read counts as one that holds no library. */
    hf = HFILE_ERROR;
    if (getcwd(cBuf, 80) != NULL) {
        strcat(cBuf, szCtl3dDll);
        hf = _lopen(cBuf, OF_READ);
    }
    if (hf != HFILE_ERROR) {
        _lclose(hf);
        getcwd(cBuf, 80);
        strcat(cBuf, szCtl3dDll);
        GetSystemDirectory(cSystem, 80);
        strcat(cSystem, szCtl3dDll);
        CopyFile(cBuf, cSystem);
        /* Only a library that has really left the current directory marks the first
         * start; otherwise every exit would append the program to the run line again. */
        hf = _lopen(cBuf, OF_READ);
        if (hf == HFILE_ERROR)
            firsttime = 1;
        else
            _lclose(hf);
    }

    GetSystemDirectory(cBuf, 80);
    strcat(cBuf, szCtl3dDll);
    hf = _lopen(cBuf, OF_READ);
    if (hf != HFILE_ERROR) {
        Is3dOn = 1;
        init3d();
        _lclose(hf);
    } else {
        if (getcwd(cBuf, 80) != NULL)
            strcat(cBuf, szCtl3dDll);
        else
            cBuf[0] = '\0';
        GetSystemDirectory(cSystem, 80);
        strcat(cSystem, szCtl3dDll);
        CopyFile(cBuf, cSystem);
        MessageBox(NULL, szNeed3d, szAppMsg, MB_ICONEXCLAMATION | MB_OK);
    }

    hWndMain = CreateDialog(hInst, "MAIN", NULL, (DLGPROC)lpfnMainWndProc);
    if (hWndMain == 0) {
        MessageBox(NULL, "Unable to display main dialog", "System Error", MB_OK);
        return 0;
    }

    ShowWindow(hWndMain, nCmdShow);
    UpdateWindow(hWndMain);
    SetClassWord(hWndMain, GCW_HICON, (WORD)LoadIcon(hInstance, "ICON_LW"));
    NewTitle(szAppName);

    while (GetMessage(&msg, NULL, 0, 0)) {
        if (!IsDialogMessage(hWndMain, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    FreeProcInstance(lpfnMainWndProc);
    if (Is3dOn)
        free3d();
    return msg.wParam;
}

BOOL FAR PASCAL MainWndProc(HWND hWnd, UINT wMessage, WPARAM wParam, LPARAM lParam)
{
    switch (wMessage) {
    case WM_PAINT:
        /* Every repaint brings the check box and the word back in line with WIN.INI;
         * only the first one of a run moves the word on. */
        if (GetProfileInt(szAppAbrev, "startup", 1) == 1) {
            CheckDlgButton(hWnd, IDC_STARTUP, 1);
            changed = 1;
        } else {
            CheckDlgButton(hWnd, IDC_STARTUP, 0);
            changed = 0;
        }
        i = GetProfileInt(szAppAbrev, "used", 1);
        if (nextword) {
            NextWord(1);
            nextword = 0;
        } else {
            NextWord(0);
        }
        return 0;

    case WM_COMMAND:
        if (LOWORD(lParam) == 0)
            return 0;
        if ((WORD)(wParam - 100) > 6)
            return 0;
        switch (wParam) {
        case IDC_ABOUT:
            WinHelp(hWnd, szAppHelp, HELP_CONTEXT, HELPID_ABOUT);
            break;
        case IDC_EXIT:
            DestroyWindow(hWnd);
            break;
        case IDC_ORDER:
            WinHelp(hWnd, szAppHelp, HELP_CONTEXT, HELPID_ORDER);
            break;
        case IDC_NEXT:
            NextWord(1);
            break;
        case IDC_PREVIOUS:
            PreviousWord();
            break;
        }
        return 0;

    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            NewTitle(words);
            return 0;
        case SC_CLOSE:
            DestroyWindow(hWnd);
            return 1;
        case SC_RESTORE:
            NewTitle(szAppName);
            return 0;
        }
        return 0;

    case WM_DESTROY:
        OnExit();
        PostQuitMessage(0);
        return 0;
    }
    return 0;
}

void NewTitle(LPSTR newTitle)
{
    char szBuf[256];

    strcpy(szBuf, newTitle);
    SetWindowText(hWndMain, szBuf);
}

/* The display steps shared by both turns of the ring.  When the current directory cannot
 * be read there is no word file to look in: the default text is shown and the number is
 * still stored, so the ring moves on as it does without a word file. */
static void ShowWord(void)
{
    char I[7];
    char directory[80];
    char def[256];

    sprintf(I, "%i", i);
    if (getcwd(directory, 80) != NULL) {
        strcat(directory, szWordFile);
        GetPrivateProfileString(szAppType, I, szNoWord, def, 256, directory);
    } else {
        strcpy(def, szNoWord);
    }
    SetDlgItemText(hWndMain, IDC_WORDBOX, def);
    strcpy(words, def);
    WriteProfileString(szAppAbrev, "used", I);
}

void NextWord(short Next)
{
    if (i > 30)
        i -= 31;
    if (Next != 0)
        i++;
    ShowWord();
}

void PreviousWord(void)
{
    if (i < 1)
        i += 31;
    i--;
    ShowWord();
}

void OnExit(void)
{
    short b;
    char  l[7];
    char  cBuff[RUNLINE_SIZE];
    char  dir[80];
    LPSTR output;

    b = IsDlgButtonChecked(hWndMain, IDC_STARTUP);
    WriteProfileString(szAppAbrev, "startup", b == 1 ? "1" : "0");
    sprintf(l, "%i", i);
    WriteProfileString(szAppAbrev, "used", l);

    /* A path that could not be formed never reaches the run line. */
    if (changed != 0 && b == 0 && getcwd(dir, 80) != NULL) {
        if (ReadRunLine("Windows", " ", cBuff)) {
            _strlwr(cBuff);
            strcat(dir, szAppExe);
            _strlwr(dir);
            output = ChangeStr(cBuff, dir, "", 1);
            WriteProfileString("Windows", "run", output);
        }
    }

    if (((changed == 0 && b == 1) || firsttime != 0) && getcwd(dir, 80) != NULL) {
        if (ReadRunLine("windows", "", cBuff)) {
            output = cBuff;
            strcat(dir, szAppExe);
            if (strlen(output) + 1 + strlen(dir) <= RUNLINE_SIZE - 1) {
                strcat(output, " ");
                strcat(output, dir);
                WriteProfileString("windows", "run", output);
            }
        }
    }
}

void CopyFile(LPSTR SourceFile, LPSTR DestinationFile)
{
    OFSTRUCT ofStrSrc;
    OFSTRUCT ofStrDest;
    HFILE    hfSrcFile;
    HFILE    hfDstFile;
    HFILE    hfDelete;
    LONG     lCopied;

    LZStart();
    hfSrcFile = LZOpenFile(SourceFile, &ofStrSrc, OF_READ);
    if (hfSrcFile == -1) {
        MessageBox(NULL, szNeed3d, szAppMsg, MB_OK | MB_ICONEXCLAMATION);
        LZDone();
        return;
    }
    hfDstFile = LZOpenFile(DestinationFile, &ofStrDest, OF_CREATE);
    lCopied = hfDstFile != -1 ? LZCopy(hfSrcFile, hfDstFile) : -1;
    LZClose(hfSrcFile);
    if (hfDstFile != -1)
        LZClose(hfDstFile);
    if (lCopied >= 0) {
        hfDelete = LZOpenFile(SourceFile, &ofStrSrc, OF_DELETE);
        if (hfDelete != -1)
            LZClose(hfDelete);
    }
    LZDone();
}
