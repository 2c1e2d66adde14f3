// The reader's own pieces on small composed clips: the damaged random index packs, header byte
// counts, durations, UMID lengths, rates and buffers that the text's arithmetic mishandles, the
// index arithmetic, the pure helpers and the static memory plan.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using mxfcompose::BeBytes;
using mxfcompose::Clip;
using mxfcompose::ClipLayout;
using mxfcompose::Compose;
using mxftest::MemoryClip;

// Composes small clips in memory, damages chosen bytes, opens them through MemoryClip with a mode
// mask, and checks the status, the log text and the spans the reader hands out. Most tests build a
// clip with Compose and patch it with Put or WithRip. For a clip that opens, ExpectFramesLocated
// compares every frame's picture span with the composer's own record of where it placed each
// image. Fixture tests share one library scope and log capture per test. The static-memory test
// instead brackets its clips with its own arrimxf_init and arrimxf_exit. kRecover lets an open
// succeed with ARRIMXF_RECOVERY_NEEDED instead of failing.
constexpr uint32_t kRecover = ARRIMXF_MODE_RECOVERY_ALLOWED;
// kMode5 adds ARRIMXF_MODE_KEEP_WITHOUT_METADATA to recovery, and kMode7 adds
// ARRIMXF_MODE_CHECK_UMID on top; most tests open with kMode7 so every check is active.
constexpr uint32_t kMode5 = ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;
constexpr uint32_t kMode7 = kMode5 | ARRIMXF_MODE_CHECK_UMID;

// gtest constructs a new fixture for each test, so each test starts with a fresh fLibrary and an
// empty fLog; tests that check the log for several cases in a row call fLog.clear() between them.
class MxfReaderPieces : public ::testing::Test
{
protected:
    mxftest::LibraryScope fLibrary;
    mxftest::LogCapture fLog{2};
};

// Starts from the ClipLayout defaults, sets the layout number and frame count, and turns
// constantSize off so packages may differ in size.
ClipLayout Variable(int layout, uint32_t frames = 10)
{
    ClipLayout clipSpec;
    clipSpec.layout = layout;
    clipSpec.constantSize = false;
    clipSpec.frames = frames;
    return clipSpec;
}

// Writes the low `width` bytes of `value` big-endian at `offset`, e.g. Put(b, 8, 0x0102, 2) puts
// 0x01 at 8 and 0x02 at 9. bytes.at() throws std::out_of_range rather than writing past the
// vector.
void Put(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Every frame's picture span is the placed image.
void ExpectFramesLocated(arrimxf_file_t* file, const Clip& clip)
{
    // The duration must equal the composed frame count before any span is compared. An ASSERT
    // failing inside this void helper returns only from the helper, so callers go on after it.
    uint64_t duration = 0;
    ASSERT_EQ(arrimxf_get_duration(file, &duration), 0);
    ASSERT_EQ(duration, clip.frames.size());
    for (uint64_t frame = 0; frame < duration; ++frame) {
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, frame, &offset, &size), 0) << frame;
        EXPECT_EQ(offset, clip.frames[frame].pictureOffset) << frame;
        EXPECT_EQ(size, clip.frames[frame].pictureSize) << frame;
    }
}

// A random index pack whose value holds `entries` entries (its trailing length consistent).
std::vector<uint8_t> WithRip(const Clip& clip, uint32_t entries)
{
    // Keeps everything before the composed pack at ripOffset and drops the pack itself, so the new
    // pack is the file's last bytes.
    std::vector<uint8_t> bytes(clip.bytes.begin(), clip.bytes.begin() + static_cast<ptrdiff_t>(clip.ripOffset));
    const std::vector<uint8_t> key = mxftest::Ul(arrimxf_key_random_index_pack);
    bytes.insert(bytes.end(), key.begin(), key.end());
    // Each entry is 12 bytes (a 4-byte stream id and an 8-byte offset), and 4 more cover the
    // trailing total length; e.g. 2 entries give 28 and 104 entries give 1252.
    const uint64_t value = uint64_t{entries} * 12 + 4;
    const std::vector<uint8_t> length = BeBytes(value, 4);
    // 0x83 is the BER long form with three length bytes, so the lowest three of the four bytes
    // BeBytes produced follow it; the value must stay under 2^24.
    bytes.push_back(0x83);
    bytes.insert(bytes.end(), length.begin() + 1, length.end());
    for (uint32_t i = 0; i < entries; ++i) {
        // Every entry carries stream id 1; the first points at offset 0, the header partition, and
        // every later one at the footer partition.
        const std::vector<uint8_t> entry = mxftest::Concat({BeBytes(1, 4), BeBytes(i == 0 ? 0 : clip.footerOffset, 8)});
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    // The trailing total spans the 16-byte key, the 4-byte BER length and the value: 48 for 2
    // entries, 20 for none.
    const std::vector<uint8_t> total = BeBytes(16 + 4 + value, 4);
    bytes.insert(bytes.end(), total.begin(), total.end());
    return bytes;
}

TEST_F(MxfReaderPieces, RandomIndexPackTooShortForTwoEntriesIsNoRandomIndexPack)
{
    // (value - 4) / 12 entries less two partitions would underflow below two entries.
    const Clip clip = Compose(Variable(2));
    // Zero entries give a value of 4 and one entry gives 16. Both are too few, and each must fail
    // strictly yet open with recovery.
    for (uint32_t entries : {0u, 1u}) {
        MemoryClip strict(WithRip(clip, entries));
        EXPECT_EQ(strict.open(0), nullptr) << entries;
        EXPECT_EQ(strict.status(), ARRIMXF_ERR_INVALID_DATA) << entries;
        EXPECT_TRUE(fLog.contains("recovery needed but not allowed"));

        // With recovery allowed: one partition after the header one, where this clip's index is;
        // the clip's end is not known, so its frames are counted.
        MemoryClip lenient(WithRip(clip, entries));
        // Recovery plus keeping without metadata lets the open succeed but leaves the file flagged
        // as needing recovery.
        ASSERT_NE(lenient.open(kRecover | ARRIMXF_MODE_KEEP_WITHOUT_METADATA), nullptr) << entries;
        EXPECT_EQ(lenient.status(), ARRIMXF_RECOVERY_NEEDED);
        EXPECT_NE(lenient.file()->state_flags & (1u << 11), 0u);
        // A null result pointer is accepted here; only the frames found afterwards are checked.
        ASSERT_EQ(arrimxf_attempt_recovery(lenient.file(), nullptr), 0);
        ExpectFramesLocated(lenient.file(), clip);
    }
}

TEST_F(MxfReaderPieces, FooterOffsetUnknownFallsBackInsteadOfReadingOffsetZero)
{
    // A clip cut inside its essence: no footer, no random index pack, an open header.
    ClipLayout clipSpec = Variable(2);
    clipSpec.durationUnknown = true;
    const Clip clip = Compose(clipSpec);
    std::vector<uint8_t> cut(clip.bytes.begin(),
                             clip.bytes.begin() + static_cast<ptrdiff_t>(clip.frames[6].packageOffset + 100));
    // 16 + 4 + 24 = 44 skips the header pack's key and 4-byte length, then 24 bytes of its value.
    Put(cut, 16 + 4 + 24, 0, 8); // the header pack's footer partition offset
    MemoryClip strict(cut);
    // Without recovery allowed, the open fails even though keeping without metadata is set.
    EXPECT_EQ(strict.open(ARRIMXF_MODE_KEEP_WITHOUT_METADATA), nullptr);
    EXPECT_EQ(strict.status(), ARRIMXF_ERR_INVALID_DATA);
    MemoryClip lenient(cut);
    ASSERT_NE(lenient.open(kMode7), nullptr);
    EXPECT_EQ(lenient.status(), ARRIMXF_RECOVERY_NEEDED);
    arrimxf_recovery_result_t result{};
    ASSERT_EQ(arrimxf_attempt_recovery(lenient.file(), &result), 0);
    // Only whole packages count, so the six frames before the cut one remain.
    EXPECT_EQ(result.frame_count, 6u);
}

TEST_F(MxfReaderPieces, HeaderByteCountBeyondTheFileIsRejectedBeforeAllocating)
{
    const Clip clip = Compose(Variable(2));
    struct Case
    {
        uint64_t headerByteCount;
        bool sizeKnown;
    };
    // The three counts are the whole file's size, half the uint64 range (an add on it could
    // overflow), and 2^30 + 1 with the file size not given to the reader; each must be refused.
    for (const Case& c :
         {Case{clip.bytes.size(), true}, Case{~uint64_t{0} >> 1, true}, Case{(1ull << 30) + 1, false}}) {
        std::vector<uint8_t> bytes = clip.bytes;
        for (const auto& partition : clip.partitions) {
            // Only partitions that carry header metadata get the count; 16 + 4 + 32 = 52 bytes
            // into the partition is where the pack value holds it.
            if (partition.headerByteCount != 0)
                Put(bytes, partition.offset + 16 + 4 + 32, c.headerByteCount, 8);
        }
        // sizeKnown is passed to MemoryClip, so the third case opens without a known file size.
        MemoryClip opened(bytes, c.sizeKnown);
        EXPECT_EQ(opened.open(kMode5), nullptr) << c.headerByteCount;
        EXPECT_EQ(opened.status(), ARRIMXF_ERR_INVALID_DATA) << c.headerByteCount;
    }
}

// A clip whose time code and index claim 1.4 billion frames in a few KB: the index buffer would
// take 15 GB. The entries must lie in the file, so the duration is refused before any allocation.
TEST_F(MxfReaderPieces, DurationBeyondTheFileIsRejectedBeforeAllocating)
{
    const uint64_t duration = 1'400'000'000;
    ClipLayout clipSpec = Variable(2);
    // The time code component's duration is raised to the same 1.4 billion frames as the index
    // below.
    clipSpec.editHeader = [duration](mxfcompose::HeaderModel& header) {
        header.find("structural_metadata_timecode_component")
            ->put("structural_component_duration", BeBytes(duration, 8));
    };
    const Clip clip = Compose(clipSpec);
    std::vector<uint8_t> bytes = clip.bytes;
    // The one index segment's duration (local tag 3f0d, 8 bytes) says the same.
    const uint8_t tag[] = {0x3f, 0x0d, 0x00, 0x08};
    // The search starts at the body partition so it finds the index segment's tag, not a match
    // inside the header metadata.
    const auto at = std::search(bytes.begin() + static_cast<ptrdiff_t>(clip.partitions[1].offset), bytes.end(),
                                std::begin(tag), std::end(tag));
    ASSERT_NE(at, bytes.end());
    // The +4 skips the two tag bytes and the two length bytes, landing on the 8-byte duration
    // value.
    Put(bytes, static_cast<uint64_t>(at - bytes.begin()) + 4, duration, 8);
    // The first mode is only keep-without-metadata (no recovery), the second is kMode7; both must
    // refuse the clip.
    for (uint32_t mode : {kMode5 & ~kRecover, kMode7}) {
        // Cleared so each mode's log check sees only its own open's lines.
        fLog.clear();
        MemoryClip opened(bytes);
        EXPECT_EQ(opened.open(mode), nullptr) << mode;
        EXPECT_EQ(opened.status(), ARRIMXF_ERR_INVALID_DATA) << mode;
        EXPECT_TRUE(fLog.contains("more than the file holds")) << mode;
    }
}

TEST_F(MxfReaderPieces, UnknownDurationFlagsTheClipWithoutDividingByIt)
{
    // Zero and all-ones both stand for an unknown duration; neither may be divided by.
    for (uint64_t duration : {uint64_t{0}, ~uint64_t{0}}) {
        ClipLayout clipSpec = Variable(4);
        clipSpec.editHeader = [duration](mxfcompose::HeaderModel& header) {
            header.find("structural_metadata_timecode_component")
                ->put("structural_component_duration", BeBytes(duration, 8));
        };
        const Clip clip = Compose(clipSpec);
        MemoryClip opened(clip.bytes);
        ASSERT_NE(opened.open(kMode7), nullptr) << duration;
        EXPECT_EQ(opened.status(), ARRIMXF_RECOVERY_NEEDED) << duration;
        // frames is seeded with 1 so the check below proves the call writes 0 even when it fails
        // with ARRIMXF_ERR_NOT_AVAILABLE.
        uint64_t frames = 1;
        EXPECT_EQ(arrimxf_get_duration(opened.file(), &frames), ARRIMXF_ERR_NOT_AVAILABLE);
        EXPECT_EQ(frames, 0u);
        arrimxf_recovery_result_t result{};
        // Recovery counts the frames itself, and afterwards the duration and every picture span
        // match the composed clip.
        ASSERT_EQ(arrimxf_attempt_recovery(opened.file(), &result), 0) << duration;
        EXPECT_EQ(result.frame_count, clip.frames.size());
        ExpectFramesLocated(opened.file(), clip);
    }
}

TEST_F(MxfReaderPieces, IndexSegmentsWithAnyLengthFieldSize)
{
    // The segment stride counts the segment's actual length field, not four bytes.
    for (unsigned berSize : {2u, 4u, 8u}) {
        for (int layout : {2, 4}) {
            ClipLayout clipSpec = Variable(layout, 12);
            // Twelve frames in segments of four give three segments, so a wrong stride misplaces
            // the second and third segments and fails frames 4 to 11.
            clipSpec.segmentDuration = 4;
            clipSpec.indexBerSize = berSize;
            const Clip clip = Compose(clipSpec);
            MemoryClip opened(clip.bytes);
            ASSERT_NE(opened.open(kMode7), nullptr) << berSize << " " << layout;
            ExpectFramesLocated(opened.file(), clip);
        }
    }
}

TEST_F(MxfReaderPieces, ClipsShorterThanFiveFramesLearnTheirSoundFromTheFramesThereAre)
{
    // One and three frames are both fewer than the five frames the package layout is normally
    // learned from.
    for (uint32_t frames : {1u, 3u}) {
        ClipLayout clipSpec = Variable(2, frames);
        clipSpec.soundStreams = 2;
        const Clip clip = Compose(clipSpec);
        MemoryClip opened(clip.bytes);
        ASSERT_NE(opened.open(kMode7), nullptr) << frames;
        ExpectFramesLocated(opened.file(), clip);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            uint32_t samples = 0;
            ASSERT_EQ(arrimxf_get_audio_samples(opened.file(), frame, &samples), 0);
            // Each frame's sample count must match the composer's per-frame count, not an assumed
            // constant.
            EXPECT_EQ(samples, clip.samplesPerFrame.at(frame));
        }
    }
}

TEST_F(MxfReaderPieces, UmidLengthMustLieInsideThePackageMetadataSet)
{
    const Clip clip = Compose(Variable(2));
    std::vector<uint8_t> bytes = clip.bytes;
    // Frame 1's package metadata set: tag 0x83, then the 16-bit length, raised past the set.
    const uint64_t package = clip.frames[1].packageOffset;
    uint64_t set = package;
    // Scans byte by byte from the package start until arrimxf_check_key reports the package
    // metadata set's key (it returns 0 on a match).
    while (arrimxf_check_key(bytes.data() + set, &arrimxf_key_package_metadata_set) != 0)
        ++set;
    uint64_t length = 0;
    uint32_t lengthSize = 0;
    // The BER length follows the 16-byte key; lengthSize says how many bytes it took, so the value
    // starts at set + 16 + lengthSize.
    ASSERT_EQ(arrimxf_parse_length(bytes.data() + set + 16, &length, &lengthSize), 0);
    // The value starts with tag 0x83 and then the 16-bit UMID length. Writing the set's whole
    // value length there makes the UMID claim more bytes than follow the tag and its length.
    Put(bytes, set + 16 + lengthSize + 1, length, 2);
    MemoryClip opened(bytes);
    ASSERT_NE(opened.open(kMode7), nullptr);
    uint64_t offset = 0;
    uint64_t size = 0;
    // Frame 0 is untouched and still resolves; only frame 1, whose set was damaged, is refused.
    EXPECT_EQ(arrimxf_get_video_frame_span(opened.file(), 0, &offset, &size), 0);
    EXPECT_EQ(arrimxf_get_video_frame_span(opened.file(), 1, &offset, &size), ARRIMXF_ERR_INVALID_DATA);
}

// Zero rates and bit counts (later code divides by them) and optional values of the wrong width.
TEST_F(MxfReaderPieces, BadDescriptorValuesAreRejected)
{
    struct Case
    {
        const char* set;
        const char* item;
        std::vector<uint8_t> value;
        const char* line;
    };
    // The first three cases zero a divisor: a 25/0 or 0/1 sample rate and zero quantization bits.
    // The last three give optional items 2, 8 and 15 bytes, widths the reader rejects.
    const Case cases[] = {
        {"picture_descriptor", "file_descriptor_sample_rate", mxfcompose::Rational(25, 0), "invalid sample rate tag"},
        {"picture_descriptor", "file_descriptor_sample_rate", mxfcompose::Rational(0, 1), "invalid sample rate tag"},
        {"aes3_sound_essence_descriptor", "generic_sound_essence_quantization_bits", BeBytes(0, 4),
         "invalid sound essence quantization bits tag"},
        {"picture_descriptor", "picture_essence_image_start_offset", BeBytes(0, 2), "invalid image start offset tag"},
        {"picture_descriptor", "picture_essence_stored_f2_offset", BeBytes(0, 8),
         "invalid stored f2 offset descriptor tag"},
        {"picture_descriptor", "picture_essence_color_primaries", std::vector<uint8_t>(15, 1),
         "invalid color primaries descriptor tag"},
    };
    for (const Case& c : cases) {
        ClipLayout clipSpec = Variable(2);
        clipSpec.soundStreams = 1;
        // find(set, i) returns the i-th set of that name, or null past the last, so every matching
        // descriptor gets the bad value.
        clipSpec.editHeader = [&c](mxfcompose::HeaderModel& header) {
            for (size_t i = 0; header.find(c.set, i) != nullptr; ++i)
                header.find(c.set, i)->put(c.item, c.value);
        };
        // soundStreams = 1 above ensures an AES3 sound descriptor exists for the quantization-bits
        // case.
        MemoryClip opened(Compose(clipSpec).bytes);
        fLog.clear();
        EXPECT_EQ(opened.open(kMode7), nullptr) << c.item;
        EXPECT_EQ(opened.status(), ARRIMXF_ERR_INVALID_DATA) << c.item;
        EXPECT_TRUE(fLog.contains(c.line)) << c.line;
    }
}

TEST_F(MxfReaderPieces, MetadataPartitionPackMustHoldItsContainerBatch)
{
    const Clip clip = Compose(Variable(2));
    // Writes the count into the 4 bytes at 16 + 4 + 80 = 100 in every partition pack. Zero, five
    // and 0x10000000 all must fail the open.
    for (uint64_t count : {uint64_t{0}, uint64_t{5}, uint64_t{0x10000000}}) {
        std::vector<uint8_t> bytes = clip.bytes;
        for (const auto& partition : clip.partitions)
            Put(bytes, partition.offset + 16 + 4 + 80, count, 4);
        MemoryClip opened(bytes);
        EXPECT_EQ(opened.open(kMode7), nullptr) << count;
        EXPECT_EQ(opened.status(), ARRIMXF_ERR_INVALID_DATA) << count;
    }
}

// A package buffer that ends inside one of its elements (picture, sound, data) is incomplete:
// -20, never a view past the bytes given. A buffer shorter than the length it states counts as
// cut where the buffer ends.
TEST_F(MxfReaderPieces, PackageBufferCutInsideAnElementIsIncomplete)
{
    ClipLayout clipSpec = Variable(2);
    clipSpec.soundStreams = 1;
    clipSpec.dataStream = true;
    const Clip clip = Compose(clipSpec);
    MemoryClip opened(clip.bytes);
    ASSERT_NE(opened.open(kMode7), nullptr);
    const mxfcompose::FrameTruth& frame = clip.frames[0];
    // These three offsets are relative to the package start, the same base the buffer given to
    // arrimxf_get_cp_data uses.
    const uint64_t picture = frame.pictureOffset - frame.packageOffset;
    const uint64_t sound = frame.soundOffsets[0] - frame.packageOffset;
    const uint64_t data = frame.dataElementOffset - frame.packageOffset;
    struct Case
    {
        const char* name;
        uint64_t length; // bytes in the buffer
        uint64_t stated; // total length given with it
        int status;
    };
    // In every cut case the buffer length equals the stated length except the fifth, where the
    // stated length is the whole package but only 30 bytes of the data element are present.
    const Case cases[] = {
        {"whole", frame.packageLength, frame.packageLength, 0},
        {"inside the picture", picture + 10, picture + 10, ARRIMXF_ERR_INCOMPLETE_PACKAGE},
        {"inside the sound", sound + frame.soundSize / 2, sound + frame.soundSize / 2, ARRIMXF_ERR_INCOMPLETE_PACKAGE},
        {"inside the data element", data + frame.dataElementSize - 1, data + frame.dataElementSize - 1,
         ARRIMXF_ERR_INCOMPLETE_PACKAGE},
        {"buffer shorter than stated, inside the data element", data + 30, frame.packageLength,
         ARRIMXF_ERR_INCOMPLETE_PACKAGE},
        {"inside the system item", frame.systemItemLength + 10, frame.systemItemLength + 10, ARRIMXF_ERR_NO_MATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap block of exactly the given length: ASan sees any read past it.
        std::vector<uint8_t> package(clip.bytes.begin() + static_cast<ptrdiff_t>(frame.packageOffset),
                                     clip.bytes.begin() + static_cast<ptrdiff_t>(frame.packageOffset + c.length));
        package.shrink_to_fit();
        arrimxf_content_package_t record{};
        arrimxf_media_buffer_address_set(&record.package, package.data());
        record.package.size = c.length;
        // total_length is a 32-bit field, so the stated length is truncated to fit it.
        record.total_length = static_cast<uint32_t>(c.stated);
        EXPECT_EQ(arrimxf_get_cp_data(opened.file(), 0, &record), c.status);
        // Except where the cut lies in the system item, the picture element's length is still read
        // even when the package is incomplete.
        if (c.status != ARRIMXF_ERR_NO_MATCH) {
            EXPECT_EQ(record.picture_essence_length, frame.pictureSize);
        }
        if (c.status == 0) {
            // data.position is measured from the package start, matching the relative offset
            // computed above.
            EXPECT_EQ(record.data.position, data);
            EXPECT_EQ(record.data_size, frame.dataElementSize);
        }
    }
}

// Every span the reader hands out lies inside its package and inside the file: a damaged picture
// length, or an index that ends a package early or places it past the end of the file, gives -20
// instead of a span over other bytes.
TEST_F(MxfReaderPieces, SpansThatRunPastTheirPackageOrTheFileAreRefused)
{
    ClipLayout variable = Variable(2, 8);
    variable.soundStreams = 1;
    // Copies the variable layout, including its one sound stream, and only switches to
    // constant-size packages.
    ClipLayout constant = variable;
    constant.constantSize = true;
    struct Span
    {
        const char* what; // "picture", "sound", "offset" or "length"
        uint64_t frame;
    };
    struct Case
    {
        const char* name;
        ClipLayout clipSpec;
        std::function<void(const Clip&, std::vector<uint8_t>&)> damageFile;
        std::function<void(const Clip&, arrimxf_file_t*)> damageIndex;
        std::vector<Span> refused;
        std::vector<Span> kept;
    };
    // The picture's BER length of a frame (4-byte form) made 8,388,607.
    const auto hugePicture = [](uint64_t frame) {
        return [frame](const Clip& clip, std::vector<uint8_t>& bytes) {
            // The BER length byte follows the element's 16-byte key; the ASSERT proves it is the
            // 0x83 form before its three bytes are overwritten.
            const uint64_t at = clip.frames[frame].pictureElementOffset + 16;
            ASSERT_EQ(bytes.at(at), 0x83);
            Put(bytes, at + 1, 0x7fffff, 3);
        };
    };
    // Overwrites the 8-byte big-endian value at byte 3 of the reader's own in-memory index entry.
    // The test reads it as the entry's stream offset, so this damages the index after the open
    // without touching the file.
    const auto streamOffset = [](arrimxf_file_t* file, uint64_t frame, uint64_t value) {
        const uint8_t* entry = nullptr;
        ASSERT_EQ(arrimxf_get_index_entry(file, frame, &entry), 0);
        for (int i = 0; i < 8; ++i)
            const_cast<uint8_t*>(entry)[3 + i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
    };
    // Damage past the first five frames, which the package layout is learned from.
    const Case cases[] = {
        {"picture length past the package",
         variable,
         hugePicture(6),
         nullptr,
         {{"picture", 6}},
         {{"picture", 5}, {"picture", 7}, {"sound", 6}}},
        {"picture length past the package, constant size",
         constant,
         hugePicture(6),
         nullptr,
         {{"picture", 6}},
         {{"picture", 5}, {"sound", 6}}},
        {"index places a package past the end of the file",
         variable,
         nullptr,
         [&](const Clip& clip, arrimxf_file_t* file) {
             // Moving frame 6 past the file end also spoils frame 5, whose length is measured up
             // to frame 6's start; frame 4 is unaffected.
             streamOffset(file, 6, clip.frames[6].streamOffset + clip.bytes.size());
         },
         {{"offset", 6}, {"picture", 6}, {"sound", 6}, {"length", 5}, {"picture", 5}},
         {{"picture", 4}}},
        {"index ends a package inside its sound",
         variable,
         nullptr,
         [&](const Clip& clip, arrimxf_file_t* file) {
             const mxfcompose::FrameTruth& t = clip.frames[5];
             // Frame 6's start is put halfway through frame 5's first sound element. Frame 5's
             // picture and length stay valid but its sound would cross into frame 6.
             streamOffset(file, 6, t.streamOffset + (t.soundOffsets[0] - t.packageOffset) + t.soundSize / 2);
         },
         {{"sound", 5}},
         {{"picture", 5}, {"length", 5}, {"sound", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = Compose(c.clipSpec);
        std::vector<uint8_t> bytes = clip.bytes;
        if (c.damageFile)
            c.damageFile(clip, bytes);
        MemoryClip opened(bytes);
        // The clip is opened before damageIndex because that damage is applied to the index the
        // open loaded.
        ASSERT_NE(opened.open(kMode7), nullptr) << opened.status();
        if (c.damageIndex)
            c.damageIndex(clip, opened.file());
        // Dispatches one span kind to its getter; any name other than picture, sound or offset is
        // treated as "length".
        const auto call = [&](const Span& span) {
            uint64_t offset = 0;
            uint64_t size = 0;
            const std::string what = span.what;
            if (what == "picture")
                return arrimxf_get_video_frame_span(opened.file(), span.frame, &offset, &size);
            if (what == "sound")
                return arrimxf_get_audio_frame_span(opened.file(), span.frame, 0, &offset, &size);
            if (what == "offset")
                return arrimxf_get_cp_offset(opened.file(), span.frame, &offset);
            return arrimxf_get_cp_length(opened.file(), span.frame, &size);
        };
        for (const Span& span : c.refused)
            EXPECT_EQ(call(span), ARRIMXF_ERR_INCOMPLETE_PACKAGE) << span.what << " of frame " << span.frame;
        for (const Span& span : c.kept)
            EXPECT_EQ(call(span), 0) << span.what << " of frame " << span.frame;
    }
}

TEST_F(MxfReaderPieces, IndexDataRejectsAPackageEndingBeforeItBegins)
{
    const Clip clip = Compose(Variable(2));
    MemoryClip opened(clip.bytes);
    ASSERT_NE(opened.open(kMode7), nullptr);
    arrimxf_index_data_t data{};
    // Before damage, frame 3's offset and length come from its own index entry and frame 4's.
    ASSERT_EQ(arrimxf_get_index_data(opened.file(), 3, &data), 0);
    EXPECT_EQ(data.offset, clip.frames[3].packageOffset);
    EXPECT_EQ(data.length, clip.frames[3].packageLength);
    // Frame 4's entry moved before frame 3's: a 32-bit "length" must not come of it.
    const uint8_t* entry = nullptr;
    ASSERT_EQ(arrimxf_get_index_entry(opened.file(), 4, &entry), 0);
    // Zeroing frame 4's stream offset puts it before frame 3, so frame 3's length would be
    // negative; the call must report invalid data rather than a wrapped 32-bit value.
    std::memset(const_cast<uint8_t*>(entry) + 3, 0, 8);
    EXPECT_EQ(arrimxf_get_index_data(opened.file(), 3, &data), ARRIMXF_ERR_INVALID_DATA);
}

TEST_F(MxfReaderPieces, LastFrameBeforeAnOffset)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 10;
    const Clip clip = Compose(clipSpec);
    MemoryClip opened(clip.bytes);
    ASSERT_NE(opened.open(kMode7), nullptr);
    struct Case
    {
        uint64_t offset;
        int status;
        uint64_t frame;
    };
    // A frame counts once its package ends at or before the offset. So 100 bytes into frame 5 or
    // its exact start both give 4, and the end of frame 0 gives 0. One byte into frame 0 has no
    // such frame and is invalid data.
    const Case cases[] = {
        {clip.frames[5].packageOffset + 100, 0, 4},
        {clip.frames[5].packageOffset, 0, 4},
        {clip.frames[0].packageOffset + clip.frames[0].packageLength, 0, 0},
        {clip.frames[0].packageOffset + 1, ARRIMXF_ERR_INVALID_DATA, 0},
        // Offsets far past the clip: candidates stop at the duration, they do not wrap around.
        {~uint64_t{0}, 0, 9},
    };
    for (const Case& c : cases) {
        // Seeded with 99 so a call that returns 0 without writing the frame is caught.
        uint64_t frame = 99;
        EXPECT_EQ(arrimxf_get_last_frame_before_offset(opened.file(), c.offset, &frame), c.status) << c.offset;
        if (c.status == 0) {
            EXPECT_EQ(frame, c.frame) << c.offset;
        }
    }
}

TEST_F(MxfReaderPieces, IdentificationGetters)
{
    ClipLayout clipSpec = Variable(2);
    clipSpec.identificationCount = 3;
    MemoryClip three(Compose(clipSpec).bytes);
    ASSERT_NE(three.open(kMode7), nullptr);
    const arrimxf_identification_t* record = nullptr;
    EXPECT_EQ(arrimxf_identification_set_get(three.file(), 2, &record), 0);
    // With three sets, index 2 is the last valid one and 3 is a parameter error.
    EXPECT_EQ(arrimxf_identification_set_get(three.file(), 3, &record), ARRIMXF_ERR_PARAMETER);

    clipSpec.identificationCount = 11;
    MemoryClip eleven(Compose(clipSpec).bytes);
    ASSERT_NE(eleven.open(kMode7), nullptr);
    arrimxf_identification_list_t list{};
    // With eleven sets, building the list fails for lack of metadata buffer space.
    EXPECT_EQ(arrimxf_identification_list_get(eleven.file(), 0, &list), ARRIMXF_ERR_NO_SPACE);
    // Each failed call gives back the block it reserved for the list.
    const uint64_t remaining = arrimxf_metadata_buffer_size_remain(eleven.file());
    for (int call = 0; call < 200; ++call)
        ASSERT_EQ(arrimxf_identification_set_get(eleven.file(), 0, &record), ARRIMXF_ERR_NO_SPACE) << call;
    EXPECT_EQ(arrimxf_metadata_buffer_size_remain(eleven.file()), remaining);
}

TEST_F(MxfReaderPieces, StreamFeedingChecksPartitionHeadersAgainstTheBuffer)
{
    const Clip clip = Compose(Variable(2));
    int frames = 0;
    int status = 0;
    // The one callback given counts each delivered frame by incrementing the int behind its user
    // pointer; all other callbacks are null.
    arrimxf_file_t* stream = arrimxf_stream_init(
        kMode5, &status, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        [](arrimxf_media_buffer_t*, void* user, uint64_t) {
            ++*static_cast<int*>(user);
            return 0;
        },
        &frames, 1);
    ASSERT_NE(stream, nullptr);
    // bytes is taken by value and the buffer points into it, which stays alive only for this call.
    auto feed = [&](std::vector<uint8_t> bytes) {
        arrimxf_media_buffer_t buffer{};
        arrimxf_media_buffer_address_set(&buffer, bytes.data());
        buffer.size = bytes.size();
        return arrimxf_stream_feed(stream, &buffer, bytes.size());
    };
    // Everything before the body partition is the header partition with its metadata.
    const uint64_t body = clip.partitions[1].offset;
    const auto slice = [&](uint64_t from, uint64_t to) {
        return std::vector<uint8_t>(clip.bytes.begin() + static_cast<ptrdiff_t>(from),
                                    clip.bytes.begin() + static_cast<ptrdiff_t>(to));
    };
    // A package before the header is dropped with a notice.
    EXPECT_EQ(feed(slice(clip.frames[1].packageOffset, clip.frames[2].packageOffset)), 0);
    EXPECT_TRUE(fLog.contains("possibly frame received but no header seen yet"));
    // The header partition alone delivers no frame.
    EXPECT_EQ(feed(slice(0, body)), 0);
    EXPECT_EQ(frames, 0);
    // The body partition's pack and index alone: nothing left, no frame.
    EXPECT_EQ(feed(slice(body, clip.frames[0].packageOffset)), 0);
    EXPECT_EQ(frames, 0);
    // A pack key in 100 bytes; a partition header larger than the buffer.
    EXPECT_EQ(feed(slice(body, body + 100)), ARRIMXF_ERR_INVALID_DATA);
    EXPECT_EQ(feed(slice(body, clip.frames[0].packageOffset - 1)), ARRIMXF_ERR_INVALID_DATA);
    // Body pack, index and frame 0's whole package together deliver exactly one frame.
    EXPECT_EQ(feed(slice(body, clip.frames[1].packageOffset)), 0);
    EXPECT_EQ(frames, 1);
    arrimxf_close(stream);
}

TEST(MxfReaderHelpers, SegmentDurationAndIndexSegmentLength)
{
    struct Rate
    {
        arrimxf_rational_t rate;
        uint64_t frames;
    };
    // A rate with a zero numerator or zero denominator gives 0 frames rather than dividing by
    // zero.
    for (const Rate& r : {Rate{{24000, 1001}, 240}, Rate{{25, 1}, 240}, Rate{{30000, 1001}, 300}, Rate{{48, 1}, 480},
                          Rate{{60, 1}, 600}, Rate{{120, 1}, 1200}, Rate{{0, 1}, 0}, Rate{{25, 0}, 0}}) {
        EXPECT_EQ(arrimxf_calc_segment_duration(&r.rate, 10), r.frames)
            << r.rate.numerator << "/" << r.rate.denominator;
    }
    EXPECT_EQ(arrimxf_calc_segment_duration(nullptr, 10), 0u);
    // Picture, four sound elements and a data element, with the system item's delta entry.
    const arrimxf_essence_description_t description{{1, 4, 1}, 0, 1};
    // The first expected total grows by 15 bytes per frame and the second by 11. The 6-byte delta
    // entries number seven for the first description and one for the second, and 129 replaces 117
    // once frames are present.
    EXPECT_EQ(arrimxf_calc_its_length(&description, 0), 117u + 6 * 7);
    EXPECT_EQ(arrimxf_calc_its_length(&description, 240), 240u * 15 + 6 * 7 + 129);
    const arrimxf_essence_description_t noSlices{{1, 0, 0}, 0x04, 0};
    EXPECT_EQ(arrimxf_calc_its_length(&noSlices, 240), 240u * 11 + 6 + 129);
}

TEST(MxfReaderHelpers, AudioSampleSequences)
{
    struct Case
    {
        arrimxf_rational_t editRate;
        int status;
        arrimxf_audio_sample_sequence_t sequence;
    };
    const arrimxf_rational_t sampleRate{48000, 1};
    // At 30000/1001, five frames hold 48000 * 5 * 1001 / 30000 = 8008 samples, three more than 5 *
    // 1601, and 0x15 has three bits set. At 60000/1001, 4004 = 5 * 800 + 4, and 0x1b has four
    // bits. Whole rates get a cycle of 0, a zero in either part of the rate gives -1, and 31,
    // which leaves 48000 / 31 unwhole, gives -2.
    const Case cases[] = {
        {{30000, 1001}, 0, {1601, 5, 0x15}},
        {{60000, 1001}, 0, {800, 5, 0x1b}},
        {{30, 1}, 0, {1600, 0, 0}},
        {{25, 1}, 0, {1920, 0, 0}},
        {{30, 0}, -1, {}},
        {{0, 1}, -1, {}},
        {{31, 1}, -2, {}},
    };
    for (const Case& c : cases) {
        arrimxf_audio_sample_sequence_t sequence{};
        EXPECT_EQ(arrimxf_setup_audio_sample_sequence(&sequence, &sampleRate, &c.editRate), c.status)
            << c.editRate.numerator;
        if (c.status == 0) {
            EXPECT_EQ(sequence.base, c.sequence.base);
            EXPECT_EQ(sequence.cycle, c.sequence.cycle);
            EXPECT_EQ(sequence.pattern, c.sequence.pattern);
        }
    }
}

TEST(MxfReaderStatic, ThirdClipWaitsForAFreeSlotAndLimitsTheRandomIndexPack)
{
    mxftest::LogCapture log(0);
    // With this block two clips can be open at once; the last field feeds the 101-partition limit
    // stated below.
    const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 1, 2, 12000};
    ASSERT_EQ(arrimxf_init(&block), 0);
    {
        const Clip clip = Compose(Variable(2));
        MemoryClip first(clip.bytes);
        MemoryClip second(clip.bytes);
        MemoryClip third(clip.bytes);
        ASSERT_NE(first.open(kMode7), nullptr);
        ASSERT_NE(second.open(kMode7), nullptr);
        // Both slots are taken, so the third open fails with an allocation error.
        EXPECT_EQ(third.open(kMode7), nullptr);
        EXPECT_EQ(third.status(), ARRIMXF_ERR_ALLOCATION);
        // Closing the first clip frees its slot, and the third then opens and reads correctly.
        first.close();
        ASSERT_NE(third.open(kMode7), nullptr);
        ExpectFramesLocated(third.file(), clip);
        third.close();

        // More partitions than the slot's tables hold (12,000 / 120 + 1 = 101).
        MemoryClip crowded(WithRip(clip, 104));
        // 104 entries exceed the 101 partitions a slot holds, so the open fails for lack of space.
        EXPECT_EQ(crowded.open(kMode7), nullptr);
        EXPECT_EQ(crowded.status(), ARRIMXF_ERR_NO_SPACE);
    }
    // Ends the library this test started with arrimxf_init.
    arrimxf_exit();
}

} // namespace
