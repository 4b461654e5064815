// klw.exe under load, faults and hostile files: copies running at once, copies killed in
// the middle of their writes, damaged and huge files.  WIN.INI and the drive must always
// be left whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "klw_fixture.h"

namespace {

using klwtest::Click;
using klwtest::KlwTest;
using testworld::ReadFile;
using testworld::RunResult;

// 200 keys of other programs around the program's own sections.
std::string OtherPrograms(int sections = 10, int keys = 20) {
    std::string s;
    for (int n = 0; n < sections; ++n) {
        s += "[Other" + std::to_string(n) + "]\r\n";
        // Each value carries section and key, so section 3 key 7 reads "Key7=value 307 ; kept" and
        // no two keys of one file share a value as long as there are at most 100 keys to a
        // section.
        for (int k = 0; k < keys; ++k)
            s += "Key" + std::to_string(k) + "=value " + std::to_string(n * 100 + k) +
                 " ; kept\r\n";
        s += "\r\n";
    }
    return s;
}

// Rebuilds each section byte for byte as OtherPrograms writes it and looks for it as one block, so
// a lost, changed or reordered key fails, and so does a changed line end. Both functions must be
// called with the same counts and keep the same format.
bool HoldsEveryOtherKey(const std::string& ini, int sections = 10, int keys = 20) {
    for (int n = 0; n < sections; ++n) {
        std::string block = "[Other" + std::to_string(n) + "]\r\n";
        for (int k = 0; k < keys; ++k)
            block += "Key" + std::to_string(k) + "=value " + std::to_string(n * 100 + k) +
                     " ; kept\r\n";
        if (ini.find(block) == std::string::npos) return false;
    }
    return true;
}

TEST_F(KlwTest, TwoFirstStartsAtOnceInstallOneWholeLibrary) {
    // With no library in SYSTEM and a compressed one beside the program, both copies find
    // something to install.
    std::filesystem::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    const std::string library = ReadFile(CTL3D_DLL);
    std::string compressed = world.Path("c.tmp").string();
    ASSERT_EQ(std::system((std::string(COMPRESS_EXE) + " " + CTL3D_DLL + " " + compressed).c_str()),
              0);
    std::filesystem::rename(compressed, world.Path("KLW/ctl3dv2.dll"));
    testworld::DriveWorld::Options o;
    // A copy that finds the library gone by the time it copies warns; dismiss it.
    auto a = world.Start(KLW_EXE, "key Enter\nkey Enter\ndump\n", o);
    // The second copy starts before the first is waited for, so that the two can overlap.
    auto b = world.Start(KLW_EXE, "key Enter\nkey Enter\ndump\n", o);
    RunResult ra = world.Wait(a), rb = world.Wait(b);
    EXPECT_EQ(ra.exitCode, 0) << ra.errors;
    EXPECT_EQ(rb.exitCode, 0) << rb.errors;
    // SYSTEM must hold the expanded bytes exactly; a mixture of two writers' output or a file cut
    // short would differ.
    EXPECT_EQ(ReadFile(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll")), library);
    for (auto& f : std::filesystem::directory_iterator(world.Path("WINDOWS/SYSTEM")))
        EXPECT_EQ(f.path().filename(), "ctl3dv2.dll") << "left behind: " << f.path();
    EXPECT_FALSE(world.Exists("KLW/ctl3dv2.dll"));
}

TEST_F(KlwTest, EightCopiesAtOnceKeepEveryOtherKey) {
    const std::string others = OtherPrograms();
    world.WriteWinIni("[windows]\r\nload=\r\nrun=ONE.EXE\r\n\r\n" + others +
                      "[KLW]\r\nused=3\r\nstartup=0\r\n");
    std::vector<testworld::DriveWorld::Running> runs;
    for (int n = 0; n < 8; ++n) {
        std::string script;
        // Copy n goes n + 1 steps forward and one back, so the copies store different numbers
        // while they compete for the same key.
        for (int k = 0; k <= n; ++k) script += Click(IDC_NEXT);
        script += Click(IDC_PREVIOUS) + "uncover\n";
        if (n % 2) script += Click(IDC_STARTUP);  // half of them turn the option on
        script += Click(IDC_EXIT);
        runs.push_back(world.Start(KLW_EXE, script, {}));
    }
    for (auto& run : runs) {
        RunResult r = world.Wait(run);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
    }
    const std::string ini = world.WinIni();
    EXPECT_TRUE(HoldsEveryOtherKey(ini)) << ini;
    std::string used = Used();
    int value = std::atoi(used.c_str());
    // Converting back catches a torn number: atoi reads "12x" as 12 and an empty value as 0, and
    // neither gives the stored text again.
    EXPECT_EQ(used, std::to_string(value));
    // Any number the ring can show: Previous from 1 gives 0, and each copy's repaint takes up
    // whatever another copy stored, so 0 is reachable too.
    EXPECT_TRUE(value >= 0 && value <= 31) << used;
    // Every entry of the run line is whole: the program's path or the one that was there,
    // lower-cased where a copy that turned the option off took its path out.
    std::string run = RunLine();
    std::string lowered = run;
    for (auto& ch : lowered)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    // Extraction splits at runs of white space, so double spaces give no empty entry. An empty run
    // line would pass this loop, which is why ONE.EXE is looked for separately below.
    std::istringstream entries(lowered);
    for (std::string e; entries >> e;)
        EXPECT_TRUE(e == "one.exe" || e == "c:\\klw\\klw.exe")
            << "torn entry '" << e << "' in " << run;
    EXPECT_NE(lowered.find("one.exe"), std::string::npos);
}

TEST_F(KlwTest, KilledCopiesNeverLeaveABrokenWinIni) {
    const std::string others = OtherPrograms(3, 10);
    world.WriteWinIni("[windows]\r\nrun=ONE.EXE\r\n" + others + "[KLW]\r\nused=3\r\n");
    // The fixed seed repeats the same delays on every run, though where a kill lands still depends
    // on the machine's speed.
    std::mt19937 random(12345);
    std::string script;
    // Every third click goes back, from the first on: 67 Previous and 133 Next. The script is long
    // so that a kill can land among the writes.
    for (int k = 0; k < 200; ++k) script += k % 3 ? Click(IDC_NEXT) : Click(IDC_PREVIOUS);
    for (int round = 0; round < 40; ++round) {
        auto run = world.Start(KLW_EXE, script, {});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        // SIGKILL cannot be caught, so the copy gets no chance to finish a write or tidy up. The
        // wait that follows makes sure it is gone before WIN.INI is read.
        kill(run.pid, SIGKILL);
        world.Wait(run);
        const std::string ini = world.WinIni();
        // WIN.INI is not rewritten between rounds, so damage would carry over; the assertion stops
        // at the round that caused it.
        ASSERT_TRUE(HoldsEveryOtherKey(ini, 3, 10)) << "round " << round << ":\n" << ini;
        // The script touches neither the startup box nor Exit, so the run line must be exactly as
        // it was. A missing key compares unequal too.
        ASSERT_TRUE(world.Ini("windows", "run") == std::string("ONE.EXE")) << ini;
    }
    // What a killed writer left is cleared by the next write, and the next start works.
    RunResult r = Run("dump\n" + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.Of("dump").size(), 1u);
    for (auto& f : std::filesystem::directory_iterator(world.Path("WINDOWS"))) {
        std::string name = f.path().filename().string();
        // A lock file may stay behind in WINDOWS; a temporary file may not.
        EXPECT_TRUE(name == "WIN.INI" || name == "SYSTEM" || name.find(".lck") != std::string::npos)
            << "left behind: " << name;
    }
}

struct HostileWordFile {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    std::string content;
};
// Test names in listings say which case, not its bytes.
void PrintTo(const HostileWordFile& c, std::ostream* os) { *os << c.name; }


class HostileWords : public KlwTest, public ::testing::WithParamInterface<HostileWordFile> {};

// A damaged or huge word file shows what it can (or the default text), stores the number,
// and never crashes or disturbs WIN.INI.
TEST_P(HostileWords, ShowWhatTheyCanAndStoreTheNumber) {
    world.Write("KLW/words.dat", GetParam().content);
    world.WriteWinIni("[windows]\r\nrun=ONE.EXE\r\n[KLW]\r\nused=1\r\n");
    RunResult r = Run("dump\n" + Click(IDC_NEXT) + "dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // Asserted before the first dump is read; the second dump shows the program still answering
    // after Next.
    ASSERT_EQ(r.Of("dump").size(), 2u) << r.errors;
    EXPECT_LE(Shown(r, 0).size(), 255u * 3);
    // The start moves 1 to 2 and Next moves it to 3, whether or not the file holds those words.
    EXPECT_EQ(Used(), "3");
    EXPECT_EQ(RunLine(), "ONE.EXE");
}

// Puts the wanted section behind 16 MiB of filler: lines of 209 bytes are added until the size is
// reached, so a reader that stops early misses words 2 and 3.
std::string Huge() {
    std::string s = "[Other]\r\n";
    while (s.size() < (16u << 20)) s += "filler=" + std::string(200, 'f') + "\r\n";
    return s + "[French]\r\n2=deux\r\n3=trois\r\n";
}

// Gives the same 1 MiB of bytes on every call, as the seed is fixed; the WIN.INI and help file
// tests cut their junk from its start.
std::string RandomBytes() {
    std::mt19937 random(7);
    std::string s(1 << 20, '\0');
    for (auto& c : s) c = char(random());
    return s;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileWords,
                         ::testing::Values(HostileWordFile{"Huge", Huge()},
                                           HostileWordFile{"RandomBytes", RandomBytes()},
                                           HostileWordFile{
                                               "NulBytesAndLongLines",
                                               std::string("[French]\r\n2=de\0ux\r\n", 18) +
                                                   std::string(1 << 20, 'x') + "\r\n3=trois\r\n"},
                                           HostileWordFile{"NoSections", "2=deux\r\n3=trois\r\n"},
                                           HostileWordFile{"Empty", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KlwTest, JunkWinIniIsKeptAndStillWorks) {
    // The line end before [KLW] puts the header at the start of a line, whatever the last random
    // byte is.
    std::string junk = RandomBytes().substr(0, 4096) + "\r\n[KLW]\r\nused=5\r\n";
    world.WriteWinIni(junk);
    RunResult r = Run("dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Shown(r, 0), "W6");
    EXPECT_EQ(Used(), "6");
    // Only the junk is compared, because the program's own section after it changes from used=5 to
    // used=6.
    EXPECT_EQ(world.WinIni().substr(0, 4096), junk.substr(0, 4096));
}

TEST_F(KlwTest, RunLineOfAHundredThousandCharactersIsLeftAlone) {
    // 50000 characters, 16 for the path with its two spaces, and 49984 more make exactly 100000,
    // with the path a whole entry in the middle.
    std::string run = std::string(50000, 'R') + " C:\\KLW\\klw.exe " + std::string(49984, 'S');
    world.WriteWinIni("[windows]\r\nrun=" + run + "\r\n[KLW]\r\nstartup=1\r\n");
    RunResult r = Run(Click(IDC_STARTUP) + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(RunLine(), run);
    // The cleared option is stored even though the program's path stays in the run line.
    EXPECT_EQ(Startup(), "0");
}

TEST_F(KlwTest, JunkHelpFileIsReportedByTheEngine) {
    world.Write("KLW/klw.hlp", RandomBytes().substr(0, 100000));
    RunResult r = Run(Click(IDC_ABOUT) + "key Enter\nkey Esc\ndump\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.Of("help").size(), 1u);
    // The script's last command still got its answer, so the program outlived the bad help file.
    EXPECT_FALSE(r.Of("dump").empty());
}

TEST_F(KlwTest, CompressedLibraryClaimingFourGigabytesIsNotInstalled) {
    // The literal is split because a hex escape takes in every hex digit after it: "\x33A" would
    // be one escape. The length of 14 is the 8 signature bytes, the two letters and the 4 size
    // bytes.
    std::string header(
        "SZDD\x88\xF0\x27\x33"
        "A"
        "l"
        "\xFF\xFF\xFF\xFF",
        14);
    world.Write("KLW/ctl3dv2.dll", header + std::string(4096, '\xFF'));
    const std::string installed = ReadFile(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    RunResult r = Run("dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(ReadFile(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll")), installed);
    // A successful install takes the compressed file away, so its presence shows that none took
    // place.
    EXPECT_TRUE(world.Exists("KLW/ctl3dv2.dll"));
    EXPECT_EQ(r.Control(0, IDC_WORDBOX)["text"].s, "W2");
}

TEST_F(KlwTest, DeepCurrentDirectoryShowsTheDefaultAndKeepsTheRunLine) {
    // Grows by 8 characters from 3 and stops at 203, after 25 nested folders.
    std::string deep = "KLW";
    while (deep.size() < 200) deep += "/DEEPDIR";
    std::filesystem::create_directories(world.Path(deep));
    world.Write(deep + "/words.dat", "[French]\r\n2=deep\r\n");
    world.WriteWinIni("[windows]\r\nrun=ONE.EXE\r\n[KLW]\r\nstartup=0\r\n");
    testworld::DriveWorld::Options o;
    o.cwd = deep;
    RunResult r = Run("dump\n" + Click(IDC_STARTUP) + Click(IDC_EXIT), o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // The word list in the deep folder does hold word 2, so the default text shows that it was not
    // read.
    EXPECT_EQ(Shown(r, 0), "Please order more words!!!");
    EXPECT_EQ(Used(), "2");
    EXPECT_EQ(Startup(), "1");
    EXPECT_EQ(RunLine(), "ONE.EXE");  // no half-formed path reaches the run line
}

TEST_F(KlwTest, PlantedLibraryInAFolderOthersCanWriteIsNeverInstalled) {
    std::filesystem::remove(world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    std::filesystem::create_directories(world.Path("PUBLIC"));
    // Anyone may create files here, as in a shared temporary folder; the sticky bit keeps users
    // from removing each other's.
    chmod(world.Path("PUBLIC").c_str(), 01777);
    world.Write("PUBLIC/words.dat", "[French]\r\n2=deux\r\n");
    std::filesystem::copy_file(CTL3D_DLL, world.Path("PUBLIC/ctl3dv2.dll"));
    if (chown(world.Path("PUBLIC/ctl3dv2.dll").c_str(), 65534, 65534) != 0)  // another user's file
        GTEST_SKIP() << "only root can give a file to another user";
    testworld::DriveWorld::Options o;
    o.cwd = "PUBLIC";
    // The refused copy warns like a missing library; dismiss every box there may be.
    RunResult r = Run("key Enter\nkey Enter\nkey Enter\ndump\n", o);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_FALSE(world.Exists("WINDOWS/SYSTEM/ctl3dv2.dll"));
    ASSERT_FALSE(r.Of("dump").empty()) << r.transcript;
    bool found = false;
    // Only the last dump counts, taken after the boxes were dismissed. The flag keeps the loop
    // from passing when no window has the caption.
    for (auto& w : (*r.Of("dump").back())["windows"].a) {
        if (w["caption"].s.find("Lumwick") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(w["look"].s, "plain");
    }
    EXPECT_TRUE(found) << r.transcript;
}

}  // namespace
