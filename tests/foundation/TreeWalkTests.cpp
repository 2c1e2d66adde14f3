// The one tree walk: it never leaves the tree, even when the tree changes under it.

#include "foundation/QvPathCodes.h"
#include "foundation/TreeWalk.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace mavrel::test;

namespace {

// Records what the walk does; `onVisit` may change the tree while it runs.
class RecordingVisitor final : public QvTreeVisitor
{
public:
    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        fVisited.push_back(entry.path);
        recordFolder(entry);
        if (fOnVisit)
            fOnVisit(entry);
        descend = entry.type == S_IFDIR;
        return kQvNoError;
    }
    QvError leave(const QvTreeEntry& folder) override
    {
        fLeft.push_back(folder.path);
        recordFolder(folder);
        return kQvNoError;
    }
    QvError failed(const std::string& path, int error, size_t) override
    {
        fFailed.emplace_back(path, error);
        return kQvNoError;
    }

    std::function<void(const QvTreeEntry&)> fOnVisit;
    std::vector<std::string> fVisited;
    std::vector<std::string> fLeft;
    std::vector<std::pair<std::string, int>> fFailed;
    std::vector<ino_t> fFolders; // the folder each entry was handed over in

private:
    void recordFolder(const QvTreeEntry& entry)
    {
        struct stat status = {};
        if (fstat(entry.folder, &status) == 0)
            fFolders.push_back(status.st_ino);
    }
};

ino_t InodeOf(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(TreeWalk, NeverFollowsAFolderSwappedForALink)
{
    ScopedTempDir root;
    WriteFile(root / "outside/secret", "x");
    WriteFile(root / "tree/a/file", "a");
    WriteFile(root / "tree/b/file", "b");
    const std::string tree = root / "tree";

    // The first folder visited swaps the other one, already listed as a folder, for a link.
    RecordingVisitor visitor;
    std::string swapped;
    visitor.fOnVisit = [&](const QvTreeEntry& entry) {
        if (!swapped.empty() || entry.depth != 1)
            return;
        swapped = tree + (entry.name == "a" ? "/b" : "/a");
        ASSERT_EQ(rename(swapped.c_str(), (root / "away").c_str()), 0);
        ASSERT_EQ(symlink((root / "outside").c_str(), swapped.c_str()), 0);
    };
    EXPECT_EQ(QvWalkTree(tree, QvTreeWalkOptions{}, visitor), kQvNoError);
    ASSERT_FALSE(swapped.empty());
    ASSERT_EQ(visitor.fFailed.size(), 1u);
    EXPECT_EQ(visitor.fFailed[0].first, swapped);
    EXPECT_TRUE(visitor.fFailed[0].second == ENOTDIR || visitor.fFailed[0].second == ELOOP);
    for (const std::string& path : visitor.fVisited)
        EXPECT_EQ(path.find("secret"), std::string::npos) << path;
}

// A folder moved away while it is walked leads back up into a folder that is not its parent: the
// walk ends there instead of going on in the wrong folder (where a remover would remove the wrong
// entries).
TEST(TreeWalk, AFolderMovedOutOfTheTreeEndsTheWalkThere)
{
    ScopedTempDir root;
    const std::string tree = root / "tree";
    WriteFile(tree + "/p/q/file", "q");
    WriteFile(root / "elsewhere/kept", "s");
    RecordingVisitor visitor;
    visitor.fOnVisit = [&](const QvTreeEntry& entry) {
        if (entry.name == "file") {
            ASSERT_EQ(rename((tree + "/p/q").c_str(), (root / "elsewhere/q").c_str()), 0);
        }
    };
    EXPECT_EQ(QvWalkTree(tree, QvTreeWalkOptions{}, visitor), kQvWalkPathVanished);
    ASSERT_EQ(visitor.fFailed.size(), 1u);
    EXPECT_EQ(visitor.fFailed[0], std::make_pair(tree + "/p", ENOENT));
    EXPECT_EQ(visitor.fLeft, std::vector<std::string>{}); // neither q nor p was left
    ASSERT_NE(InodeOf(root / "elsewhere"), ino_t(0));
    for (const ino_t folder : visitor.fFolders)
        EXPECT_NE(folder, InodeOf(root / "elsewhere"));
}

size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The folders near the top stay open while the walk is below them, the deeper ones do not: a tree
// 40 folders deep is walked whole, every folder left for its own parent, with at most 19 descriptors
// open at a time.
TEST(TreeWalk, ADeepTreeIsWalkedWholeWithFewDescriptors)
{
    ScopedTempDir root;
    std::string deepest = root / "tree";
    for (int level = 0; level < 40; ++level)
        deepest += "/d";
    WriteFile(deepest + "/f", "f");
    const size_t before = OpenDescriptors();
    size_t most = 0;
    RecordingVisitor visitor;
    visitor.fOnVisit = [&](const QvTreeEntry&) { most = std::max(most, OpenDescriptors() - 1); };
    EXPECT_EQ(QvWalkTree(root / "tree", QvTreeWalkOptions{}, visitor), kQvNoError);
    EXPECT_TRUE(visitor.fFailed.empty());
    EXPECT_EQ(visitor.fVisited.size(), 41u);
    EXPECT_EQ(visitor.fVisited.back(), deepest + "/f");
    EXPECT_EQ(visitor.fLeft.size(), 40u);
    EXPECT_LE(most - before, 19u);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
