// A whole offload driven only through the bridge, as the pages drive it, checked against
// independent tools: cmp, xxhsum, find and du.

#include "ShellCoreRig.h"

#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/core/FrontEndUtilities.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

constexpr int32_t kStatusFinished = 1;
constexpr int32_t kSubTaskDone = 4;
constexpr QvAlertType kMissingDestinationAlert = 34;
constexpr QvError kMissingDestinationCode = 250;

// Every line of the checksum lists below the folders: checksum by path.
std::multimap<std::string, std::string> ChecksumListLines(const std::vector<std::string>& folders)
{
    std::multimap<std::string, std::string> lines;
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().filename().string().find("ChecksumFile.") == std::string::npos)
                continue;
            for (auto& [path, checksum] : ChecksumListEntries(ReadFile(entry.path().string())))
                lines.emplace(std::move(path), std::move(checksum));
        }
    }
    return lines;
}

uint64_t DuBytes(const std::string& folder)
{
    const std::optional<std::string> total =
        RunShell("find " + ShellQuoted(folder) + " -type f -print0 | du -cb --files0-from=- | tail -n 1 | cut -f1");
    return total ? std::stoull(*total) : 0;
}

class BridgeOffload : public ::testing::Test
{
protected:
    void SetUp() override { fPrevious = QvMainThreadDispatcherInstall(fDispatcher); }
    void TearDown() override
    {
        fRig.reset();
        QvMainThreadDispatcherInstall(fPrevious);
    }

    std::shared_ptr<QvPumpedMainThreadDispatcher> fDispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<ShellCoreRig> fRig;
};

TEST_F(BridgeOffload, ACardReachesTwoDestinationsAndEveryCopyIsProved)
{
    QvError code = -999;
    fRig = std::make_unique<ShellCoreRig>(&code);
    ASSERT_EQ(code, 0);
    Interface& bridge = fRig->bridge();

    ScopedTempDir work;
    GeneratedCard card;
    std::string message;
    ASSERT_TRUE(GenerateCard(work / "CARD", CardOptions{}, card, &message)) << message;
    const std::vector<std::string> destinations = {work / "SSD A", work / "SSD B"};
    for (const std::string& destination : destinations)
        std::filesystem::create_directories(destination);

    // The job page's road: the template, asking for a checksum list, then the job.
    QvPlistValue form = bridge.getNewJobTemplate(&code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(form.isDictionary());
    QvPlistValue templateData = QvPlistValue::MakeDictionary();
    templateData.dictionary()->set("kChecksumsAndReportsFrameType",
                                   form.dictionary()->get("kChecksumsAndReportsFrameType").deepCopy());
    ASSERT_TRUE(SetPayloadData(templateData, "kChecksumsAndReportsFrameType", "kChecksumStorageOptionsKey",
                               QvPlistValue::MakeInteger(1)));
    // A TXT report: drawing a PDF needs the program's GUI application object, which this suite
    // never makes.
    ASSERT_TRUE(SetPayloadData(templateData, "kChecksumsAndReportsFrameType", "kReportFormatKey",
                               QvPlistValue::MakeInteger(2)));
    ASSERT_EQ(bridge.writeTemplateData(templateData), 0);
    ASSERT_EQ(bridge.createNewJob(MakeJobPacket("Card A", {card.root}, destinations)), 0);
    ASSERT_EQ(bridge.getNumberOfJobs(), 1u);

    // The job ends on its own thread; the test thread is the main thread and pumps for it.
    while (fRig->delegate().countOf("notifyJobFinishedWith") == 0)
        fDispatcher->pump(16, std::chrono::milliseconds(20));
    ASSERT_TRUE(WaitForJobStatus(bridge, 0, kStatusFinished));
    const QvPlistValue row = bridge.getMinimalJobDataForJobAt(0, &code);
    ASSERT_EQ(code, 0);
    const std::string uuid = GetStringData(row, "kUUIDFrameType", "kUUIDKey", &code).value_or("");
    ASSERT_FALSE(uuid.empty());

    // Exactly one job-end up-call, with the job's status, ID and UUID, off the main thread.
    const std::vector<RecordedUpCall> ends = fRig->delegate().callsNamed("notifyJobFinishedWith");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].status, kStatusFinished);
    EXPECT_EQ(ends[0].jobID, "Card A");
    EXPECT_EQ(ends[0].uuid, uuid);
    EXPECT_FALSE(ends[0].onMainThread);

    const bool ignoreHidden = bridge.ignoringHiddenItems(&code);
    ASSERT_EQ(code, 0);
    const std::vector<std::string> copied = card.copiedFiles(ignoreHidden);
    std::vector<std::string> reportFolders;
    for (const std::string& destination : destinations) {
        const std::string copy = destination + "/CARD";
        // Every copy the same bytes as its source.
        for (const std::string& file : copied)
            EXPECT_TRUE(
                RunShell("cmp -s " + ShellQuoted(card.root + "/" + file) + " " + ShellQuoted(copy + "/" + file)))
                << copy << "/" << file;
        // Counts and sizes as find and du see them.
        const std::map<std::string, uint64_t> below = FilesBelow(copy);
        EXPECT_EQ(below.size(), copied.size()) << copy;
        EXPECT_EQ(DuBytes(copy), card.copiedBytes(ignoreHidden)) << copy;
        reportFolders.push_back(destination);
    }

    // The checksum list holds, for every copy, the reference tool's digest of its source.
    const std::multimap<std::string, std::string> lines = ChecksumListLines(reportFolders);
    for (const std::string& file : copied) {
        const std::optional<std::string> reference =
            RunShell("xxhsum -H1 " + ShellQuoted(card.root + "/" + file) + " | cut -d' ' -f1");
        ASSERT_TRUE(reference) << file;
        for (const std::string& destination : destinations) {
            const std::string copyPath = destination + "/CARD/" + file;
            const auto [first, last] = lines.equal_range(copyPath);
            ASSERT_NE(first, last) << "no checksum line for " << copyPath;
            for (auto line = first; line != last; ++line)
                EXPECT_EQ(line->second, *reference) << copyPath;
        }
    }

    // Every task, read through the bridge, is done.
    const uint32_t tasks = bridge.taskCountForJob(uuid, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(tasks, card.copiedFiles(ignoreHidden).size() + card.emptyFolders.size());
    for (uint32_t index = 0; index < tasks; ++index) {
        const QvPlistValue task = bridge.getTaskAt(index, uuid, &code);
        ASSERT_EQ(code, 0) << index;
        bool found = false;
        for (const auto& [frame, payloads] : *task.dictionary()) {
            QvError read = 0;
            if (const std::optional<int32_t> state = GetIntData(payloads, "kSubTaskStateKey", &read)) {
                EXPECT_EQ(*state, kSubTaskDone) << index;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "task " << index << " has no sub-task state";
    }
    // An unknown job: no dictionary and the job center's code.
    EXPECT_FALSE(bridge.getTaskAt(0, "00000000-0000-0000-0000-000000000000", &code));
    EXPECT_EQ(code, kQvJobCenterNoJob);

    // A second job to a missing destination: alert 34 on the main thread, 250, nothing made.
    const std::string missing = work / "Unplugged";
    EXPECT_EQ(bridge.createNewJob(MakeJobPacket("Card B", {card.root}, {missing})), kMissingDestinationCode);
    const std::vector<RecordedUpCall> alerts = fRig->delegate().callsNamed("alertFor");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].alertType, kMissingDestinationAlert);
    EXPECT_TRUE(alerts[0].onMainThread);
    EXPECT_EQ(bridge.getNumberOfJobs(), 1u);
    struct stat status = {};
    EXPECT_NE(stat(missing.c_str(), &status), 0);
}

} // namespace
} // namespace mavrel::test
