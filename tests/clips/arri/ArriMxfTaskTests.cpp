// ARRI MXF clips as tasks of a job: recognised in the ARRI slot (opened by the type test and again
// by the factory), described in their metadata file, and given thumbnails where their essence can
// be decoded without the ARRI image library: ProRes yes, ARRIRAW no, with the job's lines.

#include "ArriSequenceFixture.h"

#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/JobTaskFileVideoArriMxf.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "clips/support/FileOpens.h"
#include "clips/vendor/VendorLibraries.h"
#include "foundation/ShellServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arritest;

namespace {

class ArriMxfTask : public ArriSequenceFixture
{
protected:
    // Clips are written with the library in dynamic mode, before the support starts it for reading.
    void SetUp() override
    {
        MxfClipRequest request;
        request.frames = 48;
        request.rate = {24, 1};
        request.displayX = request.displayY = 0;
        request.displayWidth = 64;
        request.displayHeight = 32;
        mavrel::test::RunShell("mkdir -p '" + (fFolder / "card") + "'");
        ASSERT_EQ(WriteMxfClip(fFolder / "card/A001.mxf", request).status, 0);
        // ProRes frames made by FFmpeg, so that they decode.
        const std::string movie = fFolder / "prores.mov";
        ASSERT_TRUE(mavrel::test::RunShell(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x32:rate=24 -frames:v 48 -c:v prores_ks "
            "-pix_fmt yuv422p10le '" +
            movie + "'"));
        ASSERT_TRUE(mavrel::test::RunShell("ffmpeg -nostdin -loglevel error -i '" + movie +
                                           "' -c:v copy -f rawvideo '" + (fFolder / "prores.raw") + "'"));
        const std::string raw = mavrel::test::ReadFile(fFolder / "prores.raw");
        const std::vector<uint8_t> stream(raw.begin(), raw.end());
        for (size_t at = 0; at + 8 <= stream.size();) {
            const uint32_t size =
                static_cast<uint32_t>(stream[at]) << 24 | stream[at + 1] << 16 | stream[at + 2] << 8 | stream[at + 3];
            if (size < 8 || size > stream.size() - at)
                break;
            fProResFrames.emplace_back(stream.begin() + static_cast<long>(at),
                                       stream.begin() + static_cast<long>(at + size));
            at += size;
        }
        ASSERT_EQ(fProResFrames.size(), 48u);
        request.picture = mxfwtest::Picture::ProRes;
        request.pictureBytes = [this](uint64_t n) { return fProResFrames[n]; };
        ASSERT_EQ(WriteMxfClip(fFolder / "card/B001.mxf", request).status, 0);
        ArriSequenceFixture::SetUp();
    }

    std::vector<std::vector<uint8_t>> fProResFrames;
};

TEST_F(ArriMxfTask, FactoryOpensTheClipTwice)
{
    mavrel::test::FileOpenCount opens(fFolder / "card/A001.mxf");
    QvError error = -1;
    TaskPointer task(JobTaskFileVideoArri::formatFactory((fFolder / "card/A001.mxf").c_str(), fJobA.get(), &error));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(opens.opens(), 2u);
    EXPECT_NE(dynamic_cast<JobTaskFileVideoArriMxf*>(task.get()), nullptr);
}

// An ".mxf" that cannot be opened (gone, or a FIFO put in its place after the sweep) is no ARRI
// clip: the slot answers null with 0, so the later formats and then the plain copy decide, and the
// job's log names the file once.
TEST_F(ArriMxfTask, UnopenableMxfIsNoClipAndTheSlotGoesOn)
{
    const std::string fifo = fFolder / "card/fifo.mxf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fFolder / "card/gone.mxf", fifo}) {
        QvError error = -1;
        EXPECT_EQ(JobTaskFileVideoArri::formatFactory(path.c_str(), fJobA.get(), &error), nullptr) << path;
        EXPECT_EQ(error, 0) << path;
        const std::vector<std::string> lines = fServices->loggedTexts();
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find("'" + path + "'") != std::string::npos; }),
            1)
            << path;
    }
}

// With standard input closed, as under CI, a clip file opens on descriptor 0: it is a loaded clip
// like any other (no generation starts on it), and unloading closes it.
TEST_F(ArriMxfTask, ClipOnDescriptorZeroIsReadAndClosed)
{
    sweep({fFolder / "card/A001.mxf"}, fJobA.get());
    auto* clip = dynamic_cast<JobTaskFileVideoArriMxf*>(fTasks.front().get());
    ASSERT_NE(clip, nullptr);
    const int input = dup(0);
    ASSERT_GE(input, 0);
    close(0);
    EXPECT_EQ(clip->loadVideo(), 0);
    const bool heldZero = fcntl(0, F_GETFD) != -1;
    EXPECT_FALSE(clip->canReadMetaData()) << "a clip loaded on descriptor 0 is loaded";
    QvError error = -1;
    EXPECT_EQ(clip->frameCount(&error), 48u);
    EXPECT_EQ(error, 0);
    clip->unloadVideo();
    const bool closedZero = fcntl(0, F_GETFD) == -1;
    dup2(input, 0);
    close(input);
    EXPECT_TRUE(heldZero) << "the clip was opened on descriptor 0";
    EXPECT_TRUE(closedZero) << "and unloading closed it";
    EXPECT_TRUE(clip->canReadMetaData());
}

TEST_F(ArriMxfTask, ProductPathWithoutTheImageLibrary)
{
    ASSERT_TRUE(mavrel::test::RunShell("sh '" + mavrel::test::TestsSourceDir() +
                                       "/mxf/fixtures/make_ffmpeg_clips.sh' '" + (fFolder / "card") + "' c"));
    sweep({fFolder / "card/A001.mxf", fFolder / "card/B001.mxf", fFolder / "card/c.mxf"}, fJobA.get());
    std::vector<QvError> codes;
    EXPECT_EQ(generate(Template(1, 2), &codes), 3);
    // ARRIRAW: metadata, no thumbnails (272); ProRes: both; FFmpeg's ProRes MXF: no ARRI
    // subdescriptors, no metadata (270).
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<QvError>{0, 270, 272}));
    const auto metadata = mavrel::test::RunShell("ls '" + metadataFolder() + "' | wc -l");
    EXPECT_EQ(metadata.value_or(""), "2");
    const auto thumbnails = mavrel::test::RunShell("ls '" + thumbnailFolder() + "'");
    ASSERT_TRUE(thumbnails);
    EXPECT_EQ(std::count(thumbnails->begin(), thumbnails->end(), '\n'), 3); // four names
    EXPECT_EQ(thumbnails->find("A001"), std::string::npos);

    std::vector<std::string> lines = fServices->loggedTexts();
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("Could not generate thumbnail for " + (fFolder / "card/A001.mxf")), 1);
    EXPECT_EQ(count("ARRI image library"), 1);
    // Asking again writes no second line about the library.
    EXPECT_FALSE(QvLogAbsentVendorLibrary("ARRI image library", "ARRIRAW clips", true));
}

TEST_F(ArriMxfTask, ProResThumbnailsAreTheClipsOwnFrames)
{
    sweep({fFolder / "card/B001.mxf"}, fJobA.get());
    auto* clip = dynamic_cast<JobTaskFileVideoArriMxf*>(fTasks.front().get());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->loadVideo(), 0);
    for (uint64_t n : {0, 47}) {
        QvError error = -1;
        const QImage image = clip->createImageDataAtFrameIndex(n, &error);
        ASSERT_EQ(error, 0) << n;
        const auto reference = mavrel::test::RunShell(
            "ffmpeg -nostdin -loglevel error -i '" + (fFolder / "prores.mov") + "' -vf 'select=eq(n\\," +
            std::to_string(n) + "),crop=2:2:30:14' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
        ASSERT_TRUE(reference);
        int red = 0, green = 0, blue = 0;
        ASSERT_EQ(std::sscanf(reference->c_str(), "%d %d %d", &red, &green, &blue), 3);
        const QColor ours = image.pixelColor(30, 14);
        EXPECT_NEAR(ours.red(), red, 3) << n;
        EXPECT_NEAR(ours.green(), green, 3) << n;
        EXPECT_NEAR(ours.blue(), blue, 3) << n;
    }
    clip->unloadVideo();
}

TEST_F(ArriMxfTask, NoTemporaryFolderToWriteInGives144)
{
    sweep({fFolder / "card/B001.mxf"}, fJobA.get());
    auto* clip = dynamic_cast<JobTaskFileVideoArriMxf*>(fTasks.front().get());
    ASSERT_NE(clip, nullptr);
    const std::string tmp = std::string(ApplicationDataFolder(nullptr)) + "/tmp";
    mavrel::test::RunShell("rm -rf '" + tmp + "'; mkdir -p '" + std::string(ApplicationDataFolder(nullptr)) +
                           "'; echo in the way > '" + tmp + "'");
    ASSERT_EQ(clip->loadVideo(), 0);
    QvError error = 0;
    EXPECT_TRUE(clip->createImageDataAtFrameIndex(0, &error).isNull());
    EXPECT_EQ(error, 144);
    clip->unloadVideo();
    EXPECT_EQ(mavrel::test::RunShell("cat '" + tmp + "'").value_or(""), "in the way");
}

// The metadata file of each writer clip, read back with plistutil, holds what the writer was given;
// mediainfo and ffprobe read the same clips as second references.
class ArriMxfMetadata : public ArriSequenceFixture
{
protected:
    void SetUp() override
    {
        mavrel::test::RunShell("mkdir -p '" + (fFolder / "card") + "'");
        MxfClipRequest arriraw;
        arriraw.frames = 240;
        ASSERT_EQ(WriteMxfClip(fFolder / "card/A240.mxf", arriraw).status, 0);
        MxfClipRequest prores = arriraw;
        prores.picture = mxfwtest::Picture::ProRes;
        prores.rate = {30000, 1001};
        prores.startTimecode = 107892;
        prores.dropFrame = true;
        prores.camera = "Lark 35";
        ASSERT_EQ(WriteMxfClip(fFolder / "card/P240.mxf", prores).status, 0);
        ArriSequenceFixture::SetUp();
    }
};

TEST_F(ArriMxfMetadata, MetadataFileHoldsWhatTheWriterWasGiven)
{
    sweep({fFolder / "card/A240.mxf", fFolder / "card/P240.mxf"}, fJobA.get());
    std::vector<QvError> codes;
    EXPECT_EQ(generate(Template(2), &codes), 2);
    EXPECT_EQ(codes, (std::vector<QvError>{0, 0}));
    const struct
    {
        const char* name;
        const char* rate;
        const char* duration;
        const char* codec;
        const char* camera;
        const char* mediainfo; // frame rate, width, height
        const char* ffprobe;
    } cases[] = {
        // The display rectangle the writer was given (60 x 30 of the stored 64 x 32) is what mediainfo
        // reports; ffprobe reports the stored rectangle of the ProRes clip, and no size for ARRIRAW.
        {"A240.mxf", "23.98", "00:00:10", "ARRIRAW", "Wren Mini", "23.976 60 30",
         "width=0\nheight=0\nr_frame_rate=24000/1001\nduration_ts=240\nTAG:timecode=01:00:00:00"},
        {"P240.mxf", "29.97", "00:00:08", "Unknown", "Lark 35", "29.970 60 30",
         "width=64\nheight=32\nr_frame_rate=30000/1001\nduration_ts=240\nTAG:timecode=01:00:00;00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = fFolder / ("card/" + std::string(c.name));
        std::string metadata;
        for (const TaskPointer& task : fTasks)
            if (task->source()->path() == clip)
                metadata = metadataFolder() + "/" + static_cast<JobTaskFileVideo*>(task.get())->metadataFilename();
        const std::map<std::string, std::string> texts = MetadataTexts(metadata);
        const std::map<std::string, std::string> expected = {
            {"kSourcePathKey", clip},    {"kFrameRateKey", c.rate},    {"kDurationKey", c.duration},
            {"kCodecNameKey", c.codec},  {"kCameraTypeKey", c.camera}, {"kTimeCodeKey", "01:00:00:00"},
            {"kDimensionKey", "60 x 30"}};
        for (const auto& [key, value] : expected) {
            const auto found = texts.find(key);
            EXPECT_EQ(found != texts.end() ? found->second : "(none)", value) << key;
        }
        EXPECT_EQ(mavrel::test::RunShell("mediainfo --Inform='Video;%FrameRate% %Width% %Height%' '" + clip + "'")
                      .value_or(""),
                  c.mediainfo);
        EXPECT_EQ(mavrel::test::RunShell("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=width,height,r_frame_rate,duration_ts:format_tags=timecode -of "
                                         "default=nw=1 '" +
                                         clip + "'")
                      .value_or(""),
                  c.ffprobe);
    }
}

} // namespace
