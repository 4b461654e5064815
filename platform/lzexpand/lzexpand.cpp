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

#include "base/terminal.h"
#include "host/host.h"
#include "kernel/kernel.h"
#include "lzexpand/szdd.h"

namespace win31::lz {
namespace {

namespace host = win31::host;
namespace kernel = win31::kernel;

// DOS error codes for OFSTRUCT.nErrCode.
constexpr WORD kFileNotFound = 2, kPathNotFound = 3, kTooManyFiles = 4, kAccessDenied = 5;

WORD DosError(int err) {
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    default: return kAccessDenied;
    }
}

using host::UniqueFd;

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
    kernel::HostFolder where;               // the folder and final name
    std::optional<host::Replacement> file;  // the temporary, until LZClose
    bool used = false;                      // one copy per destination handle
    bool complete = false;                  // the copy succeeded and the data is on the disk
    bool sameFile = false;  // source and destination are one file: nothing to put in place
    FileId source{};        // what the copy read, kept if the destination never lands
};

struct Deleted {};

using Entry = std::variant<std::monostate, Source, Destination, Deleted>;

ptrdiff_t ReadSome(int fd, std::span<uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void SyncFolder(const kernel::HostFolder& where) {
    UniqueFd dir(::openat(where.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.Get());
}

LONG ErrorCode(CopyStatus status) {
    switch (status) {
    case CopyStatus::Ok: return 0;
    case CopyStatus::ReadFailed:
    case CopyStatus::Damaged: return LZERROR_READ;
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
    auto free = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) {
        return std::holds_alternative<std::monostate>(e);
    });
    size_t index = size_t(free - entries_.begin());
    if (index + kFirstHandle > size_t(std::numeric_limits<HFILE>::max())) {
        err = kTooManyFiles;
        return HFILE_ERROR;
    }
    if (free == entries_.end()) entries_.emplace_back();
    entries_[index] = std::move(entry);
    return HFILE(kFirstHandle + index);
}

HFILE Library::OpenSource(const std::string& hostPath, WORD& err) {
    UniqueFd fd = kernel::OpenHostFile(hostPath);
    if (!fd) {
        err = errno == EXDEV || errno == ELOOP ? kAccessDenied : DosError(errno);
        return HFILE_ERROR;
    }
    // What is copied may be loaded as code later: a source the loader would refuse is
    // never installed, and the user is told which file and why.
    if (auto why = host::WhyUntrusted(fd.Get())) {
        base::Diagnose("not copying %s: %s", hostPath.c_str(), why->c_str());
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return Add(Source{std::move(fd), IdOf(st)}, err);
}

HFILE Library::CreateDestination(const std::string& hostPath, WORD& err) {
    std::optional<kernel::HostFolder> where = kernel::OpenHostFolder(hostPath);
    struct stat st;
    if (!where || ::fstat(where->folder.Get(), &st) != 0) {
        err = kPathNotFound;
        return HFILE_ERROR;
    }
    // Without the owner's write bit a folder is read-only here, also to root.
    if (!(st.st_mode & S_IWUSR)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    if (::fstatat(where->folder.Get(), where->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        err = kAccessDenied;
        return HFILE_ERROR;
    }
    // The temporary name is hidden and unique, so two copies at once never share one and
    // a listing of the folder by a DOS program does not trip over it.  0644 whatever the
    // umask: what lands in the system directory may be loaded as code.
    std::optional<host::Replacement> file = host::Replacement::Begin(where->folder.Get(),
                                                                     where->name, 0644);
    if (!file) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    Destination d;
    d.where = std::move(*where);
    d.file = std::move(file);
    return Add(std::move(d), err);
}

HFILE Library::Delete(const std::string& hostPath, WORD& err) {
    std::optional<kernel::HostFolder> where = kernel::OpenHostFolder(hostPath);
    if (!where) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    struct stat st;
    if (::fstatat(where->folder.Get(), where->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = DosError(errno);
        return HFILE_ERROR;
    }
    struct stat folder;
    // A file without the owner's write bit is read-only as on DOS, whose delete refuses it.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) ||
        ::fstat(where->folder.Get(), &folder) != 0 || !(folder.st_mode & S_IWUSR)) {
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
    if (!host::RemoveFile(where->folder.Get(), where->name)) {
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
    if (::fstatat(dest->where.folder.Get(), dest->where.name.c_str(), &existing, 0) == 0 &&
        IdOf(existing) == source->id) {
        if (uint64_t(existing.st_size) > uint64_t(std::numeric_limits<LONG>::max()))
            return LZERROR_BADVALUE;
        dest->sameFile = true;
        keep_.insert(source->id);
        return LONG(existing.st_size);
    }

    const int in = source->fd.Get(), out = dest->file->Fd();
    Streams io{
        [in](std::span<uint8_t> buffer) { return ReadSome(in, buffer); },
        [out](std::span<const uint8_t> bytes) { return host::WriteAll(out, bytes); },
    };
    CopyResult result = ExpandOrCopy(io);
    if (result.status != CopyStatus::Ok) return ErrorCode(result.status);
    // A disk that fills may only say so when the data is flushed: that too is a failed copy.
    if (!dest->file->Flush()) return LZERROR_WRITE;
    dest->complete = true;
    return LONG(result.written);
}

void Library::Close(HFILE hf) {
    std::lock_guard lock(mutex_);
    Entry* entry = Find(hf);
    if (!entry) return;
    if (auto* dest = std::get_if<Destination>(entry)) {
        bool placed = dest->complete && !dest->sameFile && dest->file && dest->file->Commit();
        dest->file.reset();  // a temporary not put in place goes
        if (placed) SyncFolder(dest->where);
        else if (dest->complete) keep_.insert(dest->source);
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
        if (style & OF_CREATE) hf = library.CreateDestination(*host, err);
        else if (style & OF_DELETE) hf = library.Delete(*host, err);
        else if ((style & (OF_WRITE | OF_READWRITE)) == 0) hf = library.OpenSource(*host, err);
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
