// Drives and DOS paths: the translation both ways, the drive made on first use, getcwd,
// the Windows and system directories, _lopen and _strlwr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <direct.h>
#include <windows.h>

#include "kernel/kernel.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using testdrive::ReadFile;
namespace kernel = win31::kernel;

// Makes the parent folders first, because an ofstream opens no file in a folder that is not there.
// Binary mode keeps the "\r\n" of INI texts as given. The stream is a temporary, so it is flushed
// and closed at the end of the statement, and the kernel calls that follow see the whole content.
void Touch(const fs::path& p, std::string_view content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A drive C: of its own in a fresh temporary folder; the working directory is put back.
class PathTest : public ::testing::Test {
protected:
    // The working directory is noted before anything else, since tests here move it into the drive
    // or the temporary folder. The root is one level below temp, so a file put in temp itself lies
    // just outside the drive, which the link cases rely on.
    void SetUp() override {
        oldCwd = fs::current_path();
        UseDrive(temp / "drive_c");
    }
    // Leaves the test's folder first: a process whose current directory has been removed gets an
    // error from fs::current_path(), and the next SetUp calls just that. The reset then keeps this
    // test's root from being taken for the next one's.
    void TearDown() override {
        fs::current_path(oldCwd);
        kernel::ResetDrives();
    }
    // The order matters: the variable is set, the kernel's remembered drives are dropped, and then
    // the root is asked for, which makes the folders when they are missing. Asking before the
    // reset could give the root of the drive used before.
    void UseDrive(const fs::path& where) {
        setenv("WIN31_ROOT", where.c_str(), 1);
        kernel::ResetDrives();
        root = kernel::DriveCRoot();
    }
    // An empty name gives the root with no slash after it, so the result can be compared as a
    // string with what DosToHost gives for "C:\". Host("KLW") is the root followed by "/KLW".
    std::string Host(std::string_view rel) const {
        return rel.empty() ? root : root + "/" + std::string(rel);
    }
    // The host path `expected` names on the drive, or none when it is nullptr.
    void ExpectHost(const std::optional<std::string>& host, const char* expected) const {
        // The message dereferences the optional only when the expectation fails, which is when it
        // holds a path, so the unexpected path is printed and an empty optional is never read.
        if (!expected) {
            EXPECT_FALSE(host) << *host;
        } else {
            // A failed ASSERT leaves this helper but not the test that called it. That is enough
            // to keep the next comparison from dereferencing an empty optional.
            ASSERT_TRUE(host);
            EXPECT_EQ(*host, Host(expected));
        }
    }

    // Declared before temp because members are initialised in the order they stand, and temp is
    // taken from this object.
    testdrive::TempDrive drive{"path_tests", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp = drive.Temp(), oldCwd;
    std::string root;
};

TEST_F(PathTest, FirstUseMakesTheDriveWithADefaultWinIni) {
    EXPECT_EQ(root, (temp / "drive_c").string());
    EXPECT_TRUE(fs::is_directory(Host("WINDOWS")));
    EXPECT_TRUE(fs::is_directory(Host("WINDOWS/SYSTEM")));
    const std::string ini = ReadFile(Host("WINDOWS/WIN.INI"));
    for (const char* part :
         {"[windows]\r\n", "\r\nload=", "\r\nrun=", "[Desktop]\r\n", "[intl]\r\n"})
        EXPECT_NE(ini.find(part), std::string::npos) << part;
    // Steps from one line feed to the next and wants a carriage return right before it. The test
    // for lf > 0 comes first, so that a file starting with '\n' fails here instead of reading the
    // byte before the string.
    for (size_t lf = ini.find('\n'); lf != std::string::npos; lf = ini.find('\n', lf + 1))
        ASSERT_TRUE(lf > 0 && ini[lf - 1] == '\r') << "bare LF at " << lf;
    EXPECT_EQ(ini.back(), '\n');
}

TEST_F(PathTest, AnExistingDriveIsUsedAsItIs) {
    fs::path other = temp / "other";
    // The folder and the file are in small letters on purpose. The kernel has to find them
    // whatever their case, add the missing SYSTEM inside that folder, and keep the file's text
    // instead of writing the default one.
    Touch(other / "windows" / "win.ini", "[mine]\r\n");
    UseDrive(other);
    EXPECT_FALSE(fs::exists(other / "WINDOWS" / "WIN.INI"));  // no second folder beside it
    EXPECT_TRUE(fs::is_directory(other / "windows" / "SYSTEM"));
    EXPECT_EQ(ReadFile(other / "windows" / "win.ini"), "[mine]\r\n");
    EXPECT_EQ(kernel::WinIniPath(), (other / "windows" / "win.ini").string());
}

TEST_F(PathTest, WithoutWin31RootTheDriveLivesInTheUsersDataFolder) {
    // The values are copied into strings at once, since a later setenv or unsetenv may change or
    // free what getenv pointed to. Afterwards the two pointers serve only to tell whether a
    // variable was set at all.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    unsetenv("WIN31_ROOT");
    // XDG_DATA_HOME is tried while it is set, then removed so that the choice falls to HOME with
    // ".local/share" below it. Each change needs a reset before the root is asked for again.
    setenv("XDG_DATA_HOME", (temp / "xdg").c_str(), 1);
    kernel::ResetDrives();
    EXPECT_EQ(kernel::DriveCRoot(), (temp / "xdg/win31/drive_c").string());
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (temp / "home").c_str(), 1);
    kernel::ResetDrives();
    EXPECT_EQ(kernel::DriveCRoot(), (temp / "home/.local/share/win31/drive_c").string());
    EXPECT_TRUE(fs::exists(temp / "home/.local/share/win31/drive_c/WINDOWS/WIN.INI"));
    // XDG_DATA_HOME was removed above, so it needs putting back only if it was set before. HOME
    // was given a new value, so it must also be removed again when there was none.
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

// The folders above the default drive are the user's alone, whatever the umask says; the
// drive itself is 0755 as before.
TEST_F(PathTest, TheFoldersAboveTheDefaultDriveArePrivate) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    unsetenv("WIN31_ROOT");
    unsetenv("XDG_DATA_HOME");
    // Home is made beforehand by the test, so the three folders checked below are ones the kernel
    // made itself, on the way down to the drive.
    fs::create_directory(temp / "home");
    setenv("HOME", (temp / "home").c_str(), 1);
    kernel::ResetDrives();
    // With this umask a plain mkdir asking for 0755 would give 0755 & ~077 = 0700. The drive is
    // still expected to be 0755, so its mode cannot be left to the umask. The old umask is put
    // back before any check can end the test early.
    mode_t old = ::umask(077);
    const std::string made = kernel::DriveCRoot();
    ::umask(old);
    EXPECT_EQ(made, (temp / "home/.local/share/win31/drive_c").string());
    for (const char* folder : {".local", ".local/share", ".local/share/win31"}) {
        struct stat info;
        ASSERT_EQ(::stat((temp / "home" / folder).c_str(), &info), 0) << folder;
        // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
        // setgid and sticky bits, so one of those set by mistake would fail the comparison too.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    struct stat info;
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

// A test name made of the case's text: letters and digits kept, the rest as '_'.
std::string NameOf(std::string_view text) {
    // GoogleTest takes no empty parameter name. Names must also differ within a suite: "C:\a|b"
    // and "C:\a;b" would both become C__a_b, so two cases may not differ in punctuation alone.
    if (text.empty()) return "Empty";
    std::string name;
    // The cast is needed because isalnum is undefined for a negative char other than EOF, and
    // bytes above 0x7F are negative where char is signed.
    for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

struct PathCase {
    const char* dos;
    const char* host;  // relative to the drive's root; nullptr: refused
};

// GoogleTest finds this by argument lookup and uses it for the parameter in a failure; without it
// the struct would be shown as raw bytes. The quotes make the empty path visible.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.dos << '"'; }

class DosPaths : public PathTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DosPaths, TranslateToTheHost) {
    // The names have a fixed mixed case on the host so the cases can tell a found name from a new
    // one. "C:\KLW\SUB\..\.\.\words.dat" enters Sub, goes back up, stays twice and ends at
    // KLW/words.dat.
    fs::create_directories(Host("KLW/Sub"));
    Touch(Host("KLW/words.dat"));
    Touch(Host("KLW/con.txt"));  // a host name no DOS path can reach
    const PathCase& c = GetParam();
    ExpectHost(kernel::DosToHost(c.dos), c.host);
}

// An existing name comes back in the host's spelling and a new one in the caller's:
// "C:\windows\win.ini" gives WINDOWS/WIN.INI. Doubled backslashes count as one and a trailing one
// is dropped. COM10 and LPT0 are ordinary names while COM1 and lpt9 are devices, so a check on the
// first three letters alone would refuse too much. A device name is refused as a folder in the
// middle of the path as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosPaths,
    ::testing::Values(
        PathCase{"C:\\", ""}, PathCase{"c:/", ""},
        PathCase{"C:\\\\words.dat", "words.dat"},  // a root's "C:\" and "\words.dat"
        PathCase{"C:\\KLW\\\\WORDS.DAT", "KLW/words.dat"}, PathCase{"c:\\klw\\", "KLW"},
        PathCase{"C:\\windows\\win.ini", "WINDOWS/WIN.INI"},
        PathCase{"C:\\KLW\\NewFile.Txt", "KLW/NewFile.Txt"},  // a new name keeps its case
        PathCase{"C:\\NEWDIR\\Sub\\X.INI", "NEWDIR/Sub/X.INI"}, PathCase{"C:\\..", ""},
        PathCase{"C:\\..\\..\\KLW\\words.dat", "KLW/words.dat"},  // .. stops at the root
        PathCase{"C:\\KLW\\SUB\\..\\.\\.\\words.dat", "KLW/words.dat"},
        PathCase{"C:\\KLW\\COM10", "KLW/COM10"}, PathCase{"C:\\KLW\\LPT0.TXT", "KLW/LPT0.TXT"},
        PathCase{"D:\\KLW", nullptr},                              // no such drive
        PathCase{"1:\\KLW", nullptr}, PathCase{"C:KLW", nullptr},  // relative to a drive
        PathCase{"KLW\\words.dat", nullptr}, PathCase{"\\KLW", nullptr}, PathCase{"", nullptr},
        PathCase{"C:", nullptr}, PathCase{"C:\\KLW\\wor ds.dat", nullptr},
        PathCase{"C:\\KLW\\*.dat", nullptr}, PathCase{"C:\\KLW\\a|b", nullptr},
        PathCase{"C:\\KLW\\...", nullptr}, PathCase{"C:\\NUL", nullptr},
        PathCase{"C:\\KLW\\con.txt", nullptr},  // devices, whatever the extension
        PathCase{"C:\\AUX\\words.dat", nullptr}, PathCase{"C:\\KLW\\prn", nullptr},
        PathCase{"C:\\COM1", nullptr}, PathCase{"C:\\lpt9.dat", nullptr},
        PathCase{"C:\\CLOCK$", nullptr}),
    [](const auto& p) { return NameOf(p.param.dos); });

TEST_F(PathTest, DriveZIsTheHostRoot) {
    EXPECT_EQ(kernel::DosToHost("Z:\\"), std::optional<std::string>("/"));
    fs::create_directories(temp / "Mixed");
    // The temporary folder is above drive C:, so its DOS form has to be on Z:. The optional is
    // dereferenced unchecked, so the folder's own path must consist of names DOS can hold.
    std::string dosTemp = *kernel::HostToDos(temp.string());
    EXPECT_EQ(dosTemp.substr(0, 3), "Z:\\");
    // Asking for "MIXED" and getting "Mixed" shows that names on Z: are matched without regard to
    // case too.
    EXPECT_EQ(kernel::DosToHost(dosTemp + "\\MIXED"), (temp / "Mixed").string());
}

struct LinkCase {
    const char* name;
    const char* target;  // as the link holds it
    const char* dos;
    const char* host;  // relative to the drive's root; nullptr: refused
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public PathTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Links, NeverLeadOutOfTheDrive) {
    fs::create_directories(Host("KLW"));
    Touch(Host("KLW/words.dat"));
    // This file lies beside the drive's folder, which is where the links UP and KLW/BACK lead:
    // ".." from the root, and "../.." from KLW.
    Touch(temp / "secret.txt");
    const LinkCase& c = GetParam();
    std::string target = c.target;
    // The cases are written down before the temporary folder is known, so a leading '@' stands for
    // it: "@secret.txt" becomes the absolute path of secret.txt in temp. Targets without it go
    // into the link unchanged.
    if (target.starts_with("@")) target = (temp / target.substr(1)).string();
    // A symbolic link can be made to a target that does not exist or to itself, which is what the
    // DANGLING and LOOP cases need.
    fs::create_symlink(target, Host(c.name));
    ExpectHost(kernel::DosToHost(c.dos), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Links,
    ::testing::Values(
        LinkCase{"OUT", "/", "C:\\OUT\\etc", nullptr},
        LinkCase{"UP", "..", "C:\\UP\\secret.txt", nullptr},
        LinkCase{"KLW/BACK", "../..", "C:\\KLW\\BACK\\secret.txt", nullptr},
        LinkCase{"FILE", "@secret.txt", "C:\\FILE", nullptr},       // the last component too
        LinkCase{"DANGLING", "@nowhere", "C:\\DANGLING", nullptr},  // could be made later
        LinkCase{"LOOP", "LOOP", "C:\\LOOP\\x", nullptr},
        // One that stays inside is kept in the path, for the host layer to follow.
        LinkCase{"INSIDE", "KLW", "C:\\inside\\WORDS.DAT", "INSIDE/words.dat"},
        LinkCase{"WORDS", "KLW/words.dat", "C:\\WORDS", "WORDS"},
        LinkCase{"ABSOLUTE", "@drive_c/KLW", "C:\\ABSOLUTE\\words.dat", nullptr}),
    [](const auto& p) { return NameOf(p.param.name); });

// A name with a blank has no DOS form, so "Klw/Sub Dir" gives nothing rather than a shortened
// name. The root keeps its backslash, "C:\", while a folder below it has none at the end.
TEST_F(PathTest, HostToDosKeepsTheHostsCaseAndRefusesNamesDosCannotHold) {
    fs::create_directories(Host("Klw/Sub Dir"));
    EXPECT_EQ(kernel::HostToDos(root), std::optional<std::string>("C:\\"));
    EXPECT_EQ(kernel::HostToDos(Host("Klw")), std::optional<std::string>("C:\\Klw"));
    EXPECT_EQ(kernel::HostToDos(Host("Klw/Sub Dir")), std::nullopt);
    EXPECT_EQ(kernel::HostToDos("/"), std::optional<std::string>("Z:\\"));
}

// A host path spelled through one of the drive's links that leads out has no C: form: it
// is given where the link leads, or none when the host cannot say.
TEST_F(PathTest, HostToDosOfAPathThroughALinkOutNamesWhereItLeads) {
    fs::create_directory_symlink("..", Host("UP"));
    // The link ".." in the root leads to the root's parent, so the DOS form of that parent, asked
    // for directly, is what the path through the link must also give.
    const std::optional<std::string> parent = kernel::HostToDos(
        fs::path(root).parent_path().string());
    ASSERT_TRUE(parent);
    EXPECT_EQ(kernel::HostToDos(Host("UP")), parent);
    EXPECT_EQ(kernel::HostToDos(Host("UP/missing/file")), std::nullopt);
    EXPECT_EQ(kernel::HostToDos(Host("KLW/not yet")), std::nullopt);  // a blank: no DOS name
    // A file not made yet still has a DOS form when its folder is on the drive and its name is one
    // DOS can hold. Existence is not the condition here.
    EXPECT_EQ(kernel::HostToDos(Host("NEW.TXT")), std::optional<std::string>("C:\\NEW.TXT"));
}

struct CwdCase {
    const char* dir;  // relative to the drive's root, or starting "/" for the temp folder
    int size;
    const char* expected;  // nullptr: fails
    int error;
};

void PrintTo(const CwdCase& c, std::ostream* os) { *os << '"' << c.dir << "\" in " << c.size; }

class Getcwd : public PathTest, public ::testing::WithParamInterface<CwdCase> {};

TEST_P(Getcwd, GivesTheDosFormOfTheCurrentDirectory) {
    const CwdCase& c = GetParam();
    std::string dir = c.dir;
    // The leading slash is cut off before joining, because an absolute right-hand side would
    // replace temp altogether: temp / "/elsewhere" is just "/elsewhere".
    fs::path host = dir.starts_with("/") ? temp / dir.substr(1) : fs::path(Host(dir));
    fs::create_directories(host);
    fs::current_path(host);
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    // A successful call need not clear errno, so it is set to 0 first and an older error cannot
    // pass for the one expected.
    errno = 0;
    char* result = getcwd(buffer, c.size);
    if (!c.expected) {
        EXPECT_EQ(result, nullptr) << buffer;
        EXPECT_EQ(errno, c.error);
        return;
    }
    ASSERT_EQ(result, buffer) << std::strerror(errno);
    std::string expected = c.expected;
    // Where the temporary folder lies is known only at run time. For "Z:\elsewhere" the first two
    // characters are dropped and the DOS form of temp is put before "\elsewhere".
    if (expected.starts_with("Z:"))
        expected = *kernel::HostToDos(temp.string()) + expected.substr(2);
    EXPECT_EQ(std::string(buffer), expected);
}

// The size counts the ending NUL. "C:\KLW\Sub" has 10 characters, so 11 is enough and 10 gives
// ERANGE; the root "C:\" needs 4. A folder whose name DOS cannot hold, with a blank or a
// semicolon, gives ENOENT whatever the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, Getcwd,
    ::testing::Values(
        CwdCase{"", 80, "C:\\", 0}, CwdCase{"", 4, "C:\\", 0}, CwdCase{"", 3, nullptr, ERANGE},
        CwdCase{"Klw", 80, "C:\\Klw", 0}, CwdCase{"KLW/Sub", 80, "C:\\KLW\\Sub", 0},
        CwdCase{"KLW/Sub", 11, "C:\\KLW\\Sub", 0}, CwdCase{"KLW/Sub", 10, nullptr, ERANGE},
        // 66 characters fit, 67 never do, however large the buffer.
        CwdCase{"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGG/HHH", 80,
                "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGG\\HHH", 0},
        CwdCase{"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGG/HHHH", 80, nullptr,
                ERANGE},
        CwdCase{"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGG/HHHH", 300, nullptr,
                ERANGE},
        CwdCase{"My Documents", 80, nullptr, ENOENT}, CwdCase{"KLW/a;b", 80, nullptr, ENOENT},
        CwdCase{"/elsewhere", 80, "Z:\\elsewhere", 0}),
    [](const auto& p) {
        // The size is part of the name because the same folder is tried with several sizes. The
        // root at size 4 becomes Root_In4, and KLW/Sub at size 11 becomes KLW_Sub_In11.
        return (*p.param.dir ? NameOf(p.param.dir) : std::string("Root")) + "_In" +
               std::to_string(p.param.size);
    });

TEST_F(PathTest, WindowsAndSystemDirectoriesAreCutToTheBuffer) {
    char buffer[80];
    // On success the result is the length without the NUL: 10 for "C:\WINDOWS", 17 for the system
    // directory. The latter therefore needs 18 bytes, the smallest buffer that takes it whole.
    EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectory(buffer, sizeof buffer), 17);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(GetSystemDirectory(buffer, 18), 17);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
    // Too small: cut and terminated, and the size it needed is returned.
    EXPECT_EQ(GetSystemDirectory(buffer, 17), 18);
    // A buffer of 17 holds 16 characters and the NUL, so the last letter is lost. The returned 18
    // is larger than the size passed in, which is how a caller tells a cut path from a whole one.
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTE");
    EXPECT_EQ(GetWindowsDirectory(buffer, 4), 11);
    EXPECT_STREQ(buffer, "C:\\");
}

TEST_F(PathTest, LopenOpensDosPathsInTheModeAsked) {
    Touch(Host("KLW/words.dat"), "abc");
    HFILE hf = _lopen("c:\\klw\\WORDS.DAT", OF_READ);
    ASSERT_NE(hf, HFILE_ERROR);
    // Handles 0 to 4 are the standard ones of a DOS program, so a file opened by _lopen must not
    // be given one of them.
    EXPECT_GE(hf, 5);
    EXPECT_EQ(_lclose(hf), 0);
    EXPECT_EQ(_lclose(hf), HFILE_ERROR);  // closed already

    hf = _lopen("C:\\KLW\\WORDS.DAT", OF_WRITE);
    ASSERT_NE(hf, HFILE_ERROR);
    EXPECT_EQ(_lclose(hf), 0);
    EXPECT_EQ(ReadFile(Host("KLW/words.dat")), "abc");  // opening for writing truncates nothing
    hf = _lopen("C:\\KLW\\WORDS.DAT", OF_READWRITE);
    EXPECT_NE(hf, HFILE_ERROR);
    _lclose(hf);

    fs::current_path(Host("KLW"));
    hf = _lopen("words.dat", OF_READ);  // relative to the current directory
    EXPECT_NE(hf, HFILE_ERROR);
    _lclose(hf);

    // In turn: no such file, a folder, no such drive, a device and an empty name. Each gives
    // HFILE_ERROR rather than a handle.
    for (const char* refused : {"C:\\KLW\\missing.dat", "C:\\KLW", "D:\\x", "C:\\NUL", ""})
        EXPECT_EQ(_lopen(refused, OF_READ), HFILE_ERROR) << refused;
    EXPECT_EQ(_lopen(nullptr, OF_READ), HFILE_ERROR);
    // OF_READ, OF_WRITE and OF_READWRITE are 0, 1 and 2, so 3 is the first access mode without a
    // meaning.
    EXPECT_EQ(_lopen("C:\\KLW\\WORDS.DAT", 3), HFILE_ERROR);
    EXPECT_EQ(_lclose(0), HFILE_ERROR);
    EXPECT_EQ(_lclose(-1), HFILE_ERROR);
}

// A link on the drive to a file on the drive: through a relative one _lopen reads and
// writes the file it leads to; an absolute one is refused in every mode, in either case.
TEST_F(PathTest, LopenFollowsOnlyARelativeLink) {
    Touch(Host("KLW/real.dat"), "abc");
    fs::create_symlink("real.dat", Host("KLW/rel.dat"));
    // The target is on the drive but written as an absolute path, and that alone is the reason it
    // is refused.
    fs::create_symlink(Host("KLW/real.dat"), Host("KLW/abs.dat"));
    for (int mode : {OF_READ, OF_WRITE, OF_READWRITE}) {
        // Asked for in the host's spelling and in the other one, so that a name that matches at
        // once and one that has to be searched for are judged alike.
        for (const char* name : {"C:\\KLW\\rel.dat", "C:\\KLW\\REL.DAT"}) {
            HFILE hf = _lopen(name, mode);
            EXPECT_NE(hf, HFILE_ERROR) << name << " " << mode;
            _lclose(hf);
        }
        for (const char* name : {"C:\\KLW\\abs.dat", "C:\\KLW\\ABS.DAT"})
            EXPECT_EQ(_lopen(name, mode), HFILE_ERROR) << name << " " << mode;
    }
    EXPECT_TRUE(fs::is_symlink(Host("KLW/rel.dat")));
    EXPECT_EQ(ReadFile(Host("KLW/real.dat")), "abc");
}

TEST_F(PathTest, LopenHandlesAreSmallAndDistinct) {
    Touch(Host("f.dat"));
    std::vector<HFILE> handles;
    // The handles are all kept open together; a handle closed in between could be given out again,
    // and the check for distinct ones would mean nothing.
    for (int n = 0; n < 50; ++n) handles.push_back(_lopen("C:\\F.DAT", OF_READ));
    // Sorting puts equal handles side by side, so adjacent_find reaching the end proves that there
    // are no two alike, and front and back are the smallest and the largest.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_GE(handles.front(), 5);
    // Fifty handles counted from 5 would end at 54. The 16 more leave room for gaps, so the
    // largest allowed is 70.
    EXPECT_LT(handles.back(), 5 + 50 + 16);
    for (HFILE hf : handles) EXPECT_EQ(_lclose(hf), 0);
}

TEST_F(PathTest, StrlwrChangesOnlyCapitalLetters) {
    // '@' and '[' are the characters just before 'A' and just after 'Z', so a range one too wide
    // would change them. The last three bytes are accented capitals in the Windows code page and
    // have to stay as they are.
    char text[] = "C:\\KLW\\Klw.EXE @[Z]^ \xC0\xC9\xDE";
    EXPECT_EQ(_strlwr(text), text);
    EXPECT_STREQ(text, "c:\\klw\\klw.exe @[z]^ \xC0\xC9\xDE");
    EXPECT_EQ(_strlwr(nullptr), nullptr);
}

}  // namespace

namespace {

// The kernel's own lines on stderr during the first use of a drive.
std::string FirstUseSays(const fs::path& where) {
    setenv("WIN31_ROOT", where.c_str(), 1);
    kernel::ResetDrives();
    ::testing::internal::CaptureStderr();
    kernel::DriveCRoot();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(PathTest, ARelativeRootIsMadeAbsoluteOnceForEveryProgramStartedLater) {
    fs::current_path(temp);
    setenv("WIN31_ROOT", "rel/drive_c", 1);
    kernel::ResetDrives();
    const std::string made = kernel::DriveCRoot();
    EXPECT_EQ(made, (temp / "rel" / "drive_c").string());
    // The variable itself is rewritten too, since a program started later inherits the environment
    // and not what this process remembers.
    EXPECT_STREQ(std::getenv("WIN31_ROOT"), made.c_str());
    // A program started from inside the drive finds the same one, not a second within it.
    fs::current_path(made);
    // Were the value still "rel/drive_c", this second look from inside the drive would end at
    // rel/drive_c/rel/drive_c. The last check makes sure no such folder came about.
    kernel::ResetDrives();
    EXPECT_EQ(kernel::DriveCRoot(), made);
    EXPECT_FALSE(fs::exists(fs::path(made) / "rel"));
}

TEST_F(PathTest, TheDriveIsMade0755And0644WhateverTheUmask) {
    // This umask alone would give folders 0775 and files 0664, writable by the group. The expected
    // 0755 and 0644 are stricter, so they have to come from the kernel.
    mode_t old = ::umask(002);
    UseDrive(temp / "fresh" / "drive_c");
    ::umask(old);
    struct stat info;
    for (const char* rel : {"", "WINDOWS", "WINDOWS/SYSTEM"}) {
        ASSERT_EQ(::stat(Host(rel).c_str(), &info), 0) << rel;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << rel;
    }
    ASSERT_EQ(::stat(Host("WINDOWS/WIN.INI").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(PathTest, ADriveThatCannotBeMadeIsSaidWithAHintAtTheSetting) {
    // A plain file stands where a folder is needed, so making the drive below it fails with "Not a
    // directory", for root as well as for others.
    std::ofstream(temp / "afile") << "x";
    const std::string said = FirstUseSays(temp / "afile" / "drive_c");
    EXPECT_NE(said.find("cannot make the drive folder " + (temp / "afile" / "drive_c").string() +
                        " (Not a directory)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("WIN31_ROOT"), std::string::npos) << said;
    char buffer[8];
    EXPECT_EQ(GetProfileString("KLW", "used", "d", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "d");
    // The run goes on with what it writes.
    ::testing::internal::CaptureStderr();
    // FALSE says that nothing reached the disk, yet the value is kept in memory, so the
    // GetProfileInt below gives 5 and not its default 0.
    EXPECT_FALSE(WriteProfileString("KLW", "used", "5"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetProfileInt("KLW", "used", 0), 5);
}

// Another user's drive is read-only to us: said once, and the program still reads it.
TEST_F(PathTest, AReadOnlyDriveIsSaidAndStillRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    ::chmod(temp.c_str(), 0755);
    std::ofstream(Host("WINDOWS/WIN.INI"), std::ios::trunc) << "[KLW]\r\nused=4\r\n";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 2);
        // The group goes first: once setuid has given up root, the process may no longer change
        // its group. Status 3 tells this failure from a wrong result, which is 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        // Reset after the change of user, so that the child looks at the drive anew and judges
        // what it may write as that user, not as root.
        kernel::ResetDrives();
        kernel::DriveCRoot();
        const bool reads = GetProfileInt("KLW", "used", 0) == 4;
        const bool refused = !WriteProfileString("KLW", "used", "5");
        // The second read has to come after the refused write: 4 is the value on disk, 5 the one
        // kept in memory. _exit ends the child without running the exit handlers it shares with
        // the test program.
        _exit(reads && refused && GetProfileInt("KLW", "used", 0) == 5 ? 0 : 1);
    }
    ::close(out[1]);
    std::string said;
    char chunk[512];
    // Read to the end before waiting for the child, which could otherwise block on a full pipe.
    // The end comes only because the parent closed its own writing side above; while that stayed
    // open, read would never return 0.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) said.append(chunk, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("the drive folder " + root +
                        " is read-only; the program runs, but nothing can be saved"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot save C:\\WINDOWS\\WIN.INI (Permission denied)"), std::string::npos)
        << said;
}
