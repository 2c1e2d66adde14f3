// Copies of files that take one pass are synced in batches (by their writers where the file system
// keeps its files in memory). Read from the calls the file layer recorded: no copy takes its name
// before it is on the medium (its own sync, or its wait for writing out after a sync of its whole
// file system that began after its last write), none leaves the page cache before then, none counts
// before the time it was given is on the medium too, a failure to sync fails exactly the copies it
// covers, and a cancel leaves the copies no batch took whole under their temporary names, never
// synced.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A card of small files in two folders (a few bytes to 4 KiB, one empty), one of 1 MiB and one of a
// few MiB (one pass of a worker for files of any size), copied to d1 and d2.
std::vector<std::string> WriteSmallCard(EngineRig& rig, int count)
{
    FixtureGenerator generator(211);
    std::vector<std::string> files;
    for (int index = 0; index < count; ++index) {
        files.push_back(
            rig.path("src/CARD/" + std::string(index % 2 ? "A" : "B") + "/f" + std::to_string(index) + ".bin"));
        generator.writeFile(files.back(), static_cast<size_t>(index) * 409 % 4097);
    }
    files.push_back(rig.path("src/CARD/A/one.bin"));
    generator.writeFile(files.back(), 1 << 20);
    files.push_back(rig.path("src/CARD/B/three.bin"));
    generator.writeFile(files.back(), 3 * (1 << 20) + 5);
    return files;
}

std::string CopyOf(EngineRig& rig, const std::string& source, const char* destination)
{
    return rig.path(destination) + source.substr(rig.path("src").size());
}

// Holds the first sync the syncer makes (of a copy or of a whole file system) until every source of
// `sources` has been closed, which a task does as it is handed over to the syncer; then runs `then`.
// So every task but those of the first batch waits for the second one. The flag tells when the first
// sync has begun.
std::shared_ptr<std::atomic<bool>> HoldFirstSync(EngineRig& rig, const std::vector<std::string>& sources,
                                                 std::function<void()> then = {})
{
    auto began = std::make_shared<std::atomic<bool>>(false);
    for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
        IOFault hold;
        hold.operation = operation;
        // A copy's own sync (under its temporary name), not the sync of a folder a copy was named in.
        hold.pattern = rig.root() + (operation == IOOperation::kSync ? "/d*.partial" : "/d*");
        hold.count = 0;
        hold.before = [&io = rig.io(), began, sources, then] {
            if (began->exchange(true))
                return;
            const auto limit = Clock::now() + 60s;
            const auto allClosed = [&] {
                return std::all_of(sources.begin(), sources.end(), [&](const std::string& source) {
                    return !io.calls(IOOperation::kClose, source).empty();
                });
            };
            while (!allClosed() && Clock::now() < limit)
                std::this_thread::sleep_for(1ms);
            if (then)
                then();
        };
        rig.io().addFault(hold);
    }
    return began;
}

// What the recorded calls say of one copy.
struct CopyHistory
{
    std::string temporary;                        // the name it was created under
    std::optional<Clock::time_point> onTheMedium; // when it was known to be there
    bool syncFailed = false;                      // its own sync or wait for writing out failed
    bool syncedAtAll = false;                     // any sync or wait for writing out of it was made
    std::optional<Clock::time_point> named;       // when it took its final name
    std::vector<Clock::time_point> drops;         // page-cache drops
    std::optional<Clock::time_point> timed;       // when it was given its modification time
    // When the first sync that carries that time began (of the copy, or of its whole file system,
    // after the time was given); and whether its folder (or file system) was synced again from
    // then on, as the sync that lets the copy count is. Other copies' syncs of the same folder may
    // come between, so the order is told by these, not by the first folder sync after the time.
    std::optional<Clock::time_point> timeSynced;
    bool folderSyncedSince = false;
    bool folderSyncedAfterTheTime = false;
};

CopyHistory HistoryOf(FaultInjectingFileIO& io, const std::string& finalPath)
{
    CopyHistory history;
    const std::vector<IOCall> created = io.calls(IOOperation::kCreateDestination, TemporaryCopyPattern(finalPath));
    if (created.size() != 1)
        return history;
    history.temporary = created[0].path;
    Clock::time_point lastWrite = created[0].end;
    for (const IOCall& write : io.calls(IOOperation::kWrite, history.temporary))
        lastWrite = std::max(lastWrite, write.end);
    const auto settle = [&](const IOCall& call) {
        history.syncedAtAll = true;
        if (call.result < 0)
            history.syncFailed = true;
        else if (!history.onTheMedium || call.end < *history.onTheMedium)
            history.onTheMedium = call.end;
    };
    for (const IOCall& sync : io.calls(IOOperation::kSync, history.temporary))
        settle(sync);
    // Waiting for the copy's writing out proves it is on the medium only after a successful sync of
    // the whole file system that began after its last write.
    const std::vector<IOCall> wholes = io.calls(IOOperation::kSyncFileSystem);
    for (const IOCall& wait : io.calls(IOOperation::kAwaitWriteback, history.temporary)) {
        history.syncedAtAll = true;
        if (wait.result < 0) {
            history.syncFailed = true;
            continue;
        }
        const bool covered = std::any_of(wholes.begin(), wholes.end(), [&](const IOCall& whole) {
            return whole.result == 0 && whole.start >= lastWrite && whole.end <= wait.start;
        });
        if (covered && (!history.onTheMedium || wait.end < *history.onTheMedium))
            history.onTheMedium = wait.end;
    }
    for (const IOCall& rename : io.calls(IOOperation::kRenameNoReplace, finalPath))
        if (rename.result == 0)
            history.named = rename.start;
    for (const IOCall& drop : io.calls(IOOperation::kAdvise, history.temporary))
        history.drops.push_back(drop.start);
    for (const IOCall& timing : io.calls(IOOperation::kSetTimes, finalPath))
        if (timing.result == 0)
            history.timed = timing.end;
    if (!history.timed)
        return history;
    const auto after = [](const IOCall& call, Clock::time_point moment) {
        return call.result == 0 && call.start >= moment;
    };
    std::vector<IOCall> carrying = io.calls(IOOperation::kSync, finalPath);
    carrying.insert(carrying.end(), wholes.begin(), wholes.end());
    for (const IOCall& sync : carrying)
        if (after(sync, *history.timed) && (!history.timeSynced || sync.start < *history.timeSynced))
            history.timeSynced = sync.start;
    std::vector<IOCall> naming = io.calls(IOOperation::kSync, QvPathParentFolder(finalPath));
    naming.insert(naming.end(), wholes.begin(), wholes.end());
    for (const IOCall& sync : naming) {
        history.folderSyncedAfterTheTime = history.folderSyncedAfterTheTime || after(sync, *history.timed);
        history.folderSyncedSince =
            history.folderSyncedSince || (history.timeSynced && after(sync, *history.timeSynced));
    }
    return history;
}

// Either way of syncing a batch: each copy on its own, or the whole file system once and then each
// copy's wait for its writing out. And the copies on a file system that keeps its files in memory,
// which their writers sync at once, as larger files' copies.
enum class SyncWay
{
    kEachCopyOnItsOwn,
    kWholeFileSystem,
    kByItsWriter,
};

class EngineSyncBatchConcurrency : public ::testing::TestWithParam<SyncWay>
{
};

TEST_P(EngineSyncBatchConcurrency, NoCopyIsNamedOrDroppedFromTheCacheBeforeItIsOnTheMedium)
{
    const bool whole = GetParam() == SyncWay::kWholeFileSystem;
    const bool byItsWriter = GetParam() == SyncWay::kByItsWriter;
    EngineRig rig;
    rig.settings.keepOriginalFileModificationDate = true;
    rig.io().answerSyncsWholeFileSystem(whole);
    rig.io().answerKeepsFilesInMemory(byItsWriter);
    const std::vector<std::string> files = WriteSmallCard(rig, 40);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    // Larger batches. A writer's own sync is not held: its task's source stays open until it returns.
    if (!byItsWriter)
        HoldFirstSync(rig, files);

    ASSERT_EQ(rig.copy(), 0);
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    // Only a copy handed over to the syncer has its writing out started ahead of its sync.
    EXPECT_EQ(rig.io().calls(IOOperation::kStartWriteback).empty(), byItsWriter);
    if (whole) {
        // Some batch held more copies than there are lanes: the whole way was taken.
        EXPECT_FALSE(rig.io().calls(IOOperation::kSyncFileSystem).empty());
        EXPECT_FALSE(rig.io().calls(IOOperation::kAwaitWriteback).empty());
    } else {
        EXPECT_TRUE(rig.io().calls(IOOperation::kSyncFileSystem).empty());
    }
    for (const std::string& file : files) {
        const bool empty = FileSize(file, nullptr) == 0;
        for (const char* destination : {"d1", "d2"}) {
            const std::string copy = CopyOf(rig, file, destination);
            SCOPED_TRACE(copy);
            const CopyHistory history = HistoryOf(rig.io(), copy);
            ASSERT_FALSE(history.temporary.empty());
            ASSERT_TRUE(history.named) << "never named";
            EXPECT_TRUE(SameFiles(file, copy));
            // Its own time is on the medium before the sync that lets it count; a file system that
            // keeps its files in memory has nothing to write out.
            ASSERT_TRUE(history.timed) << "never given its time";
            EXPECT_TRUE(history.folderSyncedAfterTheTime) << "its folder was never synced after its time was given";
            if (byItsWriter) {
                EXPECT_TRUE(rig.io().calls(IOOperation::kOpenToSync, copy).empty());
            } else {
                ASSERT_TRUE(history.timeSynced) << "its time was never synced";
                EXPECT_TRUE(history.folderSyncedSince) << "its folder was not synced after its time was";
            }
            if (empty)
                continue; // no byte to put on the medium
            ASSERT_TRUE(history.onTheMedium) << "named, never synced";
            EXPECT_GE(*history.named, *history.onTheMedium) << "named before it was on the medium";
            EXPECT_FALSE(history.drops.empty()) << "never dropped from the page cache";
            for (const Clock::time_point drop : history.drops)
                EXPECT_GE(drop, *history.onTheMedium) << "dropped from the page cache while it was dirty";
        }
    }
    EXPECT_EQ(rig.verify(), 0);
    for (const std::string& file : files)
        for (JobTaskPath* copy : rig.task(file)->destinations())
            EXPECT_TRUE(copy->fVerified.load()) << copy->path();
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineSyncBatchConcurrency,
                         ::testing::Values(SyncWay::kEachCopyOnItsOwn, SyncWay::kWholeFileSystem,
                                           SyncWay::kByItsWriter),
                         [](const auto& info) {
                             switch (info.param) {
                             case SyncWay::kWholeFileSystem:
                                 return "WholeFileSystem";
                             case SyncWay::kByItsWriter:
                                 return "InMemoryByItsWriter";
                             default:
                                 return "EachCopyOnItsOwn";
                             }
                         });

// A failure to sync fails exactly the copies whose own sync (or wait for writing out) failed: each
// keeps its temporary name, whole, with 281 and a log line, and is not verified; every other copy,
// the failed files' other copies included, takes its name and is verified.
TEST(EngineSyncBatchFaults, AFailedSyncFailsExactlyTheCopiesItCovers)
{
    struct Failure
    {
        IOOperation operation;
        const char* pattern; // below the rig's folder
    };
    const struct
    {
        const char* name;
        bool whole;
        std::vector<Failure> failures;
    } rows[] = {
        {"each copy's sync fails on one drive's folder", false, {{IOOperation::kSync, "/d1/CARD/A/*"}}},
        {"writing out fails after the whole file system was synced",
         true,
         {{IOOperation::kAwaitWriteback, "/d1/CARD/A/*"}}},
        // A whole file system that cannot be synced marks nothing: each copy is then synced on its
        // own, and only those whose own sync fails are given up.
        {"the whole file system's sync fails, then some copies' own",
         true,
         {{IOOperation::kSyncFileSystem, "*"}, {IOOperation::kSync, "/d2/CARD/B/*"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.io().answerSyncsWholeFileSystem(row.whole);
        const std::vector<std::string> files = WriteSmallCard(rig, 40);
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        HoldFirstSync(rig, files);
        for (const Failure& failure : row.failures) {
            IOFault fault;
            fault.operation = failure.operation;
            fault.pattern = failure.pattern[0] == '*' ? "*" : rig.root() + failure.pattern;
            fault.count = 0;
            fault.error = EIO;
            rig.io().addFault(fault);
        }

        EXPECT_EQ(rig.copy(), 0);
        EXPECT_TRUE(rig.io().openDescriptors().empty());
        const std::vector<std::string> logged = rig.shell().loggedTexts();
        const auto logs = [&](const std::string& text) {
            return std::any_of(logged.begin(), logged.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        std::set<std::string> failedCopies;
        for (const std::string& file : files) {
            if (FileSize(file, nullptr) == 0)
                continue;
            for (const char* destination : {"d1", "d2"}) {
                const std::string copy = CopyOf(rig, file, destination);
                const CopyHistory history = HistoryOf(rig.io(), copy);
                if (!history.syncFailed) {
                    ASSERT_TRUE(history.named) << copy;
                    ASSERT_TRUE(history.onTheMedium) << copy;
                    EXPECT_GE(*history.named, *history.onTheMedium) << copy;
                    continue;
                }
                failedCopies.insert(copy);
                EXPECT_FALSE(history.named) << copy;
                EXPECT_FALSE(PathExists(copy)) << copy;
                EXPECT_TRUE(SameFiles(file, history.temporary)) << copy << ": its bytes were lost";
                EXPECT_TRUE(logs("Cannot sync the copy '" + copy + "': ")) << copy;
            }
        }
        EXPECT_FALSE(failedCopies.empty()) << "no sync failed: the row proves nothing";
        if (row.failures[0].operation == IOOperation::kSyncFileSystem) {
            EXPECT_TRUE(logs("could not be synced whole"));
        }

        EXPECT_EQ(rig.verify(), kQvTaskDestinationWriteFailed);
        for (const std::string& file : files) {
            JobTask* task = rig.task(file);
            bool anyFailed = false;
            for (JobTaskPath* copy : task->destinations()) {
                const bool failed = failedCopies.count(copy->path()) != 0;
                anyFailed = anyFailed || failed;
                EXPECT_EQ(copy->copyError(), failed ? kQvTaskDestinationWriteFailed : 0) << copy->path();
                EXPECT_EQ(copy->fVerified.load(), !failed) << copy->path();
                if (!failed) {
                    EXPECT_TRUE(SameFiles(file, copy->path())) << copy->path();
                }
            }
            EXPECT_EQ(task->fTaskError.get(), anyFailed ? kQvTaskDestinationWriteFailed : 0) << file;
            EXPECT_EQ(dynamic_cast<JobTaskFile*>(task)->copied(), !anyFailed) << file;
        }
    }
}

// The folders made for the copies have their names put on the medium together, before any copy
// counts: each folder that holds new folders is synced once however many were made in it, or, where
// more of them than there are lanes lie on one file system whose sync commits everything, that file
// system once. A sync that fails fails exactly the copies in and below the folders made in what it
// covered (281, with the system's reason and a log line naming both folders); every other copy is
// verified.
TEST(EngineSyncBatchFaults, TheNamesOfTheFoldersMadeAreSyncedTogetherAndAFailureFailsTheCopiesBelowThem)
{
    const struct
    {
        const char* name;
        bool whole; // what syncsWholeFileSystem answers
        std::optional<IOOperation> failing;
        const char* failingFolder;                  // below the rig's folder ("" for the rig's folder)
        std::vector<const char*> failedBelow;       // copies below these (below the rig's folder) fail
        std::vector<std::string> loggedMadeFolders; // "Cannot sync the folder ... after the folder <this> was made"
    } rows[] = {
        {"each folder holding new folders is synced once", false, {}, "", {}, {}},
        {"their file system is synced once", true, {}, "", {}, {}},
        {"the folder holding three new folders cannot be synced",
         false,
         IOOperation::kSync,
         "/d1/CARD",
         {"/d1/CARD/A/", "/d1/CARD/B/", "/d1/CARD/N/"},
         {"/d1/CARD/A", "/d1/CARD/B", "/d1/CARD/N"}},
        {"their file system cannot be synced",
         true,
         IOOperation::kSyncFileSystem,
         "",
         {"/d1/", "/d2/"},
         {"/d1", "/d2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.io().answerSyncsWholeFileSystem(row.whole);
        // d1 and d2 are made in the rig's folder, CARD in each, A, B and N in CARD, six folders in N
        // and one in each of those: more folders holding new ones than there are lanes.
        FixtureGenerator generator(213);
        std::vector<std::string> files = {rig.path("src/CARD/A/a1.bin"), rig.path("src/CARD/A/a2.bin"),
                                          rig.path("src/CARD/B/b1.bin"), rig.path("src/CARD/top.bin")};
        for (int index = 0; index < 6; ++index)
            files.push_back(rig.path("src/CARD/N/n" + std::to_string(index) + "/m/f.bin"));
        for (const std::string& file : files)
            generator.writeFile(file, 3000);
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        EXPECT_TRUE(rig.io().calls(IOOperation::kSync).empty()) << "a folder was synced as it was made";

        // The rig's folder holds d1 and d2: it is among the first folders synced for their names, and
        // by then no copy may count.
        auto countedEarly = std::make_shared<std::atomic<bool>>(false);
        for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
            IOFault watch;
            watch.operation = operation;
            watch.pattern = rig.root();
            watch.before = [&rig, countedEarly] {
                for (JobTask* task : rig.tasks())
                    if (auto* file = dynamic_cast<JobTaskFile*>(task); file != nullptr && file->copied())
                        countedEarly->store(true);
            };
            rig.io().addFault(watch);
        }
        if (row.failing) {
            IOFault fault;
            fault.operation = *row.failing;
            fault.pattern = rig.root() + row.failingFolder;
            fault.error = EIO;
            rig.io().addFault(fault);
        }

        EXPECT_EQ(rig.copy(), 0);
        EXPECT_FALSE(countedEarly->load()) << "a copy counted before the names of its folders were synced";
        if (!row.failing) {
            const size_t folderSyncs = row.whole ? 0 : 1;
            for (const std::string& folder : {rig.root(), rig.path("d1"), rig.path("d2")})
                EXPECT_EQ(rig.io().calls(IOOperation::kSync, folder).size(), folderSyncs) << folder;
            EXPECT_EQ(rig.io().calls(IOOperation::kSyncFileSystem, rig.root()).size(), row.whole ? 1u : 0u);
        }
        const std::vector<std::string> lines = rig.shell().loggedTexts();
        for (const std::string& made : row.loggedMadeFolders) {
            const std::string line = "Cannot sync the folder '" + QvPathParentFolder(rig.root() + made) +
                                     "' after the folder '" + rig.root() + made +
                                     "' was made in it: Input/output error";
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& text) { return text.find(line) != std::string::npos; }),
                      lines.end())
                << line;
        }

        EXPECT_EQ(rig.verify(), row.failedBelow.empty() ? kQvNoError : kQvTaskDestinationWriteFailed);
        size_t failed = 0;
        for (const std::string& file : files) {
            const std::vector<JobTaskPath*> copies = rig.task(file)->destinations();
            ASSERT_EQ(copies.size(), 2u);
            for (JobTaskPath* copy : copies) {
                const std::string path = copy->path();
                const bool below = std::any_of(row.failedBelow.begin(), row.failedBelow.end(), [&](const char* folder) {
                    return path.rfind(rig.root() + folder, 0) == 0;
                });
                failed += below ? 1 : 0;
                EXPECT_EQ(copy->copyError(), below ? kQvTaskDestinationWriteFailed : 0) << path;
                EXPECT_EQ(copy->systemError(), below ? EIO : 0) << path;
                EXPECT_EQ(copy->fVerified.load(), !below) << path;
            }
        }
        EXPECT_EQ(failed == 0, row.failedBelow.empty()) << "no copy failed: the row proves nothing";
    }
}

// The folders that verified copies are named in are synced as the copy run's folders are: each
// once, or, where more of them than there are lanes lie on one file system whose sync commits
// everything, that file system once; a failure of that sync fails every copy named in them (281 with
// the system's reason) and leaves their names. The namer's thread is refused, so every copy takes
// its name in one batch as verification ends: 24 folders on one file system.
TEST(EngineSyncBatchFaults, TheFoldersOfManyVerifiedCopiesAreSyncedTogether)
{
    const struct
    {
        const char* name;
        bool whole; // what syncsWholeFileSystem answers
        bool fails; // the sync of their file system fails
    } rows[] = {
        {"each folder once", false, false},
        {"their file system once", true, false},
        {"their file system cannot be synced", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.context().setCopiesNamedOnceVerified(true);
        rig.io().answerSyncsWholeFileSystem(row.whole);
        FixtureGenerator generator(217);
        std::vector<std::string> files;
        for (int index = 0; index < 12; ++index) {
            files.push_back(rig.path("src/CARD/F" + std::to_string(index) + "/clip.bin"));
            generator.writeFile(files.back(), 1000 + index);
        }
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        ASSERT_EQ(rig.copy(), 0);
        rig.io().clearCalls();
        IOFault refused;
        refused.operation = IOOperation::kStartThread;
        refused.pattern = "namer";
        refused.error = EAGAIN;
        rig.io().addFault(refused);
        if (row.fails) {
            IOFault fault;
            fault.operation = IOOperation::kSyncFileSystem;
            fault.count = 0;
            fault.error = EIO;
            rig.io().addFault(fault);
        }

        EXPECT_EQ(rig.verify(), row.fails ? kQvTaskDestinationWriteFailed : kQvNoError);
        EXPECT_EQ(rig.io().calls(IOOperation::kSyncFileSystem).size(), row.whole ? 1u : 0u);
        for (const std::string& file : files) {
            for (JobTaskPath* copy : rig.task(file)->destinations()) {
                const std::string path = copy->path();
                SCOPED_TRACE(path);
                EXPECT_EQ(rig.io().calls(IOOperation::kSync, QvPathParentFolder(path)).size(), row.whole ? 0u : 1u);
                EXPECT_TRUE(SameFiles(file, path)) << "not named";
                EXPECT_EQ(copy->copyError(), row.fails ? kQvTaskDestinationWriteFailed : 0);
                EXPECT_EQ(copy->systemError(), row.fails ? EIO : 0);
            }
        }
    }
}

// A cancel while a batch is synced: that batch's copies take their names, the syncer takes no
// further batch, and every copy handed over meanwhile stays whole under its temporary name, never
// synced, with a log line. The copy run ends with 249.
TEST(EngineSyncBatchConcurrency, ACancelLeavesTheCopiesNoBatchTookUnderTheirTemporaryNames)
{
    EngineRig rig;
    std::vector<std::string> files = WriteSmallCard(rig, 30);
    // Written only once the first batch is being synced, so at least this file is handed over after it.
    const std::string late = rig.path("src/CARD/A/late.bin");
    FixtureGenerator(5).writeFile(late, 3000);
    files.push_back(late);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    const auto began = HoldFirstSync(rig, files, [&rig] { rig.context().cancelJob(); });
    IOFault hold;
    hold.operation = IOOperation::kWrite;
    hold.pattern = TemporaryCopyPattern(CopyOf(rig, late, "d1"));
    hold.before = [began] {
        const auto limit = Clock::now() + 60s;
        while (!began->load() && Clock::now() < limit)
            std::this_thread::sleep_for(1ms);
    };
    rig.io().addFault(hold);

    EXPECT_EQ(rig.copy(), kQvTaskCancelled);
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    const std::vector<std::string> logged = rig.shell().loggedTexts();
    size_t named = 0, left = 0;
    for (const std::string& file : files) {
        if (FileSize(file, nullptr) == 0)
            continue;
        for (const char* destination : {"d1", "d2"}) {
            const std::string copy = CopyOf(rig, file, destination);
            SCOPED_TRACE(copy);
            const CopyHistory history = HistoryOf(rig.io(), copy);
            if (history.named) {
                ++named;
                ASSERT_TRUE(history.onTheMedium);
                EXPECT_GE(*history.named, *history.onTheMedium);
                continue;
            }
            ++left;
            EXPECT_FALSE(history.syncedAtAll) << "a batch cut by the cancel was synced";
            EXPECT_FALSE(PathExists(copy));
            EXPECT_TRUE(SameFiles(file, history.temporary));
            const std::string line =
                "The copy of '" + file + "' was not synced before the cancel; it stays as '" + history.temporary + "'";
            EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                                   [&](const std::string& text) { return text.find(line) != std::string::npos; }),
                      logged.end());
            EXPECT_EQ(rig.task(file)->destinations()[destination[1] == '1' ? 0 : 1]->temporaryPath(),
                      history.temporary);
        }
    }
    EXPECT_GT(named, 0u) << "the first batch was not named";
    EXPECT_GT(left, 0u);
    EXPECT_FALSE(HistoryOf(rig.io(), CopyOf(rig, late, "d1")).named) << "the late file's copy was synced";
}

} // namespace
} // namespace mavrel::test
