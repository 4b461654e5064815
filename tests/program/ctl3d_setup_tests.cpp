// The 3-D set-up at start-up: moving the library into the system directory (expanded),
// binding it, the warnings, and what a broken or foreign library does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "klw_fixture.h"
#include "process.h"

namespace {

using klwtest::Click;
using testworld::ReadFile;
using testworld::RunResult;

const std::string kWarning =
    "Ctl3dv2.dll is needed in the System directory to enable the 3-D dialog!";

// The directory tells the variants apart, since the file itself must be called ctl3dv2.dll in each
// of them to be found once copied.
std::string Variant(const std::string& name) {
    return std::string(BUILD_DIR) + "/testmods/" + name + "/ctl3dv2.dll";
}

class Setup3d : public ::testing::Test {
protected:
    // With startup=1 and the box left alone, closing the program adds its path to the run line
    // only after a first start. The tests use this as their detector: "TWO.EXE" alone means the
    // library was not moved.
    void SetUp() override {
        world.Write("KLW/words.dat", klwtest::NumberedWordFile());
        world.WriteWinIni("[windows]\r\nrun=TWO.EXE\r\n[KLW]\r\nstartup=1\r\nused=3\r\n");
    }
    // Reads the first window of the first dump. A run without a dump yields a marker string, so
    // the test fails on a comparison instead of indexing an empty list.
    std::string Look(const RunResult& r) {
        auto d = r.Of("dump");
        return d.empty() ? "<no dump>" : (*d[0])["windows"][0]["look"].s;
    }
    // The expanded bytes, which every successful installation must match whether its source was
    // compressed or not.
    std::string Library() { return ReadFile(CTL3D_DLL); }
    // Works through a temporary file at the drive's root and removes it again. The check on the
    // exit status is an EXPECT because gtest's ASSERT macros need a function returning void.
    std::string Compressed() {
        std::string out = world.Path("compressed.tmp").string();
        std::string cmd = std::string(COMPRESS_EXE) + " " + CTL3D_DLL + " " + out;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::string data = ReadFile(out);
        std::filesystem::remove(out);
        return data;
    }
    std::string SystemFile() { return world.Path("WINDOWS/SYSTEM/ctl3dv2.dll").string(); }
    std::string LocalFile() { return world.Path("KLW/ctl3dv2.dll").string(); }
    std::string RunLine() { return world.Ini("windows", "run").value_or("<absent>"); }

    testworld::DriveWorld world;
};

TEST_F(Setup3d, FirstStartExpandsTheLibraryAndRegistersTheProgram) {
    const std::string compressed = Compressed();
    // Without this guard a tool that merely copied its input would make both passes of the loop
    // test the plain library.
    ASSERT_EQ(compressed.substr(0, 4), "SZDD");
    for (const std::string& source : {compressed, Library()}) {
        // Each pass starts with no installed library, otherwise the second could succeed on what
        // the first left there.
        std::filesystem::remove(SystemFile());
        world.Write("KLW/ctl3dv2.dll", source);
        // The previous pass added the program's path at its exit; without a fresh WIN.INI the
        // second pass would find it on the run line twice.
        world.WriteWinIni("[windows]\r\nrun=TWO.EXE\r\n[KLW]\r\nstartup=1\r\nused=3\r\n");
        RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT));
        EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
        EXPECT_EQ(ReadFile(SystemFile()), Library());
        EXPECT_FALSE(std::filesystem::exists(LocalFile()));
        EXPECT_EQ(Look(r), "3d");
        EXPECT_EQ(RunLine(), "TWO.EXE C:\\KLW\\klw.exe");
    }

    // The start after that: nothing to move, the same look, the run line left alone.
    RunResult again = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(Look(again), "3d");
    EXPECT_EQ(RunLine(), "TWO.EXE C:\\KLW\\klw.exe");
}

// The other tests compress with COMPRESS_EXE; a second, independent encoder exposes a misreading
// of the format that the tool and the expander might share.
TEST_F(Setup3d, ExpandsWhatTheSystemCompressorMade) {
    if (!testprocess::Have("mscompress")) GTEST_SKIP() << "mscompress is not installed";
    std::string dir = world.Path("ms").string();
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(CTL3D_DLL, dir + "/ctl3dv2.dll");
    ASSERT_EQ(std::system(("cd " + dir + " && mscompress ctl3dv2.dll >/dev/null 2>&1").c_str()), 0);
    std::filesystem::rename(dir + "/ctl3dv2.dll_", LocalFile());  // Debian's names its output NAME_
    RunResult r = world.Run(KLW_EXE, "dump\n");
    EXPECT_EQ(ReadFile(SystemFile()), Library());
    EXPECT_FALSE(std::filesystem::exists(LocalFile()));
    EXPECT_EQ(Look(r), "3d");
}

TEST_F(Setup3d, LibraryInBothDirectoriesReplacesTheInstalledOne) {
    // The noauto variant gives a plain look, so "3d" below proves that the replacement happened
    // before the library was loaded.
    std::filesystem::copy_file(Variant("noauto"), SystemFile());
    world.Write("KLW/ctl3dv2.dll", Compressed());
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(ReadFile(SystemFile()), Library());
    EXPECT_FALSE(std::filesystem::exists(LocalFile()));
    EXPECT_EQ(Look(r), "3d");
    EXPECT_EQ(RunLine(), "TWO.EXE C:\\KLW\\klw.exe");
}

TEST_F(Setup3d, NoLibraryAnywhereWarnsTwiceBeforeTheDialog) {
    // Each Enter dismisses one warning, so the dump is reached only after both.
    RunResult r = world.Run(KLW_EXE, "key Enter\nkey Enter\ndump\n");
    auto boxes = r.Of("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << r.transcript;
    for (auto* b : boxes) {
        EXPECT_EQ((*b)["text"].s, kWarning);
        EXPECT_EQ((*b)["caption"].s, "French LW Message");
        EXPECT_EQ((*b)["style"].num(), 0x30);
    }
    // Both boxes come before the dialog's first caption.
    size_t secondBox = 0, firstCaption = 0;
    // secondBox is overwritten by each box and ends on the last one, while firstCaption keeps its
    // first hit. With boxes at 3 and 4 and the caption at 7 the check is 4 < 7. If the caption
    // never comes, firstCaption stays 0 and the check fails.
    for (size_t n = 0; n < r.events.size(); ++n) {
        if (r.events[n]["event"].s == "messagebox") secondBox = n;
        if (r.events[n]["event"].s == "caption" && r.events[n]["text"].s == "Lumwick 1.1" &&
            !firstCaption)
            firstCaption = n;
    }
    EXPECT_LT(secondBox, firstCaption);
    EXPECT_TRUE(std::filesystem::is_empty(world.Path("WINDOWS/SYSTEM")));
    EXPECT_EQ(Look(r), "plain");
}

// Source and destination are the same file here, so a move that copied and then deleted the source
// would destroy the only library.
TEST_F(Setup3d, CurrentDirectoryIsTheSystemDirectory) {
    std::filesystem::copy_file(CTL3D_DLL, SystemFile());
    // The only entry is number 4, the one that used=3 advances to. Its single byte E8 appears in
    // the transcript as the UTF-8 pair C3 A8.
    world.Write("WINDOWS/SYSTEM/words.dat", "[French]\r\n4=syst\xE8me\r\n");
    testworld::DriveWorld::Options o;
    o.cwd = "WINDOWS/SYSTEM";
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT), o);
    EXPECT_EQ(ReadFile(SystemFile()), Library());
    EXPECT_EQ(Look(r), "3d");
    EXPECT_EQ(r.Control(0, IDC_WORDBOX)["text"].s, "syst\xC3\xA8me");
    EXPECT_EQ(RunLine(), "TWO.EXE");  // not a first start: the library never left
}

TEST_F(Setup3d, DamagedCompressedLibraryChangesNothing) {
    std::string damaged = Compressed();
    // Cutting the file in half keeps its signature, so it still looks compressed but its data runs
    // out during the expansion.
    damaged.resize(damaged.size() / 2);
    world.Write("KLW/ctl3dv2.dll", damaged);
    // A variant that differs from the real library but still gives the 3-D look: any overwrite
    // would show in the bytes, and no warning is due.
    std::filesystem::copy_file(Variant("nounreg"), SystemFile());
    const std::string installed = ReadFile(SystemFile());
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT));
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
    EXPECT_EQ(ReadFile(LocalFile()), damaged);
    EXPECT_EQ(ReadFile(SystemFile()), installed);
    EXPECT_EQ(RunLine(), "TWO.EXE");
    for (auto& f : std::filesystem::directory_iterator(world.Path("WINDOWS/SYSTEM")))
        EXPECT_EQ(f.path().filename(), "ctl3dv2.dll") << "left behind: " << f.path();

    // With nothing installed, the second probe fails and the user is told once.
    std::filesystem::remove(SystemFile());
    // One Enter is enough: the damaged file is present, whereas a start with no file in either
    // place warns twice.
    RunResult alone = world.Run(KLW_EXE, "key Enter\ndump\n");
    EXPECT_EQ(alone.Of("messagebox").size(), 1u) << alone.transcript;
    EXPECT_FALSE(std::filesystem::exists(SystemFile()));
    EXPECT_EQ(ReadFile(LocalFile()), damaged);
    EXPECT_EQ(Look(alone), "plain");
}

TEST_F(Setup3d, ForeignFileNamedLikeTheLibraryLoadsNothing) {
    // The explicit length 8 is needed because the literal holds zero bytes; without it the string
    // would end after the third byte.
    world.Write("WINDOWS/SYSTEM/ctl3dv2.dll",
                std::string("MZ\x90\0\3\0\0\0", 8) + std::string(500, '\0'));
    RunResult r = world.Run(KLW_EXE, "dump\n");
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
    EXPECT_EQ(Look(r), "plain");
    EXPECT_EQ(r.exitCode, 0);
}

// look is the expected look in the dump, and unregisters says whether the trace must contain the
// release call.
struct VariantCase {
    const char* variant;
    const char* look;
    bool unregisters;
};
// Test names in listings say which case, not its bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.variant; }


class Variants : public Setup3d, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(Variants, LookAndReleaseFollowTheEntryPoints) {
    const VariantCase& c = GetParam();
    std::filesystem::copy_file(Variant(c.variant), SystemFile());
    std::string trace = world.Path("trace.txt").string();
    testworld::DriveWorld::Options o;
    o.env = {{"CTL3D_TRACE", trace}};
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT), o);
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
    EXPECT_EQ(Look(r), c.look);
    std::string t = ReadFile(trace);
    // Proves that the library was loaded and called, so a plain look comes from its entry points
    // and not from a failed load. The two searches cannot match each other's name, since
    // "Ctl3dUnregister" does not contain "Ctl3dRegister".
    EXPECT_NE(t.find("Ctl3dRegister"), std::string::npos) << t;
    EXPECT_EQ(t.find("Ctl3dUnregister") != std::string::npos, c.unregisters) << t;
    EXPECT_EQ(r.exitCode, 0);
}

// A plain look does not excuse the release: the first three cases fall back to plain, even after a
// failed registration, and still expect the unregister call. The last is the reverse, 3-D with no
// release.
INSTANTIATE_TEST_SUITE_P(Table, Variants,
                         ::testing::Values(VariantCase{"noauto", "plain", true},
                                           VariantCase{"regfail", "plain", true},
                                           VariantCase{"autofail", "plain", true},
                                           VariantCase{"nounreg", "3d", false}),
                         [](const auto& p) { return std::string(p.param.variant); });

// A library of an older build reads the scene in another layout: it must not load at all.
TEST_F(Setup3d, LibraryBuiltForAnotherLayoutIsNotLoaded) {
    std::filesystem::copy_file(Variant("oldhook"), SystemFile());
    std::string trace = world.Path("trace.txt").string();
    testworld::DriveWorld::Options o;
    o.env = {{"CTL3D_TRACE", trace}};
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT), o);
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
    EXPECT_EQ(Look(r), "plain");
    // This separates the case from regfail, which also looks plain but does reach the
    // registration.
    EXPECT_EQ(ReadFile(trace).find("Ctl3dRegister"), std::string::npos) << ReadFile(trace);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Setup3d, ReadOnlySourceIsCopiedAndStays) {
    world.Write("KLW/ctl3dv2.dll", Library());
    // On the host, deleting depends on the folder's mode and not the file's, so the file stays
    // only if the platform itself honours the missing write bit.
    chmod(LocalFile().c_str(), 0444);
    RunResult r = world.Run(KLW_EXE, "dump\n" + Click(IDC_EXIT));
    EXPECT_TRUE(r.Of("messagebox").empty()) << r.transcript;
    EXPECT_EQ(ReadFile(SystemFile()), Library());
    EXPECT_TRUE(std::filesystem::exists(LocalFile()));
    EXPECT_EQ(Look(r), "3d");
    EXPECT_EQ(RunLine(), "TWO.EXE");  // the library did not leave: not a first start
}

TEST_F(Setup3d, SystemDirectoryThatCannotBeWritten) {
    world.Write("KLW/ctl3dv2.dll", Compressed());
    // A folder without the owner's write bit is read-only to the platform, as root too.
    chmod(world.Path("WINDOWS/SYSTEM").c_str(), 0555);
    RunResult r = world.Run(KLW_EXE, "key Enter\ndump\n");
    // Write access returns before the checks, so the folder can be emptied again whatever they
    // find.
    chmod(world.Path("WINDOWS/SYSTEM").c_str(), 0755);
    EXPECT_EQ(r.Of("messagebox").size(), 1u) << r.transcript;
    // The source may be deleted only after a successful copy; here it is the only library left.
    EXPECT_TRUE(std::filesystem::exists(LocalFile()));
    EXPECT_FALSE(std::filesystem::exists(SystemFile()));
    EXPECT_EQ(Look(r), "plain");
}

}  // namespace
