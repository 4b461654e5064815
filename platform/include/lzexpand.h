/* lzexpand.h - the file-expansion library.
 *
 * A file in the SZDD compressed format is read expanded; any other file is copied as it is.
 * LZOpenFile gives -1 (LZERROR_BADINHANDLE for later calls) when the file cannot be opened.
 * LZCopy returns the size of the destination, or one of the negative LZERROR_ codes; the
 * destination is written beside its final name and put in place by LZClose only when the
 * copy succeeded, so a failed copy leaves whatever was there before.
 *
 * Paths are DOS paths, resolved beneath their drive's folder: a link out of the drive opens
 * nothing.  OF_READ opens a regular file to copy from; it gives -1 for anything else, and for
 * a file the module loader would refuse as code: unless the file and every folder up to the
 * root belong to us or root and no one else may write them (a sticky folder, or a group
 * that is the owner's own private group, aside), one line on stderr names the file and why,
 * and nErrCode is 5 as for a file that cannot be opened.  OF_CREATE gives -1
 * when the destination's folder cannot be written (a folder without its owner's write bit
 * counts as read-only, also to root); the file itself is only replaced by LZClose after a
 * successful LZCopy.  OF_DELETE deletes and gives a handle for LZClose, or -1: read-only
 * files (no owner write bit) are not deleted, nor, until LZDone, the source of a copy
 * that put no new file in place: a copy onto the same file (known by its identity, not its
 * name; it succeeds without writing) or one whose destination LZClose could not rename
 * into place.  Deleting the source after a successful copy so never loses the only copy.
 * LZCopy fails with LZERROR_READ for damaged or unreadable data, LZERROR_UNKNOWNALG for an
 * SZDD mode other than 'A', LZERROR_WRITE when the destination does not take every byte,
 * LZERROR_BADVALUE for more than a LONG can count, LZERROR_BADINHANDLE/BADOUTHANDLE for
 * handles that are not an open source/an unused destination.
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
void WINAPI   LZDone(void);
HFILE WINAPI  LZOpenFile(LPCSTR lpszFile, OFSTRUCT FAR* lpof, UINT style);
LONG WINAPI   LZCopy(HFILE hfSource, HFILE hfDest);
void WINAPI   LZClose(HFILE hf);

#ifdef __cplusplus
}
#endif

#endif
