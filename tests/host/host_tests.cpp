// The host-file layer: confinement beneath a folder, reads that never block, replacement
// that keeps what it replaces, the sweep, the lock and the trust rule.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/terminal.h"
#include "host/host.h"
#include "support/second_user.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;
namespace host = win31::host;
namespace base = win31::base;

// The stream is a temporary that dies at the end of the statement, so the text is flushed and the
// file closed before Put returns. An existing file is cut to nothing first, which lets a loop
// reset the same file on each pass.
void Put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// Reads from the descriptor's current offset until read gives 0 or an error, so a failed read
// looks like the end of the file. The descriptor stays the caller's to close, and its offset is
// left where reading stopped.
std::string ReadFd(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
}

// A folder "drive" with an "outside" beside it; the drive's descriptor is what opens go
// beneath.
class HostTest : public ::testing::Test {
protected:
    // The tree has to stand before the drive is opened. SECRET really exists outside, so an open
    // that escapes the drive would succeed and show itself.
    void SetUp() override {
        drive = temp / "drive";
        outside = temp / "outside";
        fs::create_directories(drive / "SUB");
        fs::create_directories(outside);
        Put(drive / "SUB" / "FILE.TXT", "inside");
        Put(outside / "SECRET", "outside");
        // O_PATH gives a handle that only marks a place for later opens to start from; the folder
        // cannot be listed or read through it. O_DIRECTORY makes the open fail if the path is
        // anything but a folder.
        driveFd = host::UniqueFd(::open(drive.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(driveFd);
    }
    // False means mknod was refused, with errno still telling why; callers turn that into a skip.
    // The device number matters for S_IFCHR alone, so the other kinds pass 0.
    bool MakeNode(const fs::path& p, mode_t kind) {
        return ::mknod(p.c_str(), kind | 0666, kind == S_IFCHR ? makedev(1, 3) : 0) == 0;
    }

    // The order of these members matters: temp is initialised from tempFolder, which must be built
    // first, and driveFd, declared last, is closed before tempFolder is destroyed.
    testdrive::TempFolder tempFolder{"host_tests"};
    fs::path temp = tempFolder.Path(), drive, outside;
    host::UniqueFd driveFd;
};

// Each case is tried through openat2 and through the walk, which must agree.
struct BeneathCase {
    const char* name;
    const char* linkName;  // made in the drive before the open, nullptr for none
    const char* linkTo;
    const char* path;
    int error;  // 0: opens and reads "inside"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure where
// it would otherwise dump the struct's bytes.
void PrintTo(const BeneathCase& c, std::ostream* os) { *os << c.name; }

// Each case runs on a fixture of its own, so a link made for one case is not there for the next.
class Beneath : public HostTest, public ::testing::WithParamInterface<BeneathCase> {};

TEST_P(Beneath, LinksThatStayInsideWorkAndAllOthersAreRefused) {
    const BeneathCase& c = GetParam();
    // The link is made once, ahead of the loop, so both ways of opening meet the same tree.
    if (c.linkName) {
        ASSERT_EQ(::symlink(c.linkTo, (drive / c.linkName).c_str()), 0);
    }
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        // Cleared on each pass so that the error left by the openat2 pass cannot satisfy the check
        // on the walk.
        errno = 0;
        host::UniqueFd fd = walk ? host::OpenBeneathByWalk(driveFd.Get(), c.path, O_RDONLY)
                                 : host::OpenBeneath(driveFd.Get(), c.path, O_RDONLY);
        if (c.error == 0) {
            // Has to be an ASSERT: the read below needs a valid descriptor.
            ASSERT_TRUE(fd) << std::strerror(errno);
            EXPECT_EQ(ReadFd(fd.Get()), "inside");
        } else {
            EXPECT_FALSE(fd);
            // The exact error matters: EXDEV says the path leads out of the drive, ENOENT that it
            // stays inside but finds nothing. A refusal for the wrong reason fails here.
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
    }
}

// Four cases open, five give EXDEV and one gives ENOENT. "SUB/../SUB/FILE.TXT" goes down, back up
// to the drive and down again without rising above it, so it is allowed. "../outside/SECRET" rises
// above the drive at its first step, whether it is the path itself or what a link holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, Beneath,
    ::testing::Values(
        BeneathCase{"PlainPath", nullptr, nullptr, "SUB/FILE.TXT", 0},
        BeneathCase{"DotDotThatStaysInside", nullptr, nullptr, "SUB/../SUB/FILE.TXT", 0},
        BeneathCase{"RelativeLinkInside", "LINK", "SUB/FILE.TXT", "LINK", 0},
        BeneathCase{"RelativeLinkToAFolderInside", "DIRLINK", "SUB", "DIRLINK/FILE.TXT", 0},
        BeneathCase{"DotDotOut", nullptr, nullptr, "../outside/SECRET", EXDEV},
        BeneathCase{"AbsolutePath", nullptr, nullptr, "/etc/passwd", EXDEV},
        BeneathCase{"RelativeLinkOut", "OUT", "../outside/SECRET", "OUT", EXDEV},
        BeneathCase{"AbsoluteLink", "ABS", "/etc/passwd", "ABS", EXDEV},
        BeneathCase{"FolderLinkOut", "OUTDIR", "../outside", "OUTDIR/SECRET", EXDEV},
        BeneathCase{"Missing", nullptr, nullptr, "SUB/NONE", ENOENT}),
    [](const auto& p) { return std::string(p.param.name); });

// An O_PATH open can yield a handle on the link itself when links are not followed. The handle has
// to be on the file the link leads to, which is why fstat must report a regular file and not
// S_IFLNK.
TEST_F(HostTest, APathHandleFollowsALinkInsideAsAReadDoes) {
    ASSERT_EQ(::symlink("SUB/FILE.TXT", (drive / "LINK").c_str()), 0);
    for (bool walk : {false, true}) {
        // Default arguments do not carry over to a call through a function pointer, so the mode is
        // spelled out in the call below even though nothing is created.
        auto open = walk ? host::OpenBeneathByWalk : host::OpenBeneath;
        host::UniqueFd fd = open(driveFd.Get(), "LINK", O_PATH, 0);
        ASSERT_TRUE(fd) << walk;
        struct stat info;
        ASSERT_EQ(::fstat(fd.Get(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << walk;
    }
}

TEST_F(HostTest, AWriteThroughALinkOutCreatesNothingOutside) {
    // The link dangles on purpose: with O_CREAT, following it would make its target, so a file NEW
    // appearing outside is the sign of an escape.
    ASSERT_EQ(::symlink("../outside/NEW", (drive / "NEWLINK").c_str()), 0);
    for (bool walk : {false, true}) {
        auto open = walk ? host::OpenBeneathByWalk : host::OpenBeneath;
        EXPECT_FALSE(open(driveFd.Get(), "NEWLINK", O_WRONLY | O_CREAT, 0644));
        // Checked on each pass, since a refused open could still have created the file before it
        // failed.
        EXPECT_FALSE(fs::exists(outside / "NEW"));
    }
    // The counterpart: a dangling link whose target lies inside is followed, and the missing file
    // is made where the link points, not in place of the link.
    ASSERT_EQ(::symlink("SUB/MADE", (drive / "INLINK").c_str()), 0);
    host::UniqueFd made = host::OpenBeneathByWalk(driveFd.Get(), "INLINK", O_WRONLY | O_CREAT,
                                                  0644);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::exists(drive / "SUB" / "MADE"));
}

// Anything but a regular file reads as missing, and opening it never blocks.
struct OddCase {
    const char* name;
    // OddTarget shares this struct and adds S_IFLNK, which its test makes itself without MakeNode.
    mode_t kind;  // S_IFIFO, S_IFDIR, S_IFCHR
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class OddFile : public HostTest, public ::testing::WithParamInterface<OddCase> {};

// A plain open of a FIFO waits for the other end: O_RDONLY for a writer, O_WRONLY for a reader.
// Nobody opens the other end here, so an open that blocks would hang the test.
TEST_P(OddFile, ReadsAsMissingWithoutBlocking) {
    fs::path odd = drive / "ODD";
    // mknod does not make folders on Linux, so this kind needs its own call.
    if (GetParam().kind == S_IFDIR) {
        fs::create_directory(odd);
    } else if (!MakeNode(odd, GetParam().kind)) {
        GTEST_SKIP() << "this machine refuses mknod: " << std::strerror(errno);
    }
    for (int access : {O_RDONLY, O_WRONLY, O_RDWR}) {
        errno = 0;
        // Both forms are tried, beneath a folder's descriptor and by full path, and both must turn
        // every odd kind into ENOENT, so a caller handles it just like a file that is not there.
        EXPECT_FALSE(host::OpenRegular(driveFd.Get(), "ODD", access));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(host::OpenRegular(odd.string(), access));
        EXPECT_EQ(errno, ENOENT);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddFile,
                         ::testing::Values(OddCase{"Fifo", S_IFIFO}, OddCase{"Folder", S_IFDIR},
                                           OddCase{"DeviceNode", S_IFCHR}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, ARegularFileReadsBlocking) {
    host::UniqueFd fd = host::OpenRegular(driveFd.Get(), "SUB/FILE.TXT");
    ASSERT_TRUE(fd);
    // Whatever flags the open used to keep from waiting, the descriptor handed back must have
    // O_NONBLOCK clear, so that its reader can use ordinary blocking reads.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(ReadFd(fd.Get()), "inside");
}

TEST_F(HostTest, ReplacementKeepsTheModeAndLeavesNoTemporary) {
    fs::path target = drive / "SUB" / "FILE.TXT";
    // 0640 differs from the 0644 a new file gets, so finding 0640 afterwards shows the mode was
    // carried over and not just set to the default.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    host::UniqueFd sub = host::OpenFolder(driveFd.Get(), "SUB");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(host::ReplaceFile(sub.Get(), "FILE.TXT", "new"));
    EXPECT_EQ(ReadFile(target), "new");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Counts every entry, names with a leading dot included, leaving out only "." and "..".
    // FILE.TXT alone makes 1; a temporary left behind would make 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive / "SUB"), fs::directory_iterator()), 1);
}

TEST_F(HostTest, ANewFileIs0644WhateverTheUmask) {
    // Under 077 a plain create with 0644 would end as 0600, and a folder with 0755 as 0700, so the
    // modes checked below can only come from setting them explicitly. The umask belongs to the
    // whole process, so it is put back before any ASSERT can leave the test.
    mode_t old = ::umask(077);
    bool made = host::ReplaceFile((drive / "NEW.TXT").string(), "x");
    bool folders = host::MakeFolders((drive / "A" / "B").string());
    bool folder = host::MakeFolder(driveFd.Get(), "C");
    ::umask(old);
    ASSERT_TRUE(made && folders && folder);
    struct stat info;
    ASSERT_EQ(::stat((drive / "NEW.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // "A" is checked as well as "A/B": the parent that MakeFolders makes on the way must get the
    // same mode as the last folder.
    for (const char* dir : {"A", "A/B", "C"}) {
        ASSERT_EQ(::stat((drive / dir).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << dir;
    }
}

TEST_F(HostTest, AnAbandonedReplacementLeavesTheTargetAsItWas) {
    {
        // The braces end r's life with the replacement never completed. What was written went to
        // r's own descriptor, so the target must still hold "inside" and the temporary must be
        // gone from SUB.
        auto r = host::Replacement::Begin((drive / "SUB" / "FILE.TXT").string());
        ASSERT_TRUE(r);
        ASSERT_TRUE(host::WriteAll(r->Fd(), "half"));
    }
    EXPECT_EQ(ReadFile(drive / "SUB" / "FILE.TXT"), "inside");
    EXPECT_EQ(std::distance(fs::directory_iterator(drive / "SUB"), fs::directory_iterator()), 1);
}

// A target that is not a regular file is never replaced, and what it leads to is untouched.
class OddTarget : public HostTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddTarget, IsNeverReplaced) {
    fs::path target = drive / "TARGET";
    if (GetParam().kind == S_IFLNK) {
        // The link leads to an existing file, so a replacement or an append that followed it would
        // change SECRET, which is read back twice below.
        fs::create_symlink(outside / "SECRET", target);
    } else if (GetParam().kind == S_IFDIR) {
        fs::create_directory(target);
    } else if (!MakeNode(target, GetParam().kind)) {
        GTEST_SKIP() << "this machine refuses mknod: " << std::strerror(errno);
    }
    // Taken with lstat so that, for a link, the link itself is compared and not what it leads to.
    // Renaming a new file over the target would show as a different inode.
    struct stat before, after;
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    errno = 0;
    EXPECT_FALSE(host::ReplaceFile(target.string(), "png"));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
    // SUB and TARGET make 2; a third entry would be a temporary that the refused replacement left
    // in the drive.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive), fs::directory_iterator()), 2);
    // Removal refuses these targets too, but with EPERM, where replacement gives EEXIST.
    EXPECT_FALSE(host::RemoveFile(target.string()));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(host::OpenForAppend(target.string()));
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
}

// The transcript's mode is the user's choice: under umask 077 nobody else may read it.
TEST_F(HostTest, AppendingMakesAFileAsTheUmaskSaysAndKeepsWhatItHolds) {
    fs::path log = drive / "LOG";
    // The umask counts only while the file is being made: 0666 less 077 is 0600. This differs from
    // ReplaceFile, whose new files are 0644 under any umask.
    mode_t old = ::umask(077);
    host::UniqueFd first = host::OpenForAppend(log.string());
    ::umask(old);
    ASSERT_TRUE(first);
    ASSERT_TRUE(host::WriteAll(first.Get(), "one\n"));
    // The first descriptor is still open and this one has an offset of its own, so "two" lands
    // after "one" only if writes go to the end of the file.
    host::UniqueFd second = host::OpenForAppend(log.string());
    ASSERT_TRUE(second);
    ASSERT_TRUE(host::WriteAll(second.Get(), "two\n"));
    EXPECT_EQ(ReadFile(log), "one\ntwo\n");
    struct stat info;
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddTarget,
                         ::testing::Values(OddCase{"Fifo", S_IFIFO}, OddCase{"Folder", S_IFDIR},
                                           OddCase{"DeviceNode", S_IFCHR},
                                           OddCase{"LinkOut", S_IFLNK}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, TheSweepTakesOnlyDeadTemporariesOfItsTarget) {
    fs::path sub = drive / "SUB";
    // The one name the sweep should take: a dot, the target's name, eight hex digits and ".tmp".
    // The next three each break that pattern: "notours" is not hex, OTHER is another target, and
    // the last has no leading dot.
    Put(sub / ".FILE.TXT.0000dead.tmp", "dead");
    Put(sub / ".FILE.TXT.notours.tmp", "keep");
    Put(sub / ".OTHER.0000dead.tmp", "keep");
    Put(sub / "FILE.TXT.0000dead.tmp", "keep");
    // The name fits the pattern, but this is a link and not a regular file, so it must be neither
    // removed nor followed.
    fs::create_symlink(outside / "SECRET", sub / ".FILE.TXT.0000beef.tmp");
    Put(sub / ".FILE.TXT.0000a11e.tmp", "alive");
    host::UniqueFd alive(::open((sub / ".FILE.TXT.0000a11e.tmp").c_str(), O_RDONLY | O_CLOEXEC));
    // A held flock is what marks a temporary as still being written, so this descriptor has to
    // stay open until the sweep is over.
    ASSERT_EQ(::flock(alive.Get(), LOCK_EX), 0);
    // The sweep runs in this process; a lock is only another's on another open file.
    host::UniqueFd subFd = host::OpenFolder(driveFd.Get(), "SUB");
    // The return value is the number removed: of the six entries added above, just
    // ".FILE.TXT.0000dead.tmp".
    EXPECT_EQ(host::SweepTemporaries(subFd.Get(), "FILE.TXT"), 1);
    EXPECT_FALSE(fs::exists(sub / ".FILE.TXT.0000dead.tmp"));
    for (const char* kept : {".FILE.TXT.notours.tmp", ".OTHER.0000dead.tmp",
                             "FILE.TXT.0000dead.tmp", ".FILE.TXT.0000a11e.tmp"})
        EXPECT_TRUE(fs::exists(sub / kept)) << kept;
    // Asked with is_symlink because fs::exists follows the link and would answer for SECRET
    // instead.
    EXPECT_TRUE(fs::is_symlink(sub / ".FILE.TXT.0000beef.tmp"));
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
}

// Writers of one file at once, each sweeping the others' temporaries as it begins: none
// may take a temporary still being written, so every replacement lands.
TEST_F(HostTest, WritersAtOnceNeverSweepEachOthersTemporaries) {
    // Six processes with 300 writes each make 1,800 replacements of one file, enough overlap for a
    // sweep to meet temporaries that are still in use.
    constexpr int kWriters = 6, kWrites = 300;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit. Returning would carry on with the test run in a
        // second process, and the fixture's destructor would clean up the folder the other writers
        // are using.
        if (pid == 0) {
            int failed = 0;
            for (int n = 0; n < kWrites; ++n)
                if (!host::ReplaceFile(driveFd.Get(), "SHARED", "writer " + std::to_string(w)))
                    ++failed;
            // The count is reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256
            // failures passed on as they are would read as 0.
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS means something only after a normal exit, so a child killed by a signal is
        // caught by WIFEXITED first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a replacement failed";
    }
    // Which writer comes last is open, so only the shared first 7 characters are compared.
    EXPECT_EQ(ReadFile(drive / "SHARED").substr(0, 7), "writer ");
}

TEST_F(HostTest, TheLockNeedsNoWriteAccessAndRefusesALink) {
    Put(drive / "READONLY.lck", "");
    // With 0444 an ordinary user cannot open the file for writing, so a lock that asked for write
    // access would fail there. Root is not held back by these bits.
    ASSERT_EQ(::chmod((drive / "READONLY.lck").c_str(), 0444), 0);
    EXPECT_TRUE(host::Lock::Take(driveFd.Get(), "READONLY.lck"));
    auto made = host::Lock::Take(driveFd.Get(), "NEW.lck");
    EXPECT_TRUE(made);
    struct stat info;
    ASSERT_EQ(::stat((drive / "NEW.lck").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);  // nobody else can open it, so nobody else holds it
    // LOCKED does not exist, so a Take that followed the link and created what it names would
    // leave a file outside.
    fs::create_symlink(outside / "LOCKED", drive / "LINK.lck");
    EXPECT_FALSE(host::Lock::Take(driveFd.Get(), "LINK.lck"));
    EXPECT_FALSE(fs::exists(outside / "LOCKED"));
}

// The trust rule on files and folders we own; other users' files are tried where
// the machine lets the tests make a second user.
struct TrustCase {
    const char* name;
    mode_t fileMode, folderMode;
    bool foreignGroup;  // the file and folder belong to a group that is not our own
    bool trusted;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// These cases vary only the file and the folder that holds it; a folder further up has a test of
// its own below.
class Trust : public HostTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(Trust, CodeOthersCouldHaveWrittenIsRefused) {
    const TrustCase& c = GetParam();
    fs::path folder = drive / "LIB";
    fs::create_directory(folder);
    fs::path file = folder / "CODE.DLL";
    Put(file, "code");
    if (c.foreignGroup) {
        // Without root a process can give its files only to groups it belongs to, so a truly
        // foreign group needs root. The uid_t(-1) below leaves the owner unchanged.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another group";
        ASSERT_EQ(::chown(file.c_str(), uid_t(-1), 65534), 0);
        ASSERT_EQ(::chown(folder.c_str(), uid_t(-1), 65534), 0);
    }
    // chmod sets the bits exactly, while a mode given at creation would first lose what the umask
    // takes away.
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    host::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    // The rule is handed just a descriptor, yet its reason must name a path. An empty result means
    // trusted.
    auto why = host::WhyUntrusted(fd.Get());
    EXPECT_EQ(!why, c.trusted) << why.value_or("");
    if (why) {
        // 022 picks the write bits of group and others. With 0664 it leaves 020, so the reason
        // must name the file; with 0644 it leaves 0, so the folder must be the one at fault and be
        // named.
        EXPECT_NE(why->find(c.fileMode & 022 ? file.string() : folder.string()), std::string::npos)
            << *why;
    }
}

// A group's write bit is judged by whose group it is: 0664 passes with our own private group and
// fails with a foreign one. The folder with 01777 passes although everybody can write to it,
// because the sticky bit keeps others from renaming or removing a file they do not own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trust,
    ::testing::Values(TrustCase{"Ours", 0644, 0755, false, true},
                      TrustCase{"ReadOnly", 0444, 0555, false, true},
                      TrustCase{"WritableByOurOwnPrivateGroup", 0664, 0775, false, true},
                      TrustCase{"WritableByASharedGroup", 0664, 0755, true, false},
                      TrustCase{"InAFolderASharedGroupCanWrite", 0644, 0775, true, false},
                      TrustCase{"OthersWritable", 0646, 0755, false, false},
                      TrustCase{"InAFolderOthersCanWrite", 0644, 0777, false, false},
                      TrustCase{"OursInAStickyFolder", 0644, 01777, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, AFolderOthersCanWriteHigherUpIsNotTrusted) {
    fs::create_directories(drive / "OPEN" / "DEEP");
    Put(drive / "OPEN" / "DEEP" / "CODE.DLL", "code");
    // Only the grandparent is open to all; DEEP and the file are not. Whoever can write to OPEN
    // can move DEEP away and put another folder in its place, so the rule has to look at more than
    // the file's own folder.
    ASSERT_EQ(::chmod((drive / "OPEN").c_str(), 0777), 0);
    host::UniqueFd fd(::open((drive / "OPEN" / "DEEP" / "CODE.DLL").c_str(), O_RDONLY | O_CLOEXEC));
    auto why = host::WhyUntrusted(fd.Get());
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("OPEN can be written by every user"), std::string::npos) << *why;
}

// A group counts as the owner's private one only by its name: here the owner's primary
// group has no other member and is nobody else's, yet is named otherwise.
TEST_F(HostTest, AGroupNotNamedAfterItsOwnerIsNoPrivateGroup) {
    // WhyNot is empty when the user could be made; otherwise it holds the reason, which becomes
    // the skip message.
    testuser::SecondUser user("klwh");
    if (!user.WhyNot().empty()) GTEST_SKIP() << user.WhyNot();
    const std::string shared = user.Name() + "g";
    if (std::system(("groupadd " + shared + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "this machine refuses groupadd";
    struct Cleanup {
        std::string group;
        ~Cleanup() { std::system(("groupdel " + group + " >/dev/null 2>&1").c_str()); }
    } cleanup{shared};
    // The new group becomes the user's primary group, so the only thing that speaks against its
    // being private is its name, the user's name with a "g" added.
    ASSERT_EQ(
        std::system(("usermod -g " + shared + " " + user.Name() + " >/dev/null 2>&1").c_str()), 0);
    const group* gr = ::getgrnam(shared.c_str());
    ASSERT_TRUE(gr);
    // getgrnam returns a pointer into storage that later lookups may overwrite, so the number is
    // copied out at once.
    const gid_t gid = gr->gr_gid;
    fs::path folder = drive / "LIB";
    fs::create_directory(folder);
    fs::path file = folder / "CODE.DLL";
    Put(file, "code");
    ASSERT_EQ(::chown(file.c_str(), user.Uid(), gid), 0);
    // The file is now the second user's own and writable by that user's primary group, the one bit
    // the rule has to judge here.
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    // The second user needs search permission on temp to reach the file by its path.
    ASSERT_EQ(::chmod(temp.c_str(), 0755), 0);
    // The rule is asked by the file's owner, in a child that becomes that user.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The order is forced: dropping the extra groups and changing the group need root's
        // rights, which setuid gives up for good, so the user changes last.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(user.Uid()) != 0)
            ::_exit(125);
        // An assertion failing in the child would not reach the parent's results, so the child
        // answers by exit status: 125 if it could not become the user, 126 if the open failed, 0
        // for the expected refusal, 1 if the file was trusted or refused for another reason.
        host::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) ::_exit(126);
        auto why = host::WhyUntrusted(fd.Get());
        ::_exit(why && why->find("written by its group") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "trusted as the owner's private group";
}

// A replacement keeps the permission bits of what it replaces, and nothing more.
struct ModeCase {
    const char* name;
    mode_t old, replaced;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ReplacedMode : public HostTest, public ::testing::WithParamInterface<ModeCase> {};

// The 07777 mask takes in the set-id and sticky bits as well as the nine permission bits, so a
// special bit that survived would make the comparison fail.
TEST_P(ReplacedMode, KeepsNoSetIdOrStickyBit) {
    Put(drive / "OLD", "old");
    ASSERT_EQ(::chmod((drive / "OLD").c_str(), GetParam().old), 0);
    ASSERT_TRUE(host::ReplaceFile(driveFd.Get(), "OLD", "new"));
    struct stat info;
    ASSERT_EQ(::stat((drive / "OLD").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, GetParam().replaced);
    EXPECT_EQ(ReadFile(drive / "OLD"), "new");
}

// Each expected mode is the old one with its top octal digit dropped: 04755 becomes 0755 and 07666
// becomes 0666. Since 0666 and 0600 are not the 0644 of a new file, they also show that the bits
// are kept.
INSTANTIATE_TEST_SUITE_P(Cases, ReplacedMode,
                         ::testing::Values(ModeCase{"SetUid", 04755, 0755},
                                           ModeCase{"SetGid", 02750, 0750},
                                           ModeCase{"Sticky", 01644, 0644},
                                           ModeCase{"AllThree", 07666, 0666},
                                           ModeCase{"Private", 0600, 0600}),
                         [](const auto& p) { return std::string(p.param.name); });

// A folder root makes in another user's folder is that user's, as a file made there is.
TEST_F(HostTest, AFolderRootMakesBelongsToTheFolderItIsMadeIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    fs::create_directory(drive / "THEIRS");
    // chown takes plain numbers, so no such account has to exist. User and group differ so that
    // mixing up the two would show.
    ASSERT_EQ(::chown((drive / "THEIRS").c_str(), 12345, 23456), 0);
    host::UniqueFd theirs = host::OpenFolder(driveFd.Get(), "THEIRS");
    ASSERT_TRUE(theirs);
    // Under 077 a plain mkdir with 0755 would give 0700, so the mode checked below has to be set
    // despite the umask.
    mode_t old = ::umask(077);
    const bool made = host::MakeFolder(theirs.Get(), "NEW");
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat info;
    ASSERT_EQ(::lstat((drive / "THEIRS" / "NEW").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 23456u);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// A lock file of ours left open to others is narrowed; one of another owner is used as is.
TEST_F(HostTest, ALockOfOursIsNarrowedAndAnothersIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a lock to another user";
    Put(drive / "OURS.lck", "");
    Put(drive / "THEIRS.lck", "");
    // Both start at 0644, so the only difference between the two locks is the owner: ours must
    // come out as 0600, the other still as 0644.
    ASSERT_EQ(::chmod((drive / "OURS.lck").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((drive / "THEIRS.lck").c_str(), 0644), 0);
    ASSERT_EQ(::chown((drive / "THEIRS.lck").c_str(), 12345, 12345), 0);
    EXPECT_TRUE(host::Lock::Take(driveFd.Get(), "OURS.lck"));
    EXPECT_TRUE(host::Lock::Take(driveFd.Get(), "THEIRS.lck"));
    struct stat info;
    ASSERT_EQ(::stat((drive / "OURS.lck").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((drive / "THEIRS.lck").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, 12345u);
}

// A lock held elsewhere: one line naming it once the wait is long, then the wait ends.
TEST_F(HostTest, ALockHeldElsewhereIsSaidOnceAndGivenUp) {
    Put(drive / "HELD.lck", "");
    host::UniqueFd other(::open((drive / "HELD.lck").c_str(), O_RDONLY | O_CLOEXEC));
    // The lock is held on a separate open file, so it conflicts even within one process. It is
    // only a shared one, yet Take must still fail, which shows that Take asks for an exclusive
    // lock.
    ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
    // The first wait is the time before the message, the second the time before giving up: the
    // line comes after 100 ms and the failure after 600. The setting outlives this call, so the
    // longer waits are set again before the results are checked.
    host::SetLockWaitsForTests(std::chrono::milliseconds(100), std::chrono::milliseconds(600));
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    auto lock = host::Lock::Take(driveFd.Get(), "HELD.lck");
    // Saved at once, because reading the clock and the captured output may change errno.
    const int error = errno;
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = ::testing::internal::GetCapturedStderr();
    host::SetLockWaitsForTests(std::chrono::seconds(2), std::chrono::seconds(30));
    EXPECT_FALSE(lock);
    EXPECT_EQ(error, ENOLCK);
    EXPECT_GE(took, std::chrono::milliseconds(600));
    // All of stderr is compared, so a message repeated during the wait would fail. The line must
    // give the full path although Take was handed only a descriptor and a name.
    EXPECT_EQ(said, std::string(base::ProgramName()) + ": waiting for the lock " +
                        (drive / "HELD.lck").string() + ", which another program holds\n");
    // Let go in time, and the wait ends with the lock.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Closing the only descriptor of that open file drops its flock. The thread works on the
        // variable itself, so the test must leave it alone until the join.
        other.Reset();
    });
    // An EXPECT and not an ASSERT: leaving the test before the join would destroy a running thread
    // object, which ends the whole program.
    EXPECT_TRUE(host::Lock::Take(driveFd.Get(), "HELD.lck"));
    release.join();
}

// Whole-file reads: the size fstat gives, on through short reads, what was added since;
// a cap either refuses or gives the first part and says so.
TEST_F(HostTest, ReadAllReadsTheWholeFileAndKeepsToItsCap) {
    Put(drive / "TEN", "0123456789");
    host::UniqueFd ten = host::OpenRegular(driveFd.Get(), "TEN");
    ASSERT_TRUE(ten);
    EXPECT_EQ(host::ReadAll(ten.Get()), "0123456789");
    // Opened anew before each read, since the read before it moved the offset.
    ten = host::OpenRegular(driveFd.Get(), "TEN");
    // Ten bytes against a cap of 9, with no flag passed: the whole read is refused with EFBIG.
    // Passing a flag, as below, turns the same situation into the first part and larger set to
    // true.
    EXPECT_FALSE(host::ReadAll(ten.Get(), 9));
    EXPECT_EQ(errno, EFBIG);
    ten = host::OpenRegular(driveFd.Get(), "TEN");
    bool larger = false;
    EXPECT_EQ(host::ReadAll(ten.Get(), 4, &larger), "0123");
    EXPECT_TRUE(larger);
    ten = host::OpenRegular(driveFd.Get(), "TEN");
    // A cap equal to the size is not exceeded. larger is still true from the last call, so this
    // also shows that ReadAll writes false to it.
    EXPECT_EQ(host::ReadAll(ten.Get(), 10, &larger), "0123456789");
    EXPECT_FALSE(larger);

    // A pipe has no size and gives its bytes in pieces: all of them are read.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    host::UniqueFd in(ends[0]), out(ends[1]);
    std::thread writer([&] {
        // Three pieces of 5,000 bytes with pauses between them: a reader that stopped at the first
        // short read would come back with less than the 15,000 bytes expected.
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(host::WriteAll(out.Get(), std::string(5000, char('a' + k))));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Closing the write end is what gives the reader its end of file; without it ReadAll would
        // wait for more.
        out.Reset();
    });
    std::optional<std::string> piped = host::ReadAll(in.Get());
    // Joined before the ASSERT below, which could otherwise leave the test with the thread not yet
    // joined and end the program.
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(*piped, std::string(5000, 'a') + std::string(5000, 'b') + std::string(5000, 'c'));
}

// Read from the fstat the open made: bytes added since are read on, or, for an installer,
// refuse the file; a file cut since is what is left of it.
TEST_F(HostTest, ReadAllFromTheOpensStatReadsOnOrRefusesWhatWasAdded) {
    struct Case {
        const char* name;
        std::string added;
        off_t cut;  // the length it is cut to, or -1
        host::Growth growth;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"unchanged, refusing", "", -1, host::Growth::Refuse, "0123456789"},
        {"grown, read on", "ab", -1, host::Growth::ReadOn, "0123456789ab"},
        {"grown, refused", "ab", -1, host::Growth::Refuse, std::nullopt},
        {"cut, refusing", "", 4, host::Growth::Refuse, "0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the ten bytes afresh, since the case before may have added to the file or cut it.
        Put(drive / "TEN", "0123456789");
        struct stat info {};
        // info is filled in by the open, so it says 10 bytes whatever happens to the file
        // afterwards.
        host::UniqueFd ten = host::OpenRegular(driveFd.Get(), "TEN", O_RDONLY, &info);
        ASSERT_TRUE(ten);
        {
            // The inner braces close the stream, so the added bytes are in the file before it is
            // read.
            std::ofstream more(drive / "TEN", std::ios::binary | std::ios::app);
            more << c.added;
        }
        if (c.cut >= 0) {
            ASSERT_EQ(::truncate((drive / "TEN").c_str(), c.cut), 0);
        }
        errno = 0;
        // With 10 bytes on record and 12 in the file, ReadOn gives all 12 and Refuse gives
        // nothing, with EAGAIN. Cut to 4, the file gives "0123" even under Refuse: only growth is
        // refused, not shrinking.
        EXPECT_EQ(host::ReadAll(ten.Get(), info, c.growth), c.read);
        if (!c.read) {
            EXPECT_EQ(errno, EAGAIN);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kSanitized = "the sanitizer build cannot hold a file this large";
#else
constexpr const char* kSanitized = nullptr;
#endif

// Walks lines of the form "Key: number kB" and turns the number into bytes, so 8000000 kB gives
// 8,192,000,000. If the file cannot be read or lacks the key the result is 0, which makes the test
// below skip.
long long MemAvailable() {
    std::ifstream info("/proc/meminfo");
    for (std::string key; info >> key;) {
        long long kb = 0;
        info >> kb;
        if (key == "MemAvailable:") return kb * 1024;
        // Drops the rest of the line, the unit if there is one, so that the next word read is a
        // key again.
        info.ignore(1 << 10, '\n');
    }
    return 0;
}

// One read gives at most 2,147,479,552 bytes: a file over 2 GiB takes several, and every
// byte of it comes in, the last section too.
TEST_F(HostTest, ReadAllReadsAFileOverTwoGibibytesWhole) {
    // 2,147,483,648 + 8,192 = 2,147,491,840 bytes, 12,288 more than one read can give. The cast
    // comes before the shift because 2 << 30 does not fit an int.
    const off_t size = (off_t(2) << 30) + 8192;
    if (kSanitized) GTEST_SKIP() << kSanitized;
    if (MemAvailable() < 3 * size)
        GTEST_SKIP() << "MemAvailable is under three times the file (" << MemAvailable() << ")";
    const std::string head = "[windows]\r\nrun=\r\n", tail = "[last]\r\nkept=1\r\n";
    {
        host::UniqueFd fd(
            ::open((drive / "WIN.INI").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd);
        ASSERT_TRUE(host::WriteAll(fd.Get(), head));
        // Stretches the file with a hole that reads as zeros and needs next to no disk space. It
        // stops 16 bytes short of the full size, leaving room for the tail, which so lies wholly
        // beyond what the first read can reach.
        ASSERT_EQ(::ftruncate(fd.Get(), size - off_t(tail.size())), 0);
        // ftruncate does not move the offset, which still stands just after the head; without this
        // seek the tail would be written there.
        ASSERT_EQ(::lseek(fd.Get(), 0, SEEK_END), size - off_t(tail.size()));
        ASSERT_TRUE(host::WriteAll(fd.Get(), tail));
    }
    host::UniqueFd fd = host::OpenRegular(driveFd.Get(), "WIN.INI");
    ASSERT_TRUE(fd);
    std::optional<std::string> all = host::ReadAll(fd.Get());
    ASSERT_TRUE(all) << std::strerror(errno);
    // The length is checked before the tail is cut out, and it would already show a read that
    // stopped at the single-read limit.
    EXPECT_EQ(all->size(), size_t(size));
    EXPECT_EQ(all->substr(0, head.size()), head);
    EXPECT_EQ(all->substr(all->size() - tail.size()), tail);
}

TEST_F(HostTest, LessUmaskTakesTheUmasksBitsAway) {
    // 027 takes away the group's write bit and everything from others: 0666 & ~027 = 0640. The old
    // umask is back before the check.
    mode_t old = ::umask(027);
    const mode_t made = host::LessUmask(0666);
    ::umask(old);
    EXPECT_EQ(made, 0640u);
}

}  // namespace
