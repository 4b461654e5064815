// The host-file layer: confinement beneath a folder, reads that never block, replacement
// that keeps what it replaces, the sweep, the lock and the trust rule.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;
namespace host = win31::host;

// Binary mode and an explicit length put the bytes down exactly as given, and an existing file is
// cut to the new text. The stream makes no folders, so the parent must exist first.
void Put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// Reads from the descriptor's current offset and stops at end of file or at the first error, as
// both make read return less than 1. The descriptor stays open and stays the caller's.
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
    // The folders come first because Put makes none, and the drive is opened last because it must
    // exist by then. A failed ASSERT here keeps the test body from running with an empty
    // descriptor.
    void SetUp() override {
        drive = temp / "drive";
        outside = temp / "outside";
        fs::create_directories(drive / "SUB");
        fs::create_directories(outside);
        Put(drive / "SUB" / "FILE.TXT", "inside");
        // The text differs from the "inside" of FILE.TXT, so a read or a write that got out of the
        // drive shows in the bytes.
        Put(outside / "SECRET", "outside");
        // O_PATH gives a handle that names the folder without opening it for reading, which is
        // enough as the starting point for opens relative to it.
        driveFd = host::UniqueFd(::open(drive.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(driveFd);
    }
    // Returns false with errno left by mknod, so the caller can skip where the machine refuses.
    // The device number has a meaning just for S_IFCHR; a FIFO passes 0.
    bool MakeNode(const fs::path& p, mode_t kind) {
        return ::mknod(p.c_str(), kind | 0666, kind == S_IFCHR ? makedev(1, 3) : 0) == 0;
    }

    // The order of these members matters: temp is initialised from tempFolder, and members are
    // destroyed in reverse, so driveFd is closed before the folder is removed.
    testdrive::TempFolder tempFolder{"host_tests"};
    fs::path temp = tempFolder.Path(), drive, outside;
    host::UniqueFd driveFd;
};

// Each case is tried through openat2 and through the walk, which must agree.
struct BeneathCase {
    const char* name;
    const char* linkName;  // made in the drive before the open, nullptr for none
    // Stored in the link as it stands; a relative target is resolved from the folder that holds
    // the link, here the drive itself.
    const char* linkTo;
    const char* path;
    int error;  // 0: opens and reads "inside"
};

void PrintTo(const BeneathCase& c, std::ostream* os) { *os << c.name; }

class Beneath : public HostTest, public ::testing::WithParamInterface<BeneathCase> {};

// For RelativeLinkOut the link OUT leads to ../outside/SECRET, a file that exists. An ordinary
// open would succeed, so EXDEV there shows a refusal for leaving the drive and not a failed
// lookup.
TEST_P(Beneath, LinksThatStayInsideWorkAndAllOthersAreRefused) {
    const BeneathCase& c = GetParam();
    // Made once, ahead of the loop, so both ways of opening meet the same link.
    if (c.linkName) {
        ASSERT_EQ(::symlink(c.linkTo, (drive / c.linkName).c_str()), 0);
    }
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        // Cleared in each round so that an error left by the round before can't pass for this
        // one's.
        errno = 0;
        host::UniqueFd fd = walk ? host::OpenBeneathByWalk(driveFd.Get(), c.path, O_RDONLY)
                                 : host::OpenBeneath(driveFd.Get(), c.path, O_RDONLY);
        if (c.error == 0) {
            ASSERT_TRUE(fd) << std::strerror(errno);
            EXPECT_EQ(ReadFd(fd.Get()), "inside");
        } else {
            EXPECT_FALSE(fd);
            // EXDEV is what openat2 reports when a path would leave its starting folder, so the
            // walk has to give the same value and not just fail.
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
    }
}

// A ".." is not refused for itself: SUB/../SUB/FILE.TXT goes up from SUB to the drive and down
// again, while ../outside/SECRET climbs above the start. Missing expects ENOENT, which keeps an
// absent file apart from a refused path.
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

TEST_F(HostTest, APathHandleFollowsALinkInsideAsAReadDoes) {
    ASSERT_EQ(::symlink("SUB/FILE.TXT", (drive / "LINK").c_str()), 0);
    for (bool walk : {false, true}) {
        // Both functions need one signature for this choice to have a type. A call through a
        // pointer gets no default arguments, hence the mode of 0 passed below though nothing is
        // created.
        auto open = walk ? host::OpenBeneathByWalk : host::OpenBeneath;
        host::UniqueFd fd = open(driveFd.Get(), "LINK", O_PATH, 0);
        ASSERT_TRUE(fd) << walk;
        struct stat info;
        ASSERT_EQ(::fstat(fd.Get(), &info), 0);
        // A handle on the link itself would report S_ISLNK, so a regular file here proves the link
        // was followed.
        EXPECT_TRUE(S_ISREG(info.st_mode)) << walk;
    }
}

// Both links dangle at first. A plain open with O_CREAT follows such a link and makes the file it
// names, so refusing existing targets alone would not be enough.
TEST_F(HostTest, AWriteThroughALinkOutCreatesNothingOutside) {
    ASSERT_EQ(::symlink("../outside/NEW", (drive / "NEWLINK").c_str()), 0);
    for (bool walk : {false, true}) {
        auto open = walk ? host::OpenBeneathByWalk : host::OpenBeneath;
        EXPECT_FALSE(open(driveFd.Get(), "NEWLINK", O_WRONLY | O_CREAT, 0644));
        // Checked inside the loop, so a file made outside by the first way is reported in its own
        // round.
        EXPECT_FALSE(fs::exists(outside / "NEW"));
    }
    // The counterpart: creating through a link is allowed as long as the new file lands beneath
    // the drive.
    ASSERT_EQ(::symlink("SUB/MADE", (drive / "INLINK").c_str()), 0);
    host::UniqueFd made = host::OpenBeneathByWalk(driveFd.Get(), "INLINK", O_WRONLY | O_CREAT,
                                                  0644);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::exists(drive / "SUB" / "MADE"));
}

// Anything but a regular file reads as missing, and opening it never blocks.
struct OddCase {
    const char* name;
    // OddTarget takes the same struct and adds S_IFLNK, for which the test makes the link with
    // create_symlink instead of MakeNode.
    mode_t kind;  // S_IFIFO, S_IFDIR, S_IFCHR
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class OddFile : public HostTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddFile, ReadsAsMissingWithoutBlocking) {
    fs::path odd = drive / "ODD";
    // mknod makes no folders, so this kind has its own branch.
    if (GetParam().kind == S_IFDIR) {
        fs::create_directory(odd);
    } else if (!MakeNode(odd, GetParam().kind)) {
        GTEST_SKIP() << "this machine refuses mknod: " << std::strerror(errno);
    }
    // A FIFO opened the blocking way for reading waits for a writer, and for writing waits for a
    // reader. Neither ever comes here, so a blocking open would hang the test instead of failing
    // it.
    for (int access : {O_RDONLY, O_WRONLY, O_RDWR}) {
        errno = 0;
        EXPECT_FALSE(host::OpenRegular(driveFd.Get(), "ODD", access));
        // The kernel's own answers differ, such as EISDIR for a folder opened for writing or ENXIO
        // for a nonblocking write to a FIFO nobody reads. OpenRegular has to turn them into the
        // one error of a missing file.
        EXPECT_EQ(errno, ENOENT);
        // The same rule holds for the overload that takes a whole path instead of a folder's
        // descriptor.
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
    // The open must not block, yet the descriptor handed out must: a caller that got O_NONBLOCK
    // would have to deal with EAGAIN.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(ReadFd(fd.Get()), "inside");
}

TEST_F(HostTest, ReplacementKeepsTheModeAndLeavesNoTemporary) {
    fs::path target = drive / "SUB" / "FILE.TXT";
    // 0640 is not the 0644 a new file gets, so the check below can't pass by way of the default.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    host::UniqueFd sub = host::OpenFolder(driveFd.Get(), "SUB");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(host::ReplaceFile(sub.Get(), "FILE.TXT", "new"));
    EXPECT_EQ(ReadFile(target), "new");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // SetUp left one entry in SUB, and one must remain: a temporary that stayed behind would make
    // it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive / "SUB"), fs::directory_iterator()), 1);
}

TEST_F(HostTest, ANewFileIs0644WhateverTheUmask) {
    // This umask would cut 0644 to 0600 and 0755 to 0700. The results are kept in variables and
    // checked after the old umask is back, since a failing ASSERT returns at once and would leave
    // 077 to later tests.
    mode_t old = ::umask(077);
    bool made = host::ReplaceFile((drive / "NEW.TXT").string(), "x");
    bool folders = host::MakeFolders((drive / "A" / "B").string());
    bool folder = host::MakeFolder(driveFd.Get(), "C");
    ::umask(old);
    ASSERT_TRUE(made && folders && folder);
    struct stat info;
    ASSERT_EQ(::stat((drive / "NEW.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // "A" is the parent that MakeFolders made on the way to "A/B", and it must get the full mode
    // too.
    for (const char* dir : {"A", "A/B", "C"}) {
        ASSERT_EQ(::stat((drive / dir).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << dir;
    }
}

TEST_F(HostTest, AnAbandonedReplacementLeavesTheTargetAsItWas) {
    {
        // The replacement is written to and then leaves scope without being completed, which has
        // to drop the temporary and leave the old bytes in place.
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
        fs::create_symlink(outside / "SECRET", target);
    } else if (GetParam().kind == S_IFDIR) {
        fs::create_directory(target);
    } else if (!MakeNode(target, GetParam().kind)) {
        GTEST_SKIP() << "this machine refuses mknod: " << std::strerror(errno);
    }
    struct stat before, after;
    // lstat looks at the link itself, so for LinkOut the comparison below is between links and not
    // between the files they name.
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    errno = 0;
    EXPECT_FALSE(host::ReplaceFile(target.string(), "png"));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    // Renaming a new file over the target would put another inode under the name, even where the
    // mode came out the same.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
    // SUB and TARGET make 2; a third entry would be a temporary left by the refused replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive), fs::directory_iterator()), 2);
    // Removal refuses odd targets as well, with EPERM where replacement gives EEXIST.
    EXPECT_FALSE(host::RemoveFile(target.string()));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(host::OpenForAppend(target.string()));
    // Read a second time because the append was tried after the first check, and through a
    // followed link it would have opened this file.
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
}

// The transcript's mode is the user's choice: under umask 077 nobody else may read it.
TEST_F(HostTest, AppendingMakesAFileAsTheUmaskSaysAndKeepsWhatItHolds) {
    fs::path log = drive / "LOG";
    // Under this umask the new log must come out 0600, unlike the files of ReplaceFile, which are
    // 0644 whatever the umask says.
    mode_t old = ::umask(077);
    host::UniqueFd first = host::OpenForAppend(log.string());
    ::umask(old);
    ASSERT_TRUE(first);
    ASSERT_TRUE(host::WriteAll(first.Get(), "one\n"));
    // Opened while the first descriptor is still open and after the umask is back: the existing
    // file is neither cut nor given a new mode.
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
    Put(sub / ".FILE.TXT.0000dead.tmp", "dead");
    // The kept names each miss the swept pattern in one place: this one has no eight hex digits in
    // the middle, the next belongs to another target, and the third lacks the leading dot.
    Put(sub / ".FILE.TXT.notours.tmp", "keep");
    Put(sub / ".OTHER.0000dead.tmp", "keep");
    Put(sub / "FILE.TXT.0000dead.tmp", "keep");
    // The name fits the pattern, but it is a link, so the sweep must neither remove it nor follow
    // it.
    fs::create_symlink(outside / "SECRET", sub / ".FILE.TXT.0000beef.tmp");
    Put(sub / ".FILE.TXT.0000a11e.tmp", "alive");
    host::UniqueFd alive(::open((sub / ".FILE.TXT.0000a11e.tmp").c_str(), O_RDONLY | O_CLOEXEC));
    // The lock is what tells a temporary in use from a dead one; its name alone would let it be
    // swept. The flock stays until alive is closed at the end of the test.
    ASSERT_EQ(::flock(alive.Get(), LOCK_EX), 0);
    // The sweep runs in this process; a lock is only another's on another open file.
    host::UniqueFd subFd = host::OpenFolder(driveFd.Get(), "SUB");
    // Three names fit the pattern, dead, beef and a11e. The link and the locked file are passed
    // over, which leaves a count of 1.
    EXPECT_EQ(host::SweepTemporaries(subFd.Get(), "FILE.TXT"), 1);
    EXPECT_FALSE(fs::exists(sub / ".FILE.TXT.0000dead.tmp"));
    for (const char* kept : {".FILE.TXT.notours.tmp", ".OTHER.0000dead.tmp",
                             "FILE.TXT.0000dead.tmp", ".FILE.TXT.0000a11e.tmp"})
        EXPECT_TRUE(fs::exists(sub / kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(sub / ".FILE.TXT.0000beef.tmp"));
    EXPECT_EQ(ReadFile(outside / "SECRET"), "outside");
}

// Writers of one file at once, each sweeping the others' temporaries as it begins: none
// may take a temporary still being written, so every replacement lands.
TEST_F(HostTest, WritersAtOnceNeverSweepEachOthersTemporaries) {
    constexpr int kWriters = 6, kWrites = 300;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child uses no test macros, since a failure recorded in its copy of the process
            // would never reach the parent. It counts failures and reports them through its exit
            // status.
            int failed = 0;
            for (int n = 0; n < kWrites; ++n)
                if (!host::ReplaceFile(driveFd.Get(), "SHARED", "writer " + std::to_string(w)))
                    ++failed;
            // _exit runs no destructors, so the child doesn't remove the temporary folder that its
            // siblings and the parent still use.
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a replacement failed";
    }
    // Which writer comes last is open, so just the 7 characters common to their texts are
    // compared.
    EXPECT_EQ(ReadFile(drive / "SHARED").substr(0, 7), "writer ");
}

TEST_F(HostTest, TheLockNeedsNoWriteAccessAndRefusesALink) {
    // With mode 0444 an ordinary user can open the file for reading alone, which is enough for
    // flock.
    Put(drive / "READONLY.lck", "");
    ASSERT_EQ(::chmod((drive / "READONLY.lck").c_str(), 0444), 0);
    EXPECT_TRUE(host::Lock::Take(driveFd.Get(), "READONLY.lck"));
    auto made = host::Lock::Take(driveFd.Get(), "NEW.lck");
    EXPECT_TRUE(made);
    struct stat info;
    ASSERT_EQ(::stat((drive / "NEW.lck").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);  // nobody else can open it, so nobody else holds it
    // The link dangles, so taking the lock through it would create LOCKED outside the drive.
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

class Trust : public HostTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(Trust, CodeOthersCouldHaveWrittenIsRefused) {
    const TrustCase& c = GetParam();
    fs::path folder = drive / "LIB";
    fs::create_directory(folder);
    fs::path file = folder / "CODE.DLL";
    Put(file, "code");
    // Passing uid_t(-1) to chown leaves the owner as it is, so the group is the one thing foreign
    // about the file and its folder.
    if (c.foreignGroup) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another group";
        ASSERT_EQ(::chown(file.c_str(), uid_t(-1), 65534), 0);
        ASSERT_EQ(::chown(folder.c_str(), uid_t(-1), 65534), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    host::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto why = host::WhyUntrusted(fd.Get());
    EXPECT_EQ(!why, c.trusted) << why.value_or("");
    if (why) {
        // The reason must name the culprit. 0646 & 022 is 02, so OthersWritable expects the file's
        // path; 0644 & 022 is 0, so InAFolderOthersCanWrite expects the folder's.
        EXPECT_NE(why->find(c.fileMode & 022 ? file.string() : folder.string()), std::string::npos)
            << *why;
    }
}

// Mode 0664 appears with both outcomes, as it depends on whose group may write. In a sticky
// folder, 01777, other users can add files but can't rename or delete ours, so that case stays
// trusted.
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

// Whoever can write OPEN can move DEEP aside and put another folder in its place, so checking the
// file and its own folder is not enough.
TEST_F(HostTest, AFolderOthersCanWriteHigherUpIsNotTrusted) {
    fs::create_directories(drive / "OPEN" / "DEEP");
    Put(drive / "OPEN" / "DEEP" / "CODE.DLL", "code");
    ASSERT_EQ(::chmod((drive / "OPEN").c_str(), 0777), 0);
    host::UniqueFd fd(::open((drive / "OPEN" / "DEEP" / "CODE.DLL").c_str(), O_RDONLY | O_CLOEXEC));
    auto why = host::WhyUntrusted(fd.Get());
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("OPEN can be written by every user"), std::string::npos) << *why;
}

}  // namespace
