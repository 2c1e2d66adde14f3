// Clips made by FFmpeg in the test, opened as the program opens clips (mode 7, the read call-back
// that answers -1 at the end of the file): OP1a MPEG-2 and ProRes at every rate the cameras use,
// with 0, 2 and 8 PCM tracks, of one frame and of 3,000 frames, open with status 0, the duration
// and start time code FFmpeg wrote, and every picture and sound span where ffprobe finds the
// packet. What the library does not handle (OP-Atom, DNxHR, JPEG 2000) is refused at open.

#include "mxf/ArriMxfReader.h"

#include "mxf/support/MxfProgramClip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mavrel::test::RunShell;

struct FfmpegCase
{
    const char* name;
    const char* video; // encoder options
    const char* size;
    arrimxf_rational_t rate;
    const char* timecode; // ";" before the frames: drop frame
    uint64_t startFrames; // the time code as a frame count
    uint32_t tracks;
    uint32_t frames;
    const char* format; // mxf or mxf_opatom
    int status;         // of the open: 0, or the refusal
};

void PrintTo(const FfmpegCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr const char* kMpeg2 = "-c:v mpeg2video -pix_fmt yuv422p";
constexpr const char* kProRes = "-c:v prores_aw -pix_fmt yuv422p10le";

// Each coding at each rate; track counts and lengths shared out over them (8 tracks of 3,000
// frames would be some 90 MB for nothing more).
const FfmpegCase kCases[] = {
    {"Mpeg2At23976TwoTracks3000Frames", kMpeg2, "16x16", {24000, 1001}, "01:00:00:00", 86400, 2, 3000, "mxf", 0},
    {"Mpeg2At25NoTracksOneFrame", kMpeg2, "16x16", {25, 1}, "01:00:00:00", 90000, 0, 1, "mxf", 0},
    {"Mpeg2At2997DropFrameEightTracksOneFrame", kMpeg2, "16x16", {30000, 1001}, "01:00:00;00", 107892, 8, 1, "mxf", 0},
    {"Mpeg2At50TwoTracksOneFrame", kMpeg2, "16x16", {50, 1}, "01:00:00:00", 180000, 2, 1, "mxf", 0},
    {"Mpeg2At5994NoTracks3000Frames", kMpeg2, "16x16", {60000, 1001}, "01:00:00:00", 216000, 0, 3000, "mxf", 0},
    {"ProResAt23976NoTracksOneFrame", kProRes, "16x16", {24000, 1001}, "01:00:00:00", 86400, 0, 1, "mxf", 0},
    {"ProResAt25TwoTracks3000Frames", kProRes, "16x16", {25, 1}, "10:00:00:00", 900000, 2, 3000, "mxf", 0},
    {"ProResAt2997DropFrameEightTracksOneFrame",
     kProRes,
     "16x16",
     {30000, 1001},
     "01:00:00;00",
     107892,
     8,
     1,
     "mxf",
     0},
    {"ProResAt50EightTracksOneFrame", kProRes, "16x16", {50, 1}, "01:00:00:00", 180000, 8, 1, "mxf", 0},
    {"ProResAt5994DropFrameNoTracks3000Frames",
     kProRes,
     "16x16",
     {60000, 1001},
     "01:00:00;00",
     215784,
     0,
     3000,
     "mxf",
     0},
    {"OpAtomProRes", kProRes, "16x16", {25, 1}, "01:00:00:00", 0, 0, 3, "mxf_opatom", ARRIMXF_ERR_NOT_SUPPORTED},
    {"OpAtomMpeg2", kMpeg2, "16x16", {25, 1}, "01:00:00:00", 0, 0, 3, "mxf_opatom", ARRIMXF_ERR_NOT_SUPPORTED},
    {"DnxHr",
     "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p",
     "256x120",
     {25, 1},
     "01:00:00:00",
     0,
     2,
     3,
     "mxf",
     ARRIMXF_ERR_NOT_SUPPORTED},
    {"Jpeg2000",
     "-c:v jpeg2000 -pix_fmt yuv422p",
     "16x16",
     {25, 1},
     "01:00:00:00",
     0,
     0,
     3,
     "mxf",
     ARRIMXF_ERR_NOT_SUPPORTED},
};

// The clip of a row, written by FFmpeg: a test picture and a tone cut to the clip's length (so
// that even one frame carries its sound), one 16-bit channel per track.
std::string MakeClip(const FfmpegCase& c, const std::string& folder)
{
    const std::string path = folder + "/" + c.name + ".mxf";
    std::ostringstream seconds;
    seconds.precision(12);
    seconds << static_cast<double>(c.frames) * c.rate.denominator / c.rate.numerator;
    std::string maps = " -map 0:v";
    for (uint32_t i = 0; i < c.tracks; ++i)
        maps += " -map 1:a";
    const std::string rate = std::to_string(c.rate.numerator) + "/" + std::to_string(c.rate.denominator);
    const std::string command =
        std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=") + c.size +
        ":rate=" + rate + ":duration=" + seconds.str() +
        " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" + seconds.str() + maps + " " + c.video +
        " -c:a pcm_s16le -ac 1 -timecode '" + c.timecode + "' -f " + c.format + " '" + path + "' && echo made";
    const auto made = RunShell(command);
    return made.has_value() ? path : std::string();
}

struct Packet
{
    uint64_t position; // of the element's key
    uint64_t size;     // of its value
};

// ffprobe's packets of one stream ("v", "a:0", ...), in order.
std::vector<Packet> ProbePackets(const std::string& path, const std::string& stream)
{
    const auto output = RunShell("ffprobe -v error -select_streams " + stream +
                                 " -show_entries packet=pos,size -of compact=p=0 '" + path + "'");
    std::vector<Packet> packets;
    std::istringstream lines(output.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        Packet packet{};
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const size_t equals = field.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = field.substr(0, equals);
            if (key == "pos")
                packet.position = std::stoull(field.substr(equals + 1));
            else if (key == "size")
                packet.size = std::stoull(field.substr(equals + 1));
        }
        packets.push_back(packet);
    }
    return packets;
}

// The first value byte of the element whose key begins at `position` (after its BER length).
uint64_t ValueStart(const mxftest::ProgramClip& clip, uint64_t position)
{
    const std::vector<uint8_t> field = clip.bytes(position + 16, 9);
    uint64_t length = 0;
    uint32_t fieldSize = 0;
    if (field.size() < 9 || arrimxf_parse_length(field.data(), &length, &fieldSize) != 0)
        return 0;
    return position + 16 + fieldSize;
}

class MxfFfmpegTable : public ::testing::TestWithParam<FfmpegCase>
{
protected:
    void SetUp() override
    {
        const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
        ASSERT_EQ(arrimxf_init(&block), 0);
    }
    void TearDown() override { arrimxf_exit(); }
    mavrel::test::ScopedTempDir fFolder;
};

TEST_P(MxfFfmpegTable, OpensAsFfprobeReadsItOrIsRefusedAtOpen)
{
    const FfmpegCase& c = GetParam();
    const std::string path = MakeClip(c, fFolder.path());
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << c.name;

    mxftest::ProgramClip program(path);
    arrimxf_file_t* file = program.open(7);
    if (c.status != 0) {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(program.status(), c.status);
        return;
    }
    ASSERT_NE(file, nullptr) << program.status();
    ASSERT_EQ(program.status(), 0);
    const std::vector<Packet> pictures = ProbePackets(path, "v");
    ASSERT_GE(pictures.size() + 1, c.frames); // FFmpeg may end the last partition a frame early
    uint64_t duration = 0;
    ASSERT_EQ(arrimxf_get_duration(file, &duration), 0);
    ASSERT_EQ(duration, pictures.size());
    arrimxf_rational_t rate{};
    uint32_t layout = 0;
    uint32_t dropFrame = 0;
    ASSERT_EQ(arrimxf_get_framerate(file, &rate, &layout, &dropFrame), 0);
    EXPECT_EQ(rate.numerator, c.rate.numerator);
    EXPECT_EQ(rate.denominator, c.rate.denominator);
    EXPECT_EQ(dropFrame, std::string(c.timecode).find(';') != std::string::npos ? 1u : 0u);
    uint64_t start = 0;
    ASSERT_EQ(arrimxf_get_start_timecode(file, &start), 0);
    EXPECT_EQ(start, c.startFrames);
    uint32_t streams = 0;
    ASSERT_EQ(arrimxf_number_of_audio_streams_get(file, &streams), 0);
    ASSERT_EQ(streams, c.tracks);

    // Frame spans: FFmpeg's package UMID is its source package's, not the material package's that
    // open mode bit 2 compares with, so the spans are read in mode 5.
    ASSERT_NE(program.open(ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA), nullptr);
    file = program.file();
    for (uint64_t n = 0; n < duration; ++n) {
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, n, &offset, &size), 0) << "frame " << n;
        ASSERT_EQ(offset, ValueStart(program, pictures[n].position)) << "frame " << n;
        ASSERT_EQ(size, pictures[n].size) << "frame " << n;
    }
    for (uint32_t k : {0u, c.tracks - 1}) {
        if (c.tracks == 0)
            break;
        const std::vector<Packet> sounds = ProbePackets(path, "a:" + std::to_string(k));
        ASSERT_EQ(sounds.size(), duration) << "track " << k;
        for (uint64_t n = 0; n < duration; ++n) {
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_get_audio_frame_span(file, n, k, &offset, &size), 0) << "track " << k << " frame " << n;
            ASSERT_EQ(offset, ValueStart(program, sounds[n].position)) << "track " << k << " frame " << n;
            ASSERT_EQ(size, sounds[n].size) << "track " << k << " frame " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MxfFfmpegTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

} // namespace
