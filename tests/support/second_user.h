// A second account, made with useradd for the tests that need another user and removed
// after them, and a folder that account can reach holding copies of what it must run.
//
// The build tree may sit where only root gets in (root's home, a private mktemp -d), so a
// program started as the second user from there dies with exit 127 before it runs; the
// copies live in a fresh folder under /tmp (or the system's temporary folder when every
// folder above it lets others through), 0755 up to "/".
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testuser {

namespace fs = std::filesystem;

// The accounts in the password database whose name starts with prefix.
inline std::vector<std::string> AccountsNamed(const std::string& prefix) {
    std::vector<std::string> names;
    ::setpwent();
    while (const passwd* pw = ::getpwent()) {
        std::string name = pw->pw_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::endpwent();
    return names;
}

// The groups whose name starts with prefix (a private group an interrupted userdel left).
inline std::vector<std::string> GroupsNamed(const std::string& prefix) {
    std::vector<std::string> names;
    ::setgrent();
    while (const group* gr = ::getgrent()) {
        std::string name = gr->gr_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::endgrent();
    return names;
}

// Removes an account and the private group useradd made with it.
inline void RemoveAccount(const std::string& name) {
    std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
    std::system(("groupdel " + name + " >/dev/null 2>&1").c_str());
}

// True when every folder from `folder` up to "/" lets others through.
inline bool ReachableByAll(const fs::path& folder) {
    for (fs::path p = folder;; p = p.parent_path()) {
        struct stat info;
        if (::stat(p.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !(info.st_mode & S_IXOTH))
            return false;
        if (p == p.parent_path()) return true;
    }
}

class SecondUser {
public:
    // Only names starting with prefix are ever added or removed; accounts of that prefix a
    // killed earlier run left go first.
    explicit SecondUser(const std::string& prefix) {
        if (::geteuid() != 0) {
            whyNot_ = "needs root to make a second user";
            return;
        }
        for (const std::string& old : AccountsNamed(prefix)) RemoveAccount(old);
        for (const std::string& old : GroupsNamed(prefix))
            std::system(("groupdel " + old + " >/dev/null 2>&1").c_str());
        name_ = prefix + std::to_string(::getpid() % 100000);
        const std::string add = "useradd --no-create-home --user-group --shell /usr/sbin/nologin " +
                                name_ + " >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) {
            whyNot_ = "this machine refuses useradd";
            name_.clear();
            return;
        }
        const passwd* pw = ::getpwnam(name_.c_str());
        if (!pw) {
            whyNot_ = "the new user cannot be found";
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        fs::path base;
        std::error_code ec;
        for (const fs::path& candidate : {fs::temp_directory_path(ec), fs::path("/tmp")})
            if (!candidate.empty() && ReachableByAll(candidate)) {
                base = candidate;
                break;
            }
        if (base.empty()) {
            whyNot_ = "no temporary folder the second user can reach";
            return;
        }
        std::string pattern = (base / "klwreach-XXXXXX").string();
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0) {
            whyNot_ = "cannot make a folder the second user can reach";
            return;
        }
        folder_ = pattern;
    }
    ~SecondUser() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
        if (!name_.empty()) RemoveAccount(name_);
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    // Empty when the account is there to use, else why not (for GTEST_SKIP).
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // A copy of the file at `path`, mode kept, in the folder the second user reaches; the
    // same path again gives the same copy.  Empty when it cannot be copied.
    std::string Reachable(const std::string& path) const {
        const fs::path copy = folder_ / fs::path(path).filename();
        std::error_code ec;
        if (folder_.empty()) return {};
        if (!fs::exists(copy, ec) &&
            !fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec))
            return {};
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || ::chmod(copy.c_str(), info.st_mode & 0755) != 0)
            return {};
        return copy.string();
    }

private:
    std::string name_, whyNot_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    fs::path folder_;
};

}  // namespace testuser
