// Expansion speed of LZCopy against libmspack's SZDD decompressor and a plain copy.
//
// The inputs are made by bench/run.sh (mixed text and binary, compressed with our
// compressor and checked against msexpand) in the folder BENCH_LZ_DIR: mix<N>.dat and
// its compressed form mix<N>.da_ for N = 1, 16 and 64 MiB.  Every series writes a whole
// file, so all of them pay for the same destination I/O.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzexpand.h>
#include <mspack.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

// With BENCH_LZ_DIR unset the path is empty, so the names built on it, such as mix1.dat, are
// looked up in the working folder.
fs::path Folder() {
    const char* dir = std::getenv("BENCH_LZ_DIR");
    return dir ? fs::path(dir) : fs::path();
}

fs::path Original(int mib) { return Folder() / ("mix" + std::to_string(mib) + ".dat"); }
fs::path Compressed(int mib) { return Folder() / ("mix" + std::to_string(mib) + ".da_"); }
// One output shared by every series and size, each run overwriting the last, so a series has to
// compare it before the next one starts.
fs::path Destination() { return Folder() / "out.dat"; }

// On false the state already carries the error, and the caller must return without entering its
// timing loop.
bool Inputs(benchmark::State& state, int mib) {
    std::error_code ec;
    // The error_code overloads turn a failed lookup into "not there" instead of an exception.
    if (!fs::exists(Compressed(mib), ec) || !fs::exists(Original(mib), ec)) {
        state.SkipWithError("no inputs: set BENCH_LZ_DIR (bench/run.sh makes them)");
        return false;
    }
    return true;
}

// Each series' last output must be the original, or its speed means nothing.
bool SameAsOriginal(int mib) {
    std::ifstream a(Original(mib), std::ios::binary), b(Destination(), std::ios::binary);
    std::vector<char> x(1 << 16), y(1 << 16);
    // Compares in 64 KiB blocks. A short read sets eof and ends the loop after its bytes are
    // compared; a file of exactly 1 MiB gives 16 full blocks, then a 17th read of 0 bytes that
    // sets eof on both.
    while (a && b) {
        a.read(x.data(), std::streamsize(x.size()));
        b.read(y.data(), std::streamsize(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
            return false;
    }
    // A file that could not be opened skips the loop without reaching eof, so it counts as
    // different.
    return a.eof() && b.eof();
}

void Finish(benchmark::State& state, int mib) {
    if (!SameAsOriginal(mib)) {
        state.SkipWithError("the output differs from the original");
        return;
    }
    // Counts expanded bytes, not compressed ones, so the rates of all three series are comparable:
    // 10 iterations at 16 MiB are 167,772,160 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(Original(mib))));
}

void BM_LZCopy(benchmark::State& state) {
    int mib = int(state.range(0));
    if (!Inputs(state, mib)) return;
    // Translated once before the loop, so the path lookup is not timed.
    auto source = win31::kernel::HostToDos(Compressed(mib).string());
    auto dest = win31::kernel::HostToDos(Destination().string());
    if (!source || !dest) {
        state.SkipWithError("the inputs have no DOS path");
        return;
    }
    LONG expected = LONG(fs::file_size(Original(mib)));
    for (auto _ : state) {
        OFSTRUCT ofSource, ofDest;
        HFILE src = LZOpenFile(source->c_str(), &ofSource, OF_READ);
        HFILE dst = LZOpenFile(dest->c_str(), &ofDest, OF_CREATE);
        LONG copied = LZCopy(src, dst);
        // Both handles are closed before the result is checked, so the early return leaves none
        // open.
        LZClose(src);
        LZClose(dst);
        if (copied != expected) {
            state.SkipWithError("LZCopy did not expand the whole file");
            return;
        }
    }
    Finish(state, mib);
}

void BM_Mspack(benchmark::State& state) {
    int mib = int(state.range(0));
    if (!Inputs(state, mib)) return;
    // Created once outside the timing; the loop leaves by break, not return, so that it is still
    // destroyed.
    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(nullptr);
    if (!szdd) {
        state.SkipWithError("libmspack has no SZDD decompressor");
        return;
    }
    std::string source = Compressed(mib).string();
    std::string dest = Destination().string();
    for (auto _ : state) {
        msszddd_header* header = szdd->open(szdd, source.c_str());
        // A null header becomes an error code too, so one test below covers both a failed open and
        // a failed extraction.
        int err = header ? szdd->extract(szdd, header, dest.c_str()) : MSPACK_ERR_OPEN;
        if (header) szdd->close(szdd, header);
        if (err != MSPACK_ERR_OK) {
            state.SkipWithError("libmspack failed");
            break;
        }
    }
    mspack_destroy_szdd_decompressor(szdd);
    Finish(state, mib);
}

// The floor: the expanded file read and written again, as cp does.
void BM_PlainCopy(benchmark::State& state) {
    int mib = int(state.range(0));
    if (!Inputs(state, mib)) return;
    std::string source = Original(mib).string();
    std::string dest = Destination().string();
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = in >= 0 && out >= 0;
        // Testing ok first keeps read away from a descriptor that failed to open; a short write
        // also ends the copy as a failure.
        for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            ok = ::write(out, buffer.data(), size_t(n)) == n;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (!ok) {
            state.SkipWithError("the plain copy failed");
            break;
        }
    }
    Finish(state, mib);
}

// The argument is the N of mix<N>, in MiB, and reaches the function as range(0).
BENCHMARK(BM_LZCopy)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mspack)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
