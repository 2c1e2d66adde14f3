// The task page following a real offload: rows appear while the card is copied (held in copying by
// a slow file layer), a copying row's bar stands between empty and full, no bar ever moves back
// between ticks, the refresh slows to once a second at the job's end, every row ends verified and
// the delete button shows.
// A task that failed on one of two drives (full) shows the failed mark with that drive's name, the
// system's reason and the copy's path under the mark.

#include "TaskPageRig.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/ShellState.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskRowDelegate.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/toolkit/QvSplitView.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QHelpEvent>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

using namespace mavrel::test;

namespace {

struct BarReading
{
    uint64_t maximum = 0;
    uint64_t value = 0;
};

// What one tick showed, row by row, for the rows that have a state.
struct TickReading
{
    std::map<int, std::pair<BarReading, BarReading>> rows; // copy bar, verify bar
};

TickReading Read(const TaskTableModel& model)
{
    TickReading reading;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (const TaskBox* box = model.box(row))
            reading.rows[row] = {{box->copyProgress().maximum, box->copyProgress().value},
                                 {box->verifyProgress().maximum, box->verifyProgress().value}};
    }
    return reading;
}

// A bar that kept its total never shows less than at the tick before.
bool MovedBack(const BarReading& before, const BarReading& now)
{
    return before.maximum == now.maximum && now.value < before.value;
}

class TaskPageLiveJob : public TaskPageRig
{
protected:
    void SetUp() override
    {
        TaskPageRig::SetUp();
        // A main window tall enough to show every row of the card at once, the pane wide.
        if (QWidget* window = delegate().mainWindow())
            window->resize(1200, 1000);
        if (QvSplitViewController* switcher = QvSplitViewController::shared())
            switcher->setSizes({250, 950});
    }
};

TEST_F(TaskPageLiveJob, RowsFollowTheCopyForwardOnlyAndEndVerified)
{
    GeneratedCard card;
    CardOptions options;
    options.fullSizeTable = true;
    std::string message;
    ASSERT_TRUE(GenerateCard(fWork / "CARD", options, card, &message)) << message;
    const std::string ssd = makeFolder("SSD", {});
    // Every read of the card takes 300 ms: the copy lasts several seconds, the largest file (four
    // chunks) more than one.
    IOFault slow;
    slow.operation = IOOperation::kRead;
    slow.pattern = "*/CARD/*";
    slow.count = 0;
    slow.latency = std::chrono::milliseconds(300);
    fFileIO->addFault(slow);

    const std::string uuid = startJob("Live", {card.root}, {ssd});
    ASSERT_FALSE(uuid.empty());
    TaskVC* page = openTaskPage(uuid);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(runningTimers(page).size(), 1u);
    EXPECT_EQ(runningTimers(page)[0]->interval(), TaskVC::kOngoingUpdateInterval);

    std::vector<std::string> movedBack;
    bool copyingBetween = false;
    bool screenshotTaken = false;
    TickReading last;
    QObject::connect(page->model(), &QAbstractItemModel::dataChanged, page, [&] {
        const TickReading now = Read(*page->model());
        for (const auto& [row, bars] : now.rows) {
            const auto before = last.rows.find(row);
            if (before != last.rows.end() &&
                (MovedBack(before->second.first, bars.first) || MovedBack(before->second.second, bars.second)))
                movedBack.push_back("row " + std::to_string(row));
            const TaskBox* box = page->model()->box(row);
            if (box->subTaskState() == 2u && box->copyProgress().shown && bars.first.value > 0 &&
                bars.first.value < bars.first.maximum) {
                copyingBetween = true;
                if (!screenshotTaken)
                    screenshotTaken = !SaveScreenshots(page, "TaskPageLiveJob", "task-page-running").empty();
            }
        }
        last = now;
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(uuid) == 1; }, 120000)) << "status " << statusOf(uuid);
    EXPECT_GT(page->model()->rowCount(), 0);
    EXPECT_TRUE(copyingBetween) << "no tick caught a row between empty and full while copying";
    // The job's end, announced on its thread, slows the page to once a second: one timer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<QTimer*> timers = runningTimers(page);
            return timers.size() == 1 && timers[0]->interval() == TaskVC::kPostJobUpdateInterval;
        },
        10000));
    // Every row ends verified, both bars hidden.
    const QString verified = QString::fromStdString(QvStringGetLocalizeNSString("kVerified"));
    EXPECT_EQ(verified, QStringLiteral("Verified"));
    auto allVerified = [&] {
        const TaskTableModel& model = *page->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (!index.data(kTaskRowLabelShownRole).toBool() ||
                index.data(kTaskRowLabelTextRole).toString() != verified ||
                index.data(kTaskRowCopyBarShownRole).toBool() || index.data(kTaskRowVerifyBarShownRole).toBool())
                return false;
        }
        return model.rowCount() > 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(allVerified, 10000));
    EXPECT_TRUE(movedBack.empty()) << movedBack.size() << " bars moved back, first " << movedBack.front();
    // The page appeared while the job copied: its end shows the delete button all the same.
    EXPECT_TRUE(page->actionButtonTwo()->isVisible());
    SaveScreenshots(page, "TaskPageLiveJob", "task-page-finished");

    // The job-view button opens the job's own page.
    QTest::mouseClick(page->findChild<QvHeaderButton*>("fJobViewButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kOnGoingJobs);
    EXPECT_EQ(QvShellStateShared().fJobUUID, uuid);
    EXPECT_TRUE(QvShellStateShared().fDisplayOnGoingJob.get());
    auto* jobPage = dynamic_cast<JobVC*>(QvSplitViewController::shared()->mainPanePage());
    ASSERT_NE(jobPage, nullptr);
    EXPECT_FALSE(jobPage->isLoadedNewJobPage());
    EXPECT_TRUE(FormStackOf(jobPage, "kJobFrameType")->infoSet()->isReadOnly());
}

TEST_F(TaskPageLiveJob, ATaskThatFailedOnOneOfTwoDrivesShowsFailedWithThatDrivesError)
{
    const std::string card = makeFolder("CARD", {{"A001.mov", 4096}, {"A002.mov", 4096}});
    const std::string ssd = makeFolder("SSD", {});
    const std::string raid = makeFolder("RAID", {});
    IOFault broken;
    broken.operation = IOOperation::kWrite;
    broken.pattern = "*/RAID/*A002.mov*";
    broken.count = 0;
    broken.error = ENOSPC;
    fFileIO->addFault(broken);

    const std::string uuid = startJob("Split", {card}, {ssd, raid});
    ASSERT_FALSE(uuid.empty());
    ASSERT_TRUE(waitForEnd(uuid));
    TaskVC* page = openTaskPage(uuid);
    ASSERT_NE(page, nullptr);
    page->reloadTable();
    // The tool tip the page shows at a point of a row: over the result label or the file's name.
    auto toolTipAt = [page](int row, bool overLabel) {
        QToolTip::hideText();
        const QRect rect = page->findChild<QListView*>("fTableView")->visualRect(page->model()->index(row));
        const QRect status = TaskRowDelegate::statusRect(rect);
        const QPoint at =
            overLabel ? QPoint(status.right() - 4, status.center().y()) : QPoint(rect.left() + 60, rect.center().y());
        QHelpEvent help(QEvent::ToolTip, at, page->findChild<QListView*>("fTableView")->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(page->findChild<QListView*>("fTableView")->viewport(), &help);
        return QToolTip::text();
    };
    int failedRows = 0;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
        const TaskBox* box = page->model()->box(row);
        ASSERT_NE(box, nullptr);
        QvError error = kQvNoError;
        const std::optional<int32_t> taskError =
            GetIntData(taskPacket(uuid, static_cast<uint32_t>(row)), "kTaskFrameType", "kErrorCodeKey", &error);
        ASSERT_TRUE(taskError.has_value());
        if (box->headerText() == QStringLiteral("A002.mov")) {
            ++failedRows;
            EXPECT_NE(*taskError, 0);
            EXPECT_EQ(box->taskError(), taskError);
            EXPECT_EQ(box->labelText(), QStringLiteral("***") +
                                            QString::fromStdString(QvStringGetLocalizeNSString("kFailed")) +
                                            QStringLiteral("***"));
            EXPECT_EQ(box->background(), TaskBox::Background::kFinished);
            // Why, in words, over the failed mark: the drive, the system's reason and the copy; the
            // path over the name, as before.
            const QString why = toolTipAt(row, true);
            EXPECT_EQ(why.toStdString(), DriveWords(raid) + " is full: No space left on device (" + raid + "/" +
                                             std::filesystem::path(card).filename().string() + "/A002.mov).");
            EXPECT_EQ(toolTipAt(row, false), box->headerToolTip());
        } else if (box->headerText() == QStringLiteral("A001.mov")) {
            EXPECT_EQ(*taskError, 0);
            EXPECT_EQ(box->labelText(), QString::fromStdString(QvStringGetLocalizeNSString("kVerified")));
            EXPECT_EQ(toolTipAt(row, true), box->headerToolTip()) << "a verified row keeps its one tool tip";
        }
    }
    EXPECT_EQ(failedRows, 1);
}

} // namespace
