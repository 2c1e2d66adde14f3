// The picture descriptor's subdescriptors in the writer: the deep copy (every piece lands in the
// area, the copy points only there, a short area is refused without a half-made copy being
// reported), the builder's own copy and its room, and the trees the writer refuses.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"

#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfSubdescriptorFixture.h"
#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mxftest;

// A descriptor whose subdescriptors and data live in this fixture's own buffers.
struct Source : mxfsubtest::SubdescriptorSource
{
    // `stored_width` gets a value of its own, so the copy test can see that fields outside the
    // subdescriptors come across. The tests compare what the copy reaches with this fixture's
    // buffers.
    arrimxf_picture_essence_descriptor_t descriptor{};

    explicit Source(bool gen2) : SubdescriptorSource(gen2)
    {
        descriptor.stored_width = 4448;
        attach(descriptor);
    }
};

// True when the pointer lies in the half-open range of the area. A pointer equal to the area's end
// counts as outside.
bool Inside(const void* pointer, const std::vector<uint8_t>& area)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p >= area.data() && p < area.data() + area.size();
}

// Only the start of the copy is checked against the area. The bytes are then compared over the
// original's full length.
bool SameBytes(const void* copied, const std::vector<uint8_t>& original, const std::vector<uint8_t>& area)
{
    return Inside(copied, area) && std::memcmp(copied, original.data(), original.size()) == 0;
}

TEST(MxfWriterSubdescriptors, DeepCopyPointsOnlyIntoTheArea)
{
    const LibraryScope library; // the fixture's names and colour spaces need the conversions
    for (const bool gen2 : {false, true}) {
        const Source source(gen2);
        // The area is filled with 0xEE, so bytes the copy never touched can be told apart
        // afterwards.
        std::vector<uint8_t> area(16384, 0xEE);
        arrimxf_picture_essence_descriptor_t copy{};
        uint64_t space = 0;
        ASSERT_EQ(arrimxf_essence_subdescriptors_copy(&source.descriptor, &copy, area.data(), area.size(), &space), 0);
        // The space used must cover at least the three records copied by value, and can't exceed
        // the area given.
        EXPECT_GE(space, sizeof source.processing + sizeof source.texture + sizeof source.clip);
        EXPECT_LE(space, area.size());
        // Filled from the end downward: the bytes below the used part are untouched.
        for (uint64_t i = 0; i < area.size() - space; ++i)
            ASSERT_EQ(area[i], 0xEE) << i;
        EXPECT_EQ(copy.stored_width, 4448u);

        ASSERT_TRUE(Inside(copy.processing, area));
        EXPECT_TRUE(SameBytes(copy.processing->unit_calibration_data, source.calibration, area));
        ASSERT_TRUE(Inside(copy.texture, area));
        // Gen2 texture records carry a data buffer that must be deep-copied. Gen1 records hold
        // only values such as the sharpness, so only the value is checked there.
        if (gen2)
            EXPECT_TRUE(SameBytes(copy.texture->gen2.texture_data, source.textureData, area));
        else
            EXPECT_FLOAT_EQ(copy.texture->gen1.image_sharpness, 0.5f);
        ASSERT_TRUE(Inside(copy.clip, area));
        EXPECT_TRUE(SameBytes(copy.clip->user_pixel_mask, source.mask, area));
        const arrimxf_color_processing_t& colour = copy.clip->color_processing;
        // Both 3D LUTs and the first entry of each TBCC direction must point into the area. The
        // forward table holds `tables[0]` and the inverse table holds `tables[2]`.
        EXPECT_TRUE(SameBytes(colour.lut3d[0].data, source.lutSamples[0], area));
        EXPECT_TRUE(SameBytes(colour.lut3d[1].data, source.lutSamples[1], area));
        EXPECT_TRUE(SameBytes(colour.forward_tbcc.entries[0].data, source.tables[0], area));
        EXPECT_TRUE(SameBytes(colour.inverse_tbcc.entries[0].data, source.tables[2], area));
        EXPECT_EQ(copy.clip->user_pixel_mask_length, source.mask.size());
    }
}

TEST(MxfWriterSubdescriptors, ShortAreaIsRefusedNamingThePiece)
{
    const LibraryScope library;
    const Source source(true);
    std::vector<uint8_t> area(16384);
    arrimxf_picture_essence_descriptor_t copy{};
    uint64_t needed = 0;
    // A copy into the full area first measures `needed`, the exact space the last case undershoots
    // by one byte.
    ASSERT_EQ(arrimxf_essence_subdescriptors_copy(&source.descriptor, &copy, area.data(), area.size(), &needed), 0);

    struct Case
    {
        uint64_t size;
        const char* message;
    };
    // The cases fail at successive pieces. An empty area fails at the processing record. Room for
    // that record alone fails at its calibration data. One byte under `needed` fails only at the
    // final size check. This shows the record is placed before the data it points to.
    const Case cases[] = {
        {0, "of image essence processing subdescriptor in arrimxf_essence_subdescriptors_copy"},
        {sizeof source.processing, "of unit calibration data"},
        {needed - 1, "insufficient for size"},
    };
    for (const Case& c : cases) {
        LogCapture log(0);
        std::vector<uint8_t> small(c.size);
        // 12345 is a sentinel: a failed copy must leave the space output unwritten.
        uint64_t space = 12345;
        // -12 is the no-space status, the same one the static-mode test names
        // `ARRIMXF_ERR_NO_SPACE`.
        EXPECT_EQ(arrimxf_essence_subdescriptors_copy(&source.descriptor, &copy, small.data(), small.size(), &space),
                  -12)
            << c.size;
        EXPECT_TRUE(log.contains(c.message)) << c.size;
        EXPECT_EQ(space, 12345u) << "no size reported for a failed copy";
    }
    // A null source or a null destination is refused with -1 before the area is looked at.
    EXPECT_EQ(arrimxf_essence_subdescriptors_copy(nullptr, &copy, area.data(), area.size(), nullptr), -1);
    EXPECT_EQ(arrimxf_essence_subdescriptors_copy(&source.descriptor, nullptr, area.data(), area.size(), nullptr), -1);
}

// The builder copies the tree: a caller that reuses its records and buffers once the descriptor
// is set does not change the clip.
TEST(MxfWriterSubdescriptorTree, TheBuilderKeepsItsOwnCopy)
{
    mxfwtest::WriterLibrary library;
    mxfsubtest::SubdescriptorSource given(true);
    // `expected` is built the same way as `given` and never changed. It stands in for the tree as
    // it was when the descriptor was set.
    const mxfsubtest::SubdescriptorSource expected(true);
    // Overwrites every data buffer with 0xEE, changes two record fields and zeroes both counts. If
    // the builder kept pointers into the caller's tree, the written clip would show these changes.
    auto scribble = [&] {
        for (std::vector<uint8_t>* bytes : {&given.calibration, &given.textureData, &given.mask, &given.lutSamples[0],
                                            &given.lutSamples[1], &given.tables[0], &given.tables[1], &given.tables[2]})
            std::fill(bytes->begin(), bytes->end(), 0xEE);
        given.processing.flip = 0;
        given.clip.sensor_pixel_pitch = 1.0f;
        given.clip.color_processing.lut3d_count = 0;
        given.clip.color_processing.tbcc_count = 0;
    };
    const mxfwtest::WrittenClip clip =
        mxfsubtest::WriteWithSubdescriptors(mxfwtest::SpecFor(mxfwtest::Picture::ArriRaw, 1, 0, 3), given, 3, scribble);
    ASSERT_EQ(clip.status, 0);
    mxftest::MemoryClip memory(clip.file);
    ASSERT_NE(memory.open(ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA), nullptr)
        << memory.status();
    arrimxf_picture_essence_descriptor_t* picture = nullptr;
    ASSERT_EQ(arrimxf_picture_essence_descriptor_get(memory.file(), &picture), 0);
    mxfsubtest::ExpectSameSubdescriptors(*picture, expected, "copied tree");
}

// A tree the writer cannot write whole, in the subdescriptor sets (variant 3) or as legacy static
// metadata (variant 1), stops the clip at its header with the reason; nothing is left out silently.
TEST(MxfWriterSubdescriptorTree, TreesThatCannotBeWrittenWholeStopTheClip)
{
    using Source = mxfsubtest::SubdescriptorSource;
    struct Case
    {
        const char* name;
        uint32_t variant;
        std::function<void(Source&)> spoil;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"gen2 texture without data", 3,
         [](Source& s) {
             s.texture.gen2.texture_data = nullptr;
             s.texture.gen2.texture_data_length = 0;
         },
         -9, "req'd element texture_data is empty"},
        {"texture of no known kind", 3, [](Source& s) { std::memset(s.texture.set_ul, 0, 16); }, -9,
         "invalid texture processing subdescriptor"},
        {"ARRIRAW processing without a CFA layout", 3, [](Source& s) { s.processing.cfa_layout_present = 0; }, -9,
         "no bayer pattern set"},
        {"ND filter naming a missing table", 3,
         [](Source& s) { s.clip.color_processing.forward_tbcc.index_map[1] = 2; }, -12,
         "tbcc data set index is out of bounds"},
        {"legacy LUT of no known slot", 1,
         [](Source& s) { mxfsubtest::Text(s.clip.color_processing.lut3d[1].identifier, "camera look"); }, -9,
         "unknown LUT 3D identifier: camera look"},
        {"two legacy LUTs for one slot", 1,
         [](Source& s) { mxfsubtest::Text(s.clip.color_processing.lut3d[1].identifier, "arrimxf_llk_3d_lut_rec709"); },
         -9, "two 3D LUTs for slot 0"},
        {"legacy sensor without a camera type", 1, [](Source& s) { mxfsubtest::Text(s.clip.sensor_name, "ALEV X"); },
         -9, "can not handle sensor 'ALEV X'"},
    };
    mxfwtest::WriterLibrary library;
    for (const Case& c : cases) {
        // The spoil runs on a freshly built source, so each case changes exactly one thing.
        Source source(c.variant == 3);
        c.spoil(source);
        LogCapture log(0);
        const mxfwtest::WrittenClip clip = mxfsubtest::WriteWithSubdescriptors(
            mxfwtest::SpecFor(mxfwtest::Picture::ArriRaw, 3, 0, c.variant), source, 3);
        EXPECT_EQ(clip.status, c.status) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name;
        // No frame may be written. The refusal comes at the header, before any package.
        EXPECT_TRUE(clip.frames.empty()) << c.name;
    }
}

// Descriptive payloads fill the builder's metadata buffer from its start, the copied tree from its
// end: whichever comes second and does not fit is refused, and what was set before stays whole.
TEST(MxfWriterSubdescriptorTree, PayloadsAndTheTreeShareTheMetadataBuffer)
{
    mxfwtest::WriterLibrary library; // 1 MiB metadata buffers
    // A 1,000,000-byte payload leaves 48,576 bytes of the 1 MiB (1,048,576-byte) buffer. The
    // 60,000-byte mask alone does not fit there, so whichever of the two is set second must be
    // refused.
    const std::string payload(1000000, 'p');
    for (const bool treeFirst : {false, true}) {
        mxfsubtest::SubdescriptorSource source(true);
        // `Pattern` replaces the vector, so the record's pointer and length are set again from the
        // new storage.
        source.mask = mxfsubtest::Pattern(60000, 3);
        source.clip.user_pixel_mask = source.mask.data();
        source.clip.user_pixel_mask_length = static_cast<uint32_t>(source.mask.size());
        mxfwtest::ClipLayout clipRequest = mxfwtest::SpecFor(mxfwtest::Picture::ArriRaw, 1, 0, 3);
        // Given through the clip request, the payload is set while the builder is made, which is
        // before the tree.
        if (!treeFirst)
            clipRequest.dm = {{"Camera Device", payload}};
        int refused = 0;
        mxfwtest::Sink sink;
        mxfwtest::BuilderFixture fixture;
        int status = 0;
        mxfwtest::BuilderPtr builder = mxfwtest::MakeBuilder(clipRequest, sink, fixture, &status);
        ASSERT_EQ(status, 0);
        // The tree goes on a copy of the fixture's descriptor. The fixture's own descriptor stays
        // as `MakeBuilder` set it.
        arrimxf_picture_essence_descriptor_t picture = fixture.picture;
        source.attach(picture);
        arrimxf_dm_list_t list{};
        list.count = 1;
        mxfsubtest::Text(list.sets[0].name, "Camera Device");
        mxfsubtest::Text(list.sets[0].media_type, "application/json");
        list.sets[0].payload = reinterpret_cast<const uint8_t*>(payload.data());
        list.sets[0].payload_length = static_cast<uint32_t>(payload.size());
        // With the tree first, setting it must succeed, and only the descriptive set can be the
        // refused call.
        if (treeFirst) {
            ASSERT_EQ(arrimxfb_picture_essence_descriptor_set(builder.get(), &picture), 0);
            refused = arrimxfb_descriptive_metadata_set(builder.get(), &list);
        } else {
            refused = arrimxfb_picture_essence_descriptor_set(builder.get(), &picture);
        }
        EXPECT_EQ(refused, -12) << treeFirst;
        // The refusal leaves the builder usable: configuration still completes and a clip is
        // written from it.
        ASSERT_EQ(arrimxfb_essence_configuration_done_trigger(builder.get()), 0);

        const mxfwtest::Bytes umid = mxfwtest::TestUmid();
        mxfwtest::WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
        ASSERT_TRUE(file) << status;
        ASSERT_EQ(mxfwtest::Retry(sink, file.get(), [&] { return arrimxf_start_clip(file.get(), 0); }), 0);
        ASSERT_EQ(mxfwtest::Retry(sink, file.get(), [&] { return arrimxf_finalize_clip(file.get(), nullptr); }), 0);
        sink.complete(file.get(), true);
        mxftest::MemoryClip memory(sink.contents());
        ASSERT_NE(memory.open(ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA), nullptr);
        arrimxf_picture_essence_descriptor_t* read = nullptr;
        ASSERT_EQ(arrimxf_picture_essence_descriptor_get(memory.file(), &read), 0);
        const arrimxf_dm_list_t* dm = nullptr;
        ASSERT_EQ(arrimxf_descriptive_metadata_get(memory.file(), &dm), 0);
        // Whatever was set first comes back whole. The refused part is absent: no descriptive set,
        // or no clip subdescriptor.
        if (treeFirst) {
            mxfsubtest::ExpectSameSubdescriptors(*read, source, "tree set first");
            EXPECT_EQ(dm->count, 0u);
        } else {
            EXPECT_EQ(read->clip, nullptr);
            ASSERT_EQ(dm->count, 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(dm->sets[0].payload), dm->sets[0].payload_length),
                      payload);
        }
    }
}

} // namespace
