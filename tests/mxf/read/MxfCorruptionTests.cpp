// Damaged clips in bulk: every prefix cut at a KAG boundary and every top-level item's BER length
// bytes flipped in turn, over composer clips of every layout, stream kind and metadata variant and
// a clip made by ffmpeg. Opened with modes 5 and 7 and swept over the getters, spans, per-frame
// metadata, frame 0's package and recovery, a clip may fail or ask for recovery, but never crash,
// hang or read outside its buffers (the sanitizer build runs this too), and every span answered
// with status 0 lies inside its package and inside the clip's bytes.

#include "mxf/ArriMxfRecovery.h"
#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace mxfcompose;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

constexpr uint32_t kModes[] = {ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA,
                               ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID |
                                   ARRIMXF_MODE_KEEP_WITHOUT_METADATA};

// A span answered with status 0 must lie inside [start, start + length).
void ExpectInside(const char* what, uint64_t offset, uint64_t size, uint64_t start, uint64_t length)
{
    EXPECT_TRUE(offset >= start && offset - start <= length && size <= length - (offset - start))
        << what << " " << offset << "+" << size << " outside " << start << "+" << length;
}

// The frame accessors a caller uses, for the first eight frames: whatever they answer with
// status 0 lies inside the clip, and the picture and sound inside their frame's package.
void SweepFrames(arrimxf_file_t* file, uint64_t clipSize)
{
    for (uint64_t f = 0; f < 8; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        uint64_t package = 0;
        uint64_t length = 0;
        const bool located = arrimxf_get_cp_offset(file, f, &package) == 0;
        const bool whole = located && arrimxf_get_cp_length(file, f, &length) == 0;
        if (located)
            ExpectInside("package", package, whole ? length : 1, 0, clipSize);
        uint64_t offset = 0;
        uint64_t size = 0;
        if (arrimxf_get_video_frame_span(file, f, &offset, &size) == 0)
            ExpectInside("picture", offset, size, whole ? package : 0, whole ? length : clipSize);
        if (arrimxf_get_audio_frame_span(file, f, 0, &offset, &size) == 0)
            ExpectInside("sound", offset, size, whole ? package : 0, whole ? length : clipSize);
        if (arrimxf_get_cp_metadata_offset(file, f, &offset, &size) == 0)
            ExpectInside("metadata", offset, size, 0, clipSize);
        arrimxf_index_data_t index{};
        if (arrimxf_get_index_data(file, f, &index) == 0)
            ExpectInside("index data", index.offset, index.length, 0, clipSize);
        arrimxf_dynamic_metadata_t dynamic{};
        arrimxf_get_frame_dyn_metadata(file, f, &dynamic);
    }
}

// Opens the bytes and calls every reading operation a caller might: the getters, the frames
// (before and after a recovery when the clip asks for one) and frame 0's package read into a
// buffer of exactly its length, as the clip task does. Returns the open status.
int OpenAndSweep(const Bytes& bytes, uint32_t mode)
{
    MemoryClip memory(bytes);
    arrimxf_file_t* file = memory.open(mode);
    if (file == nullptr) {
        EXPECT_LT(memory.status(), 0);
        return memory.status();
    }
    EXPECT_TRUE(memory.status() == 0 || memory.status() == 1) << memory.status();
    uint64_t duration = 0;
    arrimxf_get_duration(file, &duration);
    uint32_t value = 0;
    uint32_t other = 0;
    arrimxf_get_file_layout(file, &value);
    arrimxf_get_essence_types(file, &value, &other);
    arrimxf_rational_t rate{};
    arrimxf_get_framerate(file, &rate, &value, &other);
    uint64_t start = 0;
    arrimxf_get_start_timecode(file, &start);
    uint8_t umid[32];
    arrimxf_get_clip_umid(file, umid);
    arrimxf_picture_essence_descriptor_t* picture = nullptr;
    arrimxf_picture_essence_descriptor_get(file, &picture);
    uint32_t streams = 0;
    arrimxf_number_of_audio_streams_get(file, &streams);
    arrimxf_sound_essence_descriptor_t* sound = nullptr;
    arrimxf_aes3_sound_essence_descriptor_get(file, 0, &sound);
    const arrimxf_dm_list_t* dms = nullptr;
    arrimxf_descriptive_metadata_get(file, &dms);
    arrimxf_identification_t identifications[ARRIMXF_MAX_IDENTIFICATIONS];
    uint32_t count = 0;
    arrimxf_identifications_get(file, identifications, ARRIMXF_MAX_IDENTIFICATIONS, &count);
    uint64_t sizes[ARRIMXF_CP_SIZE_COUNT];
    arrimxf_cp_sizes(file, sizes);

    SweepFrames(file, bytes.size());
    if (arrimxf_get_duration(file, &duration) == ARRIMXF_ERR_NOT_AVAILABLE) {
        arrimxf_recovery_result_t result{};
        if (arrimxf_attempt_recovery(file, &result) == 0)
            SweepFrames(file, bytes.size());
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (arrimxf_get_cp_offset(file, 0, &offset) == 0 && arrimxf_get_cp_length(file, 0, &length) == 0 &&
        offset < bytes.size() && length <= bytes.size() - offset && length <= 0xffffffffu) {
        Bytes package(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        arrimxf_content_package_t cp{};
        arrimxf_media_buffer_address_set(&cp.package, package.data());
        cp.package.size = package.size();
        cp.total_length = static_cast<uint32_t>(package.size());
        arrimxf_media_buffer_address_invalidate(&cp.picture);
        arrimxf_media_buffer_address_invalidate(&cp.sound);
        arrimxf_media_buffer_address_invalidate(&cp.data);
        if (arrimxf_get_cp_data(file, 0, &cp) == 0) {
            // The element views lie inside the package buffer.
            ExpectInside("picture view", cp.picture.position, cp.picture_essence_length, 0, package.size());
            ExpectInside("picture end", cp.picture_end, 0, 0, package.size());
            ExpectInside("sound view", cp.sound.position, cp.sound_stride, 0, package.size());
            ExpectInside("data view", cp.data.position, cp.data_size, 0, package.size());
        }
        arrimxf_dynamic_metadata_t dynamic{};
        arrimxf_get_cp_dyn_metadata(file, &cp, &dynamic);
    }
    return memory.status();
}

Bytes FfmpegClip(const ScopedTempDir& folder)
{
    const std::string path = folder / "ffmpeg.mxf";
    const auto made = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x64:rate=25 "
                               "-f lavfi -i sine=frequency=1000:sample_rate=48000 -frames:v 5 -t 0.2 -c:v mpeg2video "
                               "-c:a pcm_s24le -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -f mxf " +
                               path + " 2>&1 && echo made");
    if (!made || made->find("made") == std::string::npos)
        return {};
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// One damaged-clip source: a composer clip (frames 6) or, with `ffmpeg`, the ffmpeg clip.
struct Sample
{
    const char* name;
    int layout;
    bool constantSize;
    uint32_t soundStreams;
    bool dataStream;
    int metadataVariant;
    uint32_t segmentDuration; // 0: the composer's default
    uint64_t runIn;
    bool ffmpeg = false;
};

void PrintTo(const Sample& sample, std::ostream* out)
{
    *out << sample.name;
}

const Sample kSamples[] = {
    // Segments of two frames, a stream kind and a metadata variant per layout.
    {"Layout1ConstantRdd55", 1, true, 0, false, 3, 2, 0},
    {"Layout2VariableLegacySound", 2, false, 2, false, 1, 2, 0},
    {"Layout3ConstantRunIn", 3, true, 0, false, 3, 2, 1000},
    {"Layout4VariableSoundData", 4, false, 2, true, 3, 2, 0},
    {"Layout5VariableXmlData", 5, false, 0, true, 2, 2, 0},
    // Default segments, four sound streams on even layouts, variable sizes from layout 2 on.
    {"Layout1Constant", 1, true, 0, false, 3, 0, 0},
    {"Layout2FourSounds", 2, false, 4, false, 3, 0, 0},
    {"Layout3VariableRunIn", 3, false, 0, false, 3, 0, 1000},
    {"Layout4FourSoundsData", 4, false, 4, true, 3, 0, 0},
    {"Layout5VariableData", 5, false, 0, true, 3, 0, 0},
    {"Ffmpeg", 0, false, 0, false, 0, 0, 0, true},
};

// One sample per test, so that each stays well inside its time limit under the sanitizers.
class MxfCorruption : public ::testing::TestWithParam<Sample>
{
protected:
    void SetUp() override
    {
        const Sample& sample = GetParam();
        if (sample.ffmpeg) {
            fBytes = FfmpegClip(fFolder);
            ASSERT_FALSE(fBytes.empty()) << "ffmpeg did not make its clip";
        } else {
            ClipLayout clipSpec;
            clipSpec.layout = sample.layout;
            clipSpec.constantSize = sample.constantSize;
            clipSpec.frames = 6;
            clipSpec.segmentDuration = sample.segmentDuration;
            clipSpec.soundStreams = sample.soundStreams;
            clipSpec.dataStream = sample.dataStream;
            clipSpec.metadataVariant = sample.metadataVariant;
            clipSpec.runIn = sample.runIn;
            fBytes = Compose(clipSpec).bytes;
        }
        // The whole clip opens cleanly first, so that the sweeps damage a working clip.
        for (uint32_t mode : kModes)
            EXPECT_EQ(OpenAndSweep(fBytes, mode), 0);
    }

    LibraryScope fLibrary;
    mxftest::LogCapture fQuiet{0};
    ScopedTempDir fFolder;
    Bytes fBytes;
};

TEST_P(MxfCorruption, EveryKagPrefix)
{
    for (uint64_t length = GetParam().runIn; length < fBytes.size(); length += 512) {
        const Bytes prefix(fBytes.begin(), fBytes.begin() + static_cast<std::ptrdiff_t>(length));
        for (uint32_t mode : kModes)
            OpenAndSweep(prefix, mode);
    }
}

TEST_P(MxfCorruption, EveryTopLevelLengthFlipped)
{
    for (const TopLevelItem& item : WalkTopLevel(fBytes, GetParam().runIn)) {
        for (uint32_t i = 0; i < item.lengthSize; ++i) {
            Bytes damaged = fBytes;
            damaged[item.offset + 16 + i] ^= 0xff;
            for (uint32_t mode : kModes)
                OpenAndSweep(damaged, mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MxfCorruption, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

} // namespace
