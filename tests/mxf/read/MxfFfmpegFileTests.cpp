// The KLV primitives and the key table against independent tools: an OP1a file written by ffmpeg
// (bit-exact, so the same bytes on every run) is walked item by item and compared with the trace of
// mediainfo; its primer pack checks the static local tags of the table's standard items.

#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mxftest;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

// Checks the library's KLV parsing against ffmpeg and mediainfo, using a bit-exact MXF clip that
// ffmpeg writes into a temporary folder. Each test gets its own clip and a file handle. Walk steps
// over the top-level items by their BER lengths, and the first test checks that the library's
// section search agrees with that walk. It then checks that every walked offset appears in
// mediainfo's trace with a matching size. The second test reads the primer pack and compares its
// local tags with the key table, then finds each standard set and its 16-byte instance UID through
// that primer. A test is skipped when ffmpeg or mediainfo is not on the PATH.
bool HaveTool(const char* tool)
{
    return RunShell(std::string("command -v ") + tool).has_value();
}

// totalSize counts the 16-byte key, the length field and the value; valueLength is the decoded BER
// value alone.
struct TopLevelItem
{
    uint64_t offset;
    uint64_t totalSize;
    uint64_t valueLength;
};

class MxfFfmpegFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveTool("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        const std::string path = fFolder / "clip.mxf";
        const auto made = RunShell(
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x64:rate=25 "
            "-f lavfi -i sine=frequency=1000:sample_rate=48000 -frames:v 5 -t 0.2 -c:v mpeg2video -c:a pcm_s16le "
            "-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -f mxf " +
            path + " 2>&1 && echo made");
        // The echo runs only if ffmpeg exits with success, so finding "made" in the output proves
        // the clip was written. The 2>&1 puts ffmpeg's errors into the failure message.
        ASSERT_TRUE(made.has_value() && made->find("made") != std::string::npos) << (made ? *made : "ffmpeg failed");
        std::ifstream stream(path, std::ios::binary);
        fBytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        ASSERT_GT(fBytes.size(), 1000u);
        fPath = path;
        fFile = arrimxf_file_alloc(nullptr);
        ASSERT_NE(fFile, nullptr);
    }
    void TearDown() override { arrimxf_release(fFile); }

    // Every top-level item, stepped over with the BER lengths.
    std::vector<TopLevelItem> Walk() const
    {
        std::vector<TopLevelItem> items;
        uint64_t offset = 0;
        // An item needs at least its 16-byte key and one length byte.
        while (offset + 17 <= fBytes.size()) {
            // Up to 9 bytes follow the key: one BER byte plus at most eight long-form bytes. Near
            // the end of the file the copy is zero-padded to 9, so the parser never reads past
            // fBytes.
            Bytes field(fBytes.begin() + static_cast<ptrdiff_t>(offset + 16),
                        fBytes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(offset + 25, fBytes.size())));
            field.resize(9);
            uint64_t length = 0;
            uint32_t size = 0;
            EXPECT_EQ(arrimxf_parse_length(field.data(), &length, &size), 0) << "at " << offset;
            // A short-form length 0x50 gives size 1, so the total is 16 + 1 + 80 = 97 bytes.
            const uint64_t total = 16 + size + length;
            EXPECT_LE(offset + total, fBytes.size());
            items.push_back({offset, total, length});
            offset += total;
        }
        // The items must tile the file exactly, with no trailing bytes.
        EXPECT_EQ(offset, fBytes.size());
        return items;
    }

    ScopedTempDir fFolder;
    std::string fPath;
    Bytes fBytes;
    arrimxf_file_t* fFile = nullptr;
};

TEST_F(MxfFfmpegFile, TopLevelItemsAgreeWithMediainfo)
{
    const std::vector<TopLevelItem> items = Walk();
    ASSERT_GE(items.size(), 8u);

    // The searches find what the walk found.
    arrimxf_range_t value{};
    uint32_t lengthSize = 0;
    ASSERT_EQ(
        arrimxf_find_section_with_len(fFile, &value, &lengthSize, Range(fBytes), &arrimxf_key_header_partition_pack),
        0);
    // The header partition pack is the first item, and its value starts right after the key and
    // the length bytes.
    EXPECT_EQ(value.data, fBytes.data() + items[0].offset + 16 + lengthSize);
    ASSERT_EQ(arrimxf_find_section_with_len(fFile, &value, &lengthSize, Range(fBytes), &arrimxf_key_random_index_pack),
              0);
    // The random index pack is the last item, so its value ends at the end of the file.
    EXPECT_EQ(value.data + value.length, fBytes.data() + fBytes.size());

    if (!HaveTool("mediainfo"))
        GTEST_SKIP() << "mediainfo is not installed";
    const auto trace = RunShell("mediainfo --Details=1 " + fPath);
    ASSERT_TRUE(trace.has_value());
    // Trace lines start with the hexadecimal offset and end with the element's size in bytes.
    std::map<uint64_t, std::set<uint64_t>> traced;
    std::istringstream lines(*trace);
    for (std::string text; std::getline(lines, text);) {
        const size_t start = text.find_first_not_of(' ');
        // A trace line is kept only if it starts with a hex offset followed by a space and ends
        // with " bytes)".
        const size_t hexEnd = text.find_first_not_of("0123456789ABCDEFabcdef", start);
        const size_t sizeStart = text.rfind('(');
        if (start == std::string::npos || hexEnd == start || hexEnd == std::string::npos || text[hexEnd] != ' ' ||
            sizeStart == std::string::npos || text.size() < 7 || text.compare(text.size() - 7, 7, " bytes)") != 0)
            continue;
        // The size is the decimal text between the last '(' and " bytes)".
        const std::string size = text.substr(sizeStart + 1, text.size() - 7 - sizeStart - 1);
        if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // One offset can carry several traced elements, so each offset maps to a set of sizes.
        traced[std::stoull(text.substr(start, hexEnd - start), nullptr, 16)].insert(std::stoull(size));
    }
    ASSERT_FALSE(traced.empty()) << *trace;
    for (const TopLevelItem& item : items) {
        const auto found = traced.find(item.offset);
        ASSERT_NE(found, traced.end()) << "no item at " << item.offset << " in the trace";
        // mediainfo may report either the whole item or only its value, so either size is
        // accepted.
        EXPECT_TRUE(found->second.count(item.totalSize) != 0 || found->second.count(item.valueLength) != 0)
            << "item at " << item.offset << " of " << item.totalSize << " bytes";
    }
}

TEST_F(MxfFfmpegFile, PrimerPackAgreesWithTheKeyTable)
{
    arrimxf_range_t primer{};
    uint32_t lengthSize = 0;
    ASSERT_EQ(arrimxf_find_section_with_len(fFile, &primer, &lengthSize, Range(fBytes), &arrimxf_key_primer_pack), 0);
    const Bytes value = ToBytes(primer);
    ASSERT_GE(value.size(), 8u);
    // The batch count is big-endian. value[7] is the low byte of the element size, which must be
    // 18: a 2-byte local tag plus a 16-byte UL.
    const uint32_t count = static_cast<uint32_t>(value[0]) << 24 | value[1] << 16 | value[2] << 8 | value[3];
    ASSERT_EQ(value[7], 18);
    ASSERT_LE(8 + uint64_t{count} * 18, value.size());
    size_t compared = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* element = value.data() + 8 + i * 18;
        const arrimxf_match_key_t* record = arrimxf_key_from_ul_get(element + 2);
        // ULs unknown to the table, and records whose static tag is 0/0, have nothing to compare.
        if (record == nullptr || (record->local_tag[0] == 0 && record->local_tag[1] == 0))
            continue;
        EXPECT_EQ(record->local_tag[0], element[0]) << record->key_name;
        EXPECT_EQ(record->local_tag[1], element[1]) << record->key_name;
        ++compared;
    }
    EXPECT_GE(compared, 30u);

    // The standard sets the file uses are known to the table.
    fFile->primer = primer;
    const arrimxf_match_key_t* sets[] = {
        &arrimxf_key_preface_set,
        &arrimxf_key_identification_set,
        &arrimxf_key_content_storage_md_set,
        &arrimxf_key_essence_container_md_set,
        &arrimxf_key_material_package,
        &arrimxf_key_structural_metadata_source_package_descriptor,
        &arrimxf_key_timeline_track,
        &arrimxf_key_generic_sequence,
        &arrimxf_key_structural_metadata_timecode_component,
        &arrimxf_key_source_clip,
        &arrimxf_key_mpeg_video_descriptor,
        &arrimxf_key_aes3_sound_essence_descriptor,
    };
    for (const arrimxf_match_key_t* set : sets) {
        arrimxf_range_t found{};
        EXPECT_EQ(arrimxf_find_section_with_len(fFile, &found, &lengthSize, Range(fBytes), set), 0) << set->key_name;
        arrimxf_range_t instance{};
        uint32_t size = 2;
        EXPECT_EQ(arrimxf_find_local_tag_via_key(fFile, &instance, found, &arrimxf_key_instance_uid, &size, true), 0)
            << set->key_name;
        // An instance UID is a 16-byte value.
        EXPECT_EQ(instance.length, 16u);
    }
}

} // namespace
