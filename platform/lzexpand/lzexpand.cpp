// The file-expansion library: handles over host files, the atomic replacement of a
// destination, and the files a copy must not let the caller delete.
#include <lzexpand.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/kernel.h"
#include "lzexpand/szdd.h"

namespace win31::lz {
namespace {

// DOS error codes for OFSTRUCT.nErrCode.
constexpr WORD kFileNotFound = 2, kPathNotFound = 3, kTooManyFiles = 4, kAccessDenied = 5;

WORD DosError(int err) {
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyFiles;
    default: return kAccessDenied;
    }
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct FileId {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

struct Source {
    UniqueFd fd;
    FileId id;
};

struct Destination {
    UniqueFd fd;            // the temporary file
    std::string tempPath, finalPath;
    bool used = false;      // one copy per destination handle
    bool complete = false;  // the copy succeeded and the data is on the disk
    bool sameFile = false;  // source and destination are one file: nothing to put in place
    FileId source{};        // what the copy read, kept if the destination never lands
};

struct Deleted {};

using Entry = std::variant<std::monostate, Source, Destination, Deleted>;

std::string ParentOf(const std::string& host) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

std::string BaseOf(const std::string& host) {
    size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// A file that another user could have put in place: in a folder others can write, and
// owned by someone else or writable by others itself.
bool MayBePlanted(const std::string& host, const struct stat& opened) {
    struct stat folder;
    if (::stat(ParentOf(host).c_str(), &folder) != 0) return true;
    if (!(folder.st_mode & S_IWOTH)) return false;
    uid_t me = ::geteuid();
    struct stat entry;
    if (::lstat(host.c_str(), &entry) != 0 || entry.st_uid != me) return true;
    return opened.st_uid != me || (opened.st_mode & S_IWOTH);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

ptrdiff_t ReadSome(int fd, std::span<uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void SyncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

LONG ErrorCode(CopyStatus status) {
    switch (status) {
    case CopyStatus::Ok: return 0;
    case CopyStatus::ReadFailed: case CopyStatus::Damaged: return LZERROR_READ;
    case CopyStatus::WriteFailed: return LZERROR_WRITE;
    case CopyStatus::UnknownMode: return LZERROR_UNKNOWNALG;
    case CopyStatus::TooLarge: return LZERROR_BADVALUE;
    }
    return LZERROR_READ;
}

class Library {
public:
    HFILE OpenSource(const std::string& host, WORD& err);
    HFILE CreateDestination(const std::string& host, WORD& err);
    HFILE Delete(const std::string& host, WORD& err);
    LONG Copy(HFILE from, HFILE to);
    void Close(HFILE hf);
    void Done() {
        std::lock_guard lock(mutex_);
        keep_.clear();
    }

private:
    HFILE Add(Entry entry, WORD& err);
    Entry* Find(HFILE hf) {
        size_t index = size_t(hf) - kFirstHandle;
        if (hf < kFirstHandle || index >= entries_.size()) return nullptr;
        Entry* e = &entries_[index];
        return std::holds_alternative<std::monostate>(*e) ? nullptr : e;
    }

    // Handles start well above 0 so that a stray 0 or small DOS handle is never taken
    // for one of ours.
    static constexpr HFILE kFirstHandle = 0x400;
    std::mutex mutex_;
    std::vector<Entry> entries_;
    // Files whose deletion is refused until LZDone: the one file of a same-file copy, and
    // the source of a copy that could not be put in place.  Either way the caller's next
    // step, deleting its source, would lose the only copy.
    std::set<FileId> keep_;
};

HFILE Library::Add(Entry entry, WORD& err) {
    std::lock_guard lock(mutex_);
    auto free = std::find_if(entries_.begin(), entries_.end(),
                             [](const Entry& e) { return std::holds_alternative<std::monostate>(e); });
    size_t index = size_t(free - entries_.begin());
    if (index + kFirstHandle > size_t(std::numeric_limits<HFILE>::max())) {
        err = kTooManyFiles;
        return HFILE_ERROR;
    }
    if (free == entries_.end()) entries_.emplace_back();
    entries_[index] = std::move(entry);
    return HFILE(kFirstHandle + index);
}

HFILE Library::OpenSource(const std::string& host, WORD& err) {
    UniqueFd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    if (MayBePlanted(host, st)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return Add(Source{std::move(fd), IdOf(st)}, err);
}

HFILE Library::CreateDestination(const std::string& host, WORD& err) {
    const std::string folder = ParentOf(host);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        err = kPathNotFound;
        return HFILE_ERROR;
    }
    // Without the owner's write bit a folder is read-only here, also to root.
    if (!S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
        err = S_ISDIR(st.st_mode) ? kAccessDenied : kPathNotFound;
        return HFILE_ERROR;
    }
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    // The temporary name is hidden and unique, so two copies at once never share one and
    // a listing of the folder by a DOS program does not trip over it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t nonce = 0;
        if (::getrandom(&nonce, sizeof nonce, 0) != sizeof nonce)
            nonce = uint32_t(::getpid()) * 2654435761u + uint32_t(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", nonce);
        std::string temp = folder + "/." + BaseOf(host) + suffix;
        // 0644 whatever the umask: what lands in the system directory may be loaded as
        // code, and the module loader refuses a file that others may write.
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;
            err = DosError(errno);
            return HFILE_ERROR;
        }
        ::fchmod(fd.get(), 0644);
        Destination d;
        d.fd = std::move(fd);
        d.tempPath = temp;
        d.finalPath = host;
        HFILE hf = Add(std::move(d), err);
        if (hf == HFILE_ERROR) ::unlink(temp.c_str());
        return hf;
    }
    err = kAccessDenied;
    return HFILE_ERROR;
}

HFILE Library::Delete(const std::string& host, WORD& err) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    struct stat folder;
    // A file without the owner's write bit is read-only as on DOS, whose delete refuses it.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR) ||
        ::stat(ParentOf(host).c_str(), &folder) != 0 || !(folder.st_mode & S_IWUSR)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    {
        std::lock_guard lock(mutex_);
        if (keep_.count(IdOf(st))) {
            err = kAccessDenied;
            return HFILE_ERROR;
        }
    }
    if (::unlink(host.c_str()) != 0) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    return Add(Deleted{}, err);
}

LONG Library::Copy(HFILE from, HFILE to) {
    std::lock_guard lock(mutex_);
    Entry* fromEntry = Find(from);
    Entry* toEntry = Find(to);
    auto* source = fromEntry ? std::get_if<Source>(fromEntry) : nullptr;
    auto* dest = toEntry ? std::get_if<Destination>(toEntry) : nullptr;
    if (!source) return LZERROR_BADINHANDLE;
    if (!dest || dest->used) return LZERROR_BADOUTHANDLE;
    dest->used = true;
    dest->source = source->id;

    struct stat existing;
    if (::stat(dest->finalPath.c_str(), &existing) == 0 && IdOf(existing) == source->id) {
        if (uint64_t(existing.st_size) > uint64_t(std::numeric_limits<LONG>::max()))
            return LZERROR_BADVALUE;
        dest->sameFile = true;
        keep_.insert(source->id);
        return LONG(existing.st_size);
    }

    const int in = source->fd.get(), out = dest->fd.get();
    Streams io{
        [in](std::span<uint8_t> buffer) { return ReadSome(in, buffer); },
        [out](std::span<const uint8_t> bytes) { return WriteAll(out, bytes); },
    };
    CopyResult result = ExpandOrCopy(io);
    if (result.status != CopyStatus::Ok) return ErrorCode(result.status);
    // A disk that fills may only say so when the data is flushed: that too is a failed copy.
    if (::fsync(out) != 0) return LZERROR_WRITE;
    dest->complete = true;
    return LONG(result.written);
}

void Library::Close(HFILE hf) {
    std::lock_guard lock(mutex_);
    Entry* entry = Find(hf);
    if (!entry) return;
    if (auto* dest = std::get_if<Destination>(entry)) {
        // close can still report a write the disk refused.
        int closed = ::close(dest->fd.release());
        bool placed = false;
        if (dest->complete && closed == 0)
            placed = ::rename(dest->tempPath.c_str(), dest->finalPath.c_str()) == 0;
        if (placed) {
            SyncFolder(ParentOf(dest->finalPath));
        } else {
            ::unlink(dest->tempPath.c_str());
            if (dest->complete) keep_.insert(dest->source);
        }
    }
    *entry = std::monostate{};
}

Library& TheLibrary() {
    static Library library;
    return library;
}

}  // namespace
}  // namespace win31::lz

extern "C" {

// Nothing may throw past these: a failed allocation is a failed call.

HANDLE WINAPI LZStart(void) { return 1; }

void WINAPI LZDone(void) { win31::lz::TheLibrary().Done(); }

HFILE WINAPI LZOpenFile(LPCSTR lpszFile, OFSTRUCT FAR* lpof, UINT style) {
    OFSTRUCT scratch;
    OFSTRUCT& of = lpof ? *lpof : scratch;
    std::memset(&of, 0, sizeof of);
    of.cBytes = sizeof of;
    of.fFixedDisk = 1;
    if (!lpszFile) {
        of.nErrCode = win31::lz::kPathNotFound;
        return HFILE_ERROR;
    }
    std::snprintf(of.szPathName, sizeof of.szPathName, "%s", lpszFile);
    try {
        std::optional<std::string> host = win31::kernel::DosToHost(lpszFile);
        if (!host) {
            of.nErrCode = win31::lz::kPathNotFound;
            return HFILE_ERROR;
        }
        auto& library = win31::lz::TheLibrary();
        WORD err = 0;
        HFILE hf;
        if (style & OF_CREATE)
            hf = library.CreateDestination(*host, err);
        else if (style & OF_DELETE)
            hf = library.Delete(*host, err);
        else if ((style & (OF_WRITE | OF_READWRITE)) == 0)
            hf = library.OpenSource(*host, err);
        else {
            err = win31::lz::kAccessDenied;
            hf = HFILE_ERROR;
        }
        of.nErrCode = err;
        return hf;
    } catch (...) {
        of.nErrCode = win31::lz::kTooManyFiles;
        return HFILE_ERROR;
    }
}

LONG WINAPI LZCopy(HFILE hfSource, HFILE hfDest) {
    try {
        return win31::lz::TheLibrary().Copy(hfSource, hfDest);
    } catch (...) {
        return LZERROR_GLOBALLOC;
    }
}

void WINAPI LZClose(HFILE hf) {
    try {
        win31::lz::TheLibrary().Close(hf);
    } catch (...) {
    }
}

}  // extern "C"
