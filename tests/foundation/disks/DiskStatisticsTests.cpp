// A disk's I/O counters: strict reading, differences, and waiting for quiet on an injected clock.

#include "foundation/disks/DiskStatistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

TEST(DiskStatistics, StatTextIsReadStrictly)
{
    QvDiskStatisticsRec record;
    // Fields: reads, merged, sectors, ms, writes, merged, sectors, ms, in flight, ...
    ASSERT_TRUE(QvParseDiskStatText(
        "     120        3     16384      250       7        0       64       12        0       90      262\n",
        &record));
    EXPECT_EQ(record.fReadOperations, 120u);
    EXPECT_EQ(record.fBytesRead, 16384u * 512);
    EXPECT_EQ(record.fTotalReadTime, 250'000'000u);
    EXPECT_EQ(record.fWriteOperations, 7u);
    EXPECT_EQ(record.fBytesWritten, 64u * 512);
    EXPECT_EQ(record.fTotalWriteTime, 12'000'000u);
    // Counters that the stat line does not carry stay zero.
    EXPECT_EQ(record.fReadErrors + record.fReadRetries + record.fReadLatencyTime, 0u);

    // The last two inputs overflow: 2^64 itself, and 2^55 sectors, which times 512 (2^9) is again
    // 2^64.
    for (const char* malformed : {"", "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 x", "1 2 3 4 5 6 7 -8", "1 2 3.5 4 5 6 7 8",
                                  "18446744073709551616 0 0 0 0 0 0 0", // beyond 64 bits
                                  "0 0 36028797018963968 0 0 0 0 0"}) { // sectors x 512 beyond 64 bits
        // Set to 99 first so the check proves that a failed parse clears the record.
        record.fReadOperations = 99;
        EXPECT_FALSE(QvParseDiskStatText(malformed, &record)) << malformed;
        EXPECT_EQ(record.fReadOperations, 0u) << malformed;
    }
}

TEST(DiskStatistics, DictionaryRoundTripAndDifference)
{
    QvDiskStatisticsRec record;
    record.fReadOperations = 1;
    record.fBytesRead = 2;
    record.fTotalReadTime = 3;
    record.fWriteOperations = 4;
    // The largest value checks that the dictionary carries full 64-bit values.
    record.fBytesWritten = UINT64_MAX;
    record.fWriteRetries = 6;
    const QvPlistValue dictionary = CreateDictionaryFromDiskStatisticsRec(record);
    ASSERT_TRUE(dictionary.isDictionary());
    // The dictionary has all 12 keys, including those of fields left at zero.
    EXPECT_EQ(dictionary.dictionary()->size(), 12u);
    EXPECT_EQ(dictionary.dictionary()->get("Bytes (Write)").uint64(), UINT64_MAX);

    QvDiskStatisticsRec back;
    ConvertDictionaryToDiskStatisticsRec(dictionary, &back);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);

    QvDiskStatisticsRec same = record;
    SubtractDiskStatistics(&same, &record);
    const QvDiskStatisticsRec zero;
    EXPECT_EQ(std::memcmp(&same, &zero, sizeof zero), 0);

    QvDiskStatisticsRec earlier;
    // 1 - 2 in unsigned arithmetic wraps to UINT64_MAX.
    earlier.fReadOperations = 2; // a counter that went back wraps instead of failing
    QvDiskStatisticsRec later = record;
    SubtractDiskStatistics(&later, &earlier);
    EXPECT_EQ(later.fReadOperations, UINT64_MAX);

    // Missing keys and values of another kind count as 0.
    QvPlistValue partial = QvPlistValue::MakeDictionary();
    // A negative signed integer and the string "7" both count as 0; only the unsigned 9 is taken.
    partial.dictionary()->set("Operations (Read)", QvPlistValue::MakeInteger(-5));
    partial.dictionary()->set("Operations (Write)", QvPlistValue::MakeString("7"));
    partial.dictionary()->set("Bytes (Read)", QvPlistValue::MakeUnsignedInteger(9));
    ConvertDictionaryToDiskStatisticsRec(partial, &back);
    EXPECT_EQ(back.fReadOperations, 0u);
    EXPECT_EQ(back.fWriteOperations, 0u);
    EXPECT_EQ(back.fBytesRead, 9u);

    EXPECT_FALSE(GetStatisticsForDiskWithBSD_Name("no-such-device", &back));
    EXPECT_FALSE(CreateStatisticsForDiskWithBSD_Name(nullptr));
}

// A disk whose operation counts follow a script, on a clock that only the sleeps move.
struct ScriptedDisk
{
    // The front value is removed only while more than one is left, so the last value repeats for
    // every later sample.
    std::deque<uint64_t> fOperations;
    // The clock starts at 1000 rather than 0, so the code under test must work with elapsed time,
    // not absolute readings.
    double fNow = 1000;
    double fSlept = 0;
    bool fFailAfterScript = false;

    QvQuiescenceHooks hooks()
    {
        QvQuiescenceHooks made;
        made.fSample = [this](QvDiskStatisticsRec& record) {
            // Because the last value is never removed, the deque is empty only if it started
            // empty, so this fails the very first sample.
            if (fOperations.empty() && fFailAfterScript)
                return false;
            record = QvDiskStatisticsRec{};
            record.fReadOperations = fOperations.empty() ? 0 : fOperations.front();
            if (fOperations.size() > 1)
                fOperations.pop_front();
            return true;
        };
        made.fNowMilliseconds = [this] { return fNow; };
        // Sleeping only moves the fake clock forward and adds to the total, so the test runs
        // without real waiting.
        made.fSleepMilliseconds = [this](uint32_t milliseconds) {
            fNow += milliseconds;
            fSlept += milliseconds;
        };
        return made;
    }
};

TEST(DiskStatistics, QuiescenceOverAnInjectedClock)
{
    struct Case
    {
        const char* fWhat;
        uint32_t fLimit;
        std::deque<uint64_t> fOperations;
        bool fQuiet;
        double fSlept;
    } const cases[] = {
        {"idle disk: two quiet intervals", 1000, {5}, true, 200},
        {"0 ms still waits at least 200 ms", 0, {1, 2, 3, 4, 5, 6, 7, 8}, false, 300},
        {"busy past the limit", 500, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 600},
        {"limit rounded up to 100 ms", 201, {1, 2, 3, 4, 5, 6, 7, 8}, false, 400},
        {"quiet after activity", 1000, {1, 2, 3, 3, 3}, true, 400},
        {"one quiet interval is not enough", 300, {1, 1, 2, 2, 3, 3, 4}, false, 400},
    };
    for (const Case& testCase : cases) {
        ScriptedDisk disk;
        disk.fOperations = testCase.fOperations;
        EXPECT_EQ(QvWaitForQuiescence(testCase.fLimit, disk.hooks()), testCase.fQuiet) << testCase.fWhat;
        EXPECT_EQ(disk.fSlept, testCase.fSlept) << testCase.fWhat;
    }

    ScriptedDisk vanishing;
    vanishing.fFailAfterScript = true;
    // With no first sample nothing is waited for, so no time is slept.
    EXPECT_FALSE(QvWaitForQuiescence(1000, vanishing.hooks())); // no first sample
    EXPECT_EQ(vanishing.fSlept, 0);
    // A real device name that does not exist fails at once.
    EXPECT_FALSE(WaitForDiskQuiescence("no-such-device", 0));
}

} // namespace
