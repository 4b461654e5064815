// The paint handler's profile work against the floor of merely reading the same files.
//
// A repaint reads "startup" and "used" from WIN.INI, the entry "used" names from the word
// file, and writes "used" back with the number already stored.  Both series run over the
// same files as WIN.INI grows (word file fixed at 1 KiB) and as the word file grows
// (WIN.INI fixed at 1 KiB), so the plot shows whether the cost grows faster than the files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

constexpr char kWordFileDos[] = "C:\\KLW\\words.dat";
constexpr char kNoWord[] = "Please order more words!!!";

struct World {
    fs::path root;
    fs::path winIni;
    fs::path wordFile;
    size_t winIniBytes = 0;
    size_t wordBytes = 0;

    void Make(size_t iniBytes, size_t wordsBytes) {
        if (iniBytes == winIniBytes && wordsBytes == wordBytes) return;
        WriteFile(winIni, bench::MakeWinIni(iniBytes));
        WriteFile(wordFile, bench::MakeWordFile(wordsBytes));
        winIniBytes = iniBytes;
        wordBytes = wordsBytes;
    }

    static void WriteFile(const fs::path& path, const std::string& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(data.data(), std::streamsize(data.size()));
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// The handler's sequence, as the program runs it for a repaint that does not move on.
bool Repaint(char (&word)[256]) {
    int16_t startup = GetProfileInt("KLW", "startup", 1);
    benchmark::DoNotOptimize(startup);
    int16_t i = GetProfileInt("KLW", "used", 1);
    if (i > 30) i -= 31;
    char number[7];
    std::snprintf(number, sizeof number, "%i", int(i));
    GetPrivateProfileString("French", number, kNoWord, word, sizeof word, kWordFileDos);
    return WriteProfileString("KLW", "used", number) != 0;
}

bool ReadWhole(const fs::path& path, std::vector<char>& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t total = 0;
    for (;;) {
        if (buffer.size() - total < 65536) buffer.resize(buffer.size() * 2 + 65536);
        ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n <= 0) break;
        total += size_t(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return true;
}

void SetSizes(benchmark::State& state) {
    auto& world = TheWorld();
    world.Make(size_t(state.range(0)) * 1024, size_t(state.range(1)) * 1024);
    state.counters["winini_bytes"] = double(fs::file_size(world.winIni));
    state.counters["words_bytes"] = double(fs::file_size(world.wordFile));
}

void BM_Repaint(benchmark::State& state) {
    SetSizes(state);
    char word[256];
    if (!Repaint(word) || std::strcmp(word, kNoWord) == 0) {
        state.SkipWithError("the repaint did not find its word");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Repaint(word));
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(TheWorld().winIniBytes + TheWorld().wordBytes));
}

void BM_ReadFiles(benchmark::State& state) {
    SetSizes(state);
    std::vector<char> buffer;
    auto& world = TheWorld();
    // Grow the buffer before timing, so the series times reading, not allocation.
    ReadWhole(world.wordFile, buffer);
    for (auto _ : state) {
        bool ok = ReadWhole(world.winIni, buffer) && ReadWhole(world.wordFile, buffer);
        if (!ok) {
            state.SkipWithError("cannot read the files");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(world.winIniBytes + world.wordBytes));
}

// Sizes in KiB: WIN.INI 1 KiB .. 1 MiB with a 1 KiB word file, then the word file
// 1 KiB .. 16 MiB with a 1 KiB WIN.INI; powers of 4.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t kib = 1; kib <= 1024; kib *= 4) b->Args({kib, 1});
    for (int64_t kib = 4; kib <= 16384; kib *= 4) b->Args({1, kib});
    b->ArgNames({"winini_kib", "words_kib"});
}

BENCHMARK(BM_Repaint)->Apply(Sizes);
BENCHMARK(BM_ReadFiles)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    // Drive C: lives in a fresh folder, never the user's own.
    char pattern[] = "/tmp/klwrpXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    auto& world = TheWorld();
    world.root = pattern;
    ::setenv("WIN31_ROOT", pattern, 1);
    win31::kernel::ResetDrives();
    world.winIni = win31::kernel::WinIniPath();
    fs::create_directories(world.root / "KLW");
    world.wordFile = world.root / "KLW" / "words.dat";

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(world.root, ignored);
    return 0;
}
