// Where the help engine looks for a help file the program names.
#include <direct.h>
#include <sys/stat.h>
#include <windows.h>

#include <vector>

#include "base/text.h"
#include "kernel/kernel.h"
#include "winhelp/winhelp.h"

namespace win31::winhelp {

namespace {

std::string Join(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return path;
}

std::optional<std::string> CurrentDirectory() {
    char buf[260];
    if (!getcwd(buf, int(sizeof buf))) return std::nullopt;
    return std::string(buf);
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }


// The DOS paths to try, in order.
std::vector<std::string> Candidates(std::string_view name) {
    const auto cwd = CurrentDirectory();
    const bool hasDrive = name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
    if (hasDrive) {
        std::string_view rest = name.substr(2);
        if (rest.starts_with('\\')) return {std::string(name)};
        // "C:KLW.HLP": relative to that drive's current directory, which is the current
        // directory when it is on that drive and the drive's root otherwise.
        if (cwd && !cwd->empty() && base::AsciiUpper((*cwd)[0]) == base::AsciiUpper(name[0]))
            return {Join(*cwd, rest)};
        return {Join(std::string(name.substr(0, 2)) + '\\', rest)};
    }
    if (name.find('\\') != std::string_view::npos) {
        if (!cwd) return {};
        if (name.starts_with('\\')) return {cwd->substr(0, 2) + std::string(name)};
        return {Join(*cwd, name)};
    }
    // A current directory with no DOS form is skipped; the other two still count.
    std::vector<std::string> found;
    if (cwd) found.push_back(Join(*cwd, name));
    char dir[144];
    if (UINT n = GetWindowsDirectory(dir, sizeof dir); n > 0 && n < sizeof dir)
        found.push_back(Join(dir, name));
    if (UINT n = GetSystemDirectory(dir, sizeof dir); n > 0 && n < sizeof dir)
        found.push_back(Join(dir, name));
    return found;
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> Locate(std::string_view helpFile) {
    if (helpFile.empty()) return std::nullopt;
    for (const std::string& dos : Candidates(helpFile))
        if (auto host = kernel::DosToHost(dos); host && IsRegularFile(*host)) return host;
    return std::nullopt;
}

}  // namespace win31::winhelp
