// Clips cut short, as a pulled cable leaves them: the cut is made by `head -c`, not by our own
// code. An open that allows recovery flags the clip, and recovery finds exactly the packages that
// are complete before the cut, never one more.

#include "mxf/ArriMxfRecovery.h"
#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace mxfcompose;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

constexpr uint32_t kMode5 = ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;
constexpr uint32_t kMode7 = kMode5 | ARRIMXF_MODE_CHECK_UMID;

Bytes ReadAll(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Every cut of the clip at the given lengths, made by head -c in one shell run.
std::vector<Bytes> CutWithHead(const Clip& clip, const std::vector<uint64_t>& lengths, const ScopedTempDir& folder)
{
    const std::string whole = clip.write(folder / "whole.mxf");
    std::ostringstream script;
    script << "set -e; cd '" << folder.path() << "'; for n in";
    for (uint64_t length : lengths)
        script << ' ' << length;
    script << "; do head -c $n whole.mxf > cut_$n.mxf; done; echo done";
    const auto result = RunShell(script.str());
    if (!result || result->find("done") == std::string::npos)
        throw std::runtime_error("head -c failed");
    std::vector<Bytes> cuts;
    for (uint64_t length : lengths)
        cuts.push_back(ReadAll(folder / ("cut_" + std::to_string(length) + ".mxf")));
    return cuts;
}

uint64_t CompleteBefore(const Clip& clip, uint64_t cut)
{
    uint64_t complete = 0;
    for (const FrameTruth& t : clip.frames) {
        if (t.packageOffset + t.packageLength <= cut)
            ++complete;
    }
    return complete;
}

// Opens a clip cut at `cut` with mode 7 and recovers it: exactly the packages complete before the
// cut, or -15 when there is none.
void CheckRecovery(const Clip& clip, uint64_t cut, const Bytes& bytes)
{
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_EQ(bytes.size(), cut);
    MemoryClip memory(bytes);
    arrimxf_file_t* file = memory.open(kMode7);
    ASSERT_NE(file, nullptr) << memory.status();
    ASSERT_EQ(memory.status(), 1);
    uint64_t duration = 99;
    EXPECT_EQ(arrimxf_get_duration(file, &duration), -11);

    const uint64_t expected = CompleteBefore(clip, cut);
    arrimxf_recovery_result_t result{};
    const int status = arrimxf_attempt_recovery(file, &result);
    if (expected == 0) {
        EXPECT_EQ(status, -15);
        return;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(result.frame_count, expected);
    EXPECT_EQ(arrimxf_get_duration(file, &duration), 0);
    EXPECT_EQ(duration, expected);
    EXPECT_EQ(0, std::memcmp(result.umid, clip.materialUmid.data(), 16));
    // Every recovered frame's picture and sound are where the composer put them.
    for (uint64_t n = 0; n < expected; ++n) {
        const FrameTruth& truth = clip.frames[n];
        uint64_t offset = 0;
        uint64_t size = 0;
        ASSERT_EQ(arrimxf_get_video_frame_span(file, n, &offset, &size), 0) << n;
        EXPECT_EQ(offset, truth.pictureOffset) << n;
        EXPECT_EQ(size, truth.pictureSize) << n;
        for (uint32_t k = 0; k < truth.soundOffsets.size(); ++k) {
            ASSERT_EQ(arrimxf_get_audio_frame_span(file, n, k, &offset, &size), 0) << n << "/" << k;
            EXPECT_EQ(offset, truth.soundOffsets[k]) << n << "/" << k;
            EXPECT_EQ(size, truth.soundSize) << n << "/" << k;
        }
    }
}

class MxfRecovery : public ::testing::Test
{
protected:
    LibraryScope fLibrary;
    ScopedTempDir fFolder;
};

struct TruncationCase
{
    int layout;
    bool constantSize;
};

void PrintTo(const TruncationCase& c, std::ostream* out)
{
    *out << "layout " << c.layout << (c.constantSize ? ", constant size" : ", variable size");
}

// One layout and package kind per test, so that each stays inside its time limit under the sanitizers.
class MxfTruncation : public MxfRecovery, public ::testing::WithParamInterface<TruncationCase>
{
};

TEST_P(MxfTruncation, RecoversExactlyTheCompleteFrames)
{
    const TruncationCase c = GetParam();
    ClipLayout clipSpec;
    clipSpec.layout = c.layout;
    clipSpec.constantSize = c.constantSize;
    clipSpec.frames = 9;
    clipSpec.metadataInThirdPartition = c.layout == 5; // header metadata between essence partitions
    clipSpec.soundStreams = c.constantSize ? 0 : 2;    // a cut inside sound leaves its package incomplete
    clipSpec.sampleRate = 8000;                        // small sound elements keep the cuts few
    const Clip clip = Compose(clipSpec);

    // Every KAG boundary inside the essence, and 50 random points in it.
    const uint64_t first = clip.frames.front().packageOffset;
    const uint64_t last = clip.frames.back().packageOffset + clip.frames.back().packageLength;
    std::set<uint64_t> lengths;
    for (uint64_t at = first; at <= last; at += clipSpec.kag)
        lengths.insert(at);
    std::mt19937_64 random(c.layout * 2 + (c.constantSize ? 1 : 0));
    const size_t wanted = lengths.size() + 50;
    while (lengths.size() < wanted)
        lengths.insert(first + random() % (last - first));
    const std::vector<uint64_t> cutLengths(lengths.begin(), lengths.end());
    const std::vector<Bytes> cuts = CutWithHead(clip, cutLengths, fFolder);
    for (size_t i = 0; i < cuts.size(); ++i)
        CheckRecovery(clip, cutLengths[i], cuts[i]);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MxfTruncation,
                         ::testing::Values(TruncationCase{1, true}, TruncationCase{1, false}, TruncationCase{2, true},
                                           TruncationCase{2, false}, TruncationCase{3, true}, TruncationCase{3, false},
                                           TruncationCase{4, true}, TruncationCase{4, false}, TruncationCase{5, true},
                                           TruncationCase{5, false}),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) {
                             return "Layout" + std::to_string(info.param.layout) +
                                    (info.param.constantSize ? "Constant" : "Variable");
                         });

// A result of another clip is refused and leaves the clip flagged; one of this clip is taken.
TEST_F(MxfRecovery, ApplyingAResultChecksTheUmid)
{
    ClipLayout clipSpec;
    clipSpec.layout = 3;
    clipSpec.constantSize = false;
    clipSpec.frames = 10;
    const Clip clip = Compose(clipSpec);
    const uint64_t cut = clip.frames[6].packageOffset + 700;
    const Bytes cutBytes(clip.bytes.begin(), clip.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    MemoryClip memory(cutBytes);
    arrimxf_file_t* file = memory.open(kMode7);
    ASSERT_NE(file, nullptr) << memory.status();
    ASSERT_EQ(memory.status(), 1);

    arrimxf_recovery_result_t foreign{};
    const Bytes otherUmid = Compose([&] {
                                ClipLayout other = clipSpec;
                                other.seed = 9;
                                return other;
                            }())
                                .materialUmid;
    std::memcpy(foreign.umid, otherUmid.data(), 32);
    foreign.frame_count = 6;
    EXPECT_EQ(arrimxf_apply_recovery(file, &foreign), -1);
    uint64_t duration = 0;
    EXPECT_EQ(arrimxf_get_duration(file, &duration), -11);

    arrimxf_recovery_result_t own{};
    ASSERT_EQ(arrimxf_attempt_recovery(file, &own), 0);
    EXPECT_EQ(own.frame_count, 6u);
    MemoryClip again(cutBytes);
    ASSERT_NE(again.open(kMode7), nullptr);
    ASSERT_EQ(again.status(), 1);
    EXPECT_EQ(arrimxf_apply_recovery(again.file(), &own), 0);
    EXPECT_EQ(arrimxf_get_duration(again.file(), &duration), 0);
    EXPECT_EQ(duration, 6u);
}

// Counting stops at the first package that fails its checks and reports that failure.
TEST_F(MxfRecovery, CountingStopsAtAWrongContinuityCount)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.constantSize = false;
    clipSpec.frames = 6;
    clipSpec.durationUnknown = true;
    clipSpec.editPackage = [](uint32_t frame, PackageParts& parts) {
        if (frame == 2)
            parts.continuityCount = 9;
    };
    const Clip clip = Compose(clipSpec);
    MemoryClip memory(clip.bytes);
    arrimxf_file_t* file = memory.open(kMode7);
    ASSERT_NE(file, nullptr) << memory.status();
    ASSERT_EQ(memory.status(), 1);
    uint64_t frames = 99;
    EXPECT_EQ(arrimxf_count_frames(file, &frames), -6);
    EXPECT_EQ(frames, 2u);
}

// Packages whose UMID is not the clip's: with the UMIDs checked (mode 7) recovery answers the
// mismatch and the clip stays flagged; without the check every package is recovered.
TEST_F(MxfRecovery, ForeignPackageUmids)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.constantSize = false;
    clipSpec.frames = 6;
    clipSpec.durationUnknown = true;
    clipSpec.editPackage = [](uint32_t, PackageParts& parts) { parts.umidByte16Delta = 3; };
    const Clip clip = Compose(clipSpec);
    struct Case
    {
        uint32_t mode;
        int status;
        uint64_t frames;
    };
    for (const Case& c : {Case{kMode7, ARRIMXF_ERR_NO_MATCH, 0}, Case{kMode5, ARRIMXF_OK, 6}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        MemoryClip memory(clip.bytes);
        arrimxf_file_t* file = memory.open(c.mode);
        ASSERT_NE(file, nullptr) << memory.status();
        ASSERT_EQ(memory.status(), 1);
        arrimxf_recovery_result_t result{};
        EXPECT_EQ(arrimxf_attempt_recovery(file, &result), c.status);
        EXPECT_EQ(result.frame_count, c.frames);
        uint64_t duration = 0;
        EXPECT_EQ(arrimxf_get_duration(file, &duration), c.frames == 0 ? ARRIMXF_ERR_NOT_AVAILABLE : 0);
        EXPECT_EQ(duration, c.frames);
    }
}

// One package scanned from the bytes at its offset: its size up to the next package and its sound,
// a continuity count of another frame refused, and a package cut by the end of the file.
TEST_F(MxfRecovery, ScanningOnePackage)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.constantSize = false;
    clipSpec.frames = 4;
    clipSpec.soundStreams = 2;
    clipSpec.durationUnknown = true;
    const Clip clip = Compose(clipSpec);
    const FrameTruth& frame = clip.frames[2];
    const uint64_t cut = frame.soundOffsets[1] + 5;
    struct Case
    {
        const char* name;
        uint64_t fileSize;
        int64_t expected;
        int status;
    };
    const Case cases[] = {
        {"whole, frame 2", clip.bytes.size(), 2, ARRIMXF_OK},
        {"whole, no frame number", clip.bytes.size(), -1, ARRIMXF_OK},
        {"whole, frame 3", clip.bytes.size(), 3, ARRIMXF_ERR_NO_MATCH},
        {"cut in its second sound element", cut, 2, ARRIMXF_ERR_INCOMPLETE_PACKAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryClip memory(Bytes(clip.bytes.begin(), clip.bytes.begin() + static_cast<std::ptrdiff_t>(c.fileSize)));
        arrimxf_file_t* file = memory.open(kMode7);
        ASSERT_NE(file, nullptr) << memory.status();
        // The caller holds the package's first bytes, as a search buffer would.
        const Bytes head(memory.bytes().begin() + static_cast<std::ptrdiff_t>(frame.packageOffset),
                         memory.bytes().begin() + static_cast<std::ptrdiff_t>(frame.packageOffset + 200));
        uint64_t soundSize = 0;
        uint64_t packageSize = 0;
        EXPECT_EQ(arrimxf_recovery_scan_current_frame(file, frame.packageOffset, mxftest::Range(head), c.expected,
                                                      &soundSize, &packageSize),
                  c.status);
        if (c.status == ARRIMXF_OK) {
            EXPECT_EQ(packageSize, frame.packageLength);
            EXPECT_EQ(soundSize, frame.soundSize);
        }
    }
}

// Stepping over one item: a fill item after it is stepped over too; otherwise the next key must
// be the one named, by default the system metadata pack.
TEST_F(MxfRecovery, SkippingAnItem)
{
    ClipLayout clipSpec;
    clipSpec.frames = 2;
    clipSpec.soundStreams = 1;
    const Clip clip = Compose(clipSpec);
    MemoryClip memory(clip.bytes);
    arrimxf_file_t* file = memory.open(kMode7);
    ASSERT_NE(file, nullptr) << memory.status();
    const Bytes pack = KlvItem(Ul("system_metadata_pack"), Bytes(57, 0));
    const Bytes fill = FillItem(40);
    struct Case
    {
        const char* name;
        Bytes bytes;
        const arrimxf_match_key_t* next;
        int64_t result;
    };
    const Case cases[] = {
        {"fill after it", mxftest::Concat({pack, fill, pack}), nullptr,
         static_cast<int64_t>(pack.size() + fill.size())},
        {"the next package", mxftest::Concat({pack, pack}), nullptr, static_cast<int64_t>(pack.size())},
        {"the key named", mxftest::Concat({pack, KlvItem(Ul("package_metadata_set"), Bytes(35, 0))}),
         &Key("package_metadata_set"), static_cast<int64_t>(pack.size())},
        {"another key", mxftest::Concat({pack, KlvItem(Ul("package_metadata_set"), Bytes(35, 0))}), nullptr,
         ARRIMXF_ERR_NO_MATCH},
        {"cut", Bytes(pack.begin(), pack.end() - 1), nullptr, ARRIMXF_ERR_INCOMPLETE_PACKAGE},
        {"nothing after it", pack, nullptr, static_cast<int64_t>(pack.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(arrimxf_check_skip_item(file, mxftest::Range(c.bytes), &Key("system_metadata_pack"), c.next),
                  c.result);
    }
    EXPECT_EQ(arrimxf_check_skip_item(file, mxftest::Range(fill), &Key("system_metadata_pack"), nullptr),
              ARRIMXF_ERR_NO_MATCH);
}

// In static mode the index buffer is the slot's: a clip with more whole packages than it holds is
// refused with -12, never recovered short.
TEST(MxfRecoveryStatic, MoreFramesThanTheSlotHoldsIsAnError)
{
    ClipLayout clipSpec;
    clipSpec.layout = 2;
    clipSpec.constantSize = false;
    clipSpec.frames = 400;
    clipSpec.pictureSize = 200;
    clipSpec.kag = 1;
    clipSpec.durationUnknown = true;
    const Clip clip = Compose(clipSpec);
    struct Case
    {
        uint32_t frameCount; // of the static plan: (frame count / 120 + 1) x 1,976 index bytes
        int status;
        uint64_t frames;
    };
    for (const Case& c : {Case{120, ARRIMXF_ERR_NO_SPACE, 0}, Case{1200, ARRIMXF_OK, 400}}) {
        SCOPED_TRACE("static frame count " + std::to_string(c.frameCount));
        const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 1, 1, c.frameCount};
        ASSERT_EQ(arrimxf_init(&block), 0);
        {
            MemoryClip memory(clip.bytes);
            arrimxf_file_t* file = memory.open(kMode7);
            ASSERT_NE(file, nullptr) << memory.status();
            ASSERT_EQ(memory.status(), 1);
            arrimxf_recovery_result_t result{};
            EXPECT_EQ(arrimxf_attempt_recovery(file, &result), c.status);
            EXPECT_EQ(result.frame_count, c.frames);
        }
        arrimxf_exit();
    }
}

// The search buffer comes through the alloc call-back: a part of it is refused with -3 and goes
// back through the release call-back, as every buffer that recovery took does on success.
TEST_F(MxfRecovery, SearchBufferThroughTheCallbacks)
{
    static int outstanding = 0;
    static bool partial = false;
    ClipLayout clipSpec;
    clipSpec.layout = 3;
    clipSpec.constantSize = false;
    clipSpec.frames = 10;
    const Clip clip = Compose(clipSpec);
    const Bytes cut(clip.bytes.begin(), clip.bytes.begin() + static_cast<std::ptrdiff_t>(clip.frames[7].pictureOffset));
    for (const bool part : {true, false}) {
        SCOPED_TRACE(part ? "part of the search buffer" : "the whole search buffer");
        partial = part;
        MemoryClip memory(cut);
        arrimxf_callbacks_t callbacks = memory.callbacks();
        callbacks.alloc = [](arrimxf_media_buffer_t* buffer, uint64_t size) -> int64_t {
            const uint64_t given = partial && size > ARRIMXF_SCRATCH_BUFFER_SIZE ? size / 2 : size;
            buffer->host_address = static_cast<uint8_t*>(std::malloc(given));
            ++outstanding;
            return static_cast<int64_t>(given);
        };
        callbacks.release = [](arrimxf_media_buffer_t* buffer) {
            std::free(buffer->host_address);
            --outstanding;
        };
        int status = 0;
        arrimxf_file_t* file = arrimxf_open(kMode7, &status, &callbacks);
        ASSERT_NE(file, nullptr) << status;
        ASSERT_EQ(status, 1);
        const int held = outstanding;
        arrimxf_recovery_result_t result{};
        EXPECT_EQ(arrimxf_attempt_recovery(file, &result), part ? ARRIMXF_ERR_ALLOCATION : ARRIMXF_OK);
        EXPECT_EQ(result.frame_count, part ? 0u : 7u);
        EXPECT_EQ(outstanding, held);
        arrimxf_close(file);
        EXPECT_EQ(outstanding, 0);
    }
}

} // namespace
