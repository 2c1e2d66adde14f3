// Stream-created clips: every partition duration a body partition repeats the header metadata, so
// that a receiver can start anywhere; fed buffer by buffer to our streaming reader, each package
// comes back as one frame with the bytes that were written.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"

#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace mxfwtest;

struct Received
{
    std::vector<Bytes> pictures;
    std::vector<Bytes> sounds;
};

// Copies `size` bytes starting `position` bytes past `host_address`. A view with no host address
// gives an empty vector rather than a read through null, so a frame without that view compares
// equal to an empty expected buffer.
Bytes ViewBytes(const arrimxf_media_buffer_t& view)
{
    if (view.host_address == nullptr)
        return {};
    return Bytes(view.host_address + view.position, view.host_address + view.position + view.size);
}

// Frame callback for the stream reader. `user` is the `Received` passed next to it in
// `arrimxf_stream_init`. View 0 goes to the pictures and view 1 to the sounds, so entry n of each
// vector belongs to the nth callback. The third argument is ignored, and the callback returns 0 in
// every case.
int OnFrame(arrimxf_media_buffer_t* views, void* user, uint64_t)
{
    auto* received = static_cast<Received*>(user);
    received->pictures.push_back(ViewBytes(views[0]));
    received->sounds.push_back(ViewBytes(views[1]));
    return 0;
}

TEST(MxfWriterStreaming, RepeatedHeadersAndOneFrameCallbackPerPackage)
{
    WriterLibrary library;
    struct Case
    {
        const char* name;
        Picture picture;
        uint32_t variant;
    };
    // Case names tie each coding to its package kind. ARRIRAW with variant 3 gives constant
    // packages with the RDD 55 data stream. ProRes with variant 1 gives packages found through
    // index entries.
    const Case cases[] = {{"ARRIRAW, constant packages, RDD 55", Picture::ArriRaw, 3},
                          {"ProRes, indexed packages", Picture::ProRes, 1}};
    for (const Case& c : cases) {
        ClipLayout spec;
        spec.picture = c.picture;
        spec.clipVariant = c.variant;
        spec.soundStreams = 2;
        spec.streaming = true;
        spec.partitionSeconds = 1; // 24 frames a partition at 25 fps
        Sink sink;
        // With 24 frames a partition, 60 frames start partitions at frames 0, 24 and 48. The last
        // two of these are body partitions that repeat the header, which gives the count of 2
        // checked below.
        const uint64_t frames = 60;
        const WrittenClip clip = WriteClip(spec, frames, sink);
        ASSERT_EQ(clip.status, 0) << c.name;
        ASSERT_EQ(clip.frames.size(), frames);

        // The header, then two body partitions that repeat the header metadata before frames 24 and 48.
        uint32_t repetitions = 0;
        for (const arrimxf_written_partition_t& p : clip.partitions) {
            // Only partitions of kind 3 that carry header metadata count as repetitions. Body
            // partitions without a header copy are passed over, so the count is not tied to how
            // many partitions the writer opens.
            if (p.kind == 3 && p.header_byte_count != 0) {
                ++repetitions;
                EXPECT_EQ(p.body_sid, 1u) << c.name;
                EXPECT_EQ(p.status, 1) << c.name; // a streaming body partition stays open
                EXPECT_NE(p.index_byte_count, 0u) << c.name;
            }
        }
        EXPECT_EQ(repetitions, 2u) << c.name;

        int status = 0;
        Received received;
        // The stream is opened with every optional callback null except the frame callback and its
        // user pointer. Frames therefore reach the test only through `OnFrame`.
        arrimxf_file_t* stream =
            arrimxf_stream_init(ARRIMXF_MODE_KEEP_WITHOUT_METADATA, &status, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &OnFrame, &received, 1);
        ASSERT_NE(stream, nullptr) << status;
        // As the bytes arrive: the header partition, then each package with whatever precedes it.
        uint64_t from = 0;
        // Each call copies the file bytes from the end of the previous chunk up to `to`, hands
        // them to the stream as one buffer and moves `from` on. Successive calls therefore cover
        // the file without gaps or overlap. It returns the feed status.
        auto feed = [&](uint64_t to) {
            Bytes bytes(clip.file.begin() + static_cast<std::ptrdiff_t>(from),
                        clip.file.begin() + static_cast<std::ptrdiff_t>(to));
            arrimxf_media_buffer_t buffer{};
            buffer.host_address = bytes.data();
            buffer.address_valid = 1;
            buffer.size = bytes.size();
            const int fed = arrimxf_stream_feed(stream, &buffer, bytes.size());
            from = to;
            return fed;
        };
        // The first chunk ends where partition 1 starts, so it holds exactly the header partition.
        // Every later chunk ends at a package's end. A body partition pack with its repeated
        // header therefore arrives in the same chunk as the package after it.
        ASSERT_EQ(feed(clip.partitions.at(1).this_partition), 0) << c.name;
        for (uint64_t n = 0; n < frames; ++n) {
            const WrittenFrame& frame = clip.frames[n];
            ASSERT_EQ(feed(frame.offset + frame.packageSize), 0) << c.name << " frame " << n;
        }
        arrimxf_close(stream);
        // Counts are checked after `arrimxf_close`. Every one of the 60 packages must have
        // produced exactly one callback by then.
        ASSERT_EQ(received.pictures.size(), frames) << c.name;
        for (uint64_t n = 0; n < frames; ++n) {
            EXPECT_EQ(received.pictures[n], clip.frames[n].picture) << c.name << " frame " << n;
            // Only the first sound stream is compared, because `OnFrame` keeps nothing past view
            // 1.
            EXPECT_EQ(received.sounds[n], clip.frames[n].sound.at(0)) << c.name << " frame " << n;
        }
    }
}

// The local tags of the file's first primer pack, by label.
std::map<Bytes, uint16_t> PrimerTags(const Bytes& file)
{
    // The 16-byte key is searched for byte by byte, and only its first occurrence in the file is
    // used.
    static const Bytes primerKey = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
    std::map<Bytes, uint16_t> tags;
    const auto at = std::search(file.begin(), file.end(), primerKey.begin(), primerKey.end());
    // With no primer pack the map stays empty. Each later lookup of an expected item then fails
    // its `ASSERT_NE` instead of reading tags that are not there.
    if (at == file.end())
        return tags;
    const uint64_t primer = static_cast<uint64_t>(at - file.begin());
    // The 4-byte entry count sits after the 16-byte key and the 4-byte length. The 4 bytes after
    // it, at offsets 24 to 27, are skipped.
    const uint64_t count = ReadBe(file, primer + 20, 4);
    for (uint64_t i = 0; i < count; ++i) {
        // Each entry is 18 bytes: a 2-byte local tag, then the 16-byte label it stands for. For
        // example, entry 2 starts at primer + 64, with its tag at 64 and 65 and its label at 66 to
        // 81.
        const uint64_t entry = primer + 28 + 18 * i;
        tags[Bytes(file.begin() + static_cast<std::ptrdiff_t>(entry + 2),
                   file.begin() + static_cast<std::ptrdiff_t>(entry + 18))] =
            static_cast<uint16_t>(ReadBe(file, entry, 2));
    }
    return tags;
}

TEST(MxfWriterStreaming, MxfLiveValuesInEveryHeaderCopy)
{
    WriterLibrary library;
    ClipLayout spec;
    spec.streaming = true;
    spec.partitionSeconds = 1;
    // Values 1, 2 and 7 reappear among the expected items below. The generation index 7 is written
    // as 4 big-endian bytes.
    const arrimxf_streaming_md_t live{1, 1, 2, 0, 7};
    const arrimxf_streaming_md_record_t record{&live, 0};
    Sink sink;
    // The hook gives the handle to the test, and setting the values on it must succeed. A failure
    // there ends the hook but not the clip.
    const WrittenClip clip = WriteClip(
        spec, 50, sink, nullptr, [&](arrimxf_file_t* file) { ASSERT_EQ(arrimxf_set_streaming_md(file, &record), 0); });
    ASSERT_EQ(clip.status, 0);
    const std::map<Bytes, uint16_t> tags = PrimerTags(clip.file);
    const Bytes setKey(arrimxf_key_mxf_live_descriptive_metadata_framework_set.ul,
                       arrimxf_key_mxf_live_descriptive_metadata_framework_set.ul + 16);
    struct Expected
    {
        const arrimxf_match_key_t* item;
        Bytes value;
    };
    const Expected expected[] = {
        {&arrimxf_key_mxf_live_segment_of_interest_flag, {1}},
        {&arrimxf_key_mxf_live_stream_generation_index, {0, 0, 0, 7}},
        {&arrimxf_key_mxf_live_primary_stream_flag, {1}},
        {&arrimxf_key_mxf_live_streaming_mode, {2}},
    };
    uint32_t sets = 0;
    // Every occurrence of the set key is visited. Each new search starts 16 bytes past the current
    // match, so the same key is never found twice.
    for (auto at = std::search(clip.file.begin(), clip.file.end(), setKey.begin(), setKey.end()); at != clip.file.end();
         at = std::search(at + 16, clip.file.end(), setKey.begin(), setKey.end())) {
        ++sets;
        const uint64_t set = static_cast<uint64_t>(at - clip.file.begin());
        // The set's length is a 4-byte BER length. Masking with 0xFFFFFF drops its first byte. For
        // example, 0x8300002A gives 42, so the items run from set + 20 to set + 62.
        const uint64_t end = set + 20 + (ReadBe(clip.file, set + 16, 4) & 0xFFFFFF);
        std::map<uint16_t, Bytes> items;
        // Walks the local set item by item: a 2-byte tag, a 2-byte length, then the value. The
        // `item + 4 <= end` test stops before an incomplete item header at the end.
        for (uint64_t item = set + 20; item + 4 <= end; item += 4 + ReadBe(clip.file, item + 2, 2)) {
            const uint64_t length = ReadBe(clip.file, item + 2, 2);
            items[static_cast<uint16_t>(ReadBe(clip.file, item, 2))] =
                Bytes(clip.file.begin() + static_cast<std::ptrdiff_t>(item + 4),
                      clip.file.begin() + static_cast<std::ptrdiff_t>(item + 4 + length));
        }
        for (const Expected& e : expected) {
            // Expected items are named by label, so each one is mapped through the primer to the
            // local tag this file uses. Indexing `items` with a tag the set lacks yields an empty
            // value, which fails the comparison.
            const auto tag = tags.find(Bytes(e.item->ul, e.item->ul + 16));
            ASSERT_NE(tag, tags.end()) << e.item->name;
            EXPECT_EQ(items[tag->second], e.value) << e.item->name << " in the set at " << set;
        }
    }
    // The header and the two repetitions before frames 24 and 48.
    EXPECT_GE(sets, 3u);
    static const Bytes scheme = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                 0x0e, 0x17, 0x04, 0x04, 0x01, 0x01, 0x02, 0x01};
    // The scheme bytes must appear somewhere in the file. Their position is not checked.
    EXPECT_NE(std::search(clip.file.begin(), clip.file.end(), scheme.begin(), scheme.end()), clip.file.end());

    // Only streaming handles take MXF-Live values.
    ClipLayout plain;
    Sink other;
    // A plain handle takes no values and is refused with `ARRIMXF_ERR_WRONG_MODE`. The refusal
    // does not stop the clip, which still ends with status 0.
    const WrittenClip refused = WriteClip(plain, 1, other, nullptr, [&](arrimxf_file_t* file) {
        EXPECT_EQ(arrimxf_set_streaming_md(file, &record), ARRIMXF_ERR_WRONG_MODE);
    });
    EXPECT_EQ(refused.status, 0);
}

} // namespace
