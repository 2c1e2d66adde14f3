// Rounds of copy and verification with four workers, three destinations and random latency on
// every read, write and sync, for the sanitizers to watch. The duration comes from
// MAVREL_ENGINE_STRESS_SECONDS (default 20); at least five rounds run, at most ten, so the data
// written stays bounded.

#include "jobcenter/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace mavrel::test {
namespace {

TEST(EngineStressConcurrency, RoundsOfCopyAndVerifyStayExact)
{
    const char* configured = std::getenv("MAVREL_ENGINE_STRESS_SECONDS");
    // A value atoi cannot read gives zero seconds, so then only the five required rounds run.
    const auto duration = std::chrono::seconds(configured != nullptr ? std::atoi(configured) : 20);
    // The seed goes into every failure message, so a failing round's random choices can be traced
    // to it.
    const uint64_t seed = std::random_device()();
    std::printf("stress seed %llu, %lld s\n", static_cast<unsigned long long>(seed),
                static_cast<long long>(duration.count()));
    std::mt19937_64 random(seed);
    // The sizes are chosen at edges: an empty file, one byte, one byte past 4096, and one byte
    // either side of kQvChunkSize.
    const std::vector<uint64_t> sizes = {0, 1, 4097, kQvChunkSize - 1, kQvChunkSize + 1, 65536};
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    // The first five rounds always run; after that, a round starts only while the duration lasts,
    // and never more than ten in total.
    while (rounds < 10 && (rounds < 5 || std::chrono::steady_clock::now() - start < duration)) {
        ++rounds;
        EngineRig rig;
        rig.templateRecord.checksumType = static_cast<QvChecksum>(random() % 5);
        rig.io().setJitter(random(), std::chrono::microseconds(2000));
        FixtureGenerator generator(random());
        uint64_t total = 0;
        std::vector<std::string> files;
        // Odd indices land in the subfolder A, so 1.bin, 3.bin and 5.bin sit one level deeper than
        // the others.
        for (size_t index = 0; index < sizes.size(); ++index) {
            files.push_back(
                rig.path("src/CARD/" + std::string(index % 2 ? "A/" : "") + std::to_string(index) + ".bin"));
            generator.writeFile(files.back(), sizes[index]);
            total += sizes[index];
        }
        ASSERT_EQ(mkdir(rig.path("src/CARD/Empty").c_str(), 0755), 0);
        const std::vector<std::string> roots = {rig.path("d1"), rig.path("d2"), rig.path("d3")};
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), roots), 0);
        ASSERT_EQ(rig.copy(), 0) << "round " << rounds << ", seed " << seed;
        ASSERT_EQ(rig.verify(), 0) << "round " << rounds << ", seed " << seed;
        for (const std::string& file : files) {
            JobTask* task = rig.task(file);
            ASSERT_NE(task, nullptr);
            const std::string digest = task->source()->checksumText();
            EXPECT_FALSE(digest.empty());
            for (const std::string& copyDigest : task->destinationChecksums(nullptr)) {
                EXPECT_EQ(copyDigest, digest) << file << ", seed " << seed;
            }
            for (const std::string& root : roots) {
                // Removing the rig's "src" prefix maps, for example, src/CARD/A/1.bin onto
                // d1/CARD/A/1.bin under each root.
                EXPECT_TRUE(SameFiles(file, root + file.substr(rig.path("src").size()))) << file << ", seed " << seed;
            }
        }
        // Each source byte is read once but written and verified once per root, so the last two
        // counters expect three times total.
        EXPECT_EQ(rig.context().bytesRead(), total) << "seed " << seed;
        EXPECT_EQ(rig.context().bytesWritten(), roots.size() * total) << "seed " << seed;
        EXPECT_EQ(rig.context().bytesVerified(), roots.size() * total) << "seed " << seed;
        EXPECT_TRUE(rig.io().openDescriptors().empty());
        // The test stops at the first failing round, so the output names one seed.
        if (HasFailure())
            return;
    }
    std::printf("%d rounds\n", rounds);
}

} // namespace
} // namespace mavrel::test
