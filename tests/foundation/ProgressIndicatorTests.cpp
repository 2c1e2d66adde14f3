// The progress indicator: counting, percent, the time-remaining estimate over its sample ring, and
// the console read-out, driven by a hand-set clock.

#include "foundation/TProgressIndicator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kNone = TProgressIndicator::kNoEstimate;

class ProgressIndicator : public ::testing::Test
{
protected:
    // Seconds since the test's start.
    void at(double seconds) { fNow = 1000.0 + seconds; }
    // What was written to the console since the last call.
    std::string console()
    {
        const std::string text = fConsole.str();
        fConsole.str("");
        return text;
    }
    static std::string repeat(char c, size_t count) { return std::string(count, c); }

    double fNow = 1000.0;
    std::ostringstream fConsole;
    TProgressIndicator fIndicator{[this] { return fNow; }, fConsole};
};

TEST_F(ProgressIndicator, CountsOnlyWhileRunningWithATotal)
{
    fIndicator.Initialize(200);
    fIndicator.CompleteEvents(10); // not started
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 0u);
    EXPECT_EQ(fIndicator.TotalNumberEvents(), 200u);

    fIndicator.Start();
    fIndicator.CompleteEvents(50);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 50u);
    EXPECT_EQ(fIndicator.PercentComplete(), 25);

    fIndicator.Stop();
    fIndicator.CompleteEvents(10);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 50u);
    EXPECT_EQ(fIndicator.SecondsRemaining(), 0u);

    // A later phase keeps the counts; percent is not clamped at 100.
    fIndicator.Start();
    fIndicator.CompleteEvents(250);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 300u);
    EXPECT_EQ(fIndicator.PercentComplete(), 150);

    fIndicator.Initialize(0);
    fIndicator.Start();
    fIndicator.CompleteEvents(5);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 0u);
    EXPECT_EQ(fIndicator.PercentComplete(), 0);

    fIndicator.Initialize(100); // clears and stops
    EXPECT_EQ(fIndicator.PercentComplete(), 0);
    fIndicator.CompleteEvents(5);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 0u);
}

TEST_F(ProgressIndicator, PercentNeverOverflows)
{
    const struct
    {
        uint64_t total;
        uint64_t completed;
        int32_t percent;
    } cases[] = {
        {UINT64_MAX, 184467440737095516, 1}, // large totals divide the total by 100 first
        {UINT64_MAX, UINT64_MAX, 100},
        {0x28F5C28F5C28F5C, 0x28F5C28F5C28F5C, 100},
        {0x28F5C28F5C28F5C, 0x28F5C28F5C28F5C / 2, 50},
        {uint64_t(1) << 36, uint64_t(1) << 58, 419430400}, // completed x 100 is past 64 bits
        {1000, uint64_t(1) << 62, INT32_MAX},              // beyond 32 bits: the largest percent
        {3, UINT64_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        fIndicator.Initialize(c.total);
        fIndicator.Start();
        fIndicator.CompleteEvents(c.completed);
        EXPECT_EQ(fIndicator.PercentComplete(), c.percent) << c.total << " " << c.completed;
    }
    // The count itself stops at its largest value rather than wrapping to a small one.
    fIndicator.CompleteEvents(5);
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), UINT64_MAX);
    EXPECT_EQ(fIndicator.PercentComplete(), INT32_MAX);
}

TEST_F(ProgressIndicator, EstimateNeedsOneSlotWithThreeSeconds)
{
    const struct
    {
        double seconds;
        uint32_t fixed;
        uint32_t remaining;
    } cases[] = {
        {2.999, 0, kNone},
        {2.999, 60, kNone}, // fixed time alone is no estimate
        {3.0, 0, 97},       // 1 second per event, 97 events left
        {3.0, 60, 157},
    };
    for (const auto& c : cases) {
        at(0);
        fIndicator.Initialize(100);
        fIndicator.Start();
        fIndicator.AddFixedTime(c.fixed);
        at(c.seconds);
        fIndicator.CompleteEvents(3);
        EXPECT_EQ(fIndicator.SecondsRemaining(), c.remaining) << c.seconds << " " << c.fixed;
    }
    // AddFixedTime replaces the previous value.
    fIndicator.AddFixedTime(10);
    EXPECT_EQ(fIndicator.SecondsRemaining(), 107u);
}

TEST_F(ProgressIndicator, SlotsWithoutEventsOrWithoutTimeAreIgnored)
{
    at(0);
    fIndicator.Initialize(1000);
    fIndicator.Start();
    fIndicator.CompleteEvents(100); // slot 0: 100 events in no time
    at(11);
    EXPECT_EQ(fIndicator.SecondsRemaining(), kNone); // moves on to slot 1
    at(15);
    fIndicator.AddCompletedEventsToSampleArray(0); // slot 1: 15 seconds, no events
    EXPECT_EQ(fIndicator.NumberEventsCompleted(), 100u);
    at(22);
    EXPECT_EQ(fIndicator.SecondsRemaining(), kNone); // moves on to slot 2
    at(40);
    fIndicator.CompleteEvents(100); // slot 2: 100 events in 25 seconds
    // Only slot 2 counts: 0.25 s per event for 800 events. With slot 0 it would be 100, with slot 1 320.
    EXPECT_EQ(fIndicator.SecondsRemaining(), 200u);
}

// The estimate follows the recent rate: an early slow stretch keeps counting however often the
// estimate is asked for and across a long pause, and stops counting once enough time has passed
// for the samples to come round.
TEST_F(ProgressIndicator, AnOldRateAgesOutOfTheEstimateOnlyWithTime)
{
    constexpr uint64_t kTotal = 1000000;
    at(0);
    fIndicator.Initialize(kTotal);
    fIndicator.Start();
    at(30);
    fIndicator.CompleteEvents(1); // 30 seconds per event
    const uint32_t slow = fIndicator.SecondsRemaining();
    ASSERT_EQ(slow, 30u * (kTotal - 1));

    // Asked for a hundred times within a second: the slow stretch still counts.
    for (int call = 1; call <= 100; ++call) {
        at(30.0 + call / 100.0);
        ASSERT_EQ(fIndicator.SecondsRemaining(), slow) << call;
    }
    // A pause of a day with nothing done: the next estimate still has the slow stretch.
    at(30.0 + 86400);
    fIndicator.AddCompletedEventsToSampleArray(0); // the pause, with no events, says nothing
    EXPECT_EQ(fIndicator.SecondsRemaining(), slow);

    // Then 100 events a second, asked every 11 seconds: the slow stretch pulls the estimate up
    // until it leaves, then the estimate is the fast rate alone.
    double time = 30.0 + 86400;
    bool fastAlone = false;
    for (int step = 1; step <= 1000 && !fastAlone; ++step) {
        time += 11;
        at(time);
        fIndicator.CompleteEvents(1100);
        const double fast = double(kTotal - fIndicator.NumberEventsCompleted()) / 100.0;
        const uint32_t estimate = fIndicator.SecondsRemaining();
        ASSERT_NE(estimate, kNone) << step;
        ASSERT_GE(double(estimate), fast - 1.0) << step;
        fastAlone = double(estimate) <= fast;
        if (step == 1) {
            EXPECT_FALSE(fastAlone) << "the pause pushed the slow stretch out at once";
        }
    }
    EXPECT_TRUE(fastAlone) << "the slow stretch never left the estimate";
    // It stays out.
    time += 11;
    at(time);
    fIndicator.CompleteEvents(1100);
    EXPECT_NEAR(double(fIndicator.SecondsRemaining()), double(kTotal - fIndicator.NumberEventsCompleted()) / 100.0,
                1.0);
}

TEST_F(ProgressIndicator, RemainingIsZeroBeyondTheTotalAndTheEstimateSaturates)
{
    at(0);
    fIndicator.Initialize(10);
    fIndicator.Start();
    at(4);
    fIndicator.CompleteEvents(4);
    EXPECT_EQ(fIndicator.SecondsRemaining(), 6u);
    fIndicator.CompleteEvents(20); // 24 of 10: nothing is left, the difference must not wrap
    EXPECT_EQ(fIndicator.SecondsRemaining(), 0u);
    fIndicator.AddFixedTime(30);
    EXPECT_EQ(fIndicator.SecondsRemaining(), 30u);
    fIndicator.AddFixedTime(0xFFFFFFFF);
    EXPECT_EQ(fIndicator.SecondsRemaining(), 0xFFFFFFFEu);

    // 1 second per event: the estimate is the events left, plus the fixed time, at most 0xFFFFFFFE
    // (0xFFFFFFFF keeps meaning "no estimate").
    const struct
    {
        uint64_t left;
        uint32_t fixed;
        uint32_t remaining;
    } cases[] = {
        {0xFFFFFFF0, 0, 0xFFFFFFF0}, {0xFFFFFFF0, 0x0E, 0xFFFFFFFE},  {0xFFFFFFF0, 0x0F, 0xFFFFFFFE},
        {0xFFFFFFFF, 0, 0xFFFFFFFE}, {UINT64_MAX - 3, 0, 0xFFFFFFFE},
    };
    for (const auto& c : cases) {
        at(0);
        fIndicator.Initialize(c.left + 3);
        fIndicator.Start();
        fIndicator.AddFixedTime(c.fixed);
        at(3);
        fIndicator.CompleteEvents(3);
        EXPECT_EQ(fIndicator.SecondsRemaining(), c.remaining) << c.left << " " << c.fixed;
    }
}

TEST_F(ProgressIndicator, ConsoleReadOutByteForByte)
{
    at(0);
    fIndicator.Initialize(100);
    fIndicator.SetSilentMode(false);
    fIndicator.Start();

    at(0.5);
    fIndicator.CompleteEvents(5);
    fIndicator.Redraw(false);
    EXPECT_EQ(console(), "Percent Complete:  5%");
    at(0.9);
    fIndicator.Redraw(false); // drawn, no blink, not finished: nothing
    EXPECT_EQ(console(), "");
    at(1.5);
    fIndicator.Redraw(false); // the separator blinks off: only the tail is rewritten
    EXPECT_EQ(console(), repeat('\b', 5) + "   5%");

    fIndicator.Erase();
    EXPECT_EQ(console(), repeat('\b', 21) + repeat(' ', 21) + repeat('\b', 21));
    fIndicator.Erase(); // nothing drawn
    EXPECT_EQ(console(), "");

    at(2);
    fIndicator.Redraw(true); // no estimate yet
    EXPECT_EQ(console(), "Percent Complete   5% (--:--:--)");
    at(4);
    fIndicator.CompleteEvents(3); // slot 0: 8 events in 4 seconds, 92 left
    fIndicator.Redraw(true);
    EXPECT_EQ(console(), repeat('\b', 16) + ":  8% (00:00:46)");

    fIndicator.Erase();
    EXPECT_EQ(console(), repeat('\b', 32) + repeat(' ', 32) + repeat('\b', 32));
    fIndicator.Stop();
    EXPECT_EQ(console(), "\n");
}

TEST_F(ProgressIndicator, ConsoleRewritesOverWhatIsDrawn)
{
    at(0);
    fIndicator.Initialize(900'000);
    fIndicator.SetSilentMode(false);
    fIndicator.Start();
    at(4);
    fIndicator.CompleteEvents(1); // 4 seconds per event, 899,999 left: 3,599,996 seconds
    fIndicator.Redraw(true);
    EXPECT_EQ(console(), "Percent Complete   0% (999:59:56)");
    at(5.5);
    fIndicator.AddCompletedEventsToSampleArray(0); // 5.5 seconds per event: past 1,000 hours
    fIndicator.Redraw(true);
    // Back over the 17 characters on the line, although the new time text is one shorter.
    EXPECT_EQ(console(), repeat('\b', 17) + ":  0% (--:--:--)");

    // Exactly 1,000 hours also shows no time.
    at(0);
    fIndicator.Initialize(900'001);
    fIndicator.Start();
    at(4);
    fIndicator.CompleteEvents(1);
    fIndicator.Redraw(true);
    EXPECT_EQ(console(), "Percent Complete   0% (--:--:--)");

    // Finished: every call rewrites, and the three-digit percent is backed over whole.
    at(0);
    fIndicator.Initialize(10);
    fIndicator.Start();
    at(0.2);
    fIndicator.CompleteEvents(10);
    fIndicator.Redraw(false);
    EXPECT_EQ(console(), "Percent Complete: 100%");
    at(0.3);
    fIndicator.Redraw(false);
    EXPECT_EQ(console(), repeat('\b', 6) + ": 100%");
    fIndicator.Erase();
    EXPECT_EQ(console(), repeat('\b', 22) + repeat(' ', 22) + repeat('\b', 22));
}

TEST_F(ProgressIndicator, StopEndsTheLineAndTheNextPhaseDrawsAfresh)
{
    at(0);
    fIndicator.Initialize(100);
    fIndicator.SetSilentMode(false);
    fIndicator.Start();
    at(0.5);
    fIndicator.CompleteEvents(40);
    fIndicator.Redraw(false);
    fIndicator.Stop();
    EXPECT_EQ(console(), "Percent Complete: 40%\n");

    // A later phase on the new line: the whole read-out, not backspaces and a bare tail.
    fIndicator.Start();
    at(2);
    fIndicator.CompleteEvents(10);
    fIndicator.Redraw(false);
    EXPECT_EQ(console(), "Percent Complete  50%");
    // Nothing of the first line is erased either.
    fIndicator.Stop();
    fIndicator.Erase();
    EXPECT_EQ(console(), "\n");
}

TEST_F(ProgressIndicator, SilentWritesNothing)
{
    at(0);
    fIndicator.Initialize(10); // silent since construction
    fIndicator.Start();
    at(4);
    fIndicator.CompleteEvents(10);
    fIndicator.Redraw(true);
    fIndicator.Redraw(false);
    fIndicator.Erase();
    fIndicator.Stop();
    EXPECT_EQ(console(), "");
}

TEST(ProgressIndicatorDefaults, RunsOnTheMonotonicClock)
{
    TProgressIndicator indicator;
    indicator.Initialize(10);
    indicator.Start();
    indicator.CompleteEvents(5);
    EXPECT_EQ(indicator.PercentComplete(), 50);
    EXPECT_EQ(indicator.SecondsRemaining(), TProgressIndicator::kNoEstimate);
}

} // namespace
