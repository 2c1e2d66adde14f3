#pragma once
// The program in-process with its sidebar, for the job list's tests: real jobs of the real job
// center, held where a test needs them by a file layer that stops reads of chosen files until the
// test lets them go, every status each job took recorded, dialogs and menus recorded instead of
// shown. The test pumps the event loop (QTRY_*), so the list's one-second timer runs as in the
// program.

#include "foundation/QvError.h"
#include "jobcenter/jobs/Job.h"
#include "platform/QvPlistValue.h"
#include "support/FaultInjectingFileIO.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "support/qt/RecordingPresenter.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class Interface;
class JobCell;
class JobList;
class Sidebar;

namespace mavrel::test {

inline constexpr int kWaitMilliseconds = 60000;

// Reads of files whose path matches a pattern wait until the pattern is let go (or a minute has
// passed, so a failing test never hangs).
class ReadHolds
{
public:
    // Adds the hold to the layer; reads of matching paths wait from now on.
    void hold(FaultInjectingFileIO& layer, const std::string& pattern);
    void release(const std::string& pattern);
    void releaseAll();
    // A read of the pattern has reached its hold.
    bool reached(const std::string& pattern);

private:
    void wait(const std::string& pattern);

    std::mutex fMutex;
    std::condition_variable fChanged;
    std::set<std::string> fHeld;
    std::set<std::string> fReached;
};

struct SidebarProgramOptions
{
    // Card files whose reads are held from the start (patterns for the file layer).
    std::vector<std::string> heldReads;
    // The list's clock; the wall clock when empty.
    std::function<double()> clock;
    // "kResolveNamingConflictsKey": false makes a taken destination name a question.
    bool resolveNamingConflicts = true;
};

// Options holding reads of these patterns from the start.
inline SidebarProgramOptions HeldReads(std::vector<std::string> patterns)
{
    SidebarProgramOptions options;
    options.heldReads = std::move(patterns);
    return options;
}

class SidebarProgram
{
public:
    explicit SidebarProgram(SidebarProgramOptions options = {});
    ~SidebarProgram();
    SidebarProgram(const SidebarProgram&) = delete;
    SidebarProgram& operator=(const SidebarProgram&) = delete;

    bool started() const { return fStarted; }
    Sidebar* sidebar() const;
    JobList* list() const;
    Interface* bridge() const;

    // A card folder under the work folder with one file of `size` bytes per name.
    std::string makeCard(const std::string& name, const std::vector<std::string>& files, size_t size = 4096);
    std::string makeFolder(const std::string& name);
    // Creates and starts the job through the job center; its UUID ("" on failure).
    std::string startJob(const std::string& jobID, const std::vector<std::string>& sources,
                         const std::vector<std::string>& destinations);
    // Pumps the event loop until the job has taken the status (true) or a minute passed.
    bool waitForStatus(const std::string& uuid, QvStatus status);
    bool hasSeen(const std::string& uuid, QvStatus status);
    // Pumps until the job has ended (finished, errored or cancelled).
    bool waitForEnd(const std::string& uuid);
    QvStatus statusOf(const std::string& uuid);
    // Pumps until the list's row for the job exists and shows what the job center reads now.
    bool waitForRow(const std::string& uuid);
    JobCell* cell(const std::string& uuid) const;
    // The job center's minimal packet of the job, in the interface's form.
    QvPlistValue minimalPacket(const std::string& uuid) const;

    ReadHolds& holds() { return fHolds; }
    FaultInjectingFileIO& fileLayer() { return *fFileLayer; }
    RecordingPresenter& dialogs() { return fDialogs; }
    RecordingMenuPresenter& menus() { return fMenus; }
    const ScopedTempDir& work() const { return fWork; }

private:
    void observe(const std::string& uuid, QvStatus status);

    ScopedTempDir fWork;
    std::shared_ptr<FaultInjectingFileIO> fFileLayer;
    ReadHolds fHolds;
    RecordingPresenter fDialogs;
    RecordingMenuPresenter fMenus;
    std::unique_ptr<ProgramHarness> fProgram;
    bool fStarted = false;
    std::mutex fMutex;
    std::map<std::string, std::vector<QvStatus>> fStatuses;
};

// Packets for the row's tests: the minimal packet with one value changed (deep copies).
QvPlistValue WithStatus(const QvPlistValue& packet, std::optional<int64_t> status, int dataType = 4);
QvPlistValue WithErrorCode(const QvPlistValue& packet, int64_t code);
// The time stamp of the key set to the text, or removed for none.
QvPlistValue WithTimeStamp(const QvPlistValue& packet, const std::string& key, const std::optional<QvPlistValue>& data);
QvPlistValue WithByteCounter(const QvPlistValue& packet, const std::string& key, std::optional<uint64_t> value);
QvPlistValue WithoutFrame(const QvPlistValue& packet, const std::string& frame);
QvPlistValue WithJobID(const QvPlistValue& packet, const std::string& jobID);

} // namespace mavrel::test
