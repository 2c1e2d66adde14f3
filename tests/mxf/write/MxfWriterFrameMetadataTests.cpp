// Per-frame dynamic metadata put by the writer and read back by our reader: RDD 55 clips carry
// exactly the values whose present flags were set, legacy clips the 256-byte block of each frame.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfDynamicFields.h"

#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using namespace mxfwtest;
using arrimxf::DynamicField;

struct FieldTable
{
    const DynamicField* fields;
    size_t count;
};

const FieldTable kTables[] = {
    {arrimxf::kDynamicPositionFields, std::size(arrimxf::kDynamicPositionFields)},
    {arrimxf::kDynamicLensFields, std::size(arrimxf::kDynamicLensFields)},
    {arrimxf::kDynamicCaptureFields, std::size(arrimxf::kDynamicCaptureFields)},
};

// Frame n's values: every field set to a value of its own, present by a pattern that differs per
// frame. Frame capture values are present as a leading run, as cameras write them.
arrimxf_dynamic_metadata_t FrameValues(uint64_t n)
{
    arrimxf_dynamic_metadata_t md{};
    auto* bytes = reinterpret_cast<uint8_t*>(&md);
    uint32_t seed = static_cast<uint32_t>(n * 7919 + 13);
    for (size_t t = 0; t < std::size(kTables); ++t) {
        const FieldTable& table = kTables[t];
        const size_t capturePresent = n % (table.count + 1);
        for (size_t i = 0; i < table.count; ++i) {
            const DynamicField& field = table.fields[i];
            seed = seed * 1103515245u + 12345u;
            const bool present = t == 2 ? i < capturePresent : ((seed >> 16) & 1u) != 0;
            bytes[field.present] = present ? 1 : 0;
            if (field.kind == arrimxf::DynamicKind::Text) {
                SetUtf16(md.coordinate_reference_system, ("crs-" + std::to_string(n)).c_str());
            } else {
                const uint32_t width = field.kind == arrimxf::DynamicKind::Rational ? 8 : field.width;
                for (uint32_t b = 0; b < width; ++b)
                    bytes[field.value + b] = static_cast<uint8_t>(seed >> (b % 4 * 8)) | 1;
            }
        }
    }
    return md;
}

void ExpectSameValues(const arrimxf_dynamic_metadata_t& written, const arrimxf_dynamic_metadata_t& read, uint64_t n)
{
    const auto* a = reinterpret_cast<const uint8_t*>(&written);
    const auto* b = reinterpret_cast<const uint8_t*>(&read);
    for (const FieldTable& table : kTables) {
        for (size_t i = 0; i < table.count; ++i) {
            const DynamicField& field = table.fields[i];
            ASSERT_EQ(a[field.present], b[field.present]) << "frame " << n << " field " << field.key->name;
            if (a[field.present] == 0)
                continue;
            const size_t width =
                field.kind == arrimxf::DynamicKind::Text ? sizeof(arrimxf_utf16_string_t) : field.width;
            EXPECT_EQ(0, std::memcmp(a + field.value, b + field.value, width))
                << "frame " << n << " " << field.key->name;
        }
    }
}

TEST(MxfWriterFrameMetadata, Rdd55ValuesComeBackWithExactlyTheirPresentFlags)
{
    WriterLibrary library;
    ClipLayout spec; // ARRIRAW, variant 3 with the RDD 55 data stream
    spec.soundStreams = 2;
    FrameSource source;
    source.metadata = [](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t n) {
        const arrimxf_dynamic_metadata_t md = FrameValues(n);
        return arrimxf_put_frame_metadata(file, &record, &md);
    };
    const uint64_t frames = 30;
    Sink sink;
    const WrittenClip clip = WriteClip(spec, frames, sink, &source);
    ASSERT_EQ(clip.status, 0);
    mxftest::MemoryClip memory(clip.file);
    arrimxf_file_t* reader = memory.open(ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA);
    ASSERT_NE(reader, nullptr) << memory.status();
    for (uint64_t n = 0; n < frames; ++n) {
        arrimxf_dynamic_metadata_t read{};
        ASSERT_EQ(arrimxf_get_frame_dyn_metadata(reader, n, &read), 0) << n;
        ExpectSameValues(FrameValues(n), read, n);
    }
}

TEST(MxfWriterFrameMetadata, LegacyBlockLandsInThePictureMetadataSet)
{
    WriterLibrary library;
    ClipLayout spec;
    spec.clipVariant = 1;
    FrameSource source;
    source.metadata = [](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t n) {
        const arrimxf_dynamic_metadata_t md = FrameValues(n);
        return arrimxf_put_frame_metadata(file, &record, &md);
    };
    Sink sink;
    const WrittenClip clip = WriteClip(spec, 4, sink, &source);
    ASSERT_EQ(clip.status, 0);
    // Decoded from each package's head as the reader decodes a legacy clip's frame.
    arrimxf_file_t* decoder = arrimxf_file_alloc(nullptr);
    ASSERT_NE(decoder, nullptr);
    for (uint64_t n = 0; n < clip.frames.size(); ++n) {
        const WrittenFrame& frame = clip.frames[n];
        const arrimxf_range_t head{clip.file.data() + frame.offset, frame.pictureStart};
        arrimxf_dynamic_metadata_t read{};
        ASSERT_EQ(arrimxf_dyn_metadata(decoder, head, &read), 0) << n;
        // What the legacy block can carry of the frame's values.
        const arrimxf_dynamic_metadata_t written = FrameValues(n);
        arrimxf_dynmeta_legacy_t block;
        ASSERT_EQ(arrimxf_dynmeta_to_dynmeta_legacy(&written, &block), 0);
        arrimxf_dynamic_metadata_t expected{};
        expected.averaged_frames = 1; // the reader's value when the block has none
        ASSERT_EQ(arrimxf_dynmeta_legacy_to_dynmeta(&block, true, true, &expected), 0);
        EXPECT_EQ(0, std::memcmp(&expected, &read, sizeof read)) << "frame " << n;
    }
    arrimxf_release(decoder);
}

TEST(MxfWriterFrameMetadata, RefusedWhereThePackageHasNoPlaceForIt)
{
    WriterLibrary library;
    const arrimxf_dynamic_metadata_t md = FrameValues(3);
    // XDCAM clips carry neither a data area nor a legacy block; before the structures nothing is put.
    ClipLayout xdcam;
    xdcam.picture = Picture::Mpeg2;
    xdcam.clipVariant = 2;
    FrameSource source;
    source.metadata = [&](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t) {
        return arrimxf_put_frame_metadata(file, &record, &md);
    };
    Sink sink;
    EXPECT_EQ(WriteClip(xdcam, 1, sink, &source).status, ARRIMXF_ERR_INVALID_DATA);

    ClipLayout rdd55;
    Sink other;
    source.metadata = [&](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t) {
        arrimxf_cp_record_t bare = record;
        bare.package_size = 0;
        return arrimxf_put_frame_metadata(file, &bare, &md);
    };
    EXPECT_EQ(WriteClip(rdd55, 1, other, &source).status, ARRIMXF_ERR_INVALID_DATA);
}

} // namespace
