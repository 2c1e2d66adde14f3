// What a failed, cancelled or renamed job shows in the window, with real jobs through the program:
// the line above the results page's rows, a failed row's tool tip, the job row's tool tip and the
// offload details' health tool tip say where and why in words (a destination that fills, a copy
// written wrong, which the page lists by the hidden name it was moved to, a card that cannot be read
// during the copy, a card gone during its final check); a cancelled job's page
// lists what the cancel left at each destination, also when it was opened while the job was still
// stopping; a job that passed but whose drive refused its reports says which drive lacks which
// reports and why on its page, in its row's tool tip (with a warning mark beside "Passed") and in its
// details; and a card whose folder name was taken at the destination is named with the folder used.

#include "TaskPageRig.h"

#include "foundation/QvString.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/jobs/JobCenter.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/OffloadChecks.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskRowDelegate.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/OffloadDetailsVC.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

using namespace mavrel::test;

namespace {

// The machine's report environment, but the reports take their names through the given layer.
class ReportsThroughLayer : public QvReportEnvironment
{
public:
    ReportsThroughLayer(std::shared_ptr<QvReportEnvironment> machine, QvFileIO& io)
        : fMachine(std::move(machine)), fIO(io)
    {
    }
    double now() override { return fMachine->now(); }
    QvError hostFacts(QvReportHostFacts* facts) override { return fMachine->hostFacts(facts); }
    uint64_t availableBytes(const std::string& path, QvError* error) override
    {
        return fMachine->availableBytes(path, error);
    }
    QvFileIO& fileIO() override { return fIO; }

private:
    std::shared_ptr<QvReportEnvironment> fMachine;
    QvFileIO& fIO;
};

class TaskPageFailureWords : public TaskPageRig
{
protected:
    void TearDown() override
    {
        if (JobCenter* center = JobCenter::shared())
            center->setStatusObserver(nullptr);
        TaskPageRig::TearDown();
    }

    // The tool tip the page shows over a row's result label.
    static QString labelToolTip(TaskVC* page, int row)
    {
        QToolTip::hideText();
        const QRect status = TaskRowDelegate::statusRect(
            page->findChild<QListView*>("fTableView")->visualRect(page->model()->index(row)));
        const QPoint at(status.right() - 4, status.center().y());
        QHelpEvent help(QEvent::ToolTip, at, page->findChild<QListView*>("fTableView")->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(page->findChild<QListView*>("fTableView")->viewport(), &help);
        return QToolTip::text();
    }

    // The job's row packet, as the job list reads it.
    QvPlistValue rowPacket(const std::string& uuid)
    {
        for (uint32_t index = 0; index < bridge().getNumberOfJobs(); ++index) {
            QvError error = kQvNoError;
            const QvPlistValue row = bridge().getMinimalJobDataForJobAt(index, &error);
            if (GetStringData(row, "kUUIDFrameType", "kUUIDKey", &error) == uuid)
                return row;
        }
        return {};
    }

    static std::string Line(const QvPlistValue& job)
    {
        QvError error = kQvNoError;
        return GetStringData(job, kJobResultFrameType, kJobResultLineKey, &error).value_or("");
    }
};

TEST_F(TaskPageFailureWords, EachFailureIsToldOnThePageTheRowAndTheDetails)
{
    enum class Fault
    {
        kDestinationFills,
        kCopyWrittenWrong, // a byte of A002.mov's copy on RAID flipped on its way to the drive, unseen
        kCardUnreadable,
        kCardGoneInTheCheck,
    };
    struct Case
    {
        const char* name;
        Fault fault;
        const char* failedRow; // the row that shows the failed mark, or "" for none
        const char* reason;    // words the job's reason holds
    };
    const Case cases[] = {
        {"destination-full", Fault::kDestinationFills, "A002.mov", " is full: No space left on device"},
        {"copy-written-wrong", Fault::kCopyWrittenWrong, "A002.mov",
         " did not pass its verification: checksum verification failed on a file; it was moved off its name and now "
         "lies under the hidden name '.A002.mov."},
        {"card-unreadable", Fault::kCardUnreadable, "A002.mov",
         " could not be read: Transport endpoint is not connected"},
        {"card-gone-in-check", Fault::kCardGoneInTheCheck, "", " was unmounted or removed during its final check"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string card = makeFolder(std::string("CARD-") + test.name, {{"A001.mov", 4096}, {"A002.mov", 4096}});
        const std::string ssd = makeFolder(std::string("SSD-") + test.name, {});
        const std::string raid = makeFolder(std::string("RAID-") + test.name, {});
        fFileIO->clearFaults();
        IOFault fault;
        fault.count = 0;
        if (test.fault == Fault::kDestinationFills || test.fault == Fault::kCopyWrittenWrong) {
            fault.operation = IOOperation::kWrite;
            fault.pattern = raid + "/*A002.mov*";
            fault.error = test.fault == Fault::kDestinationFills ? ENOSPC : 0;
            fault.flipFirstByte = test.fault == Fault::kCopyWrittenWrong;
            fFileIO->addFault(fault);
        } else if (test.fault == Fault::kCardUnreadable) {
            fault.operation = IOOperation::kRead;
            fault.pattern = card + "/A002.mov";
            fault.error = ENOTCONN;
            fFileIO->addFault(fault);
        } else {
            // The card leaves as the job checks its sources after the copy: its folder is gone.
            JobCenter::shared()->setStatusObserver([card](const JobRef&, QvStatus status) {
                std::error_code ignored;
                if (status == kQvStatusSourceChanges)
                    std::filesystem::rename(card, card + "-gone", ignored);
            });
        }
        const std::string uuid = startJob(test.name, {card}, {ssd, raid});
        ASSERT_FALSE(uuid.empty());
        ASSERT_TRUE(waitForEnd(uuid));
        JobCenter::shared()->setStatusObserver(nullptr);
        ASSERT_EQ(statusOf(uuid), 2);

        // The page: the line above the rows, and each row's mark and tool tip.
        TaskVC* page = openTaskPage(uuid);
        ASSERT_NE(page, nullptr);
        page->reloadTable();
        const std::string line = Line(jobPacket(uuid));
        auto* shown = page->findChild<QLabel*>(QStringLiteral("fResultLine"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->text().toStdString(), line);
        EXPECT_TRUE(line.starts_with("Failed: ")) << line;
        EXPECT_NE(line.find(test.reason), std::string::npos) << line;
        for (int row = 0; row < page->model()->rowCount(); ++row) {
            const TaskBox* box = page->model()->box(row);
            ASSERT_NE(box, nullptr);
            QvError error = kQvNoError;
            const std::string words = GetStringData(taskPacket(uuid, static_cast<uint32_t>(row)), "kTaskFrameType",
                                                    kFailureDescriptionKey, &error)
                                          .value_or("");
            if (box->headerText().toStdString() == test.failedRow) {
                EXPECT_EQ(labelToolTip(page, row).toStdString(), words);
                EXPECT_NE(words.find(test.reason), std::string::npos) << words;
                EXPECT_NE(words.find("/A002.mov)"), std::string::npos) << words;
            } else {
                EXPECT_EQ(words, "") << box->headerText().toStdString();
                EXPECT_EQ(box->labelText().toStdString(), QvStringGetLocalizeNSString("kVerified"));
            }
        }
        if (test.fault == Fault::kCopyWrittenWrong) {
            // The page lists the wrong copy by its hidden name among what the job left on RAID, and
            // no file holds the card's name there.
            const std::vector<std::string> hidden =
                FilesMatching(raid + "/" + std::filesystem::path(card).filename().string() + "/.A002.mov.*.partial");
            ASSERT_EQ(hidden.size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hidden[0]).parent_path() / "A002.mov"));
            EXPECT_NE(line.find("copies that failed verification, moved to hidden names: 1.\n    " +
                                std::filesystem::path(card).filename().string() + "/" +
                                std::filesystem::path(hidden[0]).filename().string() + ", " +
                                QvStringGetByteConvertedNSString(4096) + ", failed its verification"),
                      std::string::npos)
                << line;
        }
        if (test.fault == Fault::kCardGoneInTheCheck) {
            const std::string bracket = DriveName(card).empty() ? "" : " (" + card + ")";
            EXPECT_EQ(line, "Failed: " + DriveWords(card) + test.reason + bracket + ". Every copy was verified.");
        }

        // The job's row and its details: the job's words, naming the drive or card the user chose.
        JobCell cell;
        cell.setData(rowPacket(uuid));
        ASSERT_EQ(cell.setup(), kQvNoError);
        const std::string words = cell.failureDescription().toStdString();
        EXPECT_NE(words.find(test.reason), std::string::npos) << words;
        EXPECT_EQ(cell.toolTip().toStdString(), words);
        OffloadDetailsVC details(&cell);
        ASSERT_EQ(details.setup(), kQvNoError);
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fStatus"))->toolTip().toStdString(), words);
        EXPECT_FALSE(SaveScreenshots(delegate().mainWindow(), "TaskPageFailureWords", test.name).empty());
    }
}

// Cancelled while its files are copied (their reads held): the page opened at once says the account
// comes once the job has stopped, then lists per destination the whole copies and each unfinished one
// by its hidden name and size, as they lie on the disk.
TEST_F(TaskPageFailureWords, ACancelledJobsPageListsWhatItLeftAtEachDestination)
{
    const std::string card = makeFolder("HELD", {{"A001.mov", 4096}, {"A002.mov", 17u << 20}});
    const std::string ssd = makeFolder("SSD", {});
    const std::string uuid = startJob("Cancel", {card}, {ssd});
    ASSERT_FALSE(uuid.empty());
    // Cancelled once both copies are made under their hidden names.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fFileIO->calls(IOOperation::kCreateDestination, ssd + "/HELD/*").size() == 2; }, 60000));
    ASSERT_EQ(bridge().cancelJobWithUUID(uuid), kQvNoError);
    openTaskPage(uuid);
    auto* page = dynamic_cast<LandingViewController*>(QvSplitViewController::shared()->mainPanePage());
    ASSERT_NE(page, nullptr);
    auto* shown = page->findChild<QLabel*>(QStringLiteral("fErrorModeResultLine"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), QvStringGetLocalizeNSString("kResultCancelling"));
    EXPECT_TRUE(shown->isVisible());

    // Once the job has stopped, its end announced, the page shows the account.
    fHeld->open();
    const std::string stopping = QvStringGetLocalizeNSString("kResultCancelling");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Line(jobPacket(uuid)) != stopping; }, 60000));
    const std::string line = Line(jobPacket(uuid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->text().toStdString() == line; }, 10000)) << line;
    EXPECT_TRUE(shown->isVisible());
    size_t whole = 0;
    std::string unfinished;
    size_t unfinishedCount = 0;
    for (const char* name : {"A001.mov", "A002.mov"}) {
        const std::vector<std::string> hidden = FilesMatching(ssd + "/HELD/." + name + ".*.partial");
        if (hidden.empty()) {
            whole += std::filesystem::is_regular_file(ssd + "/HELD/" + name) ? 1 : 0;
            continue;
        }
        ASSERT_EQ(hidden.size(), 1u);
        ++unfinishedCount;
        unfinished += "\n    HELD/" + std::filesystem::path(hidden[0]).filename().string() + ", " +
                      QvStringGetByteConvertedNSString(std::filesystem::file_size(hidden[0]));
    }
    EXPECT_EQ(whole + unfinishedCount, 2u);
    const std::string parts = whole == 0 ? "unfinished copies under hidden names: " + std::to_string(unfinishedCount)
                              : unfinishedCount == 0
                                  ? "whole copies under their names, not verified: " + std::to_string(whole)
                                  : "whole copies under their names, not verified: " + std::to_string(whole) +
                                        "; unfinished copies under hidden names: " + std::to_string(unfinishedCount);
    EXPECT_EQ(line, "Cancelled. Nothing was deleted; what the job left at each destination:\n" +
                        DriveAndFolderWords(ssd) + ": " + parts + "." + unfinished);
    EXPECT_FALSE(SaveScreenshots(delegate().mainWindow(), "TaskPageFailureWords", "cancelled").empty());
}

// Every copy verified, but one drive refuses every report and list as it is put in place (as a drive
// turned read-only does): the job passes, and its page, its row (a warning mark beside "Passed", the
// words as its tool tip) and its details say which drive lacks which reports and why.
TEST_F(TaskPageFailureWords, APassedJobWhoseDriveRefusedItsReportsSaysSo)
{
    const std::string card = makeFolder("CARD", {{"A001.mov", 4096}});
    const std::string ssd = makeFolder("SSD", {});
    const std::string raid = makeFolder("RAID", {});
    const std::shared_ptr<QvReportEnvironment> machine = QvReportEnvironmentInstall(nullptr);
    QvReportEnvironmentInstall(std::make_shared<ReportsThroughLayer>(machine, *fFileIO));
    // From the report phase on, once every copy has its name.
    IOFault refused;
    refused.operation = IOOperation::kRenameNoReplace;
    refused.pattern = raid + "/*";
    refused.count = 0;
    refused.error = EROFS;
    JobCenter::shared()->setStatusObserver([this, refused](const JobRef&, QvStatus status) {
        if (status == kQvStatusReports)
            fFileIO->addFault(refused);
    });
    const std::string uuid = startJob("Proof", {card}, {ssd, raid});
    ASSERT_FALSE(uuid.empty());
    const bool ended = waitForEnd(uuid);
    JobCenter::shared()->setStatusObserver(nullptr);
    QvReportEnvironmentInstall(machine);
    ASSERT_TRUE(ended);
    ASSERT_EQ(statusOf(uuid), 1);
    // The MHL, written first, met the refusal in the folder that names the drive: no path follows.
    const std::string words = "Passed, but " + DriveWords(raid) +
                              " did not receive its PDF report and MHL file: Read-only file system. Make Reports "
                              "Again can write them.";

    TaskVC* page = openTaskPage(uuid);
    ASSERT_NE(page, nullptr);
    auto* shown = page->findChild<QLabel*>(QStringLiteral("fResultLine"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text().toStdString(), words);
    EXPECT_EQ(Line(jobPacket(uuid)), words);

    JobCell cell;
    cell.resize(240, JobCell::kRestHeight);
    cell.setData(rowPacket(uuid));
    ASSERT_EQ(cell.setup(), kQvNoError);
    EXPECT_EQ(cell.toolTip().toStdString(), words);
    auto* passed = cell.findChild<QLabel*>(QStringLiteral("fBriefDescription"));
    auto* mark = cell.findChild<QWidget*>(QStringLiteral("fWarningMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(passed->text().toStdString(), QvStringGetLocalizeNSString("kJobPassed"));
    EXPECT_TRUE(mark->isVisibleTo(&cell));
    // Beside the words, not over them, and inside the row.
    EXPECT_GE(mark->x(), passed->x() + passed->fontMetrics().horizontalAdvance(passed->text()));
    EXPECT_LE(mark->geometry().right(), cell.width());
    OffloadDetailsVC details(&cell);
    ASSERT_EQ(details.setup(), kQvNoError);
    auto* health = details.findChild<QLabel*>(QStringLiteral("fStatus"));
    EXPECT_EQ(health->text().toStdString(), QvStringGetLocalizeNSString("kVerifiedWithWarning"));
    EXPECT_EQ(health->toolTip().toStdString(), words);
    // The mark stands out on the row in both appearances (its amber face at its centre); the row
    // is set up in each, as its list does when the appearance changes.
    for (const auto& [appearance, suffix] : {std::pair{QvAppearanceProvider::Appearance::kAqua, "light"},
                                             {QvAppearanceProvider::Appearance::kDarkAqua, "dark"}}) {
        QvAppearanceProvider::shared().forceAppearance(appearance);
        JobCell row;
        row.resize(240, JobCell::kRestHeight);
        row.setData(rowPacket(uuid));
        ASSERT_EQ(row.setup(), kQvNoError);
        const QImage picture = row.grab().toImage();
        const QWidget* shownMark = row.findChild<QWidget*>(QStringLiteral("fWarningMark"));
        const QColor face = picture.pixelColor(shownMark->geometry().center() + QPoint(0, 3));
        EXPECT_GT(face.red(), 200) << suffix;
        EXPECT_GT(face.green(), 140) << suffix;
        EXPECT_LT(face.blue(), 100) << suffix;
        EXPECT_TRUE(picture.save(QString::fromStdString(ScreenshotFolder("TaskPageFailureWords")) +
                                 QStringLiteral("/passed-row-") + QLatin1String(suffix) + QStringLiteral(".png")));
    }
    QvAppearanceProvider::shared().forceAppearance(std::nullopt);
    EXPECT_FALSE(SaveScreenshots(delegate().mainWindow(), "TaskPageFailureWords", "passed").empty());

    // A job that passed cleanly shows no mark and says nothing.
    fFileIO->clearFaults();
    const std::string clean = startJob("Clean", {card}, {makeFolder("SSD2", {})});
    ASSERT_TRUE(waitForEnd(clean));
    JobCell plain;
    plain.setData(rowPacket(clean));
    ASSERT_EQ(plain.setup(), kQvNoError);
    EXPECT_FALSE(plain.findChild<QWidget*>(QStringLiteral("fWarningMark"))->isVisibleTo(&plain));
    EXPECT_EQ(plain.toolTip().toStdString(), "");
    EXPECT_EQ(Line(jobPacket(clean)), "");
}

// The same card offloaded twice to one drive: the second job's page names the folder its copies went to.
TEST_F(TaskPageFailureWords, TheLineNamesTheFolderACardWentTo)
{
    const std::string card = makeFolder("CARD", {{"A001.mov", 4096}});
    const std::string ssd = makeFolder("SSD", {});
    const std::string first = startJob("First", {card}, {ssd});
    ASSERT_TRUE(waitForEnd(first));
    const std::string second = startJob("Second", {card}, {ssd});
    ASSERT_TRUE(waitForEnd(second));
    ASSERT_TRUE(std::filesystem::is_regular_file(ssd + "/CARD_1/A001.mov"));
    TaskVC* page = openTaskPage(second);
    ASSERT_NE(page, nullptr);
    auto* shown = page->findChild<QLabel*>(QStringLiteral("fResultLine"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text().toStdString(),
              "The copies of CARD are in 'CARD_1' on " + DriveWords(ssd) + ": 'CARD' was taken there.");
    EXPECT_FALSE(openTaskPage(first)->findChild<QLabel*>(QStringLiteral("fResultLine"))->isVisible());
}

} // namespace
