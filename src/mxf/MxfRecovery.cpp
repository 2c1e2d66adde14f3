// Clips without a usable index: the package walk that locates their frames, frame counting, and
// recovery of the number of complete frames.

#include "mxf/MxfReader.h"

#include <cstdlib>
#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;

constexpr uint64_t kItemHead = 32;
constexpr uint32_t kWalkEntryLength = 11;
constexpr uint64_t kScanExtra = 83886080;
constexpr uint64_t kScanDivisor = 250000;

bool StartsPackage(const uint8_t* key, const arrimxf_reader& reader)
{
    if (arrimxf::KeyMatch(key, arrimxf_key_system_metadata_pack) == ARRIMXF_OK)
        return true;
    return !reader.has_system_item && reader.picture_element_key != nullptr &&
           arrimxf::KeyMatch(key, reader.picture_element_key) == ARRIMXF_OK;
}

// A key cut off by the end of the file: its first `count` bytes match the record. Five bytes tell
// packs and sets (the next package, a partition) from essence elements and fill (this package).
bool CutKeyMatches(ByteView bytes, const arrimxf_match_key_t* record)
{
    if (record == nullptr || bytes.size() < 5 || bytes.size() >= arrimxf::kKeySize)
        return false;
    for (uint64_t i = 0; i < bytes.size(); ++i) {
        if ((bytes.data()[i] & record->mask[i]) != (record->ul[i] & record->mask[i]))
            return false;
    }
    return true;
}

// Walks the packages item by item from a package start, recording each complete package as an
// index entry (frame `first` onwards). Stops at the end of the file, a cut-off item, the footer,
// or the capacity of the index buffer; `known` receives the frames with entries.
int WalkPackages(arrimxf_file* file, uint64_t from, uint64_t first, uint64_t& known, const char* function)
{
    arrimxf_reader& reader = file->reader;
    known = first;
    const uint64_t size = file->file_size;
    uint64_t offset = from;
    uint64_t packageStart = 0;
    bool inPackage = false;
    bool sawPicture = false;
    uint32_t sounds = 0;
    bool sawData = false;
    auto finish = [&]() {
        // A package is complete with its picture, every sound element and the data element.
        const bool whole = sawPicture && sounds >= reader.sound_count && (reader.dynamic_variant != 3 || sawData);
        if (!inPackage || !whole || known >= reader.index_entry_capacity || reader.index_entry_length < 11)
            return false;
        // Stream offsets leave out the bytes of the partitions before the package.
        uint64_t partitions = 0;
        const uint64_t segment = reader.segment_duration != 0 ? known / reader.segment_duration : 0;
        if (!arrimxf::MulU64(segment, reader.partition_overhead, partitions) || packageStart < reader.essence_start ||
            packageStart - reader.essence_start < partitions)
            return false;
        const uint64_t relative = packageStart - reader.essence_start - partitions;
        uint8_t* entry = file->index_buffer + known * reader.index_entry_length;
        std::memset(entry, 0, reader.index_entry_length);
        for (int i = 0; i < 8; ++i)
            entry[3 + i] = static_cast<uint8_t>(relative >> (8 * (7 - i)));
        ++known;
        return true;
    };
    while (offset < size) {
        ByteView head;
        int status = arrimxf::ReadScratch(file, offset, kItemHead, head, function);
        if (status != ARRIMXF_OK)
            return status;
        KlvItem item;
        if (head.size() < arrimxf::kKeySize || arrimxf::ReadKlvHeader(head, 0, item) != ARRIMXF_OK) {
            // The start of the next package or partition, cut inside its key, closes this package.
            const arrimxf_match_key_t* next =
                reader.has_system_item ? &arrimxf_key_system_metadata_pack : reader.picture_element_key;
            if (inPackage && head.size() < arrimxf::kKeySize &&
                (CutKeyMatches(head, next) || CutKeyMatches(head, &arrimxf_key_generic_partition_pack)))
                finish();
            break;
        }
        const uint8_t* key = head.data();
        const bool partition = arrimxf::KeyMatch(key, arrimxf_key_generic_partition_pack) == ARRIMXF_OK;
        // The key of the next package or partition closes the package before it, even when the cut
        // falls inside that next item.
        if (inPackage && (partition || StartsPackage(key, reader))) {
            if (!finish())
                return ARRIMXF_OK;
            inPackage = false;
        }
        uint64_t end = 0;
        if (!AddU64(offset, item.valueOffset(), end) || !AddU64(end, item.valueLength, end) || end > size)
            break;
        if (StartsPackage(key, reader)) {
            inPackage = true;
            sawPicture = false;
            sounds = 0;
            sawData = false;
            packageStart = offset;
        }
        if (partition) {
            // A body partition: its pack, fill, header and index bytes come before more essence.
            ByteView pack;
            status = arrimxf::ReadScratch(file, offset, 512, pack, function);
            if (status != ARRIMXF_OK)
                return status;
            arrimxf_partition_values values{};
            if (arrimxf::ParsePartitionPack(pack, values, arrimxf::MinIo(file), function) != ARRIMXF_OK ||
                values.kind == 4)
                return ARRIMXF_OK;
            uint64_t next = 0;
            if (!AddU64(offset, values.skip, next) || !AddU64(next, values.header_byte_count, next) ||
                !AddU64(next, values.index_byte_count, next))
                return ARRIMXF_ERR_INVALID_DATA;
            offset = next;
            continue;
        }
        if (arrimxf::KeyMatch(key, arrimxf_key_random_index_pack) == ARRIMXF_OK)
            break;
        if (inPackage && arrimxf::KeyMatch(key, reader.picture_element_key) == ARRIMXF_OK)
            sawPicture = true;
        if (inPackage && sawPicture && arrimxf::KeyMatch(key, reader.sound_element_key) == ARRIMXF_OK)
            ++sounds;
        if (inPackage && sawPicture && arrimxf::KeyMatch(key, reader.data_element_key) == ARRIMXF_OK)
            sawData = true;
        offset = end;
    }
    // The last package counts only when its items end exactly at the end of the file.
    if (inPackage && offset == size)
        finish();
    return ARRIMXF_OK;
}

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

int arrimxf_count_frames(arrimxf_file_t* file, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxf_count_frames";
    if (file == nullptr || frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    *frames = 0;
    int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_reader& reader = file->reader;
    if (arrimxf::QueryFileSize(file) == 0)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    uint64_t limit = reader.duration;
    if ((file->state_flags & kArrimxfStateRecoveryNeeded) != 0) {
        if ((file->state_flags & kArrimxfStateIndexEntries) != 0) {
            // Packages beyond the index: walk on from the last indexed one.
            uint64_t from = reader.essence_start;
            uint64_t first = 0;
            // Index entries of packages that begin beyond the end of the file are no frames.
            while (reader.entries_known > 0) {
                uint64_t last = 0;
                if (arrimxf_get_cp_offset_nocheck(file, reader.entries_known - 1, &last) == ARRIMXF_OK &&
                    last < file->file_size)
                    break;
                --reader.entries_known;
            }
            if (reader.entries_known > 0) {
                first = reader.entries_known - 1;
                status = arrimxf_get_cp_offset_nocheck(file, first, &from);
                if (status != ARRIMXF_OK)
                    return status;
            }
            status = WalkPackages(file, from, first, limit, kFunction);
            if (status != ARRIMXF_OK)
                return status;
            reader.entries_known = limit;
        } else {
            limit = UINT64_MAX;
        }
    }
    uint64_t count = 0;
    status = ARRIMXF_OK;
    while (count < limit) {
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
        KlvItem picture;
        if (arrimxf::KeyMatch(head.data() + reader.system_item_length, reader.picture_element_key) != ARRIMXF_OK ||
            arrimxf::ReadKlvHeader(head, reader.system_item_length, picture) != ARRIMXF_OK) {
            status = ARRIMXF_ERR_NO_MATCH;
            break;
        }
        uint64_t end = 0;
        if (!AddU64(offset, picture.valueOffset(), end) || !AddU64(end, picture.valueLength, end) ||
            end > file->file_size) {
            status = ARRIMXF_ERR_INCOMPLETE_PACKAGE;
            break;
        }
        // The rest of the package (sound, data) must be in the file too: up to the next package.
        if ((file->state_flags & kArrimxfStateRecoveryNeeded) != 0) {
            uint64_t next = 0;
            if (reader.constant_package_size != 0 && (file->state_flags & kArrimxfStateIndexEntries) == 0)
                next = offset + reader.constant_package_size;
            else if (count + 1 < limit && arrimxf_get_cp_offset_nocheck(file, count + 1, &next) != ARRIMXF_OK)
                next = UINT64_MAX;
            if (next > file->file_size) {
                status = ARRIMXF_ERR_INCOMPLETE_PACKAGE;
                break;
            }
        }
        uint64_t length = 0;
        if ((file->state_flags & kArrimxfStateRecoveryNeeded) == 0 &&
            arrimxf_get_cp_length(file, count, &length) == ARRIMXF_OK &&
            (!AddU64(offset, length, end) || end > file->file_size)) {
            status = ARRIMXF_ERR_INCOMPLETE_PACKAGE;
            break;
        }
        ++count;
    }
    if (count == limit)
        status = ARRIMXF_OK;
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
    if (arrimxf::QueryFileSize(file) == 0) {
        arrimxf_log(0, "%s: file size not available (%ld/%s) but needed for recovery", kFunction,
                    static_cast<long>(ARRIMXF_ERR_NOT_AVAILABLE), arrimxf_strerror(ARRIMXF_ERR_NOT_AVAILABLE));
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    uint64_t frames = 0;
    int status = arrimxf_count_frames(file, &frames);
    arrimxf_log(3, "%s: found %llu complete frames with last partition at offset %llu/0x%llx, res %ld", kFunction,
                static_cast<unsigned long long>(frames), 0ull, 0ull, static_cast<long>(status));
    // Counting stops at the first incomplete or foreign package: what came before it is the clip.
    if (frames == 0) {
        arrimxf_log(0, "%s: res %ld but frame_count %lu, probably internal error", kFunction, static_cast<long>(status),
                    0ul);
        return ARRIMXF_ERR_INTERNAL;
    }
    arrimxf_reader& reader = file->reader;
    file->state_flags &= ~kArrimxfStateRecoveryNeeded;
    reader.duration = frames;
    arrimxf_log(2, "%s: success, res %ld", kFunction, 0L);
    arrimxf::LearnAudioSequence(file);
    if (result != nullptr) {
        std::memcpy(result->umid, reader.package_umid, 32);
        result->frame_count = frames;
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
    // A result never claims more frames than the file holds complete.
    uint64_t complete = 0;
    arrimxf_count_frames(file, &complete);
    if (result->frame_count > complete) {
        arrimxf_log(0, "%s: frame count %llu exceeds the %llu complete frames", kFunction,
                    static_cast<unsigned long long>(result->frame_count), static_cast<unsigned long long>(complete));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    file->state_flags &= ~kArrimxfStateRecoveryNeeded;
    file->reader.duration = result->frame_count;
    if (file->reader.cp_known)
        arrimxf::LearnAudioSequence(file);
    return ARRIMXF_OK;
}
