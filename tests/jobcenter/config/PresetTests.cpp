// Destination presets: names, switching, files on disk, destinations, snapshots and the offload
// folder name.

#include "jobcenter/config/ConfigTestSupport.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/config/PresetManagerV2.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mavrel::test;

namespace {

// One destination payload for PresetPacket. Key, type and description default to a plain path
// destination, and tests override them to build entries with other keys, other types or a
// description.
struct Destination
{
    std::string path;
    std::string key = "kPresetDestinationPathKey";
    QvDataType type = kQvDataTypePath;
    // Passed to the payload builder as given. One test puts a relative path here and then checks
    // that no bookmark file lands outside the preset folder.
    const char* description = nullptr;
};

// Builds one key/type/data/description payload dictionary. A builder error is recorded as a
// non-fatal failure, and the payload is still returned. When list is set, its element type is
// passed as string; otherwise that type is passed as 0.
QvPlistValue Payload(const char* key, QvDataType type, const void* data, const char* description,
                     QvPlistValue list = {})
{
    QvError error = 0;
    QvPlistValue payload =
        QvPayloadCreateCFDictionaryRef(key, type, data, description, list, list ? kQvDataTypeString : 0, &error);
    EXPECT_EQ(error, kQvNoError);
    return payload;
}

// Starts from the preset template dictionary and fills two frames. The info frame gets the name
// and the offload folder pattern, the pattern as a tags payload with an empty list. The
// destination frame gets one payload per destination, in the order given. Errors become
// expectation failures, and the caller gets whatever QvPacketCreate returned.
QvPacketRec* PresetPacket(const std::string& name, const std::string& pattern,
                          const std::vector<Destination>& destinations)
{
    QvError error = 0;
    QvPlistValue dictionary = PresetItemV2::createTemplate(&error);
    QvPlistValue info = QvPlistValue::MakeArray();
    info.array()->append(Payload("kPresetNameKey", kQvDataTypeString, name.c_str(), "kPresetNameDescription"));
    info.array()->append(Payload("kOffloadFolderNameKey", kQvDataTypeTags, pattern.c_str(),
                                 "kOffloadFolderNameDescription", QvPlistValue::MakeArray()));
    dictionary.dictionary()->set("kPresetInfoFrameType", info);
    QvPlistValue frame = QvPlistValue::MakeArray();
    for (const Destination& destination : destinations)
        frame.array()->append(
            Payload(destination.key.c_str(), destination.type, destination.path.c_str(), destination.description));
    dictionary.dictionary()->set("kPresetDestinationFrameType", frame);
    QvPacketRec* packet = QvPacketCreate(dictionary, &error);
    EXPECT_EQ(error, kQvNoError);
    return packet;
}

// Lists the names in a folder without . and .., sorted so comparisons with expected vectors do not
// depend on readdir order. A folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test starts a fresh preset manager over the data home from DataHomeTest and shuts it down
// afterwards. shell records log lines and lets a test set the paths the job page holds. drives is
// a scratch folder for the destination folders the tests create.
class PresetTest : public DataHomeTest
{
protected:
    void SetUp() override { ASSERT_EQ(PresetManagerV2::initManager(), kQvNoError); }
    void TearDown() override { PresetManagerV2::deinitManager(); }
    PresetManagerV2& manager() { return *PresetManagerV2::shared(); }
    // error starts at -999, so a call that leaves it untouched still fails the check.
    PresetSnapshot at(size_t index)
    {
        QvError error = -999;
        PresetSnapshot snapshot = manager().getPresetItemAtIndex(index, &error);
        EXPECT_EQ(error, kQvNoError);
        return snapshot;
    }
    // Reads the preset's Preset.plist straight from disk, in the folder named by its uuid. This
    // lets a test compare what was written with what the manager holds in memory.
    QvPlistValue storedFile(size_t index)
    {
        return ReadPlistFile(manager().presetFolderPath() + "/" + at(index).uuid + "/Preset.plist");
    }

    ScopedRecordingShell shell;
    ScopedTempDir drives;
};

} // namespace

// Three presets with one name get the suffixes (1) and (2) in creation order. A lookup one past
// the end and a lookup by an unknown uuid report different errors. A path-like uuid such as ../..
// is just an unknown uuid. Activation is exclusive: switching on preset 1 switches preset 0 off.
TEST_F(PresetTest, UniqueNamesIndexRangeAndSwitching)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Card", "<JOB ID>", {})), kQvNoError);
    EXPECT_EQ(at(0).name, "Card");
    EXPECT_EQ(at(1).name, "Card (1)");
    EXPECT_EQ(at(2).name, "Card (2)");
    QvError error = 0;
    // Index 3 is one past the three presets made above.
    manager().getPresetItemAtIndex(3, &error);
    EXPECT_EQ(error, kQvPresetIndexOutOfRange);
    manager().getPresetItemForUUID("NOPE", &error);
    EXPECT_EQ(error, kQvPresetNoSuchUUID);
    EXPECT_EQ(manager().deletePresetWithUUID("../.."), kQvPresetNoSuchUUID);

    ASSERT_EQ(manager().togglePresetActivationWithUUID(at(0).uuid), kQvNoError);
    EXPECT_TRUE(at(0).activated);
    ASSERT_EQ(manager().togglePresetActivationWithUUID(at(1).uuid), kQvNoError);
    EXPECT_FALSE(at(0).activated);
    EXPECT_TRUE(at(1).activated);
}

// The toggle of B returns no error, yet B stays off, and A, which was on, goes off too. The switch
// drops the active preset without putting B in its place.
TEST_F(PresetTest, FolderUsedByTheJobPageCannotBeSwitchedOn)
{
    const std::string folder = drives / "RAID";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("A", "", {})), kQvNoError);
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("B", "", {{folder}})), kQvNoError);
    ASSERT_EQ(manager().togglePresetActivationWithUUID(at(0).uuid), kQvNoError);
    // From here the job page holds the same folder that preset B uses as its destination.
    shell->setPathsInTemplate({folder});
    ASSERT_EQ(manager().togglePresetActivationWithUUID(at(1).uuid), kQvNoError);
    EXPECT_FALSE(at(0).activated);
    EXPECT_FALSE(at(1).activated);
}

// A switch whose files cannot all be written (a folder in a preset file's place) changes nothing,
// in memory or on disk: a switch between two presets is stored for both or for neither.
TEST_F(PresetTest, ASwitchThatCannotBeStoredChangesNothing)
{
    // Reads the activation flag from a preset's file on disk. It gives nullopt unless the file is
    // a dictionary whose activation frame holds exactly one payload.
    auto storedActivation = [this](size_t index) -> std::optional<bool> {
        const QvPlistValue file = storedFile(index);
        const QvPlistValue frame =
            file.isDictionary() ? file.dictionary()->get("kActivationPresetFrameType") : QvPlistValue();
        if (!frame.isArray() || frame.array()->size() != 1)
            return std::nullopt;
        return frame.array()->at(0).dictionary()->get("Data").boolean();
    };
    struct Case
    {
        const char* name;
        bool firstOn;    // preset 0 is on before the switch
        size_t blocked;  // the preset whose file cannot be written
        size_t switched; // the preset switched
    };
    // In the first two cases preset 0 is on and preset 1 is switched on, which must also switch 0
    // off, so two files take part. In the last two, preset 0 alone is switched, off and then on.
    const Case cases[] = {
        {"1 on over 0: 1's file blocked", true, 1, 1},
        {"1 on over 0: 0's file blocked", true, 0, 1},
        {"0 off: its file blocked", true, 0, 0},
        {"0 on alone: its file blocked", false, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Both presets are made fresh in each round and deleted at its end, so indexes 0 and 1
        // name A and B in every round.
        ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("A", "", {})), kQvNoError);
        ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("B", "", {})), kQvNoError);
        const std::string uuids[] = {at(0).uuid, at(1).uuid};
        if (test.firstOn) {
            ASSERT_EQ(manager().togglePresetActivationWithUUID(uuids[0]), kQvNoError);
        }
        // Putting a folder of the same name in the file's place makes the next write of that
        // preset's file fail, while its uuid still resolves.
        const std::string file = manager().presetFolderPath() + "/" + uuids[test.blocked] + "/Preset.plist";
        ASSERT_EQ(unlink(file.c_str()), 0);
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);

        // Any error code is accepted; what matters is that the in-memory flags below still match
        // the state before the switch.
        EXPECT_NE(manager().togglePresetActivationWithUUID(uuids[test.switched]), kQvNoError);
        EXPECT_EQ(at(0).activated, test.firstOn);
        EXPECT_FALSE(at(1).activated);
        // Only the unblocked preset's file can show the result. Blocked 1 leaves file 0, which
        // must read true when 0 was on. Blocked 0 leaves file 1, which must read false. A nullopt
        // also fails the comparison.
        const size_t written = 1 - test.blocked;
        EXPECT_EQ(storedActivation(written), written == 0 && test.firstOn) << "the file as the list says";

        // The folder is removed before the deletes so that they can clear both preset folders.
        ASSERT_EQ(rmdir(file.c_str()), 0);
        for (const std::string& uuid : uuids)
            ASSERT_EQ(manager().deletePresetWithUUID(uuid), kQvNoError);
    }
}

// A preset with three destinations gets one bookmark per destination. Each destination payload in
// its plist is keyed by the preset's uuid, whatever key it came with. A destination folder removed
// later is marked missing and left out of the available list and the list packet, but it is kept
// in the file across a restart.
TEST_F(PresetTest, FilesOnDiskDestinationKeysAndMissingFolders)
{
    const std::string kept = drives / "Shuttle";
    const std::string removed = drives / "Gone";
    const std::string linked = drives / "Linked";
    for (const std::string& folder : {kept, removed, linked})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(manager().createPresetUsingPacket(
                  PresetPacket("Day", "<DAY>",
                               {{kept},
                                {removed, "kDefaultFileSystemKey"},
                                {linked, "0A1B2C3D-0000-4000-8000-000000000009", kQvDataTypePath, "../../escape"}})),
              kQvNoError);
    const PresetSnapshot preset = at(0);
    const std::string folder = manager().presetFolderPath() + "/" + preset.uuid;
    // The preset folder holds only the bookmark folder and the plist.
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Bookmarks", "Preset.plist"}));
    EXPECT_EQ(Entries(folder + "/Bookmarks").size(), 3u);
    // The relative description of the third destination must not place a bookmark file beside the
    // drives.
    EXPECT_FALSE(PathExists(drives / "escape.qvbookmark"));
    // The expected text lists each frame in file order, with its payload keys after the colon. The
    // UUID key and the activation frame appear although the packet did not carry them.
    EXPECT_EQ(PythonKeyOrder(folder + "/Preset.plist"),
              "kPresetInfoFrameType:kPresetNameKey,kOffloadFolderNameKey,kPresetUUIDKey;"
              "kActivationPresetFrameType:kPresetIsActivatedKey;"
              "kPresetDestinationFrameType:" +
                  preset.uuid + "," + preset.uuid + "," + preset.uuid);
    // xmllint with --noout only checks that the file is well-formed XML.
    EXPECT_TRUE(RunShell("xmllint --noout '" + folder + "/Preset.plist'"));

    // Removing a folder after creation makes the next frame build mark that destination as
    // missing, while the other two stay plain paths.
    ASSERT_EQ(rmdir(removed.c_str()), 0);
    QvError error = -999;
    const QvPlistValue frame = manager().createPresetDestinationFrame(preset.uuid, &error);
    ASSERT_EQ(error, kQvNoError);
    ASSERT_EQ(frame.array()->size(), 3u);
    // Index 1 is the removed folder, because destinations keep their packet order.
    EXPECT_EQ(frame.array()->at(1).dictionary()->get("DataType").int64(), kQvDataTypeMissingPath);
    const QvPlistValue available = DestinationFrameRemoveMissingFileSystem(frame);
    ASSERT_EQ(available.array()->size(), 2u);

    // The list packet is turned into plist form and freed before its payloads are read.
    QvPacketRec* list = manager().createPresetListPacket(&error);
    ASSERT_NE(list, nullptr);
    const QvPlistValue listForm = QvPacketCreateCFDictionaryRef(list, &error);
    QvPacketDestroyPacket(list);
    // This preset's destination list holds plain path strings for the folders still present, in
    // their original order: 2 of the 3.
    const QvPlistValue paths =
        QvPacketDictionaryGetPayloadDictionary(listForm, preset.uuid.c_str(), "kPresetDestinationListKey", &error)
            .dictionary()
            ->get("List");
    ASSERT_TRUE(paths.isArray());
    ASSERT_EQ(paths.array()->size(), 2u);
    EXPECT_EQ(*paths.array()->at(0).string(), kept);
    EXPECT_EQ(*paths.array()->at(1).string(), linked);

    // Reloaded at the next start: the missing folder stays in the preset as type 14.
    PresetManagerV2::deinitManager();
    ASSERT_EQ(PresetManagerV2::initManager(), kQvNoError);
    ASSERT_EQ(manager().presetCount(), 1u);
    EXPECT_EQ(storedFile(0).dictionary()->get("kPresetDestinationFrameType").array()->size(), 3u);
}

// A destination whose payload type is string instead of path is refused as a missing payload. The
// refusal leaves no preset in memory and no folder on disk.
TEST_F(PresetTest, BadDestinationPayloadsAreRefusedAndLeaveNoFolder)
{
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("X", "", {{drives.path(), "k", kQvDataTypeString}})),
              kQvPresetMissingPayload);
    EXPECT_EQ(manager().presetCount(), 0u);
    EXPECT_TRUE(Entries(manager().presetFolderPath()).empty());
}

// Duplicating copies the name with a suffix and the offload pattern but not the activation, and it
// gives the copy its own bookmark file. Deleting the copy removes its folder without following a
// link inside it.
TEST_F(PresetTest, DuplicateAndDelete)
{
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Main", "<YEAR>", {{drives.path()}})), kQvNoError);
    ASSERT_EQ(manager().togglePresetActivationWithUUID(at(0).uuid), kQvNoError);
    ASSERT_EQ(manager().duplicatePresetWithUUID(at(0).uuid), kQvNoError);
    const PresetSnapshot copy = at(1);
    EXPECT_EQ(copy.name, "Main (1)");
    EXPECT_EQ(copy.offloadFolderPattern, "<YEAR>");
    EXPECT_FALSE(copy.activated);
    const std::string originalBookmarks = manager().presetFolderPath() + "/" + at(0).uuid + "/Bookmarks";
    const std::string copyBookmarks = manager().presetFolderPath() + "/" + copy.uuid + "/Bookmarks";
    ASSERT_EQ(Entries(copyBookmarks).size(), 1u);
    EXPECT_NE(Entries(copyBookmarks), Entries(originalBookmarks));

    // A link inside the preset folder goes with it, its target stays.
    const std::string target = drives / "keep";
    WriteFile(target, "keep");
    // The link is placed inside the copy's preset folder and points at a file outside it.
    ASSERT_EQ(symlink(target.c_str(), (manager().presetFolderPath() + "/" + copy.uuid + "/link").c_str()), 0);
    ASSERT_EQ(manager().deletePresetWithUUID(copy.uuid), kQvNoError);
    EXPECT_EQ(manager().presetCount(), 1u);
    EXPECT_EQ(Entries(manager().presetFolderPath()), std::vector<std::string>{at(0).uuid});
    // The target's content is intact, so the delete removed the link and not what it points at.
    EXPECT_EQ(ReadFile(target), "keep");
}

// On reload only the folder with a uuid-form name and a plist that parses becomes a preset. The
// loose file is skipped, and so is the non-uuid folder even though it holds a valid copy of a
// preset file. The truncated plist is skipped and logged by its path.
TEST_F(PresetTest, StrayAndDamagedEntriesAreLeftOutOnLoad)
{
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Good", "", {})), kQvNoError);
    const std::string folder = manager().presetFolderPath();
    WriteFile(folder + "/notes.txt", "x");
    WriteFile(folder + "/not-a-uuid/Preset.plist", ReadFile(folder + "/" + at(0).uuid + "/Preset.plist"));
    WriteFile(folder + "/0A1B2C3D-0000-4000-8000-00000000000F/Preset.plist", "<plist><dict>");
    PresetManagerV2::deinitManager();
    // local records the log lines written while the manager reloads.
    ScopedRecordingShell local;
    ASSERT_EQ(PresetManagerV2::initManager(), kQvNoError);
    EXPECT_EQ(manager().presetCount(), 1u);
    EXPECT_EQ(at(0).name, "Good");
    bool named = false;
    for (const std::string& line : local->loggedTexts())
        named = named || line.find("0A1B2C3D-0000-4000-8000-00000000000F/Preset.plist") != std::string::npos;
    EXPECT_TRUE(named);
}

// Each token is replaced at most once and only where it stands in the pattern. A second <DAY>
// stays literal. A job ID that itself reads <DAY> is not expanded again, so <JOB ID>_<DAY> gives
// <DAY>_05. A null job ID leaves <JOB ID> as written.
TEST(PresetOffloadName, TokensAreReplacedOnceFromThePattern)
{
    // The zone is fixed so that the day and month come out the same on every machine.
    ScopedTimeZone zone("UTC");
    const time_t march5 = 1741176000; // 2025-03-05 12:00:00 UTC
    struct Case
    {
        std::string pattern;
        const char* jobID;
        std::string expected;
    };
    for (const Case& item : {Case{"<JOB ID>_<YEAR>-<MONTH>-<DAY>", "A001", "A001_2025-03-05"},
                             Case{"Plain name", "A001", "Plain name"}, Case{"<DAY>-<DAY>", "A001", "05-<DAY>"},
                             Case{"<JOB ID>_<DAY>", "<DAY>", "<DAY>_05"}, Case{"<JOB ID>", nullptr, "<JOB ID>"}}) {
        PresetSnapshot snapshot;
        snapshot.offloadFolderPattern = item.pattern;
        EXPECT_EQ(snapshot.offloadFolderName(item.jobID, march5), item.expected) << item.pattern;
    }
}

// A snapshot keeps its own values. After its preset is renamed, switched on and deleted, the
// snapshot still gives the old name and pattern. A001 with <JOB ID>-old yields A001-old; time 0
// does not matter, because the pattern has no date token.
TEST_F(PresetTest, SnapshotOutlivesEditsAndDeletion)
{
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Old", "<JOB ID>-old", {})), kQvNoError);
    const std::string uuid = at(0).uuid;
    QvError error = -999;
    const PresetSnapshot snapshot = manager().getPresetItemForUUID(uuid, &error);
    ASSERT_EQ(manager().setDataForPresetWithUUID(uuid, PresetPacket("New", "<JOB ID>-new", {})), kQvNoError);
    EXPECT_EQ(at(0).name, "New");
    ASSERT_EQ(manager().togglePresetActivationWithUUID(uuid), kQvNoError);
    ASSERT_EQ(manager().deletePresetWithUUID(uuid), kQvNoError);
    EXPECT_EQ(snapshot.name, "Old");
    EXPECT_EQ(snapshot.offloadFolderName("A001", 0), "A001-old");
}

namespace {
// A separate fixture name for the threaded test; it adds nothing to PresetTest.
class PresetConcurrency : public PresetTest
{
};
} // namespace

// A reader thread keeps taking snapshots of the base preset and building names from them.
// Meanwhile the main thread creates, edits, switches and deletes a second preset ten times. The
// test expects every name to start with A001_, which needs a complete snapshot of the base preset
// each time.
TEST_F(PresetConcurrency, SnapshotsWhileThePresetsChange)
{
    ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Base", "<JOB ID>_<DAY>", {})), kQvNoError);
    const std::string uuid = at(0).uuid;
    std::atomic<bool> stop{false};
    std::thread job([&] {
        while (!stop) {
            QvError error = 0;
            const PresetSnapshot snapshot = manager().getPresetItemForUUID(uuid, &error);
            const std::string name = snapshot.offloadFolderName("A001", time(nullptr));
            EXPECT_EQ(name.rfind("A001_", 0), 0u);
        }
    });
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(manager().createPresetUsingPacket(PresetPacket("Temp", "x", {})), kQvNoError);
        // The base preset stays at index 0, so each new preset is at index 1.
        const std::string temp = at(1).uuid;
        ASSERT_EQ(manager().setDataForPresetWithUUID(temp, PresetPacket("Temp2", "y", {})), kQvNoError);
        ASSERT_EQ(manager().togglePresetActivationWithUUID(temp), kQvNoError);
        ASSERT_EQ(manager().deletePresetWithUUID(temp), kQvNoError);
    }
    // stop is atomic because both threads use it. The join must come before TearDown shuts the
    // manager down under the reader.
    stop = true;
    job.join();
}
