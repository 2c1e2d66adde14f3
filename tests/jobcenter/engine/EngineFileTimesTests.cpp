// Times and changing files: the source's modification times on every copied file and folder up to
// the task's top folder (never above it), the one line about creation dates, a source that grows
// or shrinks while it is copied, and a copy that disappears before verification.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mavrel::test {
namespace {

struct timespec ModificationTime(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mtim;
}

bool SameTime(const struct timespec& first, const struct timespec& second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool Logged(EngineRig& rig, const std::string& part)
{
    const auto lines = rig.shell().loggedTexts();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Also where the copies take their names only once verified: the names given in a folder after the
// copy run gave it its time would change it, so it takes its source folder's time again.
TEST(EngineFileTimes, CopiesTakeTheSourceTimesUpToTheTopFolderOnly)
{
    for (const auto& [trailingSlash, namedOnceVerified] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(namedOnceVerified ? "named once verified" : "named once copied");
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.context().setCopiesNamedOnceVerified(namedOnceVerified);
        FixtureGenerator generator(81);
        const std::string src = rig.path("src");
        generator.writeFile(src + "/CARD/A/B/f.bin", kQvChunkSize + 5);
        generator.writeFile(src + "/CARD/A/g.bin", 10);
        ASSERT_EQ(mkdir((src + "/CARD/E").c_str(), 0755), 0);
        const std::vector<std::string> items = {"/CARD/A/B/f.bin", "/CARD/A/g.bin", "/CARD/E",
                                                "/CARD/A/B",       "/CARD/A",       "/CARD"};
        long step = 0;
        for (const std::string& item : items) {
            ++step;
            SetTime(src + item, 1000000000 + 1000 * step, 123456789 + step);
        }
        SetTime(src, 900000000, 5);
        const std::string root = rig.path("dst");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        SetTime(root, 800000000, 7);
        const struct timespec aboveRoot = ModificationTime(rig.root());

        ASSERT_EQ(rig.addSource(src + "/CARD", {root}), 0);
        if (trailingSlash) {
            for (JobTask* task : rig.tasks())
                task->setBasePath(src + "/");
        }
        ASSERT_EQ(rig.copy(), 0);
        if (namedOnceVerified) {
            ASSERT_EQ(rig.verify(), 0);
        }

        for (const std::string& item : items) {
            EXPECT_TRUE(SameTime(ModificationTime(root + item), ModificationTime(src + item)))
                << item << (trailingSlash ? " (base with a trailing slash)" : "");
        }
        // The user's folders above the copy keep their own times.
        EXPECT_FALSE(SameTime(ModificationTime(root), ModificationTime(src)));
        EXPECT_TRUE(SameTime(ModificationTime(rig.root()), aboveRoot));
        EXPECT_TRUE(rig.shell().loggedTexts().empty() ||
                    std::none_of(rig.shell().loggedTexts().begin(), rig.shell().loggedTexts().end(),
                                 [](const std::string& line) { return line.find("creation") != std::string::npos; }));
    }
}

TEST(EngineFileTimes, KeepingCreationDatesIsLoggedOncePerCopy)
{
    EngineRig rig;
    rig.settings.keepOriginalFileCreationDate = true;
    FixtureGenerator generator(83);
    generator.writeFile(rig.path("src/CARD/a.bin"), 10);
    generator.writeFile(rig.path("src/CARD/b.bin"), 10);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    const auto lines = rig.shell().loggedTexts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "(Job ID: TEST-JOB) Keeping original creation dates is not supported on this system; "
                         "modification dates are kept when that setting is on"),
              1);
}

// Every time given to a copy is read back. A destination whose file system rounds the times or
// replaces them is logged once per kind (naming a copy and both times) and noted for its reports;
// the other destination, which keeps them, is not.
TEST(EngineFileTimes, TimesADestinationDidNotKeepAreLoggedOnceAndNoted)
{
    struct Row
    {
        const char* name;
        std::function<void(const std::string& path)> fileSystem; // what d1 does after a time is set
        const char* noted;                                       // "" for nothing
    };
    const Row rows[] = {
        {"kept", nullptr, ""},
        {"rounded to the second", [](const std::string& path) { SetTime(path, ModificationTime(path).tv_sec, 0); },
         "The file system keeps modification times only to its own resolution: '"},
        {"replaced by the time of the change",
         [](const std::string& path) {
             const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
             utimensat(AT_FDCWD, path.c_str(), now, 0);
         },
         "The file system did not keep the modification times the copies were given: '"},
    };
    for (const Row& row : rows) {
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        FixtureGenerator generator(84);
        for (const char* name : {"a.bin", "b.bin"}) {
            generator.writeFile(rig.path("src/CARD/") + name, 100);
            SetTime(rig.path("src/CARD/") + name, 1000000000, 123456789);
        }
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        if (row.fileSystem) {
            IOFault fileSystem;
            fileSystem.operation = IOOperation::kSetTimes;
            fileSystem.pattern = rig.path("d1/*");
            fileSystem.count = 0;
            fileSystem.afterSetTimes = row.fileSystem;
            rig.io().addFault(fileSystem);
        }
        ASSERT_EQ(rig.copy(), 0) << row.name;
        ASSERT_EQ(rig.verify(), 0) << row.name;
        for (const char* name : {"a.bin", "b.bin"})
            EXPECT_TRUE(SameTime(ModificationTime(rig.path("d2/CARD/") + name), {1000000000, 123456789})) << row.name;
        const std::vector<std::string> notes = rig.context().copyTimeChecks().notes(2);
        EXPECT_EQ(notes[0].rfind(row.noted, 0), 0u) << row.name << ": " << notes[0];
        EXPECT_EQ(notes[1], "") << row.name;
        const auto lines = rig.shell().loggedTexts();
        const auto noting = [&](const std::string& line) {
            return *row.noted != '\0' && line.find(row.noted) != std::string::npos;
        };
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), noting), *row.noted != '\0' ? 1 : 0) << row.name;
        if (*row.noted != '\0') {
            // The line names a copy on that destination with the time given and the time read.
            const auto line = std::find_if(lines.begin(), lines.end(), noting);
            if (line != lines.end()) {
                EXPECT_NE(line->find(rig.path("d1/CARD")), std::string::npos) << *line;
                EXPECT_NE(line->find("was given 2001-09-09 01:46:40.123456789 and reads "), std::string::npos) << *line;
            }
        }
    }
}

// A drive whose file system holds times from 1980 to 2107 only (exFAT, FAT) is given times before and
// after them: whatever it reads back (FUSE's exFAT gives the time set until the drive is mounted
// again), its note counts the copies on each side and names the first; a drive of another file
// system, and times inside the range, get no such words.
TEST(EngineFileTimes, TimesAFileSystemCannotHoldAreCountedAndNoted)
{
    struct Row
    {
        const char* fileSystem; // of d1; d2 is plain
        std::vector<time_t> times;
        std::string noted; // "" for nothing
    };
    const std::string head = " holds modification times from 1980-01-01 to 2107-12-31 only: ";
    const Row rows[] = {
        {"exFAT",
         {100000000, 7258118400, 1000000000},
         "exFAT" + head + "1 copy was given an earlier time ('@/a.bin' 1973-03-03 09:46:40.000000000) and 1 copy " +
             "was given a later time ('@/b.bin' 2200-01-01 00:00:00.000000000); the drive keeps another time for them"},
        {"FAT",
         {100000000, 1000000000},
         "FAT" + head +
             "1 copy was given an earlier time ('@/a.bin' 1973-03-03 "
             "09:46:40.000000000); the drive keeps another time for them"},
        // Copies made in any order: the count, and the first of them whichever it is.
        {"exFAT", {7258118400, 7258118400, 7258118400}, "3 copies were given a later time ('@/"},
        {"exFAT", {315532800, 4354819199}, ""},
        {"ext4", {100000000, 7258118400}, ""},
    };
    ScopedTimeZone utc("UTC");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fileSystem) + " " + std::to_string(row.times.size()));
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        FixtureGenerator generator(85);
        std::vector<std::string> names;
        for (size_t index = 0; index < row.times.size(); ++index) {
            names.push_back(std::string(1, char('a' + index)) + ".bin");
            generator.writeFile(rig.path("src/CARD/") + names.back(), 100);
            SetTime(rig.path("src/CARD/") + names.back(), row.times[index], 0);
        }
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        rig.context().copyTimeChecks().setFileSystem(0, row.fileSystem);
        ASSERT_EQ(rig.copy(), 0);
        ASSERT_EQ(rig.verify(), 0);
        std::string noted = row.noted;
        for (size_t at = noted.find('@'); at != std::string::npos; at = noted.find('@'))
            noted.replace(at, 1, rig.path("d1/CARD"));
        const std::vector<std::string> notes = rig.context().copyTimeChecks().notes(2);
        if (row.times.size() == 3 && row.times[0] == row.times[1])
            EXPECT_NE(notes[0].find(noted), std::string::npos) << notes[0];
        else
            EXPECT_EQ(notes[0], noted);
        EXPECT_EQ(notes[1], "");
        EXPECT_EQ(rig.context().copyTimeChecks().outOfRangeText(0, false), notes[0]);
    }
}

// A copy's time is synced to the medium before the copy counts (EngineSyncBatchTests shows the
// order). A copy whose time cannot be synced fails alone, with 281, the system's reason and a log
// line; it keeps its name and is not verified, while the file's other copy and the other file are.
// A small file's copy is synced with its batch, a larger one as it is written: both ways.
TEST(EngineFileTimes, ACopyWhoseTimeCannotBeSyncedFailsAlone)
{
    for (const uint64_t size : {uint64_t{5000}, kQvChunkSize + 5}) {
        SCOPED_TRACE(size);
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        FixtureGenerator generator(88);
        const std::string file = rig.path("src/CARD/f.bin");
        const std::string other = rig.path("src/CARD/g.bin");
        generator.writeFile(file, size);
        generator.writeFile(other, 100);
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        const std::string failing = rig.path("d1/CARD/f.bin");
        IOFault fault;
        fault.operation = IOOperation::kSync;
        fault.pattern = failing; // the copy under its final name: only the sync of its time
        fault.count = 0;
        fault.error = EIO;
        rig.io().addFault(fault);

        rig.copy();
        EXPECT_TRUE(rig.io().openDescriptors().empty());
        ASSERT_FALSE(rig.io().calls(IOOperation::kSync, failing).empty()) << "its time was never synced";
        EXPECT_TRUE(Logged(rig, "Cannot sync the copy '" + failing + "' after its time was given: Input/output error"));
        EXPECT_EQ(rig.verify(), kQvTaskDestinationWriteFailed);
        JobTask* task = rig.task(file);
        EXPECT_EQ(task->fTaskError.get(), kQvTaskDestinationWriteFailed);
        EXPECT_FALSE(dynamic_cast<JobTaskFile*>(task)->copied());
        const std::vector<JobTaskPath*> copies = task->destinations();
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0]->copyError(), kQvTaskDestinationWriteFailed);
        EXPECT_EQ(copies[0]->systemError(), EIO);
        EXPECT_FALSE(copies[0]->fVerified.load());
        EXPECT_EQ(copies[1]->copyError(), 0);
        EXPECT_TRUE(copies[1]->fVerified.load());
        EXPECT_TRUE(SameFiles(file, failing)) << "the copy keeps its name and its bytes";
        EXPECT_EQ(rig.task(other)->fTaskError.get(), 0);
    }
}

// Where copies take their names once verified, their times are given under their temporary names.
// A drive that changes a file's time when it renames it (FAT through FUSE stamps the present): the
// copy's time is read under its final name, given again, read back for the reports, and synced with
// the copy before its folder's sync lets it count; a copy whose sync fails then fails alone (281).
// A drive that keeps the time through the rename costs nothing more; one that takes no time at all
// is noted as such, and nothing is synced that did not change.
TEST(EngineFileTimes, ATimeTheFinalNameChangesIsGivenAgainCheckedAndSynced)
{
    const struct timespec given = {1000000000, 123456789};
    const struct timespec stamped = {1500000000, 0};
    const auto stamp = [stamped](const std::string& path) {
        const struct timespec times[2] = {stamped, stamped};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    const struct
    {
        const char* name;
        bool stampsOnRename; // d1 stamps its own time on a file it renames
        bool takesNoTime;    // and on a file given a time
        bool syncFails;      // the sync of d1's copies under their names fails
        const char* noted;   // d1's note ("" for none)
    } rows[] = {
        {"the drive keeps the time through the rename", false, false, false, ""},
        {"the drive stamps its own time on a file it renames", true, false, false, ""},
        {"the drive takes no time at all", true, true, false,
         "The file system did not keep the modification times the copies were given: '"},
        {"the sync of the time given again fails", true, false, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.context().setCopiesNamedOnceVerified(true);
        FixtureGenerator generator(89);
        for (const char* name : {"a.bin", "b.bin"}) {
            generator.writeFile(rig.path("src/CARD/") + name, 100);
            SetTime(rig.path("src/CARD/") + name, given.tv_sec, given.tv_nsec);
        }
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        if (row.stampsOnRename) {
            IOFault fileSystem;
            fileSystem.operation = IOOperation::kRenameNoReplace;
            fileSystem.pattern = rig.path("d1/*");
            fileSystem.count = 0;
            fileSystem.afterName = stamp;
            rig.io().addFault(fileSystem);
        }
        if (row.takesNoTime) {
            IOFault fileSystem;
            fileSystem.operation = IOOperation::kSetTimes;
            fileSystem.pattern = rig.path("d1/*");
            fileSystem.count = 0;
            fileSystem.afterSetTimes = stamp;
            rig.io().addFault(fileSystem);
        }
        if (row.syncFails) {
            IOFault fault;
            fault.operation = IOOperation::kSync;
            fault.pattern = rig.path("d1/CARD/a.bin"); // the copy under its final name only
            fault.error = EIO;
            rig.io().addFault(fault);
        }
        ASSERT_EQ(rig.copy(), 0);
        EXPECT_EQ(rig.verify(), row.syncFails ? kQvTaskDestinationWriteFailed : kQvNoError);

        for (const char* name : {"a.bin", "b.bin"}) {
            for (const char* destination : {"d1", "d2"}) {
                const std::string copy = rig.path(destination) + "/CARD/" + name;
                SCOPED_TRACE(copy);
                const bool onD1 = destination[1] == '1';
                const bool putBack = onD1 && row.stampsOnRename;
                EXPECT_TRUE(SameTime(ModificationTime(copy), putBack && row.takesNoTime ? stamped : given));
                // Given under the temporary name, and under the final one only where the name changed it.
                EXPECT_EQ(rig.io().calls(IOOperation::kSetTimes, copy).size(), putBack ? 1u : 0u);
                const std::vector<IOCall> syncs = rig.io().calls(IOOperation::kSync, copy);
                const bool changed = putBack && !row.takesNoTime;
                ASSERT_EQ(syncs.size(), changed ? 1u : 0u) << "synced under its name only where its time changed";
                if (!changed)
                    continue;
                const IOCall timed = rig.io().calls(IOOperation::kSetTimes, copy).at(0);
                EXPECT_GE(syncs[0].start, timed.end);
                const bool failed = row.syncFails && std::string(name) == "a.bin";
                JobTaskPath* path = rig.task(rig.path("src/CARD/") + name)->destinations().at(0);
                EXPECT_EQ(path->copyError(), failed ? kQvTaskDestinationWriteFailed : 0);
                EXPECT_EQ(path->systemError(), failed ? EIO : 0);
                if (failed) {
                    EXPECT_TRUE(Logged(rig, "Cannot sync the copy '" + copy +
                                                "' after its time was given: Input/output error"));
                    continue;
                }
                // Its folder's sync, which lets it count, comes after the sync of its time.
                const std::vector<IOCall> folder = rig.io().calls(IOOperation::kSync, rig.path("d1/CARD"));
                const std::vector<IOCall> wholes = rig.io().calls(IOOperation::kSyncFileSystem);
                EXPECT_TRUE(std::any_of(folder.begin(), folder.end(),
                                        [&](const IOCall& call) { return call.start >= syncs[0].end; }) ||
                            std::any_of(wholes.begin(), wholes.end(),
                                        [&](const IOCall& call) { return call.start >= syncs[0].end; }));
            }
        }
        const std::vector<std::string> notes = rig.context().copyTimeChecks().notes(2);
        EXPECT_EQ(notes[0].rfind(row.noted, 0), 0u) << notes[0];
        EXPECT_EQ(*row.noted == '\0', notes[0].empty()) << notes[0];
        EXPECT_EQ(notes[1], "");
    }
}

constexpr uint64_t kChangingSize = 2 * kQvChunkSize + 100;

// The source is changed just before the read of its last chunk; the copy never passes as good and
// never takes the file's name. A source that shrinks ends short (79); any other change after the
// copy opened it, in place or by another file taking its name, is a change during the copy (2904).
TEST(EngineChangingFiles, ASourceChangedDuringTheCopyIsNeverCopied)
{
    struct Row
    {
        const char* name;
        std::function<void(const std::string& file)> change;
        QvError error;
        const char* logged; // after the path
    };
    const auto rewrite = [](const std::string& file) {
        const int descriptor = open(file.c_str(), O_WRONLY);
        const std::string bytes(6 * 1024, 'X');
        ASSERT_EQ(pwrite(descriptor, bytes.data(), bytes.size(), 1000), static_cast<ssize_t>(bytes.size()));
        close(descriptor);
    };
    const Row rows[] = {
        {"grown", [](const std::string& file) { ASSERT_EQ(truncate(file.c_str(), kChangingSize + 1), 0); },
         kQvTaskSourceChanged, "' changed while it was being copied (size 33554532 -> 33554533 bytes, modified "},
        {"shrunk", [](const std::string& file) { ASSERT_EQ(truncate(file.c_str(), kChangingSize - 1), 0); },
         kQvTaskShortRead, "' ended at 33554531, before its size of 33554532"},
        {"rewritten in place", rewrite, kQvTaskSourceChanged, "' changed while it was being copied (modified "},
        {"replaced",
         [](const std::string& file) {
             FixtureGenerator(99).writeFile(file + ".new", kChangingSize);
             ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
         },
         kQvTaskSourceChanged, "' changed while it was being copied (another file now has its name"},
    };
    for (const Row& row : rows) {
        EngineRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        const std::string file = rig.path("src/f.bin");
        FixtureGenerator(85).writeFile(file, kChangingSize);
        SetTime(file, 900000000, 1);
        ASSERT_EQ(rig.addSource(file, {rig.path("d")}), 0);
        IOFault change;
        change.operation = IOOperation::kRead;
        change.pattern = file;
        change.firstCall = 3;
        change.before = [&] {
            row.change(file);
            SetTime(file, 1000000000, 2);
        };
        rig.io().addFault(change);
        EXPECT_EQ(rig.copy(), 0);
        EXPECT_EQ(rig.task(file)->fTaskError.get(), row.error) << row.name;
        EXPECT_FALSE(dynamic_cast<JobTaskFile*>(rig.task(file))->copied()) << row.name;
        EXPECT_EQ(rig.verify(), row.error) << row.name;
        EXPECT_FALSE(PathExists(rig.path("d/f.bin"))) << row.name;
        const auto leftovers = FilesMatching(TemporaryCopyPattern(rig.path("d/f.bin")));
        ASSERT_EQ(leftovers.size(), 1u) << row.name;
        // The leftover takes no source time, neither the one read nor the changed one.
        EXPECT_GT(ModificationTime(leftovers[0]).tv_sec, 1000000000) << row.name;
        EXPECT_TRUE(Logged(rig, "The source '" + file + row.logged)) << row.name;
    }
}

// Bytes appended while the integrity pass reads lie beyond the size it reads: the source's size
// after the last chunk shows them, and the task is not verified.
TEST(EngineChangingFiles, ASourceThatGrowsDuringItsIntegrityCheckFailsWith79)
{
    EngineRig rig;
    const std::string file = rig.path("src/f.bin");
    FixtureGenerator(86).writeFile(file, kQvChunkSize + 100);
    ASSERT_EQ(rig.addSource(file, {rig.path("d")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    ASSERT_EQ(rig.verify(), 0);
    IOFault grow;
    grow.operation = IOOperation::kRead;
    grow.pattern = file;
    grow.before = [file] { ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(kQvChunkSize + 200)), 0); };
    rig.io().addFault(grow);
    EXPECT_EQ(rig.verify(kQvVerifySourceIntegrity), kQvTaskShortRead);
    EXPECT_EQ(rig.task(file)->fTaskError.get(), kQvTaskShortRead);
    EXPECT_NE(rig.task(file)->fSubTaskState.get(), kQvSubTaskDone);
    const auto lines = rig.shell().loggedTexts();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("The source '" + file + "' changed size after the copy") !=
                                       std::string::npos;
                            }),
              1);
}

TEST(EngineChangingFiles, ACopyDeletedBeforeVerificationFailsWith137)
{
    EngineRig rig;
    const std::string file = rig.path("src/f.bin");
    FixtureGenerator(87).writeFile(file, 1000);
    ASSERT_EQ(rig.addSource(file, {rig.path("d1"), rig.path("d2")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    ASSERT_EQ(unlink(rig.path("d2/f.bin").c_str()), 0);
    EXPECT_EQ(rig.verify(), kQvTaskCannotOpen);
    EXPECT_NE(rig.task(file)->fSubTaskState.get(), kQvSubTaskDone);
}

} // namespace
} // namespace mavrel::test
