// LZ expansion: the SZDD decoder from memory, and LZOpenFile/LZCopy/LZClose on a drive C:
// in a temporary folder (atomic replacement, damaged data, same-file copies, read-only and
// planted files).
#include <gtest/gtest.h>
#include <lzexpand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "lzexpand/szdd.h"
#include "process.h"
#include "samples.h"
#include "szdd_encoder.h"
#include "temp_drive.h"

namespace {

using samples::RandomBytes;
using samples::Repetitive;

namespace fs = std::filesystem;
using win31::lz::CopyStatus;

// Each value is narrowed to one char, so 0xF0 becomes that very byte, and appending one at a time
// keeps zero bytes that a plain string literal would cut off.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// Builds the 14 bytes in front of the packed data: eight of magic, the mode, one more byte, and
// the expanded length. The length need not agree with the data that follows, which is how the
// damaged cases below are made.
std::string Header(uint32_t length, char mode = 'A') {
    std::string h("SZDD\x88\xF0\x27\x33", 8);
    h += mode;
    h += 'x';
    // Lowest byte first: a length of 19 gives 13 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) h += char((length >> shift) & 0xFF);
    return h;
}

// Packs a 12-bit window position and a length into two bytes: the low eight position bits, then
// the top four beside length - 3. Match(0x123, 5) gives 23 12, and Match(0xFF0, 18) gives F0 FF.
// The length must be 3 to 18, since a larger one would spill into the position bits.
std::string Match(unsigned position, unsigned length) {
    return Bytes({int(position & 0xFF), int(((position >> 4) & 0xF0) | (length - 3))});
}

// The output holds whatever the writer had accepted, also when the result is a failure.
struct MemoryRun {
    win31::lz::CopyResult result;
    std::string output;
};

// chunk limits each read, so buffer boundaries fall everywhere; failReadAt and
// failWriteAfter make the source or the destination break.
MemoryRun RunInMemory(const std::string& input, size_t chunk = SIZE_MAX,
                      size_t failReadAt = SIZE_MAX, size_t failWriteAfter = SIZE_MAX) {
    MemoryRun run;
    // The reader's place in the input, kept between calls. Both lambdas capture by reference, so
    // this and the run must outlive the call that uses them.
    size_t pos = 0;
    win31::lz::Streams io{
        [&](std::span<uint8_t> buffer) -> ptrdiff_t {
            if (pos >= failReadAt) return -1;
            // The read is shortened to stop exactly at failReadAt, and the next call then fails:
            // with 100000, the first 100000 bytes arrive intact. The check above keeps the last
            // subtraction from wrapping. At the end of the input n is 0, which tells the decoder
            // there is no more.
            size_t n = std::min({buffer.size(), input.size() - pos, chunk, failReadAt - pos});
            std::copy_n(input.data() + pos, n, buffer.data());
            pos += n;
            return ptrdiff_t(n);
        },
        [&](std::span<const uint8_t> bytes) {
            // A block that would pass the limit is refused whole, so the output never grows beyond
            // failWriteAfter.
            if (run.output.size() + bytes.size() > failWriteAfter) return false;
            run.output.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        },
    };
    run.result = win31::lz::ExpandOrCopy(io);
    return run;
}

std::string Compressed(const std::string& plain) {
    auto out = win31::szdd::Compress(
        std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), 'l');
    return std::string(out->begin(), out->end());
}

// ---- the decoder, from memory ---------------------------------------------------------

struct DecodeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::string input;
    CopyStatus status;
    std::string output;  // checked when status is Ok
};
// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of the
// object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Letters('a', 19) is "a" to "s": distinct bytes, so a match that starts one place off shows in
// the output.
std::string Letters(char from, int count) {
    std::string s;
    for (int k = 0; k < count; ++k) s += char(from + k);
    return s;
}

// After the header, each flag byte describes up to eight items, lowest bit first: 1 for a literal
// byte, 0 for a two-byte match. So 07 means three literals and then a match. In the wrap case the
// letters a to p fill 0xFF0 to 0xFFF and q, r, s go to 0 to 2, so five bytes from 0xFFE read
// "opqrs". Literals are split after a hex escape because letters such as A to F would otherwise be
// taken as more hex digits.
std::vector<DecodeCase> DecodeCases() {
    return {
        {"PlainTextIsCopied", "just text\r\n", CopyStatus::Ok, "just text\r\n"},
        {"EmptyFileIsCopied", "", CopyStatus::Ok, ""},
        {"PartOfTheMagicIsPlainData", std::string("SZDD\x88\xF0\x27", 7), CopyStatus::Ok,
         std::string("SZDD\x88\xF0\x27", 7)},
        {"MagicThenOtherBytesIsPlain", std::string("SZDD\x88\xF0\x27\x34rest", 12), CopyStatus::Ok,
         std::string("SZDD\x88\xF0\x27\x34rest", 12)},
        {"HeaderCut", Header(3).substr(0, 12), CopyStatus::Damaged, ""},
        {"UnknownMode",
         Header(3, 'B') + "\xFF"
                          "abc",
         CopyStatus::UnknownMode, ""},
        {"ZeroLengthIgnoresWhatFollows",
         Header(0) + "\xFF"
                     "junk",
         CopyStatus::Ok, ""},
        {"Literals",
         Header(3) + "\x07"
                     "ABC",
         CopyStatus::Ok, "ABC"},
        {"MatchIntoTheInitialSpaces", Header(5) + Bytes({0}) + Match(0x123, 5), CopyStatus::Ok,
         "     "},
        // The first byte lands at 4096 - 16: a match there repeats the start of the file.
        {"WritingStartsSixteenBeforeTheEnd",
         Header(6) +
             "\x07"
             "ABC" +
             Match(0xFF0, 3),
         CopyStatus::Ok, "ABCABC"},
        {"OverlappingMatchRepeats",
         Header(19) +
             "\x01"
             "x" +
             Match(0xFF0, 18),
         CopyStatus::Ok, std::string(19, 'x')},
        // 19 literals fill 0xFF0..0x002; a match at 0xFFE wraps round the window's end.
        {"MatchWrapsRoundTheWindow",
         Header(24) + "\xFF" + Letters('a', 8) + "\xFF" + Letters('i', 8) + "\x07" +
             Letters('q', 3) + Match(0xFFE, 5),
         CopyStatus::Ok, Letters('a', 19) + "opqrs"},
        {"DataAfterTheLengthIsIgnored",
         Header(2) + "\xFF"
                     "ABCDEFGH",
         CopyStatus::Ok, "AB"},
        {"EndsExactlyAtTheLength",
         Header(8) + "\xFF"
                     "ABCDEFGH",
         CopyStatus::Ok, "ABCDEFGH"},
        {"EndsBeforeTheLength",
         Header(9) + "\xFF"
                     "ABCDEFGH",
         CopyStatus::Damaged, ""},
        {"EndsInsideAMatch",
         Header(9) +
             "\x01"
             "A" +
             "\xF0",
         CopyStatus::Damaged, ""},
        {"MatchRunsPastTheLength",
         Header(3) +
             "\x01"
             "A" +
             Match(0xFF0, 18),
         CopyStatus::Damaged, ""},
        {"ClaimsFourGigabytes",
         Header(0xFFFFFFFF) + "\xFF"
                              "ABCDEFGH",
         CopyStatus::TooLarge, ""},
        {"ClaimsAGigabyteHoldsTwelveBytes",
         Header(1u << 30) + "\xFF"
                            "ABCDEFGH"
                            "\x0F"
                            "IJKL",
         CopyStatus::Damaged, ""},
    };
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheStatedResult) {
    const DecodeCase& c = GetParam();
    // With a chunk of 1 every header, flag and match byte comes from its own read. The casts give
    // the braced list one element type, which the loop needs.
    for (size_t chunk : {size_t(1), size_t(3), SIZE_MAX}) {
        MemoryRun run = RunInMemory(c.input, chunk);
        EXPECT_EQ(run.result.status, c.status) << "chunk " << chunk;
        // For other statuses the output is not looked at, so the empty strings in those rows say
        // nothing about what was written before the failure.
        if (c.status == CopyStatus::Ok) {
            EXPECT_EQ(run.output, c.output) << "chunk " << chunk;
            // The count is of expanded bytes, not of input: the overlapping match turns 18 bytes
            // of input into 19.
            EXPECT_EQ(run.result.written, c.output.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Decode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

struct RoundTripCase {
    const char* name;
    std::string plain;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The compressor and the decoder are checked against each other here, so an error they shared
// would pass. The hand-built table above and the mscompress test at the end check the format
// independently.
TEST_P(RoundTrip, OurCompressorExpandsByteForByte) {
    const std::string& plain = GetParam().plain;
    std::string packed = Compressed(plain);
    MemoryRun run = RunInMemory(packed, 4093);  // an odd chunk: refills fall mid-group
    ASSERT_EQ(run.result.status, CopyStatus::Ok);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(run.output == plain);
}

// A compressor that wrote only literals would still pass the round trip, at nine bytes for every
// eight. This bound of 75000 bytes for 300000 catches it.
TEST(Compressor, FindsTheRepeats) {
    const std::string plain = Repetitive(300000);
    EXPECT_LT(Compressed(plain).size(), plain.size() / 4);
}

// The spaces can match the window's initial content from the first byte, and the larger inputs run
// far past the 4096-byte window, so its positions wrap many times.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTrip,
    ::testing::Values(RoundTripCase{"Empty", ""}, RoundTripCase{"OneByte", "Z"},
                      RoundTripCase{"Spaces", std::string(5000, ' ')},
                      RoundTripCase{"Repetitive", Repetitive(300000)},
                      RoundTripCase{"Random", RandomBytes(200000, 7)},
                      RoundTripCase{"OneByteRun", std::string(70000, '\0')},
                      RoundTripCase{"Large", Repetitive(3 << 20) + RandomBytes(1 << 20, 9)}),
    [](const auto& p) { return std::string(p.param.name); });

// Random bytes hardly shrink, so the packed data is still going at byte 100000 and the read fails
// in the middle of it. The second input starts with "plain" so that it cannot match the magic and
// takes the copying path instead.
TEST(DecodeFailures, ReadErrorIsNotDamage) {
    std::string packed = Compressed(RandomBytes(300000, 3));
    EXPECT_EQ(RunInMemory(packed, SIZE_MAX, 100000).result.status, CopyStatus::ReadFailed);
    EXPECT_EQ(RunInMemory("plain" + RandomBytes(200000, 1), SIZE_MAX, 70000).result.status,
              CopyStatus::ReadFailed);
}

// Both inputs yield 500000 bytes, one by expanding and one by plain copying, so each path must
// notice the refused write at 200000.
TEST(DecodeFailures, FullDestinationFailsTheCopy) {
    for (const std::string& input : {Compressed(Repetitive(500000)), Repetitive(500000)}) {
        MemoryRun run = RunInMemory(input, SIZE_MAX, SIZE_MAX, 200000);
        EXPECT_EQ(run.result.status, CopyStatus::WriteFailed);
    }
}

// ---- the library on a drive C: ---------------------------------------------------------

class LzFiles : public ::testing::Test {
protected:
    // Each test has its own temporary drive but shares the process, so the drives are reset before
    // the root is asked for. Tests use WINDOWS/SYSTEM without making it, and rely on it being
    // there after this.
    void SetUp() override {
        win31::kernel::ResetDrives();
        root_ = win31::kernel::DriveCRoot();
        fs::create_directories(root_ / "KLW");
    }
    // Takes a relative host path with forward slashes, and its case matters, unlike the DOS paths
    // given to the LZ functions. A leading slash would make the path absolute and drop the root.
    fs::path Host(const std::string& rel) { return root_ / rel; }
    void Write(const std::string& rel, const std::string& data) {
        fs::create_directories(Host(rel).parent_path());
        // The temporary stream closes at the end of the statement, so the data is in the file
        // before the next call opens it. An existing file is truncated.
        std::ofstream(Host(rel), std::ios::binary) << data;
    }
    std::string Read(const std::string& rel) { return ReadHost(Host(rel)); }
    // A file that cannot be opened reads as an empty string, so tests where absence matters check
    // for existence separately.
    static std::string ReadHost(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Hidden names are listed too, which is how the tests notice a temporary left behind.
    std::set<std::string> Listing(const std::string& rel) {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(Host(rel)))
            names.insert(e.path().filename().string());
        return names;
    }

    // The program's CopyFile: open, create, copy, close both, delete the source on success.
    LONG MoveFile(const char* from, const char* to) {
        // Returns the number of bytes written, or a negative LZERROR code. Every way out passes
        // LZDone, so no session is left open for the next call.
        OFSTRUCT src, dst;
        LZStart();
        HFILE in = LZOpenFile(from, &src, OF_READ);
        if (in == -1) {
            LZDone();
            return LZERROR_BADINHANDLE;
        }
        HFILE out = LZOpenFile(to, &dst, OF_CREATE);
        LONG copied = out != -1 ? LZCopy(in, out) : LZERROR_BADOUTHANDLE;
        // Both handles are closed before the delete, because the new file takes its final name
        // only when the destination is closed. Deleting earlier could lose the source when that
        // last step fails.
        LZClose(in);
        if (out != -1) LZClose(out);
        // Zero counts as success, so an empty source is moved as well.
        if (copied >= 0) {
            // A refused delete does not change the returned count. The caller sees a successful
            // copy with the source still there, as the read-only test expects.
            HFILE del = LZOpenFile(from, &src, OF_DELETE);
            if (del != -1) LZClose(del);
        }
        LZDone();
        return copied;
    }

    // Declared before temp_, whose initializer uses it, and so also destroyed after it. The root
    // is filled in by SetUp.
    testdrive::TempDrive drive_{"lz-test", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp_ = drive_.Temp(), root_;
};

TEST_F(LzFiles, CompressedSourceIsExpandedAndMoved) {
    const std::string plain = Repetitive(200000) + RandomBytes(5000, 2);
    Write("KLW/ctl3dv2.dll", Compressed(plain));
    Write("WINDOWS/SYSTEM/ctl3dv2.dll", "the old one");
    // The result is the expanded size, 205000, not the size of the packed file.
    EXPECT_EQ(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"),
              LONG(plain.size()));
    EXPECT_TRUE(Read("WINDOWS/SYSTEM/ctl3dv2.dll") == plain);
    EXPECT_FALSE(fs::exists(Host("KLW/ctl3dv2.dll")));
    EXPECT_EQ(Listing("WINDOWS/SYSTEM"), std::set<std::string>{"ctl3dv2.dll"});
}

TEST_F(LzFiles, InstalledFileIsWritableByItsOwnerOnly) {
    Write("KLW/ctl3dv2.dll", "library");
    // With no umask the permissions come from the library alone. The old mask is put back before
    // the first assertion, since a failed ASSERT leaves the function at once.
    const mode_t saved = ::umask(0);
    LONG copied = MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll");
    ::umask(saved);
    ASSERT_EQ(copied, 7);
    EXPECT_EQ(fs::status(Host("WINDOWS/SYSTEM/ctl3dv2.dll")).permissions(), fs::perms(0644));
}

TEST_F(LzFiles, PlainSourceIsCopiedAsItIs) {
    const std::string data = RandomBytes(100000, 5);
    Write("KLW/ctl3dv2.dll", data);
    // DOS paths: any case, doubled backslashes.
    EXPECT_EQ(MoveFile("c:\\klw\\\\CTL3DV2.DLL", "C:\\windows\\system\\ctl3dv2.dll"),
              LONG(data.size()));
    EXPECT_TRUE(Read("WINDOWS/SYSTEM/ctl3dv2.dll") == data);
    EXPECT_FALSE(fs::exists(Host("KLW/ctl3dv2.dll")));
}

TEST_F(LzFiles, MissingSourceCannotBeOpened) {
    OFSTRUCT of;
    EXPECT_EQ(LZOpenFile("C:\\KLW\\NONE.DLL", &of, OF_READ), -1);
    // 2 is the DOS code for a file that was not found.
    EXPECT_EQ(of.nErrCode, 2);
    EXPECT_EQ(LZOpenFile("Q:\\NONE.DLL", &of, OF_READ), -1);
    EXPECT_EQ(LZOpenFile("C:\\KLW", &of, OF_READ), -1);  // a folder is not a file
}

TEST_F(LzFiles, DamagedSourceLeavesEverythingAsItWas) {
    for (const char* defect :
         {"szdd-header-cut", "szdd-unknown-mode", "szdd-claims-4gib", "szdd-truncated-data",
          "szdd-truncated-in-match", "szdd-match-past-length"}) {
        SCOPED_TRACE(defect);
        const std::string damaged = ReadHost(fs::path(LZ_TEST_DATA) / defect);
        // A missing data file would read as empty, and an empty source copies successfully, so
        // this separates a broken test setup from a failing library.
        ASSERT_FALSE(damaged.empty());
        Write("KLW/ctl3dv2.dll", damaged);
        Write("WINDOWS/SYSTEM/ctl3dv2.dll", "the installed one");
        // Only the sign is checked here; the next test pins down the codes for two of the defects.
        EXPECT_LT(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"), 0);
        EXPECT_EQ(Read("WINDOWS/SYSTEM/ctl3dv2.dll"), "the installed one");
        EXPECT_EQ(Read("KLW/ctl3dv2.dll"), damaged);
        // The listing shows that the partly written temporary is gone too.
        EXPECT_EQ(Listing("WINDOWS/SYSTEM"), std::set<std::string>{"ctl3dv2.dll"});
    }
}

TEST_F(LzFiles, ErrorCodesTellDamageFromAnUnknownMode) {
    OFSTRUCT a, b;
    const std::pair<const char*, LONG> cases[] = {{"szdd-truncated-data", LZERROR_READ},
                                                  {"szdd-unknown-mode", LZERROR_UNKNOWNALG}};
    for (auto [defect, code] : cases) {
        Write("KLW/in", ReadHost(fs::path(LZ_TEST_DATA) / defect));
        HFILE in = LZOpenFile("C:\\KLW\\IN", &a, OF_READ);
        HFILE out = LZOpenFile("C:\\KLW\\OUT", &b, OF_CREATE);
        EXPECT_EQ(LZCopy(in, out), code) << defect;
        LZClose(in);
        LZClose(out);
    }
}

TEST_F(LzFiles, BadHandlesAreReported) {
    OFSTRUCT a, b;
    Write("KLW/in", "data");
    HFILE in = LZOpenFile("C:\\KLW\\IN", &a, OF_READ);
    HFILE out = LZOpenFile("C:\\KLW\\OUT", &b, OF_CREATE);
    EXPECT_EQ(LZCopy(-1, out), LZERROR_BADINHANDLE);
    // Handles have a direction: one opened with OF_CREATE is no source, and one opened with
    // OF_READ is no destination.
    EXPECT_EQ(LZCopy(out, out), LZERROR_BADINHANDLE);
    EXPECT_EQ(LZCopy(in, -1), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZCopy(in, in), LZERROR_BADOUTHANDLE);
    // The refused calls must leave both handles usable, so this copy still writes its four bytes.
    EXPECT_EQ(LZCopy(in, out), 4);
    LZClose(in);
    LZClose(out);
    LZClose(out);  // a second close, and a handle never given, do nothing
    LZClose(12345);
    EXPECT_EQ(Read("KLW/OUT"), "data");
}

TEST_F(LzFiles, CreateWithoutACopyKeepsTheOldFile) {
    Write("KLW/OUT", "old");
    OFSTRUCT of;
    // Creating does not touch the existing file. Its replacement is put in place at close, and
    // only if a copy succeeded, so here the old content stays and no temporary remains.
    HFILE out = LZOpenFile("C:\\KLW\\OUT", &of, OF_CREATE);
    ASSERT_NE(out, -1);
    LZClose(out);
    EXPECT_EQ(Read("KLW/OUT"), "old");
    EXPECT_EQ(Listing("KLW"), std::set<std::string>{"OUT"});
}

TEST_F(LzFiles, SameFileIsLeftAsItWas) {
    const std::string packed = Compressed(Repetitive(10000));
    Write("WINDOWS/SYSTEM/ctl3dv2.dll", packed);
    // The same name in two spellings, and a second name (a hard link) of the same file.
    fs::create_hard_link(Host("WINDOWS/SYSTEM/ctl3dv2.dll"), Host("KLW/LINKED.DLL"));
    for (const char* source : {"c:\\windows\\system\\CTL3DV2.DLL", "C:\\KLW\\LINKED.DLL"}) {
        SCOPED_TRACE(source);
        // The count is the packed size, because a file copied onto itself is not expanded. It is
        // not negative, so MoveFile goes on to ask for the delete, and the library must refuse
        // that or the only copy would be lost.
        EXPECT_EQ(MoveFile(source, "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"), LONG(packed.size()));
        EXPECT_EQ(Read("WINDOWS/SYSTEM/ctl3dv2.dll"), packed);
        EXPECT_EQ(Listing("WINDOWS/SYSTEM"), std::set<std::string>{"ctl3dv2.dll"});
    }
    EXPECT_TRUE(fs::exists(Host("KLW/LINKED.DLL")));
    // Once the session is over, the file may be deleted again.
    OFSTRUCT of;
    // MoveFile has called LZDone by now, and that lifts the refusal.
    HFILE del = LZOpenFile("C:\\KLW\\LINKED.DLL", &of, OF_DELETE);
    EXPECT_GE(del, 0);
    LZClose(del);
    EXPECT_FALSE(fs::exists(Host("KLW/LINKED.DLL")));
}

TEST_F(LzFiles, SourceStaysWhenTheCopyCannotBePutInPlace) {
    Write("KLW/ctl3dv2.dll", "library");
    OFSTRUCT a, b;
    LZStart();
    HFILE in = LZOpenFile("C:\\KLW\\ctl3dv2.dll", &a, OF_READ);
    HFILE out = LZOpenFile("C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll", &b, OF_CREATE);
    // The copy itself succeeds and sits in the temporary; the failure comes only at the close
    // below.
    ASSERT_EQ(LZCopy(in, out), 7);
    // Something takes the name before the copy lands: the rename fails.
    fs::create_directories(Host("WINDOWS/SYSTEM/ctl3dv2.dll/taken"));
    LZClose(in);
    LZClose(out);
    // LZClose gives MoveFile nothing to check, so the failed rename has to show here: the source
    // may not be deleted in the same session. The check must therefore come before LZDone.
    EXPECT_EQ(LZOpenFile("C:\\KLW\\ctl3dv2.dll", &a, OF_DELETE), -1);
    LZDone();
    EXPECT_EQ(Read("KLW/ctl3dv2.dll"), "library");
    EXPECT_EQ(Listing("WINDOWS/SYSTEM"), std::set<std::string>{"ctl3dv2.dll"});
}

TEST_F(LzFiles, ReadOnlySourceIsCopiedAndStays) {
    Write("KLW/ctl3dv2.dll", "library");
    fs::permissions(Host("KLW/ctl3dv2.dll"), fs::perms(0444));
    // On POSIX systems deleting depends on the folder's permissions, not the file's, so the
    // library itself has to refuse to delete a file without a write bit.
    EXPECT_EQ(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"), 7);
    EXPECT_EQ(Read("WINDOWS/SYSTEM/ctl3dv2.dll"), "library");
    EXPECT_EQ(Read("KLW/ctl3dv2.dll"), "library");
}

TEST_F(LzFiles, DestinationThatCannotBeWrittenFailsTheCreate) {
    Write("KLW/ctl3dv2.dll", "library");
    // Serves as a path component below, where a folder would be needed.
    Write("AFILE", "a regular file");
    fs::create_directories(Host("LOCKED"));
    // Without the owner's write bit the folder is read-only here, also when we are root.
    fs::permissions(Host("LOCKED"), fs::perms(0555));
    // And a file system that is read-only for everyone: /proc.
    for (const char* dest : {"C:\\AFILE\\ctl3dv2.dll", "C:\\LOCKED\\ctl3dv2.dll",
                             "C:\\NOSUCH\\ctl3dv2.dll", "C:\\KLW", "Z:\\proc\\ctl3dv2.dll"}) {
        SCOPED_TRACE(dest);
        OFSTRUCT of;
        // The open itself must fail, before anything is copied. MoveFile then reports a bad output
        // handle and never reaches its delete.
        EXPECT_EQ(LZOpenFile(dest, &of, OF_CREATE), -1);
        EXPECT_LT(MoveFile("C:\\KLW\\ctl3dv2.dll", dest), 0);
        EXPECT_EQ(Read("KLW/ctl3dv2.dll"), "library");
    }
    EXPECT_TRUE(fs::is_empty(Host("LOCKED")));
}

TEST_F(LzFiles, FullDiskFailsTheCopyAndKeepsTheOldFile) {
    const std::string plain = Repetitive(1 << 20);
    Write("KLW/ctl3dv2.dll", Compressed(plain));
    Write("WINDOWS/SYSTEM/ctl3dv2.dll", "old");
    // A file size limit stands in for a full disk: writes past it fail with EFBIG.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignoring it lets the write return an error that the
    // library can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. The 1 MiB expansion passes 100000 bytes part way through; the input files were
    // written before the limit applied.
    limit.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    LONG copied = MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(copied, LZERROR_WRITE);
    EXPECT_EQ(Read("WINDOWS/SYSTEM/ctl3dv2.dll"), "old");
    EXPECT_EQ(Listing("WINDOWS/SYSTEM"), std::set<std::string>{"ctl3dv2.dll"});
    EXPECT_TRUE(fs::exists(Host("KLW/ctl3dv2.dll")));
}

// A copy killed while it wrote left its hidden temporary; the next copy to that name
// clears it, and keeps what is not a dead temporary of ours.
TEST_F(LzFiles, TheNextCopyClearsAKilledCopysTemporary) {
    // The destination's name between a leading dot and eight hex digits with .tmp marks a
    // temporary. The .keep file shares only the start of that pattern and must survive.
    Write("WINDOWS/SYSTEM/.ctl3dv2.dll.0badc0de.tmp", "half a library");
    Write("WINDOWS/SYSTEM/.ctl3dv2.dll.keep", "not ours");
    Write("KLW/ctl3dv2.dll", "library");
    EXPECT_EQ(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"), 7);
    EXPECT_EQ(Listing("WINDOWS/SYSTEM"),
              (std::set<std::string>{".ctl3dv2.dll.keep", "ctl3dv2.dll"}));
}

// Links out of the drive lead nowhere, as a source, a destination or a folder on the way.
TEST_F(LzFiles, LinksOutOfTheDriveAreNeitherReadNorWritten) {
    // Beside the drive's root rather than under it, so every link made to it below leaves the
    // drive.
    const fs::path outside = temp_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.dll") << "outside";
    Write("KLW/ctl3dv2.dll", "library");
    fs::create_symlink(outside / "victim.dll", Host("WINDOWS/SYSTEM/ctl3dv2.dll"));
    fs::create_symlink(outside, Host("OUT"));
    fs::create_symlink(outside / "victim.dll", Host("KLW/source.dll"));
    EXPECT_LT(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\WINDOWS\\SYSTEM\\ctl3dv2.dll"), 0);
    EXPECT_LT(MoveFile("C:\\KLW\\ctl3dv2.dll", "C:\\OUT\\victim.dll"), 0);
    // The source cannot be opened at all, hence the bad input handle.
    EXPECT_EQ(MoveFile("C:\\KLW\\source.dll", "C:\\KLW\\copy.dll"), LZERROR_BADINHANDLE);
    EXPECT_EQ(ReadHost(outside / "victim.dll"), "outside");
    // Still one entry: no temporary was made in the outside folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(Host("WINDOWS/SYSTEM/ctl3dv2.dll")));
    EXPECT_EQ(Read("KLW/ctl3dv2.dll"), "library");
}

TEST_F(LzFiles, DeleteRefusesFoldersAndReadOnlyFiles) {
    Write("KLW/keep", "x");
    fs::permissions(Host("KLW/keep"), fs::perms(0444));
    OFSTRUCT of;
    EXPECT_EQ(LZOpenFile("C:\\KLW\\KEEP", &of, OF_DELETE), -1);
    EXPECT_EQ(LZOpenFile("C:\\KLW", &of, OF_DELETE), -1);
    EXPECT_EQ(LZOpenFile("C:\\KLW\\NONE", &of, OF_DELETE), -1);
    EXPECT_TRUE(fs::exists(Host("KLW/keep")));
}

struct PlantCase {
    const char* name;
    // The mode of C:\PUBLIC, where 01000 is the sticky bit: in such a folder others may add files
    // but not rename or delete ours.
    fs::perms folder;
    fs::perms file;
    // The file is given to user 65534, which takes root; without root these rows are skipped.
    bool otherOwner;
    // Whether LZOpenFile should accept the file as a source.
    bool opens;
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class Planting : public LzFiles, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(Planting, SourceInAFolderOthersCanWrite) {
    const PlantCase& c = GetParam();
    if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    Write("PUBLIC/ctl3dv2.dll", "library");
    fs::permissions(Host("PUBLIC/ctl3dv2.dll"), c.file);
    if (c.otherOwner) {
        ASSERT_EQ(::chown(Host("PUBLIC/ctl3dv2.dll").c_str(), 65534, 65534), 0);
    }
    // Set last, once the file inside has its own mode and owner.
    fs::permissions(Host("PUBLIC"), c.folder);
    OFSTRUCT of;
    HFILE hf = LZOpenFile("C:\\PUBLIC\\ctl3dv2.dll", &of, OF_READ);
    EXPECT_EQ(hf != -1, c.opens);
    if (hf != -1) {
        LZClose(hf);
    }
}

// Another owner is enough for a refusal, even in a folder only we can write, and so is a write bit
// for everyone on our own file. Our 0644 file opens even in a world-writable folder, because the
// sticky bit keeps others from swapping it.
INSTANTIATE_TEST_SUITE_P(
    Table, Planting,
    ::testing::Values(
        PlantCase{"OthersFileInStickyFolder", fs::perms(01777), fs::perms(0644), true, false},
        PlantCase{"OthersFileInOpenFolder", fs::perms(0777), fs::perms(0644), true, false},
        PlantCase{"OurWorldWritableFile", fs::perms(01777), fs::perms(0666), false, false},
        PlantCase{"OurFileInStickyFolder", fs::perms(01777), fs::perms(0644), false, true},
        PlantCase{"OthersFileInOurFolder", fs::perms(0755), fs::perms(0644), true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Files the system's compressor made expand byte for byte (it writes wrong data for
// inputs under 17 bytes, so none of those here).
TEST_F(LzFiles, ExpandsWhatTheSystemCompressorMade) {
    if (!testprocess::Have("mscompress")) GTEST_SKIP() << "mscompress is not installed";
    const std::pair<const char*, std::string> inputs[] = {
        {"REP.DAT", Repetitive(400000)},
        {"RND.DAT", RandomBytes(300000, 11)},
        {"BIG.DAT", Repetitive(2 << 20) + RandomBytes(1 << 20, 12)},
        {"MID.DAT", "seventeen bytes!!"}};
    for (const auto& [name, plain] : inputs) {
        SCOPED_TRACE(name);
        fs::path dir = temp_ / "ms";
        // Emptied each round, so that after the original is removed the only entry left is the
        // compressed file, whatever name mscompress gave it.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << plain;
        ASSERT_EQ(
            std::system(
                ("cd '" + dir.string() + "' && mscompress " + name + " >/dev/null 2>&1").c_str()),
            0);
        fs::remove(dir / name);
        ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        // copy_file throws if the target exists, so each round depends on the previous MoveFile
        // having deleted PACKED.
        fs::copy_file(fs::directory_iterator(dir)->path(), Host("KLW/PACKED"));
        EXPECT_EQ(MoveFile("C:\\KLW\\PACKED", "C:\\KLW\\PLAIN"), LONG(plain.size()));
        EXPECT_TRUE(Read("KLW/PLAIN") == plain);
    }
}

}  // namespace
