// The naming-conflict wait: a job thread blocked with no time-out, woken exactly once by the page's
// answer or by a release, and never dependent on the page outliving it.

#include "shell/core/ConflictAnswerWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits until the thread under test is blocked in wait(), so the answer really comes second.
bool WaitForWaiter(const QvConflictAnswerWait& wait)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wait.waiters() == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

QvPlistValue Answer(const std::string& proposed)
{
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    packet.dictionary()->set("kNamingResolutionFrameType", QvPlistValue::MakeString(proposed));
    return packet;
}

std::string Proposed(const QvPlistValue& answer)
{
    const QvPlistDictionary* dictionary = answer.dictionary();
    const std::string* text = dictionary != nullptr ? dictionary->get("kNamingResolutionFrameType").string() : nullptr;
    return text != nullptr ? *text : std::string("<none>");
}

struct Outcome
{
    QvPlistValue answer;
    QvError code = -1;
};

std::thread StartWaiter(std::shared_ptr<QvConflictAnswerWait> wait, Outcome& outcome)
{
    return std::thread([wait = std::move(wait), &outcome] { outcome.answer = wait->wait(&outcome.code); });
}

TEST(ConflictAnswerWaitConcurrency, AnswerBeforeOrAfterTheWaitStartsReachesTheWaiter)
{
    for (const bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "answered before waiting" : "answered while waiting");
        auto wait = QvConflictAnswerWait::Create();
        QvPlistValue answer = Answer("/Volumes/A/clip 1.mov");
        if (answerFirst) {
            ASSERT_TRUE(wait->answer(answer));
        }
        Outcome outcome;
        std::thread waiter = StartWaiter(wait, outcome);
        if (!answerFirst) {
            ASSERT_TRUE(WaitForWaiter(*wait));
            ASSERT_TRUE(wait->answer(answer));
        }
        waiter.join();
        EXPECT_EQ(outcome.code, kQvNoError);
        EXPECT_EQ(Proposed(outcome.answer), "/Volumes/A/clip 1.mov");
        // The waiter got a copy: the page editing its form afterwards changes nothing.
        answer.dictionary()->set("kNamingResolutionFrameType", QvPlistValue::MakeString("edited"));
        EXPECT_EQ(Proposed(outcome.answer), "/Volumes/A/clip 1.mov");
    }
}

TEST(ConflictAnswerWaitConcurrency, ReleaseWakesWithItsCodeAndOnlyTheFirstSettlementCounts)
{
    struct Case
    {
        const char* name;
        QvError releaseCode;
        QvError expected;
    };
    const Case cases[] = {
        {"cancelled job", 249, 249},
        {"quitting", 2165, 2165},
        {"a release without a code never reads as an answer", 0, 2165},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto wait = QvConflictAnswerWait::Create();
        Outcome outcome;
        std::thread waiter = StartWaiter(wait, outcome);
        ASSERT_TRUE(WaitForWaiter(*wait));
        EXPECT_TRUE(wait->release(test.releaseCode));
        waiter.join();
        EXPECT_EQ(outcome.code, test.expected);
        EXPECT_TRUE(outcome.answer.isNone());
        // Too late: an answer or another release after the first changes nothing.
        EXPECT_FALSE(wait->answer(Answer("late")));
        EXPECT_FALSE(wait->release(7));
        QvError again = -1;
        EXPECT_TRUE(wait->wait(&again).isNone());
        EXPECT_EQ(again, test.expected);
    }

    // A second answer keeps the first one; an answer that is no value reads as no answer.
    auto answered = QvConflictAnswerWait::Create();
    EXPECT_TRUE(answered->answer(Answer("first")));
    EXPECT_FALSE(answered->answer(Answer("second")));
    QvError code = -1;
    EXPECT_EQ(Proposed(answered->wait(&code)), "first");
    EXPECT_EQ(code, kQvNoError);
    auto empty = QvConflictAnswerWait::Create();
    EXPECT_TRUE(empty->answer(QvPlistValue()));
    EXPECT_TRUE(empty->wait(&code).isNone());
    EXPECT_EQ(code, 2165);
}

TEST(ConflictAnswerWaitConcurrency, AnswerAndReleaseRacingExactlyOneWins)
{
    for (int round = 0; round < 200; ++round) {
        auto wait = QvConflictAnswerWait::Create();
        Outcome outcome;
        std::thread waiter = StartWaiter(wait, outcome);
        std::atomic<bool> go{false};
        std::atomic<int> wins{0};
        std::thread answering([&] {
            while (!go.load())
                std::this_thread::yield();
            wins += wait->answer(Answer("answer")) ? 1 : 0;
        });
        std::thread releasing([&] {
            while (!go.load())
                std::this_thread::yield();
            wins += wait->release(2165) ? 1 : 0;
        });
        go = true;
        answering.join();
        releasing.join();
        waiter.join();
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        // The waiter saw the winner whole: an answer with 0, or no value with the code.
        if (outcome.code == kQvNoError)
            ASSERT_EQ(Proposed(outcome.answer), "answer");
        else
            ASSERT_TRUE(outcome.answer.isNone() && outcome.code == 2165) << "round " << round;
    }
}

TEST(ConflictAnswerWaitConcurrency, ThePagesReferenceMayGoWhileTheThreadWaits)
{
    std::weak_ptr<QvConflictAnswerWait> watch;
    Outcome outcome;
    std::thread waiter;
    std::shared_ptr<QvConflictAnswerWait> releaser;
    {
        // The page owns one reference, the job thread another.
        auto page = QvConflictAnswerWait::Create();
        watch = page;
        releaser = page; // what the quitting program still holds
        waiter = StartWaiter(page, outcome);
        ASSERT_TRUE(WaitForWaiter(*page));
    } // the page is gone
    releaser.reset();
    ASSERT_FALSE(watch.expired()); // the waiting thread keeps it alive
    watch.lock()->release(2165);
    waiter.join();
    EXPECT_EQ(outcome.code, 2165);
    EXPECT_TRUE(watch.expired()); // and lets it go once it returns
}

} // namespace
