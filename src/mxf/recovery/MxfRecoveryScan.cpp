// Scanning content packages of a clip being recovered: the window of file bytes the scans read
// through, the scan of one package from its system item to the start of the next package, and
// the two public pieces built on it, arrimxf_recovery_scan_current_frame and
// arrimxf_check_skip_item.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"
#include "mxf/recovery/MxfRecovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace arrimxf {

namespace {

// Items a package may carry besides the ones the scan looks for (fill, system item sets).
constexpr int kMaxItemsPerPackage = 64;
// A key cut off by the end of the file tells a pack or set (the next package, a partition) from
// essence elements and fill items (this package) by its first five bytes.
constexpr uint64_t kCutKeyBytes = 5;

// Every key ReadItemHead reads must begin with these bytes; a truncated key is compared only over
// the bytes it has.
constexpr uint8_t kSmpteUl[4] = {0x06, 0x0e, 0x2b, 0x34};

// A file_size of zero is taken as unknown: UINT64_MAX makes every "end beyond the file" test
// false, and no scan position ever equals it.
uint64_t EndOfFile(const arrimxf_file* file)
{
    return file->file_size != 0 ? file->file_size : UINT64_MAX;
}

} // namespace

// Reads the key and up to nine more bytes for the BER length (one length byte plus up to eight).
// The key bytes are copied into head before any check, so a key cut off by the end of the file can
// still be tested by CutKeyMatches; head.available says how many are valid. A read at or past the
// file end yields no bytes, passes the prefix test over zero bytes and ends as
// ARRIMXF_ERR_INCOMPLETE_PACKAGE.
int ReadItemHead(FileWindow& window, uint64_t at, ItemHead& head)
{
    head = ItemHead{};
    ByteView bytes;
    int status = window.view(at, kKeySize + 9, bytes);
    if (status != ARRIMXF_OK)
        return status;
    head.available = std::min<uint64_t>(bytes.size(), kKeySize);
    bytes.copy(0, head.key, head.available);
    if (std::memcmp(head.key, kSmpteUl, std::min<uint64_t>(head.available, sizeof kSmpteUl)) != 0)
        return ARRIMXF_ERR_NO_SMPTE_KEY;
    // A full key with no length byte after it also counts as a package cut short.
    if (bytes.size() <= kKeySize)
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    KlvItem item;
    // A no-match result from the length parse is reported as an incomplete package, and any other
    // failure as a BER error.
    status = ReadKlvHeader(bytes, 0, item);
    if (status == ARRIMXF_ERR_NO_MATCH)
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    if (status != ARRIMXF_OK)
        return ARRIMXF_ERR_BER;
    head.valueAt = at + item.valueOffset();
    head.length = item.valueLength;
    // An end that overflows is clamped to UINT64_MAX, which callers then find beyond the file end.
    if (!AddU64(head.valueAt, head.length, head.end))
        head.end = UINT64_MAX;
    return ARRIMXF_OK;
}

namespace {

// Only keys with at least kCutKeyBytes and fewer than kKeySize bytes qualify; those bytes are
// compared under the record's mask, so seven available bytes are matched against the record's
// first seven.
bool CutKeyMatches(const ItemHead& head, const arrimxf_match_key_t& record)
{
    if (head.available < kCutKeyBytes || head.available >= kKeySize)
        return false;
    for (uint64_t i = 0; i < head.available; ++i) {
        if ((head.key[i] & record.mask[i]) != (record.ul[i] & record.mask[i]))
            return false;
    }
    return true;
}

bool Matches(const uint8_t* key, const arrimxf_match_key_t* record)
{
    return KeyMatch(key, record) == ARRIMXF_OK;
}

// Items of the system item besides its pack: sets under the system-item node, and fill.
bool InSystemItem(const uint8_t* key)
{
    // Key bytes 8 to 12 are compared with this node, so any set whose key carries it counts as
    // part of the system item, whatever its other bytes are.
    static constexpr uint8_t kSystemNode[5] = {0x0d, 0x01, 0x03, 0x01, 0x04};
    return Matches(key, &arrimxf_key_fill_item) || Matches(key, &arrimxf_key_generic_system_item) ||
           std::memcmp(key + 8, kSystemNode, sizeof kSystemNode) == 0;
}

// A package ends where the next one starts, or where a partition pack or random index pack
// follows.
bool EndsPackage(const uint8_t* key, const arrimxf_reader& reader)
{
    return StartsPackage(key, reader) || Matches(key, &arrimxf_key_generic_partition_pack) ||
           Matches(key, &arrimxf_key_random_index_pack);
}

// A negative expected value means no frame id is known; the buffer holds "0x", sixteen hex digits
// and the terminator.
const char* FrameText(int64_t expected, char (&text)[24])
{
    if (expected < 0)
        return "<unknown>";
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(expected));
    return text;
}

// The system item from its pack up to the picture element's key: the continuity count and, with
// open mode bit 2, the package UMID. `at` moves to the picture's key.
int ScanSystemItem(arrimxf_file* file, FileWindow& window, uint64_t& at, int64_t expected, PackageScan& scan,
                   const char* function)
{
    const arrimxf_reader& reader = file->reader;
    ItemHead head;
    int status = ReadItemHead(window, at, head);
    if (status != ARRIMXF_OK)
        return status;
    ByteView value;
    // The first seven value bytes are viewed so that the continuity count at value offset 5 can be
    // read as a big-endian 16-bit number.
    if ((status = window.view(head.valueAt, 7, value)) != ARRIMXF_OK)
        return status;
    if (head.end > EndOfFile(file) || !value.be16(5, scan.continuity))
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    // Only the low 16 bits of the expected frame id are compared, so expected 0x10005 matches a
    // continuity count of 0x0005.
    if (expected >= 0 && scan.continuity != static_cast<uint16_t>(expected)) {
        arrimxf_log(2, "%s: cont_count 0x%04x does not match frame_id 0x%016llx", function, scan.continuity,
                    static_cast<unsigned long long>(expected));
        return ARRIMXF_ERR_NO_MATCH;
    }
    at = head.end;
    // Walks at most kMaxItemsPerPackage items after the pack. The picture key returns success with
    // at left on it. The first item that is neither the UMID set nor a system-item item ends the
    // walk with a logged no-match.
    for (int items = 0; items < kMaxItemsPerPackage; ++items) {
        if ((status = ReadItemHead(window, at, head)) != ARRIMXF_OK)
            return status;
        if (Matches(head.key, reader.picture_element_key))
            return ARRIMXF_OK;
        if (head.end > EndOfFile(file))
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
        // The UMID's length (32 or 64 bytes) is learned with the package layout.
        if (Matches(head.key, &arrimxf_key_package_metadata_set) && (file->open_mode & ARRIMXF_MODE_CHECK_UMID) != 0 &&
            reader.cp_known) {
            ByteView set;
            // The whole set, key and length included, is viewed; a shorter view means the window
            // or the file could not supply it.
            if ((status = window.view(at, head.end - at, set)) != ARRIMXF_OK)
                return status;
            if (set.size() != head.end - at)
                return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
            // Without a known frame id, 0 is passed as the frame to check against.
            status = arrimxf_check_pms_umid(file, expected >= 0 ? static_cast<uint64_t>(expected) : 0, set.range());
            if (status != ARRIMXF_OK) {
                char text[24];
                arrimxf_log(2, "%s: UMID does not match in frame %s", function, FrameText(expected, text));
                return status;
            }
        } else if (!InSystemItem(head.key)) {
            break;
        }
        at = head.end;
    }
    char text[24];
    arrimxf_log(2, "%s: no video item found in frame %s, (%ld/%s), can not continue", function,
                FrameText(expected, text), static_cast<long>(ARRIMXF_ERR_NO_MATCH),
                arrimxf_strerror(ARRIMXF_ERR_NO_MATCH));
    return ARRIMXF_ERR_NO_MATCH;
}

} // namespace

// Reads go into the given buffer, limited to capacity bytes; the function name only labels log
// messages.
FileWindow::FileWindow(arrimxf_file* file, arrimxf_media_buffer_t& buffer, uint64_t capacity, const char* function)
    : fFile(file), fBuffer(buffer), fCapacity(capacity), fFunction(function)
{
}

// Lets views be served from bytes already in memory, such as a caller's range, until a request
// falls outside them.
void FileWindow::seed(uint64_t offset, ByteView bytes)
{
    fStart = offset;
    fBytes = bytes;
}

int FileWindow::view(uint64_t offset, uint64_t size, ByteView& out)
{
    uint64_t wanted = size;
    // With a known file size, the request is clamped to the file end, so views near the end come
    // back shorter than asked and views past it come back empty.
    if (fFile->file_size != 0)
        wanted = offset >= fFile->file_size ? 0 : std::min(size, fFile->file_size - offset);
    // The offset >= fStart test keeps the unsigned difference from wrapping; held bytes are reused
    // only when they cover the whole clamped request.
    if (offset >= fStart && fBytes.sub(offset - fStart, wanted, out))
        return ARRIMXF_OK;
    out = ByteView();
    if (wanted == 0)
        return ARRIMXF_OK;
    // Reads start on a multiple of the minimum I/O size, and lead is how far the offset lies past
    // that boundary. With a minimum of 4096, offset 10000, 100 bytes wanted and fReadSize of 100
    // or less: lead is 1808 and total is 1908, rounded up to 4096, read from 8192.
    const uint64_t minIo = MinIo(fFile);
    const uint64_t lead = offset % minIo;
    uint64_t total = std::max(wanted, fReadSize);
    // An aligned request larger than the buffer is cut to the buffer's capacity, unless even the
    // wanted bytes plus lead cannot fit, which is an internal error.
    if (!AddU64(total, lead, total) || total > fCapacity) {
        if (wanted + lead > fCapacity) {
            arrimxf_log(0, "%s:%d error: read size %lu > buffer size %lu", fFunction, __LINE__,
                        static_cast<unsigned long>(wanted + lead), static_cast<unsigned long>(fCapacity));
            return ARRIMXF_ERR_INTERNAL;
        }
        total = fCapacity;
    }
    // A total that is not a multiple of the I/O size is rounded up if that still fits the buffer,
    // and otherwise rounded down.
    if (total % minIo != 0)
        total = total + minIo - total % minIo <= fCapacity ? total + minIo - total % minIo : total - total % minIo;
    if (offset - lead > static_cast<uint64_t>(INT64_MAX))
        return ARRIMXF_ERR_INVALID_DATA;
    const int64_t got = arrimxf_file_read(fFile, &fBuffer, 0, static_cast<int64_t>(offset - lead), total);
    // On a failed read the window is emptied, so no later view is served from the buffer.
    if (got < 0) {
        fBytes = ByteView();
        return static_cast<int>(got);
    }
    fStart = offset - lead;
    fBytes = ByteView(fBuffer.host_address, static_cast<uint64_t>(got));
    // The view skips the lead and is trimmed to the wanted size. It can still be shorter when the
    // read returned fewer bytes, so callers check its size.
    out = fBytes.from(lead);
    if (out.size() > wanted)
        out = ByteView(out.data(), wanted);
    return ARRIMXF_OK;
}

// Without a system item, the picture element is the first item of a package.
bool StartsPackage(const uint8_t* key, const arrimxf_reader& reader)
{
    if (Matches(key, &arrimxf_key_system_metadata_pack))
        return true;
    return !reader.has_system_item && Matches(key, reader.picture_element_key);
}

// Scans one package from offset: the system item if its pack is there, the picture element, then
// every following item up to what starts the next package or partition, or the file end. Item
// positions are stored in scan relative to offset. ScanSystemItem does the continuity and UMID
// checks and leaves at on the picture key, which the second header read then reads.
int ScanPackage(arrimxf_file* file, FileWindow& window, uint64_t offset, int64_t expected, PackageScan& scan,
                const char* function)
{
    const arrimxf_reader& reader = file->reader;
    const uint64_t endOfFile = EndOfFile(file);
    scan = PackageScan{};
    uint64_t at = offset;
    ItemHead head;
    int status = ReadItemHead(window, at, head);
    if (status != ARRIMXF_OK)
        return status;
    if (Matches(head.key, &arrimxf_key_system_metadata_pack)) {
        if ((status = ScanSystemItem(file, window, at, expected, scan, function)) != ARRIMXF_OK)
            return status;
        if ((status = ReadItemHead(window, at, head)) != ARRIMXF_OK)
            return status;
    } else if (reader.has_system_item || !Matches(head.key, reader.picture_element_key)) {
        // Reached when a system item is expected but its pack is absent, or when the package
        // starts with neither the pack nor the picture element.
        arrimxf_log(2, "%s: system metadata pack not found", function);
        return ARRIMXF_ERR_NO_MATCH;
    }

    // The picture; then fill, sound and data items up to the start of what follows the package.
    scan.pictureValue = head.valueAt;
    scan.pictureLength = head.length;
    if (head.end > endOfFile) {
        arrimxf_log(4, "%s: video item exceeds file size", function);
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    at = head.end;
    bool data = false;
    // A package is complete only with as many sound items as the reader expects and, for dynamic
    // variant 3, a data item too.
    auto complete = [&]() { return scan.sounds >= reader.sound_count && (reader.dynamic_variant != 3 || data); };
    for (int items = 0; items < kMaxItemsPerPackage; ++items) {
        // Reaching the known file end exactly also ends the package.
        bool ends = at == endOfFile;
        if (!ends) {
            status = ReadItemHead(window, at, head);
            // A key cut by the file end that already shows a system pack or partition pack is
            // taken as the start of what follows, so this package counts as whole.
            if (status == ARRIMXF_ERR_INCOMPLETE_PACKAGE && (CutKeyMatches(head, arrimxf_key_system_metadata_pack) ||
                                                             CutKeyMatches(head, arrimxf_key_generic_partition_pack)))
                ends = true;
            else if (status != ARRIMXF_OK)
                return status;
            else
                ends = EndsPackage(head.key, reader);
        }
        if (ends) {
            if (!complete()) {
                arrimxf_log(4, "%s: audio or data item beyond file size", function);
                // Items missing at the file end or before a cut key may still arrive, so the
                // result is incomplete; before a full key that ends the package they are missing,
                // so the result is no-match.
                return at == endOfFile || head.available < kKeySize ? ARRIMXF_ERR_INCOMPLETE_PACKAGE
                                                                    : ARRIMXF_ERR_NO_MATCH;
            }
            // The package size runs from offset to the start of whatever ends it, fill included.
            scan.size = at - offset;
            return ARRIMXF_OK;
        }
        if (head.end > endOfFile)
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
        const bool fill = Matches(head.key, &arrimxf_key_fill_item);
        // sliceStart is the offset of the first non-fill item after the picture; zero can mean
        // unset because every item after the picture lies past offset.
        if (!fill && scan.sliceStart == 0)
            scan.sliceStart = at - offset;
        if (Matches(head.key, reader.sound_element_key)) {
            // The sound length comes from the first sound item; later sound items are counted, but
            // their offsets are kept only up to ARRIMXF_MAX_SOUND_STREAMS.
            if (scan.sounds == 0)
                scan.soundLength = head.length;
            if (scan.sounds < ARRIMXF_MAX_SOUND_STREAMS)
                scan.soundKeys[scan.sounds] = at - offset;
            ++scan.sounds;
        } else if (Matches(head.key, reader.data_element_key)) {
            // When there is more than one data item, the last one's offset is kept.
            scan.dataKey = at - offset;
            data = true;
        }
        at = head.end;
    }
    // More than kMaxItemsPerPackage items without an end is treated as invalid data.
    arrimxf_log(0, "%s: too many items in the package at offset %llu", function,
                static_cast<unsigned long long>(offset));
    return ARRIMXF_ERR_INVALID_DATA;
}

// Reads a partition pack at offset from a view of up to 512 bytes and checks that the whole pack
// lies inside the file, then parses it. found gets an end of offset plus skip, header byte count
// and index byte count; an overflow there is invalid data.
int ReadPartitionAt(arrimxf_file* file, FileWindow& window, uint64_t offset, FoundPartition& found)
{
    ByteView bytes;
    int status = window.view(offset, 512, bytes);
    if (status != ARRIMXF_OK)
        return status;
    if (bytes.size() < kKeySize)
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    if ((status = KeyMatch(bytes.data(), arrimxf_key_generic_partition_pack)) != ARRIMXF_OK)
        return status;
    KlvItem item;
    uint64_t packEnd = 0;
    if (ReadKlvHeader(bytes, 0, item) != ARRIMXF_OK ||
        !AddU64(offset, item.valueOffset() + item.valueLength, packEnd) || packEnd > EndOfFile(file))
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    arrimxf_partition_values values{};
    // The function name passed here only labels log messages.
    if ((status = ParsePartitionPack(bytes, values, MinIo(file), "arrimxf_attempt_recovery")) != ARRIMXF_OK)
        return status;
    uint64_t end = 0;
    if (!AddU64(offset, values.skip, end) || !AddU64(end, values.header_byte_count, end) ||
        !AddU64(end, values.index_byte_count, end))
        return ARRIMXF_ERR_INVALID_DATA;
    found = FoundPartition{offset, values, end};
    return ARRIMXF_OK;
}

} // namespace arrimxf

// Finds the system metadata pack in the caller's range, seeds a window over the caller's bytes
// from there, and scans the package; bytes beyond the range are read into the file's scratch
// buffer. On success, sound_size gets the first sound item's value length and package_size the
// package size; on failure neither is written.
int arrimxf_recovery_scan_current_frame(arrimxf_file_t* file, uint64_t position, arrimxf_range_t range,
                                        int64_t expected_frame, uint64_t* sound_size, uint64_t* package_size)
{
    static constexpr const char* kFunction = "arrimxf_recovery_scan_current_frame";
    if (file == nullptr || range.data == nullptr || sound_size == nullptr || package_size == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    // The package starts at its system metadata pack; the scan begins at the range's start without one.
    const arrimxf::ByteView bytes(range);
    arrimxf::KlvItem pack;
    uint64_t start = position;
    arrimxf::ByteView from = bytes;
    if (arrimxf::FindItemOffset(bytes, arrimxf_key_system_metadata_pack, pack) == ARRIMXF_OK) {
        // pack.offset is relative to the range, whose first byte is taken to lie at position in
        // the file.
        start = position + pack.offset;
        from = bytes.from(pack.offset);
    } else {
        arrimxf_log(2, "%s: system metadata pack not found", kFunction);
    }
    arrimxf::FileWindow window(file, file->scratch, file->scratch_capacity, kFunction);
    window.seed(start, from);
    arrimxf::PackageScan scan;
    status = arrimxf::ScanPackage(file, window, start, expected_frame, scan, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    *sound_size = scan.soundLength;
    *package_size = scan.size;
    return ARRIMXF_OK;
}

// Returns the offset within range just past the item matching key and any fill item right after
// it, or a status code when the item does not match or is cut short.
int64_t arrimxf_check_skip_item(arrimxf_file_t* file, arrimxf_range_t range, const arrimxf_match_key_t* key,
                                const arrimxf_match_key_t* next_key)
{
    static constexpr const char* kFunction = "arrimxf_check_skip_item";
    if (file == nullptr || range.data == nullptr || key == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf::ByteView bytes(range);
    if (bytes.size() < arrimxf::kKeySize)
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    int status = arrimxf::KeyMatch(bytes.data(), *key);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf::KlvItem item;
    uint64_t next = 0;
    if ((status = arrimxf::ReadKlvHeader(bytes, 0, item)) != ARRIMXF_OK)
        return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INCOMPLETE_PACKAGE : status;
    // next becomes the offset just past the item's value; a value running past the range counts as
    // incomplete.
    if (!arrimxf::ValueFits(bytes, item, next))
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    // A fill item after the item belongs to it.
    arrimxf::KlvItem fill;
    if (bytes.remaining(next) >= arrimxf::kKeySize &&
        arrimxf::KeyMatch(bytes.data() + next, arrimxf_key_fill_item) == ARRIMXF_OK) {
        // A following fill item is consumed as well, and no key after it is checked.
        if (arrimxf::ReadKlvHeader(bytes, next, fill) != ARRIMXF_OK || !arrimxf::ValueFits(bytes, fill, next))
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
        return static_cast<int64_t>(next);
    }
    // Without one, the item that follows must be the one expected.
    if (bytes.remaining(next) < arrimxf::kKeySize)
        return static_cast<int64_t>(next);
    // next_key wins when given. Otherwise a sound item must follow a sound item, and any other
    // item must be followed by a system metadata pack; the test compares key's label against the
    // reader's sound record.
    const arrimxf_match_key_t* expected = next_key != nullptr ? next_key
                                          : arrimxf::KeyMatch(key->ul, file->reader.sound_element_key) == ARRIMXF_OK
                                              ? file->reader.sound_element_key
                                              : &arrimxf_key_system_metadata_pack;
    status = arrimxf::KeyMatch(bytes.data() + next, expected);
    return status != ARRIMXF_OK ? status : static_cast<int64_t>(next);
}
