// A writer's temporary file through the moment between its sync and its rename.

#include "foundation/AtomicFileWrite.h"
#include "platform/FileIO.h"
#include "support/TestSupport.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Just before the rename, the temporary file looks a minute old (its sync took that long) and another
// writer of the same file finishes, tidying what it takes for leftovers.
class OtherWriterBeforeRename : public QvFileIO
{
public:
    explicit OtherWriterBeforeRename(std::string target) : fTarget(std::move(target)) {}

    int renameReplacing(int folder, const std::string& from, const std::string& to) override
    {
        const struct timeval minuteAgo[2] = {{time(nullptr) - 90, 0}, {time(nullptr) - 90, 0}};
        EXPECT_EQ(utimes(from.c_str(), minuteAgo), 0);
        EXPECT_EQ(QvAtomicWriteFile(fTarget, "theirs", 6), kQvNoError);
        return QvFileIO::renameReplacing(folder, from, to);
    }

private:
    std::string fTarget;
};

TEST(AtomicFileReplacement, AnotherWritersTidyingBetweenSyncAndRenameLeavesTheCommitWhole)
{
    ScopedTempDir folder;
    const std::string path = folder / "Settings";
    WriteFile(path, "old");
    OtherWriterBeforeRename io(path);
    QvAtomicFileReplacement replacement(io);
    ASSERT_EQ(replacement.begin(path), kQvNoError);
    ASSERT_EQ(write(replacement.descriptor(), "ours", 4), 4);
    EXPECT_EQ(replacement.commit(), kQvNoError);
    EXPECT_EQ(ReadFile(path), "ours");
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"Settings"});
}

} // namespace
