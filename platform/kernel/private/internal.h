// What the kernel's parts share among themselves; nothing outside platform/kernel uses it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "host/host.h"

namespace win31::kernel::detail {

using host::UniqueFd;

using base::AsciiLower;
using base::EqualNoCase;

// A character a DOS file name may hold (the host's names must pass it to have a DOS form).
bool IsDosNameChar(unsigned char c);
bool IsDosName(std::string_view name);

// The entry of hostDir whose name equals `name` without regard to case: the exact name when
// it exists, else the first match in byte order.  nullopt when there is none.  `info`, when
// given, receives the entry's lstat.
std::optional<std::string> FindEntryNoCase(const std::string& hostDir, std::string_view name,
                                           struct stat* info = nullptr);

// The same in the folder open on dirFd, looked at through that descriptor alone.
std::optional<std::string> FindEntryNoCaseAt(int dirFd, std::string_view name,
                                             struct stat* info = nullptr);

// A DOS path made absolute the way DOS does for a program's own calls: "X:\..." as it is,
// "\DIR\FILE" on the current drive, "FILE" or "DIR\FILE" below the current directory.
// nullopt when the current directory has no DOS form.
std::optional<std::string> AbsoluteDos(std::string_view dosPath);

// Opens a regular file named by an absolute DOS path (access as for OpenHostFile), as
// DosToHost would find it, beneath the drive's folder.  A path on drive C: given in the case
// of the host's names is opened straight away; any other goes through DosToHost.  An empty
// UniqueFd, with errno set, on failure; anything but a regular file fails with ENOENT.
// `hostPath` gets the host path tried last, empty when the search gave none (a path that
// leads out of the drive, or no DOS path), so a miss needs no second search to say which.
UniqueFd OpenDos(std::string_view dosPath, int access = O_RDONLY, struct stat* info = nullptr,
                 std::string* hostPath = nullptr);

// The DOS form of the current folder as the host's getcwd gives it, which holds no link:
// HostToDos without its check of links along the path.
std::optional<std::string> DosFormOfCwd(const std::string& hostCwd);

// True when a name carries no drive and no directory.
bool IsBareName(std::string_view name);

// Creates the file `name` in the folder open on folderFd with `content` unless it exists,
// under the same lock and with the same atomic replacement as every profile write, so no
// reader ever sees it half-written.
bool CreateFileOnce(int folderFd, const std::string& name, std::string_view content);

// Forgets the profiles kept in memory because they could not be saved; a new drive has none.
void ForgetUnsaved();

std::string ParentOf(const std::string& hostPath);
std::string BaseOf(const std::string& hostPath);

}  // namespace win31::kernel::detail
