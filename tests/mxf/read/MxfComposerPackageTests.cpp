// Content packages of composer clips split by the library, their per-frame metadata in both
// dynamic variants, and the getters that depend on package layout and rates.

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

class MxfComposerPackage : public ::testing::Test
{
protected:
    arrimxf_file_t* open(const ClipLayout& clipSpec)
    {
        fClip = Compose(clipSpec);
        fMemory = std::make_unique<MemoryClip>(fClip.bytes);
        return fMemory->open(kMode7);
    }
    // Frame f's package copied into a buffer of its own (cut to `length` bytes when given).
    Bytes package(uint32_t f, uint64_t length = 0) const
    {
        const FrameTruth& t = fClip.frames.at(f);
        const uint64_t take = length != 0 ? length : t.packageLength;
        return Bytes(fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset),
                     fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset + take));
    }
    static arrimxf_content_package_t Record(Bytes& bytes)
    {
        arrimxf_content_package_t cp{};
        cp.package.host_address = bytes.data();
        cp.package.address_valid = 1;
        cp.package.size = bytes.size();
        cp.total_length = static_cast<uint32_t>(bytes.size());
        arrimxf_media_buffer_address_invalidate(&cp.picture);
        arrimxf_media_buffer_address_invalidate(&cp.sound);
        arrimxf_media_buffer_address_invalidate(&cp.data);
        return cp;
    }

    LibraryScope fLibrary;
    Clip fClip;
    std::unique_ptr<MemoryClip> fMemory;
};

// After the picture: a fill item is stepped over; an unknown item is ignored in a picture-only
// package and refused when sound must follow.
TEST_F(MxfComposerPackage, WhatFollowsThePicture)
{
    for (uint32_t sound : {0u, 1u}) {
        SCOPED_TRACE(sound ? "with sound" : "picture only");
        ClipLayout clipSpec;
        clipSpec.layout = 2;
        clipSpec.frames = 3;
        clipSpec.metadataVariant = 2;
        clipSpec.soundStreams = sound;
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        const FrameTruth& t = fClip.frames[1];
        Bytes bytes = package(1);
        arrimxf_content_package_t cp = Record(bytes);
        ASSERT_EQ(arrimxf_get_cp_data(fMemory->file(), 1, &cp), 0);
        EXPECT_EQ(cp.picture_essence_length, t.pictureSize);
        if (sound == 0)
            EXPECT_EQ(cp.picture_end, t.packageLength); // the closing fill belongs to the picture
        else
            EXPECT_EQ(cp.sound_samples, t.samples);

        // The item after the picture gets a key nobody knows.
        const uint64_t after = t.pictureElementOffset - t.packageOffset + 20 + t.pictureElementLength;
        bytes[after + 4] = 0x7f;
        bytes[after + 15] = 0x77;
        cp = Record(bytes);
        const int status = arrimxf_get_cp_data(fMemory->file(), 1, &cp);
        if (sound == 0)
            EXPECT_EQ(status, 0);
        else
            EXPECT_LT(status, 0);
    }
}

// The package layout is learned from frame 0 and the sound sample sequence from frames 0 to 4.
// When these are damaged, open mode bit 8 learns both from later frames (the first frame whose
// picture key is in place, the next five frames); without it every frame access fails. Each
// sound element must be followed by a fill item or another KLV item (-7).
TEST_F(MxfComposerPackage, DamagedFirstFramesAndOpenModeBitEight)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.constantSize = false;
    clipSpec.frames = 12;
    clipSpec.soundStreams = 1;
    clipSpec.editRate = {30000, 1001}; // 1,602 and 1,601 samples in a cycle of five
    const Clip clip = Compose(clipSpec);
    // Still a SMPTE key, no longer the element's.
    const auto breakKey = [](Bytes& bytes, uint64_t key) {
        bytes[key + 12] ^= 0x55;
        bytes[key + 14] ^= 0x55;
    };
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> damage;
        int withoutBitEight;
        uint32_t damagedFrame; // whose own picture or sound is not located with bit 8 either
    };
    const Case cases[] = {
        {"frame 0's picture key broken", [&](Bytes& b) { breakKey(b, clip.frames[0].pictureElementOffset); },
         ARRIMXF_ERR_NO_MATCH, 0},
        {"frame 2's sound key broken", [&](Bytes& b) { breakKey(b, clip.frames[2].soundOffsets[0] - 20); },
         ARRIMXF_ERR_NO_MATCH, 2},
        {"no KLV item after frame 3's sound",
         [&](Bytes& b) {
             const FrameTruth& t = clip.frames[3];
             std::memset(b.data() + t.soundOffsets[0] + t.soundSize, 0, 4);
         },
         ARRIMXF_ERR_NO_SMPTE_KEY, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = clip.bytes;
        c.damage(bytes);
        for (bool bitEight : {false, true}) {
            MemoryClip memory(bytes);
            ASSERT_NE(memory.open(kMode7 | (bitEight ? ARRIMXF_MODE_SEARCH_LATER_FRAMES : 0)), nullptr);
            for (uint32_t f = 0; f < clipSpec.frames; ++f) {
                uint64_t offset = 0;
                uint64_t size = 0;
                const int status = arrimxf_get_video_frame_span(memory.file(), f, &offset, &size);
                if (!bitEight) {
                    EXPECT_EQ(status, c.withoutBitEight) << "frame " << f;
                    continue;
                }
                uint32_t samples = 0;
                ASSERT_EQ(arrimxf_get_audio_samples(memory.file(), f, &samples), 0) << "frame " << f;
                EXPECT_EQ(samples, clip.frames[f].samples) << "frame " << f;
                if (f == c.damagedFrame)
                    continue;
                ASSERT_EQ(status, 0) << "frame " << f;
                EXPECT_EQ(offset, clip.frames[f].pictureOffset) << "frame " << f;
                ASSERT_EQ(arrimxf_get_audio_frame_span(memory.file(), f, 0, &offset, &size), 0) << "frame " << f;
                EXPECT_EQ(offset, clip.frames[f].soundOffsets[0]) << "frame " << f;
                EXPECT_EQ(size, clip.frames[f].soundSize) << "frame " << f;
            }
        }
    }
}

// A package buffer that stops inside the picture: the picture values are filled, the status says
// the package is incomplete, and nothing past the buffer is read (the sanitizer build checks).
TEST_F(MxfComposerPackage, PackageShorterThanItsPicture)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 3;
    clipSpec.soundStreams = 1;
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    const FrameTruth& t = fClip.frames[0];
    const uint64_t cut = t.pictureOffset - t.packageOffset + t.pictureSize / 2;
    auto exact = std::make_unique<uint8_t[]>(cut); // exactly `cut` bytes on the heap
    std::memcpy(exact.get(), fClip.bytes.data() + t.packageOffset, cut);
    arrimxf_content_package_t cp{};
    cp.package.host_address = exact.get();
    cp.package.address_valid = 1;
    cp.package.size = cut;
    cp.total_length = static_cast<uint32_t>(cut);
    EXPECT_EQ(arrimxf_get_cp_data(fMemory->file(), 0, &cp), -20);
    EXPECT_EQ(cp.picture_essence_length, t.pictureSize);
}

TEST_F(MxfComposerPackage, Rdd55FrameMetadata)
{
    ClipLayout clipSpec;
    clipSpec.layout = 4;
    clipSpec.constantSize = false;
    clipSpec.frames = 4;
    clipSpec.dataStream = true;
    clipSpec.editPackage = [](uint32_t frame, PackageParts& parts) {
        if (frame == 2)
            parts.dataElementValue = DefaultDataElementValue(frame, false);
    };
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    Bytes bytes = package(1);
    arrimxf_content_package_t cp = Record(bytes);
    arrimxf_dynamic_metadata_t record{};
    EXPECT_EQ(arrimxf_get_cp_dyn_metadata(fMemory->file(), &cp, &record), -9); // the data element is not located yet
    ASSERT_EQ(arrimxf_get_cp_data(fMemory->file(), 1, &cp), 0);
    EXPECT_EQ(cp.data_size, fClip.frames[1].dataElementSize);
    ASSERT_EQ(arrimxf_get_cp_dyn_metadata(fMemory->file(), &cp, &record), 0);
    EXPECT_TRUE(record.exposure_index_present);
    EXPECT_EQ(record.exposure_index, 801u);
    EXPECT_TRUE(record.focus_distance_metric_present);
    EXPECT_EQ(record.focus_distance_metric, 1201);
    EXPECT_EQ(record.linear_iris, -5);
    EXPECT_TRUE(record.tint_present);
    EXPECT_EQ(record.sensor_sample_rate.numerator, 25u);

    // Frame capture without tint: the values before it, and success.
    bytes = package(2);
    cp = Record(bytes);
    ASSERT_EQ(arrimxf_get_cp_data(fMemory->file(), 2, &cp), 0);
    ASSERT_EQ(arrimxf_get_cp_dyn_metadata(fMemory->file(), &cp, &record), 0);
    EXPECT_TRUE(record.exposure_time_present && record.averaged_frames_present && record.exposure_index_present &&
                record.nd_filter_index_present && record.color_temperature_present);
    EXPECT_EQ(record.exposure_time.denominator, 50u);
    EXPECT_EQ(record.nd_filter_index, 3);
    EXPECT_EQ(record.color_temperature, 5600);
    EXPECT_FALSE(record.tint_present);
    EXPECT_FALSE(record.sensor_sample_rate_present);
}

// Frame capture values stand on their own: one left out in the middle costs only its own flag, the
// later ones (the image checksums among them) are still read; a damaged value is an error.
TEST_F(MxfComposerPackage, Rdd55FrameCaptureValueLeftOut)
{
    struct Case
    {
        const char* name;
        const char* omitted; // key name left out of the frame capture set
        const char* damaged; // key name whose value is one byte short
        int status;
    };
    const Case cases[] = {
        {"tint left out", "tint", nullptr, 0},
        {"exposure time left out", "exposure_time", nullptr, 0},
        {"sensor sample rate damaged", nullptr, "sensor_sample_rate", -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipLayout clipSpec;
        clipSpec.layout = 4;
        clipSpec.constantSize = false;
        clipSpec.frames = 3;
        clipSpec.dataStream = true;
        clipSpec.editPackage = [&c](uint32_t frame, PackageParts& parts) {
            auto item = [](const char* name, const Bytes& value) { return KlvItem(Ul(name), value); };
            const struct
            {
                const char* name;
                Bytes value;
            } values[] = {
                {"exposure_time", Rational(1, 50)},
                {"averaged_frames", BeBytes(1, 4)},
                {"exposure_index", BeBytes(800 + frame, 4)},
                {"nd_filter_index", BeBytes(3, 2)},
                {"color_temperature", BeBytes(5600, 2)},
                {"tint", Float32(0.25f)},
                {"sensor_sample_rate", Rational(25, 1)},
                {"image_checksum", BeBytes(0xC0FFEE00 + frame, 4)},
                {"secondary_image_checksum", BeBytes(0xBEEF0000 + frame, 4)},
            };
            Bytes capture = item("data_stream_id", Bytes(16, 0x33));
            for (const auto& v : values) {
                if (c.omitted != nullptr && std::string(v.name) == c.omitted)
                    continue;
                Bytes value = v.value;
                if (c.damaged != nullptr && std::string(v.name) == c.damaged)
                    value.pop_back();
                const Bytes one = item(v.name, value);
                capture.insert(capture.end(), one.begin(), one.end());
            }
            Bytes element;
            for (const Bytes& set :
                 {item("camera_position_and_orientation", item("data_stream_id", Bytes(16, 0x33))),
                  item("lens_configuration", item("data_stream_id", Bytes(16, 0x33))), item("frame_capture", capture)})
                element.insert(element.end(), set.begin(), set.end());
            parts.dataElementValue = element;
        };
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        arrimxf_dynamic_metadata_t record{};
        ASSERT_EQ(arrimxf_get_frame_dyn_metadata(fMemory->file(), 1, &record), c.status);
        if (c.status != 0)
            continue;
        const std::string omitted = c.omitted;
        EXPECT_EQ(record.exposure_time_present != 0, omitted != "exposure_time");
        EXPECT_EQ(record.tint_present != 0, omitted != "tint");
        EXPECT_TRUE(record.exposure_index_present);
        EXPECT_EQ(record.exposure_index, 801u);
        EXPECT_TRUE(record.color_temperature_present);
        EXPECT_TRUE(record.sensor_sample_rate_present);
        EXPECT_EQ(record.sensor_sample_rate.numerator, 25u);
        EXPECT_TRUE(record.image_checksum_present);
        EXPECT_EQ(record.image_checksum, 0xC0FFEE01u);
        EXPECT_TRUE(record.secondary_image_checksum_present);
        EXPECT_EQ(record.secondary_image_checksum, 0xBEEF0001u);
        EXPECT_FALSE(record.nd_filter_density_present);
    }
}

TEST_F(MxfComposerPackage, LegacyFrameMetadata)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 4;
    clipSpec.metadataVariant = 1;
    clipSpec.editPackage = [](uint32_t frame, PackageParts& parts) {
        if (frame == 3)
            parts.legacyBlock.resize(255);
    };
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    arrimxf_dynamic_metadata_t record{};
    ASSERT_EQ(arrimxf_get_frame_dyn_metadata(fMemory->file(), 2, &record), 0);
    // The frame's own block, then the header block's values for the whole clip.
    EXPECT_TRUE(record.image_checksum_present);
    EXPECT_EQ(record.image_checksum, 0xC0FFEE02u);
    EXPECT_EQ(record.exposure_time.denominator, 1000000u);
    EXPECT_EQ(record.exposure_time.numerator, 20000u);
    EXPECT_TRUE(record.exposure_index_present);
    EXPECT_EQ(record.exposure_index, 800u);
    EXPECT_EQ(record.averaged_frames, 1u);
    EXPECT_EQ(arrimxf_get_frame_dyn_metadata(fMemory->file(), 3, &record), -9);
}

TEST_F(MxfComposerPackage, LastFrameBeforeAnOffset)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 8;
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    uint64_t frame = 0;
    const FrameTruth& five = fClip.frames[5];
    ASSERT_EQ(
        arrimxf_get_last_frame_before_offset(fMemory->file(), five.packageOffset + five.packageLength / 2, &frame), 0);
    EXPECT_EQ(frame, 4u);
    ASSERT_EQ(arrimxf_get_last_frame_before_offset(fMemory->file(), five.packageOffset + five.packageLength, &frame),
              0);
    EXPECT_EQ(frame, 5u);
}

// Samples per frame at 29.97 follow the five-frame pattern; at 30 every frame has 1,600.
TEST_F(MxfComposerPackage, AudioSamplesPerFrame)
{
    struct Rate
    {
        arrimxf_rational_t rate;
        uint32_t expected[5];
    };
    for (const Rate& r :
         {Rate{{30000, 1001}, {1602, 1601, 1602, 1601, 1602}}, Rate{{30, 1}, {1600, 1600, 1600, 1600, 1600}}}) {
        SCOPED_TRACE(std::to_string(r.rate.numerator) + "/" + std::to_string(r.rate.denominator));
        ClipLayout clipSpec;
        clipSpec.layout = 2;
        clipSpec.constantSize = false;
        clipSpec.frames = 10;
        clipSpec.editRate = r.rate;
        clipSpec.soundStreams = 1;
        ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
        uint64_t first = 0;
        ASSERT_EQ(arrimxf_get_cp_offset(fMemory->file(), 0, &first), 0); // learns the package layout
        for (uint32_t f = 0; f < clipSpec.frames; ++f) {
            uint32_t samples = 0;
            ASSERT_EQ(arrimxf_get_audio_samples(fMemory->file(), f, &samples), 0);
            EXPECT_EQ(samples, r.expected[f % 5]) << "frame " << f;
            EXPECT_EQ(samples, fClip.frames[f].samples) << "frame " << f;
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_get_audio_frame_span(fMemory->file(), f, 0, &offset, &size), 0);
            EXPECT_EQ(offset, fClip.frames[f].soundOffsets[0]);
            EXPECT_EQ(size, samples * 3u);
        }
    }
}

TEST_F(MxfComposerPackage, ElevenIdentificationSets)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 2;
    clipSpec.identificationCount = 11;
    ASSERT_NE(open(clipSpec), nullptr) << fMemory->status();
    arrimxf_identification_list_t list{};
    EXPECT_EQ(arrimxf_identification_list_get(fMemory->file(), 0, &list), -12);
    arrimxf_identification_t records[11];
    uint32_t count = 0;
    ASSERT_EQ(arrimxf_identifications_get(fMemory->file(), records, 11, &count), 0);
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(records[10].application_version_string.length, 2u * std::string("1.10").size());
}

} // namespace
