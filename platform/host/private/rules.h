// The small rules every room of the host layer keeps alike: the flags each open carries,
// what counts as one name in a folder, how a host path splits into its folder and name,
// and whose a file made by root becomes.  Only host's own sources include this.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace win31::host::detail {

// Every descriptor the layer opens: never inherited by a program started later, never a
// controlling terminal taken by accident.
constexpr int kAlways = O_CLOEXEC | O_NOCTTY;

// openat2 refuses any flag beside these with O_PATH.
inline int WithAlways(int flags) { return (flags & O_PATH) ? flags | O_CLOEXEC : flags | kAlways; }

inline bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// One component of a folder: not empty, not "." or "..", no '/' and no NUL.
inline bool IsOneName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && !HasNul(name);
}

// A host path's folder ("." when it names none) and its final name.
inline std::pair<std::string, std::string> SplitHostPath(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return {".", hostPath};
    return {slash == 0 ? "/" : hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

// The name the kernel gives an open descriptor, to reopen it or to read where it leads.
inline std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the descriptor leads as a host path, or `fallback` when the kernel does not say.
std::string NameOf(int fd, std::string_view fallback);

// The owner a file or folder made by root beneath dirFd takes: the folder's own, as if its
// owner had made it; nullopt where nothing is to change.
inline std::optional<std::pair<uid_t, gid_t>> HandedTo(int dirFd) {
    struct stat folder;
    if (::geteuid() != 0 || ::fstat(dirFd, &folder) != 0) return std::nullopt;
    if (folder.st_uid == 0 && folder.st_gid == 0) return std::nullopt;
    return std::pair{folder.st_uid, folder.st_gid};
}

}  // namespace win31::host::detail
