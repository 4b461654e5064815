// A temporary folder of the test's own, and a drive C: inside it that WIN31_ROOT names
// while the test runs. Both go when the test ends, whatever modes the test left behind.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testdrive {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& p, std::string_view content) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

// Gives back the owner's rights on every folder and file below p so that a test which
// locked something away still leaves nothing behind. Links are not followed: a test may
// plant one that points outside its folder, and whatever it names is not ours to touch.
inline void Unlock(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    if (!S_ISDIR(st.st_mode)) return;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        Unlock(it->path());
}

// A fresh folder under the system's temporary folder, named after tag, its path made
// canonical so that tests can compare it with what the code under test resolves.
class TempFolder {
public:
    explicit TempFolder(std::string_view tag = "klwtest") {
        std::string pattern = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        path_ = fs::canonical(pattern);
    }
    ~TempFolder() {
        Unlock(path_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }
    void Write(const fs::path& rel, std::string_view content) const {
        WriteFile(path_ / rel, content);
    }
    std::string Read(const fs::path& rel) const { return ReadFile(path_ / rel); }
    bool Exists(const fs::path& rel) const { return fs::exists(path_ / rel); }

private:
    fs::path path_;
};

// The folder's "drive_c", named by WIN31_ROOT for the drive's lifetime; what WIN31_ROOT
// said before comes back afterwards. Made: with WINDOWS, WINDOWS\SYSTEM and a WIN.INI whose
// load= and run= are empty, as a set-up machine has them. LeftForFirstUse: only the
// folder around it exists, so the kernel's own first start is what builds the drive.
class TempDrive {
public:
    enum class Layout { Made, LeftForFirstUse };

    explicit TempDrive(std::string_view tag = "klwtest", Layout layout = Layout::Made)
        : folder_(tag), root_(folder_ / "drive_c") {
        if (layout == Layout::Made) {
            fs::create_directories(root_ / "WINDOWS" / "SYSTEM");
            WriteFile(root_ / "WINDOWS" / "WIN.INI", "[windows]\r\nload=\r\nrun=\r\n");
        }
        if (const char* old = std::getenv("WIN31_ROOT")) saved_ = old;
        ::setenv("WIN31_ROOT", root_.c_str(), 1);
    }
    ~TempDrive() {
        if (saved_) ::setenv("WIN31_ROOT", saved_->c_str(), 1);
        else ::unsetenv("WIN31_ROOT");
    }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    // The temporary folder around the drive, for what must lie outside it.
    const fs::path& Temp() const { return folder_.Path(); }
    const fs::path& Root() const { return root_; }
    fs::path Path(const fs::path& rel) const { return root_ / rel; }
    void Write(const fs::path& rel, std::string_view content) const {
        WriteFile(root_ / rel, content);
    }
    std::string Read(const fs::path& rel) const { return ReadFile(root_ / rel); }
    bool Exists(const fs::path& rel) const { return fs::exists(root_ / rel); }

private:
    TempFolder folder_;
    fs::path root_;
    std::optional<std::string> saved_;
};

}  // namespace testdrive
