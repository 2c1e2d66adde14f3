// The system version installed on a volume, packed from its os-release.

#include "foundation/disks/VolumeOperations.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

// The version packs into four bytes: the major number as two decimal digits, then the minor and
// bug-fix numbers as one nibble each, then 0x80 and 0x00. For example, "22.04" becomes 0x22, then
// 0x40 (minor 4, bug fix 0), then 0x80 0x00.
TEST(SystemVersionOnVolume, PackedFromVersionID)
{
    struct Case
    {
        const char* fFile;
        const char* fContent;
        uint32_t fExpected;
    } const cases[] = {
        {"etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n", 0x12008000},
        {"etc/os-release", "VERSION_ID=22.04\n", 0x22408000},
        {"etc/os-release", "VERSION_ID='11.7'\n", 0x11708000},
        {"etc/os-release", "VERSION_ID=\"15.5.1\"\n", 0x15518000},
        {"etc/os-release", "VERSION_ID=\"2024.1\"\n", 0}, // the major number has two digits at most
        {"etc/os-release", "VERSION_ID=\"1.16\"\n", 0},   // the minor number is at most 15
        {"etc/os-release", "VERSION_ID=rolling\n", 0},
        {"etc/os-release", "VERSION_ID=\"12.\"\n", 0},
        {"etc/os-release", "ID=arch\n", 0},
        {"usr/lib/os-release", "VERSION_ID=\"9.3\"\n", 0x09308000},
        {"other/file", "VERSION_ID=\"12\"\n", 0},
    };
    for (const Case& testCase : cases) {
        // Each row gets its own fresh folder, so a file written for an earlier row cannot answer a
        // later one.
        ScopedTempDir volume;
        WriteFile(volume / testCase.fFile, testCase.fContent);
        EXPECT_EQ(ReturnSystemVersionOnVolume(volume.path().c_str()).whole(), testCase.fExpected)
            << testCase.fFile << ": " << testCase.fContent;
    }
    // A null path and an empty path both give 0.
    EXPECT_EQ(ReturnSystemVersionOnVolume(nullptr).whole(), 0u);
    EXPECT_EQ(ReturnSystemVersionOnVolume("").whole(), 0u);
}

TEST(SystemVersionOnVolume, RunningSystem)
{
    // Reads VERSION_ID from the running system, falling back to /usr/lib/os-release as the
    // function does.
    const auto id =
        mavrel::test::RunShell(". /etc/os-release 2>/dev/null || . /usr/lib/os-release; echo \"$VERSION_ID\"");
    ASSERT_TRUE(id);
    ScopedTempDir volume;
    WriteFile(volume / "etc/os-release", "VERSION_ID=\"" + *id + "\"\n");
    // The expected value comes from the same function, applied to a copy of the ID, so the root
    // check holds for any distribution. A fixed value is checked only when the ID is "12".
    const NumVersion expected = ReturnSystemVersionOnVolume(volume.path().c_str());
    EXPECT_EQ(ReturnSystemVersionOnVolume("/").whole(), expected.whole());
    if (*id == "12") {
        EXPECT_EQ(ReturnSystemVersionOnVolume("/").whole(), 0x12008000u);
    }
}

} // namespace
