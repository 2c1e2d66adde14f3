// The job phase's progress: totals of 0, completion past the total, the remaining-time text, and
// reads and updates from several threads at once.

#include "jobcenter/engine/QvProgressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clock the test moves by hand.
struct ManualClock
{
    std::shared_ptr<double> fNow = std::make_shared<double>(1000.0);
    TProgressIndicator::Clock clock() const
    {
        return [now = fNow] { return *now; };
    }
    void advance(double seconds) { *fNow += seconds; }
};

std::string Remaining(QvProgressor& progressor)
{
    QvError error = -1;
    char* text = progressor.getHoursRemainingString(&error);
    EXPECT_EQ(error, kQvNoError);
    std::string result = text != nullptr ? text : "(null)";
    free(text);
    return result;
}

} // namespace

TEST(Progressor, TotalOfZeroNeverAdvances)
{
    ManualClock clock;
    QvProgressor progressor(0, clock.clock());
    progressor.startTimer();
    for (int step = 0; step < 3; ++step) {
        clock.advance(5.0);
        EXPECT_EQ(progressor.addCompletedEvents(100), kQvNoError);
    }
    EXPECT_EQ(progressor.completedEvents(), 0u);
    EXPECT_EQ(progressor.percentComplete(), 0);
    EXPECT_EQ(Remaining(progressor), "--:--:--");
}

TEST(Progressor, CompletionStopsAtTheTotal)
{
    ManualClock clock;
    QvProgressor progressor(1000, clock.clock());
    progressor.startTimer();
    clock.advance(4.0);
    ASSERT_EQ(progressor.addCompletedEvents(900), kQvNoError);
    // A last update larger than what is left counts only up to the total.
    clock.advance(1.0);
    ASSERT_EQ(progressor.addCompletedEvents(500), kQvNoError);
    EXPECT_EQ(progressor.completedEvents(), 1000u);
    EXPECT_EQ(progressor.percentComplete(), 100);
    EXPECT_EQ(Remaining(progressor), "00:00:00");

    clock.advance(3.0);
    ASSERT_EQ(progressor.addCompletedEvents(7), kQvNoError);
    EXPECT_EQ(progressor.completedEvents(), 1000u);
    EXPECT_EQ(progressor.percentComplete(), 100);
    EXPECT_EQ(Remaining(progressor), "00:00:00");
}

TEST(Progressor, RemainingTimeText)
{
    ManualClock clock;
    QvProgressor progressor(100'000, clock.clock());
    progressor.startTimer();
    EXPECT_EQ(Remaining(progressor), "--:--:--");
    clock.advance(2.0);
    ASSERT_EQ(progressor.addCompletedEvents(1), kQvNoError);
    EXPECT_EQ(Remaining(progressor), "--:--:--");
    // 4 s for 2 events, 99,998 to go: 199,996 s, over two days, shown in hours.
    clock.advance(2.0);
    ASSERT_EQ(progressor.addCompletedEvents(1), kQvNoError);
    EXPECT_EQ(Remaining(progressor), "55:33:16");
    progressor.stopTimer();
}

// Workers add while the job list reads the text: every event counted once, no data race.
TEST(ProgressorConcurrency, UpdatesAndReadsFromSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEventsPerThread = 20'000;
    QvProgressor progressor(kThreads * kEventsPerThread + 1);
    progressor.startTimer();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            char* text = progressor.getHoursRemainingString(nullptr);
            EXPECT_NE(text, nullptr);
            free(text);
            EXPECT_LE(progressor.percentComplete(), 100);
        }
    });
    std::vector<std::thread> workers;
    for (int index = 0; index < kThreads; ++index)
        workers.emplace_back([&] {
            for (int event = 0; event < kEventsPerThread; ++event)
                progressor.addCompletedEvents(1);
        });
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    reader.join();
    EXPECT_EQ(progressor.completedEvents(), static_cast<unsigned long long>(kThreads * kEventsPerThread));
}
