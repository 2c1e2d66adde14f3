// Every layout the writer makes opens in our reader the way the program opens clips (mode 7, the
// read call-back that answers -1 at the end of the file) with status 0, its full duration, and
// every picture, sound and data span where the writer put the bytes it was given.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"

#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfProgramClip.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mxfwtest;

struct LayoutCase
{
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant; // 3 carries the data stream
};

const char* PictureName(Picture picture)
{
    switch (picture) {
    case Picture::ArriRaw:
        return "ARRIRAW";
    case Picture::ArriRawHde:
        return "ARRIRAW HDE";
    case Picture::ProRes:
        return "ProRes";
    case Picture::Mpeg2:
        return "MPEG-2 XDCAM";
    case Picture::Mpeg2Main:
        return "MPEG-2";
    default:
        return "none";
    }
}

std::string NameOf(const LayoutCase& c)
{
    return std::string("layout ") + std::to_string(c.layout) + ", " + PictureName(c.picture) +
           (c.picture == Picture::ArriRaw ? " (constant size)" : " (variable size)") + ", sound " +
           std::to_string(c.sound) + ", variant " + std::to_string(c.variant);
}

// Layouts 1 to 5, constant (ARRIRAW) and variable package sizes (ARRIRAW HDE, ProRes, MPEG-2;
// layout 1 holds constant sizes only), sound 0 and 4, variants 1, 2 and 3. XDCAM coding is
// variant 2 only; the other variants take main-profile MPEG-2.
std::vector<LayoutCase> AllCases()
{
    std::vector<LayoutCase> cases;
    for (Picture picture : {Picture::ArriRaw, Picture::ArriRawHde, Picture::ProRes, Picture::Mpeg2Main})
        for (uint32_t layout = 1; layout <= 5; ++layout)
            for (uint32_t sound : {0u, 4u})
                for (uint32_t variant : {1u, 2u, 3u}) {
                    if (layout == 1 && picture != Picture::ArriRaw)
                        continue;
                    const Picture kind = picture == Picture::Mpeg2Main && variant == 2 ? Picture::Mpeg2 : picture;
                    cases.push_back({kind, layout, sound, variant});
                }
    return cases;
}

// The data stream's values of frame n, as the writer is given them.
arrimxf_dynamic_metadata_t FrameValues(uint64_t n)
{
    arrimxf_dynamic_metadata_t md{};
    md.exposure_time = {1, static_cast<uint32_t>(48 + n)};
    md.exposure_time_present = 1;
    md.averaged_frames = 1;
    md.averaged_frames_present = 1;
    md.exposure_index = static_cast<uint32_t>(800 + n);
    md.exposure_index_present = 1;
    md.focus_distance_metric = static_cast<int32_t>(1000 * n + 7);
    md.focus_distance_metric_present = 1;
    return md;
}

// Frames enough to cross several partitions (24 frames each at 25 fps and one second).
constexpr uint64_t kFrames = 60;

void CheckClip(const LayoutCase& c, const std::string& name)
{
    ClipLayout spec = SpecFor(c.picture, c.layout, c.sound, c.variant);
    FrameSource source;
    if (c.variant == 3)
        source.metadata = [](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t n) {
            const arrimxf_dynamic_metadata_t md = FrameValues(n);
            return arrimxf_put_frame_metadata(file, &record, &md);
        };
    Sink sink;
    const WrittenClip clip = WriteClip(spec, kFrames, sink, &source);
    ASSERT_EQ(clip.status, 0) << name;
    ASSERT_EQ(clip.frames.size(), kFrames);

    mxftest::ProgramClip program(clip.file);
    arrimxf_file_t* file = program.open(7);
    ASSERT_NE(file, nullptr) << name << ": open failed with " << program.status();
    ASSERT_EQ(program.status(), 0) << name;
    uint64_t duration = 0;
    ASSERT_EQ(arrimxf_get_duration(file, &duration), 0) << name;
    ASSERT_EQ(duration, kFrames) << name;

    for (uint64_t n = 0; n < kFrames; ++n) {
        const WrittenFrame& frame = clip.frames[n];
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, n, &offset, &size), 0) << name << " frame " << n;
        ASSERT_EQ(offset, frame.offset + frame.pictureStart) << name << " frame " << n;
        ASSERT_EQ(program.bytes(offset, size), frame.picture) << name << " frame " << n;
        for (uint32_t k = 0; k < c.sound; ++k) {
            ASSERT_EQ(arrimxf_get_audio_frame_span(file, n, k, &offset, &size), 0) << name << " frame " << n;
            ASSERT_EQ(program.bytes(offset, size), frame.sound[k]) << name << " frame " << n << " stream " << k;
        }

        // The package as the program reads it: offset and length, then split into its items.
        uint64_t packageOffset = 0;
        uint64_t packageLength = 0;
        ASSERT_EQ(arrimxf_get_cp_offset(file, n, &packageOffset), 0) << name << " frame " << n;
        ASSERT_EQ(arrimxf_get_cp_length(file, n, &packageLength), 0) << name << " frame " << n;
        ASSERT_EQ(packageOffset, frame.offset) << name << " frame " << n;
        ASSERT_EQ(packageLength, frame.packageSize) << name << " frame " << n;
        std::vector<uint8_t> bytes = program.bytes(packageOffset, packageLength);
        ASSERT_EQ(bytes.size(), packageLength);
        arrimxf_content_package_t package{};
        package.package.host_address = bytes.data();
        package.package.size = bytes.size();
        package.package.address_valid = 1;
        package.total_length = static_cast<uint32_t>(bytes.size());
        arrimxf_media_buffer_address_invalidate(&package.picture);
        arrimxf_media_buffer_address_invalidate(&package.sound);
        arrimxf_media_buffer_address_invalidate(&package.data);
        ASSERT_EQ(arrimxf_get_cp_data(file, n, &package), 0) << name << " frame " << n;
        ASSERT_EQ(package.picture_essence_length, frame.picture.size()) << name << " frame " << n;
        if (c.variant == 3) {
            ASSERT_LE(uint64_t{package.data.position} + package.data_size, packageLength) << name << " frame " << n;
            uint64_t dataOffset = 0;
            uint64_t dataLength = 0;
            ASSERT_EQ(arrimxf_get_cp_metadata_offset(file, n, &dataOffset, &dataLength), 0) << name << " frame " << n;
            EXPECT_EQ(dataOffset, packageOffset + package.data.position) << name << " frame " << n;
            EXPECT_LE(package.data_size, dataLength) << name << " frame " << n;
            arrimxf_dynamic_metadata_t md{};
            ASSERT_EQ(arrimxf_get_cp_dyn_metadata(file, &package, &md), 0) << name << " frame " << n;
            const arrimxf_dynamic_metadata_t given = FrameValues(n);
            EXPECT_EQ(md.exposure_index, given.exposure_index) << name << " frame " << n;
            EXPECT_EQ(md.exposure_time.denominator, given.exposure_time.denominator) << name << " frame " << n;
            EXPECT_EQ(md.focus_distance_metric, given.focus_distance_metric) << name << " frame " << n;
        }
    }
    uint64_t offset = 0;
    uint64_t size = 0;
    EXPECT_EQ(arrimxf_get_video_frame_span(file, kFrames, &offset, &size), ARRIMXF_ERR_RANGE) << name;
}

TEST(MxfLayoutRoundTrip, EveryLayoutOpensWithStatusZeroAndEverySpanIsWhereTheWriterPutIt)
{
    WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    for (const LayoutCase& c : AllCases()) {
        const std::string name = NameOf(c);
        SCOPED_TRACE(name);
        UuidCounter() = 0;
        CheckClip(c, name);
    }
}

} // namespace

// A clip smaller than the reader's first read (65,560 bytes): the read call-back answers -1 at the
// end of the file, so the reader must know the size before it reads.
TEST(MxfLayoutRoundTrip, ClipsShorterThanTheFirstReadOpenWithOneFrame)
{
    WriterLibrary library(4096);
    ASSERT_EQ(library.status(), 0);
    for (const LayoutCase& c : {LayoutCase{Picture::ArriRaw, 1, 0, 3}, LayoutCase{Picture::ArriRaw, 2, 4, 1},
                                LayoutCase{Picture::ProRes, 3, 0, 3}, LayoutCase{Picture::Mpeg2Main, 5, 4, 3}}) {
        const std::string name = NameOf(c);
        Sink sink;
        const WrittenClip clip = WriteClip(SpecFor(c.picture, c.layout, c.sound, c.variant), 1, sink);
        ASSERT_EQ(clip.status, 0) << name;
        ASSERT_LT(clip.file.size(), 65560u) << name;
        mxftest::ProgramClip program(clip.file);
        ASSERT_NE(program.open(7), nullptr) << name << ": " << program.status();
        EXPECT_EQ(program.status(), 0) << name;
        uint64_t duration = 0;
        EXPECT_EQ(arrimxf_get_duration(program.file(), &duration), 0) << name;
        EXPECT_EQ(duration, 1u) << name;
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(program.file(), 0, &offset, &size), 0) << name;
        EXPECT_EQ(program.bytes(offset, size), clip.frames[0].picture) << name;
    }
}

// Triads whose index segments do not state their extent (IndexDuration 0, as our writer wrote them
// before): the essence partitions are as long as the first one, not one partition for the clip.
TEST(MxfLayoutRoundTrip, TriadsWithoutSegmentExtentsAreLocatedByTheirPartitions)
{
    WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    Sink sink;
    const WrittenClip clip = WriteClip(SpecFor(Picture::ArriRaw, 5, 4, 3), kFrames, sink);
    ASSERT_EQ(clip.status, 0);
    Bytes bytes = clip.file;
    std::string error;
    uint32_t segments = 0;
    for (const Klv& item : WalkKlv(bytes, &error)) {
        if (Hex(item.key) != "060e2b34025301010d01020101100100")
            continue;
        // The segment's items: 2-byte tag, 2-byte length, value; IndexDuration is tag 3f0d.
        for (uint64_t at = item.offset + 16 + item.lengthSize;
             at + 4 <= item.offset + 16 + item.lengthSize + item.length; at += 4 + ReadBe(bytes, at + 2, 2)) {
            if (ReadBe(bytes, at, 2) == 0x3f0d)
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), 8, 0);
        }
        ++segments;
    }
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(segments, 3u);
    mxftest::ProgramClip program(bytes);
    ASSERT_NE(program.open(7), nullptr) << program.status();
    EXPECT_EQ(program.status(), 0);
    for (uint64_t n = 0; n < kFrames; ++n) {
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(program.file(), n, &offset, &size), 0) << "frame " << n;
        ASSERT_EQ(offset, clip.frames[n].offset + clip.frames[n].pictureStart) << "frame " << n;
    }
}

// The writer pads the footer to its alignment with a fill item before the random index pack. With
// the file size unknown (no attribute call-back) the pack is found by walking the fill items, and
// the clip still opens whole.
TEST(MxfLayoutRoundTrip, RandomIndexPackBehindAFillItemIsFoundWithoutTheFileSize)
{
    WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    for (const LayoutCase& c : {LayoutCase{Picture::ProRes, 2, 4, 3}, LayoutCase{Picture::ArriRaw, 4, 0, 1},
                                LayoutCase{Picture::ArriRawHde, 5, 4, 3}}) {
        const std::string name = NameOf(c);
        Sink sink;
        const WrittenClip clip = WriteClip(SpecFor(c.picture, c.layout, c.sound, c.variant), kFrames, sink);
        ASSERT_EQ(clip.status, 0) << name;
        mxftest::MemoryClip memory(clip.file, false);
        ASSERT_NE(memory.open(7), nullptr) << name << ": " << memory.status();
        EXPECT_EQ(memory.status(), 0) << name;
        uint64_t duration = 0;
        EXPECT_EQ(arrimxf_get_duration(memory.file(), &duration), 0) << name;
        EXPECT_EQ(duration, kFrames) << name;
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(memory.file(), kFrames - 1, &offset, &size), 0) << name;
        EXPECT_EQ(offset, clip.frames.back().offset + clip.frames.back().pictureStart) << name;
    }
}
