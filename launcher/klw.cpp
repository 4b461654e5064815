// klw - installs French Lumwick into C:\KLW of drive C: and starts it there.
//
// The program's files are installed when klw.exe is missing there or differs from ours;
// an installed, unchanged program is started as it is, so nothing the program moved or
// changed on an earlier start (the 3-D library it took into the system directory) is put
// back.  The program takes its current directory to be its own, so it is started in C:\KLW.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

fs::path SelfDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Where the program's files lie: beside the launcher in the build tree (klw.exe and
// dist/), or in share/french-lumwick of an installation.
std::optional<std::vector<fs::path>> ProgramFiles(const fs::path& self) {
    std::vector<fs::path> files;
    auto collect = [&](const fs::path& exe, const fs::path& dir) {
        files = {exe};
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file() && entry.path().filename() != "klw.exe")
                files.push_back(entry.path());
        return files.size() > 1;
    };
    if (fs::exists(self / "klw.exe") && fs::is_directory(self / "dist") &&
        collect(self / "klw.exe", self / "dist"))
        return files;
    fs::path share = self.parent_path() / "share" / "french-lumwick";
    if (fs::exists(share / "klw.exe") && collect(share / "klw.exe", share)) return files;
    return std::nullopt;
}

bool SameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (!fs::exists(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec)) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

// Copies beside the destination and renames into place, so an interrupted install never
// leaves a half-written program.
bool InstallFile(const fs::path& from, const fs::path& to) {
    fs::path temp = to;
    temp += ".klw-install";
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        bool exe = to.filename() == "klw.exe";
        fs::permissions(temp, exe ? fs::perms(0755) : fs::perms(0644), ec);
    }
    if (!ec) fs::rename(temp, to, ec);
    if (ec) {
        std::fprintf(stderr, "klw: cannot install %s: %s\n", to.c_str(), ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool HasGraphicalDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int RunProgram(const fs::path& folder, const std::string& scriptPath) {
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("klw: fork");
        return 1;
    }
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            std::perror("klw: chdir");
            _exit(127);
        }
        if (!scriptPath.empty()) setenv("WIN31_SCRIPT", scriptPath.c_str(), 1);
        std::string exe = (folder / "klw.exe").string();
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "klw: cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The session start-up keeps its login entry in line with the run line the program may
// just have changed.
void SyncSessionStart(const fs::path& self) {
    fs::path win = self / "win";
    if (access(win.c_str(), X_OK) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        execl(win.c_str(), win.c_str(), "--sync", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
}

}  // namespace

int main() {
    const fs::path self = SelfDirectory();
    auto files = ProgramFiles(self);
    if (!files) {
        std::fprintf(stderr, "klw: the program's files are not beside the launcher (%s)\n", self.c_str());
        return 1;
    }
    auto folder = win31::kernel::DosToHost("C:\\KLW");
    if (!folder) {
        std::fprintf(stderr, "klw: drive C: cannot be used (%s)\n", win31::kernel::DriveCRoot().c_str());
        return 1;
    }
    const fs::path target(*folder);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!SameContent(files->front(), target / "klw.exe")) {
        for (const auto& f : *files)
            if (!InstallFile(f, target / f.filename())) return 1;
    }

    std::string script;
    if (!HasGraphicalDisplay() && !(isatty(0) && isatty(1)) && !std::getenv("WIN31_SCRIPT")) {
        std::puts("klw: no display available; showing the dialog once as text.");
        std::fflush(stdout);
        char name[] = "/tmp/klw-script-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            const char dump[] = "dump\n";
            if (write(fd, dump, sizeof dump - 1) < 0) {}
            close(fd);
            script = name;
        }
    }
    int code = RunProgram(target, script);
    if (!script.empty()) unlink(script.c_str());
    SyncSessionStart(self);
    return code;
}
