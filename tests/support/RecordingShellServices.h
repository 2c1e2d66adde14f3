#pragma once
// A services object for tests: records every call with its arguments and calling thread, answers
// from a script, can hold Alert until the test releases it, and can run Alert and UpdateLogWindow
// through the installed main-thread dispatcher. Safe from any thread.

#include "foundation/ShellServices.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mavrel::test {

struct RecordedShellCall
{
    std::string entryPoint; // the entry point's name ("log" for QvLog and direct log calls)
    std::thread::id thread;
    QvAlertType alertType = 0; // Alert, AskPermissionForType
    QvError code = 0;          // Alert
    QvStatus status = 0;       // NotifyJobFinishedWith
    std::string text;          // log text, prompt, log-window text or path
    std::string jobID;         // NotifyJobFinishedWith
    std::string uuid;          // NotifyJobFinishedWith, WarnDuplicatesForJobWithUUID
};

class RecordingShellServices : public QvShellServices
{
public:
    using ConflictAnswerer =
        std::function<QvPacketRec*(const std::string& uuid, QvPacketRec* conflicts, QvError* error)>;

    // Answers until scripted otherwise: permission no; the conflict question handed back as its
    // answer; notification 0; the data folder "$XDG_DATA_HOME/Mavrel" of the test (none when the
    // variable is unset); a fixed system record (kSystemInfo); archives may be cleaned; no job
    // shown; no path in the template.
    RecordingShellServices();
    // Lets any held Alert go.
    ~RecordingShellServices() override;

    static const QvSystemInfoRec kSystemInfo;

    // ---- Script ----
    // Answers given in turn before the default one.
    void queuePermissionAnswer(bool answer);
    void setDefaultPermissionAnswer(bool answer);
    // Called outside the double's lock, so it may block or call back.
    void setConflictAnswerer(ConflictAnswerer answerer);
    void setNotifyResult(QvError code);
    // The folder is made when first asked for; none gives 176 (and 28 for the archive folder).
    void setDataFolder(std::optional<std::string> folder);
    void setSystemInfo(std::optional<QvSystemInfoRec> record);
    void setCanCleanUpArchives(bool answer);
    // The next `count` asks are answered yes, every later one no (a quit that comes mid-trim).
    void setCanCleanUpArchivesFor(int count);
    void setOnGoingJobDisplaying(bool answer);
    void setPathsInTemplate(std::set<std::string> paths);

    // From now on Alert waits (after it is recorded) until releaseAlerts.
    void holdAlerts();
    // Lets every waiting Alert return and stops holding.
    void releaseAlerts();

    // From now on Alert (recording, and waiting while alerts are held) runs on the main thread
    // through SafeSyncDispatchOnMain, as a window would: the caller waits for the main loop.
    void runAlertsOnMainThread(bool onMain);
    // The same for UpdateLogWindow (a log window appends through a synchronous hop).
    void runLogWindowOnMainThread(bool onMain);
    // From now on each UpdateLogWindow waits this long before the window takes its text, as a busy
    // window would: the log monitor has already recorded how far it read.
    void holdLogWindowDeliveries(std::chrono::milliseconds hold);

    // ---- Record ----
    std::vector<RecordedShellCall> calls() const;
    std::vector<RecordedShellCall> callsTo(std::string_view entryPoint) const;
    size_t countOf(std::string_view entryPoint) const;
    // The texts of the log calls, in order.
    std::vector<std::string> loggedTexts() const;
    // Waits until at least `count` calls of the entry point are recorded; false on time-out.
    bool waitForCalls(std::string_view entryPoint, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // ---- QvShellServices ----
    void log(const std::string& text) override;
    void alert(QvAlertType type, const std::string& prompt, QvError code) override;
    bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) override;
    QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts, QvError* error) override;
    QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) override;
    void updateLogWindow(const std::string& text) override;
    std::string applicationDataFolder(QvError* error) override;
    std::string archiveFolder(QvError* error) override;
    bool canCleanUpArchives() override;
    std::optional<QvSystemInfoRec> systemInfo() override;
    bool isAnOnGoingJobDisplaying() override;
    void removePathFromFileSystemStacks(const std::string& path) override;
    bool isPathBeingUsedInTemplate(const std::string& path) override;

private:
    // Appends the call (the caller holds fMutex) and wakes waiters.
    void record(RecordedShellCall call);
    RecordedShellCall newCall(std::string entryPoint) const;
    size_t countLocked(std::string_view entryPoint) const;
    std::string dataFolderLocked(QvError* error);

    mutable std::mutex fMutex;
    mutable std::condition_variable fChanged;
    std::vector<RecordedShellCall> fCalls;

    std::deque<bool> fPermissionAnswers;
    bool fDefaultPermissionAnswer = false;
    ConflictAnswerer fConflictAnswerer;
    QvError fNotifyResult = 0;
    std::optional<std::string> fDataFolder;
    std::optional<QvSystemInfoRec> fSystemInfo;
    bool fCanCleanUpArchives = true;
    int fCleanUpAsksLeft = -1; // -1: fCanCleanUpArchives answers every ask
    bool fOnGoingJobDisplaying = false;
    std::set<std::string> fPathsInTemplate;

    void alertHere(QvAlertType type, const std::string& prompt, QvError code);
    void updateLogWindowHere(const std::string& text);

    bool fAlertsOnMain = false;
    bool fLogWindowOnMain = false;
    std::chrono::milliseconds fLogWindowHold{0};
    bool fHoldingAlerts = false;
    uint64_t fAlertReleases = 0;
};

// Installs a services object for the scope and puts the previous one back at its end.
class ScopedShellServices
{
public:
    explicit ScopedShellServices(std::shared_ptr<QvShellServices> services);
    ~ScopedShellServices();
    ScopedShellServices(const ScopedShellServices&) = delete;
    ScopedShellServices& operator=(const ScopedShellServices&) = delete;

private:
    std::shared_ptr<QvShellServices> fPrevious;
};

} // namespace mavrel::test
