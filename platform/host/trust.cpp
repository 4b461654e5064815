// The trust rule for code: a file may run as ours only when it and every folder above it
// are ours or root's and writable by nobody else, a user's own private group counting as
// nobody else.
#include <dlfcn.h>
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "private/rules.h"

namespace win31::host {

using detail::NameOf;

namespace {

bool OwnedByUsOrRoot(const struct stat& info, uid_t us) {
    return info.st_uid == us || info.st_uid == 0;
}

// A group that only the owner is in, as a user-private-group system makes for each user:
// named after the owner, listing no one else, nobody else's primary group.
bool IsOwnersPrivateGroup(uid_t owner, gid_t gid) {
    std::array<char, 16384> buffer;
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (pw.pw_gid != gid) return false;
    const std::string ownerName = pw.pw_name;
    std::vector<char> groupBuffer(65536);
    group gr{}, *g = nullptr;
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &g) != 0 || !g) return false;
    // The name is asked first: where accounts cannot all be listed (a directory service
    // without enumeration) the search below finds nothing, and a shared "users" group
    // must still not pass.
    if (ownerName != gr.gr_name) return false;
    for (char** member = gr.gr_mem; member && *member; ++member)
        if (ownerName != *member) return false;
    // Another account whose own group this is would be a member too.
    bool alone = true;
    ::setpwent();
    while (passwd* other = ::getpwent())
        if (other->pw_gid == gid && other->pw_uid != owner) alone = false;
    ::endpwent();
    return alone;
}

// nullopt when no one but the owner (us or root) may write it.
std::optional<std::string> WritableByOthers(const struct stat& info, bool folder, uid_t us) {
    if (!OwnedByUsOrRoot(info, us)) return std::string("belongs to another user");
    if (folder && (info.st_mode & S_ISVTX)) return std::nullopt;
    if (info.st_mode & S_IWOTH) return std::string("can be written by every user");
    if ((info.st_mode & S_IWGRP) && !IsOwnersPrivateGroup(info.st_uid, info.st_gid))
        return std::string("can be written by its group");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyUntrusted(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    const std::string named = NameOf(fd, "");
    const std::string path = named.empty() ? std::string("the file") : named;
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
    const uid_t us = ::geteuid();
    if (auto why = WritableByOthers(info, false, us)) return path + " " + *why;
    if (named.empty() || path.front() != '/') return path + " cannot be traced to its folders";
    std::string folder = path;
    do {
        size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat dir;
        if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            return "the folder " + folder + " cannot be examined";
        if (auto why = WritableByOthers(dir, true, us)) return "the folder " + folder + " " + *why;
    } while (folder != "/");
    return std::nullopt;
}

void* MapCode(int fd, int mode) {
    if (fd < 0) return nullptr;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::dlopen(self.c_str(), mode);
}

}  // namespace win31::host
