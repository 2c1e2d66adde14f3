// Metadata history of an earlier generation: a builder adopts, from an open clip, every
// identification set and each generation's static metadata block (the ARRI colour processing
// metadata set), so that the next clip lists those identifications before its own and carries the
// old blocks. Sets are copied as they stand; only their local tags are moved onto the new clip's
// primer pack when it is written.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfByteView.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstdlib>
#include <cstring>

namespace arrimxf::writer {

namespace {

constexpr uint32_t kPrimerEntryLength = 18;
constexpr uint64_t kMaxSetValue = 0xFFFFFF; // what a 4-byte BER length can say
constexpr uint64_t kMaxHistorySize = 0xFFFFFFFFull;

// One entry per adopted identification, in the order of the earlier clip. Offsets are from the
// start of the history block; each copied set is its 16-byte key followed by its value.
struct HistoryEntry
{
    uint8_t instanceUid[16];
    uint8_t generationUid[16];
    uint32_t idOffset;
    uint32_t idLength;
    uint32_t blockOffset;
    uint32_t blockLength; // 0: no metadata block of this generation
    uint8_t blockTagged;  // the block carries its Generation UID item
    uint8_t reserved[3];
};
static_assert(sizeof(HistoryEntry) == 52, "history entry");

// Item length coding of a local set, from byte 5 of its key: 0 BER, else a fixed field size.
uint32_t ItemLengthSize(const uint8_t* key)
{
    static constexpr uint32_t kSizes[4] = {0, 1, 2, 4};
    return kSizes[(key[5] >> 5) & 3];
}

struct ItemHead
{
    uint16_t tag = 0;
    uint64_t headLength = 0; // tag and length field
    uint64_t valueLength = 0;
};

// The item at `offset` of a set value; false when it is cut off.
bool ReadItem(ByteView set, uint64_t offset, uint32_t lengthSize, ItemHead& item)
{
    uint64_t tag = 0;
    if (!set.be(offset, 2, tag))
        return false;
    uint32_t fieldSize = 0;
    if (ParseLength(set, offset + 2, lengthSize, item.valueLength, fieldSize) != ARRIMXF_OK)
        return false;
    item.tag = static_cast<uint16_t>(tag);
    item.headLength = 2 + uint64_t{fieldSize};
    return set.has(offset + item.headLength, item.valueLength);
}

// The label of a local tag in a primer pack value (batch header checked by the caller).
const uint8_t* LabelOfTag(ByteView primer, uint16_t tag)
{
    uint32_t count = 0;
    primer.be32(0, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entryTag = 0;
        const uint64_t at = 8 + uint64_t{i} * kPrimerEntryLength;
        if (primer.be(at, 2, entryTag) && entryTag == tag)
            return primer.at(at + 2, 16);
    }
    return nullptr;
}

bool IsGenerationUidItem(ByteView primer, uint16_t tag)
{
    const uint8_t* ul = LabelOfTag(primer, tag);
    if (ul == nullptr)
        return tag == 0x0102;
    const arrimxf_match_key_t* known = arrimxf_key_from_ul_get(ul);
    return known != nullptr && std::memcmp(known->ul, arrimxf_key_generation_uid.ul, 16) == 0;
}

// Every item of the set parses, and every dynamic tag is in the primer pack, so that the set can
// be moved onto another primer later. `tagged` tells whether it has a Generation UID item.
int CheckSet(ByteView set, uint32_t lengthSize, ByteView primer, bool& tagged, const char* function)
{
    tagged = false;
    uint64_t offset = 0;
    while (offset < set.size()) {
        ItemHead item;
        if (!ReadItem(set, offset, lengthSize, item)) {
            arrimxf_log(0, "%s: item at %lu of an adopted set is cut off", function,
                        static_cast<unsigned long>(offset));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (item.tag >= 0x8000 && LabelOfTag(primer, item.tag) == nullptr) {
            arrimxf_log(0, "%s: local tag %02x.%02x of an adopted set is not in the primer pack", function,
                        item.tag >> 8, item.tag & 0xFF);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        tagged = tagged || IsGenerationUidItem(primer, item.tag);
        offset += item.headLength + item.valueLength;
    }
    return ARRIMXF_OK;
}

// The key of the set whose value is `value`, found by walking the header metadata's KLV items.
const uint8_t* KeyOfSet(ByteView header, arrimxf_range_t value)
{
    if (value.data == nullptr || value.data < header.data() || value.data > header.data() + header.size())
        return nullptr;
    const uint64_t wanted = static_cast<uint64_t>(value.data - header.data());
    uint64_t offset = 0;
    while (offset < wanted) {
        KlvItem item;
        item.offset = offset;
        uint64_t next = 0;
        if (ReadKlvHeader(header, offset, item) != ARRIMXF_OK || !ValueFits(header, item, next))
            return nullptr;
        if (item.valueOffset() == wanted)
            return header.at(offset, 16);
        offset = next;
    }
    return nullptr;
}

struct Adopted
{
    HistoryEntry entry{};
    const uint8_t* idKey = nullptr;
    ByteView id;
    const uint8_t* blockKey = nullptr;
    ByteView block;
};

const HistoryEntry& EntryAt(const BuilderConfig& config, uint32_t index)
{
    return reinterpret_cast<const HistoryEntry*>(config.history)[index];
}

ByteView HistoryPrimer(const BuilderConfig& config)
{
    const uint64_t at = uint64_t{config.historyCount} * sizeof(HistoryEntry);
    const ByteView block(config.history, config.historySize);
    uint32_t count = 0;
    block.be32(at, count);
    return ByteView(config.history + at, 8 + uint64_t{count} * kPrimerEntryLength);
}

void PutLength(uint8_t* out, uint32_t lengthSize, uint64_t length)
{
    const uint32_t size = lengthSize == 0 ? 4 : lengthSize;
    PutBe(out + (lengthSize == 0 ? 1 : 0), length, lengthSize == 0 ? 3 : size);
    if (lengthSize == 0)
        out[0] = 0x83;
}

// Appends one copied set: its key, a 4-byte BER length, the items with their tags moved onto the
// new primer, and (when asked) a Generation UID item naming the generation it belongs to.
int AppendSet(const BuilderConfig& config, uint32_t offset, uint32_t length, const uint8_t* generation,
              const TagOf& tagOf, Window& out)
{
    static constexpr const char* kFunction = "arrimxf_write_header_metadata";
    const ByteView primer = HistoryPrimer(config);
    const uint8_t* key = config.history + offset;
    const ByteView set(config.history + offset + 16, length - 16);
    const uint32_t lengthSize = ItemLengthSize(key);
    const uint64_t start = out.used();
    const uint8_t placeholder[4] = {0x83, 0, 0, 0};
    int status = out.bytes(key, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : out.bytes(placeholder, 4, __LINE__);
    uint64_t at = 0;
    while (status == ARRIMXF_OK && at < set.size()) {
        ItemHead item;
        if (!ReadItem(set, at, lengthSize, item))
            return ARRIMXF_ERR_INTERNAL;
        uint16_t tag = item.tag;
        if (const uint8_t* ul = LabelOfTag(primer, item.tag)) {
            const arrimxf_match_key_t* known = arrimxf_key_from_ul_get(ul);
            arrimxf_match_key_t record{};
            if (known != nullptr) {
                record = *known;
            } else {
                std::memcpy(record.ul, ul, 16);
                record.local_tag[0] = static_cast<uint8_t>(item.tag < 0x8000 ? item.tag >> 8 : 0);
                record.local_tag[1] = static_cast<uint8_t>(item.tag < 0x8000 ? item.tag & 0xFF : 0);
            }
            if ((status = tagOf(record, tag)) != ARRIMXF_OK)
                return status;
        } else if (item.tag >= 0x8000) {
            arrimxf_log(0, "%s: Local tag for old metadata is missing in primer pack. This is an internal error.",
                        kFunction);
            return ARRIMXF_ERR_INTERNAL;
        }
        const uint64_t itemStart = out.used();
        status =
            out.bytes(set.at(at, item.headLength + item.valueLength), item.headLength + item.valueLength, __LINE__);
        if (status == ARRIMXF_OK)
            PutBe(out.data() + itemStart, tag, 2);
        at += item.headLength + item.valueLength;
    }
    if (status == ARRIMXF_OK && generation != nullptr) {
        uint16_t tag = 0;
        if ((status = tagOf(arrimxf_key_generation_uid, tag)) != ARRIMXF_OK)
            return status;
        uint8_t head[6];
        PutBe(head, tag, 2);
        PutLength(head + 2, lengthSize, 16);
        const uint32_t headLength = 2 + (lengthSize == 0 ? 4 : lengthSize);
        status = out.bytes(head, headLength, __LINE__);
        status = status != ARRIMXF_OK ? status : out.bytes(generation, 16, __LINE__);
    }
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t value = out.used() - start - 20;
    if (value > kMaxSetValue) {
        arrimxf_log(0, "%s: old generation md does not fit!", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    PutLength(out.data() + start + 16, 0, value);
    return ARRIMXF_OK;
}

void FreeHistory(BuilderConfig& config)
{
    std::free(config.history);
    config.history = nullptr;
    config.historySize = 0;
    config.historyCount = 0;
}

} // namespace

void ReleaseMetadataHistory(BuilderConfig& config)
{
    FreeHistory(config);
}

uint32_t AdoptedHistoryCount(const BuilderConfig& config)
{
    return config.history != nullptr ? config.historyCount : 0;
}

const uint8_t* AdoptedHistoryUid(const BuilderConfig& config, uint32_t index)
{
    return EntryAt(config, index).instanceUid;
}

int AppendAdoptedIdentifications(const BuilderConfig& config, const TagOf& tagOf, Window& out)
{
    for (uint32_t i = 0; i < AdoptedHistoryCount(config); ++i) {
        const HistoryEntry& entry = EntryAt(config, i);
        if (const int status = AppendSet(config, entry.idOffset, entry.idLength, nullptr, tagOf, out);
            status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: old generation id does not fit!", "arrimxf_write_header_metadata");
            return status;
        }
    }
    return ARRIMXF_OK;
}

int AppendAdoptedMetadata(const BuilderConfig& config, const TagOf& tagOf, Window& out)
{
    for (uint32_t i = 0; i < AdoptedHistoryCount(config); ++i) {
        const HistoryEntry& entry = EntryAt(config, i);
        if (entry.blockLength == 0)
            continue;
        // An untagged block would be taken for the new clip's own: it names its generation now.
        const uint8_t* generation = entry.blockTagged != 0 ? nullptr : entry.generationUid;
        if (const int status = AppendSet(config, entry.blockOffset, entry.blockLength, generation, tagOf, out);
            status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: copying old generation md failed (%ld)", "arrimxf_write_header_metadata",
                        static_cast<long>(status));
            return status;
        }
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf::writer

extern "C" {

int arrimxfb_adopt_metadata_history(arrimxf_builder_t* builder, arrimxf_file_t* reader)
{
    using namespace arrimxf::writer;
    using arrimxf::ByteView;
    static constexpr const char* kFunction = "arrimxfb_adopt_metadata_history";
    if (builder == nullptr || reader == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The history block is allocated per adoption; static mode allocates nothing per clip.
    if (arrimxf_static_mode()) {
        arrimxf_log(0, "%s metadata history copy not possible in static-alloc mode", kFunction);
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    if ((reader->state_flags & kArrimxfStateWriteFile) != 0) {
        arrimxf_log(0, "%s: file is no read file", kFunction);
        return ARRIMXF_ERR_WRONG_MODE;
    }
    BuilderConfig& config = builder->writer;
    FreeHistory(config);

    const ByteView header(reader->header_metadata);
    const ByteView primer(reader->primer);
    uint32_t primerCount = 0;
    uint32_t primerElement = 0;
    if (!primer.be32(0, primerCount) || !primer.be32(4, primerElement)) {
        arrimxf_log(0, "%s: no primer pack in clip", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (primerElement != kPrimerEntryLength) {
        arrimxf_log(0, "%s detected wrong primer pack element length %lu", kFunction,
                    static_cast<unsigned long>(primerElement));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint64_t primerLength = 8 + uint64_t{primerCount} * kPrimerEntryLength;
    if (!primer.has(0, primerLength)) {
        arrimxf_log(0, "%s: primer pack of %lu entries is cut off", kFunction, static_cast<unsigned long>(primerCount));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint32_t count = 0;
    if (const int status = arrimxf_get_number_of_identifications(reader, &count); status != ARRIMXF_OK)
        return status;
    // The new clip lists these and its own identification: the writer has room for ten earlier ones.
    if (count == 0 || count > ARRIMXF_MAX_IDENTIFICATIONS) {
        arrimxf_log(0, "%s: %lu identifications can not be adopted (1 to %lu)", kFunction,
                    static_cast<unsigned long>(count), static_cast<unsigned long>(ARRIMXF_MAX_IDENTIFICATIONS));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const ByteView uids(reader->identifications);

    Adopted adopted[ARRIMXF_MAX_IDENTIFICATIONS];
    uint64_t size = uint64_t{count} * sizeof(HistoryEntry) + primerLength;
    for (uint32_t i = 0; i < count; ++i) {
        Adopted& a = adopted[i];
        arrimxf_range_t idSet{};
        int status = arrimxf_find_generation_uid_by_index(reader, a.entry.generationUid, &idSet, i);
        if (status != ARRIMXF_OK)
            return status;
        if (idSet.length == 0) {
            arrimxf_log(0, "%s: identification set [%lu] has zero length!", kFunction, static_cast<unsigned long>(i));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        const uint8_t* uid = uids.at(8 + uint64_t{i} * 16, 16);
        a.idKey = KeyOfSet(header, idSet);
        if (uid == nullptr || a.idKey == nullptr) {
            arrimxf_log(0, "%s: no or invalid instance uid in identification set", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        std::memcpy(a.entry.instanceUid, uid, 16);
        a.id = ByteView(idSet);
        bool tagged = false;
        if ((status = CheckSet(a.id, ItemLengthSize(a.idKey), primer, tagged, kFunction)) != ARRIMXF_OK)
            return status;

        arrimxf_range_t block{};
        uint32_t lengthSize = 0;
        status = arrimxf_find_section_of_generation_with_len(reader, &block, &lengthSize, reader->header_metadata,
                                                             &arrimxf_key_arri_color_processing_metadata_set,
                                                             a.entry.generationUid);
        if (status == ARRIMXF_OK) {
            a.blockKey = KeyOfSet(header, block);
            status = a.blockKey == nullptr
                         ? ARRIMXF_ERR_INVALID_DATA
                         : CheckSet(ByteView(block), ItemLengthSize(a.blockKey), primer, tagged, kFunction);
            // A block without Generation UID is the current one: it belongs to the last generation.
            if (status == ARRIMXF_OK && !tagged && i + 1 != count)
                status = ARRIMXF_ERR_NO_MATCH;
        }
        if (status == ARRIMXF_OK) {
            a.block = ByteView(block);
            a.entry.blockTagged = tagged ? 1 : 0;
            arrimxf_log(4, "%s: found metadata generation[%lu] of length %lu", kFunction, static_cast<unsigned long>(i),
                        static_cast<unsigned long>(a.block.size()));
        } else {
            a.blockKey = nullptr;
            arrimxf_log(4, "%s: no metadata block found for generation[%lu] (res %ld)", kFunction,
                        static_cast<unsigned long>(i), static_cast<long>(status));
        }
        size += 16 + a.id.size() + (a.blockKey != nullptr ? 16 + a.block.size() : 0);
    }
    // Entries address the block with 32-bit offsets.
    uint8_t* history = size <= kMaxHistorySize ? static_cast<uint8_t*>(std::calloc(1, size)) : nullptr;
    if (history == nullptr) {
        arrimxf_log(0, "%s: allocation of %llu bytes for adopted metadata failed!", kFunction,
                    static_cast<unsigned long long>(size));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint64_t at = uint64_t{count} * sizeof(HistoryEntry);
    std::memcpy(history + at, primer.data(), primerLength);
    at += primerLength;
    auto copySet = [&](const uint8_t* key, ByteView value, uint32_t& offset, uint32_t& length) {
        offset = static_cast<uint32_t>(at);
        length = static_cast<uint32_t>(16 + value.size());
        std::memcpy(history + at, key, 16);
        if (value.size() != 0)
            std::memcpy(history + at + 16, value.data(), value.size());
        at += length;
    };
    for (uint32_t i = 0; i < count; ++i) {
        Adopted& a = adopted[i];
        copySet(a.idKey, a.id, a.entry.idOffset, a.entry.idLength);
        if (a.blockKey != nullptr)
            copySet(a.blockKey, a.block, a.entry.blockOffset, a.entry.blockLength);
        std::memcpy(history + uint64_t{i} * sizeof(HistoryEntry), &a.entry, sizeof(HistoryEntry));
    }
    config.history = history;
    config.historySize = size;
    config.historyCount = count;
    return ARRIMXF_OK;
}

} // extern "C"
