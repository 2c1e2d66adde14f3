// The decoder shared by the RED tasks: started by the first holder, counted for the others,
// ended once by the last, with the fake plug-in in a folder named by "R3DSDKPATH".

#include "clips/red/RedDecoderSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace mavrel::test;
namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& line)
{
    size_t count = 0;
    // The search restarts one character past each match, so overlapping matches are counted too.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class RedDecoderSupport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The plug-in sits directly in the temporary folder, which tests name through R3DSDKPATH.
        fs::copy_file(std::string(MAVREL_TEST_PLUGINS_DIR) + "/red/libmavrel-r3d.so", fFolder / "libmavrel-r3d.so");
        ASSERT_EQ(initRDSupport(), 0);
    }
    void TearDown() override
    {
        // Every held reference is released before closeRDSupport, even when a test stopped early
        // while still holding the decoder.
        while (RedDecoderHolderCount() > 0)
            RedReleaseDecoder();
        closeRDSupport();
    }
    std::string record() const { return fFolder / "record"; }
    // With no record file, the fake has written nothing, and this returns the empty string.
    std::string recorded() const { return fs::exists(record()) ? ReadFile(record()) : ""; }

    ScopedTempDir fFolder;
    // fRecord is declared after fFolder, so the folder already exists when its path is taken here.
    ScopedEnv fRecord{"FAKE_RED_RECORD", (fFolder / "record").c_str()};
};

TEST_F(RedDecoderSupport, FirstHolderStartsLastHolderEndsOnce)
{
    ScopedEnv path("R3DSDKPATH", fFolder.path().c_str());
    // Setting up a second time without closing first gives kQvRedUnavailable.
    EXPECT_EQ(initRDSupport(), kQvRedUnavailable) << "set up twice";
    ASSERT_EQ(RedHoldDecoder(), 0);
    ASSERT_EQ(RedHoldDecoder(), 0);
    EXPECT_EQ(RedDecoderHolderCount(), 2u);
    // Two holders, but phase 2 appears only once: the second hold just raises the count.
    EXPECT_EQ(Count(recorded(), "phase2"), 1u) << "the second holder only counts";
    fs::remove(record());
    // Releasing one of two holders ends nothing; the last release finalizes exactly once; a
    // release with no holder writes nothing.
    RedReleaseDecoder();
    EXPECT_EQ(recorded(), "");
    RedReleaseDecoder();
    EXPECT_EQ(recorded(), "52334410 finalize\n");
    RedReleaseDecoder();
    EXPECT_EQ(recorded(), "52334410 finalize\n") << "no holder, nothing to end";
}

TEST_F(RedDecoderSupport, ThreeHundredHoldersDoNotWrapTheCount)
{
    ScopedEnv path("R3DSDKPATH", fFolder.path().c_str());
    // 300 holders go past 255, so the count must not wrap at that width.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(RedHoldDecoder(), 0) << i;
    EXPECT_EQ(RedDecoderHolderCount(), 300u);
    EXPECT_EQ(Count(recorded(), "phase2"), 1u) << "started once, never again under open clips";
    fs::remove(record());
    for (int i = 0; i < 299; ++i)
        RedReleaseDecoder();
    EXPECT_EQ(recorded(), "");
    RedReleaseDecoder();
    EXPECT_EQ(recorded(), "52334410 finalize\n");
}

TEST_F(RedDecoderSupport, NoPluginMeansNoHolderAndTheNextTryStartsAgain)
{
    ScopedEnv path("R3DSDKPATH", nullptr);
    // A failed hold leaves no holder behind, so the next hold with the plug-in named starts the
    // decoder.
    EXPECT_EQ(RedHoldDecoder(), kQvRedUnavailable);
    EXPECT_EQ(RedDecoderHolderCount(), 0u);
    ScopedEnv named("R3DSDKPATH", fFolder.path().c_str());
    EXPECT_EQ(RedHoldDecoder(), 0);
    EXPECT_EQ(RedDecoderHolderCount(), 1u);
}

TEST_F(RedDecoderSupport, NothingIsHeldWhileTheSupportIsNotSetUp)
{
    ScopedEnv path("R3DSDKPATH", fFolder.path().c_str());
    // After closing, a hold is refused before the plug-in is ever loaded.
    closeRDSupport();
    EXPECT_EQ(RedHoldDecoder(), kQvRedUnavailable);
    EXPECT_EQ(recorded(), "") << "the decoder is never started";
}

} // namespace
