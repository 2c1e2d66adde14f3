// ProRes frames of an ARRI MXF clip are decoded without the ARRI image library: the image of frame
// N equals FFmpeg's own decode of the same frame, within a small tolerance per sample.

#include "clips/arri/ArriFrameDecoding.h"
#include "clips/arri/ArriMxfAccess.h"
#include "clips/arri/ArriMxfClipReader.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using mavrel::test::ScopedTempDir;

namespace {

// This reads the command's whole standard output. A failed popen gives an empty vector and
// pclose's status is ignored, so callers detect failure by checking the size of what came back.
std::vector<uint8_t> CommandBytes(const std::string& command)
{
    std::vector<uint8_t> output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.insert(output.end(), buffer, buffer + got);
    pclose(pipe);
    return output;
}

// A raw ProRes stream split into its frames: each starts with its size, big-endian.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> frames;
    // A frame needs at least 8 bytes of header, so a shorter tail is dropped. For example, frames
    // of 1000 and 1200 bytes are cut at 0 and 1000, and then the loop ends at 2200.
    for (size_t at = 0; at + 8 <= stream.size();) {
        const uint32_t size = static_cast<uint32_t>(stream[at]) << 24 | static_cast<uint32_t>(stream[at + 1]) << 16 |
                              static_cast<uint32_t>(stream[at + 2]) << 8 | stream[at + 3];
        // A size below 8 would stop `at` from advancing, and a size past the end means a truncated
        // frame, so either one ends the split.
        if (size < 8 || size > stream.size() - at)
            break;
        frames.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + size));
        at += size;
    }
    return frames;
}

// Each with the colour matrix its frames declare (none: BT.601 below 720 lines, as FFmpeg takes it).
TEST(ArriProResFrame, FramesDecodeAsFfmpegDecodesThem)
{
    // The empty setting leaves the colour matrix undeclared; the other two declare BT.709 and
    // BT.2020 non-constant.
    for (const char* colour : {"", "-vf setparams=colorspace=bt709 -colorspace bt709",
                               "-vf setparams=colorspace=bt2020nc -colorspace bt2020nc"}) {
        SCOPED_TRACE(colour);
        ScopedTempDir dir;
        const std::string movie = dir / "source.mov";
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x32:rate=24 -frames:v 5 "
                               "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le " +
                               std::string(colour) + " '" + movie + "'")
                                  .c_str()),
                  0);
        const std::vector<std::vector<uint8_t>> frames =
            SplitFrames(CommandBytes("ffmpeg -nostdin -loglevel error -i '" + movie + "' -c:v copy -f rawvideo -"));
        ASSERT_EQ(frames.size(), 5u);

        arritest::MxfClipRequest request;
        request.picture = mxfwtest::Picture::ProRes;
        request.frames = 5;
        request.displayX = request.displayY = 0;
        request.displayWidth = 64;
        request.displayHeight = 32;
        // The writer stores the bytes of frame n exactly as FFmpeg encoded them.
        request.pictureBytes = [&](uint64_t n) { return frames[n]; };
        ASSERT_EQ(arritest::WriteMxfClip(dir / "A001.mxf", request).status, 0);
        // Support starts only after the clip is written and stops at the end of each colour round.
        ASSERT_EQ(QvArriMxfStart(), 0);
        {
            QvArriMxfClipReader reader(dir / "A001.mxf");
            ASSERT_EQ(reader.load(), 0);
            for (uint64_t n : {0, 2, 4}) {
                SCOPED_TRACE(n);
                // The error starts at -99, so a call that leaves it untouched fails the assertion.
                QvError error = -99;
                const QImage image = QvArriCreateImageDataAtFrameIndex(reader, n, 64, 32, "A001", "0f", &error);
                ASSERT_EQ(error, 0);
                const std::vector<uint8_t> reference =
                    CommandBytes("ffmpeg -nostdin -loglevel error -i '" + movie + "' -vf 'select=eq(n\\," +
                                 std::to_string(n) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb48le -");
                // rgb48le gives 64 × 32 pixels of three 16-bit little-endian samples, 6 bytes per
                // pixel.
                ASSERT_EQ(reference.size(), size_t{64} * 32 * 6);
                int worst = 0;
                for (int y = 0; y < 32; ++y) {
                    for (int x = 0; x < 64; ++x) {
                        const QRgba64 pixel = image.pixelColor(x, y).rgba64();
                        const uint16_t ours[3] = {pixel.red(), pixel.green(), pixel.blue()};
                        for (int s = 0; s < 3; ++s) {
                            // For example, the green sample of pixel (1, 0) is at (0 × 64 + 1) × 6
                            // + 1 × 2 = 8.
                            const size_t at = (static_cast<size_t>(y) * 64 + x) * 6 + s * 2;
                            const int theirs = reference[at] | reference[at + 1] << 8;
                            worst = std::max(worst, std::abs(theirs - ours[s]));
                        }
                    }
                }
                // 512 in 16-bit units is about eight steps of a 10-bit sample (65535 / 1023 ≈ 64).
                EXPECT_LE(worst, 512);
            }
        }
        QvArriMxfStop();
    }
}

} // namespace
