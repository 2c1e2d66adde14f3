// The preset manager: the presets of the data folder, their list packets and their changes.

#include "jobcenter/config/PresetManagerV2.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/ConfigPayloads.h"
#include "jobcenter/config/PlistHandler.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Holds the shared manager. shared() reads it without a lock. initManager and deinitManager swap
// it under gSharedMutex, so two of them running at once never delete the same manager.
std::atomic<PresetManagerV2*> gShared{nullptr};
std::mutex gSharedMutex;

// Takes over the packet and destroys it on every path, even when the conversion fails. It returns
// an empty value with the conversion's code on failure, so callers need not free the packet
// themselves.
QvPlistValue PacketToDictionary(QvPacketRec* packet, QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    QvPacketDestroyPacket(packet);
    QvErrorSet(error, code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

} // namespace

// ---- PresetManagerV2 ----

QvError PresetManagerV2::initManager()
{
    std::lock_guard lock(gSharedMutex);
    QvError code = kQvNoError;
    const char* dataFolder = ApplicationDataFolder(&code);
    // Without a folder and without a code from ApplicationDataFolder, kQvPresetNoManager stands in
    // as the reason.
    if (dataFolder == nullptr)
        return code != kQvNoError ? code : kQvPresetNoManager;
    auto* manager = new (std::nothrow) PresetManagerV2(dataFolder);
    if (manager == nullptr)
        return kQvPlistHandlerNoMemory;
    // The constructor reports failure through error() rather than by throwing. A failed manager is
    // deleted and the current shared one is kept.
    if (manager->error() != kQvNoError) {
        code = manager->error();
        delete manager;
        return code;
    }
    // Installs the new manager and deletes the previous one, so a second initManager replaces the
    // manager and reloads every preset from disk.
    delete gShared.exchange(manager);
    return kQvNoError;
}

void PresetManagerV2::deinitManager()
{
    std::lock_guard lock(gSharedMutex);
    // Afterwards shared() returns null until the next initManager.
    delete gShared.exchange(nullptr);
}

PresetManagerV2* PresetManagerV2::shared()
{
    return gShared.load();
}

PresetManagerV2::PresetManagerV2(const std::string& dataFolder)
{
    if (dataFolder.empty()) {
        *fErrorRef = kQvPresetNoFolderPath;
        return;
    }
    // For example, a data folder "/data" gives the presets folder "/data/Presets".
    fFolder = dataFolder + "/Presets";
    QvError code = kQvNoError;
    // Any code from CreateDirectory is dropped; the failure is reported only as
    // kQvPresetFolderNotMade.
    if (!IsDirectory(fFolder) && !CreateDirectory(fFolder.c_str(), true, &code)) {
        *fErrorRef = kQvPresetFolderNotMade;
        return;
    }
    // The manager is not yet reachable through gShared, so the list is filled without fMutex.
    loadPresets();
}

PresetManagerV2::~PresetManagerV2() = default;

// Builds the list from the presets folder. A folder that cannot be opened, or an empty one, leaves
// the list empty without an error.
void PresetManagerV2::loadPresets()
{
    std::vector<std::string> entries;
    if (DIR* directory = opendir(fFolder.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                entries.emplace_back(entry->d_name);
        closedir(directory);
    }
    if (entries.empty())
        return;
    // Sorting by folder name fixes the list order, and with it the positions used by
    // getPresetItemAtIndex, however the file system orders its entries.
    std::sort(entries.begin(), entries.end());
    QvLog("Loading presets...");
    bool all = true;
    for (const std::string& entry : entries) {
        const std::string folder = fFolder + "/" + entry;
        const std::string file = folder + "/" + kPresetFile;
        // An entry counts only as a folder named in UUID form, not a symbolic link even when it
        // leads to a folder, and holding the preset file. Anything else is skipped and logged.
        if (!QvStringHasUUIDForm(entry) || IsSymbolicLink(folder) || !IsDirectory(folder) || !IsFile(file.c_str())) {
            QvLog("Ignoring '%s' in the presets folder", folder.c_str());
            continue;
        }
        auto item = std::make_unique<PresetItemV2>(file);
        // A preset that fails to load is left out of the list, but its folder stays on disk.
        if (item->error() != kQvNoError) {
            QvLog("The preset '%s' could not be loaded (%d); it is left out", file.c_str(), item->error());
            all = false;
            continue;
        }
        fPresets.push_back(std::move(item));
    }
    // all tracks only load failures: skipped entries do not stop the success message.
    if (all)
        QvLog("Successfully loaded all presets");
}

// Linear search returning the first match. Callers hold fMutex, or run in the constructor.
PresetItemV2* PresetManagerV2::find(const std::string& uuid)
{
    for (const auto& item : fPresets)
        if (item->uuid() == uuid)
            return item.get();
    return nullptr;
}

size_t PresetManagerV2::presetCount()
{
    std::lock_guard lock(fMutex);
    return fPresets.size();
}

PresetSnapshot PresetManagerV2::getPresetItemForUUID(const std::string& uuid, QvError* error)
{
    std::lock_guard lock(fMutex);
    const PresetItemV2* item = find(uuid);
    QvErrorSet(error, item != nullptr ? kQvNoError : kQvPresetNoSuchUUID);
    // A copy is returned, so no pointer into the list leaves the lock. A missing preset gives an
    // empty snapshot.
    return item != nullptr ? item->snapshot() : PresetSnapshot{};
}

PresetSnapshot PresetManagerV2::getPresetItemAtIndex(size_t index, QvError* error)
{
    std::lock_guard lock(fMutex);
    const bool inRange = index < fPresets.size();
    QvErrorSet(error, inRange ? kQvNoError : kQvPresetIndexOutOfRange);
    // Positions follow list order: sorted at load, then new presets appended in creation order.
    return inRange ? fPresets[index]->snapshot() : PresetSnapshot{};
}

QvPlistValue PresetManagerV2::createPresetDestinationFrame(const std::string& uuid, QvError* error)
{
    std::lock_guard lock(fMutex);
    PresetItemV2* item = find(uuid);
    if (item == nullptr) {
        QvErrorSet(error, kQvPresetNoSuchUUID);
        return {};
    }
    return item->createPresetDestinationFrame(error);
}

// Appends an increasing number to the original name until no other preset holds it. With "Card"
// and "Card (1)" taken, "Card" clashes, then "Card (1)" clashes, and "Card (2)" is kept. The scan
// restarts after each change because an earlier preset may hold the new candidate.
void PresetManagerV2::createUniquePresetItemName(PresetItemV2& item)
{
    const std::string base = item.name();
    std::string candidate = base;
    int number = 0;
    for (bool clash = true; clash;) {
        clash = false;
        for (const auto& other : fPresets) {
            // The preset itself, and any preset with its UUID, never counts as a clash, so an
            // unchanged name is kept on resave.
            if (other.get() != &item && other->uuid() != item.uuid() && other->name() == candidate) {
                candidate = base + " (" + std::to_string(++number) + ")";
                clash = true;
                break;
            }
        }
    }
    item.setName(candidate);
}

// Called with fMutex held: makes a preset from its stored form under a free name, saves it and
// lists it; a preset that cannot be saved leaves no folder behind.
QvError PresetManagerV2::addNewPreset(std::unique_ptr<PresetItemV2> item)
{
    createUniquePresetItemName(*item);
    const QvError code = item->saveData();
    if (code != kQvNoError) {
        // Only the folder is removed here; the item itself is destroyed when its unique_ptr goes
        // out of scope.
        RecursivelyRemovePath(item->folderPath().c_str());
        return code;
    }
    fPresets.push_back(std::move(item));
    return kQvNoError;
}

QvError PresetManagerV2::createPresetUsingPacket(QvPacketRec* packet)
{
    try {
        QvError code = kQvNoError;
        // The packet is converted, and destroyed, before the lock is taken. A failure here
        // therefore still consumes the packet.
        const QvPlistValue dictionary = PacketToDictionary(packet, &code);
        if (code != kQvNoError)
            return code;
        std::lock_guard lock(fMutex);
        // This constructor makes a new UUID and folder under fFolder.
        auto item = std::make_unique<PresetItemV2>(dictionary, fFolder);
        if (item->error() != kQvNoError)
            return item->error();
        return addNewPreset(std::move(item));
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError PresetManagerV2::setDataForPresetWithUUID(const std::string& uuid, QvPacketRec* packet)
{
    try {
        QvError code = kQvNoError;
        const QvPlistValue dictionary = PacketToDictionary(packet, &code);
        if (code != kQvNoError)
            return code;
        std::lock_guard lock(fMutex);
        PresetItemV2* item = find(uuid);
        if (item == nullptr)
            return kQvPresetNoSuchUUID;
        // The name is made unique only after the new data is applied, because the data may carry a
        // new name.
        code = item->setPacketData(dictionary);
        if (code == kQvNoError) {
            createUniquePresetItemName(*item);
            code = item->saveData();
        }
        return code;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvPacketRec* PresetManagerV2::createPresetListPacket(QvError* error)
{
    try {
        std::lock_guard lock(fMutex);
        // Merges each preset's list form, one frame keyed by its UUID, into one dictionary. A
        // failure for any preset drops the whole list and returns that preset's code.
        QvPlistValue list = QvPlistValue::MakeDictionary();
        for (const auto& item : fPresets) {
            QvError code = kQvNoError;
            const QvPlistValue frame = item->copyFrameData(&code);
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return nullptr;
            }
            for (const auto& [key, value] : *frame.dictionary())
                list.dictionary()->set(key, value);
        }
        return QvPacketCreate(list, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPlistHandlerNoMemory);
        return nullptr;
    }
}

QvPacketRec* PresetManagerV2::createMinimalPresetPacketAtIndex(size_t index, QvError* error)
{
    try {
        std::lock_guard lock(fMutex);
        if (index >= fPresets.size()) {
            QvErrorSet(error, kQvPresetIndexOutOfRange);
            return nullptr;
        }
        QvError code = kQvNoError;
        const QvPlistValue frame = fPresets[index]->copyFrameData(&code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        // The list form holds exactly one frame: a packet of one frame slot.
        QvPacketOwner packet(QvPacketCreate(1, &code));
        if (packet == nullptr) {
            QvErrorSet(error, code);
            return nullptr;
        }
        for (const auto& [key, value] : *frame.dictionary()) {
            // Each key and value of the list form becomes one frame named by its key.
            QvFrameRec* built = QvFrameCreate(value, key.c_str(), &code);
            if (built == nullptr) {
                QvErrorSet(error, code);
                return nullptr;
            }
            code = QvPacketAppendFrame(packet.get(), built);
            if (code != kQvNoError) {
                // A frame the packet refused is not owned by it, so it is destroyed here.
                QvFrameDestroyFrame(built);
                QvErrorSet(error, code);
                return nullptr;
            }
        }
        // Set explicitly because the successful calls above report only through code.
        QvErrorSet(error, kQvNoError);
        return packet.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPlistHandlerNoMemory);
        return nullptr;
    }
}

QvPacketRec* PresetManagerV2::copyPacketForPresetWithUUID(const std::string& uuid, QvError* error)
{
    std::lock_guard lock(fMutex);
    PresetItemV2* item = find(uuid);
    if (item == nullptr) {
        QvErrorSet(error, kQvPresetNoSuchUUID);
        return nullptr;
    }
    QvError code = kQvNoError;
    const QvPlistValue dictionary = item->copyPacketData(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // The stored form (three frames) goes out, not the list form.
    return QvPacketCreate(dictionary, error);
}

QvError PresetManagerV2::deletePresetWithUUID(const std::string& uuid)
{
    std::lock_guard lock(fMutex);
    const auto found =
        std::find_if(fPresets.begin(), fPresets.end(), [&](const auto& item) { return item->uuid() == uuid; });
    if (found == fPresets.end())
        return kQvPresetNoSuchUUID;
    // The stored preset's own folder, never a path made from the argument.
    const std::string folder = (*found)->folderPath();
    fPresets.erase(found);
    // The preset leaves the list before its folder is removed. If removal fails, the code is
    // returned and the preset stays out of the list.
    const QvError code = RecursivelyRemovePath(folder.c_str());
    return code;
}

QvError PresetManagerV2::duplicatePresetWithUUID(const std::string& uuid)
{
    try {
        std::lock_guard lock(fMutex);
        PresetItemV2* source = find(uuid);
        if (source == nullptr)
            return kQvPresetNoSuchUUID;
        QvError code = kQvNoError;
        // The copy is switched off and unsaved. addNewPreset names it uniquely, so "Card" becomes
        // "Card (1)", then saves and appends it.
        std::unique_ptr<PresetItemV2> copy = source->duplicate(&code);
        return copy ? addNewPreset(std::move(copy)) : code;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError PresetManagerV2::togglePresetActivationWithUUID(const std::string& uuid)
{
    std::vector<std::string> folders;
    bool switchOn = false;
    {
        std::lock_guard lock(fMutex);
        // An empty list returns success even for an unknown UUID.
        if (fPresets.empty())
            return kQvNoError;
        PresetItemV2* item = find(uuid);
        if (item == nullptr)
            return kQvPresetNoSuchUUID;
        // The target state and folders are read under the lock; the shell is asked below without
        // it.
        switchOn = !item->activated();
        folders = item->destinationPaths();
    }
    // The shell may answer on the main thread, which may itself wait for this manager: ask unlocked.
    const bool allowed = !switchOn || PresetItemV2::canBeActivated(folders, nullptr);

    std::lock_guard lock(fMutex);
    // The lock was released, so the preset may have been deleted in between; it is looked up
    // again.
    if (find(uuid) == nullptr)
        return kQvPresetNoSuchUUID;
    // The presets whose state changes, those switched off before the one switched on.
    std::vector<PresetItemV2*> changing;
    // Each preset's target is off, except the given one, which is on only when switching on and
    // allowed. With A on and B off, toggling B gives [A, B]. If B is refused, A is still switched
    // off, giving [A].
    for (const auto& item : fPresets)
        if (item->activated() != (item->uuid() == uuid && switchOn && allowed))
            changing.push_back(item.get());
    // Stable, so list order is kept within each group while every switch-off comes before the
    // switch-on.
    std::stable_partition(changing.begin(), changing.end(), [](const PresetItemV2* item) { return item->activated(); });
    // The files first; the list in memory follows only when every file of the switch took it, so a
    // switch between two presets is stored for both or for neither, and memory tells what is stored.
    // A write that fails puts the files already written back as they were; one that cannot be put
    // back keeps the switch, and its preset's memory follows its file. Switching off first means
    // a failure never leaves two presets on.
    for (size_t index = 0; index < changing.size(); ++index) {
        // Only the file is written with the flipped state. Memory still holds the old state, which
        // the rollback below relies on.
        const QvError code = changing[index]->saveDataActivated(!changing[index]->activated());
        if (code == kQvNoError)
            continue;
        QvLog("The switch of the preset '%s' could not be stored (%d); the presets stay as they were",
              changing[index]->uuid().c_str(), code);
        // Walks back over the presets already written. saveData writes the unchanged memory state,
        // so the file returns to its old state.
        while (index-- > 0) {
            PresetItemV2* written = changing[index];
            const QvError back = written->saveData();
            if (back == kQvNoError)
                continue;
            QvLog("The preset '%s' could not be put back (%d); it stays switched %s", written->uuid().c_str(), back,
                  written->activated() ? "off" : "on");
            // The file kept the new state, so memory is flipped to match it. A preset switched off
            // on disk then also reads off.
            written->setActivated(!written->activated());
        }
        return code;
    }
    // Every file took its switch, so memory follows all at once.
    for (PresetItemV2* item : changing)
        item->setActivated(!item->activated());
    return kQvNoError;
}

// The tokens come back in this fixed order.
QvPlistValue PresetManagerV2CreateFolderNameChoices()
{
    return QvConfigStringList({"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"});
}
