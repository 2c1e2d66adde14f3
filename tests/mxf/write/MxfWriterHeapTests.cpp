// The writer's header metadata takes no heap memory: while a clip is started, its frames added and
// it is finalised, every operator new on the writing thread throws. An exception crossing the C
// interface, or an allocation in static mode, fails the test.

#include "mxf/ArriMxfWriter.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Read by Allocate on every operator new. Being thread_local, it refuses allocations only on the
// thread that holds a RefuseNew, so other threads keep allocating.
thread_local bool tRefuseNew = false;

// Every replaced operator new and new[] comes here. When refusal is on, it throws before touching
// malloc, so any writer allocation inside the guarded scope surfaces as an exception.
void* Allocate(std::size_t size)
{
    if (tRefuseNew)
        throw std::bad_alloc();
    // A zero-byte request asks malloc for one byte. malloc(0) may return null, and that would turn
    // a legal empty new into bad_alloc.
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Refuses operator new on this thread while it lives.
class RefuseNew
{
public:
    // RAII: the flag is set on construction and cleared on destruction, so leaving the scope early
    // still restores allocation. Copying is deleted so a copy cannot clear the flag while the
    // original still lives.
    RefuseNew() { tRefuseNew = true; }
    ~RefuseNew() { tRefuseNew = false; }
    RefuseNew(const RefuseNew&) = delete;
    RefuseNew& operator=(const RefuseNew&) = delete;
};

} // namespace

// These global replacements route every new in the test binary through Allocate.
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
// Each delete form, sized or not, releases with free to match the malloc in Allocate.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using mxfwtest::Bytes;
using mxfwtest::Picture;

// A sink that takes every write without allocating: the file lands in storage reserved up front.
struct FixedSink
{
    // Storage reserved by the caller before the refusing scope; Write never grows it.
    uint8_t* bytes = nullptr;
    uint64_t capacity = 0;
    // The furthest end offset written so far. Rewriting earlier bytes, such as the header at
    // finalisation, leaves it unchanged.
    uint64_t size = 0;
    // Buffers taken by Write and not yet returned to the writer. A fixed array of 8 keeps the
    // bookkeeping off the heap.
    arrimxf_media_buffer_t handed[8] = {};
    uint32_t handedCount = 0;
    // Set when a write falls outside storage or a ninth buffer arrives before giveBack; the test
    // checks it after the run.
    bool overflow = false;

    // Copies count bytes from the buffer at offsetInBuffer to file offset at->offset, and returns
    // count, or -1 on refusal.
    static int64_t Write(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* at,
                         uint64_t count, void* user)
    {
        auto* sink = static_cast<FixedSink*>(user);
        const auto position = static_cast<uint64_t>(at->offset);
        // position is checked against capacity first, and count against capacity - position, so
        // position + count can never wrap. Example: with 8 MiB capacity, position 8 MiB - 10 and
        // count 20, count exceeds the 10 bytes left, so the write is refused.
        if (position > sink->capacity || count > sink->capacity - position || sink->handedCount == 8) {
            sink->overflow = true;
            return -1;
        }
        std::memcpy(sink->bytes + position, buffer->host_address + offsetInBuffer, count);
        sink->size = std::max(sink->size, position + count);
        // The buffer is recorded rather than released here. giveBack returns it once the writer
        // call that handed it has returned.
        sink->handed[sink->handedCount++] = *buffer;
        return static_cast<int64_t>(count);
    }
    // Reports each recorded buffer to the writer with arrimxf_notify_write_done and empties the
    // list. The test calls it after every writer call, so the list only has to hold what one call
    // hands out.
    void giveBack(arrimxf_file_t* file)
    {
        for (uint32_t i = 0; i < handedCount; ++i)
            arrimxf_notify_write_done(file, &handed[i]);
        handedCount = 0;
    }
};

struct HeapCase
{
    const char* name;
    bool staticMode;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant;
};

TEST(MxfWriterHeap, HeaderMetadataIsBuiltWithoutHeapMemory)
{
    const HeapCase cases[] = {
        {"static ARRIRAW, sound, descriptive metadata", true, Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 2, 3},
        {"static ProRes triads (header repeated per partition)", true, Picture::ProRes, ARRIMXF_LAYOUT_TRIADS, 0, 3},
        {"dynamic MPEG-2 with the footer index", false, Picture::Mpeg2, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 4, 2},
        {"dynamic ARRIRAW legacy metadata", false, Picture::ArriRaw, ARRIMXF_LAYOUT_SINGLE_BODY, 0, 1},
    };
    for (const HeapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth field carries the case's static flag.
        const arrimxf_init_block_t block{1u << 18, 16384, 65536, c.staticMode ? 1u : 0u, 1, 1200};
        ASSERT_EQ(arrimxf_init(&block), 0);
        mxfwtest::ClipLayout spec = mxfwtest::SpecFor(c.picture, c.layout, c.sound, c.variant);
        // Descriptive metadata is added only for variant 3 cases.
        if (c.variant == 3)
            spec.dm = {{"Camera Device", R"({"model":"test"})"}};
        mxfwtest::Sink unused;
        mxfwtest::BuilderFixture fixture;
        int status = 0;
        // The builder is made while allocation is still allowed; only starting, adding frames and
        // finalising are checked.
        mxfwtest::BuilderPtr builder = mxfwtest::MakeBuilder(spec, unused, fixture, &status);
        ASSERT_EQ(status, 0);
        // 8 MiB of file storage, allocated before refusal begins.
        Bytes storage(8u << 20);
        FixedSink sink{storage.data(), storage.size()};
        arrimxf_callbacks_t callbacks = fixture.callbacks;
        // The fixture's other callbacks are kept; writes go to the fixed sink through user_data.
        callbacks.write = &FixedSink::Write;
        callbacks.size = nullptr;
        callbacks.user_data = &sink;
        ASSERT_EQ(arrimxfb_callbacks(builder.get(), &callbacks), 0);
        const Bytes umid = mxfwtest::TestUmid();
        arrimxf_file_t* file = arrimxf_file_create(builder.get(), umid.data(), &status);
        ASSERT_NE(file, nullptr) << status;
        arrimxf_builder_cp_sizes_t sizes{};
        ASSERT_EQ(arrimxfb_cp_sizes(builder.get(), &sizes), 0);
        // When the builder reports no picture size, 1500 bytes are used.
        const Bytes picture = mxfwtest::FramePicture(sizes.picture_bytes != 0 ? sizes.picture_bytes : 1500, 0);
        // The package buffer is 64 KiB larger than the picture, leaving room for the structures
        // around it.
        Bytes package(picture.size() + 65536);
        const uint64_t frames = 60; // past two partitions of 25 frames
        {
            // Only the calls inside this scope run with operator new refused.
            RefuseNew refuse;
            status = arrimxf_start_clip(file, 0);
            sink.giveBack(file);
            // The loop stops at the first nonzero status, which the EXPECT after the scope
            // reports.
            for (uint64_t n = 0; n < frames && status == 0; ++n) {
                uint32_t pictureStart = 0;
                uint32_t soundStart = 0;
                uint32_t packageSize = 0;
                // Of the three results, only packageSize is used, as the record's buffer size.
                arrimxf_cp_layout_for(file, static_cast<uint32_t>(picture.size()), &pictureStart, &soundStart,
                                      &packageSize);
                arrimxf_cp_record_t record{};
                record.buffer.host_address = package.data();
                record.buffer.size = packageSize;
                record.buffer.address_valid = 1;
                record.picture_bytes = static_cast<uint32_t>(picture.size());
                const uint32_t samples = c.sound != 0 ? mxfwtest::SamplesOfFrame(spec.rate, n) : 0;
                status = arrimxf_add_cp_structures(file, &record, samples);
                uint64_t offset = 0;
                if (status == 0)
                    status = arrimxf_add_frame(file, &record, &offset);
                sink.giveBack(file);
            }
            uint64_t fileSize = 0;
            // Finalisation is retried, up to 10 calls, while it answers ARRIMXF_ERR_BUSY, with the
            // handed buffers returned between calls. Any other status ends the loop, and status is
            // reset only on busy.
            for (int call = 0; call < 10 && status == 0; ++call) {
                status = arrimxf_finalize_clip(file, &fileSize);
                sink.giveBack(file);
                if (status != ARRIMXF_ERR_BUSY)
                    break;
                status = 0;
            }
        }
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(sink.overflow);
        // Teardown runs after the refusing scope, so closing and exit may allocate. Each case
        // re-initialises the library in its own mode.
        arrimxf_close(file);
        builder.reset();
        arrimxf_exit();
    }
}

} // namespace
