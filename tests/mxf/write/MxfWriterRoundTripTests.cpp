// What the clip writer writes, read back with our own reader: every layout, constant and variable
// package sizes, with and without sound, each metadata variant; the frames, sound and descriptors
// come back as they were given.

#include "mxf/ArriMxfReader.h"

#include "mxf/support/MxfSubdescriptorFixture.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mxfwtest;

// User data for the read callbacks; it points at the written clip, which must outlive the reader.
struct MemoryFile
{
    const Bytes* bytes;
};

// Read callback over an in-memory clip. Whence 1, or any negative offset, is taken relative to the
// end of the bytes. A position before the start or at or past the end reads 0 bytes; otherwise at
// most `size` bytes are copied. For example, with 100 bytes and an offset of -10, the position is
// 90 and at most 10 bytes come back.
int64_t ReadMemory(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                   uint64_t size, void* user)
{
    const Bytes& bytes = *static_cast<MemoryFile*>(user)->bytes;
    int64_t at = where->offset;
    if (where->whence == 1 || at < 0)
        at += static_cast<int64_t>(bytes.size());
    if (at < 0 || static_cast<uint64_t>(at) >= bytes.size())
        return 0;
    const uint64_t count = std::min<uint64_t>(size, bytes.size() - static_cast<uint64_t>(at));
    std::memcpy(buffer->host_address + offsetInBuffer, bytes.data() + at, count);
    return static_cast<int64_t>(count);
}

// The only attribute filled in is the file size; the call always succeeds.
int AttributesOfMemory(arrimxf_file_attrib_t* attributes, void* user)
{
    attributes->file_size = static_cast<MemoryFile*>(user)->bytes->size();
    return 0;
}

// Lets std::unique_ptr close the reader on every path, including the `continue` taken after a
// failed open.
struct ReaderDeleter
{
    void operator()(arrimxf_file_t* file) const { arrimxf_close(file); }
};

// The picture descriptor's ARRI subdescriptors given to the builder (none, or the full tree with
// a texture subdescriptor of either generation, or with a pixel mask too long for 2-byte lengths).
enum class Subdescriptors
{
    None,
    TextureGen1,
    TextureGen2,
    LargePixelMask
};

// layout is the layout number, sound the count of sound streams, and variant the requested clip
// variant; a row without subdescriptors goes through the plain WriteClip path.
struct RoundTripCase
{
    const char* name;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant;
    Subdescriptors subdescriptors = Subdescriptors::None;
};

// Every layout, package size, sound and variant is read back in MxfLayoutRoundTripTests; these
// rows add the ARRI subdescriptor trees, the identification and the descriptors.
const RoundTripCase kCases[] = {
    {"layout 1, ARRIRAW, variant 3", Picture::ArriRaw, 1, 0, 3},
    {"layout 1, ARRIRAW with sound, variant 3", Picture::ArriRaw, 1, 4, 3},
    {"layout 2, ARRIRAW with sound, variant 3", Picture::ArriRaw, 2, 4, 3},
    {"layout 3, ARRIRAW, variant 3", Picture::ArriRaw, 3, 0, 3},
    {"layout 4, ARRIRAW with sound, variant 3", Picture::ArriRaw, 4, 4, 3},
    {"layout 1, ARRIRAW with subdescriptors (texture gen2), variant 3", Picture::ArriRaw, 1, 0, 3,
     Subdescriptors::TextureGen2},
    {"layout 3, ARRIRAW with sound and subdescriptors (texture gen1), variant 3", Picture::ArriRaw, 3, 4, 3,
     Subdescriptors::TextureGen1},
    {"layout 1, ARRIRAW with a pixel mask past 64 KiB, variant 3", Picture::ArriRaw, 1, 0, 3,
     Subdescriptors::LargePixelMask},
};

// For every row: write 55 frames, open them through the in-memory callbacks, and check the
// duration and each frame's picture and sound spans against where the writer says it put them. It
// then checks the metadata variant, the stored size, any subdescriptors, the stream count and the
// single identification with its toolkit version.
TEST(MxfWriterRoundTrip, ReaderFindsEveryFrameAndSoundSpan)
{
    WriterLibrary library;
    const uint64_t frames = 55;
    for (const RoundTripCase& c : kCases) {
        ClipLayout clipRequest;
        clipRequest.picture = c.picture;
        clipRequest.layout = c.layout;
        clipRequest.soundStreams = c.sound;
        clipRequest.clipVariant = c.variant;
        std::unique_ptr<mxfsubtest::SubdescriptorSource> source;
        // Every row except TextureGen1 passes true, so the large-pixel-mask row also carries the
        // second-generation texture subdescriptor.
        if (c.subdescriptors != Subdescriptors::None)
            source = std::make_unique<mxfsubtest::SubdescriptorSource>(c.subdescriptors != Subdescriptors::TextureGen1);
        if (c.subdescriptors == Subdescriptors::LargePixelMask) {
            // 70,000 bytes is more than 65,535, so the mask cannot be described by a 2-byte
            // length.
            source->mask = mxfsubtest::Pattern(70000, 3);
            source->clip.user_pixel_mask = source->mask.data();
            source->clip.user_pixel_mask_length = static_cast<uint32_t>(source->mask.size());
        }
        // Resets the shared counter, returned by reference, so every row starts from the same
        // state.
        UuidCounter() = 0;
        // Only WriteClip uses this sink; the subdescriptor path writes without it.
        Sink sink;
        const WrittenClip clip = source ? mxfsubtest::WriteWithSubdescriptors(clipRequest, *source, frames)
                                        : WriteClip(clipRequest, frames, sink);
        ASSERT_EQ(clip.status, 0) << c.name;

        MemoryFile memory{&clip.file};
        arrimxf_callbacks_t callbacks{};
        callbacks.read = &ReadMemory;
        callbacks.get_attrib = &AttributesOfMemory;
        callbacks.user_data = &memory;
        callbacks.min_io = 1;
        int status = 0;
        std::unique_ptr<arrimxf_file_t, ReaderDeleter> reader(
            arrimxf_open(ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA | ARRIMXF_MODE_RECOVERY_ALLOWED |
                             ARRIMXF_MODE_ALL_PARTITION_FLAGS,
                         &status, &callbacks));
        // A failed open is recorded, and the loop moves on to the next row instead of ending the
        // test.
        if (!reader) {
            ADD_FAILURE() << c.name << ": open failed with " << status;
            continue;
        }
        EXPECT_EQ(status, 0) << c.name;
        uint64_t duration = 0;
        EXPECT_EQ(arrimxf_get_duration(reader.get(), &duration), 0) << c.name;
        EXPECT_EQ(duration, frames) << c.name;
        for (uint64_t n = 0; n < frames; ++n) {
            const WrittenFrame& frame = clip.frames[n];
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_get_video_frame_span(reader.get(), n, &offset, &size), 0) << c.name << " frame " << n;
            // The reader's picture span must start at the frame's offset plus its picture start
            // and cover exactly the picture bytes.
            ASSERT_EQ(offset, frame.offset + frame.pictureStart) << c.name << " frame " << n;
            ASSERT_EQ(size, frame.picture.size()) << c.name << " frame " << n;
            for (uint32_t k = 0; k < c.sound; ++k) {
                ASSERT_EQ(arrimxf_get_audio_frame_span(reader.get(), n, k, &offset, &size), 0) << c.name;
                ASSERT_EQ(size, frame.sound[k].size()) << c.name << " frame " << n;
                // The sound bytes are checked in the file itself, at the offset the reader
                // reports, against the bytes the writer was given.
                ASSERT_TRUE(std::equal(frame.sound[k].begin(), frame.sound[k].end(),
                                       clip.file.begin() + static_cast<std::ptrdiff_t>(offset)))
                    << c.name << " frame " << n << " stream " << k;
            }
        }
        uint32_t clipVariant = 0;
        uint32_t dynamicVariant = 0;
        EXPECT_EQ(arrimxf_metadata_variants_get(reader.get(), &clipVariant, &dynamicVariant), 0);
        // Maps the requested variant to the one expected back (3 and 2 as given, anything else 1);
        // every current row asks for 3.
        EXPECT_EQ(clipVariant, c.variant == 3 ? 3u : c.variant == 2 ? 2u : 1u) << c.name;
        arrimxf_picture_essence_descriptor_t* picture = nullptr;
        ASSERT_EQ(arrimxf_picture_essence_descriptor_get(reader.get(), &picture), 0) << c.name;
        EXPECT_EQ(picture->stored_width, clipRequest.width) << c.name;
        EXPECT_EQ(picture->stored_height, clipRequest.height) << c.name;
        if (source)
            mxfsubtest::ExpectSameSubdescriptors(*picture, *source, c.name);
        uint32_t streams = 0;
        EXPECT_EQ(arrimxf_number_of_audio_streams_get(reader.get(), &streams), 0);
        EXPECT_EQ(streams, c.sound) << c.name;
        // Room for four identifications, of which exactly one must be present.
        arrimxf_identification_t ids[4];
        uint32_t count = 0;
        EXPECT_EQ(arrimxf_identifications_get(reader.get(), ids, 4, &count), 0) << c.name;
        ASSERT_EQ(count, 1u) << c.name;
        EXPECT_EQ(ids[0].toolkit_version_present, 1);
        EXPECT_EQ((std::vector<uint16_t>(ids[0].toolkit_version, ids[0].toolkit_version + 4)),
                  (std::vector<uint16_t>{4, 1, 16, 0}))
            << c.name;
    }
}

} // namespace
