// The resource compiler (tools/rc) and the registry that reads its output
// (platform/user/resource.cpp).  klw.rc and rc-valid-forms.rc are compiled into this
// executable by the build; broken scripts go through the real compiler binary.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_drive.h"
#include "user/resource.h"
#include "user/user.h"

namespace {

namespace fs = std::filesystem;
using win31::user::res::DialogItem;
using win31::user::res::FindDialog;
using win31::user::res::FindIcon;
using win31::user::res::ParseBlob;

// The bits that nearly all expected controls share; the tables below add the control's own type in
// the low bits.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

// Reads little-endian, so the bytes 28 00 give 40. There is no range check: at + 1 must lie inside
// the span, which is why tests assert the size first or read offsets from an undamaged blob.
uint16_t Get16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// The low half comes first: 80 02 00 00 gives 0x0280 + 0 = 640.
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

// Controls are matched by position, since several share the id -1 and the order is itself part of
// the template. The size assertion keeps the indexing in range, but it returns from this helper
// only; the calling test goes on.
void ExpectItems(const std::vector<DialogItem>& actual, const std::vector<DialogItem>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].cls, expected[i].cls);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].x, expected[i].x);
        EXPECT_EQ(actual[i].y, expected[i].y);
        EXPECT_EQ(actual[i].cx, expected[i].cx);
        EXPECT_EQ(actual[i].cy, expected[i].cy);
        EXPECT_EQ(actual[i].style, expected[i].style) << std::hex << actual[i].style;
    }
}

TEST(ProgramResources, MainDialogIsTheTemplateOfTheProgram) {
    // Three spellings of one name, because lookup must ignore case.
    for (const char* name : {"MAIN", "main", "Main"}) {
        SCOPED_TRACE(name);
        auto d = FindDialog(name);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME |
                                DS_SETFONT | DS_ABSALIGN);
        // A dialog without WS_VISIBLE stays hidden after its creation until the program calls
        // ShowWindow.
        EXPECT_EQ(d->style & WS_VISIBLE, 0u);
        EXPECT_EQ(d->x, 57);
        EXPECT_EQ(d->y, 77);
        EXPECT_EQ(d->cx, 246);
        EXPECT_EQ(d->cy, 113);
        EXPECT_EQ(d->caption, "Lumwick 1.1");
        EXPECT_EQ(d->pointSize, 8);
        EXPECT_EQ(d->fontName, "MS Sans Serif");
        EXPECT_EQ(d->menu, "");
        EXPECT_EQ(d->cls, "");
        // Ten controls in script order. The garbled item counts 11 and 9 further down are one more
        // and one less than this number, so adding a control here means changing them too.
        ExpectItems(
            d->items,
            {
                {102, "BUTTON", "&Order Registered Version", 38, 79, 169, 14,
                 kChild | 0x01 | WS_TABSTOP},
                {101, "BUTTON", "&Exit", 175, 7, 60, 14, kChild | 0x00 | WS_TABSTOP},
                {103, "BUTTON", "&Next Word", 175, 25, 60, 14, kChild | 0x00 | WS_TABSTOP},
                {100, "BUTTON", "&About", 175, 61, 60, 14, kChild | 0x00 | WS_TABSTOP},
                {105, "BUTTON", "&Show on Startup", 12, 97, 85, 12, kChild | 0x03 | WS_TABSTOP},
                {-1, "STATIC", "\xA9 1993 French Lumwick 1.1", 106, 99, 124, 8,
                 kChild | 0x00 | WS_GROUP},
                {-1, "STATIC", "", 103, 97, 130, 11, kChild | 0x07},
                {104, "EDIT", "No word loaded - Please order more words", 13, 14, 145, 54,
                 kChild | 0x04 | WS_BORDER | WS_DISABLED},
                {-1, "STATIC", "", 7, 8, 156, 67, kChild | 0x08},
                {106, "BUTTON", "&Previous Word", 175, 43, 60, 14, kChild | 0x00 | WS_TABSTOP},
            });
    }
}

TEST(ProgramResources, IconIsOne32By32SixteenColourImage) {
    for (const char* name : {"ICON_LW", "icon_lw"}) {
        auto icon = FindIcon(name);
        ASSERT_TRUE(icon.has_value()) << name;
        std::span<const uint8_t> b = *icon;
        // 40 bytes of header, 16 colours of 4 bytes, 32 * 32 / 2 = 512 bytes of colour bitmap and
        // 32 * 32 / 8 = 128 bytes of mask make 744. The two bitmaps alone give the 640 of
        // biSizeImage.
        ASSERT_EQ(b.size(), 744u);
        EXPECT_EQ(Get32(b, 0), 40u);    // biSize
        EXPECT_EQ(Get32(b, 4), 32u);    // biWidth
        EXPECT_EQ(Get32(b, 8), 64u);    // biHeight: XOR and AND bitmaps
        EXPECT_EQ(Get16(b, 12), 1u);    // biPlanes
        EXPECT_EQ(Get16(b, 14), 4u);    // biBitCount
        EXPECT_EQ(Get32(b, 20), 640u);  // biSizeImage
        const uint8_t vgaWhite[] = {0xFF, 0xFF, 0xFF, 0};
        // Palette entry 15, the last, at byte 40 + 60 = 100: blue, green, red and a reserved zero.
        EXPECT_TRUE(std::equal(std::begin(vgaWhite), std::end(vgaWhite), b.begin() + 40 + 15 * 4));
        // The mask is the final 128 bytes; a 0 bit there means the pixel is drawn from the colour
        // bitmap.
        EXPECT_TRUE(std::all_of(b.end() - 128, b.end(), [](uint8_t v) { return v == 0; }))
            << "the mask must leave every pixel opaque";
    }
}

TEST(ProgramResources, UnknownNamesFindNothing) {
    // A longer name, an empty one, a name that belongs to an icon, numbers with no dialog, and '#'
    // with no number or with trailing letters. Names are kept apart by resource type, so ICON_LW
    // must not turn up as a dialog.
    for (const char* name : {"MAIN2", "", "ICON_LW", "#0", "#99999", "#", "#12x"})
        EXPECT_FALSE(FindDialog(name).has_value()) << name;
    for (const char* name : {"MAIN", "ICON", "#42"})
        EXPECT_FALSE(FindIcon(name).has_value()) << name;
    // A null pointer falls in the range of small values that the numbered form uses, so it must be
    // turned down without being read as a string.
    EXPECT_FALSE(FindDialog(nullptr).has_value());
    EXPECT_FALSE(FindIcon(nullptr).has_value());
}

// Every statement form of the compiler, from the second script embedded here.
TEST(ScriptForms, ShortFormsDefaultsNotAndEscapes) {
    auto d = FindDialog("forms");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->style, WS_POPUP | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(d->x, -4);
    EXPECT_EQ(d->y, 16);
    EXPECT_EQ(d->cx, 200);
    EXPECT_EQ(d->cy, 100);
    // After escapes the caption is: Say "oui", a tab, AA and one backslash.
    EXPECT_EQ(d->caption, "Say \"oui\"\tAA\\");
    EXPECT_EQ(d->pointSize, 10);
    EXPECT_EQ(d->fontName, "Helv");
    EXPECT_EQ(d->cls, "LwClass");
    EXPECT_EQ(d->menu, "LWMENU");
    // The styles differ where the statement forms do: the second text lacks the WS_GROUP of the
    // first and third, and LwWidget has WS_CHILD without WS_VISIBLE. Its position of -1, -2 checks
    // that signed coordinates survive the 16-bit fields.
    ExpectItems(d->items,
                {
                    {-1, "STATIC", "Bonjour", 1, 2, 3, 4, kChild | 0x00 | WS_GROUP},
                    {2, "STATIC", "r", 1, 2, 3, 4, kChild | 0x02},
                    {3, "STATIC", "c\xE9t\xE9", 1, 2, 3, 4, kChild | 0x01 | WS_GROUP},
                    {4, "BUTTON", "p", 1, 2, 3, 4, kChild | 0x00 | WS_TABSTOP | WS_DISABLED},
                    {5, "BUTTON", "d", 1, 2, 3, 4, kChild | 0x01 | WS_TABSTOP},
                    {6, "BUTTON", "k", 1, 2, 3, 4, kChild | 0x02 | WS_TABSTOP},
                    {7, "BUTTON", "a", 1, 2, 3, 4, kChild | 0x03 | WS_TABSTOP},
                    {201, "EDIT", "", 1, 2, 3, 4, kChild | 0x04 | WS_BORDER},
                    {-1, "BUTTON", "g", 1, 2, 3, 4, kChild | 0x07},
                    {202, "LwWidget", "x", -1, -2, 30, 40, WS_CHILD | 0x06},
                    {-1, "STATIC", "", 5, 6, 7, 8, kChild | 0x03},
                });
}

TEST(ScriptForms, NumberedDialogAndDefaultStyle) {
    // The number travels in the pointer itself, as MAKEINTRESOURCE does it, and must never be
    // dereferenced. "#7" is the same number written as a string.
    auto byOrdinal = FindDialog(reinterpret_cast<const char*>(uintptr_t{7}));
    auto byString = FindDialog("#7");
    ASSERT_TRUE(byOrdinal.has_value());
    ASSERT_TRUE(byString.has_value());
    // DS_SETFONT is absent here, unlike in the two dialogs above that name a font.
    EXPECT_EQ(byOrdinal->style, WS_POPUP | WS_BORDER | WS_SYSMENU);
    EXPECT_EQ(byString->cx, 3);
    EXPECT_TRUE(byOrdinal->items.empty());
    EXPECT_FALSE(FindDialog("7").has_value()) << "a name is not a number";
}

TEST(ScriptForms, QuotedIconPathRelativeToTheScript) {
    auto mine = FindIcon("LWICON");
    auto program = FindIcon("ICON_LW");
    ASSERT_TRUE(mine && program);
    // The form of std::equal with both ends also compares the lengths, so a shortened copy of the
    // icon would not pass.
    EXPECT_TRUE(std::equal(mine->begin(), mine->end(), program->begin(), program->end()));
}

// The compiler run in a fresh folder of each test's own, removed afterwards.
class CompilerRun : public ::testing::Test {
protected:
    // The status stays -1 until the compiler has run, which matches neither the 0 nor the 1 that
    // tests expect.
    struct Run {
        int status = -1;
        std::string stderrText;
    };

    // Runs the compiler without a shell, its standard error captured in a file.
    Run Compile(const fs::path& script, const fs::path& output, const fs::path& depfile) {
        fs::path errors = dir_ / "stderr.txt";
        // Each element reaches the compiler as one argument, so paths need no quoting.
        std::vector<std::string> args = {WIN31_RC,         "-I", WIN31_INCLUDE,   "-d",
                                         depfile.string(), "-o", output.string(), script.string()};
        Run run;
        run.status = testprocess::RunProgram(args, errors.string());
        std::ifstream in(errors);
        std::ostringstream text;
        text << in.rdbuf();
        run.stderrText = text.str();
        return run;
    }

    // A file that cannot be opened gives an empty string, so a missing output shows up as a failed
    // search in the caller rather than here.
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay ahead of dir_, whose initialiser uses it.
    testdrive::TempFolder folder_{"rc_tests"};
    const fs::path dir_ = folder_.Path();
};

// The line is counted from 1 and belongs to the script's present text: adding a line above the
// error in a data file means changing the number here.
struct BrokenScript {
    const char* file;
    int line;
    const char* reason;  // the start of what follows "file:line: "
};

// Without this GoogleTest would print the parameter as raw bytes.
void PrintTo(const BrokenScript& c, std::ostream* out) { *out << c.file; }

class BrokenScripts : public CompilerRun, public ::testing::WithParamInterface<BrokenScript> {};

TEST_P(BrokenScripts, FailWithPlaceAndReason) {
    const BrokenScript& c = GetParam();
    fs::path script = fs::path(RC_TEST_DATA) / c.file;
    ASSERT_TRUE(fs::exists(script));
    fs::path output = dir_ / "out.cpp";
    Run run = Compile(script, output, dir_ / "out.d");
    // Exactly 1, so that a compiler that crashes does not count as one that reported an error.
    EXPECT_EQ(run.status, 1);
    std::string expected = script.string() + ":" + std::to_string(c.line) + ": " + c.reason;
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. For the first row the output must begin with the script's path, then ":3:
    // unknown keyword 'STYEL'".
    EXPECT_EQ(run.stderrText.rfind(expected, 0), 0u) << run.stderrText;
    // One newline means that the compiler stops at its first error and adds no summary.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1)
        << "one line per failure";
    EXPECT_FALSE(fs::exists(output)) << "no output for a failed script";
}

INSTANTIATE_TEST_SUITE_P(
    Rc, BrokenScripts,
    ::testing::Values(BrokenScript{"rc-unknown-keyword.rc", 3, "unknown keyword 'STYEL'"},
                      BrokenScript{"rc-unknown-resource-type.rc", 5, "unknown keyword 'MENU'"},
                      BrokenScript{"rc-unterminated-string.rc", 4, "unterminated string"},
                      BrokenScript{"rc-unterminated-comment.rc", 2, "unterminated comment"},
                      BrokenScript{"rc-missing-comma.rc", 4, "expected ',' after id"},
                      BrokenScript{"rc-unknown-constant.rc", 3, "unknown constant 'WS_CAPTIONBAR'"},
                      BrokenScript{"rc-missing-icon.rc", 2, "cannot read icon file"},
                      BrokenScript{"rc-truncated-icon.rc", 3, "malformed icon file"},
                      BrokenScript{"rc-not-an-icon.rc", 2, "malformed icon file"},
                      BrokenScript{"rc-duplicate-name.rc", 5, "duplicate dialog name 'MAIN'"},
                      BrokenScript{"rc-missing-end.rc", 3, "expected END at end of file"},
                      BrokenScript{"rc-bad-number.rc", 3, "bad number '12ab'"},
                      BrokenScript{"rc-unknown-directive.rc", 1, "unknown directive '#ifdef'"},
                      BrokenScript{"rc-missing-include.rc", 1,
                                   "cannot find include file 'nosuch.h'"},
                      BrokenScript{"rc-id-out-of-range.rc", 3, "control id out of range"},
                      BrokenScript{"rc-coordinate-out-of-range.rc", 3, "coordinate out of range"},
                      BrokenScript{"rc-nul-in-string.rc", 3, "string contains a NUL byte"}),
    [](const auto& p) {
        // Test names may not hold dashes: "rc-unknown-keyword.rc" loses its extension and its
        // first three characters and becomes "unknown_keyword". A new data file therefore needs
        // the "rc-" prefix.
        std::string name = fs::path(p.param.file).stem().string().substr(3);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The blob the compiler writes for klw.rc, read back out of the generated source.
class Blobs : public CompilerRun {
protected:
    // A failed assertion in here keeps the test body from running, so tests can rely on a filled
    // blob_.
    void SetUp() override {
        CompilerRun::SetUp();
        fs::path output = dir_ / "klw.rc.cpp";
        fs::path depfile = dir_ / "klw.d";
        Run run = Compile(fs::path(RC_TEST_DATA) / "../../res/klw.rc", output, depfile);
        ASSERT_EQ(run.status, 0) << run.stderrText;
        std::string source = Slurp(output);
        // The array's numbers lie between the first "= {" and the next "};", so the generated
        // source must have no other "= {" ahead of them.
        size_t open = source.find("= {"), close = source.find("};", open);
        ASSERT_NE(open, std::string::npos);
        std::istringstream numbers(source.substr(open + 3, close - open - 3));
        std::string number;
        // A piece without digits, such as the one after a trailing comma, is skipped. std::stoi
        // skips line breaks but reads base 10, so the compiler has to write decimal numbers: 0x28
        // would come out as 0.
        while (std::getline(numbers, number, ','))
            if (number.find_first_of("0123456789") != std::string::npos)
                blob_.push_back(static_cast<uint8_t>(std::stoi(number)));
        depfile_ = Slurp(depfile);
    }

    // The inverse of Get16, low byte first; at + 1 must be inside blob_.
    void Put16(size_t at, uint16_t v) {
        blob_[at] = static_cast<uint8_t>(v);
        blob_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        Put16(at, static_cast<uint16_t>(v));
        Put16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    // The directory entry of resource (type, 1).
    size_t EntryOf(uint16_t type) {
        // The directory follows 8 bytes of signature, version and count. Its entries take 12 bytes
        // each, with the type at 0, the data's offset at 4 and its size at 8.
        for (size_t at = 8; at + 12 <= blob_.size(); at += 12)
            if (Get16(blob_, at) == type) return at;
        ADD_FAILURE() << "no resource of type " << type;
        // ADD_FAILURE does not stop the test, so the first entry is returned to keep the caller's
        // reads and writes inside the blob.
        return 8;
    }

    // The tests below damage this copy in place and put it back from their own "good".
    std::vector<uint8_t> blob_;
    std::string depfile_;
};

// A build tool reruns the compiler when a file named here changes; without the icon in the list,
// an edited icon would leave the old one in the program.
TEST_F(Blobs, DepfileNamesTheHeaderAndTheIcon) {
    EXPECT_NE(depfile_.find("res/klw.rc"), std::string::npos) << depfile_;
    EXPECT_NE(depfile_.find("platform/include/windows.h"), std::string::npos) << depfile_;
    EXPECT_NE(depfile_.find("res/klw.ico"), std::string::npos) << depfile_;
}

TEST_F(Blobs, EveryTruncationFails) {
    std::string error;
    // The whole blob must parse first, or the failures below would prove nothing.
    ASSERT_TRUE(ParseBlob(blob_, &error)) << error;
    // The last resource ends at most 3 bytes of alignment padding before the end.
    for (size_t size = 0; size + 4 <= blob_.size(); ++size) {
        // Cleared each time so that a reason left by the previous size cannot satisfy the check
        // for a non-empty one.
        error.clear();
        EXPECT_FALSE(ParseBlob(std::span(blob_).first(size), &error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

TEST_F(Blobs, GarbledFieldsFailWithAReason) {
    const std::vector<uint8_t> good = blob_;
    // The lambdas work on blob_ when called and look up offsets through its directory, so blob_
    // must be whole again before each one runs.
    struct Garble {
        const char* what;
        std::function<void()> apply;
        const char* reason;
    };
    // The wrapping size matters for 32-bit sums: an offset of 200 plus 0xFFFFFFFF comes to 199,
    // which a plain check of the end would accept. Offset 0 lies inside the blob but in its
    // header, so a lower bound is needed too. "twice" turns the icon's entry into a second dialog
    // 1. The item count is at byte 4 of the dialog, after its style: 11 makes the reader run out
    // of data, 9 leaves bytes over.
    const std::vector<Garble> cases = {
        {"signature", [&] { blob_[0] = 'X'; }, "bad signature"},
        {"version", [&] { Put16(4, 2); }, "unsupported version"},
        {"count", [&] { Put16(6, 0xFFFF); }, "directory runs past the end"},
        {"offset", [&] { Put32(EntryOf(5) + 4, static_cast<uint32_t>(blob_.size())); },
         "outside the blob"},
        {"size wraps", [&] { Put32(EntryOf(5) + 8, 0xFFFFFFFF); }, "outside the blob"},
        {"offset into directory", [&] { Put32(EntryOf(3) + 4, 0); }, "outside the blob"},
        {"twice", [&] { Put16(EntryOf(3), 5); }, "appears twice"},
        {"item count", [&] { blob_[Get32(blob_, EntryOf(5) + 4) + 4] = 11; }, "dialog: truncated"},
        {"fewer items", [&] { blob_[Get32(blob_, EntryOf(5) + 4) + 4] = 9; }, "bytes after"},
        {"caption unterminated",
         [&] {
             // Each zero byte in the dialog becomes 'x', number fields included, so no string in
             // it can end. The directory's size limits the change to this one resource, which
             // leaves the reader to notice the dialog's end by itself.
             size_t dialog = Get32(blob_, EntryOf(5) + 4), size = Get32(blob_, EntryOf(5) + 8);
             std::replace(blob_.begin() + static_cast<long>(dialog),
                          blob_.begin() + static_cast<long>(dialog + size), uint8_t{0},
                          uint8_t{'x'});
         },
         "unterminated string"},
        {"group names missing icon", [&] { Put16(Get32(blob_, EntryOf(14) + 4) + 6 + 12, 9); },
         "missing icon"},
        {"name of missing dialog", [&] { Put16(Get32(blob_, EntryOf(15) + 4) + 2 + 2, 9); },
         "missing resource"},
        {"name runs out", [&] { blob_[Get32(blob_, EntryOf(15) + 4) + 2 + 4] = 200; },
         "name table: truncated"},
    };
    for (const Garble& g : cases) {
        SCOPED_TRACE(g.what);
        // Restored first, so each case shows a single kind of damage and its reason cannot come
        // from the case before.
        blob_ = good;
        g.apply();
        std::string error;
        EXPECT_FALSE(ParseBlob(blob_, &error));
        EXPECT_NE(error.find(g.reason), std::string::npos) << error;
        // Registration has to refuse the same blob, since lookups such as FindDialog depend on
        // what it accepts.
        EXPECT_FALSE(win31::user::RegisterResources(blob_)) << "a damaged blob is refused";
    }
}

// Run under the sanitizers, this is what shows that no byte of a blob can make the reader
// step outside it.
TEST_F(Blobs, AnySingleByteChangeIsReadSafely) {
    const std::vector<uint8_t> good = blob_;
    for (size_t at = 0; at < good.size(); ++at) {
        // For a byte of 0x28 the values are 0x00, 0xFF, 0x80 and 0x29: both extremes, the sign bit
        // and a neighbouring number. The result is ignored because some changes, such as one to a
        // pixel, still leave a valid blob.
        for (uint8_t value :
             {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, static_cast<uint8_t>(good[at] ^ 0x01)}) {
            blob_[at] = value;
            std::string error;
            (void)ParseBlob(blob_, &error);
        }
        // Put back before moving on, so that the blob never differs from the good one in more than
        // one byte.
        blob_[at] = good[at];
    }
}

}  // namespace
