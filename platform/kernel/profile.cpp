// The profile functions over real files.  Nothing is cached: every call reads the whole file
// once, into a buffer kept for the next call, so it sees whatever any program wrote before
// it.  Every write takes an advisory lock on FILE.lck (kept forever, so that every locker
// meets the same inode) and puts the new text in place through the host layer's
// replacement: a temporary ".FILE.XXXXXXXX.tmp" made beside FILE with O_EXCL and locked
// while it is written, flushed and renamed over FILE, the temporaries of writers that died
// swept first.  A reader or a crash sees the old file or the new one, never a mixture.  The new
// text is written as the old bytes before the change, the new line and the old bytes after it, so
// no copy of a large file is ever made.  In a task the flush and rename of the last write may
// wait a moment (see LetWritesWait): a frame is then shown before the disk is waited for.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/terminal.h"
#include "kernel/kernel.h"
#include "private/ini_text.h"
#include "private/internal.h"
#include "private/profile_io.h"
#include "windows.h"

namespace win31::kernel {
namespace {

using detail::UniqueFd;

enum class ReadStatus { Ok, Missing, Failed };

std::atomic<detail::ProfileReadCall> readForTests{nullptr};

ssize_t ReadSome(int fd, void* buffer, size_t size) {
    if (auto call = readForTests.load(std::memory_order_relaxed)) return call(fd, buffer, size);
    return ::read(fd, buffer, size);
}

// The most one read(2) gives, whatever is asked.
constexpr size_t kMostRead = 0x7ffff000;
// How often a file may be found to have grown during one read before the read gives up.
constexpr int kMostGrowths = 8;

// The bytes of the last profile read, in memory that is kept from call to call: a repaint's
// reads cost no allocation and no page faults beyond the first.  What it holds is read anew
// at every call.  A large buffer is made present at once: a fresh process reading a big
// file would otherwise take a page fault for every 4 KiB the read fills.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { Release(); }

    // A file named by its DOS path; `info` gets its fstat.
    ReadStatus Read(std::string_view dosPath, struct stat* info = nullptr) {
        struct stat st {};
        UniqueFd fd = detail::OpenDos(dosPath, O_RDONLY, &st);
        if (info) *info = st;
        return From(std::move(fd), st);
    }
    // The file `name` in an open folder.
    ReadStatus ReadAt(int folderFd, const std::string& name, struct stat* info = nullptr) {
        struct stat st {};
        UniqueFd fd = host::OpenRegular(folderFd, name, O_RDONLY, &st);
        if (info) *info = st;
        return From(std::move(fd), st);
    }
    ReadStatus Hold(std::string_view text) {
        length_ = 0;
        if (!Reserve(text.size(), false)) return ReadStatus::Failed;
        std::memcpy(data_, text.data(), text.size());
        length_ = text.size();
        return ReadStatus::Ok;
    }
    std::string_view Text() const { return {data_, length_}; }

private:
    // The whole file: as many bytes as fstat gave, then one small read to see whether it
    // grew meanwhile.  A file that cannot be read whole is a failed read, never a short one.
    ReadStatus From(UniqueFd fd, const struct stat& st) {
        length_ = 0;
        if (!fd)
            return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
        size_t want = size_t(st.st_size);
        if (!Reserve(want, false)) return ReadStatus::Failed;
        for (int growths = 0;; ++growths) {
            while (length_ < want) {
                ssize_t n = ReadSome(fd.Get(), data_ + length_,
                                     std::min(want - length_, kMostRead));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return Failed();
                if (n == 0) return ReadStatus::Ok;  // cut meanwhile: what is left is the file
                length_ += size_t(n);
            }
            char scratch[256];
            ssize_t n;
            do n = ReadSome(fd.Get(), scratch, sizeof scratch);
            while (n < 0 && errno == EINTR);
            if (n < 0) return Failed();
            if (n == 0) return ReadStatus::Ok;
            struct stat now {};
            if (growths == kMostGrowths || ::fstat(fd.Get(), &now) != 0) {
                errno = EAGAIN;
                return Failed();
            }
            want = std::max(size_t(now.st_size), length_ + size_t(n));
            if (!Reserve(want, true)) return Failed();
            std::memcpy(data_ + length_, scratch, size_t(n));
            length_ += size_t(n);
        }
    }
    ReadStatus Failed() {
        const int error = errno;
        length_ = 0;
        errno = error;
        return ReadStatus::Failed;
    }
    // Room for `size` bytes and one more.  `keep`: the bytes held so far stay; otherwise the
    // old buffer goes first, so a file's new size never costs its old one on top.
    bool Reserve(size_t size, bool keep) {
        if (size < capacity_) return true;
        if (!keep) {
            Release();
            length_ = 0;
        }
        // A little more than asked, so a file that grows by a line needs no new buffer.
        const size_t capacity = size + size / 64 + 1;
        char* bigger = Allocate(capacity);
        if (!bigger) {
            errno = ENOMEM;
            return false;
        }
        if (keep && length_) std::memcpy(bigger, data_, length_);
        Release();
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    static constexpr size_t kMapped = size_t(256) << 10;

    static bool Mapped(size_t capacity) { return capacity >= kMapped; }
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

// The change a write makes to a file's text (empty when there is no file); nullopt when it
// changes nothing.
using Planner = std::function<std::optional<ini::Splice>(std::string_view text, bool exists)>;

// Whether the file a read found (`status`, `seen`) is still the one named `name` in the
// folder, untouched since: files are only ever replaced whole, under the lock, so under the
// lock that read stands for one made there.
bool StillTheFile(int folder, const std::string& name, ReadStatus status, const struct stat& seen) {
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && status == ReadStatus::Missing;
    return status == ReadStatus::Ok && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino &&
           now.st_size == seen.st_size && now.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == seen.st_ctim.tv_nsec;
}

// A write whose temporary is written whole and locked, the file's lock still held, waiting
// for its flush and rename.  Members go in reverse: the temporary before the lock, the lock
// before the folder both are made in.
struct Waiting {
    std::string dosPath;
    UniqueFd folder;
    host::Lock lock;
    host::Replacement replacement;
};

class WaitingWrite {
public:
    void Allow(bool allowed) { allowed_.store(allowed, std::memory_order_relaxed); }
    bool Allowed() const { return allowed_.load(std::memory_order_relaxed); }
    void Hold(Waiting write);
    bool Finish();

private:
    bool FinishHeld();

    std::atomic<bool> allowed_{false}, any_{false};
    std::mutex lock_;
    std::optional<Waiting> write_;
    bool registered_ = false;
};

WaitingWrite& Waiter() {
    // Never destroyed: exit() may still finish a write through it.
    static WaitingWrite* waiter = new WaitingWrite;
    return *waiter;
}

// Puts a change on the disk under the file's lock.  `file` holds a read made before the
// lock (`status`, with the fstat `seen`) and `planned` the change computed from it; both are
// used when the file is still that one, else the file is read again.  False, with errno
// set, when the change could not be put on the disk; `unsaved` then holds the text the file
// would have had, when there was one.  Given the DOS path `waitAs` while writes may wait, the
// temporary is left written and locked for Waiter() to flush and rename, and `where` is taken.
bool LockedUpdate(HostFolder& where, const Planner& plan, ReadBuffer& file, ReadStatus status,
                  const struct stat& seen, std::optional<ini::Splice> planned,
                  std::optional<std::string>* unsaved, std::string_view waitAs = {}) {
    const int folder = where.folder.Get();
    // The lock outlives every writer, so that every locker meets the same inode.
    std::optional<host::Lock> lock = host::Lock::Take(folder, where.name + ".lck");
    const int lockError = lock ? 0 : errno;
    if (!StillTheFile(folder, where.name, status, seen)) {
        status = file.ReadAt(folder, where.name);
        if (status != ReadStatus::Failed)
            planned = plan(status == ReadStatus::Ok ? file.Text() : std::string_view(""),
                           status == ReadStatus::Ok);
    }
    if (status == ReadStatus::Failed) {
        // Every read of this run sees no file here either, so the change starts from none.
        int error = errno;
        if (unsaved)
            if (auto fresh = plan("", false)) *unsaved = fresh->Join("");
        errno = error;
        return false;
    }
    if (!planned) return true;
    const std::string_view text = status == ReadStatus::Ok ? file.Text() : std::string_view("");
    const std::vector<std::string_view> pieces = planned->Views(text);
    if (lock) {
        std::optional<host::Replacement> r = host::Replacement::Begin(folder, where.name);
        if (r && host::WriteAll(r->Fd(), pieces)) {
            if (!waitAs.empty() && Waiter().Allowed()) {
                Waiter().Hold(Waiting{std::string(waitAs), std::move(where.folder),
                                      std::move(*lock), std::move(*r)});
                return true;
            }
            if (r->Commit()) return true;
        }
    }
    int error = lock ? errno : lockError;
    if (unsaved) *unsaved = planned->Join(text);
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
    // The kept text straight into `file`, without a copy between; nullopt when none is kept.
    std::optional<ReadStatus> HoldInto(std::string_view dosPath, ReadBuffer& file) {
        if (!any_.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard guard(lock_);
        auto found = files_.find(Key(dosPath));
        if (found == files_.end()) return std::nullopt;
        return file.Hold(found->second);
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
    if (auto held = UnsavedFiles().HoldInto(dosPath, file)) return *held;
    return file.Read(dosPath);
}

constexpr char kWinIni[] = "C:\\WINDOWS\\WIN.INI";

void WaitingWrite::Hold(Waiting write) {
    std::lock_guard guard(lock_);
    if (!std::exchange(registered_, true)) {
        // Made first, so that they are still there when exit() finishes a write.
        UnsavedFiles();
        std::atexit([] { Waiter().Finish(); });
    }
    FinishHeld();
    write_ = std::move(write);
    any_.store(true, std::memory_order_release);
}

// A write that cannot be finished is one that failed: its text, read back through a
// descriptor that outlives the temporary, stays in memory as any failed write's does.
bool WaitingWrite::Finish() {
    if (!any_.load(std::memory_order_acquire)) return true;
    std::lock_guard guard(lock_);
    return FinishHeld();
}

bool WaitingWrite::FinishHeld() {
    if (!write_) return true;
    Waiting& write = *write_;
    UniqueFd copy(::fcntl(write.replacement.Fd(), F_DUPFD_CLOEXEC, 0));
    const bool done = write.replacement.Commit();
    const int error = errno;
    if (!done) {
        std::optional<std::string> text;
        if (copy && ::lseek(copy.Get(), 0, SEEK_SET) == 0) text = host::ReadAll(copy.Get());
        if (text && (write.dosPath == kWinIni || KeepsInMemory(error)))
            UnsavedFiles().Keep(write.dosPath, std::move(*text), error);
    }
    // Only now may a call of another thread go by: it reads what this one left.
    write_.reset();
    any_.store(false, std::memory_order_release);
    errno = error;
    return done;
}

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
    Waiter().Finish();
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
    Waiter().Finish();
    ReadBuffer& file = ThreadBuffer();
    int16_t result = int16_t(def);
    if (ReadProfile(file, *dosPath) == ReadStatus::Ok)
        if (auto value = ini::FindValue(file.Text(), section, key)) result = ParseInt16(*value);
    return result;
}

}  // namespace

std::optional<std::string> ReadProfileValue(std::string_view section, std::string_view key) {
    std::string_view keys[] = {key};
    return std::move(ReadProfileValues(section, keys)[0]);
}

std::vector<std::optional<std::string>> ReadProfileValues(std::string_view section,
                                                          std::span<const std::string_view> keys) {
    std::vector<std::optional<std::string>> values(keys.size());
    try {
        Waiter().Finish();
        ReadBuffer& file = ThreadBuffer();
        if (ReadProfile(file, kWinIni) == ReadStatus::Ok) {
            auto found = ini::FindValues(file.Text(), section, keys);
            for (size_t k = 0; k < keys.size(); ++k)
                if (found[k]) values[k] = std::string(found[k]->substr(0, found[k]->find('\0')));
        }
    } catch (...) {
        for (auto& value : values) value.reset();
    }
    return values;
}

void LetWritesWait(bool wait) {
    Waiter().Allow(wait);
    if (!wait) Waiter().Finish();
}

bool FinishWrites() { return Waiter().Finish(); }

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
    // All three NULL is the flush of what was written: the write left waiting.
    const bool finished = Waiter().Finish();
    if (!section) return (!key && !value && finished) ? TRUE : FALSE;
    if (!dosPath || !IsWritable(section, key, value)) return FALSE;
    std::optional<std::string_view> k, v;
    if (key) k = key;
    if (value) v = value;
    std::string_view s(section);
    Planner plan = [&](std::string_view text, bool) { return ini::Plan(text, s, k, v); };

    // Once a file could not be saved, the run goes on with its copy in memory: writing the
    // disk again would lose the changes made since.
    Unsaved& unsaved = UnsavedFiles();
    if (auto kept = unsaved.Find(*dosPath)) {
        std::optional<std::string> text = ini::Edit(*kept, s, k, v);
        if (!text) return TRUE;
        unsaved.Keep(*dosPath, std::move(*text), 0);
        return FALSE;
    }
    // One read serves the whole write: what is already stored needs no write (the case of
    // every repaint, spared the lock and the search for the file's folder), and under the
    // lock the same read stands while the file is still the one it read.
    ReadBuffer& file = ThreadBuffer();
    struct stat seen {};
    const ReadStatus status = file.Read(*dosPath, &seen);
    const bool ok = status == ReadStatus::Ok;
    // WIN.INI is always there for the program, even on a drive that could not be made.
    const bool winIni = *dosPath == kWinIni;
    if (status == ReadStatus::Failed) {
        // A file that cannot be read whole is never written back: its changes stay in
        // memory, starting from no file, as every read of it has seen none.
        const int error = errno;
        if (winIni || KeepsInMemory(error))
            if (auto fresh = plan("", false)) unsaved.Keep(*dosPath, fresh->Join(""), error);
        return FALSE;
    }
    std::optional<ini::Splice> planned = plan(ok ? file.Text() : std::string_view(""), ok);
    if (!planned) return TRUE;

    std::optional<std::string> hostPath = DosToHost(*dosPath);
    // WIN.INI has one place on the drive; a path to it that DosToHost will not give leads out.
    if (!hostPath && winIni) hostPath = WinIniPath();
    if (!hostPath) return FALSE;
    std::optional<std::string> text;
    int error = 0;
    if (auto where = OpenHostFolder(*hostPath)) {
        if (LockedUpdate(*where, plan, file, status, seen, std::move(planned), &text, *dosPath))
            return TRUE;
        error = errno;
    } else {
        error = errno;
        if (winIni || KeepsInMemory(error)) text = planned->Join(ok ? file.Text() : "");
    }
    if (text && (winIni || KeepsInMemory(error))) unsaved.Keep(*dosPath, std::move(*text), error);
    return FALSE;
}

}  // namespace

namespace detail {

void ForgetUnsaved() {
    Waiter().Finish();
    UnsavedFiles().Clear();
}

bool CreateFileOnce(int folderFd, const std::string& name, std::string_view content) {
    HostFolder where{host::UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)), name};
    if (!where.folder) return false;
    Planner plan = [content](std::string_view, bool exists) -> std::optional<ini::Splice> {
        if (exists) return std::nullopt;
        ini::Splice splice;
        splice.added = std::string(content);
        splice.pieces.push_back({0, content.size(), true});
        return splice;
    };
    // A buffer of its own: this runs as the drive is first made, inside whichever profile
    // call first needed the drive.  It never waits: the drive is made before its first use.
    ReadBuffer file;
    struct stat seen {};
    const ReadStatus status = file.ReadAt(where.folder.Get(), name, &seen);
    if (status == ReadStatus::Ok) return true;
    if (status == ReadStatus::Failed) return false;
    return LockedUpdate(where, plan, file, status, seen, plan("", false), nullptr);
}

void SetProfileReadForTests(ProfileReadCall call) {
    readForTests.store(call, std::memory_order_relaxed);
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
