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

std::atomic<PresetManagerV2*> gShared{nullptr};
std::mutex gSharedMutex;

constexpr const char* kInfoFrame = "kPresetInfoFrameType";
constexpr const char* kActivationFrame = "kActivationPresetFrameType";
constexpr const char* kDestinationFrame = "kPresetDestinationFrameType";
constexpr const char* kPresetFile = "Preset.plist";

std::string NewUUID(QvError* error)
{
    std::unique_ptr<char, decltype(&free)> uuid(QvStringCreateUUID(error), &free);
    return uuid ? std::string(uuid.get()) : std::string();
}

bool HasUUIDForm(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

const QvPlistValue* FindPayload(const QvPlistValue& frame, const char* key)
{
    if (!frame.isArray())
        return nullptr;
    for (const QvPlistValue& element : *frame.array()) {
        const QvPlistDictionary* payload = element.dictionary();
        const QvPlistValue* found = payload != nullptr ? payload->find(kQvPayloadKeyKey) : nullptr;
        if (found != nullptr && found->isString() && *found->string() == key)
            return &element;
    }
    return nullptr;
}

QvPlistValue Field(const QvPlistValue& payload, const char* key)
{
    return payload.dictionary() != nullptr ? payload.dictionary()->get(key) : QvPlistValue();
}

QvPlistValue PacketToDictionary(QvPacketRec* packet, QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    QvPacketDestroyPacket(packet);
    QvErrorSet(error, code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

} // namespace

// ---- PresetPathV2 ----

PresetPathV2::PresetPathV2(const std::string& folderPath, const std::string& presetFolder,
                           const std::string& bookmarkName)
    : fPath(folderPath)
{
    fBookmark = std::make_unique<BookmarkPath>(bookmarkName.c_str(), presetFolder.c_str());
    *fErrorRef = fBookmark->error();
    if (error() != kQvNoError)
        return;
    // A missing bookmark file (or one that is damaged) is made anew; a stale one is kept as it is.
    QvError code = PathExists(fBookmark->plistPath()) ? fBookmark->load(fPath.c_str()) : kQvBookmarkNotMade;
    if (code != kQvNoError)
        fBookmark->set(fPath.c_str());
    startBookmarkAccess();
}

PresetPathV2::~PresetPathV2()
{
    stopBookmarkAccess();
}

QvError PresetPathV2::startBookmarkAccess()
{
    if (!fBookmark || !fBookmark->isResolved())
        return kQvPresetBookmarkNotResolved;
    return fBookmark->startBookmarkAccess();
}

void PresetPathV2::stopBookmarkAccess()
{
    if (fBookmark && fBookmark->isAccessing())
        fBookmark->endBookmarkAccess();
}

bool PresetPathV2::available()
{
    if (!fBookmark || fBookmark->error() != kQvNoError || !IsDirectory(fPath))
        return false;
    stopBookmarkAccess();
    QvError code = fBookmark->load(fPath.c_str());
    if (code != kQvNoError && code != kQvBookmarkOtherPath)
        code = fBookmark->set(fPath.c_str());
    return code == kQvNoError && startBookmarkAccess() == kQvNoError;
}

// ---- PresetItemV2 ----

PresetItemV2::PresetItemV2(const QvPlistValue& dictionary, const std::string& presetsFolder)
{
    try {
        if (presetsFolder.empty()) {
            *fErrorRef = kQvPresetNoFolderPath;
            return;
        }
        QvError code = kQvNoError;
        fUUID = NewUUID(&code);
        if (fUUID.empty()) {
            *fErrorRef = code != kQvNoError ? code : kQvPresetFolderNotMade;
            return;
        }
        const std::string folder = presetsFolder + "/" + fUUID;
        if (!CreateDirectory(folder.c_str(), false, &code)) {
            *fErrorRef = kQvPresetFolderNotMade;
            return;
        }
        fFilePath = folder + "/" + kPresetFile;
        if (!FindPayload(dictionary.dictionary() != nullptr ? dictionary.dictionary()->get(kInfoFrame) : QvPlistValue(),
                         "kPresetNameKey"))
            code = kQvPresetMissingFrame;
        else
            code = setPacketData(dictionary);
        if (code == kQvNoError)
            code = saveData();
        if (code != kQvNoError) {
            // No empty preset folder is left to be dropped at every start.
            fDestinations.clear();
            RecursivelyRemovePath(folder.c_str());
            *fErrorRef = code;
        }
    } catch (const std::bad_alloc&) {
        *fErrorRef = kQvPlistHandlerNoMemory;
    }
}

PresetItemV2::PresetItemV2(const std::string& presetFile)
{
    try {
        if (!IsFile(presetFile.c_str())) {
            *fErrorRef = kQvPresetFileMissing;
            return;
        }
        fFilePath = presetFile;
        const std::string folder = folderPath();
        fUUID = folder.substr(folder.rfind('/') + 1);
        PlistHandler handler;
        QvError code = kQvNoError;
        const QvPlistValue dictionary = handler.getInfo(presetFile.c_str(), &code);
        if (code == kQvNoError && !FindPayload(dictionary.dictionary()->get(kInfoFrame), "kPresetNameKey"))
            code = kQvPresetMissingFrame;
        if (code == kQvNoError)
            code = setPacketData(dictionary);
        *fErrorRef = code;
    } catch (const std::bad_alloc&) {
        *fErrorRef = kQvPlistHandlerNoMemory;
    }
}

PresetItemV2::~PresetItemV2() = default;

std::string PresetItemV2::folderPath() const
{
    const size_t slash = fFilePath.rfind('/');
    return slash == std::string::npos ? std::string() : fFilePath.substr(0, slash);
}

std::unique_ptr<PresetItemV2> PresetItemV2::duplicate(QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary = copyPacketData(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // New bookmark files for the same folders: without a description each gets a new name.
    QvPlistValue destinations = QvPlistValue::MakeArray();
    for (const QvPlistValue& payload : *dictionary.dictionary()->get(kDestinationFrame).array()) {
        QvPlistValue copy = payload.deepCopy();
        copy.dictionary()->remove(kQvPayloadDescriptionKey);
        destinations.array()->append(copy);
    }
    dictionary.dictionary()->set(kDestinationFrame, destinations);
    dictionary.dictionary()->remove(kActivationFrame);
    const std::string folder = folderPath();
    const size_t slash = folder.rfind('/');
    auto copy = std::make_unique<PresetItemV2>(dictionary,
                                               slash == std::string::npos ? std::string() : folder.substr(0, slash));
    if (copy->error() != kQvNoError) {
        QvErrorSet(error, copy->error());
        return nullptr;
    }
    copy->setActivated(false);
    QvErrorSet(error, kQvNoError);
    return copy;
}

std::vector<std::string> PresetItemV2::destinationPaths() const
{
    std::vector<std::string> paths;
    for (const auto& destination : fDestinations)
        paths.push_back(destination->path());
    return paths;
}

PresetSnapshot PresetItemV2::snapshot() const
{
    return PresetSnapshot{fUUID, fName, fOffloadFolderName, fActivated};
}

QvError PresetItemV2::setPresetDestination(const QvPlistValue& frame)
{
    // Checked whole first: a bad payload leaves the preset as it was.
    struct Wanted
    {
        std::string path;
        std::string bookmarkName;
    };
    std::vector<Wanted> wanted;
    for (const QvPlistValue& payload : *frame.array()) {
        const QvPlistValue type = Field(payload, kQvPayloadDataTypeKey);
        const QvPlistValue data = Field(payload, kQvPayloadDataKey);
        const auto kind = type.int64();
        if (!kind || (*kind != kQvDataTypePath && *kind != kQvDataTypeMissingPath) || !data.isString() ||
            data.string()->empty() || data.string()->find('\0') != std::string::npos)
            return kQvPresetMissingPayload;
        const QvPlistValue description = Field(payload, kQvPayloadDescriptionKey);
        std::string name = description.isString() ? *description.string() : std::string();
        // A name from outside becomes a file name: only a plain component is taken.
        if (!QvBookmarkNameIsPlain(name)) {
            QvError code = kQvNoError;
            name = NewUUID(&code);
            if (name.empty())
                return code;
        }
        wanted.push_back({*data.string(), name});
    }
    std::vector<std::unique_ptr<PresetPathV2>> destinations;
    const std::string folder = folderPath();
    for (const Wanted& item : wanted) {
        auto destination = std::make_unique<PresetPathV2>(item.path, folder, item.bookmarkName);
        if (destination->error() != kQvNoError)
            return destination->error();
        destinations.push_back(std::move(destination));
    }
    fDestinations = std::move(destinations);
    return kQvNoError;
}

QvError PresetItemV2::setPacketData(const QvPlistValue& dictionary)
{
    const QvPlistDictionary* root = dictionary.dictionary();
    if (root == nullptr)
        return kQvPresetMissingFrame;
    for (const auto& [frameKey, frame] : *root) {
        if (!frame.isArray())
            return kQvPresetMissingFrame;
        if (frameKey == kDestinationFrame) {
            const QvError code = setPresetDestination(frame);
            if (code != kQvNoError)
                return code;
        } else if (frameKey == kInfoFrame) {
            const QvPlistValue* name = FindPayload(frame, "kPresetNameKey");
            const QvPlistValue* pattern = FindPayload(frame, "kOffloadFolderNameKey");
            if (name == nullptr)
                return kQvPresetMissingPayload;
            const QvPlistValue nameData = Field(*name, kQvPayloadDataKey);
            if (!nameData.isString())
                return kQvPresetMissingPayload;
            fName = *nameData.string();
            if (pattern != nullptr) {
                const QvPlistValue patternData = Field(*pattern, kQvPayloadDataKey);
                if (!patternData.isString())
                    return kQvPresetMissingPayload;
                fOffloadFolderName = *patternData.string();
            }
        } else if (frameKey == kActivationFrame) {
            const QvPlistValue* payload = FindPayload(frame, "kPresetIsActivatedKey");
            const auto on = payload != nullptr ? Field(*payload, kQvPayloadDataKey).boolean() : std::nullopt;
            if (!on)
                return kQvPresetMissingPayload;
            fActivated = *on;
        }
    }
    return kQvNoError;
}

QvPlistValue PresetItemV2::createPresetDestinationFrame(QvError* error)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    for (const auto& destination : fDestinations) {
        const QvDataType type = destination->available() ? kQvDataTypePath : kQvDataTypeMissingPath;
        const std::string bookmarkName = destination->uuid();
        QvError code = kQvNoError;
        QvPlistValue payload = QvPayloadCreateCFDictionaryRef(fUUID.c_str(), type, destination->path().c_str(),
                                                              bookmarkName.c_str(), {}, 0, &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return {};
        }
        frame.array()->append(std::move(payload));
    }
    QvErrorSet(error, kQvNoError);
    return frame;
}

QvPlistValue PresetItemV2::copyPacketData(QvError* error)
{
    return packetData(fActivated, error);
}

QvPlistValue PresetItemV2::packetData(bool activated, QvError* error)
{
    QvPlistValue info = QvPlistValue::MakeArray();
    QvPlistValue activation = QvPlistValue::MakeArray();
    const uint8_t on = activated ? 1 : 0;
    if (!QvConfigAppendPayload(info, "kPresetNameKey", kQvDataTypeString, fName.c_str(), "kPresetNameDescription", {},
                               error) ||
        !QvConfigAppendPayload(info, "kOffloadFolderNameKey", kQvDataTypeTags, fOffloadFolderName.c_str(),
                               "kOffloadFolderNameDescription", PresetManagerV2CreateFolderNameChoices(), error) ||
        !QvConfigAppendPayload(info, "kPresetUUIDKey", kQvDataTypeString, fUUID.c_str(), nullptr, {}, error) ||
        !QvConfigAppendPayload(activation, "kPresetIsActivatedKey", kQvDataTypeBoolean, &on, nullptr, {}, error))
        return {};
    QvError code = kQvNoError;
    const QvPlistValue destinations = createPresetDestinationFrame(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set(kInfoFrame, info);
    dictionary.dictionary()->set(kActivationFrame, activation);
    dictionary.dictionary()->set(kDestinationFrame, destinations);
    QvErrorSet(error, kQvNoError);
    return dictionary;
}

QvPlistValue PresetItemV2::copyFrameData(QvError* error)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    const uint8_t on = fActivated ? 1 : 0;
    QvPlistValue available = QvPlistValue::MakeArray();
    for (const auto& destination : fDestinations)
        if (destination->available())
            available.array()->append(QvPlistValue::MakeString(destination->path()));
    const int32_t none = 0;
    if (!QvConfigAppendPayload(frame, "kPresetInfoKey", kQvDataTypeBoolean, &on, fName.c_str(), {}, error) ||
        !QvConfigAppendPayload(frame, "kPresetDestinationListKey", kQvDataTypeChoice, &none, nullptr, available, error))
        return {};
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set(fUUID, frame);
    QvErrorSet(error, kQvNoError);
    return dictionary;
}

QvError PresetItemV2::saveDataActivated(bool activated)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = packetData(activated, &code);
    if (code != kQvNoError)
        return code;
    PlistHandler handler;
    return handler.setInfo(fFilePath.c_str(), dictionary);
}

QvPlistValue PresetItemV2::createTemplate(QvError* error)
{
    QvPlistValue info = QvPlistValue::MakeArray();
    if (!QvConfigAppendPayload(info, "kPresetNameKey", kQvDataTypeString, "", "kPresetNameDescription", {}, error) ||
        !QvConfigAppendPayload(info, "kOffloadFolderNameKey", kQvDataTypeTags, "", "kOffloadFolderNameDescription",
                               PresetManagerV2CreateFolderNameChoices(), error))
        return {};
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set(kInfoFrame, info);
    dictionary.dictionary()->set(kDestinationFrame, QvPlistValue::MakeArray());
    QvErrorSet(error, kQvNoError);
    return dictionary;
}

// ---- PresetManagerV2 ----

QvError PresetManagerV2::initManager()
{
    std::lock_guard lock(gSharedMutex);
    QvError code = kQvNoError;
    const char* dataFolder = ApplicationDataFolder(&code);
    if (dataFolder == nullptr)
        return code != kQvNoError ? code : kQvPresetNoManager;
    auto* manager = new (std::nothrow) PresetManagerV2(dataFolder);
    if (manager == nullptr)
        return kQvPlistHandlerNoMemory;
    if (manager->error() != kQvNoError) {
        code = manager->error();
        delete manager;
        return code;
    }
    delete gShared.exchange(manager);
    return kQvNoError;
}

void PresetManagerV2::deinitManager()
{
    std::lock_guard lock(gSharedMutex);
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
    fFolder = dataFolder + "/Presets";
    QvError code = kQvNoError;
    if (!IsDirectory(fFolder) && !CreateDirectory(fFolder.c_str(), true, &code)) {
        *fErrorRef = kQvPresetFolderNotMade;
        return;
    }
    loadPresets();
}

PresetManagerV2::~PresetManagerV2() = default;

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
    std::sort(entries.begin(), entries.end());
    QvLog("Loading presets...");
    bool all = true;
    for (const std::string& entry : entries) {
        const std::string folder = fFolder + "/" + entry;
        const std::string file = folder + "/" + kPresetFile;
        if (!HasUUIDForm(entry) || IsSymbolicLink(folder) || !IsDirectory(folder) || !IsFile(file.c_str())) {
            QvLog("Ignoring '%s' in the presets folder", folder.c_str());
            continue;
        }
        auto item = std::make_unique<PresetItemV2>(file);
        if (item->error() != kQvNoError) {
            QvLog("The preset '%s' could not be loaded (%d); it is left out", file.c_str(), item->error());
            all = false;
            continue;
        }
        fPresets.push_back(std::move(item));
    }
    if (all)
        QvLog("Successfully loaded all presets");
}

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
    return item != nullptr ? item->snapshot() : PresetSnapshot{};
}

PresetSnapshot PresetManagerV2::getPresetItemAtIndex(size_t index, QvError* error)
{
    std::lock_guard lock(fMutex);
    const bool inRange = index < fPresets.size();
    QvErrorSet(error, inRange ? kQvNoError : kQvPresetIndexOutOfRange);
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

void PresetManagerV2::createUniquePresetItemName(PresetItemV2& item)
{
    const std::string base = item.name();
    std::string candidate = base;
    int number = 0;
    for (bool clash = true; clash;) {
        clash = false;
        for (const auto& other : fPresets) {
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
        const QvPlistValue dictionary = PacketToDictionary(packet, &code);
        if (code != kQvNoError)
            return code;
        std::lock_guard lock(fMutex);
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
            QvFrameRec* built = QvFrameCreate(value, key.c_str(), &code);
            if (built == nullptr) {
                QvErrorSet(error, code);
                return nullptr;
            }
            code = QvPacketAppendFrame(packet.get(), built);
            if (code != kQvNoError) {
                QvFrameDestroyFrame(built);
                QvErrorSet(error, code);
                return nullptr;
            }
        }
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
        if (fPresets.empty())
            return kQvNoError;
        PresetItemV2* item = find(uuid);
        if (item == nullptr)
            return kQvPresetNoSuchUUID;
        switchOn = !item->activated();
        folders = item->destinationPaths();
    }
    // The shell may answer on the main thread, which may itself wait for this manager: ask unlocked.
    const bool allowed = !switchOn || PresetItemV2::canBeActivated(folders, nullptr);

    std::lock_guard lock(fMutex);
    if (find(uuid) == nullptr)
        return kQvPresetNoSuchUUID;
    // The presets whose state changes, those switched off before the one switched on.
    std::vector<PresetItemV2*> changing;
    for (const auto& item : fPresets)
        if (item->activated() != (item->uuid() == uuid && switchOn && allowed))
            changing.push_back(item.get());
    std::stable_partition(changing.begin(), changing.end(), [](const PresetItemV2* item) { return item->activated(); });
    // The files first; the list in memory follows only when every file of the switch took it, so a
    // switch between two presets is stored for both or for neither, and memory tells what is stored.
    // A write that fails puts the files already written back as they were; one that cannot be put
    // back keeps the switch, and its preset's memory follows its file. Switching off first means
    // a failure never leaves two presets on.
    for (size_t index = 0; index < changing.size(); ++index) {
        const QvError code = changing[index]->saveDataActivated(!changing[index]->activated());
        if (code == kQvNoError)
            continue;
        QvLog("The switch of the preset '%s' could not be stored (%d); the presets stay as they were",
              changing[index]->uuid().c_str(), code);
        while (index-- > 0) {
            PresetItemV2* written = changing[index];
            const QvError back = written->saveData();
            if (back == kQvNoError)
                continue;
            QvLog("The preset '%s' could not be put back (%d); it stays switched %s", written->uuid().c_str(), back,
                  written->activated() ? "off" : "on");
            written->setActivated(!written->activated());
        }
        return code;
    }
    for (PresetItemV2* item : changing)
        item->setActivated(!item->activated());
    return kQvNoError;
}

QvPlistValue PresetManagerV2CreateFolderNameChoices()
{
    return QvConfigStringList({"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"});
}

bool PresetItemV2::canBeActivated(const std::vector<std::string>& destinationFolders, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    for (const std::string& folder : destinationFolders)
        if (IsPathBeingUsedInTemplate(folder.c_str()))
            return false;
    return true;
}

QvPlistValue DestinationFrameRemoveMissingFileSystem(const QvPlistValue& frame)
{
    QvPlistValue kept = QvPlistValue::MakeArray();
    if (!frame.isArray())
        return kept;
    for (const QvPlistValue& payload : *frame.array())
        if (Field(payload, kQvPayloadDataTypeKey).int64() != kQvDataTypeMissingPath)
            kept.array()->append(payload);
    return kept;
}
