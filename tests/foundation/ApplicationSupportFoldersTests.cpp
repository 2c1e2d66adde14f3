// Data folders after the XDG base directories, and the system version on a volume.

#include "foundation/ApplicationSupportFolders.h"
#include "support/TestSupport.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace mavrel::test;

namespace {

// Reads the home folder of the real user ID from the password database, so the expectation ignores
// HOME; it gives an empty string when the user has no entry.
std::string RealHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : "";
}

TEST(ApplicationSupportFolders, SystemAndUserFolders)
{
    // 4096 bytes holds every expected path in this test, so a refusal here would be a failure and
    // not a size limit.
    char path[4096];
    const struct
    {
        const char* dataDirs; // null: unset
        const char* expected;
    } systemCases[] = {
        {nullptr, "/usr/local/share/Mavrel"},
        {"", "/usr/local/share/Mavrel"},
        {"/opt/share/:/usr/share", "/opt/share/Mavrel"},
        {"relative/share:/srv/data", "/srv/data/Mavrel"}, // relative entries are ignored
    };
    // Only the first absolute entry of XDG_DATA_DIRS is used, with its trailing slash dropped:
    // "/opt/share/:/usr/share" gives "/opt/share/Mavrel". An unset or empty variable falls back to
    // /usr/local/share.
    for (const auto& test : systemCases) {
        ScopedEnv dataDirs("XDG_DATA_DIRS", test.dataDirs);
        EXPECT_EQ(CreateApplicationSupportFolderPathname("Mavrel", path, sizeof path), 0);
        EXPECT_STREQ(path, test.expected);
    }

    // The home folder comes from the user database, not from HOME.
    ScopedEnv home("HOME", "/elsewhere");
    ASSERT_FALSE(RealHome().empty());
    // A home of "/" drops the prefix so the result is "/.local" and not "//.local"; a home of
    // "/home/u" gives "/home/u/.local".
    const std::string library = (RealHome() == "/" ? "" : RealHome()) + "/.local";
    EXPECT_EQ(CreateUserLibraryPathname(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), library);
    {
        // The trailing slash in "/data/home/" is not doubled in the result.
        ScopedEnv dataHome("XDG_DATA_HOME", "/data/home/");
        EXPECT_EQ(CreateUserApplicationSupportFolderPathname("Mavrel", path, sizeof path), 0);
        EXPECT_STREQ(path, "/data/home/Mavrel");
    }
    // With XDG_DATA_HOME unset, the user folder is the user library plus "/share/Mavrel", as in
    // "/home/u/.local/share/Mavrel".
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(CreateUserApplicationSupportFolderPathname("Mavrel", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), library + "/share/Mavrel");
}

TEST(ApplicationSupportFolders, VolumeFoldersAndBufferSizes)
{
    // 64 bytes fits every volume case below; the long-volume case uses its own larger buffer.
    char path[64];
    const struct
    {
        const char* volume;
        const char* expected;
    } cases[] = {
        {"/media/CARD", "/media/CARD/.local/share/Mavrel"},
        {"/media/CARD/", "/media/CARD/.local/share/Mavrel"},
        {"/", "/.local/share/Mavrel"},
        {nullptr, "/.local/share/Mavrel"},
    };
    // A trailing slash on the volume and a volume of "/" both give one slash before ".local". A
    // null volume is read as "/".
    for (const auto& test : cases) {
        EXPECT_EQ(CreateApplicationSupportFolderPathnameForVolume(test.volume, "Mavrel", path, sizeof path), 0);
        EXPECT_STREQ(path, test.expected);
    }

    // A path that does not fit is refused whole and the buffer cleared; no fixed cap below it.
    const std::string longVolume = "/media/" + std::string(2000, 'v');
    char large[4096];
    EXPECT_EQ(CreateApplicationSupportFolderPathnameForVolume(longVolume.c_str(), "Mavrel", large, sizeof large), 0);
    EXPECT_EQ(std::string(large), longVolume + "/.local/share/Mavrel");
    // "/media/CARD/.local/share/Mavrel" is 31 characters, so exact is 32. The path and its
    // terminator just fit, and one byte less must fail.
    const size_t exact = std::strlen("/media/CARD/.local/share/Mavrel") + 1;
    EXPECT_EQ(CreateApplicationSupportFolderPathnameForVolume("/media/CARD", "Mavrel", path, exact), 0);
    // Filling the buffer with 'x' first shows that the failing call writes an empty string itself
    // rather than leaving old bytes.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(CreateApplicationSupportFolderPathnameForVolume("/media/CARD", "Mavrel", path, exact - 1), -50);
    EXPECT_STREQ(path, "");
    std::memset(path, 'x', sizeof path);
    // 4 bytes cannot hold the system folder path, so the call fails with the same code and an
    // empty buffer.
    EXPECT_EQ(CreateApplicationSupportFolderPathname("Mavrel", path, 4), -50);
    EXPECT_STREQ(path, "");
    // A null buffer or a null folder name also returns -50 instead of a path.
    EXPECT_EQ(CreateUserLibraryPathname(nullptr, 0), -50);
    EXPECT_EQ(CreateUserApplicationSupportFolderPathname(nullptr, path, sizeof path), -50);

    // extensions starts non-null so the test can see the failing call set it to null while
    // returning -43.
    char* extensions = path;
    EXPECT_EQ(CreateThirdPartyExtensionsPathnameForVolume("/", &extensions, false), -43);
    EXPECT_EQ(extensions, nullptr);
}

TEST(ApplicationSupportFolders, SystemVersionOnAVolume)
{
    // Each subfolder stands for a volume with os-release in etc or usr/lib. One links relatively,
    // one links absolutely, one has no VERSION_ID and one is empty.
    ScopedTempDir folder;
    WriteFile(folder / "debian/etc/os-release", "NAME=\"Debian\"\nVERSION_ID=\"12\"\n");
    WriteFile(folder / "ubuntu/usr/lib/os-release", "VERSION_ID=\"22.04\"\nBUILD_ID=20240101\n");
    WriteFile(folder / "linked/usr/lib/os-release", "VERSION_ID=11\n");
    ASSERT_TRUE(RunShell("mkdir -p '" + (folder / "linked/etc") + "'").has_value());
    // A relative link resolves inside the volume, so "linked" reads its own usr/lib file and gives
    // "11.0".
    ASSERT_EQ(symlink("../usr/lib/os-release", (folder / "linked/etc/os-release").c_str()), 0);
    // An absolute link leads into the running system; the volume's own file is read instead.
    WriteFile(folder / "absolute/usr/lib/os-release", "VERSION_ID=10.13\n");
    ASSERT_TRUE(RunShell("mkdir -p '" + (folder / "absolute/etc") + "'").has_value());
    ASSERT_EQ(symlink("/nonexistent/os-release", (folder / "absolute/etc/os-release").c_str()), 0);
    WriteFile(folder / "rolling/etc/os-release", "NAME=Rolling\n");
    ASSERT_TRUE(RunShell("mkdir -p '" + (folder / "empty") + "'").has_value());

    // Quotes are removed, and a one-part VERSION_ID gets ".0": "12" becomes "12.0", while "22.04"
    // and "10.13" stay as written. BUILD_ID fills the build. Without VERSION_ID, without a file,
    // or with a missing volume or an empty path, both come out empty.
    const struct
    {
        std::string volume;
        const char* version;
        const char* build;
    } cases[] = {
        {folder / "debian", "12.0", ""}, {folder / "debian/", "12.0", ""},   {folder / "ubuntu", "22.04", "20240101"},
        {folder / "linked", "11.0", ""}, {folder / "absolute", "10.13", ""}, {folder / "rolling", "", ""},
        {folder / "empty", "", ""},      {folder / "missing", "", ""},       {"", "", ""},
    };
    for (const auto& test : cases) {
        char version[32], build[32];
        // The 'x' fill shows that empty results are actually written.
        std::memset(version, 'x', sizeof version);
        std::memset(build, 'x', sizeof build);
        SystemVersionAndBuildNumber(test.volume.c_str(), version, sizeof version, build, sizeof build);
        EXPECT_STREQ(version, test.version) << test.volume;
        EXPECT_STREQ(build, test.build) << test.volume;
    }

    // Too small a buffer leaves its text empty rather than cut.
    char version[4], build[32];
    // "22.04" needs 6 bytes with its terminator but gets 4, so version is empty while build still
    // receives "20240101".
    SystemVersionAndBuildNumber((folder / "ubuntu").c_str(), version, sizeof version, build, sizeof build);
    EXPECT_STREQ(version, "");
    EXPECT_STREQ(build, "20240101");
    // The running system: what its own os-release file says.
    SystemVersionAndBuildNumber(nullptr, build, sizeof build, nullptr, 0);
    // The expectation sources /etc/os-release in a shell and applies the same ".0" rule to a
    // version with no dot.
    const std::string expected = RunShell(". /etc/os-release && echo \"$VERSION_ID\"").value_or("");
    EXPECT_EQ(std::string(build),
              expected.empty() || expected.find('.') != std::string::npos ? expected : expected + ".0");
}

} // namespace
