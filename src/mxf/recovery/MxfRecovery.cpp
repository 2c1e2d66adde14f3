// Clips without a usable index: the first-frame scan at open, frame counting, and recovery of
// every whole package of a cut clip. Recovery follows the clip's own structure where it can (a
// probe for the last package, the closed form of constant-size packages, the partitions and
// their index table segments) and walks the packages only where no index describes them; every
// count it reports was checked against the packages in the file.

#include "mxf/recovery/MxfRecovery.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::FileWindow;
using arrimxf::FoundPartition;
using arrimxf::ItemHead;
using arrimxf::MulU64;
using arrimxf::PackageScan;

constexpr uint64_t kSearchBufferSize = 2097152;
constexpr uint32_t kLearnFrames = 5;
constexpr uint32_t kPartitionSeconds = 10;
// A window of this size or 32 packages, whichever is larger, serves the walk over small packages.
constexpr uint64_t kHeadWindow = 65536;
constexpr uint64_t kPackagesPerWindow = 32;

// The search buffer, held while one recovery runs and given back when it ends.
class SearchBuffer
{
public:
    explicit SearchBuffer(arrimxf_file* file) : fFile(file) {}
    ~SearchBuffer()
    {
        if (fFile->recovery_held)
            arrimxf_media_release(fFile, &fFile->recovery_buffer);
        fFile->recovery_held = false;
    }
    SearchBuffer(const SearchBuffer&) = delete;
    SearchBuffer& operator=(const SearchBuffer&) = delete;

    int acquire(const char* function)
    {
        fFile->recovery_buffer = arrimxf_media_buffer_t{};
        const int64_t provided = arrimxf_media_alloc(fFile, &fFile->recovery_buffer, kSearchBufferSize);
        if (provided < 0) {
            arrimxf_log(0, "%s: could not allocate search buffer", function);
            return ARRIMXF_ERR_ALLOCATION;
        }
        fFile->recovery_held = true;
        fFile->recovery_from_callback = fFile->callbacks.alloc != nullptr;
        if (static_cast<uint64_t>(provided) < kSearchBufferSize) {
            arrimxf_log(0, "%s: can not handle partial allocation", function);
            return ARRIMXF_ERR_ALLOCATION;
        }
        return ARRIMXF_OK;
    }

private:
    arrimxf_file* fFile;
};

uint64_t WalkReadSize(uint64_t packageSize)
{
    uint64_t size = kHeadWindow;
    if (packageSize < kHeadWindow && MulU64(packageSize, kPackagesPerWindow, size))
        size = std::max(size, kHeadWindow);
    return std::min(size, kSearchBufferSize);
}

// Where a walk over the packages is, and what it found.
struct Walk
{
    uint64_t at = 0;    // file offset of the next item
    uint64_t frame = 0; // number of the next package
    uint64_t end = 0;   // file offset after the last whole package
    std::vector<FoundPartition>* partitions = nullptr;
};

// Walks the packages from `walk.at` to the end of the file (or `limit` packages), putting every
// whole one in the frame table; partition packs on the way are stepped over and kept. 0 when the
// file, its footer or a cut package ends the walk; a package that fails with bytes after it fails
// the walk with its status.
int WalkPackages(arrimxf_file* file, FileWindow& window, Walk& walk, uint64_t limit, PackageScan* scans,
                 const char* function)
{
    const arrimxf_reader& reader = file->reader;
    for (uint64_t found = 0; found < limit && walk.at < file->file_size;) {
        ItemHead head;
        int status = arrimxf::ReadItemHead(window, walk.at, head);
        if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE)
            break;
        if (status != ARRIMXF_OK)
            return status;
        if (arrimxf::KeyMatch(head.key, arrimxf_key_generic_partition_pack) == ARRIMXF_OK) {
            FoundPartition partition;
            status = arrimxf::ReadPartitionAt(file, window, walk.at, partition);
            if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE)
                break;
            if (status != ARRIMXF_OK)
                return status;
            if (partition.values.kind == 4)
                break;
            if (walk.partitions != nullptr)
                walk.partitions->push_back(partition);
            walk.at = partition.essenceStart;
            continue;
        }
        if (arrimxf::KeyMatch(head.key, arrimxf_key_random_index_pack) == ARRIMXF_OK)
            break;
        if (!arrimxf::StartsPackage(head.key, reader)) {
            if (head.end > file->file_size)
                break;
            walk.at = head.end;
            continue;
        }
        PackageScan scan;
        status = arrimxf::ScanPackage(file, window, walk.at, static_cast<int64_t>(walk.frame), scan, function);
        if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE)
            break;
        if (status != ARRIMXF_OK)
            return status;
        if ((status = arrimxf::PutEntry(file, walk.frame, walk.at - reader.essence_start, scan.sliceStart)) !=
            ARRIMXF_OK)
            return status;
        if (scans != nullptr)
            scans[found] = scan;
        ++found;
        ++walk.frame;
        walk.at += scan.size;
        walk.end = walk.at;
    }
    return ARRIMXF_OK;
}

// The first package after the header partition, and the partition it lies in.
int FirstPackage(arrimxf_file* file, FileWindow& window, uint64_t& start, uint64_t& partition)
{
    const arrimxf_partition_values& header = file->reader.header_partition;
    uint64_t at = 0;
    if (!AddU64(header.skip, header.header_byte_count, at) || !AddU64(at, header.index_byte_count, at) ||
        !arrimxf::FileOffsetOf(file, at, at))
        return ARRIMXF_ERR_INVALID_DATA;
    partition = 0;
    window.setReadSize(kHeadWindow);
    while (at < file->file_size) {
        ItemHead head;
        int status = arrimxf::ReadItemHead(window, at, head);
        if (status != ARRIMXF_OK)
            return status;
        if (arrimxf::KeyMatch(head.key, arrimxf_key_system_metadata_pack) == ARRIMXF_OK ||
            arrimxf::KeyMatch(head.key, file->reader.picture_element_key) == ARRIMXF_OK) {
            start = at;
            return ARRIMXF_OK;
        }
        if (arrimxf::KeyMatch(head.key, arrimxf_key_generic_partition_pack) == ARRIMXF_OK) {
            FoundPartition found;
            if ((status = arrimxf::ReadPartitionAt(file, window, at, found)) != ARRIMXF_OK)
                return status;
            partition = found.values.this_partition;
            at = found.essenceStart;
            continue;
        }
        at = head.end;
    }
    return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
}

// Locates frames through index entries counted from the first package, as the first-frame scan
// does, and learns the package layout from that package.
int SetUpScan(arrimxf_file* file, uint64_t start)
{
    arrimxf_reader& reader = file->reader;
    file->state_flags |= kArrimxfStateFirstFrameScan | kArrimxfStateIndexEntries;
    reader.essence_start = start;
    reader.partition_overhead = 0;
    reader.segment_duration = UINT64_MAX;
    reader.constant_package_size = 0;
    reader.delta_count = 0;
    reader.slice_count = 0;
    reader.entries_known = 0;
    reader.recovered_end = 0;
    reader.index_entry_length = arrimxf::kRecoveredEntryLength;
    reader.index_entry_capacity =
        file->index_buffer != nullptr ? file->index_buffer_size / reader.index_entry_length : 0;
    reader.index_initialized = true;
    reader.cp_known = false;
    reader.audio_sequence_known = false;
    return arrimxf_init_cp_internals(file);
}

// The package at `last` in a run of constant-size packages from `runStart` (frame `firstFrame`):
// `frames` is the count up to it when that package is whole with its frame's continuity count
// and no whole package or body partition follows it.
int ClosedForm(arrimxf_file* file, FileWindow& window, uint64_t runStart, uint64_t firstFrame, uint64_t packageSize,
               uint64_t last, uint64_t& frames, bool& verified, const char* function)
{
    verified = false;
    if (last < runStart || (last - runStart) % packageSize != 0)
        return ARRIMXF_OK;
    const uint64_t frame = firstFrame + (last - runStart) / packageSize;
    arrimxf_log(3, "%s: last frame %llu at offset 0x%016llx", function, static_cast<unsigned long long>(frame),
                static_cast<unsigned long long>(last));
    PackageScan scan;
    int status = arrimxf::ScanPackage(file, window, last, static_cast<int64_t>(frame), scan, function);
    if (status == ARRIMXF_ERR_READ)
        return status;
    if (status != ARRIMXF_OK || scan.size != packageSize)
        return ARRIMXF_OK;
    const uint64_t next = last + packageSize;
    if (next < file->file_size) {
        ItemHead head;
        status = arrimxf::ReadItemHead(window, next, head);
        if (status == ARRIMXF_ERR_READ)
            return status;
        if (status == ARRIMXF_OK) {
            FoundPartition partition;
            const bool footer =
                arrimxf::ReadPartitionAt(file, window, next, partition) == ARRIMXF_OK && partition.values.kind == 4;
            if (arrimxf::StartsPackage(head.key, file->reader)) {
                status = arrimxf::ScanPackage(file, window, next, static_cast<int64_t>(frame + 1), scan, function);
                if (status == ARRIMXF_ERR_READ)
                    return status;
                if (status != ARRIMXF_ERR_INCOMPLETE_PACKAGE)
                    return ARRIMXF_OK;
            } else if (!footer && arrimxf::KeyMatch(head.key, arrimxf_key_random_index_pack) != ARRIMXF_OK) {
                return ARRIMXF_OK;
            }
        } else if (status != ARRIMXF_ERR_INCOMPLETE_PACKAGE) {
            return ARRIMXF_OK;
        }
    }
    frames = frame + 1;
    verified = true;
    return ARRIMXF_OK;
}

// What recovery found.
struct Recovered
{
    uint64_t frames = 0;
    uint64_t end = 0;           // file offset after the last whole package
    uint64_t lastPartition = 0; // partition-relative offset of the partition the last package lies in
    uint64_t packageSize = 0;   // constant package size (0: packages vary)
    bool inTable = false;       // frames located through the frame table
    PackageScan first;          // frame 0
    std::vector<FoundPartition> partitions;
};

// Essence partitions of the chain with their stream offsets: the table's stream offsets of frames
// [0, indexed) become offsets from the first package, up to the first that lies in no essence
// partition of the file; the frames mapped.
uint64_t MapStreamOffsets(arrimxf_file* file, const std::vector<FoundPartition>& partitions, uint64_t indexed)
{
    const arrimxf_reader& reader = file->reader;
    std::vector<const FoundPartition*> essence;
    for (const FoundPartition& partition : partitions) {
        if (partition.values.body_sid != 0 && (reader.body_sid == 0 || partition.values.body_sid == reader.body_sid))
            essence.push_back(&partition);
    }
    for (uint64_t frame = 0; frame < indexed; ++frame) {
        uint8_t* entry = file->index_buffer + frame * reader.index_entry_length;
        uint64_t stream = 0;
        ByteView(entry, reader.index_entry_length).be64(3, stream);
        const auto after =
            std::upper_bound(essence.begin(), essence.end(), stream,
                             [](uint64_t s, const FoundPartition* p) { return s < p->values.body_offset; });
        if (after == essence.begin())
            return frame;
        // A package ends before the next partition, whatever that partition holds.
        const FoundPartition* owner = *(after - 1);
        const uint64_t limit = owner + 1 < partitions.data() + partitions.size() ? owner[1].offset : file->file_size;
        uint64_t offset = 0;
        if (!AddU64(owner->essenceStart, stream - owner->values.body_offset, offset) || offset >= limit ||
            offset < reader.essence_start)
            return frame;
        arrimxf::MutableByteView(entry, reader.index_entry_length).putBe(3, 8, offset - reader.essence_start);
    }
    return indexed;
}

// The frames of whole essence partitions of constant-size packages, up to the last partition in
// the chain or the first one whose bytes are no whole number of packages; `walk` then begins there.
int ConstantSizePartitions(arrimxf_file* file, const std::vector<FoundPartition>& partitions, uint64_t packageSize,
                           Walk& walk)
{
    const arrimxf_reader& reader = file->reader;
    for (size_t i = 0; i + 1 < partitions.size(); ++i) {
        const FoundPartition& partition = partitions[i];
        if (partition.values.body_sid == 0 || partition.essenceStart != walk.at)
            continue;
        const uint64_t bytes = partitions[i + 1].offset - partition.essenceStart;
        if (partitions[i + 1].offset < partition.essenceStart || bytes % packageSize != 0)
            break;
        for (uint64_t k = 0; k < bytes / packageSize; ++k) {
            const int status =
                arrimxf::PutEntry(file, walk.frame++, walk.at + k * packageSize - reader.essence_start, 0);
            if (status != ARRIMXF_OK)
                return status;
        }
        walk.end = partitions[i + 1].offset;
        // The next essence partition's packages follow its pack, fill, header metadata and index.
        walk.at = partitions[i + 1].offset;
        for (size_t j = i + 1; j < partitions.size(); ++j) {
            if (partitions[j].values.body_sid != 0) {
                walk.at = partitions[j].essenceStart;
                break;
            }
        }
    }
    return ARRIMXF_OK;
}

// The partitions, found backwards from the end of the file, their index table segments, and a
// walk over the packages behind the last indexed one. `last` is the last valid package the probe
// found (for constant-size packages), or `start`.
int RecoverByPartitions(arrimxf_file* file, FileWindow& window, uint64_t start, uint64_t last, uint64_t estimated,
                        uint64_t packageSize, Recovered& found, const char* function)
{
    arrimxf_reader& reader = file->reader;
    if (estimated == 0) {
        arrimxf_log(0, "%s: estimated_frame_size needs to be set!", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The last partition lies within one partition's worth of packages (ten seconds) of the end;
    // twice that is searched before the packages are walked from the first one instead.
    uint64_t reach = 0;
    const uint64_t frames = arrimxf_calc_segment_duration(&reader.timecode.edit_rate, kPartitionSeconds);
    if (!MulU64(std::max<uint64_t>(frames, 1), 2 * estimated, reach))
        reach = UINT64_MAX;
    const uint64_t floor = file->file_size - start > reach ? file->file_size - reach : start;
    FoundPartition partition;
    bool any = false;
    int status = arrimxf::FindLastPartition(file, window, file->file_size, floor, kSearchBufferSize / 2, partition, any,
                                            function);
    if (status != ARRIMXF_OK)
        return status;
    // Without a partition behind the first package, the one the first package lies in is the last.
    uint64_t firstPartition = 0;
    if (!any && arrimxf::FileOffsetOf(file, found.lastPartition, firstPartition)) {
        status = arrimxf::ReadPartitionAt(file, window, firstPartition, partition);
        if (status == ARRIMXF_ERR_READ)
            return status;
        any = status == ARRIMXF_OK && partition.values.this_partition == found.lastPartition;
    }
    uint64_t indexed = 0;
    uint64_t editUnitByteCount = 0;
    if (any) {
        if ((status = arrimxf::CollectPartitions(file, window, partition, found.partitions, indexed, editUnitByteCount,
                                                 function)) != ARRIMXF_OK)
            return status;
    }
    // The file's own index says whether the packages vary.
    if (editUnitByteCount != 0 && editUnitByteCount == found.first.size)
        packageSize = editUnitByteCount;
    else if (indexed != 0)
        packageSize = 0;

    Walk walk;
    walk.at = start;
    walk.partitions = &found.partitions;
    window.setReadSize(WalkReadSize(estimated));
    if (packageSize != 0) {
        if ((status = ConstantSizePartitions(file, found.partitions, packageSize, walk)) != ARRIMXF_OK)
            return status;
        // The last run is probed again on its own when the probes over the whole file lost their
        // way in the header metadata between the runs.
        if ((last < walk.at || (last - walk.at) % packageSize != 0) &&
            (status = arrimxf::ProbeLastPackage(file, window, walk.at, packageSize, estimated, last, function)) !=
                ARRIMXF_OK)
            return status;
        uint64_t counted = 0;
        bool verified = false;
        if ((status = ClosedForm(file, window, walk.at, walk.frame, packageSize, last, counted, verified, function)) !=
            ARRIMXF_OK)
            return status;
        if (verified) {
            for (uint64_t frame = walk.frame; frame < counted; ++frame) {
                const uint64_t offset = walk.at + (frame - walk.frame) * packageSize;
                if ((status = arrimxf::PutEntry(file, frame, offset - reader.essence_start, 0)) != ARRIMXF_OK)
                    return status;
            }
            found.frames = counted;
            found.end = last + packageSize;
            found.packageSize = packageSize;
            return ARRIMXF_OK;
        }
    } else if (indexed != 0 && (indexed = MapStreamOffsets(file, found.partitions, indexed)) != 0) {
        // The walk goes on from the last indexed package that is whole with its frame's count; an
        // index written ahead of its essence may name packages the cut took away, found here by
        // halving (the packages before the cut are whole, those behind it are not).
        reader.entries_known = indexed;
        uint64_t whole = 0; // frames up to the last whole one
        uint64_t resume = 0;
        auto wholeAt = [&](uint64_t frame) {
            uint64_t offset = 0;
            PackageScan scan;
            int result = arrimxf_get_cp_offset_nocheck(file, frame, &offset);
            if (result == ARRIMXF_OK)
                result = arrimxf::ScanPackage(file, window, offset, static_cast<int64_t>(frame), scan, function);
            if (result == ARRIMXF_OK) {
                whole = frame + 1;
                resume = offset + scan.size;
            }
            return result;
        };
        status = wholeAt(indexed - 1);
        if (status == ARRIMXF_ERR_READ)
            return status;
        for (uint64_t low = 0, high = indexed - 1; status != ARRIMXF_OK && low < high;) {
            const uint64_t frame = low + (high - low) / 2;
            const int result = wholeAt(frame);
            if (result == ARRIMXF_ERR_READ)
                return result;
            if (result == ARRIMXF_OK)
                low = frame + 1;
            else
                high = frame;
        }
        if (whole != 0) {
            walk.at = resume;
            walk.frame = whole;
            walk.end = resume;
        }
        indexed = whole;
    }
    arrimxf_log(3, "%s: %llu frames indexed in %zu partitions, packages walked from frame %llu at 0x%llx", function,
                static_cast<unsigned long long>(indexed), found.partitions.size(),
                static_cast<unsigned long long>(walk.frame), static_cast<unsigned long long>(walk.at));
    status = WalkPackages(file, window, walk, UINT64_MAX, nullptr, function);
    found.frames = walk.frame;
    found.end = walk.end;
    found.packageSize = packageSize;
    return status;
}

// Finds every whole package of a clip flagged for recovery; nothing in the clip changes.
int FindWholePackages(arrimxf_file* file, Recovered& found, const char* function)
{
    arrimxf_reader& reader = file->reader;
    if (arrimxf::QueryFileSize(file) == 0) {
        arrimxf_log(0, "%s: file size not available (%ld/%s) but needed for recovery", function,
                    static_cast<long>(ARRIMXF_ERR_NOT_AVAILABLE), arrimxf_strerror(ARRIMXF_ERR_NOT_AVAILABLE));
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    // A constant package size from an index table segment read at open.
    const uint64_t indexedSize = (file->state_flags & kArrimxfStateIndexEntries) == 0 && reader.index_initialized
                                     ? reader.constant_package_size
                                     : 0;
    SearchBuffer buffer(file);
    int status = buffer.acquire(function);
    if (status != ARRIMXF_OK)
        return status;
    FileWindow window(file, file->recovery_buffer, kSearchBufferSize, function);
    uint64_t start = 0;
    status = FirstPackage(file, window, start, found.lastPartition);
    // A clip whose first package is cut has no frame (the package layout is learned from it).
    PackageScan first;
    if (status == ARRIMXF_OK)
        status = arrimxf::ScanPackage(file, window, start, 0, first, function);
    if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE)
        return ARRIMXF_OK;
    if (status == ARRIMXF_OK)
        status = SetUpScan(file, start);
    if (status != ARRIMXF_OK)
        return status;

    // The first packages: their sizes give the estimate and tell constant-size packages.
    PackageScan scans[kLearnFrames];
    Walk walk;
    walk.at = start;
    if ((status = WalkPackages(file, window, walk, kLearnFrames, scans, function)) != ARRIMXF_OK)
        return status;
    const uint64_t learned = walk.frame;
    if (learned == 0)
        return ARRIMXF_OK;
    found.first = scans[0];
    uint64_t total = 0;
    bool equal = learned > 1;
    for (uint64_t n = 0; n < learned; ++n) {
        total += scans[n].size;
        equal = equal && scans[n].size == scans[0].size && scans[n].pictureLength == scans[0].pictureLength;
    }
    const uint64_t minIo = arrimxf::MinIo(file);
    uint64_t estimated = (total + learned - 1) / learned;
    estimated += (minIo - estimated % minIo) % minIo;
    // Packages of constant size: as an index table segment read at open says, or for uncompressed
    // pictures whose first packages and pictures are equal. Compressed pictures vary even where the
    // KAG makes some packages equal.
    uint64_t packageSize = 0;
    if (indexedSize != 0)
        packageSize = equal && indexedSize == scans[0].size ? indexedSize : 0;
    else if (equal && reader.picture_type == ARRIMXF_PICTURE_ARRIRAW)
        packageSize = scans[0].size;

    // Constant-size packages: the last valid package, and from it the count of one run.
    uint64_t last = start;
    if (packageSize != 0 &&
        (status = arrimxf::ProbeLastPackage(file, window, start, packageSize, estimated, last, function)) != ARRIMXF_OK)
        return status;
    if (packageSize != 0 && reader.layout != 5) {
        bool verified = false;
        if ((status = ClosedForm(file, window, start, 0, packageSize, last, found.frames, verified, function)) !=
            ARRIMXF_OK)
            return status;
        if (verified) {
            found.end = last + packageSize;
            found.packageSize = packageSize;
            return ARRIMXF_OK;
        }
        found.frames = 0;
        arrimxf_log(3, "%s: last frame found at offset 0x%016llx", function, static_cast<unsigned long long>(last));
    }
    found.inTable = true;
    status = RecoverByPartitions(file, window, start, last, estimated, packageSize, found, function);
    // The partition the last whole package lies in.
    for (const FoundPartition& partition : found.partitions) {
        if (partition.offset < found.end)
            found.lastPartition = std::max(found.lastPartition, partition.values.this_partition);
    }
    return status;
}

// Delta entries of the clip's elements from frame 0: offsets from the first slice when packages
// vary, from the package start when they do not.
void DeltasFromFirstPackage(arrimxf_reader& reader, const PackageScan& first, bool fromSlice)
{
    const uint64_t base = fromSlice ? first.sliceStart : 0;
    const uint8_t slice = fromSlice ? 1 : 0;
    uint32_t count = 0;
    auto add = [&](uint8_t entrySlice, uint64_t delta) {
        if (count < ARRIMXF_MAX_DELTA_ENTRIES)
            reader.deltas[count++] = {0, entrySlice, static_cast<uint32_t>(delta)};
    };
    if (reader.has_system_item)
        add(0, 0);
    add(0, reader.system_item_length);
    for (uint32_t k = 0; k < std::min(first.sounds, reader.sound_count); ++k)
        add(slice, first.soundKeys[k] - base);
    if (first.dataKey != 0)
        add(slice, first.dataKey - base);
    reader.delta_count = count;
    reader.slice_count = slice;
}

// Makes what recovery found the clip's frames.
void Accept(arrimxf_file* file, const Recovered& found)
{
    arrimxf_reader& reader = file->reader;
    reader.constant_package_size = found.packageSize;
    if (found.inTable) {
        reader.entries_known = found.frames;
        // The partitions the packages lie between, so that no package runs into the next one.
        uint32_t count = 0;
        for (const FoundPartition& partition : found.partitions) {
            if (partition.values.kind != 3 || count >= file->partition_limit)
                continue;
            if (count > 0 && file->partition_offsets[count - 1] >= partition.values.this_partition)
                continue;
            file->partition_offsets[count] = partition.values.this_partition;
            uint32_t flags = ARRIMXF_PARTITION_PARSED;
            flags |= partition.values.header_byte_count != 0 ? ARRIMXF_PARTITION_HAS_METADATA : 0;
            flags |= partition.values.index_byte_count != 0 ? ARRIMXF_PARTITION_HAS_INDEX : 0;
            flags |= partition.values.body_sid != 0 ? ARRIMXF_PARTITION_HAS_ESSENCE : 0;
            file->partition_flags[count++] = flags;
        }
        if (count > 0)
            file->partition_count = count;
    } else {
        file->state_flags &= ~(kArrimxfStateIndexEntries | kArrimxfStateFirstFrameScan);
    }
    DeltasFromFirstPackage(reader, found.first, found.packageSize == 0);
    reader.recovered_end = found.end;
    reader.duration = found.frames;
    file->state_flags &= ~kArrimxfStateRecoveryNeeded;
    arrimxf::LearnAudioSequence(file);
}

int Recover(arrimxf_file* file, Recovered& found, const char* function)
{
    try {
        return FindWholePackages(file, found, function);
    } catch (const std::bad_alloc&) {
        arrimxf_log(0, "%s: allocation failed", function);
        return ARRIMXF_ERR_ALLOCATION;
    }
}

} // namespace

namespace arrimxf {

int PutEntry(arrimxf_file* file, uint64_t frame, uint64_t streamOffset, uint64_t sliceOffset)
{
    arrimxf_reader& reader = file->reader;
    const uint64_t length = reader.index_entry_length;
    if (frame >= reader.index_entry_capacity) {
        // No package is shorter than a key and a length byte.
        const uint64_t limit = file->file_size / (kKeySize + 1) + 1;
        uint64_t capacity = std::max<uint64_t>({frame + 1, reader.index_entry_capacity * 2, 1024});
        capacity = std::min(capacity, limit);
        if (frame >= capacity || file->static_slot >= 0) {
            arrimxf_log(0, "index table buffer too small (%u, %u, %u, %u, %llu, %llu)", reader.index_entry_length,
                        reader.slice_count, reader.delta_count, file->partition_limit,
                        static_cast<unsigned long long>(frame),
                        static_cast<unsigned long long>(file->index_buffer_size));
            return ARRIMXF_ERR_NO_SPACE;
        }
        auto* grown = static_cast<uint8_t*>(std::realloc(file->index_buffer, capacity * length));
        if (grown == nullptr) {
            arrimxf_log(0, "%s: could not alloc index buffer", "arrimxf_attempt_recovery");
            return ARRIMXF_ERR_ALLOCATION;
        }
        std::memset(grown + file->index_buffer_size, 0, capacity * length - file->index_buffer_size);
        file->index_buffer = grown;
        file->index_buffer_size = capacity * length;
        reader.index_entry_capacity = capacity;
    }
    const MutableByteView entry(file->index_buffer + frame * length, length);
    entry.fill(0, 0, length);
    entry.putBe(3, 8, streamOffset);
    entry.putBe(11, 4, sliceOffset);
    return ARRIMXF_OK;
}

} // namespace arrimxf

int arrimxf_count_frames(arrimxf_file_t* file, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxf_count_frames";
    if (file == nullptr || frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    *frames = 0;
    arrimxf_reader& reader = file->reader;
    if (arrimxf::QueryFileSize(file) == 0)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    uint64_t count = 0;
    int status = ARRIMXF_OK;
    if ((file->state_flags & kArrimxfStateRecoveryNeeded) != 0) {
        // Without an index: every package from the first one, in the order of the file.
        SearchBuffer buffer(file);
        status = buffer.acquire(kFunction);
        FileWindow window(file, file->recovery_buffer, kSearchBufferSize, kFunction);
        uint64_t start = 0;
        uint64_t partition = 0;
        if (status == ARRIMXF_OK)
            status = FirstPackage(file, window, start, partition);
        if (status == ARRIMXF_OK)
            status = SetUpScan(file, start);
        Walk walk;
        walk.at = start;
        window.setReadSize(kHeadWindow);
        if (status == ARRIMXF_OK)
            status = WalkPackages(file, window, walk, UINT64_MAX, nullptr, kFunction);
        count = walk.frame;
        reader.entries_known = count;
        reader.recovered_end = walk.end;
    } else if ((status = arrimxf_init_cp_internals(file)) == ARRIMXF_OK) {
        while (count < reader.duration) {
            uint64_t offset = 0;
            status = arrimxf_get_cp_offset_nocheck(file, count, &offset);
            if (status != ARRIMXF_OK)
                break;
            // The package head up to the picture's length field must be in the file and consistent.
            const uint64_t headSize = reader.system_item_length + arrimxf::kKeySize + 9;
            ByteView head;
            status = arrimxf::ReadScratch(file, offset, headSize, head, kFunction);
            if (status != ARRIMXF_OK)
                break;
            if (head.size() < reader.system_item_length + arrimxf::kKeySize + 1) {
                status = ARRIMXF_ERR_INCOMPLETE_PACKAGE;
                break;
            }
            if (reader.has_system_item) {
                status = arrimxf_check_smp_cont_count(file, count, head.range());
                // The package UMID is checked as for frame spans: with open mode bit 2.
                if (status == ARRIMXF_OK && (file->open_mode & ARRIMXF_MODE_CHECK_UMID) != 0)
                    status = arrimxf_check_pms_umid(file, count, head.range());
                if (status != ARRIMXF_OK)
                    break;
            }
            arrimxf::KlvItem picture;
            if (arrimxf::KeyMatch(head.data() + reader.system_item_length, reader.picture_element_key) != ARRIMXF_OK ||
                arrimxf::ReadKlvHeader(head, reader.system_item_length, picture) != ARRIMXF_OK) {
                status = ARRIMXF_ERR_NO_MATCH;
                break;
            }
            uint64_t end = 0;
            uint64_t length = 0;
            if (!AddU64(offset, picture.valueOffset(), end) || !AddU64(end, picture.valueLength, end) ||
                end > file->file_size ||
                (arrimxf_get_cp_length(file, count, &length) == ARRIMXF_OK &&
                 (!AddU64(offset, length, end) || end > file->file_size))) {
                status = ARRIMXF_ERR_INCOMPLETE_PACKAGE;
                break;
            }
            ++count;
        }
        if (count == reader.duration)
            status = ARRIMXF_OK;
    }
    *frames = count;
    arrimxf_log(4, "%s: found %llu complete frames, res %ld", kFunction, static_cast<unsigned long long>(count),
                static_cast<long>(status));
    return status;
}

int arrimxf_attempt_recovery(arrimxf_file_t* file, arrimxf_recovery_result_t* result)
{
    static constexpr const char* kFunction = "arrimxf_attempt_recovery";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    Recovered found;
    const int status = Recover(file, found, kFunction);
    arrimxf_log(3, "%s: found %llu complete frames with last partition at offset %llu/0x%llx, res %ld", kFunction,
                static_cast<unsigned long long>(found.frames), static_cast<unsigned long long>(found.lastPartition),
                static_cast<unsigned long long>(found.lastPartition), static_cast<long>(status));
    if (status != ARRIMXF_OK)
        return status;
    if (found.frames == 0) {
        arrimxf_log(0, "%s: res %ld but frame_count %lu, probably internal error", kFunction, static_cast<long>(status),
                    0ul);
        return ARRIMXF_ERR_INTERNAL;
    }
    Accept(file, found);
    arrimxf_log(2, "%s: success, res %ld", kFunction, 0L);
    if (result != nullptr) {
        std::memcpy(result->umid, file->reader.package_umid, 32);
        result->frame_count = found.frames;
    }
    return ARRIMXF_OK;
}

int arrimxf_apply_recovery(arrimxf_file_t* file, const arrimxf_recovery_result_t* result)
{
    static constexpr const char* kFunction = "arrimxf_apply_recovery";
    if (file == nullptr || result == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    if (std::memcmp(result->umid, file->reader.package_umid, 32) != 0) {
        arrimxf_log(0, "%s: UMID mismatch", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    // A result never claims more frames than the file holds whole.
    Recovered found;
    const int status = Recover(file, found, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    if (result->frame_count > found.frames || result->frame_count == 0) {
        arrimxf_log(0, "%s: frame count %llu exceeds the %llu complete frames", kFunction,
                    static_cast<unsigned long long>(result->frame_count),
                    static_cast<unsigned long long>(found.frames));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The kept packages end where the first package left out begins.
    if (result->frame_count < found.frames) {
        uint64_t next = 0;
        if (found.inTable) {
            file->reader.entries_known = found.frames;
            arrimxf_get_cp_offset_nocheck(file, result->frame_count, &next);
        } else {
            next = file->reader.essence_start + result->frame_count * found.packageSize;
        }
        found.end = next;
        found.frames = result->frame_count;
    }
    Accept(file, found);
    return ARRIMXF_OK;
}
