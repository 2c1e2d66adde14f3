// The searches over a cut file that spare recovery a walk over every package: the bitwise probe
// for the last valid package, the backward search for the last partition pack, the chain of
// partitions back to the header and the index table segments they hold.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/recovery/MxfRecovery.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace arrimxf {

namespace {

constexpr unsigned kProbeBits = 20;
constexpr uint64_t kProbeScale = (uint64_t{1} << kProbeBits) - 1; // 1,048,575
constexpr uint64_t kFirstSearchWindow = 65536;
// Reads that cover a partition pack and a small index table segment after it.
constexpr uint64_t kPartitionRead = 4096;
constexpr uint64_t kSearchWindowLimit = 1 << 20;
constexpr uint8_t kSmpteUl[4] = {0x06, 0x0e, 0x2b, 0x34};

uint64_t Kag(const arrimxf_file* file)
{
    const uint32_t kag = file->reader.header_partition.kag_size;
    return kag == 0 ? 1 : kag;
}

// start + fraction x (end - start) / 1,048,575, so that the full fraction reaches the end.
uint64_t ProbeOffset(uint64_t start, uint64_t end, uint64_t fraction)
{
    const unsigned __int128 span = static_cast<unsigned __int128>(end - start) * fraction / kProbeScale;
    return start + static_cast<uint64_t>(span);
}

// A valid package whose start lies in [from, to) on the KAG grid of `start`: 0 with `found` set,
// or a read error.
int PackageNear(arrimxf_file* file, FileWindow& window, uint64_t start, uint64_t from, uint64_t to, uint64_t& found,
                bool& any, const char* function)
{
    const uint64_t kag = Kag(file);
    any = false;
    uint64_t at = from;
    if ((at - start) % kag != 0)
        at += kag - (at - start) % kag;
    for (; at < to && at < file->file_size; at += kag) {
        ByteView key;
        int status = window.view(at, kKeySize, key);
        if (status != ARRIMXF_OK)
            return status;
        if (key.size() < kKeySize || !StartsPackage(key.data(), file->reader))
            continue;
        PackageScan scan;
        status = ScanPackage(file, window, at, -1, scan, function);
        if (status == ARRIMXF_ERR_READ)
            return status;
        if (status == ARRIMXF_OK) {
            found = at;
            any = true;
            return ARRIMXF_OK;
        }
        // The package the file ends in: nothing whole lies behind it.
        if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE)
            return ARRIMXF_OK;
    }
    return ARRIMXF_OK;
}

// Index table segments in `bytes` (the index bytes of a partition): entries of VBE segments go to
// the frame table, the frames each segment covers to `covered`.
int TakeSegments(arrimxf_file* file, ByteView bytes, std::vector<std::pair<uint64_t, uint64_t>>& covered,
                 uint64_t& editUnitByteCount, const char* function)
{
    const arrimxf_reader& reader = file->reader;
    // No package is shorter than a key and a length byte.
    const uint64_t frameLimit = file->file_size / (kKeySize + 1) + 1;
    uint64_t at = 0;
    while (bytes.remaining(at) >= kKeySize) {
        KlvItem item;
        uint64_t next = 0;
        if (ReadKlvHeader(bytes, at, item) != ARRIMXF_OK || !ValueFits(bytes, item, next))
            break;
        if (KeyMatch(bytes.data() + at, arrimxf_key_index_table) != ARRIMXF_OK) {
            if (KeyMatch(bytes.data() + at, arrimxf_key_fill_item) != ARRIMXF_OK)
                break;
            at = next;
            continue;
        }
        const ByteView value(bytes.data() + item.valueOffset(), item.valueLength);
        at = next;
        uint64_t body = 0;
        uint64_t byteCount = 0;
        uint64_t start = 0;
        uint64_t duration = 0;
        if (ReadUintItem(file, value, arrimxf_key_body_sid, 2, 4, body) != ARRIMXF_OK ||
            (reader.body_sid != 0 && body != reader.body_sid))
            continue;
        if (ReadUintItem(file, value, arrimxf_key_edit_unit_byte_count, 2, 4, byteCount) == ARRIMXF_OK &&
            byteCount != 0) {
            editUnitByteCount = byteCount;
            continue;
        }
        ByteView entries;
        uint32_t count = 0;
        uint32_t length = 0;
        if (ReadUintItem(file, value, arrimxf_key_index_start_position, 2, 8, start) != ARRIMXF_OK ||
            ReadUintItem(file, value, arrimxf_key_index_duration, 2, 8, duration) != ARRIMXF_OK ||
            FindItem(file, value, arrimxf_key_index_entry_array, 2, entries) != ARRIMXF_OK || !entries.be32(0, count) ||
            !entries.be32(4, length) || length < 11 || uint64_t{count} * length > entries.remaining(8) ||
            start >= frameLimit || count > frameLimit - start) {
            arrimxf_log(2, "%s: index table segment skipped", function);
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const ByteView entry(entries.data() + 8 + uint64_t{i} * length, length);
            uint64_t stream = 0;
            uint32_t slice = 0;
            entry.be64(3, stream);
            if (length >= kRecoveredEntryLength)
                entry.be32(11, slice);
            const int status = PutEntry(file, start + i, stream, slice);
            if (status != ARRIMXF_OK)
                return status;
        }
        covered.emplace_back(start, duration != 0 ? std::min<uint64_t>(duration, count) : count);
    }
    return ARRIMXF_OK;
}

} // namespace

int ProbeLastPackage(arrimxf_file* file, FileWindow& window, uint64_t start, uint64_t packageSize,
                     uint64_t estimatedSize, uint64_t& last, const char* function)
{
    const uint64_t end = file->file_size;
    const uint64_t minIo = MinIo(file);
    const uint64_t reach = estimatedSize + Kag(file);
    window.setReadSize(2 * reach);
    last = start;
    uint64_t fraction = 0;
    uint64_t previous = UINT64_MAX;
    for (int bit = kProbeBits - 1; bit >= 0 && start < end; --bit) {
        const uint64_t candidate = fraction | (uint64_t{1} << bit);
        uint64_t probe = ProbeOffset(start, end, candidate);
        if (packageSize != 0)
            probe = start + (probe - start) / packageSize * packageSize;
        if (probe % minIo != 0)
            probe += minIo - probe % minIo;
        if (probe == previous) {
            arrimxf_log(4, "%s: file_offset is unchanged", function);
            break;
        }
        previous = probe;
        uint64_t found = 0;
        bool any = false;
        const int status = PackageNear(file, window, start, probe, probe + reach, found, any, function);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error while scanning position at offset 0x%016llx (%ld/%s)", function,
                        static_cast<unsigned long long>(probe), static_cast<long>(status), arrimxf_strerror(status));
            return status;
        }
        if (any) {
            arrimxf_log(3, "%s: frame found at offset %llu/0x%llx", function, static_cast<unsigned long long>(found),
                        static_cast<unsigned long long>(found));
            fraction = candidate;
            last = std::max(last, found);
        } else {
            arrimxf_log(3, "%s: no valid frame at offset %llu/0x%llx", function, static_cast<unsigned long long>(probe),
                        static_cast<unsigned long long>(probe));
        }
    }
    return ARRIMXF_OK;
}

int FindLastPartition(arrimxf_file* file, FileWindow& window, uint64_t from, uint64_t floor, uint64_t windowSize,
                      FoundPartition& last, bool& found, const char* function)
{
    found = false;
    const uint64_t kag = Kag(file);
    uint64_t chunk = std::min(kFirstSearchWindow, windowSize);
    uint64_t high = from;
    while (high > floor) {
        const uint64_t low = high - floor > chunk ? high - chunk : floor;
        // The newest pack first: from the highest KAG position below `high` downwards.
        const uint64_t span = high - low + kKeySize;
        window.setReadSize(span);
        for (uint64_t at = high - 1 - (high - 1 - file->run_in) % kag; at >= low && at >= file->run_in; at -= kag) {
            ByteView bytes;
            int status = window.view(low, span, bytes);
            if (status != ARRIMXF_OK)
                return status;
            if (bytes.remaining(at - low) >= kKeySize &&
                std::memcmp(bytes.data() + (at - low), kSmpteUl, sizeof kSmpteUl) == 0 &&
                KeyMatch(bytes.data() + (at - low), arrimxf_key_generic_partition_pack) == ARRIMXF_OK) {
                FoundPartition candidate;
                status = ReadPartitionAt(file, window, at, candidate);
                if (status == ARRIMXF_ERR_READ)
                    return status;
                // A pack names its own offset: essence bytes that look like a key do not.
                if (status == ARRIMXF_OK && candidate.offset - file->run_in == candidate.values.this_partition) {
                    last = candidate;
                    found = true;
                    arrimxf_log(3, "%s: last partition offset 0x%016llx", function,
                                static_cast<unsigned long long>(candidate.values.this_partition));
                    return ARRIMXF_OK;
                }
            }
            if (at < kag)
                break;
        }
        arrimxf_log(2, "%s: no partition pack found, retry at 0x%llx", function, static_cast<unsigned long long>(low));
        high = low;
        chunk = std::min(chunk * 2, windowSize);
    }
    return ARRIMXF_OK;
}

int CollectPartitions(arrimxf_file* file, FileWindow& window, const FoundPartition& last,
                      std::vector<FoundPartition>& partitions, uint64_t& indexed, uint64_t& editUnitByteCount,
                      const char* function)
{
    partitions.clear();
    indexed = 0;
    editUnitByteCount = 0;
    std::vector<FoundPartition> chain{last};
    std::vector<std::pair<uint64_t, uint64_t>> covered;
    uint64_t indexBytes = 0;
    for (;;) {
        // The index bytes follow the pack, its fill and its header metadata: one read takes the
        // next pack with as many index bytes as the partitions so far had.
        const FoundPartition& partition = chain.back();
        const uint64_t length = partition.values.index_byte_count;
        indexBytes = std::max(indexBytes, std::min(length, kSearchWindowLimit));
        window.setReadSize(kPartitionRead + indexBytes);
        uint64_t at = 0;
        if (length != 0 && AddU64(partition.offset, partition.values.skip, at) &&
            AddU64(at, partition.values.header_byte_count, at)) {
            ByteView bytes;
            int status = window.view(at, length, bytes);
            if (status == ARRIMXF_OK)
                status = TakeSegments(file, bytes, covered, editUnitByteCount, function);
            // An index too large for the search buffer leaves its frames to the walk.
            if (status != ARRIMXF_OK && status != ARRIMXF_ERR_INTERNAL)
                return status;
        }
        const arrimxf_partition_values values = partition.values;
        if (values.kind == 2)
            break;
        if (chain.size() > file->partition_limit) {
            arrimxf_log(0, "%s: more than %u partitions", function, static_cast<unsigned>(file->partition_limit));
            return ARRIMXF_ERR_NO_SPACE;
        }
        uint64_t offset = 0;
        FoundPartition previous;
        if (values.previous_partition >= values.this_partition ||
            !FileOffsetOf(file, values.previous_partition, offset))
            return ARRIMXF_OK;
        const int status = ReadPartitionAt(file, window, offset, previous);
        if (status == ARRIMXF_ERR_READ)
            return status;
        if (status != ARRIMXF_OK || previous.values.this_partition != values.previous_partition) {
            arrimxf_log(2, "%s: partition chain broken at 0x%llx", function,
                        static_cast<unsigned long long>(values.previous_partition));
            return ARRIMXF_OK;
        }
        chain.push_back(previous);
    }
    partitions.assign(chain.rbegin(), chain.rend());
    // The frames from 0 on that the segments cover without a gap.
    std::sort(covered.begin(), covered.end());
    for (const auto& [start, count] : covered) {
        if (start > indexed)
            break;
        indexed = std::max(indexed, start + count);
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf
