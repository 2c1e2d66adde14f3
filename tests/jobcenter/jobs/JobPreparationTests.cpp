// A job's preparation: the sweep of its sources, its offload folders, tasks and folders, and the
// second sweep that finds changed sources. Volumes are fake mounts on temporary folders with space
// figures set by the test.

#include "jobcenter/jobs/JobPreparationFixture.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/jobs/OffloadFolderName.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace mavrel::test;

// ---- Sweep ----

TEST_F(JobPreparationTest, SweepTurnsSourcesIntoItems)
{
    // Each case builds its own tree, sweeps the named sources into a job bound for DEST, and
    // compares the swept items and skip lines with what the case expects; the items are compared
    // only when the expected code is kQvNoError.
    struct Case
    {
        const char* name;
        // Receives the case's own folder and creates the files, folders, links and FIFOs that the
        // case sweeps.
        std::function<void(const std::string& root)> build;
        std::vector<std::string> sources; // relative to the case folder
        // Copied into the settings before the job is made, because makeJob hands the job its own
        // copy of the settings at that moment.
        bool skipHidden;
        // The code expected from sweepAllSourcePaths; with any other code the case checks only the
        // log and skips the item comparison.
        QvError code;
        // Each pair is an item path and its base path, both relative to the case folder, and ""
        // for a base means the case folder itself. For a single file source such as "in/clip.mov"
        // the base is the file's parent, "in"; for a folder source it is the folder's parent.
        std::set<std::pair<std::string, std::string>> items; // item and base, relative
        // The job's log lines naming a skipped item, each once, with "@" for the case folder.
        std::multiset<std::string> skipLines;
    };
    // Every file holds the four bytes "data", so the sizes checked after the sweep are 4 for
    // files.
    const auto file = [](const std::string& path) { WriteFile(path, "data"); };
    std::string longTail;
    // Each pass adds "/" plus 255 copies of one letter, so the five passes give a tail of 5 × 256
    // = 1,280 bytes.
    for (char letter : std::string("abcde"))
        longTail += "/" + std::string(255, letter);
    const Case cases[] = {
        {"an empty folder is one item",
         [](const std::string& root) { MakeFolder(root + "/CARD"); },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD", ""}},
         {}},
        {"a folder with a trailing slash",
         [&](const std::string& root) { file(root + "/CARD/a"); },
         {"CARD/"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {}},
        {"nested items and empty folders keep the card's parent as base",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             file(root + "/CARD/sub/b");
             MakeFolder(root + "/CARD/empty");
         },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}, {"CARD/sub/b", ""}, {"CARD/empty", ""}},
         {}},
        // Paths are never cut: five names of 255 bytes make an item path beyond 1,024 bytes.
        {"long names and a long path",
         [&](const std::string& root) { file(root + "/CARD" + longTail); },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD" + longTail, ""}},
         {}},
        {"a single file",
         [&](const std::string& root) { file(root + "/in/clip.mov"); },
         {"in/clip.mov"},
         false,
         kQvNoError,
         {{"in/clip.mov", "in"}},
         {}},
        {"hidden items kept without the flag",
         [&](const std::string& root) {
             file(root + "/CARD/.hidden");
             file(root + "/CARD/a");
             file(root + "/.loose");
         },
         {"CARD", ".loose"},
         false,
         kQvNoError,
         {{"CARD/.hidden", ""}, {"CARD/a", ""}, {".loose", ""}},
         {}},
        {"hidden items dropped with the flag",
         [&](const std::string& root) {
             file(root + "/CARD/.hidden");
             file(root + "/CARD/a");
             file(root + "/.loose");
         },
         {"CARD", ".loose"},
         true,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/CARD/.hidden' is hidden (the settings ignore hidden items) and will be skipped in this operation",
          "Path '@/.loose' is hidden (the settings ignore hidden items) and will be skipped in this operation"}},
        {"the desktop's items, links and special files inside a card",
         [&](const std::string& root) {
             // .Trashes is skipped as a whole folder, so old.mov inside it gets no line of its
             // own; only the five named entries are logged.
             file(root + "/CARD/a");
             file(root + "/CARD/.DS_Store");
             file(root + "/CARD/._a");
             file(root + "/CARD/.Trashes/501/old.mov");
             // The link points to the regular file "a" beside it, yet it is still skipped as a
             // link, not followed.
             ASSERT_EQ(symlink("a", (root + "/CARD/link").c_str()), 0);
             ASSERT_EQ(mkfifo((root + "/CARD/fifo").c_str(), 0644), 0);
         },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/CARD/.DS_Store' is one of the desktop's own items, not media, and will be skipped in this "
          "operation",
          "Path '@/CARD/._a' is one of the desktop's own items, not media, and will be skipped in this operation",
          "Path '@/CARD/.Trashes' is one of the desktop's own items, not media, and will be skipped in this "
          "operation",
          "Path '@/CARD/link' is a symbolic link and will be skipped in this operation",
          "Path '@/CARD/fifo' is not a regular file or folder and will be skipped in this operation"}},
        {"a linked source is skipped",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             // The link to the card is listed before the card itself, so the sweep must skip it
             // and go on to CARD rather than stop.
             ASSERT_EQ(symlink((root + "/CARD").c_str(), (root + "/link").c_str()), 0);
         },
         {"link", "CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/link' is a symbolic link and will be skipped in this operation"}},
        {"a FIFO source is skipped",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             // A FIFO given directly as a source is skipped with a log line, and the sweep carries
             // on to CARD.
             ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
         },
         {"fifo", "CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/fifo' is not a regular file or folder and will be skipped in this operation"}},
        {"a missing source",
         [&](const std::string& root) { file(root + "/CARD/a"); },
         {"CARD", "gone"},
         false,
         kQvJobSourceMissing,
         {},
         {}},
        {"nothing left to copy",
         [&](const std::string& root) { ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0); },
         {"fifo"},
         false,
         kQvJobNothingToCopy,
         {},
         {"Path '@/fifo' is not a regular file or folder and will be skipped in this operation"}},
    };
    // Each case gets a fresh numbered folder such as fPlain/0 or fPlain/1, so no case sees
    // another's files and expected paths stay unique in the shared log.
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // fPlain is an ordinary folder on the "/" mount, not one of the fake volumes.
        const std::string root = fPlain + "/" + std::to_string(number++);
        MakeFolder(root);
        test.build(root);
        settings.ignoreHiddenFoldersAndFiles = test.skipHidden;
        std::vector<std::string> sources;
        for (const std::string& source : test.sources)
            sources.push_back(root + "/" + source);

        // Only log lines written after this count belong to the current case; earlier cases' lines
        // are left out.
        const size_t logBefore = fShell->loggedTexts().size();
        // The line each skipped item gets in the job's log, from the first sweep and never again.
        const auto skipLines = [&] {
            std::multiset<std::string> lines;
            const std::vector<std::string> logged = fShell->loggedTexts();
            // "Card A" is makeJob's default job ID.
            const std::string head = "(Job ID: Card A) ";
            for (size_t index = logBefore; index < logged.size(); ++index)
                if (logged[index].find("Path '") != std::string::npos) {
                    EXPECT_TRUE(logged[index].starts_with(head + "Path '")) << logged[index];
                    // A line without the prefix is kept whole so that it also shows as a mismatch
                    // in the comparison.
                    lines.insert(logged[index].starts_with(head) ? logged[index].substr(head.size()) : logged[index]);
                }
            return lines;
        };
        std::multiset<std::string> expectedLines;
        for (std::string line : test.skipLines)
            expectedLines.insert(line.replace(line.find('@'), 1, root));

        SourceInfoList swept;
        const JobRef job = makeJob(sources, {{fDest}});
        EXPECT_EQ(job->sweepAllSourcePaths(&swept), test.code);
        EXPECT_EQ(skipLines(), expectedLines);
        // Failing cases end once the code and the skip lines are checked.
        if (test.code != kQvNoError)
            continue;
        std::set<std::pair<std::string, std::string>> items;
        for (const SourceInfo& item : swept) {
            EXPECT_EQ(item.key, kDefaultFileSystemKey);
            // rfind with position 0 is a prefix test: every item path must lie inside the case
            // folder.
            ASSERT_EQ(item.path.rfind(root + "/", 0), 0u) << item.path;
            ASSERT_EQ(item.basePath.rfind(root, 0), 0u) << item.basePath;
            // Strips the case folder from the base, e.g. "<root>/in" becomes "/in" and then "in"
            // at the insert below; the case folder itself leaves "".
            const std::string base = item.basePath.substr(root.size());
            // Each item carries its kind and size from the sweep, so the task need not look again.
            struct stat status;
            // lstat, so that a link would be reported as a link instead of its target.
            ASSERT_EQ(lstat(item.path.c_str(), &status), 0) << item.path;
            EXPECT_TRUE(item.examined);
            EXPECT_EQ(item.folder, S_ISDIR(status.st_mode)) << item.path;
            // The size recorded by the sweep must equal st_size, which also holds for folder items
            // such as an empty folder.
            EXPECT_EQ(item.size, static_cast<uint64_t>(status.st_size)) << item.path;
            items.insert({item.path.substr(root.size() + 1), base.empty() ? base : base.substr(1)});
        }
        EXPECT_EQ(items, test.items);
        // A second sweep over unchanged sources reports no change. Because skipLines rereads from
        // logBefore, any skip line it logged again would add a duplicate and fail the check below.
        EXPECT_EQ(job->examineSourcesForChanges(), kQvNoError);
        EXPECT_EQ(skipLines(), expectedLines) << "the check for source changes names them again";
    }
}

TEST_F(JobPreparationTest, AFolderTheWalkCannotOpenEndsTheSweepWithItsCode)
{
    WriteFile(fPlain + "/CARD/a", "data");
    WriteFile(fPlain + "/CARD/locked/b", "data");
    // Mode 000 leaves the folder unreadable once the permission-override capabilities are dropped.
    ASSERT_EQ(chmod((fPlain + "/CARD/locked").c_str(), 0), 0);
    QvError code = kQvNoError;
    {
        ScopedNoPermissionOverride asAnyUser;
        SourceInfoList swept;
        code = makeJob({fPlain + "/CARD"}, {{fDest}})->sweepAllSourcePaths(&swept);
    }
    // The mode is restored so that the fixture can delete the temporary tree.
    chmod((fPlain + "/CARD/locked").c_str(), 0755);
    // The sweep stops at the locked folder and returns the code the walk gave, expected here as
    // 61, instead of skipping the folder and going on.
    EXPECT_EQ(code, 61);
}

// ---- Offload folders, tasks and their folders ----

TEST_F(JobPreparationTest, PresetOffloadFolderStaysDirectlyInsideTheDestination)
{
    // The destination folder has "_" in a parent component, "SSD_2", to show that only the offload
    // name itself is cut at "_", never the destination path.
    const std::string projects = fDest + "/SSD_2/Projects";
    MakeFolder(projects + "/A001");
    MakeFolder(projects + "/Roll_7");
    // With Roll_7 and Roll_1 taken, the pattern "Roll_7" is cut to "Roll", Roll_1 is taken, and
    // Roll_2 is the first free name.
    MakeFolder(projects + "/Roll_1");
    struct Case
    {
        const char* name;
        std::string pattern;
        std::string jobID;
        // "" here means the offload path is expected to be the destination folder itself.
        std::string folder; // expected, relative to the destination; "" = the destination itself
    };
    const Case cases[] = {
        // Taken, no "_" in the name: the whole name is numbered; the destination's "_" is never cut.
        {"taken name without underscore", "A001", "Card A", "A001_1"},
        // Taken, with "_": cut at its last "_", first free number.
        {"taken name with underscore", "Roll_7", "Card A", "Roll_2"},
        {"free name", "<JOB ID>_<YEAR>-<MONTH>-<DAY>", "Card A", "Card A_2024-05-01"},
        {"a job ID with a slash", "<JOB ID>", "Day 1/A", "Day 1_A"},
        {"an empty name", "", "Card A", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PresetSnapshot preset;
        preset.uuid = "5E7C0000-0000-4000-8000-000000000001";
        preset.offloadFolderPattern = test.pattern;
        // The destination's second field is the preset UUID, which ties this destination to the
        // preset snapshot set on the next line.
        JobRef job = makeJob({fCard}, {{projects, preset.uuid}}, 0, test.jobID);
        job->setPresetSnapshots({preset});
        ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
        const PathInfoList offloads = job->offloadPaths();
        ASSERT_EQ(offloads.size(), 1u);
        EXPECT_EQ(offloads[0].path, test.folder.empty() ? projects : projects + "/" + test.folder);
        EXPECT_EQ(offloads[0].key, kDefaultFileSystemKey);
    }

    // Names that try to leave the destination stay one component inside it.
    for (const std::string& pattern : {std::string("../../escape"), std::string(".."), std::string("/abs")}) {
        SCOPED_TRACE(pattern);
        PresetSnapshot preset;
        preset.uuid = "5E7C0000-0000-4000-8000-000000000002";
        preset.offloadFolderPattern = pattern;
        JobRef job = makeJob({fCard}, {{projects, preset.uuid}});
        job->setPresetSnapshots({preset});
        ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
        // at(0) is used because the pattern loop does not first assert that there is one offload
        // path.
        const std::string offload = job->offloadPaths().at(0).path;
        ASSERT_EQ(offload.rfind(projects + "/", 0), 0u) << offload;
        const std::string name = offload.substr(projects.size() + 1);
        // Whatever the pattern, the offload folder must be a single name directly below the
        // destination: no "/", "." or "..".
        EXPECT_EQ(name.find('/'), std::string::npos) << offload;
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
    }

    // A destination key naming no preset of the job.
    JobRef job = makeJob({fCard}, {{projects, "5E7C0000-0000-4000-8000-00000000000F"}});
    // No preset snapshots are set, so the destination's key finds no preset.
    EXPECT_EQ(job->setOffloadDestinations(), kQvJobNoSuchPreset);
}

TEST_F(JobPreparationTest, OffloadFolderNameTakesTheNextFreeNumber)
{
    MakeFolder(fDest + "/Day_1");
    MakeFolder(fDest + "/Day_2");
    // The dangling link makes Day_3 taken even though nothing exists at its target.
    ASSERT_EQ(symlink("/nonexistent", (fDest + "/Day_3").c_str()), 0); // a dangling link takes a name too
    QvError error = -1;
    // "Day_1" is taken, so it is cut at its last "_" to "Day"; Day_1, Day_2 and Day_3 are taken,
    // which gives Day_4.
    EXPECT_EQ(QvOffloadFolderPath(fDest, "Day_1", &error), fDest + "/Day_4");
    EXPECT_EQ(error, kQvNoError);
    // A free name is used unchanged, and the trailing "/" of the destination does not produce
    // "//".
    EXPECT_EQ(QvOffloadFolderPath(fDest + "/", "New", &error), fDest + "/New");
}

TEST_F(JobPreparationTest, TasksGoToEveryOffloadFolderWhoseFoldersAreMade)
{
    WriteFile(fCard + "/DCIM/100/a.bin", "aaaa");
    WriteFile(fCard + "/DCIM/101/b.bin", "bb");
    MakeFolder(fCard + "/EMPTY");
    // The offload size 6 is the 4 + 2 bytes of the two files.
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}}, 6);
    ASSERT_EQ(prepare(*job), kQvNoError);
    // Three tasks for the three swept items (two files and the empty folder), even though there
    // are two destinations.
    EXPECT_EQ(job->taskArrayCount(), 3u);
    for (const std::string& root : {fDest, fDest2}) {
        for (const char* folder : {"/CARD/DCIM/100", "/CARD/DCIM/101"}) {
            struct stat status;
            // Each offload folder gets the parents of the files, CARD/DCIM/100 and CARD/DCIM/101.
            ASSERT_EQ(stat((root + folder).c_str(), &status), 0) << root + folder;
            EXPECT_TRUE(S_ISDIR(status.st_mode));
        }
        // Only parents are made: the files and the empty folder are the copy's work.
        EXPECT_NE(access((root + "/CARD/DCIM/100/a.bin").c_str(), F_OK), 0);
        EXPECT_NE(access((root + "/CARD/EMPTY").c_str(), F_OK), 0);
    }
}

TEST_F(JobPreparationTest, ACancelDuringTaskCreationStopsWith249AndKeepsNoHalfTask)
{
    WriteFile(fCard + "/a", "a");
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}});
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
    // The cancel comes after the sweep and offload folders succeed, so createTasks is the first
    // step to see it.
    job->cancelJob();
    EXPECT_EQ(job->createTasks(), kQvJobCancelledWhilePreparing);
    // No task is left from the cancelled creation.
    EXPECT_EQ(job->taskArrayCount(), 0u);
    EXPECT_TRUE(logged("Job Cancelled"));
}

TEST_F(JobPreparationTest, TasksNeedTheSweepAndTheOffloadFolders)
{
    WriteFile(fCard + "/a", "a");
    JobRef job = makeJob({fCard}, {{fDest}});
    // Before any sweep, both task creation and the change check return kQvJobNullPath.
    EXPECT_EQ(job->createTasks(), kQvJobNullPath);
    EXPECT_EQ(job->examineSourcesForChanges(), kQvJobNullPath);
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    // After the sweep but without setOffloadDestinations, task creation fails for lack of offload
    // paths.
    EXPECT_EQ(job->createTasks(), kQvJobNoOffloadPaths);
}

// The task page reads the task list while the job's thread is still appending to it.
class JobPreparationConcurrency : public JobPreparationTest
{
};

TEST_F(JobPreparationConcurrency, TaskRecordsCanBeReadWhileTasksAreMade)
{
    // 150 files in one folder give 150 items and so 150 tasks, enough for the reader to overlap
    // the creation.
    constexpr uint32_t kItems = 150;
    for (uint32_t index = 0; index < kItems; ++index)
        WriteFile(fCard + "/DCIM/" + std::to_string(index) + ".bin", "x");
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}});
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);

    std::atomic<bool> done{false};
    // Written only by the reader thread and read after join, so it needs no atomic.
    bool ordered = true;
    std::thread reader([&] {
        uint32_t seen = 0;
        while (!done.load()) {
            const uint32_t count = job->taskArrayCount();
            // The task count seen by the reader must never go down between polls.
            ordered = ordered && count >= seen;
            seen = count;
            if (count == 0)
                continue;
            QvError error = -1;
            // Reads the newest record while tasks are still being appended; it must come back
            // non-null with no error.
            PacketOwner row(job->getTaskInfoAtIndex(count - 1, &error));
            ordered = ordered && row != nullptr && error == kQvNoError;
        }
    });
    // Task creation runs on the test thread while the reader polls on its own thread.
    const QvError code = job->createTasks();
    // done is set only after createTasks returns, so the reader may also poll the final count
    // before it stops.
    done.store(true);
    reader.join();
    EXPECT_EQ(code, kQvNoError);
    EXPECT_EQ(job->taskArrayCount(), kItems);
    EXPECT_TRUE(ordered);
}

// ---- Source changes ----

TEST_F(JobPreparationTest, SourceChangesAreFoundByTheSecondSweep)
{
    struct Case
    {
        const char* name;
        // Applied to the card between the first sweep and the change check.
        std::function<void(const std::string& card)> change;
        QvError code;
        std::vector<std::string> logLines; // each with "@" for the card
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&) {}, kQvNoError, {}},
        {"a file added",
         [](const std::string& card) { WriteFile(card + "/sub/new", "n"); },
         kQvJobSourcesChanged,
         {"New item found at: '@/sub/new'"}},
        {"a file removed",
         [](const std::string& card) { ASSERT_EQ(unlink((card + "/a").c_str()), 0); },
         kQvJobSourcesChanged,
         {"Missing item: '@/a'"}},
        // Each item is told, new ones and missing ones alike.
        {"files added and removed",
         [](const std::string& card) {
             WriteFile(card + "/new1", "n");
             WriteFile(card + "/sub/new2", "n");
             ASSERT_EQ(unlink((card + "/a").c_str()), 0);
         },
         kQvJobSourcesChanged,
         {"New item found at: '@/new1'", "New item found at: '@/sub/new2'", "Missing item: '@/a'"}},
        // The emptied folder now stands for itself; what went is still a missing item.
        {"a folder emptied",
         [](const std::string& card) { ASSERT_EQ(unlink((card + "/sub/b").c_str()), 0); },
         kQvJobSourcesChanged,
         {"Missing item: '@/sub/b'"}},
        {"a file put into an empty folder",
         [](const std::string& card) { WriteFile(card + "/empty/c", "c"); },
         kQvJobSourcesChanged,
         {"New item found at: '@/empty/c'"}},
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own subfolder of CARD, e.g. fCard/0, so paths logged by earlier cases
        // cannot match this case's expected lines.
        const std::string card = fCard + "/" + std::to_string(number++);
        WriteFile(card + "/a", "a");
        WriteFile(card + "/sub/b", "b");
        // Every case starts from the same tree: the file a, the file sub/b and the empty folder
        // "empty".
        MakeFolder(card + "/empty");
        JobRef job = makeJob({card}, {{fDest}});
        SourceInfoList swept;
        // The first sweep records the baseline that examineSourcesForChanges compares against.
        ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
        test.change(card);

        const size_t alertsBefore = alerts().size();
        EXPECT_EQ(job->examineSourcesForChanges(), test.code);
        // The header line is logged in every case, "nothing changed" included.
        EXPECT_TRUE(
            logged("(Job ID: Card A) Checking to see if files were created or are missing from the source paths:"));
        // The job alerts once it has ended, in the words of its page: the check itself raises none.
        EXPECT_EQ(alerts().size(), alertsBefore);
        // logged() searches the whole log for each line, so it checks that the line is present,
        // not its order or how many times it appears.
        for (std::string line : test.logLines) {
            line.replace(line.find('@'), 1, card);
            EXPECT_TRUE(logged("(Job ID: Card A) " + line)) << line;
        }
    }
}
