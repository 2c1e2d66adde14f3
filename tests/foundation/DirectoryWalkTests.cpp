// The directory walks against GNU find: items, sizes, counts, skipped entries and limits.

#include "foundation/DirectoryWalk.h"

#include "foundation/ProcessFileUtilities.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace mavrel::test;

namespace {

using PathList = QvArray<char*>;

std::vector<std::string> Strings(const PathList* list)
{
    std::vector<std::string> strings;
    if (list != nullptr) {
        for (char* text : *list)
            strings.emplace_back(text);
    }
    return strings;
}

std::vector<std::string> Sorted(std::vector<std::string> strings)
{
    std::sort(strings.begin(), strings.end());
    return strings;
}

std::unique_ptr<PathList> ListOf(const std::vector<std::string>& strings)
{
    return std::unique_ptr<PathList>(QvArrayCreateStringArrayFromStringArrayRef(strings, nullptr));
}

struct FoundItem
{
    char type; // 'f' or 'd'
    uint64_t size;
    std::string path;
};

// GNU find over the tree, with the walk's exclusions written as find expressions.
std::vector<FoundItem> FindItems(const std::string& root, bool skipHidden)
{
    std::string command = "find '" + root + "' -mindepth 1 \\( -name '._*'";
    for (const char* name : {".DS_Store", "timemachine", ".Trashes", ".Spotlight-V100", ".DocumentRevisions-V100",
                             ".TemporaryItems", ".fseventsd"})
        command += std::string(" -o -name '") + name + "'";
    if (skipHidden)
        command += " -o -name '.*'";
    command += " \\) -prune -o \\( -type f -o -type d \\) -printf '%y %s %p\\0'";

    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    std::array<char, 65536> buffer;
    size_t count;
    while (pipe && (count = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), count);

    std::vector<FoundItem> items;
    size_t start = 0;
    for (size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string record = output.substr(start, end - start);
        const size_t blank = record.find(' ', 2);
        items.push_back({record[0], std::stoull(record.substr(2, blank - 2)), record.substr(blank + 1)});
    }
    return items;
}

// What the walk must list: find's regular files, plus the folders below which find keeps nothing.
std::vector<FoundItem> ExpectedItems(const std::vector<FoundItem>& found)
{
    std::vector<FoundItem> expected;
    for (const FoundItem& item : found) {
        const bool yieldsNothing =
            item.type == 'd' && std::none_of(found.begin(), found.end(), [&](const FoundItem& other) {
                return other.path.size() > item.path.size() && other.path.starts_with(item.path + "/");
            });
        if (item.type == 'f' || yieldsNothing)
            expected.push_back(item);
    }
    return expected;
}

class DirectoryWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string root = fRoot.path();
        FixtureGenerator generator(7);
        generator.writeFile(root + "/clip.mov", 1000);
        generator.writeFile(root + "/clip.mov.bak", 17);
        generator.writeFile(root + "/._clip.mov", 4096);
        generator.writeFile(root + "/.DS_Store", 6148);
        generator.writeFile(root + "/.hidden.mov", 33);
        generator.writeFile(root + "/.hiddenFolder/inside.mov", 44);
        generator.writeFile(root + "/A001/B002/C003/frame_000001.ari", 5555);
        generator.writeFile(root + "/A001/B002/frame name with blanks.ari", 12);
        generator.writeFile(root + "/A001/new\nline.mov", 3);
        generator.writeFile(root + "/A001/not-utf8-\xff\xfe.mov", 5);
        generator.writeFile(root + "/onlyIgnored/.DS_Store", 10);
        generator.writeFile(root + "/onlyHidden/.secret", 11);
        generator.writeFile(root + "/timemachine", 1);
        generator.writeFile(root + "/.Trashes/501/old.mov", 999);
        generator.writeFile(root + "/.fseventsd/fseventsd-uuid", 36);
        generator.writeFile(root + "/.Spotlight-V100/store.db", 64);
        ASSERT_EQ(mkdir((root + "/empty").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/A001/emptyInside").c_str(), 0755), 0);
        // A branch longer than 1,024 bytes, where a cut path would name another file.
        std::string deep = root + "/long";
        while (deep.size() < 1200)
            deep += "/" + std::string(100, 'd');
        generator.writeFile(deep + "/clip.mov.bak", 21);
        generator.writeFile(fOutside.path() + "/outsideClip.mov", 77);
        ASSERT_EQ(symlink("clip.mov", (root + "/linkToFile").c_str()), 0);
        ASSERT_EQ(symlink(fOutside.path().c_str(), (root + "/A001/linkToOutside").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
        ASSERT_EQ(mkfifo((root + "/A001/pipe").c_str(), 0644), 0);
    }

    ScopedTempDir fRoot;
    ScopedTempDir fOutside;
    // Keeps the skip lines out of the test output.
    ScopedShellServices fServices{std::make_shared<RecordingShellServices>()};
};

TEST_F(DirectoryWalk, ItemsSizesAndCountsEqualFind)
{
    for (const bool skipHidden : {false, true}) {
        SCOPED_TRACE(skipHidden ? "skipping hidden" : "with hidden");
        const std::vector<FoundItem> expected = ExpectedItems(FindItems(fRoot.path(), skipHidden));
        std::vector<std::string> expectedPaths;
        uint64_t expectedSize = 0;
        for (const FoundItem& item : expected) {
            expectedPaths.push_back(item.path);
            // A folder's own size is no content: only files count.
            expectedSize += item.type == 'd' ? 0 : item.size;
        }
        ASSERT_GT(expectedPaths.size(), 8u);

        QvError error = -99;
        std::unique_ptr<PathList> items(
            RecursivelyGetAllItemsFromDirectory(fRoot.path().c_str(), skipHidden, false, &error));
        ASSERT_EQ(error, 0);
        EXPECT_EQ(Sorted(Strings(items.get())), Sorted(expectedPaths));

        // The walk with sizes lists the same items in the same order, each with find's kind and size.
        std::vector<WalkedItem> walked;
        ASSERT_EQ(RecursivelyGetAllItemsWithSizes(fRoot.path().c_str(), skipHidden, false, walked), 0);
        std::vector<std::string> walkedPaths;
        for (const WalkedItem& item : walked) {
            walkedPaths.push_back(item.path);
            const auto found = std::find_if(expected.begin(), expected.end(),
                                            [&](const FoundItem& candidate) { return candidate.path == item.path; });
            ASSERT_NE(found, expected.end()) << item.path;
            EXPECT_EQ(item.folder, found->type == 'd') << item.path;
            EXPECT_EQ(item.size, found->size) << item.path;
        }
        EXPECT_EQ(walkedPaths, Strings(items.get()));

        const auto roots = ListOf({fRoot.path()});
        EXPECT_EQ(CalculateFileSizeFromPaths(roots.get(), skipHidden, &error), expectedSize);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(CalculateFileSizeForPath(fRoot.path().c_str(), skipHidden, &error), expectedSize);
        EXPECT_EQ(CalculateTotalFileCountIn(roots.get(), skipHidden, &error), expectedPaths.size());
        EXPECT_EQ(error, 0);
    }
}

TEST_F(DirectoryWalk, SkippedLinksAndSpecialFilesAreLogged)
{
    for (const bool logLinks : {false, true}) {
        auto services = std::make_shared<RecordingShellServices>();
        ScopedShellServices installed(services);
        QvError error = -99;
        std::unique_ptr<PathList> items(
            RecursivelyGetAllItemsFromDirectory(fRoot.path().c_str(), false, logLinks, &error));
        ASSERT_EQ(error, 0);

        const std::vector<std::string> logged = services->loggedTexts();
        const std::string linkLine =
            "Path '" + fRoot.path() + "/linkToFile' is a symbolic link and will be skipped in this operation";
        const std::string fifoLine =
            "Path '" + fRoot.path() +
            "/A001/pipe' is not a regular file or folder and will be skipped in this operation";
        EXPECT_EQ(std::count(logged.begin(), logged.end(), linkLine), logLinks ? 1 : 0);
        EXPECT_EQ(std::count(logged.begin(), logged.end(), fifoLine), 1);
        EXPECT_EQ(logged.size(), logLinks ? 4u : 1u); // three links and the FIFO
    }
}

// With a handler, every item the walk leaves out reaches it once, with its reason, where the walk
// meets it (an ignored or hidden folder as itself, nothing below it), and the walk logs nothing.
TEST_F(DirectoryWalk, EverySkippedItemIsHandedOverOnceWithItsReason)
{
    const std::string socketPath = fRoot.path() + "/A001/sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listener);

    using Reason = QvSkippedItemReason;
    const std::multiset<std::pair<std::string, Reason>> always = {
        {"._clip.mov", Reason::kIgnoredName},
        {".DS_Store", Reason::kIgnoredName},
        {"onlyIgnored/.DS_Store", Reason::kIgnoredName},
        {"timemachine", Reason::kIgnoredName},
        {".Trashes", Reason::kIgnoredName},
        {".fseventsd", Reason::kIgnoredName},
        {".Spotlight-V100", Reason::kIgnoredName},
        {"linkToFile", Reason::kSymbolicLink},
        {"A001/linkToOutside", Reason::kSymbolicLink},
        {"dangling", Reason::kSymbolicLink},
        {"A001/pipe", Reason::kNotFileOrFolder},
        {"A001/sock", Reason::kNotFileOrFolder},
    };
    for (const bool skipHidden : {false, true}) {
        SCOPED_TRACE(skipHidden ? "skipping hidden" : "with hidden");
        auto services = std::make_shared<RecordingShellServices>();
        ScopedShellServices installed(services);
        std::multiset<std::pair<std::string, Reason>> skipped;
        const QvSkippedItemHandler handler = [&](const std::string& path, Reason reason) {
            ASSERT_TRUE(path.starts_with(fRoot.path() + "/")) << path;
            skipped.emplace(path.substr(fRoot.path().size() + 1), reason);
        };
        std::vector<WalkedItem> walked;
        ASSERT_EQ(RecursivelyGetAllItemsWithSizes(fRoot.path().c_str(), skipHidden, true, walked, handler), 0);

        std::multiset<std::pair<std::string, Reason>> expected = always;
        if (skipHidden)
            expected.insert({{".hidden.mov", Reason::kHiddenName},
                             {".hiddenFolder", Reason::kHiddenName},
                             {"onlyHidden/.secret", Reason::kHiddenName}});
        EXPECT_EQ(skipped, expected);
        EXPECT_EQ(services->loggedTexts(), std::vector<std::string>{});
    }
}

TEST_F(DirectoryWalk, FilteringEntriesOfAList)
{
    const auto names = ListOf({".DS_Store", "._clip.mov", "clip.mov", "linkToFile", "dangling", "A001"});
    QvError error = -99;
    std::unique_ptr<PathList> kept(RemoveIgnoredItemsFromPaths(names.get(), fRoot.path().c_str(), true, false, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Strings(kept.get()), (std::vector<std::string>{"clip.mov", "A001"}));
    // Links kept when not skipped, a dangling one included: it is there, only its target is not.
    kept.reset(RemoveIgnoredItemsFromPaths(names.get(), fRoot.path().c_str(), false, false, &error));
    EXPECT_EQ(Strings(kept.get()), (std::vector<std::string>{"clip.mov", "linkToFile", "dangling", "A001"}));

    const auto vanished = ListOf({"clip.mov", "gone.mov"});
    kept.reset(RemoveIgnoredItemsFromPaths(vanished.get(), fRoot.path().c_str(), true, false, &error));
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(error, 7);

    PathList withNull;
    withNull.add(nullptr);
    kept.reset(RemoveIgnoredItemsFromPaths(&withNull, nullptr, true, false, &error));
    EXPECT_EQ(error, 72);
    EXPECT_EQ(RemoveIgnoredItemsFromPaths(nullptr, nullptr, true, false, &error), nullptr);
    EXPECT_EQ(error, 174);
}

TEST_F(DirectoryWalk, TotalsOfListsOfPaths)
{
    QvError error = -99;
    // A top-level link is skipped by the size total, as the walk skips links inside folders.
    const auto files =
        ListOf({fRoot.path() + "/clip.mov", fRoot.path() + "/linkToFile", fRoot.path() + "/.hidden.mov"});
    EXPECT_EQ(CalculateFileSizeFromPaths(files.get(), false, &error), 1033u);
    EXPECT_EQ(CalculateTotalFileCountIn(files.get(), true, &error), 2u);

    const auto missing = ListOf({fRoot.path() + "/clip.mov", fRoot.path() + "/missing"});
    EXPECT_EQ(CalculateTotalFileCountIn(missing.get(), false, &error), 0u);
    EXPECT_EQ(error, 135);
    EXPECT_EQ(CalculateFileSizeFromPaths(missing.get(), false, &error), 0u);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(CalculateFileSizeForPath((fRoot.path() + "/missing").c_str(), false, &error), 0u);
    EXPECT_EQ(error, 135);

    PathList withNull;
    withNull.add(nullptr);
    EXPECT_EQ(CalculateTotalFileCountIn(&withNull, false, &error), 0u);
    EXPECT_EQ(error, 191);
    EXPECT_EQ(CalculateFileSizeFromPaths(&withNull, false, &error), 0u);
    EXPECT_EQ(error, 72);
}

// A walk that stops names the path it stopped at and the system's reason; one that does not leaves
// the record as it was.
TEST_F(DirectoryWalk, AWalkThatStopsSaysWhereAndWhy)
{
    std::vector<WalkedItem> walked;
    const std::string missing = fRoot.path() + "/missing";
    QvWalkFailure failure;
    EXPECT_EQ(RecursivelyGetAllItemsWithSizes(missing.c_str(), false, false, walked, {}, &failure), 61);
    EXPECT_EQ(failure.path, missing);
    EXPECT_EQ(failure.systemError, ENOENT);
    QvWalkFailure untouched{"before", EIO};
    EXPECT_EQ(RecursivelyGetAllItemsWithSizes(fRoot.path().c_str(), false, false, walked, {}, &untouched), 0);
    EXPECT_EQ(untouched.path, "before");
    EXPECT_EQ(untouched.systemError, EIO);
}

TEST_F(DirectoryWalk, ListingFolders)
{
    QvError error = -99;
    std::unique_ptr<PathList> names(ListContentFromDirectory((fRoot.path() + "/A001/B002").c_str(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Sorted(Strings(names.get())), (std::vector<std::string>{"C003", "frame name with blanks.ari"}));
    names.reset(ListContentFromDirectory((fRoot.path() + "/empty").c_str(), &error));
    EXPECT_EQ(Strings(names.get()), std::vector<std::string>{});
    EXPECT_EQ(ListContentFromDirectory((fRoot.path() + "/missing").c_str(), &error), nullptr);
    EXPECT_EQ(error, 61);
    EXPECT_EQ(ListContentFromDirectory(nullptr, &error), nullptr);
    EXPECT_EQ(error, 170);
    EXPECT_EQ(RecursivelyGetAllItemsFromDirectory((fRoot.path() + "/missing").c_str(), false, false, &error), nullptr);
    EXPECT_EQ(error, 61);
    std::vector<WalkedItem> walked{{"stale"}};
    EXPECT_EQ(RecursivelyGetAllItemsWithSizes((fRoot.path() + "/missing").c_str(), false, false, walked), 61);
    EXPECT_TRUE(walked.empty());

    const std::string root = fRoot.path();
    names.reset(CreateFilePathListForDirectory(root.c_str(), "clip", nullptr, 1, &error));
    EXPECT_EQ(Strings(names.get()),
              (std::vector<std::string>{root + "/._clip.mov", root + "/clip.mov", root + "/clip.mov.bak"}));
    names.reset(CreateFilePathListForDirectory(root.c_str(), nullptr, "mov", 1, &error));
    EXPECT_EQ(Strings(names.get()),
              (std::vector<std::string>{root + "/._clip.mov", root + "/.hidden.mov", root + "/clip.mov"}));
    EXPECT_EQ(CreateFilePathListForDirectory(nullptr, nullptr, nullptr, 1, &error), nullptr);
    EXPECT_EQ(error, 170);
}

TEST(DirectoryWalkLimits, PathsBeyondTheKernelLimitAreRefusedNotCut)
{
    ScopedTempDir folder;
    // Made folder by folder from open descriptors: no path to it fits the kernel's limit.
    const std::string name(250, 'n');
    int parent = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(parent, 0);
    for (size_t length = folder.path().size(); length <= PATH_MAX; length += name.size() + 1) {
        ASSERT_EQ(mkdirat(parent, name.c_str(), 0755), 0);
        const int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(parent);
        ASSERT_GE(child, 0);
        parent = child;
    }
    const int file = openat(parent, "clip.mov", O_WRONLY | O_CREAT, 0644);
    close(file);
    close(parent);

    QvError error = -99;
    std::unique_ptr<PathList> items(RecursivelyGetAllItemsFromDirectory(folder.path().c_str(), false, false, &error));
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(error, 61);
    EXPECT_TRUE(RemoveFileOrDirectory((folder / name).c_str()));
}

TEST(DirectoryWalkPaths, ContainmentOnWholeComponents)
{
    const struct
    {
        const char* outer;
        const char* inner;
        bool within;
    } cases[] = {
        {"/Volumes/A", "/Volumes/A/B", true},
        {"/Volumes/A/B", "/Volumes/A", false},
        {"/Volumes/A", "/Volumes/AB", false},
        {"/Volumes/A", "/Volumes/A", true},
        {"/Volumes/A/", "/Volumes/A/./B/../C", true},
        {"/", "/anything", true},
        {"/Volumes/A/B", "/Volumes/A/B/../../A/B/c", true},
    };
    for (const auto& example : cases) {
        QvError error = -99;
        EXPECT_EQ(CFURLIsWithinURL(example.outer, example.inner, &error), example.within)
            << example.outer << " holds " << example.inner;
        EXPECT_EQ(error, 0);
    }
    QvError error = 0;
    EXPECT_FALSE(CFURLIsWithinURL("", "/a", &error));
    EXPECT_EQ(error, -22);

    std::unique_ptr<PathList> components(QvArrayCreatePathComponentsFromPath("/Volumes//CARD/./DCIM/", &error));
    EXPECT_EQ(Strings(components.get()), (std::vector<std::string>{"Volumes", "CARD", "DCIM"}));
    components.reset(QvArrayCreatePathComponentsFromPath("/", &error));
    EXPECT_EQ(Strings(components.get()), std::vector<std::string>{});
    EXPECT_EQ(QvArrayCreateStringArrayFromStringArrayRef({"a", std::string("b\0c", 3)}, &error), nullptr);
    EXPECT_EQ(error, 72);
}

} // namespace
