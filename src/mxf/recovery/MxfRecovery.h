#pragma once
// Pieces that recovering a clip shares between its files: a window of file bytes that reads only
// when asked for bytes it does not hold, the scan of one content package, the table of recovered
// frames, and the searches over a cut file.

#include "mxf/ArriMxfRecords.h"
#include "mxf/read/MxfReader.h"

#include <cstdint>
#include <vector>

namespace arrimxf {

// File bytes seen through one buffer: a view outside the bytes held reads again at that offset,
// at least `readSize` bytes (as the caller's min_io aligns them). A view stays valid until the
// next call of `view`.
class FileWindow
{
public:
    FileWindow(arrimxf_file* file, arrimxf_media_buffer_t& buffer, uint64_t capacity, const char* function);

    void setReadSize(uint64_t size) { fReadSize = size; }
    // Bytes already held by the caller at `offset` (a view of them until the next read).
    void seed(uint64_t offset, ByteView bytes);
    // The bytes at [offset, offset + size) that the file holds, shorter at its end: 0, -4 on a read
    // error, -15 when the window cannot hold them.
    int view(uint64_t offset, uint64_t size, ByteView& out);

private:
    arrimxf_file* fFile;
    arrimxf_media_buffer_t& fBuffer;
    uint64_t fCapacity;
    const char* fFunction;
    uint64_t fReadSize = 0;
    uint64_t fStart = 0;
    ByteView fBytes;
};

// The key and length of the KLV item at a file offset.
struct ItemHead
{
    uint8_t key[kKeySize] = {};
    uint64_t available = 0; // key bytes the file holds (all 16 once the length parsed)
    uint64_t valueAt = 0;
    uint64_t length = 0;
    uint64_t end = 0; // file offset after the value (UINT64_MAX when it overflows)
};
// 0; -20 when the end of the file cuts the key or the length field; -7 for bytes that are no SMPTE
// key; -8 for a bad length field; -4 on a read error.
int ReadItemHead(FileWindow& window, uint64_t at, ItemHead& head);

// What the scan of one content package found; offsets inside the package count from its start.
struct PackageScan
{
    uint64_t size = 0; // up to the next package, partition, random index pack or the end of the file
    uint16_t continuity = 0;
    uint64_t pictureValue = 0; // file offset
    uint64_t pictureLength = 0;
    uint64_t sliceStart = 0; // first item after the picture that is no fill (0: none)
    uint32_t sounds = 0;
    uint64_t soundKeys[ARRIMXF_MAX_SOUND_STREAMS] = {};
    uint64_t soundLength = 0; // value bytes of the first sound element
    uint64_t dataKey = 0;     // 0: none
};

// Scans the package that begins at `offset`: its continuity count against `expected` (when not
// negative), its UMID (open mode bit 2), its picture, every sound element and (dynamic variant
// 3) the data element. 0 for a whole package; -20 when the end of the file cuts it; -6 for a
// wrong count, UMID or missing element; -7, -8, -9 for damaged items; -4 on a read error.
int ScanPackage(arrimxf_file* file, FileWindow& window, uint64_t offset, int64_t expected, PackageScan& scan,
                const char* function);

// Whether the key of a KLV item begins a content package.
bool StartsPackage(const uint8_t* key, const arrimxf_reader& reader);

// A partition pack found in the file (file offset) with its values.
struct FoundPartition
{
    uint64_t offset;
    arrimxf_partition_values values;
    uint64_t essenceStart; // file offset after its pack, fill, header metadata and index
};

// Recovered frames are kept as index entries: a stream offset and the offset of the package's
// first slice (the first item after the picture). An entry past the index buffer grows it (-12
// when it cannot).
constexpr uint32_t kRecoveredEntryLength = 15;
int PutEntry(arrimxf_file* file, uint64_t frame, uint64_t streamOffset, uint64_t sliceOffset);

// The last valid package before the end of the file, by the bitwise search over the essence
// range [start, file size); `packageSize` moves probes onto package boundaries when not 0.
// `last` stays `start` when no probe finds one.
int ProbeLastPackage(arrimxf_file* file, FileWindow& window, uint64_t start, uint64_t packageSize,
                     uint64_t estimatedSize, uint64_t& last, const char* function);

// The last partition pack that begins before `from` and at or after `floor`, searched backwards
// in windows that grow up to `windowSize`; `found` false when there is none.
int FindLastPartition(arrimxf_file* file, FileWindow& window, uint64_t from, uint64_t floor, uint64_t windowSize,
                      FoundPartition& last, bool& found, const char* function);

// The partitions from the header to `last`, following each pack's previous-partition offset (an
// empty list when the chain does not reach the header partition), and their index table
// segments: entries of VBE segments go to the frame table with the stream offsets still in them,
// `indexed` gets the frames covered from frame 0 on, `editUnitByteCount` the package size a CBE
// segment gives.
int CollectPartitions(arrimxf_file* file, FileWindow& window, const FoundPartition& last,
                      std::vector<FoundPartition>& partitions, uint64_t& indexed, uint64_t& editUnitByteCount,
                      const char* function);

// Reads the partition pack at a file offset, with its fill: 0, -20 when the file cuts it, -6/-7
// when none begins there.
int ReadPartitionAt(arrimxf_file* file, FileWindow& window, uint64_t offset, FoundPartition& found);

} // namespace arrimxf
