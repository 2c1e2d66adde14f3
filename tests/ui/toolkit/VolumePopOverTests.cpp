// The volume-details pop-over: deliveries arrive on another thread and are shown only when they
// are for the row's own volume (a whole path component: "CARD" is not "CARD2") and complete; the
// real once-a-second stream shows the figures `df` reports and ends when the pop-over closes.

#include "FormTestPage.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/style/QvImages.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/Screenshots.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/forms/FSPopOver.h"
#include "ui/toolkit/forms/FSPopOverVC.h"
#include "ui/toolkit/forms/VolumeFigures.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace mavrel::test;
using namespace QvNotifications::Internal;

namespace {

// The inputs of one fake delivery; a single byte count feeds both the read and the written
// payloads.
struct DeliveryFigures
{
    std::string volumePath;
    uint64_t total = 0;
    uint64_t available = 0;
    uint64_t used = 0;
    uint64_t written = 0;
    std::string missingKey; // a payload left out
};

// With the default missingKey, no payload is left out, since every key used here is non-empty.
DeliveryFigures Figures(const std::string& volumePath, uint64_t total, uint64_t available, uint64_t used,
                        uint64_t written, const std::string& missingKey = "")
{
    DeliveryFigures figures;
    figures.volumePath = volumePath;
    figures.total = total;
    figures.available = available;
    figures.used = used;
    figures.written = written;
    figures.missingKey = missingKey;
    return figures;
}

// Builds one frame as an array of payloads, skipping only the key equal to missingKey. Payload
// gets 1 for a string value and 4 for any other value, and the array is stored under the frame's
// name.
void AddFrame(QvPlistValue& delivery, const std::string& frame,
              const std::vector<std::pair<std::string, QvPlistValue>>& values, const std::string& missingKey)
{
    QvPlistValue payloads = QvPlistValue::MakeArray();
    for (const auto& [key, data] : values)
        if (key != missingKey)
            payloads.array()->append(Payload(key, data.isString() ? 1 : 4, data));
    delivery.dictionary()->set(frame, payloads);
}

// A delivery in the volume item's form.
QvPlistValue Delivery(const DeliveryFigures& figures)
{
    // missingKey is passed to all three frames, so one name removes that payload from whichever
    // frame holds it.
    QvPlistValue delivery = QvPlistValue::MakeDictionary();
    std::vector<std::pair<std::string, QvPlistValue>> identifier = {{"kVolumePathKey", Text(figures.volumePath)},
                                                                    {"kVolumeNameKey", Text("CARD")}};
    AddFrame(delivery, "kIdentifierFrameType", identifier, figures.missingKey);
    AddFrame(delivery, "kGeneralInfoFrameType",
             {{"kVolumeCreationDateKey", Text("2024-05-01 08:00:00")},
              {"kVolumeLastModifiedDateKey", Text("2024-05-02 09:30:00")},
              {"kVolumeTotalSizeKey", QvPlistValue::MakeUnsignedInteger(figures.total)},
              {"kVolumeAvailableSpaceKey", QvPlistValue::MakeUnsignedInteger(figures.available)},
              {"kVolumeUsedSizeKey", QvPlistValue::MakeUnsignedInteger(figures.used)}},
             figures.missingKey);
    // figures.written is also the bytes-read value, so the read and written labels must match. The
    // three "to" counts are fixed at 4096 and verified is fixed at 0.
    AddFrame(delivery, "kByteActivityFrameType",
             {{"kBytesReadKey", QvPlistValue::MakeUnsignedInteger(figures.written)},
              {"kBytesToReadKey", QvPlistValue::MakeUnsignedInteger(4096)},
              {"kBytesWrittenKey", QvPlistValue::MakeUnsignedInteger(figures.written)},
              {"kBytesToWriteKey", QvPlistValue::MakeUnsignedInteger(4096)},
              {"kBytesVerifiedKey", QvPlistValue::MakeUnsignedInteger(0)},
              {"kBytesToVerifyKey", QvPlistValue::MakeUnsignedInteger(4096)}},
             figures.missingKey);
    return delivery;
}

// Expected label texts come from this formatter instead of fixed strings, so the checks follow its
// rounding and units.
std::string Bytes(uint64_t count)
{
    return QvStringGetByteConvertedNSString(count);
}

class VolumePopOver : public DataHomeTest
{
protected:
    // Installs the test's dispatcher and keeps the one it replaces, so work posted for the main
    // thread waits in fDispatcher until the test pumps it.
    void SetUp() override { fPrevious = QvMainThreadDispatcherInstall(fDispatcher); }
    void TearDown() override
    {
        // Stops the test's dispatcher first, then puts back the dispatcher that was installed
        // before SetUp.
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
    }

    // Posts the delivery from a thread of its own, as the stream does, then runs what it queued.
    void deliverFromAnotherThread(const QvPlistValue& delivery)
    {
        // The lambda captures delivery by reference; that holds because join waits for the thread
        // before this function returns.
        std::thread stream([&] {
            QvNotificationCenter::defaultCenter().post(Name::kUpdateFileSystemStackVolumePopover,
                                                       {{InfoKey::kVolumeDetailsKey, QVariant::fromValue(delivery)}});
        });
        stream.join();
        // Runs the display work the post queued, on this thread, before the caller checks the
        // labels.
        fDispatcher->pump(100);
    }

    // Each test gets a fresh dispatcher, so work queued in one test cannot be pumped in another.
    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
};

TEST_F(VolumePopOver, ShowsOnlyCompleteDeliveriesForItsOwnVolume)
{
    QWidget row;
    row.resize(300, 40);
    row.show();
    ScriptedInterface bridge;
    FSPopOver popover(&row);
    popover.setRequests(&bridge);
    // The row's path lies inside the volume that the first delivery names.
    ASSERT_EQ(popover.setupWith("/media/user/CARD2/Clips"), kQvNoError);
    ASSERT_EQ(popover.showRelativeTo(row.rect(), &row, 2), kQvNoError);
    // Showing asks the bridge exactly once to start the volume's data stream.
    EXPECT_EQ(bridge.countOf("initiateVolumeDataStreamFor"), 1u);
    ASSERT_TRUE(popover.isShown());

    // Its own volume, without an icon of its own: the standard drive icon and every figure.
    deliverFromAnotherThread(Delivery(Figures("/media/user/CARD2/", 64ull << 30, 40ull << 30, 24ull << 30, 2048)));
    // The delivery carries no icon, so the pop-over falls back to the standard drive icon's path.
    EXPECT_EQ(popover.volumeIconSource(), QvImages::pathOf(QStringLiteral("StandardDriveIcon")));
    EXPECT_FALSE(popover.findChild<QLabel*>("fVolumeIcon")->pixmap().isNull());
    const std::pair<QLabel*, std::string> shown[] = {
        {popover.findChild<QLabel*>("fVolumeName"), "CARD"},
        {popover.findChild<QLabel*>("fCreatedDateValue"), "2024-05-01 08:00:00"},
        {popover.findChild<QLabel*>("fModifiedDateValue"), "2024-05-02 09:30:00"},
        {popover.findChild<QLabel*>("fCapacityValue"), Bytes(64ull << 30)},
        {popover.findChild<QLabel*>("fAvailableSpaceValue"), Bytes(40ull << 30)},
        {popover.findChild<QLabel*>("fUsedSpaceValue"), Bytes(24ull << 30)},
        {popover.findChild<QLabel*>("fBytesReadValue"), Bytes(2048)},
        {popover.findChild<QLabel*>("fBytesToReadValue"), Bytes(4096)},
        {popover.findChild<QLabel*>("fBytesWrittenValue"), Bytes(2048)},
        {popover.findChild<QLabel*>("fBytesToWriteValue"), Bytes(4096)},
        {popover.findChild<QLabel*>("fBytesVerifiedValue"), Bytes(0)},
        {popover.findChild<QLabel*>("fBytesToVerifyValue"), Bytes(4096)},
    };
    for (const auto& [label, text] : shown)
        EXPECT_EQ(label->text().toStdString(), text);
    // Pictures are taken of the content view controller, not of the whole pop-over window.
    SaveScreenshots(popover.contentViewController(), "VolumePopOver", "volume-popover");

    // None of these changes what is shown.
    struct Case
    {
        const char* name;
        DeliveryFigures figures;
    };
    // Each case has a capacity of 1 TiB (1 << 40), so any delivery that got through would replace
    // the 64 GiB label. "/media/user/CARD" is a text prefix of "CARD2" but not a whole component.
    const Case ignored[] = {
        {"another volume", Figures("/media/user/SSD", 1ull << 40, 1, 1, 1)},
        {"a volume whose path is a prefix of the row's, not a whole component",
         Figures("/media/user/CARD", 1ull << 40, 1, 1, 1)},
        {"its own volume without the used size",
         Figures("/media/user/CARD2", 1ull << 40, 1, 1, 1, "kVolumeUsedSizeKey")},
        {"its own volume without its path", Figures("/media/user/CARD2", 1ull << 40, 1, 1, 1, "kVolumePathKey")},
    };
    for (const Case& test : ignored) {
        SCOPED_TRACE(test.name);
        deliverFromAnotherThread(Delivery(test.figures));
        // Capacity, used space and bytes written together cover the general-info and byte-activity
        // frames.
        EXPECT_EQ(popover.findChild<QLabel*>("fCapacityValue")->text().toStdString(), Bytes(64ull << 30));
        EXPECT_EQ(popover.findChild<QLabel*>("fUsedSpaceValue")->text().toStdString(), Bytes(24ull << 30));
        EXPECT_EQ(popover.findChild<QLabel*>("fBytesWrittenValue")->text().toStdString(), Bytes(2048));
    }
    // No delivery at all in the notice.
    std::thread empty([] { QvNotificationCenter::defaultCenter().post(Name::kUpdateFileSystemStackVolumePopover); });
    empty.join();
    fDispatcher->pump(100);
    EXPECT_EQ(popover.findChild<QLabel*>("fCapacityValue")->text().toStdString(), Bytes(64ull << 30));

    // Once closed, its own volume's deliveries are dropped too.
    popover.handleDoneButton();
    deliverFromAnotherThread(Delivery(Figures("/media/user/CARD2", 1ull << 40, 1, 1, 1)));
    EXPECT_EQ(popover.findChild<QLabel*>("fCapacityValue")->text().toStdString(), Bytes(64ull << 30));
}

TEST_F(VolumePopOver, ADeliveryQueuedForAPopOverThatIsGoneIsDropped)
{
    QWidget row;
    ScriptedInterface bridge;
    // Created on the heap so it can be deleted between the post and the pump.
    auto* popover = new FSPopOver(&row);
    popover->setRequests(&bridge);
    ASSERT_EQ(popover->setupWith("/media/user/CARD"), kQvNoError);
    ASSERT_EQ(popover->showRelativeTo(row.rect(), &row, 2), kQvNoError);
    std::thread stream([] {
        QvNotificationCenter::defaultCenter().post(
            Name::kUpdateFileSystemStackVolumePopover,
            {{InfoKey::kVolumeDetailsKey, QVariant::fromValue(Delivery(Figures("/media/user/CARD", 1, 1, 1, 1)))}});
    });
    stream.join();
    delete popover; // before the queued display runs
    // The queued display still runs, and pump is expected to report exactly one item, after the
    // pop-over is already gone.
    EXPECT_EQ(fDispatcher->pump(100), 1u);
}

TEST_F(VolumePopOver, CollapsingASectionTwiceGivesItsSpacingBack)
{
    QWidget row;
    FSPopOver popover(&row);
    ASSERT_EQ(popover.setupWith("/media/user/CARD"), kQvNoError);
    // Both sections start expanded; a checked button means the section is shown.
    EXPECT_TRUE(popover.findChild<QToolButton*>("fGeneralViewCollapseButton")->isChecked());
    EXPECT_TRUE(popover.findChild<QToolButton*>("fByteViewCollapseButton")->isChecked());
    // Lays the pop-over out, so each section has a real height before it is measured.
    popover.adjustSize();
    for (const bool general : {true, false}) {
        auto* button =
            popover.findChild<QToolButton*>(general ? "fGeneralViewCollapseButton" : "fByteViewCollapseButton");
        auto* section = popover.findChild<QWidget*>(general ? "fGeneralInfoView" : "fByteActivityView");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(section, nullptr);
        // spacings().first belongs to the general section and .second to the byte section.
        const auto spacing = [&] { return general ? popover.spacings().first : popover.spacings().second; };
        const int before = spacing();
        const int height = section->height();
        ASSERT_GT(height, 0);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(section->isHidden());
        // Collapsing takes exactly the section's height off its spacing. For example, a spacing of
        // 200 and a height of 80 give 120, and the second click brings it back to 200.
        EXPECT_EQ(spacing(), before - height);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(section->isHidden());
        EXPECT_EQ(spacing(), before);
    }
    // Any other sender changes nothing.
    popover.handleCollapse(nullptr);
    EXPECT_FALSE(popover.findChild<QWidget*>("fGeneralInfoView")->isHidden());
}

TEST_F(VolumePopOver, VolumePathsMatchOnWholeComponents)
{
    struct Case
    {
        const char* path;
        const char* volume;
        bool onVolume;
    };
    // A trailing slash on either side is ignored; "CARD2" and "CAR" are not on "CARD"; an empty
    // volume matches nothing; "/" holds every path.
    const Case cases[] = {
        {"/media/CARD", "/media/CARD", true},   {"/media/CARD/DCIM", "/media/CARD", true},
        {"/media/CARD/", "/media/CARD", true},  {"/media/CARD/DCIM", "/media/CARD/", true},
        {"/media/CARD2", "/media/CARD", false}, {"/media/CARD2/DCIM", "/media/CARD", false},
        {"/media/CAR", "/media/CARD", false},   {"/media/CARD", "", false},
        {"/home/user/Movies", "/", true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(QvPathIsOnVolume(test.path, test.volume), test.onVolume) << test.path << " on " << test.volume;
}

// `df` figures of the file system holding the folder, in bytes.
std::optional<std::pair<uint64_t, uint64_t>> DiskFree(const std::string& folder)
{
    // -B1 reports in bytes and --output keeps only the size and available columns. tail drops df's
    // header line, and the folder is single-quoted for the shell.
    const std::string command = "df -B1 --output=size,avail '" + folder + "' | tail -n 1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    unsigned long long size = 0;
    unsigned long long available = 0;
    // Anything but two parsed numbers, such as an error message from df, gives nullopt.
    const int read = std::fscanf(pipe, "%llu %llu", &size, &available);
    pclose(pipe);
    if (read != 2)
        return std::nullopt;
    return std::make_pair(static_cast<uint64_t>(size), static_cast<uint64_t>(available));
}

// The byte formatter's text ("1.50 KB") back to a byte count.
std::optional<double> BytesOfText(const std::string& text)
{
    double value = 0;
    // %3s reads at most three characters, leaving room for the terminator in the four-byte buffer.
    char unit[4] = {};
    if (std::sscanf(text.c_str(), "%lf %3s", &value, unit) != 2)
        return std::nullopt;
    // The unit's position is its power of 1024, so "1.50 KB" gives 1.5 × 1024 = 1536. Any unit not
    // in this list gives nullopt.
    const std::string units[] = {"B", "KB", "MB", "GB"};
    for (size_t power = 0; power < 4; ++power)
        if (units[power] == unit)
            return value * std::pow(1024.0, static_cast<double>(power));
    return std::nullopt;
}

class VolumePopOverInProgram : public DataHomeTest
{
};

TEST_F(VolumePopOverInProgram, TheStreamShowsDfFiguresAndEndsWhenThePopOverCloses)
{
    ScopedTempDir card;
    // PinMountTable returns the provider it replaces, which is put back once the program has
    // ended.
    const std::shared_ptr<QvMountTableProvider> previous = PinMountTable(card.path());
    {
        ProgramHarness program;
        ASSERT_FALSE(program.startStatus().has_value());
        AppDelegate* delegate = AppDelegate::shared();
        ASSERT_NE(delegate, nullptr);
        // The row announces its volume before offering the pop-over.
        ASSERT_EQ(delegate->fInterface()->addVolumeAt(card.path()), kQvNoError);
        // Counts every pop-over notice posted while the observer is registered; the count must be
        // at least one by the end.
        std::atomic<int> deliveries{0};
        QObject counter;
        QvNotificationCenter::defaultCenter().addObserver(&counter, Name::kUpdateFileSystemStackVolumePopover,
                                                          [&](const QvNotification&) { ++deliveries; });
        QWidget row;
        row.resize(300, 40);
        row.show();

        // A stream that cannot start: its code comes back, the flag is down again, nothing shows.
        ScriptedInterface refusing;
        // The scripted reply makes the stream request return code 209, which showRelativeTo must
        // pass back unchanged.
        refusing.script("initiateVolumeDataStreamFor", {QvPlistValue(), 0, 209});
        FSPopOver elsewhere(&row);
        elsewhere.setRequests(&refusing);
        ASSERT_EQ(elsewhere.setupWith(card.path()), kQvNoError);
        EXPECT_EQ(elsewhere.showRelativeTo(row.rect(), &row, 2), 209);
        EXPECT_FALSE(delegate->isAnFSPopoverShowing());
        EXPECT_FALSE(elsewhere.isShown());

        FSPopOver popover(&row);
        ASSERT_EQ(popover.setupWith(card.path()), kQvNoError);
        ASSERT_EQ(popover.showRelativeTo(row.rect(), &row, 2), kQvNoError);
        EXPECT_TRUE(delegate->isAnFSPopoverShowing());
        // Waits up to 10 s for the first real delivery to fill the capacity label.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popover.findChild<QLabel*>(QStringLiteral("fCapacityValue"))->text().isEmpty(); }, 10000));
        const std::optional<std::pair<uint64_t, uint64_t>> df = DiskFree(card.path());
        ASSERT_TRUE(df.has_value());
        // Capacity must match df exactly, because the two figures come from the same file system.
        EXPECT_EQ(popover.findChild<QLabel*>("fCapacityValue")->text().toStdString(), Bytes(df->first));
        // Free space moves with other writers on the machine: within 1%.
        const std::optional<double> available =
            BytesOfText(popover.findChild<QLabel*>("fAvailableSpaceValue")->text().toStdString());
        ASSERT_TRUE(available.has_value()) << popover.findChild<QLabel*>("fAvailableSpaceValue")->text().toStdString();
        // For example, 50,000,000,000 available bytes allows a difference of up to 500,000,000.
        EXPECT_LE(std::fabs(*available - static_cast<double>(df->second)), 0.01 * static_cast<double>(df->second))
            << popover.findChild<QLabel*>("fAvailableSpaceValue")->text().toStdString() << " against " << df->second;

        // Closing must lower the delegate's flag at once; the stream's own end is checked below.
        popover.handleDoneButton();
        EXPECT_FALSE(delegate->isAnFSPopoverShowing());
        // The loop sees the flag down after at most one more delivery and ends.
        const auto closed = std::chrono::steady_clock::now();
        // Waits up to 2.5 s for the global queues to report no running work.
        ASSERT_TRUE(QTest::qWaitFor([] { return QvGlobalQueues::shared().running() == 0; }, 2500))
            << "the stream still runs";
        EXPECT_LE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(2500));
        EXPECT_GE(deliveries.load(), 1);
        // Removed before counter and deliveries leave scope, so no notice can reach them
        // afterwards.
        QvNotificationCenter::defaultCenter().removeObserver(&counter);
    }
    QvMountTableProviderInstall(previous);
}

} // namespace
