// lz_expand IN OUT - expands IN (SZDD, or copies any other file) to OUT through
// LZOpenFile and LZCopy: the whole-process form of our expander, timed against msexpand.
// IN and OUT are host paths, handed to the library in their DOS form.
// Exit status: 0 done, 1 the copy failed, 2 wrong usage.
#include <lzexpand.h>
#include <windows.h>

#include <cstdio>

#include "kernel/kernel.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lz_expand IN OUT\n");
        return 2;
    }
    auto in = win31::kernel::HostToDos(argv[1]);
    auto out = win31::kernel::HostToDos(argv[2]);
    if (!in || !out) {
        std::fprintf(stderr, "lz_expand: a path has no DOS name\n");
        return 2;
    }
    OFSTRUCT ofIn{}, ofOut{};
    HFILE src = LZOpenFile(in->c_str(), &ofIn, OF_READ);
    if (src < 0) {
        std::fprintf(stderr, "lz_expand: cannot open %s\n", argv[1]);
        return 1;
    }
    HFILE dst = LZOpenFile(out->c_str(), &ofOut, OF_CREATE);
    if (dst < 0) {
        LZClose(src);
        std::fprintf(stderr, "lz_expand: cannot create %s\n", argv[2]);
        return 1;
    }
    LONG copied = LZCopy(src, dst);
    LZClose(src);
    LZClose(dst);
    if (copied < 0) {
        std::fprintf(stderr, "lz_expand: copy failed (%ld)\n", long(copied));
        return 1;
    }
    return 0;
}
