// The system colours: WIN.INI's [colors] read into the table, the table reaching the scene,
// the terminal's nearest colours, a real program's screenshot under a scheme, and the
// contrast of each pair the painters draw, against the figures the README gives.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/syscolors.h"
#include "kernel/kernel.h"
#include "private/sys_colors.h"
#include "temp_drive.h"
#include "tty/render.h"
#include "tty_scene.h"
#include "user/user.h"
#include "world.h"

namespace {

namespace gdi = win31::gdi;
namespace detail = win31::user::detail;
namespace tty = win31::display::tty;
using gdi::Rgb;
using K = gdi::SysColor;

// Rows that expect nullopt hold the rule that a value is taken whole or not at all: one bad number
// or one stray character spoils it, even when the numbers before it are good.
TEST(ColorValue, ThreeNumbersUpTo255OrNothing) {
    struct Case {
        const char* name;
        std::string_view value;
        std::optional<gdi::Color> expected;
    };
    // The row with 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits and pass as a valid
    // red. The NUL row gives its length, 6, because a string_view made from the bare literal would
    // end at the NUL and test "1 2" instead.
    const Case cases[] = {
        {"plain", "1 2 3", Rgb(1, 2, 3)},
        {"the extremes", "0 0 0", Rgb(0, 0, 0)},
        {"white", "255 255 255", Rgb(255, 255, 255)},
        {"blanks and tabs around and between", " \t12   34\t56  ", Rgb(12, 34, 56)},
        {"leading zeros", "007 0255 0", Rgb(7, 255, 0)},
        {"empty", "", std::nullopt},
        {"only blanks", "   ", std::nullopt},
        {"two numbers", "1 2", std::nullopt},
        {"four numbers", "1 2 3 4", std::nullopt},
        {"above 255", "256 0 0", std::nullopt},
        {"far above, no wrap-around", "4294967297 0 0", std::nullopt},
        {"a minus sign", "-1 0 0", std::nullopt},
        {"a plus sign", "+1 0 0", std::nullopt},
        {"commas", "1,2,3", std::nullopt},
        {"a comment after it", "1 2 3 ; red", std::nullopt},
        {"a letter after a number", "1 2 3x", std::nullopt},
        {"hexadecimal", "0x10 0 0", std::nullopt},
        {"words", "red green blue", std::nullopt},
        {"a NUL inside", std::string_view("1 2\0 3", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = detail::ParseColorValue(c.value);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        // Both sides are checked before either is dereferenced, so a row where only one holds a
        // colour fails on the line above and the loop goes on to the next row.
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

// Windows 3.1's key names and the COLOR_* number each stands for.
struct KeyOfIndex {
    const char* key;
    K index;
};
// Row k holds index k, and EveryKeyReachesItsOwnColour builds its values from the row number. The
// spelling matters too: ReadmeScheme compares keys with these names letter for letter, and Name
// prints them into the README's table.
constexpr KeyOfIndex kWindowsKeys[] = {
    {"Scrollbar", K(0)},      {"Background", K(1)},
    {"ActiveTitle", K(2)},    {"InactiveTitle", K(3)},
    {"Menu", K(4)},           {"Window", K(5)},
    {"WindowFrame", K(6)},    {"MenuText", K(7)},
    {"WindowText", K(8)},     {"TitleText", K(9)},
    {"ActiveBorder", K(10)},  {"InactiveBorder", K(11)},
    {"AppWorkspace", K(12)},  {"Hilight", K(13)},
    {"HilightText", K(14)},   {"ButtonFace", K(15)},
    {"ButtonShadow", K(16)},  {"GrayText", K(17)},
    {"ButtonText", K(18)},    {"InactiveTitleText", K(19)},
    {"ButtonHilight", K(20)},
};

// The colour table is reached through free functions and outlives a test, so TearDown puts the
// default scheme back. Otherwise the last scheme loaded here would still be in force for later
// tests in the same process.
class SchemeFromWinIni : public ::testing::Test {
protected:
    void SetUp() override { win31::kernel::ResetDrives(); }
    void TearDown() override {
        detail::SetSystemColors({});
        win31::kernel::ResetDrives();
    }
    // Writes the text as WIN.INI on the temporary drive, resets the drives, loads and hands back
    // the resulting table. The write has to come first, since the load reads what the file holds
    // at that moment.
    gdi::SysColors Load(std::string_view winIni) {
        drive_.Write("WINDOWS/WIN.INI", winIni);
        win31::kernel::ResetDrives();
        detail::LoadSystemColors();
        return detail::SystemColors();
    }
    // One drive serves the whole test, so a second Load in the same test writes to the same
    // WIN.INI path as the first.
    testdrive::TempDrive drive_{"colors-test"};
};

// The three channels differ from one another and from row to row, so a swapped key or a swapped
// channel shows up. Row 4, Menu, is written as "MENU=4 104 204" and must come back as Rgb(4, 104,
// 204); the last row, 20, reaches 220, still within 255.
TEST_F(SchemeFromWinIni, EveryKeyReachesItsOwnColour) {
    std::string ini = "[windows]\r\nrun=\r\n[Colors]\r\n";
    for (size_t k = 0; k < std::size(kWindowsKeys); ++k) {
        // Names in any case, with blanks around them, as every profile name matches.
        std::string key = kWindowsKeys[k].key;
        // The remainder by 3 picks the form: 0 leaves the name as it stands, 1 puts it in
        // capitals, 2 sets blanks around it. The cast to unsigned char is needed because toupper
        // is undefined for negative values other than EOF.
        if (k % 3 == 1)
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (k % 3 == 2) key = "  " + key + " ";
        ini += key + "=" + std::to_string(k) + " " + std::to_string(100 + k) + " " +
               std::to_string(200 + k) + "\r\n";
    }
    const gdi::SysColors got = Load(ini);
    for (size_t k = 0; k < std::size(kWindowsKeys); ++k)
        EXPECT_EQ(got[kWindowsKeys[k].index], Rgb(int(k), int(100 + k), int(200 + k)))
            << kWindowsKeys[k].key;
    EXPECT_EQ(win31::user::CurrentScene().colors, got) << "the scene carries the table";
}

TEST_F(SchemeFromWinIni, MissingAndMalformedValuesKeepTheDefault) {
    // Window is the one good line in the right section. The others are out of range, too short,
    // empty, not numbers, too long, an unknown key, or, for Background, a good value under another
    // section.
    const gdi::SysColors got = Load(
        "[colors]\nWindow=0 0 0\nWindowText=300 0 0\nMenu=1 2\nHilight=\nButtonFace=a b c\n"
        "GrayText=1 2 3 4\nNoSuchColour=9 9 9\n[other]\nBackground=5 5 5\n");
    // A default-constructed SysColors is the default scheme, so comparing whole tables also proves
    // that no bad line touched a colour it does not name.
    gdi::SysColors expected;
    expected[K::Window] = Rgb(0, 0, 0);
    EXPECT_EQ(got, expected);
}

TEST_F(SchemeFromWinIni, NoSectionOrNoReadableFileIsTheDefaultScheme) {
    EXPECT_EQ(Load("[windows]\nrun=\n"), gdi::SysColors{});
    EXPECT_EQ(Load("[colors]\n"), gdi::SysColors{});
    // A folder takes the file's place, so the name exists but can't be read as a file. Load can't
    // be used for this step because it would try to write WIN.INI again; the reset and the load
    // are therefore called directly.
    std::filesystem::remove(drive_.Path("WINDOWS/WIN.INI"));
    std::filesystem::create_directory(drive_.Path("WINDOWS/WIN.INI"));
    win31::kernel::ResetDrives();
    detail::LoadSystemColors();
    EXPECT_EQ(detail::SystemColors(), gdi::SysColors{}) << "WIN.INI a folder";
}

TEST_F(SchemeFromWinIni, ALoadReplacesTheSchemeBefore) {
    Load("[colors]\nWindow=1 1 1\n");
    // Window is absent from the second file and must be back at its default, not at the first
    // file's 1 1 1: a load starts from the defaults, not from the table in force.
    EXPECT_EQ(Load("[colors]\nMenu=2 2 2\n")[K::Window], gdi::colors::Window);
}

// The terminal shows each system colour as the nearest of its sixteen.
TEST(TerminalColours, EachPartTakesTheNearestColourOfItsSystemColour) {
    win31::display::Scene scene;
    scene.windows.push_back(ttyscene::MainDialog());
    // This reference points into the vector, so nothing may be added to scene.windows while it is
    // in use.
    const auto& w = scene.windows.front();
    scene.colors[K::ActiveTitle] = Rgb(250, 240, 10);  // near yellow
    scene.colors[K::TitleText] = Rgb(20, 0, 0);        // near black
    scene.colors[K::Window] = Rgb(0, 0, 150);          // near navy
    scene.colors[K::WindowText] = Rgb(200, 0, 0);      // nearer bright red than red
    scene.colors[K::Background] = Rgb(0, 100, 100);    // near teal
    const tty::CellGrid grid = tty::RenderScene(scene);
    const tty::CellRect outer = tty::ToCells(w.rect, {});
    const tty::CellRect bar = tty::ToCells(w.captionBar, {});
    // The middle of the caption bar, where one cell gives both the bar's colour as its background
    // and the title's colour as its foreground.
    const tty::Cell& caption = grid.at((outer.left + outer.right) / 2, (bar.top + bar.bottom) / 2);
    EXPECT_EQ(caption.bg, tty::kYellow);
    EXPECT_EQ(caption.fg, tty::kBlack);
    // Two cells in from the right and bottom edges lies inside the frame, on the dialog's own
    // face, so the cell takes Window and WindowText.
    const tty::Cell& face = grid.at(outer.right - 2, outer.bottom - 2);
    EXPECT_EQ(face.bg, tty::kNavy);
    EXPECT_EQ(face.fg, tty::kBrightRed);
    EXPECT_EQ(grid.at(0, 0).bg, tty::kTeal);
    // The default scheme's colours are the terminal's own.
    win31::display::Scene standard;
    // The same dialog is used again, so the cell positions worked out for the first scene also
    // hold for this one.
    standard.windows.push_back(ttyscene::MainDialog());
    const tty::CellGrid plain = tty::RenderScene(standard);
    EXPECT_EQ(plain.at(0, 0).bg, tty::kLightGray);
    EXPECT_EQ(plain.at((outer.left + outer.right) / 2, (bar.top + bar.bottom) / 2).bg, tty::kNavy);
}

// A whole run of a real program: [colors] is read before WinMain, so the first picture is
// already in the scheme.
class ProgramUnderAScheme : public ::testing::Test {
protected:
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        // Pixels lie row after row, three bytes each, with no padding. In a picture 640 wide,
        // At(2, 1) starts at byte 3 * (1 * 640 + 2) = 1926. The point isn't checked, so x and y
        // must lie inside the picture.
        gdi::Color At(int x, int y) const {
            const size_t at = 3 * (size_t(y) * size_t(width) + size_t(x));
            return Rgb(rgb[at], rgb[at + 1], rgb[at + 2]);
        }
        // Equal means the same width, the same height and the same bytes throughout; one differing
        // pixel is enough to make two pictures unequal.
        bool operator==(const Picture&) const = default;
    };
    // Runs the program once under the given section and decodes the picture it saves. A failed
    // exit code, a reported error or a PNG that can't be read gives nullopt, so callers must check
    // the result before using it. An empty section leaves the default scheme.
    std::optional<Picture> Shoot(std::string_view colorsSection) {
        world_.WriteWinIni("[windows]\r\nload=\r\nrun=\r\n" + std::string(colorsSection));
        const std::string shot = world_.Path("KLW/shot.png").string();
        // The path is the same for each run. Without the removal, a run that saved nothing could
        // pass off the previous run's picture as its own.
        std::filesystem::remove(shot);
        testworld::RunResult r = world_.Run(TESTDLG_EXE, "screenshot shot.png\n", {});
        if (r.exitCode != 0 || !r.Of("error").empty()) return std::nullopt;
        png_image image{};
        // libpng's simplified interface wants the structure zeroed and the version set before the
        // first call.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, shot.c_str())) return std::nullopt;
        // The format is chosen between the two libpng calls because PNG_IMAGE_SIZE on the next
        // line works from it: three bytes a pixel. Set later, the buffer would be sized for the
        // file's own format.
        image.format = PNG_FORMAT_RGB;
        Picture p{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
        // A row stride of 0 asks for rows packed without gaps, the layout that At counts on.
        if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return std::nullopt;
        return p;
    }
    testworld::DriveWorld world_;
};

TEST_F(ProgramUnderAScheme, TheScreenshotFollowsTheScheme) {
    const auto plain = Shoot("");
    const auto schemed = Shoot("[colors]\r\nBackground=10 20 30\r\nActiveTitle=200 0 100\r\n");
    ASSERT_TRUE(plain && schemed);
    EXPECT_EQ(plain->At(0, 0), gdi::colors::Desktop);
    EXPECT_EQ(schemed->At(0, 0), Rgb(10, 20, 30));
    int title = 0, oldTitle = 0;
    // Steps through the pixels three bytes at a time; adding a comparison adds 1 for a match and 0
    // otherwise. The counts need no knowledge of where the caption lies.
    for (size_t k = 0; k + 2 < schemed->rgb.size(); k += 3) {
        const gdi::Color c = Rgb(schemed->rgb[k], schemed->rgb[k + 1], schemed->rgb[k + 2]);
        title += c == Rgb(200, 0, 100);
        oldTitle += c == gdi::colors::ActiveCaption;
    }
    EXPECT_GT(title, 1000) << "the caption bar and the frame";
    // Not one pixel may keep the default caption colour, so a painter that used the constant
    // instead of the table would be caught here.
    EXPECT_EQ(oldTitle, 0);
}

TEST_F(ProgramUnderAScheme, MalformedLinesAndTheDefaultsSpelledOutChangeNothing) {
    const auto plain = Shoot("");
    ASSERT_TRUE(plain);
    std::string spelled = "[colors]\r\n";
    for (const auto& k : kWindowsKeys) {
        const gdi::Color c = gdi::kDefaultSysColors[size_t(k.index)];
        // Takes the colour apart again, red in the high byte: 0x0A141E becomes "10 20 30". Red is
        // not masked, which relies on nothing being set above the low 24 bits.
        spelled += std::string(k.key) + "=" + std::to_string(c >> 16) + " " +
                   std::to_string((c >> 8) & 0xFF) + " " + std::to_string(c & 0xFF) + "\r\n";
    }
    struct Case {
        const char* name;
        std::string section;
    };
    const Case cases[] = {
        {"malformed values",
         "[colors]\r\nBackground=0 0 256\r\nWindow=0 0\r\nActiveTitle=red\r\nMenu=-1 0 0\r\n"
         "ButtonFace=1 2 3 4\r\nWindowText=\r\n"},
        {"no key line", "[colors]\r\nBackground\r\n;ActiveTitle=0 0 0\r\n"},
        {"the defaults spelled out", spelled},
    };
    for (const Case& c : cases) {
        const auto shot = Shoot(c.section);
        ASSERT_TRUE(shot) << c.name;
        EXPECT_TRUE(*shot == *plain) << c.name;
    }
}

// WCAG 2's contrast ratio of two colours.
double Luminance(gdi::Color c) {
    // Undoes the sRGB curve for one channel. Values up to 10 (10 / 255 = 0.039) take the straight
    // part, 11 and above the power. The weights below add up to 1, so white comes to 1.0 and black
    // to 0.
    auto linear = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((c >> 16) & 0xFF) + 0.7152 * linear((c >> 8) & 0xFF) +
           0.0722 * linear(c & 0xFF);
}
double Contrast(gdi::Color a, gdi::Color b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter and the result
    // is never below 1. Black and white give (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Contrast, TheFormulaGivesTheKnownFigures) {
    EXPECT_NEAR(Contrast(gdi::colors::Black, gdi::colors::White), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(gdi::colors::Gray, gdi::colors::White), 3.95, 0.005);
    EXPECT_NEAR(Contrast(gdi::colors::White, gdi::colors::White), 1.0, 1e-9);
}

// Every pair of colours the painters draw text (or a mark that must be read) in.
struct TextPair {
    const char* what;
    // These are indexes into a scheme, not colours, so the same pair can be measured under both
    // the default and the high-contrast scheme.
    K ink, paper;
    bool disabled;
};
constexpr TextPair kTextPairs[] = {
    {"dialog text, edit fields, the help topic", K::WindowText, K::Window, false},
    {"the word box (disabled)", K::GrayText, K::Window, true},
    {"push buttons, scroll arrows", K::ButtonText, K::ButtonFace, false},
    {"disabled buttons, disabled labels on the 3-D face", K::GrayText, K::ButtonFace, true},
    {"labels on the 3-D look's grey face", K::WindowText, K::ButtonFace, false},
    {"active caption", K::TitleText, K::ActiveTitle, false},
    {"inactive caption", K::InactiveTitleText, K::InactiveTitle, false},
    {"menus", K::MenuText, K::Menu, false},
    {"disabled menu items", K::GrayText, K::Menu, true},
    {"the highlighted menu item", K::HilightText, K::Hilight, false},
    {"icon titles on the desktop", K::WindowText, K::Background, false},
};

std::string Name(K which) {
    for (const auto& k : kWindowsKeys)
        if (k.index == which) return k.key;
    return "?";
}

std::string Ratio(double r) {
    // The largest ratio, 21.00:1, needs far less room than this.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f:1", r);
    return buffer;
}

std::string ReadmeText() { return testdrive::ReadFile(WIN31_README); }

// The high-contrast scheme as the README shows it for pasting: the ```ini block that
// begins with [colors].
std::optional<gdi::SysColors> ReadmeScheme(const std::string& readme, std::string& problems) {
    const size_t start = readme.find("```ini\n[colors]\n");
    if (start == std::string::npos) return std::nullopt;
    // The opening fence with its newline is 7 characters and the [colors] line with its newline 9,
    // so the first key line begins 16 further on.
    const size_t body = start + 16, end = readme.find("```", body);
    if (end == std::string::npos) return std::nullopt;
    gdi::SysColors scheme;
    std::vector<bool> seen(gdi::kSysColorCount);
    std::istringstream lines(readme.substr(body, end - body));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        // Without an equals sign, eq is npos and the key is the whole line. It then matches no
        // name below, so a blank line inside the block is reported as well.
        const std::string key = line.substr(0, eq);
        bool known = false;
        for (const auto& k : kWindowsKeys)
            if (eq != std::string::npos && key == k.key) {
                known = true;
                const auto c = detail::ParseColorValue(line.substr(eq + 1));
                if (!c) problems += "malformed: " + line + "\n";
                else scheme[k.index] = *c;
                // Marked as seen even when the value is malformed, so a bad line is reported once
                // and not a second time as missing.
                seen[size_t(k.index)] = true;
            }
        if (!known) problems += "not a colour key: " + line + "\n";
    }
    for (const auto& k : kWindowsKeys)
        if (!seen[size_t(k.index)]) problems += std::string("missing: ") + k.key + "\n";
    return scheme;
}

// The README's table is this test's output: on a mismatch the message holds the table as it
// must read.
TEST(Contrast, TheReadmeGivesEachPairsFigureAndTheHighContrastSchemeReachesAA) {
    const std::string readme = ReadmeText();
    std::string problems;
    // problems collects the complaints while a scheme still comes back; nullopt means only that
    // the block or its closing fence was not found.
    const auto high = ReadmeScheme(readme, problems);
    ASSERT_TRUE(high) << "no ```ini [colors] block in the README";
    EXPECT_EQ(problems, "");
    EXPECT_EQ((*high)[K::Window], Rgb(0, 0, 0));
    EXPECT_EQ((*high)[K::WindowText], Rgb(255, 255, 255));
    EXPECT_EQ((*high)[K::Hilight], Rgb(255, 255, 0));

    const gdi::SysColors standard;
    std::string table = "| what | text on | default | high contrast |\n|---|---|---|---|\n";
    for (const TextPair& p : kTextPairs) {
        const double before = Contrast(standard[p.ink], standard[p.paper]);
        const double after = Contrast((*high)[p.ink], (*high)[p.paper]);
        // 4.5:1 is WCAG's AA level for text of normal size. Disabled pairs are held to it here
        // too.
        EXPECT_GE(after, 4.5) << p.what;
        table += std::string("| ") + p.what + " | `" + Name(p.ink) + "` on `" + Name(p.paper) +
                 "` | " + Ratio(before) + " | " + Ratio(after) + " |\n";
    }
    // The search is for the whole table as one string, so a changed figure, a reordered pair or a
    // different blank in the README makes it fail.
    EXPECT_NE(readme.find(table), std::string::npos) << "the README's table should read:\n"
                                                     << table;
    EXPECT_NE(readme.find("3.95:1"), std::string::npos);
}

}  // namespace
