// The files an installation is made from.
#include "shipped.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "host/host.h"
#include "install.h"

namespace klw {

namespace {

// "/usr/bin" gives "/usr", "/bin" gives "/", and a name without a slash gives ".".
std::string Parent(const std::string& dir) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

// The regular files of a folder with their identities, links followed as a package's may
// be; what is not a regular file is no file of ours.
void Collect(std::vector<ShippedFile>& files, const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened adds nothing; KlwFirst decides afterwards whether enough was
    // found.
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string name = e->d_name;
        bool have = false;
        // The first file of a name wins, so the order of the Collect calls is a priority: the
        // build tree's own klw.exe beats one in dist, and lib beats share.
        for (const auto& f : files) have = have || f.name == name;
        struct stat info {};
        if (have || fstatat(dirfd(d), e->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
        ShippedFile file;
        file.name = name;
        file.path = dir + "/" + name;
        file.identity = IdentityOf(info);
        // This flag makes Data() apply the trust check before it reads the file.
        file.code = name == "klw.exe" || name == kLibraryName;
        files.push_back(std::move(file));
    }
    closedir(d);
}

std::optional<std::vector<ShippedFile>> KlwFirst(std::vector<ShippedFile> files) {
    for (size_t k = 0; k < files.size(); ++k)
        if (files[k].name == "klw.exe") {
            std::swap(files[0], files[k]);
            // klw.exe alone is not enough to install from; the empty answer lets FindShippedFiles
            // go on from the build tree to the installed folders.
            if (files.size() < 2) return std::nullopt;
            return files;
        }
    return std::nullopt;
}

}  // namespace

Identity IdentityOf(const struct stat& info) {
    // The values follow the order of Identity's fields. Times become whole nanoseconds: 1 s and
    // 500 ns give 1000000500.
    return {info.st_dev, info.st_ino, info.st_size,
            (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
            (long long)info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

const std::string* ShippedFile::Data() const {
    if (loaded_) return data_ ? &*data_ : nullptr;
    // Set before the attempt, so a failure is remembered too: later calls return nullptr without
    // trying the file again.
    loaded_ = true;
    struct stat info {};
    win31::host::UniqueFd fd = win31::host::OpenRegular(path, O_RDONLY, &info);
    if (!fd) return nullptr;
    if (code) {
        // The check is made on the open descriptor, the same one ReadAll uses below, so a path
        // replaced in between cannot swap the file.
        if (auto why = win31::host::WhyUntrusted(fd.Get())) {
            refusal = *why;
            return nullptr;
        }
    }
    identity = IdentityOf(info);  // what is read is what gets recorded
    data_ = win31::host::ReadAll(fd.Get(), info, win31::host::Growth::Refuse);
    return data_ ? &*data_ : nullptr;
}

std::optional<std::vector<ShippedFile>> FindShippedFiles(const std::string& selfDir) {
    // The build tree's folder holds much else: only its klw.exe is looked at.
    std::vector<ShippedFile> beside;
    struct stat info {};
    if (stat((selfDir + "/klw.exe").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ShippedFile program;
        program.name = "klw.exe";
        program.path = selfDir + "/klw.exe";
        program.identity = IdentityOf(info);
        program.code = true;
        beside.push_back(std::move(program));
        Collect(beside, selfDir + "/dist");
        if (auto files = KlwFirst(std::move(beside))) return files;
    }
    // For a program in /usr/bin the prefix is /usr, and the files are sought in
    // /usr/lib/french-lumwick and /usr/share/french-lumwick.
    const std::string prefix = Parent(selfDir);
    std::vector<ShippedFile> installed;
    Collect(installed, prefix + "/lib/french-lumwick");
    Collect(installed, prefix + "/share/french-lumwick");
    return KlwFirst(std::move(installed));
}

std::string SelfDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the length it returned.
    std::string self(path, size_t(n));
    size_t slash = self.rfind('/');
    return slash == 0 ? "/" : self.substr(0, slash);
}

}  // namespace klw
