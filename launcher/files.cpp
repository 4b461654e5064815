// The launcher's host files.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace klw {

namespace {

std::optional<std::string> ReadWhole(const win31::host::UniqueFd& fd) {
    if (!fd) return std::nullopt;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) return std::nullopt;
    // Read straight into a string of the file's size: the program is megabytes.
    std::string data(size_t(info.st_size), '\0');
    size_t have = 0;
    for (;;) {
        if (have == data.size()) data.resize(have + (1 << 16));  // it grew meanwhile
        ssize_t n = read(fd.Get(), data.data() + have, data.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += size_t(n);
    }
    data.resize(have);
    return data;
}

}  // namespace

Folder Folder::OnDrive(const std::string& drive, std::string_view relative, bool make) {
    Folder f;
    win31::host::UniqueFd root = win31::host::OpenFolder(drive);
    if (!root) return f;
    if (make) {
        // One level at a time, each beneath the one before, so no link is made through.
        win31::host::UniqueFd at = win31::host::OpenFolder(root.Get(), "");
        std::string_view rest = relative;
        while (at && !rest.empty()) {
            size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            win31::host::MakeFolder(at.Get(), part);
            at = win31::host::OpenFolder(at.Get(), part);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        f.fd_ = std::move(at);
    } else {
        f.fd_ = win31::host::OpenFolder(root.Get(), relative);
    }
    f.path_ = drive + "/" + std::string(relative);
    return f;
}

std::optional<std::string> Folder::Read(std::string_view name) const {
    if (!fd_) return std::nullopt;
    return ReadWhole(win31::host::OpenRegular(fd_.Get(), name));
}

bool Folder::Exists(std::string_view name) const {
    struct stat info {};
    std::string n(name);
    return fd_ && fstatat(fd_.Get(), n.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::Replace(std::string_view name, std::string_view data, mode_t mode) const {
    if (!fd_) {
        errno = EBADF;
        return false;
    }
    return win31::host::ReplaceFile(fd_.Get(), name, data, mode);
}

std::optional<std::string> ReadHostFile(const std::string& path) {
    return ReadWhole(win31::host::OpenRegular(path));
}

std::optional<std::string> ReadTrustedHostFile(const std::string& path, std::string* why) {
    win31::host::UniqueFd fd = win31::host::OpenRegular(path);
    if (!fd) return std::nullopt;
    if (auto untrusted = win31::host::WhyUntrusted(fd.Get())) {
        *why = *untrusted;
        return std::nullopt;
    }
    return ReadWhole(fd);
}

}  // namespace klw
