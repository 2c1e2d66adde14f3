// Whole jobs under faults and cancels. Faults come from the engine's file layer or from a test hook
// acting when the job enters a status; after each row the job ends as stated and nothing claims
// verified that was not (every "Verified" and every checksum-list and MHL line belongs to a copy
// that equals its source and whose verification ran). Cancels arrive in each phase.

#include "foundation/QvString.h"
#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/SlowClipTask.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kChunk = 16777216;

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// A small card plus one file of two chunks, so a fault can land on its second chunk.
class JobEndToEndFault : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string message;
        CardOptions options;
        options.specialItems = false;
        ASSERT_TRUE(GenerateCard(place / "src/CARD", options, card, &message)) << message;
        big = card.root + "/BIG/two chunks.bin";
        FixtureGenerator(99).writeFile(big, kChunk + 1);
        ::mkdir((place / "A").c_str(), 0755);
        ::mkdir((place / "B").c_str(), 0755);
        // Copies of the sources as they were, for sources a row changes.
        WriteFile(place / "saved.bin", ReadFile(big));
    }

    // Runs the job to its end and checks the claims of every report; the job's final status.
    // `saved`: copies of further sources as they were, for sources the row changes.
    QvStatus runAndCheck(EndToEndRig& rig, std::string& uuid, const char* row,
                         std::map<std::string, std::string> saved = {})
    {
        saved.emplace(big, place / "saved.bin");
        EXPECT_EQ(rig.createJob("Faults", {card.root}, {place / "A", place / "B"}, &uuid), 0) << row;
        EXPECT_TRUE(rig.waitForEnd(uuid)) << row << ": " << rig.traceText(uuid);
        const JobRef job = rig.job(uuid);
        if (job == nullptr)
            return -1;
        std::string problem;
        const std::string archive = rig.archiveFolder(uuid);
        std::vector<ArchivedTask> tasks;
        if (Exists(archive + "/Task.plist")) {
            tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
            const std::string jobPlist = ReadFile(archive + "/Job.plist");
            if (job->statusCode() == kQvStatusErrored) {
                EXPECT_NE(jobPlist.find("<integer>14</integer>"), std::string::npos) << row;
            }
        }
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {place / "A", place / "B", archive}, saved);
        EXPECT_EQ(problem + claims.problems, "") << row;
        EXPECT_EQ(rig.notifications(uuid).size(), 1u) << row;
        return job->statusCode();
    }

    ScopedTempDir place;
    GeneratedCard card;
    std::string big;
};

struct FaultRow
{
    const char* name;
    bool cancelOnError;
    QvError taskError; // the error some task must end with
    const char* trace;
};

// Destination B fails its third write with ENOSPC: the task fails with 281 and nothing more is
// written to that file; with cancel-on-error verification is skipped, without it the rest is
// copied and verified.
TEST_F(JobEndToEndFault, DestinationFullMidCopy)
{
    const FaultRow rows[] = {
        {"cancel on error", true, 281, "0 8 3 4 12 14 7 9 2"},
        {"carry on", false, 281, "0 8 3 4 5 10 12 14 7 9 2"},
    };
    for (const FaultRow& row : rows) {
        EndToEndRig rig;
        rig.settings.cancelJobOnError = row.cancelOnError;
        ASSERT_EQ(rig.open(), 0);
        IOFault full;
        full.operation = IOOperation::kWrite;
        full.pattern = place / "B/*";
        full.firstCall = 3;
        full.error = ENOSPC;
        rig.io().addFault(full);
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, row.name), kQvStatusErrored);
        EXPECT_EQ(rig.traceText(uuid), row.trace) << row.name;
        EXPECT_EQ(rig.job(uuid)->jobError(), row.taskError) << row.name;
        // The failed file takes no further write.
        const auto writes = rig.io().calls(IOOperation::kWrite, place / "B/*");
        bool failed = false;
        std::string failedPath;
        for (const IOCall& call : writes) {
            if (failed && call.path == failedPath)
                ADD_FAILURE() << row.name << ": write after the failure to " << failedPath;
            if (!failed && call.result < 0) {
                failed = true;
                failedPath = call.path;
            }
        }
        EXPECT_TRUE(failed) << row.name;
        if (!row.cancelOnError) {
            for (const std::string& file : card.copiedFiles(false))
                EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(card.root + "/" + file) + " " +
                                     ShellQuoted(place / "A/CARD/" + file)))
                    << row.name << ": " << file;
        }
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << row.name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// After a copy failed (79: a source that cannot be read), the last check of the sources still runs
// once the copies are verified: a file grown on the card after its copy fails on its own (2904) and
// is logged, a file removed is logged as missing with alert 26, and the job keeps its first error.
TEST_F(JobEndToEndFault, TheLastCheckOfTheSourcesRunsAfterAFailedCopy)
{
    EndToEndRig rig;
    ASSERT_EQ(rig.open(), 0);
    IOFault fault;
    fault.operation = IOOperation::kRead;
    fault.pattern = big;
    fault.firstCall = 2;
    fault.error = EIO;
    rig.io().addFault(fault);
    std::vector<std::string> files;
    for (const std::string& file : card.copiedFiles(false))
        if (!file.starts_with("BIG/"))
            files.push_back(card.root + "/" + file);
    ASSERT_GE(files.size(), 2u);
    const std::string grown = files[0];
    const std::string removed = files[1];
    WriteFile(place / "removed.bin", ReadFile(removed));
    WriteFile(place / "grown.bin", ReadFile(grown));
    rig.onStatus(kQvStatusVerifying, [&](const JobRef&) {
        const int descriptor = ::open(grown.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(::write(descriptor, "more", 4), 4);
        ::close(descriptor);
        EXPECT_EQ(::unlink(removed.c_str()), 0);
    });
    std::string uuid;
    // Copies are judged against the sources as they were copied.
    EXPECT_EQ(
        runAndCheck(rig, uuid, "after a failed copy", {{removed, place / "removed.bin"}, {grown, place / "grown.bin"}}),
        kQvStatusErrored);
    EXPECT_EQ(rig.job(uuid)->jobError(), 79);
    EXPECT_EQ(rig.traceText(uuid), "0 8 3 4 5 10 12 14 7 9 2");
    EXPECT_TRUE(rig.logged("The source '" + grown + "' changed after it was copied (size"));
    EXPECT_TRUE(rig.logged("Missing item: '" + removed + "'"));
    const auto raised = rig.shell().callsTo("Alert");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].alertType, 26);
    std::string problem;
    const auto tasks = ReadArchivedTasks(rig.archiveFolder(uuid) + "/Task.plist", &problem);
    EXPECT_EQ(problem, "");
    const auto task =
        std::find_if(tasks.begin(), tasks.end(), [&](const ArchivedTask& one) { return one.source == grown; });
    ASSERT_NE(task, tasks.end());
    EXPECT_EQ(task->error, 2904);
    rig.close();
    EXPECT_TRUE(rig.noThreadLeft());
}

// The source fails under the copy: a read error, or the file cut short after its first chunk.
// Either gives the read-failure code 79 and the job ends errored.
TEST_F(JobEndToEndFault, SourceFailsMidCopy)
{
    struct Row
    {
        const char* name;
        bool cancelOnError;
        int error;     // errno of the second read, or 0
        bool truncate; // the file is cut before the second read
    };
    const Row rows[] = {
        {"EIO, cancel on error", true, EIO, false},
        {"EIO, carry on", false, EIO, false},
        {"truncated, cancel on error", true, 0, true},
        {"truncated, carry on", false, 0, true},
    };
    for (const Row& row : rows) {
        EndToEndRig rig;
        rig.settings.cancelJobOnError = row.cancelOnError;
        ASSERT_EQ(rig.open(), 0);
        IOFault fault;
        fault.operation = IOOperation::kRead;
        fault.pattern = big;
        fault.firstCall = 2;
        fault.error = row.error;
        if (row.truncate)
            fault.before = [this] { EXPECT_EQ(::truncate(big.c_str(), 1000), 0); };
        rig.io().addFault(fault);
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, row.name), kQvStatusErrored) << rig.traceText(uuid);
        EXPECT_EQ(rig.job(uuid)->jobError(), 79) << row.name;
        EXPECT_EQ(rig.traceText(uuid), row.cancelOnError ? "0 8 3 4 12 14 7 9 2" : "0 8 3 4 5 10 12 14 7 9 2")
            << row.name;
        // The partial copy never takes the clip's name: it stays under its hidden temporary one, and
        // the report names it with the chunk it holds and says where it lies.
        const std::string report = ReadFile(place / "A/Faults_Reports/Faults.txt");
        for (const char* destination : {"A", "B"}) {
            const std::string copy = place / (std::string(destination) + "/CARD/BIG/two chunks.bin");
            EXPECT_FALSE(Exists(copy)) << row.name;
            const std::vector<std::string> leftovers =
                FilesMatching(place / (std::string(destination) + "/CARD/BIG/.two chunks.bin.*.partial"));
            ASSERT_EQ(leftovers.size(), 1u) << row.name << ": " << destination;
            EXPECT_NE(report.find("\tDestination: " + copy +
                                  "\n\t\tSize: 16.00 MB\n\t\tStatus: " + QvErrorCodeText(79) +
                                  " (the copy stays under its temporary name '" + leftovers[0] + "')\n"),
                      std::string::npos)
                << row.name << ": " << destination << "\n"
                << report;
        }
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << row.name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
        WriteFile(big, ReadFile(place / "saved.bin"));
    }
}

// The source is unlinked while open: the copy reads the whole file from its descriptor, but the
// file it copied has changed (its link is gone), so whatever the checks after copying, the task
// fails at the end of its copy and the copies keep their temporary names, whole; the check for
// changed sources, where it is on, names the file missing. The one alert says the job failed for
// the changed file and names it.
TEST_F(JobEndToEndFault, SourceRemovedMidCopy)
{
    struct Row
    {
        const char* name;
        bool sourceIntegrity;
        bool sourceChanges;
    };
    const Row rows[] = {
        {"source integrity", true, false},
        {"source changes", false, true},
        {"no checks", false, false},
    };
    for (const Row& row : rows) {
        EndToEndRig rig;
        rig.settings.sourceIntegrityVerification = row.sourceIntegrity;
        rig.settings.alertOnSourceChanges = row.sourceChanges;
        ASSERT_EQ(rig.open(), 0);
        IOFault unlink;
        unlink.operation = IOOperation::kRead;
        unlink.pattern = big;
        unlink.firstCall = 2;
        unlink.before = [this] { EXPECT_EQ(::unlink(big.c_str()), 0); };
        rig.io().addFault(unlink);
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, row.name), kQvStatusErrored) << row.name << ": " << rig.traceText(uuid);
        EXPECT_EQ(rig.job(uuid)->jobError(), 2904) << row.name;
        EXPECT_TRUE(rig.logged("The source '" + big + "' changed while it was being copied (status changed "))
            << row.name;
        for (const char* destination : {"A", "B"}) {
            const std::string copy = place / (std::string(destination) + "/CARD/BIG/two chunks.bin");
            EXPECT_FALSE(Exists(copy)) << row.name;
            const std::vector<std::string> leftovers =
                FilesMatching(place / (std::string(destination) + "/CARD/BIG/.two chunks.bin.*.partial"));
            ASSERT_EQ(leftovers.size(), 1u) << row.name;
            EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(place / "saved.bin") + " " + ShellQuoted(leftovers[0])))
                << row.name;
        }
        // The last check of the sources, after the failure too, names the file removed.
        const auto raised = rig.shell().callsTo("Alert");
        ASSERT_EQ(raised.size(), 1u) << row.name;
        EXPECT_EQ(raised[0].alertType, 40) << row.name;
        EXPECT_EQ(raised[0].text, "Job 'Faults' failed: " + rig.job(uuid)->failureDescription()) << row.name;
        EXPECT_NE(raised[0].text.find("(" + big + ")"), std::string::npos) << raised[0].text;
        EXPECT_EQ(raised[0].text.find("removed from") != std::string::npos, row.sourceChanges) << raised[0].text;
        EXPECT_EQ(rig.logged("Missing item: '" + big + "'"), row.sourceChanges) << row.name;
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << row.name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
        WriteFile(big, ReadFile(place / "saved.bin"));
    }
}

// The offload folder is removed as copying starts: opens fail, verification cannot reopen, the
// job ends errored, and nothing is recreated behind the user's back.
TEST_F(JobEndToEndFault, DestinationRemovedAtCopyStart)
{
    for (const bool cancelOnError : {true, false}) {
        EndToEndRig rig;
        rig.settings.cancelJobOnError = cancelOnError;
        ASSERT_EQ(rig.open(), 0);
        const std::string removed = place / "B/CARD";
        rig.onStatus(kQvStatusCopying, [&](const JobRef&) { RunShell("rm -rf " + ShellQuoted(removed)); });
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, cancelOnError ? "cancel on error" : "carry on"), kQvStatusErrored);
        EXPECT_EQ(rig.job(uuid)->jobError(), 137) << rig.traceText(uuid);
        EXPECT_FALSE(Exists(removed)) << "the offload folder was made again";
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft());
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// B's file system replaces every modification time it is given by the time of the change (as exFAT
// through FUSE did with a time given alone): the job still finishes with every copy verified, one
// log line names a copy on B with both times, and the reports (in the archive and on both drives)
// name B and only B.
TEST_F(JobEndToEndFault, TimesADestinationDidNotKeepAreNamedInTheReports)
{
    // Times well before the job, so that a replaced one is told from one rounded.
    ASSERT_TRUE(RunShell("find " + ShellQuoted(card.root) + " -exec touch -d '2001-09-09 01:46:40.5' {} +"));
    for (const QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV}) {
        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.templateRecord.reportFormat = format;
        ASSERT_EQ(rig.open(), 0);
        IOFault replaced;
        replaced.operation = IOOperation::kSetTimes;
        replaced.pattern = place / "B/*";
        replaced.count = 0;
        replaced.afterSetTimes = [](const std::string& path) {
            const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            ::utimensat(AT_FDCWD, path.c_str(), now, 0);
        };
        rig.io().addFault(replaced);
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, "times replaced"), kQvStatusFinished) << rig.traceText(uuid);
        EXPECT_EQ(rig.job(uuid)->cleanUpError(), 0);
        const std::string noted =
            "The file system did not keep the modification times the copies were given: '" + place / "B/CARD";
        const std::vector<std::string> lines = rig.jobLog("Faults");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(noted, 0) == 0; }),
                  1);
        const std::string extension = format == kQvReportFormatTXT ? "txt" : "csv";
        const std::string named =
            (format == kQvReportFormatTXT ? "Modification Times:\n\t" : "\"Modification Times: ") +
            place / "B: " + noted;
        for (const std::string& report :
             {rig.archiveFolder(uuid) + "/reports/Faults." + extension,
              place / ("A/Faults_Reports/Faults." + extension), place / ("B/Faults_Reports/Faults." + extension)}) {
            const std::string text = ReadFile(report);
            EXPECT_NE(text.find(named), std::string::npos) << report << ":\n" << text.substr(0, 1500);
            EXPECT_EQ(text.find(place / "A: "), std::string::npos) << report;
        }
        rig.close();
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// ---- Archiving and reports that fail ----

struct ClosingFailureRow
{
    const char* name;
    QvStatus at;           // the status at which the path is taken
    const char* blocked;   // below the job's archive folder, or below destination A
    bool file;             // taken by a file, else by a folder (in destination A: by a link to itself)
    const char* described; // the description's start; "<archive>" and "<A>" stand for those folders
    const char* trace;
    bool inDestination = false;
    // Alert 10's words where a drive lacks reports ("<driveA>" and "<driveB>" stand for the drives of
    // the destinations as the words name them); none: the description.
    const char* told = nullptr;
};

// A job whose archive or reports fail keeps its status (1: the copies are verified), but says so:
// alert 10's prompt and the log line name the step and the file, never an empty text; where
// reports are missing, which drive lacks which and why.
TEST_F(JobEndToEndFault, ArchiveOrReportFailureIsNamed)
{
    const ClosingFailureRow rows[] = {
        {"job record", kQvStatusArchiving, "Job.plist", false,
         "Job record could not be written: <archive>/Job.plist (error 128", "0 8 3 4 5 12 13 1"},
        {"task list", kQvStatusArchiving, "Task.plist", false,
         "Task list could not be written: <archive>/Task.plist (error 128", "0 8 3 4 5 12 13 1"},
        {"template", kQvStatusArchiving, "Template.plist", false,
         "Job template could not be written: <archive>/Template.plist (error 128", "0 8 3 4 5 12 13 1"},
        {"report folder", kQvStatusReports, "reports", true,
         "The checksum list could not be made in the job archive (error", "0 8 3 4 5 12 13 7 1", false,
         "Passed, but <driveA> did not receive its TXT report, checksum list and MHL file: a folder cannot be made "
         "or opened (<archive>/reports); <driveB> did not receive its TXT report, checksum list and MHL file: a "
         "folder cannot be made or opened (<archive>/reports). Make Reports Again can write them."},
        // The report folder on a destination cannot be made: that drive got no report, the other did.
        {"destination's report folder", kQvStatusReports, "Closing_Reports", true,
         "The TXT report could not be copied to <A>/Closing_Reports (error 170", "0 8 3 4 5 12 13 7 1", true,
         "Passed, but <driveA> did not receive its TXT report: a folder cannot be made or opened "
         "(<A>/Closing_Reports). Make Reports Again can write them."},
    };
    for (const ClosingFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        EndToEndRig rig;
        rig.settings.alertOnSourceChanges = false;
        ASSERT_EQ(rig.open(), 0);
        rig.onStatus(row.at, [&](const JobRef& job) {
            if (row.inDestination) {
                EXPECT_EQ(::symlink(row.blocked, (place / "A/" + row.blocked).c_str()), 0);
                return;
            }
            const std::string taken = rig.archiveFolder(job->jobUUID()) + "/" + row.blocked;
            if (row.file)
                WriteFile(taken, "in the way");
            else
                std::filesystem::create_directories(taken);
        });
        std::string uuid;
        ASSERT_EQ(rig.createJob("Closing", {card.root}, {place / "A", place / "B"}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
        const JobRef job = rig.job(uuid);
        EXPECT_EQ(rig.traceText(uuid), row.trace);
        EXPECT_EQ(job->jobError(), 0);
        EXPECT_NE(job->cleanUpError(), 0);

        const auto filled = [&](std::string text) {
            for (const auto& [mark, folder] :
                 {std::pair<std::string, std::string>{"<archive>", rig.archiveFolder(uuid)},
                  {"<A>", place / "A"},
                  {"<driveA>", DriveWords(place / "A")},
                  {"<driveB>", DriveWords(place / "B")}})
                for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + folder.size()))
                    text.replace(at, mark.size(), folder);
            return text;
        };
        const std::string expected = filled(row.described);
        if (row.inDestination) {
            EXPECT_TRUE(Exists(place / "B/Closing_Reports/Closing.txt"));
        }
        const std::string description = job->cleanUpErrorDescription();
        EXPECT_TRUE(description.starts_with(expected)) << description;
        rig.pump(std::chrono::milliseconds(0));
        const auto alerts = rig.shell().callsTo("Alert");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].alertType, 10u);
        EXPECT_EQ(alerts[0].code, job->cleanUpError());
        const std::string told = row.told != nullptr ? filled(row.told) : description;
        EXPECT_EQ(alerts[0].text, "Job 'Closing': " + told) << "the alert names the job";
        const std::vector<std::string> log = rig.jobLog("Closing");
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Clean up error: " + std::to_string(job->cleanUpError()) + " (" + told + ")"),
                  log.end());
        rig.close();
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// A job center starting while a job archives itself (in this process, or another on the same data
// folder) leaves that job's folder alone, though it holds no job record yet.
TEST_F(JobEndToEndFault, StartDuringArchivingLeavesTheRunningJobsFolder)
{
    EndToEndRig rig;
    ASSERT_EQ(rig.open(), 0);
    rig.onStatus(kQvStatusArchiving, [&](const JobRef& job) {
        const std::string folder = rig.archiveFolder(job->jobUUID());
        EXPECT_FALSE(Exists(folder + "/Job.plist"));
        ArchiveList list;
        EXPECT_EQ(list.load(folder.substr(0, folder.rfind('/'))), 0);
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Held", {card.root}, {place / "A"}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished);
    EXPECT_EQ(rig.job(uuid)->cleanUpError(), 0);
    const std::string folder = rig.archiveFolder(uuid);
    EXPECT_TRUE(Exists(folder + "/metadata")) << "the running job's clip work was removed";
    EXPECT_TRUE(rig.logged("'" + folder + "' (no job record) is held by a running job"));

    // Once the job has ended, its archive is whole and a start lists it.
    ArchiveList after;
    EXPECT_EQ(after.load(folder.substr(0, folder.rfind('/'))), 0);
    EXPECT_NE(after.getJobArchiveWithUUID(uuid.c_str(), nullptr), nullptr);
    rig.close();
}

// ---- Cancel during each phase ----

class JobEndToEndCancel : public JobEndToEndFault
{
};

struct CancelRow
{
    QvStatus status;
    bool fromObserver; // cancel on the job's thread as it enters the status, else from the test
    const char* trace;
    bool archived; // Job.plist with the full record
    bool reports;  // a report folder in the destinations
    bool cleanUp;  // "Cleaning up job" logged
    bool slowClip; // the card holds a clip whose metadata work outlasts the copy
};

// Every work phase stops for good; the closing phases do only what the table says. No alert 10
// is ever shown for the user's own cancel.
TEST_F(JobEndToEndCancel, EachPhaseStopsAsExpected)
{
    const CancelRow rows[] = {
        {kQvStatusPreparing, true, "0 8 3 15", false, false, true, false},
        {kQvStatusCopying, false, "0 8 3 4 15", false, false, true, false},
        {kQvStatusVerifying, false, "0 8 3 4 5 15", false, false, true, false},
        {kQvStatusSourceIntegrity, false, "0 8 3 4 5 11 15", false, false, true, false},
        {kQvStatusSourceChanges, true, "0 8 3 4 5 11 10 15", false, false, true, false},
        {kQvStatusMetadata, true, "0 8 3 4 5 11 10 12 15", false, false, true, false},
        // The cancel waits for the clip work still running, then only cleans up.
        {kQvStatusMetadata, true, "0 8 3 4 5 11 10 12 15", false, false, true, true},
        {kQvStatusArchiving, true, "0 8 3 4 5 11 10 12 13 15", true, false, false, false},
        {kQvStatusReports, true, "0 8 3 4 5 11 10 12 13 7 15", true, false, false, false},
        {kQvStatusCleaningUp, true, "0 8 3 4 5 11 10 12 13 7 9 15", true, true, true, false},
    };
    for (const CancelRow& row : rows) {
        const std::string name = "cancel at " + std::to_string(row.status) + (row.slowClip ? " with a slow clip" : "");
        // Made before the rig: its jobs' clip tasks use it until the rig closes.
        std::unique_ptr<ScopedSlowClipFormat> clips;
        std::atomic<int> clipsRunningAtCancel{-1};
        EndToEndRig rig;
        rig.settings.sourceIntegrityVerification = true;
        ASSERT_EQ(rig.open(), 0);
        // Reads are slowed so that a phase lasts while the test cancels from outside.
        IOFault slow;
        slow.operation = IOOperation::kRead;
        slow.count = 0;
        slow.latency = 30ms;
        rig.io().addFault(slow);
        const std::string clip = card.root + "/CLIPS/A001C001." + kFakeClipExtension;
        if (row.slowClip) {
            // Two clips: the cancel lands while the first one's work runs, and the second is never started.
            clips = std::make_unique<ScopedSlowClipFormat>();
            FixtureGenerator(7).writeFile(clip, 4096);
            FixtureGenerator(8).writeFile(card.root + "/CLIPS/A001C002." + kFakeClipExtension, 4096);
        }
        if (row.fromObserver)
            rig.onStatus(row.status, [&](const JobRef& job) {
                if (row.slowClip) {
                    // The clip work may still be on its way to the clip; it stays there until released.
                    const auto limit = std::chrono::steady_clock::now() + 10s;
                    while (ScopedSlowClipFormat::Counters().running.load() == 0 &&
                           std::chrono::steady_clock::now() < limit)
                        std::this_thread::sleep_for(5ms);
                    clipsRunningAtCancel = ScopedSlowClipFormat::Counters().running.load();
                }
                job->cancelJob();
            });
        std::string uuid;
        ASSERT_EQ(rig.createJob("Cancel", {card.root}, {place / "A", place / "B"}, &uuid), 0) << name;
        if (!row.fromObserver) {
            ASSERT_TRUE(rig.waitForStatus(uuid, row.status)) << name;
            std::this_thread::sleep_for(50ms);
            ASSERT_EQ(JobCenter::shared()->cancelJobWithUUID(uuid.c_str()), 0) << name;
            const auto cancelled = std::chrono::steady_clock::now();
            ASSERT_TRUE(rig.waitForEnd(uuid)) << name;
            // Each worker ends the read it is in and starts at most one more: counted, not timed, so the
            // machine's load cannot fail it.
            std::map<std::thread::id, int> readsAfterCancel;
            for (const IOCall& call : rig.io().calls()) {
                if (call.operation == IOOperation::kRead && call.start > cancelled)
                    ++readsAfterCancel[call.thread];
            }
            for (const auto& [thread, reads] : readsAfterCancel)
                EXPECT_LE(reads, 1) << name << ": a worker went on reading after the cancel";
        } else if (row.slowClip) {
            // Cancelled with the clip work held: the job waits for it and does nothing else meanwhile.
            ASSERT_TRUE(rig.waitForStatus(uuid, kQvStatusCancelled)) << name;
            rig.pump(300ms);
            EXPECT_EQ(clipsRunningAtCancel.load(), 1) << name << ": the clip work was not running at the cancel";
            EXPECT_TRUE(rig.notifications(uuid).empty()) << name << ": the job ended while its clip work ran";
            const std::vector<std::string> early = rig.jobLog("Cancel");
            EXPECT_EQ(std::count(early.begin(), early.end(), "Cleaning up job"), 0) << name << ": cleaned up too soon";
            clips->release();
            ASSERT_TRUE(rig.waitForEnd(uuid)) << name;
            EXPECT_EQ(ScopedSlowClipFormat::Counters().running.load(), 0) << name;
            EXPECT_EQ(ScopedSlowClipFormat::Counters().finished.load(), 1) << name;
        } else {
            ASSERT_TRUE(rig.waitForEnd(uuid)) << name;
        }
        EXPECT_EQ(rig.traceText(uuid), row.trace) << name;
        const auto notified = rig.notifications(uuid);
        ASSERT_EQ(notified.size(), 1u) << name;
        EXPECT_EQ(notified[0].status, kQvStatusCancelled) << name;
        const std::vector<std::string> log = rig.jobLog("Cancel");
        EXPECT_NE(std::find(log.begin(), log.end(), "Job Cancelled"), log.end()) << name;
        EXPECT_EQ(std::count(log.begin(), log.end(), "Cleaning up job"), row.cleanUp ? 1 : 0) << name;
        for (const RecordedShellCall& alert : rig.shell().callsTo("Alert"))
            EXPECT_NE(alert.alertType, 10) << name;

        const std::string archive = rig.archiveFolder(uuid);
        EXPECT_EQ(Exists(archive + "/Job.plist"), row.archived) << name;
        // Nor does a job cancelled before archiving leave its clip work behind in the archives.
        EXPECT_EQ(Exists(archive), row.archived) << name;
        EXPECT_EQ(JobCenter::shared()->getJobArchiveWithUUID(uuid.c_str(), nullptr) != nullptr, row.archived) << name;
        if (row.archived) {
            // The full record, whatever the status when it was written.
            const std::string record = ReadFile(archive + "/Job.plist");
            for (const char* frame : {"kJobFrameType", "kSourcesFrameType", "kDestinationFrameType",
                                      "kOffloadInformationFrameType", "kOffloadPathsFrameType"})
                EXPECT_NE(record.find(frame), std::string::npos) << name << ": " << frame;
        }
        for (const char* destination : {"A", "B"})
            EXPECT_EQ(Exists(place / (std::string(destination) + "/Cancel_Reports")), row.reports) << name;
        std::string problem;
        std::vector<ArchivedTask> tasks;
        if (Exists(archive + "/Task.plist"))
            tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
        EXPECT_EQ(problem + CheckNothingClaimsVerified(tasks, {place / "A", place / "B", archive}).problems, "")
            << name;
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
        if (row.slowClip)
            RunShell("rm -rf " + ShellQuoted(card.root + "/CLIPS"));
    }
}

// The copies a cancel leaves, by what the log must say of them: a named copy (not verified), a
// copy written whole under its hidden name (not verified: read back, a copy takes its name only once
// verified) or a temporary file of an unfinished copy, each hidden file with its size. On the disk
// the two kinds of hidden files look alike: FilesLeftIn puts every one in `temporaryFiles`.
struct LeftOnDisk
{
    std::set<std::string> wholeCopies;
    std::set<std::pair<std::string, uint64_t>> unverifiedCopies;
    uint64_t unverifiedBytes = 0;
    std::set<std::pair<std::string, uint64_t>> temporaryFiles;
    uint64_t temporaryBytes = 0;

    std::set<std::pair<std::string, uint64_t>> hiddenFiles() const
    {
        std::set<std::pair<std::string, uint64_t>> files = unverifiedCopies;
        files.insert(temporaryFiles.begin(), temporaryFiles.end());
        return files;
    }
};

// What lies in the folder now; files the running job renames while they are listed are passed over.
LeftOnDisk FilesLeftIn(const std::string& folder, const std::string& uuid)
{
    LeftOnDisk left;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code gone;
        const uint64_t size = entry->file_size(gone);
        if (!entry->is_regular_file(gone) || gone)
            continue;
        const std::string name = entry->path().filename().string();
        if (name.find(uuid) != std::string::npos && name.ends_with(".partial")) {
            left.temporaryFiles.emplace(entry->path().string(), size);
            left.temporaryBytes += size;
        } else {
            left.wholeCopies.insert(entry->path().string());
        }
    }
    return left;
}

// What the job's log, before its line "Job Cancelled", says it leaves at the destination, and the
// summary lines it gives for it.
LeftOnDisk ToldInTheLog(const std::vector<std::string>& log, std::vector<std::string>::const_iterator cancelLine,
                        const std::string& destination, std::vector<std::string>& headers)
{
    const std::string wholePrefix = "Whole copy, not verified: '";
    const std::string unverifiedPrefix = "Whole copy under a hidden name, not verified: '";
    const std::string temporaryPrefix = "Temporary file of an incomplete copy: '";
    LeftOnDisk told;
    for (auto line = log.begin(); line != cancelLine; ++line) {
        const std::string& text = *line;
        if (text.starts_with("Left at '" + destination + "' by the cancel"))
            headers.push_back(text);
        if (text.starts_with(wholePrefix + destination + "/") && text.ends_with("'")) {
            told.wholeCopies.insert(text.substr(wholePrefix.size(), text.size() - wholePrefix.size() - 1));
            continue;
        }
        for (const bool unverified : {true, false}) {
            const std::string& prefix = unverified ? unverifiedPrefix : temporaryPrefix;
            if (!text.starts_with(prefix + destination + "/"))
                continue;
            const size_t quote = text.rfind("' (");
            if (quote == std::string::npos) {
                ADD_FAILURE() << text;
                continue;
            }
            const uint64_t size = std::stoull(text.substr(quote + 3));
            (unverified ? told.unverifiedCopies : told.temporaryFiles)
                .emplace(text.substr(prefix.size(), quote - prefix.size()), size);
            (unverified ? told.unverifiedBytes : told.temporaryBytes) += size;
        }
    }
    return told;
}

std::string SummaryLine(const std::string& destination, const LeftOnDisk& told)
{
    return "Left at '" + destination +
           "' by the cancel, nothing deleted: whole copies under their names, not verified: " +
           std::to_string(told.wholeCopies.size()) +
           (told.unverifiedCopies.empty()
                ? std::string()
                : "; whole copies under hidden names, not verified: " + std::to_string(told.unverifiedCopies.size()) +
                      " (" + std::to_string(told.unverifiedBytes) + " bytes)") +
           "; hidden temporary files of incomplete copies: " + std::to_string(told.temporaryFiles.size()) + " (" +
           std::to_string(told.temporaryBytes) + " bytes)";
}

// The hidden copies told as whole but not verified that differ from their sources below
// `sourceRoot` (copied to `destination`/<its last name>), "" when none does.
std::string UnverifiedCopiesThatDiffer(const LeftOnDisk& told, const std::string& destination,
                                       const std::string& sourceRoot, const std::string& uuid)
{
    const std::string copies = destination + sourceRoot.substr(sourceRoot.rfind('/'));
    const std::string suffix = "." + uuid + ".partial";
    std::string differing;
    for (const auto& [copy, size] : told.unverifiedCopies) {
        const size_t slash = copy.rfind('/');
        if (copy.compare(0, copies.size() + 1, copies + "/") != 0 || !copy.ends_with(suffix) ||
            copy.size() < slash + 2 + suffix.size()) {
            differing += copy + " (not a hidden copy of the card); ";
            continue;
        }
        const std::string source = sourceRoot + copy.substr(copies.size(), slash + 1 - copies.size()) +
                                   copy.substr(slash + 2, copy.size() - slash - 2 - suffix.size());
        if (!RunShell("cmp -s " + ShellQuoted(source) + " " + ShellQuoted(copy)))
            differing += copy + "; ";
    }
    return differing;
}

// A cancel during the copy, by the user or by quitting, deletes nothing; for each destination the
// job says which copies it leaves whole without verification (under their hidden names: read back,
// a copy takes its name only once verified) and which hidden temporary files of unfinished copies it
// leaves, with their sizes, exactly as they lie on the disk; no file carries a clip's name.
TEST_F(JobEndToEndCancel, WhatACancelLeavesIsToldPerDestination)
{
    for (const bool quitting : {false, true}) {
        const char* name = quitting ? "quit" : "cancelled";
        EndToEndRig rig;
        ASSERT_EQ(rig.open(), 0) << name;
        // The big file's first chunk is read only once the job is cancelled: that chunk, in flight,
        // is still written, the second one never is, so its copies stay incomplete at one chunk.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto heldRead = std::make_shared<std::atomic<bool>>(false);
        IOFault hold;
        hold.operation = IOOperation::kRead;
        hold.pattern = big;
        hold.before = [cancelled, heldRead] {
            heldRead->store(true);
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!cancelled->load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(5ms);
        };
        rig.io().addFault(hold);
        rig.onStatus(kQvStatusCancelled, [cancelled](const JobRef&) { cancelled->store(true); });
        std::string uuid;
        ASSERT_EQ(rig.createJob("Leftovers", {card.root}, {place / "A", place / "B"}, &uuid), 0) << name;
        const std::vector<std::string> destinations = {place / "A", place / "B"};
        // Held until some other file's copies are written whole on both destinations: synced, then
        // closed, their batch (which a cancel lets end) is under way. A batch holding many copies
        // of one file system syncs it whole and then only waits for each copy's writing out.
        const auto whole = [&] {
            for (const std::string& destination : destinations) {
                const std::string hidden = destination + "/*." + uuid + ".partial";
                auto synced = rig.io().calls(IOOperation::kSync, hidden);
                const auto awaited = rig.io().calls(IOOperation::kAwaitWriteback, hidden);
                synced.insert(synced.end(), awaited.begin(), awaited.end());
                const auto closes = rig.io().calls(IOOperation::kClose, hidden);
                const bool closed = std::any_of(synced.begin(), synced.end(), [&](const IOCall& sync) {
                    return std::any_of(closes.begin(), closes.end(),
                                       [&](const IOCall& close) { return close.path == sync.path; });
                });
                if (!closed)
                    return false;
            }
            return heldRead->load();
        };
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!whole() && std::chrono::steady_clock::now() < limit)
            rig.pump(20ms);
        if (!whole()) {
            std::string calls;
            for (const IOCall& call : rig.io().calls())
                if (call.path.find(".partial") != std::string::npos || call.path == big)
                    calls += std::string(IOOperationName(call.operation)) + " " + call.path + " -> " +
                             std::to_string(call.result) + "\n";
            std::string log;
            for (const std::string& line : rig.jobLog("Leftovers"))
                log += line + "\n";
            FAIL() << name << ": the copy never reached the held chunk (held read " << heldRead->load()
                   << ")\ntrace: " << rig.traceText(uuid) << "\ncalls:\n"
                   << calls << "log:\n"
                   << log;
        }
        // Held, so its page can still be read once quitting has closed the job center.
        const JobRef job = rig.job(uuid);
        ASSERT_TRUE(job) << name;
        if (quitting) {
            // What quitting does: the running job is cancelled and waited for.
            EXPECT_TRUE(JobCenter::closeJobCenter()) << name;
        } else {
            ASSERT_EQ(JobCenter::shared()->cancelJobWithUUID(uuid.c_str()), 0) << name;
            ASSERT_TRUE(rig.waitForEnd(uuid)) << name;
        }
        const std::vector<std::string> log = rig.jobLog("Leftovers");
        const auto cancelLine = std::find(log.begin(), log.end(), "Job Cancelled");
        ASSERT_NE(cancelLine, log.end()) << name;
        // The job's page says the same: per destination, the copies of each kind counted and each
        // hidden file by its name below the destination, with its size.
        const std::string page = job->resultLine();
        EXPECT_TRUE(page.starts_with("Cancelled. Nothing was deleted; what the job left at each destination:\n"))
            << page;
        for (const std::string& destination : destinations) {
            SCOPED_TRACE(std::string(name) + ", " + destination);
            const LeftOnDisk onDisk = FilesLeftIn(destination, uuid);
            std::vector<std::string> headers;
            const LeftOnDisk told = ToldInTheLog(log, cancelLine, destination, headers);
            EXPECT_TRUE(onDisk.wholeCopies.empty()) << "a copy took its name before it was verified";
            EXPECT_EQ(told.wholeCopies, onDisk.wholeCopies);
            EXPECT_EQ(told.hiddenFiles(), onDisk.temporaryFiles);
            EXPECT_FALSE(told.unverifiedCopies.empty()) << "no copy was told whole";
            EXPECT_EQ(UnverifiedCopiesThatDiffer(told, destination, card.root, uuid), "");
            ASSERT_EQ(headers.size(), 1u);
            EXPECT_EQ(headers[0], SummaryLine(destination, told));
            const std::string heading =
                "\n" + DriveAndFolderWords(destination) +
                ": whole copies under hidden names, not verified: " + std::to_string(told.unverifiedCopies.size()) +
                "; unfinished copies under hidden names: " + std::to_string(told.temporaryFiles.size()) + ".\n";
            const size_t at = page.find(heading);
            ASSERT_NE(at, std::string::npos) << heading << page;
            // The destination's hidden files: the indented lines under its heading.
            std::set<std::string> listed;
            std::istringstream block(page.substr(at + heading.size()));
            for (std::string line; std::getline(block, line) && line.starts_with("    ");)
                listed.insert(line.substr(4));
            std::set<std::string> lying;
            for (const auto& [file, size] : told.unverifiedCopies)
                lying.insert(file.substr(destination.size() + 1) + ", " + QvStringGetByteConvertedNSString(size) +
                             ", whole, not verified");
            for (const auto& [file, size] : told.temporaryFiles)
                lying.insert(file.substr(destination.size() + 1) + ", " + QvStringGetByteConvertedNSString(size));
            EXPECT_EQ(listed, lying) << page;
            // Nothing was deleted: the big file's copy is there, one chunk long, under its temporary
            // name, told as unfinished, beside the other files' copies.
            const auto bigCopy =
                std::find_if(told.temporaryFiles.begin(), told.temporaryFiles.end(),
                             [](const auto& file) { return file.first.find("two chunks.bin") != std::string::npos; });
            ASSERT_NE(bigCopy, told.temporaryFiles.end());
            EXPECT_EQ(bigCopy->second, kChunk);
        }
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// A cancel while a batch of small files' copies is being synced: that batch's copies are whole (not
// verified, so under their hidden names), the copies handed over meanwhile are written but never
// synced, and the job's list of what it leaves tells the two apart and names every one of them with
// its size.
TEST_F(JobEndToEndCancel, ACancelThatCutsASyncBatchNamesEveryCopyItLeavesHidden)
{
    EndToEndRig rig;
    ASSERT_EQ(rig.open(), 0);
    // A card of small files only, so every sync is a batch's.
    const std::string source = place / "small/CARD";
    FixtureGenerator generator(17);
    std::vector<std::string> files;
    for (int index = 0; index < 30; ++index) {
        files.push_back(source + "/s" + std::to_string(index) + ".bin");
        generator.writeFile(files.back(), 1 + static_cast<size_t>(index) * 131 % 4096);
    }
    // Written only once the first batch is being synced, so its copies are handed over after it.
    const std::string late = source + "/late.bin";
    generator.writeFile(late, 3000);
    files.push_back(late);

    // The first batch's sync waits until every task is handed over (its source closed), then
    // until the job is cancelled.
    auto began = std::make_shared<std::atomic<bool>>(false);
    auto reached = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    rig.onStatus(kQvStatusCancelled, [cancelled](const JobRef&) { cancelled->store(true); });
    for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
        IOFault hold;
        hold.operation = operation;
        // A copy's own sync (under its temporary name), not that of a folder made for the copies.
        hold.pattern = operation == IOOperation::kSync ? "*.partial" : "*";
        hold.count = 0;
        hold.before = [&io = rig.io(), began, reached, cancelled, files] {
            if (began->exchange(true))
                return;
            const auto limit = std::chrono::steady_clock::now() + 60s;
            const auto handedOver = [&] {
                return std::all_of(files.begin(), files.end(), [&](const std::string& file) {
                    return !io.calls(IOOperation::kClose, file).empty();
                });
            };
            while (!handedOver() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
            reached->store(true);
            while (!cancelled->load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
        };
        rig.io().addFault(hold);
    }
    IOFault lateWrite;
    lateWrite.operation = IOOperation::kWrite;
    lateWrite.pattern = place / "A/CARD/.late.bin.*.partial";
    lateWrite.before = [began] {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!began->load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
    };
    rig.io().addFault(lateWrite);

    std::string uuid;
    ASSERT_EQ(rig.createJob("Cut", {source}, {place / "A", place / "B"}, &uuid), 0);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!reached->load() && std::chrono::steady_clock::now() < limit)
        rig.pump(5ms);
    ASSERT_TRUE(reached->load()) << "the first batch's sync never came";
    ASSERT_EQ(JobCenter::shared()->cancelJobWithUUID(uuid.c_str()), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));

    const std::vector<std::string> log = rig.jobLog("Cut");
    const auto cancelLine = std::find(log.begin(), log.end(), "Job Cancelled");
    ASSERT_NE(cancelLine, log.end());
    for (const std::string& destination : {place / "A", place / "B"}) {
        SCOPED_TRACE(destination);
        const LeftOnDisk onDisk = FilesLeftIn(destination, uuid);
        std::vector<std::string> headers;
        const LeftOnDisk told = ToldInTheLog(log, cancelLine, destination, headers);
        EXPECT_TRUE(onDisk.wholeCopies.empty()) << "a copy took its name before it was verified";
        EXPECT_EQ(told.wholeCopies, onDisk.wholeCopies);
        EXPECT_EQ(told.hiddenFiles(), onDisk.temporaryFiles);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0], SummaryLine(destination, told));
        // The late file's copy is whole under its temporary name: written, never synced, listed as
        // unfinished.
        const auto lateCopy =
            std::find_if(told.temporaryFiles.begin(), told.temporaryFiles.end(),
                         [](const auto& file) { return file.first.find("/.late.bin.") != std::string::npos; });
        ASSERT_NE(lateCopy, told.temporaryFiles.end());
        EXPECT_EQ(lateCopy->second, 3000u);
        EXPECT_EQ(rig.io().calls(IOOperation::kSync, lateCopy->first).size(), 0u);
        EXPECT_EQ(rig.io().calls(IOOperation::kAwaitWriteback, lateCopy->first).size(), 0u);
        // The first batch's copies were synced: whole, not verified, each the card's file.
        EXPECT_FALSE(told.unverifiedCopies.empty()) << "the first batch was not told whole";
        EXPECT_EQ(UnverifiedCopiesThatDiffer(told, destination, source, uuid), "");
        EXPECT_EQ(onDisk.temporaryFiles.size(), files.size());
    }
    rig.close();
    EXPECT_TRUE(rig.noThreadLeft());
}

// A job cancelled while it waits for its turn ends at once, cancelled, without sweeping or creating
// anything; the running job is not affected.
TEST_F(JobEndToEndCancel, WaitingJobLeavesTheQueueAtOnce)
{
    EndToEndRig rig;
    ASSERT_EQ(rig.open(), 0);
    IOFault slow;
    slow.operation = IOOperation::kWrite;
    slow.pattern = place / "A/*";
    slow.count = 0;
    slow.latency = 20ms;
    rig.io().addFault(slow);
    std::string running, waiting;
    ASSERT_EQ(rig.createJob("Running", {card.root}, {place / "A"}, &running), 0);
    ASSERT_TRUE(rig.waitForStatus(running, kQvStatusCopying));
    ASSERT_EQ(rig.createJob("Waiting", {card.root}, {place / "B"}, &waiting), 0);
    ASSERT_TRUE(rig.waitForStatus(waiting, kQvStatusWaiting));
    ASSERT_EQ(JobCenter::shared()->cancelJobWithUUID(waiting.c_str()), 0);
    ASSERT_TRUE(rig.waitForEnd(waiting, 5s)) << "the waiting job did not leave the queue";
    EXPECT_EQ(rig.traceText(waiting), "0 8 15");
    EXPECT_TRUE(rig.job(running)->isActive()) << "the running job ended first: the test proves nothing";
    // It never started: cancelled, with no word of clip metadata.
    EXPECT_EQ(rig.job(waiting)->jobError(), 249);
    EXPECT_EQ(rig.jobLog("Waiting"),
              (std::vector<std::string>{"Waiting for turn", "Cancelled while waiting for its turn", "Cleaning up job",
                                        "Job Errored: 249 (cancelled)", "Job Cancelled"}));
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(place / "B") + " | wc -l"), "0");
    ASSERT_TRUE(rig.waitForEnd(running));
    EXPECT_EQ(rig.traceText(running), "0 8 3 4 5 10 12 13 7 9 1");
    // Cancelling a job that has ended changes nothing.
    EXPECT_EQ(JobCenter::shared()->cancelJobWithUUID(running.c_str()), 0);
    EXPECT_EQ(rig.job(running)->statusCode(), kQvStatusFinished);
    rig.close();
    EXPECT_TRUE(rig.noThreadLeft());
}

// A FIFO put where a file was, after the sweep, at each place the engine opens a file (a copy is
// read back under its hidden name: it takes its own once verified): the open must not wait for a
// writer, the task ends with 137 and a log line naming the path, the rest of the card is copied and
// verified, and the job ends errored.
TEST_F(JobEndToEndFault, FifoSwappedInForAFileFailsItsTaskWithoutBlocking)
{
    struct Row
    {
        const char* name;
        QvStatus when;
        const char* swapped; // below the test's folder, or "" for the card's file
        bool sourceIntegrity;
    };
    const std::string file = "A001/nested/sibling.dat";
    const Row rows[] = {
        {"source before its copy", kQvStatusCopying, "", false},
        {"copy before its verification", kQvStatusVerifying, "A/CARD/", false},
        {"source before its integrity check", kQvStatusSourceIntegrity, "", true},
    };
    WriteFile(place / "sibling.saved", ReadFile(card.root + "/" + file));
    for (const Row& row : rows) {
        EndToEndRig rig;
        rig.settings.sourceIntegrityVerification = row.sourceIntegrity;
        ASSERT_EQ(rig.open(), 0);
        std::string fifo = *row.swapped == '\0' ? card.root + "/" + file : place / (row.swapped + file);
        rig.onStatus(row.when, [&](const JobRef&) {
            if (*row.swapped != '\0') {
                const size_t slash = fifo.rfind('/');
                const std::vector<std::string> hidden =
                    FilesMatching(fifo.substr(0, slash + 1) + "." + fifo.substr(slash + 1) + ".*.partial");
                ASSERT_EQ(hidden.size(), 1u) << "the copy is not under its hidden name";
                fifo = hidden[0];
            }
            EXPECT_EQ(::unlink(fifo.c_str()), 0);
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        });
        std::string uuid;
        ASSERT_EQ(rig.createJob("Fifo", {card.root}, {place / "A", place / "B"}, &uuid), 0) << row.name;
        const bool ended = rig.waitForEnd(uuid);
        EXPECT_TRUE(ended) << row.name << ": the job hangs on the FIFO";
        if (!ended) {
            // Lets a reader blocked in its open go, so the rig can close.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            rig.waitForEnd(uuid);
        }
        EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusErrored) << row.name;
        EXPECT_EQ(rig.job(uuid)->jobError(), 137) << row.name;
        EXPECT_TRUE(rig.logged("'" + fifo + "' is no longer a regular file")) << row.name;
        // The card as it was, and no FIFO left for a check to block on.
        ::unlink(fifo.c_str());
        WriteFile(card.root + "/" + file, ReadFile(place / "sibling.saved"));
        for (const std::string& copied : card.copiedFiles(false)) {
            if (copied == file)
                continue;
            for (const char* destination : {"A", "B"})
                EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(card.root + "/" + copied) + " " +
                                     ShellQuoted(place / (std::string(destination) + "/CARD/" + copied))))
                    << row.name << ": " << destination << "/" << copied;
        }
        const std::string archive = rig.archiveFolder(uuid);
        std::string problem;
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {place / "A", place / "B", archive});
        EXPECT_EQ(problem + claims.problems, "") << row.name;
        EXPECT_GT(claims.claims, 0u) << row.name << ": the other files were not verified";
        const auto swapped = std::find_if(tasks.begin(), tasks.end(), [&](const ArchivedTask& task) {
            return task.source == card.root + "/" + file;
        });
        ASSERT_NE(swapped, tasks.end()) << row.name;
        EXPECT_EQ(swapped->error, 137) << row.name;
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft()) << row.name;
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

// A clip format that fails to recognise a file does not stop the offload: the file is copied and
// verified as a plain file, with one log line naming it and the error, and the job finishes.
TEST_F(JobEndToEndFault, ClipRecognitionErrorCopiesTheFileAsAPlainFile)
{
    constexpr QvError kRecognitionError = 263;
    QvCameraClipHook hook;
    hook.fCreateVideoFile = [](const char* path, JobEngineContext*, QvError* error) -> JobTaskFile* {
        QvErrorSet(error, FakeClip::IsFakeClipPath(path) ? kRecognitionError : kQvNoError);
        return nullptr;
    };
    struct Restore
    {
        QvCameraClipHook previous;
        ~Restore() { QvInstallCameraClipHook(previous); }
    } restore{QvInstallCameraClipHook(hook)};
    const std::string clip = card.root + "/CLIPS/A001C001." + kFakeClipExtension;
    FixtureGenerator(9).writeFile(clip, 4096);
    {
        EndToEndRig rig;
        ASSERT_EQ(rig.open(), 0);
        std::string uuid;
        EXPECT_EQ(runAndCheck(rig, uuid, "recognition error"), kQvStatusFinished) << rig.traceText(uuid);
        EXPECT_EQ(rig.job(uuid)->jobError(), 0);
        for (const char* destination : {"A", "B"})
            EXPECT_TRUE(RunShell(
                "cmp -s " + ShellQuoted(clip) + " " +
                ShellQuoted(place / (std::string(destination) + "/CARD/CLIPS/A001C001." + kFakeClipExtension))))
                << destination;
        std::string problem;
        const auto tasks = ReadArchivedTasks(rig.archiveFolder(uuid) + "/Task.plist", &problem);
        const auto task = std::find_if(tasks.begin(), tasks.end(),
                                       [&](const ArchivedTask& archived) { return archived.source == clip; });
        ASSERT_NE(task, tasks.end()) << problem;
        EXPECT_EQ(task->subTaskState, 4);
        EXPECT_EQ(task->error, 0);
        EXPECT_EQ(task->destinationChecksums, std::vector<std::string>(2, task->sourceChecksum));
        EXPECT_EQ(task->sourceChecksum, ReferenceChecksum(task->checksumType, clip));
        const std::vector<std::string> log = rig.jobLog("Faults");
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "Clip recognition failed for '" + clip + "' (error 263); it is copied as a plain file"),
                  1);
        rig.close();
        EXPECT_TRUE(rig.noThreadLeft());
    }
}

// A clip on the card changes once its copies are whole (synced under their hidden names, which they
// leave once verified), while a later file of the card is still being copied. The check for source changes compares each file with what its copy read:
// the changed clip alone fails with 2904 (the job with it), its log line saying what changed, and
// every report claims its copies only as the bytes that were read. A card left alone passes.
TEST_F(JobEndToEndFault, AClipChangedAfterItsCopyFailsAloneWith2904)
{
    struct Row
    {
        const char* name;
        std::function<void(const std::string& clip)> change;
        const char* told; // what the log line says changed; "" when nothing did
    };
    const auto rewrite = [](const std::string& clip) {
        const int descriptor = ::open(clip.c_str(), O_WRONLY);
        const std::string bytes(4096, 'X');
        ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), 1000), ssize_t(bytes.size()));
        ::close(descriptor);
    };
    const auto append = [](const std::string& clip) {
        const int descriptor = ::open(clip.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(descriptor, "0123456789", 10), 10);
        ::close(descriptor);
    };
    const auto touch = [](const std::string& clip) {
        ASSERT_TRUE(RunShell("touch -m -d '2001-09-09 01:47:40' " + ShellQuoted(clip)));
    };
    const Row rows[] = {
        {"rewritten in place, same size", rewrite, "modified 2001-09-09 01:46:40.500000000 -> "},
        {"appended to", append, "size 70000 -> 70010 bytes"},
        {"its modification time set", touch,
         "modified 2001-09-09 01:46:40.500000000 -> 2001-09-09 01:47:40.000000000, status changed "},
        {"untouched", [](const std::string&) {}, ""},
    };
    const std::string clip = card.root + "/A001/A001C009.mov";
    const std::string saved = place / "saved clip.mov";
    WriteFile(saved, FixtureGenerator(12).writeFile(clip, 70000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::truncate(clip.c_str(), 0), 0);
        WriteFile(clip, ReadFile(saved));
        ASSERT_TRUE(RunShell("find " + ShellQuoted(card.root) + " -exec touch -d '2001-09-09 01:46:40.5' {} +"));
        EndToEndRig rig;
        rig.settings.alertOnSourceChanges = true;
        ASSERT_EQ(rig.open(), 0);
        // The second chunk of the big file is read once both copies of the clip are whole and closed
        // (synced first where the drive keeps files on a medium).
        IOFault later;
        later.operation = IOOperation::kRead;
        later.pattern = big;
        later.firstCall = 2;
        later.before = [&] {
            const auto whole = [&] {
                for (const char* destination : {"A", "B"}) {
                    const std::string copy = place / (std::string(destination) + "/CARD/A001/.A001C009.mov.*.partial");
                    const std::vector<IOCall> closed = rig.io().calls(IOOperation::kClose, copy);
                    if (closed.empty() || ReadFile(closed.front().path).size() != 70000)
                        return false;
                }
                return true;
            };
            for (int wait = 0; wait < 6000 && !whole(); ++wait)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(whole());
            row.change(clip);
        };
        rig.io().addFault(later);
        std::string uuid;
        ASSERT_EQ(rig.createJob("Faults", {card.root}, {place / "A", place / "B"}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
        const JobRef job = rig.job(uuid);
        const bool changed = *row.told != '\0';
        EXPECT_EQ(job->statusCode(), changed ? kQvStatusErrored : kQvStatusFinished) << rig.traceText(uuid);
        EXPECT_EQ(job->jobError(), changed ? 2904 : 0);
        std::string problem;
        const std::string archive = rig.archiveFolder(uuid);
        const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
        ASSERT_FALSE(tasks.empty()) << problem;
        for (const ArchivedTask& task : tasks)
            EXPECT_EQ(task.error, task.source == clip && changed ? 2904 : 0) << task.source;
        const std::string line = "The source '" + clip + "' changed after it was copied (";
        const std::vector<std::string> log = rig.jobLog("Faults");
        const auto told =
            std::find_if(log.begin(), log.end(), [&](const std::string& text) { return text.starts_with(line); });
        EXPECT_EQ(told != log.end(), changed);
        if (changed && told != log.end()) {
            EXPECT_NE(told->find(row.told, line.size()), std::string::npos) << *told;
        }
        // The job's words (its row's tool tip and its page) name the clip, and so does the one
        // alert, which names the job and says it failed.
        const std::vector<RecordedShellCall> alerts = rig.shell().callsTo("Alert");
        if (changed) {
            const std::string words = job->failureDescription();
            EXPECT_NE(words.find("the source file changed while it was being copied (" + clip + ")"), std::string::npos)
                << words;
            EXPECT_NE(job->resultLine().find(clip), std::string::npos) << job->resultLine();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].alertType, 40);
            EXPECT_EQ(alerts[0].code, 2904);
            EXPECT_EQ(alerts[0].text, "Job 'Faults' failed: " + words);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {place / "A", place / "B", archive},
                                                             {{big, place / "saved.bin"}, {clip, saved}});
        EXPECT_EQ(problem + claims.problems, "");
        rig.close();
        RunShell("rm -rf " + ShellQuoted(place / "A") + "/* " + ShellQuoted(place / "B") + "/*");
    }
}

} // namespace
} // namespace mavrel::test
