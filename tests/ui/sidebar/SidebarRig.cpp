// The rig of the job list tests: real jobs held by read holds the test releases.

#include "ui/sidebar/SidebarRig.h"

#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/Sidebar.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <filesystem>

namespace mavrel::test {

// ---- Holds ----

void ReadHolds::hold(FaultInjectingFileIO& layer, const std::string& pattern)
{
    {
        // The pattern is marked held under the lock before the fault is added, so a read that
        // starts the moment the fault is in place already finds its pattern held and waits.
        std::lock_guard lock(fMutex);
        fHeld.insert(pattern);
    }
    IOFault fault;
    fault.operation = IOOperation::kRead;
    fault.pattern = pattern;
    fault.count = 0; // every read
    // The fault's before hook runs on the reading thread and blocks it in wait. It captures the
    // pattern by value because the hook outlives this call.
    fault.before = [this, pattern] { wait(pattern); };
    layer.addFault(fault);
}

void ReadHolds::wait(const std::string& pattern)
{
    std::unique_lock lock(fMutex);
    // The pattern is recorded as reached even when it was released already; the wait then returns
    // at once, and reached stays true after a release.
    fReached.insert(pattern);
    fChanged.notify_all();
    // The wait ends when release or releaseAll removes the pattern, or after 60 seconds. On a
    // timeout the read goes on, so a test that never releases its hold fails instead of hanging.
    fChanged.wait_for(lock, std::chrono::seconds(60), [this, &pattern] { return !fHeld.contains(pattern); });
}

void ReadHolds::release(const std::string& pattern)
{
    std::lock_guard lock(fMutex);
    // Erasing a pattern that is not held does nothing. Waking every waiter lets each one recheck
    // its own pattern, since one condition variable serves all holds.
    fHeld.erase(pattern);
    fChanged.notify_all();
}

void ReadHolds::releaseAll()
{
    std::lock_guard lock(fMutex);
    // Clearing the set lets every blocked read go on, whatever its pattern.
    fHeld.clear();
    fChanged.notify_all();
}

bool ReadHolds::reached(const std::string& pattern)
{
    std::lock_guard lock(fMutex);
    return fReached.contains(pattern);
}

// ---- The program ----

SidebarProgram::SidebarProgram(SidebarProgramOptions options) : fFileLayer(std::make_shared<FaultInjectingFileIO>())
{
    // Shared shell state, the shown-details record and the hover state are reset first, so nothing
    // left by an earlier program in the same process reaches this one.
    QvShellStateShared().reset();
    OffloadDetailsVC::forgetShown();
    JobCell::resetHovering();
    // Holds are added before the program starts, so even its first reads of matching files wait.
    for (const std::string& pattern : options.heldReads)
        fHolds.hold(*fFileLayer, pattern);
    MavrelProgramOptions programOptions;
    // The program gets a raw pointer to the layer. fFileLayer is declared before fProgram, so the
    // layer is destroyed after the program.
    programOptions.backEnd.jobCenter.jobEnvironment.fileIO = fFileLayer.get();
    fProgram = std::make_unique<ProgramHarness>(std::move(programOptions));
    // A start status means the start failed. Each early return below leaves fStarted false, which
    // started() reports.
    if (fProgram->startStatus().has_value())
        return;
    if (!QTest::qWaitFor([] { return QvShellStateShared().fAppFinishedLoading; }, kWaitMilliseconds))
        return;
    if (list() == nullptr || JobCenter::shared() == nullptr)
        return;
    // An empty clock leaves the list's own clock in place.
    if (options.clock)
        list()->setClock(options.clock);
    // Each status the job center reports is appended under fMutex, so hasSeen can read the record
    // while new statuses arrive.
    JobCenter::shared()->setStatusObserver(
        [this](const JobRef& job, QvStatus status) { observe(job->jobUUID(), status); });
    // When conflicts should not be resolved, the Data of the payload keyed
    // kResolveNamingConflictsKey in the error avoidance frame is set to false and the settings are
    // written back. A missing frame or a failed write counts as a failed start.
    if (!options.resolveNamingConflicts) {
        QvPlistValue settings = bridge()->readSettings();
        const QvPlistValue* frame =
            settings.isDictionary() ? settings.dictionary()->find("kErrorAvoidanceFrameType") : nullptr;
        if (frame == nullptr || !frame->isArray())
            return;
        for (const QvPlistValue& payload : *frame->array()) {
            const QvPlistValue* key = payload.dictionary()->find("Key");
            if (key != nullptr && key->isString() && *key->string() == "kResolveNamingConflictsKey")
                payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(false));
        }
        if (bridge()->updateSettings(settings) != kQvNoError)
            return;
    }
    fStarted = true;
}

SidebarProgram::~SidebarProgram()
{
    // Holds are released first, so reads blocked in wait return before teardown. The observer is
    // cleared so no status reaches this rig while it is being destroyed.
    fHolds.releaseAll();
    if (JobCenter::shared() != nullptr)
        JobCenter::shared()->setStatusObserver(nullptr);
    // The program is destroyed here, after the holds are released, so its shutdown never waits on
    // a held read.
    fProgram.reset();
}

Sidebar* SidebarProgram::sidebar() const
{
    return Sidebar::shared();
}

JobList* SidebarProgram::list() const
{
    return JobList::shared();
}

Interface* SidebarProgram::bridge() const
{
    AppDelegate* delegate = MavrelDelegate();
    return delegate != nullptr ? delegate->fInterface() : nullptr;
}

std::string SidebarProgram::makeCard(const std::string& name, const std::vector<std::string>& files, size_t size)
{
    const std::string root = fWork / name;
    std::filesystem::create_directories(root);
    // Each file is `size` copies of one letter chosen by the name's length mod 26. For example,
    // "clip1.mov" has 9 characters, giving 'a'+9 = 'j'. Names of equal length get equal contents.
    for (const std::string& file : files)
        WriteFile(root + "/" + file, std::string(size, static_cast<char>('a' + file.size() % 26)));
    return root;
}

std::string SidebarProgram::makeFolder(const std::string& name)
{
    const std::string folder = fWork / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string SidebarProgram::startJob(const std::string& jobID, const std::vector<std::string>& sources,
                                     const std::vector<std::string>& destinations)
{
    std::string uuid;
    // An empty UUID stands for both a missing job center and a refused packet.
    if (JobCenter::shared() == nullptr ||
        JobCenter::shared()->createNewJob(MakeJobPacket(jobID, sources, destinations), &uuid) != kQvNoError)
        return {};
    return uuid;
}

void SidebarProgram::observe(const std::string& uuid, QvStatus status)
{
    std::lock_guard lock(fMutex);
    fStatuses[uuid].push_back(status);
}

bool SidebarProgram::hasSeen(const std::string& uuid, QvStatus status)
{
    std::lock_guard lock(fMutex);
    const auto entry = fStatuses.find(uuid);
    // The check is true for any status the job took at any time, not only its current one.
    return entry != fStatuses.end() &&
           std::find(entry->second.begin(), entry->second.end(), status) != entry->second.end();
}

bool SidebarProgram::waitForStatus(const std::string& uuid, QvStatus status)
{
    return QTest::qWaitFor([&] { return hasSeen(uuid, status); }, kWaitMilliseconds);
}

QvStatus SidebarProgram::statusOf(const std::string& uuid)
{
    QvError error = kQvNoError;
    // A missing job center or an unknown UUID gives -1; the lookup's error code is ignored.
    const JobRef job = JobCenter::shared() != nullptr ? JobCenter::shared()->getJobWith(uuid.c_str(), &error) : nullptr;
    return job ? job->statusCode() : -1;
}

bool SidebarProgram::waitForEnd(const std::string& uuid)
{
    return QTest::qWaitFor(
        [&] {
            const QvStatus status = statusOf(uuid);
            // Any of the three ending statuses counts.
            return status == kQvStatusFinished || status == kQvStatusErrored || status == kQvStatusCancelled;
        },
        kWaitMilliseconds);
}

JobCell* SidebarProgram::cell(const std::string& uuid) const
{
    return list() != nullptr ? list()->cellForJob(QString::fromStdString(uuid)) : nullptr;
}

bool SidebarProgram::waitForRow(const std::string& uuid)
{
    return QTest::qWaitFor(
        [&] {
            JobCell* row = cell(uuid);
            // The row must exist and show the status the job center reports now. Polling this way
            // covers the delay before the list's timer refreshes the row.
            return row != nullptr && row->statusCode() == statusOf(uuid);
        },
        kWaitMilliseconds);
}

QvPlistValue SidebarProgram::minimalPacket(const std::string& uuid) const
{
    Interface* requests = bridge();
    if (requests == nullptr)
        return {};
    // The jobs are scanned by index and matched on the Data of the first payload of
    // kUUIDFrameType. An empty value is returned when nothing matches or there is no bridge.
    const uint32_t count = requests->getNumberOfJobs();
    for (uint32_t index = 0; index < count; ++index) {
        QvError error = kQvNoError;
        QvPlistValue packet = requests->getMinimalJobDataForJobAt(index, &error);
        const QvPlistValue* frame = packet.isDictionary() ? packet.dictionary()->find("kUUIDFrameType") : nullptr;
        if (frame == nullptr || !frame->isArray() || frame->array()->empty())
            continue;
        const QvPlistValue* data = frame->array()->at(0).dictionary()->find("Data");
        if (data != nullptr && data->isString() && *data->string() == uuid)
            return packet;
    }
    return {};
}

// ---- Packets ----

namespace {

QvPlistValue* FramePayloads(QvPlistValue& packet, const std::string& frame)
{
    return packet.isDictionary() ? packet.dictionary()->find(frame) : nullptr;
}

QvPlistValue* PayloadWithKey(QvPlistValue& packet, const std::string& frame, const std::string& key)
{
    // Only the first payload whose Key string equals `key` is returned. The result is null when
    // the frame is missing or not an array.
    QvPlistValue* payloads = FramePayloads(packet, frame);
    if (payloads == nullptr || !payloads->isArray())
        return nullptr;
    for (size_t index = 0; index < payloads->array()->size(); ++index) {
        QvPlistValue& payload = payloads->array()->at(index);
        const QvPlistValue* payloadKey = payload.isDictionary() ? payload.dictionary()->find("Key") : nullptr;
        if (payloadKey != nullptr && payloadKey->isString() && *payloadKey->string() == key)
            return &payload;
    }
    return nullptr;
}

QvPlistValue Payload(const std::string& key, int dataType, QvPlistValue data)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", QvPlistValue::MakeString(key));
    payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(dataType));
    // A none value leaves out the Data key entirely. So WithStatus with no status gives a payload
    // with Key and DataType but no Data.
    if (!data.isNone())
        payload.dictionary()->set("Data", std::move(data));
    return payload;
}

} // namespace

QvPlistValue WithStatus(const QvPlistValue& packet, std::optional<int64_t> status, int dataType)
{
    // The packet is deep-copied, so the caller's packet is never changed.
    QvPlistValue copy = packet.deepCopy();
    // The whole status frame is replaced by a single payload. For example, WithStatus(p, 3) gives
    // [{Key: kStatusCodeKey, DataType: 4, Data: 3}], with 4 coming from the header's default.
    QvPlistValue frame = QvPlistValue::MakeArray();
    frame.array()->append(
        Payload("kStatusCodeKey", dataType, status ? QvPlistValue::MakeInteger(*status) : QvPlistValue()));
    copy.dictionary()->set("kStatusCodeFrameType", std::move(frame));
    return copy;
}

QvPlistValue WithErrorCode(const QvPlistValue& packet, int64_t code)
{
    QvPlistValue copy = packet.deepCopy();
    // Only an existing payload is changed; without one, the copy comes back unchanged.
    if (QvPlistValue* payload = PayloadWithKey(copy, "kErrorCodeFrameType", "kErrorCodeKey"))
        payload->dictionary()->set("Data", QvPlistValue::MakeInteger(code));
    return copy;
}

QvPlistValue WithTimeStamp(const QvPlistValue& packet, const std::string& key, const std::optional<QvPlistValue>& data)
{
    QvPlistValue copy = packet.deepCopy();
    QvPlistValue* payloads = FramePayloads(copy, "kJobTimeStampFrameType");
    if (payloads == nullptr || !payloads->isArray())
        return copy;
    QvPlistArray& array = *payloads->array();
    for (size_t index = 0; index < array.size(); ++index) {
        const QvPlistValue* payloadKey = array.at(index).dictionary()->find("Key");
        if (payloadKey != nullptr && payloadKey->isString() && *payloadKey->string() == key) {
            // With data, the payload's Data is replaced; with none, the whole payload is removed.
            if (data)
                array.at(index).dictionary()->set("Data", *data);
            else
                array.remove(index);
            return copy;
        }
    }
    // A key that is absent but has data is inserted at index 1 with DataType 1, or at index 0 when
    // the array is empty. With three payloads, the new one becomes the second.
    if (data)
        array.insert(std::min<size_t>(array.size(), 1), Payload(key, 1, *data));
    return copy;
}

QvPlistValue WithByteCounter(const QvPlistValue& packet, const std::string& key, std::optional<uint64_t> value)
{
    QvPlistValue copy = packet.deepCopy();
    QvPlistValue* payloads = FramePayloads(copy, "kBytesHandleFrameType");
    if (payloads == nullptr || !payloads->isArray())
        return copy;
    QvPlistArray& array = *payloads->array();
    for (size_t index = 0; index < array.size(); ++index) {
        const QvPlistValue* payloadKey = array.at(index).dictionary()->find("Key");
        if (payloadKey != nullptr && payloadKey->isString() && *payloadKey->string() == key) {
            // Unlike WithTimeStamp, an absent key is never added here, and the value is stored as
            // an unsigned integer.
            if (value)
                array.at(index).dictionary()->set("Data", QvPlistValue::MakeUnsignedInteger(*value));
            else
                array.remove(index);
            return copy;
        }
    }
    return copy;
}

QvPlistValue WithoutFrame(const QvPlistValue& packet, const std::string& frame)
{
    QvPlistValue copy = packet.deepCopy();
    // Removing a frame the packet does not have leaves the copy as it was.
    copy.dictionary()->remove(frame);
    return copy;
}

QvPlistValue WithJobID(const QvPlistValue& packet, const std::string& jobID)
{
    QvPlistValue copy = packet.deepCopy();
    // The job ID changes only when the packet already has a kJobIDKey payload in kJobIDFrameType.
    if (QvPlistValue* payload = PayloadWithKey(copy, "kJobIDFrameType", "kJobIDKey"))
        payload->dictionary()->set("Data", QvPlistValue::MakeString(jobID));
    return copy;
}

} // namespace mavrel::test
