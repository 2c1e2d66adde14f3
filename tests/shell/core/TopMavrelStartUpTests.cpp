// Start-up of the back end through the bridge, each row in a data folder of its own: the first
// failure stops the sequence with its code and nothing of a later step exists; a clean run writes
// its opening and closing lines.

#include "ShellCoreRig.h"

#include "foundation/DataFolder.h"
#include "foundation/Logger.h"
#include "foundation/ShellServices.h"
#include "shell/core/UpdateCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

bool Exists(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0;
}

TEST(TopMavrelStartUp, TheFirstFailureStopsStartUpWithItsCode)
{
    struct Case
    {
        const char* name;
        bool dataHomeSet;    // XDG_DATA_HOME points into the row's folder
        bool homeSet;        // HOME points into the row's folder
        const char* blocked; // a regular file where this part of the data folder must be ("" none)
        QvError code;
        // Parts of the data folder that must not exist afterwards.
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"neither XDG_DATA_HOME nor HOME", false, false, "", kQvTopMavrelNoDataFolder, {}},
        {"a file where the data folder must be", true, true, ".", kQvNotMade, {"Logs"}},
        {"a file where the log folder must be", true, true, "Logs", kQvLoggerLogFileNotSetUp, {"Settings"}},
        {"a file where the settings folder must be",
         true,
         true,
         "Settings",
         kQvArchiveFolderNotMade,
         {"Preferences", "Job/Template/MavrelTemplate.plist"}},
        {"a file where the preferences folder must be",
         true,
         true,
         "Preferences",
         kQvArchiveFolderNotMade,
         {"Job/Template/MavrelTemplate.plist"}},
        {"HOME alone gives the data folder", false, true, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir root;
        const std::string dataHome = root / "data";
        const std::string dataFolder = c.dataHomeSet ? dataHome + "/Mavrel" : root.path() + "/home/.local/share/Mavrel";
        std::filesystem::create_directories(root / "home");
        ScopedEnv xdg("XDG_DATA_HOME", c.dataHomeSet ? dataHome.c_str() : nullptr);
        ScopedEnv home("HOME", c.homeSet ? (root / "home").c_str() : nullptr);
        if (std::string(c.blocked) == ".")
            WriteFile(dataFolder, "in the way");
        else if (c.blocked[0] != '\0')
            WriteFile(dataFolder + "/" + c.blocked, "in the way");

        QvError code = -999;
        {
            ShellCoreRig rig(&code);
            EXPECT_EQ(code, c.code);
            for (const std::string& part : c.absent)
                EXPECT_FALSE(Exists(dataFolder + "/" + part)) << part;
            if (c.code == 0) {
                EXPECT_TRUE(Exists(dataFolder + "/Job/Template/MavrelTemplate.plist"));
                EXPECT_EQ(std::string(ApplicationDataFolder(nullptr)), dataFolder);
            }
        }
        // After the back end is gone the headless object answers again, and no folder was made
        // outside the row's own.
        EXPECT_EQ(TopMavrel::sharedInstance(), nullptr);
        if (!c.dataHomeSet && !c.homeSet) {
            EXPECT_FALSE(Exists("file:"));
        }
    }
}

TEST(TopMavrelStartUp, ACleanRunWritesTheOpeningAndClosingLines)
{
    QvError code = -999;
    ShellCoreRig rig(&code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(TopMavrel::sharedInstance(), &rig.top());
    EXPECT_EQ(QvShellServicesCurrent().get(), &rig.top());
    // The data folder is a path: never a URL text.
    EXPECT_EQ(std::string(ApplicationDataFolder(nullptr)).rfind('/', 0), 0u);
    EXPECT_EQ(rig.bridge().applicationDidFinishLaunching(), 0);
    // No check was ever made, so the first one was due at once and has ended.
    EXPECT_GT(rig.top().updateCenter()->lastUpdateCheckTimeStamp(), kUpdateReferenceDate + 86400);
    const std::string log = rig.logPath();
    {
        const std::optional<std::string> lines = RunShell("tail -n 2 '" + log + "'");
        ASSERT_TRUE(lines);
        const size_t separator = lines->find("=========================");
        const size_t starting = lines->find("Starting Mavrel 1.3.4");
        ASSERT_NE(separator, std::string::npos);
        ASSERT_NE(starting, std::string::npos);
        EXPECT_LT(separator, starting);
    }
    rig.terminate();
    const std::optional<std::string> lines = RunShell("tail -n 2 '" + log + "'");
    ASSERT_TRUE(lines);
    const size_t newline = lines->find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_TRUE(lines->substr(0, newline).ends_with("Quitting Mavrel")) << *lines;
    EXPECT_TRUE(lines->substr(newline + 1).ends_with("=========================")) << *lines;
    EXPECT_EQ(TopMavrel::sharedInstance(), nullptr);
}

} // namespace
} // namespace mavrel::test
