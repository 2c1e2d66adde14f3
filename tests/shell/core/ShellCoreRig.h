#pragma once
// The back end as the program builds it, for the shell core's tests: the bridge made directly (it
// makes the controller, which builds everything in order), a recording delegate above it, and a
// power inhibitor that holds nothing, so no desktop bus is needed.

#include "platform/PowerInhibitor.h"
#include "shell/core/Interface.h"
#include "support/RecordingDelegate.h"

#include <memory>
#include <string>

namespace mavrel::test {

class InertPowerInhibitor : public PowerInhibitor
{
public:
    bool hold(std::string*) override { return true; }
    void release() override {}
};

TopMavrelOptions QuietTopMavrelOptions();

class ShellCoreRig
{
public:
    // Builds the back end in the test's data folder; `startUp` receives the code. With a delegate
    // unless `withDelegate` is false.
    explicit ShellCoreRig(QvError* startUp, bool withDelegate = true,
                          TopMavrelOptions options = QuietTopMavrelOptions());
    ~ShellCoreRig();

    Interface& bridge() { return *fBridge; }
    TopMavrel& top() { return *fBridge->topMavrel(); }
    RecordingDelegate& delegate() { return fDelegate; }
    // The program's log file.
    std::string logPath() const;
    // Writes the job template with TXT reports (a PDF needs the GUI application object, which the
    // back end's suites never make) and, when asked, a checksum list; the template's code.
    QvError useTextReports(bool checksumList = false);
    // Runs one job of one small file from a new card to a new destination under `work` through
    // the bridge, and waits for its job-end up-call (pumping a pumped dispatcher); its UUID, or ""
    // when it could not be made or did not end within a minute.
    std::string runSmallJob(const std::string& work, const std::string& jobID);
    // Waits for `count` up-calls of the name, pumping the installed dispatcher meanwhile when it is
    // a pumped one and this is its main thread; false after a minute.
    bool waitForUpCalls(const std::string& name, size_t count);

    // Termination as the delegate runs it: the quitting flag, the global queues waited for, the job
    // center closed, the closing lines, the delegate let go; then the back end is destroyed.
    void terminate();

private:
    RecordingDelegate fDelegate;
    std::unique_ptr<Interface> fBridge;
    bool fStarted = false;
};

// Sets the payload's "Data" in the frame of the dictionary; false when there is no such payload.
bool SetPayloadData(QvPlistValue& dictionary, const char* frameKey, const char* payloadKey, QvPlistValue data);

// Waits (without sleeping as a clock) until the job has the status; false when 60 s pass first.
bool WaitForJobStatus(InterfaceRequests& bridge, uint32_t index, int32_t status);

} // namespace mavrel::test
