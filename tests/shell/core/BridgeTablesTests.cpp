// The bridge's conversions, as tables: packet results, packet arguments, the naming-conflict
// up-call's packet hand-over, the preset requests and the settings round trip; and what a bridge
// with nothing behind it answers.

#include "ShellCoreRig.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/support/JobPackets.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "shell/core/FrontEndUtilities.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// A packet with one text payload that is not UTF-8: the dictionary writer refuses it.
QvPacketRec* UnconvertiblePacket()
{
    QvError code = 0;
    // The helper ignores the creation codes and returns the packet it built: one frame keyed
    // kConflictFrameType that holds one string payload keyed kConflictPathKey. The test hands this
    // packet straight to warnDuplicatesForJobWithUUID and never destroys it itself.
    QvPacketRec* packet = QvPacketCreate(1, &code);
    QvFrameRec* frame = QvFrameCreate(1, &code);
    QvPayloadRec* payload = QvPayloadCreate(kQvDataTypeString, &code);
    QvPayloadSetKey(payload, "kConflictPathKey");
    QvPayloadSetStringData(payload, "CARD \xff\xfe");
    QvFrameSetKey(frame, "kConflictFrameType");
    QvFrameAppendPayload(frame, payload);
    QvPacketAppendFrame(packet, frame);
    return packet;
}

// This builds the same shape as UnconvertiblePacket, with the same keys and one frame holding one
// payload, but its text is an ordinary path. The two conflict cases therefore differ only in
// whether the payload can be converted.
QvPacketRec* ConvertiblePacket()
{
    QvError code = 0;
    QvPacketRec* packet = QvPacketCreate(1, &code);
    QvFrameRec* frame = QvFrameCreate(1, &code);
    QvPayloadRec* payload = QvPayloadCreate(kQvDataTypeString, &code);
    QvPayloadSetKey(payload, "kConflictPathKey");
    QvPayloadSetStringData(payload, "/media/SSD/CARD/A001.mov");
    QvFrameSetKey(frame, "kConflictFrameType");
    QvFrameAppendPayload(frame, payload);
    QvPacketAppendFrame(packet, frame);
    return packet;
}

class BridgeTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The code is seeded with -999, so the assertion below passes only if the rig's
        // constructor wrote a success into it.
        QvError code = -999;
        fRig = std::make_unique<ShellCoreRig>(&code);
        ASSERT_EQ(code, 0);
    }
    // The rig is reset here, before the fixture's members are destroyed, so it goes while the
    // fWork temporary folder still exists.
    void TearDown() override { fRig.reset(); }

    // This is valid only between SetUp and TearDown, while fRig holds a rig.
    Interface& bridge() { return fRig->bridge(); }

    std::unique_ptr<ShellCoreRig> fRig;
    ScopedTempDir fWork;
};

// Start-up stopped at the data folder: nothing behind the bridge exists, nor a delegate above it.
// Each request answers with the code of the part it needed, and a safe value.
TEST(BridgeWithoutBackEnd, EachRequestAnswersForThePartItNeeds)
{
    // Both variables are scoped to this test, and with them gone the rig's start-up stops at the
    // data folder, as the assertion on kQvTopMavrelNoDataFolder checks.
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    QvError code = -999;
    ShellCoreRig rig(&code, false);
    ASSERT_EQ(code, kQvTopMavrelNoDataFolder);
    Interface& bridge = rig.bridge();
    // One empty dictionary serves every request that takes a record. Its content never matters,
    // because each request stops at the missing part before reading it.
    const QvPlistValue record = QvPlistValue::MakeDictionary();

    // Each row pairs a name for SCOPED_TRACE with a lambda that captures the bridge by reference
    // and the code that request must return.
    struct CodeCase
    {
        const char* name;
        std::function<QvError()> request;
        QvError answer;
    };
    const std::vector<CodeCase> codes = {
        {"createNewJob", [&] { return bridge.createNewJob(record); }, kQvJobCenterNoListHead},
        {"deleteJobWith", [&] { return bridge.deleteJobWith("U-1"); }, kQvJobCenterNoListHead},
        {"cancelJobWithUUID", [&] { return bridge.cancelJobWithUUID("U-1"); }, kQvJobCenterNoListHead},
        {"writeTemplateData", [&] { return bridge.writeTemplateData(record); }, kQvJobCenterNoListHead},
        {"createReportForArchivedJobWith", [&] { return bridge.createReportForArchivedJobWith("U-1", "/tmp"); },
         kQvJobCenterNoListHead},
        {"deleteJobArchiveWith", [&] { return bridge.deleteJobArchiveWith("U-1"); }, kQvJobCenterNoListHead},
        {"deleteAllJobArchives", [&] { return bridge.deleteAllJobArchives(); }, kQvJobCenterNoListHead},
        {"createNewPreset", [&] { return bridge.createNewPreset(record); }, kQvPresetNoManager},
        {"savePresetDataWithUUID", [&] { return bridge.savePresetDataWithUUID("P-1", record); }, kQvPresetNoManager},
        {"deletePresetWith", [&] { return bridge.deletePresetWith("P-1"); }, kQvPresetNoManager},
        {"duplicatePresetWithUUID", [&] { return bridge.duplicatePresetWithUUID("P-1"); }, kQvPresetNoManager},
        {"togglePresetActivationWithUUID",
         [&] {
             // The seed of -999 proves the toggle overwrote the out error. Its return is true even
             // with no manager, so the lambda returns the error for the table to compare.
             QvError error = -999;
             EXPECT_TRUE(bridge.togglePresetActivationWithUUID("P-1", &error));
             return error;
         },
         kQvPresetNoManager},
        {"setAlwaysShowSplashWindowTo", [&] { return bridge.setAlwaysShowSplashWindowTo(true); },
         kQvTopMavrelNoPreferencesHandler},
        {"addVolumeAt", [&] { return bridge.addVolumeAt("/media/CARD"); }, kQvVolumeMonitorNoItem},
        {"startLoggerMonitor", [&] { return bridge.startLoggerMonitor(); }, kQvTopMavrelNoLog},
        {"stopLoggerMonitor", [&] { return bridge.stopLoggerMonitor(); }, kQvTopMavrelNoLog},
        {"clearLogFile", [&] { return bridge.clearLogFile(); }, kQvTopMavrelNoLog},
        {"notifyJobFinishedWith", [&] { return bridge.notifyJobFinishedWith(1, "Job", "U-1"); },
         kQvInterfaceNoDelegate},
        {"showUpdateWindowWithMonitor", [&] { return bridge.showUpdateWindowWithMonitor(nullptr); },
         kQvInterfaceNoDelegate},
        {"startCheckingForUpdatesWith", [&] { return bridge.startCheckingForUpdatesWith(nullptr); },
         kQvInterfaceNoDelegate},
        {"showSplashWindow", [&] { return bridge.showSplashWindow(); }, kQvInterfaceNoDelegate},
    };
    for (const CodeCase& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request(), c.answer);
    }

    // Requests with an out error: the value is the safe one and the error names the missing part.
    struct ErrorCase
    {
        const char* name;
        // Every request returns uint32_t so that counts and Booleans share one table. A Boolean
        // becomes 0 or 1, and 0 is the safe answer for both.
        std::function<uint32_t(QvError*)> request;
        QvError error;
    };
    const std::vector<ErrorCase> errors = {
        {"taskCountForJob", [&](QvError* e) { return bridge.taskCountForJob("U-1", e); }, kQvJobCenterNoListHead},
        {"isJobActive", [&](QvError* e) { return uint32_t(bridge.isJobActive("U-1", e)); }, kQvJobCenterNoListHead},
        {"ignoringHiddenItems", [&](QvError* e) { return uint32_t(bridge.ignoringHiddenItems(e)); },
         kQvTopMavrelNoSettingsHandler},
        {"allowAlertSounds", [&](QvError* e) { return uint32_t(bridge.allowAlertSounds(e)); },
         kQvTopMavrelNoSettingsHandler},
        {"splashShowStatus", [&](QvError* e) { return uint32_t(bridge.splashShowStatus(e)); },
         kQvTopMavrelNoPreferencesHandler},
        {"askPermissionFor", [&](QvError* e) { return uint32_t(bridge.askPermissionFor(208, "/media/SSD", e)); },
         kQvInterfaceNoDelegate},
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(c.name);
        // Seeding with -999 means a request that leaves its out error untouched fails the second
        // expectation.
        QvError error = -999;
        EXPECT_EQ(c.request(&error), 0u);
        EXPECT_EQ(error, c.error);
    }

    // Counts and questions without an error: nothing there, and no.
    EXPECT_EQ(bridge.getNumberOfJobs(), 0u);
    // These requests have no error channel, so with no back end each must fall back to zero or
    // false.
    EXPECT_EQ(bridge.getNumberOfActiveJobs(), 0u);
    EXPECT_EQ(bridge.getArchiveCount(), 0u);
    EXPECT_EQ(bridge.presetCount(), 0u);
    EXPECT_FALSE(bridge.isArchiveWindowOpen());
    EXPECT_FALSE(bridge.isAnFSPopoverShowing());
    EXPECT_FALSE(bridge.isAnOnGoingJobDisplaying());
    EXPECT_FALSE(bridge.isPathInDestinationStack("/media/SSD"));
}

TEST_F(BridgeTables, PacketResultsGiveTheBackEndsCodeOrTheConversion)
{
    // The reference for a success: the job center's own packet through the one conversion.
    QvError reference = 0;
    // The owner destroys the job center's template packet at the end of the test. Converting it
    // with QvPacketCreateNSDictionary gives the dictionary the bridge's getNewJobTemplate must
    // match exactly.
    QvPacketOwner templatePacket(JobCenter::shared()->getNewJobTemplate(&reference));
    ASSERT_EQ(reference, 0);
    const QvPlistValue expectedTemplate = QvPacketCreateNSDictionary(templatePacket.get(), &reference);

    struct Case
    {
        const char* name;
        std::function<QvPlistValue(QvError*)> request;
        QvError code;
        // For a success: what the dictionary must be (none: only that it is a dictionary).
        QvPlistValue expected;
    };
    // The job list and preset list start empty here. Job row 3 and preset row 0 are therefore past
    // the end and give index errors, while archive row 7 succeeds with an empty dictionary.
    const std::vector<Case> cases = {
        {"a job row past the end",
         [&](QvError* e) { return bridge().getMinimalJobDataForJobAt(3, e); },
         kQvJobCenterIndexOutOfRange,
         {}},
        {"an unknown job", [&](QvError* e) { return bridge().getAllJobData("no-such-job", e); }, kQvJobCenterNoJob, {}},
        {"a task of an unknown job",
         [&](QvError* e) { return bridge().getTaskAt(0, "no-such-job", e); },
         kQvJobCenterNoJob,
         {}},
        {"an unknown preset",
         [&](QvError* e) { return bridge().presetPacketWithUUID("no-such-preset", e); },
         kQvPresetNoSuchUUID,
         {}},
        {"a preset row past the end",
         [&](QvError* e) { return bridge().minimalPresetPacketAtIndex(0, e); },
         kQvPresetIndexOutOfRange,
         {}},
        {"the new-job form", [&](QvError* e) { return bridge().getNewJobTemplate(e); }, 0, expectedTemplate},
        {"an archive row past the end is an empty dictionary",
         [&](QvError* e) { return bridge().getArchiveDataAt(7, e); }, 0, QvPlistValue::MakeDictionary()},
        {"the preset form", [&](QvError* e) { return bridge().getPresetTemplate(e); }, 0, {}},
        {"no active presets", [&](QvError* e) { return bridge().createActivePresetPacket(e); }, 0,
         QvPlistValue::MakeDictionary()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvError error = -999;
        const QvPlistValue result = c.request(&error);
        EXPECT_EQ(error, c.code);
        // Every failing row must come back as a none value, never as a partly filled dictionary.
        if (c.code != 0) {
            EXPECT_TRUE(result.isNone());
        } else {
            ASSERT_TRUE(result.isDictionary());
            // A QvPlistValue tests false when it holds no value, so rows without an expected
            // dictionary skip the equality check.
            if (c.expected) {
                EXPECT_EQ(result, c.expected);
            }
        }
    }
}

TEST_F(BridgeTables, PresetRequestsConvertTheirArgumentsFirst)
{
    // The folder is created on disk before the preset packet names it in its folder list.
    const std::string folder = fWork / "SSD";
    std::filesystem::create_directories(folder);
    QvError code = 0;
    QvPacketOwner preset(MakePresetPacket("Set drive", "<JOB ID>", {folder}));
    ASSERT_NE(preset, nullptr);
    const QvPlistValue presetDictionary = QvPacketCreateNSDictionary(preset.get(), &code);
    ASSERT_EQ(code, 0);

    // A dictionary that is no packet: the code comes back and the manager is never called.
    QvPlistValue broken = QvPlistValue::MakeDictionary();
    // This frame key holds a string where a packet frame is an array of payloads, so converting
    // the dictionary to a packet fails.
    broken.dictionary()->set("kPresetInfoFrameType", QvPlistValue::MakeString("not an array of payloads"));
    struct Case
    {
        const char* name;
        std::function<QvError()> request;
    };
    const std::vector<Case> refused = {
        {"a new preset", [&] { return bridge().createNewPreset(broken); }},
        {"a saved preset", [&] { return bridge().savePresetDataWithUUID("any", broken); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        QvError expected = 0;
        // The expected code comes from running the same conversion directly on the broken
        // dictionary. The test requires that code to be nonzero and the bridge to return exactly
        // it, and the owner destroys any packet the conversion returned.
        QvPacketOwner none(QvPacketCreate(broken, &expected));
        ASSERT_NE(expected, 0);
        EXPECT_EQ(c.request(), expected);
        // The count staying at 0 after each refused request shows the preset manager stored
        // nothing.
        EXPECT_EQ(bridge().presetCount(), 0u);
    }

    ASSERT_EQ(bridge().createNewPreset(presetDictionary), 0);
    ASSERT_EQ(bridge().presetCount(), 1u);
    const QvPlistValue row = bridge().minimalPresetPacketAtIndex(0, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(row.dictionary()->size(), 1u); // one frame, keyed by the preset's UUID
    // The single key of the minimal row is taken as the UUID of the only preset.
    const std::string uuid = row.dictionary()->begin()->first;
    const QvPlistValue stored = bridge().presetPacketWithUUID(uuid, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(stored.isDictionary());

    // The toggle is always true; how it went is in the out error.
    code = -999;
    // An unknown UUID still yields true, and only the out error reports the failure.
    EXPECT_TRUE(bridge().togglePresetActivationWithUUID("no-such-preset", &code));
    EXPECT_EQ(code, kQvPresetNoSuchUUID);
    code = -999;
    // Toggling the stored preset succeeds, after which the active-preset packet must contain its
    // UUID.
    EXPECT_TRUE(bridge().togglePresetActivationWithUUID(uuid, &code));
    EXPECT_EQ(code, 0);
    const QvPlistValue active = bridge().createActivePresetPacket(&code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(active.dictionary()->contains(uuid));
    // With exactly one preset, index 1 is past the end. The result is a none value, and the out
    // error is kQvPresetIndexOutOfRange.
    EXPECT_EQ(bridge().minimalPresetPacketAtIndex(1, &code), QvPlistValue());
    EXPECT_EQ(code, kQvPresetIndexOutOfRange);
}

TEST_F(BridgeTables, TheConflictPacketIsDestroyedOnceAndTheDelegateSeesOnlyAConvertedOne)
{
    struct Case
    {
        const char* name;
        std::function<QvPacketRec*()> packet;
        bool delegateCalled;
    };
    // The packet makers are stored rather than their packets, so each case creates a fresh packet
    // that the bridge receives exactly once.
    const std::vector<Case> cases = {
        {"convertible", ConvertiblePacket, true},
        {"not convertible", UnconvertiblePacket, false},
    };
    RecordingDelegate& delegate = fRig->delegate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording delegate keeps counting across cases, so each case measures only the calls
        // it caused.
        const size_t before = delegate.countOf("warnDuplicatesForJobWith");
        QvError error = -999;
        // The packet is the bridge's from here on (AddressSanitizer sees a second destroy or a leak).
        QvPacketOwner answer(bridge().warnDuplicatesForJobWithUUID("U-1", c.packet(), &error));
        // The three expectations hold together: the delegate is called, the error is 0 and an
        // answer comes back all together, or none of them.
        EXPECT_EQ(delegate.countOf("warnDuplicatesForJobWith"), before + (c.delegateCalled ? 1 : 0));
        EXPECT_EQ(error == 0, c.delegateCalled);
        EXPECT_EQ(answer != nullptr, c.delegateCalled);
    }
    // The delegate's failure comes back as the code, with no packet.
    delegate.setConflictAnswerer([](const std::string&, const QvPlistValue&, QvError* error) {
        QvErrorSet(error, 2165);
        return QvPlistValue();
    });
    QvError error = -999;
    EXPECT_EQ(bridge().warnDuplicatesForJobWithUUID("U-2", ConvertiblePacket(), &error), nullptr);
    EXPECT_EQ(error, 2165);
}

TEST_F(BridgeTables, TheSourcesSizeGoesToTheDelegateAndAnUnreadableRequestEndsSilently)
{
    // The two files hold 1000 and 234 bytes, and one of them sits in a subfolder. The delegate
    // must therefore see a size of 1234 and a count of 2, which covers nested items.
    WriteFile(fWork / "CARD/A001.bin", std::string(1000, 'a'));
    WriteFile(fWork / "CARD/CLIPS/A002.bin", std::string(234, 'b'));
    // Removing the job and destination frames leaves a packet whose only frame is the sources
    // frame.
    QvPlistValue sources = MakeJobPacket("any", {fWork / "CARD"}, {});
    sources.dictionary()->remove("kJobFrameType");
    sources.dictionary()->remove("kDestinationFrameType");

    // The call returns nothing, so its result can be observed only through the delegate's
    // updateSourceStackDetailsWith record.
    bridge().getSizeAndCountForSourcePathsIn(sources);
    const std::vector<RecordedUpCall> details = fRig->delegate().callsNamed("updateSourceStackDetailsWith");
    ASSERT_EQ(details.size(), 1u);
    QvError code = 0;
    EXPECT_EQ(
        GetULongLongData(details[0].dictionary, "kOffloadInformationFrameType", "kOverallSourceOffloadSizeKey", &code),
        std::optional<uint64_t>(1234));
    EXPECT_EQ(GetULongLongData(details[0].dictionary, "kOffloadInformationFrameType", "kFileCountKey", &code),
              std::optional<uint64_t>(2));

    // Two frames, or a dictionary that is no packet: nothing reaches the delegate.
    QvPlistValue twoFrames = MakeJobPacket("any", {fWork / "CARD"}, {fWork / "CARD"});
    twoFrames.dictionary()->remove("kJobFrameType");
    QvPlistValue broken = QvPlistValue::MakeDictionary();
    // The sources frame holds an integer instead of a payload array, so the dictionary cannot be
    // read as a packet.
    broken.dictionary()->set("kSourcesFrameType", QvPlistValue::MakeInteger(3));
    bridge().getSizeAndCountForSourcePathsIn(twoFrames);
    bridge().getSizeAndCountForSourcePathsIn(broken);
    // The count stays at the one call made earlier, so neither bad request reached the delegate.
    EXPECT_EQ(fRig->delegate().countOf("updateSourceStackDetailsWith"), 1u);
}

TEST_F(BridgeTables, SettingsRoundTripAndAnEmptyDictionaryWritesNothing)
{
    QvPlistValue settings = bridge().readSettings();
    ASSERT_TRUE(settings.isDictionary());
    // Only kMaxArchiveKey is changed, to 7. The update must succeed, and a fresh read must equal
    // the whole edited dictionary.
    ASSERT_TRUE(SetPayloadData(settings, "kFileTransfersFrameType", "kMaxArchiveKey", QvPlistValue::MakeInteger(7)));
    ASSERT_EQ(bridge().updateSettings(settings), 0);
    EXPECT_EQ(bridge().readSettings(), settings);

    const std::string file = std::string(ApplicationDataFolder(nullptr)) + "/Settings/MavrelUserSettings.plist";
    // The file's bytes are captured before the two refused updates, which must leave them
    // unchanged.
    const std::string before = ReadFile(file);
    // An empty dictionary and a none value are refused with different codes.
    EXPECT_EQ(bridge().updateSettings(QvPlistValue::MakeDictionary()), kQvInterfaceEmptySettings);
    EXPECT_EQ(bridge().updateSettings(QvPlistValue()), kQvTopMavrelNoSettingsDictionary);
    EXPECT_EQ(ReadFile(file), before);

    // An independent reader finds the value written.
    const std::optional<std::string> read =
        RunShell("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                 "print([p[\"Data\"] for p in d[\"kFileTransfersFrameType\"] if p[\"Key\"]==\"kMaxArchiveKey\"][0])' " +
                 ShellQuoted(file));
    // The Python reader reads the plist independently of the bridge, so the value 7 is confirmed
    // as written to the file and not only held in memory.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "7");
}

} // namespace
} // namespace mavrel::test
