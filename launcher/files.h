// The launcher's host files: a folder opened once and every file below it reached through
// that descriptor, never through a name that a planted link could redirect.
//
// A read opens without following a link and without blocking, and takes regular files
// only: anything else reads as missing.  A write goes to a fresh temporary of the target's
// folder, made with O_EXCL under a random name, flushed, then renamed over the target; a
// target that is not a regular file (a link, a folder, a FIFO) is never replaced.
// Nothing here throws.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace klw {

class Folder {
public:
    Folder() = default;
    // Opens (making it when missing, mode 0755) the folder at an absolute host path; the
    // last component may not be a link.
    static Folder Open(const std::string& path, bool make);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // The whole file, or nullopt when it is missing, not a regular file or unreadable.
    std::optional<std::string> Read(std::string_view name) const;
    bool Exists(std::string_view name) const;
    // Replaces name with data at mode (exactly, whatever the umask).  False with errno set
    // (EEXIST when the target is not a regular file).
    bool Replace(std::string_view name, std::string_view data, mode_t mode) const;
    // Holds an exclusive lock on the folder itself until Unlock or the end of the Folder;
    // waits for another holder.
    bool Lock() const;
    void Unlock() const;

private:
    int fd_ = -1;
    std::string path_;
};

// A whole host file named by path, read the same way.
std::optional<std::string> ReadHostFile(const std::string& path);

}  // namespace klw
