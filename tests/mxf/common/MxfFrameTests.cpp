// Library frame: start and end with the static memory plan, file and builder slots, log channel and
// status texts.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using mxftest::LogCapture;

// The block the program passes.
constexpr arrimxf_init_block_t kProgramBlock = {16777216, 16384, 16777216, 1, 3, 9830400};
// A small block worked out by hand: P = 240 / 120 + 1 = 3,
// S = 100 + 3 x 2,073 + 2 x 1,000 + 98,960 = 107,279, two slots = 214,558 bytes.
constexpr arrimxf_init_block_t kSmallBlock = {1000, 100, 4096, 1, 2, 240};

// Every test leaves the library ended.
class MxfFrame : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (arrimxf::ConversionsInitialized())
            arrimxf_exit();
    }
};

uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

bool AllZero(const uint8_t* bytes, uint64_t count)
{
    return std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; });
}

// Starts the library with the program's block and checks that the static buffer is only reserved,
// not touched: resident memory may grow by less than 4 MiB even though the plan is 610,476,027
// bytes.
TEST_F(MxfFrame, ProgramBlockPlansTheDocumentedBufferWithoutMakingItResident)
{
    // The capture is set up before arrimxf_init so that the allocation line logged during start is
    // recorded.
    LogCapture log(5);
    // Baseline taken before start, so the 4 MiB tolerance below covers only what start itself
    // makes resident.
    const uint64_t before = ResidentBytes();
    ASSERT_EQ(arrimxf_init(&kProgramBlock), 0);
    EXPECT_LT(ResidentBytes(), before + 4 * 1024 * 1024);
    EXPECT_TRUE(log.contains("arrimxf_init: allocated 610476027 bytes static buffer"));
    EXPECT_TRUE(arrimxf_static_mode());
    // The header byte count reported back is the block's first field, 16,777,216.
    EXPECT_EQ(arrimxf_static_state_header_byte_count_get(), 16777216u);
    // Slot size times the block's fifth field (3 clips): 203,492,009 x 3 = 610,476,027, the buffer
    // size in the logged line.
    EXPECT_EQ(arrimxf::StaticState().slotSize, 203492009u);

    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(arrimxf_file_init(file, 7, nullptr), 0);
    EXPECT_EQ(file->partition_limit, 81921u);
    EXPECT_EQ(file->scratch_capacity, ARRIMXF_SCRATCH_BUFFER_SIZE);

#if !defined(__SANITIZE_ADDRESS__)
    // Filling a clip's tables makes them resident; releasing the clip gives the pages back.
    const uint64_t beforeFill = ResidentBytes();
    // Every byte of 48 MiB is written, so every page of it must become resident and the count must
    // rise by more than kFilled; after release it must fall back to within 4 MiB of the pre-fill
    // value.
    constexpr uint64_t kFilled = 48 * 1024 * 1024;
    std::fill_n(file->index_buffer, kFilled, 0x5A);
    std::fill_n(file->metadata_buffer, file->metadata_buffer_size, 0x5A);
    std::fill_n(file->item_area, file->item_area_size, 0x5A);
    EXPECT_GT(ResidentBytes(), beforeFill + kFilled);
    arrimxf_release(file);
    EXPECT_LT(ResidentBytes(), beforeFill + 4 * 1024 * 1024);
#else
    // The sanitizer's shadow of the filled pages stays resident; the plan is checked without it.
    arrimxf_release(file);
#endif
    // After a successful exit, static mode is off; TearDown then finds conversions ended and does
    // not call exit a second time.
    EXPECT_EQ(arrimxf_exit(), 0);
    EXPECT_FALSE(arrimxf_static_mode());
}

// Checks the hand-worked plan from kSmallBlock: two slots of 107,279 bytes each, with every table
// of each clip inside its own slot.
TEST_F(MxfFrame, SmallBlockLaysOutEachSlotInsideItsShare)
{
    LogCapture log(5);
    ASSERT_EQ(arrimxf_init(&kSmallBlock), 0);
    EXPECT_TRUE(log.contains("allocated 214558 bytes static buffer"));
    const arrimxf::StaticStateView state = arrimxf::StaticState();
    EXPECT_EQ(state.partitionLimit, 3u);
    EXPECT_EQ(state.slotSize, 107279u);

    arrimxf_file_t* files[2] = {arrimxf_file_alloc(nullptr), arrimxf_file_alloc(nullptr)};
    for (int slot = 0; slot < 2; ++slot) {
        arrimxf_file_t* file = files[slot];
        ASSERT_NE(file, nullptr);
        // Slot i spans buffer + i x slotSize up to the next slot, e.g. slot 1 covers bytes 107,279
        // to 214,557 of the 214,558-byte buffer.
        const uint8_t* begin = state.buffer + slot * state.slotSize;
        const uint8_t* end = begin + state.slotSize;
        EXPECT_EQ(file->partition_limit, 3u);
        // The index buffer scales with the partition limit: 3 partitions x 1976 = 5,928 bytes.
        EXPECT_EQ(file->index_buffer_size, 3u * 1976);
        EXPECT_EQ(file->item_area_size, 18000u);
        EXPECT_EQ(file->metadata_buffer_size, 1000u);
        // The file area follows the builder area; every table lies in the slot, aligned.
        EXPECT_GE(reinterpret_cast<const uint8_t*>(file), begin + 46792 + 1000 + 100);
        // The file record and its partition offsets, which are 8 bytes each (see the partitions *
        // 8 fills in the next test), must start on 8-byte boundaries inside the slot.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(file) % 8, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(file->partition_offsets) % 8, 0u);
        // The metadata buffer ending at or before the slot end shows the last table does not spill
        // into the next slot.
        EXPECT_LE(file->metadata_buffer + file->metadata_buffer_size, end);
    }
    // Both slots of max_clip_count 2 are taken, so a third allocation gets null instead of memory
    // outside the plan.
    EXPECT_EQ(arrimxf_file_alloc(nullptr), nullptr);
}

// A released slot must come back fully cleared: header fields, scratch pointer and every table of
// the clip.
TEST_F(MxfFrame, ReleasedSlotIsHandedOutAgainZeroed)
{
    arrimxf_init_block_t block = kSmallBlock;
    // Raised to 3 clips so that a held slot on each side of the released one shows the allocator
    // reuses exactly the freed slot.
    block.max_clip_count = 3;
    ASSERT_EQ(arrimxf_init(&block), 0);
    arrimxf_file_t* files[3];
    for (arrimxf_file_t*& file : files) {
        file = arrimxf_file_alloc(nullptr);
        ASSERT_NE(file, nullptr);
    }
    EXPECT_EQ(arrimxf_file_alloc(nullptr), nullptr); // a fourth with max_clip_count 3

    arrimxf_file_t* used = files[1];
    const uint32_t partitions = used->partition_limit;
    // Partition offsets are 8 bytes and partition flags 4 bytes per partition, hence the
    // partitions * 8 and partitions * 4 byte counts.
    std::fill_n(reinterpret_cast<uint8_t*>(used->partition_offsets), partitions * 8, 0xA5);
    std::fill_n(reinterpret_cast<uint8_t*>(used->partition_flags), partitions * 4, 0xA5);
    std::fill_n(used->index_buffer, used->index_buffer_size, 0xA5);
    std::fill_n(used->item_area, used->item_area_size, 0xA5);
    std::fill_n(used->metadata_buffer, used->metadata_buffer_size, 0xA5);
    // Non-zero header values let the checks below tell a cleared slot apart from one that merely
    // kept its old contents.
    used->state_flags = 0xFFFF;
    used->position = 12345;
    used->write_stack_count = 7;
    arrimxf_release(used);

    arrimxf_file_t* again = arrimxf_file_alloc(nullptr);
    // Slots 0 and 2 are still held, so the only free slot is the one just released.
    ASSERT_EQ(again, used); // the same slot
    EXPECT_EQ(again->state_flags, 0u);
    EXPECT_EQ(again->position, 0u);
    EXPECT_EQ(again->write_stack_count, 0u);
    EXPECT_EQ(again->scratch.host_address, nullptr);
    EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(again->partition_offsets), partitions * 8));
    EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(again->partition_flags), partitions * 4));
    EXPECT_TRUE(AllZero(again->index_buffer, again->index_buffer_size));
    EXPECT_TRUE(AllZero(again->item_area, again->item_area_size));
    EXPECT_TRUE(AllZero(again->metadata_buffer, again->metadata_buffer_size));

    // Builders have slots of their own.
    arrimxf_builder_t* builder = arrimxf_builder_alloc();
    ASSERT_NE(builder, nullptr);
    // The builder's frame capacity is the block's sixth field (240), and its cpbuffers come
    // already attached with the block's second field (16,384) as capacity.
    EXPECT_EQ(builder->frame_capacity, 240u);
    EXPECT_EQ(builder->cpbuffers->capacity, 16384u);
    // In static mode no separate cpbuffers can be allocated; the builder's slot already supplies
    // them.
    EXPECT_EQ(arrimxf_cpbuffers_alloc(), nullptr);
    arrimxf_release(nullptr); // ignored
}

// A second arrimxf_init with a different block is refused with -1, and the first plan (header
// count, buffer address, slot size, per-file sizes) stays in force.
TEST_F(MxfFrame, SecondStartChangesNothing)
{
    LogCapture log(0);
    ASSERT_EQ(arrimxf_init(&kSmallBlock), 0);
    const arrimxf::StaticStateView first = arrimxf::StaticState();
    // Every field differs from kSmallBlock, so any value taken from this block would show in the
    // checks below.
    const arrimxf_init_block_t other = {5000, 500, 777, 1, 1, 1200};
    EXPECT_EQ(arrimxf_init(&other), -1);
    EXPECT_TRUE(
        log.contains("arrimxf_init: arrimxf_metadata_convert_init faild: -19 (Module has already been initialized)"));
    EXPECT_EQ(arrimxf_static_state_header_byte_count_get(), kSmallBlock.header_byte_count);
    const arrimxf::StaticStateView second = arrimxf::StaticState();
    EXPECT_EQ(second.buffer, first.buffer);
    EXPECT_EQ(second.slotSize, first.slotSize);
    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->metadata_buffer_size, kSmallBlock.metadata_buffer_size);
}

// Each refused block must leave both static mode and conversions unstarted, so the next case, and
// TearDown, see a library that was never started.
TEST_F(MxfFrame, RefusedBlocksLeaveTheLibraryUnstarted)
{
    struct Case
    {
        const char* name;
        arrimxf_init_block_t block;
        const char* line;
    };
    // In the "4 GiB" case the first field, the metadata buffer size, counts twice in a slot (as in
    // the 2 x 1,000 of kSmallBlock's sum): 2 x 0x7FFFFFFF = 4,294,967,294 already leaves room for
    // only one more byte below 2^32.
    const Case cases[] = {
        {"no clips", {1000, 100, 0, 1, 0, 240}, "arrimxf_init: max_clip_count can not be 0"},
        {"no frames", {1000, 100, 0, 1, 2, 0}, "arrimxf_init: frame count needed for multi body partition"},
        {"five clips", {1000, 100, 0, 1, 5, 240}, "arrimxf_init: max_clip_count 5 exceeds"},
        {"4 GiB", {0x7FFFFFFF, 100, 0, 1, 2, 240}, "does not fit 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(0);
        EXPECT_EQ(arrimxf_init(&c.block), -1);
        EXPECT_TRUE(log.contains(c.line));
        // Checked after every case, not only the last, so a case that half-started the library
        // cannot hide behind a later one.
        EXPECT_FALSE(arrimxf_static_mode());
        EXPECT_FALSE(arrimxf::ConversionsInitialized());
    }
    LogCapture log(0);
    EXPECT_EQ(arrimxf_init(nullptr), -1);
    EXPECT_TRUE(log.contains("arrimxf_init: called with 0 pointer"));

    // Dynamic mode: no plan, every object from the heap.
    const arrimxf_init_block_t dynamic = {4096, 64, 0, 0, 0, 0};
    ASSERT_EQ(arrimxf_init(&dynamic), 0);
    EXPECT_FALSE(arrimxf_static_mode());
    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->metadata_buffer_size, 4096u);
    ASSERT_EQ(arrimxf_file_init(file, 0, nullptr), 0);
    // With no plan, file init with 0 sets the partition limit to 81,920.
    EXPECT_EQ(file->partition_limit, 81920u);
    arrimxf_release(file);
    arrimxf_builder_t* builder = arrimxf_builder_alloc();
    ASSERT_NE(builder, nullptr);
    // The frame capacity equals the sixth field of kProgramBlock, although this block's sixth
    // field is 0.
    EXPECT_EQ(builder->frame_capacity, 9830400u);
    builder->cpbuffers = arrimxf_cpbuffers_alloc();
    ASSERT_NE(builder->cpbuffers, nullptr);
    // A freshly allocated cpbuffers starts with one reference, owned here by the builder;
    // destroying the builder returns 0.
    EXPECT_EQ(builder->cpbuffers->reference_count, 1);
    EXPECT_EQ(arrimxf_builder_destroy(builder), 0);
}

// Shared by the call-backs below and reset by the test before each count is checked.
int64_t gAllocCalls = 0;
int64_t gReleaseCalls = 0;

// Stores a real buffer but reports one byte fewer than requested, so file init fails with -3 while
// host_address still holds memory that release must free.
int64_t ShortAlloc(arrimxf_media_buffer_t* buffer, uint64_t size)
{
    ++gAllocCalls;
    buffer->host_address = static_cast<uint8_t*>(std::malloc(size));
    return static_cast<int64_t>(size) - 1;
}

// Reports exactly the requested size, which file init accepts.
int64_t ExactAlloc(arrimxf_media_buffer_t* buffer, uint64_t size)
{
    ++gAllocCalls;
    buffer->host_address = static_cast<uint8_t*>(std::malloc(size));
    return static_cast<int64_t>(size);
}

// Frees what the alloc call-backs stored, so every counted release also ends the malloc'd buffer.
void CountingRelease(arrimxf_media_buffer_t* buffer)
{
    ++gReleaseCalls;
    std::free(buffer->host_address);
}

// The scratch buffer must be freed through the same path that allocated it: the caller's call-back
// for call-back memory, the library's own free otherwise.
TEST_F(MxfFrame, ScratchBufferGoesBackTheWayItCame)
{
    LogCapture log(0);
    // From the caller's alloc call-back: back through the release call-back.
    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    // Reset here because earlier tests in the same process may have run the call-backs.
    gAllocCalls = gReleaseCalls = 0;
    ASSERT_EQ(arrimxf_file_init(file, 0, &ExactAlloc), 0);
    // file_init receives only the alloc call-back, so the release call-back is set by hand before
    // release.
    file->callbacks.release = &CountingRelease;
    arrimxf_release(file);
    EXPECT_EQ(gAllocCalls, 1);
    EXPECT_EQ(gReleaseCalls, 1);

    // A call-back that gives fewer bytes fails the start; the partial buffer still goes back.
    file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    // The short reply fails the start with -3; the file still holds the partial buffer and is
    // released below.
    EXPECT_EQ(arrimxf_file_init(file, 0, &ShortAlloc), -3);
    EXPECT_TRUE(log.contains("allocation of scratch buffer failed"));
    file->callbacks.release = &CountingRelease;
    arrimxf_release(file);
    EXPECT_EQ(gReleaseCalls, 2);

    // Allocated by the library while a release call-back is set: freed by the library.
    file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(arrimxf_file_init(file, 0, nullptr), 0);
    file->callbacks.release = &CountingRelease;
    arrimxf_release(file);
    // The count stays at 2: a buffer the library allocated itself never reaches the caller's
    // release call-back.
    EXPECT_EQ(gReleaseCalls, 2);
}

TEST_F(MxfFrame, StatusTexts)
{
    // 0 and 2 fall outside the table, as does -21, one past the last known code -20; 1 is the only
    // positive code with a text.
    const std::pair<long, const char*> rows[] = {
        {0, "Unknown error code"},
        {2, "Unknown error code"},
        {1, "Recovery of the file is needed"},
        {-1, "Bad parameter in function call"},
        {-19, "Module has already been initialized"},
        {-20, "Content Package is incomplete"},
        {-21, "Unknown error code"},
    };
    // The code is streamed into the failure message so a mismatch names the row.
    for (const auto& [code, text] : rows)
        EXPECT_STREQ(arrimxf_strerror(code), text) << code;
}

int gHandled = 0;

// Counts calls and ignores the text and level, which is all the level test below needs.
void CountingHandler(const char*, unsigned)
{
    ++gHandled;
}

TEST_F(MxfFrame, LogChannel)
{
    LogCapture log(6);
    const std::string longText(2000, 'x');
    // A 2000-character message comes back as a single line cut to 1023 characters.
    arrimxf_log(0, "%s", longText.c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::string(1023, 'x'));

    // Level 7 is out of range: the level stays, the handler is installed.
    arrimxf_log_init(3, nullptr);
    gHandled = 0;
    arrimxf_log_init(7, &CountingHandler);
    arrimxf_log(3, "at three");
    arrimxf_log(4, "at four");
    // Only the level-3 message reaches the handler: the level stayed 3, so the level-4 message is
    // dropped.
    EXPECT_EQ(gHandled, 1);

    LogCapture dumps(5);
    // Only the first four bytes are given; the other 16 are zero-initialized.
    const uint8_t bytes[20] = {0x00, 0x01, 0xAB, 0xFF};
    // Twenty bytes at address 0x1000 make one full 16-byte line and a second line at 0x1010 with
    // the remaining 4 bytes.
    util_dump_hex_address(bytes, sizeof(bytes), 0x1000);
    // A zero-length dump writes no line, so exactly the two lines above are captured.
    util_dump_hex(bytes, 0);
    ASSERT_EQ(dumps.lines().size(), 2u);
    EXPECT_EQ(dumps.lines()[0], "0x00001000: 00 01 ab ff 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(dumps.lines()[1], "0x00001010: 00 00 00 00");
}

} // namespace
