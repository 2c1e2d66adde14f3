// Our reader of a ".CRM" movie's boxes: the index of its video frames and metadata samples.

#include "clips/canon/CNUtils.h"

#include "clips/ClipFile.h"
#include "platform/FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// Holds the parsed state of one movie: the open descriptor and the file size for later sample
// reads, and one index table per media, indexed by the CNUtilsMedia values. It also keeps byte
// copies of the Canon uuid box and the CRAW sample entry.
struct CNUtilsMovie
{
    int descriptor = kQvNoDescriptor;
    uint64_t fileSize = 0;
    std::vector<CNUtilsSample> tables[2];
    // Set once a media's table is built; a second track of the same media is then refused.
    bool hasTable[2] = {false, false};
    std::vector<uint8_t> canonBox;
    std::vector<uint8_t> crawEntry;
};

namespace {

// The 16 bytes compared after a uuid box's 8-byte header to pick out the Canon metadata box.
constexpr uint8_t kCanonMetadataUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                            0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
constexpr uint32_t kBoxHeaderSize = 8;
// Entry counts at or above this value are refused before they are multiplied by an entry size.
constexpr uint32_t kCountLimit = 0x80000000u;

// kNone applies before any handler is seen, after a table is taken, or for other handler types; a
// stbl under kNone is skipped.
enum class Media
{
    kVideo = kCNUtilsMediaVideo,
    kTimedMetadata = kCNUtilsMediaTimedMetadata,
    kNone,
};

// A bounded view of bytes; every read is checked against the span.
struct Bytes
{
    const uint8_t* data;
    uint64_t size;

    // A big-endian 32-bit read. Callers check that offset + 4 lies within size before calling.
    uint32_t u32(uint64_t offset) const
    {
        const uint8_t* p = data + offset;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    uint64_t u64(uint64_t offset) const { return (uint64_t(u32(offset)) << 32) | u32(offset + 4); }
    bool typeIs(uint64_t offset, const char* type) const { return std::memcmp(data + offset, type, 4) == 0; }
    // A view into the same memory; no bytes are copied.
    Bytes sub(uint64_t offset, uint64_t length) const { return Bytes{data + offset, length}; }
};

// currentMedia carries the handler type of an mdia box over to the stbl under its minf, so it is
// only set when hdlr is walked before minf.
struct ParseState
{
    CNUtilsMovie* movie;
    Media currentMedia = Media::kNone;
};

uint32_t ParseBox(ParseState& state, Bytes box);

// Walks the children of a box (its header already checked); each child's stated size must fit
// in what remains of the parent. A size below a header's length would never advance the walk.
template <typename Visit>
uint32_t WalkChildren(Bytes box, Visit visit)
{
    // box.size - offset never underflows, because offset grows only by child sizes already checked
    // to fit. Example: in a 100-byte parent, a 40-byte child at offset 8 moves offset to 48,
    // leaving 52.
    uint64_t offset = kBoxHeaderSize;
    while (box.size - offset >= kBoxHeaderSize) {
        const uint32_t childSize = box.u32(offset);
        if (childSize < kBoxHeaderSize || childSize > box.size - offset)
            return kCNUtilsStructureError;
        // Any non-zero code from a child is reported as kCNUtilsStructureError.
        if (visit(box.sub(offset, childSize)) != 0)
            return kCNUtilsStructureError;
        offset += childSize;
    }
    return 0;
}

// Needs the 8-byte header plus the 16-byte identifier, 24 bytes in all. Only the Canon box is
// copied, whole; other uuid boxes are ignored.
uint32_t ParseUuid(ParseState& state, Bytes box)
{
    if (box.size < 24 || box.u32(0) != box.size)
        return kCNUtilsInconsistentSize;
    if (std::memcmp(box.data + 8, kCanonMetadataUuid, sizeof kCanonMetadataUuid) == 0)
        state.movie->canonBox.assign(box.data, box.data + box.size);
    return 0;
}

// Reads the entry count of a full box at offset 12 and checks that the entries fit.
bool EntryCountFits(Bytes box, uint64_t minimum, uint64_t entrySize, uint32_t* count)
{
    // The minimum is checked first, so the read at offset 12 stays inside the box.
    if (box.size < minimum)
        return false;
    *count = box.u32(12);
    if (*count == 0 || *count >= kCountLimit)
        return false;
    // An entrySize of 0 skips the fit check, for variable-sized entries. Example: 3 "stsc" entries
    // of 12 bytes need 36 bytes after the 16-byte header, so a box of at least 52 bytes.
    return entrySize == 0 || uint64_t(*count) * entrySize <= box.size - 16;
}

// The entry count is checked for every media, and a bad count clears ok, which makes ParseStbl
// skip the track. Entries are walked only for video; a bad entry size ends the walk without an
// error, and a later CRAW entry replaces an earlier one.
uint32_t ParseStsd(ParseState& state, Bytes box, Media media, bool* ok)
{
    uint32_t count = 0;
    *ok = EntryCountFits(box, 16, 0, &count);
    if (!*ok || media != Media::kVideo)
        return 0;
    uint64_t offset = 16;
    while (box.size - offset >= kBoxHeaderSize) {
        const uint32_t entrySize = box.u32(offset);
        if (entrySize < kBoxHeaderSize || entrySize > box.size - offset)
            break;
        if (box.typeIs(offset + 4, "CRAW")) {
            try {
                state.movie->crawEntry.assign(box.data + offset, box.data + offset + entrySize);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "malloc Error : %d.\n", ENOMEM);
                return kCNUtilsNoMemory;
            }
        }
        offset += entrySize;
    }
    return 0;
}

// Gathers stsc, stsz and co64. A track lacking any of them, or with a malformed one, is skipped
// with 0. Only a second table for the same media, a common size the file cannot hold, or an index
// error fails the parse.
uint32_t ParseStbl(ParseState& state, Bytes box, Media media)
{
    if (box.size < kBoxHeaderSize || box.u32(0) != box.size || !box.typeIs(4, "stbl"))
        return kCNUtilsBadArgument;
    CNUtilsSampleTables tables;
    bool haveStsc = false, haveStsz = false, haveCo64 = false, usable = true;
    uint64_t offset = kBoxHeaderSize;
    while (usable && box.size - offset >= kBoxHeaderSize) {
        const uint32_t childSize = box.u32(offset);
        // A malformed child size ends the walk; the tables gathered so far are then checked for
        // completeness.
        if (childSize < kBoxHeaderSize || childSize > box.size - offset)
            break;
        const Bytes child = box.sub(offset, childSize);
        uint32_t count = 0;
        if (child.typeIs(4, "stsd")) {
            if (const uint32_t error = ParseStsd(state, child, media, &usable))
                return error;
        } else if (child.typeIs(4, "stsc")) {
            usable = EntryCountFits(child, 16, 12, &count);
            for (uint32_t i = 0; usable && i < count; ++i)
                tables.chunkRuns.push_back({child.u32(16 + 12 * uint64_t(i)), child.u32(20 + 12 * uint64_t(i)),
                                            child.u32(24 + 12 * uint64_t(i))});
            haveStsc = usable;
        } else if (child.typeIs(4, "stsz")) {
            usable = child.size >= 20;
            if (usable) {
                tables.commonSize = child.u32(12);
                tables.sampleCount = child.u32(16);
                if (tables.commonSize == 0) {
                    // Example: 1000 samples need 4000 bytes after the 20-byte header.
                    usable = uint64_t(tables.sampleCount) * 4 <= child.size - 20;
                    for (uint32_t i = 0; usable && i < tables.sampleCount; ++i)
                        tables.sampleSizes.push_back(child.u32(20 + 4 * uint64_t(i)));
                }
            }
            haveStsz = usable;
        } else if (child.typeIs(4, "co64")) {
            usable = EntryCountFits(child, 16, 8, &count);
            for (uint32_t i = 0; usable && i < count; ++i)
                tables.chunkOffsets.push_back(child.u64(16 + 8 * uint64_t(i)));
            haveCo64 = usable;
        }
        offset += childSize;
    }
    if (!usable || !haveStsc || !haveStsz || !haveCo64)
        return 0;
    // The Media values equal the CNUtilsMedia values, so they index tables and hasTable directly.
    const int index = static_cast<int>(media);
    if (state.movie->hasTable[index])
        return kCNUtilsBadArgument;
    // Samples of one common size each take that many bytes of the file: a count the file cannot hold
    // is refused before its table is allocated.
    if (tables.commonSize != 0 && uint64_t(tables.sampleCount) * tables.commonSize > state.movie->fileSize)
        return kCNUtilsInconsistentSize;
    std::vector<CNUtilsSample> table;
    if (const uint32_t error = CNUtilsIndexTableMake(tables, &table))
        return error;
    state.movie->tables[index] = std::move(table);
    state.movie->hasTable[index] = true;
    return 0;
}

// Descends only along moov, trak, mdia, minf and stbl; every other box is ignored. Each box's
// stated size must equal the view it was given.
uint32_t ParseBox(ParseState& state, Bytes box)
{
    if (box.size < kBoxHeaderSize || box.u32(0) != box.size)
        return kCNUtilsInconsistentSize;
    if (box.typeIs(4, "moov")) {
        return WalkChildren(box, [&](Bytes child) -> uint32_t {
            if (child.typeIs(4, "trak"))
                return ParseBox(state, child);
            if (child.typeIs(4, "uuid"))
                return ParseUuid(state, child);
            return 0;
        });
    }
    if (box.typeIs(4, "trak")) {
        return WalkChildren(
            box, [&](Bytes child) -> uint32_t { return child.typeIs(4, "mdia") ? ParseBox(state, child) : 0; });
    }
    if (box.typeIs(4, "mdia")) {
        return WalkChildren(box, [&](Bytes child) -> uint32_t {
            if (child.typeIs(4, "hdlr") && child.size >= 20) {
                state.currentMedia = child.typeIs(16, "vide")   ? Media::kVideo
                                     : child.typeIs(16, "meta") ? Media::kTimedMetadata
                                                                : Media::kNone;
                return 0;
            }
            return child.typeIs(4, "minf") ? ParseBox(state, child) : 0;
        });
    }
    if (box.typeIs(4, "minf")) {
        return WalkChildren(box, [&](Bytes child) -> uint32_t {
            if (!child.typeIs(4, "stbl") || state.currentMedia == Media::kNone)
                return 0;
            const Media media = state.currentMedia;
            state.currentMedia = Media::kNone; // each track's table is taken once
            return ParseStbl(state, child, media);
        });
    }
    return 0;
}

// Reads only box headers from the file and loads a moov box whole into memory. The walk ends
// quietly at the file's end, at a short read, or at a size below 8; a bad ftyp or moov box is an
// error.
uint32_t ReadTopLevel(CNUtilsMovie* movie)
{
    ParseState state{movie};
    uint64_t position = 0;
    // Holds the 8-byte header plus the 4-byte brand that follows it in ftyp.
    uint8_t header[12];
    while (movie->fileSize - position >= kBoxHeaderSize) {
        if (!QvReadClipBytes(movie->descriptor, header, kBoxHeaderSize, position))
            break;
        // Bytes 8 to 11 are read from the view only in the ftyp branch, after they have been
        // loaded.
        const Bytes view{header, sizeof header};
        const uint32_t size = view.u32(0);
        // Sizes 0 and 1 (to the end, 64-bit) are not supported, and below 8 the walk would stand
        // still: the walk ends as a failed skip does.
        if (size < kBoxHeaderSize)
            break;
        const uint64_t remaining = movie->fileSize - position;
        if (view.typeIs(4, "ftyp")) {
            if (size < 12 || size > remaining || !QvReadClipBytes(movie->descriptor, header + 8, 4, position + 8))
                return kCNUtilsStructureError;
            if (!view.typeIs(8, "crx "))
                return kCNUtilsStructureError;
        } else if (view.typeIs(4, "moov")) {
            if (size > remaining)
                return kCNUtilsStructureError; // never allocate what the file cannot hold
            std::vector<uint8_t> moov;
            try {
                moov.resize(size);
            } catch (const std::bad_alloc&) {
                return kCNUtilsNoMemory;
            }
            if (!QvReadClipBytes(movie->descriptor, moov.data(), size, position))
                return kCNUtilsStructureError;
            if (const uint32_t error = ParseBox(state, Bytes{moov.data(), size}))
                return error;
        }
        // A box that runs past the file's end and is neither ftyp nor moov ends the walk without
        // an error.
        if (size > remaining)
            break;
        position += size;
    }
    return 0;
}

} // namespace

// Makes two passes over the chunk tables. The first totals the samples they can address and stops
// once the count is reached; the second lays the samples out. The run advances when the next run's
// firstChunk (numbered from 1) is at most chunk + 1. Example: runs {1, 2} and {3, 1} over 4 chunks
// address 2 + 2 + 1 + 1 = 6 samples.
uint32_t CNUtilsIndexTableMake(const CNUtilsSampleTables& tables, std::vector<CNUtilsSample>* table)
{
    if (tables.commonSize == 0 && tables.sampleSizes.size() != tables.sampleCount)
        return kCNUtilsInconsistentSize;
    // With one common size the count is only a number in the file: it must not exceed the samples
    // the chunk tables can hold, or a small file could ask for gigabytes of table.
    uint64_t addressable = 0;
    for (size_t chunk = 0, runIndex = 0;
         chunk < tables.chunkOffsets.size() && !tables.chunkRuns.empty() && addressable < tables.sampleCount; ++chunk) {
        while (runIndex + 1 < tables.chunkRuns.size() && chunk + 1 >= tables.chunkRuns[runIndex + 1].firstChunk)
            ++runIndex;
        addressable += tables.chunkRuns[runIndex].samplesPerChunk;
    }
    if (addressable < tables.sampleCount)
        return kCNUtilsInconsistentSize;
    // Together with the first pass, this requires the chunk tables to hold exactly sampleCount
    // samples: more samples make the loop below fail.
    std::vector<CNUtilsSample> samples(tables.sampleCount);
    uint32_t sample = 0;
    size_t run = 0;
    for (size_t chunk = 0; chunk < tables.chunkOffsets.size() && !tables.chunkRuns.empty(); ++chunk) {
        while (run + 1 < tables.chunkRuns.size() && chunk + 1 >= tables.chunkRuns[run + 1].firstChunk)
            ++run;
        // Samples within a chunk are contiguous. Example: a chunk at offset 1000 with sizes 300
        // and 200 gives samples at 1000 and 1300.
        uint64_t offset = tables.chunkOffsets[chunk];
        for (uint32_t i = 0; i < tables.chunkRuns[run].samplesPerChunk; ++i) {
            if (sample >= tables.sampleCount)
                return kCNUtilsInconsistentSize;
            const uint32_t size = tables.commonSize != 0 ? tables.commonSize : tables.sampleSizes[sample];
            if (offset > UINT64_MAX - size)
                return kCNUtilsInconsistentSize;
            samples[sample++] = CNUtilsSample{offset, size};
            offset += size;
        }
    }
    *table = std::move(samples);
    return 0;
}

// The movie must yield a CRAW entry, the Canon box, and both tables with equal sample counts;
// otherwise it fails with kCNUtilsStructureError. *reference is null after any failure, and
// everything opened is freed.
uint32_t CNUtilsLoad(CNUtilsMovie** reference, const char* path)
{
    if (reference == nullptr)
        return kCNUtilsBadArgument;
    *reference = nullptr;
    uint64_t size = 0;
    const int descriptor = QvOpenClipFile(path, &size);
    if (descriptor < 0)
        return kCNUtilsBadArgument;
    // nothrow turns an allocation failure into a code. The descriptor is closed here, because the
    // movie does not own it yet.
    auto* movie = new (std::nothrow) CNUtilsMovie;
    if (movie == nullptr) {
        ::close(descriptor);
        return kCNUtilsNoMemory;
    }
    movie->descriptor = descriptor;
    movie->fileSize = size;
    uint32_t error = ReadTopLevel(movie);
    if (error == 0) {
        const bool complete = !movie->crawEntry.empty() && !movie->canonBox.empty() && movie->hasTable[0] &&
                              movie->hasTable[1] && movie->tables[0].size() == movie->tables[1].size();
        if (!complete)
            error = kCNUtilsStructureError;
    }
    if (error != 0) {
        CNUtilsClose(movie);
        return error;
    }
    *reference = movie;
    return 0;
}

void CNUtilsClose(CNUtilsMovie* reference)
{
    if (reference == nullptr)
        return;
    if (reference->descriptor >= 0)
        ::close(reference->descriptor);
    delete reference;
}

uint32_t CNUtilsGetFrameCount(const CNUtilsMovie* reference)
{
    return reference == nullptr ? 0 : static_cast<uint32_t>(reference->tables[kCNUtilsMediaVideo].size());
}

// media is checked before it is used as an index into tables.
uint32_t CNUtilsReadHandler(int media, const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity)
{
    if (reference == nullptr || reference->descriptor < 0 ||
        (media != kCNUtilsMediaVideo && media != kCNUtilsMediaTimedMetadata))
        return 0;
    const std::vector<CNUtilsSample>& table = reference->tables[media];
    if (index >= table.size())
        return 0;
    const CNUtilsSample& sample = table[index];
    if (buffer == nullptr)
        return sample.size;
    // A sample of size 0 reads nothing and answers 0, just like a failed read.
    if (capacity < sample.size || sample.size == 0)
        return 0;
    return QvReadClipBytes(reference->descriptor, buffer, sample.size, sample.offset) ? sample.size : 0;
}

uint32_t CNUtilsReadCompressedFrame(const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity)
{
    return CNUtilsReadHandler(kCNUtilsMediaVideo, reference, index, buffer, capacity);
}

uint32_t CNUtilsReadTimedMeta(const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity)
{
    return CNUtilsReadHandler(kCNUtilsMediaTimedMetadata, reference, index, buffer, capacity);
}

namespace {

// The length is narrowed to 32 bits for the answer.
uint32_t CopyOut(const std::vector<uint8_t>& bytes, void* buffer, uint32_t capacity)
{
    const auto length = static_cast<uint32_t>(bytes.size());
    if (buffer == nullptr)
        return length;
    if (capacity < length)
        return 0;
    std::memcpy(buffer, bytes.data(), length);
    return length;
}

} // namespace

uint32_t CNUtilsReadCanonMetadataBox(const CNUtilsMovie* reference, void* buffer, uint32_t capacity)
{
    return reference == nullptr ? 0 : CopyOut(reference->canonBox, buffer, capacity);
}

uint32_t CNUtilsReadCrawEntry(const CNUtilsMovie* reference, void* buffer, uint32_t capacity)
{
    return reference == nullptr ? 0 : CopyOut(reference->crawEntry, buffer, capacity);
}

// Reads from offset 0: a larger file is cut to kCanonMaxFrameSize rather than refused. The
// descriptor is closed before the result is checked, and *size stays 0 on failure.
uint32_t CNUtilsReadJobTaskFileVideoCanonRMF(const char* path, void* buffer, uint32_t* size)
{
    if (buffer == nullptr || size == nullptr)
        return kCNUtilsBadArgument;
    *size = 0;
    uint64_t fileSize = 0;
    const int descriptor = QvOpenClipFile(path, &fileSize);
    if (descriptor < 0)
        return kCNUtilsStructureError;
    const uint64_t length = fileSize < kCanonMaxFrameSize ? fileSize : kCanonMaxFrameSize;
    const bool read = QvReadClipBytes(descriptor, buffer, length, 0);
    ::close(descriptor);
    if (!read)
        return kCNUtilsStructureError;
    *size = static_cast<uint32_t>(length);
    return 0;
}

// Reverses the byte order with the GCC/Clang builtin.
uint32_t CNUtilsSwapInteger(uint32_t value)
{
    return __builtin_bswap32(value);
}

uint64_t CNUtilsSwapUnsignedLongLong(uint64_t value)
{
    return __builtin_bswap64(value);
}
