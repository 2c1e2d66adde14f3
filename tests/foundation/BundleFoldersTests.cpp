// The program's own folders beside the executable, and the scoped resources folder.

#include "foundation/BundleFolders.h"

#include "foundation/QvFileSystem.h"
#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies a malloc'd C string and frees it; a null result shows as "(null)" so that a mismatch
// reads plainly.
std::string Take(char* text)
{
    const std::string copy = text != nullptr ? text : "(null)";
    free(text);
    return copy;
}

TEST(BundleFolders, FoldersLieBesideTheExecutable)
{
    // Test executables sit in the build tree's bin/, which has the installed layout.
    const std::string prefix = QvPathAbsoluteNormalised(QvPlatformExecutableFolder() + "/..", nullptr);
    // The error starts at -99 so that a call which never writes it fails the check for 0.
    QvError error = -99;
    EXPECT_EQ(Take(CopyResourcePath(&error)), prefix + "/share/mavrel");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(CopyCFURLResourcePath(&error), prefix + "/share/mavrel");
    EXPECT_EQ(GetNSResourcePath(), prefix + "/share/mavrel");
    EXPECT_EQ(Take(CopyFrameworkPath(&error)), prefix + "/lib/mavrel");
    EXPECT_EQ(Take(CopyPluginsPath(&error)), prefix + "/lib/mavrel/plugins");
    EXPECT_EQ(error, 0);
    // The update address is a fixed text and does not follow the executable's location.
    EXPECT_EQ(GetCurrentVersionFileURLString(), "https://updates.mavrel.invalid/mavrel/mac/CurrentVersions.xml");
}

TEST(BundleFolders, AScopedResourcesFolderIsWhatEveryLookUpReads)
{
    const std::string program = QvPlatformResourcesFolder();
    mavrel::test::ScopedTempDir outerFolder;
    mavrel::test::ScopedTempDir innerFolder;
    {
        // Scoped folders nest: the innermost one wins until it is destroyed, then the enclosing
        // one returns, and after both the program's own folder is back.
        QvScopedResourcesFolder outer(outerFolder.path());
        EXPECT_EQ(QvPlatformResourcesFolder(), outerFolder.path());
        // A null error pointer is accepted.
        EXPECT_EQ(CopyCFURLResourcePath(nullptr), outerFolder.path());
        EXPECT_EQ(Take(CopyResourcePath(nullptr)), outerFolder.path());
        {
            QvScopedResourcesFolder inner(innerFolder.path());
            EXPECT_EQ(GetNSResourcePath(), innerFolder.path());
        }
        EXPECT_EQ(QvPlatformResourcesFolder(), outerFolder.path());
    }
    EXPECT_EQ(QvPlatformResourcesFolder(), program);
}

} // namespace
