// DOS path translation on arbitrary paths, with drive C: in a private folder that holds
// links leading out of it.  Whatever the path, a C: path never names a host path outside
// the drive's folder, neither as written nor once the links along it are followed; and the
// DOS form of any host path it gives leads back to that same place.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;
using win31::fuzz::Violated;
namespace kernel = win31::kernel;

const std::string& DriveC() {
    static const std::string root = [] {
        fs::path drive = win31::fuzz::ScratchFolder() / "drive_c";
        fs::create_directories(drive / "KLW" / "Sub");
        std::error_code ec;
        fs::create_symlink("/", drive / "OUT", ec);                 // to the host root
        fs::create_symlink("..", drive / "UP", ec);                 // to the drive's parent
        fs::create_symlink("../..", drive / "KLW" / "BACK", ec);    // out from below
        fs::create_symlink("KLW", drive / "INSIDE", ec);            // a harmless one
        fs::create_symlink(drive / "KLW", drive / "ABSOLUTE", ec);  // harmless, absolute
        fs::create_symlink("nowhere", drive / "DANGLING", ec);
        fs::create_symlink("LOOP", drive / "LOOP", ec);
        setenv("WIN31_ROOT", drive.c_str(), 1);
        kernel::ResetDrives();
        return fs::canonical(kernel::DriveCRoot()).string();
    }();
    return root;
}

bool Within(const std::string& path, const std::string& root) {
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Where the host would really go: the longest part of the path that exists, with its
// links followed, and the rest as written.
std::string Resolved(const std::string& host) {
    fs::path existing = host, rest;
    std::error_code ec;
    while (!existing.empty() && existing != existing.root_path() &&
           !fs::exists(fs::symlink_status(existing, ec))) {
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    fs::path real = fs::canonical(existing, ec);
    if (ec) return host;  // a dangling link or a loop along the way: judged as written
    return (real / rest).lexically_normal().string();
}

void CheckInsideDriveC(std::string_view dos, const std::string& host) {
    const std::string& root = DriveC();
    for (const auto& part : fs::path(host).relative_path())
        if (part == "." || part == "..") Violated("a host path with . or .. left in it", host);
    if (!Within(host, root)) Violated("a C: path names a host path outside the drive", host);
    std::string resolved = Resolved(host);
    if (!Within(resolved, root))
        Violated("a C: path leads outside the drive", std::string(dos) + " -> " + resolved);
}

}  // namespace

WIN31_FUZZ_TARGET {
    DriveC();
    std::string_view dos(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> host = kernel::DosToHost(dos);
    if (!host) return 0;
    if (dos.size() >= 2 && (dos[0] == 'c' || dos[0] == 'C')) CheckInsideDriveC(dos, *host);
    std::optional<std::string> back = kernel::HostToDos(*host);
    if (!back) return 0;
    std::optional<std::string> again = kernel::DosToHost(*back);
    // The DOS form of a path through a link names where the link leads (Z:\proc\self\cwd
    // is the current folder's DOS form): the same place, if not the same words.
    if (!again || (*again != *host && Resolved(*again) != Resolved(*host)))
        Violated("HostToDos does not lead back",
                 *host + " -> " + *back + " -> " + (again ? *again : "(refused)"));
    return 0;
}
