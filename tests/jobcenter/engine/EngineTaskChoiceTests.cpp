// Which task a copy worker takes next: one not started, or a file being copied with more than one
// chunk still unread (so several workers share a large file), never one that is nearly done.

#include "jobcenter/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mavrel::test {
namespace {

TEST(EngineTaskChoice, AWorkerJoinsOnlyTasksWithMoreThanOneChunkLeft)
{
    const struct
    {
        QvSubTask state;
        uint64_t size;
        uint64_t read;
        bool joined;
    } cases[] = {
        {kQvSubTaskNotStarted, 10, 0, true},
        {kQvSubTaskCopying, kQvChunkSize + 1, 0, true},
        {kQvSubTaskCopying, 3 * kQvChunkSize, kQvChunkSize - 1, true},
        {kQvSubTaskCopying, kQvChunkSize, 0, false},
        {kQvSubTaskCopying, 3 * kQvChunkSize, 2 * kQvChunkSize, false},
        {kQvSubTaskVerifying, 3 * kQvChunkSize, 0, false},
        {kQvSubTaskDone, 3 * kQvChunkSize, 0, false},
    };
    for (const auto& entry : cases) {
        EngineRig rig;
        const std::string file = rig.path("src/f.bin");
        WriteFile(file, "");
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(entry.size)), 0);
        ASSERT_EQ(rig.addSource(file, {rig.path("dst")}), 0);
        JobTask* task = rig.task(file);
        task->fSubTaskState.set(entry.state);
        task->fBytesRead.set(entry.read);
        QvArray<JobTask*>::QvArrayNode* cursor = nullptr;
        QvError error = -1;
        EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), &cursor, &error) == task, entry.joined)
            << "state " << entry.state << ", " << entry.size - entry.read << " bytes unread";
        EXPECT_EQ(error, 0);
        // Each worker's cursor moves on: it never takes the same task twice.
        EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), &cursor, &error), nullptr);
    }
    EngineRig rig;
    QvError error = 0;
    EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), nullptr, &error), nullptr);
    EXPECT_EQ(error, kQvTaskMissingEntry);
}

// A worker for small files passes over every file larger than its buffer, which the workers for
// files of any size take.
TEST(EngineTaskChoice, AWorkerForSmallFilesTakesOnlyFilesThatFitItsBuffer)
{
    EngineRig rig;
    const std::string large = rig.path("src/CARD/a.bin");
    const std::string small = rig.path("src/CARD/b.bin");
    for (const auto& [file, size] : {std::pair{large, kQvSmallFile + 1}, std::pair{small, kQvSmallFile}}) {
        WriteFile(file, "");
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
    }
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("dst")}), 0);
    QvError error = -1;
    QvArray<JobTask*>::QvArrayNode* cursor = nullptr;
    EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), &cursor, &error, kQvSmallFile), rig.task(small));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), &cursor, &error, kQvSmallFile), nullptr);
    cursor = nullptr;
    EXPECT_EQ(CopyEngine::getNextCopyJobFromEnum(rig.tasks(), &cursor, &error), rig.task(large));
}

} // namespace
} // namespace mavrel::test
