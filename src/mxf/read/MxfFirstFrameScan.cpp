// A clip without an index table: the first-frame scan that reads its partition pack and sets the
// reader up to walk its packages, and the index buffer that walk fills.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"
#include "mxf/read/MxfReader.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The length of an index entry until the walk sets its own.
constexpr uint32_t kWalkEntryLength = 11;
// The first guess of a clip's frame count from its size, before the walk finds its packages.
constexpr uint64_t kScanExtra = 83886080;
constexpr uint64_t kScanDivisor = 250000;

} // namespace

namespace arrimxf {

int FirstFrameScan(arrimxf_file* file)
{
    static constexpr const char* kFunction = "arrimxf_first_frame_scan";
    arrimxf_reader& reader = file->reader;
    file->state_flags |= kArrimxfStateRecoveryNeeded | kArrimxfStateFirstFrameScan | kArrimxfStateIndexEntries;
    reader.layout = 4;
    uint64_t relative = file->partition_count > 0 ? file->partition_offsets[0] : 0;
    uint64_t offset = 0;
    if (!FileOffsetOf(file, relative, offset))
        return ARRIMXF_ERR_INVALID_DATA;
    arrimxf_log(4, "%s: read %lu at %llu + %lu", kFunction, 512ul, static_cast<unsigned long long>(relative),
                static_cast<unsigned long>(file->run_in));
    ByteView view;
    int status = ReadScratch(file, offset, 512, view, kFunction);
    arrimxf_partition_values values{};
    if (status == ARRIMXF_OK)
        status = ParsePartitionPack(view, values, MinIo(file), kFunction);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no partition pack found (%ld/%s), can not continue", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    if (QueryFileSize(file) == 0) {
        arrimxf_log(0, "%s: file size not available (%ld/%s) but needed for VBR essence recovery", kFunction,
                    static_cast<long>(ARRIMXF_ERR_NOT_AVAILABLE), arrimxf_strerror(ARRIMXF_ERR_NOT_AVAILABLE));
        return ARRIMXF_ERR_PARAMETER;
    }
    uint64_t start = 0;
    if (!AddU64(offset, values.skip, start) || !AddU64(start, values.header_byte_count, start) ||
        !AddU64(start, values.index_byte_count, start))
        return ARRIMXF_ERR_INVALID_DATA;
    reader.essence_start = start;
    reader.partition_overhead = 0;
    reader.segment_duration = UINT64_MAX;
    reader.index_entry_length = kWalkEntryLength;
    reader.constant_package_size = 0;
    // A first guess: recovery grows the index as it finds packages.
    const uint64_t frames = (file->file_size + kScanExtra) / kScanDivisor;
    status = arrimxf_index_buffer_init(file, frames);
    if (status != ARRIMXF_OK)
        return status;
    reader.index_initialized = true;
    arrimxf_log(2, "%s: done, %u/%u/%u/%u", kFunction, static_cast<unsigned>(frames), reader.layout, 0u, 0u);
    return ARRIMXF_OK;
}

} // namespace arrimxf

int arrimxf_index_buffer_init(arrimxf_file_t* file, uint64_t expected_frames)
{
    static constexpr const char* kFunction = "arrimxf_index_buffer_init";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    const uint32_t length = reader.index_entry_length != 0 ? reader.index_entry_length : kWalkEntryLength;
    uint64_t frames = expected_frames;
    if (file->static_slot >= 0) {
        frames = std::min<uint64_t>(frames, file->index_buffer_size / length);
    } else {
        // Bounded by the partition limit's worth of index bytes.
        frames = std::min<uint64_t>(frames, uint64_t{file->partition_limit} * 1976 / length);
        std::free(file->index_buffer);
        file->index_buffer_size = 0;
        file->index_buffer = static_cast<uint8_t*>(std::calloc(frames == 0 ? 1 : frames, length));
        if (file->index_buffer == nullptr) {
            arrimxf_log(0, "%s: allocation of index buffer failed", kFunction);
            return ARRIMXF_ERR_ALLOCATION;
        }
        file->index_buffer_size = frames * length;
    }
    reader.index_entry_capacity = frames;
    return ARRIMXF_OK;
}
