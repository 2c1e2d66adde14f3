// The job archive list and its row pop-over in the running program, over archives built before the
// start (and one made by a real job): rows show what the archive stores (dates checked with GNU
// date), the list holds still while a row's pop-over is open and trims nothing while shown, reports
// are made again into a chosen folder (pdftotext reads them), archives are deleted after their
// questions, and an archive making a report is kept.

#include "SidebarPagesRig.h"

#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/jobs/JobCenter.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/ForwardingRequests.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace mavrel::test;

namespace {

constexpr uint64_t kTwoGiB = uint64_t(2) << 30;

// A report environment whose free-space question waits until the test opens the gate: the
// archive counts as making a report from the moment it is asked.
class GatedReportEnvironment : public FixedReportEnvironment
{
public:
    uint64_t availableBytes(const std::string& path, QvError* error) override
    {
        {
            std::unique_lock lock(fGateMutex);
            fAsked = true;
            fChanged.notify_all();
            fChanged.wait_for(lock, std::chrono::seconds(60), [this] { return fOpen; });
        }
        return FixedReportEnvironment::availableBytes(path, error);
    }
    bool asked()
    {
        std::lock_guard lock(fGateMutex);
        return fAsked;
    }
    void open()
    {
        std::lock_guard lock(fGateMutex);
        fOpen = true;
        fChanged.notify_all();
    }

private:
    std::mutex fGateMutex;
    std::condition_variable fChanged;
    bool fAsked = false;
    bool fOpen = false;
};

// The bridge with the second archive entry one payload short (which the archive list never hands out).
class FivePayloads : public ForwardingRequests
{
public:
    using ForwardingRequests::ForwardingRequests;
    QvPlistValue getArchiveDataAt(uint32_t index, QvError* error) override
    {
        QvPlistValue entry = ForwardingRequests::getArchiveDataAt(index, error).deepCopy();
        if (index == 1 && entry.isDictionary() && !entry.dictionary()->empty())
            entry.dictionary()->begin()->second.array()->remove(5);
        return entry;
    }
};

FixtureJob Archive(const std::string& jobID, int number, int32_t status, int32_t reportFormat = 1)
{
    FixtureJob job;
    job.jobID = jobID;
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "5A1E0C4D-0000-4000-8000-%012d", number);
    job.uuid = uuid;
    job.status = status;
    job.error = status == 1 ? 0 : 281;
    job.templateRec.reportFormat = reportFormat;
    // A day apart, the first newest.
    job.endDate = 1767229272 - 86400.0 * number;
    job.startDate = job.endDate - 3600;
    job.creationDate = job.startDate - 10;
    job.destinations = {"Destination " + std::to_string(number)};
    job.source = "Card " + std::to_string(number);
    job.tasks = FixturePlainTasks(1, 1000);
    job.seed = static_cast<uint64_t>(number);
    return job;
}

class ArchiveViews : public SidebarPagesRig
{
protected:
    // The archive page the sidebar's archive button opens.
    QvJobArchiveVC* openArchive()
    {
        sidebar().findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
        QvPopover* popover = archivePopover();
        return popover != nullptr && popover->isShown()
                   ? dynamic_cast<QvJobArchiveVC*>(popover->contentViewController())
                   : nullptr;
    }
    void closeArchive()
    {
        sidebar().findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
        // The closed pop-over and its page are deleted once the close has finished.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static ArchiveCell* cellAt(QvJobArchiveVC* page, int row)
    {
        return dynamic_cast<ArchiveCell*>(
            page->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->makeRowView(row));
    }
    static int rowCount(QvJobArchiveVC* page)
    {
        return page->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->numberOfRows();
    }
    // The row showing the job ID, or -1.
    static int rowOf(QvJobArchiveVC* page, const QString& jobID)
    {
        for (int row = 0; row < rowCount(page); ++row)
            if (ArchiveBox* box = cellAt(page, row)->box();
                box != nullptr && box->findChild<QLabel*>(QStringLiteral("fJobID"))->text() == jobID)
                return row;
        return -1;
    }
    // Clicks the row; the archive pop-over's content when it opened.
    enum class RowState
    {
        kIdle, // waits for the row's report to end first, as a user does (its buttons are off meanwhile)
        kAsItIs,
    };
    static ArchivePopOverVC* openRow(QvJobArchiveVC* page, int row, RowState state = RowState::kIdle)
    {
        // Placed, as rows are by the time a user clicks.
        page->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->layoutRows();
        ArchiveCell* cell = cellAt(page, row);
        if (cell == nullptr)
            return nullptr;
        // The notice of a made report comes before the row hears that the report ended.
        if (state == RowState::kIdle &&
            !waitFor([cell] { return cell->box() == nullptr || !cell->box()->isGeneratingAReport(); }))
            return nullptr;
        click(cell);
        return cell->popover() != nullptr && cell->popover()->isShown()
                   ? dynamic_cast<ArchivePopOverVC*>(cell->popover()->contentViewController())
                   : nullptr;
    }
    std::string archiveFolder(const FixtureJob& job) const { return jobsFolder() + "/" + job.uuid; }
    // Sets a text "Data" of the archive's Job.plist, through python3's plistlib.
    void setJobRecordText(const std::string& folder, const std::string& frame, const std::string& key,
                          const std::string& text)
    {
        const std::string script = fWork / "set-job-record.py";
        WriteFile(script, "import plistlib, sys\n"
                          "path, frame, key, text = sys.argv[1:5]\n"
                          "with open(path, 'rb') as f:\n"
                          "    job = plistlib.load(f)\n"
                          "for payload in job[frame]:\n"
                          "    if payload['Key'] == key:\n"
                          "        payload['Data'] = text\n"
                          "with open(path, 'wb') as f:\n"
                          "    plistlib.dump(job, f)\n");
        ASSERT_EQ(run("python3 '" + script + "' '" + folder + "/Job.plist' '" + frame + "' '" + key + "' '" + text +
                      "' && echo ok"),
                  "ok");
    }
    // The archives kept set to 1 through the settings page.
    void setMaximumOfOne()
    {
        sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
        auto* settings = dynamic_cast<SettingsVC*>(settingsPopover()->contentViewController());
        ASSERT_NE(settings, nullptr);
        InfoItem* maximum = row(FormStackOf(settings, "kFileTransfersFrameType"), "kMaxArchiveKey");
        ASSERT_NE(maximum, nullptr);
        maximum->findChild<QLineEdit*>(kInfoItemStepperInputID)->selectAll();
        QTest::keyClick(maximum->findChild<QLineEdit*>(kInfoItemStepperInputID), Qt::Key_Backspace);
        maximum->findChild<QLineEdit*>(kInfoItemStepperInputID)->insert("1");
        ASSERT_EQ(payloadData(readPlist(settingsFile()), "kFileTransfersFrameType", "kMaxArchiveKey").toInt(), 1);
        sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    }
    std::string archiveFolders() const { return run("find '" + jobsFolder() + "' -mindepth 1 -maxdepth 1 | wc -l"); }
    // The end date as Job.plist stores it, shown by GNU date in the list's format.
    std::string shownEndDate(const std::string& folder) const
    {
        const QString stored =
            payloadData(readPlist(folder + "/Job.plist"), "kJobTimeStampFrameType", "kJobEndDateKey").toString();
        return run("date -d '" + stored.toStdString() + "' '+%m/%d/%Y %H:%M'");
    }
    // Opens the gate of an environment and waits for the report it held.
    struct HeldReport
    {
        std::shared_ptr<GatedReportEnvironment> environment = std::make_shared<GatedReportEnvironment>();
        std::unique_ptr<ScopedReportEnvironment> installed;
        std::thread report;
        QvError result = -1;
        void release()
        {
            environment->open();
            if (report.joinable())
                report.join();
        }
        ~HeldReport() { release(); }
    };
    void holdReport(HeldReport& held, const FixtureJob& job)
    {
        held.installed = std::make_unique<ScopedReportEnvironment>(held.environment);
        const std::string folder = fWork / ("held-" + job.uuid);
        std::filesystem::create_directories(folder);
        Interface* bridgePointer = &bridge();
        held.report = std::thread([&held, bridgePointer, uuid = job.uuid, folder] {
            held.result = bridgePointer->createReportForArchivedJobWith(uuid, folder);
        });
        ASSERT_TRUE(waitFor([&held] { return held.environment->asked(); }));
    }
};

class ArchiveRows : public ArchiveViews
{
protected:
    void SetUp() override
    {
        fArchivesBeforeStart = {Archive("Finished PDF", 1, 1), Archive("Errored", 2, 2),
                                Archive("Archive failed", 3, 14), Archive("Cancelled", 4, 15),
                                Archive("No report", 5, 1, 0)};
        ArchiveViews::SetUp();
    }
};

TEST_F(ArchiveRows, RowsShowTheStoredIDEndDateAndFinalStatus)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(QvJobArchiveVC::fLive());
    EXPECT_TRUE(delegate().isArchiveWindowOpen());
    EXPECT_EQ(page->pageTitle()->text(), "Job Archive");
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton"))->isEnabled());
    ASSERT_EQ(rowCount(page), 5);
    const char* statuses[] = {"Completed", "Failed", "Failed", "Failed", "Completed"};
    for (int row = 0; row < 5; ++row) {
        const FixtureJob& job = fArchivesBeforeStart[row];
        ArchiveBox* box = cellAt(page, row)->box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fJobID"))->text().toStdString(), job.jobID);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fDate"))->text().toStdString(),
                  shownEndDate(archiveFolder(job)))
            << job.jobID;
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(),
                  QStringLiteral("Final Status: ") + statuses[row])
            << job.jobID;
        EXPECT_EQ(box->archiveUUID(), job.uuid);
        EXPECT_FALSE(box->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisible());
        EXPECT_EQ(cellAt(page, row)->property("archiveUUID").toString().toStdString(), job.uuid);
    }
    EXPECT_FALSE(cellAt(page, 4)->findChild<QFrame*>(QStringLiteral("fHorizontalLineDivider"))->isVisible())
        << "the last row has no line";

    // A job that made no report offers none; its archive can still be deleted.
    ArchivePopOverVC* noReport = openRow(page, 4);
    ASSERT_NE(noReport, nullptr);
    EXPECT_TRUE(ArchivePopOverVC::isLive());
    EXPECT_EQ(noReport->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->text(),
              "No Report for This Job");
    EXPECT_FALSE(noReport->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->isEnabled());
    EXPECT_TRUE(noReport->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton"))->isEnabled());
    click(cellAt(page, 4));
    EXPECT_FALSE(ArchivePopOverVC::isLive());

    closeArchive();
    EXPECT_FALSE(QvJobArchiveVC::fLive());
    EXPECT_FALSE(delegate().isArchiveWindowOpen());
}

TEST_F(ArchiveRows, AnEntryOnePayloadShortIsAnEmptyRowAndTheOthersStay)
{
    FivePayloads malformed(bridge());
    delegate().setRequests(&malformed);
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowCount(page), 5);
    EXPECT_TRUE(cellAt(page, 1)->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text().isEmpty());
    EXPECT_TRUE(cellAt(page, 1)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text().isEmpty());
    for (int row : {0, 2, 3, 4})
        EXPECT_EQ(cellAt(page, row)->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text().toStdString(),
                  fArchivesBeforeStart[row].jobID);
    closeArchive();
    delegate().setRequests(nullptr);
}

TEST_F(ArchiveRows, AnOpenRowHoldsTheListWhichFollowsWithinATickOfItsClose)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(openRow(page, 0), nullptr);
    const FixtureJob added = Archive("Added", 9, 1);
    BuildArchive(added, jobsFolder(), fWork.path());
    ASSERT_EQ(JobCenter::shared()->recordArchivePath(archiveFolder(added).c_str()), 0);
    int ticks = 0;
    QObject::connect(page->findChild<QTimer*>(QStringLiteral("fUpdateTimer")), &QTimer::timeout, page,
                     [&ticks] { ++ticks; });
    ASSERT_TRUE(waitFor([&] { return ticks >= 2; }));
    EXPECT_EQ(rowCount(page), 5) << "no reload while a row's pop-over is open";

    ArchiveCell* shown = cellAt(page, 0);
    click(shown);
    ASSERT_FALSE(ArchivePopOverVC::isLive());
    const int closedAt = ticks;
    ASSERT_TRUE(waitFor([&] { return rowCount(page) == 6; }));
    EXPECT_LE(ticks, closedAt + 1);
    // The rows of the archives listed before are the same widgets; the added archive (the oldest)
    // comes last.
    EXPECT_EQ(cellAt(page, 0), shown);
    EXPECT_EQ(cellAt(page, 5)->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), "Added");
}

TEST_F(ArchiveRows, OpeningTwentyTimesLeavesOnePageAndOneRunningTimer)
{
    for (int opening = 0; opening < 20; ++opening) {
        ASSERT_NE(openArchive(), nullptr) << opening;
        closeArchive();
    }
    QvJobArchiveVC* shown = openArchive();
    ASSERT_NE(shown, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int pages = 0;
    int runningTimers = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* page = dynamic_cast<QvJobArchiveVC*>(widget)) {
            ++pages;
            for (QTimer* timer : page->findChildren<QTimer*>())
                runningTimers += timer->isActive() ? 1 : 0;
        }
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(runningTimers, 1);
    EXPECT_TRUE(shown->findChild<QTimer*>(QStringLiteral("fUpdateTimer"))->isActive());
}

TEST_F(ArchiveRows, TheHistoryIsTrimmedOnlyOnceTheListCloses)
{
    setMaximumOfOne();
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(JobCenter::shared()->checkArchiveCount(), 0);
    EXPECT_EQ(archiveFolders(), "5") << "nothing trimmed while the list is shown";
    closeArchive();
    EXPECT_TRUE(waitFor([this] { return archiveFolders() == "1"; }));
    EXPECT_TRUE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[0]))) << "the newest stays";
}

// The program's services with the trim held at its second question (after its first removal)
// until the program quits; then the question is answered by the program, and the program's own
// services are back in place for its end.
class TrimHeldUntilQuit : public QvShellServices
{
public:
    explicit TrimHeldUntilQuit(std::shared_ptr<QvShellServices> program) : fProgram(std::move(program)) {}
    bool asked() const { return fAsked.load(); }

    bool canCleanUpArchives() override
    {
        if (fQuestions.fetch_add(1) != 1)
            return fProgram->canCleanUpArchives();
        fAsked.store(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (fProgram->canCleanUpArchives() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QvShellServicesInstall(fProgram);
        return fProgram->canCleanUpArchives();
    }
    void log(const std::string& text) override { fProgram->log(text); }
    void alert(QvAlertType type, const std::string& prompt, QvError code) override
    {
        fProgram->alert(type, prompt, code);
    }
    bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) override
    {
        return fProgram->askPermissionForType(type, prompt, error);
    }
    QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts, QvError* error) override
    {
        return fProgram->warnDuplicatesForJobWithUUID(uuid, conflicts, error);
    }
    QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) override
    {
        return fProgram->notifyJobFinishedWith(status, jobID, uuid);
    }
    void updateLogWindow(const std::string& text) override { fProgram->updateLogWindow(text); }
    std::string applicationDataFolder(QvError* error) override { return fProgram->applicationDataFolder(error); }
    std::string archiveFolder(QvError* error) override { return fProgram->archiveFolder(error); }
    std::optional<QvSystemInfoRec> systemInfo() override { return fProgram->systemInfo(); }
    bool isAnOnGoingJobDisplaying() override { return fProgram->isAnOnGoingJobDisplaying(); }
    void removePathFromFileSystemStacks(const std::string& path) override
    {
        fProgram->removePathFromFileSystemStacks(path);
    }
    bool isPathBeingUsedInTemplate(const std::string& path) override
    {
        return fProgram->isPathBeingUsedInTemplate(path);
    }

private:
    std::shared_ptr<QvShellServices> fProgram;
    std::atomic<int> fQuestions{0};
    std::atomic<bool> fAsked{false};
};

// A quit while the history is trimmed: the trim stops between two archives, every thread returns
// (else the program would end with 70 here), and each archive is whole on disk, or gone.
TEST_F(ArchiveRows, AQuitDuringTheTrimStopsItBetweenTwoArchivesAndEndsCleanly)
{
    setMaximumOfOne();
    const std::shared_ptr<QvShellServices> program = QvShellServicesCurrent();
    auto held = std::make_shared<TrimHeldUntilQuit>(program);
    QvShellServicesInstall(held);
    // Whatever ends the test, the program's own services are back before it ends.
    const std::unique_ptr<void, std::function<void(void*)>> restore(reinterpret_cast<void*>(1), [&](void*) {
        if (QvShellServicesCurrent() == held)
            QvShellServicesInstall(program);
    });
    ASSERT_NE(openArchive(), nullptr);
    closeArchive();
    ASSERT_TRUE(waitFor([&] { return held->asked(); }));
    EXPECT_EQ(archiveFolders(), "4") << "the oldest removed before the question";

    fProgram->shutdown();
    const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    EXPECT_NE(log.find("Trimming the archive history stopped with 3 archives above the maximum"), std::string::npos)
        << log;
    EXPECT_EQ(archiveFolders(), "4");
    for (const auto& entry : std::filesystem::directory_iterator(jobsFolder())) {
        QvError code = 0;
        EXPECT_TRUE(JobArchive::isArchiveDataValidAtPath(entry.path().c_str(), &code) && code == 0) << entry.path();
    }
    EXPECT_FALSE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[4])));
}

class ArchiveActions : public ArchiveViews
{
protected:
    void SetUp() override
    {
        fArchivesBeforeStart = {Archive("Day 1", 1, 1), Archive("Day 2", 2, 1)};
        ArchiveViews::SetUp();
    }
};

TEST_F(ArchiveActions, AReportIsMadeAgainIntoTheChosenFolder)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ArchivePopOverVC* popover = openRow(page, 0);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->text(), "Make Reports Again");
    ASSERT_TRUE(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->isEnabled());
    const std::string folder = fWork / "Exports";
    std::filesystem::create_directories(folder);
    fPanel.queueAnswer({folder});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    EXPECT_FALSE(cellAt(page, 0)->popover()->isShown());
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 1; }));
    EXPECT_EQ(dialogTypes(), std::vector<int>{100});
    const std::string reports = folder + "/Day 1_Reports";
    const std::string pdf = run("find '" + reports + "' -name '*.pdf' | head -1");
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(run("pdftotext '" + pdf + "' - | grep -c 'Day 1'"), "0");

    // 2 GiB free is too little: the back end's alert 29, then the standard alert with 172.
    auto tight = std::make_shared<FixedReportEnvironment>();
    tight->setAvailableBytes(kTwoGiB);
    ScopedReportEnvironment installed(tight);
    const std::string small = fWork / "Small";
    std::filesystem::create_directories(small);
    popover = openRow(page, 1);
    ASSERT_NE(popover, nullptr);
    fPanel.queueAnswer({small});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 3; }));
    EXPECT_EQ(dialogTypes(), (std::vector<int>{100, 29, -1}));
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 172);
    EXPECT_EQ(run("find '" + small + "' -mindepth 1 | wc -l"), "0");

    // A place that cannot take a folder: the back end's code in the standard alert.
    tight->setAvailableBytes(uint64_t(1) << 40);
    WriteFile(fWork / "NotAFolder", "x");
    popover = openRow(page, 1);
    ASSERT_NE(popover, nullptr);
    fPanel.queueAnswer({fWork / "NotAFolder"});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 4; }));
    EXPECT_EQ(fPresenter.dialogs().back().request.fType, -1);
    EXPECT_NE(fPresenter.dialogs().back().request.fCode, 0);
    EXPECT_EQ(ReadFile(fWork / "NotAFolder"), "x");
}

// An archive whose job was killed while it wrote its reports: its row shows "Failed"; Make Reports
// Again from its pop-over makes the report and each drive's checksum list and MHL into the chosen
// folder (md5sum checks the drive's copies through the list), and the row then shows the job's own
// outcome.
class ArchiveProofActions : public ArchiveViews
{
protected:
    void SetUp() override
    {
        FixtureJob killed = Archive("Killed", 1, 1, kQvReportFormatTXT);
        killed.reportPhase = FixtureJob::ReportPhase{false, 0};
        killed.templateRec.checksumType = 1; // MD5
        killed.templateRec.checksumStorageOption = 1;
        killed.templateRec.generateMHLReport = true;
        fArchivesBeforeStart = {killed};
        ArchiveViews::SetUp();
    }
};

TEST_F(ArchiveProofActions, MakeReportsAgainGivesEachDriveItsListAndMHL)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(cellAt(page, 0)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(),
              "Final Status: Failed");
    ArchivePopOverVC* popover = openRow(page, 0);
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->isEnabled());
    const std::string folder = fWork / "Exports";
    std::filesystem::create_directories(folder);
    fPanel.queueAnswer({folder});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 1; }));
    EXPECT_EQ(dialogTypes(), std::vector<int>{100});
    const std::string reports = folder + "/Killed_Reports";
    EXPECT_EQ(run("cd '" + reports + "' && find . -type f | sort | tr '\\n' ' '"),
              "./Destination 1/Killed.mhl ./Destination 1/md5ChecksumFile.md5 ./Killed.txt ");
    EXPECT_EQ(run("md5sum -c --strict '" + reports + "/Destination 1/md5ChecksumFile.md5' | grep -c ': OK$'"), "1");
    EXPECT_TRUE(waitFor([&] {
        return cellAt(page, 0)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text() ==
               QStringLiteral("Final Status: Completed");
    }));
}

// A job that passed with a warning (a drive filled after its copies, so it lacks a report) is listed
// as passed with its warning, in the words its job's row gave, or in general words for an archive of
// an earlier build that kept none; never as failed. Its proof made again, it lists as completed.
class ArchiveWarnings : public ArchiveViews
{
protected:
    static constexpr const char* kWords = "Passed, but B did not receive its TXT report: No space left on device "
                                          "(/media/B/Day 1_Reports). Make Reports Again can write them.";
    void SetUp() override
    {
        FixtureJob filled = Archive("Filled", 1, 13, kQvReportFormatTXT);
        filled.reportPhase = FixtureJob::ReportPhase{true, 2907, kWords};
        FixtureJob older = Archive("Older", 2, 13, kQvReportFormatTXT);
        older.reportPhase = FixtureJob::ReportPhase{true, 2907};
        FixtureJob failed = Archive("Failed", 3, 14, kQvReportFormatTXT);
        failed.reportPhase = FixtureJob::ReportPhase{true, 2907};
        fArchivesBeforeStart = {filled, older, failed};
        ArchiveViews::SetUp();
    }
};

TEST_F(ArchiveWarnings, APassedJobWithAWarningIsListedSo)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowCount(page), 3);
    const auto status = [&](int row) {
        return cellAt(page, row)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"));
    };
    const QString general = QString::fromStdString(QvStringGetLocalizeNSString("kArchivePassedWithoutProof"));
    struct Case
    {
        int row;
        QString text;
        QString warning;
    };
    const Case cases[] = {
        {0, "Final Status: Passed, with a warning", kWords},
        {1, "Final Status: Passed, with a warning", general},
        {2, "Final Status: Failed", ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.row);
        EXPECT_EQ(status(entry.row)->text(), entry.text);
        EXPECT_EQ(status(entry.row)->accessibleDescription(), entry.warning);
        EXPECT_EQ(status(entry.row)->toolTip().contains(entry.warning), true);
    }
    EXPECT_TRUE(status(0)->toolTip().contains(QString::fromLatin1(kWords))) << status(0)->toolTip().toStdString();
    EXPECT_TRUE(cellAt(page, 0)->box()->toolTip().contains(QString::fromLatin1(kWords))) << "the row tells it on hover";
    EXPECT_TRUE(cellAt(page, 2)->box()->toolTip().isEmpty());
    SaveScreenshots(page, "sidebar", "ArchivePassedWithAWarning");

    // Its reports made again: completed, without the warning.
    ArchivePopOverVC* popover = openRow(page, 0);
    ASSERT_NE(popover, nullptr);
    const std::string folder = fWork / "Exports";
    std::filesystem::create_directories(folder);
    fPanel.queueAnswer({folder});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 1; }));
    EXPECT_TRUE(waitFor([&] { return status(0)->text() == QStringLiteral("Final Status: Completed"); }));
    EXPECT_TRUE(status(0)->accessibleDescription().isEmpty());
}

TEST_F(ArchiveActions, WhileAReportIsMadeTheRowRunsItsBarAndOffersNothing)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    HeldReport held;
    holdReport(held, fArchivesBeforeStart[0]);
    ASSERT_TRUE(waitFor(
        [&] { return cellAt(page, 0)->box()->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisible(); }));
    EXPECT_TRUE(cellAt(page, 0)->box()->isGeneratingAReport());
    ArchivePopOverVC* popover = openRow(page, 0, RowState::kAsItIs);
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"))->isEnabled());
    EXPECT_FALSE(popover->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton"))->isEnabled());
    click(cellAt(page, 0));

    // Delete all keeps the archive that is making a report (2911), without an alert.
    fPresenter.queueAnswers({1});
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), std::vector<int>{201});
    EXPECT_TRUE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[0])));
    EXPECT_FALSE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[1])));
    held.release();
    EXPECT_EQ(held.result, 0);
    ASSERT_TRUE(waitFor([&] {
        return rowCount(page) == 1 &&
               !cellAt(page, 0)->box()->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisible();
    }));
    EXPECT_EQ(dialogTypes(), std::vector<int>{201});
}

TEST_F(ArchiveActions, AnArchiveIsDeletedOnlyAfterYes)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ArchivePopOverVC* popover = openRow(page, 0);
    ASSERT_NE(popover, nullptr);
    const QPointer<ArchiveBox> box = cellAt(page, 0)->box();
    bool barRanDuringTheQuestion = false;
    fPresenter.setWhileOpen([&](const PresentedDialog& dialog) {
        if (dialog.request.fType == 200 && box)
            barRanDuringTheQuestion = box->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisible();
    });
    fPresenter.queueAnswers({2});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), std::vector<int>{200});
    EXPECT_TRUE(barRanDuringTheQuestion);
    EXPECT_FALSE(box->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisible()) << "stopped after the answer";
    EXPECT_EQ(archiveFolders(), "2");
    EXPECT_EQ(rowCount(page), 2);

    fPresenter.queueAnswers({1});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{200, 200, 101}));
    EXPECT_FALSE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[0])));
    EXPECT_EQ(rowCount(page), 1) << "one row fewer at once";
    EXPECT_EQ(cellAt(page, 0)->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), "Day 2");
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton"))->isEnabled());

    // An archive whose folder went behind the list's back: the back end's 20, the standard alert.
    std::filesystem::remove_all(archiveFolder(fArchivesBeforeStart[1]));
    popover = openRow(page, 0);
    ASSERT_NE(popover, nullptr);
    fPresenter.queueAnswers({1});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{200, 200, 101, 200, -1}));
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 20);
}

// The question as a real modal dialog: a No leaves the row's pop-over shown as it was, with the
// keyboard on Delete, and the archive on disk; a Yes closes it and deletes the archive's folder.
TEST_F(ArchiveActions, TheRowsPopoverOutlastsADeclinedQuestionAndClosesAfterYes)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(openRow(page, 0), nullptr);
    const QPointer<QvPopover> popover = cellAt(page, 0)->popover();
    fPresenter.setRealDialogs(true);
    int answer = 0;
    fPresenter.setWhileOpen([&](const PresentedDialog&) {
        QTimer::singleShot(0, fPresenter.currentDialog(), [&] { fPresenter.currentDialog()->done(answer); });
    });
    const auto deleteButton = [&] {
        auto* content = popover ? dynamic_cast<ArchivePopOverVC*>(popover->contentViewController()) : nullptr;
        return content != nullptr ? content->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton")) : nullptr;
    };
    QPushButton* button = deleteButton();
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);

    answer = 2;
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(dialogTypes(), std::vector<int>{200});
    EXPECT_TRUE(waitFor([&] { return popover && popover->isShown() && popover->isVisible(); }))
        << "the pop-over is gone after No";
    EXPECT_EQ(deleteButton(), button) << "the pop-over is not as it was";
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == button; })) << "the keyboard is not on Delete";
    EXPECT_TRUE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[0])));

    answer = 1;
    ASSERT_NE(deleteButton(), nullptr);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{200, 200, 101}));
    EXPECT_TRUE(popover.isNull() || !popover->isShown());
    EXPECT_FALSE(std::filesystem::exists(archiveFolder(fArchivesBeforeStart[0])));
}

// An archive folder copied under another name: the copy stores the original's UUID inside.
class ArchiveCopies : public ArchiveViews
{
protected:
    void SetUp() override
    {
        fArchivesBeforeStart = {Archive("Day 1", 1, 1)};
        ArchiveViews::SetUp();
    }
    void afterArchivesBuilt() override
    {
        ASSERT_EQ(run("cp -a '" + archiveFolder(fArchivesBeforeStart[0]) + "' '" + copyFolder() + "' && echo ok"),
                  "ok");
        setJobRecordText(copyFolder(), "kJobFrameType", "kJobIDKey", "Day 1 copy");
    }
    std::string copyFolder() const { return jobsFolder() + "/Copy of Day 1"; }
};

TEST_F(ArchiveCopies, ARowActsOnTheArchiveItShowsWhateverUUIDItStores)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowCount(page), 2);
    const std::string original = archiveFolder(fArchivesBeforeStart[0]);
    ASSERT_NE(rowOf(page, "Day 1 copy"), -1);
    EXPECT_EQ(cellAt(page, rowOf(page, "Day 1 copy"))->box()->archiveUUID(), fArchivesBeforeStart[0].uuid);

    // The reports of the copy's row are the copy's (its job ID names their folder).
    ArchivePopOverVC* popover = openRow(page, rowOf(page, "Day 1 copy"));
    ASSERT_NE(popover, nullptr);
    const std::string exports = fWork / "Exports";
    std::filesystem::create_directories(exports);
    fPanel.queueAnswer({exports});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fCreateReportButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return fPresenter.count() == 1; }));
    EXPECT_EQ(dialogTypes(), std::vector<int>{100});
    EXPECT_TRUE(std::filesystem::exists(exports + "/Day 1 copy_Reports"));
    EXPECT_FALSE(std::filesystem::exists(exports + "/Day 1_Reports"));

    // Delete on the copy's row removes the copy and never the original. The row offers Delete once
    // it no longer shows the report in the making, which the list learns after the report's alert.
    ASSERT_TRUE(waitFor([&] { return !cellAt(page, rowOf(page, "Day 1 copy"))->box()->isGeneratingAReport(); }));
    popover = openRow(page, rowOf(page, "Day 1 copy"));
    ASSERT_NE(popover, nullptr);
    fPresenter.queueAnswers({1});
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("fDeleteArchiveButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{100, 200, 101}));
    EXPECT_FALSE(std::filesystem::exists(copyFolder()));
    EXPECT_TRUE(std::filesystem::exists(original + "/Job.plist"));
    ASSERT_EQ(rowCount(page), 1);
    EXPECT_EQ(cellAt(page, 0)->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), "Day 1");
}

TEST_F(ArchiveActions, DeleteAllEmptiesTheArchive)
{
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    fPresenter.queueAnswers({2});
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton")), Qt::LeftButton);
    EXPECT_EQ(archiveFolders(), "2");
    fPresenter.queueAnswers({1});
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton")), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{201, 201}));
    EXPECT_EQ(archiveFolders(), "0");
    EXPECT_EQ(rowCount(page), 0);
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton"))->isEnabled());
}

// The bridge counting one archive more than it lists, as when an archive goes between the count
// and the fetch.
class OneShort : public ForwardingRequests
{
public:
    using ForwardingRequests::ForwardingRequests;
    uint32_t getArchiveCount() override { return ForwardingRequests::getArchiveCount() + (fShort ? 1 : 0); }
    bool fShort = true;
};

class ArchiveEdges : public ArchiveViews
{
protected:
    void SetUp() override
    {
        FixtureJob undated = Archive("Undated", 2, 1);
        undated.endDate = 0;
        fArchivesBeforeStart = {Archive("Dated", 1, 1), undated, Archive("Garbled", 3, 1)};
        ArchiveViews::SetUp();
    }
    // The third archive's end date becomes a text that is no date.
    void afterArchivesBuilt() override
    {
        setJobRecordText(archiveFolder(fArchivesBeforeStart[2]), "kJobTimeStampFrameType", "kJobEndDateKey",
                         "the day after");
    }
};

TEST_F(ArchiveEdges, BadDatesShowWhatWasReadAndAShrunkListAnEmptyRowUntilTheNextTick)
{
    OneShort shrunk(bridge());
    delegate().setRequests(&shrunk);
    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowCount(page), 4);
    // A date that is no date: the row as far as it got (the job ID before it, nothing after).
    const int garbled = rowOf(page, "Garbled");
    ASSERT_NE(garbled, -1);
    EXPECT_TRUE(cellAt(page, garbled)->box()->findChild<QLabel*>(QStringLiteral("fDate"))->text().isEmpty());
    EXPECT_TRUE(
        cellAt(page, garbled)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text().isEmpty());
    // No end date at all: the back end hands out no entry, an empty row.
    EXPECT_EQ(rowOf(page, "Undated"), -1);
    const int dated = rowOf(page, "Dated");
    ASSERT_NE(dated, -1);
    EXPECT_EQ(cellAt(page, dated)->box()->findChild<QLabel*>(QStringLiteral("fDate"))->text().toStdString(),
              shownEndDate(archiveFolder(fArchivesBeforeStart[0])));
    EXPECT_EQ(cellAt(page, dated)->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(),
              "Final Status: Completed");
    // The row counted but gone by the fetch is empty until the next tick.
    EXPECT_EQ(cellAt(page, 3)->box(), nullptr);
    shrunk.fShort = false;
    ASSERT_TRUE(waitFor([&] { return rowCount(page) == 3; }));
    closeArchive();
    delegate().setRequests(nullptr);
}

TEST_F(ArchiveViews, AJobThatRanIsListedWithItsIDDateAndCompleted)
{
    QvJobArchiveVC* empty = openArchive();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rowCount(empty), 0);
    EXPECT_FALSE(empty->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton"))->isEnabled());
    WriteFile(fWork / "CARD/A001.mov", std::string(4096, 'c'));
    const std::string uuid = makeJob("Roll 12", {fWork / "CARD"}, {fWork / "SSD"});
    ASSERT_FALSE(uuid.empty());
    // The open list shows the archive at a tick once the job has archived itself.
    ASSERT_TRUE(waitFor([&] { return rowCount(empty) == 1; }));
    EXPECT_TRUE(empty->findChild<QPushButton*>(QStringLiteral("fDeleteAllButton"))->isEnabled());
    closeArchive();
    ASSERT_TRUE(waitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }));

    QvJobArchiveVC* page = openArchive();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowCount(page), 1);
    ArchiveBox* box = cellAt(page, 0)->box();
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), "Roll 12");
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fDate"))->text().toStdString(),
              shownEndDate(jobsFolder() + "/" + uuid));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(), "Final Status: Completed");
}

} // namespace
