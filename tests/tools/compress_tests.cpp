// The SZDD compressor tool: what it writes expands byte for byte with the system's
// expander, and it fails cleanly, leaving no output, when it cannot do its work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include "process.h"
#include "samples.h"
#include "temp_drive.h"

namespace {

using samples::RandomBytes;
using samples::Repetitive;

namespace fs = std::filesystem;
using testdrive::ReadFile;

class CompressTool : public ::testing::Test {
protected:
    // Single quotes let a path hold blanks, but a quote inside one would end the argument. What
    // comes back is the status from std::system, not the bare exit code, so tests compare it only
    // with 0.
    int Compress(const std::string& in, const std::string& out) {
        return std::system(("'" COMPRESS_EXE "' '" + in + "' '" + out + "' 2>/dev/null").c_str());
    }
    // Declared before dir_, which is initialised from it.
    testdrive::TempFolder folder_{"compress-test"};
    const fs::path dir_ = folder_.Path();
};

struct Sample {
    const char* name;
    std::string data;
};
// GoogleTest prints parameters through this overload; the name stands in for data that runs to
// megabytes.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class ExpandsWithMsexpand : public CompressTool, public ::testing::WithParamInterface<Sample> {};

TEST_P(ExpandsWithMsexpand, ByteForByte) {
    if (!testprocess::Have("msexpand")) GTEST_SKIP() << "msexpand is not installed";
    const std::string& data = GetParam().data;
    // The temporary stream closes at the semicolon, so the file is complete before the compressor
    // opens it.
    std::ofstream(dir_ / "plain.bin", std::ios::binary) << data;
    ASSERT_EQ(Compress((dir_ / "plain.bin").string(), (dir_ / "packed.bi_").string()), 0);
    // Given a stream, msexpand writes the expansion to standard output.
    std::string cmd = "msexpand < '" + (dir_ / "packed.bi_").string() + "' > '" +
                      (dir_ / "expanded.bin").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers.
    EXPECT_TRUE(ReadFile(dir_ / "expanded.bin") == data);
}

INSTANTIATE_TEST_SUITE_P(Table, ExpandsWithMsexpand,
                         ::testing::Values(Sample{"Empty", ""}, Sample{"OneByte", "x"},
                                           Sample{"SixteenBytes", "sixteen  bytes!!"},
                                           Sample{"ShortRun", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
                                           Sample{"Spaces", std::string(9000, ' ')},
                                           Sample{"Repetitive", Repetitive(500000)},
                                           Sample{"Random", RandomBytes(300000, 4)},
                                           Sample{"Large",
                                                  Repetitive(2 << 20) + RandomBytes(1 << 20, 5)}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CompressTool, HeaderNamesTheDroppedCharacterAndTheLength) {
    std::ofstream(dir_ / "ctl3dv2.dll", std::ios::binary) << Repetitive(70000);
    ASSERT_EQ(Compress((dir_ / "ctl3dv2.dll").string(), (dir_ / "out").string()), 0);
    std::string packed = ReadFile(dir_ / "out");
    ASSERT_GE(packed.size(), 14u);
    // The literal is split because \x33 would otherwise take the 'A' as a further hex digit. The
    // 'l' is the last letter of ctl3dv2.dll; the output is called "out", so it must come from the
    // input's name.
    EXPECT_EQ(packed.substr(0, 10), std::string("SZDD\x88\xF0\x27\x33"
                                                "Al",
                                                10));
    // The length is little-endian: 0x70 + 0x11 * 256 + 0x01 * 65536 = 70000.
    EXPECT_EQ(packed.substr(10, 4), std::string("\x70\x11\x01\x00", 4));
}

TEST_F(CompressTool, FailuresLeaveNoOutput) {
    std::ofstream(dir_ / "in", std::ios::binary) << "data";
    struct Case {
        std::string in, out;
    };
    // An input that does not exist, a folder as input, and an output whose folder does not exist.
    for (const Case& c : {Case{(dir_ / "missing").string(), (dir_ / "out").string()},
                          Case{dir_.string(), (dir_ / "out").string()},
                          Case{(dir_ / "in").string(), (dir_ / "nosuch" / "out").string()}}) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        EXPECT_NE(Compress(c.in, c.out), 0);
        EXPECT_FALSE(fs::exists(c.out));
    }
    // Just "in" may remain, which also catches a leftover under some other name than c.out.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_NE(std::system("'" COMPRESS_EXE "' only-one 2>/dev/null"), 0);
}

}  // namespace
