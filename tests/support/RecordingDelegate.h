#pragma once
// A delegate above the bridge for tests: records every up-call with its arguments, its thread and
// whether that was the main thread (as the installed dispatcher sees it), answers from a script,
// and can hold alerts until the test releases them. Qt-free; safe from any thread.

#include "shell/core/InterfaceDelegate.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mavrel::test {

struct RecordedUpCall
{
    std::string name; // the delegate method's name ("alertFor", "notifyJobFinishedWith", ...)
    std::thread::id thread;
    bool onMainThread = false;
    QvAlertType alertType = 0;
    QvError code = 0;
    QvStatus status = 0;
    std::string text; // prompt, path or log text
    std::string jobID;
    std::string uuid;
    QvPlistValue dictionary; // conflicts, volume or source details
};

class RecordingDelegate : public InterfaceDelegate
{
public:
    using ConflictAnswerer =
        std::function<QvPlistValue(const std::string& uuid, const QvPlistValue& conflicts, QvError* error)>;

    // Answers until scripted otherwise: permission no, the conflicts handed back as the answer,
    // notification 0, no job shown, no path in the destination stack, every other up-call 0.
    RecordingDelegate() = default;
    // Lets held alerts go.
    ~RecordingDelegate() override;

    // ---- Script ----
    void setPermissionAnswer(bool answer, QvError code = 0);
    void setConflictAnswerer(ConflictAnswerer answerer);
    void setNotifyResult(QvError code);
    void setDisplayingOnGoingJob(bool displaying);
    void setPathInDestinationStack(bool inStack);
    // While held, alertFor and askPermissionFor wait (after recording themselves) until released.
    void holdAlerts(bool hold);

    // ---- What happened ----
    std::vector<RecordedUpCall> calls() const;
    std::vector<RecordedUpCall> callsNamed(const std::string& name) const;
    size_t countOf(const std::string& name) const;
    // Waits until `count` calls of the name were recorded; false when the limit passed first.
    bool waitForCalls(const std::string& name, size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    // ---- Up-calls ----
    void alertFor(QvAlertType type, const std::string& customPrompt, QvError error) override;
    bool askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt) override;
    QvPlistValue warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                          QvError* error) override;
    QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) override;
    void updateLogWindowWith(const std::string& text) override;
    void updateVolumeDetailsWith(const QvPlistValue& details) override;
    bool displayingOnGoingJob() override;
    void removeFromFileSystemStackWithPath(const std::string& path) override;
    bool isPathInDestinationStackWithPath(const std::string& path) override;
    QvError showUpdateWindowWith(ZEL_UpdateMonitor* monitor) override;
    QvError startCheckingForUpdatesWith(UpdateCenter* center) override;
    QvError showSplashWindow() override;
    void updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error) override;

private:
    void record(RecordedUpCall call);

    mutable std::mutex fMutex;
    mutable std::condition_variable fChanged;
    std::vector<RecordedUpCall> fCalls;
    bool fPermission = false;
    QvError fPermissionCode = 0;
    ConflictAnswerer fConflictAnswerer;
    QvError fNotifyResult = 0;
    bool fDisplaying = false;
    bool fInStack = false;
    bool fHoldAlerts = false;
};

} // namespace mavrel::test
