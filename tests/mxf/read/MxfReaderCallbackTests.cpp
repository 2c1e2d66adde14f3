// The caller's call-backs failing: a read error at any point of opening or frame access ends in
// -4 (never in a clip that looks whole), a missing or failing attribute call-back takes the
// size-unknown paths, and an alloc call-back that provides too little is -3.

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

constexpr uint32_t kMode6 = ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;
constexpr uint32_t kMode7 = kMode6 | ARRIMXF_MODE_RECOVERY_ALLOWED;

Clip SmallClip()
{
    ClipLayout clipSpec;
    clipSpec.layout = 4;
    clipSpec.constantSize = false;
    clipSpec.frames = 6;
    clipSpec.soundStreams = 1;
    return Compose(clipSpec);
}

class MxfReaderCallbacks : public ::testing::Test
{
protected:
    LibraryScope fLibrary;
};

TEST_F(MxfReaderCallbacks, MissingCallbacksAreRefused)
{
    const Clip clip = SmallClip();
    MemoryClip memory(clip.bytes);
    arrimxf_callbacks_t callbacks = memory.callbacks();
    callbacks.read = nullptr;
    int status = 0;
    EXPECT_EQ(arrimxf_open(kMode7, &status, &callbacks), nullptr);
    EXPECT_EQ(status, -1);
    callbacks = memory.callbacks();
    callbacks.alloc = [](arrimxf_media_buffer_t*, uint64_t) -> int64_t { return -1; };
    EXPECT_EQ(arrimxf_open(kMode7, &status, &callbacks), nullptr);
    EXPECT_EQ(status, -1);
}

// The read call-back fails from the n-th read of an open on: every n fails the open with -4, with
// or without recovery allowed. Once with the footer named by the header partition, once found
// through the random index pack at the end of the file.
TEST_F(MxfReaderCallbacks, ReadErrorsDuringTheOpen)
{
    Bytes withoutFooterOffset = SmallClip().bytes;
    std::fill_n(withoutFooterOffset.begin() + 16 + 4 + 24, 8, 0); // the header pack's footer offset
    for (const Bytes& bytes : {SmallClip().bytes, withoutFooterOffset}) {
        MemoryClip counting(bytes);
        ASSERT_NE(counting.open(kMode7), nullptr) << counting.status();
        ASSERT_EQ(counting.status(), 0);
        const uint64_t reads = counting.reads();
        ASSERT_GT(reads, 2u);
        for (uint64_t n = 1; n <= reads; ++n) {
            SCOPED_TRACE("failing from read " + std::to_string(n) + " of " + std::to_string(reads));
            for (uint32_t mode : {kMode6, kMode7}) {
                MemoryClip failing(bytes);
                failing.failReadsFrom(n);
                EXPECT_EQ(failing.open(mode), nullptr);
                EXPECT_EQ(failing.status(), -4);
            }
        }
    }
}

TEST_F(MxfReaderCallbacks, ReadErrorsAfterTheOpen)
{
    const Clip clip = SmallClip();
    MemoryClip memory(clip.bytes);
    ASSERT_NE(memory.open(kMode7), nullptr) << memory.status();
    memory.failReadsFrom(1);
    uint64_t offset = 0;
    uint64_t size = 0;
    EXPECT_EQ(arrimxf_get_video_frame_span(memory.file(), 2, &offset, &size), -4);
    EXPECT_EQ(arrimxf_get_audio_frame_span(memory.file(), 2, 0, &offset, &size), -4);
    arrimxf_dynamic_metadata_t record{};
    EXPECT_EQ(arrimxf_get_frame_dyn_metadata(memory.file(), 2, &record), -4);
    // The failure is not kept: the next read that succeeds gives the right span.
    memory.failReadsFrom(0);
    ASSERT_EQ(arrimxf_get_video_frame_span(memory.file(), 2, &offset, &size), 0);
    EXPECT_EQ(offset, clip.frames[2].pictureOffset);
}

// Without the file size (no attribute call-back, or one that fails) a whole clip still opens from
// its header partition and locates its frames.
TEST_F(MxfReaderCallbacks, FileSizeUnknown)
{
    const Clip clip = SmallClip();
    for (bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback ? "failing attribute call-back" : "no attribute call-back");
        MemoryClip memory(clip.bytes, withCallback);
        memory.failAttributes(withCallback);
        ASSERT_NE(memory.open(kMode7), nullptr) << memory.status();
        EXPECT_EQ(memory.status(), 0);
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(memory.file(), 5, &offset, &size), 0);
        EXPECT_EQ(offset, clip.frames[5].pictureOffset);
        EXPECT_EQ(size, clip.frames[5].pictureSize);
    }
}

// An alloc call-back that provides fewer bytes than asked for is -3, and what it gave goes back.
TEST_F(MxfReaderCallbacks, ShortAllocationIsRefused)
{
    static int outstanding = 0;
    const Clip clip = SmallClip();
    MemoryClip memory(clip.bytes);
    arrimxf_callbacks_t callbacks = memory.callbacks();
    callbacks.alloc = [](arrimxf_media_buffer_t* buffer, uint64_t size) -> int64_t {
        const uint64_t given = size > 4096 ? size / 2 : size;
        buffer->host_address = static_cast<uint8_t*>(std::malloc(given));
        ++outstanding;
        return static_cast<int64_t>(given);
    };
    callbacks.release = [](arrimxf_media_buffer_t* buffer) {
        std::free(buffer->host_address);
        --outstanding;
    };
    int status = 0;
    EXPECT_EQ(arrimxf_open(kMode7, &status, &callbacks), nullptr);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(outstanding, 0);
}

} // namespace
