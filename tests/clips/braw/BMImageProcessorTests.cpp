// The call-back object of Blackmagic RAW frame requests, driven from a thread of its own as the
// API would: each outcome of the read and process call-backs, and that a request whose call-backs
// never come never shows the image of the request before.

#include "clips/braw/BMImageProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Counts its releases through the caller's int, which must outlive the job. Submit answers with
// the scripted result.
struct Job final : IBlackmagicRawJob
{
    BrawResult submitResult = kBrawOk;
    int* released;
    explicit Job(int* releasedCount, BrawResult submit = kBrawOk) : submitResult(submit), released(releasedCount) {}
    void Release() override { ++*released; }
    BrawResult Submit() override { return submitResult; }
};

// Records the format it is asked for and returns the scripted results. A decode job is handed out
// only when creation succeeds.
struct Frame final : IBlackmagicRawFrame
{
    BrawResult formatResult = kBrawOk;
    BrawResult createResult = kBrawOk;
    Job* decode = nullptr;
    uint32_t askedFormat = 0;
    void Release() override {}
    BrawResult SetResourceFormat(uint32_t format) override
    {
        askedFormat = format;
        return formatResult;
    }
    BrawResult CreateJobDecodeAndProcessFrame(void*, void*, IBlackmagicRawJob** job) override
    {
        *job = createResult == kBrawOk ? decode : nullptr;
        return createResult;
    }
};

struct Image final : IBlackmagicRawProcessedImage
{
    uint32_t width = 2, height = 1, size = 8;
    // Each getter writes its value even when it fails, so the processor must act on the result and
    // not on the value.
    BrawResult failAt = 0; // 1 width, 2 height, 3 size, 4 resource
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void Release() override {}
    BrawResult GetWidth(uint32_t* value) override { return *value = width, failAt == 1 ? kBrawFail : kBrawOk; }
    BrawResult GetHeight(uint32_t* value) override { return *value = height, failAt == 2 ? kBrawFail : kBrawOk; }
    BrawResult GetResourceSizeBytes(uint32_t* value) override
    {
        return *value = size, failAt == 3 ? kBrawFail : kBrawOk;
    }
    BrawResult GetResource(const void** value) override { return *value = pixels, failAt == 4 ? kBrawFail : kBrawOk; }
};

// The defaults describe a frame that reads and processes fully into a 2 x 1 image of 8 bytes.
struct Case
{
    const char* name;
    BrawResult readResult = kBrawOk;
    BrawResult formatResult = kBrawOk;
    BrawResult createResult = kBrawOk;
    BrawResult submitResult = kBrawOk;
    bool processRuns = true;
    BrawResult processResult = kBrawOk;
    int imageFailAt = 0;
    uint32_t width = 2, height = 1, size = 8;
    QvError expected = 0;
    // "decode job not submitted" expects 1: the processor releases the job it could not hand over.
    int decodeReleases = 0; // by the processor (a submitted job belongs to the API)
};

TEST(BMImageProcessorConcurrency, EachCallBackOutcomeFromTheApiThread)
{
    // In the huge case 65536 * 65536 = 2^32, which does not fit in 32 bits.
    const Case cases[] = {
        {"a whole frame"},
        {"read failed", kBrawFail, kBrawOk, kBrawOk, kBrawOk, false, kBrawOk, 0, 2, 1, 8, kQvBrawFailed},
        {"format refused", kBrawOk, kBrawFail, kBrawOk, kBrawOk, false, kBrawOk, 0, 2, 1, 8, kQvBrawNoImage},
        {"no decode job", kBrawOk, kBrawOk, kBrawFail, kBrawOk, false, kBrawOk, 0, 2, 1, 8, kQvBrawNoImage},
        {"decode job not submitted", kBrawOk, kBrawOk, kBrawOk, kBrawFail, false, kBrawOk, 0, 2, 1, 8, kQvBrawNoImage,
         1},
        {"process call-back never comes", kBrawOk, kBrawOk, kBrawOk, kBrawOk, false, kBrawOk, 0, 2, 1, 8,
         kQvBrawNoImage},
        {"process failed", kBrawOk, kBrawOk, kBrawOk, kBrawOk, true, kBrawFail, 0, 2, 1, 8, kQvBrawFailed},
        {"width unreadable", kBrawOk, kBrawOk, kBrawOk, kBrawOk, true, kBrawOk, 1, 2, 1, 8, kQvBrawNoImage},
        {"resource unreadable", kBrawOk, kBrawOk, kBrawOk, kBrawOk, true, kBrawOk, 4, 2, 1, 8, kQvBrawNoImage},
        {"width 0", kBrawOk, kBrawOk, kBrawOk, kBrawOk, true, kBrawOk, 0, 0, 1, 8, kQvBrawNoImage},
        {"huge size beyond the memory", kBrawOk, kBrawOk, kBrawOk, kBrawOk, true, kBrawOk, 0, 65536, 65536, 8,
         kQvBrawNoImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMImageProcessor processor;
        // The request before left a good image behind.
        {
            int released = 0;
            Job process(&released);
            Image image;
            processor.ProcessComplete(&process, kBrawOk, &image);
            ASSERT_EQ(processor.status(), 0);
        }
        processor.startRequest();
        int readReleased = 0, decodeReleased = 0;
        Job read(&readReleased);
        Job decode(&decodeReleased, c.submitResult);
        Frame frame;
        frame.formatResult = c.formatResult;
        frame.createResult = c.createResult;
        frame.decode = &decode;
        Image image;
        image.failAt = c.imageFailAt;
        image.width = c.width;
        image.height = c.height;
        image.size = c.size;
        // The call-backs run on another thread and are joined before takeImage, so state written
        // there is read from the test thread.
        std::thread api([&] {
            processor.ReadComplete(&read, c.readResult, &frame);
            if (c.processRuns)
                processor.ProcessComplete(&decode, c.processResult, &image);
        });
        api.join();
        EXPECT_EQ(readReleased, 1) << "the read job is released in every case";
        // Counts the processor's own releases plus one when ProcessComplete runs and releases the
        // decode job.
        EXPECT_EQ(decodeReleased, c.decodeReleases + (c.processRuns ? 1 : 0));
        if (c.readResult == kBrawOk) {
            EXPECT_EQ(frame.askedFormat, 0x72676261u);
        }
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        // Pixels and size are filled only when the code is 0. On any other code the vector stays
        // empty.
        EXPECT_EQ(processor.takeImage(&pixels, &width, &height), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(pixels, std::vector<uint8_t>(image.pixels, image.pixels + 8));
            EXPECT_EQ(width, 2u);
            EXPECT_EQ(height, 1u);
        } else {
            EXPECT_TRUE(pixels.empty());
        }
    }
}

} // namespace
