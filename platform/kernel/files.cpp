// DOS file handles.  A program keeps an HFILE in 16 bits, so host descriptors (which may be
// any int) are handed out through a table of small numbers; 0 to 4 stay free as DOS keeps
// them for the standard devices.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "kernel/kernel.h"
#include "private/internal.h"
#include "windows.h"

namespace win31::kernel {
namespace {

constexpr int kFirstHandle = 5;
constexpr int kLastHandle = 0x7FFF;

struct HandleTable {
    std::mutex lock;
    std::vector<int> fds;  // index + kFirstHandle is the handle; -1 is free

    HFILE Add(int fd) {
        std::lock_guard guard(lock);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0) {
                fds[i] = fd;
                return HFILE(i + kFirstHandle);
            }
        }
        if (fds.size() + kFirstHandle > size_t(kLastHandle)) return HFILE_ERROR;
        fds.push_back(fd);
        return HFILE(fds.size() - 1 + kFirstHandle);
    }

    int Take(HFILE hf) {
        std::lock_guard guard(lock);
        if (hf < kFirstHandle || size_t(hf - kFirstHandle) >= fds.size()) return -1;
        int fd = fds[size_t(hf - kFirstHandle)];
        fds[size_t(hf - kFirstHandle)] = -1;
        return fd;
    }
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

}  // namespace
}  // namespace win31::kernel

extern "C" {

HFILE WINAPI _lopen(LPCSTR lpszFilename, int fnOpenMode) {
    using namespace win31::kernel;
    try {
        if (!lpszFilename || !*lpszFilename) return HFILE_ERROR;
        int flags;
        switch (fnOpenMode & 0x3) {  // the sharing bits above these have no host meaning
        case OF_READ: flags = O_RDONLY; break;
        case OF_WRITE: flags = O_WRONLY; break;
        case OF_READWRITE: flags = O_RDWR; break;
        default: return HFILE_ERROR;
        }
        auto dos = detail::AbsoluteDos(lpszFilename);
        if (!dos) return HFILE_ERROR;
        // Only regular files: a FIFO or a device under a DOS name must not hang the program.
        detail::UniqueFd fd = detail::OpenDos(*dos, flags);
        if (!fd) return HFILE_ERROR;
        HFILE hf = Handles().Add(fd.Get());
        if (hf != HFILE_ERROR) fd.Release();
        return hf;
    } catch (...) {
        return HFILE_ERROR;
    }
}

HFILE WINAPI _lclose(HFILE hf) {
    int fd = win31::kernel::Handles().Take(hf);
    if (fd < 0) return HFILE_ERROR;
    return ::close(fd) == 0 ? 0 : HFILE_ERROR;
}

}  // extern "C"
