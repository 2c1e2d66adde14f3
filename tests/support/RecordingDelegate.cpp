// A delegate for tests that records every up-call and answers from a script.

#include "support/RecordingDelegate.h"

#include "platform/MainThreadDispatcher.h"

namespace mavrel::test {
namespace {

// Builds a record holding only a name and an optional text; record fills in the thread fields.
RecordedUpCall named(const char* name, const std::string& text = {})
{
    RecordedUpCall call;
    call.name = name;
    call.text = text;
    return call;
}

} // namespace

RecordingDelegate::~RecordingDelegate()
{
    // Clears the hold and wakes any thread waiting in alertFor or askPermissionFor; without it
    // such a thread would wait forever.
    holdAlerts(false);
}

// Both values count: askPermissionFor answers true only when answer is true and code is 0, so
// setPermissionAnswer(true, 5) yields false with error 5.
void RecordingDelegate::setPermissionAnswer(bool answer, QvError code)
{
    std::lock_guard lock(fMutex);
    fPermission = answer;
    fPermissionCode = code;
}

void RecordingDelegate::setConflictAnswerer(ConflictAnswerer answerer)
{
    std::lock_guard lock(fMutex);
    fConflictAnswerer = std::move(answerer);
}

void RecordingDelegate::setNotifyResult(QvError code)
{
    std::lock_guard lock(fMutex);
    fNotifyResult = code;
}

void RecordingDelegate::setDisplayingOnGoingJob(bool displaying)
{
    std::lock_guard lock(fMutex);
    fDisplaying = displaying;
}

void RecordingDelegate::setPathInDestinationStack(bool inStack)
{
    std::lock_guard lock(fMutex);
    fInStack = inStack;
}

void RecordingDelegate::holdAlerts(bool hold)
{
    std::lock_guard lock(fMutex);
    fHoldAlerts = hold;
    fChanged.notify_all();
}

std::vector<RecordedUpCall> RecordingDelegate::calls() const
{
    std::lock_guard lock(fMutex);
    return fCalls;
}

// The copy is made under the lock, so the result is a snapshot that later up-calls do not change.
std::vector<RecordedUpCall> RecordingDelegate::callsNamed(const std::string& name) const
{
    std::vector<RecordedUpCall> named;
    std::lock_guard lock(fMutex);
    for (const RecordedUpCall& call : fCalls)
        if (call.name == name)
            named.push_back(call);
    return named;
}

size_t RecordingDelegate::countOf(const std::string& name) const
{
    return callsNamed(name).size();
}

// The predicate recounts matching calls under the lock on each wake; record notifies after every
// append. With count 2 and one call recorded, it keeps waiting until a second arrives or the limit
// passes.
bool RecordingDelegate::waitForCalls(const std::string& name, size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, limit, [&] {
        size_t seen = 0;
        for (const RecordedUpCall& call : fCalls)
            seen += call.name == name ? 1 : 0;
        return seen >= count;
    });
}

void RecordingDelegate::record(RecordedUpCall call)
{
    // Taken before locking, on the thread making the up-call; IsMainThread reports what the
    // installed dispatcher considers the main thread.
    call.thread = std::this_thread::get_id();
    call.onMainThread = IsMainThread();
    std::lock_guard lock(fMutex);
    fCalls.push_back(std::move(call));
    fChanged.notify_all();
}

void RecordingDelegate::alertFor(QvAlertType type, const std::string& customPrompt, QvError error)
{
    RecordedUpCall call;
    call.name = "alertFor";
    call.alertType = type;
    call.text = customPrompt;
    call.code = error;
    // Recorded before the wait, so a test holding alerts can see the alert arrive while its caller
    // is still blocked.
    record(std::move(call));
    std::unique_lock lock(fMutex);
    // This wait has no limit; only holdAlerts(false) or the destructor ends it.
    fChanged.wait(lock, [this] { return !fHoldAlerts; });
}

bool RecordingDelegate::askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt)
{
    RecordedUpCall call;
    call.name = "askPermissionFor";
    call.alertType = type;
    call.text = customPrompt;
    record(std::move(call));
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return !fHoldAlerts; });
    // Read after the hold ends, so a permission answer scripted while the alert was held is the
    // one returned.
    QvErrorSet(error, fPermissionCode);
    return fPermission && fPermissionCode == 0;
}

QvPlistValue RecordingDelegate::warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                                         QvError* error)
{
    RecordedUpCall call;
    call.name = "warnDuplicatesForJobWith";
    call.uuid = uuid;
    call.dictionary = conflicts;
    record(std::move(call));
    ConflictAnswerer answerer;
    {
        std::lock_guard lock(fMutex);
        // The answerer is copied under the lock and run outside it, so it may call back into this
        // delegate (calls(), say) without deadlocking on the non-recursive mutex.
        answerer = fConflictAnswerer;
    }
    if (answerer)
        return answerer(uuid, conflicts, error);
    // Unscripted: the conflicts go back unchanged, with no error.
    QvErrorSet(error, 0);
    return conflicts;
}

QvError RecordingDelegate::notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid)
{
    RecordedUpCall call;
    call.name = "notifyJobFinishedWith";
    call.status = status;
    call.jobID = jobID;
    call.uuid = uuid;
    record(std::move(call));
    std::lock_guard lock(fMutex);
    return fNotifyResult;
}

void RecordingDelegate::updateLogWindowWith(const std::string& text)
{
    RecordedUpCall call;
    call.name = "updateLogWindowWith";
    call.text = text;
    record(std::move(call));
}

void RecordingDelegate::updateVolumeDetailsWith(const QvPlistValue& details)
{
    RecordedUpCall call;
    call.name = "updateVolumeDetailsWith";
    call.dictionary = details;
    record(std::move(call));
}

bool RecordingDelegate::displayingOnGoingJob()
{
    record(named("displayingOnGoingJob"));
    std::lock_guard lock(fMutex);
    return fDisplaying;
}

void RecordingDelegate::removeFromFileSystemStackWithPath(const std::string& path)
{
    record(named("removeFromFileSystemStackWithPath", path));
}

bool RecordingDelegate::isPathInDestinationStackWithPath(const std::string& path)
{
    record(named("isPathInDestinationStackWithPath", path));
    std::lock_guard lock(fMutex);
    return fInStack;
}

QvError RecordingDelegate::showUpdateWindowWith(ZEL_UpdateMonitor*)
{
    // The argument is not looked at; the call is only recorded and answered with 0.
    record(named("showUpdateWindowWith"));
    return 0;
}

QvError RecordingDelegate::startCheckingForUpdatesWith(UpdateCenter*)
{
    record(named("startCheckingForUpdatesWith"));
    return 0;
}

QvError RecordingDelegate::showSplashWindow()
{
    record(named("showSplashWindow"));
    return 0;
}

void RecordingDelegate::updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error)
{
    RecordedUpCall call;
    call.name = "updateSourceStackDetailsWith";
    call.dictionary = details;
    record(std::move(call));
    QvErrorSet(error, 0);
}

} // namespace mavrel::test
