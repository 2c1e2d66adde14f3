#pragma once
// Shared pieces of the reading half: file offsets from partition offsets, reads into the scratch
// buffer, checked arithmetic, metadata buffer reservations and small local-set readers.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/common/MxfByteView.h"
#include "mxf/common/MxfInternal.h"

#include <algorithm>
#include <cstdint>

namespace arrimxf {

// The largest header byte count trusted while the size of the file (or of the streamed buffer) is not
// known: the count sizes an allocation.
constexpr uint64_t kUnsizedHeaderLimit = 1ull << 30;

// Checked 64-bit arithmetic: false when the result does not fit.
inline bool AddU64(uint64_t a, uint64_t b, uint64_t& out)
{
    return !__builtin_add_overflow(a, b, &out);
}
inline bool MulU64(uint64_t a, uint64_t b, uint64_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

// Offsets in partition packs, the random index pack and index tables count from the header
// partition pack; every read adds the run-in through this one function.
bool FileOffsetOf(const arrimxf_file* file, uint64_t partitionOffset, uint64_t& fileOffset);

// min_io of the file (at least 1).
uint64_t MinIo(const arrimxf_file* file);

// Reads `size` bytes at `fileOffset` into the scratch buffer, aligned to min_io; `view` covers the
// bytes asked for that the file holds (shorter at the end of the file). -15 when the aligned read
// exceeds the scratch buffer, -4 on a read error, -10 without a scratch buffer.
int ReadScratch(arrimxf_file* file, uint64_t fileOffset, uint64_t size, ByteView& view, const char* function);

// The file size from the attribute call-back (0 when it is missing or fails); kept in the file.
uint64_t QueryFileSize(arrimxf_file* file);

// Whether [offset, offset + size) lies inside the file (always, while its size is unknown).
bool InsideFile(const arrimxf_file* file, uint64_t offset, uint64_t size);
// Whether [offset, offset + size) lies inside [start, start + length).
inline bool InsideSpan(uint64_t offset, uint64_t size, uint64_t start, uint64_t length)
{
    return offset >= start && offset - start <= length && size <= length - (offset - start);
}

bool IsReadFile(const arrimxf_file* file, const char* function);

// Reads a local-set item of fixed width as a big-endian number: 0, -6 absent, -9 wrong length.
int ReadUintItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize,
                 uint32_t width, uint64_t& value);
// The item's value (any length): 0 or -6/-9.
int FindItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize, ByteView& value);
// A fixed-size item copied out: 0, -6 absent, -9 wrong length.
int CopyItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize, void* out,
             uint32_t size);
// The set of any key (placeholder sets included) whose Instance UID is `uid`: 0 or -6.
int FindSetByInstanceUid(arrimxf_file* file, const uint8_t* uid, const uint8_t*& key, ByteView& value);
// A strong reference item resolved to its set (any set when `setKey` is null): 0 or the lookup's status.
int ResolveReference(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& reference, uint32_t lengthSize,
                     const arrimxf_match_key_t* setKey, ByteView& target, const uint8_t** targetKey);

// Partition pack values from the bytes at the start of `pack`: 0, -6/-7 no partition pack,
// -9 a value too short for its fields.
int ParsePartitionPack(ByteView pack, arrimxf_partition_values& values, uint64_t minIo, const char* function);

// The reader's index entry of a frame in the index buffer, or null.
const uint8_t* IndexEntry(const arrimxf_file* file, uint64_t frame);

// Finds the first KLV item matching `record` in `range` from its start: offset of its key.
int FindItemOffset(ByteView range, const arrimxf_match_key_t& record, KlvItem& found);
inline int FindItemOffset(ByteView range, const arrimxf_match_key_t* record, KlvItem& found)
{
    return record == nullptr ? ARRIMXF_ERR_NO_MATCH : FindItemOffset(range, *record, found);
}

// Reads frames 0..4 of a clip without index (first-frame scan) and the package layout.
int FirstFrameScan(arrimxf_file* file);

// The RDD 55 data element in the bytes after a package's picture, and the fill item that must
// follow it: 0, -6 no data element (not logged), -7 no fill item after it, or the fill's BER status.
int FindDataElementAndFill(ByteView afterPicture, const arrimxf_match_key_t* key, KlvItem& data, const char* function);

} // namespace arrimxf

namespace arrimxf {
// The audio sample sequence from the sound elements of the first five frames (once).
int LearnAudioSequence(arrimxf_file* file);
} // namespace arrimxf
