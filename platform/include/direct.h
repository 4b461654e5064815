/* direct.h - the DOS C run-time's directory functions.
 *
 * getcwd gives the DOS form of the current directory ("C:\KLW", "C:\" at a root), at most
 * 66 characters.  It returns NULL with errno ERANGE when the text does not fit `size` or is
 * longer than 66 characters, and NULL (errno ENOENT) when the directory has no DOS form.
 * It is a macro so that the host's own getcwd stays untouched for the rest of the process.
 */
#ifndef WIN31_DIRECT_H
#define WIN31_DIRECT_H

#ifdef __cplusplus
extern "C" {
#endif

char* win31_getcwd(char* buf, int size);

#ifdef __cplusplus
}
#endif

#define getcwd(buf, size)  win31_getcwd((buf), (size))
#define _getcwd(buf, size) win31_getcwd((buf), (size))

#endif
