// Settings and preferences files: seeding, repair at start-up, the archive count, key order and
// values of the wrong kind.

#include "jobcenter/config/ConfigTestSupport.h"

#include "jobcenter/config/PreferencesHandler.h"
#include "jobcenter/config/SettingsHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <memory>

using namespace mavrel::test;

namespace {

// Expected key order of the settings file: each frame is followed by a colon and its payload keys,
// and frames are separated by semicolons.
const char* const kSettingsOrder =
    "kFileTransfersFrameType:kJobExecutionTypeKey,kAutoEjectCardsKey,kIgnoreHiddenFoldersAndFilesKey,kMaxArchiveKey,"
    "kKeepOriginalFileCreationDateKey,kKeepOriginalFileModificationDateKey;"
    "kErrorAvoidanceFrameType:kCancelJobOnErrorKey,kResolveNamingConflictsKey,kSourceIntegrityVerificationKey,"
    "kAlertOnSourceChangesKey;kNotificationsFrameType:kMakeAlertSoundsKey";
const char* const kPreferencesOrder =
    "kUpdatesFrameType:kUpdateLaterTimeStamp,kLastUpdateCheckTimeStamp,kUpdateTimeCheckInterval;"
    "kSplashWindowFrameType:kAlwaysShowSplashWindowKey";

// Builds one payload as raw plist text, so a test can store a value of any kind under any key,
// including the wrong kind.
std::string Payload(const std::string& key, int type, const std::string& data)
{
    return "<dict><key>Key</key><string>" + key + "</string><key>DataType</key><integer>" + std::to_string(type) +
           "</integer><key>Data</key>" + data + "</dict>";
}

// Wraps the frames in a complete plist document, so the handler reads them as it reads its own
// file.
std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// Collects the full paths of files whose names contain .damaged-, the ones a handler set aside.
// The list is unsorted, and a folder that cannot be opened gives none.
std::vector<std::string> DamagedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    while (directory != nullptr) {
        const dirent* entry = readdir(directory);
        if (entry == nullptr)
            break;
        if (std::string(entry->d_name).find(".damaged-") != std::string::npos)
            names.emplace_back(folder + "/" + entry->d_name);
    }
    if (directory != nullptr)
        closedir(directory);
    return names;
}

class SettingsTest : public DataHomeTest
{
protected:
    std::string userFile() const { return applicationDataFolder() + "/Settings/MavrelUserSettings.plist"; }
    // The returned record is owned by the caller. The error must come back as no error even if the
    // record is null.
    std::unique_ptr<QvSettingsRec> read(SettingsHandler& handler)
    {
        QvError error = -999;
        std::unique_ptr<QvSettingsRec> record(handler.settingsRec(&error));
        EXPECT_EQ(error, kQvNoError);
        return record;
    }
    ScopedRecordingShell shell;
};

} // namespace

// A new handler registers itself as the shared one. After checkSettings, the record holds the
// default values. A write keeps the shipped key order and produces well-formed XML.
TEST_F(SettingsTest, SeededDefaultsAndKeyOrder)
{
    SettingsHandler handler(applicationDataFolder());
    ASSERT_EQ(handler.error(), kQvNoError);
    EXPECT_EQ(SettingsHandler::shared(), &handler);
    ASSERT_EQ(handler.checkSettings(), kQvNoError);
    const auto record = read(handler);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->maxArchive, 25);
    EXPECT_TRUE(record->keepOriginalFileModificationDate);
    EXPECT_TRUE(record->resolveNamingConflicts);
    EXPECT_FALSE(record->keepOriginalFileCreationDate);

    // The shipped file and what we write carry the same keys in the same order.
    EXPECT_EQ(PythonKeyOrder(handler.defaultPath()), kSettingsOrder);
    // Only one field changes, so reading back false shows the write reached the file and not just
    // the defaults.
    QvSettingsRec changed = *record;
    changed.makeAlertSounds = false;
    ASSERT_EQ(handler.writeSettingsRec(&changed), kQvNoError);
    EXPECT_EQ(PythonKeyOrder(userFile()), kSettingsOrder);
    EXPECT_TRUE(RunShell("xmllint --noout '" + userFile() + "'"));
    EXPECT_FALSE(read(handler)->makeAlertSounds);
}

// The stored archive count is written and read back exactly, even when out of range, while
// QvSettingsEffectiveMaxArchive clamps it to 0..25: -3 gives 0, 256 gives 25. Each out-of-range
// value logs two lines, the first naming the range 0 - 25. In-range values log nothing.
TEST_F(SettingsTest, MaxArchiveIsKeptWholeAndEffectiveWithinRange)
{
    struct Case
    {
        int32_t stored;
        int32_t effective;
        size_t logLines;
    };
    for (const Case& item : {Case{0, 0, 0}, Case{7, 7, 0}, Case{25, 25, 0}, Case{-3, 0, 2}, Case{256, 25, 2},
                             Case{300, 25, 2}, Case{INT32_MAX, 25, 2}}) {
        // A new recording shell and a new handler per case, so the line count covers only that
        // case.
        ScopedRecordingShell local;
        SettingsHandler handler(applicationDataFolder());
        ASSERT_EQ(handler.checkSettings(), kQvNoError);
        QvSettingsRec record;
        record.maxArchive = item.stored;
        ASSERT_EQ(handler.writeSettingsRec(&record), kQvNoError);
        ASSERT_EQ(handler.checkSettings(), kQvNoError); // the start-up rewrite keeps the value
        const auto readBack = read(handler);
        EXPECT_EQ(readBack->maxArchive, item.stored);
        EXPECT_EQ(QvSettingsEffectiveMaxArchive(readBack->maxArchive), item.effective) << item.stored;
        const auto lines = local->loggedTexts();
        EXPECT_EQ(lines.size(), item.logLines) << item.stored;
        if (item.logLines > 0) {
            EXPECT_NE(lines[0].find("0 - 25"), std::string::npos) << lines[0];
        }
    }
}

// A hand-written file with wrong kinds. A string where a bool belongs reads false, and a real
// archive count of 3.5 reads as 25. An unknown key is ignored, absent keep-date keys read false,
// and a missing frame gives its defaults.
TEST_F(SettingsTest, AbsentKeepDatesReadFalseWrongKindsDefaultAndUnknownKeysAreDropped)
{
    SettingsHandler handler(applicationDataFolder());
    WriteFile(userFile(),
              Plist("<key>kFileTransfersFrameType</key><array>" +
                    Payload("kAutoEjectCardsKey", 5, "<string>yes</string>") +
                    Payload("kMaxArchiveKey", 4, "<real>3.5</real>") + Payload("kMysteryKey", 5, "<true/>") +
                    "</array><key>kErrorAvoidanceFrameType</key><array>" +
                    Payload("kCancelJobOnErrorKey", 5, "<true/>") + "</array>"));
    const auto record = read(handler);
    EXPECT_FALSE(record->keepOriginalFileCreationDate);
    EXPECT_FALSE(record->keepOriginalFileModificationDate);
    EXPECT_FALSE(record->autoEjectCards);
    EXPECT_EQ(record->maxArchive, 25);
    EXPECT_TRUE(record->cancelJobOnError);
    EXPECT_TRUE(record->makeAlertSounds); // frame missing: default

    // The start-up rewrite stores every frame in the current layout, without the unknown key.
    ASSERT_EQ(handler.checkSettings(), kQvNoError);
    EXPECT_EQ(PythonKeyOrder(userFile()), kSettingsOrder);
    EXPECT_TRUE(read(handler)->cancelJobOnError);
    // Values of the wrong kind are rewritten in place and not treated as damage, so no file is set
    // aside.
    EXPECT_TRUE(DamagedFiles(applicationDataFolder() + "/Settings").empty());
}

// A half-written file fails to parse, and reading it gives no record. At the next checkSettings it
// is renamed aside with its bytes unchanged and the default is copied in. One log line names both
// the user file and the renamed file.
TEST_F(SettingsTest, DamagedFileIsSetAsideAndSeededAtStartUp)
{
    SettingsHandler handler(applicationDataFolder());
    ASSERT_EQ(handler.checkSettings(), kQvNoError);
    const std::string whole = ReadFile(userFile());
    // Cutting the XML at half its length leaves it unclosed.
    const std::string half = whole.substr(0, whole.size() / 2);
    WriteFile(userFile(), half);
    QvError error = 0;
    EXPECT_EQ(handler.settingsRec(&error), nullptr);
    EXPECT_EQ(error, kQvPlistHandlerParseFailed);

    ASSERT_EQ(handler.checkSettings(), kQvNoError);
    const auto damaged = DamagedFiles(applicationDataFolder() + "/Settings");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(ReadFile(damaged[0]), half);
    EXPECT_EQ(ReadFile(userFile()), ReadFile(handler.defaultPath()));
    const auto lines = shell->loggedTexts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(userFile()), std::string::npos);
    EXPECT_NE(lines[0].find(damaged[0]), std::string::npos);
}

// With the resources folder pointing at an empty folder, both handlers fail construction for lack
// of a default file, and checkSettings keeps returning that error. The override is cleared right
// after construction, so later code sees the normal resources.
TEST_F(SettingsTest, MissingDefaultFailsConstruction)
{
    ScopedTempDir emptyResources;
    ConfigHandler::SetResourcesFolderOverride(emptyResources.path().c_str());
    SettingsHandler settings(applicationDataFolder());
    PreferencesHandler preferences(applicationDataFolder());
    ConfigHandler::SetResourcesFolderOverride(nullptr);
    EXPECT_EQ(settings.error(), kQvConfigNoDefaultFile);
    EXPECT_EQ(preferences.error(), kQvConfigNoDefaultFile);
    EXPECT_EQ(settings.checkSettings(), kQvConfigNoDefaultFile);
}

namespace {

class PreferencesTest : public DataHomeTest
{
protected:
    std::string userFile() const { return applicationDataFolder() + "/Preferences/MavrelUserPreferences.plist"; }
    ScopedRecordingShell shell;
};

} // namespace

// The splash window shows by default. Saving false is read back by the single getter and in the
// full record. In that record the update interval defaults to -1 and the later stamp to the
// no-stamp marker.
TEST_F(PreferencesTest, SeededDefaultsSplashStateAndKeyOrder)
{
    PreferencesHandler handler(applicationDataFolder());
    ASSERT_EQ(handler.checkPreferences(), kQvNoError);
    EXPECT_EQ(PythonKeyOrder(handler.defaultPath()), kPreferencesOrder);
    QvError error = -999;
    EXPECT_TRUE(handler.splashWindowShowState(&error));
    ASSERT_EQ(handler.saveSplashWindowShowState(false), kQvNoError);
    EXPECT_FALSE(handler.splashWindowShowState(&error));
    EXPECT_EQ(error, kQvNoError);
    std::unique_ptr<QvPreferencesRec> record(handler.preferencesRec(&error));
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->alwaysShowSplashWindow);
    EXPECT_EQ(record->updateCheckInterval, -1);
    EXPECT_EQ(record->updateLaterTimeStamp, kQvPreferencesNoTimeStamp);
    ASSERT_EQ(handler.writePreferencesRec(record.get()), kQvNoError);
    EXPECT_EQ(PythonKeyOrder(userFile()), kPreferencesOrder);
}

// Each case writes an updates frame with no splash frame. A text stamp is read as written and a
// real interval as its value. A real stamp gives no stamp, and a non-number interval gives -1. An
// over-long text stamp gives no stamp, while an integer interval of 60 reads as 60.
TEST_F(PreferencesTest, TimeStampKindsIntervalAndMissingSplashFrame)
{
    PreferencesHandler handler(applicationDataFolder());
    struct Case
    {
        std::string stamp;    // the kUpdateLaterTimeStamp payload
        std::string interval; // the interval's Data
        std::string expectedStamp;
        double expectedInterval;
    };
    // Long enough that the handler refuses it as a stamp.
    const std::string longText(1024, '7');
    for (const Case& item : {Case{Payload("kUpdateLaterTimeStamp", 10, "<string>2025-03-05 10:00:00</string>"),
                                  "<real>3600</real>", "2025-03-05 10:00:00", 3600},
                             Case{Payload("kUpdateLaterTimeStamp", 10, "<real>12</real>"), "<string>nan</string>",
                                  kQvPreferencesNoTimeStamp, -1},
                             Case{Payload("kUpdateLaterTimeStamp", 2, "<string>" + longText + "</string>"),
                                  "<integer>60</integer>", kQvPreferencesNoTimeStamp, 60}}) {
        WriteFile(userFile(), Plist("<key>kUpdatesFrameType</key><array>" + item.stamp +
                                    Payload("kUpdateTimeCheckInterval", 10, item.interval) + "</array>"));
        QvError error = -999;
        std::unique_ptr<QvPreferencesRec> record(handler.preferencesRec(&error));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->updateLaterTimeStamp, item.expectedStamp);
        EXPECT_EQ(record->updateCheckInterval, item.expectedInterval);
        EXPECT_TRUE(record->alwaysShowSplashWindow); // no splash frame
        // The start-up rewrite stores the stamp as text and adds the splash frame back.
        ASSERT_EQ(handler.checkPreferences(), kQvNoError);
        EXPECT_EQ(PythonKeyOrder(userFile()), kPreferencesOrder);
    }
}

// Over -1..25, only 4, 14 and 24 return true: 4 plus a multiple of splashWindowInterval, which is
// 10. Negative counts and 0..3 give false.
TEST(Preferences, CanShowSplashWindowEveryTenthFromFour)
{
    for (long long count = -1; count <= 25; ++count)
        EXPECT_EQ(PreferencesHandler::canShowSplashWindow(count), count == 4 || count == 14 || count == 24) << count;
    EXPECT_EQ(PreferencesHandler::splashWindowInterval(), 10);
}
