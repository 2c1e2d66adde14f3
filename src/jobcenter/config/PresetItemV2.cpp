// One preset: its name, offload folder name, activation and destination folders, read from and
// stored in its Preset.plist.

#include "jobcenter/config/PresetManagerV2.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/ConfigPayloads.h"
#include "jobcenter/config/PlistHandler.h"

#include <cstdlib>
#include <new>

namespace {

// Keys of the three frames of a preset file; setPacketData reads each of them and ignores other
// array frames.
constexpr const char* kInfoFrame = "kPresetInfoFrameType";
constexpr const char* kActivationFrame = "kActivationPresetFrameType";
constexpr const char* kDestinationFrame = "kPresetDestinationFrameType";

// The string comes from malloc and is released with free. A null result gives "", with whatever
// code the call set.
std::string NewUUID(QvError* error)
{
    std::unique_ptr<char, decltype(&free)> uuid(QvStringCreateUUID(error), &free);
    return uuid ? std::string(uuid.get()) : std::string();
}

// Returns a pointer into `frame`, not a copy, so it is valid only while `frame` lives. Elements
// that are not dictionaries are skipped; a non-array frame or no match gives null.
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

// A non-dictionary payload or absent field gives an empty value, so callers test its kind rather
// than null.
QvPlistValue Field(const QvPlistValue& payload, const char* key)
{
    return payload.dictionary() != nullptr ? payload.dictionary()->get(key) : QvPlistValue();
}

} // namespace

// ---- PresetItemV2 ----

PresetItemV2::PresetItemV2(const QvPlistValue& dictionary, const std::string& presetsFolder)
{
    // Builds a new preset: a fresh UUID, the folder <presetsFolder>/<uuid>, the dictionary's
    // values, then a saved file there. Failure is stored as the object's error, not thrown, so
    // callers must check error() after construction.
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
        // Any code from CreateDirectory is replaced by kQvPresetFolderNotMade.
        if (!CreateDirectory(folder.c_str(), false, &code)) {
            *fErrorRef = kQvPresetFolderNotMade;
            return;
        }
        fFilePath = folder + "/" + kPresetFile;
        // The name payload is required before anything is read. A dictionary without an info
        // frame, or without a name payload in it, gives kQvPresetMissingFrame.
        if (!FindPayload(dictionary.dictionary() != nullptr ? dictionary.dictionary()->get(kInfoFrame) : QvPlistValue(),
                         "kPresetNameKey"))
            code = kQvPresetMissingFrame;
        else
            code = setPacketData(dictionary);
        if (code == kQvNoError)
            code = saveData();
        // Any failure after the folder was made removes it. The destinations, which may already
        // refer into that folder, are dropped first.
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

// Loads an existing preset. The UUID is the name of the file's folder; for example,
// ".../Presets/ABC/Preset.plist" gives "ABC".
PresetItemV2::PresetItemV2(const std::string& presetFile)
{
    try {
        if (!IsFile(presetFile.c_str())) {
            *fErrorRef = kQvPresetFileMissing;
            return;
        }
        fFilePath = presetFile;
        const std::string folder = folderPath();
        // With no slash in the path, folderPath is "", rfind gives npos, npos + 1 wraps to 0, and
        // the UUID is "".
        fUUID = folder.substr(folder.rfind('/') + 1);
        // A throwaway handler reads the file by explicit path, so its own path is never set.
        PlistHandler handler;
        QvError code = kQvNoError;
        const QvPlistValue dictionary = handler.getInfo(presetFile.c_str(), &code);
        // dictionary() is non-null here, since getInfo succeeds only with a dictionary root.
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
    // "" when there is no slash; for example, "a/b/Preset.plist" gives "a/b".
    const size_t slash = fFilePath.rfind('/');
    return slash == std::string::npos ? std::string() : fFilePath.substr(0, slash);
}

// Builds the dictionary form, strips bookmark names and the activation frame, and constructs a new
// preset in the same presets folder. The new preset gets its own UUID, folder and file.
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
    // packetData always sets the destination frame to an array, so array() is non-null here.
    for (const QvPlistValue& payload : *dictionary.dictionary()->get(kDestinationFrame).array()) {
        QvPlistValue copy = payload.deepCopy();
        copy.dictionary()->remove(kQvPayloadDescriptionKey);
        destinations.array()->append(copy);
    }
    dictionary.dictionary()->set(kDestinationFrame, destinations);
    // Dropping the activation frame means the copy's activation state is not read from the
    // original.
    dictionary.dictionary()->remove(kActivationFrame);
    const std::string folder = folderPath();
    // The presets folder is the parent of this preset's folder; for example, "/P/ABC/Preset.plist"
    // gives "/P".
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
    // Each payload needs a path or missing-path type and a non-empty "Data" string without NUL.
    // Anything else gives kQvPresetMissingPayload before any destination is built.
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
            // A name that is not a plain component is replaced by a fresh UUID. If none can be
            // made, its code is returned and nothing changes.
            name = NewUUID(&code);
            if (name.empty())
                return code;
        }
        wanted.push_back({*data.string(), name});
    }
    // New destinations are built into a local list, and fDestinations is replaced only when all of
    // them succeed.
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
    // Frames are taken in the dictionary's order. Any frame that is not an array, even an unknown
    // one, fails the whole read; unknown array frames are ignored. A missing activation frame
    // leaves fActivated as it was.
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
            // The name is required. The offload folder name is optional, but when present it must
            // be a string.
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
            // A missing payload, or "Data" that is not a boolean, gives kQvPresetMissingPayload.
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
        // The type records whether the destination was available at write time. Each payload's Key
        // is the preset's UUID, and its description carries the bookmark name that
        // setPresetDestination reads back.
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

// The activation state is a parameter, so saveDataActivated can write a state other than
// fActivated without changing the field.
QvPlistValue PresetItemV2::packetData(bool activated, QvError* error)
{
    QvPlistValue info = QvPlistValue::MakeArray();
    QvPlistValue activation = QvPlistValue::MakeArray();
    const uint8_t on = activated ? 1 : 0;
    // The first failing append returns null with its code. Payload order is fixed: name, offload
    // folder name with its choices, UUID, then activation.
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
    // A summary keyed by the UUID: a boolean payload with the name as its description, and a
    // choice payload, selection 0, over the available destination paths only.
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
    // The temporary handler has no set-up error, so the write is the atomic XML write of setInfo
    // with an explicit path.
    PlistHandler handler;
    return handler.setInfo(fFilePath.c_str(), dictionary);
}

QvPlistValue PresetItemV2::createTemplate(QvError* error)
{
    // The form a new preset is filled from: empty name and offload folder name, and an empty
    // destination list. It has no UUID payload and no activation frame.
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

bool PresetItemV2::canBeActivated(const std::vector<std::string>& destinationFolders, QvError* error)
{
    // The error is always cleared. The result is false at the first folder used in a template, and
    // true for an empty list.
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
    // A non-array frame gives an empty array. Only payloads typed as missing-path are dropped;
    // payloads with no readable type give an empty optional, which never equals
    // kQvDataTypeMissingPath, so they are kept.
    for (const QvPlistValue& payload : *frame.array())
        if (Field(payload, kQvPayloadDataTypeKey).int64() != kQvDataTypeMissingPath)
            kept.array()->append(payload);
    return kept;
}
