// The exit-time save: "startup", "used" and the program's place on the run line of WIN.INI,
// checked in the WIN.INI file as it stands on disk.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "klw_fixture.h"

namespace {

using klwtest::Click;
using klwtest::KlwTest;
using testworld::RunResult;

const std::string kPath = "C:\\KLW\\klw.exe";

struct Row {
    const char* name;
    int startup;           // "startup" at the last paint: the box as shown
    bool toggle;           // the user clicks the box before Exit
    bool firstStart;       // the library lies in the current directory
    const char* run;       // nullptr: no run key
    const char* expected;  // nullptr: the line stays byte for byte
};
// Test names in listings say which case, not its bytes.
void PrintTo(const Row& c, std::ostream* os) { *os << c.name; }


class ExitSave : public KlwTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ExitSave, LeavesTheRunLineAsTheTableSays) {
    const Row& c = GetParam();
    std::string ini = "; kept\r\n[windows]\r\n";
    if (c.run) ini += std::string("run=") + c.run + "\r\n";
    ini += "load=\r\n\r\n[KLW]\r\nstartup=" + std::to_string(c.startup) +
           "\r\nused=4\r\n[Other]\r\nk=v\r\n";
    world.WriteWinIni(ini);
    if (c.firstStart) std::filesystem::copy_file(CTL3D_DLL, world.Path("KLW/ctl3dv2.dll"));
    RunResult r = Run(std::string(c.toggle ? Click(IDC_STARTUP) : "") + Click(IDC_EXIT));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    bool ticked = (c.startup == 1) != c.toggle;
    EXPECT_EQ(Startup(), ticked ? "1" : "0");
    EXPECT_EQ(Used(), "5");
    std::string after = world.WinIni();
    if (c.expected == nullptr) {
        EXPECT_EQ(testworld::IniRaw(after, "windows", "run"),
                  testworld::IniRaw(ini, "windows", "run"));
    } else {
        EXPECT_EQ(RunLine(), c.expected);
    }
    EXPECT_NE(after.find("; kept\r\n[windows]\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("[Other]\r\nk=v\r\n"), std::string::npos) << after;
}

#define P "C:\\KLW\\klw.exe"
INSTANTIATE_TEST_SUITE_P(
    EightRows, ExitSave,
    ::testing::Values(Row{"OffStaysOff", 0, false, false, "ONE.EXE " P " TWO.EXE", nullptr},
                      Row{"OnStaysOn", 1, false, false, "ONE.EXE " P " TWO.EXE", nullptr},
                      Row{"TurnedOff", 1, true, false, "ONE.EXE " P " TWO.EXE", "one.exe  two.exe"},
                      Row{"TurnedOn", 0, true, false, "TWO.EXE", "TWO.EXE " P},
                      Row{"TurnedOnFirstStart", 0, true, true, "TWO.EXE", "TWO.EXE " P},
                      Row{"OnFirstStart", 1, false, true, "TWO.EXE " P, "TWO.EXE " P " " P},
                      Row{"OffFirstStart", 0, false, true, "TWO.EXE", "TWO.EXE " P},
                      Row{"TurnedOffFirstStart", 1, true, true, "ONE.EXE " P " TWO.EXE",
                          "one.exe  two.exe " P}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Examples, ExitSave,
    ::testing::Values(
        Row{"RemovalFromTheFront", 1, true, false, P " TWO.EXE", " two.exe"},
        Row{"RemovalNotFound", 1, true, false, "TWO.EXE", "two.exe"},
        Row{"RemovalNoRunKey", 1, true, false, nullptr, " "},
        Row{"AdditionNoRunKey", 0, true, false, nullptr, " " P},
        Row{"RemovalOnlyTheFirst", 1, true, false, P " " P, " c:\\klw\\klw.exe"},
        Row{"RemovalInOtherCapitals", 1, true, false, "A.EXE C:\\KLW\\KLW.EXE", "a.exe "},
        Row{"RemovalInsideALongerEntry", 1, true, false, "XC:\\KLW\\klw.exeY Z", "xy z"},
        Row{"AdditionWhenAlreadyThere", 0, true, false, P, P " " P},
        // The addition reads back the removal's line with its blanks as it wrote them.
        Row{"RemovalThenAdditionFromTheFront", 1, true, true, P " TWO.EXE", " two.exe " P},
        Row{"RemovalThenAdditionNoRunKey", 1, true, true, nullptr, "  " P}),
    [](const auto& p) { return std::string(p.param.name); });
#undef P

// The run line's own fixture name, so the whole exit-time save reads as one suite family.
using ExitSaveRunLine = KlwTest;

TEST_F(ExitSaveRunLine, LongRunLines) {
    struct Case {
        std::string run;
        bool turnOn;
        std::string expected;
    };
    std::string fill998(998, 'A');
    std::string path998 = kPath + " " + std::string(998 - kPath.size() - 1, 'B');
    std::string huge = std::string(2500, 'C') + " " + kPath + " " + std::string(2485, 'D');
    const Case cases[] = {
        {fill998, false, std::string(998, 'a')},  // written back lower-cased
        {path998, false, " " + std::string(998 - kPath.size() - 1, 'b')},
        {fill998, true, fill998},  // no room: left as it was
        {huge, false, huge},       // cut by the read: left alone
        {huge, true, huge},
    };
    for (const Case& c : cases) {
        world.WriteWinIni("[windows]\r\nrun=" + c.run +
                          "\r\n[KLW]\r\nstartup=" + (c.turnOn ? "0" : "1") + "\r\n");
        RunResult r = Run(Click(IDC_STARTUP) + Click(IDC_EXIT));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(RunLine(), c.expected) << "run line of " << c.run.size();
        EXPECT_EQ(Startup(), c.turnOn ? "1" : "0");
    }
}

}  // namespace
