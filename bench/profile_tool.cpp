// profile_tool get FILE SECTION KEY        prints the value (GetPrivateProfileString)
// profile_tool set FILE SECTION KEY VALUE  stores it (WritePrivateProfileString)
//
// A whole process around one profile call, to compare with other programs that read a
// key from a file (git config, a program around inih).  FILE is a host path; it reaches
// the profile functions in its DOS form, as a program on the platform would name it.
// Exit status: 0 done, 1 the key is missing or the write failed, 2 wrong usage.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "kernel/kernel.h"

int main(int argc, char** argv) {
    bool get = argc == 5 && std::strcmp(argv[1], "get") == 0;
    bool set = argc == 6 && std::strcmp(argv[1], "set") == 0;
    if (!get && !set) {
        std::fprintf(stderr,
                     "usage: profile_tool get FILE SECTION KEY | set FILE SECTION KEY VALUE\n");
        return 2;
    }
    auto dos = win31::kernel::HostToDos(argv[2]);
    if (!dos) {
        std::fprintf(stderr, "profile_tool: %s has no DOS name\n", argv[2]);
        return 2;
    }
    if (set) return WritePrivateProfileString(argv[3], argv[4], argv[5], dos->c_str()) ? 0 : 1;

    static const char kMissing[] = "\x01missing";
    char value[256];
    GetPrivateProfileString(argv[3], argv[4], kMissing, value, sizeof value, dos->c_str());
    if (std::strcmp(value, kMissing) == 0) return 1;
    std::puts(value);
    return 0;
}
