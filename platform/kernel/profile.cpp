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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/terminal.h"
#include "kernel/kernel.h"
#include "private/ini_text.h"
#include "private/internal.h"
#include "windows.h"

namespace win31::kernel {
namespace {

using detail::UniqueFd;

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole of a regular file with as few calls as the file allows: one read asks for
// a byte more than fstat promised, so a short answer already says the end has come.
template <typename Grow>
// `st` is the fstat the open gave.
ReadStatus ReadAll(UniqueFd fd, const struct stat& st, Grow&& grow, size_t& length) {
    if (!fd)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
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
        if (length < capacity) break;  // short read of a regular file: its end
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
        struct stat st {};
        UniqueFd fd = detail::OpenDosForReading(dosPath, &st);
        return ReadAll(
            std::move(fd), st, [this](size_t c) { return Grow(c); }, length_);
    }
    ReadStatus Hold(std::string_view text) {
        length_ = 0;
        char* data = Grow(text.size() + 1);
        if (!data) return ReadStatus::Failed;
        std::memcpy(data, text.data(), text.size());
        length_ = text.size();
        return ReadStatus::Ok;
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

ReadStatus ReadIn(int folderFd, const std::string& name, std::string& out, struct stat* info) {
    size_t length = 0;
    struct stat st {};
    UniqueFd fd = host::OpenRegular(folderFd, name, O_RDONLY, &st);
    ReadStatus status = ReadAll(
        std::move(fd), st,
        [&out](size_t c) {
            out.resize(c);
            return out.data();
        },
        length);
    if (info) *info = st;
    out.resize(status == ReadStatus::Ok ? length : 0);
    return status;
}

using Change = std::function<std::optional<std::string>(std::string_view text, bool exists)>;

// False, with errno set, when the change could not be put on the disk; `unsaved` then holds
// the text the file would have had, when there was one.
bool LockedUpdate(const HostFolder& where, const Change& change,
                  std::optional<std::string>* unsaved, bool checked = false) {
    const int folder = where.folder.Get();
    // Writing what is already stored touches nothing, not even the lock (every repaint of
    // the program does it): the file is only ever replaced whole, so one read without the
    // lock sees a state some writer left, and the write takes effect at that moment.
    if (!checked) {
        std::string current;
        ReadStatus status = ReadIn(folder, where.name, current, nullptr);
        if (status != ReadStatus::Failed && !change(current, status == ReadStatus::Ok)) return true;
    }
    // The lock outlives every writer, so that every locker meets the same inode.
    std::optional<host::Lock> lock = host::Lock::Take(folder, where.name + ".lck");
    std::string old;
    struct stat info {};
    ReadStatus status = ReadIn(folder, where.name, old, &info);
    if (status == ReadStatus::Failed) {
        // Every read of this run sees no file here either, so the change starts from none.
        int error = errno;
        if (unsaved) *unsaved = change("", false);
        errno = error;
        return false;
    }
    std::optional<std::string> text = change(old, status == ReadStatus::Ok);
    if (!text) return true;
    if (lock && host::ReplaceFile(folder, where.name, *text)) return true;
    int error = errno;
    if (unsaved) *unsaved = std::move(text);
    errno = error;
    return false;
}

const char* Reason(int error) {
    switch (error) {
    case EXDEV:
    case ELOOP: return "it leads out of the drive";
    case EEXIST: return "it is not a regular file";
    default: return std::strerror(error);
    }
}

// What could not be saved stays here for the rest of the run, so that the program reads
// back what it wrote.  Keyed by the DOS path in one case and one kind of backslash.
class Unsaved {
public:
    static std::string Key(std::string_view dosPath) {
        std::string key;
        for (char c : dosPath) {
            char k = c == '/' ? '\\' : detail::AsciiLower(c);
            if (k == '\\' && !key.empty() && key.back() == '\\') continue;
            key += k;
        }
        return key;
    }
    std::optional<std::string> Find(std::string_view dosPath) {
        if (!any_.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard guard(lock_);
        auto found = files_.find(Key(dosPath));
        if (found == files_.end()) return std::nullopt;
        return found->second;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        files_.clear();
        any_.store(false, std::memory_order_release);
    }
    void Keep(std::string_view dosPath, std::string text, int error) {
        std::lock_guard guard(lock_);
        auto [where, first] = files_.insert_or_assign(Key(dosPath), std::move(text));
        any_.store(true, std::memory_order_release);
        if (first)
            base::Diagnose("cannot save %s (%s); changes last only until the program ends",
                           base::PrintableCp1252(dosPath).c_str(), Reason(error));
    }

private:
    std::mutex lock_;
    std::atomic<bool> any_{false};
    std::map<std::string, std::string> files_;
};

Unsaved& UnsavedFiles() {
    static Unsaved files;
    return files;
}

// A missing folder is a name that leads nowhere, not a disk that refused: nothing is kept.
bool KeepsInMemory(int error) { return error != ENOENT && error != ENOTDIR && error != EINVAL; }

// A profile as this run sees it: what could not be saved, else the file.
ReadStatus ReadProfile(ReadBuffer& file, std::string_view dosPath) {
    if (auto kept = UnsavedFiles().Find(dosPath)) return file.Hold(*kept);
    return file.Read(dosPath);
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
    if (ReadProfile(file, *dosPath) != ReadStatus::Ok) {
        copied = CopyOut(fallback, buffer, size);
    } else if (!key) {
        bool present = ini::ForEachKey(file.Text(), section, [](std::string_view) {});
        copied = present ? CopyKeyList(file.Text(), section, buffer, size)
                         : CopyOut(fallback, buffer, size);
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
    if (ReadProfile(file, *dosPath) == ReadStatus::Ok)
        if (auto value = ini::FindValue(file.Text(), section, key)) result = ParseInt16(*value);
    file.Trim();
    return result;
}

}  // namespace

std::optional<std::string> ReadProfileValue(std::string_view section, std::string_view key) {
    try {
        ReadBuffer& file = ThreadBuffer();
        std::optional<std::string> whole;
        if (ReadProfile(file, kWinIni) == ReadStatus::Ok)
            if (auto value = ini::FindValue(file.Text(), section, key))
                whole = std::string(value->substr(0, value->find('\0')));
        file.Trim();
        return whole;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::optional<std::string>> ReadProfileValues(std::string_view section,
                                                          std::span<const std::string_view> keys) {
    try {
        std::vector<std::optional<std::string>> whole(keys.size());
        ReadBuffer& file = ThreadBuffer();
        if (ReadProfile(file, kWinIni) == ReadStatus::Ok)
            for (size_t k = 0; k < keys.size(); ++k)
                if (auto value = ini::FindValue(file.Text(), section, keys[k]))
                    whole[k] = std::string(value->substr(0, value->find('\0')));
        file.Trim();
        return whole;
    } catch (...) {
        return std::vector<std::optional<std::string>>(keys.size());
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

BOOL WriteString(const std::optional<std::string>& dosPath, LPCSTR section, LPCSTR key,
                 LPCSTR value) {
    if (!section) return (!key && !value) ? TRUE : FALSE;  // no cache to flush
    if (!dosPath || !IsWritable(section, key, value)) return FALSE;
    std::optional<std::string_view> k, v;
    if (key) k = key;
    if (value) v = value;
    std::string_view s(section);
    Change change = [&](std::string_view text, bool) { return ini::Edit(text, s, k, v); };

    // Once a file could not be saved, the run goes on with its copy in memory: writing the
    // disk again would lose the changes made since.
    Unsaved& unsaved = UnsavedFiles();
    if (auto kept = unsaved.Find(*dosPath)) {
        std::optional<std::string> text = change(*kept, true);
        if (!text) return TRUE;
        unsaved.Keep(*dosPath, std::move(*text), 0);
        return FALSE;
    }
    // What is already stored, read as every read finds it, needs no write: the case of
    // every repaint, spared the search for the file's folder.
    {
        ReadBuffer& file = ThreadBuffer();
        ReadStatus status = file.Read(*dosPath);
        const bool ok = status == ReadStatus::Ok;
        // An empty text still points somewhere: a missing file is never read into the buffer.
        const bool same = status != ReadStatus::Failed &&
                          !change(ok ? file.Text() : std::string_view(""), ok);
        file.Trim();
        if (same) return TRUE;
    }
    std::optional<std::string> hostPath = DosToHost(*dosPath);
    // WIN.INI has one place on the drive; a path to it that DosToHost will not give leads out.
    if (!hostPath && *dosPath == kWinIni) hostPath = WinIniPath();
    if (!hostPath) return FALSE;
    std::optional<std::string> text;
    int error = 0;
    // WIN.INI is always there for the program, even on a drive that could not be made.
    const bool winIni = *dosPath == kWinIni;
    if (auto where = OpenHostFolder(*hostPath)) {
        if (LockedUpdate(*where, change, &text, true)) return TRUE;
        error = errno;
    } else {
        error = errno;
        if (winIni || KeepsInMemory(error)) text = change("", false);
    }
    if (text && (winIni || KeepsInMemory(error))) unsaved.Keep(*dosPath, std::move(*text), error);
    return FALSE;
}

}  // namespace

namespace detail {

void ForgetUnsaved() { UnsavedFiles().Clear(); }

bool CreateFileOnce(int folderFd, const std::string& name, std::string_view content) {
    HostFolder where{host::UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)), name};
    if (!where.folder) return false;
    return LockedUpdate(
        where,
        [content](std::string_view, bool exists) -> std::optional<std::string> {
            if (exists) return std::nullopt;
            return std::string(content);
        },
        nullptr);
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
        return GetString(std::nullopt, nullptr, nullptr, lpszDefault, lpszReturnBuffer,
                         cbReturnBuffer);
    }
}

BOOL WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString) {
    try {
        return WriteString(std::string(kWinIni), lpszSection, lpszEntry, lpszString);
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
                                   LPSTR lpszReturnBuffer, int cbReturnBuffer,
                                   LPCSTR lpszFilename) {
    try {
        return GetString(PrivateProfileDosPath(lpszFilename), lpszSection, lpszEntry, lpszDefault,
                         lpszReturnBuffer, cbReturnBuffer);
    } catch (...) {
        return GetString(std::nullopt, nullptr, nullptr, lpszDefault, lpszReturnBuffer,
                         cbReturnBuffer);
    }
}

BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                      LPCSTR lpszFilename) {
    try {
        return WriteString(PrivateProfileDosPath(lpszFilename), lpszSection, lpszEntry, lpszString);
    } catch (...) {
        return FALSE;
    }
}

}  // extern "C"
