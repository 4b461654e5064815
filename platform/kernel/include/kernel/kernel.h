// kernel - drives and DOS paths, files, profiles, modules for the rest of the platform.
//
// The program sees DOS paths.  Drive C: is the host folder named by WIN31_ROOT (default
// ${XDG_DATA_HOME:-~/.local/share}/win31/drive_c, the folders above it made 0700), made on
// first use with WINDOWS\,
// WINDOWS\SYSTEM\ and a default WINDOWS\WIN.INI; drive Z: is the host root.  Every other
// drive letter is unknown.  The Windows API side (profiles, _lopen, getcwd, LoadLibrary)
// is declared in <windows.h> and <direct.h>; this header is what the other platform
// modules and the tests need beyond it.  Nothing here throws.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace win31::kernel {

// The host folder of drive C:, made (with WINDOWS, WINDOWS/SYSTEM, WINDOWS/WIN.INI; folders
// 0755 and files 0644 whatever the umask) when it does not exist yet.  Read from the
// environment at first use; a relative WIN31_ROOT is made absolute and set so in the
// environment.  A drive that cannot be made, or is read-only, is said in one line on
// stderr, and the program runs on.
const std::string& DriveCRoot();

// Drive C: needs a folder of the user's own: WIN31_ROOT, an absolute XDG_DATA_HOME, an
// absolute HOME or the home in the password database.  With none of them (never a shared
// folder such as /tmp in their place) this says so in one line on stderr and ends the
// process with status 1; every program calls it before anything else runs.  Where it was
// not called, such a run has no drive C: and every path on it fails.
void RequireDrivePlace();

// Forgets what was read from the environment, and the profiles kept in memory, so a test
// can point WIN31_ROOT elsewhere.
void ResetDrives();

// A DOS path ("C:\KLW\WORDS.DAT", "c:\\klw\\", "Z:\tmp") as a host path.  Backslashes and
// doubled backslashes collapse, existing components match without regard to case, a
// component that does not exist keeps the case given, "." and ".." resolve without ever
// climbing above the drive's root.  Links on C: are never resolved into the path: each
// folder is looked into beneath the drive, where a relative link that stays on it is
// followed, and a path through an absolute link or one that leads out is nullopt.  nullopt for an
// unknown drive, a relative or malformed path, or a component no DOS name can hold.
std::optional<std::string> DosToHost(std::string_view dosPath);

// The DOS form of a host path ("C:\KLW" inside drive C:'s folder, else "Z:\..."), in the
// case of the host's names; nullopt when a component cannot be a DOS name.
std::optional<std::string> HostToDos(std::string_view hostPath);

// Host path of C:\WINDOWS\WIN.INI (the drive made if needed).
std::string WinIniPath();

// Opens an existing regular file at a host path DosToHost gave (access O_RDONLY, O_WRONLY
// or O_RDWR), beneath drive C:'s folder when it lies there, so that a link swapped in since
// the path was made still cannot lead out.  As host::OpenRegular: never blocks, anything
// but a regular file fails with ENOENT, a way out of the drive with EXDEV.
// `info`, when given, receives the file's fstat.
host::UniqueFd OpenHostFile(const std::string& hostPath, int access = 00,
                            struct stat* info = nullptr);

// The folder holding a host path DosToHost gave, opened beneath drive C:'s folder when it
// lies there, and the path's last name, to make, replace, lock or delete it in.  On C:, a
// last name that is a link gives the folder and name of the file it leads to, found
// beneath the drive (EXDEV for an absolute link or one that leads out), so that a write
// replaces that file under its own lock and never the link.  nullopt,
// with errno set, when the folder cannot be reached.
struct HostFolder {
    host::UniqueFd folder;
    std::string name;
};
std::optional<HostFolder> OpenHostFolder(const std::string& hostPath);

// Profile files are read as they are, however badly formed: lines end at CR LF, LF or a
// CR alone, and a write ends a new line as the file's first line ends; a UTF-8 byte-order
// mark at the start belongs to no name; section and key names match without regard to case
// or to blanks around them; a value is everything after the '=' up to the line end, blanks
// included (GetProfileInt skips blanks before the number); a line that is not a section head
// or a key line of a section (a comment, junk, a key before the first section, a '[' line
// without ']') is kept on every write and never matches; lines may be of any length; a NUL
// byte ends the value that holds it.  Only regular files are read.
//
// A profile write that cannot reach the disk (a read-only drive, a full disk, a file that
// cannot be replaced or leads out of the drive) returns FALSE, and the file's new text is
// kept in memory for the rest of the run: every later read and write of that file in this
// process uses it.  The first such failure of each file is said once on stderr.  A name
// that leads nowhere (a missing folder, a name no DOS path can hold) keeps nothing.

// The whole value of `key` in [section] of WIN.INI, however long, up to a NUL it may hold;
// nullopt when the file cannot be read or holds no such key.  For readers that must never
// act on a value cut to a buffer.
std::optional<std::string> ReadProfileValue(std::string_view section, std::string_view key);
// The whole values of several keys of [section] of WIN.INI, from one read of the file, in
// the order of `keys`; nullopt for each key the file does not hold, and for all of them
// when it cannot be read.
std::vector<std::optional<std::string>> ReadProfileValues(std::string_view section,
                                                          std::span<const std::string_view> keys);

// Whether a profile write may leave its flush and rename for a moment, so that what it
// changed is shown before the disk is waited for (a task's start-up allows it; by default
// every write is on the disk when it returns).  The write left waiting holds its file's
// lock and is finished by the next profile call of any thread, by FinishWrites, by
// WriteProfileString(NULL, NULL, NULL) or at exit(), whichever comes first; until then
// other programs read the old file.  A waiting write that then cannot reach the disk is
// kept in memory as a failed write is, and said on stderr; FinishWrites then returns false
// with errno set.
void LetWritesWait(bool wait = true);
bool FinishWrites();

// Folder the program file was started from; LoadLibrary searches it last.  Read from
// /proc/self/exe when first asked (empty when it cannot be), unless set before: a start
// that finds its library in the system folder never asks, and a first look at a /proc
// entry costs a process tens of microseconds.
void SetProgramDirectory(std::string hostDir);
const std::string& ProgramDirectory();

}  // namespace win31::kernel
