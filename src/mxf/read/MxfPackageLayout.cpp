// The content-package layout learned from the first packages: essence start, picture element
// offset and header, the sound elements and the audio sample sequence, the per-partition overhead.
// Also the package walk that clips without a usable index are located by.

#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstdlib>
#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;

// Bytes read at a partition's start for its pack; the parse works only on this prefix.
constexpr uint64_t kPackRead = 512;
// Bytes read from a package's start. The system item, the UMID lookup and the picture key search
// must all fall inside this window.
constexpr uint64_t kHeadRead = 65536;
// Stored in reader.sound_header_size once the layout is known.
constexpr uint32_t kSoundHeaderSize = 20;

// Reads the partition pack at a partition-relative offset: the bytes before its essence.
int PartitionHead(arrimxf_file* file, uint64_t relative, arrimxf_partition_values& values, const char* function)
{
    // Partition-relative offsets go through FileOffsetOf so the run-in is added in one place.
    uint64_t offset = 0;
    if (!arrimxf::FileOffsetOf(file, relative, offset))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView view;
    int status = arrimxf::ReadScratch(file, offset, kPackRead, view, function);
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf::ParsePartitionPack(view, values, arrimxf::MinIo(file), function);
    // Both "not a partition pack" codes collapse into ARRIMXF_ERR_NO_MATCH, so callers test a
    // single code; other statuses, such as read errors or a too-short value, pass through
    // unchanged.
    if (status == ARRIMXF_ERR_NO_MATCH || status == ARRIMXF_ERR_NO_SMPTE_KEY)
        return ARRIMXF_ERR_NO_MATCH;
    return status;
}

// Bytes from a partition's start to its essence: the pack's skip plus its header metadata and
// index table byte counts, summed without an overflow check.
uint64_t PartitionOverhead(const arrimxf_partition_values& values)
{
    return values.skip + values.header_byte_count + values.index_byte_count;
}

// Bytes the sound elements of one frame take at most, with their keys and a KAG of fill around
// each (0 when the descriptors do not say).
uint64_t SoundBytesPerFrame(const arrimxf_file* file)
{
    // The estimate uses the timecode edit rate, the header partition's KAG (at least 1) and each
    // stream's average byte rate. One unknown rate makes the whole result 0, which callers read as
    // "no estimate".
    const arrimxf_reader& reader = file->reader;
    const arrimxf_rational_t rate = reader.timecode.edit_rate;
    const uint64_t kag = std::max<uint64_t>(reader.header_partition.kag_size, 1);
    if (rate.numerator == 0 || rate.denominator == 0)
        return 0;
    // Example: 24/1 edit rate, KAG 512, one stream at 144000 bytes/s. perFrame = 6000, total = 512
    // + 6000 + 375 + 64 + 512 = 7463. The sixteenth and the 64 bytes give slack for keys and for
    // frames above the average.
    uint64_t total = kag;
    for (uint32_t stream = 0; stream < reader.sound_count; ++stream) {
        const uint64_t perSecond = reader.sound[stream].average_bytes_per_second;
        if (perSecond == 0 || kag > UINT32_MAX)
            return 0;
        // Multiplying before dividing keeps the fraction. 48000 bytes/s at 30000/1001 gives
        // 48000*1001/30000 = 1601 bytes.
        const uint64_t perFrame = perSecond * rate.denominator / rate.numerator;
        total += perFrame + perFrame / 16 + 64 + kag;
    }
    return total;
}

// The sample count of the first stream from the sound elements at the start of `tail`; `short_`
// tells that the bytes ran out before the last element's header.
int SamplesInTail(arrimxf_file* file, ByteView tail, uint32_t& samples, bool& short_, const char* function)
{
    const arrimxf_reader& reader = file->reader;
    // short_ is cleared first so it is false on every return except the one that reports running
    // out of bytes.
    short_ = false;
    // `at` is the running offset in `tail`. It moves past fill items and one sound element per
    // stream, in stream order.
    uint64_t at = 0;
    uint32_t first = 0;
    for (uint32_t stream = 0; stream < reader.sound_count; ++stream) {
        KlvItem item;
        // Fill items may stand between the elements.
        while (tail.remaining(at) >= arrimxf::kKeySize &&
               arrimxf::KeyMatch(tail.data() + at, arrimxf_key_fill_item) == ARRIMXF_OK) {
            // A fill item whose length cannot be read, or whose end overflows, fails the scan
            // instead of looping on it.
            if (arrimxf::ReadKlvHeader(tail, at, item) != ARRIMXF_OK ||
                !AddU64(item.valueOffset(), item.valueLength, at))
                return ARRIMXF_ERR_INVALID_DATA;
        }
        // The bytes end inside the key or its length field.
        short_ = tail.remaining(at) < arrimxf::kKeySize ||
                 (arrimxf::KeyMatch(tail.data() + at, reader.sound_element_key) == ARRIMXF_OK &&
                  arrimxf::ReadKlvHeader(tail, at, item) == ARRIMXF_ERR_NO_MATCH);
        if (short_)
            return ARRIMXF_ERR_NO_MATCH;
        if (arrimxf::KeyMatch(tail.data() + at, reader.sound_element_key) != ARRIMXF_OK ||
            arrimxf::ReadKlvHeader(tail, at, item) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error checking for audio channel %u (%ld/%s)", function, stream,
                        static_cast<long>(ARRIMXF_ERR_NO_MATCH), arrimxf_strerror(ARRIMXF_ERR_NO_MATCH));
            return ARRIMXF_ERR_NO_MATCH;
        }
        const uint32_t bits = reader.sound[std::min(stream, reader.sound_count - 1)].quantization_bits;
        if (bits == 0)
            return ARRIMXF_ERR_INVALID_DATA;
        // Samples are value bits over quantization bits. 6000 bytes at 24 bits give 6000*8/24 =
        // 2000. Every later stream must match the first stream's count.
        const uint64_t count = item.valueLength * 8 / bits;
        if (count > UINT32_MAX)
            return ARRIMXF_ERR_INVALID_DATA;
        if (stream == 0) {
            first = static_cast<uint32_t>(count);
        } else if (count != first) {
            arrimxf_log(0, "%s: sample count error in audio channel %u (%lu/%lu)", function, stream,
                        static_cast<unsigned long>(count), static_cast<unsigned long>(first));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // Steps over the element's value, so `at` lands on whatever follows it for the next stream
        // or for the check below.
        if (!AddU64(item.valueOffset(), item.valueLength, at))
            return ARRIMXF_ERR_INVALID_DATA;
        // A fill item or the next KLV item follows each element (nothing only at the end of the file).
        if (tail.remaining(at) >= 4 && std::memcmp(tail.data() + at, arrimxf_key_fill_item.ul, 4) != 0) {
            arrimxf_log(0, "%s: fill item after sound is missing", function);
            return ARRIMXF_ERR_NO_SMPTE_KEY;
        }
    }
    // `samples` is written only on success. Callers keep their own value on any error.
    samples = first;
    return ARRIMXF_OK;
}

// Sound elements behind the picture of one frame: the sample count of the first stream.
int SoundSamplesOfFrame(arrimxf_file* file, uint64_t frame, uint32_t& samples, const char* function)
{
    // The package offset comes from the index, and the picture is expected right after the learned
    // system item length. This needs arrimxf_init_cp_internals to have set system_item_length and
    // picture_element_key.
    const arrimxf_reader& reader = file->reader;
    uint64_t package = 0;
    int status = arrimxf_get_cp_offset_nocheck(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    uint64_t pictureAt = 0;
    if (!AddU64(package, reader.system_item_length, pictureAt))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView head;
    // Only the key and a BER length of at most 9 bytes are read. The picture value itself is never
    // loaded.
    status = arrimxf::ReadScratch(file, pictureAt, arrimxf::kKeySize + 9, head, function);
    if (status != ARRIMXF_OK)
        return status;
    KlvItem picture;
    if (head.size() < arrimxf::kKeySize + 1 ||
        arrimxf::KeyMatch(head.data(), reader.picture_element_key) != ARRIMXF_OK ||
        arrimxf::ReadKlvHeader(head, 0, picture) != ARRIMXF_OK)
        return ARRIMXF_ERR_NO_MATCH;
    // `after` is the file offset of the first byte behind the picture value, where the sound
    // elements start.
    uint64_t after = 0;
    if (!AddU64(pictureAt, picture.valueOffset(), after) || !AddU64(after, picture.valueLength, after))
        return ARRIMXF_ERR_INVALID_DATA;
    // A read sized for the frame's sound is enough mostly; a scratch half when it is not.
    const uint64_t full = file->scratch_capacity / 2;
    const uint64_t guess = std::min(SoundBytesPerFrame(file), full);
    // The first read is the estimate, or half the scratch buffer when there is no estimate. The
    // second read is always half the scratch buffer. When both sizes are equal, the first pass
    // already returns because size == full.
    for (const uint64_t size : {guess != 0 ? guess : full, full}) {
        ByteView tail;
        status = arrimxf::ReadScratch(file, after, size, tail, function);
        if (status != ARRIMXF_OK)
            return status;
        bool short_ = false;
        status = SamplesInTail(file, tail, samples, short_, function);
        // A retry can help only when the bytes ran out early, the file had more to give, and the
        // buffer was not yet at full size. Otherwise the first status is final.
        if (!short_ || tail.size() < size || size == full)
            return status;
    }
    return status;
}

// Base, cycle and pattern from the sample counts of the first frames.
int SequenceFromCounts(const uint32_t* counts, uint32_t frames, arrimxf_audio_sample_sequence_t& sequence,
                       const char* function)
{
    // `frames` must be at least 1, because counts[0] is read unconditionally; LearnAudioSequence
    // passes 1 to 5.
    uint32_t low = counts[0];
    uint32_t high = counts[0];
    for (uint32_t i = 1; i < frames; ++i) {
        low = std::min(low, counts[i]);
        high = std::max(high, counts[i]);
    }
    // Counts may differ by at most one sample between frames. For example {1601, 1603} is
    // rejected.
    if (high - low > 1) {
        arrimxf_log(0, "%s: found invalid sample sequence, dist %d", function, static_cast<int>(high - low));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // With equal counts the sequence is only the base, with cycle 0 and pattern 0.
    sequence = {low, 0, 0};
    if (high != low) {
        // Bit i of the pattern marks frame i as carrying base + 1 samples. For example
        // {1602,1601,1602,1602,1601} gives base 1601 and pattern 0x0d.
        sequence.cycle = 5;
        for (uint32_t i = 0; i < frames; ++i) {
            if (counts[i] == high)
                sequence.pattern |= 1u << i;
        }
    }
    return ARRIMXF_OK;
}

// Steps 2 and 3 of learning the package layout on one frame's package: whether it has a system
// item (and then its package UMID), and the picture element at the index's element delta (or the
// first one found without a delta entry array). -6 when the picture key is not there.
int LocatePicture(arrimxf_file* file, uint64_t frame, uint64_t& package, uint64_t& pictureAt, KlvItem& picture,
                  const char* function)
{
    // has_system_item is stored in the reader and rewritten on every call, so after a retry over
    // later frames it reflects the frame that was finally used.
    arrimxf_reader& reader = file->reader;
    int status = arrimxf_get_cp_offset_nocheck(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    ByteView head;
    status = arrimxf::ReadScratch(file, package, kHeadRead, head, function);
    if (status != ARRIMXF_OK) {
        // A failed read on frame 0 is returned without a log here; later frames are logged.
        if (frame != 0)
            arrimxf_log(0, "%s: read error (%ld) while trying to find picture wrapping key", function,
                        static_cast<long>(status));
        return status;
    }
    pictureAt = 0;
    if (head.size() < arrimxf::kKeySize) {
        arrimxf_log(0, "%s: no picture wrapping key found in frame %llu (offset 0x%llx)", function,
                    static_cast<unsigned long long>(frame), static_cast<unsigned long long>(package));
        return ARRIMXF_ERR_NO_MATCH;
    }
    // The package counts as having a system item only when it starts with the system metadata pack
    // key.
    reader.has_system_item = arrimxf::KeyMatch(head.data(), arrimxf_key_system_metadata_pack) == ARRIMXF_OK;
    if (reader.has_system_item) {
        uint8_t umid[32];
        uint32_t length = 0;
        uint64_t setLength = 0;
        // The UMID is read from the system item; arrimxf_umid_get reports its length, and a length
        // of 64 raises the extended-UMID state flag.
        status = arrimxf_umid_get(file, head.range(), umid, &length, &setLength);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: arrimxf_umid_get() failed", function);
            return status;
        }
        if (length == 64)
            file->state_flags |= kArrimxfStateExtendedUmid;
    }
    if (reader.delta_count != 0) {
        // When a system item is present, the first delta entry is skipped, so the picture's entry
        // is at index 1; otherwise it is at index 0.
        const uint32_t index = reader.has_system_item ? 1 : 0;
        if (index >= reader.delta_count) {
            arrimxf_log(0, "%s: error in delta entry array", function);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // The picture must sit in slice 0, because its element delta is used directly as a package
        // offset.
        if (reader.deltas[index].slice != 0) {
            arrimxf_log(0, "%s: error in video delta entry", function);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        pictureAt = reader.deltas[index].element_delta;
    } else {
        // Without deltas, pictureAt stays 0 when the search fails. The key check below then
        // reports the missing picture.
        KlvItem found;
        if (arrimxf::FindItemOffset(head, reader.picture_element_key, found) == ARRIMXF_OK)
            pictureAt = found.offset;
    }
    // The key and its length are verified at pictureAt in every case, so a wrong delta yields
    // NO_MATCH. Only that status lets the caller retry a later frame.
    if (head.remaining(pictureAt) < arrimxf::kKeySize ||
        arrimxf::KeyMatch(head.data() + pictureAt, reader.picture_element_key) != ARRIMXF_OK ||
        arrimxf::ReadKlvHeader(head, pictureAt, picture) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no picture wrapping key found in frame %llu (offset 0x%llx)", function,
                    static_cast<unsigned long long>(frame), static_cast<unsigned long long>(package + pictureAt));
        return ARRIMXF_ERR_NO_MATCH;
    }
    return ARRIMXF_OK;
}

} // namespace

namespace arrimxf {

int FindDataElementAndFill(ByteView afterPicture, const arrimxf_match_key_t* key, KlvItem& data, const char* function)
{
    // A missing data element returns NO_MATCH without a log, so the caller can word its own
    // message.
    if (FindItemOffset(afterPicture, key, data) != ARRIMXF_OK)
        return ARRIMXF_ERR_NO_MATCH;
    uint64_t next = 0;
    // ValueFits sets `next` to the first byte after the data value. A value that runs past the
    // view, or a missing fill key there, is reported as a missing fill.
    if (!ValueFits(afterPicture, data, next) || afterPicture.remaining(next) < kKeySize ||
        KeyMatch(afterPicture.data() + next, arrimxf_key_fill_item) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: fill item after data is missing", function);
        return ARRIMXF_ERR_NO_SMPTE_KEY;
    }
    KlvItem fill;
    // Only the fill item's header is parsed, to confirm its BER length is readable; its value is
    // not checked.
    const int status = ReadKlvHeader(afterPicture, next, fill);
    if (status != ARRIMXF_OK)
        arrimxf_log(0, "%s: error parsing fill item length %ld/%s", function, static_cast<long>(status),
                    arrimxf_strerror(status));
    return status;
}

int LearnAudioSequence(arrimxf_file* file)
{
    // Logs under the name of the public function that calls it.
    static constexpr const char* kFunction = "arrimxf_init_cp_internals";
    arrimxf_reader& reader = file->reader;
    // Nothing to learn without sound or when the sequence is already known; these cases return OK
    // without touching the reader.
    if (reader.sound_type == 0 || reader.sound_count == 0 || reader.audio_sequence_known)
        return ARRIMXF_OK;
    // Five frames at a time (a whole cycle of the sequence); with open mode bit 8 a later five when
    // these are incomplete or their counts spread by two or more and frames remain.
    const bool later = (file->open_mode & ARRIMXF_MODE_SEARCH_LATER_FRAMES) != 0;
    int status = ARRIMXF_OK;
    for (uint64_t base = 0;; base += 5) {
        uint32_t counts[5] = {};
        // `frames` is never above 5. It is 0 only for a clip with no frames, which returns OK and
        // leaves the sequence unknown.
        const uint64_t frames = std::min<uint64_t>(5, reader.duration - base);
        // The inner loop stops at the first frame that fails, keeping that status.
        for (uint64_t f = 0; f < frames && status == ARRIMXF_OK; ++f) {
            status = SoundSamplesOfFrame(file, base + f, counts[f], kFunction);
            if (status != ARRIMXF_OK)
                arrimxf_log(0, "%s: error checking for audio (%ld/%s)", kFunction, static_cast<long>(status),
                            arrimxf_strerror(status));
        }
        if (frames == 0)
            return ARRIMXF_OK;
        if (status == ARRIMXF_OK)
            status = SequenceFromCounts(counts, static_cast<uint32_t>(frames), reader.audio_sequence, kFunction);
        if (status == ARRIMXF_OK)
            break;
        // Read errors always end the search. So does a failure when five or fewer frames remain
        // from this base, because a later window would overrun the clip.
        if (!later || status == ARRIMXF_ERR_READ || reader.duration - base <= 5)
            return status;
        // The status is cleared so the next window starts clean.
        status = ARRIMXF_OK;
    }
    // Set only after SequenceFromCounts succeeded, so a failed search can be tried again later.
    reader.audio_sequence_known = true;
    arrimxf_log(4, "%s: audio sample sequence %d/%d/0x%x", kFunction, static_cast<int>(reader.audio_sequence.base),
                static_cast<int>(reader.audio_sequence.cycle), reader.audio_sequence.pattern);
    return ARRIMXF_OK;
}

} // namespace arrimxf

int arrimxf_init_cp_internals(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_init_cp_internals";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    // Once the layout is learned, later calls return immediately.
    if (reader.cp_known)
        return ARRIMXF_OK;
    // The index, the header metadata and the picture key are prerequisites; the picture key is
    // used in every package lookup below.
    if (!reader.index_initialized || file->header_metadata.data == nullptr || reader.picture_element_key == nullptr) {
        arrimxf_log(0, "%s: not initialized", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // When the first-frame-scan state flag is set, the essence start and partition overhead are
    // not derived here.
    if ((file->state_flags & kArrimxfStateFirstFrameScan) == 0) {
        // Essence start: after the first essence partition's pack, fill and index bytes.
        uint64_t relative = 0;
        // Triads layout: the essence sits in partition 0 when it holds essence. Otherwise it sits
        // in partition 1 when partition 0 holds only an index and a second partition exists.
        if (reader.layout == 5) {
            const uint32_t flags = file->partition_count > 0 ? file->partition_flags[0] : 0;
            if ((flags & ARRIMXF_PARTITION_HAS_ESSENCE) != 0)
                reader.essence_partition = 0;
            else if ((flags & ARRIMXF_PARTITION_HAS_INDEX) != 0 && file->partition_count > 1)
                reader.essence_partition = 1;
            else {
                arrimxf_log(0, "%s: invalid file layout", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
            relative = file->partition_offsets[reader.essence_partition];
        } else {
            // Other layouts: the essence follows the header partition's own overhead, computed
            // with overflow checks.
            const arrimxf_partition_values& header = reader.header_partition;
            if (!AddU64(header.skip, header.header_byte_count, relative) ||
                !AddU64(relative, header.index_byte_count, relative))
                return ARRIMXF_ERR_INVALID_DATA;
        }
        arrimxf_partition_values pack{};
        // The pack at `relative` is read again because the essence starts after that partition's
        // own overhead, not the header partition's.
        int status = PartitionHead(file, relative, pack, kFunction);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: no partition pack key found (1)", kFunction);
            return status;
        }
        uint64_t start = 0;
        if (!arrimxf::FileOffsetOf(file, relative, start) || !AddU64(start, PartitionOverhead(pack), start)) {
            arrimxf_log(0, "%s: partition pack size exceeded", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        reader.essence_start = start;

        // Segmented layouts with several partitions: the bytes each later partition adds.
        reader.partition_overhead = 0;
        // Triads layout measures its essence partition. The other segmented layouts use partition
        // 1 as the sample of a body partition.
        if (arrimxf_layout_is_segmented(reader.layout) && file->partition_count > 1) {
            const uint32_t which = reader.layout == 5 ? reader.essence_partition : 1;
            arrimxf_partition_values body{};
            status = PartitionHead(file, file->partition_offsets[which], body, kFunction);
            if (status != ARRIMXF_OK) {
                arrimxf_log(0, "%s: no partition pack key found (2)", kFunction);
                return status;
            }
            // Partitions that carry only index tables leave the essence in one piece.
            reader.partition_overhead = body.body_sid != 0 ? PartitionOverhead(body) : 0;
        }
    }

    // The first package's system item, package UMID and picture element; with open mode
    // bit 8 the first of the following frames whose picture key is where the index says.
    uint64_t package = 0;
    uint64_t pictureAt = 0;
    KlvItem picture;
    int status = ARRIMXF_OK;
    // Later frames are tried only when the open-mode flag allows it and recovery is not needed.
    const bool later = (file->open_mode & ARRIMXF_MODE_SEARCH_LATER_FRAMES) != 0 &&
                       (file->state_flags & kArrimxfStateRecoveryNeeded) == 0;
    for (uint64_t frame = 0;; ++frame) {
        status = LocatePicture(file, frame, package, pictureAt, picture, kFunction);
        if (status == ARRIMXF_OK)
            break;
        // Retries happen only while the picture key is not found and frames remain. Any other
        // failure ends the call at once.
        if (!later || status != ARRIMXF_ERR_NO_MATCH || frame + 1 >= reader.duration)
            return status;
    }
    const arrimxf_picture_essence_descriptor_t& descriptor = reader.picture;
    // pictureAt is the picture's offset inside the package, so it is stored as the system item
    // length.
    reader.system_item_length = pictureAt;
    reader.picture_length_size = picture.lengthSize;
    // picture_header_size covers the key, the BER length bytes and the descriptor's image start
    // offset.
    reader.picture_header_size = arrimxf::kKeySize + picture.lengthSize + descriptor.image_start_offset;
    const uint64_t internal = uint64_t{descriptor.image_start_offset} + descriptor.image_end_offset;
    // The constant picture size is the value length minus the image start and end offsets. For
    // example 1000000 - (0 + 0) = 1000000; the result is clamped to 0 when the offsets exceed the
    // value.
    reader.picture_constant_size = picture.valueLength >= internal ? picture.valueLength - internal : 0;
    arrimxf_log(4, "%s: video offset 0x%08lx, hdr 0x%08lx, offset 0x%08lx", kFunction,
                static_cast<unsigned long>(reader.system_item_length),
                static_cast<unsigned long>(reader.picture_header_size), static_cast<unsigned long>(package));

    // The RDD 55 data element after the picture (and the sound), followed by a fill item.
    if (reader.dynamic_variant == 3) {
        uint64_t at = 0;
        // picture.valueOffset() counts from the package start, so `at` is the package-relative end
        // of the picture value.
        if (!AddU64(picture.valueOffset(), picture.valueLength, at))
            return ARRIMXF_ERR_INVALID_DATA;
        uint64_t pictureEnd = 0;
        if (!AddU64(package, at, pictureEnd))
            return ARRIMXF_ERR_INVALID_DATA;
        ByteView tail;
        status = arrimxf::ReadScratch(file, pictureEnd, file->scratch_capacity / 2, tail, kFunction);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: read error (%ld) while trying to find data wrapping key", kFunction,
                        static_cast<long>(status));
            return status;
        }
        KlvItem data;
        status = arrimxf::FindDataElementAndFill(tail, reader.data_element_key, data, kFunction);
        if (status == ARRIMXF_ERR_NO_MATCH)
            arrimxf_log(0, "%s: no data wrapping key found in frame %llu (offset 0x%llx)", kFunction, 0ull,
                        static_cast<unsigned long long>(pictureEnd));
        if (status != ARRIMXF_OK)
            return status;
        // Stored relative to the package start, so the same offset can be applied to each package.
        reader.data_element_offset = at + data.offset;
    }

    // Sound: the sample counts of the first frames (those that exist).
    reader.sound_header_size = kSoundHeaderSize;
    // cp_known is raised before the audio pass and lowered if that pass fails, so the next call
    // learns the whole layout again.
    reader.cp_known = true;
    if ((file->state_flags & kArrimxfStateRecoveryNeeded) == 0) {
        status = arrimxf::LearnAudioSequence(file);
        if (status != ARRIMXF_OK) {
            reader.cp_known = false;
            return status;
        }
    }
    return ARRIMXF_OK;
}

int arrimxf_get_essence_partition_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* partition_offset,
                                         uint64_t* overhead)
{
    static constexpr const char* kFunction = "arrimxf_get_essence_partition_offset";
    if (file == nullptr || partition_offset == nullptr || overhead == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf_reader& reader = file->reader;
    // Only the triads layout keeps essence partitions at a fixed stride.
    if (reader.layout != 5) {
        arrimxf_log(0, "%s: only triads layout supported.", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (reader.segment_duration == 0 || file->partition_offsets == nullptr || file->partition_count == 0)
        return ARRIMXF_ERR_INVALID_DATA;
    // Triads: the essence partitions are every third one, from the first that holds essence.
    const uint64_t wanted = frame / reader.segment_duration;
    uint64_t index = 0;
    if (!arrimxf::MulU64(wanted, 3, index) || !AddU64(index, reader.essence_partition, index) ||
        index >= file->partition_count)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    *partition_offset = file->partition_offsets[index];
    *overhead = reader.partition_overhead;
    return ARRIMXF_OK;
}

int arrimxf_setup_audio_sample_sequence(arrimxf_audio_sample_sequence_t* sequence,
                                        const arrimxf_rational_t* sample_rate, const arrimxf_rational_t* edit_rate)
{
    static constexpr const char* kFunction = "arrimxf_setup_audio_sample_sequence";
    if (sequence == nullptr || sample_rate == nullptr || edit_rate == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Both divisions below need their divisors.
    if (sample_rate->denominator == 0 || edit_rate->numerator == 0 || edit_rate->denominator == 0)
        return ARRIMXF_ERR_PARAMETER;
    // Base samples per frame, rounded down. 48000/1 at 30000/1001 gives 48000*1001/30000 = 1601.
    const uint64_t base = uint64_t{sample_rate->numerator} * edit_rate->denominator /
                          (uint64_t{sample_rate->denominator} * edit_rate->numerator);
    // The edit rate in thousandths, truncated. 30000/1001 gives 29970 and 24000/1001 gives 23976.
    const uint64_t rate = uint64_t{edit_rate->numerator} * 1000 / edit_rate->denominator;
    *sequence = {static_cast<uint32_t>(base), 0, 0};
    // Only the listed rates are known. All rates but 29970 and 59940 keep one count per frame;
    // those two get a five-frame pattern. Any other rate gives ARRIMXF_ERR_RANGE, even though
    // *sequence has already been written.
    switch (rate) {
    case 23976:
    case 24000:
    case 25000:
    case 30000:
    case 47952:
    case 48000:
    case 50000:
    case 60000:
        return ARRIMXF_OK;
    case 29970:
        *sequence = {static_cast<uint32_t>(base), 5, 0x15};
        return ARRIMXF_OK;
    case 59940:
        *sequence = {static_cast<uint32_t>(base), 5, 0x1b};
        return ARRIMXF_OK;
    default:
        arrimxf_log(0, "Error: %s does not know edit rate %lu/%lu", kFunction,
                    static_cast<unsigned long>(edit_rate->numerator),
                    static_cast<unsigned long>(edit_rate->denominator));
        return ARRIMXF_ERR_RANGE;
    }
}

uint64_t arrimxf_calc_segment_duration(const arrimxf_rational_t* edit_rate, uint32_t seconds)
{
    if (edit_rate == nullptr || edit_rate->numerator == 0 || edit_rate->denominator == 0)
        return 0;
    // 32-bit arithmetic as the writer computes it.
    const uint32_t r = static_cast<uint32_t>(edit_rate->numerator * 1000u / edit_rate->denominator) * 1001u + 1001u;
    // `w` is the rate rounded up slightly, in whole frames per second. For 25/1, r = 25000*1001 +
    // 1001 = 25026001 and w = 25.
    uint32_t w = r / 1000000u;
    uint32_t multiplier = 1;
    // Rates of 31 and above are halved until the value before halving is 61 or less, doubling the
    // multiplier each time. For example 50/1 gives w = 25 and multiplier 2.
    if (r >= 31000000u) {
        for (;;) {
            const uint32_t before = w;
            multiplier *= 2;
            w /= 2;
            if (before <= 61)
                break;
        }
        if (multiplier >= 10) {
            arrimxf_log(2, "implausible frame rate %u/%u, limiting multiplier to %u", edit_rate->numerator,
                        edit_rate->denominator, 8u);
            multiplier = 8;
        }
    }
    // A halved or plain rate below 26 counts in 24s, otherwise in 30s. So 25/1 gives seconds*24,
    // 30/1 gives seconds*30, and 50/1 gives seconds*48.
    const uint64_t base = w < 26 ? 24 : 30;
    return uint64_t{seconds} * multiplier * base;
}

uint64_t arrimxf_calc_its_length(const arrimxf_essence_description_t* description, uint64_t segment_duration)
{
    if (description == nullptr)
        return 0;
    // One delta per element of the three counted kinds, plus one more unless flag bit 0x04 is set.
    uint64_t deltas = uint64_t{description->element_counts[0]} + description->element_counts[1] +
                      description->element_counts[2] + ((description->flags & 0x04u) == 0 ? 1 : 0);
    // Without segments only a fixed part remains. Deltas 3 give 3*6 + 117 = 135.
    if (segment_duration == 0)
        return deltas * 6 + 117;
    // The per-frame index entry size grows by 4 per counted element once there are two or more; it
    // is 4 less without slices. For example element_counts[0] = 1 with no slices gives 11, and 48
    // frames give 48*11 + 3*6 + 129 = 675.
    uint64_t entry = description->element_counts[0] < 2 ? 15 : 4 * uint64_t{description->element_counts[0]} + 11;
    if (description->slice_count == 0)
        entry -= 4;
    uint64_t length = 0;
    // An overflowing length comes back as UINT64_MAX rather than a wrapped value.
    if (!arrimxf::MulU64(segment_duration, entry, length) || !AddU64(length, deltas * 6 + 129, length))
        return UINT64_MAX;
    return length;
}

bool arrimxf_layout_is_segmented(uint32_t layout)
{
    // Layouts 3, 4 and 5 count as segmented; init_cp_internals then measures a body partition's
    // overhead.
    return layout >= 3 && layout <= 5;
}

bool arrimxf_layout_has_index_repetition(uint32_t layout)
{
    // Layouts 4 and 5 repeat the index.
    return layout == 4 || layout == 5;
}
