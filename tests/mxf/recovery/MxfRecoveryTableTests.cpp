// Clips of our writer made of thousands of small frames, cut as a pulled card leaves them, and
// recovered as the program opens clips (mode 7, a read call-back that answers -1 at the end). The
// whole packages of a cut file are counted here by walking its KLV keys, without the library:
// recovery must find exactly that many, every recovered picture and sound span must be the one
// the writer wrote, and the frame after the last must not be found.

#include "mxf/ArriMxfRecovery.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfTestSupport.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace mxfwtest;
using mxftest::MemoryClip;

constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// Key prefixes as SMPTE registers them: the partition packs (byte 13: 2 header, 3 body, 4 footer),
// the random index pack, the system metadata pack that opens every package, GC sound elements.
constexpr uint8_t kPackPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
constexpr uint8_t kSystemPack[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
constexpr uint8_t kEssencePrefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};

struct Span
{
    uint64_t offset;
    uint64_t size;
};

struct PackageTruth
{
    uint64_t start;
    uint64_t end; // where the next package, partition or random index pack begins
    std::vector<Span> sound;
};

struct PartitionTruth
{
    uint64_t offset;
    uint8_t kind;
};

struct FileTruth
{
    std::vector<PackageTruth> packages;
    std::vector<PartitionTruth> partitions;
};

FileTruth WalkKeys(const Bytes& file)
{
    FileTruth truth;
    auto close = [&](uint64_t at) {
        if (!truth.packages.empty() && truth.packages.back().end == 0)
            truth.packages.back().end = at;
    };
    uint64_t at = 0;
    while (at + 17 <= file.size()) {
        const uint8_t* key = file.data() + at;
        uint64_t length = key[16];
        uint64_t field = 1;
        if ((length & 0x80) != 0) {
            field += length & 0x7f;
            length = ReadBe(file, at + 17, static_cast<uint32_t>(field - 1));
        }
        const bool pack = std::memcmp(key, kPackPrefix, sizeof kPackPrefix) == 0;
        if (pack && key[13] >= 2 && key[13] <= 4)
            truth.partitions.push_back({at, key[13]});
        if (pack || std::memcmp(key, kSystemPack, 16) == 0)
            close(at);
        if (std::memcmp(key, kSystemPack, 16) == 0)
            truth.packages.push_back({at, 0, {}});
        else if (std::memcmp(key, kEssencePrefix, sizeof kEssencePrefix) == 0 && key[12] == 0x16 &&
                 !truth.packages.empty())
            truth.packages.back().sound.push_back({at + 16 + field, length});
        at += 16 + field + length;
    }
    close(at);
    return truth;
}

uint64_t WholeBefore(const FileTruth& truth, uint64_t cut)
{
    uint64_t whole = 0;
    for (const PackageTruth& package : truth.packages)
        whole += package.end <= cut ? 1 : 0;
    return whole;
}

struct Row
{
    const char* name;
    Picture picture;
    uint32_t layout;
    uint32_t sound;
    uint32_t variant;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

struct Cut
{
    const char* where;
    uint64_t length;
};

// Cut points of a clip: inside a picture, inside a sound element, on a package boundary, inside
// the footer and inside the last body partition pack, all in the last tenth of the clip where
// there is one (else inside the first body partition pack: no whole package is left).
std::vector<Cut> CutsOf(const FileTruth& truth, const WrittenClip& clip)
{
    const size_t frames = clip.frames.size();
    std::vector<Cut> cuts;
    const WrittenFrame& picture = clip.frames[frames * 93 / 100];
    cuts.push_back({"inside a picture", picture.offset + picture.pictureStart + picture.picture.size() / 2});
    const PackageTruth& sound = truth.packages[frames * 95 / 100];
    if (!sound.sound.empty())
        cuts.push_back({"inside a sound element", sound.sound.back().offset + 7});
    cuts.push_back({"on a package boundary", truth.packages[frames * 97 / 100].end});
    cuts.push_back({"inside the footer", truth.partitions.back().offset + 300});
    const PartitionTruth* body = nullptr;
    for (const PartitionTruth& partition : truth.partitions) {
        if (partition.kind == 3 && (body == nullptr || partition.offset > truth.packages.front().start))
            body = &partition;
    }
    if (body != nullptr)
        cuts.push_back({"inside a body partition pack", body->offset + 40});
    return cuts;
}

class MxfRecoveryTable : public ::testing::TestWithParam<Row>
{
protected:
    WriterLibrary fLibrary;
};

TEST_P(MxfRecoveryTable, RecoversEveryWholePackageWithItsSpans)
{
    const Row row = GetParam();
    ClipLayout spec = SpecFor(row.picture, row.layout, row.sound, row.variant);
    spec.width = 32;
    spec.height = 16;
    spec.rate = {50, 1}; // 960 samples a frame: sound elements of 1,920 bytes
    spec.soundBits = 16;
    Sink sink;
    const WrittenClip clip = WriteClip(spec, 2400, sink);
    ASSERT_EQ(clip.status, 0);
    const FileTruth truth = WalkKeys(clip.file);
    // The walk and the writer agree on every package, and on the sound bytes.
    ASSERT_EQ(truth.packages.size(), clip.frames.size());
    for (size_t n = 0; n < clip.frames.size(); ++n) {
        const WrittenFrame& frame = clip.frames[n];
        ASSERT_EQ(truth.packages[n].start, frame.offset) << n;
        ASSERT_EQ(truth.packages[n].end, frame.offset + frame.packageSize) << n;
        ASSERT_EQ(truth.packages[n].sound.size(), row.sound) << n;
        for (uint32_t k = 0; k < row.sound; ++k) {
            const Span& span = truth.packages[n].sound[k];
            ASSERT_EQ(Bytes(clip.file.begin() + span.offset, clip.file.begin() + span.offset + span.size),
                      frame.sound[k]);
        }
    }

    for (const Cut& cut : CutsOf(truth, clip)) {
        SCOPED_TRACE(std::string(cut.where) + " (" + std::to_string(cut.length) + " bytes)");
        const uint64_t whole = WholeBefore(truth, cut.length);
        MemoryClip memory(Bytes(clip.file.begin(), clip.file.begin() + cut.length));
        memory.answerMinusOneAtEnd(true);
        arrimxf_file_t* file = memory.open(kMode7);
        arrimxf_recovery_result_t result{};
        if (whole == 0) {
            EXPECT_TRUE(file == nullptr || arrimxf_attempt_recovery(file, &result) < 0) << result.frame_count;
            continue;
        }
        ASSERT_NE(file, nullptr) << memory.status();
        ASSERT_EQ(memory.status(), ARRIMXF_RECOVERY_NEEDED);
        const uint64_t readsBefore = memory.reads();
        mxftest::LogCapture log(3);
        ASSERT_EQ(arrimxf_attempt_recovery(file, &result), 0);
        ASSERT_EQ(result.frame_count, whole);
        // The log names the partition the last whole package lies in.
        uint64_t partition = 0;
        for (const PartitionTruth& pack : truth.partitions)
            partition = pack.offset < truth.packages[whole - 1].start ? pack.offset : partition;
        EXPECT_TRUE(log.contains("found " + std::to_string(whole) + " complete frames with last partition at offset " +
                                 std::to_string(partition) + "/"));
        // Constant-size packages cut among them: the probe finds the last whole one and the count
        // follows from it. (Behind the last package may come partitions that precede more essence
        // in other clips: the packages before them are walked.)
        if (row.picture == Picture::ArriRaw && cut.length < truth.packages.back().end) {
            char line[64];
            std::snprintf(line, sizeof line, "last frame %llu at offset 0x%016llx",
                          static_cast<unsigned long long>(whole - 1),
                          static_cast<unsigned long long>(truth.packages[whole - 1].start));
            EXPECT_TRUE(log.contains(line)) << line;
        }
        // The partitions and their index tables locate the packages: no read per package.
        EXPECT_LE(memory.reads() - readsBefore, whole / 8);
        uint64_t duration = 0;
        ASSERT_EQ(arrimxf_get_duration(file, &duration), 0);
        ASSERT_EQ(duration, whole);
        for (uint64_t n = 0; n < whole; ++n) {
            const WrittenFrame& frame = clip.frames[n];
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(arrimxf_get_video_frame_span(file, n, &offset, &size), 0) << n;
            ASSERT_EQ(offset, frame.offset + frame.pictureStart) << n;
            ASSERT_EQ(size, frame.picture.size()) << n;
            for (uint32_t k = 0; k < row.sound; ++k) {
                ASSERT_EQ(arrimxf_get_audio_frame_span(file, n, k, &offset, &size), 0) << n << "/" << k;
                ASSERT_EQ(offset, truth.packages[n].sound[k].offset) << n << "/" << k;
                ASSERT_EQ(size, truth.packages[n].sound[k].size) << n << "/" << k;
            }
            uint64_t length = 0;
            ASSERT_EQ(arrimxf_get_cp_length(file, n, &length), 0) << n;
            ASSERT_EQ(length, frame.packageSize) << n;
        }
        uint64_t offset = 0;
        uint64_t size = 0;
        EXPECT_NE(arrimxf_get_video_frame_span(file, whole, &offset, &size), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WriterLayouts, MxfRecoveryTable,
    ::testing::Values(Row{"ArrirawIndexInHeader", Picture::ArriRaw, ARRIMXF_LAYOUT_INDEX_IN_HEADER, 0, 3},
                      Row{"ArrirawSingleBody", Picture::ArriRaw, ARRIMXF_LAYOUT_SINGLE_BODY, 2, 3},
                      Row{"ArrirawFooterIndex", Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 1, 3},
                      Row{"ArrirawTriads", Picture::ArriRaw, ARRIMXF_LAYOUT_TRIADS, 2, 3},
                      Row{"ProResSingleBody", Picture::ProRes, ARRIMXF_LAYOUT_SINGLE_BODY, 2, 1},
                      Row{"ProResSegmented", Picture::ProRes, ARRIMXF_LAYOUT_SEGMENTED, 2, 3},
                      Row{"Mpeg2FooterIndex", Picture::Mpeg2, ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX, 4, 2},
                      Row{"ProResTriads", Picture::ProRes, ARRIMXF_LAYOUT_TRIADS, 2, 3}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
