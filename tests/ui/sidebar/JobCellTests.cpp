// The job row: what it shows for every status, its bars, elapsed time, looks, and what it keeps when
// a packet cannot be read. The packets are the job center's own (a finished job's and a held copying
// job's), with one value changed per case; only the malformed ones are made by hand.

#include "foundation/QvDateTime.h"
#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "shell/AppearanceProvider.h"
#include "shell/style/ColorPalette.h"
#include "ui/sidebar/JobBarValue.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/SidebarRig.h"

#include <QEnterEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace mavrel::test;

namespace {

// Looks up the localised string for a key and turns it into a QString, so the expected texts
// follow the language in use.
QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

// The copying job's and the finished job's packets, from the job center.
struct RealPackets
{
    // Packet of the job held mid-copy; it has a start date and a time-remaining stamp, and the
    // rows that show elapsed or remaining time are built on it.
    QvPlistValue copying;
    // Packet of the job that ran to its end; the rows that show an end date are built on it.
    QvPlistValue finished;
};

// Runs one job to its end, then starts a second whose only file read is held. Either field stays a
// non-dictionary value when its job never gets there, so the callers' isDictionary checks stop the
// test.
RealPackets TakeRealPackets(SidebarProgram& program)
{
    RealPackets packets;
    const std::string card = program.makeCard("CARD", {"A001.mov"});
    const std::string done = program.startJob("Done", {card}, {program.makeFolder("SSD1")});
    // If the first job never ends, both packets are returned empty, and the copying job is not
    // started.
    if (!program.waitForEnd(done))
        return packets;
    packets.finished = program.minimalPacket(done);
    const std::string held = program.makeCard("HELD", {"B001.mov"});
    // The hold is set before the copying job starts; otherwise the file could be copied before the
    // hold exists, and the packet would not be taken mid-copy.
    program.holds().hold(program.fileLayer(), "*/HELD/B001.mov");
    const std::string copying = program.startJob("Copying", {held}, {program.makeFolder("SSD2")});
    // The packet is taken only once the read has reached the hold, so its status and byte counters
    // are those of a running copy.
    if (!QTest::qWaitFor([&] { return program.holds().reached("*/HELD/B001.mov"); }, kWaitMilliseconds))
        return packets;
    packets.copying = program.minimalPacket(copying);
    return packets;
}

// Scans the payloads of the packet's time-stamp frame and returns the Data text of the first one
// whose Key matches; it returns an empty string when no payload has that key.
std::string TimeStamp(const QvPlistValue& packet, const std::string& key)
{
    const QvPlistValue* frame = packet.dictionary()->find("kJobTimeStampFrameType");
    for (const QvPlistValue& payload : *frame->array()) {
        const QvPlistValue* payloadKey = payload.dictionary()->find("Key");
        if (*payloadKey->string() == key)
            return *payload.dictionary()->find("Data")->string();
    }
    return {};
}

// Visibility relative to the parent, so a hidden label or bar counts as hidden even though the
// cell itself is never shown on screen.
bool Shown(const QWidget* widget)
{
    return widget->isVisibleTo(widget->parentWidget());
}

// Which of the cell's three progress bars is visible; kNone also stands for none at all.
enum class Bar
{
    kNone,
    kCopy,
    kVerify,
    kBusy
};

Bar ShownBar(const JobCell& cell)
{
    // Each bool adds 0 or 1, so this counts the visible bars among the three.
    const int shown = Shown(cell.findChild<QProgressBar*>(QStringLiteral("fProgress"))) +
                      Shown(cell.findChild<QProgressBar*>(QStringLiteral("fVerificationProgress"))) +
                      Shown(cell.findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress")));
    if (shown > 1)
        return Bar::kNone; // never two: reported as a mismatch
    if (Shown(cell.findChild<QProgressBar*>(QStringLiteral("fProgress"))))
        return Bar::kCopy;
    if (Shown(cell.findChild<QProgressBar*>(QStringLiteral("fVerificationProgress"))))
        return Bar::kVerify;
    return Shown(cell.findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress"))) ? Bar::kBusy : Bar::kNone;
}

// Each test here gets its own data home from the base fixture.
class JobCellRow : public DataHomeTest
{
protected:
    // Dates are parsed and formatted in UTC, so the expected end date and the elapsed day count do
    // not depend on the host's zone.
    ScopedTimeZone fZone{"UTC"};
};

TEST_F(JobCellRow, EveryStatusShowsItsPhaseBarTimeAndOutcome)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const RealPackets real = TakeRealPackets(program);
    ASSERT_TRUE(real.copying.isDictionary());
    ASSERT_TRUE(real.finished.isDictionary());
    // The remaining-time text is taken from the held job itself; running rows must show it
    // verbatim in fTimeStatus.
    const std::string remaining = TimeStamp(real.copying, "kTimeRemainingKey");
    // An empty result would mean the packet has no remaining time, and every kRemaining case would
    // compare against nothing.
    ASSERT_FALSE(remaining.empty());
    // A job that has not started has no start date.
    const QvPlistValue notStarted = WithTimeStamp(real.copying, "kJobStartDateKey", std::nullopt);
    // A fixed end date gives the ended rows a known text: 2023-01-31 10:00:00 in UTC shows as
    // 01/31/2023.
    const QvPlistValue ended =
        WithTimeStamp(real.finished, "kJobEndDateKey", QvPlistValue::MakeString("2023-01-31 10:00:00"));

    enum class Time
    {
        kRemaining,
        kNone,
        kEndDate
    };
    struct Case
    {
        // The status code written into the packet; an empty value drops the status data.
        std::optional<int> status;
        int64_t jobError;
        const char* phase; // nullptr: empty
        // Whether the phase text is prefixed with the bracketed elapsed time.
        bool elapsed;
        Bar bar;
        Time time;
        const char* outcome; // nullptr: none shown
        // Whether the outcome icon is the available one; only the successful status has it.
        bool available;
    };
    // A cancel the user asked for (status 15, or errored 249) reads as one, never as errors.
    const Case cases[] = {
        {0, 0, "kPreparing", false, Bar::kBusy, Time::kRemaining, nullptr, false},
        {1, 0, "kJobStatusSuccess", false, Bar::kNone, Time::kEndDate, "kJobPassed", true},
        {2, 0, "kJobStatusErrored", false, Bar::kNone, Time::kEndDate, "kJobFailed", false},
        {2, 249, "kCancelled", false, Bar::kNone, Time::kEndDate, "kCancelled", false},
        {3, 0, "kPreparing", false, Bar::kBusy, Time::kRemaining, nullptr, false},
        {4, 0, "kCopyingFiles", true, Bar::kCopy, Time::kRemaining, nullptr, false},
        {5, 0, "kVerifyingFiles", true, Bar::kVerify, Time::kRemaining, nullptr, false},
        {7, 0, "kGeneratingReports", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {8, 0, "kWaiting", false, Bar::kBusy, Time::kNone, nullptr, false},
        {9, 0, "kCleaningUp", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {10, 0, "kCheckingSourcesForChanges", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {11, 0, "kSourceIntegrity", true, Bar::kVerify, Time::kRemaining, nullptr, false},
        {12, 0, "kGeneratingMetadataAndThumbnails", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {13, 0, "kArchiving", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {14, 0, "kArchiving", true, Bar::kBusy, Time::kRemaining, nullptr, false},
        {15, 0, "kCancelled", false, Bar::kNone, Time::kEndDate, "kCancelled", false},
    };
    // One fresh cell per case, so no case sees what an earlier case showed.
    for (const Case& entry : cases) {
        SCOPED_TRACE("status " + std::to_string(entry.status.value_or(-1)) + ", error " +
                     std::to_string(entry.jobError));
        // The base packet follows from the expected time field. Ended rows use the finished
        // packet. Rows with elapsed time use the copying packet, which has a start date. The rest
        // use the copy without a start date: for example status 8 (kWaiting, no elapsed, time
        // kNone) gets notStarted.
        const bool hasEnded = entry.time == Time::kEndDate;
        const bool started = entry.elapsed || hasEnded;
        const QvPlistValue& base = hasEnded ? ended : started ? real.copying : notStarted;
        JobCell cell;
        // Status and error code are replaced on the chosen base; all other values stay the job
        // center's own.
        cell.setData(WithErrorCode(WithStatus(base, entry.status), entry.jobError));
        // Set-up returns 0 when every step read its part of the packet.
        ASSERT_EQ(cell.setup(), 0);
        EXPECT_EQ(cell.statusCode(), entry.status);

        const QString phase = entry.phase != nullptr ? Text(entry.phase) : QString();
        // A phase with elapsed time reads "[elapsed] phase", with the elapsed text exactly as the
        // cell reports it.
        if (entry.elapsed) {
            ASSERT_TRUE(cell.elapsedTimeString().has_value());
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(),
                      QStringLiteral("[%1] %2").arg(QString::fromStdString(*cell.elapsedTimeString()), phase));
        } else {
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), phase);
        }
        EXPECT_FALSE(Shown(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))))
            << "the phase shows only while hovered";
        EXPECT_EQ(ShownBar(cell), entry.bar);
        switch (entry.time) {
        case Time::kRemaining:
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text().toStdString(), remaining);
            break;
        case Time::kNone:
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text(), QStringLiteral("--:--:--"));
            break;
        case Time::kEndDate:
            // The end date is shown as month, day and year, not as the stored date and time.
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text(), QStringLiteral("01/31/2023"));
            break;
        }
        // Icon and brief description appear together and only with an outcome, which here are
        // statuses 1, 2 and 15.
        EXPECT_EQ(Shown(cell.findChild<QLabel*>(QStringLiteral("fStatus"))), entry.outcome != nullptr);
        EXPECT_EQ(Shown(cell.findChild<QLabel*>(QStringLiteral("fBriefDescription"))), entry.outcome != nullptr);
        if (entry.outcome != nullptr) {
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text(), Text(entry.outcome));
            // The image name records which icon was chosen; the pixmap check below confirms it was
            // loaded.
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fStatus"))->property("imageName").toString(),
                      entry.available ? QStringLiteral("StatusAvailable") : QStringLiteral("StatusUnavailable"));
            EXPECT_FALSE(cell.findChild<QLabel*>(QStringLiteral("fStatus"))->pixmap().isNull());
        }
        // Only ended rows may leave the list: statuses 1, 2 and 15.
        EXPECT_EQ(cell.canBeRemovedFromJobList(), hasEnded);
        // Preparing (0 and 3) and waiting (8) have no job info to view; every other listed status
        // has.
        const bool viewable = entry.status != 0 && entry.status != 3 && entry.status != 8;
        EXPECT_EQ(cell.canViewJobInfo(), viewable);
    }

    // Status 6 and 16: the bars step fails and the phase and time keep what they showed; no status
    // at all stops the set-up before them.
    for (const std::optional<int> odd : {std::optional<int>(6), std::optional<int>(16), std::optional<int>()}) {
        SCOPED_TRACE("odd status " + std::to_string(odd.value_or(-1)));
        JobCell cell;
        cell.setData(WithStatus(real.copying, 4));
        ASSERT_EQ(cell.setup(), 0);
        const QString phase = cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text();
        const QString time = cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text();
        cell.setData(WithStatus(real.copying, odd));
        // A status of unknown value gives kQvUnknownStatus, while a missing one gives 2005.
        EXPECT_EQ(cell.setup(), odd ? kQvUnknownStatus : 2005);
        EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), phase);
        EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text(), time);
        // An unknown value is still stored as the status; a missing one leaves the earlier 4 in
        // place.
        EXPECT_EQ(cell.statusCode(), odd ? odd : std::optional<int>(4));
        EXPECT_FALSE(cell.canBeRemovedFromJobList());
    }
    // A row whose status was never read can be viewed (the job list lets the page say more).
    JobCell unread;
    EXPECT_TRUE(unread.canViewJobInfo());
    EXPECT_FALSE(unread.canBeRemovedFromJobList());
}

TEST_F(JobCellRow, BarsStayInTheirRangeForAnyByteCounts)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const RealPackets real = TakeRealPackets(program);
    ASSERT_TRUE(real.copying.isDictionary());
    // The byte counts reach 8 GiB and the largest uint64_t, beyond 32-bit and double-exact ranges.
    constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        uint64_t done;
        uint64_t total;
        int value;
    };
    // Bar values run from 0 to 10000. For example 6 of 8 GiB gives 0.75, so 7500. Done above total
    // is held at full, and no total gives 0. kMax−1 of kMax gives 9999, not a rounded-up 10000,
    // and 1 of kMax gives 0, so the value is never rounded up to the next step.
    const Case cases[] = {
        {6 * kGiB, 8 * kGiB, 7500},  {0, 0, 0},           {5, 0, 0},
        {kMax - 1, kMax, 9999},      {kMax, kMax, 10000}, {kMax, 3, 10000},
        {9 * kGiB, 8 * kGiB, 10000}, {1, kMax, 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.done) + " of " + std::to_string(entry.total));
        // Status 4 drives the copy bar from the written counters, status 5 the verification bar
        // from the verified counters.
        for (const int status : {4, 5}) {
            const bool copying = status == 4;
            JobCell cell;
            cell.setData(
                WithByteCounter(WithByteCounter(WithStatus(real.copying, status),
                                                copying ? "kBytesWrittenKey" : "kBytesVerifiedKey", entry.done),
                                copying ? "kBytesToWriteKey" : "kBytesToVerifyKey", entry.total));
            ASSERT_EQ(cell.setup(), 0);
            QProgressBar* bar = copying ? cell.findChild<QProgressBar*>(QStringLiteral("fProgress"))
                                        : cell.findChild<QProgressBar*>(QStringLiteral("fVerificationProgress"));
            // Each case is set on a fresh cell's bar.
            EXPECT_EQ(bar->value(), entry.value);
            EXPECT_EQ(bar->minimum(), 0);
            // A Qt progress bar whose minimum and maximum are both 0 draws as busy, so the maximum
            // must keep the full range even when the total is 0.
            EXPECT_EQ(bar->maximum(), kQvJobBarRange) << "a bar with nothing counted is empty, never busy";
        }
        // The free function gives the same value the cell put on its bar.
        EXPECT_EQ(QvJobBarValue(entry.done, entry.total), entry.value);
    }
}

TEST_F(JobCellRow, ElapsedTimeComesFromTheListClockAcrossADay)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const RealPackets real = TakeRealPackets(program);
    ASSERT_TRUE(real.copying.isDictionary());
    // Set by the parse on failure; the asserted 0 means now holds a real time.
    QvError error = 0;
    const double now =
        QvDateTimeGetNSDateFromNSString("2023-02-01 00:00:00", "%Y-%m-%d %H:%M:%S", &error).fSecondsSince1970;
    ASSERT_EQ(error, 0);
    JobCell cell;
    // The clock is set before set-up, so elapsed time is measured against the fixed now instead of
    // the real time.
    cell.setClock([now] { return now; });
    // Started 2023-01-30 23:00:00, now 2023-02-01 00:00:00: 25 hours, which is 1 day and 01:00:00.
    cell.setData(WithTimeStamp(WithStatus(real.copying, 4), "kJobStartDateKey",
                               QvPlistValue::MakeString("2023-01-30 23:00:00")));
    ASSERT_EQ(cell.setup(), 0);
    const QString day = Text("kDay");
    EXPECT_EQ(cell.elapsedTimeString(), "1 " + day.toStdString() + ", 01:00:00");
    EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(),
              QStringLiteral("[1 %1, 01:00:00] %2").arg(day, Text("kCopyingFiles")));
}

// Readable faults of a packet: the step's code, and the field it would have set keeps its text.
TEST_F(JobCellRow, AnUnreadablePacketLeavesWhatTheRowShowed)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const RealPackets real = TakeRealPackets(program);
    ASSERT_TRUE(real.copying.isDictionary());
    // Every faulty packet below derives from this copying packet, changed in one place.
    const QvPlistValue good = WithStatus(real.copying, 4);
    // A deep copy, so removing the first time stamp's Key does not change good, which each case
    // sets up first.
    QvPlistValue noKey = good.deepCopy();
    noKey.dictionary()->find("kJobTimeStampFrameType")->array()->at(0).dictionary()->remove("Key");
    // Status stored as the text "4" instead of a number must fail like a missing status, with
    // 2005.
    QvPlistValue statusText = good.deepCopy();
    statusText.dictionary()
        ->find("kStatusCodeFrameType")
        ->array()
        ->at(0)
        .dictionary()
        ->set("Data", QvPlistValue::MakeString("4"));
    struct Case
    {
        const char* name;
        QvPlistValue packet;
        QvError code;
    };
    const Case cases[] = {
        {"no status frame", WithoutFrame(good, "kStatusCodeFrameType"), 2005},
        {"no status data", WithStatus(good, std::nullopt), 2005},
        {"status as text", statusText, 2005},
        {"status of another data type", WithStatus(good, 4, 1), 2050},
        {"no time-stamp frame", WithoutFrame(good, "kJobTimeStampFrameType"), 2118},
        {"start date not text", WithTimeStamp(good, "kJobStartDateKey", QvPlistValue::MakeInteger(7)), 2119},
        {"ended without end date", WithTimeStamp(WithStatus(good, 1), "kJobEndDateKey", std::nullopt), 2120},
        {"running without time remaining", WithTimeStamp(good, "kTimeRemainingKey", std::nullopt), 2123},
        {"time stamp without a key", noKey, 2022},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        JobCell cell;
        // A good set-up first fills the fields, so the faulty one can be checked against what they
        // showed.
        cell.setData(good);
        ASSERT_EQ(cell.setup(), 0);
        const QString phase = cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text();
        const QString time = cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text();
        cell.setData(entry.packet);
        EXPECT_EQ(cell.setup(), entry.code);
        // The 2120 case also sets status 1, so only the time field is checked to keep its text
        // there.
        if (entry.code != 2120) {
            EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), phase);
        }
        EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text(), time);
    }

    // A phase text without a translation: 2098, and the field keeps its text.
    JobCell cell;
    cell.setData(good);
    ASSERT_EQ(cell.setup(), 0);
    const QString phase = cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text();
    // The override lasts to the end of the test, so only the key hidden on it lacks a translation.
    QvScopedLocalisationOverride missing;
    missing.hide("kVerifyingFiles");
    // Status 5 needs the hidden phase text, so set-up stops at the phase step.
    cell.setData(WithStatus(good, 5));
    EXPECT_EQ(cell.setup(), 2098);
    EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), phase);

    // A job ID is plain text, never markup or a format.
    const std::string odd = "<b>Card</b> 100% %s %n &amp;";
    cell.setData(WithJobID(good, odd));
    ASSERT_EQ(cell.setup(), 0);
    // The label's text must match byte for byte, with the entity left undecoded.
    EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fID"))->text().toStdString(), odd);
    EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("fID"))->textFormat(), Qt::PlainText);
}

TEST_F(JobCellRow, HoverWarningAndRemovalLooks)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const RealPackets real = TakeRealPackets(program);
    ASSERT_TRUE(real.copying.isDictionary());
    // Samples a pixel near the left edge at mid-height, where only the row's background is drawn.
    auto pixel = [](JobCell& cell) { return cell.grab().toImage().pixelColor(4, cell.height() / 2); };
    auto colour = [](const std::optional<QvColor>& wanted) { return wanted ? *wanted->nsColor : QColor(); };

    // Hover, rest and selection colours are checked in both the light and the dark appearance.
    for (const auto appearance :
         {QvAppearanceProvider::Appearance::kAqua, QvAppearanceProvider::Appearance::kDarkAqua}) {
        QvAppearanceProvider::shared().forceAppearance(appearance);
        JobCell cell;
        // Resized to the rest height so the grab has a size and the sampled point lies inside the
        // row.
        cell.resize(240, JobCell::kRestHeight);
        cell.setData(WithStatus(real.copying, 4));
        ASSERT_EQ(cell.setup(), 0);
        EXPECT_EQ(pixel(cell), colour(ColorPalette::sidebarBackground()));
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&cell, &enter);
        // Hover state is read from the class, not from this cell.
        EXPECT_TRUE(JobCell::isHovering());
        EXPECT_TRUE(Shown(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))));
        EXPECT_EQ(pixel(cell), colour(ColorPalette::sidebarHover()));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&cell, &leave);
        EXPECT_FALSE(JobCell::isHovering());
        EXPECT_FALSE(Shown(cell.findChild<QLabel*>(QStringLiteral("fFullDescription"))));
        cell.setSelected(true, false);
        EXPECT_EQ(pixel(cell), colour(ColorPalette::sidebarSelectedButton()));
    }
    // Clears the forced appearance so later tests follow the system one.
    QvAppearanceProvider::shared().forceAppearance(std::nullopt);

    // While the job waits for an answer only the busy bar shows.
    JobCell waiting;
    // The warning state is entered before set-up, yet a copying status still shows only the busy
    // bar, not the copy bar.
    waiting.enterWarningState();
    waiting.setData(WithStatus(real.copying, 4));
    ASSERT_EQ(waiting.setup(), 0);
    EXPECT_EQ(ShownBar(waiting), Bar::kBusy);

    // A row being removed ignores the mouse.
    JobCell leaving;
    leaving.resize(240, JobCell::kRestHeight);
    leaving.setData(WithStatus(real.finished, 1));
    ASSERT_EQ(leaving.setup(), 0);
    // Set after set-up, so the row has text to show and only the disappearing flag keeps the mouse
    // from acting.
    leaving.setWillDisappear(true);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&leaving, &enter);
    EXPECT_FALSE(JobCell::isHovering());
    EXPECT_FALSE(Shown(leaving.findChild<QLabel*>(QStringLiteral("fFullDescription"))));
    // A leave event must also leave the phase hidden on a row being removed.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&leaving, &leave);
    EXPECT_FALSE(Shown(leaving.findChild<QLabel*>(QStringLiteral("fFullDescription"))));
}

} // namespace
