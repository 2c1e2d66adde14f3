#pragma once
// Destination presets: named sets of destination folders with an offload-folder name pattern,
// stored as <data folder>/Presets/<UUID>/Preset.plist with one bookmark file per folder in
// <UUID>/Bookmarks. The manager is the single owner; it locks every public operation, and hands out
// packets, frames and snapshots, never pointers into its list.

#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "jobcenter/config/BookmarkPath.h"
#include "jobcenter/config/PresetSnapshot.h"
#include "platform/QvPlistValue.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct QvPacketRec;

constexpr QvError kQvPresetFolderNotMade = 170;
constexpr QvError kQvPresetNoFolderPath = 218;
constexpr QvError kQvPresetFileMissing = 128;
constexpr QvError kQvPresetNoSuchUUID = 220;
constexpr QvError kQvPresetIndexOutOfRange = 200;
constexpr QvError kQvPresetMissingFrame = 228;
constexpr QvError kQvPresetMissingPayload = 26;
constexpr QvError kQvPresetNoManager = 10;
constexpr QvError kQvPresetBookmarkNotResolved = 242;

// The file that holds a preset in its folder.
constexpr const char* kPresetFile = "Preset.plist";

// One destination folder of a preset, held through its bookmark file (PresetPathV2.cpp).
class PresetPathV2 : public QvObject
{
public:
    // Loads the bookmark file when it exists, else makes it. A folder that is missing, replaced or
    // refused is no error here: the destination is then simply not available.
    PresetPathV2(const std::string& folderPath, const std::string& presetFolder, const std::string& bookmarkName);
    ~PresetPathV2() override;

    const std::string& path() const { return fPath; }
    // The bookmark's name (its file name without extension).
    std::string uuid() const { return fBookmark ? fBookmark->name() : std::string(); }
    // True when the folder is there, is the same folder that was chosen, and may be written.
    bool available();
    // 242 without a resolved bookmark, 226 when access is refused.
    QvError startBookmarkAccess();
    void stopBookmarkAccess();

private:
    std::string fPath;
    std::unique_ptr<BookmarkPath> fBookmark;
};

// One preset (PresetItemV2.cpp). Not locked itself: only the manager touches it, under its lock.
class PresetItemV2 : public QvObject
{
public:
    // A new preset from the dictionary form of a packet: a new UUID and folder (removed again when
    // anything fails).
    PresetItemV2(const QvPlistValue& dictionary, const std::string& presetsFolder);
    // A stored preset from its Preset.plist.
    explicit PresetItemV2(const std::string& presetFile);
    ~PresetItemV2() override;

    const std::string& uuid() const { return fUUID; }
    const std::string& name() const { return fName; }
    void setName(std::string name) { fName = std::move(name); }
    bool activated() const { return fActivated; }
    void setActivated(bool on) { fActivated = on; }
    const std::string& filePath() const { return fFilePath; }
    std::string folderPath() const;
    std::vector<std::string> destinationPaths() const;
    PresetSnapshot snapshot() const;

    // The stored form (three frames) and the list form (one frame keyed by the UUID).
    QvPlistValue copyPacketData(QvError* error);
    QvPlistValue copyFrameData(QvError* error);
    // The "kPresetDestinationFrameType" frame as copyPacketData has it.
    QvPlistValue createPresetDestinationFrame(QvError* error);
    // Applies the frames that are present; 26 for a destination payload that is not a path (type 9
    // or 14 with a text "Data"), nothing changed then.
    QvError setPacketData(const QvPlistValue& dictionary);
    QvError saveData() { return saveDataActivated(fActivated); }
    // Writes the preset as it is but switched on or off as given; its memory stays as it is.
    QvError saveDataActivated(bool activated);
    // A copy as a new preset (new UUID, folder and file; switched off; not saved), with a new
    // bookmark file for each of the same destination folders; null with the code.
    std::unique_ptr<PresetItemV2> duplicate(QvError* error);
    // The new-preset form for the editor.
    static QvPlistValue createTemplate(QvError* error);
    // True when none of a preset's destination folders is already a destination of the job being
    // composed (the shell is asked folder by folder until one is); never an error. Given the
    // folders rather than the preset: the shell is asked without the manager's lock, and a preset
    // may only be touched under it.
    static bool canBeActivated(const std::vector<std::string>& destinationFolders, QvError* error);

private:
    QvError setPresetDestination(const QvPlistValue& frame);
    QvPlistValue packetData(bool activated, QvError* error);

    std::string fName;
    std::string fOffloadFolderName;
    std::string fUUID;
    bool fActivated = false;
    std::string fFilePath;
    std::vector<std::unique_ptr<PresetPathV2>> fDestinations;
};

class PresetManagerV2 : public QvObject
{
public:
    // Creates the shared manager on <data folder>/Presets and loads the presets; the error of the
    // creation (176 without a data folder, 170 folder not made) is returned.
    static QvError initManager();
    static void deinitManager();
    static PresetManagerV2* shared();

    explicit PresetManagerV2(const std::string& dataFolder);
    ~PresetManagerV2() override;

    std::string presetFolderPath() const { return fFolder; }
    size_t presetCount();

    // The preset with the UUID, or at the list position, as a frozen copy (a job keeps it; no
    // pointer into the list leaves the manager's lock); 220 / 200 when there is none.
    PresetSnapshot getPresetItemForUUID(const std::string& uuid, QvError* error);
    PresetSnapshot getPresetItemAtIndex(size_t index, QvError* error);
    // The preset's destination frame (as in its stored form); 220 when there is none.
    QvPlistValue createPresetDestinationFrame(const std::string& uuid, QvError* error);

    // Both take the packet over and destroy it.
    QvError createPresetUsingPacket(QvPacketRec* packet);
    QvError setDataForPresetWithUUID(const std::string& uuid, QvPacketRec* packet);
    // The list forms of every preset, in list order; the caller destroys it.
    QvPacketRec* createPresetListPacket(QvError* error);
    QvPacketRec* copyPacketForPresetWithUUID(const std::string& uuid, QvError* error);
    // A packet of one frame slot holding the list form of the preset at the position, built under
    // the lock; 200 past the end. The caller destroys it.
    QvPacketRec* createMinimalPresetPacketAtIndex(size_t index, QvError* error);

    QvError deletePresetWithUUID(const std::string& uuid);
    QvError duplicatePresetWithUUID(const std::string& uuid);
    QvError togglePresetActivationWithUUID(const std::string& uuid);

private:
    void loadPresets();
    PresetItemV2* find(const std::string& uuid);
    void createUniquePresetItemName(PresetItemV2& item);
    // Gives the new preset a unique name, saves it and appends it; its folder is removed again
    // when saving fails.
    QvError addNewPreset(std::unique_ptr<PresetItemV2> item);

    std::mutex fMutex;
    std::string fFolder;
    std::vector<std::unique_ptr<PresetItemV2>> fPresets;
};

// Drops the payloads of type 14 (missing folders) from a destination frame (an array).
QvPlistValue DestinationFrameRemoveMissingFileSystem(const QvPlistValue& frame);

// The tokens an offload-folder name may hold, as a list of strings in this order: "<JOB ID>",
// "<YEAR>", "<MONTH>", "<DAY>".
QvPlistValue PresetManagerV2CreateFolderNameChoices();
