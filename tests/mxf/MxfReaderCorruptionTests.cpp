// Damaged clips end in a clear status, never in a crash or a read outside a buffer: every prefix
// cut at a KAG boundary and every top-level BER length flipped, opened and swept over the getters,
// frame spans and frame 0's package. The ASan+UBSan run of this suite is what finds the faults.

#include "mxf/ArriMxf.h"

#include "MxfMemoryClip.h"
#include "MxfTestSupport.h"
#include "support/MxfComposer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mxftest::MemoryClip;

// Every reading call of a clip; the statuses only have to be statuses.
void Sweep(arrimxf_file_t* file)
{
    uint64_t value = 0;
    uint64_t size = 0;
    arrimxf_get_duration(file, &value);
    uint64_t sizes[ARRIMXF_CP_SIZE_COUNT] = {};
    arrimxf_cp_sizes(file, sizes);
    uint32_t a = 0;
    uint32_t b = 0;
    arrimxf_get_essence_types(file, &a, &b);
    arrimxf_rational_t rate{};
    arrimxf_get_framerate(file, &rate, &a, &b);
    arrimxf_identification_t identifications[ARRIMXF_MAX_IDENTIFICATIONS];
    arrimxf_identifications_get(file, identifications, ARRIMXF_MAX_IDENTIFICATIONS, &a);
    for (uint64_t frame = 0; frame < 8; ++frame) {
        arrimxf_get_cp_offset(file, frame, &value);
        arrimxf_get_cp_length(file, frame, &size);
        arrimxf_get_video_frame_span(file, frame, &value, &size);
        arrimxf_get_audio_frame_span(file, frame, 0, &value, &size);
        arrimxf_index_data_t data{};
        arrimxf_get_index_data(file, frame, &data);
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (arrimxf_get_cp_offset(file, 0, &offset) == 0 && arrimxf_get_cp_length(file, 0, &length) == 0 && length < (1u << 24)) {
        // Frame 0's package read into a buffer of exactly its length, as the clip task does.
        std::vector<uint8_t> package(length);
        arrimxf_content_package_t record{};
        arrimxf_media_buffer_address_set(&record.package, package.data());
        record.package.size = length;
        record.total_length = static_cast<uint32_t>(length);
        arrimxf_get_cp_data(file, 0, &record);
        arrimxf_dynamic_metadata_t dynamic{};
        arrimxf_get_cp_dyn_metadata(file, &record, &dynamic);
        arrimxf_get_frame_dyn_metadata(file, 0, &dynamic);
    }
    arrimxf_recovery_result_t result{};
    if ((arrimxf_get_duration(file, &value)) == ARRIMXF_ERR_NOT_AVAILABLE)
        arrimxf_attempt_recovery(file, &result);
}

void OpenAndSweep(const std::vector<uint8_t>& bytes, const std::string& what)
{
    for (uint32_t mode : {5u, 7u}) {
        MemoryClip clip(bytes);
        arrimxf_file_t* file = clip.open(mode);
        if (file == nullptr) {
            EXPECT_LT(clip.status(), 0) << what;
            continue;
        }
        EXPECT_TRUE(clip.status() == 0 || clip.status() == 1) << what;
        Sweep(file);
    }
}

std::vector<std::vector<uint8_t>> Sources(std::initializer_list<int> layouts = {1, 2, 3, 4, 5})
{
    std::vector<std::vector<uint8_t>> sources;
    for (int layout : layouts) {
        mxfcompose::ClipSpec clipSpec;
        clipSpec.layout = layout;
        clipSpec.constantSize = layout == 1;
        clipSpec.frames = 6;
        clipSpec.soundStreams = layout % 2 == 0 ? 4 : 0;
        clipSpec.dataStream = layout >= 4;
        clipSpec.runIn = layout == 3 ? 1000 : 0;
        sources.push_back(mxfcompose::Compose(clipSpec).bytes);
    }
    return sources;
}

TEST(MxfReaderCorruption, EveryPrefixAtAKagBoundary)
{
    mxftest::LibraryScope library;
    mxftest::LogCapture quiet(0);
    for (const std::vector<uint8_t>& source : Sources()) {
        for (size_t cut = 512; cut < source.size(); cut += 512)
            OpenAndSweep(std::vector<uint8_t>(source.begin(), source.begin() + static_cast<ptrdiff_t>(cut)),
                         "cut at " + std::to_string(cut));
    }
}

TEST(MxfReaderCorruption, EveryTopLevelLengthFlipped)
{
    mxftest::LibraryScope library;
    mxftest::LogCapture quiet(0);
    // Two layouts keep the sweep within seconds under the sanitizers; each byte is inverted.
    for (const std::vector<uint8_t>& source : Sources({2, 5})) {
        for (const mxfcompose::TopLevelItem& item : mxfcompose::WalkTopLevel(source, 0)) {
            for (uint32_t i = 0; i < item.lengthSize; ++i) {
                std::vector<uint8_t> damaged = source;
                damaged[item.offset + 16 + i] ^= 0xFF;
                OpenAndSweep(damaged, "length byte " + std::to_string(item.offset + 16 + i));
            }
        }
    }
}

} // namespace
