// The launcher's host files, through the host layer: a folder of the drive opened once
// beneath the drive's own folder, and every file in it reached through that descriptor.
// Reads take regular files only (anything else reads as missing); writes replace a file
// whole through an exclusive temporary and never replace what is not a regular file.
// Nothing here throws.
#pragma once

#include <sys/stat.h>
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
    // What stat says of name (not following a link), or nullopt when nothing is there.
    std::optional<struct stat> Stat(std::string_view name) const;
    // Something of that name is there, whatever it is.
    bool Exists(std::string_view name) const { return Stat(name).has_value(); }

private:
    win31::host::UniqueFd fd_;
    std::string path_;
};

}  // namespace klw
