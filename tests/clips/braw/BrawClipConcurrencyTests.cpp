// Blackmagic RAW clip tasks over a scripted API whose call-backs run on a thread of its own (as
// the real API's do): what the task makes of each answer, and that no request ever shows the
// image of the request before. Run under ThreadSanitizer.

#include "clips/braw/JobTaskFileVideoBM.h"
#include "clips/support/ClipTaskRun.h"
#include "clips/vendor/braw/BlackmagicRawApiLoader.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace mavrel::test;

// What the scripted API answers.
struct Script
{
    // Each field is the answer of one fake call; frameCount and camera are the results returned
    // with fixed or scripted values.
    BrawResult frameCount = kBrawOk;
    BrawResult camera = kBrawOk;
    const char* cameraText = "Test Camera 6K";
    BrawResult readResult = kBrawOk;
    bool processRuns = true;
    BrawResult processResult = kBrawOk;
    uint8_t red = 0x20;
    // Counts OpenClip calls, so a test can show a refused load never reached the API.
    int clipsOpened = 0;
};
// Read by the fake objects on their own threads and reset in SetUp. Tests change it only between
// frame requests.
Script gScript;

class Codec;

// A job runs its work on a thread of the codec when submitted.
struct Job final : IBlackmagicRawJob
{
    Job(Codec* owner, std::function<void(Job*)> task) : codec(owner), work(std::move(task)) {}
    // Jobs delete themselves, so the one that reports a result is gone once it is released.
    void Release() override { delete this; }
    BrawResult Submit() override;

    Codec* codec;
    std::function<void(Job*)> work;
};

// An 8 x 4 image. Its byte size follows whatever pixels holds, 128 bytes when filled as RGBA.
struct Image final : IBlackmagicRawProcessedImage
{
    std::vector<uint8_t> pixels;
    void Release() override {}
    BrawResult GetWidth(uint32_t* value) override { return *value = 8, kBrawOk; }
    BrawResult GetHeight(uint32_t* value) override { return *value = 4, kBrawOk; }
    BrawResult GetResourceSizeBytes(uint32_t* value) override { return *value = uint32_t(pixels.size()), kBrawOk; }
    BrawResult GetResource(const void** value) override { return *value = pixels.data(), kBrawOk; }
};

struct Frame final : IBlackmagicRawFrame
{
    explicit Frame(Codec* owner) : codec(owner) {}
    void Release() override {}
    // Only kBrawResourceFormatRGBAU8 is accepted, so a task asking for any other format gets no
    // image.
    BrawResult SetResourceFormat(uint32_t format) override
    {
        return format == kBrawResourceFormatRGBAU8 ? kBrawOk : kBrawFail;
    }
    BrawResult CreateJobDecodeAndProcessFrame(void*, void*, IBlackmagicRawJob** job) override;

    Codec* codec;
};

class Codec final : public IBlackmagicRaw
{
public:
    void Release() override { delete this; }
    BrawResult OpenClip(const char* path, IBlackmagicRawClip** clip) override;
    BrawResult SetCallback(IBlackmagicRawCallback* callback) override
    {
        fCallback = callback;
        return kBrawOk;
    }
    BrawResult FlushJobs() override
    {
        // Jobs submit further jobs from their threads: join until none is left.
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard<std::mutex> lock(fMutex);
                // Swapping under the lock and joining outside it lets running jobs call run()
                // without blocking on fMutex.
                running.swap(fThreads);
            }
            if (running.empty())
                return kBrawOk;
            for (std::thread& thread : running)
                thread.join();
        }
    }
    // The thread starts at once and is kept so that FlushJobs can join it.
    void run(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fThreads.emplace_back(std::move(work));
    }

    // Set through SetCallback. Every job's work calls back through it from a codec thread.
    IBlackmagicRawCallback* fCallback = nullptr;
    Frame fFrame{this};
    Image fImage;

private:
    std::mutex fMutex;
    std::vector<std::thread> fThreads;
};

BrawResult Job::Submit()
{
    // The work lives in the thread: the job may be released while it runs.
    codec->run([self = this, task = std::move(work)] { task(self); });
    return kBrawOk;
}

BrawResult Frame::CreateJobDecodeAndProcessFrame(void*, void*, IBlackmagicRawJob** job)
{
    Codec* owner = codec;
    *job = new Job(owner, [owner](Job* self) {
        // When processRuns is false, the decode job releases itself without a call-back, which is
        // how "never comes" is scripted.
        if (!gScript.processRuns) {
            self->Release();
            return;
        }
        // 8 * 4 pixels of 4 bytes is 128 bytes, with the first byte of each pixel set to the
        // scripted red.
        owner->fImage.pixels.assign(8 * 4 * 4, 0);
        for (size_t i = 0; i < owner->fImage.pixels.size(); i += 4)
            owner->fImage.pixels[i] = gScript.red;
        owner->fCallback->ProcessComplete(self, gScript.processResult, &owner->fImage);
    });
    return kBrawOk;
}

class Clip final : public IBlackmagicRawClip
{
public:
    explicit Clip(Codec* codec) : fCodec(codec) {}
    void Release() override { delete this; }
    BrawResult GetWidth(uint32_t* value) override { return *value = 6144, kBrawOk; }
    BrawResult GetHeight(uint32_t* value) override { return *value = 3456, kBrawOk; }
    BrawResult GetFrameRate(float* value) override { return *value = 25.0f, kBrawOk; }
    // 250 is written even when the scripted result is a failure, so the task must go by the
    // result.
    BrawResult GetFrameCount(uint64_t* value) override { return *value = 250, gScript.frameCount; }
    BrawResult GetTimecodeForFrame(uint64_t, const char** value) override { return *value = "11:22:33:04", kBrawOk; }
    BrawResult GetCameraType(const char** value) override { return *value = gScript.cameraText, gScript.camera; }
    BrawResult CreateJobReadFrame(uint64_t, IBlackmagicRawJob** job) override
    {
        Codec* codec = fCodec;
        *job = new Job(
            codec, [codec](Job* self) { codec->fCallback->ReadComplete(self, gScript.readResult, &codec->fFrame); });
        return kBrawOk;
    }

private:
    Codec* fCodec;
};

BrawResult Codec::OpenClip(const char*, IBlackmagicRawClip** clip)
{
    ++gScript.clipsOpened;
    *clip = new Clip(this);
    return kBrawOk;
}

struct Factory final : IBlackmagicRawFactory
{
    void Release() override { delete this; }
    BrawResult CreateCodec(IBlackmagicRaw** codec) override
    {
        *codec = new Codec;
        return kBrawOk;
    }
};

// Installed by SetUp through BrawSetFactoryMaker in place of the plug-in loader.
IBlackmagicRawFactory* MakeFactory()
{
    return new Factory;
}

class BrawClipConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resets the script, installs the fake factory while keeping the one before, and writes a
        // .braw file whose contents the fake never reads.
        gScript = Script();
        fPrevious = BrawSetFactoryMaker(&MakeFactory);
        WriteFile(fFolder / "A001_08211532_C001.braw", "not read by the fake");
    }
    // Restores the factory maker that was there before the test.
    void TearDown() override { BrawSetFactoryMaker(fPrevious); }

    std::unique_ptr<JobTaskFileVideoBM> task(const std::string& name = "A001_08211532_C001.braw")
    {
        QvError error = 0;
        auto made = std::make_unique<JobTaskFileVideoBM>(fFolder / name, nullptr, &error);
        EXPECT_EQ(error, 0);
        return made;
    }

    // Always asks for frame index 3.
    static QImage Frame(JobTaskFileVideoBM& clip, QvError* error) { return clip.createImageDataAtFrameIndex(3, error); }

    // Records logged texts; fShell installs it for the test's lifetime.
    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    ScopedShellServices fShell{fServices};
    ScopedTempDir fFolder;
    BrawFactoryMaker fPrevious = nullptr;
};

TEST_F(BrawClipConcurrency, MetadataAndThumbnailsFromTheApi)
{
    auto clip = task();
    const ClipTaskRun run = RunClipTask(*clip, fFolder / "out", 4);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.metadata.at("kFrameRateKey"), "25.00");
    // 250 frames at 25 fps give 10 seconds.
    EXPECT_EQ(run.metadata.at("kDurationKey"), "00:00:10");
    EXPECT_EQ(run.metadata.at("kDimensionKey"), "6144 x 3456");
    EXPECT_EQ(run.metadata.at("kCameraTypeKey"), "Test Camera 6K");
    EXPECT_EQ(run.metadata.at("kTimeCodeKey"), "11:22:33:04");
    EXPECT_EQ(run.metadata.at("kCodecNameKey"), "Blackmagic RAW");
    ASSERT_EQ(run.thumbnails.size(), 4u);
    const std::vector<int> colour = JpegCentreColour(run.thumbnails[0]);
    ASSERT_EQ(colour.size(), 3u);
    // Red 0x20 with a margin of 8 allows for JPEG rounding.
    EXPECT_NEAR(colour[0], 0x20, 8);
    EXPECT_NEAR(colour[1], 0, 8);
}

TEST_F(BrawClipConcurrency, AnswersOfTheApi)
{
    auto clip = task();
    ASSERT_EQ(clip->loadVideo(), 0);
    // The second load must fail without opening a second clip, which clipsOpened confirms.
    EXPECT_EQ(clip->loadVideo(), kQvBrawFailed) << "a second load keeps the first clip";
    EXPECT_EQ(gScript.clipsOpened, 1);
    QvError error = -1;
    ASSERT_FALSE(Frame(*clip, &error).isNull());
    EXPECT_EQ(error, 0);

    const struct
    {
        const char* name;
        BrawResult readResult;
        bool processRuns;
        BrawResult processResult;
        QvError code;
    } cases[] = {
        {"read failed", kBrawFail, true, kBrawOk, kQvBrawFailed},
        {"process failed", kBrawOk, true, kBrawFail, kQvBrawFailed},
        {"process call-back never comes", kBrawOk, false, kBrawOk, kQvBrawNoImage},
    };
    // The script changes before each request, and the call-backs read it on the codec's threads.
    for (const auto& c : cases) {
        gScript.readResult = c.readResult;
        gScript.processRuns = c.processRuns;
        gScript.processResult = c.processResult;
        error = -1;
        EXPECT_TRUE(Frame(*clip, &error).isNull()) << c.name << ": never the frame before";
        EXPECT_EQ(error, c.code) << c.name;
    }
    clip->unloadVideo();
}

TEST_F(BrawClipConcurrency, FailedPropertyCalls)
{
    gScript.camera = kBrawFail;
    auto clip = task();
    // A failed camera call and an empty camera text both show as "N/A".
    EXPECT_EQ(RunClipTask(*clip, fFolder / "out").metadata.at("kCameraTypeKey"), "N/A");
    gScript.camera = kBrawOk;
    gScript.cameraText = "";
    EXPECT_EQ(RunClipTask(*clip, fFolder / "out").metadata.at("kCameraTypeKey"), "N/A");
    gScript.frameCount = kBrawFail;
    const ClipTaskRun run = RunClipTask(*clip, fFolder / "out");
    EXPECT_EQ(run.code, kQvBrawFailed) << "no duration of 00:00:00 as if it were read";
    EXPECT_FALSE(run.metadataFileWritten);
}

TEST_F(BrawClipConcurrency, NoApiAndPathsThatAreNoUtf8)
{
    // With the test factory removed, loading fails and the missing library is logged exactly once.
    BrawSetFactoryMaker(nullptr); // the loader: no plug-in anywhere the tests run
    auto clip = task();
    EXPECT_EQ(RunClipTask(*clip, fFolder / "out").code, kQvBrawFailed);
    size_t lines = 0;
    for (const std::string& text : fServices->loggedTexts())
        lines += text.find("Blackmagic RAW (libmavrel-braw.so)") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);

    BrawSetFactoryMaker(&MakeFactory);
    // The name's bytes are not valid UTF-8. loadVideo refuses with -6 before OpenClip is called.
    WriteFile(fFolder / "A\xff\xfe.braw", "bytes");
    auto odd = task("A\xff\xfe.braw");
    EXPECT_EQ(odd->loadVideo(), -6);
    EXPECT_EQ(gScript.clipsOpened, 0);
    // isType matches the extension case-sensitively: "BRAW" is not accepted.
    EXPECT_FALSE(JobTaskFileVideoBM::isType("clip.BRAW"));
    EXPECT_TRUE(JobTaskFileVideoBM::isType("A001.braw"));
}

} // namespace
