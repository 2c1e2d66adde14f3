// The test composer checked on its own, before any reader test trusts it: every clip is one
// unbroken run of KLV items, its partition packs and random index pack say where the partitions
// are, the packages lie where the composer says, and mediainfo (an independent MXF parser) reads
// the same partitions, sizes and frame count.

#include "mxf/ArriMxfReader.h"
#include "mxf/support/MxfComposer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using namespace mxfcompose;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

uint64_t ReadBe(const Bytes& bytes, uint64_t offset, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = value << 8 | bytes.at(offset + i);
    return value;
}

bool KeyIs(const Bytes& bytes, uint64_t offset, const arrimxf_match_key_t& record)
{
    return arrimxf_check_key(bytes.data() + offset, &record) == 0;
}

struct LayoutCase
{
    int layout;
    bool constantSize;
    uint32_t soundStreams;
    bool dataStream;
    uint64_t runIn;
};

std::vector<LayoutCase> AllLayoutCases()
{
    std::vector<LayoutCase> cases;
    for (int layout = 1; layout <= 5; ++layout) {
        for (bool constant : {true, false}) {
            if (layout == 1 && !constant)
                continue;
            for (uint32_t sound : {0u, 4u})
                cases.push_back({layout, constant, sound, sound == 4, layout == 3 ? 1000u : 0u});
        }
    }
    return cases;
}

TEST(MxfComposer, ClipsAreConsistentKlvRuns)
{
    for (const LayoutCase& c : AllLayoutCases()) {
        ClipLayout clipSpec;
        clipSpec.layout = c.layout;
        clipSpec.constantSize = c.constantSize;
        clipSpec.soundStreams = c.soundStreams;
        clipSpec.dataStream = c.dataStream;
        clipSpec.runIn = c.runIn;
        clipSpec.frames = 9;
        const Clip clip = Compose(clipSpec);
        const std::string label = "layout " + std::to_string(c.layout) + (c.constantSize ? " CBE" : " VBE") +
                                  " sound " + std::to_string(c.soundStreams);
        SCOPED_TRACE(label);

        // One unbroken run of KLV items from the run-in to the end of the file.
        const std::vector<TopLevelItem> items = WalkTopLevel(clip.bytes, c.runIn);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().offset + items.back().size, clip.bytes.size());
        std::set<uint64_t> starts;
        for (const TopLevelItem& item : items)
            starts.insert(item.offset);

        // Partition packs where the composer put them, telling the same offsets and byte counts.
        for (const PartitionTruth& p : clip.partitions) {
            ASSERT_TRUE(starts.count(p.offset)) << p.offset;
            ASSERT_TRUE(KeyIs(clip.bytes, p.offset, arrimxf_key_generic_partition_pack));
            EXPECT_EQ(clip.bytes[p.offset + 13], p.kind);
            const uint64_t v = p.offset + 20;
            EXPECT_EQ(ReadBe(clip.bytes, v + 8, 8) + c.runIn, p.offset);
            EXPECT_EQ(ReadBe(clip.bytes, v + 24, 8) + c.runIn, clip.footerOffset);
            EXPECT_EQ(ReadBe(clip.bytes, v + 32, 8), p.headerByteCount);
            EXPECT_EQ(ReadBe(clip.bytes, v + 40, 8), p.indexByteCount);
            EXPECT_EQ(ReadBe(clip.bytes, v + 4, 4), clipSpec.kag);
            EXPECT_EQ((p.offset - c.runIn) % clipSpec.kag, 0u);
        }
        // The random index pack lists every partition, then its own length.
        const TopLevelItem& rip = items.back();
        ASSERT_TRUE(KeyIs(clip.bytes, rip.offset, arrimxf_key_random_index_pack));
        EXPECT_EQ(rip.offset, clip.ripOffset);
        EXPECT_EQ(ReadBe(clip.bytes, clip.bytes.size() - 4, 4), rip.size);
        ASSERT_EQ((rip.valueLength - 4) / 12, clip.partitions.size());
        for (size_t i = 0; i < clip.partitions.size(); ++i)
            EXPECT_EQ(ReadBe(clip.bytes, rip.offset + 16 + rip.lengthSize + 12 * i + 4, 8) + c.runIn,
                      clip.partitions[i].offset);

        // Each package begins with its system metadata pack (continuity count = frame) and holds
        // the picture and sound bytes where the truth says.
        for (uint32_t f = 0; f < clipSpec.frames; ++f) {
            const FrameTruth& t = clip.frames[f];
            ASSERT_TRUE(starts.count(t.packageOffset)) << f;
            ASSERT_TRUE(KeyIs(clip.bytes, t.packageOffset, arrimxf_key_system_metadata_pack));
            EXPECT_EQ(ReadBe(clip.bytes, t.packageOffset + 17 + 5, 2), f);
            EXPECT_TRUE(starts.count(t.packageOffset + t.packageLength)) << f;
            EXPECT_EQ(clip.picture(f), PictureBytes(f, t.pictureSize));
            EXPECT_EQ(t.pictureOffset, t.pictureElementOffset + 20 + clipSpec.imageStartOffset);
            ASSERT_EQ(t.soundOffsets.size(), clipSpec.soundStreams);
            for (uint32_t s = 0; s < clipSpec.soundStreams; ++s)
                EXPECT_TRUE(KeyIs(clip.bytes, t.soundOffsets[s] - 20, arrimxf_key_aes_audio_frame_wrapping));
            if (c.dataStream) {
                EXPECT_TRUE(KeyIs(clip.bytes, t.dataElementOffset, arrimxf_key_supplemental_data_element));
            }
            if (c.constantSize) {
                EXPECT_EQ(t.packageLength, clip.packageSize);
            }
            EXPECT_EQ(t.packageOffset % clipSpec.kag, c.runIn % clipSpec.kag);
        }
    }
}

// mediainfo's own MXF parser agrees on frame count, picture size, sound bytes and the partition
// packs of every layout (layout 4 with a run-in, where mediainfo counts offsets from the file start).
TEST(MxfComposer, MediainfoReadsTheClips)
{
    ScopedTempDir folder;
    for (int layout = 1; layout <= 5; ++layout) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        ClipLayout clipSpec;
        clipSpec.layout = layout;
        clipSpec.frames = 12;
        clipSpec.soundStreams = 1;
        clipSpec.runIn = layout == 4 ? 1000 : 0;
        clipSpec.constantSize = layout <= 2;
        const Clip clip = Compose(clipSpec);
        const std::string path = clip.write(folder / ("clip" + std::to_string(layout) + ".mxf"));
        const auto summary = RunShell("mediainfo --Inform='Video;%FrameCount% %Width%x%Height%' " + path +
                                      " && mediainfo --Inform='Audio;%SamplingRate% %BitDepth% %StreamSize%' " + path);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(*summary, "12 64x32\n48000 24 " + std::to_string(12 * 1920 * 3));

        const auto trace = RunShell("mediainfo --Details=1 " + path);
        ASSERT_TRUE(trace.has_value());
        // Lines such as "021E8 Closed and Complete Body Partition Pack (156 bytes)".
        std::set<uint64_t> packs;
        std::istringstream lines(*trace);
        for (std::string line; std::getline(lines, line);) {
            const size_t space = line.find(' ');
            if (space == 0 || space == std::string::npos || line.find("Partition Pack (") == std::string::npos ||
                line.find_first_not_of("0123456789ABCDEF") != space)
                continue;
            packs.insert(std::stoull(line.substr(0, space), nullptr, 16));
        }
        std::set<uint64_t> expected;
        for (const PartitionTruth& p : clip.partitions)
            expected.insert(p.offset);
        EXPECT_EQ(packs, expected);
    }
}

} // namespace
