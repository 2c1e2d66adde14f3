// The back end's entry points to the interface: each reaches the installed object, log limits and threads.

#include "foundation/HeadlessShellServices.h"
#include "foundation/QvPacket.h"
#include "foundation/ShellServices.h"

#include "support/PacketOwner.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;
using namespace std::chrono_literals;

namespace {

// A one-frame packet standing for a naming-conflict question.
QvPacketRec* MakeConflictPacket()
{
    QvPacketRec* packet = QvPacketCreate(1, nullptr);
    QvFrameRec* frame = QvFrameCreate(1, nullptr);
    // The frame's key is what marks this frame as a conflict question. The returned packet goes to
    // the caller, which here always hands it to WarnDuplicatesForJobWithUUID.
    QvFrameSetKey(frame, "kNamingConflictFrameType");
    QvPacketAppendFrame(packet, frame);
    return packet;
}

// Keeps only each call's entry point name, in recorded order, so a whole call sequence can be
// checked with one ASSERT_EQ.
std::vector<std::string> EntryPoints(const std::vector<RecordedShellCall>& calls)
{
    std::vector<std::string> names;
    for (const RecordedShellCall& call : calls)
        names.push_back(call.entryPoint);
    return names;
}

TEST(ShellServices, HeadlessObjectIsInstalledAtStart)
{
    // Every test puts back what it installed, so this also catches a test that forgot to.
    EXPECT_NE(dynamic_cast<QvHeadlessShellServices*>(QvShellServicesCurrent().get()), nullptr);
}

// The double's answers are set before any call: one queued permission answer of true, a notify
// result of 7, no archive clean-up, a displayed job, and one path in the template. Every entry
// point is then called from a single worker. Afterwards the test checks the call order, that each
// call ran on that worker, and the arguments.
TEST(ShellServices, EveryEntryPointReachesTheInstalledObjectWithItsArguments)
{
    auto recorder = std::make_shared<RecordingShellServices>();
    ScopedShellServices installed(recorder);
    recorder->queuePermissionAnswer(true);
    recorder->setNotifyResult(7);
    recorder->setCanCleanUpArchives(false);
    recorder->setOnGoingJobDisplaying(true);
    recorder->setPathsInTemplate({"/media/DEST/a"});
    // With no answerer set, the double returns this same packet as the answer, so PacketOwner
    // answer below takes ownership of it.
    QvPacketRec* question = MakeConflictPacket();

    // Written inside the worker and read only after join, which orders the write before the reads.
    std::thread::id workerID;
    std::thread worker([&] {
        workerID = std::this_thread::get_id();
        QvError error = -99;
        QvLog("job %s copied %d files", "Day 1", 12);
        Alert(28, "Not enough space on /media/DEST", 250);
        // A negative type and code with a null text: these must be recorded as -1, -9 and an empty
        // text.
        Alert(-1, nullptr, -9);
        EXPECT_TRUE(AskPermissionForType(208, "/media/A is a source and a destination", &error));
        EXPECT_EQ(error, 0);
        PacketOwner answer(WarnDuplicatesForJobWithUUID("JOB-UUID", question, &error));
        EXPECT_EQ(answer.get(), question); // the double's default answer is the question itself
        EXPECT_EQ(NotifyJobFinishedWith(15, "Day 1", "JOB-UUID"), 7);
        UpdateLogWindow("appended text\n");
        EXPECT_NE(ApplicationDataFolder(&error), nullptr);
        // The archive folder text is released with free, so the caller owns it.
        free(TopMavrelArchiveFolder(&error));
        EXPECT_FALSE(TopMavrelCanCleanUpArchives());
        EXPECT_NE(TopMavrelGetSystemInfoRec(), nullptr);
        EXPECT_TRUE(IsAnOnGoingJobDisplaying());
        RemovePathFromFileSystemStacks("/media/CARD");
        EXPECT_TRUE(IsPathBeingUsedInTemplate("/media/DEST/a"));
        EXPECT_FALSE(IsPathBeingUsedInTemplate("/media/DEST/b"));
    });
    worker.join();

    const std::vector<RecordedShellCall> calls = recorder->calls();
    // Fifteen entries: QvLog is recorded as "log", and IsPathBeingUsedInTemplate appears twice,
    // once for each path asked.
    const std::vector<std::string> expected = {"log",
                                               "Alert",
                                               "Alert",
                                               "AskPermissionForType",
                                               "WarnDuplicatesForJobWithUUID",
                                               "NotifyJobFinishedWith",
                                               "UpdateLogWindow",
                                               "ApplicationDataFolder",
                                               "TopMavrelArchiveFolder",
                                               "TopMavrelCanCleanUpArchives",
                                               "TopMavrelGetSystemInfoRec",
                                               "IsAnOnGoingJobDisplaying",
                                               "RemovePathFromFileSystemStacks",
                                               "IsPathBeingUsedInTemplate",
                                               "IsPathBeingUsedInTemplate"};
    ASSERT_EQ(EntryPoints(calls), expected);
    for (const RecordedShellCall& call : calls)
        EXPECT_EQ(call.thread, workerID) << call.entryPoint;

    // Indices follow the expected list: 0 is the log, 1 and 2 are the Alerts, 3 the permission
    // question, 4 the duplicates, 5 the notify, 6 UpdateLogWindow, 12
    // RemovePathFromFileSystemStacks, and 13 the first template query.
    EXPECT_EQ(calls[0].text, "job Day 1 copied 12 files");
    EXPECT_EQ(calls[1].alertType, 28);
    EXPECT_EQ(calls[1].text, "Not enough space on /media/DEST");
    EXPECT_EQ(calls[1].code, 250);
    EXPECT_EQ(calls[2].alertType, -1); // signed types and codes pass as themselves
    EXPECT_EQ(calls[2].text, "");
    EXPECT_EQ(calls[2].code, -9);
    EXPECT_EQ(calls[3].alertType, 208);
    EXPECT_EQ(calls[3].text, "/media/A is a source and a destination");
    EXPECT_EQ(calls[4].uuid, "JOB-UUID");
    EXPECT_EQ(calls[5].status, 15);
    EXPECT_EQ(calls[5].jobID, "Day 1");
    EXPECT_EQ(calls[5].uuid, "JOB-UUID");
    EXPECT_EQ(calls[6].text, "appended text\n");
    EXPECT_EQ(calls[12].text, "/media/CARD");
    EXPECT_EQ(calls[13].text, "/media/DEST/a");
}

// Worked cases: 1020 'a' plus the 3-byte euro sign is exactly 1023 bytes and stays whole. With
// 1022 'a', byte 1023 would be the euro's first byte, so the sign and the 'b' after it are
// dropped. With 1021 'a', two of the euro's bytes would fit, and both are dropped.
TEST(ShellServices, QvLogKeepsAtMost1023BytesAndNeverHalfACharacter)
{
    const std::string euro = "\xE2\x82\xAC";
    const std::string a1020(1020, 'a'), a1021(1021, 'a'), a1022(1022, 'a');
    // Each case is a closure, so its variadic QvLog call runs inside the loop after that case's
    // own recorder is installed.
    const struct
    {
        const char* name;
        std::function<void()> log;
        std::vector<std::string> expected;
    } cases[] = {
        {"2,000 characters", [] { QvLog("%s", std::string(2000, 'x').c_str()); }, {std::string(1023, 'x')}},
        {"character ends at the limit", [&] { QvLog("%s%s", a1020.c_str(), euro.c_str()); }, {a1020 + euro}},
        {"cut after its first byte", [&] { QvLog("%s%sb", a1022.c_str(), euro.c_str()); }, {a1022}},
        {"cut after its second byte", [&] { QvLog("%s%s", a1021.c_str(), euro.c_str()); }, {a1021}},
        {"% in an argument is data", [] { QvLog("%s", "copied 100%d of %s"); }, {"copied 100%d of %s"}},
        {"%% in the format", [] { QvLog("50%% done"); }, {"50% done"}},
        {"empty result writes nothing", [] { QvLog("%s", ""); }, {}},
    };
    for (const auto& testCase : cases) {
        // A fresh recorder for each case keeps the logged texts of earlier cases out of the
        // comparison; ScopedShellServices puts the previous object back at the end of each
        // iteration.
        auto recorder = std::make_shared<RecordingShellServices>();
        ScopedShellServices installed(recorder);
        testCase.log();
        EXPECT_EQ(recorder->loggedTexts(), testCase.expected) << testCase.name;
    }
}

// A path too long for a log line keeps its beginning and its end around "…", 240 bytes in all or a
// little less where a character would be split; a path that fits is left whole.
TEST(ShellServices, LogPathsAreShortenedInTheirMiddle)
{
    // This is the three-byte "…" named in the comment above. Head 80 + gap 3 + tail 157 gives the
    // 240 bytes.
    const std::string gap = "\xE2\x80\xA6";
    const std::string e = "\xC3\xA9"; // two bytes
    const std::string head(80, 'h');
    const std::string tail(157, 't');
    const struct
    {
        const char* name;
        std::string path;
        std::string expected;
    } cases[] = {
        {"fits", std::string(240, 'p'), std::string(240, 'p')},
        {"too long", head + std::string(4000, 'm') + tail, head + gap + tail},
        {"character across the head's end", std::string(79, 'h') + e + std::string(4000, 'm') + tail,
         std::string(79, 'h') + gap + tail},
        {"character across the tail's start", head + std::string(4000, 'm') + e + std::string(156, 't'),
         head + gap + std::string(156, 't')},
    };
    for (const auto& testCase : cases) {
        const std::string shortened = QvLogPath(testCase.path);
        EXPECT_EQ(shortened, testCase.expected) << testCase.name;
        // The "fits" case keeps 240 bytes whole, so this bound is at least 240.
        EXPECT_LE(shortened.size(), kQvLogPathMaximumLength) << testCase.name;
    }
}

// Each invalid byte (0xE4 and 0xFF) reaches the double as the three bytes of U+FFFD, in both the
// alert and the question. A null question text arrives as an empty string.
TEST(ShellServices, PromptsThatAreNotUTF8ArriveRepaired)
{
    auto recorder = std::make_shared<RecordingShellServices>();
    ScopedShellServices installed(recorder);
    const char* cardPath = "Not enough space for /media/CARD/Kl\xE4ppe_\xFF.mov";
    const std::string repaired = "Not enough space for /media/CARD/Kl\xEF\xBF\xBDppe_\xEF\xBF\xBD.mov";

    Alert(28, cardPath, 250);
    AskPermissionForType(208, cardPath, nullptr);
    AskPermissionForType(208, nullptr, nullptr);

    const auto alerts = recorder->callsTo("Alert");
    ASSERT_EQ(alerts.size(), 1u); // shown, not dropped
    EXPECT_EQ(alerts[0].text, repaired);
    const auto questions = recorder->callsTo("AskPermissionForType");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text, repaired);
    EXPECT_EQ(questions[1].text, "");
}

TEST(ShellServices, NamingConflictAnswerComesFromTheScript)
{
    auto recorder = std::make_shared<RecordingShellServices>();
    ScopedShellServices installed(recorder);
    std::vector<QvPacketRec*> given;
    // The answerer frees the packet it is given, just as the interface consumes the question. It
    // answers "fail" with a null packet and error -14, and any other uuid with a fresh packet and
    // error 0.
    recorder->setConflictAnswerer([&](const std::string& uuid, QvPacketRec* conflicts, QvError* error) {
        given.push_back(conflicts);
        QvPacketDestroyPacket(conflicts); // consumed, as the interface does
        QvErrorSet(error, uuid == "fail" ? -14 : 0);
        return uuid == "fail" ? nullptr : MakeConflictPacket();
    });

    QvPacketRec* question = MakeConflictPacket();
    QvError error = -99;
    PacketOwner answer(WarnDuplicatesForJobWithUUID("JOB-UUID", question, &error));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(error, 0);

    QvPacketRec* second = MakeConflictPacket();
    EXPECT_EQ(WarnDuplicatesForJobWithUUID("fail", second, &error), nullptr);
    EXPECT_EQ(error, -14);
    // The answerer must receive the very packets passed in, in order, and not copies.
    EXPECT_EQ(given, (std::vector<QvPacketRec*>{question, second}));
}

// Both pointers are read after the block ends, when the double is gone and the previous object is
// back. They must still give the data folder and the replaced version string.
TEST(ShellServices, DataFolderTextOutlivesTheObjectThatGaveIt)
{
    ScopedTempDir folder;
    const char* text = nullptr;
    const QvSystemInfoRec* record = nullptr;
    {
        auto recorder = std::make_shared<RecordingShellServices>();
        recorder->setDataFolder(folder / "Mavrel");
        // Starts from the double's default record and changes only the version string, so the test
        // can tell which record was returned.
        QvSystemInfoRec custom = RecordingShellServices::kSystemInfo;
        std::strcpy(custom.fVersionString, "Replaced System 1.0");
        recorder->setSystemInfo(custom);
        ScopedShellServices installed(recorder);
        QvError error = -99;
        text = ApplicationDataFolder(&error);
        EXPECT_EQ(error, 0);
        record = TopMavrelGetSystemInfoRec();
    }
    // The double is gone; a job thread that kept the pointers still reads valid texts.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), folder / "Mavrel");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->fVersionString, "Replaced System 1.0");
}

// With no record and no data folder, both calls return null. The test also checks the error codes
// the entry points set: 176 for the data folder and 28 for the archive folder.
TEST(ShellServices, AbsentSystemRecordAndDataFolderGiveNull)
{
    auto recorder = std::make_shared<RecordingShellServices>();
    recorder->setSystemInfo(std::nullopt);
    recorder->setDataFolder(std::nullopt);
    ScopedShellServices installed(recorder);

    EXPECT_EQ(TopMavrelGetSystemInfoRec(), nullptr);
    QvError error = 0;
    EXPECT_EQ(ApplicationDataFolder(&error), nullptr);
    EXPECT_EQ(error, 176);
    EXPECT_EQ(TopMavrelArchiveFolder(&error), nullptr);
    EXPECT_EQ(error, 28);
}

// holdAlerts makes the double's Alert block. waitForCalls confirms the call has arrived, and the
// 50 ms sleep gives a worker that was not blocked time to return. After the release the worker
// returns, and the call is shown to have run on the worker, not the test thread.
TEST(ShellServicesConcurrency, AlertFromAWorkerWaitsUntilReleased)
{
    auto recorder = std::make_shared<RecordingShellServices>();
    ScopedShellServices installed(recorder);
    recorder->holdAlerts();

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        Alert(10, nullptr, 5);
        returned = true;
    });
    ASSERT_TRUE(recorder->waitForCalls("Alert", 1));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);

    recorder->releaseAlerts();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_NE(recorder->callsTo("Alert")[0].thread, std::this_thread::get_id());
}

// The worker's Alert is blocked on the first object when the second is installed; the install
// returns the object it replaced. Once the test drops its own reference, only the in-flight call
// keeps the first object alive, and the object expires once that call ends. A QvLog made after the
// replacement reaches only the second object.
TEST(ShellServicesConcurrency, CallInFlightFinishesOnTheObjectItStartedWith)
{
    auto first = std::make_shared<RecordingShellServices>();
    auto second = std::make_shared<RecordingShellServices>();
    ScopedShellServices installed(first);
    first->holdAlerts();
    std::thread worker([] { Alert(10, "held", 0); });
    ASSERT_TRUE(first->waitForCalls("Alert", 1));

    EXPECT_EQ(QvShellServicesInstall(second), first);
    const std::weak_ptr<RecordingShellServices> weakFirst = first;
    first.reset();
    EXPECT_FALSE(weakFirst.expired()); // the waiting call keeps it alive
    QvLog("after the replacement");

    weakFirst.lock()->releaseAlerts();
    worker.join();
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(second->loggedTexts(), std::vector<std::string>{"after the replacement"});
    EXPECT_TRUE(second->callsTo("Alert").empty());
}

// Four workers log and read the folder and system record while 200 doubles are installed, 100 µs
// apart. Each log must land in exactly one double, so the total logged must equal the total calls.
// A null answer, or a record whose processor count is not 8, counts as a failure.
TEST(ShellServicesConcurrency, ReplacingTheObjectWhileThreadsCallLosesNoCall)
{
    constexpr int kThreads = 4;
    constexpr int kReplacements = 200;
    // Every installed double stays alive in this vector, so its logged texts can be counted after
    // it has been replaced.
    std::vector<std::shared_ptr<RecordingShellServices>> installedObjects{std::make_shared<RecordingShellServices>()};
    ScopedShellServices installed(installedObjects.front());

    // The workers call until every replacement is done, so calls and replacements overlap.
    std::atomic<bool> replacing{true};
    std::atomic<int> failures{0};
    std::vector<size_t> callCounts(kThreads, 0);
    std::vector<std::thread> workers;
    for (int thread = 0; thread < kThreads; ++thread)
        workers.emplace_back([&, thread] {
            size_t calls = 0;
            // The minimum of 10 calls makes each worker call even if every replacement ends before
            // the worker starts.
            while (replacing || calls < 10) {
                QvLog("thread %d call %zu", thread, calls);
                const char* folder = ApplicationDataFolder(nullptr);
                const QvSystemInfoRec* record = TopMavrelGetSystemInfoRec();
                if (folder == nullptr || record == nullptr || record->fProcessorCount != 8)
                    ++failures;
                ++calls;
            }
            // Each worker writes only its own element, and the elements are read only after join.
            callCounts[size_t(thread)] = calls;
        });
    for (int replacement = 0; replacement < kReplacements; ++replacement) {
        installedObjects.push_back(std::make_shared<RecordingShellServices>());
        QvShellServicesInstall(installedObjects.back());
        std::this_thread::sleep_for(100us);
    }
    replacing = false;
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(failures, 0);
    size_t logged = 0;
    for (const auto& object : installedObjects)
        logged += object->loggedTexts().size();
    size_t called = 0;
    for (size_t count : callCounts)
        called += count;
    EXPECT_EQ(logged, called);
}

} // namespace
