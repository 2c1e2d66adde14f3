// Sony clip tasks over MXF files written by FFmpeg: the metadata file from the header, and frame
// requests that answer 279 with the once-per-run line.

#include "clips/arri/ArriMxfAccess.h"
#include "clips/sony/JobTaskFileVideoSony.h"
#include "clips/support/ClipTaskRun.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

using namespace mavrel::test;

class SonyClip : public ::testing::Test
{
protected:
    std::string write(const std::string& name, const char* rate, const char* timecode)
    {
        const std::string path = fFolder / name;
        EXPECT_TRUE(RunShell(std::string("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=") + rate +
                             " -frames:v 48 -c:v mpeg2video -timecode '" + timecode + "' '" + path + "'"));
        return path;
    }

    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    ScopedShellServices fShell{fServices};
    ScopedTempDir fFolder;
};

TEST_F(SonyClip, MetadataFromTheHeader)
{
    const struct
    {
        const char* rate;
        const char* timecode;
        const char* rateText;
        const char* duration;
    } cases[] = {
        {"24000/1001", "10:00:00:00", "23.98", "00:00:02"},
        {"25", "01:00:00:00", "25.00", "00:00:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = write("C0001.MXF", c.rate, c.timecode);
        QvError error = -1;
        std::unique_ptr<JobTaskFile> made(
            JobTaskFileVideoSony::createJobTaskFileVideoSony(path.c_str(), nullptr, &error));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(error, 0);
        auto& task = dynamic_cast<JobTaskFileVideo&>(*made);
        const ClipTaskRun run = RunClipTask(task, fFolder / "out");
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(run.metadata.at("kFrameRateKey"), c.rateText) << "never cut to whole frames";
        EXPECT_EQ(run.metadata.at("kTimeCodeKey"), c.timecode);
        EXPECT_EQ(run.metadata.at("kDimensionKey"), "320 x 240");
        EXPECT_EQ(run.metadata.at("kDurationKey"), c.duration);
        EXPECT_EQ(run.metadata.at("kCameraTypeKey"), "") << "FFmpeg's product UID is no Sony product";
        EXPECT_EQ(run.metadata.at("kCodecNameKey"), "N/A");
        std::remove(path.c_str());
    }
}

// An MXF picture descriptor stores coded pictures rounded up to whole macroblocks (1088 lines for
// 1080): the size shown is the display size that the descriptor gives as well, read by our MXF
// library, for a picture stored as two fields too. The sizes are the ones given to ffmpeg.
TEST_F(SonyClip, HdClipsAreDescribedWithTheirDisplaySize)
{
    ASSERT_EQ(QvArriMxfStart(), 0);
    const struct
    {
        const char* codec;
        const char* size;
        const char* dimension;
    } cases[] = {
        {"mpeg2video -pix_fmt yuv422p", "1920x1080", "1920 x 1080"},
        {"mpeg2video -pix_fmt yuv422p -flags +ildct+ilme -top 1", "1920x1080", "1920 x 1080"},
        {"mpeg2video -pix_fmt yuv420p", "1280x720", "1280 x 720"},
        {"mpeg2video", "320x240", "320 x 240"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string path = fFolder / "C0003.MXF";
        ASSERT_TRUE(RunShell(std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=") + c.size +
                             ":rate=24000/1001 -frames:v 2 -c:v " + c.codec + " '" + path + "'"));
        QvError error = -1;
        std::unique_ptr<JobTaskFile> made(
            JobTaskFileVideoSony::createJobTaskFileVideoSony(path.c_str(), nullptr, &error));
        ASSERT_NE(made, nullptr);
        const ClipTaskRun run = RunClipTask(dynamic_cast<JobTaskFileVideo&>(*made), fFolder / "out");
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(run.metadata.at("kDimensionKey"), c.dimension);
    }
    QvArriMxfStop();
}

TEST_F(SonyClip, FramesNeedTheDeveloperAndAreRefusedWith279)
{
    const std::string path = write("C0002.MXF", "25", "00:00:00:00");
    QvError error = -1;
    std::unique_ptr<JobTaskFile> made(JobTaskFileVideoSony::createJobTaskFileVideoSony(path.c_str(), nullptr, &error));
    ASSERT_NE(made, nullptr);
    auto& task = dynamic_cast<JobTaskFileVideo&>(*made);
    const ClipTaskRun run = RunClipTask(task, fFolder / "out", 4);
    EXPECT_EQ(run.code, kQvSonyFailed);
    EXPECT_TRUE(run.thumbnails.empty());
    RunClipTask(task, fFolder / "out", 1);
    size_t lines = 0;
    for (const std::string& text : fServices->loggedTexts())
        lines += text.find("Sony RAW developer") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

// Bytes this process has read so far, from the kernel's count of every read and pread. Each look
// reads exactly kLookBytes of /proc/self/io (its first line, "rchar: <n>", is shorter), which the
// next look counts.
constexpr uint64_t kLookBytes = 32;
uint64_t BytesReadByThisProcess()
{
    char text[kLookBytes + 1] = {};
    const int descriptor = ::open("/proc/self/io", O_RDONLY);
    const ssize_t got = descriptor >= 0 ? ::read(descriptor, text, kLookBytes) : -1;
    if (descriptor >= 0)
        ::close(descriptor);
    unsigned long long value = 0;
    return got == static_cast<ssize_t>(kLookBytes) && std::sscanf(text, "rchar: %llu", &value) == 1 ? value : 0;
}

TEST_F(SonyClip, FilesThatAreNoSonyClipArePassedOn)
{
    // A file that is no MXF costs 16 bytes of reading at most, however large it is.
    FixtureGenerator generator(34);
    WriteFile(fFolder / "random.MXF", generator.bytes(1 << 20));
    const uint64_t before = BytesReadByThisProcess();
    QvError code = -1;
    EXPECT_EQ(JobTaskFileVideoSony::createJobTaskFileVideoSony((fFolder / "random.MXF").c_str(), nullptr, &code),
              nullptr);
    EXPECT_LE(BytesReadByThisProcess() - before - kLookBytes, 16u);
    EXPECT_EQ(code, 0);

    WriteFile(fFolder / "notes.txt", "plain");
    WriteFile(fFolder / "empty.MXF", "");
    ASSERT_EQ(::mkfifo((fFolder / "fifo.MXF").c_str(), 0600), 0);
    for (const char* name : {"notes.txt", "empty.MXF", "fifo.MXF", "missing.MXF"}) {
        QvError error = -1;
        EXPECT_EQ(JobTaskFileVideoSony::createJobTaskFileVideoSony((fFolder / name).c_str(), nullptr, &error), nullptr)
            << name;
        EXPECT_EQ(error, 0) << name;
    }
}

} // namespace
