// RED clip tasks with the fake decoder plug-in in a folder named by "R3DSDKPATH", and without any.

#include "clips/red/JobTaskFileVideoRed.h"
#include "clips/support/ClipTaskRun.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace mavrel::test;
namespace fs = std::filesystem;

class RedClip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The plug-in sits in a "plugin" sub-folder that tests name through R3DSDKPATH, or leave
        // unnamed to run without a decoder.
        fs::create_directories(fFolder / "plugin");
        fs::copy_file(std::string(MAVREL_TEST_PLUGINS_DIR) + "/red/libmavrel-r3d.so",
                      fFolder / "plugin/libmavrel-r3d.so");
        // Only the clip file's name and existence matter to the fake decoder.
        WriteFile(fFolder / "A001_C001.R3D", "not read by the fake");
        ASSERT_EQ(initRDSupport(), 0);
    }
    void TearDown() override { closeRDSupport(); }

    // Making a task must report error 0, even when no decoder can be loaded.
    std::unique_ptr<JobTaskFileVideoRed> task()
    {
        QvError error = 0;
        auto made = std::make_unique<JobTaskFileVideoRed>(fFolder / "A001_C001.R3D", nullptr, &error);
        EXPECT_EQ(error, 0);
        return made;
    }

    // fServices is declared before fShell, so it is already built when fShell is initialized from
    // it.
    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    ScopedShellServices fShell{fServices};
    ScopedTempDir fFolder;
};

TEST_F(RedClip, MetadataComesFromTheDecoder)
{
    ScopedEnv path("R3DSDKPATH", (fFolder / "plugin").c_str());
    const struct
    {
        const char* script;
        const char* rate;
        const char* duration;
        const char* size;
        const char* camera;
        const char* timecode;
    } cases[] = {
        {"frames=240,rate=24", "24.00", "00:00:10", "4096 x 2160", "Finch", "01:00:00:00"},
        {"guide=0.5", "24.00", "00:00:10", "2048 x 1080", "Finch", "01:00:00:00"},
        {"camera=,timecode=null", "24.00", "00:00:10", "4096 x 2160", "N/A", "N/A"},
        {"camera=null,frames=0,rate=0", "0.00", "00:00:00", "4096 x 2160", "N/A", "01:00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // FAKE_RED_CLIP holds comma-separated key=value settings that the fake decoder reads.
        ScopedEnv script("FAKE_RED_CLIP", c.script);
        auto clip = task();
        const ClipTaskRun run = RunClipTask(*clip, fFolder / "out");
        ASSERT_EQ(run.code, 0);
        // Worked row: frames=240 at rate=24 gives 10 seconds, "00:00:10". frames=0 with rate=0
        // gives rate "0.00" and duration "00:00:00" rather than a division failure.
        EXPECT_EQ(run.metadata.at("kFrameRateKey"), c.rate);
        EXPECT_EQ(run.metadata.at("kDurationKey"), c.duration);
        // guide=0.5 halves the reported size, from 4096 x 2160 to 2048 x 1080.
        EXPECT_EQ(run.metadata.at("kDimensionKey"), c.size);
        // An empty camera and a null camera both show as "N/A"; a null timecode shows as "N/A"
        // too.
        EXPECT_EQ(run.metadata.at("kCameraTypeKey"), c.camera);
        EXPECT_EQ(run.metadata.at("kTimeCodeKey"), c.timecode);
        EXPECT_EQ(run.metadata.at("kCodecNameKey"), "R3D");
    }
}

TEST_F(RedClip, ThumbnailsShowTheDecodedPlanes)
{
    ScopedEnv path("R3DSDKPATH", (fFolder / "plugin").c_str());
    ScopedEnv script("FAKE_RED_CLIP", "width=4096,height=2160");
    auto clip = task();
    // Decoded at half size.
    ASSERT_EQ(clip->loadVideo(), 0);
    QvError error = -1;
    // A 4096 x 2160 clip decodes at half size, 2048 x 1080.
    EXPECT_EQ(clip->createImageDataAtFrameIndex(0, &error).size(), QSize(2048, 1080));
    EXPECT_EQ(error, 0);
    clip->unloadVideo();
    // The video is unloaded first, so the task run loads it again itself and makes 4 thumbnails.
    const ClipTaskRun run = RunClipTask(*clip, fFolder / "out", 4);
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.thumbnails.size(), 4u);
    for (const std::string& thumbnail : run.thumbnails) {
        const std::vector<int> colour = JpegCentreColour(thumbnail);
        ASSERT_EQ(colour.size(), 3u) << thumbnail;
        // The high bytes of the fake's planes: red 0x11, green 0x77, blue 0xEE.
        EXPECT_NEAR(colour[0], 0x11, 10);
        EXPECT_NEAR(colour[1], 0x77, 10);
        EXPECT_NEAR(colour[2], 0xEE, 10);
    }
}

TEST_F(RedClip, DecodeFailuresAndOddSizesGive234)
{
    ScopedEnv path("R3DSDKPATH", (fFolder / "plugin").c_str());
    // Every script here still loads, but the first frame then gives a null image and
    // kQvRedDecodeFailed.
    for (const char* script : {"decode=3", "width=0", "width=1", "height=100000000", "status=0,width=1000000000"}) {
        SCOPED_TRACE(script);
        ScopedEnv clipScript("FAKE_RED_CLIP", script);
        auto clip = task();
        ASSERT_EQ(clip->loadVideo(), 0);
        QvError error = 0;
        EXPECT_TRUE(clip->createImageDataAtFrameIndex(0, &error).isNull());
        EXPECT_EQ(error, kQvRedDecodeFailed);
        clip->unloadVideo();
    }
    // status=5 instead makes the load itself fail.
    ScopedEnv unreadable("FAKE_RED_CLIP", "status=5");
    auto clip = task();
    EXPECT_EQ(clip->loadVideo(), kQvRedClipUnreadable);
}

TEST_F(RedClip, WithoutADecoderTheTaskIsMadeAndTheLoadSays237)
{
    // With the variable unset there is no plug-in, yet both tasks are made and neither holds the
    // decoder.
    ScopedEnv path("R3DSDKPATH", nullptr);
    auto first = task();
    auto second = task();
    EXPECT_EQ(RedDecoderHolderCount(), 0u);
    EXPECT_EQ(RunClipTask(*first, fFolder / "out").code, kQvRedUnavailable);
    const ClipTaskRun run = RunClipTask(*second, fFolder / "out");
    EXPECT_EQ(run.code, kQvRedUnavailable);
    EXPECT_FALSE(run.metadataFileWritten);
    size_t lines = 0;
    for (const std::string& text : fServices->loggedTexts())
        lines += text.find("RED decoder") != std::string::npos ? 1 : 0;
    // Two failed runs log a line containing "RED decoder" only once between them.
    EXPECT_EQ(lines, 1u) << "once per run";
}

TEST_F(RedClip, OnlyTheExactExtensionsAreRed)
{
    // Only ".R3D" and ".r3d" at the very end count. Mixed case, or R3D before another extension,
    // is refused.
    for (const auto& [name, red] : std::vector<std::pair<const char*, bool>>{
             {"A001_C001.R3D", true}, {"A001_C001.r3d", true}, {"A001_C001.R3d", false}, {"A001.R3D.mov", false}})
        EXPECT_EQ(JobTaskFileVideoRed::isRDType(name), red) << name;
}

} // namespace
