// The rig of the shell core tests: the back end built by the bridge, with a recording delegate.

#include "ShellCoreRig.h"

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/GlobalQueues.h"
#include "support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace mavrel::test {

// Returns the default options with only the job center's power inhibitor swapped for
// InertPowerInhibitor, whose hold always reports success and whose release does nothing, so a rig
// runs without a desktop bus.
TopMavrelOptions QuietTopMavrelOptions()
{
    TopMavrelOptions options;
    options.jobCenter.powerInhibitor = std::make_unique<InertPowerInhibitor>();
    return options;
}

// The bridge writes its start-up code into `code`. The rig keeps whether that code was 0 and
// passes the code on through `startUp`. The delegate is attached only when `withDelegate` is true;
// a failed attach fails the test through EXPECT_EQ but still finishes the construction.
ShellCoreRig::ShellCoreRig(QvError* startUp, bool withDelegate, TopMavrelOptions options)
{
    QvError code = 0;
    fBridge = std::make_unique<Interface>(&code, std::move(options));
    // fStarted decides whether terminate runs the termination steps; after a failed start-up
    // fBridge is still held, so the delegate is still detached and the bridge destroyed.
    fStarted = code == 0;
    QvErrorSet(startUp, code);
    if (withDelegate) {
        EXPECT_EQ(fBridge->setAppDelegate(&fDelegate), kQvNoError);
    }
}

ShellCoreRig::~ShellCoreRig()
{
    // A test that already called terminate has reset fBridge, so the destructor does nothing then.
    if (fBridge)
        terminate();
}

std::string ShellCoreRig::logPath() const
{
    QvError code = 0;
    // The code is not checked; a null folder gives the relative "/Logs/Mavrel.log" in place of a
    // path inside the data folder.
    const char* folder = ApplicationDataFolder(&code);
    return std::string(folder != nullptr ? folder : "") + "/Logs/Mavrel.log";
}

void ShellCoreRig::terminate()
{
    if (!fBridge)
        return;
    // A failed start-up ends the program at once: no termination runs then.
    if (TopMavrel* top = fBridge->topMavrel(); top != nullptr && fStarted) {
        // The steps keep the delegate's order: the quitting flag first, then up to 5 s for the
        // global queue threads to return; the result of that wait tells closeJobCenter whether
        // they all returned.
        top->setQuitting();
        const bool queuesReturned = QvGlobalQueues::shared().waitForAll(std::chrono::seconds(5));
        JobCenter::closeJobCenter(queuesReturned);
        EXPECT_EQ(fBridge->applicationWillTerminate(), kQvNoError);
    }
    (void)fBridge->setAppDelegate(nullptr); // detaching answers "no delegate"
    // The Interface is destroyed only after the delegate is detached; the null fBridge turns any
    // later terminate into a no-op.
    fBridge.reset();
}

// Looks up `frameKey` in `dictionary`, which must be an array of payload dictionaries, and
// replaces "Data" in the first payload whose "Key" string equals `payloadKey`. It returns false
// when `dictionary` is not a dictionary, when the frame is missing or not an array, or when no
// payload matches.
bool SetPayloadData(QvPlistValue& dictionary, const char* frameKey, const char* payloadKey, QvPlistValue data)
{
    const QvPlistValue* frame = dictionary.isDictionary() ? dictionary.dictionary()->find(frameKey) : nullptr;
    if (frame == nullptr || !frame->isArray())
        return false;
    for (size_t index = 0; index < frame->array()->size(); ++index) {
        const QvPlistValue& payload = frame->array()->at(index);
        const QvPlistValue* key = payload.isDictionary() ? payload.dictionary()->find("Key") : nullptr;
        if (key != nullptr && key->isString() && *key->string() == payloadKey) {
            payload.dictionary()->set("Data", std::move(data));
            return true;
        }
    }
    return false;
}

QvError ShellCoreRig::useTextReports(bool checksumList)
{
    QvError code = 0;
    const QvPlistValue form = fBridge->getNewJobTemplate(&code);
    if (code != 0)
        return code;
    // Only the checksums-and-reports frame is written back. It is a deep copy, so the edits land
    // in the new dictionary and not in `form`.
    QvPlistValue templateData = QvPlistValue::MakeDictionary();
    templateData.dictionary()->set("kChecksumsAndReportsFrameType",
                                   form.dictionary()->get("kChecksumsAndReportsFrameType").deepCopy());
    // The report format is set to 2, and the checksum storage to 1 or 0. If either payload is
    // missing, -1 is returned and nothing is written.
    if (!SetPayloadData(templateData, "kChecksumsAndReportsFrameType", "kReportFormatKey",
                        QvPlistValue::MakeInteger(2)) ||
        !SetPayloadData(templateData, "kChecksumsAndReportsFrameType", "kChecksumStorageOptionsKey",
                        QvPlistValue::MakeInteger(checksumList ? 1 : 0)))
        return -1;
    return fBridge->writeTemplateData(templateData);
}

// The loop spends at most 60 s. When the installed dispatcher is not a pumped one, or this thread
// is not its main thread, the whole wait goes to the delegate's own 60 s wait instead.
bool ShellCoreRig::waitForUpCalls(const std::string& name, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
        auto* pumped = dynamic_cast<QvPumpedMainThreadDispatcher*>(dispatcher.get());
        if (pumped == nullptr || !pumped->isMainThread())
            return fDelegate.waitForCalls(name, count, std::chrono::seconds(60));
        // The count is checked before each pump, so calls that were already recorded return at
        // once without pumping.
        if (fDelegate.countOf(name) >= count)
            return true;
        // Runs what the job threads wait for on the main thread, waking as each request arrives.
        pumped->pump(16, std::chrono::milliseconds(20));
    }
    return false;
}

// For jobID "Job 1" the card is "<work>/Job 1 card", holding A001.bin with the text "clip Job 1",
// and the destination is "<work>/Job 1 drive". Different IDs therefore never share folders.
std::string ShellCoreRig::runSmallJob(const std::string& work, const std::string& jobID)
{
    const std::string card = work + "/" + jobID + " card";
    const std::string destination = work + "/" + jobID + " drive";
    std::filesystem::create_directories(destination);
    WriteFile(card + "/A001.bin", "clip " + jobID);
    // The ends are counted before the job is created, so an end that arrives quickly still makes
    // ends + 1. Waiting for that number ignores the ends of earlier jobs.
    const size_t ends = fDelegate.countOf("notifyJobFinishedWith");
    std::string uuid;
    if (fBridge->createNewJob(MakeJobPacket(jobID, {card}, {destination})) != 0)
        return "";
    if (!waitForUpCalls("notifyJobFinishedWith", ends + 1))
        return "";
    // The UUID is taken from the latest recorded end, which is this job's as long as no other job
    // ends during the wait.
    return fDelegate.callsNamed("notifyJobFinishedWith").back().uuid;
}

// Passes only when the row was read with code 0 and its status frame holds `status`. A failed read
// of the status leaves `current` empty, and the loop goes on polling.
bool WaitForJobStatus(InterfaceRequests& bridge, uint32_t index, int32_t status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        QvError code = 0;
        const QvPlistValue row = bridge.getMinimalJobDataForJobAt(index, &code);
        QvError readCode = 0;
        const std::optional<int32_t> current = GetIntData(row, "kStatusCodeFrameType", "kStatusCodeKey", &readCode);
        if (code == 0 && current && *current == status)
            return true;
        // Polls as the job list does; the job thread runs meanwhile.
        std::this_thread::yield();
    }
    return false;
}

} // namespace mavrel::test
