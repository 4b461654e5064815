// The profile functions over real files.  Nothing is cached: every read reads the whole file
// once, so it sees whatever any program wrote before it.  Every write takes an advisory lock
// on FILE.lck (kept forever, so that every locker meets the same inode), reads the file
// afresh, and puts the new text in place by writing FILE.tmp.<pid>, syncing it and renaming
// it over FILE: a reader or a crash sees the old file or the new one, never a mixture.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "kernel/ini_text.h"
#include "kernel/internal.h"
#include "kernel/kernel.h"
#include "windows.h"

namespace win31::kernel {
namespace {

using detail::UniqueFd;

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole of a regular file with as few calls as the file allows: one read asks for
// a byte more than fstat promised, so a short answer already says the end has come.
template <typename Grow>
ReadStatus ReadAll(UniqueFd fd, Grow&& grow, size_t& length, struct stat* info) {
    if (!fd) return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Failed;
    if (info) *info = st;
    size_t capacity = size_t(st.st_size) + 1;
    char* data = grow(capacity);
    length = 0;
    if (!data) return ReadStatus::Failed;
    for (;;) {
        ssize_t n = ::read(fd.Get(), data + length, capacity - length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        length += size_t(n);
        if (length < capacity) break;   // short read of a regular file: its end
        capacity *= 2;
        data = grow(capacity);
        if (!data) return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

// The reads of a repaint reuse one buffer, so a read costs no allocation and no page faults
// beyond the first; a buffer left by an unusually large file is given back.  A large buffer
// is mapped with its pages made present at once: a fresh process reading a big WIN.INI would
// otherwise take a page fault for every 4 KiB the read fills.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { Release(); }

    char* Grow(size_t capacity) {
        if (capacity > capacity_) {
            char* bigger = Allocate(capacity);
            if (!bigger) return nullptr;
            if (length_) std::memcpy(bigger, data_, length_);
            Release();
            data_ = bigger;
            capacity_ = capacity;
        }
        return data_;
    }
    ReadStatus Read(std::string_view dosPath) {
        length_ = 0;
        return ReadAll(detail::OpenDosForReading(dosPath), [this](size_t c) { return Grow(c); },
                       length_, nullptr);
    }
    std::string_view Text() const { return {data_, length_}; }
    void Trim() {
        if (capacity_ > kKept) {
            Release();
            length_ = 0;
        }
    }

private:
    static constexpr size_t kMapped = size_t(256) << 10;
    static constexpr size_t kKept = size_t(4) << 20;

    // Only a buffer that is kept is worth making present up front; a larger one is given
    // back after its read, and faulting in only what the read touches costs less.
    static bool Mapped(size_t capacity) { return capacity >= kMapped && capacity <= kKept; }
    static char* Allocate(size_t capacity) {
        if (!Mapped(capacity)) return static_cast<char*>(std::malloc(capacity));
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    void Release() {
        if (!data_) return;
        if (!Mapped(capacity_)) std::free(data_);
        else ::munmap(data_, capacity_);
        data_ = nullptr;
        capacity_ = 0;
    }

    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
};

ReadBuffer& ThreadBuffer() {
    thread_local ReadBuffer buffer;
    return buffer;
}

ReadStatus ReadString(const std::string& host, std::string& out, struct stat* info) {
    size_t length = 0;
    ReadStatus status = ReadAll(UniqueFd(::open(host.c_str(), O_RDONLY | O_CLOEXEC)), [&out](size_t c) {
        out.resize(c);
        return out.data();
    }, length, info);
    out.resize(status == ReadStatus::Ok ? length : 0);
    return status;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

std::string TempPrefix(const std::string& host) { return detail::BaseOf(host) + ".tmp."; }

// Only the holder of the lock writes a temporary file, so any found while holding it was
// left by a writer that died.
void RemoveStaleTemps(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

using Change = std::function<std::optional<std::string>(std::string_view text, bool exists)>;

bool LockedUpdate(const std::string& host, const Change& change) {
    // Writing what is already stored touches nothing, not even the lock (every repaint of
    // the program does it): the file is only ever replaced whole, so one read without the
    // lock sees a state some writer left, and the write takes effect at that moment.
    {
        std::string current;
        struct stat seen {};
        ReadStatus status = ReadString(host, current, &seen);
        if (status != ReadStatus::Failed && !change(current, status == ReadStatus::Ok)) return true;
    }
    const std::string folder = detail::ParentOf(host);
    UniqueFd lock(::open((host + ".lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!lock) return false;
    while (::flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    const std::string prefix = TempPrefix(host);
    RemoveStaleTemps(folder, prefix);

    std::string old;
    struct stat info {};
    ReadStatus status = ReadString(host, old, &info);
    if (status == ReadStatus::Failed) return false;
    const bool exists = status == ReadStatus::Ok;
    std::optional<std::string> text = change(old, exists);
    if (!text) return true;

    const std::string temp = folder + "/" + prefix + std::to_string(::getpid());
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out) return false;
    bool ok = true;
    if (exists) {
        ok = ::fchmod(out.Get(), info.st_mode & 07777) == 0;
        // An administrator's write must not take the file away from its owner.
        if (ok && ::geteuid() == 0 && (info.st_uid != 0 || info.st_gid != 0))
            ok = ::fchown(out.Get(), info.st_uid, info.st_gid) == 0;
    }
    // The new text is on disk before the rename can be, so after a power cut the name holds
    // the old file or the new one, never an empty one.  The folder is not flushed: losing
    // the rename itself only brings back the old file, and every start writes WIN.INI.
    ok = ok && WriteAll(out.Get(), *text) && ::fdatasync(out.Get()) == 0;
    ok = ::close(out.Release()) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), host.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

constexpr char kWinIni[] = "C:\\WINDOWS\\WIN.INI";

// The absolute DOS path a private profile name stands for: a bare name lies in the Windows
// directory.
std::optional<std::string> PrivateProfileDosPath(LPCSTR name) {
    if (!name || !*name) return std::nullopt;
    std::string_view given(name);
    if (detail::IsBareName(given)) return "C:\\WINDOWS\\" + std::string(given);
    return detail::AbsoluteDos(given);
}

std::optional<std::string> PrivateProfileHostPath(LPCSTR name) {
    auto dos = PrivateProfileDosPath(name);
    return dos ? DosToHost(*dos) : std::nullopt;
}

int CopyOut(std::string_view text, LPSTR buffer, int size) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, size_t(static_cast<const char*>(nul) - text.data()));
    size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int(n);
}

// Key names one after another, each ended by NUL, the list by one more; a list that does
// not fit is cut and still ends in two NULs.
int CopyKeyList(std::string_view text, std::string_view section, LPSTR buffer, int size) {
    std::string list;
    ini::ForEachKey(text, section, [&list](std::string_view key) {
        list.append(key.substr(0, key.find('\0')));
        list += '\0';
    });
    if (list.size() + 1 <= size_t(size)) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return int(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size_t(size - 2));
    buffer[size - 2] = buffer[size - 1] = '\0';
    return size - 2;
}

int GetString(std::optional<std::string_view> dosPath, LPCSTR section, LPCSTR key, LPCSTR def,
              LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string_view fallback = def ? def : "";
    if (!dosPath || !section) return CopyOut(fallback, buffer, size);
    ReadBuffer& file = ThreadBuffer();
    int copied;
    if (file.Read(*dosPath) != ReadStatus::Ok) {
        copied = CopyOut(fallback, buffer, size);
    } else if (!key) {
        bool present = ini::ForEachKey(file.Text(), section, [](std::string_view) {});
        copied = present ? CopyKeyList(file.Text(), section, buffer, size) : CopyOut(fallback, buffer, size);
    } else {
        auto value = ini::FindValue(file.Text(), section, key);
        copied = CopyOut(value ? *value : fallback, buffer, size);
    }
    file.Trim();
    return copied;
}

// Blanks, an optional minus sign and the digits after it, kept to their low 16 bits.
int16_t ParseInt16(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = pos < text.size() && text[pos] == '-';
    if (negative) ++pos;
    uint16_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = uint16_t(value * 10u + unsigned(text[pos] - '0'));
    if (negative) value = uint16_t(0u - value);
    return int16_t(value);
}

int16_t GetInt(std::optional<std::string_view> dosPath, LPCSTR section, LPCSTR key, int def) {
    if (!dosPath || !section || !key) return int16_t(def);
    ReadBuffer& file = ThreadBuffer();
    int16_t result = int16_t(def);
    if (file.Read(*dosPath) == ReadStatus::Ok)
        if (auto value = ini::FindValue(file.Text(), section, key)) result = ParseInt16(*value);
    file.Trim();
    return result;
}

}  // namespace

std::optional<std::string> ReadProfileValue(std::string_view section, std::string_view key) {
    try {
        ReadBuffer& file = ThreadBuffer();
        std::optional<std::string> whole;
        if (file.Read(kWinIni) == ReadStatus::Ok)
            if (auto value = ini::FindValue(file.Text(), section, key))
                whole = std::string(value->substr(0, value->find('\0')));
        file.Trim();
        return whole;
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would turn into other lines, or into a line that reads as
// something else, are refused rather than written to be lost.
bool IsWritable(std::string_view section, const char* key, const char* value) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
    if (key) {
        std::string_view k(key);
        size_t first = k.find_first_not_of(" \t");
        if (HasLineBreak(k) || k.find('=') != std::string_view::npos) return false;
        if (first != std::string_view::npos && (k[first] == '[' || k[first] == ';')) return false;
    }
    return !(value && HasLineBreak(value));
}

BOOL WriteString(const std::optional<std::string>& host, LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section) return (!key && !value) ? TRUE : FALSE;   // no cache to flush
    if (!host || !IsWritable(section, key, value)) return FALSE;
    std::optional<std::string_view> k, v;
    if (key) k = key;
    if (value) v = value;
    std::string_view s(section);
    return LockedUpdate(*host, [&](std::string_view text, bool) { return ini::Edit(text, s, k, v); })
               ? TRUE : FALSE;
}

}  // namespace

namespace detail {

bool CreateFileOnce(const std::string& hostPath, std::string_view content) {
    return LockedUpdate(hostPath, [content](std::string_view, bool exists) -> std::optional<std::string> {
        if (exists) return std::nullopt;
        return std::string(content);
    });
}

}  // namespace detail
}  // namespace win31::kernel

using namespace win31::kernel;

extern "C" {

int16_t WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
    try {
        return GetInt(kWinIni, lpszSection, lpszEntry, nDefault);
    } catch (...) {
        return int16_t(nDefault);
    }
}

int WINAPI GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                            LPSTR lpszReturnBuffer, int cbReturnBuffer) {
    try {
        return GetString(kWinIni, lpszSection, lpszEntry, lpszDefault, lpszReturnBuffer,
                         cbReturnBuffer);
    } catch (...) {
        return GetString(std::nullopt, nullptr, nullptr, lpszDefault, lpszReturnBuffer, cbReturnBuffer);
    }
}

BOOL WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString) {
    try {
        return WriteString(WinIniPath(), lpszSection, lpszEntry, lpszString);
    } catch (...) {
        return FALSE;
    }
}

int16_t WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault,
                                    LPCSTR lpszFilename) {
    try {
        return GetInt(PrivateProfileDosPath(lpszFilename), lpszSection, lpszEntry, nDefault);
    } catch (...) {
        return int16_t(nDefault);
    }
}

int WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                   LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename) {
    try {
        return GetString(PrivateProfileDosPath(lpszFilename), lpszSection, lpszEntry, lpszDefault,
                         lpszReturnBuffer, cbReturnBuffer);
    } catch (...) {
        return GetString(std::nullopt, nullptr, nullptr, lpszDefault, lpszReturnBuffer, cbReturnBuffer);
    }
}

BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                      LPCSTR lpszFilename) {
    try {
        return WriteString(PrivateProfileHostPath(lpszFilename), lpszSection, lpszEntry, lpszString);
    } catch (...) {
        return FALSE;
    }
}

}  // extern "C"
