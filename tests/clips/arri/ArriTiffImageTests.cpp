// A decoded frame of each of the image library's pixel formats becomes a TIFF that independent
// readers (tiffinfo, FFmpeg's TIFF decoder) read as the layout the format asks for, with the samples
// written; a frame that cannot be written leaves no file.

#include "clips/arri/ArriTiffImage.h"
#include "clips/vendor/arri/ArriPixelFormat.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>

using mavrel::test::ScopedTempDir;
namespace PixelFormat = ArriImageSdk::PixelFormat;

namespace {

// A 5 x 3 frame is small enough to check every sample one by one. With four samples per pixel its
// largest value is SampleValue(4, 2, 3) = 4000 + 194 + 52 = 4246, well inside 16 bits.
constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;

// Runs the command through popen and collects its standard output in 4 KiB reads until fread gives
// 0. Appending by count keeps zero bytes, so FFmpeg's raw output survives intact. Standard error
// is not captured unless the command redirects it. If popen fails, the result is empty, and the
// checks on it then fail instead of crashing.
std::string CommandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// True only when stat succeeds. The failure tests use it to show that a refused write left nothing
// at the path.
bool Exists(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0;
}

// Sample s of pixel (x, y), distinct for every position.
uint16_t SampleValue(uint32_t x, uint32_t y, uint32_t s)
{
    // Channels are 1000 apart, rows 97 and columns 13. Since 13 * 4 = 52 < 97 and 97 * 2 = 194 <
    // 1000, no two positions share a value. Example: SampleValue(4, 2, 1) = 2000 + 194 + 52 =
    // 2246.
    return static_cast<uint16_t>(1000 * (s + 1) + 97 * y + 13 * x);
}

// bytes holds pitch * kHeight bytes, and pitch is one row's length in bytes including any padding.
struct Frame
{
    std::vector<uint8_t> bytes;
    uint32_t pitch;
};

// A frame in memory: `inMemory` samples per pixel of `bytesPerSample` bytes, rows of `pitch`
// bytes (padding filled with 0xEE so stray reads show).
Frame MakeFrame(uint32_t bytesPerSample, uint32_t inMemory, uint32_t padding)
{
    Frame frame;
    // Example: 16-bit RGBA with padding 6 gives 5 * 4 * 2 + 6 = 46 bytes per row.
    frame.pitch = kWidth * inMemory * bytesPerSample + padding;
    // Filling everything first leaves the padding at 0xEE, since the loops below only write sample
    // positions.
    frame.bytes.assign(static_cast<size_t>(frame.pitch) * kHeight, 0xEE);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            for (uint32_t s = 0; s < inMemory; ++s) {
                // Rows are stepped by pitch, not by the packed row length, so padding lies between
                // rows exactly as a decoder would leave it.
                uint8_t* at = frame.bytes.data() + y * frame.pitch + (x * inMemory + s) * bytesPerSample;
                const uint16_t value = SampleValue(x, y, s);
                // Two-byte samples are stored as they are, in host byte order. Four-byte samples
                // become floats in 0..1 by dividing by 65535, so a reader that scales back to 16
                // bits lands within 1 of the value.
                if (bytesPerSample == 2) {
                    std::memcpy(at, &value, 2);
                } else {
                    const float sample = value / 65535.0f;
                    std::memcpy(at, &sample, 4);
                }
            }
        }
    }
    return frame;
}

// Each case gives what tiffinfo must print for one pixel format. Cases with an FFmpeg layout are
// also decoded by FFmpeg and compared sample by sample.
TEST(ArriTiffImage, EveryPixelFormatAsTheIndependentReadersSeeIt)
{
    const struct
    {
        const char* format;
        uint32_t bytesPerSample;
        uint32_t inMemory;
        const char* bits;
        const char* sampleFormat;
        const char* samples;
        const char* photometric;
        // Used only for the FFmpeg comparison, so the float formats and aycbcr are checked through
        // tiffinfo and the read-back alone.
        const char* ffmpegPixelFormat; // null: not checked through FFmpeg
        // For aycbcr the first sample in memory does not reach the file, so the written samples
        // are memory samples 1 to 3.
        uint32_t firstWritten;         // the first sample of memory that is written
    } cases[] = {
        {PixelFormat::rgb_ushort_interleaved, 2, 3, "16", "unsigned integer", "3", "RGB color", "rgb48le", 0},
        {PixelFormat::rgba_ushort_interleaved, 2, 4, "16", "unsigned integer", "3", "RGB color", "rgb48le", 0},
        {PixelFormat::rgb_float_interleaved, 4, 3, "32", "IEEE floating point", "3", "RGB color", nullptr, 0},
        {PixelFormat::rgba_float_interleaved, 4, 4, "32", "IEEE floating point", "3", "RGB color", nullptr, 0},
        {PixelFormat::monochrome_float, 4, 1, "32", "IEEE floating point", "1", "min-is-black", nullptr, 0},
        {PixelFormat::bayer_rggb_ushort, 2, 1, "16", "unsigned integer", "1", "min-is-black", "gray16le", 0},
        {PixelFormat::bayer_bggr_ushort, 2, 1, "16", "unsigned integer", "1", "min-is-black", "gray16le", 0},
        {PixelFormat::bayer_gbrg_ushort, 2, 1, "16", "unsigned integer", "1", "min-is-black", "gray16le", 0},
        {PixelFormat::bayer_grbg_ushort, 2, 1, "16", "unsigned integer", "1", "min-is-black", "gray16le", 0},
        {PixelFormat::monochrome_ushort, 2, 1, "16", "unsigned integer", "1", "min-is-black", "gray16le", 0},
        {PixelFormat::aycbcr_ushort_interleaved, 2, 4, "16", "unsigned integer", "3", "YCbCr", nullptr, 1},
    };
    ScopedTempDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.format);
        // Every other format with rows longer than their pixels.
        const Frame frame = MakeFrame(c.bytesPerSample, c.inMemory, i % 2 == 0 ? 0 : 6);
        const std::string path = dir / (std::string(c.format) + ".tif");
        // The argument order is buffer, size, path, pitch, height, width, format, with height
        // before width. 0 means the file was written.
        ASSERT_EQ(CreateTifImage(frame.bytes.data(), frame.bytes.size(), path, frame.pitch, kHeight, kWidth, c.format),
                  0);
        // Error output is merged in, so libtiff warnings appear in the failure message.
        const std::string info = CommandOutput("tiffinfo '" + path + "' 2>&1");
        EXPECT_NE(info.find("Image Width: 5 Image Length: 3"), std::string::npos) << info;
        // The trailing newline keeps a shorter expected value from matching as the prefix of a
        // longer one.
        EXPECT_NE(info.find(std::string("Bits/Sample: ") + c.bits + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Samples/Pixel: ") + c.samples + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric + "\n"), std::string::npos)
            << info;
        EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Sample Format: ") + c.sampleFormat + "\n"), std::string::npos) << info;
        // Subsampling of 1, 1 means every pixel carries its own Cb and Cr, matching one sample set
        // per pixel in memory.
        if (std::strcmp(c.photometric, "YCbCr") == 0) {
            EXPECT_NE(info.find("YCbCr Subsampling: 1, 1"), std::string::npos) << info;
        }

        // One-sample formats write one sample and all others write three. For example, RGBA has
        // four in memory and three in the file.
        const uint32_t written = c.inMemory == 1 ? 1 : 3;
        if (c.ffmpegPixelFormat != nullptr) {
            // FFmpeg decodes to the named layout; the samples come back as written, the alpha of
            // RGBA dropped.
            const std::string raw = CommandOutput("ffmpeg -nostdin -loglevel error -i '" + path +
                                                  "' -f rawvideo -pix_fmt " + c.ffmpegPixelFormat + " -");
            // rgb48le gives 5 * 3 * 3 * 2 = 90 bytes and gray16le gives 5 * 3 * 1 * 2 = 30.
            ASSERT_EQ(raw.size(), size_t{kWidth} * kHeight * written * 2);
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    for (uint32_t s = 0; s < written; ++s) {
                        uint16_t got = 0;
                        std::memcpy(&got, raw.data() + ((y * kWidth + x) * written + s) * 2, 2);
                        // Adding firstWritten maps the file's sample index back to the memory
                        // sample it came from.
                        EXPECT_EQ(got, SampleValue(x, y, s + c.firstWritten)) << x << "," << y << "," << s;
                    }
                }
            }
        }
        // Our read-back gives the written samples (float scaled to 16 bits).
        QImage image;
        // 0 means the TIFF was read and the image filled.
        ASSERT_EQ(CreateImageFromTifImage(path, &image), 0);
        ASSERT_EQ(image.width(), static_cast<int>(kWidth));
        ASSERT_EQ(image.height(), static_cast<int>(kHeight));
        // The last pixel of the last row sits after two rows of padding, so a reader that ignored
        // pitch would be furthest off here.
        const QRgba64 pixel = image.pixelColor(4, 2).rgba64();
        // The read-back converts YCbCr to RGB, so only a raw pass-through of the Cb sample is
        // ruled out here.
        if (std::strcmp(c.photometric, "YCbCr") == 0) {
            // Y = 2000 + ..., Cb, Cr well away from neutral: just in range and not the raw samples.
            EXPECT_NE(pixel.red(), SampleValue(4, 2, 1));
        } else if (written == 1) {
            // A one-sample format reads back as grey, so red alone carries the sample.
            EXPECT_NEAR(pixel.red(), SampleValue(4, 2, 0), 1);
        } else {
            // Float cases pass through the 0..1 scaling and back, which is why a tolerance of 1 is
            // allowed.
            EXPECT_NEAR(pixel.red(), SampleValue(4, 2, 0), 1);
            EXPECT_NEAR(pixel.green(), SampleValue(4, 2, 1), 1);
            EXPECT_NEAR(pixel.blue(), SampleValue(4, 2, 2), 1);
        }
    }
}

// Each pixel is four 16-bit samples: 65535, then Y, then Cb and Cr at 32768. The pitch is 5 * 8 =
// 40 bytes with no padding and the buffer is 60 samples = 120 bytes. Pixel (2, 1) is pixel 7, so
// its Y is 28000, and the test expects that grey in every channel within 2.
TEST(ArriTiffImage, NeutralYCbCrReadsBackAsGrey)
{
    ScopedTempDir dir;
    std::vector<uint16_t> samples;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
        samples.insert(samples.end(), {65535, static_cast<uint16_t>(i * 4000), 32768, 32768});
    const std::string path = dir / "grey.tif";
    ASSERT_EQ(CreateTifImage(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2, path, kWidth * 8,
                             kHeight, kWidth, PixelFormat::aycbcr_ushort_interleaved),
              0);
    QImage image;
    ASSERT_EQ(CreateImageFromTifImage(path, &image), 0);
    const QRgba64 pixel = image.pixelColor(2, 1).rgba64();
    EXPECT_NEAR(pixel.red(), 7 * 4000, 2);
    EXPECT_NEAR(pixel.green(), 7 * 4000, 2);
    EXPECT_NEAR(pixel.blue(), 7 * 4000, 2);
}

TEST(ArriTiffImage, FramesThatCannotBeWrittenLeaveNoFile)
{
    ScopedTempDir dir;
    // 16-bit RGB without padding: pitch 30 and 90 bytes. The cases below shrink either the size to
    // 89 or the pitch to 28, one packed row being 30.
    const Frame frame = MakeFrame(2, 3, 0);
    const struct
    {
        const char* name;
        std::string path;
        uint64_t size;
        uint32_t pitch;
        const char* format;
        QvError error;
    } cases[] = {
        {"unknown pixel format", dir / "a.tif", frame.bytes.size(), frame.pitch, "yuv_ushort_planar", 272},
        {"buffer one byte short", dir / "b.tif", frame.bytes.size() - 1, frame.pitch,
         PixelFormat::rgb_ushort_interleaved, 272},
        {"pitch below one row", dir / "c.tif", frame.bytes.size(), frame.pitch - 2, PixelFormat::rgb_ushort_interleaved,
         272},
        {"no folder to write in", dir / "missing/tmp/d.tif", frame.bytes.size(), frame.pitch,
         PixelFormat::rgb_ushort_interleaved, 144},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateTifImage(frame.bytes.data(), c.size, c.path, c.pitch, kHeight, kWidth, c.format), c.error)
            << c.name;
        // Every refusal, including an unknown format or a bad size found before writing, must
        // leave the path empty.
        EXPECT_FALSE(Exists(c.path)) << c.name;
    }
    // A file that is no TIFF, or a missing one, gives no image.
    std::ofstream(dir / "text.tif") << "not a tiff";
    QImage image;
    // A file that is not a TIFF and a missing file give the same code.
    EXPECT_EQ(CreateImageFromTifImage(dir / "text.tif", &image), 144);
    EXPECT_EQ(CreateImageFromTifImage(dir / "none.tif", &image), 144);
}

// A folder that fills while the TIFF is written, and one that is read-only: every libtiff call is
// checked, so neither leaves a half-written TIFF to be read back as a frame.
TEST(ArriTiffImageMount, FullOrReadOnlyFolderGives144AndLeavesNoFile)
{
    ScopedTempDir dir;
    // The body reports failure by returning false with message set.
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string full = dir / "full";
        const std::string readOnly = dir / "ro";
        // Two 64 KiB tmpfs folders: one to fill, one to turn read-only.
        if (!mavrel::test::MountTmpfs(full, "64k", message) || !mavrel::test::MountTmpfs(readOnly, "64k", message))
            return false;
        // The remount comes after the mount, so the folder exists but refuses new files.
        if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            message = "remount read-only: " + std::string(std::strerror(errno));
            return false;
        }
        // 512 x 256 pixels of 16-bit RGB: 768 KiB, far beyond the 64 KiB folder.
        constexpr uint32_t width = 512;
        constexpr uint32_t height = 256;
        // 512 * 256 * 6 = 786432 bytes, with a pitch of 512 * 6 = 3072.
        const std::vector<uint8_t> frame(size_t{width} * height * 6, 0x5A);
        for (const std::string& path : {full + "/frame.tif", readOnly + "/frame.tif"}) {
            const QvError error = CreateTifImage(frame.data(), frame.size(), path, width * 6, height, width,
                                                 PixelFormat::rgb_ushort_interleaved);
            // A folder that fills part way and one that refuses the open must both give 144.
            if (error != 144) {
                message = path + " gave " + std::to_string(error);
                return false;
            }
            if (Exists(path)) {
                message = path + " was left behind";
                return false;
            }
        }
        return true;
    });
}

} // namespace
