// What a repaint pays for its profile reads: GetProfileString of the last key of a 64 KiB,
// a 1 MiB and a 16 MiB WIN.INI, beside reading the file alone (the floor) and beside inih's
// ini_parse looking for the same key; and WriteProfileString of a changed and of an
// unchanged value (a changed one beside its floor, reading the file and replacing it
// durably).  Runs on a drive C: of its own in a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <windows.h>

#include "kernel/kernel.h"

#if WIN31_BENCH_INIH
#include <ini.h>
#endif

namespace {

namespace fs = std::filesystem;

// A WIN.INI of `size` bytes: sections of twenty keys, the wanted key last of all.
std::string IniOfSize(size_t size) {
    std::string text = "[windows]\r\nload=\r\nrun=\r\n\r\n";
    for (int section = 0; text.size() < size; ++section) {
        text += "[Program" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 20; ++key)
            text += "Setting" + std::to_string(key) + "=a value of some length " +
                    std::to_string(key) + "\r\n";
        text += "\r\n";
    }
    return text + "[KLW]\r\nstartup=1\r\nused=17\r\n";
}

class Drive {
public:
    Drive() {
        char pattern[] = "/tmp/profile_bench.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        temp_ = pattern;
        setenv("WIN31_ROOT", (temp_ / "drive_c").c_str(), 1);
        win31::kernel::ResetDrives();
        winIni_ = win31::kernel::WinIniPath();
    }
    ~Drive() {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }
    const std::string& UseWinIniOf(size_t size) {
        if (size != size_) {
            std::string text = IniOfSize(size);
            std::ofstream(winIni_, std::ios::binary | std::ios::trunc) << text;
            size_ = size;
        }
        return winIni_;
    }

private:
    fs::path temp_;
    std::string winIni_;
    size_t size_ = 0;
};

Drive& TheDrive() {
    static Drive drive;
    return drive;
}

void BM_ReadFileAlone(benchmark::State& state) {
    const std::string& path = TheDrive().UseWinIniOf(size_t(state.range(0)));
    auto buffer = std::make_unique<char[]>(size_t(state.range(0)) * 2);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        ::fstat(fd, &info);
        ssize_t n = ::read(fd, buffer.get(), size_t(info.st_size) + 1);
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_GetProfileString(benchmark::State& state) {
    TheDrive().UseWinIniOf(size_t(state.range(0)));
    char value[80];
    for (auto _ : state) {
        GetProfileString("KLW", "used", "1", value, sizeof value);
        benchmark::DoNotOptimize(value);
    }
    if (std::strcmp(value, "17") != 0) state.SkipWithError("wrong value read");
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

#if WIN31_BENCH_INIH
struct Wanted {
    char value[80];
};

int KeepWanted(void* user, const char* section, const char* name, const char* value) {
    if (strcasecmp(section, "KLW") == 0 && strcasecmp(name, "used") == 0) {
        auto* wanted = static_cast<Wanted*>(user);
        std::snprintf(wanted->value, sizeof wanted->value, "%s", value);
    }
    return 1;
}

void BM_InihParse(benchmark::State& state) {
    const std::string& path = TheDrive().UseWinIniOf(size_t(state.range(0)));
    Wanted wanted{};
    for (auto _ : state) {
        ini_parse(path.c_str(), KeepWanted, &wanted);
        benchmark::DoNotOptimize(wanted);
    }
    if (std::strcmp(wanted.value, "17") != 0) state.SkipWithError("wrong value read");
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InihParse)->Arg(64 << 10)->Arg(1 << 20);
#endif

void BM_WriteUnchanged(benchmark::State& state) {
    TheDrive().UseWinIniOf(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(WriteProfileString("KLW", "used", "17"));
}

void BM_WriteChanged(benchmark::State& state) {
    TheDrive().UseWinIniOf(size_t(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(WriteProfileString("KLW", "startup", flip ? "0" : "1"));
    }
}

// Read whole and put back durably, as a changed value must at least cost.
void BM_ReplaceFileAlone(benchmark::State& state) {
    const std::string& path = TheDrive().UseWinIniOf(size_t(state.range(0)));
    const std::string temp = path + ".floor";
    auto buffer = std::make_unique<char[]>(size_t(state.range(0)) * 2);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        ::fstat(fd, &info);
        ssize_t n = ::read(fd, buffer.get(), size_t(info.st_size) + 1);
        ::close(fd);
        int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(out, buffer.get(), size_t(n)));
        ::fdatasync(out);
        ::close(out);
        ::rename(temp.c_str(), path.c_str());
    }
}

BENCHMARK(BM_ReadFileAlone)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_GetProfileString)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_WriteUnchanged)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ReplaceFileAlone)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_WriteChanged)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
