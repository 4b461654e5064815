// The launcher's host files.
#include "files.h"

#include <fcntl.h>

namespace klw {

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
    struct stat info {};
    win31::host::UniqueFd file = win31::host::OpenRegular(fd_.Get(), name, O_RDONLY, &info);
    if (!file) return std::nullopt;
    // A file still being written is no file to install from.
    return win31::host::ReadAll(file.Get(), info, win31::host::Growth::Refuse);
}

std::optional<struct stat> Folder::Stat(std::string_view name) const {
    struct stat info {};
    std::string n(name);
    if (!fd_ || fstatat(fd_.Get(), n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

}  // namespace klw
