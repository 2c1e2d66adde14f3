// The offload details beside a job's row: what each status shows, the byte counters, refreshes that
// come only from its own job's row while it is open, and a pop-over that follows its row.

#include "foundation/QvString.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/Screenshots.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"
#include "ui/toolkit/QvMenuPresenter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

using namespace mavrel::test;

namespace {

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

class OffloadDetails : public DataHomeTest
{
};

TEST_F(OffloadDetails, EachStatusShowsItsPhaseHealthAndTimes)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string job =
        program.startJob("Details", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    const QvPlistValue real = program.minimalPacket(job);
    struct Case
    {
        int status;
        const char* progress;
        const char* health;
        const char* remaining; // nullptr: the row's own time text
        int jobError = 0;
        QString healthToolTip = {}; // the job's error in words
    };
    const Case cases[] = {
        {1, "kCompleted", "kVerified", "kCompleted"},
        {2, "kFailed", "kFailed", "kFailed"},
        {2, "kFailed", "kFailed", "kFailed", 281, QStringLiteral("281 (a destination could not be written or synced)")},
        {2, "kFailed", "kFailed", "kFailed", 27, QStringLiteral("27")},
        {4, "kCopyingFiles", "kInGoodStanding", nullptr},
        {5, "kVerifyingFiles", "kInGoodStanding", nullptr},
        {7, "kGeneratingReports", "kInGoodStanding", nullptr},
        {9, "kCleaningUp", "kInGoodStanding", nullptr},
        {10, "kCheckingSourcesForChanges", "kInGoodStanding", nullptr},
        {11, "kSourceIntegrity", "kInGoodStanding", nullptr},
        {12, "kGeneratingMetadataAndThumbnails", "kInGoodStanding", nullptr},
        {13, "kArchiving", "kInGoodStanding", nullptr},
        {14, "kArchiving", "kInGoodStanding", nullptr},
        {15, "kCancelled", "kCancelled", "kCancelled"},
        {0, "kPendingDots", "kPendingDots", nullptr},
        {3, "kPendingDots", "kPendingDots", nullptr},
        {8, "kPendingDots", "kPendingDots", nullptr},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.status) + " error " + std::to_string(entry.jobError));
        JobCell cell;
        const bool started = entry.status != 0 && entry.status != 3 && entry.status != 8;
        QvPlistValue packet = WithErrorCode(WithStatus(real, entry.status), entry.jobError);
        if (!started)
            packet = WithTimeStamp(packet, "kJobStartDateKey", std::nullopt);
        else if (entry.remaining == nullptr)
            packet = WithTimeStamp(packet, "kJobEndDateKey", std::nullopt);
        cell.setData(WithByteCounter(packet, "kBytesToReadKey", 1536));
        ASSERT_EQ(cell.setup(), 0);
        OffloadDetailsVC details(&cell);
        ASSERT_EQ(details.checkUIProperties(), 0);
        ASSERT_EQ(details.setTitles(), 0);
        ASSERT_EQ(details.setup(), 0);
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fTitle"))->text(), QStringLiteral("Details"));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fProgress"))->text(), Text(entry.progress));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fStatus"))->text(), Text(entry.health));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fStatus"))->toolTip(), entry.healthToolTip);
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text(),
                  entry.remaining != nullptr ? Text(entry.remaining)
                                             : cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text());
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fTimeElapsed"))->text(),
                  started ? QString::fromStdString(*cell.elapsedTimeString()) : QStringLiteral("--:--:--"));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fBytesToRead"))->text(), QStringLiteral("1.50 KB"));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fTimeStatusTitle"))->text(), Text("kTimeRemaining"));
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fStatusTitle"))->text(), Text("Status"));
    }
}

TEST_F(OffloadDetails, AMissingCounterFillsTheOthersAndSays2139)
{
    JobCell cell;
    const std::map<std::string, uint64_t> counts = {{"kBytesReadKey", 1},
                                                    {"kBytesToReadKey", 2},
                                                    {"kBytesWrittenKey", 3},
                                                    {"kBytesToWriteKey", 4},
                                                    {"kBytesVerifiedKey", 1536}};
    OffloadDetailsVC details(&cell);
    details.findChild<QLabel*>(QStringLiteral("fBytesToVerify"))->setText(QStringLiteral("before"));
    EXPECT_EQ(details.setByteData(counts), kQvOffloadDetailsCounterMissing);
    EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fBytesRead"))->text(), QStringLiteral("1.00 B"));
    EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fBytesToWrite"))->text(), QStringLiteral("4.00 B"));
    EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fBytesVerified"))->text(), QStringLiteral("1.50 KB"));
    EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("fBytesToVerify"))->text(), QStringLiteral("before"));
}

// Opened from the menu beside its row; refreshed by its own row's reloads only, and by none once
// closed; moved with its row when a new job is inserted above it.
TEST_F(OffloadDetails, ThePopoverFollowsItsRowAndOnlyItsRow)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string job =
        program.startJob("Shown", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    const QvPlistValue real = program.minimalPacket(job);
    StoredPacketBridge stored;
    stored.fPackets = {WithJobID(WithUUID(real, "a"), "Job A"), WithJobID(WithUUID(real, "b"), "Job B")};
    JobList* list = program.list();
    list->setRequests(&stored);
    list->reloadData();
    list->layoutRows();

    JobCell* rowB = list->cellForJob(QStringLiteral("b"));
    QTest::mouseClick(rowB, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(program.menus().trigger(Text("kShowOffloadDetails")));
    QvPopover* popover = list->offloadDetailsPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownEdge(), 2);
    auto* details = dynamic_cast<OffloadDetailsVC*>(popover->contentViewController());
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(OffloadDetailsVC::isShowing(std::string("b")));
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("fTitle"))->text(), QStringLiteral("Job B"));
    SaveScreenshots(popover, "sidebar", "OffloadDetails");

    // Row A's reloads never reach it; row B's do.
    stored.fPackets[0] = WithByteCounter(stored.fPackets[0], "kBytesReadKey", 2048);
    list->reloadRow(0);
    EXPECT_NE(details->findChild<QLabel*>(QStringLiteral("fBytesRead"))->text(), QStringLiteral("2.00 KB"));
    stored.fPackets[1] = WithByteCounter(stored.fPackets[1], "kBytesReadKey", 3072);
    list->reloadRow(1);
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("fBytesRead"))->text(), QStringLiteral("3.00 KB"));

    // A new job above: the pop-over stays beside row B, now one row lower.
    const int topBefore = popover->geometry().center().y();
    stored.fPackets.insert(stored.fPackets.begin(), WithUUID(real, "new"));
    list->reloadData();
    list->layoutRows();
    list->reloadData();
    EXPECT_EQ(list->indexOfKey(QStringLiteral("b")), 2);
    EXPECT_EQ(popover->geometry().center().y(), topBefore + JobCell::kRestHeight);

    // Closed: no row sends anything any more.
    popover->closePopover();
    EXPECT_FALSE(OffloadDetailsVC::isShowing(std::string("b")));
    EXPECT_EQ(details->jobCell(), nullptr);
    stored.fPackets[2] = WithByteCounter(stored.fPackets[2], "kBytesReadKey", 4096);
    list->reloadData();
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("fBytesRead"))->text(), QStringLiteral("3.00 KB"));
    list->setRequests(nullptr);
}

// The details of a real job, opened from its row's menu: the label of `name` (its objectName).
class OpenDetails
{
public:
    OpenDetails(SidebarProgram& program, const std::string& job)
    {
        JobCell* row = program.cell(job);
        if (row == nullptr)
            return;
        QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 20));
        if (!program.menus().trigger(Text("kShowOffloadDetails")) || !program.list()->offloadDetailsPopover())
            return;
        fPopover = program.list()->offloadDetailsPopover();
    }
    ~OpenDetails()
    {
        if (fPopover)
            fPopover->closePopover();
    }
    bool shown() const { return fPopover && fPopover->isShown(); }
    std::string text(const char* name) const
    {
        const QLabel* label = fPopover ? fPopover->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label != nullptr ? label->text().toStdString() : std::string("<no label ") + name + ">";
    }

private:
    QPointer<QvPopover> fPopover;
};

std::string Bytes(uint64_t count)
{
    QvError error = kQvNoError;
    return QvStringGetByteConvertedNSString(count, &error);
}

// One card copied to two drives, counted as the engine works: the card is read once, each byte is
// written and verified once per drive, and a folder moves no bytes. A passed job shows every done
// figure equal to its planned one; a failed job says so where the time remaining stood.
TEST_F(OffloadDetails, ARealTwoDriveJobsFiguresAddUpAndItsEndIsNamed)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    // Small files, so that a folder's own size (4 KB on most file systems) would show in the text.
    const std::string card = program.makeCard("CARD", {"A001.mov", "CLIPS/B002.mov"}, 700);
    WriteFile(card + "/empty.txt", "");
    std::filesystem::create_directories(card + "/EMPTY");
    std::filesystem::create_directories(card + "/CLIPS/NOTHING");
    uint64_t cardBytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(card))
        if (entry.is_regular_file())
            cardBytes += entry.file_size();
    ASSERT_EQ(cardBytes, 1400u);

    // The card to two drives, to its end; its row shows the end.
    const auto offload = [&](const char* jobID, const char* second, QvStatus end) {
        const std::string job = program.startJob(
            jobID, {card}, {program.makeFolder(std::string("SSD ") + jobID), program.makeFolder(second)});
        EXPECT_TRUE(program.waitForEnd(job));
        EXPECT_EQ(program.statusOf(job), end);
        EXPECT_TRUE(program.waitForRow(job));
        return job;
    };
    {
        const std::string passed = offload("Passed", "RAID", kQvStatusFinished);
        OpenDetails details(program, passed);
        ASSERT_TRUE(details.shown());
        const struct
        {
            const char* planned;
            const char* done;
            uint64_t bytes;
        } figures[] = {
            {"fBytesToRead", "fBytesRead", cardBytes},
            {"fBytesToWrite", "fBytesWritten", 2 * cardBytes},
            {"fBytesToVerify", "fBytesVerified", 2 * cardBytes},
        };
        for (const auto& figure : figures) {
            SCOPED_TRACE(figure.planned);
            EXPECT_EQ(details.text(figure.planned), Bytes(figure.bytes));
            EXPECT_EQ(details.text(figure.done), Bytes(figure.bytes));
        }
        // The card's size as the sources line reads it (the walk the form's figure is made by, kept
        // as the job's offload size): the same bytes, its empty folders' own sizes counting nothing.
        QvError error = kQvNoError;
        const QvPlistValue record = program.bridge()->getAllJobData(passed, &error);
        ASSERT_EQ(error, kQvNoError);
        EXPECT_EQ(GetULongLongData(record, "kOffloadInformationFrameType", "kOverallSourceOffloadSizeKey", &error),
                  std::optional<uint64_t>(cardBytes));
        EXPECT_EQ(details.text("fTimeStatus"), QvStringGetLocalizeNSString("kCompleted"));
        EXPECT_EQ(details.text("fStatus"), QvStringGetLocalizeNSString("kVerified"));
    }

    // The second drive fills at its first write.
    IOFault full;
    full.operation = IOOperation::kWrite;
    full.pattern = "*/FULL/*";
    full.count = 0;
    full.error = ENOSPC;
    program.fileLayer().addFault(full);
    OpenDetails details(program, offload("Failed", "FULL", kQvStatusErrored));
    ASSERT_TRUE(details.shown());
    EXPECT_EQ(details.text("fTimeStatus"), QvStringGetLocalizeNSString("kFailed"));
    EXPECT_EQ(details.text("fProgress"), QvStringGetLocalizeNSString("kFailed"));
    EXPECT_EQ(details.text("fBytesToWrite"), Bytes(2 * cardBytes));
}

// The real menu on screen (not the tests' recorder), its item clicked with the mouse as a user does:
// the pop-over opens beside the row and stays.
TEST_F(OffloadDetails, TheMenusItemClickedWithTheMouseOpensThePopover)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string job =
        program.startJob("Clicked", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    ASSERT_TRUE(program.waitForRow(job));
    JobList* list = program.list();
    list->window()->show();
    struct RealMenus
    {
        QvMenuPresenter recording = QvMenuPresenterInstall({});
        ~RealMenus() { QvMenuPresenterInstall(recording); }
    } realMenus;
    JobCell* row = program.cell(job);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 20));
    QMenu* menu = list->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = menu->findChild<QAction*>(QStringLiteral("kShowOffloadDetails"));
    ASSERT_NE(item, nullptr);
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor(
        [list] { return list->offloadDetailsPopover() && list->offloadDetailsPopover()->isShown(); }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(list->offloadDetailsPopover()->isShown());
    EXPECT_TRUE(list->offloadDetailsPopover()->isVisible());
}

} // namespace
