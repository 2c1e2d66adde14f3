// The archive list: loading past damaged folders, the archive rows, the history trim, deletions
// that never touch an archive making a report, and reports into a folder the user chooses.

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/archive/reports/MHLReporter.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/ReportTestBase.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace mavrel::test {
namespace {

std::string UUIDFor(int index)
{
    char text[64];
    std::snprintf(text, sizeof text, "A0C41000-0000-4000-8000-%012d", index);
    return text;
}

class ArchiveListTest : public ReportTestBase
{
protected:
    // Archive `index` ended `index` minutes after the first one: higher is newer.
    BuiltArchive addArchive(int index, int32_t reportFormat = kQvReportFormatTXT)
    {
        FixtureJob job;
        job.uuid = UUIDFor(index);
        job.jobID = "Job " + std::to_string(index);
        job.endDate += 60.0 * index;
        job.templateRec.reportFormat = reportFormat;
        job.destinations = {"Destination " + std::to_string(index)};
        job.tasks = FixturePlainTasks(1, 10);
        job.writeFiles = false;
        return build(job);
    }

    std::vector<std::string> listedUUIDs() const
    {
        std::vector<std::string> uuids;
        for (uint32_t i = 0; i < fList.getArchiveListCount(); ++i) {
            PacketOwner row(fList.getArchiveDataAt(i, nullptr));
            uuids.push_back(row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr)->fKey : "?");
        }
        return uuids;
    }

    size_t loggedCount(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& text : fShell->loggedTexts())
            count += text.find(part) != std::string::npos;
        return count;
    }

    // Holds the archive in a report: a report into a folder without room waits in its alert.
    class Working
    {
    public:
        Working(ArchiveListTest& test, const std::string& uuid) : fTest(test)
        {
            fTest.fEnvironment->setAvailableBytes(1024);
            fTest.fShell->holdAlerts();
            const size_t alerts = fTest.fShell->callsTo("Alert").size();
            fThread = std::thread([this, uuid] {
                fResult = fTest.fList.createReportForArchivedJobWith(uuid.c_str(), fTest.filesRoot().c_str());
            });
            EXPECT_TRUE(fTest.fShell->waitForCalls("Alert", alerts + 1));
        }
        ~Working()
        {
            fTest.fShell->releaseAlerts();
            fThread.join();
            fTest.fEnvironment->setAvailableBytes(uint64_t(1) << 40);
            EXPECT_EQ(fResult, kQvReportNotEnoughSpace);
        }

    private:
        ArchiveListTest& fTest;
        std::thread fThread;
        QvError fResult = -1;
    };

    ArchiveList fList;
};

TEST_F(ArchiveListTest, LoadingListsTheValidArchivesNewestFirstAndSkipsTheRest)
{
    for (int index : {2, 0, 1})
        addArchive(index);
    const BuiltArchive damaged = addArchive(3);
    WriteFile(damaged.folder + "/Job.plist", "<?xml version=\"1.0\"?><plist><dict><key>kJob");
    std::filesystem::create_directories(jobsFolder() + "/KILLED-JOB/metadata"); // stopped before archiving
    std::filesystem::create_directories(jobsFolder() + "/KILLED-JOB/thumbnails");
    std::filesystem::create_directories(jobsFolder() + "/.hidden");
    WriteFile(jobsFolder() + "/stray.txt", "x");

    ASSERT_EQ(fList.load(jobsFolder()), 0);
    EXPECT_EQ(listedUUIDs(), (std::vector<std::string>{UUIDFor(2), UUIDFor(1), UUIDFor(0)}));
    EXPECT_EQ(fShell->loggedTexts().size(), 2u);
    EXPECT_EQ(loggedCount(damaged.folder), 1u);
    EXPECT_EQ(loggedCount("KILLED-JOB"), 1u);
    EXPECT_FALSE(IsDirectory(jobsFolder() + "/KILLED-JOB")); // half-made: removed

    // The row: a frame keyed by the UUID with its payloads in the interface's order.
    PacketOwner row(fList.getArchiveDataAt(0, nullptr));
    ASSERT_TRUE(row);
    QvFrameRec* frame = QvPacketGetFrameAtIndex(row.get(), 0, nullptr);
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < QvFrameGetCount(frame); ++i)
        keys.push_back(QvFrameGetPayloadAtIndex(frame, i, nullptr)->fKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"kJobIDKey", "kJobEndDateKey", "kUUIDKey", "kStatusCodeKey",
                                              "kReportFormatKey", "kJobArchiveReportingActivityPayloadKey"}));
    EXPECT_EQ(stringFromPayload(QvFrameGetPayloadAtIndex(frame, 0, nullptr), nullptr), "Job 2");

    QvError code = -1;
    PacketOwner past(fList.getArchiveDataAt(3, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QvPacketGetCount(past.get()), 0u);
    EXPECT_EQ(fList.getJobArchiveWithUUID("NONE", &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fList.recordArchivePath(nullptr), kQvArchiveListNullPath);
    EXPECT_EQ(fList.recordArchivePath((jobsFolder() + "/KILLED-JOB").c_str()), 0);
    EXPECT_EQ(fList.getArchiveListCount(), 3u);
}

// What a failure or a kill leaves of an archive is removed when the list loads, unless a running
// job holds the folder; a folder with its job record and task list keeps its proof on disk.
TEST_F(ArchiveListTest, HalfMadeFoldersAreRemovedUnlessAJobHoldsThem)
{
    struct Row
    {
        const char* name;
        std::vector<const char*> files; // made in the folder
        bool held;                      // a running job holds the folder
        bool kept;
        const char* logged; // part of the folder's log line
    };
    const Row rows[] = {
        {"clip work only", {"metadata/A001.plist"}, false, false, "(no job record)"},
        {"job record only", {"Job.plist", "metadata/A001.plist"}, false, false, "(no task list)"},
        {"task list cut by a kill", {"Job.plist", ".Task.plist.tmp"}, false, false, "(no task list)"},
        {"empty", {}, false, false, "(no job record)"},
        {"held by a running job", {"Job.plist"}, true, true, "held by a running job"},
        {"record and task list, no template", {"Job.plist", "Task.plist"}, false, true, "not a readable job archive"},
    };
    addArchive(0);
    const auto folderOf = [&](const Row& row) { return jobsFolder() + "/F" + std::to_string(&row - rows); };
    std::vector<std::unique_ptr<ArchiveFolderLock>> holds;
    for (const Row& row : rows) {
        const std::string folder = folderOf(row);
        std::filesystem::create_directories(folder);
        for (const char* file : row.files)
            WriteFile(folder + "/" + file, "x");
        if (row.held) {
            holds.push_back(std::make_unique<ArchiveFolderLock>());
            ASSERT_TRUE(holds.back()->holdShared(folder));
        }
    }

    ASSERT_EQ(fList.load(jobsFolder()), 0);
    EXPECT_EQ(listedUUIDs(), std::vector<std::string>{UUIDFor(0)});
    for (const Row& row : rows) {
        const std::string folder = folderOf(row);
        EXPECT_EQ(IsDirectory(folder), row.kept) << row.name;
        size_t lines = 0;
        for (const std::string& text : fShell->loggedTexts())
            lines += text.find("'" + folder + "'") != std::string::npos && text.find(row.logged) != std::string::npos;
        EXPECT_EQ(lines, 1u) << row.name;
    }
}

// A report a kill left under its temporary name in an archive's "reports" is removed when the list
// loads, with a log line, unless a report in the making (of another program) holds the folder; the
// whole reports beside it and files of other names stay.
TEST_F(ArchiveListTest, ReportsAKillLeftUnfinishedAreRemovedWhenTheListLoads)
{
    const std::vector<std::string> unfinished = {".Card A.pdf.0a1b2c3d.tmp", ".md5ChecksumFile.md5.ffff0000.tmp"};
    const std::vector<std::string> kept = {"Card A.txt", "notes.tmp", ".Card A.pdf.tmp", ".Card A.pdf.0A1B2C3D.tmp"};
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        std::filesystem::remove_all(jobsFolder());
        ArchiveList list;
        const BuiltArchive built = addArchive(0);
        for (const std::string& name : unfinished)
            WriteFile(built.folder + "/reports/" + name, "%PDF-1.4 cut");
        for (const std::string& name : kept)
            WriteFile(built.folder + "/reports/" + name, "x");
        ArchiveFolderLock hold;
        if (held) {
            ASSERT_TRUE(hold.holdShared(built.folder));
        }
        const size_t logsBefore = fShell->loggedTexts().size();

        ASSERT_EQ(list.load(jobsFolder()), 0);
        EXPECT_EQ(list.getArchiveListCount(), 1u);
        for (const std::string& name : kept)
            EXPECT_TRUE(PathExists(built.folder + "/reports/" + name)) << name;
        std::vector<std::string> logged = fShell->loggedTexts();
        logged.erase(logged.begin(), logged.begin() + logsBefore);
        EXPECT_EQ(logged.size(), held ? 0u : unfinished.size());
        for (const std::string& name : unfinished) {
            const std::string path = built.folder + "/reports/" + name;
            EXPECT_EQ(PathExists(path), held) << name;
            const std::string line = "Removed the unfinished report '" + path + "'";
            EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                    [&](const std::string& text) { return text.starts_with(line); }),
                      held ? 0 : 1)
                << name;
        }
    }
}

// Job.plist says whether the job's report phase ended and how. A job whose drives lack their proof
// (killed or cancelled while it wrote its reports, or a report, list or MHL not made or copied out)
// shows as errored, so the user knows to make its reports again; while its job still writes the
// reports, here or in another program, and for archives written before jobs kept the record, the
// row shows the stored status.
TEST_F(ArchiveListTest, RowShowsAJobWhoseDrivesLackTheirProofAsErrored)
{
    enum class Hold
    {
        None,
        ThisProgram,    // the job holds its archive for the reports
        AnotherProgram, // another program's job holds the folder
    };
    struct Row
    {
        const char* name;
        std::optional<FixtureJob::ReportPhase> phase;
        Hold hold;
        long long shown;
    };
    const Row rows[] = {
        {"written before the record", std::nullopt, Hold::None, 13},
        {"reports made", FixtureJob::ReportPhase{true, 0}, Hold::None, 13},
        {"killed during the reports", FixtureJob::ReportPhase{false, 0}, Hold::None, 2},
        // Its job passed: listed as passed, with its warning (EachArchiveListsWhatItsJobDid).
        {"a report not copied out", FixtureJob::ReportPhase{true, 2907}, Hold::None, 13},
        {"still written by its job", FixtureJob::ReportPhase{false, 0}, Hold::ThisProgram, 13},
        {"still written by another program", FixtureJob::ReportPhase{false, 0}, Hold::AnotherProgram, 13},
    };
    std::vector<std::shared_ptr<void>> reportHolds;
    std::vector<std::unique_ptr<ArchiveFolderLock>> folderHolds;
    for (const Row& row : rows) {
        FixtureJob job;
        job.uuid = UUIDFor(int(&row - rows));
        job.status = 13; // archived after a copy without error
        job.reportPhase = row.phase;
        job.tasks = FixturePlainTasks(1, 10);
        job.writeFiles = false;
        const BuiltArchive built = build(job);
        if (row.hold == Hold::ThisProgram) {
            reportHolds.emplace_back();
            ASSERT_EQ(fList.recordArchivePath(built.folder.c_str(), &reportHolds.back()), 0);
        } else {
            ASSERT_EQ(fList.recordArchivePath(built.folder.c_str()), 0);
        }
        if (row.hold == Hold::AnotherProgram) {
            folderHolds.push_back(std::make_unique<ArchiveFolderLock>());
            ASSERT_TRUE(folderHolds.back()->holdShared(built.folder));
        }
    }
    // The status each row shows, by the index of its case.
    const auto shown = [&] {
        std::map<size_t, long long> statuses;
        for (uint32_t index = 0; index < fList.getArchiveListCount(); ++index) {
            PacketOwner row(fList.getArchiveDataAt(index, nullptr));
            QvFrameRec* frame = row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr) : nullptr;
            long long status = -1;
            if (frame != nullptr && QvFrameGetCount(frame) == 6)
                QvStoredPayloadNumber(QvFrameGetPayloadForKey(frame, "kStatusCodeKey", nullptr), &status);
            if (frame != nullptr)
                statuses[std::stoul(std::string(frame->fKey).substr(24))] = status;
        }
        return statuses;
    };
    std::map<size_t, long long> statuses = shown();
    for (const Row& row : rows)
        EXPECT_EQ(statuses[size_t(&row - rows)], row.shown) << row.name;
    // Once its job is done with the reports, the record speaks.
    reportHolds.clear();
    folderHolds.clear();
    statuses = shown();
    for (const Row& row : rows)
        EXPECT_EQ(statuses[size_t(&row - rows)], row.hold == Hold::None ? row.shown : 2) << row.name;
}

TEST_F(ArchiveListTest, CompareOrdersByEndDateAndAnswersEqualWhenItCannotTell)
{
    const BuiltArchive older = addArchive(0);
    const BuiltArchive newer = addArchive(1);
    FixtureJob same;
    same.uuid = UUIDFor(9);
    same.endDate += 60.0; // the same end date as archive 1
    const BuiltArchive twin = build(same);
    FixtureJob undated;
    undated.uuid = UUIDFor(8);
    undated.endDate = 0;
    const BuiltArchive noEnd = build(undated);

    QvError code = 0;
    JobArchive a(older.folder.c_str(), &code), b(newer.folder.c_str(), &code), c(twin.folder.c_str(), &code),
        d(noEnd.folder.c_str(), &code);
    EXPECT_EQ(JobArchive::Compare(&a, &b), -1);
    EXPECT_EQ(JobArchive::Compare(&b, &a), 1);
    EXPECT_EQ(JobArchive::Compare(&b, &c), 0);
    EXPECT_EQ(JobArchive::Compare(&a, &d), 0);
    EXPECT_EQ(b.jobUUID(), UUIDFor(1));
    EXPECT_EQ(b.jobID(), "Job 1");
}

TEST_F(ArchiveListTest, TrimKeepsTheNewestAndEveryArchiveMakingAReport)
{
    struct Case
    {
        int32_t stored;
        int archives;
        bool oldestWorking;
        size_t kept;
        size_t logLines;
    };
    for (const Case& test : {Case{30, 26, false, 25, 2}, Case{30, 25, false, 25, 2}, Case{3, 5, true, 4, 0},
                             Case{0, 3, true, 1, 0}, Case{0, 2, false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(test.stored) + " of " + std::to_string(test.archives));
        std::filesystem::remove_all(jobsFolder());
        ArchiveList& list = fList;
        while (list.getArchiveListCount() > 0)
            list.deleteAllArchives();
        for (int index = 0; index < test.archives; ++index)
            addArchive(index);
        ASSERT_EQ(list.load(jobsFolder()), 0);
        const size_t logsBefore = fShell->loggedTexts().size();
        {
            std::optional<Working> working;
            if (test.oldestWorking)
                working.emplace(*this, UUIDFor(0));
            EXPECT_EQ(list.cleanUpArchiveHistory(test.stored), 0);
            EXPECT_EQ(list.getArchiveListCount(), test.kept);
            EXPECT_EQ(IsDirectory(jobsFolder() + "/" + UUIDFor(0)),
                      test.oldestWorking || test.kept == size_t(test.archives));
        }
        EXPECT_EQ(fShell->loggedTexts().size() - logsBefore, test.logLines);
        if (test.logLines == 2) {
            EXPECT_EQ(fShell->loggedTexts()[logsBefore],
                      "The max archive was set to 30, but it should be within 0 - 25");
        }
        // The newest archives survive, and the folders on disk are exactly the listed ones.
        std::set<std::string> onDisk;
        for (const auto& entry : std::filesystem::directory_iterator(jobsFolder()))
            onDisk.insert(entry.path().filename().string());
        const std::vector<std::string> listed = listedUUIDs();
        EXPECT_EQ(onDisk, std::set<std::string>(listed.begin(), listed.end()));
        if (test.kept > 0 && !test.oldestWorking) {
            EXPECT_EQ(listed.front(), UUIDFor(test.archives - 1));
        }
    }
}

TEST_F(ArchiveListTest, CheckArchiveCountTrimsToTheSettingsOnlyWhileTheArchiveWindowIsClosed)
{
    for (int index = 0; index < 3; ++index)
        addArchive(index);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    EXPECT_EQ(fList.checkArchiveCount(), kQvArchiveListNoSettings);

    SettingsHandler settings(applicationDataFolder());
    ASSERT_EQ(settings.checkSettings(), 0);
    QvSettingsRec record;
    record.maxArchive = 1;
    ASSERT_EQ(settings.writeSettingsRec(&record), 0);
    fShell->setCanCleanUpArchives(false);
    EXPECT_EQ(fList.checkArchiveCount(), 0);
    EXPECT_EQ(fList.getArchiveListCount(), 3u);
    fShell->setCanCleanUpArchives(true);
    EXPECT_EQ(fList.checkArchiveCount(), 0);
    EXPECT_EQ(listedUUIDs(), std::vector<std::string>{UUIDFor(2)});
}

// A quit (or the archive window opening) during the trim: it stops between two archives, the oldest
// gone first; every archive is whole on disk and listed, or gone. What a removal cut short by a
// kill leaves under its hidden name goes at the next start, and the archives beside it stay.
TEST_F(ArchiveListTest, ATrimStopsBetweenTwoArchivesAndRemovesEachWholeOrNotAtAll)
{
    constexpr int kArchives = 10;
    for (int index = 0; index < kArchives; ++index)
        addArchive(index);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    // Asked before each removal after the first: three removed, then the answer turns.
    fShell->setCanCleanUpArchivesFor(2);
    EXPECT_EQ(fList.cleanUpArchiveHistory(2), 0);
    fShell->setCanCleanUpArchives(true);
    std::vector<std::string> expected;
    for (int index = kArchives - 1; index >= 3; --index)
        expected.push_back(UUIDFor(index));
    EXPECT_EQ(listedUUIDs(), expected);
    EXPECT_EQ(loggedCount("Trimming the archive history stopped with 5 archives above the maximum"), 1u);
    std::set<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(jobsFolder())) {
        const std::string name = entry.path().filename().string();
        onDisk.insert(name);
        QvError code = 0;
        EXPECT_TRUE(JobArchive::isArchiveDataValidAtPath(entry.path().c_str(), &code) && code == 0) << name;
    }
    EXPECT_EQ(onDisk, std::set<std::string>(expected.begin(), expected.end()));

    // A removal cut short: the folder renamed away and half removed.
    const std::string cut = jobsFolder() + "/." + UUIDFor(3) + ".removing";
    ASSERT_EQ(::rename((jobsFolder() + "/" + UUIDFor(3)).c_str(), cut.c_str()), 0);
    ASSERT_EQ(::unlink((cut + "/Job.plist").c_str()), 0);
    ArchiveList next;
    ASSERT_EQ(next.load(jobsFolder()), 0);
    EXPECT_FALSE(PathExists(cut));
    EXPECT_EQ(loggedCount("Removed the archive folder '" + cut + "' (the rest of a removal that was cut short)"), 1u);
    EXPECT_EQ(next.getArchiveListCount(), uint32_t(expected.size() - 1));
}

// Two programs trimming one data folder: an archive the other one removed first counts as removed,
// and one it is using (its job, or a report being made, holds the folder) stays on disk for the next
// trim; neither is a failure.
// Holds a folder shared from a child process, as another program's job holds its archive.
class HeldByAnotherProcess
{
public:
    explicit HeldByAnotherProcess(const std::string& folder)
    {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        fChild = ::fork();
        if (fChild == 0) {
            ::close(done[1]);
            const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char held = descriptor >= 0 && ::flock(descriptor, LOCK_SH) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            char ignored;
            (void)!::read(done[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        fDone = done[1];
        char held = 0;
        fHeld = fChild > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~HeldByAnotherProcess() { release(); }
    bool held() const { return fHeld; }
    void release()
    {
        if (fChild <= 0)
            return;
        ::close(fDone);
        ::waitpid(fChild, nullptr, 0);
        fChild = -1;
    }

private:
    pid_t fChild = -1;
    int fDone = -1;
    bool fHeld = false;
};

TEST_F(ArchiveListTest, ATrimLeavesWhatAnotherProgramRemovedOrUses)
{
    for (int index = 0; index < 5; ++index)
        addArchive(index);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    std::filesystem::remove_all(jobsFolder() + "/" + UUIDFor(0));
    std::optional<HeldByAnotherProcess> otherProgram(std::in_place, jobsFolder() + "/" + UUIDFor(1));
    ASSERT_TRUE(otherProgram->held());

    EXPECT_EQ(fList.cleanUpArchiveHistory(2), 0);
    EXPECT_EQ(listedUUIDs(), (std::vector<std::string>{UUIDFor(4), UUIDFor(3)}));
    EXPECT_TRUE(IsDirectory(jobsFolder() + "/" + UUIDFor(1)));
    EXPECT_FALSE(PathExists(jobsFolder() + "/" + UUIDFor(2)));
    EXPECT_EQ(loggedCount("'" + jobsFolder() + "/" + UUIDFor(0) + "' was removed already"), 1u);
    EXPECT_EQ(loggedCount("'" + jobsFolder() + "/" + UUIDFor(1) + "' is not removed: another Mavrel"), 1u);
    // Asked by the user, the archive in use is refused in words.
    otherProgram.reset();
    ArchiveList again;
    ASSERT_EQ(again.load(jobsFolder()), 0);
    otherProgram.emplace(jobsFolder() + "/" + UUIDFor(1));
    ASSERT_TRUE(otherProgram->held());
    EXPECT_EQ(again.deleteJobArchiveWith(UUIDFor(1).c_str()), kQvArchiveInUse);
    EXPECT_TRUE(IsDirectory(jobsFolder() + "/" + UUIDFor(1)));
}

TEST_F(ArchiveListTest, DeletionRefusesAnArchiveMakingAReport)
{
    for (int index = 0; index < 3; ++index)
        addArchive(index);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    {
        Working working(*this, UUIDFor(1));
        EXPECT_EQ(fList.deleteJobArchiveWith(UUIDFor(1).c_str()), kQvArchiveInUse);
        EXPECT_TRUE(IsDirectory(jobsFolder() + "/" + UUIDFor(1)));
        // The row shows the archive at work.
        PacketOwner row(fList.getArchiveDataAt(1, nullptr));
        QvPayloadRec* activity = QvFrameGetPayloadForKey(QvPacketGetFrameAtIndex(row.get(), 0, nullptr),
                                                         "kJobArchiveReportingActivityPayloadKey", nullptr);
        ASSERT_NE(activity, nullptr);
        EXPECT_EQ(*static_cast<uint8_t*>(QvPayloadGetData(activity, nullptr)), 1);

        EXPECT_EQ(fList.deleteAllArchives(), kQvArchiveInUse);
        EXPECT_EQ(listedUUIDs(), std::vector<std::string>{UUIDFor(1)});
        EXPECT_FALSE(PathExists(jobsFolder() + "/" + UUIDFor(0)));
    }
    EXPECT_EQ(fList.deleteJobArchiveWith("NONE"), kQvArchiveNoFolder);
    std::filesystem::remove_all(jobsFolder() + "/" + UUIDFor(1));
    EXPECT_EQ(fList.deleteJobArchiveWith(UUIDFor(1).c_str()), kQvArchiveListFolderGone);

    addArchive(4);
    ASSERT_EQ(fList.recordArchivePath((jobsFolder() + "/" + UUIDFor(4)).c_str()), 0);
    EXPECT_EQ(fList.deleteJobArchiveWith(UUIDFor(4).c_str()), 0);
    EXPECT_FALSE(PathExists(jobsFolder() + "/" + UUIDFor(4)));
}

TEST_F(ArchiveListTest, ARowReadsItsJobRecordAgainOnlyWhenTheFileChanged)
{
    const BuiltArchive unchanged = addArchive(1);
    const BuiltArchive changed = addArchive(0);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    auto jobIDAt = [this](uint32_t index, QvError* code) {
        PacketOwner row(fList.getArchiveDataAt(index, code));
        QvFrameRec* frame = row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr) : nullptr;
        QvPayloadRec* payload = frame != nullptr ? QvFrameGetPayloadForKey(frame, "kJobIDKey", nullptr) : nullptr;
        return payload != nullptr ? stringFromPayload(payload, nullptr) : std::string();
    };
    QvError code = -1;
    ASSERT_EQ(jobIDAt(0, &code), "Job 1");
    ASSERT_EQ(jobIDAt(1, &code), "Job 0");
    // Both records become bytes of the same size that are no property list, written in place; one
    // keeps its modification time, the other's moves on.
    for (const BuiltArchive* archive : {&unchanged, &changed}) {
        const std::string record = archive->folder + "/Job.plist";
        struct stat before = {};
        ASSERT_EQ(::stat(record.c_str(), &before), 0);
        WriteFile(record, std::string(static_cast<size_t>(before.st_size), ' '));
        timespec times[2] = {before.st_atim, before.st_mtim};
        if (archive == &changed)
            times[1].tv_sec += 1;
        ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), times, 0), 0);
    }
    EXPECT_EQ(jobIDAt(0, &code), "Job 1") << "a record whose file did not change is not read again";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(jobIDAt(1, &code), "");
    EXPECT_NE(code, 0) << "a changed record is read again";
}

class ChosenFolderReportTest : public ArchiveListTest
{
protected:
    void SetUp() override
    {
        fTemplates = std::make_unique<TemplateHandler>(applicationDataFolder());
        ASSERT_EQ(fTemplates->error(), 0);
    }
    // A number of the archive's row; -1 without a row.
    long long rowNumberFor(const std::string& uuid, const char* key) const
    {
        long long number = -1;
        for (uint32_t index = 0; index < fList.getArchiveListCount(); ++index) {
            PacketOwner row(fList.getArchiveDataAt(index, nullptr));
            QvFrameRec* frame = row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr) : nullptr;
            if (frame != nullptr && uuid == frame->fKey)
                QvStoredPayloadNumber(QvFrameGetPayloadForKey(frame, key, nullptr), &number);
        }
        return number;
    }
    // The status the archive's row shows.
    long long statusShownFor(const std::string& uuid) const { return rowNumberFor(uuid, "kStatusCodeKey"); }
    std::unique_ptr<TemplateHandler> fTemplates;
};

TEST_F(ChosenFolderReportTest, ReportGoesIntoAFreshReportsFolderAndNeedsMoreThanTwoGiB)
{
    addArchive(0);
    addArchive(1, kQvReportFormatNone);
    ASSERT_EQ(fList.load(jobsFolder()), 0);
    const std::string chosen = filesRoot() + "/Chosen";
    std::filesystem::create_directories(chosen);

    // Exactly 2 GiB free is not enough: one alert, nothing written.
    fEnvironment->setAvailableBytes(Reporter::requiredSpaceForReports());
    EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(0).c_str(), chosen.c_str()), kQvReportNotEnoughSpace);
    const std::vector<RecordedShellCall> alerts = fShell->callsTo("Alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].alertType, 29);
    EXPECT_EQ(alerts[0].code, kQvReportNotEnoughSpace);
    EXPECT_NE(alerts[0].text.find("2.00 GB"), std::string::npos) << alerts[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(chosen));

    fEnvironment->setAvailableBytes(Reporter::requiredSpaceForReports() + 1);
    EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(0).c_str(), chosen.c_str()), 0);
    EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(0).c_str(), chosen.c_str()), 0);
    EXPECT_TRUE(IsFile((chosen + "/Job 0_Reports/Job 0.txt").c_str()));
    EXPECT_TRUE(IsFile((chosen + "/Job 0_Reports_1/Job 0.txt").c_str()));
    EXPECT_EQ(loggedCount("Generating report for job: Job 0"), 2u);
    EXPECT_EQ(loggedCount("Successfully created report from job archive: Job 0"), 2u);
    {
        // Held by this program's own job (its clean-up after the reports): made all the same; only
        // another program's hold refuses (the driver's end-to-end tests).
        ArchiveFolderLock ownJob;
        ASSERT_TRUE(ownJob.holdShared(jobsFolder() + "/" + UUIDFor(0)));
        EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(0).c_str(), chosen.c_str()), 0);
        EXPECT_TRUE(IsFile((chosen + "/Job 0_Reports_2/Job 0.txt").c_str()));
    }

    // Format 0: no report and no error; an unknown job: 2104; a missing folder: its volume's code.
    EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(1).c_str(), chosen.c_str()), 0);
    EXPECT_FALSE(PathExists(chosen + "/Job 1_Reports"));
    EXPECT_EQ(fList.createReportForArchivedJobWith("NONE", chosen.c_str()), kQvArchiveNoFolder);
    fTemplates.reset();
    EXPECT_EQ(fList.createReportForArchivedJobWith(UUIDFor(0).c_str(), chosen.c_str()), kQvArchiveNoTemplateHandler);
    EXPECT_EQ(fShell->callsTo("Alert").size(), 1u);
}

// Make Reports Again for an archive whose drives lack some of their proof (its job was killed or
// cancelled while it wrote its reports, or a report, list or MHL was not made or copied out): every
// report the job was to write goes into the chosen folder's reports folder, the checksum list and
// MHL of each destination in a subfolder named after its offload folder, byte for byte what the job
// writes to that drive; the record then says the reports were made, and the row shows the stored
// status. An archive with its proof, or one whose job still writes it, gets its report only.
TEST_F(ChosenFolderReportTest, AnArchiveWhoseDrivesLackTheirProofHasEveryReportMadeAgain)
{
    struct Row
    {
        const char* name;
        std::optional<FixtureJob::ReportPhase> phase;
        bool heldByItsJob;
        bool everyReport; // made again: the lists too, and the row shows the stored status after
        long long shownBefore;
    };
    const Row rows[] = {
        {"killed during the reports", FixtureJob::ReportPhase{false, 0}, false, true, 2},
        // Passed: its row says so, with the warning (EachArchiveListsWhatItsJobDid).
        {"a report not copied out", FixtureJob::ReportPhase{true, 2907}, false, true, 13},
        {"reports made", FixtureJob::ReportPhase{true, 0}, false, false, 13},
        {"written before the record", std::nullopt, false, false, 13},
        {"still written by its job", FixtureJob::ReportPhase{false, 0}, true, false, 13},
    };
    const std::string chosen = filesRoot() + "/Chosen";
    std::filesystem::create_directories(chosen);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int index = int(&row - rows);
        FixtureJob job;
        job.uuid = UUIDFor(index);
        job.jobID = "Job " + std::to_string(index);
        job.status = 13;
        job.reportPhase = row.phase;
        job.templateRec.checksumType = 1; // MD5
        job.templateRec.reportFormat = kQvReportFormatTXT;
        job.templateRec.checksumStorageOption = 2; // on the drives, in their "ChecksumFiles"
        job.templateRec.generateMHLReport = true;
        // Two offload folders of one name, on two drives.
        const std::string drives = "Drives " + std::to_string(index);
        job.destinations = {drives + "/A/DAY1", drives + "/B/DAY1"};
        job.tasks = FixturePlainTasks(3, 1000);
        job.tasks[1].relativePath = "sub/clip & <one>.mov";
        const BuiltArchive built = build(job);
        std::shared_ptr<void> reportHold;
        ASSERT_EQ(fList.recordArchivePath(built.folder.c_str(), row.heldByItsJob ? &reportHold : nullptr), 0);
        const auto shownStatus = [&] { return statusShownFor(job.uuid); };
        EXPECT_EQ(shownStatus(), row.shownBefore);

        EXPECT_EQ(fList.createReportForArchivedJobWith(job.uuid.c_str(), chosen.c_str()), 0);
        const std::string reports = chosen + "/" + job.jobID + "_Reports";
        const std::string listed = *RunShell("cd " + Quoted(reports) + " && find . -type f | sort | tr '\\n' ' '");
        if (!row.everyReport) {
            EXPECT_EQ(listed, "./" + job.jobID + ".txt ");
            EXPECT_EQ(shownStatus(), 13);
            continue;
        }
        const std::string mhl = job.jobID + ".mhl";
        EXPECT_EQ(listed, "./DAY1/" + mhl + " ./DAY1/md5ChecksumFile.md5 ./DAY1_1/" + mhl +
                              " ./DAY1_1/md5ChecksumFile.md5 ./" + job.jobID + ".txt ");
        EXPECT_EQ(shownStatus(), 13) << "the record does not say the reports were made";

        // What the job writes to each drive, made now from the same archive: the same bytes.
        JobArchive archive(built.folder.c_str(), nullptr);
        for (const QvReportFormat format : {kQvReportFormatChecksumList, kQvReportFormatMHL})
            ASSERT_EQ(archive.generateReport(format, built.destinationFolders), 0);
        for (size_t d = 0; d < 2; ++d) {
            SCOPED_TRACE(built.destinationFolders[d]);
            const std::string remade = reports + (d == 0 ? "/DAY1" : "/DAY1_1");
            const std::string list = ReadFile(remade + "/md5ChecksumFile.md5");
            EXPECT_EQ(list, ReadFile(built.destinationFolders[d] + "/ChecksumFiles/md5ChecksumFile.md5"));
            EXPECT_EQ(ReadFile(remade + "/" + mhl), ReadFile(built.destinationFolders[d] + "/" + mhl));
            EXPECT_NE(list.find(built.destinationFolders[d] + "/sub/clip & <one>.mov\n"), std::string::npos) << list;
            EXPECT_EQ(RunShell("md5sum -c --strict " + Quoted(remade + "/md5ChecksumFile.md5") + " | grep -c ': OK$'"),
                      "3");
        }
        // Made again once more: the record now has its proof, so only the report.
        EXPECT_EQ(fList.createReportForArchivedJobWith(job.uuid.c_str(), chosen.c_str()), 0);
        EXPECT_EQ(*RunShell("cd " + Quoted(reports + "_1") + " && find . -type f"), "./" + job.jobID + ".txt");
    }

    // A job killed during its reports whose template had the MHL on, one drive, one file.
    const auto killedWithMHL = [&](int index, QvReportFormat format) {
        FixtureJob job;
        job.uuid = UUIDFor(index);
        job.jobID = "Job " + std::to_string(index);
        job.reportPhase = FixtureJob::ReportPhase{false, 0};
        job.templateRec.reportFormat = format;
        job.templateRec.generateMHLReport = true;
        job.destinations = {"Drives " + std::to_string(index) + "/A"};
        job.tasks = FixturePlainTasks(1, 10);
        EXPECT_EQ(fList.recordArchivePath(build(job).folder.c_str()), 0);
        return job;
    };
    // A job without a report of its own whose MHL is missing: its row offers the MHL to make again
    // (the window offers Make Reports Again by the row's format), and only the MHL is made.
    {
        const FixtureJob job = killedWithMHL(8, kQvReportFormatNone);
        EXPECT_EQ(rowNumberFor(job.uuid, "kReportFormatKey"), kQvReportFormatChecksumList);
        EXPECT_EQ(fList.createReportForArchivedJobWith(job.uuid.c_str(), chosen.c_str()), 0);
        EXPECT_EQ(*RunShell("cd " + Quoted(chosen + "/Job 8_Reports") + " && find . -type f"), "./A/Job 8.mhl");
        EXPECT_EQ(rowNumberFor(job.uuid, "kReportFormatKey"), kQvReportFormatNone);
        EXPECT_EQ(statusShownFor(job.uuid), 1);
    }

    // A list that cannot be made leaves the record as it was: the row still shows the proof missing.
    const FixtureJob job = killedWithMHL(9, kQvReportFormatTXT);
    fEnvironment->setHostFacts({}, kQvMHLNoHostName);
    EXPECT_EQ(fList.createReportForArchivedJobWith(job.uuid.c_str(), chosen.c_str()), kQvMHLNoHostName);
    EXPECT_EQ(statusShownFor(job.uuid), 2);
    EXPECT_EQ(loggedCount("An error occurred while generating report from job archive: Job 9"), 1u);
}

// Each archive lists what its job did: a job that passed with a warning (a drive that filled or
// turned read-only after its copies, so a report or list did not reach it) keeps its stored status,
// a passed one's, and its row carries the words its job's row gave, or general ones for a record of
// an earlier build that kept none; so does a passed job whose copies on a drive were read back from
// the computer's memory, with the words Job.plist keeps for that drive; a job killed during its
// reports or one that failed lists as failed (2), whatever its reports. Make Reports Again on the
// warned one changes only the report phase's record: the stored
// status stays, and the warning goes.
TEST_F(ChosenFolderReportTest, EachArchiveListsWhatItsJobDid)
{
    const std::string words = "Passed, but B did not receive its TXT report: No space left on device (/B). Make "
                              "Reports Again can write them.";
    const std::string general = QvLocalizedPrompt("kArchivePassedWithoutProof", {});
    const std::string memory = QvMemoryReadBackSentence("B", "/dev/sdb1", EACCES);
    struct Row
    {
        const char* name;
        int32_t stored;
        std::optional<FixtureJob::ReportPhase> phase;
        long long shown;
        std::string warning;                    // the row status payload's description
        std::vector<std::string> readBack = {}; // per destination: its copies read back from memory
    };
    const Row rows[] = {
        {"passed", 13, FixtureJob::ReportPhase{true, 0}, 13, ""},
        {"passed, a drive filled after its copies", 13, FixtureJob::ReportPhase{true, 2907, words}, 13, words},
        {"passed with a warning, by a build that kept no words", 13, FixtureJob::ReportPhase{true, 2907}, 13, general},
        {"an older build's finished job", 1, std::nullopt, 1, ""},
        {"killed during the reports", 13, FixtureJob::ReportPhase{false, 0}, 2, ""},
        {"failed", 14, FixtureJob::ReportPhase{true, 0}, 2, ""},
        {"failed, and a report not copied out", 14, FixtureJob::ReportPhase{true, 2907}, 2, ""},
        {"passed, B's copies read back from memory", 13, FixtureJob::ReportPhase{true, 0}, 13, memory, {"", memory}},
        {"passed, B filled and its copies read back from memory",
         13,
         FixtureJob::ReportPhase{true, 2907, words},
         13,
         words + "\n" + memory,
         {"", memory}},
        {"failed, B's copies read back from memory", 14, FixtureJob::ReportPhase{true, 0}, 2, "", {"", memory}},
    };
    const auto warningFor = [&](const std::string& uuid) {
        std::string description = "(no row)";
        for (uint32_t index = 0; index < fList.getArchiveListCount(); ++index) {
            PacketOwner row(fList.getArchiveDataAt(index, nullptr));
            QvFrameRec* frame = row ? QvPacketGetFrameAtIndex(row.get(), 0, nullptr) : nullptr;
            if (frame != nullptr && uuid == frame->fKey)
                description = QvFrameGetPayloadForKey(frame, "kStatusCodeKey", nullptr)->fDescription;
        }
        return description;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FixtureJob job;
        job.uuid = UUIDFor(int(&row - rows));
        job.jobID = row.name;
        job.status = row.stored;
        job.reportPhase = row.phase;
        job.readBackNotes = row.readBack;
        job.templateRec.reportFormat = kQvReportFormatTXT;
        job.destinations = {"Drives/A", "Drives/B"};
        job.tasks = FixturePlainTasks(1, 10);
        ASSERT_EQ(fList.recordArchivePath(build(job).folder.c_str()), 0);
        EXPECT_EQ(statusShownFor(job.uuid), row.shown);
        EXPECT_EQ(warningFor(job.uuid), row.warning);
    }

    const std::string warned = UUIDFor(1);
    const std::string chosen = filesRoot() + "/Chosen";
    std::filesystem::create_directories(chosen);
    ASSERT_EQ(fList.createReportForArchivedJobWith(warned.c_str(), chosen.c_str()), 0);
    EXPECT_EQ(statusShownFor(warned), 13);
    EXPECT_EQ(warningFor(warned), "") << "its proof made, the warning is gone";
    QvError code = 0;
    const QvPlistValue record = PlistHandler().getInfo((jobsFolder() + "/" + warned + "/Job.plist").c_str(), &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(QvPacketDictionaryGetPayloadCFData(record, "kStatusCodeFrameType", "kStatusCodeKey", &code).int64(), 13)
        << "the stored status stays";
}

} // namespace
} // namespace mavrel::test
