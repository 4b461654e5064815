// Loadable modules: ELF shared objects opened with dlopen behind 16-bit module handles.
//
// A module runs with the program's rights, so a file another user could have written or
// swapped is never loaded.  The descriptor that was checked is the one dlopen reads, through
// /proc/self/fd, and it stays open while the module is loaded: the dynamic loader knows
// objects by name, and a number given back and reused would name another module.
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/terminal.h"
#include "kernel/kernel.h"
#include "private/internal.h"
#include "windows.h"

namespace win31::kernel {
namespace {

// LoadLibrary's answers below 32, as the Windows 3.1 SDK numbers them.
constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kPathNotFound = 3;
constexpr HINSTANCE kAccessDenied = 5;
constexpr HINSTANCE kInvalidFormat = 11;
constexpr HINSTANCE kCompressedFile = 19;

struct Module {
    void* object = nullptr;
    int uses = 0;
    host::UniqueFd file;
};

struct ModuleTable {
    std::mutex lock;
    std::map<HINSTANCE, Module> modules;
    HINSTANCE next = 0x4000;
};

ModuleTable& Modules() {
    static ModuleTable table;
    return table;
}

bool Exists(const std::string& host) {
    struct stat info;
    return ::stat(host.c_str(), &info) == 0;
}

// Whether the dynamic loader can map the file open on fd (`fileSize` bytes, `header` its
// first) without touching a page beyond its end: the loader maps every PT_LOAD segment and reads
// it, and a segment that runs past the end of a cut file ends the process with SIGBUS instead of
// failing the load. The machine and byte order are the loader's to refuse, and it does so cleanly.
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

bool MapsWithinFile(int fd, off_t fileSize, const ElfW(Ehdr) & header) {
    if (fileSize < off_t(sizeof(ElfW(Ehdr)))) return false;
    const uint64_t size = uint64_t(fileSize);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_VERSION] != EV_CURRENT ||
        header.e_type != ET_DYN || header.e_ehsize != sizeof(ElfW(Ehdr)) ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
        header.e_phnum >= PN_XNUM)
        return false;
    const uint64_t tableSize = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phoff > size || tableSize > size - header.e_phoff) return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (::pread(fd, segments.data(), tableSize, off_t(header.e_phoff)) != ssize_t(tableSize))
        return false;
    bool anyLoad = false;
    for (const ElfW(Phdr) & s : segments) {
        if (s.p_type != PT_LOAD) continue;
        anyLoad = true;
        if (s.p_offset > size || s.p_filesz > size - s.p_offset || s.p_filesz > s.p_memsz)
            return false;
        // A power of two, and the file offset and the address agree within a page of it.
        if (s.p_align > 1 &&
            ((s.p_align & (s.p_align - 1)) != 0 || s.p_offset % s.p_align != s.p_vaddr % s.p_align))
            return false;
    }
    return anyLoad;
}

// `fd` is the file open for reading, `info` its fstat, `hostPath` its name for messages.
HINSTANCE LoadModuleFile(host::UniqueFd fd, const struct stat& info, const std::string& hostPath) {
    if (auto why = host::WhyUntrusted(fd.Get())) {
        base::Diagnose("not loading %s: %s", hostPath.c_str(), why->c_str());
        return kAccessDenied;
    }
    ElfW(Ehdr) header{};
    const ssize_t got = ::pread(fd.Get(), &header, sizeof header, 0);
    if (got < 4) return kInvalidFormat;
    if (std::memcmp(&header, "SZDD", 4) == 0) return kCompressedFile;
    if (std::memcmp(&header,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return kInvalidFormat;
    // Cut short, it is junk like any other: the program goes on without it.
    if (got != ssize_t(sizeof header) || !MapsWithinFile(fd.Get(), info.st_size, header))
        return kInvalidFormat;

    void* object = host::MapCode(fd.Get(), RTLD_NOW | RTLD_LOCAL);
    if (!object) return kInvalidFormat;
    ModuleTable& table = Modules();
    std::lock_guard guard(table.lock);
    for (auto& [handle, module] : table.modules) {
        if (module.object == object) {
            ++module.uses;  // the same file again: the first descriptor goes on naming it
            return handle;
        }
    }
    HINSTANCE handle = table.next;
    while (table.modules.count(handle) || handle < 32) handle = HINSTANCE(handle + 1);
    table.next = HINSTANCE(handle + 1);
    table.modules[handle] = Module{object, 1, std::move(fd)};
    return handle;
}

HINSTANCE LoadModuleFile(const std::string& hostPath) {
    struct stat info;
    host::UniqueFd fd = OpenHostFile(hostPath, O_RDONLY, &info);
    if (!fd) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    return LoadModuleFile(std::move(fd), info, hostPath);
}

}  // namespace

}  // namespace win31::kernel

extern "C" {

HINSTANCE WINAPI LoadLibrary(LPCSTR lpszLibFileName) {
    using namespace win31::kernel;
    try {
        if (!lpszLibFileName || !*lpszLibFileName) return kFileNotFound;
        std::string name(lpszLibFileName);
        if (!detail::IsBareName(name)) {
            auto dos = detail::AbsoluteDos(name);
            auto host = dos ? DosToHost(*dos) : std::nullopt;
            if (!host) return kPathNotFound;
            if (!Exists(*host)) return kFileNotFound;
            return LoadModuleFile(*host);
        }
        if (!detail::IsDosName(name)) return kFileNotFound;
        if (name.find('.') == std::string::npos) name += ".DLL";
        // Never the current directory: a folder the user merely stands in is no place to
        // pick up code from.
        for (const char* dir : {"C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\"}) {
            const std::string dos = dir + name;
            std::string path;
            struct stat info;
            if (win31::host::UniqueFd fd = detail::OpenDos(dos, O_RDONLY, &info, &path))
                return LoadModuleFile(std::move(fd), info, path);
            // No regular file there: a name that is something else still ends the search.
            if (errno == ENOENT) {
                if (!path.empty() && Exists(path)) return kFileNotFound;
                continue;
            }
            // A file that would not open: refused, unless the name leads out of the drive.
            auto found = DosToHost(dos);
            if (found && Exists(*found)) return LoadModuleFile(*found);
        }
        const std::string& programDir = ProgramDirectory();
        if (!programDir.empty())
            if (auto entry = detail::FindEntryNoCase(programDir, name))
                return LoadModuleFile(programDir + "/" + *entry);
        return kFileNotFound;
    } catch (...) {
        return 0;  // out of memory, as Windows reports it
    }
}

void WINAPI FreeLibrary(HINSTANCE hinst) {
    using namespace win31::kernel;
    ModuleTable& table = Modules();
    std::lock_guard guard(table.lock);
    auto found = table.modules.find(hinst);
    if (found == table.modules.end()) return;
    ::dlclose(found->second.object);
    if (--found->second.uses == 0) table.modules.erase(found);
}

FARPROC WINAPI GetProcAddress(HINSTANCE hinst, LPCSTR lpszProcName) {
    using namespace win31::kernel;
    // An ordinal (a number in place of the name) names nothing in an ELF object.
    if (!lpszProcName || reinterpret_cast<uintptr_t>(lpszProcName) <= 0xFFFF) return nullptr;
    ModuleTable& table = Modules();
    std::lock_guard guard(table.lock);
    auto found = table.modules.find(hinst);
    if (found == table.modules.end()) return nullptr;
    void* symbol = ::dlsym(found->second.object, lpszProcName);
    return reinterpret_cast<FARPROC>(symbol);
}

}  // extern "C"
