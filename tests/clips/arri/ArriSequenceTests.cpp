// Frame files of one folder, clip name, job and extension form one clip, described once: in any
// sweep order, whatever the clip's headers say, and whichever frame file goes first.

#include "ArriSequenceFixture.h"

#include "clips/arri/ArriSdkUse.h"
#include "clips/arri/JobTaskFileVideoArriAri.h"
#include "clips/support/ArriTestDecoder.h"
#include "clips/support/FileOpens.h"

#include <sys/stat.h>

#include <set>

using namespace arritest;

namespace {

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    const auto listed = mavrel::test::RunShell("ls -A '" + folder + "'");
    if (!listed)
        return names;
    size_t start = 0;
    while (start < listed->size()) {
        const size_t end = listed->find('\n', start);
        names.push_back(listed->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

TEST_F(ArriSequenceFixture, ShuffledSweepFormsOneClipDescribedOnce)
{
    const std::vector<std::string> paths = writeSequence(fFolder / "card/CLIP", "A001C003_200101_R1AB", 240);
    sweep(paths, fJobA.get());
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 1u);
    JobTask* clip = fTasks.front()->videoFile();
    auto* manager = dynamic_cast<JobTaskFileVideoArriManager*>(clip);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->frameCount(nullptr), 240u);
    for (uint32_t i : {0u, 1u, 23u, 24u, 239u}) {
        QvError error = -1;
        char* text = manager->timecode(i, &error);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), FrameTimeCode(i)) << i;
        std::free(text);
    }
    QvError error = 0;
    EXPECT_EQ(manager->timecode(240, &error), nullptr);
    EXPECT_EQ(error, 252);
    // Asking for a frame that does not exist leaves the current file: the clip still answers.
    EXPECT_TRUE(manager->canReadMetaData());
    EXPECT_FALSE(manager->fileBasename().empty());

    {
        // The clip is read from its first frame file alone, once.
        mavrel::test::FileOpenCount opens(fFolder / "card/CLIP");
        EXPECT_EQ(generate(Template(2)), 1);
        EXPECT_EQ(opens.opens(), 1u);
    }
    const std::vector<std::string> files = Names(metadataFolder());
    ASSERT_EQ(files.size(), 1u);
    std::map<std::string, std::string> texts = MetadataTexts(metadataFolder() + "/" + files[0]);
    EXPECT_EQ(texts["kSourcePathKey"], paths[0]);
    EXPECT_EQ(texts["kTimeCodeKey"], "01:00:00:00");
    EXPECT_EQ(texts["kFrameRateKey"], "24.00");
    EXPECT_EQ(texts["kDurationKey"], "00:00:10");
    EXPECT_EQ(texts["kDimensionKey"], "16 x 9");
    EXPECT_EQ(texts["kCodecNameKey"], "ARRIRAW");
    EXPECT_EQ(texts["kCameraTypeKey"], "Kite Large");
    // Every frame file's record names the clip's one metadata file.
    for (const TaskPointer& task : fTasks)
        EXPECT_EQ(static_cast<JobTaskFileVideo*>(task->videoFile())->metadataFilename(), files[0]);
}

TEST_F(ArriSequenceFixture, RateOf23976ShowsAsItIs)
{
    sweep(writeSequence(fFolder / "card", "B001", 240, "ari",
                        [](FrameFileFields& fields) { fields.frameRateMilli = fields.sampleRateMilli = 23976; }),
          fJobA.get());
    EXPECT_EQ(generate(Template(2)), 1);
    const std::vector<std::string> files = Names(metadataFolder());
    ASSERT_EQ(files.size(), 1u);
    std::map<std::string, std::string> texts = MetadataTexts(metadataFolder() + "/" + files[0]);
    EXPECT_EQ(texts["kFrameRateKey"], "23.98");
    EXPECT_EQ(texts["kDurationKey"], "00:00:10");
}

TEST_F(ArriSequenceFixture, JobsAndExtensionsKeepClipsApart)
{
    const std::vector<std::string> ari = writeSequence(fFolder / "card", "A001", 5);
    const std::vector<std::string> arx = writeSequence(fFolder / "card", "A001", 5, "arx");
    sweep(ari, fJobA.get());
    sweep(ari, fJobB.get());
    sweep(arx, fJobA.get());
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 3u);
    // "arx" sequences get neither metadata nor thumbnails.
    EXPECT_EQ(generate(Template(1)), 2);
    EXPECT_EQ(Names(metadataFolder()).size(), 2u);
    fTasks.clear();
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 0u);
}

TEST_F(ArriSequenceFixture, UndecodableHeadersFailOncePerClip)
{
    const struct
    {
        const char* name;
        std::function<void(FrameFileFields&)> change;
    } cases[] = {
        {"RGGB", [](FrameFileFields& fields) { fields.layout = "RGGB"; }},
        {"version 2", [](FrameFileFields& fields) { fields.version = 2; }},
    };
    for (const auto& c : cases) {
        fTasks.clear();
        sweep(writeSequence(fFolder / ("card/" + std::string(c.name)), "C001", 24, "ari", c.change), fJobA.get());
        mavrel::test::FileOpenCount opens(fFolder / ("card/" + std::string(c.name)));
        std::vector<QvError> codes;
        EXPECT_EQ(generate(Template(1), &codes), 1) << c.name;
        EXPECT_EQ(codes, std::vector<QvError>{264}) << c.name;
        EXPECT_EQ(opens.opens(), 1u) << c.name;
    }
    EXPECT_TRUE(Names(metadataFolder()).empty());
}

// The first frame file gone or cut short between the sweep and the generation: the clip fails
// once with the read's code, and no metadata file is written.
TEST_F(ArriSequenceFixture, FirstFrameGoneOrCutBeforeTheGeneration)
{
    const struct
    {
        const char* name;
        const char* change;
        QvError code;
    } cases[] = {
        {"gone", "rm -f", 137},
        {"cut", "truncate -s 100", 79},
    };
    for (const auto& c : cases) {
        fTasks.clear();
        const std::vector<std::string> paths = writeSequence(fFolder / ("card/" + std::string(c.name)), "H001", 24);
        sweep(paths, fJobA.get());
        mavrel::test::RunShell(std::string(c.change) + " '" + paths[0] + "'");
        std::vector<QvError> codes;
        EXPECT_EQ(generate(Template(1), &codes), 1) << c.name;
        EXPECT_EQ(codes, std::vector<QvError>{c.code}) << c.name;
    }
    EXPECT_TRUE(Names(metadataFolder()).empty());
}

TEST_F(ArriSequenceFixture, FrameFilesLeaveInEveryOrder)
{
    const std::vector<std::string> paths = writeSequence(fFolder / "card", "D001", 6);
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 2, 3, 4, 5}, // the current file first
        {5, 4, 3, 2, 1, 0},
        {2, 0, 5, 1, 4, 3},
    };
    for (const auto& order : orders) {
        fTasks.clear();
        for (const std::string& path : paths) {
            QvError error = 0;
            fTasks.emplace_back(JobTaskFileVideoArri::formatFactory(path.c_str(), fJobA.get(), &error));
        }
        auto* manager = dynamic_cast<JobTaskFileVideoArriManager*>(fTasks[0]->videoFile());
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->loadVideo(), 0);
        std::set<size_t> remaining(order.begin(), order.end());
        for (size_t step = 0; step + 1 < order.size(); ++step) {
            fTasks[order[step]].reset();
            remaining.erase(order[step]);
            // The remaining files still answer for the clip, the loaded one gone or not.
            EXPECT_EQ(manager->frameCount(nullptr), remaining.size());
            QvError error = -1;
            char* camera = manager->camera(&error);
            ASSERT_NE(camera, nullptr) << "after file " << order[step] << " left";
            EXPECT_EQ(std::string(camera), FrameFileFields().camera);
            EXPECT_EQ(error, 0);
            std::free(camera);
            error = -1;
            char* text = manager->timecode(0, &error);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), FrameTimeCode(static_cast<uint32_t>(*remaining.begin())));
            EXPECT_EQ(error, 0);
            std::free(text);
        }
        fTasks[order.back()].reset();
        EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 0u);
    }
    // Frame files that outlive the support (their job is still referenced) leave it later.
    fTasks.clear();
    sweep(paths, fJobA.get());
    JobTaskFileVideoArri::closeARRISupport();
    fSupportStarted = false;
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 1u);
    fTasks.clear();
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 0u);
}

TEST_F(ArriSequenceFixture, WhatIsNoFrameFileIsNoClip)
{
    mavrel::test::RunShell("mkdir -p '" + (fFolder / "card") + "'");
    ASSERT_EQ(mkfifo((fFolder / "card/E001.0000000.ari").c_str(), 0600), 0);
    WriteFrameFile(fFolder / "card/frame.ARI", SequenceFrame(0));
    WriteFrameFile(fFolder / "card/noextension", SequenceFrame(0));
    for (const char* name : {"E001.0000000.ari", "frame.ARI", "gone.0000000.ari", "noextension"}) {
        QvError error = -1;
        EXPECT_EQ(JobTaskFileVideoArri::formatFactory((fFolder / "card/" + name).c_str(), fJobA.get(), &error), nullptr)
            << name;
        EXPECT_EQ(error, 0) << name;
    }
    // A base name ".ari" has an empty clip name: such files of a folder form one clip.
    WriteFrameFile(fFolder / "card/.ari", SequenceFrame(0));
    sweep({fFolder / "card/.ari"}, fJobA.get());
    EXPECT_EQ(JobTaskFileVideoArriManager::managerCount(), 1u);
}

TEST_F(ArriSequenceFixture, ThumbnailsComeFromFramesSpreadOverTheSequence)
{
    TestDecoder decoder;
    sweep(writeSequence(fFolder / "card", "F001", 240), fJobA.get());
    EXPECT_EQ(generate(Template(1, 2)), 1);
    const std::vector<std::string> thumbnails = Names(thumbnailFolder());
    ASSERT_EQ(thumbnails.size(), 4u);
    std::vector<int> frames;
    for (const std::string& name : thumbnails) {
        const auto raw =
            mavrel::test::RunShell("ffmpeg -nostdin -loglevel error -i '" + thumbnailFolder() + "/" + name +
                                   "' -vf crop=2:2:88:48,scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
        ASSERT_TRUE(raw);
        int red = 0, green = 0, blue = 0;
        ASSERT_EQ(std::sscanf(raw->c_str(), "%d %d %d", &red, &green, &blue), 3) << *raw;
        EXPECT_NEAR(red + green, 255, 8) << name;
        frames.push_back(red);
    }
    std::sort(frames.begin(), frames.end());
    const int expected[4] = {24, 96, 168, 239};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(frames[i], expected[i], 4);
    // Each from its own frame file, each loaded for that frame alone.
    EXPECT_EQ(decoder.fDecodes.load(), 4);
}

TEST_F(ArriSequenceFixture, ImageLibraryStartsOnceAndEndsWithTheLastTask)
{
    TestDecoder decoder;
    const std::vector<std::string> paths = writeSequence(fFolder / "card", "G001", 2);
    EXPECT_EQ(JobTaskFileVideoArri::initARRISupport(), 253);
    sweep({paths[0]}, fJobA.get());
    EXPECT_EQ(decoder.fInitializations.load(), 1);
    sweep({paths[1]}, fJobA.get());
    EXPECT_EQ(decoder.fInitializations.load(), 1);
    EXPECT_EQ(QvArriSdkUseCount(), 2u);
    fTasks.clear();
    EXPECT_EQ(decoder.fUninitializations.load(), 1);
    EXPECT_EQ(QvArriSdkUseCount(), 0u);
    // A library that refuses to start is no error of the task: it is made and holds nothing. Its
    // frames still go to the decoder in place, which decodes what it can without the library (the
    // product's decodes ProRes so, and gives no ARRIRAW image).
    decoder.fInitializes = false;
    sweep({paths[0]}, fJobA.get());
    EXPECT_EQ(QvArriSdkUseCount(), 0u);
    auto* frameFile = dynamic_cast<JobTaskFileVideoArriAri*>(fTasks.back().get());
    ASSERT_NE(frameFile, nullptr);
    ASSERT_EQ(frameFile->loadVideo(), 0);
    QvError error = -1;
    const QImage image = frameFile->createImageDataAtFrameIndex(0, &error);
    EXPECT_EQ(error, 0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0).green(), 255); // frame 0's own colour
    EXPECT_EQ(decoder.fDecodes.load(), 1);
    frameFile->unloadVideo();
    fTasks.clear();
    EXPECT_EQ(decoder.fUninitializations.load(), 1);
}

} // namespace
