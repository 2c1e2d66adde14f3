// The reader against clips made by an independent writer: ffmpeg's MXF muxer (bit-exact), with
// ffmpeg's framemd5, ffprobe and mediainfo as the references for frames, counts and structure.

#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mavrel::test::RunShell;

// The clips are made once per user and script version and shared by the test processes.
const std::string& ClipFolder()
{
    // The static local runs this lambda once per process. Later calls return the same folder
    // without running the script again.
    static const std::string folder = [] {
        const std::filesystem::path script =
            std::filesystem::path(mavrel::test::TestsSourceDir()) / "mxf/fixtures/make_ffmpeg_clips.sh";
        // The first 12 hex digits of the script's MD5 go into the folder name, so a changed script
        // gets a fresh folder. If md5sum fails, the name ends in "x".
        const auto hash = RunShell("md5sum < '" + script.string() + "' | cut -c1-12");
        const std::string target =
            "/tmp/mavrel-mxf-ffmpeg-" + std::to_string(getuid()) + "-" + (hash ? hash->substr(0, 12) : "x");
        // The folder counts as made once e.mxf is in it. Otherwise the script runs again.
        if (!std::filesystem::exists(target + "/e.mxf")) {
            // Made aside and renamed into place, so that a concurrent test sees whole files only.
            const std::string staging = target + ".staging." + std::to_string(getpid());
            // The script writes into a staging folder named by this process's id. mv -T renames it
            // into place, and its error is hidden when another process got there first. rm -rf
            // then drops the staging folder whether or not the rename happened.
            const auto made = RunShell("sh '" + script.string() + "' '" + staging + "' && mv -T '" + staging + "' '" +
                                       target + "' 2>/dev/null; rm -rf '" + staging + "'; echo done");
            (void)made;
        }
        return target;
    }();
    return folder;
}

std::string Clip(const char* name)
{
    return ClipFolder() + "/" + name + ".mxf";
}

// The file descriptor travels in the user-data pointer. pread reads at the asked offset into the
// buffer at offsetInBuffer and returns its count, or -1.
int64_t ReadCallback(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                     uint64_t size, void* user)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(user));
    return pread(fd, buffer->host_address + offsetInBuffer, size, where->offset);
}

// The file size comes from fstat, and -1 is returned when fstat fails.
int AttribCallback(arrimxf_file_attrib_t* attributes, void* user)
{
    struct stat info = {};
    if (fstat(static_cast<int>(reinterpret_cast<intptr_t>(user)), &info) != 0)
        return -1;
    attributes->file_size = static_cast<uint64_t>(info.st_size);
    return 0;
}

class OpenClip
{
public:
    // Every call-back not set here stays null through the value-initialisation. min_io of 1 lets
    // reads of any size through.
    OpenClip(const std::string& path, uint32_t mode)
    {
        fFd = open(path.c_str(), O_RDONLY);
        arrimxf_callbacks_t callbacks{};
        callbacks.read = &ReadCallback;
        callbacks.get_attrib = &AttribCallback;
        callbacks.user_data = reinterpret_cast<void*>(static_cast<intptr_t>(fFd));
        callbacks.min_io = 1;
        fFile = arrimxf_open(mode, &fStatus, &callbacks);
    }
    ~OpenClip()
    {
        arrimxf_close(fFile);
        if (fFd >= 0)
            close(fFd);
    }
    arrimxf_file_t* get() const { return fFile; }
    int status() const { return fStatus; }
    // Reads straight from the descriptor, apart from the library, so a span's bytes can be hashed
    // against ffmpeg's.
    std::vector<uint8_t> Bytes(uint64_t offset, uint64_t size) const
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(pread(fFd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
        return bytes;
    }

private:
    int fFd = -1;
    int fStatus = 0;
    arrimxf_file_t* fFile = nullptr;
};

// MD5 through OpenSSL's EVP_Digest, written as lowercase hex, the form framemd5 prints.
std::string Md5(const std::vector<uint8_t>& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    char hex[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// The last field of every packet line of ffmpeg's framemd5 output.
std::vector<std::string> FrameMd5(const std::string& path, const char* map)
{
    // -c copy hashes the packets as stored rather than decoded, so they can equal the library's
    // spans byte for byte.
    const auto output = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -map " + map +
                                 " -c copy -f framemd5 - 2>/dev/null");
    std::vector<std::string> sums;
    std::istringstream lines(output.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash[, side data]
        std::istringstream fields(line);
        std::string field;
        // Reads up to six comma fields and leaves the sixth, the hash, in field. For "0, 0, 0, 1,
        // 2048, 9a0b..." the leading space is then stripped, giving "9a0b...".
        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
        }
        sums.push_back(field.substr(field.find_first_not_of(' ')));
    }
    return sums;
}

// Returns 0 when ffprobe gives no output. stoull reads the leading number and stops at the
// newline.
uint64_t ProbeNumber(const std::string& path, const std::string& entries, const char* stream = "v")
{
    const auto output = RunShell(std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                                 " -show_entries " + entries + " -of csv=p=0 '" + path + "'");
    return output ? std::stoull(*output) : 0;
}

// Values of mediainfo's trace lines "<offset> <name>: <value> (...)" for one field name.
std::vector<uint64_t> TraceValues(const std::string& path, const std::string& name)
{
    const auto trace = RunShell("mediainfo --Details=1 '" + path + "'");
    std::vector<uint64_t> values;
    std::istringstream lines(trace.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        // The leading space keeps a field whose name only ends in the same text from matching.
        const size_t at = line.find(" " + name + ":");
        if (at == std::string::npos)
            continue;
        // at + name.size() + 2 steps past the space, the name and the colon. Spaces are then
        // skipped, and stoull stops before " (".
        const size_t start = line.find_first_not_of(' ', at + name.size() + 2);
        values.push_back(std::stoull(line.substr(start)));
    }
    return values;
}

struct ClipCase
{
    const char* name;
    uint32_t pictureType;
    // The start time code as a frame count, for example 90000 at 25 fps for 01:00:00:00.
    uint64_t startTimecode;
};

// Dynamic mode with a 1 MiB metadata buffer per clip.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test calls arrimxf_init, and TearDown pairs it with arrimxf_exit, so no library
        // state carries from one test to the next.
        const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
        ASSERT_EQ(arrimxf_init(&block), 0);
    }
    void TearDown() override { arrimxf_exit(); }
};

class MxfReaderFfmpeg : public LibraryTest, public ::testing::WithParamInterface<ClipCase>
{
};

using MxfReaderFfmpegTools = LibraryTest;

TEST_F(MxfReaderFfmpegTools, FfmpegBuildWritesTheExpectedClips)
{
    // The facts the other tests rest on: a bit-exact writer, OP1a with KAG 512, index in the footer.
    const std::string a = Clip("a");
    ASSERT_TRUE(std::filesystem::exists(a)) << "ffmpeg could not make the clips";
    mavrel::test::ScopedTempDir again;
    const std::filesystem::path script =
        std::filesystem::path(mavrel::test::TestsSourceDir()) / "mxf/fixtures/make_ffmpeg_clips.sh";
    // Makes clip b again in a temporary folder. The two md5sum lines are "<32 hex>  -" each, about
    // 72 characters, hence the check for at least 70. Their first 32 characters are then compared.
    const auto sums = RunShell("sh '" + script.string() + "' '" + std::string(again.path()) + "' b && md5sum < '" +
                               std::string(again.path()) + "/b.mxf' && md5sum < '" + Clip("b") + "'");
    ASSERT_TRUE(sums.has_value());
    ASSERT_GE(sums->size(), 70u);
    EXPECT_EQ(sums->substr(0, 32), sums->substr(sums->find('\n') + 1, 32));
    EXPECT_EQ(TraceValues(a, "KAGSize").front(), 512u);
}

TEST_P(MxfReaderFfmpeg, OpensAndLocatesEveryFrameAsFfmpegReadsIt)
{
    const ClipCase& clip = GetParam();
    const std::string path = Clip(clip.name);
    // Mode 5 (recovery allowed, keep without metadata) is used, since mode 7's UMID check refuses
    // ffmpeg's frames (see ModesDecideWhatAnFfmpegClipOpensAs).
    OpenClip opened(path, ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA);
    ASSERT_NE(opened.get(), nullptr) << opened.status();
    ASSERT_EQ(opened.status(), 0);
    arrimxf_file_t* file = opened.get();

    uint64_t duration = 0;
    ASSERT_EQ(arrimxf_get_duration(file, &duration), 0);
    // The number of packets ffprobe counts on the video stream.
    EXPECT_EQ(duration, ProbeNumber(path, "stream=nb_read_packets"));
    uint64_t start = 0;
    ASSERT_EQ(arrimxf_get_start_timecode(file, &start), 0);
    EXPECT_EQ(start, clip.startTimecode);
    uint32_t picture = 0;
    uint32_t sound = 0;
    ASSERT_EQ(arrimxf_get_essence_types(file, &picture, &sound), 0);
    EXPECT_EQ(picture, clip.pictureType);
    EXPECT_EQ(sound, ARRIMXF_SOUND_AES3);
    arrimxf_picture_essence_descriptor_t* descriptor = nullptr;
    ASSERT_EQ(arrimxf_picture_essence_descriptor_get(file, &descriptor), 0);
    // The stored size must equal ffprobe's width and height, and the subsampling of 2 and 1 is
    // 4:2:2.
    EXPECT_EQ(descriptor->stored_width, ProbeNumber(path, "stream=width"));
    EXPECT_EQ(descriptor->stored_height, ProbeNumber(path, "stream=height"));
    EXPECT_EQ(descriptor->horizontal_subsampling, 2);
    EXPECT_EQ(descriptor->vertical_subsampling, 1);

    // Every picture span hashes to ffmpeg's own packet, every sound span of stream 0 as well.
    const std::vector<std::string> pictures = FrameMd5(path, "0:v");
    const std::vector<std::string> sounds = FrameMd5(path, "0:a");
    ASSERT_EQ(pictures.size(), duration);
    ASSERT_EQ(sounds.size(), duration);
    for (uint64_t frame = 0; frame < duration; ++frame) {
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, frame, &offset, &size), 0) << frame;
        EXPECT_EQ(Md5(opened.Bytes(offset, size)), pictures[frame]) << "picture " << frame;
        ASSERT_EQ(arrimxf_get_audio_frame_span(file, frame, 0, &offset, &size), 0) << frame;
        EXPECT_EQ(Md5(opened.Bytes(offset, size)), sounds[frame]) << "sound " << frame;
    }
    uint64_t offset = 0;
    uint64_t size = 0;
    // A frame number equal to the duration is one past the last frame.
    EXPECT_EQ(arrimxf_get_video_frame_span(file, duration, &offset, &size), ARRIMXF_ERR_RANGE);

    // Structure as mediainfo traces it.
    const std::vector<uint64_t> footers = TraceValues(path, "FooterPartition");
    ASSERT_FALSE(footers.empty());
    EXPECT_EQ(file->footer_offset, footers.front());
    EXPECT_EQ(file->reader.header_partition.header_byte_count, TraceValues(path, "HeaderByteCount").front());
    const std::vector<uint64_t> partitions = TraceValues(path, "ThisPartition");
    // Header, body partitions, footer: the table holds the body partitions.
    ASSERT_EQ(partitions.size(), file->partition_count + 2u);
    for (uint32_t i = 0; i < file->partition_count; ++i)
        EXPECT_EQ(file->partition_offsets[i], partitions[i + 1]);
}

INSTANTIATE_TEST_SUITE_P(Clips, MxfReaderFfmpeg,
                         ::testing::Values(ClipCase{"a", ARRIMXF_PICTURE_MPEG, 90000},
                                           ClipCase{"b", ARRIMXF_PICTURE_MPEG, 90000},
                                           ClipCase{"c", ARRIMXF_PICTURE_PRORES, 90000},
                                           ClipCase{"d", ARRIMXF_PICTURE_MPEG, 108000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MxfReaderFfmpegTools, SoundSamplesFollowTheNtscSequence)
{
    const std::string path = Clip("d");
    OpenClip opened(path, ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA);
    ASSERT_NE(opened.get(), nullptr);
    const auto sizes =
        RunShell("ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 '" + path + "'");
    ASSERT_TRUE(sizes.has_value());
    std::istringstream lines(*sizes);
    // At 30000/1001 fps with 48 kHz sound, five frames carry 48000 × 5 × 1001 / 30000 = 8008
    // samples, split 1602, 1601, 1602, 1601, 1602.
    const uint32_t expected[5] = {1602, 1601, 1602, 1601, 1602};
    uint64_t offset = 0;
    // This must succeed for frame 0 before the sample counts are asked for.
    ASSERT_EQ(arrimxf_get_cp_offset(opened.get(), 0, &offset), 0);
    for (uint64_t frame = 0; frame < 5; ++frame) {
        uint32_t samples = 0;
        ASSERT_EQ(arrimxf_get_audio_samples(opened.get(), frame, &samples), 0);
        EXPECT_EQ(samples, expected[frame]) << frame;
        std::string line;
        std::getline(lines, line);
        // Each ffprobe sound packet is three bytes per sample, so 1602 samples make 4806 bytes.
        EXPECT_EQ(std::stoul(line), samples * 3u) << "ffprobe packet " << frame;
    }
}

TEST_F(MxfReaderFfmpegTools, ModesDecideWhatAnFfmpegClipOpensAs)
{
    // Without mode bit 4 neither MPEG nor ProRes is a picture the library takes.
    for (const char* name : {"a", "c"}) {
        // Recovery alone, without the keep-without-metadata bit, refuses both the MPEG and the
        // ProRes clip at open with ARRIMXF_ERR_NOT_SUPPORTED.
        OpenClip strict(Clip(name), ARRIMXF_MODE_RECOVERY_ALLOWED);
        EXPECT_EQ(strict.get(), nullptr);
        EXPECT_EQ(strict.status(), ARRIMXF_ERR_NOT_SUPPORTED);
    }
    // ffmpeg's package UMID is the source package's: mode bit 2 rejects the first frame.
    OpenClip checked(Clip("a"), 7);
    ASSERT_NE(checked.get(), nullptr);
    uint64_t offset = 0;
    uint64_t size = 0;
    EXPECT_EQ(arrimxf_get_video_frame_span(checked.get(), 0, &offset, &size), ARRIMXF_ERR_NO_MATCH);
}

TEST_F(MxfReaderFfmpegTools, LongClipWithIndexInEveryNextPartitionOpensWithItsPacketCount)
{
    // ffmpeg puts each body partition's index in the next partition and the last one in the footer:
    // every segment is found, in either mode, and the clip opens whole.
    const std::string path = Clip("e");
    const uint64_t packets = ProbeNumber(path, "stream=nb_read_packets");
    const std::vector<std::string> pictures = FrameMd5(path, "0:v");
    const std::vector<std::string> sounds = FrameMd5(path, "0:a");
    ASSERT_EQ(pictures.size(), packets);
    ASSERT_EQ(sounds.size(), packets);
    // Once without and once with recovery allowed; both must find every index segment.
    for (uint32_t mode : {uint32_t{ARRIMXF_MODE_KEEP_WITHOUT_METADATA},
                          uint32_t{ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA}}) {
        OpenClip opened(path, mode);
        ASSERT_NE(opened.get(), nullptr) << opened.status();
        EXPECT_EQ(opened.status(), 0);
        uint32_t layout = 0;
        arrimxf_get_file_layout(opened.get(), &layout);
        // This clip is expected to report layout 3.
        EXPECT_EQ(layout, 3u);
        uint64_t duration = 0;
        ASSERT_EQ(arrimxf_get_duration(opened.get(), &duration), 0);
        EXPECT_EQ(duration, packets);
        // The frames on both sides of each segment boundary and the last, indexed by the footer,
        // picture and sound where ffmpeg reads them.
        for (uint64_t frame : {uint64_t{0}, uint64_t{251}, uint64_t{252}, uint64_t{503}, uint64_t{504}, packets - 1}) {
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_get_video_frame_span(opened.get(), frame, &offset, &size), 0) << frame;
            EXPECT_EQ(Md5(opened.Bytes(offset, size)), pictures[frame]) << frame;
            ASSERT_EQ(arrimxf_get_audio_frame_span(opened.get(), frame, 0, &offset, &size), 0) << frame;
            EXPECT_EQ(Md5(opened.Bytes(offset, size)), sounds[frame]) << frame;
        }
    }
}

} // namespace
