// The update center over the real preferences file: the schedule it takes from the stored stamps,
// the stamps it writes, and when it opens the update window.

#include "ShellCoreRig.h"

#include "foundation/QvDateTime.h"
#include "shell/core/TopMavrel.h"
#include "shell/core/UpdateCenter.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace mavrel::test {
namespace {

// One week in seconds: 7 × 86400.
constexpr double kWeek = 604800;

// Parses text in kUpdateTimeStampFormat into seconds since 1970. A parse error is reported as a
// test failure, but the date's seconds are still returned.
double StampTime(const std::string& text)
{
    QvError code = 0;
    const QvDate date = QvDateTimeGetNSDateFromNSString(text, kUpdateTimeStampFormat, &code);
    EXPECT_EQ(code, 0) << text;
    return date.fSecondsSince1970;
}

// Each test runs with its own data folder from DataHomeTest and a fixed time zone. A
// QCoreApplication is created here only if the process has none yet.
class UpdateCenterTest : public DataHomeTest
{
protected:
    void SetUp() override
    {
        // Qt allows one application object per process, so an object made by an earlier fixture is
        // reused rather than replaced.
        if (QCoreApplication::instance() == nullptr)
            fApplication = std::make_unique<QCoreApplication>(fArgc, fArgv);
    }
    // The preferences file inside the test's application data folder; the same file is read by the
    // rig's TopMavrel and by storedData.
    std::string preferencesPath() const { return applicationDataFolder() + "/Preferences/MavrelUserPreferences.plist"; }
    // The "Data" of a payload of the update frame in the file, as plistlib reads it.
    std::optional<std::string> storedData(const char* key) const
    {
        // Reads the file with Python's plistlib rather than the product's own codec. It prints the
        // Data of the first payload in kUpdatesFrameType whose Key matches, and prints nothing
        // when no payload matches.
        return RunShell("/usr/bin/python3 -c 'import plistlib,sys\n"
                        "for p in plistlib.load(open(sys.argv[1],\"rb\"))[\"kUpdatesFrameType\"]:\n"
                        "    if p[\"Key\"] == sys.argv[2]: print(p[\"Data\"])' '" +
                        preferencesPath() + "' " + key);
    }

    // fArgc and fArgv are members because Qt requires them to stay valid for the whole life of the
    // QCoreApplication built from them.
    int fArgc = 1;
    char fName[6] = "tests";
    char* fArgv[2] = {fName, nullptr};
    // Declared before fApplication, so the zone setting outlives the application object on
    // destruction.
    ScopedTimeZone fZone{"Europe/Zurich"};
    std::unique_ptr<QCoreApplication> fApplication;
};

TEST_F(UpdateCenterTest, TheRecordSetsTheSchedule)
{
    // Whole seconds, so that stamps written and read back at one-second precision compare equal to
    // now.
    const double now = std::floor(StampTime("2026-06-10 09:30:00"));
    struct Case
    {
        QvPreferencesRec record;
        std::optional<double> next; // none: no automatic check
        bool checksAtOnce;
    };
    // Worked rows, with now = 2026-06-10 09:30. Row 1 (interval -1, last check a day ago, no
    // update-later) gives next = now − 86400 + kWeek. Row 5 (update-later a day ago) gives
    // yesterday + 259200, three days later, whatever the interval. Row 7 (unreadable update-later)
    // falls back to last check + interval, that is (now − 1800) + kWeek.
    const Case cases[] = {
        {{-1, "2026-06-09 09:30:00", kQvPreferencesNoTimeStamp}, now - 86400 + kWeek, false},
        {{0, "2026-06-09 09:30:00", kQvPreferencesNoTimeStamp}, std::nullopt, false},
        {{0.5, "2001-01-01 12:00:00", kQvPreferencesNoTimeStamp}, std::nullopt, false},
        {{-1, "2001-01-01 12:00:00", kQvPreferencesNoTimeStamp}, std::nullopt, true},
        {{3600, "2026-06-10 09:00:00", "2026-06-09 09:30:00"}, now - 86400 + 259200, false},
        // A damaged stamp counts as none: the reference date for the last check, no update-later date.
        {{kWeek, "garbage", kQvPreferencesNoTimeStamp}, std::nullopt, true},
        {{kWeek, "2026-06-10 09:00:00", "garbage"}, now - 1800 + kWeek, false},
    };
    for (const Case& c : cases) {
        QvError code = -999;
        // The center is built from the record alone, with no preferences file. A nonzero code
        // would mean the stamps were rejected instead of defaulted.
        UpdateCenter center(c.record, &code);
        ASSERT_EQ(code, 0) << c.record.lastUpdateCheckTimeStamp << " / " << c.record.updateLaterTimeStamp;
        // The fixed clock makes nextCheckTime and the stamp of a check made at once exactly
        // predictable.
        center.setClock([now] { return now; });
        // A list that cannot be read ends any check at once, synchronously, so
        // lastUpdateCheckTimeStamp can be read straight after startMonitor.
        center.setCurrentVersionFileURLArray({"file:///nonexistent/list.xml"});
        center.startMonitor();
        EXPECT_EQ(center.nextCheckTime(), c.next)
            << c.record.updateCheckInterval << " " << c.record.lastUpdateCheckTimeStamp;
        // A check made at once has ended (the list cannot be read) and is stamped now.
        EXPECT_EQ(center.lastUpdateCheckTimeStamp() == now, c.checksAtOnce) << c.record.lastUpdateCheckTimeStamp;
    }
}

TEST_F(UpdateCenterTest, ADamagedStampNeitherStopsStartUpNorSurvivesTheNextSave)
{
    {
        QvError code = -999;
        ShellCoreRig rig(&code);
        ASSERT_EQ(code, 0);
        // The preferences are edited as a plist value and written back whole through TopMavrel,
        // the same path the product uses.
        QvPlistValue preferences = rig.top().readPreferences(&code);
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(SetPayloadData(preferences, "kUpdatesFrameType", "kLastUpdateCheckTimeStamp",
                                   QvPlistValue::MakeString("garbage")));
        ASSERT_EQ(rig.top().writePreferences(preferences), 0);
        // The back end is terminated before the scope ends, so the damaged file is what the second
        // start-up reads.
        rig.terminate();
    }
    // Confirms that the damage reached the file before the second start-up reads it.
    ASSERT_EQ(storedData("kLastUpdateCheckTimeStamp"), "garbage");
    QvError code = -999;
    ShellCoreRig rig(&code);
    ASSERT_EQ(code, 0) << "a damaged stamp must not stop the start-up";
    UpdateCenter* center = rig.top().updateCenter();
    ASSERT_NE(center, nullptr);
    // An unparsable stamp is replaced by kUpdateReferenceDate in memory. Start-up still succeeds
    // with code 0.
    EXPECT_EQ(center->lastUpdateCheckTimeStamp(), kUpdateReferenceDate);
    // Exactly one log line names the key, so the damaged stamp is logged once during start-up.
    EXPECT_EQ(RunShell("grep -c 'kLastUpdateCheckTimeStamp' '" + rig.logPath() + "'"), "1");
    const double now = std::floor(StampTime("2026-06-10 09:30:00"));
    center->setClock([now] { return now; });
    // Saving writes the clock's time in the stamp format and replaces the garbage text in the
    // file.
    EXPECT_EQ(center->saveLastCheckForUpdatesTimeStamp(), 0);
    EXPECT_EQ(storedData("kLastUpdateCheckTimeStamp"), "2026-06-10 09:30:00");
    EXPECT_EQ(center->saveUpdateLaterTimeStamp(), 0);
    EXPECT_EQ(storedData("kUpdateLaterTimeStamp"), "2026-06-10 09:30:00");
    EXPECT_EQ(center->resetUpdateLaterTimeStamp(), 0);
    // Resetting writes the reference date's text, not an empty or missing payload.
    EXPECT_EQ(storedData("kUpdateLaterTimeStamp"), "2001-01-01 12:00:00");
    rig.terminate();
}

TEST_F(UpdateCenterTest, SavesChangeNothingWithoutTheFrameOrThePayload)
{
    QvError code = -999;
    ShellCoreRig rig(&code);
    ASSERT_EQ(code, 0);
    UpdateCenter* center = rig.top().updateCenter();
    const QvPlistValue original = rig.top().readPreferences(&code);
    ASSERT_EQ(code, 0);

    QvPlistValue withoutFrame = original.deepCopy();
    // The whole kUpdatesFrameType frame is removed, leaving no place for either stamp.
    withoutFrame.dictionary()->remove("kUpdatesFrameType");
    ASSERT_EQ(rig.top().writePreferences(withoutFrame), 0);
    const std::string before = ReadFile(preferencesPath());
    EXPECT_EQ(center->saveLastCheckForUpdatesTimeStamp(), 67);
    EXPECT_EQ(center->resetUpdateLaterTimeStamp(), 67);
    EXPECT_EQ(ReadFile(preferencesPath()), before);

    QvPlistValue withoutPayload = original.deepCopy();
    QvPlistArray* frame = withoutPayload.dictionary()->find("kUpdatesFrameType")->array();
    // Walks backwards from size − 1 down to 0, so removing an element never shifts an index still
    // to be visited.
    for (size_t index = frame->size(); index-- > 0;)
        if (*frame->at(index).dictionary()->find("Key")->string() == "kUpdateLaterTimeStamp")
            frame->remove(index);
    ASSERT_EQ(rig.top().writePreferences(withoutPayload), 0);
    const std::string beforePayload = ReadFile(preferencesPath());
    // Without its payload, each call that targets kUpdateLaterTimeStamp returns 26. The last-check
    // save still succeeds and changes the file, so the missing payload only blocks its own key.
    EXPECT_EQ(center->saveUpdateLaterTimeStamp(), 26);
    EXPECT_EQ(center->resetUpdateLaterTimeStamp(), 26);
    EXPECT_EQ(center->saveLastCheckForUpdatesTimeStamp(), 0);
    EXPECT_NE(ReadFile(preferencesPath()), beforePayload);
    rig.terminate();
}

// A client that counts only the Done reports of the manual check it stands in for.
class SilentClient : public ZEL_UpdateMonitorClient
{
public:
    void downloadCompleteWithOperation(int32_t, int32_t state, int32_t, uint32_t) override
    {
        if (state == kUpdateStateDone)
            ++ends;
    }
    int ends = 0;
};

TEST_F(UpdateCenterTest, OnlyACheckThatFindsSomethingOpensTheWindowAfterItsReport)
{
    ScopedTempDir folder;
    // A single entry with CFBundleVersion 9.0 for the product's identifier. Its addresses point to
    // port 1 on loopback and are never fetched here.
    const std::string entry =
        "{'CFBundleIdentifier': 'org.mavrel.Mavrel', 'CFBundleVersion': '9.0', 'New Version Description': 'v9', "
        "'Update Description': 'u', 'Update Features': 'f', 'Release Notes URL': 'http://127.0.0.1:1/n.pdf', "
        "'Release Notes Description': 'n', 'Image File URL': 'http://127.0.0.1:1/i.tar', "
        "'Image File Description': 'i'}";
    ASSERT_TRUE(RunShell("/usr/bin/python3 -c \"import plistlib; plistlib.dump([" + entry + "], open('" +
                         (folder / "upgrade.xml") + "','wb'))\""));
    WriteFile(folder / "garbage.xml", "garbage");
    QvError code = -999;
    // A default record; only the running version and the list address matter for these checks.
    UpdateCenter center(QvPreferencesRec{}, &code);
    ASSERT_EQ(code, 0);
    center.setRunningVersion(NumVersion(0x01, 0x34, 0x80, 0));
    int opened = 0;
    bool reportDone = false;
    // The hook must receive the center itself, and only after checkForUpdates has returned.
    // Opening the window from inside the report would fail the reportDone check.
    center.setShowUpdateWindowHook([&](ZEL_UpdateMonitor* monitor) {
        EXPECT_EQ(monitor, &center);
        EXPECT_TRUE(reportDone) << "opened from inside the report";
        ++opened;
    });
    // Only the readable list with a newer entry opens a window. Unparsable and missing lists open
    // none.
    const std::tuple<std::string, int> cases[] = {{"garbage.xml", 0}, {"upgrade.xml", 1}, {"missing.xml", 0}};
    for (const auto& [name, windows] : cases) {
        opened = 0;
        center.setCurrentVersionFileURLArray({"file://" + (folder / name)});
        reportDone = false;
        center.checkForUpdates();
        reportDone = true;
        // The list is read in place, so the window's queued opening is the one event waiting.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(opened, windows) << name;
    }
    // The missing list ran last, yet the upgrade found earlier is still reported, so a failed
    // check does not clear the previous choice.
    EXPECT_TRUE(center.upgradeAvailable());
    EXPECT_FALSE(center.updateAvailable());

    // While a manual check is registered, its controller receives the reports, not the center.
    SilentClient manual;
    // Registering a manual target redirects the reports away from the center. The center then
    // neither counts them nor opens the window.
    center.setDownloadCompletionTarget(&manual);
    center.setCurrentVersionFileURLArray({"file://" + (folder / "upgrade.xml")});
    opened = 0;
    center.checkForUpdates();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(manual.ends, 1);
    EXPECT_EQ(opened, 0);
    center.removeDownloadCompletionTarget(&manual);
    // Removing the manual target makes the center its own completion target again.
    EXPECT_EQ(center.downloadCompletionTarget(), &center);
}

} // namespace
} // namespace mavrel::test
