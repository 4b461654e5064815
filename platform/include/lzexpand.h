/* lzexpand.h - the file-expansion library.
 *
 * A file in the SZDD compressed format is read expanded; any other file is copied as it is.
 * LZOpenFile gives -1 (LZERROR_BADINHANDLE for later calls) when the file cannot be opened.
 * LZCopy returns the size of the destination, or one of the negative LZERROR_ codes; the
 * destination is written beside its final name and put in place by LZClose only when the
 * copy succeeded, so a failed copy leaves whatever was there before.
 */
#ifndef WIN31_LZEXPAND_H
#define WIN31_LZEXPAND_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LZERROR_BADINHANDLE  (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ         (-3)
#define LZERROR_WRITE        (-4)
#define LZERROR_GLOBALLOC    (-5)
#define LZERROR_GLOBLOCK     (-6)
#define LZERROR_BADVALUE     (-7)
#define LZERROR_UNKNOWNALG   (-8)

HANDLE WINAPI LZStart(void);
void   WINAPI LZDone(void);
HFILE  WINAPI LZOpenFile(LPCSTR lpszFile, OFSTRUCT FAR* lpof, UINT style);
LONG   WINAPI LZCopy(HFILE hfSource, HFILE hfDest);
void   WINAPI LZClose(HFILE hf);

#ifdef __cplusplus
}
#endif

#endif
