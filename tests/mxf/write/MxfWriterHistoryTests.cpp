// Metadata history across generations: a clip adopted into a builder hands its identifications and
// its static metadata blocks on to the next clip, whose reader then sees every earlier generation.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using mxftest::MemoryClip;
using mxfwtest::Bytes;
using Items = std::map<Bytes, Bytes>;

// The open mode used for every clip read in these tests.
constexpr uint32_t kOpenMode =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// The 16-byte UL of a key, used as the Items map key.
Bytes Label(const arrimxf_match_key_t& record)
{
    return Bytes(record.ul, record.ul + 16);
}

// The items of a set with BER item lengths, by label, read through the clip's primer pack.
Items ItemsOf(arrimxf_file_t* file, arrimxf_range_t set)
{
    Items items;
    uint64_t at = 0;
    // Each item is a 2-byte local tag, a BER length and the value. Three bytes is the least a tag
    // and a short-form length need. Example: a length byte 0x10 gives size 1 and length 16, so the
    // next item starts 19 bytes on.
    while (at + 3 <= set.length) {
        const uint8_t* tag = set.data + at;
        uint64_t length = 0;
        uint32_t size = 0;
        // A cut-off item fails the test and yields an empty map, so the caller's comparisons fail
        // too.
        if (arrimxf_parse_length(set.data + at + 2, &length, &size) != 0 || at + 2 + size + length > set.length) {
            ADD_FAILURE() << "item at " << at << " is cut off";
            return {};
        }
        const uint8_t* ul = nullptr;
        // The tag is mapped to its UL through the primer pack. Items whose tag has no entry there
        // are left out, and a repeated UL keeps the later value.
        EXPECT_EQ(arrimxf_find_tag_in_primerpack(&ul, tag, file->primer), 0) << "tag at " << at;
        const uint8_t* value = set.data + at + 2 + size;
        if (ul != nullptr)
            items[Bytes(ul, ul + 16)] = Bytes(value, value + length);
        at += 2 + size + length;
    }
    return items;
}

// The colour processing set that names `generation` in its Generation UID item (without that
// item); empty when the clip has none.
Items BlockOf(arrimxf_file_t* file, const Bytes& generation)
{
    // An empty result stands both for no set found and for a set that does not name the
    // generation; the tests compare against it or check empty().
    arrimxf_range_t set{};
    uint32_t lengthSize = 0;
    if (arrimxf_find_section_of_generation_with_len(file, &set, &lengthSize, file->header_metadata,
                                                    &arrimxf_key_arri_color_processing_metadata_set,
                                                    generation.data()) != 0)
        return {};
    Items items = ItemsOf(file, set);
    // The set must itself carry a Generation UID equal to generation. That item is then removed so
    // the result compares with the original's block, from which the same item is erased.
    const auto named = items.find(Label(arrimxf_key_generation_uid));
    if (named == items.end() || named->second != generation)
        return {};
    items.erase(named);
    return items;
}

std::vector<Bytes> GenerationsOf(arrimxf_file_t* file)
{
    // One slot more than ARRIMXF_MAX_IDENTIFICATIONS; count reports how many were filled.
    arrimxf_identification_t records[ARRIMXF_MAX_IDENTIFICATIONS + 1];
    uint32_t count = 0;
    EXPECT_EQ(arrimxf_identifications_get(file, records, ARRIMXF_MAX_IDENTIFICATIONS + 1, &count), 0);
    std::vector<Bytes> generations;
    for (uint32_t i = 0; i < count; ++i)
        generations.emplace_back(records[i].this_generation_uid, records[i].this_generation_uid + 16);
    return generations;
}

// The preface's Identifications batch: the Instance UIDs in order.
Bytes IdentificationUidsOf(arrimxf_file_t* file)
{
    // Skips the batch's 8-byte header (element count and element size), leaving the 16-byte UIDs
    // end to end.
    return Bytes(file->identifications.data + 8, file->identifications.data + file->identifications.length);
}

// A composed two-frame clip with the given number of identifications. With untaggedBlock, the
// colour processing set loses its Generation UID item.
mxfcompose::Clip CameraOriginal(uint32_t identifications, bool untaggedBlock)
{
    mxfcompose::ClipLayout clipRequest;
    clipRequest.metadataVariant = 1;
    clipRequest.frames = 2;
    clipRequest.identificationCount = identifications;
    if (untaggedBlock) {
        clipRequest.editHeader = [](mxfcompose::HeaderModel& model) {
            model.find("arri_color_processing_metadata_set")->drop("generation_uid");
        };
    }
    return mxfcompose::Compose(clipRequest);
}

// A clip of our writer whose builder adopted `previous` (when given) under its own generation.
mxfwtest::WrittenClip WriteGeneration(arrimxf_file_t* previous, uint8_t generation)
{
    mxfwtest::ClipLayout clipRequest;
    // The identification's generation UID is 0x47, fourteen zero bytes, then generation; 0x0B
    // gives 47 00 … 00 0B. History is adopted only if setting the identification succeeded.
    clipRequest.configure = [=](arrimxf_builder_t* builder) {
        arrimxf_identification_t id{};
        mxfwtest::SetUtf16(id.company_name, "Mavrel Tests");
        mxfwtest::SetUtf16(id.application_name, "history tests");
        id.this_generation_uid[0] = 0x47;
        id.this_generation_uid[15] = generation;
        int status = arrimxfb_identification_set_set(builder, &id);
        return status != 0 ? status : arrimxfb_adopt_metadata_history(builder, previous);
    };
    mxfwtest::Sink sink;
    return mxfwtest::WriteClip(clipRequest, 3, sink);
}

struct Chain
{
    const char* name;
    uint32_t identificationsOfOriginal;
    bool untaggedBlock;
};

TEST(MxfWriterHistory, EachGenerationListsTheEarlierOnesAndCarriesTheirBlocks)
{
    const Chain chains[] = {
        {"camera original with a block that names its generation", 1, false},
        // The copy must name the block's generation, or the next reader takes it for its own.
        {"camera original whose block names no generation", 1, true},
        // The block belongs to the second generation; the first has none.
        {"original of two generations", 2, false},
    };
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.name);
        mxfwtest::WriterLibrary library;
        ASSERT_EQ(library.status(), 0);
        const mxfcompose::Clip original = CameraOriginal(chain.identificationsOfOriginal, chain.untaggedBlock);
        // Held by pointer so each round can replace it with the clip just written.
        auto previous = std::make_unique<MemoryClip>(original.bytes);
        ASSERT_NE(previous->open(kOpenMode), nullptr) << previous->status();

        std::vector<Bytes> generations = GenerationsOf(previous->file());
        ASSERT_EQ(generations.size(), chain.identificationsOfOriginal);
        arrimxf_range_t set{};
        uint32_t lengthSize = 0;
        // The block is looked up under the original's last generation; with two generations, that
        // is the second.
        ASSERT_EQ(arrimxf_find_section_of_generation_with_len(
                      previous->file(), &set, &lengthSize, previous->file()->header_metadata,
                      &arrimxf_key_arri_color_processing_metadata_set, generations.back().data()),
                  0);
        Items block = ItemsOf(previous->file(), set);
        block.erase(Label(arrimxf_key_generation_uid));
        ASSERT_GE(block.size(), 3u); // Instance UID and the legacy elements
        // A copy of the original's list, kept while generations grows each round.
        const std::vector<Bytes> originalGenerations = generations;

        // B adopts the original, C adopts B.
        for (uint8_t generation : {uint8_t{0x0B}, uint8_t{0x0C}}) {
            SCOPED_TRACE(generation);
            const mxfwtest::WrittenClip clip = WriteGeneration(previous->file(), generation);
            ASSERT_EQ(clip.status, 0);
            auto next = std::make_unique<MemoryClip>(clip.file);
            ASSERT_NE(next->open(kOpenMode), nullptr) << next->status();

            Bytes own(16, 0);
            own[0] = 0x47;
            own[15] = generation;
            // The new clip lists every earlier generation in order, then its own last.
            std::vector<Bytes> expected = generations;
            expected.push_back(own);
            EXPECT_EQ(GenerationsOf(next->file()), expected);
            const Bytes earlierUids = IdentificationUidsOf(previous->file());
            const Bytes uids = IdentificationUidsOf(next->file());
            // The preface batch grows by exactly one 16-byte Instance UID, and the earlier ones
            // stay as its prefix.
            ASSERT_EQ(uids.size(), earlierUids.size() + 16);
            EXPECT_TRUE(std::equal(earlierUids.begin(), earlierUids.end(), uids.begin()));

            // The original's block survives B and C unchanged and, even when the original left it
            // untagged, is found under the original's last generation.
            EXPECT_EQ(BlockOf(next->file(), originalGenerations.back()), block);
            // The original's earlier generations get no block.
            for (size_t i = 0; i + 1 < originalGenerations.size(); ++i)
                EXPECT_TRUE(BlockOf(next->file(), originalGenerations[i]).empty()) << "generation " << i;
            generations = expected;
            // The clip just written becomes the one the next round adopts.
            previous = std::move(next);
        }
    }
}

TEST(MxfWriterHistory, RefusedAdoptionLeavesNoHistory)
{
    mxfwtest::WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    MemoryClip original(CameraOriginal(1, false).bytes);
    ASSERT_NE(original.open(kOpenMode), nullptr);
    // The new clip would list eleven earlier identifications and its own: more than it can hold.
    mxfcompose::ClipLayout crowded;
    crowded.layout = 2;
    crowded.frames = 2;
    // Eleven identifications, so a clip adopting them plus its own would exceed what it can hold.
    crowded.identificationCount = 11;
    MemoryClip eleven(mxfcompose::Compose(crowded).bytes);
    ASSERT_NE(eleven.open(kOpenMode), nullptr);

    mxfwtest::ClipLayout clipRequest;
    int first = 0;
    int second = 0;
    int none = 0;
    clipRequest.configure = [&](arrimxf_builder_t* builder) {
        // The first adoption succeeds, the second is refused with -9 and a null clip gives -1. The
        // written clip then shows neither the original's generation nor its block, so the refusal
        // also drops the earlier adoption.
        first = arrimxfb_adopt_metadata_history(builder, original.file());
        second = arrimxfb_adopt_metadata_history(builder, eleven.file());
        none = arrimxfb_adopt_metadata_history(builder, nullptr);
        return 0;
    };
    mxfwtest::Sink sink;
    const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(clipRequest, 3, sink);
    ASSERT_EQ(clip.status, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -9);
    EXPECT_EQ(none, -1);
    MemoryClip written(clip.file);
    ASSERT_NE(written.open(kOpenMode), nullptr);
    EXPECT_EQ(GenerationsOf(written.file()).size(), 1u);
    EXPECT_TRUE(BlockOf(written.file(), GenerationsOf(original.file()).back()).empty());
}

// The header is written at start and again at the end: the handle keeps the history it was made
// with, whatever the builder adopts afterwards.
TEST(MxfWriterHistory, HandleKeepsTheHistoryItWasMadeWith)
{
    mxfwtest::WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    MemoryClip first(CameraOriginal(1, false).bytes);
    ASSERT_NE(first.open(kOpenMode), nullptr);
    MemoryClip later(CameraOriginal(2, false).bytes);
    ASSERT_NE(later.open(kOpenMode), nullptr);

    mxfwtest::ClipLayout clipRequest;
    // Kept so the callback run during writing can adopt into the same builder again.
    arrimxf_builder_t* used = nullptr;
    clipRequest.configure = [&](arrimxf_builder_t* builder) {
        used = builder;
        return arrimxfb_adopt_metadata_history(builder, first.file());
    };
    int readopted = -1;
    mxfwtest::Sink sink;
    // The adoption of `later` into the builder succeeds, yet the written clip keeps the history
    // adopted before the handle was made.
    const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(clipRequest, 3, sink, nullptr, [&](arrimxf_file_t*) {
        readopted = arrimxfb_adopt_metadata_history(used, later.file());
    });
    ASSERT_EQ(clip.status, 0);
    ASSERT_EQ(readopted, 0);
    MemoryClip written(clip.file);
    ASSERT_NE(written.open(kOpenMode), nullptr);
    std::vector<Bytes> expected = GenerationsOf(first.file());
    const std::vector<Bytes> generations = GenerationsOf(written.file());
    // Two generations: first's single one and the clip's own. later, which has two, contributed
    // none.
    ASSERT_EQ(generations.size(), 2u);
    EXPECT_EQ(generations[0], expected[0]);
}

TEST(MxfWriterHistory, StaticModeRefusesAdoption)
{
    // The fourth field 1 selects static mode.
    const arrimxf_init_block_t block{1u << 20, 16384, 65536, 1, 2, 1200};
    ASSERT_EQ(arrimxf_init(&block), 0);
    {
        MemoryClip original(CameraOriginal(1, false).bytes);
        ASSERT_NE(original.open(kOpenMode), nullptr) << original.status();
        arrimxf_builder_t* builder = arrimxf_builder_create();
        ASSERT_NE(builder, nullptr);
        // Static mode refuses adoption with -11.
        EXPECT_EQ(arrimxfb_adopt_metadata_history(builder, original.file()), -11);
        arrimxf_builder_destroy(builder);
    }
    // arrimxf_exit runs after the scope, so the clip and builder are released before the library
    // shuts down.
    arrimxf_exit();
}

} // namespace
