// The user's preferences file: update checks and the splash window.

#include "jobcenter/config/PreferencesHandler.h"

#include "foundation/QvPacketPlist.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/ConfigPayloads.h"

#include <atomic>
#include <cmath>
#include <new>

namespace {

// Holds the most recently constructed handler. The destructor clears it only while it still points
// at that object, so destroying an older handler leaves a newer one registered.
std::atomic<PreferencesHandler*> gShared{nullptr};

constexpr const char* kUpdatesFrame = "kUpdatesFrameType";
constexpr const char* kSplashFrame = "kSplashWindowFrameType";
constexpr const char* kSplashKey = "kAlwaysShowSplashWindowKey";

// Every failure gives the "none" stamp with a log line rather than an error, so one bad stamp
// never stops the record being read. Failures are: no readable type, "Data" not text, more than
// 1023 bytes, or an embedded NUL.
std::string ReadTimeStamp(const QvPlistValue& payload, const std::string& key)
{
    // An old file may store the stamp with DataType 10 while its "Data" is text.
    QvError code = kQvNoError;
    // Only the copy is relabelled; the dictionary the payload came from keeps its stored type.
    const QvPlistValue copy = CheckPayloadRefDataType(payload, kQvDataTypeDouble, kQvDataTypeString, &code);
    const QvPlistValue data = copy.dictionary() != nullptr ? copy.dictionary()->get(kQvPayloadDataKey) : QvPlistValue();
    if (code == kQvNoError && data.isString() && data.string()->size() <= kQvPreferencesTimeStampMaximum &&
        data.string()->find('\0') == std::string::npos)
        return *data.string();
    QvLog("The time stamp '%s' is not a usable text; it is taken as none", key.c_str());
    return kQvPreferencesNoTimeStamp;
}

QvPlistValue FindSplashPayload(const QvPlistValue& dictionary, QvError* error)
{
    return QvConfigFindPayload(dictionary, kSplashFrame, kSplashKey, error);
}

} // namespace

PreferencesHandler::PreferencesHandler(std::string dataFolder)
{
    *fErrorRef = setPath(std::move(dataFolder));
    // The handler registers as shared even when setPath failed. Its error then makes every later
    // setInfo return that code before writing.
    gShared.store(this);
}

PreferencesHandler::~PreferencesHandler()
{
    PreferencesHandler* expected = this;
    gShared.compare_exchange_strong(expected, nullptr);
}

PreferencesHandler* PreferencesHandler::shared()
{
    return gShared.load();
}

QvError PreferencesHandler::setPath(std::string dataFolder)
{
    // The result is 10 when the data folder is empty.
    return setConfigPaths(dataFolder, "DefaultPreferences.plist", "Preferences/MavrelUserPreferences.plist");
}

QvPlistValue CheckPayloadRefDataType(const QvPlistValue& payload, int32_t from, int32_t to, QvError* error)
{
    const QvPlistDictionary* dictionary = payload.dictionary();
    const QvPlistValue type = dictionary != nullptr ? dictionary->get(kQvPayloadDataTypeKey) : QvPlistValue();
    // A "DataType" that is missing or not an integer gives 99 and a null value, before any copy is
    // made.
    if (!type.int64()) {
        QvErrorSet(error, kQvPreferencesNoDataType);
        return {};
    }
    // The deep copy keeps the caller's payload untouched by the relabelling below.
    QvPlistValue copy = payload.deepCopy();
    if (!copy) {
        QvErrorSet(error, 101);
        return {};
    }
    // Any other stored type is left as it was and still succeeds. For example, a payload already
    // typed as string comes back as an unchanged copy.
    if (*type.int64() == from)
        copy.dictionary()->set(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(to));
    QvErrorSet(error, kQvNoError);
    return copy;
}

void InsertUpdateInfo(QvPreferencesRec& record, const QvPlistValue& payload, const std::string& key)
{
    // Keys not named here are ignored, so extra payloads in the frame never reach the record.
    if (key == "kUpdateLaterTimeStamp")
        record.updateLaterTimeStamp = ReadTimeStamp(payload, key);
    else if (key == "kLastUpdateCheckTimeStamp")
        record.lastUpdateCheckTimeStamp = ReadTimeStamp(payload, key);
    else if (key == "kUpdateTimeCheckInterval") {
        double interval = 0;
        // NaN and infinity are refused, but any finite value is kept, including negatives such as
        // the default -1.
        if (QvPayloadDictionaryGetDoubleData(payload, &interval) == kQvNoError && std::isfinite(interval))
            record.updateCheckInterval = interval;
        else {
            QvLog("The update check interval is not a finite number; one week is used");
            // A fresh record supplies the default, so this line follows any change to the field's
            // initialiser.
            record.updateCheckInterval = QvPreferencesRec().updateCheckInterval;
        }
    }
}

void InsertSplashWindowInfo(QvPreferencesRec& record, const QvPlistValue& payload, const std::string& key)
{
    // Only the one splash key is read; anything else in the frame is skipped.
    if (key == kSplashKey)
        record.alwaysShowSplashWindow = QvConfigReadBoolean(payload, key, QvPreferencesRec().alwaysShowSplashWindow);
}

bool SetUpdateInfo(QvPreferencesRec& record, const QvPlistValue& dictionary)
{
    return QvConfigWalkFrame(dictionary, kUpdatesFrame, [&](const QvPlistValue& payload, const std::string& key) {
        InsertUpdateInfo(record, payload, key);
    });
}

bool SetSplashWindowInfo(QvPreferencesRec& record, const QvPlistValue& dictionary)
{
    const bool present =
        QvConfigWalkFrame(dictionary, kSplashFrame, [&](const QvPlistValue& payload, const std::string& key) {
            InsertSplashWindowInfo(record, payload, key);
        });
    // A missing frame forces true. A frame that is present but holds no splash payload leaves
    // whatever the record already held.
    if (!present)
        record.alwaysShowSplashWindow = true;
    return present;
}

int SetPreferencesRecFromDictionary(const QvPlistValue& dictionary, QvPreferencesRec& record)
{
    // Addition rather than && makes both walks run, so the splash part is filled even when the
    // updates frame is absent. The result is 0, 1 or 2.
    return int(SetUpdateInfo(record, dictionary)) + int(SetSplashWindowInfo(record, dictionary));
}

QvPreferencesRec* PreferencesHandler::preferencesRec(QvError* error)
{
    // Two frames are expected. A file holding only one still yields a record, filled with defaults
    // for the rest, plus a log line naming "preferences".
    return readConfigRecord<QvPreferencesRec>(error, kQvPreferencesNoRecord, "preferences", 2,
                                              SetPreferencesRecFromDictionary);
}

QvError PreferencesHandler::checkPreferences()
{
    // A file with neither frame gives nullopt, and checkConfigFile sets it aside with the reason
    // given. Otherwise the record read back is written at once, putting the file in the current
    // layout with defaults for anything unusable.
    return checkConfigFile("no preferences frame", [this](const QvPlistValue& dictionary) -> std::optional<QvError> {
        QvPreferencesRec record;
        if (SetPreferencesRecFromDictionary(dictionary, record) == 0)
            return std::nullopt;
        return writePreferencesRec(&record);
    });
}

QvError PreferencesHandler::writePreferencesRec(const QvPreferencesRec* record)
{
    QvError code = kQvNoError;
    // The dictionary is built before the lock is taken, so the lock covers only the write. Because
    // the lock is recursive, this also works when called from the rewrite inside checkConfigFile,
    // which already holds it.
    const QvPlistValue dictionary = ConvertPreferencesRecToDictionary(record, &code);
    if (code != kQvNoError)
        return code;
    std::lock_guard sequence(sequenceLock());
    // The qualified call writes through PlistHandler's own setInfo rather than any override.
    return PlistHandler::setInfo(dictionary);
}

QvError PreferencesHandler::saveSplashWindowShowState(bool show)
{
    // The lock spans read, change and write, so a concurrent writePreferencesRec cannot land in
    // between and be overwritten.
    std::lock_guard sequence(sequenceLock());
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(&code);
    if (code != kQvNoError)
        return code;
    QvPlistValue payload = FindSplashPayload(dictionary, &code);
    if (code != kQvNoError)
        return code;
    // The payload from QvConfigFindPayload shares its element with `dictionary`, so this change is
    // what the next line writes.
    payload.dictionary()->set(kQvPayloadDataKey, QvPlistValue::MakeBoolean(show));
    return PlistHandler::setInfo(dictionary);
}

bool PreferencesHandler::splashWindowShowState(QvError* error)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(&code);
    const QvPlistValue payload = code == kQvNoError ? FindSplashPayload(dictionary, &code) : QvPlistValue();
    bool show = false;
    // "Data" that is not a boolean gives false, but the error stays kQvNoError, so the caller sees
    // success with false.
    if (code == kQvNoError && QvPayloadDictionaryGetBooleanData(payload, &show) != kQvNoError)
        show = false;
    QvErrorSet(error, code);
    return code == kQvNoError && show;
}

bool PreferencesHandler::canShowSplashWindow(long long count)
{
    // 4, 14 and 104 pass; 3 and 13 do not. The lower bound also excludes negative counts.
    return count >= 4 && count % 10 == 4;
}

QvPlistValue CreateUpdatesFrameRef(const QvPreferencesRec& record, QvError* error)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    const double interval = record.updateCheckInterval;
    // The chain stops at the first failing append, leaving that append's code in `error`. Payload
    // order in the file is fixed as written here.
    const bool good =
        QvConfigAppendPayload(frame, "kUpdateLaterTimeStamp", kQvDataTypeString, record.updateLaterTimeStamp.c_str(),
                              nullptr, {}, error) &&
        QvConfigAppendPayload(frame, "kLastUpdateCheckTimeStamp", kQvDataTypeString,
                              record.lastUpdateCheckTimeStamp.c_str(), nullptr, {}, error) &&
        QvConfigAppendPayload(frame, "kUpdateTimeCheckInterval", kQvDataTypeDouble, &interval, nullptr, {}, error);
    return good ? frame : QvPlistValue();
}

QvPlistValue CreateSplashWindowFrameRef(const QvPreferencesRec& record, QvError* error)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    // The boolean is handed over as one byte, 0 or 1, because the payload creator takes a pointer
    // to the data.
    const uint8_t show = record.alwaysShowSplashWindow ? 1 : 0;
    const bool good = QvConfigAppendPayload(frame, kSplashKey, kQvDataTypeBoolean, &show, nullptr, {}, error);
    return good ? frame : QvPlistValue();
}

QvPlistValue ConvertPreferencesRecToDictionary(const QvPreferencesRec* record, QvError* error)
{
    if (record == nullptr) {
        QvErrorSet(error, kQvPreferencesNoRecord);
        return {};
    }
    try {
        QvError code = kQvNoError;
        const QvPlistValue updates = CreateUpdatesFrameRef(*record, &code);
        // The splash frame is built only when the updates frame was, so a null `splash` covers
        // failure of either. The fixed code 102 is used when neither reported a code.
        const QvPlistValue splash = updates ? CreateSplashWindowFrameRef(*record, &code) : QvPlistValue();
        if (!splash) {
            QvErrorSet(error, code != kQvNoError ? code : 102);
            return {};
        }
        // The written file holds just these two frames; any other frame in the existing file is
        // not carried over.
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        dictionary.dictionary()->set(kUpdatesFrame, updates);
        dictionary.dictionary()->set(kSplashFrame, splash);
        QvErrorSet(error, kQvNoError);
        return dictionary;
    } catch (const std::bad_alloc&) {
        // The fixed code 101 reports running out of memory here.
        QvErrorSet(error, 101);
        return {};
    }
}
