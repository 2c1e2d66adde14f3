// The system-information record against the system's own tools.

#include "foundation/QvString.h"
#include "foundation/QvSystemInfo.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

using mavrel::test::RunShell;

namespace {

// Only the processor count is set; every other fact keeps its default.
QvSystemFacts FactsWithProcessors(long processors)
{
    QvSystemFacts facts;
    facts.fProcessorsOnline = processors;
    return facts;
}

TEST(QvSystemInfo, ProcessorCountSaturatesInsteadOfWrapping)
{
    const struct
    {
        long online;
        unsigned expected;
    } cases[] = {{1, 1}, {8, 8}, {255, 255}, {256, 255}, {257, 255}, {1024, 255}, {0, 0}, {-1, 0}};
    for (const auto& testCase : cases)
        EXPECT_EQ(QvSystemInfoMakeRecord(FactsWithProcessors(testCase.online)).fProcessorCount, testCase.expected)
            << testCase.online << " processors";
}

TEST(QvSystemInfo, VersionNumbersComeFromTheVersionID)
{
    const struct
    {
        const char* versionID;
        unsigned major;
        unsigned minor;
    } cases[] = {{"12", 12, 0},     {"22.04", 22, 4}, {"3.18.4", 3, 18}, {"", 0, 0},
                 {"rolling", 0, 0}, {"40.x", 40, 0},  {"300.1", 255, 1}, {"7.99999999999999999999", 7, 255}};
    for (const auto& testCase : cases) {
        QvSystemFacts facts;
        facts.fVersionID = testCase.versionID;
        const QvSystemInfoRec record = QvSystemInfoMakeRecord(facts);
        EXPECT_EQ(record.fMajorVersion, testCase.major) << testCase.versionID;
        EXPECT_EQ(record.fMinorVersion, testCase.minor) << testCase.versionID;
    }
}

TEST(QvSystemInfo, VersionTextNamesSystemAndKernelAndAlwaysFits)
{
    QvSystemFacts facts;
    facts.fPrettyName = "Debian GNU/Linux 12 (bookworm)";
    facts.fKernelRelease = "6.1.0-18-amd64";
    // Memory above 2^32 bytes must pass through unchanged, with no truncation to 32 bits.
    facts.fPhysicalMemory = 25274634240ull;
    QvSystemInfoRec record = QvSystemInfoMakeRecord(facts);
    EXPECT_STREQ(record.fVersionString, "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(record.fPhysicalMemory, 25274634240ull);

    // A name longer than the field is cut before a character, never inside one, and terminated.
    facts.fPrettyName = std::string(1021, 'x') + "\xE2\x82\xAC";
    record = QvSystemInfoMakeRecord(facts);
    const std::string text(record.fVersionString);
    EXPECT_EQ(text, std::string(1021, 'x'));
    EXPECT_TRUE(QvStringIsValidUTF8(text));
}

TEST(QvSystemInfo, RunningSystemMatchesTheSystemTools)
{
    const QvSystemInfoRec record = QvSystemInfoMakeRecord(QvSystemInfoReadFacts());

    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    ASSERT_EQ(sched_getaffinity(0, sizeof affinity, &affinity), 0);
    // The record comes from the online count, while nproc counts only the processors this process
    // may use, so the two can only be compared when they agree.
    if (CPU_COUNT(&affinity) != sysconf(_SC_NPROCESSORS_ONLN))
        GTEST_SKIP() << "this process may use only some processors, so nproc counts fewer than are online";
    // nproc honours OMP_NUM_THREADS and OMP_THREAD_LIMIT, so both are removed to get the plain
    // count.
    const auto processors = RunShell("env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc");
    ASSERT_TRUE(processors);
    // The expected value is saturated at 255, as the record does.
    EXPECT_EQ(record.fProcessorCount, std::min(std::stoul(*processors), 255ul));

    const auto kernel = RunShell("uname -r");
    ASSERT_TRUE(kernel);
    EXPECT_NE(std::string(record.fVersionString).find(" (kernel " + *kernel + ")"), std::string::npos)
        << record.fVersionString;

    // free -b reports in bytes, and awk takes the total column of the Mem row.
    const auto memory = RunShell("free -b | awk '/^Mem:/ { print $2 }'");
    if (!memory || memory->empty())
        GTEST_SKIP() << "free (procps) is not installed";
    EXPECT_EQ(record.fPhysicalMemory, std::stoull(*memory));
}

} // namespace
