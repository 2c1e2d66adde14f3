// The user's settings file: file transfer, error avoidance, notifications and archive size.

#include "jobcenter/config/SettingsHandler.h"

#include "foundation/ShellServices.h"
#include "jobcenter/config/ConfigPayloads.h"

#include <atomic>
#include <new>

namespace {

// Holds the handler made last. A destructor clears it only while it still points at that handler.
std::atomic<SettingsHandler*> gShared{nullptr};

// Keys of the file dictionary. Each maps to an array of payloads that QvConfigWalkFrame visits and
// the Create…FrameRef functions build.
constexpr const char* kFileTransfersFrame = "kFileTransfersFrameType";
constexpr const char* kErrorAvoidanceFrame = "kErrorAvoidanceFrameType";
constexpr const char* kNotificationsFrame = "kNotificationsFrameType";

// The flag travels as one byte, 1 or 0, whose address is handed to the payload writer.
bool AppendBool(QvPlistValue& frame, const char* key, bool value, const char* description, QvError* error)
{
    const uint8_t byte = value ? 1 : 0;
    return QvConfigAppendPayload(frame, key, kQvDataTypeBoolean, &byte, description, {}, error);
}

// A frame whose appends failed part way is replaced by an empty value, which callers test as
// false.
QvPlistValue FrameOrNone(bool good, QvPlistValue frame)
{
    return good ? frame : QvPlistValue();
}

} // namespace

// For example, a stored 40 gives 25 and a stored -3 gives 0; both cases log the two lines.
int32_t QvSettingsEffectiveMaxArchive(int32_t stored)
{
    if (stored >= 0 && stored <= kQvMaxArchiveLimit)
        return stored;
    QvLog("The max archive was set to %d, but it should be within %d - %d", stored, 0, kQvMaxArchiveLimit);
    QvLog("If this issue persists, please restore default settings");
    return stored < 0 ? 0 : kQvMaxArchiveLimit;
}

// The setPath result goes into the error slot. Registration as the shared handler happens even
// when setPath failed.
SettingsHandler::SettingsHandler(std::string dataFolder)
{
    *fErrorRef = setPath(std::move(dataFolder));
    gShared.store(this);
}

SettingsHandler::~SettingsHandler()
{
    SettingsHandler* expected = this;
    // Compare-and-swap, so destroying an older handler does not unregister a newer one that
    // replaced it.
    gShared.compare_exchange_strong(expected, nullptr);
}

SettingsHandler* SettingsHandler::shared()
{
    return gShared.load();
}

QvError SettingsHandler::setPath(std::string dataFolder)
{
    // Both file names are taken relative to dataFolder, the defaults file first.
    return setConfigPaths(dataFolder, "DefaultSettings.plist", "Settings/MavrelUserSettings.plist");
}

void InsertFileTransferInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key)
{
    // Unread fields fall back to a default-built record. The two keep-date keys fall back to false
    // instead, so a bad modification-date value gives false, not the struct's true.
    const QvSettingsRec defaults;
    if (key == "kJobExecutionTypeKey")
        record.jobExecutionType = QvConfigReadBoolean(payload, key, defaults.jobExecutionType);
    else if (key == "kAutoEjectCardsKey")
        record.autoEjectCards = QvConfigReadBoolean(payload, key, defaults.autoEjectCards);
    else if (key == "kIgnoreHiddenFoldersAndFilesKey")
        record.ignoreHiddenFoldersAndFiles = QvConfigReadBoolean(payload, key, defaults.ignoreHiddenFoldersAndFiles);
    else if (key == "kMaxArchiveKey")
        record.maxArchive = QvConfigReadInteger(payload, key, defaults.maxArchive);
    else if (key == "kKeepOriginalFileCreationDateKey")
        record.keepOriginalFileCreationDate = QvConfigReadBoolean(payload, key, false);
    else if (key == "kKeepOriginalFileModificationDateKey")
        record.keepOriginalFileModificationDate = QvConfigReadBoolean(payload, key, false);
}

void InsertErrorAvoidanceInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key)
{
    const QvSettingsRec defaults;
    if (key == "kCancelJobOnErrorKey")
        record.cancelJobOnError = QvConfigReadBoolean(payload, key, defaults.cancelJobOnError);
    else if (key == "kResolveNamingConflictsKey")
        record.resolveNamingConflicts = QvConfigReadBoolean(payload, key, defaults.resolveNamingConflicts);
    else if (key == "kSourceIntegrityVerificationKey")
        record.sourceIntegrityVerification = QvConfigReadBoolean(payload, key, defaults.sourceIntegrityVerification);
    else if (key == "kAlertOnSourceChangesKey")
        record.alertOnSourceChanges = QvConfigReadBoolean(payload, key, defaults.alertOnSourceChanges);
}

void InsertNotificationsInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key)
{
    // This frame has one known key; any other key is skipped.
    if (key == "kMakeAlertSoundsKey")
        record.makeAlertSounds = QvConfigReadBoolean(payload, key, QvSettingsRec().makeAlertSounds);
}

bool SetFileTransferInfo(QvSettingsRec& record, const QvPlistValue& dictionary)
{
    // The bool is the walk's result, false when the frame key is missing; the visitor runs once
    // per payload.
    return QvConfigWalkFrame(dictionary, kFileTransfersFrame, [&](const QvPlistValue& payload, const std::string& key) {
        InsertFileTransferInfo(record, payload, key);
    });
}

bool SetErrorAvoidanceInfo(QvSettingsRec& record, const QvPlistValue& dictionary)
{
    return QvConfigWalkFrame(
        dictionary, kErrorAvoidanceFrame,
        [&](const QvPlistValue& payload, const std::string& key) { InsertErrorAvoidanceInfo(record, payload, key); });
}

bool SetNotificationsInfo(QvSettingsRec& record, const QvPlistValue& dictionary)
{
    return QvConfigWalkFrame(dictionary, kNotificationsFrame, [&](const QvPlistValue& payload, const std::string& key) {
        InsertNotificationsInfo(record, payload, key);
    });
}

int SetSettingsRecFromDictionary(const QvPlistValue& dictionary, QvSettingsRec& record)
{
    // Cleared first so a file that lacks these keys yields false for both, matching the header
    // rule, not the struct defaults. The sum counts the frames found: a file with only the file
    // transfers frame gives 1.
    record.keepOriginalFileCreationDate = false;
    record.keepOriginalFileModificationDate = false;
    return int(SetFileTransferInfo(record, dictionary)) + int(SetErrorAvoidanceInfo(record, dictionary)) +
           int(SetNotificationsInfo(record, dictionary));
}

QvSettingsRec* SettingsHandler::settingsRec(QvError* error)
{
    // The 3 matches the number of frames SetSettingsRecFromDictionary counts.
    return readConfigRecord<QvSettingsRec>(error, kQvSettingsNoRecord, "settings", 3, SetSettingsRecFromDictionary);
}

QvError SettingsHandler::checkSettings()
{
    return checkConfigFile("no settings frame", [this](const QvPlistValue& dictionary) -> std::optional<QvError> {
        QvSettingsRec record;
        // Zero frames found returns nullopt and leaves the handling to checkConfigFile with the
        // message above. Otherwise the file is rewritten from the record, so missing keys are
        // written with their defaults.
        if (SetSettingsRecFromDictionary(dictionary, record) == 0)
            return std::nullopt;
        return writeSettingsRec(&record);
    });
}

QvError SettingsHandler::writeSettingsRec(const QvSettingsRec* record)
{
    QvError code = kQvNoError;
    // The dictionary is built before the lock is taken, so only the write itself is serialised.
    const QvPlistValue dictionary = ConvertSettingsRecToDictionary(record, &code);
    if (code != kQvNoError)
        return code;
    std::lock_guard sequence(sequenceLock());
    return PlistHandler::setInfo(dictionary);
}

QvPlistValue CreateFileTransfersFrameRef(const QvSettingsRec& record, QvError* error)
{
    // The payloads are appended in a fixed order, and that order is the order in the file.
    QvPlistValue frame = QvPlistValue::MakeArray();
    // Copied into a local so its address can be passed as the payload value.
    const int32_t maxArchive = record.maxArchive;
    // The && chain stops at the first failed append, leaving that append's code in error and the
    // frame partly filled.
    const bool good =
        AppendBool(frame, "kJobExecutionTypeKey", record.jobExecutionType, "kJobExecutionTypeDescription", error) &&
        AppendBool(frame, "kAutoEjectCardsKey", record.autoEjectCards, "kAutoEjectCardsDescription", error) &&
        AppendBool(frame, "kIgnoreHiddenFoldersAndFilesKey", record.ignoreHiddenFoldersAndFiles,
                   "kIgnoreHiddenFoldersAndFilesDescription", error) &&
        QvConfigAppendPayload(frame, "kMaxArchiveKey", kQvDataTypeInteger, &maxArchive, "kMaxArchiveDescription", {},
                              error) &&
        AppendBool(frame, "kKeepOriginalFileCreationDateKey", record.keepOriginalFileCreationDate, nullptr, error) &&
        AppendBool(frame, "kKeepOriginalFileModificationDateKey", record.keepOriginalFileModificationDate, nullptr,
                   error);
    return FrameOrNone(good, frame);
}

QvPlistValue CreateErrorAvoidanceFrameRef(const QvSettingsRec& record, QvError* error)
{
    // Same pattern as the file transfers frame: any failed append empties the result.
    QvPlistValue frame = QvPlistValue::MakeArray();
    const bool good =
        AppendBool(frame, "kCancelJobOnErrorKey", record.cancelJobOnError, "kCancelJobOnErrorDescription", error) &&
        AppendBool(frame, "kResolveNamingConflictsKey", record.resolveNamingConflicts,
                   "kResolveNamingConflictsDescription", error) &&
        AppendBool(frame, "kSourceIntegrityVerificationKey", record.sourceIntegrityVerification,
                   "kSourceIntegrityVerificationDescription", error) &&
        AppendBool(frame, "kAlertOnSourceChangesKey", record.alertOnSourceChanges, "kAlertOnSourceChangesDescription",
                   error);
    return FrameOrNone(good, frame);
}

QvPlistValue CreateNotificationsFrameRef(const QvSettingsRec& record, QvError* error)
{
    // A single payload; its failure alone empties the frame.
    QvPlistValue frame = QvPlistValue::MakeArray();
    const bool good =
        AppendBool(frame, "kMakeAlertSoundsKey", record.makeAlertSounds, "kMakeAlertSoundsDescription", error);
    return FrameOrNone(good, frame);
}

QvPlistValue ConvertSettingsRecToDictionary(const QvSettingsRec* record, QvError* error)
{
    if (record == nullptr) {
        QvErrorSet(error, kQvSettingsNoRecord);
        return {};
    }
    try {
        QvError code = kQvNoError;
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        // Each frame is built only if the one before it succeeded. An empty frame makes the later
        // ones empty too, so testing notifications covers all three.
        const QvPlistValue transfers = CreateFileTransfersFrameRef(*record, &code);
        const QvPlistValue avoidance = transfers ? CreateErrorAvoidanceFrameRef(*record, &code) : QvPlistValue();
        const QvPlistValue notifications = avoidance ? CreateNotificationsFrameRef(*record, &code) : QvPlistValue();
        if (!notifications) {
            // The code of the failed append is kept. kQvSettingsNoFrame is used only when the
            // failure left no code.
            QvErrorSet(error, code != kQvNoError ? code : kQvSettingsNoFrame);
            return {};
        }
        dictionary.dictionary()->set(kFileTransfersFrame, transfers);
        dictionary.dictionary()->set(kErrorAvoidanceFrame, avoidance);
        dictionary.dictionary()->set(kNotificationsFrame, notifications);
        // The frames are put into the dictionary only after all three exist, so a failure never
        // leaves a partly filled dictionary.
        QvErrorSet(error, kQvNoError);
        return dictionary;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvSettingsNoDictionary);
        return {};
    }
}
