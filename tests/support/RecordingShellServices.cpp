// A services object for tests that records every call and answers from a script.

#include "support/RecordingShellServices.h"

#include "platform/MainThreadDispatcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mavrel::test {

namespace {

// The error archiveFolder reports when the Archives folder cannot be made.
constexpr QvError kDirectoryNotCreated = 170;

QvSystemInfoRec makeTestSystemInfo()
{
    QvSystemInfoRec record;
    record.fMajorVersion = 12;
    record.fMinorVersion = 4;
    std::strcpy(record.fVersionString, "Test System 12.4 (kernel 6.1.0-test)");
    record.fProcessorCount = 8;
    // 16 shifted left by 30 is 16 GiB, 17179869184 bytes.
    record.fPhysicalMemory = 16ull << 30;
    return record;
}

// Creates every prefix ending before a slash, then the whole path; for "/a/b" the search from
// index 1 finds the slash at 2, making "/a", then finds none, making "/a/b". EEXIST is accepted,
// and the final stat makes a path held by a plain file count as failure.
bool makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// One fixed record shared by all instances; each object starts from a copy that setSystemInfo may
// replace or clear.
const QvSystemInfoRec RecordingShellServices::kSystemInfo = makeTestSystemInfo();

RecordingShellServices::RecordingShellServices() : fSystemInfo(kSystemInfo)
{
    // Only an absolute XDG_DATA_HOME is used, as the base directory specification ignores relative
    // ones; otherwise there is no data folder and applicationDataFolder fails with
    // kQvShellNoDataFolder.
    if (const char* dataHome = getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        fDataFolder = std::string(dataHome) + "/Mavrel";
}

RecordingShellServices::~RecordingShellServices()
{
    releaseAlerts();
}

void RecordingShellServices::queuePermissionAnswer(bool answer)
{
    std::lock_guard lock(fMutex);
    // Queued answers are used first, oldest first; the default applies once the queue is empty.
    fPermissionAnswers.push_back(answer);
}

void RecordingShellServices::setDefaultPermissionAnswer(bool answer)
{
    std::lock_guard lock(fMutex);
    fDefaultPermissionAnswer = answer;
}

void RecordingShellServices::setConflictAnswerer(ConflictAnswerer answerer)
{
    std::lock_guard lock(fMutex);
    fConflictAnswerer = std::move(answerer);
}

void RecordingShellServices::setNotifyResult(QvError code)
{
    std::lock_guard lock(fMutex);
    fNotifyResult = code;
}

void RecordingShellServices::setDataFolder(std::optional<std::string> folder)
{
    std::lock_guard lock(fMutex);
    fDataFolder = std::move(folder);
}

void RecordingShellServices::setSystemInfo(std::optional<QvSystemInfoRec> record)
{
    std::lock_guard lock(fMutex);
    fSystemInfo = record;
}

void RecordingShellServices::setCanCleanUpArchives(bool answer)
{
    std::lock_guard lock(fMutex);
    fCanCleanUpArchives = answer;
    // Going back to -1 makes the fixed answer apply again after an earlier
    // setCanCleanUpArchivesFor.
    fCleanUpAsksLeft = -1;
}

void RecordingShellServices::setCanCleanUpArchivesFor(int count)
{
    std::lock_guard lock(fMutex);
    // The next `count` asks answer true and every later one false; with 2 the answers run true,
    // true, false, false.
    fCleanUpAsksLeft = count;
}

void RecordingShellServices::setOnGoingJobDisplaying(bool answer)
{
    std::lock_guard lock(fMutex);
    fOnGoingJobDisplaying = answer;
}

void RecordingShellServices::setPathsInTemplate(std::set<std::string> paths)
{
    std::lock_guard lock(fMutex);
    fPathsInTemplate = std::move(paths);
}

void RecordingShellServices::holdAlerts()
{
    std::lock_guard lock(fMutex);
    fHoldingAlerts = true;
}

void RecordingShellServices::releaseAlerts()
{
    {
        std::lock_guard lock(fMutex);
        fHoldingAlerts = false;
        // The counter lets alerts that were waiting at this release go even when holdAlerts is
        // called again before they wake, because it no longer matches the value they saw.
        ++fAlertReleases;
    }
    fChanged.notify_all();
}

std::vector<RecordedShellCall> RecordingShellServices::calls() const
{
    std::lock_guard lock(fMutex);
    return fCalls;
}

std::vector<RecordedShellCall> RecordingShellServices::callsTo(std::string_view entryPoint) const
{
    std::lock_guard lock(fMutex);
    std::vector<RecordedShellCall> matching;
    std::copy_if(fCalls.begin(), fCalls.end(), std::back_inserter(matching),
                 [&](const RecordedShellCall& call) { return call.entryPoint == entryPoint; });
    return matching;
}

std::vector<std::string> RecordingShellServices::loggedTexts() const
{
    std::vector<std::string> texts;
    // callsTo takes the lock itself, so none is held here.
    for (const RecordedShellCall& call : callsTo("log"))
        texts.push_back(call.text);
    return texts;
}

size_t RecordingShellServices::countOf(std::string_view entryPoint) const
{
    std::lock_guard lock(fMutex);
    return countLocked(entryPoint);
}

bool RecordingShellServices::waitForCalls(std::string_view entryPoint, size_t count,
                                          std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, timeout, [&] { return countLocked(entryPoint) >= count; });
}

// The caller must hold fMutex.
size_t RecordingShellServices::countLocked(std::string_view entryPoint) const
{
    return size_t(std::count_if(fCalls.begin(), fCalls.end(),
                                [&](const RecordedShellCall& call) { return call.entryPoint == entryPoint; }));
}

// Runs without the lock: it reads only the calling thread's id, which is what the record should
// show.
RecordedShellCall RecordingShellServices::newCall(std::string entryPoint) const
{
    RecordedShellCall call;
    call.entryPoint = std::move(entryPoint);
    call.thread = std::this_thread::get_id();
    return call;
}

// The caller must hold fMutex; every append wakes waitForCalls and held alerts, which recheck
// their conditions.
void RecordingShellServices::record(RecordedShellCall call)
{
    fCalls.push_back(std::move(call));
    fChanged.notify_all();
}

void RecordingShellServices::log(const std::string& text)
{
    RecordedShellCall call = newCall("log");
    call.text = text;
    std::lock_guard lock(fMutex);
    record(std::move(call));
}

void RecordingShellServices::runAlertsOnMainThread(bool onMain)
{
    std::lock_guard lock(fMutex);
    fAlertsOnMain = onMain;
}

void RecordingShellServices::runLogWindowOnMainThread(bool onMain)
{
    std::lock_guard lock(fMutex);
    fLogWindowOnMain = onMain;
}

void RecordingShellServices::alert(QvAlertType type, const std::string& prompt, QvError code)
{
    bool onMain;
    {
        std::lock_guard lock(fMutex);
        // The flag is read and the lock released before dispatching, so alertHere can take fMutex
        // on the main thread while this thread waits for it.
        onMain = fAlertsOnMain;
    }
    if (onMain)
        SafeSyncDispatchOnMain([&] { alertHere(type, prompt, code); });
    else
        alertHere(type, prompt, code);
}

void RecordingShellServices::alertHere(QvAlertType type, const std::string& prompt, QvError code)
{
    RecordedShellCall call = newCall("Alert");
    call.alertType = type;
    call.text = prompt;
    call.code = code;
    std::unique_lock lock(fMutex);
    record(std::move(call));
    // Snapshot of the release count at recording time, so a holdAlerts called after a release does
    // not trap this alert again.
    const uint64_t releases = fAlertReleases;
    // No time limit: only releaseAlerts, which the destructor also calls, ends a held wait.
    fChanged.wait(lock, [&] { return !fHoldingAlerts || fAlertReleases != releases; });
}

// Unlike alert, this never waits on the hold, and it always reports no error, whichever answer it
// gives.
bool RecordingShellServices::askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error)
{
    RecordedShellCall call = newCall("AskPermissionForType");
    call.alertType = type;
    call.text = prompt;
    std::lock_guard lock(fMutex);
    record(std::move(call));
    bool answer = fDefaultPermissionAnswer;
    if (!fPermissionAnswers.empty()) {
        answer = fPermissionAnswers.front();
        fPermissionAnswers.pop_front();
    }
    QvErrorSet(error, kQvNoError);
    return answer;
}

QvPacketRec* RecordingShellServices::warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts,
                                                                  QvError* error)
{
    RecordedShellCall call = newCall("WarnDuplicatesForJobWithUUID");
    call.uuid = uuid;
    ConflictAnswerer answerer;
    {
        std::lock_guard lock(fMutex);
        // Recorded and the answerer copied under one lock; the answerer runs outside it so it can
        // call back into this object.
        record(std::move(call));
        answerer = fConflictAnswerer;
    }
    if (answerer)
        return answerer(uuid, conflicts, error);
    QvErrorSet(error, kQvNoError);
    return conflicts;
}

QvError RecordingShellServices::notifyJobFinishedWith(QvStatus status, const std::string& jobID,
                                                      const std::string& uuid)
{
    RecordedShellCall call = newCall("NotifyJobFinishedWith");
    call.status = status;
    call.jobID = jobID;
    call.uuid = uuid;
    std::lock_guard lock(fMutex);
    record(std::move(call));
    return fNotifyResult;
}

void RecordingShellServices::holdLogWindowDeliveries(std::chrono::milliseconds hold)
{
    std::lock_guard lock(fMutex);
    fLogWindowHold = hold;
}

void RecordingShellServices::updateLogWindow(const std::string& text)
{
    bool onMain;
    std::chrono::milliseconds hold;
    {
        std::lock_guard lock(fMutex);
        onMain = fLogWindowOnMain;
        hold = fLogWindowHold;
    }
    // The sleep happens outside the lock on the delivering thread, so other calls can proceed
    // while each log-window delivery is delayed by the scripted hold.
    std::this_thread::sleep_for(hold);
    if (onMain)
        SafeSyncDispatchOnMain([&] { updateLogWindowHere(text); });
    else
        updateLogWindowHere(text);
}

void RecordingShellServices::updateLogWindowHere(const std::string& text)
{
    RecordedShellCall call = newCall("UpdateLogWindow");
    call.text = text;
    std::lock_guard lock(fMutex);
    record(std::move(call));
}

// The caller must hold fMutex. The folder is made again on every call, so one removed by a test
// comes back; an unset folder or one that cannot be made gives kQvShellNoDataFolder and an empty
// path.
std::string RecordingShellServices::dataFolderLocked(QvError* error)
{
    if (!fDataFolder || !makeFolders(*fDataFolder)) {
        QvErrorSet(error, kQvShellNoDataFolder);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return *fDataFolder;
}

std::string RecordingShellServices::applicationDataFolder(QvError* error)
{
    std::lock_guard lock(fMutex);
    record(newCall("ApplicationDataFolder"));
    return dataFolderLocked(error);
}

std::string RecordingShellServices::archiveFolder(QvError* error)
{
    std::lock_guard lock(fMutex);
    record(newCall("TopMavrelArchiveFolder"));
    QvError code = kQvNoError;
    const std::string dataFolder = dataFolderLocked(&code);
    // Any data-folder failure is reported as kQvShellNoArchiveFolder, not as the inner code.
    if (code != kQvNoError) {
        QvErrorSet(error, kQvShellNoArchiveFolder);
        return "";
    }
    const std::string folder = dataFolder + "/Archives";
    if (!makeFolders(folder)) {
        QvErrorSet(error, kDirectoryNotCreated);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return folder;
}

bool RecordingShellServices::canCleanUpArchives()
{
    std::lock_guard lock(fMutex);
    record(newCall("TopMavrelCanCleanUpArchives"));
    // Negative means no count is set and the fixed answer applies; otherwise the count runs down
    // to 0 and then every ask gets false.
    if (fCleanUpAsksLeft < 0)
        return fCanCleanUpArchives;
    if (fCleanUpAsksLeft == 0)
        return false;
    --fCleanUpAsksLeft;
    return true;
}

std::optional<QvSystemInfoRec> RecordingShellServices::systemInfo()
{
    std::lock_guard lock(fMutex);
    record(newCall("TopMavrelGetSystemInfoRec"));
    return fSystemInfo;
}

bool RecordingShellServices::isAnOnGoingJobDisplaying()
{
    std::lock_guard lock(fMutex);
    record(newCall("IsAnOnGoingJobDisplaying"));
    return fOnGoingJobDisplaying;
}

void RecordingShellServices::removePathFromFileSystemStacks(const std::string& path)
{
    RecordedShellCall call = newCall("RemovePathFromFileSystemStacks");
    call.text = path;
    std::lock_guard lock(fMutex);
    record(std::move(call));
}

bool RecordingShellServices::isPathBeingUsedInTemplate(const std::string& path)
{
    RecordedShellCall call = newCall("IsPathBeingUsedInTemplate");
    call.text = path;
    std::lock_guard lock(fMutex);
    record(std::move(call));
    // Exact string match against the scripted set; no path normalisation is done.
    return fPathsInTemplate.count(path) > 0;
}

// Installing returns whatever was installed before, which is kept here.
ScopedShellServices::ScopedShellServices(std::shared_ptr<QvShellServices> services)
    : fPrevious(QvShellServicesInstall(std::move(services)))
{
}

ScopedShellServices::~ScopedShellServices()
{
    // Restores the earlier services when the scope ends, so a test's services never outlast it.
    QvShellServicesInstall(std::move(fPrevious));
}

} // namespace mavrel::test
