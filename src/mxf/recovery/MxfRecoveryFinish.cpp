// Finishing a clip that was recovered on opening: the kept packages get a footer partition with
// the index of the frames no segment covers, a random index pack, and the header partition is
// patched in place (status, footer offset, durations, modification dates) and written back at the
// same length, so that no essence byte is touched.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"
#include "mxf/read/MxfReader.h"
#include "mxf/write/MxfWriterInternal.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace arrimxf::writer {

namespace {

// The smallest partition pack value the survey accepts: 64 bytes up to and including BodySID, a
// 16-byte operational pattern label and the 8-byte header of the essence container batch. A
// shorter pack ends the survey with ARRIMXF_ERR_INVALID_DATA.
constexpr uint64_t kPackValueMinimum = 88;

// A partition pack met during the survey. kind is byte 13 of its key, and bodySid and bodyOffset
// come from value offsets 60 and 52. firstPackage ties the partition to the stream offsets that
// StreamOffset derives.
struct FoundPartition
{
    uint64_t offset;
    uint8_t kind;
    uint32_t bodySid;
    uint64_t bodyOffset;
    uint64_t firstPackage; // offset of the first package after it (UINT64_MAX: none)
};

// One kept content package. offset is where its first item starts, and end stays 0 while the
// package is open, until the next package, partition pack or the end of the walk closes it.
struct Package
{
    uint64_t offset;
    uint64_t end;
    uint32_t sliceOffset; // first item after the picture, from the package start
};

// What a walk over the kept part of the file found.
struct Survey
{
    std::vector<FoundPartition> partitions;
    std::vector<Package> packages;
    std::vector<uint8_t> headerPack; // the header partition pack, key to labels
    uint64_t headerPackValueAt = 0;
    uint64_t headerEnd = 0; // end of the header partition (pack, fill, metadata, index)
    // Read from the header pack's value offset 4. Every partition written at the end uses it for
    // its fill.
    uint32_t kag = 1;
    // Only segments without an EditUnitByteCount raise it, to the largest start + duration among
    // them.
    uint64_t indexedEnd = 0;         // frames that a VBE segment in the file indexes
    std::vector<uint8_t> deltaArray; // value of the first segment's delta entry array
    // Taken together with deltaArray and editRate from the same segment, the first one that
    // carries deltas.
    uint8_t sliceCount = 0;
    arrimxf_rational_t editRate{};
    // The last non-zero EditUnitByteCount among the segments. Non-zero makes FinishRecovered write
    // a CBE index.
    uint64_t editUnitByteCount = 0;
};

bool IsPartitionPack(const uint8_t* key)
{
    return arrimxf::KeyMatch(key, arrimxf_key_generic_partition_pack) == ARRIMXF_OK;
}

bool IsFill(const uint8_t* key)
{
    return arrimxf::KeyMatch(key, arrimxf_key_fill_item) == ARRIMXF_OK;
}

// A package begins with the system metadata pack. Only a clip without a system item starts its
// packages with the picture element.
bool StartsPackage(const uint8_t* key, const arrimxf_reader& reader)
{
    if (arrimxf::KeyMatch(key, arrimxf_key_system_metadata_pack) == ARRIMXF_OK)
        return true;
    return !reader.has_system_item && arrimxf::KeyMatch(key, reader.picture_element_key) == ARRIMXF_OK;
}

// Matches by byte 4 and the five bytes from offset 8 only, whatever the other bytes hold.
bool IsSystemItem(const uint8_t* key)
{
    static constexpr uint8_t kSystemPrefix[5] = {0x0d, 0x01, 0x03, 0x01, 0x04};
    return key[4] == 0x02 && std::memcmp(key + 8, kSystemPrefix, 5) == 0;
}

// Reads up to size bytes at a file offset and returns the count the file gave. A short read trims
// bytes to that count, while a negative result leaves size zero bytes behind. Callers therefore
// compare the return value with what they asked for.
int64_t ReadAt(arrimxf_file_t* file, std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size)
{
    bytes.assign(size, 0);
    arrimxf_media_buffer_t buffer{};
    buffer.host_address = bytes.data();
    buffer.address_valid = 1;
    buffer.size = size;
    const int64_t got = arrimxf_file_read(file, &buffer, 0, static_cast<int64_t>(offset), size);
    if (got >= 0)
        bytes.resize(static_cast<size_t>(got));
    return got;
}

// Big-endian unsigned value of width bytes; e.g. {0x3f, 0x0c} with width 2 gives 0x3f0c.
uint64_t Be(const uint8_t* at, uint32_t width)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// The local items {tag, 2-byte length, value} of an index table segment's value.
void ReadSegment(const std::vector<uint8_t>& value, Survey& survey)
{
    uint64_t start = 0;
    uint64_t duration = 0;
    uint64_t byteCount = 0;
    uint8_t slices = 0;
    std::vector<uint8_t> deltas;
    arrimxf_rational_t rate{};
    // Walks items while a whole tag and length fit. Tags read: 0x3f0c IndexStartPosition, 0x3f0d
    // IndexDuration, 0x3f05 EditUnitByteCount, 0x3f08 SliceCount, 0x3f09 DeltaEntryArray and
    // 0x3f0b IndexEditRate. An item with another tag or an unexpected length is skipped.
    for (uint64_t at = 0; at + 4 <= value.size();) {
        const uint32_t tag = static_cast<uint32_t>(Be(value.data() + at, 2));
        const uint64_t length = Be(value.data() + at + 2, 2);
        // A value that overruns the segment ends the walk; what was read before it still counts.
        if (at + 4 + length > value.size())
            break;
        const uint8_t* item = value.data() + at + 4;
        if (tag == 0x3f0c && length == 8)
            start = Be(item, 8);
        else if (tag == 0x3f0d && length == 8)
            duration = Be(item, 8);
        else if (tag == 0x3f05 && length == 4)
            byteCount = Be(item, 4);
        else if (tag == 0x3f08 && length == 1)
            slices = item[0];
        else if (tag == 0x3f09)
            deltas.assign(item, item + length);
        else if (tag == 0x3f0b && length == 8)
            rate = {static_cast<uint32_t>(Be(item, 4)), static_cast<uint32_t>(Be(item + 4, 4))};
        at += 4 + length;
    }
    // The first segment with a delta array fixes the deltas, slice count and edit rate for the
    // whole clip. Later segments do not replace them.
    if (survey.deltaArray.empty() && !deltas.empty()) {
        survey.deltaArray = deltas;
        survey.sliceCount = slices;
        survey.editRate = rate;
    }
    // A segment with an EditUnitByteCount adds nothing to indexedEnd. E.g. VBE segments for frames
    // 0..99 and 100..249 leave indexedEnd at 250.
    if (byteCount != 0)
        survey.editUnitByteCount = byteCount;
    else if (start + duration > survey.indexedEnd)
        survey.indexedEnd = start + duration;
}

// Walks the KLV items from the start of the file over the first `frames` packages.
int SurveyFile(arrimxf_file_t* file, uint64_t frames, Survey& survey, const char* function)
{
    const arrimxf_reader& reader = file->reader;
    std::vector<uint8_t> head;
    uint64_t at = 0;
    bool afterPicture = false;
    while (true) {
        // 25 bytes are a 16-byte key plus the longest BER length field (9 bytes). Fewer than 17
        // leaves no length byte, which ends the walk.
        if (ReadAt(file, head, at, 25) < 17)
            break;
        uint64_t length = 0;
        uint32_t size = 0;
        // A bad length field ends the walk, as does one reaching past the bytes read or an item
        // passing file_size below. The items before it still count.
        if (arrimxf_parse_length(head.data() + 16, &length, &size) != ARRIMXF_OK || head.size() < 16 + size)
            break;
        const uint64_t valueAt = at + 16 + size;
        const uint64_t next = valueAt + length;
        if (next > file->file_size)
            break;
        const uint8_t* key = head.data();
        // A new package or partition closes the open package at this offset. Once frames packages
        // are closed the walk stops here, so at ends the kept packages. E.g. with frames 2, the
        // third package's start closes the second one and stops the walk.
        if (IsPartitionPack(key) || StartsPackage(key, reader)) {
            if (!survey.packages.empty() && survey.packages.back().end == 0)
                survey.packages.back().end = at;
            if (survey.packages.size() == frames)
                break;
        }
        if (IsPartitionPack(key)) {
            std::vector<uint8_t> pack;
            // The whole pack (key, length field and value) is read so that the first one can be
            // kept byte for byte as headerPack. It is the template for every partition written
            // later.
            if (length < kPackValueMinimum ||
                ReadAt(file, pack, at, 16 + size + length) != static_cast<int64_t>(16 + size + length))
                return ARRIMXF_ERR_INVALID_DATA;
            const uint8_t* v = pack.data() + 16 + size;
            FoundPartition found{at, key[13], static_cast<uint32_t>(Be(v + 60, 4)), Be(v + 52, 8), UINT64_MAX};
            // The first partition met is taken as the header partition, and its pack and KAG serve
            // everything written.
            if (survey.partitions.empty()) {
                survey.headerPack = pack;
                survey.headerPackValueAt = 16 + size;
                survey.kag = static_cast<uint32_t>(Be(v + 4, 4));
            }
            survey.partitions.push_back(found);
        } else if (arrimxf::KeyMatch(key, arrimxf_key_index_table) == ARRIMXF_OK) {
            std::vector<uint8_t> value;
            if (ReadAt(file, value, valueAt, length) != static_cast<int64_t>(length))
                return ARRIMXF_ERR_INVALID_DATA;
            ReadSegment(value, survey);
        } else if (StartsPackage(key, reader)) {
            survey.packages.push_back({at, 0, 0});
            afterPicture = false;
            FoundPartition& partition = survey.partitions.back();
            if (partition.firstPackage == UINT64_MAX)
                partition.firstPackage = at;
        } else if (!survey.packages.empty() && survey.packages.back().end == 0) {
            Package& package = survey.packages.back();
            if (arrimxf::KeyMatch(key, reader.picture_element_key) == ARRIMXF_OK)
                afterPicture = true;
            else if (afterPicture && package.sliceOffset == 0 && !IsFill(key) && !IsSystemItem(key))
                package.sliceOffset = static_cast<uint32_t>(at - package.offset);
        }
        at = next;
    }
    // A package still open when the walk stops at the end of the file, or at a cut item, ends
    // where the walk stopped.
    if (!survey.packages.empty() && survey.packages.back().end == 0)
        survey.packages.back().end = at;
    // The survey fails on a zero duration, when no partition was found, or when fewer packages
    // than the duration were found. The log gives both counts.
    if (survey.partitions.empty() || survey.packages.size() < frames || frames == 0) {
        arrimxf_log(0, "%s: %llu of %llu frames found in the file", function,
                    static_cast<unsigned long long>(survey.packages.size()), static_cast<unsigned long long>(frames));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    survey.packages.resize(frames);
    // The header partition reaches up to the next partition pack or the first package.
    survey.headerEnd = survey.packages.front().offset;
    if (survey.partitions.size() > 1 && survey.partitions[1].offset < survey.headerEnd)
        survey.headerEnd = survey.partitions[1].offset;
    return ARRIMXF_OK;
}

// Delta entries from the items of the first package, where no segment in the file gave them.
void DeltasFromPackage(arrimxf_file_t* file, const Survey& survey, bool vbe, std::vector<uint8_t>& deltas,
                       uint8_t& slices)
{
    const arrimxf_reader& reader = file->reader;
    const Package& package = survey.packages.front();
    std::vector<uint8_t> head;
    std::vector<uint8_t> entries;
    bool systemSeen = false;
    bool afterPicture = false;
    uint64_t sliceStart = 0;
    // Walks only the first kept package. A read or length failure stops early, and the entries
    // built so far make up the array.
    for (uint64_t at = package.offset; at < package.end;) {
        uint64_t length = 0;
        uint32_t size = 0;
        if (ReadAt(file, head, at, 25) < 17 || arrimxf_parse_length(head.data() + 16, &length, &size) != ARRIMXF_OK)
            break;
        const uint8_t* key = head.data();
        int8_t position = 0;
        bool entry = false;
        // Only the first system item gets an entry, and fill gets none. Every other item, the
        // picture included, gets one.
        if (IsSystemItem(key)) {
            entry = !systemSeen;
            systemSeen = true;
        } else if (arrimxf::KeyMatch(key, reader.picture_element_key) == ARRIMXF_OK) {
            entry = true;
            // An MPEG picture gets PosTableIndex -1; any other picture gets 0.
            position = reader.picture_type == ARRIMXF_PICTURE_MPEG ? -1 : 0;
            afterPicture = true;
        } else if (!IsFill(key)) {
            entry = true;
        }
        if (entry) {
            // In VBE each non-picture item after the picture goes to slice 1, with its delta
            // counted from the first such item; other entries count from the package start. E.g.
            // system at 0, picture at 256 and sounds at 90,000 and 91,024 give deltas 0 and 256 in
            // slice 0, then 0 and 1024 in slice 1.
            const bool second = vbe && afterPicture && position == 0 &&
                                arrimxf::KeyMatch(key, reader.picture_element_key) != ARRIMXF_OK;
            if (second && sliceStart == 0)
                sliceStart = at;
            uint8_t bytes[6];
            bytes[0] = static_cast<uint8_t>(position);
            bytes[1] = second ? 1 : 0;
            PutBe(bytes + 2, second ? at - sliceStart : at - package.offset, 4);
            entries.insert(entries.end(), bytes, bytes + 6);
        }
        at += 16 + size + length;
    }
    // One slice when any item went to slice 1, otherwise none.
    slices = sliceStart != 0 ? 1 : 0;
    // The array header holds the entry count and the entry length 6, 4 bytes each. Each 6-byte
    // entry that follows is PosTableIndex, Slice and a 4-byte ElementDelta.
    deltas.assign(8, 0);
    PutBe(deltas.data(), entries.size() / 6, 4);
    PutBe(deltas.data() + 4, 6, 4);
    deltas.insert(deltas.end(), entries.begin(), entries.end());
}

// The essence stream offset of a package: its partition's BodyOffset plus its distance from the
// partition's first package.
uint64_t StreamOffset(const Survey& survey, uint64_t offset)
{
    const FoundPartition* owner = nullptr;
    // Partitions are in file order, so the loop keeps the last one before the package that has a
    // BodySID and a package.
    for (const FoundPartition& partition : survey.partitions) {
        if (partition.offset < offset && partition.bodySid != 0 && partition.firstPackage != UINT64_MAX)
            owner = &partition;
    }
    // E.g. BodyOffset 1,000,000 with its first package at 2,000,000 gives a package at 2,050,000
    // the stream offset 1,050,000. The result is 0 when no partition qualifies.
    return owner == nullptr ? 0 : owner->bodyOffset + (offset - owner->firstPackage);
}

// Writes a local item's 2-byte tag and 2-byte length. Once status holds an error nothing more is
// written, and the error stays.
void Item(Window& window, uint16_t tag, uint64_t length, int& status)
{
    status = status != ARRIMXF_OK ? status : window.be(tag, 2, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(length, 2, __LINE__);
}

// The footer's index table segment: the frames from `first` (with entries), or a CBE segment.
int WriteFooterSegment(arrimxf_file_t* file, Window& window, const Survey& survey, const std::vector<uint8_t>& deltas,
                       uint8_t slices, uint64_t first, uint64_t frames, bool vbe)
{
    // VBE gives one entry per frame from first up to frames. CBE gives no entries and covers all
    // frames with one edit unit byte count.
    const uint64_t entries = vbe ? frames - first : 0;
    // Each entry holds a temporal offset, a key frame offset and flags (1 byte each), an 8-byte
    // stream offset, and 4 bytes per slice. One slice gives 15 bytes.
    const uint32_t entryLength = 11 + 4u * slices;
    // The value length is InstanceUID 4+16, edit rate 4+8, start and duration 4+8 each, byte
    // count, IndexSID and BodySID 4+4 each, SliceCount 4+1, the delta item's 4 plus its bytes, and
    // a 12-byte entry header plus the entries. E.g. 200 entries with one slice add 12 + 3000.
    const uint64_t value =
        20 + 12 + 12 + 12 + 8 + 8 + 8 + 5 + 4 + deltas.size() + (entries != 0 ? 12 + entries * entryLength : 0);
    uint8_t uid[16];
    if (file->callbacks.uuid != nullptr)
        file->callbacks.uuid(uid);
    else
        arrimxf_get_uuid_linux(uid);
    // Without an edit rate from a segment, the timecode's edit rate is used.
    const arrimxf_rational_t rate =
        survey.editRate.denominator != 0 ? survey.editRate : file->reader.timecode.edit_rate;
    int status = window.bytes(arrimxf_key_index_table.ul, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(value, 4, __LINE__);
    Item(window, 0x3c0a, 16, status);
    status = status != ARRIMXF_OK ? status : window.bytes(uid, 16, __LINE__);
    Item(window, 0x3f0b, 8, status);
    status = status != ARRIMXF_OK ? status : window.be(rate.numerator, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(rate.denominator, 4, __LINE__);
    Item(window, 0x3f0c, 8, status);
    status = status != ARRIMXF_OK ? status : window.be(vbe ? first : 0, 8, __LINE__);
    Item(window, 0x3f0d, 8, status);
    status = status != ARRIMXF_OK ? status : window.be(vbe ? entries : frames, 8, __LINE__);
    Item(window, 0x3f05, 4, status);
    // CBE takes the first kept package's size as EditUnitByteCount for every package.
    status = status != ARRIMXF_OK
                 ? status
                 : window.be(vbe ? 0 : survey.packages.front().end - survey.packages.front().offset, 4, __LINE__);
    Item(window, 0x3f06, 4, status);
    status = status != ARRIMXF_OK ? status : window.be(kIndexSid, 4, __LINE__);
    Item(window, 0x3f07, 4, status);
    status = status != ARRIMXF_OK ? status : window.be(kBodySid, 4, __LINE__);
    Item(window, 0x3f08, 1, status);
    status = status != ARRIMXF_OK ? status : window.be(vbe ? slices : 0, 1, __LINE__);
    Item(window, 0x3f09, deltas.size(), status);
    status = status != ARRIMXF_OK ? status : window.bytes(deltas.data(), deltas.size(), __LINE__);
    if (entries == 0)
        return status;
    Item(window, 0x3f0a, 8 + entries * entryLength, status);
    status = status != ARRIMXF_OK ? status : window.be(entries, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(entryLength, 4, __LINE__);
    for (uint64_t n = first; n < frames && status == ARRIMXF_OK; ++n) {
        const Package& package = survey.packages[n];
        arrimxf_index_data_t data{};
        data.flags = 0x80;
        // When arrimxf_get_index_data fails, the flags fall back to 0x80.
        if (arrimxf_get_index_data(file, n, &data) != ARRIMXF_OK)
            data.flags = 0x80;
        status = window.be(static_cast<uint8_t>(data.temporal_offset), 1, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(static_cast<uint8_t>(data.key_frame_offset), 1, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(data.flags, 1, __LINE__);
        // The stream offset comes from the package's partition. The slice offset comes from the
        // survey and is 0 when nothing followed the picture.
        status = status != ARRIMXF_OK ? status : window.be(StreamOffset(survey, package.offset), 8, __LINE__);
        if (slices != 0)
            status = status != ARRIMXF_OK ? status : window.be(package.sliceOffset, 4, __LINE__);
    }
    return status;
}

// Patches the header partition's bytes: status, footer offset, every component's and sequence's
// duration, and the modification dates of the preface, the last identification and the packages.
void PatchHeader(std::vector<uint8_t>& header, uint64_t packLength, uint8_t status, uint64_t footer, uint64_t frames,
                 const uint8_t* stamp)
{
    // Byte 14 of the pack key is the partition status. Offset 44 is FooterPartition when the
    // pack's length field takes 4 bytes (16 + 4 + value offset 24).
    header[14] = status;
    PutBe(header.data() + 44, footer, 8);
    uint8_t* lastIdentificationDate = nullptr;
    // Walks the items after the pack, each needing room for a key and a 4-byte length. An item
    // that overruns the header ends the walk, keeping the patches made so far.
    for (uint64_t at = packLength; at + 20 <= header.size();) {
        uint64_t length = 0;
        uint32_t size = 0;
        if (arrimxf_parse_length(header.data() + at + 16, &length, &size) != ARRIMXF_OK ||
            at + 16 + size + length > header.size())
            break;
        const uint8_t* key = header.data() + at;
        const uint8_t kind = key[14];
        // Only keys with byte 4 0x02, byte 5 0x53 and byte 13 0x01 are walked as local sets with
        // 2-byte tags and lengths. Byte 14 picks the set kind.
        const bool localSet = key[4] == 0x02 && key[5] == 0x53 && key[13] == 0x01;
        const bool durations = localSet && (kind == 0x0f || (kind >= 0x10 && kind <= 0x17));
        for (uint64_t item = at + 16 + size; localSet && item + 4 <= at + 16 + size + length;) {
            const uint32_t tag = static_cast<uint32_t>(Be(header.data() + item, 2));
            const uint64_t itemLength = Be(header.data() + item + 2, 2);
            uint8_t* value = header.data() + item + 4;
            // Every patch overwrites a value at its own width, so no length changes and the header
            // can go back at the same size.
            if (durations && tag == 0x0202 && itemLength == 8)
                PutBe(value, frames, 8);
            else if (itemLength == 8 &&
                     ((kind == 0x2f && tag == 0x3b02) || ((kind == 0x36 || kind == 0x37) && tag == 0x4404)))
                std::memcpy(value, stamp, 8);
            else if (kind == 0x30 && tag == 0x3c06 && itemLength == 8)
                lastIdentificationDate = value;
            item += 4 + itemLength;
        }
        at += 16 + size + length;
    }
    if (lastIdentificationDate != nullptr)
        std::memcpy(lastIdentificationDate, stamp, 8);
}

// A pack copied from the header's, made into a closed partition without essence: kind, status,
// offsets and the index bytes after it (FooterPartition is set once the footer's offset is known).
void PatchPack(uint8_t* pack, uint64_t valueAt, uint8_t kind, uint8_t status, uint64_t self, uint64_t previous,
               uint64_t footer, uint64_t indexBytes)
{
    // valueAt is the header pack's key plus length field size. It holds for the copy too, since
    // the copy keeps the header pack's bytes.
    uint8_t* value = pack + valueAt;
    pack[13] = kind;
    pack[14] = status;
    PutBe(value + 8, self, 8);
    PutBe(value + 16, previous, 8);
    PutBe(value + 24, footer, 8);
    PutBe(value + 32, 0, 8); // HeaderByteCount
    PutBe(value + 40, indexBytes, 8);
    // IndexSID is set only when the partition carries index bytes.
    PutBe(value + 48, indexBytes != 0 ? kIndexSid : 0, 4);
    PutBe(value + 52, 0, 8); // BodyOffset
    PutBe(value + 60, 0, 4); // BodySID
}

// Writes the whole vector at position through the write callback. A short or failed write gives
// ARRIMXF_ERR_WRITE.
int WriteBytes(arrimxf_file_t* file, std::vector<uint8_t>& bytes, uint64_t position, const char* function)
{
    if (file->callbacks.write == nullptr) {
        arrimxf_log(0, "%s: no write callback set", function);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    arrimxf_media_buffer_t buffer{};
    buffer.host_address = bytes.data();
    buffer.address_valid = 1;
    buffer.size = bytes.size();
    const arrimxf_fileoffset_t at{static_cast<int64_t>(position), 0};
    const int64_t written = file->callbacks.write(&buffer, 0, &at, bytes.size(), file->callbacks.user_data);
    if (written != static_cast<int64_t>(bytes.size())) {
        arrimxf_log(0, "%s: write failed, %ld != %ld", "arrimxf_write_chunk", static_cast<long>(written),
                    static_cast<long>(bytes.size()));
        return ARRIMXF_ERR_WRITE;
    }
    return ARRIMXF_OK;
}

bool Recovered(arrimxf_file_t* file, const char* function)
{
    // A clip with its footer in the file is complete: a second footer would only contradict the
    // first. (A cut clip's header may name a footer that the cut removed.)
    const bool footerInFile = file->footer_offset != 0 && file->footer_offset < arrimxf::QueryFileSize(file);
    // The clip must be open for reading, need no further recovery, and have a known non-zero
    // duration.
    if (footerInFile || (file->state_flags & kArrimxfStateWriteFile) != 0 ||
        (file->state_flags & kArrimxfStateRecoveryNeeded) != 0 || file->reader.duration == 0 ||
        file->reader.duration == UINT64_MAX) {
        arrimxf_log(0, "%s: clip has not been recovered", function);
        return false;
    }
    return true;
}

int FinishRecovered(arrimxf_file_t* file, uint64_t* fileSize)
{
    static constexpr const char* kFunction = "arrimxf_recover_finalize_clip";
    const arrimxf_reader& reader = file->reader;
    const uint64_t frames = reader.duration;
    Survey survey;
    if (const int status = SurveyFile(file, frames, survey, kFunction); status != ARRIMXF_OK)
        return status;
    // A segment's EditUnitByteCount makes the index CBE. Otherwise HDE ARRIRAW, MPEG and ProRes
    // pictures, and clips without a constant package size, get a VBE index.
    const bool vbe =
        survey.editUnitByteCount == 0 &&
        (reader.picture_type == ARRIMXF_PICTURE_ARRIRAW_HDE || reader.picture_type == ARRIMXF_PICTURE_MPEG ||
         reader.picture_type == ARRIMXF_PICTURE_PRORES || reader.constant_package_size == 0);
    // Without a delta array in the file, one is built from the first kept package's items.
    std::vector<uint8_t> deltas = survey.deltaArray;
    uint8_t slices = survey.sliceCount;
    if (deltas.empty())
        DeltasFromPackage(file, survey, vbe, deltas, slices);
    // Partitions beyond the kept packages go; what follows is written from their end.
    const uint64_t keptEnd = survey.packages.back().end;
    // The header partition always stays. Any partition starting at or after the end of the last
    // kept package is dropped, and the new partitions take its place.
    while (survey.partitions.size() > 1 && survey.partitions.back().offset >= keptEnd)
        survey.partitions.pop_back();
    // Dynamic variant 3 writes status 1 into the header and body packs and 2 into the footer,
    // instead of 4 everywhere.
    const bool dv = reader.dynamic_variant == 3;

    // VBE: the frames no segment indexes get a body partition of their own with their index, as
    // the writer's finalisation gives them (readers look for a layout's last segment there). CBE:
    // the keptEnd holds the one segment. Then the keptEnd and the random index pack.
    const std::vector<uint8_t>& headerPack = survey.headerPack;
    // first counts the frames that the file's VBE segments already index. E.g. with 500 frames and
    // indexedEnd 300, a body partition indexes frames 300 to 499; with indexedEnd 500 or more, no
    // body partition is written.
    const uint64_t first = vbe ? std::min(frames, survey.indexedEnd) : 0;
    const bool indexPartition = vbe && first < frames;
    // The segment gets 512 bytes for its fixed items and slack, plus the delta array, plus 15
    // bytes per entry.
    const uint64_t segmentRoom = 512 + deltas.size() + (frames - first) * 15;
    // The buffer holds two pack copies, 4 KAGs for fills, the segment, 12 bytes per random index
    // pack entry and slack.
    std::vector<uint8_t> bytes(2 * headerPack.size() + 4ull * survey.kag + segmentRoom + 12 * survey.partitions.size() +
                               96);
    Window window(bytes.data(), bytes.size(), kFunction);
    const uint8_t status4 = dv ? 2 : 4;
    int status = ARRIMXF_OK;
    uint64_t previous = survey.partitions.back().offset;
    // Appends a copy of the header pack, optionally with a segment, and makes it a partition of
    // the given kind. Its file offset is keptEnd plus its place in the buffer, since the buffer is
    // written at keptEnd. It returns 0 after an error.
    auto partitionWithIndex = [&](uint8_t kind, bool withSegment) {
        const uint64_t at = window.used();
        status = status != ARRIMXF_OK ? status : window.bytes(headerPack.data(), headerPack.size(), __LINE__);
        status = status != ARRIMXF_OK ? status : window.fillTo(keptEnd, survey.kag, __LINE__);
        const uint64_t indexStart = window.used();
        if (status == ARRIMXF_OK && withSegment)
            status = WriteFooterSegment(file, window, survey, deltas, slices, first, frames, vbe);
        if (withSegment)
            status = status != ARRIMXF_OK ? status : window.fillTo(keptEnd, survey.kag, __LINE__);
        if (status != ARRIMXF_OK)
            return uint64_t{0};
        // IndexByteCount spans from after the pack's fill to the end of the segment's fill. The
        // first new pack points back to the last kept partition, and the footer to the index
        // partition when there is one.
        PatchPack(bytes.data() + at, survey.headerPackValueAt, kind, kind == 4 ? status4 : (dv ? 1 : 4), keptEnd + at,
                  previous, 0, window.used() - indexStart);
        previous = keptEnd + at;
        return keptEnd + at;
    };
    uint64_t indexOnly = 0;
    if (indexPartition)
        indexOnly = partitionWithIndex(3, true);
    // In VBE the footer carries no segment; in CBE it carries the single segment.
    const uint64_t footerPack = partitionWithIndex(4, !vbe);
    if (status != ARRIMXF_OK)
        return status;
    // Every pack names the keptEnd.
    for (uint64_t at : {indexOnly, footerPack}) {
        if (at != 0)
            PutBe(bytes.data() + (at - keptEnd) + survey.headerPackValueAt + 24, footerPack, 8);
    }
    // The index partition joins the random index pack with BodySID 0.
    if (indexOnly != 0)
        survey.partitions.push_back({indexOnly, 3, 0, 0, UINT64_MAX});
    // Random index pack: the header, the kept body partitions, the keptEnd.
    const uint64_t entries = survey.partitions.size() + 1;
    status = window.bytes(arrimxf_key_random_index_pack.ul, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(12 * entries + 4, 4, __LINE__);
    for (const FoundPartition& partition : survey.partitions) {
        status = status != ARRIMXF_OK ? status : window.be(partition.bodySid, 4, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(partition.offset, 8, __LINE__);
    }
    status = status != ARRIMXF_OK ? status : window.be(0, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(footerPack, 8, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(20 + 12 * entries + 4, 4, __LINE__);
    if (status != ARRIMXF_OK)
        return status;
    bytes.resize(window.used());
    // The exact final size: the sink trims what the cut left after the kept packages. Without a
    // size call-back such bytes would stay behind the random index pack and hide it.
    const uint64_t finalSize = keptEnd + bytes.size();
    if (file->callbacks.size == nullptr && arrimxf::QueryFileSize(file) > finalSize) {
        arrimxf_log(0, "%s: %lu bytes after the keptEnd need a size callback to be cut", kFunction,
                    static_cast<unsigned long>(file->file_size - finalSize));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (file->callbacks.size != nullptr &&
        file->callbacks.size(finalSize, file->callbacks.user_data) != static_cast<int64_t>(finalSize)) {
        arrimxf_log(0, "%s: keptEnd (%lu) does not fit in file", kFunction, static_cast<unsigned long>(bytes.size()));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // The tail is written first. The header is patched only once the tail is in place.
    if ((status = WriteBytes(file, bytes, keptEnd, kFunction)) != ARRIMXF_OK)
        return status;

    // The header partition, patched in place and written back at its own length.
    std::vector<uint8_t> header;
    // Exactly headerEnd bytes: the pack, its fill, the metadata and any index before the first
    // package or next partition.
    if (ReadAt(file, header, 0, survey.headerEnd) != static_cast<int64_t>(survey.headerEnd))
        return ARRIMXF_ERR_READ;
    uint8_t stamp[8];
    arrimxf_unixtime_to_timestamp(stamp, static_cast<int64_t>(std::time(nullptr)));
    PatchHeader(header, headerPack.size(), dv ? 1 : 4, footerPack, frames, stamp);
    if ((status = WriteBytes(file, header, 0, kFunction)) != ARRIMXF_OK)
        return status;
    // With footer_offset now inside the file, a later Recovered check refuses a second finish.
    file->footer_offset = footerPack;
    file->file_size = keptEnd + bytes.size();
    if (fileSize != nullptr)
        *fileSize = keptEnd + bytes.size();
    return ARRIMXF_OK;
}

} // namespace

} // namespace arrimxf::writer

extern "C" {

// Only lowers reader.duration; nothing is written here. arrimxf_recover_finalize_clip's survey
// then stops after frame_count packages and drops the rest.
int arrimxf_recovery_truncate_clip(arrimxf_file_t* file, uint64_t frame_count)
{
    static constexpr const char* kFunction = "arrimxf_recovery_truncate_clip";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::writer::Recovered(file, kFunction))
        return ARRIMXF_ERR_INVALID_DATA;
    arrimxf_reader& reader = file->reader;
    // frame_count must lie in 1..duration; equal to the duration keeps every frame.
    if (frame_count > reader.duration || frame_count == 0) {
        arrimxf_log(0, "%s: frame_count %llu > duration %llu", kFunction, static_cast<unsigned long long>(frame_count),
                    static_cast<unsigned long long>(reader.duration));
        return ARRIMXF_ERR_RANGE;
    }
    // The kept file holds exactly frame_count packages: the cut is at package frame_count (0-based).
    uint64_t offset = 0;
    if (frame_count < reader.duration)
        arrimxf_get_cp_offset(file, frame_count, &offset);
    reader.duration = frame_count;
    arrimxf_log(2, "%s: new count %llu offset %llu", kFunction, static_cast<unsigned long long>(frame_count),
                static_cast<unsigned long long>(offset));
    return ARRIMXF_OK;
}

int arrimxf_recover_finalize_clip(arrimxf_file_t* file, uint64_t* file_size)
{
    static constexpr const char* kFunction = "arrimxf_recover_finalize_clip";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::writer::Recovered(file, kFunction))
        return ARRIMXF_ERR_INVALID_DATA;
    // Allocation failures in the survey and buffers come back as ARRIMXF_ERR_ALLOCATION. Other
    // errors are logged with their code.
    try {
        const int status = arrimxf::writer::FinishRecovered(file, file_size);
        if (status != ARRIMXF_OK)
            arrimxf_log(0, "%s: error %ld happened", kFunction, static_cast<long>(status));
        return status;
    } catch (const std::bad_alloc&) {
        return ARRIMXF_ERR_ALLOCATION;
    }
}

} // extern "C"
