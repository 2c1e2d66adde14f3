// A job's run through the job center on plain temporary folders: the phases it announces, taking
// turns with other jobs, cancel while waiting, and what the run leaves behind.

#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/DetailedReportTestSupport.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/EngineFixture.h"
#include "jobcenter/support/JobCenterRig.h"
#include "jobcenter/support/ReportTestBase.h"
#include "support/OffloadChecks.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

size_t IndexOf(const std::vector<std::pair<std::string, QvStatus>>& events, const std::string& uuid, QvStatus status)
{
    const auto found = std::find(events.begin(), events.end(), std::make_pair(uuid, status));
    return found == events.end() ? events.size() : static_cast<size_t>(found - events.begin());
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// The status the archive list shows for the archive (-1 when its row cannot be made).
long long ArchiveRowStatus(JobArchive& archive)
{
    QvError code = 0;
    QvFrameRec* row = archive.createMinimalOffloadDataArchiveFrame(&code);
    long long status = -1;
    if (row == nullptr || !QvStoredPayloadNumber(QvFrameGetPayloadForKey(row, "kStatusCodeKey", nullptr), &status))
        status = -1;
    QvFrameDestroyFrame(row);
    return status;
}

class JobRunTest : public ::testing::Test
{
protected:
    JobCenterRig rig;
};

TEST_F(JobRunTest, FullRunAnnouncesEveryPhaseAndLeavesVerifiedCopiesAnArchiveAndReports)
{
    ASSERT_EQ(rig.setSettings([](QvSettingsRec& settings) {
        settings.sourceIntegrityVerification = true;
        settings.alertOnSourceChanges = true;
    }),
              0);
    const std::string card =
        rig.makeCard("CARD", {{"A001/clip.bin", 300000}, {"A001/sidecar.xml", 100}, {"empty.bin", 0}});
    std::filesystem::create_directories(card + "/EMPTY");
    const std::string first = rig.makeFolder("SSD 1");
    const std::string second = rig.makeFolder("SSD 2");
    std::atomic<int32_t> percentAfterChecks{-1};
    rig.onStatus([&](const JobRef& job, QvStatus status) {
        if (status == kQvStatusMetadata)
            percentAfterChecks = job->percentComplete();
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Day 1", {card}, {first, second}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));

    EXPECT_EQ(rig.trace(uuid), (std::vector<QvStatus>{8, 3, 4, 5, 11, 10, 12, 13, 7, 9, 1}));
    for (const std::string& destination : {first, second}) {
        for (const char* item : {"A001/clip.bin", "A001/sidecar.xml", "empty.bin"})
            EXPECT_TRUE(SameFiles(card + "/" + item, destination + "/CARD/" + item)) << destination << " " << item;
        EXPECT_TRUE(std::filesystem::is_directory(destination + "/CARD/EMPTY"));
        EXPECT_TRUE(std::filesystem::exists(destination + "/Day 1_Reports"));
    }
    const auto notifications = rig.shell().callsTo("NotifyJobFinishedWith");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].status, kQvStatusFinished);
    EXPECT_TRUE(rig.shell().callsTo("Alert").empty());

    const std::shared_ptr<JobArchive> archive = rig.center().getJobArchiveWithUUID(uuid.c_str(), nullptr);
    ASSERT_TRUE(archive);
    QvError code = 0;
    PacketOwner record(archive->createOffloadArchiveDataPacket(&code));
    ASSERT_TRUE(record) << code;
    EXPECT_NE(QvPacketGetFrameForKey(record.get(), "kSourcesFrameType", nullptr), nullptr);
    // The record says the reports were all made, and the archive list shows the job completed.
    QvFrameRec* phase = QvPacketGetFrameForKey(record.get(), kReportPhaseFrameType, nullptr);
    const void* ended = QvPayloadGetData(QvFrameGetPayloadForKey(phase, kReportPhaseEndedKey, nullptr), nullptr);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(*static_cast<const uint8_t*>(ended), 1);
    long long failure = -1;
    EXPECT_TRUE(QvStoredPayloadNumber(QvFrameGetPayloadForKey(phase, kReportPhaseErrorCodeKey, nullptr), &failure));
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(ArchiveRowStatus(*archive), kQvStatusArchiving);
    PacketOwner tasks(archive->createTaskArchiveDataPacket(&code));
    ASSERT_TRUE(tasks) << code;
    EXPECT_EQ(QvPacketGetCount(tasks.get()), 4u);

    // The card is read once, written and verified once per drive and checked once more at the
    // source; its folder moves no bytes. Every figure is done, and so is the progress.
    const JobRef job = rig.center().getJobWith(uuid.c_str(), nullptr);
    const std::pair<unsigned long long, unsigned long long> figures[] = {
        {job->bytesToRead(), job->bytesRead()},
        {job->bytesToWrite(), job->bytesWritten()},
        {job->bytesToVerify(), job->bytesVerified()},
    };
    const unsigned long long planned[] = {300100u, 2u * 300100u, 3u * 300100u};
    for (size_t index = 0; index < std::size(figures); ++index) {
        EXPECT_EQ(figures[index].first, planned[index]) << index;
        EXPECT_EQ(figures[index].second, planned[index]) << index;
    }
    EXPECT_EQ(percentAfterChecks.load(), 100);
    const auto lines = rig.shell().loggedTexts();
    for (const char* line :
         {"Waiting for turn", "Job started", "Copying", "Verifying", "Running Source integrity",
          "Checking for source changes", "Archiving", "Exporting reports", "Cleaning up job", "Job finished"})
        EXPECT_EQ(CountLines(lines, "(Job ID: Day 1) " + std::string(line)), 1u) << line;
}

TEST_F(JobRunTest, OneAtATimeJobsTakeTurnsInCreationOrder)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    const std::string ssd = rig.makeFolder("SSD");
    Gate gate;
    std::string firstUUID;
    rig.onStatus([&](const JobRef&, QvStatus status) {
        if (status == kQvStatusPreparing)
            gate.wait();
    });
    std::vector<std::string> uuids(3);
    for (std::string& uuid : uuids)
        ASSERT_EQ(rig.createJob("Card", {card}, {ssd}, &uuid), 0);
    ASSERT_TRUE(rig.waitForStatus(uuids[0], kQvStatusPreparing));
    ASSERT_TRUE(rig.waitForStatus(uuids[1], kQvStatusWaiting));
    ASSERT_TRUE(rig.waitForStatus(uuids[2], kQvStatusWaiting));
    // The list shows the running job first, then the waiting ones oldest first.
    QvError code = 0;
    for (uint32_t index = 0; index < 3; ++index) {
        PacketOwner row(rig.center().getMinimalJobDataForJobAt(index, &code));
        ASSERT_TRUE(row);
        const char* rowUUID =
            static_cast<const char*>(QvPacketGetPayloadDataForKeyPath(row.get(), "kUUIDFrameType", "kUUIDKey", &code));
        EXPECT_EQ(std::string(rowUUID), uuids[index]);
    }
    gate.open();
    for (const std::string& uuid : uuids)
        ASSERT_TRUE(rig.waitForEnd(uuid));

    // Each job prepares only after the one before has ended.
    const auto events = rig.events();
    for (size_t index = 1; index < uuids.size(); ++index) {
        EXPECT_EQ(rig.trace(uuids[index]).front(), kQvStatusWaiting);
        EXPECT_LT(IndexOf(events, uuids[index - 1], kQvStatusFinished),
                  IndexOf(events, uuids[index], kQvStatusPreparing));
    }
}

TEST_F(JobRunTest, JobCancelledWhileWaitingLeavesTheQueueAtOnce)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    const std::string ssd = rig.makeFolder("SSD");
    Gate gate;
    rig.onStatus([&](const JobRef&, QvStatus status) {
        if (status == kQvStatusPreparing)
            gate.wait();
    });
    std::vector<std::string> uuids(3);
    for (std::string& uuid : uuids)
        ASSERT_EQ(rig.createJob("Card", {card}, {ssd}, &uuid), 0);
    ASSERT_TRUE(rig.waitForStatus(uuids[0], kQvStatusPreparing));
    ASSERT_TRUE(rig.waitForStatus(uuids[1], kQvStatusWaiting));

    // The first job still holds the queue: the cancelled one ends without a turn.
    ASSERT_EQ(rig.center().cancelJobWithUUID(uuids[1].c_str()), 0);
    ASSERT_TRUE(rig.waitForEnd(uuids[1], std::chrono::seconds(10)));
    EXPECT_EQ(rig.trace(uuids[1]), (std::vector<QvStatus>{kQvStatusWaiting, kQvStatusCancelled}));
    EXPECT_EQ(rig.center().taskCountForJob(uuids[1].c_str(), nullptr), 0u);
    const JobRef first = rig.center().getJobWith(uuids[0].c_str(), nullptr);
    EXPECT_EQ(first->statusCode(), kQvStatusPreparing);
    // It never started: it ends cancelled, and its log says so without a word of clip metadata.
    EXPECT_EQ(rig.center().getJobWith(uuids[1].c_str(), nullptr)->jobError(), 249);
    std::vector<std::string> lines;
    const std::string prefix = "(Job ID: Card (1)) ";
    for (const std::string& line : rig.shell().loggedTexts())
        if (line.starts_with(prefix))
            lines.push_back(line.substr(prefix.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{"Waiting for turn", "Cancelled while waiting for its turn",
                                               "Cleaning up job", "Job Errored: 249 (cancelled)", "Job Cancelled"}));
    EXPECT_TRUE(rig.shell().callsTo("Alert").empty());

    gate.open();
    ASSERT_TRUE(rig.waitForEnd(uuids[0]));
    ASSERT_TRUE(rig.waitForEnd(uuids[2]));
    EXPECT_EQ(first->statusCode(), kQvStatusFinished);
    EXPECT_EQ(rig.center().getJobWith(uuids[2].c_str(), nullptr)->statusCode(), kQvStatusFinished);
    const auto notifications = rig.shell().callsTo("NotifyJobFinishedWith");
    ASSERT_EQ(notifications.size(), 3u);
}

TEST_F(JobRunTest, CancelDuringTheClosingPhases)
{
    // 13: the archive is completed with the whole record, no report is started, no alert.
    // 7: no report is written, no clean-up, no alert for the user's own cancel.
    // Either way the drive lacks its reports: the archive list shows the job as errored.
    for (const QvStatus phase : {kQvStatusArchiving, kQvStatusReports}) {
        SCOPED_TRACE(phase);
        const std::string name = "CARD" + std::to_string(phase);
        const std::string card = rig.makeCard(name, {{"a.bin", 1000}});
        const std::string ssd = rig.makeFolder("SSD" + std::to_string(phase));
        rig.onStatus([phase](const JobRef& job, QvStatus status) {
            if (status == phase)
                job->cancelJob();
        });
        std::string uuid;
        ASSERT_EQ(rig.createJob(name, {card}, {ssd}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        const JobRef job = rig.center().getJobWith(uuid.c_str(), nullptr);
        EXPECT_EQ(job->statusCode(), kQvStatusCancelled);
        EXPECT_EQ(job->cleanUpError(), 2);
        EXPECT_FALSE(std::filesystem::exists(ssd + "/" + name + "_Reports"));
        const std::shared_ptr<JobArchive> archive = rig.center().getJobArchiveWithUUID(uuid.c_str(), nullptr);
        ASSERT_TRUE(archive);
        QvError code = 0;
        PacketOwner record(archive->createOffloadArchiveDataPacket(&code));
        ASSERT_TRUE(record) << code;
        for (const char* frame :
             {"kJobFrameType", "kSourcesFrameType", "kDestinationFrameType", "kOffloadPathsFrameType"})
            EXPECT_NE(QvPacketGetFrameForKey(record.get(), frame, nullptr), nullptr) << frame;
        EXPECT_EQ(ArchiveRowStatus(*archive), kQvStatusErrored);
        const auto lines = rig.shell().loggedTexts();
        EXPECT_EQ(CountLines(lines, "(Job ID: " + name + ") Cleaning up job"), 0u);
        EXPECT_EQ(CountLines(lines, "(Job ID: " + name + ") Job Cancelled"), 1u);
    }
    EXPECT_TRUE(rig.shell().callsTo("Alert").empty());
}

TEST_F(JobRunTest, ArchiveOfAJobInItsReportPhaseSurvivesAnotherJobsHistoryTrim)
{
    // Jobs run at once and only one archive is kept. The first job is held in its report phase (its
    // archive listed, its reports still to come) while the second one ends and trims the history.
    ASSERT_EQ(rig.setSettings([](QvSettingsRec& settings) {
        settings.jobExecutionType = true;
        settings.maxArchive = 1;
    }),
              0);
    ASSERT_EQ(rig.setTemplate([](QvTemplateRec& record) {
        record.reportFormat = kQvReportFormatTXT;
        record.checksumStorageOption = 1;
        record.generateMHLReport = true;
    }),
              0);
    // Every reading of the clock a second later: the second job ends after the first.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    rig.setClock([ticks] { return 1767229500.0 + (*ticks)++; });
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    const std::string firstSSD = rig.makeFolder("SSD 1");
    const std::string secondSSD = rig.makeFolder("SSD 2");
    Gate reportsMayStart;
    rig.onStatus([&](const JobRef& job, QvStatus status) {
        if (job->jobID() == "First" && status == kQvStatusReports)
            reportsMayStart.wait();
    });
    std::string first, second;
    ASSERT_EQ(rig.createJob("First", {card}, {firstSSD}, &first), 0);
    ASSERT_TRUE(rig.waitForStatus(first, kQvStatusReports));
    ASSERT_EQ(rig.createJob("Second", {card}, {secondSSD}, &second), 0);
    ASSERT_TRUE(rig.waitForEnd(second));
    EXPECT_EQ(rig.center().getJobWith(second.c_str(), nullptr)->cleanUpError(), 0);

    const std::shared_ptr<JobArchive> held = rig.center().getJobArchiveWithUUID(first.c_str(), nullptr);
    const std::string heldFolder = held ? held->folderPath() : std::string();
    const bool recordOnDisk = held && std::filesystem::exists(heldFolder + "/Job.plist");
    // Neither may the user delete it meanwhile.
    const QvError deletion = rig.center().deleteJobArchiveWith(first.c_str());
    reportsMayStart.open();
    ASSERT_TRUE(held) << "the second job's trim removed an archive whose reports were still to come";
    EXPECT_TRUE(recordOnDisk);
    EXPECT_EQ(deletion, kQvArchiveInUse);
    ASSERT_TRUE(rig.waitForEnd(first));
    const JobRef firstJob = rig.center().getJobWith(first.c_str(), nullptr);
    EXPECT_EQ(firstJob->statusCode(), kQvStatusFinished);
    EXPECT_EQ(firstJob->cleanUpError(), 0);
    EXPECT_TRUE(rig.shell().callsTo("Alert").empty());
    for (const char* report : {"/First_Reports/First.txt", "/xxhash64ChecksumFile.xxhash64", "/First.mhl"})
        EXPECT_TRUE(std::filesystem::is_regular_file(firstSSD + report)) << report;

    // Its report phase over, the first job's own trim keeps only the newest archive.
    EXPECT_EQ(rig.center().getArchiveListCount(), 1u);
    EXPECT_TRUE(rig.center().getJobArchiveWithUUID(second.c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(heldFolder));
}

// Three jobs that end in one second, one after the other, with two archives kept: the clock gives
// all three the same end, so only the order they ended in tells them apart. Each job's trim removes
// the oldest archive: the two that ended last stay, newest first, also when the list is read again
// from the jobs folder.
TEST_F(JobRunTest, JobsEndingInOneSecondKeepTheNewestArchives)
{
    ASSERT_EQ(rig.setSettings([](QvSettingsRec& settings) { settings.maxArchive = 2; }), 0);
    rig.setClock([] { return 1767229500.25; });
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    std::vector<std::string> uuids;
    for (const char* name : {"First", "Second", "Third"}) {
        std::string uuid;
        ASSERT_EQ(rig.createJob(name, {card}, {rig.makeFolder(std::string("SSD ") + name)}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        EXPECT_EQ(rig.center().getJobWith(uuid.c_str(), nullptr)->statusCode(), kQvStatusFinished) << name;
        uuids.push_back(uuid);
    }
    const std::vector<std::string> newestTwo = {uuids[2], uuids[1]};
    // The archive rows' UUIDs, in the list's order.
    const auto listed = [](auto& list) {
        std::vector<std::string> keys;
        for (uint32_t index = 0; index < list.getArchiveListCount(); ++index) {
            PacketOwner row(list.getArchiveDataAt(index, nullptr));
            QvFrameRec* frame = row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr) : nullptr;
            keys.emplace_back(frame != nullptr ? frame->fKey : "?");
        }
        return keys;
    };
    EXPECT_EQ(listed(rig.center()), newestTwo);

    QvError code = 0;
    char* jobs = JobArchive::archiveFolderPath(&code);
    ASSERT_NE(jobs, nullptr) << code;
    const std::string jobsFolder(jobs);
    std::free(jobs);
    std::vector<std::string> expected = newestTwo;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(jobsFolder), expected);
    ArchiveList reread;
    ASSERT_EQ(reread.load(jobsFolder), 0);
    EXPECT_EQ(listed(reread), newestTwo);
}

TEST_F(JobRunTest, JobFailingBeforeItsFoldersIsArchivedAsErrored)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    const std::string ssd = rig.makeFolder("SSD");
    // The source vanishes before the sweep: the job ends 2 with 7.
    rig.onStatus([&](const JobRef&, QvStatus status) {
        if (status == kQvStatusWaiting)
            std::filesystem::remove_all(card);
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {ssd}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    const JobRef job = rig.center().getJobWith(uuid.c_str(), nullptr);
    EXPECT_EQ(job->statusCode(), kQvStatusErrored);
    EXPECT_EQ(job->jobError(), 7);
    EXPECT_EQ(rig.trace(uuid), (std::vector<QvStatus>{8, 3, 12, 14, 7, 9, 2}));
    const std::shared_ptr<JobArchive> archive = rig.center().getJobArchiveWithUUID(uuid.c_str(), nullptr);
    ASSERT_TRUE(archive);
    QvError code = 0;
    PacketOwner record(archive->createOffloadArchiveDataPacket(&code));
    ASSERT_TRUE(record) << code;
    const int32_t* status = static_cast<const int32_t*>(
        QvPacketGetPayloadDataForKeyPath(record.get(), "kStatusCodeFrameType", "kStatusCodeKey", &code));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(*status, kQvStatusArchivingAfterError);
    // Its row lists it as failed, also once its reports were made again.
    EXPECT_EQ(ArchiveRowStatus(*archive), kQvStatusErrored);
    ASSERT_EQ(rig.center().createReportForArchivedJobWith(uuid.c_str(), rig.makeFolder("Chosen").c_str()), 0);
    EXPECT_EQ(ArchiveRowStatus(*archive), kQvStatusErrored);
    EXPECT_TRUE(rig.shell().callsTo("Alert").empty());
}

// A job's report cancellation reaches the archive even when it lands just before a report starts:
// the archive asks the job once a cancel can reach the generation.
class JobReportCancelTest : public ReportTestBase
{
};

TEST_F(JobReportCancelTest, CancelLandingAsAReportStartsIsNeverLost)
{
    FixtureJob fixture;
    fixture.tasks = FixturePlainTasks(2, 100);
    const BuiltArchive built = build(fixture);
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    ASSERT_EQ(code, 0);
    const std::string report = built.destinationFolders[0] + "/Card A.mhl";

    enum class Cancel
    {
        None,
        LeftFromAnEarlierReport,
        JobAlreadyCancelled,
        LandsAsTheReportStarts
    };
    struct Case
    {
        Cancel cancel;
        QvError expected;
    };
    for (const Case test : {Case{Cancel::None, 0}, Case{Cancel::LeftFromAnEarlierReport, 0},
                            Case{Cancel::JobAlreadyCancelled, kQvReportCancelled},
                            Case{Cancel::LandsAsTheReportStarts, kQvReportCancelled}}) {
        SCOPED_TRACE(static_cast<int>(test.cancel));
        std::filesystem::remove(report);
        bool jobCancelled = test.cancel == Cancel::JobAlreadyCancelled;
        if (test.cancel == Cancel::LeftFromAnEarlierReport)
            archive.cancelGeneratingReport();
        const auto askJob = [&] {
            // The job's cancel arrives now, from its point of view after its own check.
            if (test.cancel == Cancel::LandsAsTheReportStarts) {
                archive.cancelGeneratingReport();
                jobCancelled = true;
                return false;
            }
            return jobCancelled;
        };
        EXPECT_EQ(archive.generateReport(kQvReportFormatMHL, built.destinationFolders, nullptr, askJob), test.expected);
        EXPECT_EQ(std::filesystem::exists(report), test.expected == 0);
        EXPECT_FALSE(archive.isWorking());
    }
}

// A job makes its reports from its own task records; Make Reports Again reads them back from the
// archive's Task.plist. With the record saying the reports were never finished, every report is
// made again: each the job's own byte for byte, but for the MHL's creation date (when it is made).
TEST_F(JobRunTest, MakeReportsAgainGivesTheJobsOwnReportsByteForByte)
{
    EnsureGuiApplication(); // the PDF lays out its text through the application's fonts
    const std::string card =
        rig.makeCard("CARD", {{"A001/clip & <one> \xC3\xA9.bin", 3000}, {"A001/sidecar.xml", 100}, {"empty.bin", 0}});
    const std::string withoutCreationDate = "| grep -v '<creationdate>'";
    for (const QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV, kQvReportFormatPDF}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(rig.setTemplate([format](QvTemplateRec& record) {
            record.reportFormat = format;
            record.checksumStorageOption = 1;
            record.generateMHLReport = true;
        }),
                  0);
        const std::string jobID = "Day " + std::to_string(format);
        const std::string ssd = rig.makeFolder("SSD " + std::to_string(format));
        std::string uuid;
        ASSERT_EQ(rig.createJob(jobID, {card}, {ssd}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        const std::shared_ptr<JobArchive> archive = rig.center().getJobArchiveWithUUID(uuid.c_str(), nullptr);
        ASSERT_TRUE(archive);
        QvError code = 0;
        PacketOwner record(archive->createOffloadArchiveDataPacket(&code));
        ASSERT_TRUE(record) << code;
        ASSERT_EQ(QvSetReportPhaseFrame(record.get(), false, 0), 0);
        ASSERT_EQ(PlistHandler().setInfo(archive->offloadDataPath().c_str(),
                                         QvPacketCreateCFDictionaryRef(record.get(), &code)),
                  0);

        const std::string chosen = rig.makeFolder("Chosen " + std::to_string(format));
        ASSERT_EQ(rig.center().createReportForArchivedJobWith(uuid.c_str(), chosen.c_str()), 0);
        const std::string remade = chosen + "/" + jobID + "_Reports";
        const std::string extension = format == kQvReportFormatTXT   ? "txt"
                                      : format == kQvReportFormatCSV ? "csv"
                                                                     : "pdf";
        const std::string report = "/" + jobID + "." + extension;
        EXPECT_TRUE(RunShell("cmp " + ShellQuoted(remade + report) + " " +
                             ShellQuoted(ssd + "/" + jobID + "_Reports" + report)));
        const std::string lists = remade + "/" + std::filesystem::path(ssd).filename().string();
        const std::string list = ReadFile(lists + "/xxhash64ChecksumFile.xxhash64");
        EXPECT_NE(list.find("/CARD/A001/clip & <one> \xC3\xA9.bin\n"), std::string::npos) << list;
        EXPECT_EQ(list, ReadFile(ssd + "/xxhash64ChecksumFile.xxhash64"));
        const std::string mhl = "/" + jobID + ".mhl";
        EXPECT_EQ(RunShell("cat " + ShellQuoted(lists + mhl) + withoutCreationDate),
                  RunShell("cat " + ShellQuoted(ssd + mhl) + withoutCreationDate));
        EXPECT_NE(ReadFile(ssd + mhl).find("clip &amp; &lt;one&gt;"), std::string::npos);
    }
}

} // namespace
} // namespace mavrel::test