// The clip writer in static mode: builders and write handles come from the preallocated slots, the
// writer state lives inside the handle's slot beside the descriptive metadata payloads, and a slot
// serves the next clip once the last one is closed.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mxfwtest::Bytes;
using mxfwtest::Picture;

constexpr uint32_t kOpenMode =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

class StaticLibrary
{
public:
    explicit StaticLibrary(uint32_t metadataBufferSize, uint32_t frameCount = 1200)
    {
        const arrimxf_init_block_t block{metadataBufferSize, 16384, 65536, 1, 2, frameCount};
        fStatus = arrimxf_init(&block);
        mxfwtest::UuidCounter() = 0;
    }
    ~StaticLibrary() { arrimxf_exit(); }
    int status() const { return fStatus; }

private:
    int fStatus = 0;
};

struct StaticCase
{
    const char* name;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint64_t payloadBytes; // of one descriptive metadata set
};

TEST(MxfWriterStatic, ClipsWrittenFromSlotsReadBack)
{
    const StaticCase cases[] = {
        {"ARRIRAW with sound and a descriptive set", Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 2, 3000},
        // 0: a payload that fills the metadata buffer nearly up to the writer state at its end.
        {"ARRIRAW with a payload up to the writer state", Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 0, 0},
        {"ProRes with per-frame index entries", Picture::ProRes, ARRIMXF_LAYOUT_TRIADS, 0, 100},
    };
    const uint32_t metadataBufferSize = 1u << 18;
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(c.name);
        StaticLibrary library(metadataBufferSize);
        ASSERT_EQ(library.status(), 0);
        ASSERT_TRUE(arrimxf_static_mode());
        // Two clips in turn through the same two slots.
        for (int round = 0; round < 2; ++round) {
            mxfwtest::ClipLayout clipRequest = mxfwtest::SpecFor(c.picture, c.layout, c.sound, 3);
            uint64_t payload = c.payloadBytes;
            if (payload == 0) {
                mxfwtest::Sink sink;
                mxfwtest::BuilderFixture fixture;
                int status = 0;
                mxfwtest::BuilderPtr builder = mxfwtest::MakeBuilder(clipRequest, sink, fixture, &status);
                ASSERT_EQ(status, 0);
                const Bytes umid = mxfwtest::TestUmid();
                mxfwtest::WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
                ASSERT_TRUE(file) << status;
                // What the handle leaves for payloads, less room for the copied subdescriptors.
                ASSERT_GT(file->metadata_buffer_size, 4096u);
                payload = file->metadata_buffer_size - 2048;
            }
            clipRequest.dm = {{"Camera Device", std::string(payload, static_cast<char>('a' + round))}};
            mxfwtest::Sink sink;
            const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(clipRequest, 30, sink);
            ASSERT_EQ(clip.status, 0) << "round " << round;

            mxftest::MemoryClip reader(clip.file);
            ASSERT_NE(reader.open(kOpenMode), nullptr) << reader.status();
            EXPECT_EQ(reader.status(), 0);
            for (uint64_t n = 0; n < clip.frames.size(); n += 7) {
                uint64_t offset = 0;
                uint64_t size = 0;
                ASSERT_EQ(arrimxf_get_video_frame_span(reader.file(), n, &offset, &size), 0) << "frame " << n;
                EXPECT_EQ(Bytes(clip.file.begin() + static_cast<std::ptrdiff_t>(offset),
                                clip.file.begin() + static_cast<std::ptrdiff_t>(offset + size)),
                          clip.frames[n].picture)
                    << "frame " << n;
            }
            const arrimxf_dm_list_t* list = nullptr;
            ASSERT_EQ(arrimxf_descriptive_metadata_get(reader.file(), &list), 0);
            ASSERT_EQ(list->count, 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->sets[0].payload), list->sets[0].payload_length),
                      clipRequest.dm[0].second);
        }
    }
}

TEST(MxfWriterStatic, MetadataBufferTooSmallForTheWriterStateIsRefused)
{
    StaticLibrary library(4096);
    ASSERT_EQ(library.status(), 0);
    mxfwtest::Sink sink;
    mxfwtest::BuilderFixture fixture;
    int status = 0;
    mxfwtest::BuilderPtr builder = mxfwtest::MakeBuilder(mxfwtest::ClipLayout{}, sink, fixture, &status);
    ASSERT_EQ(status, 0);
    const Bytes umid = mxfwtest::TestUmid();
    mxfwtest::WriteFilePtr file(arrimxf_file_create(builder.get(), umid.data(), &status));
    EXPECT_FALSE(file);
    EXPECT_EQ(status, ARRIMXF_ERR_ALLOCATION);
}

// The footer's copies of the index segments are collected in the slot's index buffer, sized for the
// slot's frame count: a clip past it is refused with -12 instead of moving slot memory.
TEST(MxfWriterStatic, CollectedIndexSegmentsStayInTheSlot)
{
    StaticLibrary library(1u << 18, 1200);
    ASSERT_EQ(library.status(), 0);
    mxfwtest::ClipLayout clipRequest = mxfwtest::SpecFor(Picture::ProRes, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 0, 3);
    clipRequest.partitionSeconds = 10;
    mxfwtest::Sink sink;
    const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(clipRequest, 2000, sink);
    EXPECT_EQ(clip.status, ARRIMXF_ERR_NO_SPACE);
    EXPECT_GE(clip.frames.size(), 1200u);
    EXPECT_LT(clip.frames.size(), 2000u);
}

} // namespace
