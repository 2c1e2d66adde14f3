// The clip writer on its own: KLV building blocks, structural packs byte for byte, the builder's
// checks, the order of calls, call-back failures, the layouts' structure, determinism and the
// resumption after busy buffers.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/write/MxfWriterInternal.h"

#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfTestSupport.h"
#include "mxf/support/MxfWriterTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace mxfwtest;

// A write handle of the clipSpec, started, for tests that write packs into their own buffer.
struct Handle
{
    // Members are destroyed in reverse order. The file handle goes first, then the builder, and
    // only then the fixture and the sink the builder was made from.
    Sink sink;
    BuilderFixture fixture;
    BuilderPtr builder;
    WriteFilePtr file;

    // Failures are recorded with `EXPECT` and leave `file` null. Callers check `handle.file`
    // before using it.
    explicit Handle(const ClipLayout& clipSpec)
    {
        int status = 0;
        builder = MakeBuilder(clipSpec, sink, fixture, &status);
        EXPECT_EQ(status, 0);
        const Bytes umid = TestUmid();
        file.reset(arrimxf_file_create(builder.get(), umid.data(), &status));
        EXPECT_EQ(status, 0);
    }
};

TEST(MxfWriterKlv, BerLengthsTakeTheShortestFormOrTheOneAsked)
{
    struct Case
    {
        uint64_t length;
        uint32_t sizeIn;
        int status;
        Bytes bytes;
    };
    // Asked for size 0, the writer picks the shortest form it supports. That is one byte up to
    // 127, then 0x81 up to 255. From 256 it jumps to four bytes (0x83) and from 2^24 to eight
    // (0x87), and 2^56 fits none. Asked for a size, it writes exactly that many bytes, for example
    // 300 = 0x012C in five. Sizes too small for the value, or a 3-byte form, are refused.
    const Case cases[] = {
        {127, 0, 0, {0x7f}},
        {128, 0, 0, {0x81, 0x80}},
        {255, 0, 0, {0x81, 0xff}},
        {256, 0, 0, {0x83, 0x00, 0x01, 0x00}},
        {(1ull << 24) - 1, 0, 0, {0x83, 0xff, 0xff, 0xff}},
        {1ull << 24, 0, 0, {0x87, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {57, 4, 0, {0x83, 0x00, 0x00, 0x39}},
        {300, 5, 0, {0x84, 0x00, 0x00, 0x01, 0x2c}},
        {10, 3, ARRIMXF_ERR_RANGE, {}},
        {128, 1, ARRIMXF_ERR_RANGE, {}},
        {1ull << 16, 2, ARRIMXF_ERR_RANGE, {}},
        {1ull << 56, 0, ARRIMXF_ERR_RANGE, {}},
    };
    for (const Case& c : cases) {
        // Nine bytes leave room past the largest eight-byte form.
        uint8_t out[9] = {};
        // `size` is in and out: the size asked for on entry, and the bytes written on return.
        uint32_t size = c.sizeIn;
        ASSERT_EQ(arrimxf_write_ber_length(out, c.length, &size), c.status) << c.length << " / " << c.sizeIn;
        if (c.status == 0) {
            EXPECT_EQ(Bytes(out, out + size), c.bytes) << c.length;
        }
    }
    uint8_t out[24];
    uint32_t size = 4;
    // Asked for a 4-byte length, the filler header is the 16-byte key plus 0x83 000000 for an
    // empty fill. Its 20 bytes are also the return value.
    EXPECT_EQ(arrimxf_write_filler_header(out, 0, &size), 20);
    EXPECT_EQ(Bytes(out + 16, out + 20), (Bytes{0x83, 0, 0, 0}));
}

TEST(MxfWriterPacks, PartitionPackLabelsAndSizes)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        ClipLayout clipSpec;
        uint32_t labels;
        int64_t size;
    };
    ClipLayout full;
    full.soundStreams = 4; // variant 3: with the RDD 55 data stream
    ClipLayout pictureOnly;
    pictureOnly.clipVariant = 1;
    ClipLayout alwaysListed = pictureOnly;
    alwaysListed.alignments.flags = ARRIMXF_ALIGN_ALWAYS_MULTIPLE_MAPPINGS;
    // Each label past the first adds 16 bytes to the pack: 124 with one, 140 with two and 172 with
    // four.
    const Case cases[] = {
        {"picture, sound and data", full, 4, 172},
        {"ARRIRAW picture only", pictureOnly, 1, 124},
        {"picture only, multiple mappings always listed", alwaysListed, 2, 140},
    };
    for (const Case& c : cases) {
        Handle handle(c.clipSpec);
        ASSERT_TRUE(handle.file) << c.name;
        Bytes buffer(512);
        // The window starts at the buffer's first byte and covers its 512 bytes.
        arrimxf_media_buffer_t window{0, buffer.data(), 0, 1, nullptr, buffer.size()};
        // Kind 3 at offset 4096. The call returns the pack's size and moves the window's host
        // address past what it wrote.
        EXPECT_EQ(arrimxf_write_partition_header(handle.file.get(), &window, 3, 4096, 0, 0, true), c.size) << c.name;
        EXPECT_EQ(window.host_address, buffer.data() + c.size);
        // Offset 100 holds the label batch's 4-byte count. The 4-byte item size at 104 comes next,
        // and the labels start at 108.
        EXPECT_EQ(ReadBe(buffer, 108 - 8, 4), c.labels) << c.name;
        EXPECT_EQ(buffer[13], 3);
        // The pack's length is always written in the 4-byte form: 0x83 and the size less the
        // 20-byte key and length.
        EXPECT_EQ(ReadBe(buffer, 16, 4), 0x83000000u | static_cast<uint32_t>(c.size - 20));
        EXPECT_EQ(ReadBe(buffer, 28, 8), 4096u); // ThisPartition
        EXPECT_EQ(ReadBe(buffer, 80, 4), 1u);    // BodySID of an essence partition
        // With more than one label, the first in the batch is the multiple-mappings container.
        if (c.labels > 1) {
            EXPECT_EQ(Bytes(buffer.begin() + 108, buffer.begin() + 124),
                      mxftest::Ul(arrimxf_key_smpte_generic_essence_multiple_mappings_container))
                << c.name;
        }
    }
    // Bad kind, short buffer.
    Handle handle(full);
    Bytes buffer(512);
    arrimxf_media_buffer_t window{0, buffer.data(), 0, 1, nullptr, buffer.size()};
    // Kind 7 is refused as a parameter error. A window of 145 bytes can't hold this handle's
    // 172-byte pack and is refused with no-space.
    EXPECT_EQ(arrimxf_write_partition_header(handle.file.get(), &window, 7, 0, 0, 0, true), ARRIMXF_ERR_PARAMETER);
    arrimxf_media_buffer_t small{0, buffer.data(), 0, 1, nullptr, 145};
    EXPECT_EQ(arrimxf_write_partition_header(handle.file.get(), &small, 3, 0, 0, 0, true), ARRIMXF_ERR_NO_SPACE);
}

TEST(MxfWriterPacks, IndexTableSegmentLengths)
{
    WriterLibrary library;
    ClipLayout cbe;
    cbe.soundStreams = 4; // variant 3: with the RDD 55 data stream
    Handle handle(cbe);
    ASSERT_TRUE(handle.file);
    Bytes buffer(8192);
    arrimxf_media_buffer_t window{0, buffer.data(), 0, 1, nullptr, buffer.size()};
    // System item, picture, four sound streams and one data stream: 7 delta entries.
    EXPECT_EQ(arrimxf_write_its(handle.file.get(), &window), 159);
    // 139 value bytes plus the 20-byte key and length make the 159 returned.
    EXPECT_EQ(ReadBe(buffer, 16, 4), 0x83000000u + 139);
    // A window one byte short of the segment is refused as a whole.
    arrimxf_media_buffer_t tooSmall{0, buffer.data(), 0, 1, nullptr, 158};
    EXPECT_EQ(arrimxf_write_its(handle.file.get(), &tooSmall), ARRIMXF_ERR_NO_SPACE);
}

TEST(MxfWriterPacks, VbeSegmentWithSlicesHoldsItsEntries)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.picture = Picture::ProRes;
    clipSpec.soundStreams = 2;
    clipSpec.clipVariant = 1;
    clipSpec.partitionSeconds = 10; // 240 frames per partition at 25 fps
    clipSpec.layout = ARRIMXF_LAYOUT_SEGMENTED;
    Sink sink;
    const WrittenClip clip = WriteClip(clipSpec, 240, sink);
    ASSERT_EQ(clip.status, 0);
    std::string error;
    const std::vector<Klv> items = WalkKlv(clip.file, &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<uint64_t> lengths;
    for (const Klv& item : items) {
        // An item counts as an index segment if its first 14 key bytes match the index table key,
        // or if it has the three key bytes tested in the second condition. Its full size is the
        // key plus its length field plus its value.
        if (std::equal(item.key.begin(), item.key.begin() + 14, arrimxf_key_index_table.ul) ||
            (item.key[13] == 0x10 && item.key[12] == 0x01 && item.key[4] == 0x02))
            lengths.push_back(16 + item.lengthSize + item.length);
    }
    // System item, picture and two sound streams: NDE 4; 240 entries of 15 bytes.
    ASSERT_EQ(lengths.size(), 1u);
    // 129 fixed bytes, 6 per delta entry times 4, and 15 per index entry times 240 make 3,753
    // bytes in a single segment.
    EXPECT_EQ(lengths[0], 129u + 6 * 4 + 3600);
}

TEST(MxfWriterPacks, RandomIndexPackListsEveryPartition)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.picture = Picture::Mpeg2;
    clipSpec.clipVariant = 2;
    clipSpec.layout = ARRIMXF_LAYOUT_SEGMENTED;
    Sink sink;
    // 1-second partitions at 25 fps hold 24 frames: frames 0-23 and 24-47 in the first two body
    // partitions, the last index segment in a body partition of its own.
    const WrittenClip clip = WriteClip(clipSpec, 48, sink);
    ASSERT_EQ(clip.status, 0);
    const Bytes& file = clip.file;
    // The file's last 4 bytes give the pack's overall length. 84 = 16 key + 4 length + 5 entries
    // of 12 + 4 for this count itself.
    const uint32_t overall = static_cast<uint32_t>(ReadBe(file, file.size() - 4, 4));
    ASSERT_EQ(overall, 84u);
    const uint64_t rip = file.size() - overall;
    EXPECT_EQ(
        Bytes(file.begin() + static_cast<std::ptrdiff_t>(rip), file.begin() + static_cast<std::ptrdiff_t>(rip) + 16),
        mxftest::Ul(arrimxf_key_random_index_pack));
    // Entries: header, three body partitions (the last without essence), footer.
    std::vector<std::pair<uint32_t, uint64_t>> entries;
    // Each entry is a 4-byte BodySID and an 8-byte partition offset. The loop stops before the
    // final 4-byte overall length.
    for (uint64_t at = rip + 20; at + 12 <= file.size() - 4; at += 12)
        entries.emplace_back(static_cast<uint32_t>(ReadBe(file, at, 4)), ReadBe(file, at + 4, 8));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (std::pair<uint32_t, uint64_t>{0, 0}));
    EXPECT_EQ(entries[1].first, 1u);
    EXPECT_EQ(entries[2].first, 1u);
    // The third body partition holds only the last index segment, so it has BodySID 0 like the
    // footer.
    EXPECT_EQ(entries[3].first, 0u);
    EXPECT_EQ(entries[4].first, 0u);
    ASSERT_EQ(clip.partitions.size(), 5u);
    // The offsets in the pack must match the partition offsets the writer reported, in the same
    // order.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].second, clip.partitions[i].this_partition) << i;
}

// The system item of the first package of a written clip.
Bytes FirstSystemItem(const WrittenClip& clip, uint32_t length)
{
    // A package starts with its system item. `at` throws if no frame was written.
    const uint64_t at = clip.frames.at(0).offset;
    return Bytes(clip.file.begin() + static_cast<std::ptrdiff_t>(at),
                 clip.file.begin() + static_cast<std::ptrdiff_t>(at + length));
}

TEST(MxfWriterPackages, SystemItemBitmapUmidAndTimecode)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        bool timecode;
        uint32_t sound;
        uint32_t variant;
        uint8_t bitmap;
        uint32_t systemLength;
    };
    // Variants 1 and 2 use extended package UMIDs; variant 3 carries RDD 55 data.
    const Case cases[] = {
        {"picture only, no time code", false, 0, 1, 0x48, 164},
        {"time code, four sound streams, RDD 55 data", true, 4, 3, 0x5e, 132},
        {"time code, picture only", true, 0, 2, 0x58, 164},
    };
    for (const Case& c : cases) {
        ClipLayout clipSpec;
        clipSpec.timecode = c.timecode;
        clipSpec.soundStreams = c.sound;
        clipSpec.clipVariant = c.variant;
        Sink sink;
        const WrittenClip clip = WriteClip(clipSpec, 3, sink);
        ASSERT_EQ(clip.status, 0) << c.name;
        // Clips with extended UMIDs have a 164-byte system item. That is 32 more than the 132-byte
        // one, the same difference as 67 against 35 in the metadata set's length.
        const Bytes item = FirstSystemItem(clip, c.systemLength);
        // The first value byte after the 20-byte key and length is the content package's bitmap.
        EXPECT_EQ(item[20], c.bitmap) << c.name;
        EXPECT_EQ(item[21], 4) << c.name; // ST 326 rate code of 25 fps
        EXPECT_EQ(ReadBe(item, 16, 4), 0x83000000u + 57);
        // Package metadata set: BER length 35, or 67 with extended UMIDs.
        EXPECT_EQ(ReadBe(item, 77 + 16, 4), 0x83000000u + (c.systemLength == 164 ? 67 : 35)) << c.name;
        const Bytes umid = TestUmid();
        // The expected package UMID is the test UMID with byte 16 raised by one. Extended UMIDs
        // also have byte 12 set to 0x33.
        Bytes expected(umid);
        expected[16] = static_cast<uint8_t>(expected[16] + 1);
        if (c.systemLength == 164)
            expected[12] = 0x33;
        EXPECT_EQ(Bytes(item.begin() + 100, item.begin() + 132), expected) << c.name;
        if (c.timecode) {
            // 01:00:00:00 at frame 0 (start 90,000 frames at 25 fps), SMPTE 12 in the user stamp.
            EXPECT_EQ(item[60], 0x81);
            // Bytes 61 to 64 carry the time code. Byte 61 holds the frame, which is 2 in the third
            // package.
            EXPECT_EQ(Bytes(item.begin() + 61, item.begin() + 65), (Bytes{0x00, 0x00, 0x00, 0x01})) << c.name;
        }
        // The third package carries continuity count 2 and time code frame 2.
        const uint64_t third = clip.frames.at(2).offset;
        // The 2-byte continuity count at offset 25 counts packages from 0.
        EXPECT_EQ(ReadBe(clip.file, third + 25, 2), 2u);
        if (c.timecode) {
            EXPECT_EQ(clip.file.at(third + 61), 0x02);
        }
    }
}

TEST(MxfWriterBuilder, SettersRefuseBadValuesAndKeepTheEarlierOne)
{
    WriterLibrary library;
    BuilderPtr builder(arrimxf_builder_create());
    ASSERT_TRUE(builder);
    arrimxf_builder_t* b = builder.get();
    EXPECT_EQ(arrimxfb_number_of_audio_streams_set(b, 6, 4), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxfb_number_of_audio_streams_set(b, 6, 6), 0);
    arrimxf_sound_essence_descriptor_t sound{};
    // Index 6 is refused and index 5 accepted.
    EXPECT_EQ(arrimxfb_aes3_sound_essence_descriptor_set(b, 6, &sound), ARRIMXF_ERR_RANGE);
    EXPECT_EQ(arrimxfb_aes3_sound_essence_descriptor_set(b, 5, &sound), 0);
    // At most one data stream is accepted.
    EXPECT_EQ(arrimxfb_number_of_data_streams_set(b, 2), ARRIMXF_ERR_RANGE);
    EXPECT_EQ(arrimxfb_number_of_data_streams_set(b, 1), 0);
    EXPECT_EQ(arrimxfb_set_partition_duration(b, 0), ARRIMXF_ERR_RANGE);
    // The refused duration leaves the default of 10 seconds in place.
    EXPECT_EQ(b->writer.partitionSeconds, 10u);
    arrimxf_alignments_t zeroKag{0, 0, 0, 0, 0, 0};
    EXPECT_EQ(arrimxfb_constraints_alignments_set(b, &zeroKag), ARRIMXF_ERR_RANGE);
    // The refused alignments leave the 512-byte KAG in place.
    EXPECT_EQ(b->writer.alignment[0], 512u);
    EXPECT_EQ(arrimxfb_file_layout(b, ARRIMXF_LAYOUT_INDEX_IN_HEADER), 0);
    arrimxf_alignments_t pureLinear{512, 0, ARRIMXF_ALIGN_PURE_LINEAR_WRITE, 0, 0, 0};
    // Pure-linear writing is refused together with the index-in-header layout set just before.
    EXPECT_EQ(arrimxfb_constraints_alignments_set(b, &pureLinear), ARRIMXF_ERR_INVALID_DATA);

    // Prerequisites: basic configuration, then a layout (given above), then alignments.
    EXPECT_EQ(arrimxfb_check_prerequisites(b), ARRIMXF_ERR_NOT_INITIALIZED);
    const arrimxf_picture_essence_descriptor_t picture{};
    // An all-zero descriptor passes when the size argument matches the type. A size of 0, or a
    // null descriptor, is a parameter error.
    EXPECT_EQ(arrimxfb_picture_essence_descriptor_consistency_check(&picture, sizeof picture), 0);
    EXPECT_EQ(arrimxfb_picture_essence_descriptor_consistency_check(&picture, 0), ARRIMXF_ERR_PARAMETER);
    EXPECT_EQ(arrimxfb_timecode_descriptor_consistency_check(nullptr, 16), ARRIMXF_ERR_PARAMETER);

    arrimxf_identification_list_t list{};
    // Identification lists need 1 to 10 entries: 0 and 11 are refused.
    EXPECT_EQ(arrimxfb_adopt_identification_list(b, &list), ARRIMXF_ERR_INVALID_DATA);
    list.count = 11;
    EXPECT_EQ(arrimxfb_adopt_identification_list(b, &list), ARRIMXF_ERR_INVALID_DATA);
    list.count = 10;
    EXPECT_EQ(arrimxfb_adopt_identification_list(b, &list), 0);

    arrimxf_callbacks_t callbacks{};
    callbacks.write = &Sink::WriteCallback;
    // A write callback alone is refused without a UUID callback. An alloc callback without a
    // release callback is refused too.
    EXPECT_EQ(arrimxfb_callbacks(b, &callbacks), ARRIMXF_ERR_PARAMETER); // no uuid
    callbacks.uuid = &CountingUuid;
    callbacks.alloc = [](arrimxf_media_buffer_t*, uint64_t) -> int64_t { return 0; };
    EXPECT_EQ(arrimxfb_callbacks(b, &callbacks), ARRIMXF_ERR_PARAMETER); // alloc without release

    // Eleven descriptive sets: refused, the stored list stays.
    arrimxf_dm_list_t dm{};
    dm.count = 1;
    SetUtf16(dm.sets[0].name, "Camera Device");
    EXPECT_EQ(arrimxfb_descriptive_metadata_set(b, &dm), 0);
    arrimxf_dm_list_t eleven{};
    eleven.count = 11;
    EXPECT_EQ(arrimxfb_descriptive_metadata_set(b, &eleven), ARRIMXF_ERR_NO_SPACE);
    // The stored list still has the one earlier set.
    EXPECT_EQ(b->writer.dm.count, 1u);

    EXPECT_EQ(arrimxfb_set_partition_duration(nullptr, 1), ARRIMXF_ERR_PARAMETER);
    EXPECT_EQ(arrimxfb_identification_set_set(b, nullptr), ARRIMXF_ERR_PARAMETER);
}

TEST(MxfWriterBuilder, DefaultToolkitVersionNamesTheLibrary)
{
    WriterLibrary library;
    BuilderPtr builder(arrimxf_builder_create());
    arrimxf_identification_t id{};
    ASSERT_EQ(arrimxfb_identification_set_set(builder.get(), &id), 0);
    const arrimxf_identification_t& stored = builder->writer.identification;
    // An identification without a toolkit version gets one filled in, marked present, as
    // 4.1.16.0.0.
    EXPECT_EQ(stored.toolkit_version_present, 1);
    EXPECT_EQ((std::vector<uint16_t>(stored.toolkit_version, stored.toolkit_version + 5)),
              (std::vector<uint16_t>{4, 1, 16, 0, 0}));
    // A version given by the caller is kept as given.
    id.toolkit_version_present = 1;
    id.toolkit_version[0] = 9;
    ASSERT_EQ(arrimxfb_identification_set_set(builder.get(), &id), 0);
    EXPECT_EQ(builder->writer.identification.toolkit_version[0], 9);
}

TEST(MxfWriterBuilder, DoneTriggerChecks)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        std::function<void(ClipLayout&)> change;
        std::function<void(arrimxf_builder_t*)> after;
        int status;
    };
    // Cases without an `after` step take the status of `MakeBuilder`. Cases with one run the done
    // trigger again after the change.
    const Case cases[] = {
        {"ARRIRAW picture", [](ClipLayout&) {}, nullptr, 0},
        {"data stream only (RDD 55)", [](ClipLayout& s) { s.picture = Picture::None; }, nullptr, 0},
        {"neither picture nor data",
         [](ClipLayout& s) {
             s.picture = Picture::None;
             // Variant 1 has no RDD 55 data stream, so with no picture the clip has no essence at
             // all.
             s.clipVariant = 1;
         },
         nullptr, ARRIMXF_ERR_NOT_INITIALIZED},
        {"layout 1 with VBE",
         [](ClipLayout& s) {
             s.picture = Picture::ProRes;
             s.layout = 1;
         },
         nullptr, ARRIMXF_ERR_INVALID_DATA},
        {"XDCAM coding with variant 3", [](ClipLayout& s) { s.picture = Picture::Mpeg2; }, nullptr,
         ARRIMXF_ERR_INVALID_DATA},
        {"XDCAM coding with variant 2",
         [](ClipLayout& s) {
             s.picture = Picture::Mpeg2;
             s.clipVariant = 2;
         },
         nullptr, 0},
        {"sound stream not configured", [](ClipLayout&) {},
         [](arrimxf_builder_t* b) { arrimxfb_number_of_audio_streams_set(b, 2, 2); }, ARRIMXF_ERR_NOT_INITIALIZED},
    };
    for (const Case& c : cases) {
        ClipLayout clipSpec;
        c.change(clipSpec);
        Sink sink;
        BuilderFixture fixture;
        int status = 0;
        BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
        if (c.after) {
            c.after(builder.get());
            status = arrimxfb_essence_configuration_done_trigger(builder.get());
        }
        EXPECT_EQ(status, c.status) << c.name;
    }
    // Distinguished values after the trigger: -19, nothing changes.
    ClipLayout clipSpec;
    Sink sink;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
    ASSERT_EQ(status, 0);
    const uint32_t flags = builder->writer.flags;
    // Once the trigger has run, the setter is refused and the flags stay bit for bit as they were.
    EXPECT_EQ(arrimxfb_metadata_distinguished_values_flag_set(builder.get(), 1), ARRIMXF_ERR_ALREADY_INITIALIZED);
    EXPECT_EQ(builder->writer.flags, flags);
}

TEST(MxfWriterBuilder, LargeArriRawPictureTakesAnEightByteBerLength)
{
    WriterLibrary library;
    struct Case
    {
        uint32_t width;
        uint32_t height;
        uint32_t berSize;
    };
    // 4,448 x 3,096 at 12 bits is 20,656,512 bytes: past 2^24.
    const Case cases[] = {{4448, 3096, 8}, {64, 32, 4}};
    for (const Case& c : cases) {
        ClipLayout clipSpec;
        clipSpec.width = c.width;
        clipSpec.height = c.height;
        Sink sink;
        BuilderFixture fixture;
        int status = 0;
        BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
        ASSERT_EQ(status, 0);
        arrimxf_builder_cp_sizes_t sizes{};
        ASSERT_EQ(arrimxfb_cp_sizes(builder.get(), &sizes), 0);
        EXPECT_EQ(sizes.picture_ber_size, c.berSize) << c.width;
        // For example, 64 × 32 × 12 / 8 = 3,072 bytes, under 2^24, so the 4-byte form suffices.
        EXPECT_EQ(sizes.picture_bytes, uint64_t{c.width} * c.height * 12 / 8);
        // The picture element's header is its 16-byte key plus the chosen BER length.
        EXPECT_EQ(sizes.video_hdr, 16 + c.berSize);
    }
}

TEST(MxfWriterBuilder, AudioHeaderAndTrailerFillTheSlot)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.soundStreams = 2;
    clipSpec.hwStreams = 4;
    clipSpec.rate = {30000, 1001};
    Sink sink;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
    ASSERT_EQ(status, 0);
    arrimxf_builder_cp_sizes_t sizes{};
    ASSERT_EQ(arrimxfb_cp_sizes(builder.get(), &sizes), 0);
    uint8_t head[20];
    // With both arguments 1 the header is for 1,602 samples of 3 bytes each, 4,806 value bytes.
    ASSERT_EQ(arrimxfb_get_audio_header(builder.get(), head, 20, 1, 1), 0);
    EXPECT_EQ(head[13], 2);
    EXPECT_EQ(head[15], 1);
    EXPECT_EQ(ReadBe(Bytes(head, head + 20), 16, 4), 0x83000000u + 1602 * 3);
    uint8_t trailer[20];
    ASSERT_EQ(arrimxfb_get_audio_trailer(builder.get(), trailer, 20, 0, 0), 0);
    // Key, length, 1,601 samples and the trailer fill make one slot.
    EXPECT_EQ(20 + 1601 * 3 + 20 + (ReadBe(Bytes(trailer, trailer + 20), 16, 4) & 0xffffff), sizes.sound_slot_size);
    // A 19-byte buffer can't hold the 20-byte key and length.
    EXPECT_EQ(arrimxfb_get_audio_header(builder.get(), head, 19, 0, 0), ARRIMXF_ERR_NO_SPACE);
}

TEST(MxfWriterOrder, CallsOutOfOrderAndBadHandles)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    Sink sink;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
    ASSERT_EQ(status, 0);

    Bytes badUmid = TestUmid();
    // Changing byte 12 of the UMID makes the handle creation fail with invalid data.
    badUmid[12] = 0x12;
    EXPECT_EQ(arrimxf_file_create(builder.get(), badUmid.data(), &status), nullptr);
    EXPECT_EQ(status, ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxf_file_create(nullptr, badUmid.data(), &status), nullptr);
    EXPECT_EQ(status, ARRIMXF_ERR_PARAMETER);

    const Bytes umid = TestUmid();
    WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
    ASSERT_TRUE(file);
    arrimxf_cp_record_t record{};
    uint64_t offset = 0;
    uint64_t size = 0;
    // Before `arrimxf_start_clip`, both adding a frame and finalizing are refused.
    EXPECT_EQ(arrimxf_add_frame(file.get(), &record, &offset), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxf_finalize_clip(file.get(), &size), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxf_start_clip(file.get(), 0), 0);
    sink.complete(file.get(), true);
    // A started clip can't be started again.
    EXPECT_EQ(arrimxf_start_clip(file.get(), 0), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(arrimxf_add_frame(file.get(), nullptr, &offset), ARRIMXF_ERR_PARAMETER);

    // A reader's handle is no write handle.
    arrimxf_file_t* reader = arrimxf_file_alloc(nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(arrimxf_start_clip(reader, 0), ARRIMXF_ERR_WRONG_MODE);
    EXPECT_EQ(arrimxf_finalize_clip(reader, &size), ARRIMXF_ERR_WRONG_MODE);
    arrimxf_release(reader);
}

TEST(MxfWriterCallbacks, ShortWriteIsAnErrorAndNothingCountsAsWritten)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    Sink sink;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
    const Bytes umid = TestUmid();
    WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
    ASSERT_TRUE(file);
    sink.setShortWrite(true);
    // A short write fails the start with `ARRIMXF_ERR_WRITE`, and the clip does not count as
    // started.
    EXPECT_EQ(arrimxf_start_clip(file.get(), 0), ARRIMXF_ERR_WRITE);
    sink.setShortWrite(false);
    // Not started: the same call succeeds now, and the header buffer was not left busy.
    EXPECT_EQ(arrimxf_start_clip(file.get(), 0), 0);
}

TEST(MxfWriterCallbacks, SizeGrantsAreAdoptedAndAShrinkingGrantStops)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    {
        Sink sink;
        const WrittenClip clip = WriteClip(clipSpec, 60, sink);
        ASSERT_EQ(clip.status, 0);
        ASSERT_GE(sink.requests().size(), 2u);
        // Growing requests, then the exact final size.
        EXPECT_TRUE(std::is_sorted(sink.requests().begin(), sink.requests().end() - 1));
        EXPECT_EQ(sink.requests().back(), clip.file.size());
        EXPECT_GE(sink.requests()[sink.requests().size() - 2], clip.file.size());
    }
    {
        Sink sink;
        int64_t last = 0;
        int calls = 0;
        sink.setSizeAnswer([&](uint64_t requested) {
            // The second grant is smaller than the first.
            last = ++calls == 1 ? static_cast<int64_t>(requested) : last / 2;
            return last;
        });
        const WrittenClip clip = WriteClip(clipSpec, 200, sink);
        EXPECT_EQ(clip.status, ARRIMXF_ERR_NO_SPACE);
    }
    {
        Sink sink;
        sink.setSizeAnswer([](uint64_t) { return int64_t{100}; }); // below the header
        const WrittenClip clip = WriteClip(clipSpec, 1, sink);
        EXPECT_EQ(clip.status, ARRIMXF_ERR_NO_SPACE);
    }
}

TEST(MxfWriterContent, XmlBlockOnlyInVariant2)
{
    WriterLibrary library;
    const std::string xml = "<clip/>";
    const arrimxf_xml_metadata_t block{reinterpret_cast<const uint8_t*>(xml.data()), xml.size()};
    const arrimxf_xml_metadata_t empty{nullptr, 0};
    for (uint32_t variant : {1u, 2u, 3u}) {
        ClipLayout clipSpec;
        clipSpec.clipVariant = variant;
        Handle handle(clipSpec);
        ASSERT_TRUE(handle.file);
        // The XML block is accepted only in variant 2. An empty block is accepted in every
        // variant.
        EXPECT_EQ(arrimxf_clip_xml_metadata_set(handle.file.get(), &block),
                  variant == 2 ? 0 : ARRIMXF_ERR_INVALID_DATA);
        EXPECT_EQ(arrimxf_clip_xml_metadata_set(handle.file.get(), &empty), 0);
    }
}

// The handle's own sets replace the builder's (written in RDD 55 clips); an XML block given before
// them (XML clips) stays whole when the larger payload moves it.
TEST(MxfWriterContent, DescriptiveMetadataOfAHandleReplacesTheBuilders)
{
    WriterLibrary library;
    const std::string xml = "<clip name=\"A001\"/>";
    const std::string payload(3000, 'p');
    arrimxf_dm_list_t list{};
    list.count = 1;
    SetUtf16(list.sets[0].name, "Lens Device");
    SetUtf16(list.sets[0].media_type, "application/json");
    list.sets[0].payload = reinterpret_cast<const uint8_t*>(payload.data());
    list.sets[0].payload_length = static_cast<uint32_t>(payload.size());
    arrimxf_dm_list_t eleven = list;
    eleven.count = 11;
    for (uint32_t variant : {2u, 3u}) {
        ClipLayout clipSpec;
        clipSpec.clipVariant = variant;
        // The builder's set is written unless the handle's list replaces it.
        clipSpec.dm = {{"Camera Device", R"({"from":"builder"})"}};
        Sink sink;
        const WrittenClip clip = WriteClip(clipSpec, 2, sink, nullptr, [&](arrimxf_file_t* file) {
            const arrimxf_xml_metadata_t block{reinterpret_cast<const uint8_t*>(xml.data()), xml.size()};
            // In variant 2 the XML block is set before the larger descriptive payload, which must
            // not overwrite it.
            if (variant == 2) {
                ASSERT_EQ(arrimxf_clip_xml_metadata_set(file, &block), 0);
            }
            ASSERT_EQ(arrimxf_descriptive_metadata_set(file, &list), 0);
            // The 11-set list is refused and the one-set list stays, as the read-back count of 1
            // shows.
            EXPECT_EQ(arrimxf_descriptive_metadata_set(file, &eleven), ARRIMXF_ERR_NO_SPACE);
        });
        ASSERT_EQ(clip.status, 0) << variant;
        mxftest::MemoryClip reader(clip.file);
        ASSERT_NE(reader.open(ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID), nullptr) << reader.status();
        if (variant == 2) {
            const arrimxf_xml_metadata_t* block = nullptr;
            ASSERT_EQ(arrimxf_clip_xml_metadata_get(reader.file(), &block), 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->address), block->length), xml);
            // The variant 2 read-back checks only that the XML is intact.
            continue;
        }
        const arrimxf_dm_list_t* read = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(reader.file(), &read), 0);
        ASSERT_EQ(read->count, 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->sets[0].payload), read->sets[0].payload_length),
                  payload);
    }

    Handle started(ClipLayout{});
    ASSERT_EQ(Retry(started.sink, started.file.get(), [&] { return arrimxf_start_clip(started.file.get(), 0); }), 0);
    // Once the clip is started, the handle's descriptive sets can't change.
    EXPECT_EQ(arrimxf_descriptive_metadata_set(started.file.get(), &list), ARRIMXF_ERR_INVALID_DATA);
}

// Where a package's sound starts, from the handle and from the builder, is where the package
// structures put it; the UMID kinds of the handle.
TEST(MxfWriterPackages, SoundOffsetAndUmidKinds)
{
    WriterLibrary library;
    for (Picture picture : {Picture::ArriRaw, Picture::ProRes}) {
        Handle handle(SpecFor(picture, ARRIMXF_LAYOUT_SEGMENTED, 2, 3));
        ASSERT_TRUE(handle.file);
        // An odd picture size is included next to an even one.
        for (uint32_t pictureBytes : {1000u, 1733u}) {
            uint32_t pictureStart = 0;
            uint32_t soundStart = 0;
            uint32_t packageSize = 0;
            // The package buffer is sized by the handle's own layout for that picture size.
            ASSERT_EQ(arrimxf_cp_layout_for(handle.file.get(), pictureBytes, &pictureStart, &soundStart, &packageSize),
                      0);
            Bytes package(packageSize);
            arrimxf_cp_record_t record{};
            record.buffer.host_address = package.data();
            record.buffer.size = package.size();
            record.buffer.address_valid = 1;
            record.picture_bytes = pictureBytes;
            ASSERT_EQ(arrimxf_add_cp_structures(handle.file.get(), &record, 1920), 0);
            arrimxf_cp_record_t fromHandle{};
            fromHandle.picture_bytes = pictureBytes;
            ASSERT_EQ(arrimxf_frame_audio_offset(handle.file.get(), &fromHandle), 0);
            arrimxf_cp_record_t fromBuilder{};
            fromBuilder.picture_bytes = pictureBytes;
            ASSERT_EQ(arrimxf_frame_audio_offset_from_cpd(handle.builder.get(), &fromBuilder), 0);
            // The offset from the handle, the one from the builder and the one the package
            // structures recorded must agree.
            EXPECT_EQ(fromHandle.sound_offset, record.sound_offset);
            EXPECT_EQ(fromBuilder.sound_offset, record.sound_offset);
            // The first sound element's key sits there.
            EXPECT_EQ(package.at(record.sound_offset + 12), 0x16);
        }
        const Bytes umid = TestUmid();
        Bytes out(32);
        ASSERT_EQ(arrimxf_write_umid(handle.file.get(), out.data(), 0), 0);
        EXPECT_EQ(out, umid);
        // Kind 0 gives the clip UMID. Kind 1 raises byte 16 by one, as for the package UMID in the
        // system item. Kind 3 is out of range.
        ASSERT_EQ(arrimxf_write_umid(handle.file.get(), out.data(), 1), 0);
        EXPECT_EQ(out[16], static_cast<uint8_t>(umid[16] + 1));
        EXPECT_EQ(arrimxf_write_umid(handle.file.get(), out.data(), 3), ARRIMXF_ERR_RANGE);
    }
}

TEST(MxfWriterContent, LargeDescriptiveSetsSwitchToBerItemLengths)
{
    WriterLibrary library;
    // Name (26 bytes of UTF-16), media type (32 bytes) and payload: 65,504 bytes need BER lengths.
    const uint32_t nameAndType = 26 + 32;
    // 65,503 and 65,504 total bytes sit on either side of the switch. The payloads are 65,445 and
    // 65,446 bytes.
    for (uint32_t total : {65503u, 65504u}) {
        ClipLayout clipSpec;
        clipSpec.dm = {{"Camera Device", std::string(total - nameAndType, 'x')}};
        Sink sink;
        const WrittenClip clip = WriteClip(clipSpec, 1, sink);
        ASSERT_EQ(clip.status, 0);
        std::string error;
        bool found = false;
        for (const Klv& item : WalkKlv(clip.file, &error)) {
            // Descriptive sets are recognised by three key bytes. Key byte 5 records which length
            // form the set's items use.
            if (item.key[12] == 0x10 && item.key[8] == 0x0e && item.key[9] == 0x17) {
                EXPECT_EQ(item.key[5], total == 65504 ? 0x13 : 0x53) << total;
                found = true;
            }
        }
        EXPECT_TRUE(found) << error;
    }
}

TEST(MxfWriterContent, ArriRawDescriptorScanningDirectionAndRequiredProcessing)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.clipVariant = 1;
    Sink sink;
    const WrittenClip clip = WriteClip(clipSpec, 1, sink);
    ASSERT_EQ(clip.status, 0);
    // Scanning direction item (tag 3405, one byte): flip 1, flop 0 gives 2.
    const Bytes needle{0x34, 0x05, 0x00, 0x01};
    auto at = std::search(clip.file.begin(), clip.file.end(), needle.begin(), needle.end());
    ASSERT_NE(at, clip.file.end());
    EXPECT_EQ(*(at + 4), 2);

    // Without a Bayer pattern the descriptor cannot be written.
    ClipLayout noPattern;
    noPattern.clipVariant = 1;
    Sink other;
    BuilderFixture fixture;
    int status = 0;
    BuilderPtr builder = MakeBuilder(noPattern, other, fixture, &status);
    // The CFA flag is cleared after the builder is made, and the descriptor is set again from the
    // fixture. Setting it is accepted; the error appears only when the header is written.
    fixture.processing.cfa_layout_present = 0;
    ASSERT_EQ(arrimxfb_picture_essence_descriptor_set(builder.get(), &fixture.picture), 0);
    const Bytes umid = TestUmid();
    WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
    ASSERT_TRUE(file);
    mxftest::LogCapture log(0);
    EXPECT_EQ(arrimxf_start_clip(file.get(), 0), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_TRUE(log.contains("no bayer pattern set"));
}

TEST(MxfWriterUids, UidNumbersFollowTheClipUmid)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    Handle handle(clipSpec);
    ASSERT_TRUE(handle.file);
    // The content storage takes number 2, number 64 sits one up in byte 0's low nibble.
    const Bytes umid = TestUmid();
    uint8_t base[16];
    // The base is rebuilt from UMID bytes 16 to 23, 30 and 31, 24 to 27, then 28 and 29.
    std::memcpy(base, umid.data() + 16, 8);
    base[8] = umid[30];
    base[9] = umid[31];
    std::memcpy(base + 10, umid.data() + 24, 4);
    base[14] = umid[28];
    base[15] = umid[29];
    uint8_t uid64[16];
    ASSERT_EQ(arrimxf::writer::InstanceUid(handle.file.get(), 64, uid64), 0);
    // Number 64 raises the low nibble of byte 0 by one and keeps its high nibble. It keeps the low
    // 6 bits of byte 7 and puts 1 in the high nibble of byte 6.
    EXPECT_EQ(uid64[0] & 0x0f, (base[0] + 1) & 0x0f);
    EXPECT_EQ(uid64[0] & 0xf0, base[0] & 0xf0);
    EXPECT_EQ(uid64[7] & 0x3f, base[7] & 0x3f);
    EXPECT_EQ(uid64[6] >> 4, 1);
    uint8_t uid[16];
    // Number 1024 is out of range.
    EXPECT_EQ(arrimxf::writer::InstanceUid(handle.file.get(), 1024, uid), ARRIMXF_ERR_RANGE);
}

struct LayoutCase
{
    const char* name;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant; // 3: with the RDD 55 data stream
};

// The cases cover layouts 1 to 5 with ARRIRAW, ProRes, MPEG-2 and a data-only clip. Only the
// variant 3 cases carry the RDD 55 data stream.
const LayoutCase kLayouts[] = {
    {"layout 1, ARRIRAW", Picture::ArriRaw, 1, 0, 1},
    {"layout 2, ARRIRAW with sound and data", Picture::ArriRaw, 2, 4, 3},
    {"layout 3, ARRIRAW with sound and data", Picture::ArriRaw, 3, 4, 3},
    {"layout 4, ARRIRAW", Picture::ArriRaw, 4, 0, 1},
    {"layout 5, ARRIRAW with sound", Picture::ArriRaw, 5, 2, 1},
    {"layout 2, ProRes with sound and data", Picture::ProRes, 2, 2, 3},
    {"layout 3, ProRes", Picture::ProRes, 3, 0, 1},
    {"layout 4, MPEG-2 with sound", Picture::Mpeg2, 4, 4, 2},
    {"layout 5, ProRes with sound and data", Picture::ProRes, 5, 2, 3},
    {"layout 5, data only", Picture::None, 5, 0, 3},
};

ClipLayout SpecOf(const LayoutCase& c)
{
    return SpecFor(c.picture, c.layout, c.sound, c.variant);
}

TEST(MxfWriterLayouts, EveryFileIsOneUnbrokenRunOfKlvItems)
{
    WriterLibrary library;
    for (const LayoutCase& c : kLayouts) {
        Sink sink;
        const WrittenClip clip = WriteClip(SpecOf(c), 60, sink);
        ASSERT_EQ(clip.status, 0) << c.name;
        std::string error;
        const std::vector<Klv> items = WalkKlv(clip.file, &error);
        EXPECT_TRUE(error.empty()) << c.name << ": " << error;
        for (const Klv& item : items) {
            // Every fill item is at least 20 bytes, a key with a 4-byte length, even when it
            // carries no value.
            if (IsFill(item.key)) {
                EXPECT_GE(16 + item.lengthSize + item.length, 20u) << c.name << " at " << item.offset;
            }
        }
        // Partition packs sit where the writer says, on the KAG, each pointing at the one before.
        uint64_t previous = 0;
        for (size_t i = 0; i < clip.partitions.size(); ++i) {
            const arrimxf_written_partition_t& p = clip.partitions[i];
            // Every partition pack starts on the 512-byte KAG.
            EXPECT_EQ(p.this_partition % 512, 0u) << c.name << " partition " << i;
            EXPECT_EQ(clip.file.at(p.this_partition + 13), p.kind) << c.name;
            // The ThisPartition field at offset 28 repeats the pack's own offset.
            EXPECT_EQ(ReadBe(clip.file, p.this_partition + 28, 8), p.this_partition) << c.name;
            if (i > 0) {
                EXPECT_EQ(p.previous_partition, previous) << c.name << " partition " << i;
            }
            previous = p.this_partition;
        }
        ASSERT_FALSE(clip.partitions.empty());
        EXPECT_EQ(clip.partitions.back().kind, 4) << c.name;
        // Layout 5 is written linearly: its header never learns the footer's offset.
        EXPECT_EQ(clip.partitions.front().footer_partition, c.layout == 5 ? 0 : clip.partitions.back().this_partition)
            << c.name;
        // Every picture lies where the writer placed it.
        for (const WrittenFrame& frame : clip.frames) {
            const auto begin = clip.file.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.pictureStart);
            // Each picture's bytes must appear at the package offset plus the picture start the
            // writer reported.
            ASSERT_TRUE(std::equal(frame.picture.begin(), frame.picture.end(), begin)) << c.name;
        }
    }
}

TEST(MxfWriterLayouts, SameInputsGiveTheSameFileWithAndWithoutDeferredCompletion)
{
    WriterLibrary library;
    for (const LayoutCase& c : kLayouts) {
        Bytes first;
        for (int run = 0; run < 3; ++run) {
            // The UUID counter is reset for each run, so generated UIDs repeat and the files can
            // match byte for byte.
            UuidCounter() = 0;
            // Run 2 completes writes deferred, and the last argument differs in every run. The
            // file must still come out identical.
            Sink sink(run == 2 ? Sink::Mode::Deferred : Sink::Mode::Memory, {}, 11 + run);
            const WrittenClip clip = WriteClip(SpecOf(c), 40, sink);
            ASSERT_EQ(clip.status, 0) << c.name << " run " << run;
            if (run == 0)
                first = clip.file;
            else
                EXPECT_TRUE(clip.file == first) << c.name << " run " << run;
        }
    }
}

TEST(MxfWriterLayouts, HeaderRewriteLeavesTheFirstBodyPartitionAndFrameZeroAlone)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.layout = ARRIMXF_LAYOUT_SINGLE_BODY;
    clipSpec.minIo = 4096;
    clipSpec.alignments.kag = 512;
    clipSpec.soundStreams = 2;
    clipSpec.clipVariant = 1; // without distinguished values: the rewritten header is closed and complete
    Sink sink;
    const WrittenClip clip = WriteClip(clipSpec, 5, sink);
    ASSERT_EQ(clip.status, 0);
    // The first header write, as handed to the sink, against the file after finalisation: every
    // byte after the header partition is unchanged, and frame 0 follows intact.
    ASSERT_FALSE(sink.history().empty());
    // The sink's first write is the initial header at offset 0.
    const auto& [position, first] = sink.history().front();
    ASSERT_EQ(position, 0u);
    const uint64_t headerEnd = clip.partitions.at(1).this_partition;
    ASSERT_LT(headerEnd, first.size());
    // The first write went past the header partition. Its bytes beyond the header must be
    // unchanged in the final file.
    EXPECT_TRUE(std::equal(first.begin() + static_cast<std::ptrdiff_t>(headerEnd), first.end(),
                           clip.file.begin() + static_cast<std::ptrdiff_t>(headerEnd)));
    // Frame 0 starts right after the first write.
    EXPECT_EQ(clip.frames.at(0).offset, first.size());
    const WrittenFrame& frame = clip.frames.at(0);
    EXPECT_TRUE(std::equal(frame.picture.begin(), frame.picture.end(),
                           clip.file.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.pictureStart)));
    // The rewrite covered exactly the first write's range.
    uint32_t rewrites = 0;
    for (const auto& [at, bytes] : sink.history()) {
        if (at == 0) {
            ++rewrites;
            EXPECT_EQ(bytes.size(), first.size());
        }
    }
    // There are exactly two writes at offset 0, the first one and the rewrite, and both are the
    // same size.
    EXPECT_EQ(rewrites, 2u);
    // The header now says closed and complete, with the footer's offset.
    EXPECT_EQ(clip.file.at(14), 4);
    // The FooterPartition field at offset 44 holds the footer's offset.
    EXPECT_EQ(ReadBe(clip.file, 44, 8), clip.partitions.back().this_partition);
}

TEST(MxfWriterLayouts, PureLinearFilesNeverRewriteTheHeader)
{
    WriterLibrary library;
    ClipLayout clipSpec;
    clipSpec.layout = ARRIMXF_LAYOUT_SEGMENTED;
    clipSpec.alignments.flags = ARRIMXF_ALIGN_PURE_LINEAR_WRITE;
    Sink sink;
    const WrittenClip clip = WriteClip(clipSpec, 30, sink);
    ASSERT_EQ(clip.status, 0);
    uint32_t headerWrites = 0;
    for (const auto& [at, bytes] : sink.history())
        headerWrites += at == 0 ? 1 : 0;
    EXPECT_EQ(headerWrites, 1u);
    // The footer repeats the header metadata.
    EXPECT_NE(clip.partitions.back().header_byte_count, 0u);
}

TEST(MxfWriterLayouts, RemainingFramesStayWithinTheLimit)
{
    WriterLibrary library;
    for (Picture picture : {Picture::ArriRaw, Picture::ProRes}) {
        ClipLayout clipSpec;
        clipSpec.picture = picture;
        clipSpec.soundStreams = 2;
        const uint64_t limit = 600000;
        uint64_t frames = 0;
        {
            Sink sink;
            BuilderFixture fixture;
            int status = 0;
            BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
            const Bytes umid = TestUmid();
            WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
            ASSERT_EQ(arrimxf_start_clip(file.get(), 0), 0);
            sink.complete(file.get(), true);
            // The remaining count is asked of a started handle whose header write has completed.
            ASSERT_EQ(arrimxf_get_remaining_frames(file.get(), limit, &frames), 0);
            ASSERT_GT(frames, 5u);
            uint64_t none = 1;
            // A 1,000-byte limit is already exceeded, so the call fails with no-space and sets the
            // count to 0.
            EXPECT_EQ(arrimxf_get_remaining_frames(file.get(), 1000, &none), ARRIMXF_ERR_NO_SPACE);
            EXPECT_EQ(none, 0u);
        }
        Sink sink;
        // Writing exactly the estimated number of frames must stay within the 600,000-byte limit.
        const WrittenClip clip = WriteClip(clipSpec, frames, sink);
        ASSERT_EQ(clip.status, 0);
        EXPECT_LE(clip.file.size(), limit) << frames;
    }
}

// The builder's estimate before any handle exists: that many frames written stay within the limit.
TEST(MxfWriterLayouts, BuilderEstimateOfRemainingFramesStaysWithinTheLimit)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        Picture picture;
        uint32_t layout;
        uint32_t sound;
    };
    const Case cases[] = {
        {"constant packages, one body partition", Picture::ArriRaw, ARRIMXF_LAYOUT_SINGLE_BODY, 2},
        {"constant packages, segmented", Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 0},
        {"variable packages, footer index", Picture::ProRes, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 2},
        {"variable packages, triads", Picture::ProRes, ARRIMXF_LAYOUT_TRIADS, 0},
    };
    // 3 MiB is 3,145,728 bytes.
    const uint64_t limit = 3u << 20;
    for (const Case& c : cases) {
        const ClipLayout clipSpec = SpecFor(c.picture, c.layout, c.sound, 3);
        Sink sink;
        BuilderFixture fixture;
        int status = 0;
        BuilderPtr builder = MakeBuilder(clipSpec, sink, fixture, &status);
        ASSERT_EQ(status, 0) << c.name;
        uint64_t frames = 0;
        if (c.layout == ARRIMXF_LAYOUT_TRIADS) {
            // The repeated header estimate takes the whole limit.
            EXPECT_EQ(arrimxfb_get_remaining_frames(builder.get(), limit, &frames), ARRIMXF_ERR_NO_SPACE) << c.name;
            // The triad case is estimated and checked against a limit four times as large.
            ASSERT_EQ(arrimxfb_get_remaining_frames(builder.get(), 4 * limit, &frames), 0) << c.name;
        } else {
            ASSERT_EQ(arrimxfb_get_remaining_frames(builder.get(), limit, &frames), 0) << c.name;
        }
        ASSERT_GT(frames, 25u) << c.name;
        Sink written;
        const WrittenClip clip = WriteClip(clipSpec, frames, written);
        ASSERT_EQ(clip.status, 0) << c.name;
        EXPECT_LE(clip.file.size(), c.layout == ARRIMXF_LAYOUT_TRIADS ? 4 * limit : limit) << c.name;
        uint64_t none = 1;
        // 1 MiB is too small for every case. The call fails and sets the count to 0.
        EXPECT_EQ(arrimxfb_get_remaining_frames(builder.get(), 1u << 20, &none), ARRIMXF_ERR_NO_SPACE) << c.name;
        EXPECT_EQ(none, 0u) << c.name;
    }
}

// The count a started handle gives for a limit.
uint64_t RemainingFor(const ClipLayout& clipSpec, uint64_t limit)
{
    Handle handle(clipSpec);
    EXPECT_EQ(arrimxf_start_clip(handle.file.get(), 0), 0);
    handle.sink.complete(handle.file.get(), true);
    uint64_t frames = 0;
    arrimxf_get_remaining_frames(handle.file.get(), limit, &frames);
    return frames;
}

TEST(MxfWriterLayouts, RemainingFramesFitAndOneMoreDoesNot)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        uint32_t layout;
        uint32_t sound;
        uint32_t variant;
        uint64_t minIo;
    };
    const Case cases[] = {
        {"layout 1", ARRIMXF_LAYOUT_INDEX_IN_HEADER, 0, 3, 0},
        {"layout 2 with sound", ARRIMXF_LAYOUT_SINGLE_BODY, 4, 3, 0},
        {"layout 3, min_io 4096", ARRIMXF_LAYOUT_SEGMENTED, 2, 1, 4096},
        {"layout 4 with sound", ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 2, 3, 0},
    };
    for (const Case& c : cases) {
        ClipLayout clipSpec = SpecFor(Picture::ArriRaw, c.layout, c.sound, c.variant);
        clipSpec.minIo = c.minIo;
        // A limit between two counts, and a limit that is exactly the size of a written clip.
        Sink exactSink;
        // The size of a 37-frame clip used as the limit must give exactly 37. This shows the
        // estimate leaves no slack at that point.
        const uint64_t exact = WriteClip(clipSpec, 37, exactSink).file.size();
        for (uint64_t limit : {uint64_t{700001}, exact}) {
            const uint64_t frames = RemainingFor(clipSpec, limit);
            ASSERT_GT(frames, 0u) << c.name;
            if (limit == exact) {
                EXPECT_EQ(frames, 37u) << c.name;
            }
            Sink fits;
            const WrittenClip clip = WriteClip(clipSpec, frames, fits);
            ASSERT_EQ(clip.status, 0) << c.name;
            EXPECT_LE(clip.file.size(), limit) << c.name << ", " << frames << " frames";
            Sink over;
            // One frame more than the estimate must exceed the limit, so the estimate is the
            // largest count that fits.
            const WrittenClip more = WriteClip(clipSpec, frames + 1, over);
            ASSERT_EQ(more.status, 0) << c.name;
            EXPECT_GT(more.file.size(), limit) << c.name << ", " << frames + 1 << " frames";
        }
    }
}

} // namespace

namespace {

TEST(MxfWriterLayouts, HeaderMetadataIsPaddedToTheProgramsHeaderByteCount)
{
    // The program's header byte count: 16 MiB of header metadata before the first frame.
    WriterLibrary library(16u << 20);
    ClipLayout clipSpec;
    clipSpec.layout = ARRIMXF_LAYOUT_SINGLE_BODY;
    mavrel::test::ScopedTempDir folder;
    // `/dev/shm` is used if it is writable, otherwise the scoped temporary folder. The process id
    // keeps parallel runs from sharing a file.
    const std::string path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : folder.path()) +
                             "/mavrel-writer-padding-" + std::to_string(getpid()) + ".mxf";
    {
        Sink sink(Sink::Mode::File, path);
        const WrittenClip clip = WriteClip(clipSpec, 2, sink);
        ASSERT_EQ(clip.status, 0);
        const arrimxf_written_partition_t& header = clip.partitions.at(0);
        EXPECT_GE(header.header_byte_count, 16u << 20);
        // The header partition ends on the KAG, so that the body partition pack and its fill put
        // the first frame on the KAG too.
        const uint64_t headerEnd = clip.partitions.at(1).this_partition;
        EXPECT_EQ(headerEnd % 512, 0u);
        // The padding goes past 16 MiB by less than 4,096 bytes.
        EXPECT_LT(header.header_byte_count - (16u << 20), 4096u);
        EXPECT_EQ(clip.frames.at(0).offset % 512, 0u);
    }
    ::unlink(path.c_str());
}

} // namespace
