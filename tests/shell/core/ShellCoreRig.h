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
    // Termination as the delegate runs it: the quitting flag, the job center closed, the global
    // queues waited for, the closing lines, the delegate let go; then the back end is destroyed.
    void terminate();

private:
    RecordingDelegate fDelegate;
    std::unique_ptr<Interface> fBridge;
    bool fStarted = false;
};

// Waits (without sleeping as a clock) until the job has the status; false when 60 s pass first.
bool WaitForJobStatus(InterfaceRequests& bridge, uint32_t index, int32_t status);

} // namespace mavrel::test
