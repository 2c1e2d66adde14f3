// Two jobs sweep the same card at once: their frame files join and leave their own sequences from
// two threads, and each sequence answers for its clip meanwhile.

#include "ArriSequenceFixture.h"

#include <thread>

using namespace arritest;

namespace {

class ArriSequenceConcurrency : public ArriSequenceFixture
{
};

TEST_F(ArriSequenceConcurrency, TwoJobsJoinAndLeaveAtOnce)
{
    const std::vector<std::string> paths = writeSequence(fFolder / "card", "A001", 200);
    std::vector<TaskPointer> tasks[2];
    JobEngineContext* jobs[2] = {fJobA.get(), fJobB.get()};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            std::vector<std::string> order = paths;
            std::shuffle(order.begin(), order.end(), std::mt19937(t + 3));
            for (const std::string& path : order) {
                QvError error = 0;
                tasks[t].emplace_back(JobTaskFileVideoArri::formatFactory(path.c_str(), jobs[t], &error));
                // The clip answers while others join.
                JobTask* clip = tasks[t].back()->videoFile();
                static_cast<JobTaskFileVideo*>(clip)->frameCount(nullptr);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 2u);
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(static_cast<JobTaskFileVideo*>(tasks[t].front()->videoFile())->frameCount(nullptr), 200u);
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            // One job leaves from its first file on, the other from its last.
            if (t == 1)
                std::reverse(tasks[t].begin(), tasks[t].end());
            tasks[t].clear();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 0u);
}

} // namespace
