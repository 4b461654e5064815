// klw.exe against files that are not what they seem: FIFOs, folders, device nodes and links
// out of the drive under the names it opens, libraries another user could have written, a
// lock left by root, and screenshots aimed at what is not a file.  Every start must reach
// its dialog or a box, end on one SIGTERM, and change nothing outside its drive.
#include <elf.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "klw_fixture.h"
#include "second_user.h"

namespace {

namespace fs = std::filesystem;
using klwtest::Click;
using klwtest::KlwTest;
using testworld::ReadFile;
using testworld::RunResult;

// A folder beside the drive; a snapshot of it says whether anything there changed.
class Outside {
public:
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> seen;
        for (auto& entry : fs::recursive_directory_iterator(root)) {
            struct stat info;
            ::lstat(entry.path().c_str(), &info);
            std::string state = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) +
                                ":";
            if (S_ISREG(info.st_mode)) state += ReadFile(entry.path());
            seen[entry.path().string()] = state;
        }
        return seen;
    }

private:
    testdrive::TempFolder folder_{"klwoutside"};

public:
    const fs::path root = folder_.Path();
};

enum class Kind { Fifo, Folder, DeviceNode, LinkOut };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Fifo: return "Fifo";
    case Kind::Folder: return "Folder";
    case Kind::DeviceNode: return "DeviceNode";
    case Kind::LinkOut: return "LinkOut";
    }
    return "?";
}

// Puts something other than a regular file at `where`; false where the machine refuses.
bool Plant(Kind kind, const fs::path& where, const fs::path& outsideFile) {
    std::error_code ec;
    fs::remove_all(where, ec);
    switch (kind) {
    case Kind::Fifo: return ::mkfifo(where.c_str(), 0644) == 0;
    case Kind::Folder: return fs::create_directory(where, ec);
    case Kind::DeviceNode: return ::mknod(where.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Kind::LinkOut:
        testworld::WriteFile(outsideFile, "[French]\r\n2=outside\r\n");
        return ::symlink(outsideFile.c_str(), where.c_str()) == 0;
    }
    return false;
}

// A run fed through a FIFO, so that the test decides when its commands run out.
class LiveRun {
public:
    LiveRun(const testworld::DriveWorld& world, testworld::DriveWorld::Options options = {})
        : world_(world) {
        fifo_ = world.root / ("live-script-" + std::to_string(::getpid()));
        ::mkfifo(fifo_.c_str(), 0600);
        writer_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);  // never waits for a reader
        options.scriptPath = fifo_.string();
        run_ = world.Start(KLW_EXE, "", options);
    }
    ~LiveRun() {
        if (writer_ >= 0) ::close(writer_);
    }
    void Send(std::string_view commands) {
        (void)!::write(writer_, commands.data(), commands.size());
    }
    // True once the transcript holds an event of this kind; a hang is caught after 10 s.
    bool Reaches(std::string_view kind) {
        const std::string needle = "\"event\":\"" + std::string(kind) + "\"";
        for (int tick = 0; tick < 1000; ++tick) {
            if (ReadFile(run_.transcriptFile).find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // One SIGTERM, then what it said; "timed out" among the errors when it did not end.
    RunResult Terminate() {
        ::kill(run_.pid, SIGTERM);
        return world_.Wait(run_, 10);
    }

private:
    const testworld::DriveWorld& world_;
    fs::path fifo_;
    int writer_ = -1;
    testworld::DriveWorld::Running run_;
};

struct OddFile {
    const char* name;
    const char* path;    // on the drive
    std::string script;  // what brings the program to open it
};

void PrintTo(const OddFile& f, std::ostream* os) { *os << f.name; }
void PrintTo(Kind k, std::ostream* os) { *os << KindName(k); }

const OddFile kOddFiles[] = {
    {"WinIni", "WINDOWS/WIN.INI", "dump\n"},
    {"WordFile", "KLW/words.dat", "dump\n"},
    {"LibraryToInstall", "KLW/ctl3dv2.dll", "dump\n"},
    {"InstalledLibrary", "WINDOWS/SYSTEM/ctl3dv2.dll", "dump\n"},
    {"HelpFile", "KLW/klw.hlp", Click(IDC_ABOUT) + "dump\n"},
};

class OddFiles : public KlwTest, public ::testing::WithParamInterface<std::tuple<OddFile, Kind>> {};

TEST_P(OddFiles, StartEndOnOneSigtermAndLeaveTheOutsideAlone) {
    const auto& [file, kind] = GetParam();
    Outside outside;
    fs::path where = world.Path(file.path);
    if (!Plant(kind, where, outside.root / "target"))
        GTEST_SKIP() << "this machine refuses to make a " << KindName(kind) << ": "
                     << std::strerror(errno);
    struct stat before, after;
    ASSERT_EQ(::lstat(where.c_str(), &before), 0);
    const auto snapshot = outside.Snapshot();

    LiveRun run(world);
    run.Send(file.script);
    const bool reached = run.Reaches("dump");
    RunResult r = run.Terminate();
    EXPECT_TRUE(reached) << r.transcript << r.errors;
    EXPECT_EQ(r.errors.find("timed out"), std::string::npos) << "one SIGTERM did not end it";
    EXPECT_EQ(outside.Snapshot(), snapshot);
    ASSERT_EQ(::lstat(where.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "replaced";
}

INSTANTIATE_TEST_SUITE_P(Cases, OddFiles,
                         ::testing::Combine(::testing::ValuesIn(kOddFiles),
                                            ::testing::Values(Kind::Fifo, Kind::Folder,
                                                              Kind::DeviceNode, Kind::LinkOut)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    KindName(std::get<1>(p.param));
                         });

// With C:\WINDOWS a link out, nothing is read or written there, not even a lock; the
// program runs on and says its settings cannot be saved.
TEST_F(KlwTest, AWindowsFolderLinkedOutIsNeitherReadNorWritten) {
    Outside outside;
    fs::create_directories(outside.root / "WINDOWS" / "SYSTEM");
    testworld::WriteFile(outside.root / "WINDOWS" / "WIN.INI",
                         "[windows]\r\nrun=OUT.EXE\r\n[KLW]\r\nused=40\r\n");
    fs::copy_file(CTL3D_DLL, outside.root / "WINDOWS" / "SYSTEM" / "ctl3dv2.dll");
    fs::remove_all(world.Path("WINDOWS"));
    fs::create_directory_symlink(outside.root / "WINDOWS", world.Path("WINDOWS"));
    const auto snapshot = outside.Snapshot();

    LiveRun run(world);
    // The library there is out of reach too: its two warnings come first.
    run.Send("key Enter\nkey Enter\ndump\n");
    const bool reached = run.Reaches("dump");
    RunResult r = run.Terminate();
    EXPECT_TRUE(reached) << r.transcript << r.errors;
    EXPECT_EQ(r.errors.find("timed out"), std::string::npos);
    EXPECT_EQ(outside.Snapshot(), snapshot);
    EXPECT_NE(r.errors.find("cannot save C:\\WINDOWS\\WIN.INI (it leads out of the drive)"),
              std::string::npos)
        << r.errors;
}

// The old fixed names of the platform's lock and temporaries, and names in the pattern of
// today's, each a link to a file outside: none is written through.
TEST_F(KlwTest, LinksPlantedAtTemporaryNamesAreNeverWrittenThrough) {
    Outside outside;
    testworld::WriteFile(outside.root / "victim", "keep me");
    const char* names[] = {
        "WINDOWS/WIN.INI.lck", "WINDOWS/WIN.INI.tmp.1", "WINDOWS/.WIN.INI.00000000.tmp",
        "WINDOWS/SYSTEM/.ctl3dv2.dll.00000000.tmp", "WINDOWS/SYSTEM/ctl3dv2.dll.XXXXXX"};
    for (const char* name : names) fs::create_symlink(outside.root / "victim", world.Path(name));
    fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    world.Write("KLW/ctl3dv2.dll", ReadFile(CTL3D_DLL));
    const auto snapshot = outside.Snapshot();
    RunResult r = Run("dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(outside.Snapshot(), snapshot);
    EXPECT_EQ(ReadFile(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll")), ReadFile(CTL3D_DLL));
    for (const char* name : names) EXPECT_TRUE(fs::is_symlink(world.Path(name))) << name;
}

// A first start where every user has their own group: the umask leaves group write on
// what the installation made, and the drive the program makes is 0755 whatever the umask.
TEST_F(KlwTest, FirstStartUnderUmask002HasTheThreeDLook) {
    fs::remove_all(world.Path("WINDOWS"));
    fs::remove(world.Path("KLW/ctl3dv2.dll"));
    world.Write("KLW/ctl3dv2.dll", ReadFile(CTL3D_DLL));
    for (const char* path : {"", "KLW"}) ::chmod(world.Path(path).c_str(), 0775);
    ::chmod(world.Path("KLW/ctl3dv2.dll").c_str(), 0664);
    testworld::DriveWorld::Options o;
    o.umask = 002;
    RunResult r = Run("dump\n" + Click(IDC_EXIT), o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.Of("dump").size(), 1u) << r.transcript;
    EXPECT_EQ((*r.Of("dump")[0])["windows"][0]["look"].s, "3d") << r.errors;
    struct stat info;
    for (const char* path : {"WINDOWS", "WINDOWS/SYSTEM"}) {
        ASSERT_EQ(::stat(world.Path(path).c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << path;
    }
    ASSERT_EQ(::stat(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Where the screenshot is aimed at a FIFO or a device node (made in a scratch folder),
// nothing is written and the script is told why.
class ScreenshotTarget : public KlwTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ScreenshotTarget, ThatIsNoRegularFileIsAnError) {
    Outside scratch;
    fs::path target = scratch.root / "shot.png";
    if (!Plant(GetParam(), target, scratch.root / "elsewhere.png"))
        GTEST_SKIP() << "this machine refuses to make a " << KindName(GetParam()) << ": "
                     << std::strerror(errno);
    const auto snapshot = scratch.Snapshot();
    RunResult r = Run("screenshot " + target.string() + "\n" + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    auto errors = r.Of("error");
    ASSERT_EQ(errors.size(), 1u) << r.transcript;
    EXPECT_NE((*errors[0])["reason"].s.find("not a regular file"), std::string::npos)
        << r.transcript;
    EXPECT_EQ(scratch.Snapshot(), snapshot);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotTarget,
                         ::testing::Values(Kind::Fifo, Kind::DeviceNode, Kind::LinkOut),
                         [](const auto& p) { return std::string(KindName(p.param)); });

// A second user, made for these tests and removed after, plants libraries and owns drives.
class SecondUser : public KlwTest {
protected:
    static void SetUpTestSuite() { user_ = std::make_unique<testuser::SecondUser>("klwh"); }
    static void TearDownTestSuite() { user_.reset(); }
    void SetUp() override {
        if (!user_->WhyNot().empty()) GTEST_SKIP() << user_->WhyNot();
        uid_ = user_->Uid();
        gid_ = user_->Gid();
        KlwTest::SetUp();
    }
    bool Give(const std::string& rel, bool owner, bool group) {
        return ::chown(world.Path(rel).c_str(), owner ? uid_ : uid_t(-1),
                       group ? gid_ : gid_t(-1)) == 0;
    }
    // The program, copied where the second user can run it.
    testworld::RunResult RunAsThem(const std::string& script) {
        testworld::DriveWorld::Options o;
        o.uid = uid_;
        o.gid = gid_;
        return world.Run(user_->Reachable(KLW_EXE), script, o);
    }

    static inline std::unique_ptr<testuser::SecondUser> user_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

struct PlantCase {
    const char* name;
    mode_t folderMode, fileMode;
    bool folderToTheirGroup;  // C:\KLW's group is the second user's
    bool fileToThem;          // the library belongs to the second user
    bool installed;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class Planting : public SecondUser, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(Planting, ALibraryAnotherUserCouldHaveWrittenIsNeitherInstalledNorRun) {
    const PlantCase& c = GetParam();
    fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    world.Write("KLW/ctl3dv2.dll", ReadFile(CTL3D_DLL));
    world.WriteWinIni("[windows]\r\nrun=TWO.EXE\r\n[KLW]\r\nstartup=1\r\n");
    ASSERT_EQ(::chmod(world.Path("KLW").c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(world.Path("KLW/ctl3dv2.dll").c_str(), c.fileMode), 0);
    if (c.folderToTheirGroup) {
        ASSERT_TRUE(Give("KLW", false, true));
    }
    if (c.fileToThem) {
        ASSERT_TRUE(Give("KLW/ctl3dv2.dll", true, true));
    }
    // A refused library brings up its warnings first; dismiss every one there may be.
    RunResult r = Run(c.installed ? "dump\n" + Click(IDC_EXIT)
                                  : "key Enter\nkey Enter\nkey Enter\ndump\n" + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(world.Exists("WINDOWS/SYSTEM/ctl3dv2.dll"), c.installed);
    ASSERT_FALSE(r.Of("dump").empty()) << r.transcript;
    std::string look;
    for (auto& w : (*r.Of("dump").back())["windows"].a)
        if (w["caption"].s.find("Lumwick") != std::string::npos) look = w["look"].s;
    EXPECT_EQ(look, c.installed ? "3d" : "plain");
    if (!c.installed) {
        EXPECT_NE(r.errors.find("not copying " + world.Path("KLW/ctl3dv2.dll").string()),
                  std::string::npos)
            << r.errors;
        EXPECT_EQ(RunLine(), "TWO.EXE");  // no first start was counted
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Planting,
    ::testing::Values(
        PlantCase{"TheirLibraryInAGroupSharedFolder", 0775, 0644, true, true, false},
        PlantCase{"OurLibraryInAFolderTheirGroupCanWrite", 0775, 0644, true, false, false},
        PlantCase{"OurLibraryThatEveryoneCanWrite", 0755, 0666, false, false, false},
        PlantCase{"TheirLibraryInOurFolder", 0755, 0644, false, true, false},
        PlantCase{"OurLibraryInAFolderOurOwnGroupCanWrite", 0775, 0664, false, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Root once ran the program on the second user's drive, so WIN.INI.lck is root's; the
// user's own next start still saves, and what root wrote stays the user's.
TEST_F(SecondUser, ALockLeftByRootDoesNotLockTheOwnerOut) {
    for (auto& entry : fs::recursive_directory_iterator(world.root))
        ::lchown(entry.path().c_str(), uid_, gid_);
    ::chown(world.root.c_str(), uid_, gid_);
    world.WriteWinIni("[windows]\r\nrun=\r\n[KLW]\r\nused=3\r\n");
    Give("WINDOWS/WIN.INI", true, true);
    RunResult asRoot = Run(Click(IDC_EXIT));
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.errors;
    struct stat info;
    ASSERT_EQ(::stat(world.Path("WINDOWS/WIN.INI").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_) << "root's write took WIN.INI from its owner";
    ASSERT_EQ(::stat(world.Path("WINDOWS/WIN.INI.lck").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_) << "root's lock is not the owner's";

    // Even a lock that root made its own, read-only to everyone else.
    ::chown(world.Path("WINDOWS/WIN.INI.lck").c_str(), 0, 0);
    ::chmod(world.Path("WINDOWS/WIN.INI.lck").c_str(), 0644);
    const std::string used = Used();
    RunResult asUser = RunAsThem(Click(IDC_EXIT));
    EXPECT_EQ(asUser.exitCode, 0) << asUser.errors;
    EXPECT_EQ(asUser.errors.find("cannot save"), std::string::npos) << asUser.errors;
    EXPECT_NE(Used(), used) << asUser.errors;
}

}  // namespace

namespace {

// The look of the program's own window in the last dump, and how many windows it showed.
std::pair<std::string, size_t> LookOf(const RunResult& r) {
    if (r.Of("dump").empty()) return {"<no dump>", 0};
    const auto& windows = (*r.Of("dump").back())["windows"].a;
    std::string look;
    for (auto& w : windows)
        if (w["caption"].s.find("Lumwick") != std::string::npos) look = w["look"].s;
    return {look, windows.size()};
}

// A library refused brings up its two warnings first; a script for each expectation.
std::string ScriptFor(bool threeD) {
    return threeD ? "dump\n" + Click(IDC_EXIT) : "key Enter\nkey Enter\ndump\n" + Click(IDC_EXIT);
}

size_t Count(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

enum class Linked { WinIni, WordFile, InstalledLibrary, LibraryToInstall, InstallTarget };

struct LinkedCase {
    const char* name;
    Linked what;
    const char* link;      // on the drive
    const char* real;      // the file it leads to, on the drive too
    const char* relative;  // the link's text when it is relative
};

void PrintTo(const LinkedCase& c, std::ostream* os) { *os << c.name; }

class LinkedFiles : public KlwTest,
                    public ::testing::WithParamInterface<std::tuple<LinkedCase, bool>> {};

// A link inside the drive at a file the program reads or writes: a relative one works as
// the file it leads to, and a write replaces that file and keeps the link; an absolute
// one is refused for reads and writes alike, even though it leads to the drive.
TEST_P(LinkedFiles, ARelativeLinkWorksAndAnAbsoluteOneIsRefused) {
    const auto& [c, absolute] = GetParam();
    const std::string library = ReadFile(CTL3D_DLL);
    const std::string winIni = "[windows]\r\nload=\r\nrun=OTHER.EXE\r\n[KLW]\r\nused=5\r\n";
    switch (c.what) {
    case Linked::WinIni: world.Write(c.real, winIni); break;
    case Linked::WordFile: world.Write(c.real, klwtest::NumberedWordFile()); break;
    case Linked::InstalledLibrary: world.Write(c.real, library); break;
    case Linked::LibraryToInstall: world.Write(c.real, library); break;
    case Linked::InstallTarget:
        world.Write(c.real, "old");
        world.Write("KLW/ctl3dv2.dll", library);
        break;
    }
    if (c.what == Linked::LibraryToInstall || c.what == Linked::InstallTarget)
        fs::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    fs::remove(world.Path(c.link));
    fs::create_symlink(absolute ? world.Path(c.real).string() : std::string(c.relative),
                       world.Path(c.link));
    const bool threeD = !absolute || c.what == Linked::WinIni || c.what == Linked::WordFile;
    RunResult r = Run(ScriptFor(threeD));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(fs::is_symlink(world.Path(c.link))) << "the link itself was replaced";
    EXPECT_EQ(LookOf(r).first, threeD ? "3d" : "plain") << r.errors << r.transcript;
    const std::string real = world.Exists(c.real) ? world.Read(c.real) : "<gone>";
    switch (c.what) {
    case Linked::WinIni:
        if (absolute) {
            EXPECT_EQ(real, winIni) << "written through an absolute link";
            EXPECT_NE(r.errors.find("cannot save C:\\WINDOWS\\WIN.INI"), std::string::npos)
                << r.errors;
        } else {
            EXPECT_EQ(testworld::IniRaw(real, "windows", "run"), "OTHER.EXE") << real;
            EXPECT_NE(testworld::IniRaw(real, "KLW", "used"), "5") << real;
            EXPECT_TRUE(world.Exists(std::string(c.real) + ".lck")) << "not the file's own lock";
            EXPECT_EQ(r.errors.find("cannot save"), std::string::npos) << r.errors;
        }
        break;
    case Linked::WordFile: EXPECT_EQ(Shown(r, 0).starts_with("W"), !absolute) << Shown(r, 0); break;
    case Linked::InstalledLibrary: EXPECT_EQ(real, library); break;
    case Linked::LibraryToInstall:
        EXPECT_EQ(world.Exists("WINDOWS/SYSTEM/ctl3dv2.dll"), !absolute);
        if (absolute) {
            EXPECT_EQ(real, library);
        }
        break;
    case Linked::InstallTarget:
        EXPECT_EQ(real, absolute ? "old" : library) << "the file the link leads to";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedFiles,
    ::testing::Combine(::testing::Values(LinkedCase{"WinIni", Linked::WinIni, "WINDOWS/WIN.INI",
                                                    "KLW/REAL.INI", "../KLW/REAL.INI"},
                                         LinkedCase{"WordFile", Linked::WordFile, "KLW/words.dat",
                                                    "WINDOWS/REAL.DAT", "../WINDOWS/REAL.DAT"},
                                         LinkedCase{"InstalledLibrary", Linked::InstalledLibrary,
                                                    "WINDOWS/SYSTEM/ctl3dv2.dll", "KLW/REAL.DLL",
                                                    "../../KLW/REAL.DLL"},
                                         // Opened with _lopen, then copied with LZOpenFile.
                                         LinkedCase{"LopenedLibrary", Linked::LibraryToInstall,
                                                    "KLW/ctl3dv2.dll", "WINDOWS/REAL.DLL",
                                                    "../WINDOWS/REAL.DLL"},
                                         LinkedCase{"InstallTarget", Linked::InstallTarget,
                                                    "WINDOWS/SYSTEM/ctl3dv2.dll",
                                                    "WINDOWS/SYSTEM/REAL.DLL", "REAL.DLL"}),
                       ::testing::Bool()),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).name) +
               (std::get<1>(p.param) ? "Absolute" : "Relative");
    });

// A data file the platform replaces never passes a set-id or sticky bit on, and never gains
// a write bit the old one lacked.
TEST_F(KlwTest, AReplacedWinIniKeepsNoSetIdBits) {
    world.WriteWinIni("[windows]\r\nrun=\r\n[KLW]\r\nused=3\r\n");
    ASSERT_EQ(::chmod(world.Path("WINDOWS/WIN.INI").c_str(), 07640), 0);
    RunResult r = Run(Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Used(), "4") << r.errors;
    struct stat info;
    ASSERT_EQ(::stat(world.Path("WINDOWS/WIN.INI").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The bytes the loader maps: up to the end of the last loadable segment.  What follows
// (section headers, debugging information) may go without harm.
size_t LoadedExtent(const std::string& library) {
    Elf64_Ehdr header;
    if (library.size() < sizeof header) return 0;
    std::memcpy(&header, library.data(), sizeof header);
    size_t extent = 0;
    for (size_t k = 0; k < header.e_phnum; ++k) {
        Elf64_Phdr segment;
        const size_t at = header.e_phoff + k * sizeof segment;
        if (at + sizeof segment > library.size()) return 0;
        std::memcpy(&segment, library.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD)
            extent = std::max(extent, size_t(segment.p_offset + segment.p_filesz));
    }
    return extent;
}

// A library cut short anywhere in what is mapped is junk: the plain look, no box, no crash.
// The cut is given in thousandths of that extent.
class CutLibrary : public KlwTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CutLibrary, GivesThePlainLook) {
    const std::string library = ReadFile(CTL3D_DLL);
    const size_t extent = LoadedExtent(library);
    ASSERT_GT(extent, 1000u);
    const size_t cut = std::max<size_t>(1, extent * GetParam() / 1000);
    world.Write("WINDOWS/SYSTEM/ctl3dv2.dll", library.substr(0, cut));
    RunResult r = Run("dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(r.killedBy, 0) << r.errors;
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(LookOf(r), (std::pair<std::string, size_t>{"plain", 1})) << cut << " bytes\n"
                                                                       << r.transcript;
}

INSTANTIATE_TEST_SUITE_P(Thousandths, CutLibrary, ::testing::Values(1, 50, 250, 500, 750, 999),
                         [](const auto& p) { return std::to_string(p.param); });

// A screenshot's mode is the user's choice, as the umask says, never a fixed one.
TEST_F(KlwTest, AScreenshotFollowsTheUmask) {
    Outside scratch;
    const fs::path shot = scratch.root / "shot.png";
    testworld::DriveWorld::Options o;
    o.umask = 077;
    RunResult r = Run("screenshot " + shot.string() + "\n" + Click(IDC_EXIT), o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    if (!r.Of("error").empty()) GTEST_SKIP() << "no screenshot here: " << r.transcript;
    struct stat info;
    ASSERT_EQ(::stat(shot.c_str(), &info), 0) << r.transcript;
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A process of the second user holding a shared flock on a file until it is dropped.
class HeldByThem {
public:
    HeldByThem(const fs::path& file, uid_t uid, gid_t gid) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            char ok = '0';
            if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
                int fd = ::open(file.c_str(), O_RDONLY);
                if (fd >= 0 && ::flock(fd, LOCK_SH) == 0) ok = '1';
            }
            (void)!::write(ready[1], &ok, 1);
            char end;
            (void)!::read(hold[0], &end, 1);  // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release_ = hold[1];
        char ok = '0';
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~HeldByThem() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// Another user holds the lock of WIN.INI, left readable to all by an older version: the
// program says so once, gives up after 30 s, keeps its changes for the run, and narrows
// the lock so that it cannot happen again.
TEST_F(SecondUser, ALockAnotherUserHoldsEndsTheWaitAndTheSave) {
    world.WriteWinIni("[windows]\r\nrun=\r\n[KLW]\r\nused=3\r\n");
    const fs::path lock = world.Path("WINDOWS/WIN.INI.lck");
    world.Write("WINDOWS/WIN.INI.lck", "");
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    HeldByThem held(lock, uid_, gid_);
    ASSERT_TRUE(held.Held());
    const auto start = std::chrono::steady_clock::now();
    RunResult r = Run(Click(IDC_EXIT));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors.find("timed out"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(50));
    EXPECT_EQ(Count(r.errors, "waiting for the lock " + lock.string()), 1u) << r.errors;
    EXPECT_EQ(Count(r.errors, "cannot save C:\\WINDOWS\\WIN.INI"), 1u) << r.errors;
    EXPECT_EQ(Used(), "3");
    struct stat info;
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The same for the launcher's install lock: one line, then a failed install, exit 1.
TEST_F(SecondUser, TheLauncherGivesUpOnAnInstallLockAnotherUserHolds) {
    const fs::path lock = world.Path("KLW/install.lck");
    world.Write("KLW/install.lck", "");
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    HeldByThem held(lock, uid_, gid_);
    ASSERT_TRUE(held.Held());
    RunResult r = world.Run(BUILD_DIR "/klw", Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(r.errors.find("timed out"), std::string::npos);
    EXPECT_EQ(Count(r.errors, "waiting for the lock " + lock.string()), 1u) << r.errors;
    EXPECT_EQ(Count(r.errors, "cannot use " + world.Path("KLW").string()), 1u) << r.errors;
    EXPECT_FALSE(world.Exists("KLW/klw.exe"));
}

// Root starts the program on a drive that belongs to the user and holds only C:\KLW: what
// root makes there is the user's, so the user's own next start saves, and installs the
// library root would not take from the user's folder.
TEST_F(SecondUser, RootOnAFreshUserDriveLeavesItToTheUser) {
    fs::remove_all(world.Path("WINDOWS"));
    world.Write("KLW/ctl3dv2.dll", ReadFile(CTL3D_DLL));
    ASSERT_EQ(::chown(world.root.c_str(), uid_, gid_), 0);
    for (const char* mine : {"KLW", "KLW/words.dat", "KLW/ctl3dv2.dll"})
        ASSERT_TRUE(Give(mine, true, true)) << mine;
    RunResult asRoot = Run(ScriptFor(false));
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.errors;
    for (const char* made : {"WINDOWS", "WINDOWS/SYSTEM", "WINDOWS/WIN.INI"}) {
        struct stat info;
        ASSERT_EQ(::lstat(world.Path(made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, uid_) << made << " is not the user's";
        EXPECT_EQ(info.st_gid, gid_) << made;
    }
    const std::string used = Used();
    RunResult asUser = RunAsThem("dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(asUser.exitCode, 0) << asUser.errors;
    EXPECT_EQ(asUser.errors.find("cannot save"), std::string::npos) << asUser.errors;
    EXPECT_EQ(asUser.errors.find("Permission denied"), std::string::npos) << asUser.errors;
    EXPECT_EQ(LookOf(asUser).first, "3d") << asUser.errors;
    EXPECT_NE(Used(), used) << asUser.errors;
    EXPECT_EQ(ReadFile(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll")), ReadFile(CTL3D_DLL));
}

// With no WIN31_ROOT, no XDG_DATA_HOME, no HOME and no home in the password database,
// every program refuses at once, in one line, and makes nothing under /tmp.
class NoHome : public SecondUser, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoHome, RefusesInOneLine) {
    uid_t nobody = 4000000;
    while (::getpwuid(nobody) || ::getgrgid(nobody)) ++nobody;
    const std::string exe = user_->Reachable(GetParam());
    ASSERT_FALSE(exe.empty());
    const bool hadLocal = fs::exists("/tmp/.local");
    testdrive::TempFolder out{"klwnohome"};
    ::chmod(out.Path().c_str(), 0777);
    const fs::path errFile = out / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(err, 2);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
            ::setuid(nobody) != 0)
            ::_exit(125);
        char path[] = "PATH=/usr/bin:/bin";
        char* env[] = {path, nullptr};
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, env);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string errors = ReadFile(errFile);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << errors;
    EXPECT_EQ(Count(errors, "\n"), 1u) << errors;
    EXPECT_NE(errors.find("HOME"), std::string::npos) << errors;
    EXPECT_NE(errors.find("WIN31_ROOT"), std::string::npos) << errors;
    if (!hadLocal) {
        EXPECT_FALSE(fs::exists("/tmp/.local")) << "a drive was made in /tmp";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, NoHome,
                         ::testing::Values(KLW_EXE, BUILD_DIR "/klw", BUILD_DIR "/win"),
                         [](const auto& p) {
                             return fs::path(p.param).filename().string() == "klw.exe"
                                        ? std::string("Program")
                                    : fs::path(p.param).filename().string() == "klw"
                                        ? std::string("Launcher")
                                        : std::string("Win");
                         });

}  // namespace
