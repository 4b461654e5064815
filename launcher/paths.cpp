// The folder klw was started in, and the build tree's rule.
#include "paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/terminal.h"
#include "base/text.h"
#include "session/session.h"

namespace klw {
namespace {

// "a/./b/../c" -> "a/c", without touching the disk: the drive need not exist yet.
std::string Normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool NamesProgram(std::string_view line) {
    constexpr std::string_view kPath = "C:\\KLW\\klw.exe";
    for (auto entry : win31::session::SplitProgramLine(line))
        if (win31::base::EqualNoCase(entry, kPath)) return true;
    return false;
}

}  // namespace

void AnchorRelativePaths() {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || cwd[0] != '/') return;
    const std::string start = cwd;
    // The drive's folder is compared by its text later (the login entry names a drive
    // that is not the default), so it is written without "." and "..".
    if (const char* root = std::getenv("WIN31_ROOT"); root && *root && root[0] != '/')
        setenv("WIN31_ROOT", Normalise(start + "/" + root).c_str(), 1);
    for (const char* name : {"WIN31_SCRIPT", "WIN31_TRANSCRIPT"})
        if (const char* value = std::getenv(name); value && *value && value[0] != '/')
            setenv(name, (start + "/" + value).c_str(), 1);
    setenv("WIN31_START_DIR", start.c_str(), 1);
}

bool IsBuildTree(const std::string& selfDirectory) {
    return access((selfDirectory + "/klw.exe").c_str(), F_OK) == 0;
}

void SayBuildTreeIsNotRegistered() {
    const auto lines = win31::session::ReadSessionLines();
    if (!NamesProgram(lines.run) && !NamesProgram(lines.load)) return;
    if (win31::session::HasLoginEntry()) return;
    win31::base::Diagnose(
        "this klw runs from a build tree, which never starts with your session; an installed "
        "French Lumwick (make install, or the package) does");
}

}  // namespace klw
