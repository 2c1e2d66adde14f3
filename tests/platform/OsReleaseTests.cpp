// Reading os-release files: shell quoting, a missing file, and the running system.

#include "platform/OsRelease.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace mavrel::test;

namespace {

TEST(OsRelease, ReadsShellQuotedAssignments)
{
    ScopedTempDir folder;
    WriteFile(folder / "os-release", "# comment line\n"
                                     "\n"
                                     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                     "NAME='Single quoted'\n"
                                     "ID=debian\n"
                                     "VERSION_ID=\"12\"\n"
                                     "ESCAPED=\"say \\\"hi\\\" for \\$5 \\\\ done\"\n"
                                     "BACKSLASH_KEPT=\"a\\nb\"\n"
                                     "UNQUOTED_ESCAPE=a\\ b\n"
                                     "  INDENTED=yes\n"
                                     "WINDOWS_LINE=crlf\r\n"
                                     "EMPTY=\n"
                                     "ID=overridden\n"
                                     "not an assignment\n"
                                     "1BAD=x\n"
                                     "SPACED = x\n"
                                     "UNTERMINATED=\"open\n");

    // Lines without a name, with a name starting with a digit, with blanks around "=" or with an
    // unclosed quote give no field at all, so they are missing here.
    const std::map<std::string, std::string> expected = {
        {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME", "Single quoted"},
        {"ID", "overridden"},
        {"VERSION_ID", "12"},
        {"ESCAPED", "say \"hi\" for $5 \\ done"},
        {"BACKSLASH_KEPT", "a\\nb"},
        {"UNQUOTED_ESCAPE", "a b"},
        {"INDENTED", "yes"},
        {"WINDOWS_LINE", "crlf"},
        {"EMPTY", ""},
    };
    EXPECT_EQ(QvPlatformReadOsReleaseFile(folder / "os-release"), expected);
}

TEST(OsRelease, MissingFileGivesNoFields)
{
    ScopedTempDir folder;
    EXPECT_TRUE(QvPlatformReadOsReleaseFile(folder / "absent").empty());
    // A folder in place of the file also gives an empty map rather than an error.
    EXPECT_TRUE(QvPlatformReadOsReleaseFile(folder.path()).empty()); // a folder is no file
}

TEST(OsRelease, RunningSystemHasAnIdentification)
{
    // os-release(5): every system has one of the two files.
    EXPECT_FALSE(QvPlatformReadOsRelease().empty());
}

} // namespace
