// KLV primitives: BER lengths, key matching, item searches, local-set items through the primer
// pack, generation and instance searches over header metadata, and the metadata variant.
// Everything reads through ByteView: no length from a file is added to a pointer unchecked.

#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfByteView.h"
#include "mxf/common/MxfInternal.h"

#include <cstring>

namespace arrimxf {

// Decodes a length field at `offset` in `view`. A nonzero `lengthSize` reads a fixed big-endian
// field of that many bytes. Zero means BER: a first byte below 0x80 is the length itself,
// otherwise its low seven bits count the bytes that follow. For example, bytes 83 00 01 00 give
// count 3, length 256 and fieldSize 4. On success `fieldSize` is the number of bytes the whole
// field used.
int ParseLength(ByteView view, uint64_t offset, uint32_t lengthSize, uint64_t& length, uint32_t& fieldSize)
{
    // Lengths are held in 64 bits, so a fixed field wider than 8 bytes is rejected before any
    // read.
    if (lengthSize > 8)
        return ARRIMXF_ERR_RANGE;
    if (lengthSize != 0) {
        // A field that runs past the view is reported as NO_MATCH (end of data), not as malformed
        // data.
        if (!view.be(offset, lengthSize, length))
            return ARRIMXF_ERR_NO_MATCH;
        fieldSize = lengthSize;
        return ARRIMXF_OK;
    }
    uint8_t first = 0;
    if (!view.u8(offset, first))
        return ARRIMXF_ERR_NO_MATCH;
    // Short form: the single byte is the length, so 0x45 gives length 69 and fieldSize 1.
    if (first < 0x80) {
        length = first;
        fieldSize = 1;
        return ARRIMXF_OK;
    }
    const uint32_t count = first & 0x7Fu;
    // A long form with zero following bytes is rejected. So is one with more than 7, which keeps
    // the whole BER field within 8 bytes.
    if (count == 0 || count > 7)
        return ARRIMXF_ERR_INVALID_DATA;
    if (!view.be(offset + 1, count, length))
        return ARRIMXF_ERR_NO_MATCH;
    fieldSize = count + 1;
    return ARRIMXF_OK;
}

// Reads a KLV item's key and length at `offset`, without checking that the value fits; ValueFits
// does that separately. On error `item` is left unchanged.
int ReadKlvHeader(ByteView view, uint64_t offset, KlvItem& item)
{
    // The whole key must be present before the length after it is parsed. A partial trailing key
    // is end of data.
    if (!view.has(offset, kKeySize))
        return ARRIMXF_ERR_NO_MATCH;
    uint64_t length = 0;
    uint32_t fieldSize = 0;
    // Zero forces BER parsing, because a KLV length after a full key is always BER-coded here.
    const int status = ParseLength(view, offset + kKeySize, 0, length, fieldSize);
    if (status != ARRIMXF_OK)
        return status;
    item.offset = offset;
    item.lengthSize = fieldSize;
    item.valueLength = length;
    return ARRIMXF_OK;
}

// Checks that the value of `item` lies inside `view`. It then gives the offset just past the
// value, where the next item starts. On false, `next` is not written.
bool ValueFits(ByteView view, const KlvItem& item, uint64_t& next)
{
    if (!view.has(item.valueOffset(), item.valueLength))
        return false;
    next = item.valueOffset() + item.valueLength;
    return true;
}

// Compares a 16-byte key with a record's UL, but only on the bits set in the record's mask. The
// result separates a mismatch in the first four bytes (NO_SMPTE_KEY) from a mismatch in the rest
// (NO_MATCH).
int KeyMatch(const uint8_t* key, const arrimxf_match_key_t& record)
{
    for (int i = 0; i < 4; ++i) {
        if ((key[i] & record.mask[i]) != (record.ul[i] & record.mask[i]))
            return ARRIMXF_ERR_NO_SMPTE_KEY;
    }
    for (int i = 4; i < 16; ++i) {
        if ((key[i] & record.mask[i]) != (record.ul[i] & record.mask[i]))
            return ARRIMXF_ERR_NO_MATCH;
    }
    // The generic partition pack's mask also covers the primer pack and other keys of the same
    // group: only header, body and footer partitions with a valid status are partition packs.
    if ((record.value_type & ARRIMXF_VT_PARTITION_KIND) != 0) {
        // For partition records, byte 13 must be 2 to 4 and byte 14 must be 1 to 4. For example, a
        // key with byte 13 equal to 5 matches the mask but still fails here.
        if (key[13] < 2 || key[13] > 4 || key[14] < 1 || key[14] > 4)
            return ARRIMXF_ERR_NO_MATCH;
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf

namespace {

using arrimxf::ByteView;
using arrimxf::KlvItem;

// A primer element is a 2-byte local tag followed by a 16-byte UL, which is why lookups use
// element[0..1] as the tag and element + 2 as the key.
constexpr uint32_t kPrimerElementLength = 18;
constexpr uint32_t kUidLength = 16;
// Keeps walking: any other visitor result ends the walk with that status.
constexpr int kContinue = 1;

// Wraps KeyMatch with a debug-level log line that names which kind of mismatch occurred. The
// status is returned unchanged.
int CheckKeyLogged(const uint8_t* key, const arrimxf_match_key_t& record)
{
    const int status = arrimxf::KeyMatch(key, record);
    if (status == ARRIMXF_ERR_NO_SMPTE_KEY)
        arrimxf_log(6, "%s: mismatch in SMPTE header", "arrimxf_check_key");
    else if (status != ARRIMXF_OK)
        arrimxf_log(6, "%s: key does not match", "arrimxf_check_key");
    return status;
}

// Visits, in order, every item of `range` whose key matches `record`: visit(item, value, key)
// returns kContinue or the status that ends the walk. The end of the range gives -6; a bad BER
// field -9; an item running past the end -6 for a plain search, -9 (with a length error line)
// where the walk looks inside the sets it finds.
template <typename Visitor>
int ForEachSection(ByteView range, const arrimxf_match_key_t& record, const char* function, bool inspectsSets,
                   Visitor&& visit)
{
    // Offsets are relative to the start of `range`, and each item's key pointer points into the
    // caller's buffer.
    uint64_t offset = 0;
    for (;;) {
        // Fewer bytes than a key left, including zero, ends the walk as "not found" rather than as
        // an error.
        if (range.remaining(offset) < arrimxf::kKeySize)
            return ARRIMXF_ERR_NO_MATCH;
        KlvItem item;
        // A bad BER field ends the walk with INVALID_DATA. A length field cut off by the range end
        // ends it with NO_MATCH.
        const int status = arrimxf::ReadKlvHeader(range, offset, item);
        if (status != ARRIMXF_OK)
            return status;
        uint64_t next = 0;
        // An item longer than what remains means the walk cannot step past it. Set-inspecting
        // callers treat that as corrupt data; plain searches treat it as the end of the range.
        if (!arrimxf::ValueFits(range, item, next)) {
            if (inspectsSets) {
                arrimxf_log(0, "%s: length error, %llu > %llu", function,
                            static_cast<unsigned long long>(item.valueLength),
                            static_cast<unsigned long long>(range.remaining(item.valueOffset())));
                return ARRIMXF_ERR_INVALID_DATA;
            }
            arrimxf_log(4, "%s: reached end of search range", function);
            return ARRIMXF_ERR_NO_MATCH;
        }
        // The key pointer handed to the visitor stays valid only as long as the memory behind
        // `range` does.
        const uint8_t* key = range.data() + offset;
        if (CheckKeyLogged(key, record) == ARRIMXF_OK) {
            ByteView value;
            // The result of sub is not checked because ValueFits has already proven the value lies
            // inside the range.
            range.sub(item.valueOffset(), item.valueLength, value);
            // The visitor sees only matching items, but non-matching items are still stepped over
            // by their own lengths.
            const int result = visit(item, value, key);
            if (result != kContinue)
                return result;
        }
        // Every item is stepped over in file order, so the first matching item in the range is the
        // one a visitor that stops on its first call returns.
        offset = next;
    }
}

// Batch or array header: count and element length, elements within the value.
int ReadArrayHeader(ByteView array, uint32_t& count, uint32_t& elementLength)
{
    // The 8-byte header is two big-endian 32-bit fields: element count, then element length.
    if (!array.be32(0, count) || !array.be32(4, elementLength))
        return ARRIMXF_ERR_INVALID_DATA;
    // The product is taken in 64 bits so that two 32-bit factors cannot overflow. For example,
    // count 3 with length 16 needs 48 bytes after the header.
    if (uint64_t{count} * elementLength > array.remaining(8))
        return ARRIMXF_ERR_INVALID_DATA;
    return ARRIMXF_OK;
}

// Primer pack value: count, element length 18, then count elements of tag and UL.
int CheckPrimer(ByteView primer, uint32_t& count, const char* function)
{
    uint32_t elementLength = 0;
    if (!primer.be32(0, count) || !primer.be32(4, elementLength))
        return ARRIMXF_ERR_INVALID_DATA;
    // Any other element length would put the tag and UL at wrong offsets, so the whole pack is
    // refused.
    if (elementLength != kPrimerElementLength) {
        arrimxf_log(0, "%s detected wrong primer pack element length %lu", function,
                    static_cast<unsigned long>(elementLength));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (uint64_t{count} * kPrimerElementLength > primer.remaining(8)) {
        arrimxf_log(0, "%s: primer pack of %lu elements exceeds its %llu bytes", function,
                    static_cast<unsigned long>(count), static_cast<unsigned long long>(primer.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return ARRIMXF_OK;
}

// Position of one local-set item inside its set. All offsets are relative to the set's start.
struct LocalItem
{
    uint8_t tag[2] = {0, 0};
    // Number of bytes the item's length field took: the fixed size, or the BER size when parsing
    // used BER.
    uint32_t fieldSize = 0;
    uint64_t valueOffset = 0;
    uint64_t valueLength = 0;
    // Offset of the following item, used to continue a walk.
    uint64_t next = 0;
};

// One item of a local set at `offset`: a trailing partial item or a length past the set is -9.
int ReadLocalItem(ByteView set, uint64_t offset, uint32_t lengthSize, LocalItem& item, const char* function)
{
    // Checked here as well as in ParseLength, so the RANGE status is returned before any byte is
    // read.
    if (lengthSize > 8)
        return ARRIMXF_ERR_RANGE;
    // A set that ends inside a 2-byte tag is malformed, not merely exhausted.
    if (!set.copy(offset, item.tag, 2))
        return ARRIMXF_ERR_INVALID_DATA;
    const int status = arrimxf::ParseLength(set, offset + 2, lengthSize, item.valueLength, item.fieldSize);
    // RANGE is passed through so that callers can tell a bad `lengthSize` argument apart from bad
    // data. Every other length failure, truncation included, becomes INVALID_DATA.
    if (status == ARRIMXF_ERR_RANGE)
        return status;
    if (status != ARRIMXF_OK)
        return ARRIMXF_ERR_INVALID_DATA;
    // For example, with a 2-byte length field at item offset 10 holding 0x0010, the value starts
    // at 14 and the next item at 30.
    item.valueOffset = offset + 2 + item.fieldSize;
    if (!set.has(item.valueOffset, item.valueLength)) {
        arrimxf_log(0, "%s: found invalid local tag length %llu, remaining %llu", function,
                    static_cast<unsigned long long>(item.valueLength),
                    static_cast<unsigned long long>(set.remaining(item.valueOffset)));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    item.next = item.valueOffset + item.valueLength;
    return ARRIMXF_OK;
}

// Scans the set's items in order for the first item with `tag`. An empty set gives NO_MATCH. A
// malformed item met before the match stops the search with its error, even if the tag appears
// later.
int FindLocalItem(ByteView set, const uint8_t* tag, uint32_t lengthSize, LocalItem& found, const char* function)
{
    uint64_t offset = 0;
    while (offset < set.size()) {
        LocalItem item;
        const int status = ReadLocalItem(set, offset, lengthSize, item, function);
        if (status != ARRIMXF_OK)
            return status;
        if (item.tag[0] == tag[0] && item.tag[1] == tag[1]) {
            arrimxf_log(4, "%s: found tag %02x %02x", function, tag[0], tag[1]);
            found = item;
            return ARRIMXF_OK;
        }
        offset = item.next;
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// Local tag of a record: from the file's primer pack when asked and present, else its static tag.
int LocalTagOf(const arrimxf_file* file, const arrimxf_match_key_t& record, bool usePrimer, uint8_t* tag)
{
    static constexpr const char* kFunction = "arrimxf_get_local_tag";
    // When a primer is used and present, a bad primer returns its error. It does not fall back to
    // the static tag.
    if (usePrimer && file->primer.data != nullptr) {
        const ByteView primer(file->primer);
        uint32_t count = 0;
        const int status = CheckPrimer(primer, count, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        for (uint32_t i = 0; i < count; ++i) {
            // Bounds are already proven by CheckPrimer, so this pointer covers a whole element.
            const uint8_t* element = primer.at(8 + uint64_t{i} * kPrimerElementLength, kPrimerElementLength);
            // Matching goes through KeyMatch, so the record's mask decides which UL bytes must
            // agree with the primer's UL.
            if (arrimxf::KeyMatch(element + 2, record) == ARRIMXF_OK) {
                tag[0] = element[0];
                tag[1] = element[1];
                return ARRIMXF_OK;
            }
        }
    }
    // A record whose static tag is zero has no fixed tag. With no primer entry for it, the item
    // cannot be located.
    if (record.local_tag[0] == 0 && record.local_tag[1] == 0)
        return ARRIMXF_ERR_NO_MATCH;
    tag[0] = record.local_tag[0];
    tag[1] = record.local_tag[1];
    return ARRIMXF_OK;
}

// Resolves the record's local tag, from the primer or its static tag, and then scans `set` for the
// item with that tag.
int FindItemViaKey(const arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize,
                   bool usePrimer, LocalItem& item, const char* function)
{
    uint8_t tag[2];
    const int status = LocalTagOf(file, record, usePrimer, tag);
    if (status != ARRIMXF_OK)
        return status;
    return FindLocalItem(set, tag, lengthSize, item, function);
}

// Derives the size of the length fields inside a local set from byte 5 of its key. A set byte 7 is
// rejected. Bits 6 and 5 select 0 (BER), 1, 2 or 4 bytes. For example, 0x53 gives (0x53 >> 5) & 3
// = 2, so 2-byte lengths, while 0x13 gives 0, so BER.
int LengthCodingOfSet(const uint8_t* key, uint32_t& lengthSize)
{
    if ((key[5] & 0x80) != 0)
        return ARRIMXF_ERR_INVALID_DATA;
    static constexpr uint32_t kSizes[4] = {0, 1, 2, 4};
    lengthSize = kSizes[(key[5] >> 5) & 3];
    return ARRIMXF_OK;
}

// The 16-byte UID item of a set (Instance UID, Generation UID): 0, -6 absent, -9 wrong length.
int ReadUid(const arrimxf_file* file, ByteView set, const uint8_t* setKey, const arrimxf_match_key_t& record,
            const uint8_t*& uid, const char* function)
{
    // The item's length coding comes from the set's own key, so the same UID record is parsed
    // correctly in sets with different codings.
    uint32_t lengthSize = 0;
    int status = LengthCodingOfSet(setKey, lengthSize);
    if (status != ARRIMXF_OK)
        return status;
    LocalItem item;
    status = FindItemViaKey(file, set, record, lengthSize, true, item, function);
    if (status != ARRIMXF_OK)
        return status;
    // A UID item of any size other than 16 bytes is malformed, not absent. That keeps the fallback
    // logic of the callers from treating it as a missing item.
    if (item.valueLength != kUidLength)
        return ARRIMXF_ERR_INVALID_DATA;
    // The returned pointer points into the set's bytes, not into a copy.
    uid = set.at(item.valueOffset, kUidLength);
    return ARRIMXF_OK;
}

void SetRange(arrimxf_range_t* out, ByteView view)
{
    *out = view.range();
}

// Element `index` (negative: the last) of a batch of 16-byte UIDs.
int UidOfArray(ByteView array, int64_t index, const uint8_t*& uid, const char* function, const char* what)
{
    // Same header layout as ReadArrayHeader, read again here so that a wrong element length can be
    // logged under `what`.
    uint32_t count = 0;
    uint32_t elementLength = 0;
    if (!array.be32(0, count) || !array.be32(4, elementLength))
        return ARRIMXF_ERR_INVALID_DATA;
    if (elementLength != kUidLength) {
        arrimxf_log(0, "%s detected wrong %s length %lu", function, what, static_cast<unsigned long>(elementLength));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (uint64_t{count} * kUidLength > array.remaining(8))
        return ARRIMXF_ERR_INVALID_DATA;
    // An empty array has no last element.
    if (count == 0 || (index >= 0 && static_cast<uint64_t>(index) >= count)) {
        arrimxf_log(0, "%s index requested %ld, count %lu", function, static_cast<long>(index),
                    static_cast<unsigned long>(count));
        return ARRIMXF_ERR_RANGE;
    }
    // For example, count 3 with index -1 selects element 2, whose UID starts at byte 8 + 2 * 16 =
    // 40.
    const uint64_t element = index < 0 ? count - 1 : static_cast<uint64_t>(index);
    uid = array.at(8 + element * kUidLength, kUidLength);
    return ARRIMXF_OK;
}

// Walks the sets matching `record`, returning the first whose UID item (`uidRecord`) is one of the
// candidates, else the last set without such an item.
int FindSetByUidItem(const arrimxf_file* file, arrimxf_range_t* value, uint32_t* lengthSize, ByteView range,
                     const arrimxf_match_key_t& record, const arrimxf_match_key_t& uidRecord, uint32_t candidateCount,
                     const uint8_t* candidates, const char* function)
{
    // The fallback is overwritten on each set lacking the UID item, so the one kept is the last
    // such set in the range.
    bool haveFallback = false;
    ByteView fallbackValue;
    uint32_t fallbackLengthSize = 0;
    const int status = ForEachSection(
        range, record, function, true, [&](const KlvItem& item, ByteView set, const uint8_t* key) -> int {
            const uint8_t* uid = nullptr;
            // The UID item is looked up through the primer using the length coding taken from the
            // set's key.
            const int found = ReadUid(file, set, key, uidRecord, uid, function);
            if (found == ARRIMXF_ERR_NO_MATCH) {
                haveFallback = true;
                fallbackValue = set;
                fallbackLengthSize = item.lengthSize;
                return kContinue;
            }
            if (found != ARRIMXF_OK) {
                arrimxf_log(0, "%s: parse error within section", function);
                // A malformed UID item ends the walk at once, so no fallback is used after a parse
                // error.
                return found;
            }
            // Candidates are packed 16 bytes apart. With a count of zero no set can match, and
            // only the fallback can be returned.
            for (uint32_t i = 0; i < candidateCount; ++i) {
                if (std::memcmp(uid, candidates + uint64_t{i} * kUidLength, kUidLength) == 0) {
                    SetRange(value, set);
                    *lengthSize = item.lengthSize;
                    return ARRIMXF_OK;
                }
            }
            // A set that has a UID item but matches no candidate is skipped. It is never kept as
            // the fallback.
            return kContinue;
        });
    // Only a walk that ran to the end without a match may use the fallback. Errors and successes
    // are returned as they are.
    if (status != ARRIMXF_ERR_NO_MATCH)
        return status;
    if (!haveFallback)
        return ARRIMXF_ERR_NO_MATCH;
    SetRange(value, fallbackValue);
    *lengthSize = fallbackLengthSize;
    return ARRIMXF_OK;
}

// Rejects a range with a null pointer but a nonzero length. A null, zero-length range is accepted
// as an empty range.
bool NullRange(arrimxf_range_t range)
{
    return range.data == nullptr && range.length != 0;
}

} // namespace

// `*length_size` is both input and output. On entry, 0 selects BER and another value a fixed size.
// On success it holds the number of bytes the field used.
int arrimxf_parse_length(const uint8_t* bytes, uint64_t* length, uint32_t* length_size)
{
    if (bytes == nullptr || length == nullptr || length_size == nullptr)
        return arrimxf::NullArgument("arrimxf_parse_length");
    // The caller guarantees the whole field; BER fields are at most 8 bytes after the first.
    const ByteView field(bytes, 9);
    uint32_t fieldSize = 0;
    const int status = arrimxf::ParseLength(field, 0, *length_size, *length, fieldSize);
    if (status != ARRIMXF_OK)
        return status;
    *length_size = fieldSize;
    return ARRIMXF_OK;
}

int arrimxf_check_key(const uint8_t* key, const arrimxf_match_key_t* record)
{
    if (key == nullptr || record == nullptr)
        return arrimxf::NullArgument("arrimxf_check_key");
    return CheckKeyLogged(key, *record);
}

int arrimxf_find_section(arrimxf_file_t* file, const uint8_t** item_key, arrimxf_range_t range,
                         const arrimxf_match_key_t* record)
{
    static constexpr const char* kFunction = "arrimxf_find_section";
    if (file == nullptr || item_key == nullptr || record == nullptr || NullRange(range))
        return arrimxf::NullArgument(kFunction);
    // Plain search: an item overrunning the range ends it as "not found", and the first matching
    // key is returned.
    return ForEachSection(ByteView(range), *record, kFunction, false,
                          [&](const KlvItem&, ByteView, const uint8_t* key) -> int {
                              *item_key = key;
                              return ARRIMXF_OK;
                          });
}

// Gives the value of the first matching KLV item as a range, along with the byte count of its BER
// length field.
int arrimxf_find_section_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                  arrimxf_range_t range, const arrimxf_match_key_t* record)
{
    static constexpr const char* kFunction = "arrimxf_find_section_with_len";
    if (file == nullptr || value == nullptr || length_size == nullptr || record == nullptr || NullRange(range))
        return arrimxf::NullArgument(kFunction);
    return ForEachSection(ByteView(range), *record, kFunction, false,
                          [&](const KlvItem& item, ByteView set, const uint8_t*) -> int {
                              SetRange(value, set);
                              *length_size = item.lengthSize;
                              return ARRIMXF_OK;
                          });
}

int arrimxf_get_local_tag(arrimxf_file_t* file, uint8_t* tag_out2, const arrimxf_match_key_t* record, bool use_primer)
{
    if (file == nullptr || tag_out2 == nullptr || record == nullptr)
        return arrimxf::NullArgument("arrimxf_get_local_tag");
    return LocalTagOf(file, *record, use_primer, tag_out2);
}

// Finds a tag given directly rather than through a label. A `length_size` of 0 means BER-coded
// item lengths.
int arrimxf_find_local_tag(arrimxf_file_t* file, arrimxf_range_t* value, arrimxf_range_t set, const uint8_t* tag2,
                           uint32_t length_size)
{
    static constexpr const char* kFunction = "arrimxf_find_local_tag";
    if (file == nullptr || value == nullptr || tag2 == nullptr || NullRange(set))
        return arrimxf::NullArgument(kFunction);
    const ByteView view(set);
    LocalItem item;
    const int status = FindLocalItem(view, tag2, length_size, item, kFunction);
    if (status == ARRIMXF_OK)
        *value = arrimxf_range_t{view.at(item.valueOffset, item.valueLength), item.valueLength};
    return status;
}

int arrimxf_find_local_tag_via_key(arrimxf_file_t* file, arrimxf_range_t* value, arrimxf_range_t set,
                                   const arrimxf_match_key_t* record, uint32_t* length_size, bool use_primer)
{
    static constexpr const char* kFunction = "arrimxf_find_local_tag_via_key";
    if (file == nullptr || value == nullptr || record == nullptr || length_size == nullptr || NullRange(set))
        return arrimxf::NullArgument(kFunction);
    const ByteView view(set);
    LocalItem item;
    // `*length_size` is both input and output. On entry it gives the item length coding, where 0
    // means BER.
    const int status = FindItemViaKey(file, view, *record, *length_size, use_primer, item, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    *value = arrimxf_range_t{view.at(item.valueOffset, item.valueLength), item.valueLength};
    // After a BER search, the caller learns how many bytes this item's length field took. A fixed
    // size is left as given.
    if (*length_size == 0)
        *length_size = item.fieldSize;
    return ARRIMXF_OK;
}

// Copies an item's value into the caller's buffer.
int arrimxf_read_local_tag_bin_via_key(arrimxf_file_t* file, void* destination, uint64_t* length, uint64_t capacity,
                                       arrimxf_range_t set, const arrimxf_match_key_t* record, uint32_t length_size,
                                       bool use_primer)
{
    static constexpr const char* kFunction = "arrimxf_read_local_tag_bin_via_key";
    if (file == nullptr || destination == nullptr || length == nullptr || record == nullptr || NullRange(set))
        return arrimxf::NullArgument(kFunction);
    const ByteView view(set);
    LocalItem item;
    // The length is reported before the capacity check, so on NO_SPACE the caller learns how many
    // bytes would be needed.
    const int status = FindItemViaKey(file, view, *record, length_size, use_primer, item, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    *length = item.valueLength;
    if (item.valueLength > capacity)
        return ARRIMXF_ERR_NO_SPACE;
    // The copy result is not checked because ReadLocalItem has already proven the value lies
    // inside the set.
    view.copy(item.valueOffset, destination, item.valueLength);
    return ARRIMXF_OK;
}

int arrimxf_read_local_tag_utf16_string_via_key(arrimxf_file_t* file, arrimxf_utf16_string_t* string,
                                                arrimxf_range_t set, const arrimxf_match_key_t* record,
                                                uint32_t length_size, bool use_primer)
{
    if (string == nullptr)
        return arrimxf::NullArgument("arrimxf_read_local_tag_utf16_string_via_key");
    uint64_t length = 0;
    // The capacity is the byte size of `text`, so the stored length is a byte count taken from the
    // item, not a count of UTF-16 units.
    const int status = arrimxf_read_local_tag_bin_via_key(file, string->text, &length, sizeof(string->text), set,
                                                          record, length_size, use_primer);
    if (status == ARRIMXF_OK)
        string->length = static_cast<uint32_t>(length);
    return status;
}

int arrimxf_local_set_length_length_from_ul(const uint8_t* set_key, uint32_t* length_size)
{
    if (set_key == nullptr || length_size == nullptr)
        return arrimxf::NullArgument("arrimxf_local_set_length_length_from_ul");
    return LengthCodingOfSet(set_key, *length_size);
}

// Stores the value of the primer pack found in the header metadata in `file->primer`, which
// LocalTagOf then uses to translate labels into tags. While `file->primer.data` is null, only
// static tags are used. On failure `file->primer` is not changed.
int arrimxf_find_primer_pack(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_find_primer_pack";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_range_t value{};
    uint32_t lengthSize = 0;
    const int status =
        arrimxf_find_section_with_len(file, &value, &lengthSize, file->header_metadata, &arrimxf_key_primer_pack);
    if (status == ARRIMXF_OK)
        file->primer = value;
    return status;
}

// Reverse primer lookup: an exact 2-byte tag comparison. It returns a pointer to the 16-byte UL
// stored just after the tag inside the primer.
int arrimxf_find_tag_in_primerpack(const uint8_t** ul, const uint8_t* tag2, arrimxf_range_t primer)
{
    static constexpr const char* kFunction = "arrimxf_find_tag_in_primerpack";
    if (ul == nullptr || tag2 == nullptr || primer.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView view(primer);
    uint32_t count = 0;
    const int status = CheckPrimer(view, count, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* element = view.at(8 + uint64_t{i} * kPrimerElementLength, kPrimerElementLength);
        if (element[0] == tag2[0] && element[1] == tag2[1]) {
            *ul = element + 2;
            return ARRIMXF_OK;
        }
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// Rewrites, in place, the 2-byte tag of each item in a set from the numbering of `other_primer` to
// this file's numbering. Each item is resolved to its UL and then to this file's tag. The first
// item that fails stops the loop, and items before it stay rewritten.
int arrimxf_remap_local_tags(arrimxf_file_t* file, uint8_t* set_value, uint64_t set_length,
                             arrimxf_range_t other_primer, uint32_t length_size)
{
    static constexpr const char* kFunction = "arrimxf_remap_local_tags";
    if (file == nullptr || set_value == nullptr || other_primer.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (length_size > 8)
        return ARRIMXF_ERR_RANGE;
    const arrimxf::MutableByteView set(set_value, set_length);
    uint64_t offset = 0;
    while (offset < set_length) {
        LocalItem item;
        // Items are parsed with the caller's length coding. Values are stepped over and left
        // unchanged; only the tag bytes are written.
        int status = ReadLocalItem(set.view(), offset, length_size, item, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        const uint8_t* ul = nullptr;
        // An item whose tag is missing from the other primer cannot be translated and stops the
        // remap.
        status = arrimxf_find_tag_in_primerpack(&ul, item.tag, other_primer);
        if (status != ARRIMXF_OK)
            return status;
        // This file's tag for the same label: its primer entry, else the item's static tag.
        arrimxf_match_key_t lookup{};
        std::memcpy(lookup.ul, ul, 16);
        std::memset(lookup.mask, 0xFF, 16);
        // The byte at index 7 is left out of the comparison. All other UL bytes must agree.
        lookup.mask[7] = 0;
        // If the UL is a known key, its static tag becomes the fallback for when this file's
        // primer has no entry.
        if (const arrimxf_match_key_t* known = arrimxf_key_from_ul_get(ul))
            std::memcpy(lookup.local_tag, known->local_tag, 2);
        uint8_t tag[2];
        status = LocalTagOf(file, lookup, true, tag);
        if (status != ARRIMXF_OK)
            return status;
        // Only the 2 tag bytes at the item's start are overwritten, so item lengths and
        // `item.next` stay valid.
        set.put(offset, tag, 2);
        offset = item.next;
    }
    return ARRIMXF_OK;
}

// Selects an identification set through `file->identifications`, an array of instance UIDs. It
// then walks the identification sets of the header metadata for the set with that instance UID,
// and returns its This Generation UID and its value range.
int arrimxf_find_generation_uid_by_index(arrimxf_file_t* file, uint8_t* generation_uid16,
                                         arrimxf_range_t* identification_set, int64_t index)
{
    static constexpr const char* kFunction = "arrimxf_find_generation_uid_by_index";
    if (file == nullptr || generation_uid16 == nullptr || identification_set == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Without an identifications array there is nothing to select, which is reported as "not
    // found".
    if (file->identifications.data == nullptr)
        return ARRIMXF_ERR_NO_MATCH;
    const uint8_t* wanted = nullptr;
    int status = UidOfArray(ByteView(file->identifications), index, wanted, kFunction, "identification");
    if (status != ARRIMXF_OK)
        return status;
    status = ForEachSection(ByteView(file->header_metadata), arrimxf_key_identification_set, kFunction, true,
                            [&](const KlvItem&, ByteView set, const uint8_t* key) -> int {
                                const uint8_t* instance = nullptr;
                                const int found =
                                    ReadUid(file, set, key, arrimxf_key_instance_uid, instance, kFunction);
                                if (found == ARRIMXF_ERR_NO_MATCH) {
                                    arrimxf_log(0, "%s: no instance UID in identification set", kFunction);
                                    // A set lacking an Instance UID cannot be the selected one and
                                    // is skipped. A malformed one stops the walk.
                                    return kContinue;
                                }
                                if (found != ARRIMXF_OK) {
                                    arrimxf_log(0, "%s: identification set error", kFunction);
                                    return found;
                                }
                                if (std::memcmp(instance, wanted, kUidLength) != 0)
                                    return kContinue;
                                const uint8_t* generation = nullptr;
                                const int generationStatus =
                                    ReadUid(file, set, key, arrimxf_key_this_generation_uid, generation, kFunction);
                                // The matching set must carry a This Generation UID. Its absence
                                // or a bad length ends the search with that status.
                                if (generationStatus != ARRIMXF_OK) {
                                    arrimxf_log(0, "%s: no this generation uid in identification set", kFunction);
                                    return generationStatus;
                                }
                                std::memcpy(generation_uid16, generation, kUidLength);
                                SetRange(identification_set, set);
                                return ARRIMXF_OK;
                            });
    return status;
}

// Checks `index` against the identifications array and stores it in `file->active_generation`,
// resolving a negative index to the last entry. For example, count 4 with index -1 stores 3.
int arrimxf_set_active_generation_index(arrimxf_file_t* file, int64_t index)
{
    static constexpr const char* kFunction = "arrimxf_set_active_generation_index";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView array(file->identifications);
    uint32_t count = 0;
    uint32_t elementLength = 0;
    // Only the header and overall size are checked here. The 16-byte element length is checked
    // later by UidOfArray when the index is used.
    if (ReadArrayHeader(array, count, elementLength) != ARRIMXF_OK)
        return ARRIMXF_ERR_INVALID_DATA;
    if (count == 0 || (index >= 0 && static_cast<uint64_t>(index) >= count)) {
        arrimxf_log(0, "%s index requested %ld, count %lu", kFunction, static_cast<long>(index),
                    static_cast<unsigned long>(count));
        return ARRIMXF_ERR_RANGE;
    }
    file->active_generation = index < 0 ? int64_t{count} - 1 : index;
    return ARRIMXF_OK;
}

// Finds the first set matching `record` whose Generation UID equals `generation_uid16`. If there
// is none, it returns the last matching set that has no Generation UID item.
int arrimxf_find_section_of_generation_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                                arrimxf_range_t range, const arrimxf_match_key_t* record,
                                                const uint8_t* generation_uid16)
{
    static constexpr const char* kFunction = "arrimxf_find_section_of_generation_with_len";
    if (file == nullptr || value == nullptr || length_size == nullptr || record == nullptr ||
        generation_uid16 == nullptr || NullRange(range))
        return arrimxf::NullArgument(kFunction);
    return FindSetByUidItem(file, value, length_size, ByteView(range), *record, arrimxf_key_generation_uid, 1,
                            generation_uid16, kFunction);
}

// Two steps: the stored active generation index is resolved to a generation UID through the
// identification sets, and that UID then selects among the sets of `range`.
int arrimxf_find_section_of_active_generation_with_len(arrimxf_file_t* file, arrimxf_range_t* value,
                                                       uint32_t* length_size, arrimxf_range_t range,
                                                       const arrimxf_match_key_t* record)
{
    static constexpr const char* kFunction = "arrimxf_find_section_of_active_generation_with_len";
    if (file == nullptr || value == nullptr || length_size == nullptr || record == nullptr || NullRange(range))
        return arrimxf::NullArgument(kFunction);
    uint8_t generation[kUidLength];
    arrimxf_range_t identification{};
    // Uses the index as stored. A negative value resolves to the last identification when read
    // through UidOfArray.
    const int status = arrimxf_find_generation_uid_by_index(file, generation, &identification, file->active_generation);
    if (status != ARRIMXF_OK)
        return status;
    return arrimxf_find_section_of_generation_with_len(file, value, length_size, range, record, generation);
}

// Same selection as the generation search, but by Instance UID against `candidate_count`
// candidates packed 16 bytes apart.
int arrimxf_find_section_of_instance_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                              arrimxf_range_t range, const arrimxf_match_key_t* record,
                                              uint32_t candidate_count, const uint8_t* candidate_uids16)
{
    static constexpr const char* kFunction = "arrimxf_find_section_of_instance_with_len";
    // A null candidate list is accepted only when the count is zero. In that case the result can
    // only be a set without an Instance UID.
    if (file == nullptr || value == nullptr || length_size == nullptr || record == nullptr || NullRange(range) ||
        (candidate_count != 0 && candidate_uids16 == nullptr))
        return arrimxf::NullArgument(kFunction);
    return FindSetByUidItem(file, value, length_size, ByteView(range), *record, arrimxf_key_instance_uid,
                            candidate_count, candidate_uids16, kFunction);
}

// Finds the first set in the header metadata whose Instance UID equals `instance_uid16`, and
// returns both its key and its value. A null `record` widens the search to any set using 2-byte
// local tags.
int arrimxf_find_set_by_instance_uid(arrimxf_file_t* file, const uint8_t* instance_uid16, const uint8_t** set_key,
                                     const arrimxf_match_key_t* record, arrimxf_range_t* value)
{
    static constexpr const char* kFunction = "arrimxf_find_set_by_instance_uid";
    if (file == nullptr || instance_uid16 == nullptr || set_key == nullptr || value == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf_match_key_t& sets = record != nullptr ? *record : arrimxf_key_any_set_using_a_2_byte_local_tag;
    const int status = ForEachSection(ByteView(file->header_metadata), sets, kFunction, true,
                                      [&](const KlvItem&, ByteView set, const uint8_t* key) -> int {
                                          // Same check as in LengthCodingOfSet, but logged here
                                          // under this function's name before ReadUid would reject
                                          // the key.
                                          if ((key[5] & 0x80) != 0) {
                                              arrimxf_log(0, "%s: invalid length coding", kFunction);
                                              return ARRIMXF_ERR_INVALID_DATA;
                                          }
                                          const uint8_t* instance = nullptr;
                                          const int found =
                                              ReadUid(file, set, key, arrimxf_key_instance_uid, instance, kFunction);
                                          if (found == ARRIMXF_ERR_NO_MATCH) {
                                              arrimxf_log(2, "%s: no instance UID in set", kFunction);
                                              return kContinue;
                                          }
                                          if (found != ARRIMXF_OK)
                                              return found;
                                          if (std::memcmp(instance, instance_uid16, kUidLength) != 0)
                                              return kContinue;
                                          *set_key = key;
                                          SetRange(value, set);
                                          return ARRIMXF_OK;
                                      });
    if (status == ARRIMXF_ERR_NO_MATCH)
        arrimxf_log(2, "%s: desired section not found", kFunction);
    return status;
}

// Picks a UID from the `references` array by index, with a negative index selecting the last. It
// then scans every set with 2-byte tags for the one whose Instance UID equals it. The result
// reports whether that set's items carry BER lengths.
int arrimxf_find_dm_by_index(arrimxf_file_t* file, arrimxf_range_t references, arrimxf_range_t* value,
                             bool* ber_lengths, int64_t index)
{
    static constexpr const char* kFunction = "arrimxf_find_dm_by_index";
    if (file == nullptr || value == nullptr || ber_lengths == nullptr || references.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const uint8_t* wanted = nullptr;
    int status = UidOfArray(ByteView(references), index, wanted, kFunction, "metadata");
    if (status != ARRIMXF_OK)
        return status;
    status = ForEachSection(ByteView(file->header_metadata), arrimxf_key_any_set_using_a_2_byte_local_tag, kFunction,
                            true, [&](const KlvItem&, ByteView set, const uint8_t* key) -> int {
                                // Byte 5 0x13: the set's items carry BER lengths.
                                const bool ber = key[5] == 0x13;
                                LocalItem item;
                                uint8_t tag[2];
                                // The tag is resolved again for each set, which repeats the same
                                // primer lookup on every visit.
                                int found = LocalTagOf(file, arrimxf_key_instance_uid, true, tag);
                                if (found == ARRIMXF_OK)
                                    found = FindLocalItem(set, tag, ber ? 0 : 2, item, kFunction);
                                if (found == ARRIMXF_ERR_NO_MATCH) {
                                    arrimxf_log(4, "%s: no instance UID in descriptive metadata", kFunction);
                                    return kContinue;
                                }
                                if (found != ARRIMXF_OK) {
                                    arrimxf_log(0, "%s: error parsing tag length: %ld (%s)", kFunction,
                                                static_cast<long>(found), arrimxf_strerror(found));
                                    return found;
                                }
                                // An Instance UID item of the wrong size is skipped as a
                                // non-match, not reported as an error as ReadUid would.
                                if (item.valueLength != kUidLength ||
                                    std::memcmp(set.at(item.valueOffset, kUidLength), wanted, kUidLength) != 0)
                                    return kContinue;
                                SetRange(value, set);
                                *ber_lengths = ber;
                                return ARRIMXF_OK;
                            });
    if (status == ARRIMXF_ERR_NO_MATCH)
        arrimxf_log(0, "%s: descriptive metadata section not found", kFunction);
    return status;
}

// Sets `file->metadata_variant` by probing the header metadata. The clip framework is tested first
// and takes precedence over XML metadata, and 1 is used when neither is found. Search errors count
// as absence, so the function only fails on a null file.
int arrimxf_detect_metadata_variant(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_detect_metadata_variant";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    const uint8_t* key = nullptr;
    if (arrimxf_find_section(file, &key, file->header_metadata, &arrimxf_key_clip_descriptive_metadata_framework) ==
        ARRIMXF_OK) {
        file->metadata_variant = 3;
        // Only the first variant also sets a state flag. The other branches leave `state_flags`
        // unchanged.
        file->state_flags |= kArrimxfStateRdd55;
        arrimxf_log(5, "%s: rdd55 detected", kFunction);
    } else if (arrimxf_find_section(file, &key, file->header_metadata, &arrimxf_key_amwa_xml_metadata) == ARRIMXF_OK) {
        file->metadata_variant = 2;
        arrimxf_log(5, "%s: xml metadata detected", kFunction);
    } else {
        file->metadata_variant = 1;
    }
    return ARRIMXF_OK;
}
