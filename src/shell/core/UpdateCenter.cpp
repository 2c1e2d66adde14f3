// The program's update monitor: its configuration, check time stamps and the update window.

#include "shell/core/UpdateCenter.h"

#include "foundation/BundleFolders.h"
#include "foundation/QvDateTime.h"
#include "foundation/ShellServices.h"
#include "shell/core/ModalLoops.h"
#include "shell/core/TopMavrel.h"

#include "MavrelVersion.h"
#include "shell/core/ShellCoreErrors.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <cstring>

namespace {

// Key of the top-level preferences entry whose array of payload dictionaries getUpdatePayloadFrom
// searches.
constexpr const char* kUpdatesFrame = "kUpdatesFrameType";
// The next two serve both as the "Key" value of a payload in that array and as the label readStamp
// logs.
constexpr const char* kUpdateLaterKey = "kUpdateLaterTimeStamp";
constexpr const char* kLastCheckKey = "kLastUpdateCheckTimeStamp";
// 604800 seconds is seven days, the check interval used when the preferences store -1.
constexpr double kOneWeek = 604800;

// The date of a stored stamp; none (with one log line) for a text that is not a time.
std::optional<double> readStamp(const std::string& text, const char* key)
{
    QvError code = kQvNoError;
    const QvDate date = QvDateTimeGetNSDateFromNSString(text, kUpdateTimeStampFormat, &code);
    if (code != kQvNoError) {
        QvLog("Update center: the stored \"%s\" is not a time (error %d); it counts as none", key, int(code));
        return std::nullopt;
    }
    return date.fSecondsSince1970;
}

} // namespace

UpdateCenter::UpdateCenter(const QvPreferencesRec& preferences, QvError* error)
{
    const std::string address = GetCurrentVersionFileURLString();
    // Without an address the monitor is left unconfigured: no identifier, target or seams are set,
    // and error gets kQvUpdateCenterNoAddress.
    if (address.empty()) {
        QvErrorSet(error, kQvUpdateCenterNoAddress);
        return;
    }
    setCurrentVersionFileURLArray({address});
    setBundleIdentifier(MAVREL_APPLICATION_IDENTIFIER);
    // This object receives the monitor's download reports through downloadCompleteWithOperation;
    // the destructor removes it again.
    setDownloadCompletionTarget(this);
    // The default seams look up TopMavrel::sharedInstance at call time. Without a top object the
    // window is not shown, and reads and writes fail with kQvUpdateCenterNoDictionary.
    fShowUpdateWindow = [](ZEL_UpdateMonitor* monitor) {
        if (TopMavrel* top = TopMavrel::sharedInstance())
            (void)top->showUpdateWindowWithMonitor(monitor);
    };
    fReadPreferences = [](QvError* code) {
        TopMavrel* top = TopMavrel::sharedInstance();
        if (top == nullptr) {
            QvErrorSet(code, kQvUpdateCenterNoDictionary);
            return QvPlistValue();
        }
        return top->readPreferences(code);
    };
    fWritePreferences = [](const QvPlistValue& preferences) {
        TopMavrel* top = TopMavrel::sharedInstance();
        return top == nullptr ? kQvUpdateCenterNoDictionary : top->writePreferences(preferences);
    };
    // As shown, finishMonitorConfiguration returns only kQvNoError, so error is set to it here.
    QvErrorSet(error, finishMonitorConfiguration(preferences));
}

UpdateCenter::~UpdateCenter()
{
    removeDownloadCompletionTarget(this);
    stopLoop();
}

QvError UpdateCenter::finishMonitorConfiguration(const QvPreferencesRec& preferences)
{
    // A damaged stamp must not keep the program from starting: it counts as none, and the next
    // save writes a clean text.
    setLastUpdateCheckTimeStamp(readStamp(preferences.lastUpdateCheckTimeStamp, kLastCheckKey));
    // A stored update-later text equal to kQvPreferencesNoTimeStamp means none, and the setter is
    // then not called; an unreadable one is skipped the same way.
    if (preferences.updateLaterTimeStamp != kQvPreferencesNoTimeStamp) {
        if (const std::optional<double> later = readStamp(preferences.updateLaterTimeStamp, kUpdateLaterKey))
            setUpdateLaterTimeStamp(*later);
    }
    const double interval = preferences.updateCheckInterval;
    // -1 stands for the default; any other value passes unchanged, e.g. 86400 stays 86400.
    setUpdateCheckInterval(interval == -1 ? kOneWeek : interval);
    return kQvNoError;
}

void UpdateCenter::downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error, uint32_t)
{
    // Only a finished, error-free check that found an update or an upgrade opens the window; other
    // operations, progress reports and failures return here.
    if (operation != kUpdateOperationCheckForUpdates || state != kUpdateStateDone || error != kUpdateErrorNone ||
        !(updateAvailable() || upgradeAvailable()))
        return;
    // Opened from the event loop once this report has completed, never inside the reply's handler.
    QMetaObject::invokeMethod(
        context(),
        [this] {
            if (fShowUpdateWindow)
                fShowUpdateWindow(this);
        },
        Qt::QueuedConnection);
}

// Replaces the two TopMavrel-bound seams that the save and reset paths read and write through.
void UpdateCenter::setPreferencesAccess(std::function<QvPlistValue(QvError*)> read,
                                        std::function<QvError(const QvPlistValue&)> write)
{
    fReadPreferences = std::move(read);
    fWritePreferences = std::move(write);
}

QvPlistValue UpdateCenter::getUpdatePayloadFrom(const QvPlistValue& preferences, const char* key, QvError* error)
{
    // A null key is refused with code 72 before the preferences are looked at.
    if (key == nullptr) {
        QvErrorSet(error, 72);
        return {};
    }
    // Each missing level (no dictionary, no frame entry, entry not an array) ends in
    // kQvPreferencesNoFrame.
    const QvPlistDictionary* frames = preferences.dictionary();
    const QvPlistValue* frame = frames != nullptr ? frames->find(kUpdatesFrame) : nullptr;
    const QvPlistArray* payloads = frame != nullptr ? frame->array() : nullptr;
    if (payloads == nullptr) {
        QvErrorSet(error, kQvPreferencesNoFrame);
        return {};
    }
    // Payloads are scanned in order and the first whose "Key" string matches wins. A malformed
    // payload met before the match stops the search with its error, even when a later payload
    // would match.
    for (const QvPlistValue& payload : *payloads) {
        const QvPlistDictionary* dictionary = payload.dictionary();
        if (dictionary == nullptr) {
            QvErrorSet(error, kQvPreferencesNoPayload);
            return {};
        }
        const QvPlistValue* payloadKey = dictionary->find("Key");
        if (payloadKey == nullptr || !payloadKey->isString()) {
            QvErrorSet(error, kQvPreferencesNoKey);
            return {};
        }
        if (*payloadKey->string() == key) {
            QvErrorSet(error, kQvNoError);
            return payload;
        }
    }
    // No payload of that key: nothing to change.
    QvErrorSet(error, kQvPreferencesNoPayload);
    // An empty value comes back with every error, so callers must check the code, not the value.
    return {};
}

QvError UpdateCenter::saveCurrentTimeStampForPreferencesPacket(QvPlistValue& preferences, const char* key) const
{
    QvError code = kQvNoError;
    // The payload is found first, so a missing frame or key fails before the clock is read.
    const QvPlistValue payload = getUpdatePayloadFrom(preferences, key, &code);
    if (code != kQvNoError)
        return code;
    // The current time as text in kUpdateTimeStampFormat, the same format readStamp parses at
    // start-up.
    const std::string text = QvDateTimeQvStringCreateCFStringForTime(kUpdateTimeStampFormat, &code, now());
    if (code != kQvNoError)
        return code;
    if (text.empty())
        return kQvUpdateCenterNoText;
    // Only the payload's "Data" entry changes here; writing the file is left to the caller.
    payload.dictionary()->set("Data", QvPlistValue::MakeString(text));
    return kQvNoError;
}

QvError UpdateCenter::saveCurrentTimeStampForUpdateFrame(const char* key)
{
    QvError code = kQvNoError;
    // Without a read seam the value is empty and not a dictionary, so the call ends with
    // kQvUpdateCenterNoDictionary.
    QvPlistValue preferences = fReadPreferences ? fReadPreferences(&code) : QvPlistValue();
    if (code != kQvNoError)
        return code;
    if (!preferences.isDictionary())
        return kQvUpdateCenterNoDictionary;
    code = saveCurrentTimeStampForPreferencesPacket(preferences, key);
    // The preferences are written only when the stamp was set; the write's code is returned.
    return code != kQvNoError ? code : fWritePreferences(preferences);
}

QvError UpdateCenter::saveUpdateLaterTimeStamp()
{
    return saveCurrentTimeStampForUpdateFrame(kUpdateLaterKey);
}

QvError UpdateCenter::saveLastCheckForUpdatesTimeStamp()
{
    return saveCurrentTimeStampForUpdateFrame(kLastCheckKey);
}

QvError UpdateCenter::resetUpdateLaterTimeStampIn(QvPlistValue& preferences)
{
    // Resetting the update-later stamp stops the monitor first, even when the payload lookup then
    // fails.
    stopMonitor();
    QvError code = kQvNoError;
    const QvPlistValue payload = getUpdatePayloadFrom(preferences, kUpdateLaterKey, &code);
    if (code != kQvNoError)
        return code;
    // Stores the marker that finishMonitorConfiguration treats as no stamp, so the next start-up
    // sets no update-later time.
    payload.dictionary()->set("Data", QvPlistValue::MakeString(kQvPreferencesNoTimeStamp));
    return kQvNoError;
}

QvError UpdateCenter::resetUpdateLaterTimeStamp()
{
    QvError code = kQvNoError;
    QvPlistValue preferences = fReadPreferences ? fReadPreferences(&code) : QvPlistValue();
    if (code != kQvNoError)
        return code;
    if (!preferences.isDictionary())
        return kQvUpdateCenterNoDictionary;
    code = resetUpdateLaterTimeStampIn(preferences);
    return code != kQvNoError ? code : fWritePreferences(preferences);
}

void UpdateCenter::runLoop()
{
    // Counted like a dialog: a quit request meanwhile waits until the loop has returned.
    const QvModalLoopScope counted;
    QEventLoop loop;
    // Saving the outer loop and restoring it afterwards lets runLoop nest: stopLoop quits only the
    // innermost running loop, and the outer one becomes current again once it returns.
    QEventLoop* outer = fLoop;
    fLoop = &loop;
    loop.exec();
    fLoop = outer;
}

void UpdateCenter::stopLoop()
{
    if (fLoop != nullptr)
        fLoop->quit();
}
