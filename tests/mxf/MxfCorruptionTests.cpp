// Damaged clips in bulk: every prefix cut at a KAG boundary and every top-level item's BER length
// bytes flipped in turn, over composer clips of every layout and variant and a clip made by
// ffmpeg. Opened with modes 5 and 7 and swept over the getters, spans and frame 0's package, a
// clip may fail or ask for recovery, but never crash, hang or read outside its buffers (the
// sanitizer build runs this too).

#include "support/MxfComposer.h"
#include "MxfMemoryClip.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

constexpr uint32_t kModes[] = {ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA,
                               ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA};

// Opens the bytes and calls every reading operation a caller might; returns the open status.
int OpenAndSweep(const Bytes& bytes, uint32_t mode)
{
    MemoryClip memory(bytes);
    arrimxf_file_t* file = memory.open(mode);
    if (file == nullptr) {
        EXPECT_LT(memory.status(), 0);
        return memory.status();
    }
    EXPECT_TRUE(memory.status() == 0 || memory.status() == 1) << memory.status();
    if (memory.status() == 1) {
        arrimxf_recovery_result_t result{};
        arrimxf_attempt_recovery(file, &result);
    }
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

    for (uint64_t f = 0; f < 8; ++f) {
        uint64_t offset = 0;
        uint64_t length = 0;
        uint64_t size = 0;
        arrimxf_get_cp_offset(file, f, &offset);
        arrimxf_get_cp_length(file, f, &length);
        arrimxf_get_video_frame_span(file, f, &offset, &size);
        arrimxf_get_audio_frame_span(file, f, 0, &offset, &size);
        arrimxf_index_data_t index{};
        arrimxf_get_index_data(file, f, &index);
        arrimxf_dynamic_metadata_t dynamic{};
        arrimxf_get_frame_dyn_metadata(file, f, &dynamic);
    }
    // Frame 0's package read whole, as the clip task does, and split.
    uint64_t offset = 0;
    uint64_t length = 0;
    if (arrimxf_get_cp_offset(file, 0, &offset) == 0 && arrimxf_get_cp_length(file, 0, &length) == 0 && offset < bytes.size() &&
        length <= bytes.size() - offset && length <= 0xffffffffu) {
        Bytes package(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        arrimxf_content_package_t cp{};
        cp.package.host_address = package.data();
        cp.package.address_valid = 1;
        cp.package.size = package.size();
        cp.total_length = static_cast<uint32_t>(package.size());
        arrimxf_media_buffer_address_invalidate(&cp.picture);
        arrimxf_media_buffer_address_invalidate(&cp.sound);
        arrimxf_media_buffer_address_invalidate(&cp.data);
        if (arrimxf_get_cp_data(file, 0, &cp) == 0) {
            arrimxf_dynamic_metadata_t dynamic{};
            arrimxf_get_cp_dyn_metadata(file, &cp, &dynamic);
        }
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

struct Sample
{
    std::string name;
    Bytes bytes;
    uint64_t runIn;
};

// Sample `which`: composer clips of layouts 1 to 5 with every kind of stream and variant, or the
// ffmpeg clip (5).
std::vector<Sample> Samples(const ScopedTempDir& folder, int which)
{
    std::vector<Sample> samples;
    if (which < 5) {
        const int layout = which + 1;
        ClipSpec clipSpec;
        clipSpec.layout = layout;
        clipSpec.constantSize = layout == 1 || layout == 3;
        clipSpec.frames = 6;
        clipSpec.segmentDuration = 2;
        clipSpec.soundStreams = layout % 2 == 0 ? 2 : 0;
        clipSpec.dataStream = layout >= 4;
        clipSpec.metadataVariant = layout == 2 ? 1 : (layout == 5 ? 2 : 3);
        clipSpec.runIn = layout == 3 ? 1000 : 0;
        samples.push_back({"composer layout " + std::to_string(layout), Compose(clipSpec).bytes, clipSpec.runIn});
        return samples;
    }
    Bytes ffmpeg = FfmpegClip(folder);
    EXPECT_FALSE(ffmpeg.empty()) << "ffmpeg did not make its clip";
    if (!ffmpeg.empty())
        samples.push_back({"ffmpeg", std::move(ffmpeg), 0});
    return samples;
}

// One sample clip per test, so that each stays well inside its time limit under the sanitizers.
class MxfCorruption : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        std::vector<Sample> samples = Samples(fFolder, GetParam());
        ASSERT_EQ(samples.size(), 1u);
        fSample = std::move(samples.front());
        // The whole clip opens cleanly first, so that the sweeps damage a working clip.
        for (uint32_t mode : kModes)
            EXPECT_EQ(OpenAndSweep(fSample.bytes, mode), 0);
    }

    LibraryScope fLibrary;
    ScopedTempDir fFolder;
    Sample fSample;
};

TEST_P(MxfCorruption, EveryKagPrefix)
{
    for (uint64_t length = fSample.runIn; length < fSample.bytes.size(); length += 512) {
        const Bytes prefix(fSample.bytes.begin(), fSample.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        for (uint32_t mode : kModes)
            OpenAndSweep(prefix, mode);
    }
}

TEST_P(MxfCorruption, EveryTopLevelLengthFlipped)
{
    for (const TopLevelItem& item : WalkTopLevel(fSample.bytes, fSample.runIn)) {
        for (uint32_t i = 0; i < item.lengthSize; ++i) {
            Bytes damaged = fSample.bytes;
            damaged[item.offset + 16 + i] ^= 0xff;
            for (uint32_t mode : kModes)
                OpenAndSweep(damaged, mode);
        }
    }
}

// Composer clips of layouts 1 to 5 (0 to 4) and the ffmpeg clip (5).
INSTANTIATE_TEST_SUITE_P(Clips, MxfCorruption, ::testing::Range(0, 6));

} // namespace
