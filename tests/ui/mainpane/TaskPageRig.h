#pragma once
// The program in-process for the task page's tests: the whole back end over a private data folder
// with a file layer the test can slow down or hold ("*/HELD/*" reads wait until released), a
// recording job list and dialog presenter, and helpers that run real jobs through the bridge and
// read their packets.

#include "platform/QvPlistValue.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ReadGate.h"
#include "support/TestSupport.h"
#include "support/qt/FakeLinks.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"

#include <memory>
#include <string>
#include <vector>

class AppDelegate;
class Interface;
class QTimer;
class TaskVC;

namespace mavrel::test {

class TaskPageRig : public DataHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Faults the file layer has from the start (before the program starts).
    virtual void addFaults() {}

    AppDelegate& delegate();
    Interface& bridge();

    // Makes the files (name, size) in a new folder under the work folder; its path.
    std::string makeFolder(const std::string& name, const std::vector<std::pair<std::string, size_t>>& files);
    // A job through the bridge; its UUID, or "" when it was refused or never appeared.
    std::string startJob(const std::string& jobID, const std::vector<std::string>& sources,
                         const std::vector<std::string>& destinations);
    // Until the job has ended and archived itself (a minute at most).
    bool waitForEnd(const std::string& uuid);
    int32_t statusOf(const std::string& uuid);
    // The job's task packet at the index through the bridge, as the page reads it.
    QvPlistValue taskPacket(const std::string& uuid, uint32_t index);
    // The job's packet as the job page and the task page read it.
    QvPlistValue jobPacket(const std::string& uuid);

    // Opens the job's task page as the program does; the page now in the main pane (null when
    // none loaded).
    TaskVC* openTaskPage(const std::string& uuid);
    // The page's refresh timers that run.
    static std::vector<QTimer*> runningTimers(TaskVC* page);

    ScopedTempDir fWork;
    std::shared_ptr<FaultInjectingFileIO> fFileIO = std::make_shared<FaultInjectingFileIO>();
    std::shared_ptr<ReadGate> fHeld = std::make_shared<ReadGate>();
    RecordingPresenter fPresenter;
    std::unique_ptr<ProgramHarness> fProgram;
    std::unique_ptr<FakeJobList> fJobList;
};

} // namespace mavrel::test
