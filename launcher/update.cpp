// Bringing an installation up to date.
#include "update.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "kernel/kernel.h"

namespace klw {

namespace {

// The part of a host path below the drive's folder, or nullopt when it is not below it.
std::optional<std::string> BeneathDrive(const std::optional<std::string>& path) {
    const std::string& drive = win31::kernel::DriveCRoot();
    // The drive's folder itself is refused too, since nothing would remain as a relative name.
    if (!path || path->size() <= drive.size() + 1 || path->compare(0, drive.size(), drive) != 0)
        return std::nullopt;
    // A shared prefix is not enough: with the drive at /home/u/c, /home/u/c/KLW gives "KLW" but
    // /home/u/cx/KLW is refused.
    if (drive.back() != '/' && (*path)[drive.size()] != '/') return std::nullopt;
    return path->substr(drive.back() == '/' ? drive.size() : drive.size() + 1);
}

Update UpdateBeneathDrive(const std::optional<std::string>& folderName,
                          const std::vector<ShippedFile>& files, bool make) {
    Update u;
    const std::string& drive = win31::kernel::DriveCRoot();
    auto systemName = BeneathDrive(win31::kernel::DosToHost("C:\\WINDOWS\\SYSTEM"));
    if (!folderName || !systemName) {
        u.problem = "klw: drive C: cannot be used (" + drive +
                    "); WIN31_ROOT can name another folder";
        return u;
    }
    u.program = Folder::OnDrive(drive, *folderName, make);
    // make applies to the program's folder only; the system folder is opened with false whatever
    // the caller asked.
    Folder system = Folder::OnDrive(drive, *systemName, false);
    // Declared outside the if so that it lives until the function returns, and InstallProgram runs
    // within its lifetime.
    std::optional<win31::host::Lock> lock;
    if (u.program.ok()) lock = win31::host::Lock::Take(u.program.fd(), "install.lck");
    if (!lock) {
        // problem stays empty on this path: the reason travels in installed.error, and
        // UpdateBeforeStart tells the two cases apart by that.
        u.installed.errorNumber = errno;
        u.installed.error = "cannot use " + drive + "/" + *folderName + ": " + std::strerror(errno);
        return u;
    }
    // Set before the installation runs, so a failed one still counts as a usable drive and folder.
    u.usable = true;
    u.installed = InstallProgram(u.program, system, files);
    return u;
}

}  // namespace

Update UpdateInstallation(const std::string& dosFolder, const std::vector<ShippedFile>& files,
                          bool make) {
    // A folder that does not map below the drive arrives as nullopt and comes back as problem.
    return UpdateBeneathDrive(BeneathDrive(win31::kernel::DosToHost(dosFolder)), files, make);
}

std::vector<std::string> UpdateBeforeStart(const std::string& hostProgram) {
    std::vector<std::string> lines;
    const size_t slash = hostProgram.rfind('/');
    // The name is compared without regard to case, so KLW.EXE counts as well.
    if (slash == std::string::npos || strcasecmp(hostProgram.c_str() + slash + 1, "klw.exe") != 0)
        return lines;
    auto relative = BeneathDrive(hostProgram.substr(0, slash));
    if (!relative) return lines;
    Folder program = Folder::OnDrive(win31::kernel::DriveCRoot(), *relative, false);
    auto version = RecordedVersion(program);
    // An installation this version does not know is left as it is, so a second, older
    // installation of ours never takes a newer one back.
    if (!version || OlderVersion(WIN31_VERSION, *version)) return lines;
    // Looked for only after the record and version have passed, so other programs cost no search.
    auto files = FindShippedFiles(SelfDirectory());
    if (!files) return lines;
    Update u = UpdateBeneathDrive(relative, *files, false);
    for (auto& line : u.installed.notices) lines.push_back(std::move(line));
    // problem already begins with "klw: ", while installed.error gets it here.
    if (!u.usable && !u.problem.empty()) lines.push_back(u.problem);
    else if (!u.installed.ok) lines.push_back("klw: " + u.installed.error);
    return lines;
}

}  // namespace klw
