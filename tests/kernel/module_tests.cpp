// Loadable modules: where LoadLibrary looks, what it refuses, and the handles it gives.
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>

#include <windows.h>

#include "kernel/kernel.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
namespace kernel = win31::kernel;

using TagFunction = int (*)();

// Gives each test its own drive C and program folder. Tests plant modules with Place or raw bytes
// with Write, then ask LoadLibrary for them, mostly through TagOf.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before a test can change it, because the current directory belongs to the whole
        // process.
        oldCwd = fs::current_path();
        // The drives are reset before the root is asked for, so the answer belongs to this test's
        // temporary drive, which was set up with the members before SetUp runs.
        kernel::ResetDrives();
        root = kernel::DriveCRoot();
        programDir = temp / "program";
        fs::create_directories(programDir);
        kernel::SetProgramDirectory(programDir);
    }
    void TearDown() override {
        // Leaves the temporary folder before the fixture's members are destroyed and the folder
        // with them.
        fs::current_path(oldCwd);
        kernel::ResetDrives();
    }
    // Puts a build of the test module (tag 1 or 2) at `where`, readable by all, writable by us.
    static void Place(int tag, const fs::path& where) {
        // copy_file makes no parent folders.
        fs::create_directories(where.parent_path());
        fs::copy_file(tag == 1 ? TEST_MODULE_1 : TEST_MODULE_2, where,
                      fs::copy_options::overwrite_existing);
        // copy_file carries over the permissions of the built module. Fixing them at 0644 keeps
        // the build's umask from deciding whether the file counts as writable by others, which
        // LoadLibrary refuses.
        chmod(where.c_str(), 0644);
    }
    static void Write(const fs::path& where, const std::string& bytes) {
        fs::create_directories(where.parent_path());
        std::ofstream(where, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        chmod(where.c_str(), 0644);
    }
    // The tag of the module LoadLibrary(name) picks, or minus the error it gave.
    static int TagOf(const char* name) {
        HINSTANCE module = LoadLibrary(name);
        // Handles start at 32 and lower values are errors, so error 2 comes back as -2 and can't
        // be confused with tag 2. A result of 0 means the module loaded but has no such entry.
        if (module < 32) return -int(module);
        auto tag = reinterpret_cast<TagFunction>(GetProcAddress(module, "KernelTestModuleTag"));
        // Called before FreeLibrary, since the function's code may be unmapped once the last use
        // is gone.
        int result = tag ? tag() : 0;
        FreeLibrary(module);
        return result;
    }

    // Declared first because temp is initialised from it, and destroyed last. The other paths stay
    // empty until SetUp fills them.
    testdrive::TempDrive drive{"module_tests", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp = drive.Temp(), oldCwd, root, programDir;
};

struct SearchCase {
    const char* what;
    const char* name;
    bool inSystem, inWindows, inProgram,
        inCurrent;  // tag 1 in SYSTEM, 2 in WINDOWS, 1 program, 2 cwd
    // A tag when positive, minus LoadLibrary's error when negative, as TagOf returns it.
    int expected;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

class SearchOrder : public ModuleTest, public ::testing::WithParamInterface<SearchCase> {};

// Neighbours in the search order carry different tags. In WindowsWhenNotInSystem, WINDOWS holds 2
// and the program folder 1, so a result of 2 shows that WINDOWS was asked first.
TEST_P(SearchOrder, SystemThenWindowsThenProgramNeverCurrent) {
    const SearchCase& c = GetParam();
    // The files are spelled in three ways on disk while the cases mostly ask for TAGMOD.DLL, so
    // each find also depends on matching names without regard to case.
    if (c.inSystem) Place(1, root / "WINDOWS/SYSTEM/tagmod.dll");
    if (c.inWindows) Place(2, root / "WINDOWS/TagMod.Dll");
    if (c.inProgram) Place(1, programDir / "TAGMOD.DLL");
    fs::path current = root / "KLW";
    // Made even when no module goes into it, so that C:\KLW\MISSING.DLL fails for want of the file
    // and not of its folder.
    fs::create_directories(current);
    if (c.inCurrent) Place(2, current / "tagmod.dll");
    fs::current_path(current);
    EXPECT_EQ(TagOf(c.name), c.expected);
}

// FullPathLoadsThatFile has tag 1 in SYSTEM and 2 in KLW, so 2 proves that a full path skips the
// search. The failing cases from FullPathToAMissingFile on keep a module in SYSTEM, which must not
// be picked instead. A missing file gives 2 and a missing drive 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchOrder,
    ::testing::Values(
        SearchCase{"FoundInSystemFirst", "TAGMOD.DLL", true, true, true, true, 1},
        SearchCase{"ExtensionAddedWhenLeftOff", "tagmod", true, true, false, false,
                   1},  // .DLL is understood
        SearchCase{"WindowsWhenNotInSystem", "TAGMOD.DLL", false, true, true, true, 2},
        SearchCase{"ProgramFolderAfterWindows", "TAGMOD.DLL", false, false, true, true, 1},
        SearchCase{"CurrentFolderNeverSearched", "TAGMOD.DLL", false, false, false, true,
                   -2},  // the current directory is not searched
        SearchCase{"FullPathLoadsThatFile", "C:\\KLW\\TAGMOD.DLL", true, false, false, true, 2},
        SearchCase{"FullPathInLowerCase", "c:\\windows\\system\\TAGMOD.DLL", true, true, false,
                   false, 1},
        SearchCase{"FullPathToAMissingFile", "C:\\KLW\\MISSING.DLL", true, false, false, false, -2},
        SearchCase{"NoSuchDrive", "Q:\\TAGMOD.DLL", true, false, false, false, -3},
        SearchCase{"BlankInTheName", "TAG MOD.DLL", true, false, false, false, -2},
        SearchCase{"EmptyName", "", true, false, false, false, -2}),
    [](const auto& p) { return std::string(p.param.what); });

// A name with a folder in it is not searched for: from KLW, LIB\TAGMOD.DLL means
// KLW/LIB/tagmod.dll. This is the one way the current directory counts, as a bare name ignores it.
TEST_F(ModuleTest, ARelativePathWithADirectoryIsTakenFromTheCurrentDirectory) {
    Place(2, root / "KLW/LIB/tagmod.dll");
    fs::current_path(root / "KLW");
    EXPECT_EQ(TagOf("LIB\\TAGMOD.DLL"), 2);
}

std::string RandomBytes(size_t n) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. Each call
    // starts the sequence afresh.
    std::mt19937 random(31);
    std::string s(n, '\0');
    for (auto& c : s) c = char(random());
    return s;
}

struct JunkCase {
    const char* name;
    // A std::string and not a C string, as the contents may hold zero bytes.
    std::string bytes;
    int error;
};

void PrintTo(const JunkCase& c, std::ostream* os) { *os << c.name; }

class Junk : public ModuleTest, public ::testing::WithParamInterface<JunkCase> {};

TEST_P(Junk, FailsCleanly) {
    // Placed in SYSTEM so that the bare name finds it; the error then comes from the contents and
    // not from the search.
    Write(root / "WINDOWS/SYSTEM/JUNK.DLL", GetParam().bytes);
    EXPECT_EQ(LoadLibrary("JUNK.DLL"), GetParam().error);
}

// TruncatedElf is 7 + 20 = 27 bytes, shorter than an ELF header. The split literals end a hex
// escape before a letter that is itself a hex digit: without the split, the E of ELF and the A
// after \x33 would be read into the number. The length of 9 counts SZDD, four more bytes and the
// A. Compressed files get an error of their own, 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, Junk,
    ::testing::Values(JunkCase{"Random", RandomBytes(4096), 11}, JunkCase{"Empty", "", 11},
                      JunkCase{"WindowsLibrary", "MZ\x90\x00\x03\x00\x00\x00" + RandomBytes(1024),
                               11},
                      JunkCase{"TruncatedElf",
                               "\x7f"
                               "ELF\x02\x01\x01" +
                                   std::string(20, '\0'),
                               11},
                      JunkCase{"Compressed",
                               std::string("SZDD\x88\xF0\x27\x33"
                                           "A",
                                           9) +
                                   RandomBytes(100),
                               19}),
    [](const auto& p) { return std::string(p.param.name); });

// Where the last loadable segment of an ELF image ends in the file.
size_t LoadedEnd(const std::string& image) {
    // Works on a whole ELF image of this machine's word size, whose offsets are used as they
    // stand.
    ElfW(Ehdr) header;
    // Copied out because the string's buffer need not be aligned for the header type.
    std::memcpy(&header, image.data(), sizeof header);
    size_t end = 0;
    for (size_t k = 0; k < header.e_phnum; ++k) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, image.data() + header.e_phoff + k * sizeof segment, sizeof segment);
        // Just PT_LOAD segments are mapped. The size in the file is used and not the size in
        // memory, whose surplus is zero-filled and takes no file bytes. Segments of 500 bytes at 0
        // and 200 at 1000 give an end of 1200.
        if (segment.p_type == PT_LOAD)
            end = std::max(end, size_t(segment.p_offset + segment.p_filesz));
    }
    return end;
}

// A real module cut short: its segments reach past the end, and mapping them would end the
// process with SIGBUS; it fails as junk does.  The cuts run from inside the headers to a
// byte short of the last segment's end, in parts of that end.
class CutModule : public ModuleTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutModule, FailsAsJunk) {
    std::ifstream in(TEST_MODULE_1, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = LoadedEnd(whole);
    // Makes sure the fixed cut of 100 bytes falls well short of the end.
    ASSERT_GT(end, 200u);
    // With an end of 16000, parameter 1 gives 2000 bytes, 4 gives 8000 and 7 gives 14000.
    // Parameter 8 would give the whole 16000, so min takes it down to 15999, one byte short.
    const size_t length = GetParam() == 0 ? 100 : std::min(end - 1, end * size_t(GetParam()) / 8);
    Write(root / "WINDOWS/SYSTEM/CUT.DLL", whole.substr(0, length));
    EXPECT_EQ(LoadLibrary("CUT.DLL"), 11) << length << " of " << end << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Eighths, CutModule, ::testing::Values(0, 1, 2, 4, 6, 7, 8),
                         [](const auto& p) { return std::to_string(p.param); });

// A link to a module on the drive: a relative one loads, an absolute one is refused.
TEST_F(ModuleTest, AnAbsoluteLinkToAModuleIsRefusedAndARelativeOneLoads) {
    Place(1, root / "WINDOWS/REAL.DLL");
    fs::create_directories(root / "WINDOWS/SYSTEM");
    // The target is resolved from the link's own folder, SYSTEM, and so reaches WINDOWS/REAL.DLL.
    fs::create_symlink("../REAL.DLL", root / "WINDOWS/SYSTEM/REL.DLL");
    // Names the very file that REL.DLL reaches, so what gets it refused is the absolute form and
    // not the place it leads to.
    fs::create_symlink(root / "WINDOWS/REAL.DLL", root / "WINDOWS/SYSTEM/ABS.DLL");
    EXPECT_EQ(TagOf("REL.DLL"), 1);
    EXPECT_LT(LoadLibrary("ABS.DLL"), 32);
    // A full path takes another way to the file than the search does, and must not get round the
    // rule.
    EXPECT_LT(LoadLibrary("C:\\WINDOWS\\SYSTEM\\ABS.DLL"), 32);
}

TEST_F(ModuleTest, AFolderOfThatNameIsNoModule) {
    // The name stands in the first folder searched, so the search does meet it and has to turn it
    // down.
    fs::create_directories(root / "WINDOWS/SYSTEM/DIR.DLL");
    EXPECT_LT(LoadLibrary("DIR.DLL"), 32);
}

struct PlantCase {
    const char* name;
    mode_t fileMode, folderMode;
    uid_t fileOwner, folderOwner;  // 0: ours
    bool loads;
    // Last and with a default, so the cases that leave the group alone can omit it.
    gid_t group = 0;  // of the file and folder; 0: left as made
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class Planting : public ModuleTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(Planting, FilesOthersCouldHaveWrittenAreRefused) {
    const PlantCase& c = GetParam();
    // Giving a file to another user needs root, and so in general does giving it to a group we are
    // not in. The cases about modes alone run for everyone.
    if ((c.fileOwner || c.folderOwner || c.group) && geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    fs::path folder = root / "PLANT";
    fs::path file = folder / "TAGMOD.DLL";
    // Place sets 0644 itself, so the case's own modes have to be set after it.
    Place(1, file);
    ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    if (c.fileOwner) {
        ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
    }
    if (c.folderOwner) {
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    }
    if (c.group) {
        // Owner -1 means unchanged, so these cases differ from the trusted ones by group and mode
        // alone.
        ASSERT_EQ(chown(file.c_str(), uid_t(-1), c.group), 0);
        ASSERT_EQ(chown(folder.c_str(), uid_t(-1), c.group), 0);
    }
    // The module is a good one with tag 1, so -5 can come just from who may write the file or its
    // folder.
    EXPECT_EQ(TagOf("C:\\PLANT\\TAGMOD.DLL"), c.loads ? 1 : -5);
}

// A sticky folder keeps others from replacing our file, but not an owner from changing his own, so
// AnotherUsersFileInAStickyFolder is refused. InAnotherUsersFolder fails although the file is
// ours, as the folder's owner can swap what it holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, Planting,
    ::testing::Values(PlantCase{"Ours", 0644, 0755, 0, 0, true},
                      PlantCase{"ReadOnly", 0444, 0555, 0, 0, true},
                      PlantCase{"WritableByASharedGroup", 0664, 0755, 0, 0, false, 65534},
                      PlantCase{"OthersWritable", 0646, 0755, 0, 0, false},
                      PlantCase{"InAFolderOthersCanWrite", 0644, 0777, 0, 0, false},
                      PlantCase{"InAFolderASharedGroupCanWrite", 0644, 0775, 0, 0, false, 65534},
                      PlantCase{"OursInAStickyFolder", 0644, 01777, 0, 0, true},
                      PlantCase{"AnotherUsersFile", 0644, 0755, 65534, 0, false},
                      PlantCase{"AnotherUsersFileInAStickyFolder", 0644, 01777, 65534, 0, false},
                      PlantCase{"InAnotherUsersFolder", 0644, 0755, 0, 65534, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ModuleTest, AFolderOthersCanWriteHigherUpIsRefusedToo) {
    Place(1, root / "OPEN/DEEP/TAGMOD.DLL");
    // Just the outer folder is opened up; DEEP and the module keep the modes they were made with.
    chmod((root / "OPEN").c_str(), 0777);
    EXPECT_EQ(TagOf("C:\\OPEN\\DEEP\\TAGMOD.DLL"), -5);
}

TEST_F(ModuleTest, HandlesCountTheirUsesAndEntryPointsAreFoundByName) {
    Place(1, root / "WINDOWS/SYSTEM/TAGMOD.DLL");
    HINSTANCE first = LoadLibrary("TAGMOD.DLL");
    ASSERT_GE(first, 32);
    // Another spelling of the same file must give the same handle and count as a second use, not
    // load a second copy.
    HINSTANCE second = LoadLibrary("c:\\windows\\system\\tagmod.dll");
    EXPECT_EQ(second, first);
    EXPECT_EQ(GetProcAddress(first, "NoSuchEntry"), nullptr);
    // MAKEINTRESOURCE turns a number into a pointer that is no string, so the lookup must tell it
    // from a name before reading through it.
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCE(1)), nullptr);
    EXPECT_EQ(GetProcAddress(first, nullptr), nullptr);
    FreeLibrary(first);
    auto tag = reinterpret_cast<TagFunction>(GetProcAddress(first, "KernelTestModuleTag"));
    ASSERT_NE(tag, nullptr);  // still held by the second load
    EXPECT_EQ(tag(), 1);
    // The second of two uses ends here and the module goes. From now on tag must not be called,
    // and the handle finds no entries.
    FreeLibrary(second);
    EXPECT_EQ(GetProcAddress(first, "KernelTestModuleTag"), nullptr);
    FreeLibrary(second);  // once too often: nothing happens
    EXPECT_EQ(GetProcAddress(0, "KernelTestModuleTag"), nullptr);
}

int Procedure() { return 0; }

TEST_F(ModuleTest, ProcInstancesAreTheProceduresThemselves) {
    FARPROC proc = &Procedure;
    // The very pointer comes back, with no thunk in between, even though 1 is no handle of a
    // loaded module.
    EXPECT_EQ(MakeProcInstance(proc, 1), proc);
    FreeProcInstance(proc);
}

}  // namespace

namespace {

// Modules are loaded from the descriptor that was checked: each held while its module is
// loaded, so the next module's descriptor can never take its number and its handle.
TEST_F(ModuleTest, ModulesLoadedOneAfterAnotherAreEachTheirOwn) {
    Place(1, root / "WINDOWS/SYSTEM/ONE.DLL");
    Place(2, root / "WINDOWS/SYSTEM/TWO.DLL");
    HINSTANCE one = LoadLibrary("ONE.DLL");
    HINSTANCE two = LoadLibrary("TWO.DLL");
    ASSERT_GE(one, 32);
    ASSERT_GE(two, 32);
    // Both stay loaded at once here, which is when a number used again would show as two equal
    // handles.
    EXPECT_NE(one, two);
    auto tagOne = reinterpret_cast<TagFunction>(GetProcAddress(one, "KernelTestModuleTag"));
    auto tagTwo = reinterpret_cast<TagFunction>(GetProcAddress(two, "KernelTestModuleTag"));
    ASSERT_TRUE(tagOne && tagTwo);
    // Both tags are asked for after both loads, so the second module must not have taken over the
    // first one's entry point.
    EXPECT_EQ(tagOne(), 1);
    EXPECT_EQ(tagTwo(), 2);
    FreeLibrary(two);
    FreeLibrary(one);
}

// A module behind a link out of the drive, or one that is a FIFO, is not loaded, and
// nothing blocks.
TEST_F(ModuleTest, ModulesOutOfTheDriveOrNotRegularAreRefused) {
    // A sound module that would load from the drive, so the refusal below is due to where the link
    // leads.
    Place(1, temp / "outside" / "TAGMOD.DLL");
    fs::create_symlink(temp / "outside" / "TAGMOD.DLL", root / "WINDOWS/SYSTEM/LINKED.DLL");
    // Nobody writes to this FIFO, so a blocking open for reading would hang the test and not just
    // fail it.
    ASSERT_EQ(::mkfifo((root / "WINDOWS/SYSTEM/FIFO.DLL").c_str(), 0644), 0);
    EXPECT_LT(LoadLibrary("LINKED.DLL"), 32);
    EXPECT_LT(LoadLibrary("FIFO.DLL"), 32);
}

}  // namespace
