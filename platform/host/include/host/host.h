// host - every host file the platform opens, creates, replaces, deletes or locks.
//
// Paths on a drive are resolved beneath the drive folder's descriptor at the moment of the
// open, links included: a relative link that stays inside works, an absolute link or one
// that leads out is refused, for reads and writes alike.  A read never blocks and reads
// only regular files; a write never goes through the name it replaces.  Nothing here
// throws and nothing uses the rest of the platform.  Failures come back as an empty
// UniqueFd or false, with errno set.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace win31::host {

// ---- Opening files and folders (open.cpp) ----

// Owns one descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// `mode` less the process's umask, for files that follow the user's choice of who may read
// them (a transcript, a screenshot) rather than a mode of their own.
mode_t LessUmask(mode_t mode);

// Opens `relative` ('/'-separated, never absolute) beneath the folder `dirFd` with the
// open flags given (O_CLOEXEC and O_NOCTTY always added).  A relative link, or "..", that
// stays beneath is followed; one that climbs above dirFd, and any absolute link, fails
// with EXDEV, and a magic /proc link is refused too.  Uses openat2 and, where the kernel
// has none, walks from dirFd one component at a time without following links, with the
// same result.
UniqueFd OpenBeneath(int dirFd, std::string_view relative, int flags, mode_t mode = 0);

// The walk OpenBeneath falls back on, open to the tests so both ways are tried.
UniqueFd OpenBeneathByWalk(int dirFd, std::string_view relative, int flags, mode_t mode = 0);

// Opens an existing regular file beneath dirFd for reading or writing (access is
// O_RDONLY, O_WRONLY or O_RDWR) without ever blocking in the open; the descriptor is
// blocking again when returned.  A FIFO, device, socket or folder fails with ENOENT, as a
// missing file does; one asked for writing is never opened for real.
UniqueFd OpenRegular(int dirFd, std::string_view relative, int access = 00);

// The same, also giving the file's fstat in `info` when it opens.
UniqueFd OpenRegular(int dirFd, std::string_view relative, int access, struct stat* info);

// The same for a host path not on a drive (absolute, or relative to the current
// directory); links are followed as the host follows them.
UniqueFd OpenRegular(const std::string& hostPath, int access = 00);
UniqueFd OpenRegular(const std::string& hostPath, int access, struct stat* info);

// Opens a host path not on a drive for appending, made 0666 (or `mode`) less the umask
// when missing.  Its final name must be a regular file: a link fails with ELOOP, a FIFO,
// device or folder with EEXIST, and neither is ever opened for real.
UniqueFd OpenForAppend(const std::string& hostPath, mode_t mode = 0666);

// Opens the folder `relative` beneath dirFd (an empty one is dirFd itself) as a handle to
// open, make and replace files in.  Not a folder: ENOTDIR.
UniqueFd OpenFolder(int dirFd, std::string_view relative);

// Opens the folder a host path names, links followed.
UniqueFd OpenFolder(const std::string& hostPath);

// Gives `visit` every name in the folder dirFd stands for (an O_PATH handle will do), "."
// and ".." left out, in the host's order; names removed meanwhile may or may not come.
// False, with errno set, when the folder cannot be listed.  No DIR: a lookup that lists a
// folder costs its open and reads, and `visit` only what it keeps.
bool ListFolder(int dirFd, const std::function<void(std::string_view)>& visit);

// Makes the folder `name` in dirFd if missing, 0755 (or `mode`) whatever the umask and,
// made by root, owned as dirFd is; both are set through a descriptor of the new folder.  An
// existing one is kept as it is.  True when a folder (not a link to one) is there after.
bool MakeFolder(int dirFd, std::string_view name, mode_t mode = 0755);

// Makes every missing folder of an absolute host path, each new one 0755 (or `mode`)
// whatever the umask.  True when the whole path is a folder after.
bool MakeFolders(const std::string& hostPath, mode_t mode = 0755);


// ---- Whole files read (read.cpp) ----

// The whole of the file open on fd, read from where its offset stands: as many bytes as
// fstat gives, read on through short reads, and any that were added since.  nullopt, with
// errno set, on a read error, when there is no memory for it (ENOMEM), or when it holds
// more than `cap` bytes (EFBIG).  Given `larger`, a file over the cap gives its first `cap`
// bytes instead, and *larger says so.
std::optional<std::string> ReadAll(int fd, size_t cap = SIZE_MAX, bool* larger = nullptr);

// What a reader does with bytes found past the size fstat gave: read them on (a file
// appended to meanwhile is read to its end), or refuse the file (nullopt, errno EAGAIN), as
// an installer must that copies nothing still being written.
enum class Growth { ReadOn, Refuse };

// The same with no cap, from the fstat the open already made (`info`), so none is made
// again.
std::optional<std::string> ReadAll(int fd, const struct stat& info, Growth growth = Growth::ReadOn);


// ---- Files written whole, and removed (replace.cpp) ----

// Writes every byte, going on after short writes and signals.  False, with errno set, on
// the first error; how much was written is then unknown.
bool WriteAll(int fd, std::span<const unsigned char> bytes);
bool WriteAll(int fd, std::string_view text);

// The pieces one after another, as one file, with as few writev calls as the kernel allows
// (each takes at most IOV_MAX pieces and writes at most 2,147,479,552 bytes).
bool WriteAll(int fd, std::span<const std::string_view> pieces);

// A file written beside its target and put in its place whole, or not at all.
//
// Begin sweeps the target's dead temporaries (see SweepTemporaries) unless the folder's
// mtime is still what it was just after this process's last sweep or replacement of that
// target there (a temporary left since would have changed it), then makes a new
// temporary ".NAME.XXXXXXXX.tmp" in the target's folder with O_EXCL (a planted name is
// never opened; another is drawn) and holds an flock on it until Commit or destruction.
// Commit flushes it with fdatasync and renames it over the target.  The new file takes
// the replaced file's permission bits (never a set-id or sticky bit) and, when we are
// root, its owner; a new file is 0644 (or the
// mode given) whatever the umask and, made by root, belongs to the folder's owner.  A
// target that exists and is not a regular file (a link, FIFO, device, folder) is never
// replaced: Commit fails with EEXIST.  A Replacement dropped without Commit removes its
// temporary.
class Replacement {
public:
    // dirFd must stay open until Commit; name is one component.
    static std::optional<Replacement> Begin(int dirFd, std::string_view name, mode_t mode = 0644);
    // For a host path not on a drive: its folder is opened following links, its final
    // name is held to the rules above.
    static std::optional<Replacement> Begin(const std::string& hostPath, mode_t mode = 0644);

    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // The temporary, open for writing.
    int Fd() const { return file_.Get(); }
    // Puts what was written so far on the disk now, for a writer that must know whether it
    // fits (a disk that fills may say so only here); Commit then flushes nothing again, so
    // nothing more may be written.  False, errno set, when the data could not be flushed.
    bool Flush();
    // False (errno set, temporary removed, target untouched) when the data could not be
    // flushed or the rename failed.
    bool Commit();

private:
    Replacement() = default;
    void Abandon();

    UniqueFd ownFolder_;  // when Begin opened the folder itself
    int dirFd_ = -1;
    std::string name_, temp_;
    UniqueFd file_;
    mode_t mode_ = 0644;
    bool flushed_ = false;
};

// Replaces the regular file `name` in dirFd with `content`, as a Replacement does.
bool ReplaceFile(int dirFd, std::string_view name, std::string_view content, mode_t mode = 0644);
bool ReplaceFile(const std::string& hostPath, std::string_view content, mode_t mode = 0644);
// The same, the content given as pieces written one after another.
bool ReplaceFile(int dirFd, std::string_view name, std::span<const std::string_view> pieces,
                 mode_t mode = 0644);

// Removes the temporaries of target `name` in dirFd whose writer has died: regular files
// named exactly as Replacement names them that an flock can be taken on at once.  A
// temporary still being written is locked and kept.  Returns how many went.
int SweepTemporaries(int dirFd, std::string_view name);

// Deletes the regular file `name` in dirFd.  A link, folder or any other kind of file is
// left in place and the call fails with EPERM; a missing one fails with ENOENT.
bool RemoveFile(int dirFd, std::string_view name);
bool RemoveFile(const std::string& hostPath);


// ---- Locks (lock.cpp) ----

// An exclusive flock on the lock file `name` in dirFd, held until destruction.  The file
// is opened read-only (no write access needed to lock), made 0600 when missing and, made
// by root, handed to the folder's owner; one of ours found wider is narrowed to 0600, one
// of another owner's is used as it is.  A lock name that is a link or not a regular file
// fails with ELOOP or EEXIST.  Waits for another holder, saying so in one line on stderr
// after 2 s; after 30 s it gives up with ENOLCK.
class Lock {
public:
    static std::optional<Lock> Take(int dirFd, std::string_view name);
    bool Held() const { return static_cast<bool>(fd_); }

private:
    explicit Lock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// For tests only: how long Lock::Take waits before its line and before it gives up.
void SetLockWaitsForTests(std::chrono::milliseconds say, std::chrono::milliseconds giveUp);


// ---- The trust rule for code (trust.cpp) ----

// Whether code in the file open on `fd` may run as ours.  Trusted when the file, and every
// folder from it up to "/", is owned by us or root and writable by nobody else; a sticky
// folder's others-write is allowed, and a group write bit counts as nobody else only when
// the group is the owner's own private group with no other members.  nullopt when
// trusted, else one sentence naming the first file or folder at fault and why.
std::optional<std::string> WhyUntrusted(int fd);

// Maps the shared object open on `fd`, a file the caller has held to the rule, with dlopen
// (`mode` as dlopen takes it) from that descriptor, through /proc/self/fd: what is mapped is
// that file, never one that took its name since.  The descriptor must stay open while the
// object is mapped, since the loader knows objects by name and a number given back and
// reused would name another file.  nullptr when the loader refuses it.
void* MapCode(int fd, int mode);


// ---- Programs started from a checked descriptor (exec.cpp) ----

// A program file opened once and held to the trust rule (WhyUntrusted), ready to be started
// from that same descriptor, never by its name again.  A script (a file that starts with
// "#!") names its interpreter by an absolute path, and the interpreter is held to the rule
// as well before the script counts as trusted.
struct Program {
    UniqueFd fd;
    bool script = false;
    std::string path;  // as it was opened, for messages
};

// Opens the program at hostPath (links followed as the host follows them), or `relative`
// beneath dirFd as OpenRegular does, and checks it: a regular file with an execute bit,
// trusted, and for a script an interpreter that is.  nullopt when refused, with *why one
// sentence that names the file at fault and why.
std::optional<Program> OpenProgram(const std::string& hostPath, std::string* why);
std::optional<Program> OpenProgram(int dirFd, std::string_view relative, std::string* why);

// How a started program begins: its folder (nullptr: ours), argv and envp (null-ended),
// the signal mask it starts with (nullptr: ours) and the signals it starts with at their
// default action (ended by 0; nullptr for none).
struct StartPlan {
    const char* folder = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const sigset_t* mask = nullptr;
    const int* defaultSignals = nullptr;
};

// Forks and starts the program from its descriptor (fexecve; a script's descriptor is
// left open across the exec, since its interpreter reads it through /dev/fd, while an ELF
// file stays close-on-exec).  Returns the child's pid, or -1 with *error the errno of the
// failed fork, chdir or exec (the child has then ended with status 127).
pid_t StartProgram(const Program& program, const StartPlan& plan, int* error);

// The same in place of the calling program, for a caller with nothing left to do after it:
// returns only when the exec failed, with its errno (the folder, the signal mask and the
// signals named default may then have changed).
int BecomeProgram(const Program& program, const StartPlan& plan);

// Names the calling task after the file name in `argv0`, as the kernel would have done had
// the program been started by its path (started from a descriptor, older kernels name it
// after the descriptor's number).  Programs of the platform call it first thing.
void NameTaskAfter(const char* argv0);

// The folder of the running program's file, as /proc/self/exe named it when first asked; "."
// when it cannot be read.
std::string ProgramFolder();

}  // namespace win31::host
