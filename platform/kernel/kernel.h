// kernel - drives and DOS paths, files, profiles, modules for the rest of the platform.
//
// The program sees DOS paths.  Drive C: is the host folder named by WIN31_ROOT (default
// ${XDG_DATA_HOME:-~/.local/share}/win31/drive_c), made on first use with WINDOWS\,
// WINDOWS\SYSTEM\ and a default WINDOWS\WIN.INI; drive Z: is the host root.  Every other
// drive letter is unknown.  The Windows API side (profiles, _lopen, getcwd, LoadLibrary)
// is declared in <windows.h> and <direct.h>; this header is what the other platform
// modules and the tests need beyond it.  Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win31::kernel {

// The host folder of drive C:, made (with WINDOWS, WINDOWS/SYSTEM, WINDOWS/WIN.INI) when
// it does not exist yet.  Read from the environment at first use.
const std::string& DriveCRoot();

// Forgets what was read from the environment, so a test can point WIN31_ROOT elsewhere.
void ResetDrives();

// A DOS path ("C:\KLW\WORDS.DAT", "c:\\klw\\", "Z:\tmp") as a host path.  Backslashes and
// doubled backslashes collapse, existing components match without regard to case, a
// component that does not exist keeps the case given, "." and ".." resolve without ever
// climbing above the drive's root.  nullopt for an unknown drive, a relative or malformed
// path, or a component no DOS name can hold.
std::optional<std::string> DosToHost(std::string_view dosPath);

// The DOS form of a host path ("C:\KLW" inside drive C:'s folder, else "Z:\..."), in the
// case of the host's names; nullopt when a component cannot be a DOS name.
std::optional<std::string> HostToDos(std::string_view hostPath);

// Host path of C:\WINDOWS\WIN.INI (the drive made if needed).
std::string WinIniPath();

// True when a file may be loaded or installed as code: a regular file (links followed)
// owned by the current user or root that no one else may write, in folders that all belong
// to the current user or root and that others cannot write (unless sticky).  False for a
// file another user could have planted or could swap, and for anything missing.
bool IsTrustedFile(const std::string& hostPath);

// Profile files are read as they are, however badly formed: lines end at CR LF, LF or a
// CR alone, and a write ends a new line as the file's first line ends; a UTF-8 byte-order
// mark at the start belongs to no name; section and key names match without regard to case
// or to blanks around them; a value is everything after the '=' up to the line end, blanks
// included (GetProfileInt skips blanks before the number); a line that is not a section head
// or a key line of a section (a comment, junk, a key before the first section, a '[' line
// without ']') is kept on every write and never matches; lines may be of any length; a NUL
// byte ends the value that holds it.  Only regular files are read.

// The whole value of `key` in [section] of WIN.INI, however long, up to a NUL it may hold;
// nullopt when the file cannot be read or holds no such key.  For readers that must never
// act on a value cut to a buffer.
std::optional<std::string> ReadProfileValue(std::string_view section, std::string_view key);

// Folder the program file was started from; LoadLibrary searches it last.  Set once by
// the task start-up from /proc/self/exe.
void SetProgramDirectory(std::string hostDir);
const std::string& ProgramDirectory();

}  // namespace win31::kernel
