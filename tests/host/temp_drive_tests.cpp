// The temporary folder and drive every suite stands on: what a test planted or locked in
// them never reaches outside, and WIN31_ROOT comes back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using testdrive::TempDrive;
using testdrive::TempFolder;

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Links to a file and a folder outside, inside a folder the test locked: the folder goes,
// what the links name keeps its bytes and its modes.
TEST(TempFolder, GoesWithoutTouchingWhatItsLinksName) {
    const TempFolder outside("tempfolder-outside");
    outside.Write("target", "keep me");
    ::chmod((outside / "target").c_str(), 0400);
    ::chmod(outside.Path().c_str(), 0500);
    fs::path gone;
    {
        const TempFolder folder("tempfolder");
        gone = folder.Path();
        folder.Write("locked/file", "mine");
        fs::create_symlink(outside / "target", folder / "locked/file-link");
        fs::create_directory_symlink(outside.Path(), folder / "locked/folder-link");
        ::chmod((folder / "locked/file").c_str(), 0);
        ::chmod((folder / "locked").c_str(), 0);
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(ModeOf(outside / "target"), 0400u);
    EXPECT_EQ(ModeOf(outside.Path()), 0500u);
    EXPECT_EQ(outside.Read("target"), "keep me");
}

struct RootCase {
    const char* name;
    std::optional<std::string> before;  // WIN31_ROOT before the drive; nullopt: unset
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class DriveRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(DriveRoot, IsNamedWhileTheDriveLivesAndPutBackAfter) {
    const RootCase& c = GetParam();
    if (c.before) ::setenv("WIN31_ROOT", c.before->c_str(), 1);
    else ::unsetenv("WIN31_ROOT");
    {
        const TempDrive drive("tempdrive");
        ASSERT_NE(std::getenv("WIN31_ROOT"), nullptr);
        EXPECT_EQ(fs::path(std::getenv("WIN31_ROOT")), drive.Root());
        EXPECT_EQ(drive.Root().parent_path(), drive.Temp());
        EXPECT_TRUE(fs::is_directory(drive.Path("WINDOWS/SYSTEM")));
        EXPECT_EQ(drive.Read("WINDOWS/WIN.INI"), "[windows]\r\nload=\r\nrun=\r\n");
    }
    const char* after = std::getenv("WIN31_ROOT");
    ASSERT_EQ(after != nullptr, c.before.has_value());
    if (after) {
        EXPECT_EQ(std::string(after), *c.before);
    }
    ::unsetenv("WIN31_ROOT");
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveRoot,
                         ::testing::Values(RootCase{"Unset", std::nullopt},
                                           RootCase{"Set", std::string("/somewhere/drive_c")},
                                           RootCase{"Empty", std::string("")}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TempDrive, LeftForFirstUseHoldsNoDriveYet) {
    const TempDrive drive("tempdrive", TempDrive::Layout::LeftForFirstUse);
    EXPECT_TRUE(fs::is_directory(drive.Temp()));
    EXPECT_FALSE(fs::exists(drive.Root()));
}

}  // namespace
