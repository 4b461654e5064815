// The launcher's host files, through the host layer: a folder of the drive opened once
// beneath the drive's own folder, and every file in it reached through that descriptor.
// Reads take regular files only (anything else reads as missing); writes replace a file
// whole through an exclusive temporary and never replace what is not a regular file.
// Nothing here throws.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace klw {

class Folder {
public:
    Folder() = default;
    // The folder `relative` ('/'-separated) beneath the drive folder `drive`, made (0755)
    // when missing and `make`; a link that leads out of the drive is refused.
    static Folder OnDrive(const std::string& drive, std::string_view relative, bool make);

    bool ok() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.Get(); }
    const std::string& path() const { return path_; }

    // The whole file, or nullopt when it is missing, not a regular file or unreadable.
    std::optional<std::string> Read(std::string_view name) const;
    // Something of that name is there, whatever it is.
    bool Exists(std::string_view name) const;
    // Replaces name with data; a new file gets `mode`.  False with errno set (EEXIST when
    // the target is not a regular file).
    bool Replace(std::string_view name, std::string_view data, mode_t mode) const;

private:
    win31::host::UniqueFd fd_;
    std::string path_;
};

// A whole host file named by path, read the same way.
std::optional<std::string> ReadHostFile(const std::string& path);

// The same for a file that will run as our code: nullopt, with *why saying so, when the
// file or a folder above it could be written by another user (the loader's trust rule).
std::optional<std::string> ReadTrustedHostFile(const std::string& path, std::string* why);

}  // namespace klw
