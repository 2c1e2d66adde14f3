// Several jobs' threads open and close ARRI MXF clips at once: the library's opens and closes are
// serialised and a clip beyond the three the library holds waits for a free slot, so a clip never
// passes for a plain file because other jobs held the slots.

#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/ArriMxfClipReader.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using mavrel::test::ScopedTempDir;

namespace {

class ArriMxfConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        arritest::MxfClipRequest request;
        for (int i = 0; i < 4; ++i) {
            request.picture = i % 2 == 0 ? mxfwtest::Picture::ArriRaw : mxfwtest::Picture::ProRes;
            fClips.push_back(fDir / ("C" + std::to_string(i) + ".mxf"));
            ASSERT_EQ(arritest::WriteMxfClip(fClips.back(), request).status, 0);
        }
        ASSERT_EQ(QvArriMxfStart(), 0);
    }
    void TearDown() override { QvArriMxfStop(); }

    ScopedTempDir fDir;
    std::vector<std::string> fClips;
};

TEST_F(ArriMxfConcurrency, EightThreadsOpenAndCloseAtRandom)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            for (int round = 0; round < 30; ++round) {
                const std::string& path = fClips[random() % fClips.size()];
                if (random() % 2 == 0) {
                    if (!QvArriMxfIsType(path, nullptr))
                        ++wrong;
                    continue;
                }
                QvArriMxfClipReader reader(path);
                std::string timecode;
                if (reader.load() != 0 || reader.timecode(&timecode) != 0 || timecode != "01:00:00:00")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ArriMxfConcurrency, FourthOpenWaitsForAFreeSlot)
{
    std::vector<std::unique_ptr<QvArriMxfClipReader>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QvArriMxfClipReader>(fClips[i]));
        ASSERT_EQ(held.back()->load(), 0);
    }
    std::atomic<bool> done{false};
    bool recognised = false;
    std::thread fourth([&] {
        recognised = QvArriMxfIsType(fClips[3], nullptr);
        done = true;
    });
    // Only a wrong implementation finishes here: the library holds no fourth clip.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    held.front()->unload();
    fourth.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(recognised);
}

} // namespace
