// Opening composer clips of every layout and locating every frame: the library must find each
// package, picture, sound and data element exactly where the composer wrote it, with and without
// a run-in, and check continuity counts and package UMIDs as it reads.

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

// Both modes allow recovery and keep clips without metadata; kMode5 differs from kMode7 only by
// leaving out the UMID check, so tests that open the same bytes in both modes isolate what that
// check costs.
constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;
constexpr uint32_t kMode5 = ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// One combination of clip options; CheckClip copies it into a ClipLayout and adds the run-in and
// frame count itself.
struct ClipCase
{
    int layout;
    bool constantSize;
    uint32_t soundStreams;
    bool dataStream;
};

// Builds the trace label. For example, layout 3, variable size, four sound streams, a data stream
// and a run-in of 1000 give "layout 3 variable, sound 4, data, run-in 1000".
std::string Name(const ClipCase& c, uint64_t runIn)
{
    return "layout " + std::to_string(c.layout) + (c.constantSize ? " constant" : " variable") + ", sound " +
           std::to_string(c.soundStreams) + (c.dataStream ? ", data" : "") + ", run-in " + std::to_string(runIn);
}

class MxfComposerClip : public ::testing::Test
{
protected:
    // The library must be initialised before any clip opens, so a failed LibraryScope stops the
    // test here rather than in every open.
    void SetUp() override { ASSERT_EQ(fLibrary.status(), 0); }
    LibraryScope fLibrary;
};

// Opens one composer clip with mode 7 and compares every frame with what was placed.
void CheckClip(const ClipCase& c, uint64_t runIn)
{
    // CheckClip runs once per case from a loop, so the trace is what tells a failure's case apart.
    SCOPED_TRACE(Name(c, runIn));
    ClipLayout clipSpec;
    clipSpec.layout = c.layout;
    clipSpec.constantSize = c.constantSize;
    clipSpec.soundStreams = c.soundStreams;
    clipSpec.dataStream = c.dataStream;
    clipSpec.runIn = runIn;
    clipSpec.frames = 11; // segments of 4, 4 and 3 frames in layouts 3 to 5
    const Clip clip = Compose(clipSpec);
    MemoryClip memory(clip.bytes);
    arrimxf_file_t* file = memory.open(kMode7);
    ASSERT_NE(file, nullptr) << memory.status();
    // A non-null file alone would also accept an open that needed recovery; status 0 demands a
    // clean open.
    ASSERT_EQ(memory.status(), 0);

    uint64_t duration = 0;
    EXPECT_EQ(arrimxf_get_duration(file, &duration), 0);
    EXPECT_EQ(duration, clipSpec.frames);
    uint32_t layout = 0;
    EXPECT_EQ(arrimxf_get_file_layout(file, &layout), 0);
    EXPECT_EQ(layout, static_cast<uint32_t>(c.layout));
    // Starts at 99, not 0, so a getter that succeeds without writing is caught when the clip has
    // no sound.
    uint32_t streams = 99;
    EXPECT_EQ(arrimxf_number_of_audio_streams_get(file, &streams), 0);
    EXPECT_EQ(streams, c.soundStreams);

    for (uint32_t f = 0; f < clipSpec.frames; ++f) {
        const FrameTruth& t = clip.frames[f];
        uint64_t offset = 0;
        uint64_t length = 0;
        uint64_t size = 0;
        // ASSERT rather than EXPECT, because a failed call leaves offset and length meaningless
        // for the checks that follow.
        ASSERT_EQ(arrimxf_get_cp_offset(file, f, &offset), 0) << "frame " << f;
        EXPECT_EQ(offset, t.packageOffset) << "frame " << f;
        ASSERT_EQ(arrimxf_get_cp_length(file, f, &length), 0) << "frame " << f;
        EXPECT_EQ(length, t.packageLength) << "frame " << f;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, f, &offset, &size), 0) << "frame " << f;
        EXPECT_EQ(offset, t.pictureOffset) << "frame " << f;
        EXPECT_EQ(size, t.pictureSize) << "frame " << f;
        for (uint32_t s = 0; s < c.soundStreams; ++s) {
            ASSERT_EQ(arrimxf_get_audio_frame_span(file, f, s, &offset, &size), 0) << "frame " << f << " stream " << s;
            EXPECT_EQ(offset, t.soundOffsets[s]) << "frame " << f << " stream " << s;
            EXPECT_EQ(size, t.soundSize) << "frame " << f << " stream " << s;
        }
        if (c.soundStreams > 0) {
            uint32_t samples = 0;
            EXPECT_EQ(arrimxf_get_audio_samples(file, f, &samples), 0);
            EXPECT_EQ(samples, t.samples);
        }
        if (c.dataStream) {
            ASSERT_EQ(arrimxf_get_cp_metadata_offset(file, f, &offset, &length), 0) << "frame " << f;
            EXPECT_EQ(offset, t.dataElementOffset) << "frame " << f;
            // The metadata range runs from the data element to the package's end. With a package
            // at 5000 of length 3000 and the data element at 7500, the expected length is 500.
            EXPECT_EQ(length, t.packageOffset + t.packageLength - t.dataElementOffset) << "frame " << f;
        }
    }
    uint64_t offset = 0;
    uint64_t size = 0;
    // The frame count itself is one past the last frame, and both getters refuse it with -2.
    EXPECT_EQ(arrimxf_get_cp_offset(file, clipSpec.frames, &offset), -2);
    EXPECT_EQ(arrimxf_get_video_frame_span(file, clipSpec.frames, &offset, &size), -2);
}

TEST_F(MxfComposerClip, EveryLayoutLocatesEveryFrame)
{
    std::vector<ClipCase> cases;
    // Layout 1 gives 4 cases (constant only), layouts 2 to 5 give 32, so 36 cases; with two
    // run-ins that is 72 clips.
    for (int layout = 1; layout <= 5; ++layout) {
        for (bool constant : {true, false}) {
            if (layout == 1 && !constant)
                continue; // a variable-size clip never carries its index in the header
            for (uint32_t sound : {0u, 4u}) {
                for (bool data : {false, true})
                    cases.push_back({layout, constant, sound, data});
            }
        }
    }
    for (const ClipCase& c : cases) {
        // The run-in moves every offset in the file; FrameTruth already includes it, so the same
        // comparisons hold for both values.
        for (uint64_t runIn : {uint64_t{0}, uint64_t{1000}}) {
            CheckClip(c, runIn);
        }
    }
}

// Continuity counts and package UMIDs are checked on every span read with mode 7; the UMID's byte
// 16 may be one greater than the clip's, not two.
TEST_F(MxfComposerClip, ContinuityAndPackageUmid)
{
    for (bool constant : {true, false}) {
        SCOPED_TRACE(constant ? "constant size" : "variable size");
        ClipLayout clipSpec;
        clipSpec.layout = constant ? 4 : 2;
        clipSpec.constantSize = constant;
        clipSpec.frames = 8;
        // Frame 3 gets the clip's own UMID byte 16, frame 4 a byte two greater, and frame 6 a
        // continuity count of 7 where 6 is due.
        clipSpec.editPackage = [](uint32_t frame, PackageParts& parts) {
            if (frame == 3)
                parts.umidByte16Delta = 0;
            if (frame == 4)
                parts.umidByte16Delta = 2;
            if (frame == 6)
                parts.continuityCount = 7;
        };
        const Clip clip = Compose(clipSpec);
        MemoryClip memory(clip.bytes);
        arrimxf_file_t* file = memory.open(kMode7);
        ASSERT_NE(file, nullptr) << memory.status();
        uint64_t offset = 0;
        uint64_t size = 0;
        // Only frames 4 and 6 fail, both with -6; frame 3's delta of 0 is accepted.
        const int expected[8] = {0, 0, 0, 0, -6, 0, -6, 0};
        for (uint32_t f = 0; f < clipSpec.frames; ++f)
            EXPECT_EQ(arrimxf_get_video_frame_span(file, f, &offset, &size), expected[f]) << "frame " << f;

        // Without the UMID check only the continuity count fails, and only where a span reads.
        MemoryClip lenient(clip.bytes);
        ASSERT_NE(lenient.open(kMode5), nullptr);
        EXPECT_EQ(arrimxf_get_video_frame_span(lenient.file(), 4, &offset, &size), 0);
        // A constant-size clip in mode 5 reads nothing for a span, so frame 6's bad count goes
        // unseen; a variable-size clip reads the package and fails.
        EXPECT_EQ(arrimxf_get_video_frame_span(lenient.file(), 6, &offset, &size), constant ? 0 : -6);
        const FrameTruth& five = clip.frames[5];
        const arrimxf_range_t package{clip.bytes.data() + five.packageOffset, five.packageLength};
        EXPECT_EQ(arrimxf_check_smp_cont_count(lenient.file(), 5, package), 0);
        // 65541 is 65536 + 5; the expected 0 shows the count is compared in its low 16 bits.
        EXPECT_EQ(arrimxf_check_smp_cont_count(lenient.file(), 65541, package), 0);
        // Frame 5's package checked as frame 6 has the wrong count.
        EXPECT_EQ(arrimxf_check_smp_cont_count(lenient.file(), 6, package), -6);
    }
}

// A constant-size clip read without the UMID check needs no read for a picture span; with the
// check every span reads the package head.
TEST_F(MxfComposerClip, ConstantSizeSpansReadNothingWithoutUmidCheck)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.frames = 6;
    const Clip clip = Compose(clipSpec);
    for (uint32_t mode : {kMode5, kMode7}) {
        MemoryClip memory(clip.bytes);
        arrimxf_file_t* file = memory.open(mode);
        ASSERT_NE(file, nullptr) << memory.status();
        uint64_t offset = 0;
        uint64_t size = 0;
        // The first span reads the package to learn its layout, so reads are counted only after
        // it.
        ASSERT_EQ(arrimxf_get_video_frame_span(file, 0, &offset, &size), 0); // learns the package layout
        const uint64_t before = memory.reads();
        for (uint32_t f = 0; f < clipSpec.frames; ++f) {
            ASSERT_EQ(arrimxf_get_video_frame_span(file, f, &offset, &size), 0);
            EXPECT_EQ(offset, clip.frames[f].pictureOffset);
            EXPECT_EQ(size, clip.frames[f].pictureSize);
        }
        if (mode == kMode5)
            EXPECT_EQ(memory.reads(), before);
        else
            EXPECT_GE(memory.reads(), before + clipSpec.frames);
    }
}

// Static mode with two slots: a third clip is refused cleanly and a closed clip frees its slot.
TEST(MxfComposerStaticMode, ThirdOpenFailsAndCloseFreesTheSlot)
{
    // The library is set up here with this block instead of through LibraryScope, and must be shut
    // down with arrimxf_exit at the end.
    const arrimxf_init_block_t block = {1048576, 16384, 1048576, 1, 2, 12000};
    ASSERT_EQ(arrimxf_init(&block), 0);
    ClipLayout clipSpec;
    clipSpec.layout = 4;
    clipSpec.constantSize = false;
    clipSpec.frames = 9;
    const Clip clip = Compose(clipSpec);
    {
        // Held by unique_ptr so it can be closed in the middle of the scope while second stays
        // open.
        auto first = std::make_unique<MemoryClip>(clip.bytes);
        MemoryClip second(clip.bytes);
        ASSERT_NE(first->open(kMode7), nullptr) << first->status();
        ASSERT_NE(second.open(kMode7), nullptr) << second.status();
        {
            // Its own scope destroys the refused clip before the remaining checks.
            MemoryClip third(clip.bytes);
            EXPECT_EQ(third.open(kMode7), nullptr);
            EXPECT_LT(third.status(), 0);
        }
        uint64_t offset = 0;
        uint64_t size = 0;
        // The refused open leaves the clips already open usable.
        EXPECT_EQ(arrimxf_get_video_frame_span(second.file(), 8, &offset, &size), 0);
        EXPECT_EQ(offset, clip.frames[8].pictureOffset);
        // Closing first frees its slot, so the next open succeeds while second is still open.
        first.reset();
        MemoryClip again(clip.bytes);
        ASSERT_NE(again.open(kMode7), nullptr) << again.status();
        EXPECT_EQ(arrimxf_get_video_frame_span(again.file(), 8, &offset, &size), 0);
        EXPECT_EQ(offset, clip.frames[8].pictureOffset);
    }
    // Runs after the block, once every MemoryClip has been destroyed.
    EXPECT_EQ(arrimxf_exit(), 0);
}

} // namespace
