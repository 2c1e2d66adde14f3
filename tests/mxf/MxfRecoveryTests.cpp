// Clips cut short, as a pulled cable leaves them: the cut is made by `head -c`, not by our own
// code. An open that allows recovery flags the clip, and recovery finds exactly the packages that
// are complete before the cut, never one more.

#include "MxfMemoryClip.h"
#include "support/MxfComposer.h"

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

constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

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
    // The recovered frames are readable where the composer put them.
    uint64_t offset = 0;
    uint64_t size = 0;
    ASSERT_EQ(arrimxf_get_video_frame_span(file, expected - 1, &offset, &size), 0);
    EXPECT_EQ(offset, clip.frames[expected - 1].pictureOffset);
    EXPECT_EQ(size, clip.frames[expected - 1].pictureSize);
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
    ClipSpec clipSpec;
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
                         ::testing::Values(TruncationCase{2, true}, TruncationCase{2, false}, TruncationCase{3, true},
                                           TruncationCase{3, false}, TruncationCase{5, true}, TruncationCase{5, false}),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) {
                             return "Layout" + std::to_string(info.param.layout) +
                                    (info.param.constantSize ? "Constant" : "Variable");
                         });

// A result of another clip is refused and leaves the clip flagged; one of this clip is taken.
TEST_F(MxfRecovery, ApplyingAResultChecksTheUmid)
{
    ClipSpec clipSpec;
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
                                ClipSpec other = clipSpec;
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
    ClipSpec clipSpec;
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

} // namespace
