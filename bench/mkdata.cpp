// mkdata KIND BYTES OUT - writes one of the benchmarks' inputs (see bench_data.h).
//   KIND: winini, words or mixed.  Exit status: 0 done, 1 the file could not be written,
//   2 wrong usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_data.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkdata winini|words|mixed BYTES OUT\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long long bytes = std::strtoull(argv[2], &end, 10);
    if (!end || *end || bytes == 0) {
        std::fprintf(stderr, "mkdata: BYTES must be a positive number\n");
        return 2;
    }
    std::string data;
    if (std::strcmp(argv[1], "winini") == 0) data = bench::MakeWinIni(bytes);
    else if (std::strcmp(argv[1], "words") == 0) data = bench::MakeWordFile(bytes);
    else if (std::strcmp(argv[1], "mixed") == 0) data = bench::MakeMixedData(bytes);
    else {
        std::fprintf(stderr, "mkdata: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::perror(argv[3]);
    return ok ? 0 : 1;
}
