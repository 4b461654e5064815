// A drive C: in a temporary folder, and a way to run a program on it through the
// automation interface and read back what it said and wrote.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json.h"
#include "temp_drive.h"

namespace testworld {

namespace fs = std::filesystem;

using testdrive::ReadFile;
using testdrive::WriteFile;

// The raw value of key in [section] of an INI text, exactly as it stands after '=' up to
// the line end; section and key without regard to case, blanks around the key ignored.
inline std::optional<std::string> IniRaw(std::string_view text, std::string_view section,
                                         std::string_view key) {
    auto lower = [](std::string_view s) {
        std::string r(s);
        for (auto& c : r)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return r;
    };
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    bool in = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            in = close != std::string_view::npos &&
                 lower(trim(t.substr(1, close - 1))) == lower(section);
        } else if (in) {
            size_t eq = line.find('=');
            if (eq != std::string_view::npos && lower(trim(line.substr(0, eq))) == lower(key))
                return std::string(line.substr(eq + 1));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

// ASAN_OPTIONS for a program that lets SDL try a display that is not there: SDL keeps what
// that failed start allocated (in libdbus) to the end of the process.
inline std::string WithoutLeakCheck() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string(asan ? asan : "") + ":detect_leaks=0";
}

struct RunResult {
    int exitCode = -1;                    // 128 + the signal when a signal ended it
    int killedBy = 0;                     // that signal, else 0
    std::vector<testjson::Value> events;  // every line of the transcript
    std::string transcript;
    std::string errors;  // standard error
    std::string output;  // standard output

    std::vector<const testjson::Value*> Of(std::string_view kind) const {
        std::vector<const testjson::Value*> r;
        for (auto& e : events)
            if (e["event"].s == kind) r.push_back(&e);
        return r;
    }
    // The control with this id in the topmost window of the n-th dump.
    const testjson::Value& Control(size_t dump, int id, size_t window = 0) const {
        static const testjson::Value none;
        auto dumps = Of("dump");
        if (dump >= dumps.size()) return none;
        for (auto& c : (*dumps[dump])["windows"][window]["controls"].a)
            if (c["id"].num() == id) return c;
        return none;
    }
};

class DriveWorld {
public:
    DriveWorld() {
        // A program run as another user (Options::uid) must get through the folder around
        // the drive to reach it; listing that folder stays ours.
        fs::permissions(drive_.Temp(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(root / "KLW");
    }

    fs::path Path(const std::string& rel) const { return root / rel; }
    void Write(const std::string& rel, std::string_view content) const {
        WriteFile(root / rel, content);
    }
    std::string Read(const std::string& rel) const { return ReadFile(root / rel); }
    bool Exists(const std::string& rel) const { return fs::exists(root / rel); }
    void WriteWinIni(std::string_view content) const { Write("WINDOWS/WIN.INI", content); }
    std::string WinIni() const { return Read("WINDOWS/WIN.INI"); }
    std::optional<std::string> Ini(std::string_view section, std::string_view key) const {
        return IniRaw(WinIni(), section, key);
    }

    struct Options {
        std::string cwd = "KLW";  // relative to the drive's root
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        int timeoutSeconds = 60;
        std::string scriptPath;    // a script made by the test (a FIFO)
        std::optional<uid_t> uid;  // run as another user
        std::optional<gid_t> gid;
        std::optional<mode_t> umask;
    };

    // A started program; Wait() collects what it said.
    struct Running {
        pid_t pid = -1;
        std::filesystem::path scriptFile, transcriptFile, errFile, outFile;
    };

    // Starts exe with WIN31_ROOT, WIN31_SCRIPT and WIN31_TRANSCRIPT set for this drive.
    Running Start(const std::string& exe, const std::string& script, const Options& opt) const {
        static std::atomic<int> counter{0};
        std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
        Running run;
        run.scriptFile = root / ("script-" + tag + ".txt");
        run.transcriptFile = root / ("transcript-" + tag + ".jsonl");
        run.errFile = root / ("stderr-" + tag + ".txt");
        run.outFile = root / ("stdout-" + tag + ".txt");
        if (opt.scriptPath.empty()) WriteFile(run.scriptFile, script);
        else run.scriptFile = opt.scriptPath;
        pid_t pid = fork();
        if (pid == 0) {
            setenv("WIN31_ROOT", root.c_str(), 1);
            setenv("WIN31_SCRIPT", run.scriptFile.c_str(), 1);
            setenv("WIN31_TRANSCRIPT", run.transcriptFile.c_str(), 1);
            unsetenv("WIN31_SHOW");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            for (auto& [k, v] : opt.env) setenv(k.c_str(), v.c_str(), 1);
            fs::path cwd = opt.cwd.empty() ? root : root / opt.cwd;
            if (chdir(cwd.c_str()) != 0) _exit(126);
            int err = open(run.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            int out = open(run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            if (opt.umask) ::umask(*opt.umask);
            if (opt.gid && (setgroups(0, nullptr) != 0 || setgid(*opt.gid) != 0)) _exit(125);
            if (opt.uid && setuid(*opt.uid) != 0) _exit(125);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (auto& a : opt.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        run.pid = pid;
        return run;
    }

    RunResult Wait(const Running& run, int timeoutSeconds = 60) const {
        RunResult r;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            pid_t w = waitpid(run.pid, &status, WNOHANG);
            if (w == run.pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(run.pid, SIGKILL);
                waitpid(run.pid, &status, 0);
                r.errors = "timed out\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.transcript = ReadFile(run.transcriptFile);
        r.errors += ReadFile(run.errFile);
        r.output = ReadFile(run.outFile);
        std::istringstream lines(r.transcript);
        for (std::string line; std::getline(lines, line);) {
            testjson::Value v;
            if (!line.empty() && testjson::Parse(line, v)) r.events.push_back(std::move(v));
        }
        std::error_code ec;
        fs::remove(run.scriptFile, ec);
        fs::remove(run.transcriptFile, ec);
        fs::remove(run.errFile, ec);
        fs::remove(run.outFile, ec);
        return r;
    }

    RunResult Run(const std::string& exe, const std::string& script, const Options& opt) const {
        return Wait(Start(exe, script, opt), opt.timeoutSeconds);
    }
    RunResult Run(const std::string& exe, const std::string& script) const {
        return Run(exe, script, Options{});
    }

private:
    testdrive::TempDrive drive_{"klwtest"};

public:
    const fs::path root = drive_.Root();
};

}  // namespace testworld
