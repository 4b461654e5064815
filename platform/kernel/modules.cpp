// Loadable modules: ELF shared objects opened with dlopen behind 16-bit module handles.
//
// A module runs with the program's rights, so a file another user could have written or
// swapped is never loaded: once no one else can write the file or any folder on its way, the
// file checked is the file dlopen reads.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/internal.h"
#include "kernel/kernel.h"
#include "windows.h"

namespace win31::kernel {
namespace {

// LoadLibrary's answers below 32, as the Windows 3.1 SDK numbers them.
constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kPathNotFound = 3;
constexpr HINSTANCE kAccessDenied = 5;
constexpr HINSTANCE kInvalidFormat = 11;
constexpr HINSTANCE kCompressedFile = 19;

bool OwnedByUs(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

// A folder in which no one but us or root can rename or replace what we own.
bool IsSafeFolder(const struct stat& info) {
    if (!S_ISDIR(info.st_mode) || !OwnedByUs(info)) return false;
    return !(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX);
}

struct Module {
    void* object = nullptr;
    int uses = 0;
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

HINSTANCE LoadModuleFile(const std::string& host) {
    std::array<char, PATH_MAX> real;
    if (::realpath(host.c_str(), real.data()) == nullptr) return kFileNotFound;
    detail::UniqueFd fd(::open(real.data(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return kInvalidFormat;
    if (!IsTrustedFile(real.data())) return kAccessDenied;
    std::array<char, 4> magic{};
    if (::read(fd.Get(), magic.data(), magic.size()) != ssize_t(magic.size())) return kInvalidFormat;
    if (std::memcmp(magic.data(), "SZDD", 4) == 0) return kCompressedFile;
    if (std::memcmp(magic.data(), "\x7f" "ELF", 4) != 0) return kInvalidFormat;

    void* object = ::dlopen(real.data(), RTLD_NOW | RTLD_LOCAL);
    if (!object) return kInvalidFormat;
    ModuleTable& table = Modules();
    std::lock_guard guard(table.lock);
    for (auto& [handle, module] : table.modules) {
        if (module.object == object) {
            ++module.uses;
            return handle;
        }
    }
    HINSTANCE handle = table.next;
    while (table.modules.count(handle) || handle < 32) handle = HINSTANCE(handle + 1);
    table.next = HINSTANCE(handle + 1);
    table.modules[handle] = Module{object, 1};
    return handle;
}

}  // namespace

bool IsTrustedFile(const std::string& host) {
    std::array<char, PATH_MAX> real;
    if (::realpath(host.c_str(), real.data()) == nullptr) return false;
    struct stat info;
    if (::stat(real.data(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!OwnedByUs(info) || (info.st_mode & (S_IWGRP | S_IWOTH))) return false;
    std::string folder = real.data();
    do {
        folder = detail::ParentOf(folder);
        if (::stat(folder.c_str(), &info) != 0 || !IsSafeFolder(info)) return false;
    } while (folder != "/");
    return true;
}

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
            auto host = DosToHost(dir + name);
            if (host && Exists(*host)) return LoadModuleFile(*host);
        }
        const std::string& programDir = ProgramDirectory();
        if (!programDir.empty())
            if (auto entry = detail::FindEntryNoCase(programDir, name))
                return LoadModuleFile(programDir + "/" + *entry);
        return kFileNotFound;
    } catch (...) {
        return 0;   // out of memory, as Windows reports it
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
