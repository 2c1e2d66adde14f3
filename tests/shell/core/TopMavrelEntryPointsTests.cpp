// The back end's plain entry points through the controller and the bridge to a recording delegate,
// before and after the delegate is there, and after termination.

#include "ShellCoreRig.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "foundation/QvUTF8.h"
#include "foundation/ShellServices.h"
#include "shell/core/GlobalQueues.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

std::vector<std::string> LogLines(const std::string& path)
{
    // std::getline drops each '\n', so a line's size here is one less than its size in the file.
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The text of a log line after its time stamp ("yyyy.MM.dd - HH:mm:ss: ").
std::string MessageOf(const std::string& line)
{
    // The colons inside "HH:mm:ss" are followed by digits, so the first ": " is the one that ends
    // the time stamp. A line without one is returned whole.
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

QvPacketRec* ConflictPacket()
{
    // One frame, "kConflictFrameType", holding a single string payload, made into a packet. The
    // creation code is not checked.
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", QvPlistValue::MakeString("kConflictPathKey"));
    payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(kQvDataTypeString));
    payload.dictionary()->set("Data", QvPlistValue::MakeString("/media/SSD/CARD/A001.mov"));
    QvPlistValue frame = QvPlistValue::MakeArray();
    frame.array()->append(payload);
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set("kConflictFrameType", frame);
    QvError code = 0;
    return QvPacketCreate(dictionary, &code);
}

TEST(TopMavrelEntryPoints, EachEntryPointReachesTheDelegateWithItsArguments)
{
    QvError code = -999;
    ShellCoreRig rig(&code);
    ASSERT_EQ(code, 0);
    RecordingDelegate& delegate = rig.delegate();

    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* upCall; // the delegate method that must have been called
        std::function<void(const RecordedUpCall&)> check;
    };
    // The bytes 0xFF and 0xFE never occur in UTF-8, so the alert's text must arrive as
    // QvUTF8Repaired makes it.
    const std::string invalid = "ARRI \xff\xfe card";
    const std::vector<Case> cases = {
        {"an alert without a prompt arrives with an empty text", [] { Alert(10, nullptr, 5); }, "alertFor",
         [](const RecordedUpCall& call) {
             EXPECT_EQ(call.alertType, 10);
             EXPECT_EQ(call.text, "");
             EXPECT_EQ(call.code, 5);
         }},
        {"an alert with invalid UTF-8 is shown repaired, not dropped", [&] { Alert(-1, invalid.c_str(), 251); },
         "alertFor",
         [&](const RecordedUpCall& call) {
             EXPECT_EQ(call.alertType, -1);
             EXPECT_EQ(call.text, QvUTF8Repaired(invalid));
             EXPECT_EQ(call.code, 251);
         }},
        {"the log window's text", [] { UpdateLogWindow("12:00 copied"); }, "updateLogWindowWith",
         [](const RecordedUpCall& call) { EXPECT_EQ(call.text, "12:00 copied"); }},
        {"a path to drop from the stacks", [] { RemovePathFromFileSystemStacks("/media/CARD"); },
         "removeFromFileSystemStackWithPath", [](const RecordedUpCall& call) { EXPECT_EQ(call.text, "/media/CARD"); }},
        {"a job's end", [] { EXPECT_EQ(NotifyJobFinishedWith(2, "Card A", "U-1"), 0); }, "notifyJobFinishedWith",
         [](const RecordedUpCall& call) {
             EXPECT_EQ(call.status, 2);
             EXPECT_EQ(call.jobID, "Card A");
             EXPECT_EQ(call.uuid, "U-1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before each call means earlier calls of the same name, from other cases, do not
        // matter. Exactly one new call must appear, and the latest one is checked.
        const size_t before = delegate.countOf(c.upCall);
        c.call();
        const std::vector<RecordedUpCall> calls = delegate.callsNamed(c.upCall);
        ASSERT_EQ(calls.size(), before + 1);
        c.check(calls.back());
    }

    // Flags and questions answer what the delegate answers.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        delegate.setPermissionAnswer(answer);
        delegate.setDisplayingOnGoingJob(answer);
        delegate.setPathInDestinationStack(answer);
        delegate.setArchiveWindowOpen(answer);
        QvError error = -999;
        EXPECT_EQ(AskPermissionForType(208, "/media/SSD", &error), answer);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(delegate.callsNamed("askPermissionFor").back().text, "/media/SSD");
        EXPECT_EQ(IsAnOnGoingJobDisplaying(), answer);
        EXPECT_EQ(IsPathBeingUsedInTemplate("/media/SSD"), answer);
        EXPECT_EQ(TopMavrelCanCleanUpArchives(), !answer);
    }
    delegate.setArchiveWindowOpen(false);

    // A naming conflict: the delegate sees the dictionary, the caller gets a new answer packet.
    QvError error = -999;
    // QvPacketOwner holds the answer packet. Converted back, the packet must equal the dictionary
    // the delegate received.
    QvPacketOwner answer(WarnDuplicatesForJobWithUUID("U-2", ConflictPacket(), &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(answer, nullptr);
    const std::vector<RecordedUpCall> conflicts = delegate.callsNamed("warnDuplicatesForJobWith");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].uuid, "U-2");
    EXPECT_TRUE(conflicts[0].dictionary.dictionary()->contains("kConflictFrameType"));
    EXPECT_EQ(QvPacketCreateNSDictionary(answer.get(), &error), conflicts[0].dictionary);

    // Log lines: a long message gives a line of 1,023 bytes; the bridge's log writes "%" verbatim.
    QvLog("%s", std::string(2000, 'x').c_str());
    // The message contains format specifiers but no arguments; it must come back unchanged.
    rig.bridge().log("value %d stays %s");
    bool longLine = false;
    bool verbatim = false;
    for (const std::string& line : LogLines(rig.logPath())) {
        const std::string message = MessageOf(line);
        // The log's line, time stamp, process name and line end included, holds 1,023 bytes.
        longLine = longLine || (message.starts_with("xxx") && message.find_first_not_of('x') == std::string::npos &&
                                line.size() + 1 == 1023);
        verbatim = verbatim || message == "value %d stays %s";
    }
    EXPECT_TRUE(longLine);
    EXPECT_TRUE(verbatim);

    // After termination nothing reaches the delegate; the questions get the headless answers.
    rig.top().setQuitting();
    ASSERT_EQ(rig.bridge().applicationWillTerminate(), kQvNoError);
    // The calls are counted after termination. Permission is set to true, so a false answer below
    // comes from the headless path and not from the delegate.
    const size_t calls = delegate.calls().size();
    delegate.setPermissionAnswer(true);
    Alert(10, "late", 3);
    EXPECT_FALSE(AskPermissionForType(208, "late", &error));
    UpdateLogWindow("late");
    RemovePathFromFileSystemStacks("/late");
    EXPECT_FALSE(IsPathBeingUsedInTemplate("/late"));
    EXPECT_EQ(NotifyJobFinishedWith(1, "Late", "U-3"), 0);
    EXPECT_EQ(WarnDuplicatesForJobWithUUID("U-3", ConflictPacket(), &error), nullptr);
    // With no delegate to answer, the duplicates warning gives a null packet and kQvNoAnswer.
    EXPECT_EQ(error, kQvNoAnswer);
    EXPECT_EQ(delegate.calls().size(), calls);
}

TEST(TopMavrelEntryPoints, WithoutADelegateTheQuestionsGetTheHeadlessAnswers)
{
    QvError code = -999;
    ShellCoreRig rig(&code, false);
    ASSERT_EQ(code, 0);
    // This is the same answer terminate ignores when it detaches a delegate that is not there.
    EXPECT_EQ(rig.bridge().setAppDelegate(nullptr), kQvInterfaceNoDelegate);
    Alert(10, "no window yet", 4);
    QvError error = -999;
    EXPECT_FALSE(AskPermissionForType(208, "/media/SSD", &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(rig.delegate().calls().size(), 0u);
    bool logged = false;
    for (const std::string& line : LogLines(rig.logPath()))
        logged = logged || MessageOf(line).find("Alert of type 10") != std::string::npos;
    EXPECT_TRUE(logged);
}

class TopMavrelJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvError code = -999;
        fRig = std::make_unique<ShellCoreRig>(&code);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(fRig->useTextReports(), 0);
    }
    // Resetting the rig runs terminate through its destructor.
    void TearDown() override { fRig.reset(); }

    // Runs small jobs until `count` have completed.
    void completeJobs(uint32_t count)
    {
        // The loop stops on the bridge's job count and not on a count kept here. fNext keeps
        // rising, so each job gets new card and drive folders.
        while (fRig->bridge().getNumberOfJobs() < count)
            ASSERT_FALSE(fRig->runSmallJob(fWork.path(), "Job " + std::to_string(fNext++)).empty());
    }

    ScopedTempDir fWork;
    std::unique_ptr<ShellCoreRig> fRig;
    uint32_t fNext = 1;
};

TEST_F(TopMavrelJobs, TheSplashWindowFollowsTheFourthAndEveryTenthCompletedJobWhenItFinished)
{
    RecordingDelegate& delegate = fRig->delegate();
    Interface& bridge = fRig->bridge();
    for (const uint32_t completed : {3u, 4u, 5u, 14u}) {
        // The jobs' own notices count as failed, so only the rows below can show the splash.
        delegate.setNotifyResult(9);
        completeJobs(completed);
        for (const bool always : {true, false}) {
            for (const QvError notified : {0, 9}) {
                // Finished, errored, cancelled: only a job that finished is followed by it.
                for (const QvStatus status : {1, 2, 15}) {
                    SCOPED_TRACE(testing::Message() << completed << " completed, always " << always << ", notice "
                                                    << notified << ", status " << status);
                    ASSERT_EQ(bridge.setAlwaysShowSplashWindowTo(always), 0);
                    delegate.setNotifyResult(notified);
                    const size_t before = delegate.countOf("showSplashWindow");
                    // NotifyJobFinishedWith returns whatever the delegate's notify returned.
                    EXPECT_EQ(NotifyJobFinishedWith(status, "Card", "U"), notified);
                    // Of the counts tried, only 4 and 14 show the splash window. It also needs the
                    // always setting, a notice code of 0 and status 1. 3 and 5 never show it.
                    const bool shown = (completed == 4 || completed == 14) && always && notified == 0 && status == 1;
                    EXPECT_EQ(delegate.countOf("showSplashWindow"), before + (shown ? 1 : 0));
                }
            }
        }
    }
}

TEST_F(TopMavrelJobs, ArchiveCleanUpWaitsForTheArchiveWindowAndKeepsTheSetNumber)
{
    completeJobs(4);
    Interface& bridge = fRig->bridge();
    ASSERT_EQ(bridge.getArchiveCount(), 4u);

    QvPlistValue settings = bridge.readSettings();
    ASSERT_TRUE(settings.isDictionary());
    // Only the archive limit is changed to 2; the rest of the read settings are written back as
    // they are.
    ASSERT_TRUE(SetPayloadData(settings, "kFileTransfersFrameType", "kMaxArchiveKey", QvPlistValue::MakeInteger(2)));
    ASSERT_EQ(bridge.updateSettings(settings), 0);

    fRig->delegate().setArchiveWindowOpen(true);
    bridge.runArchiveCleanUp();
    // The test waits for the global queues before it counts, since the clean-up's work is counted
    // there.
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(60)));
    // While the archive window is open the clean-up removes nothing, so 4 archives remain.
    EXPECT_EQ(bridge.getArchiveCount(), 4u);

    fRig->delegate().setArchiveWindowOpen(false);
    bridge.runArchiveCleanUp();
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(bridge.getArchiveCount(), 2u);
    // The archive folders on disk must agree with the bridge's count.
    EXPECT_EQ(FilesMatching(std::string(ApplicationDataFolder(nullptr)) + "/Archives/Jobs/*").size(), 2u);
    EXPECT_EQ(fRig->delegate().countOf("alertFor"), 0u);

    // Quitting: nothing more is trimmed (a trim under way stops between two archives).
    ASSERT_TRUE(SetPayloadData(settings, "kFileTransfersFrameType", "kMaxArchiveKey", QvPlistValue::MakeInteger(0)));
    ASSERT_EQ(bridge.updateSettings(settings), 0);
    fRig->top().setQuitting();
    bridge.runArchiveCleanUp();
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(bridge.getArchiveCount(), 2u);
    EXPECT_EQ(FilesMatching(std::string(ApplicationDataFolder(nullptr)) + "/Archives/Jobs/*").size(), 2u);
}

} // namespace
} // namespace mavrel::test
