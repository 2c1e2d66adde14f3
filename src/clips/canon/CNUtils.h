#pragma once
// Our own reader of the box structure of a ".CRM" movie: it indexes the video frames and the
// timed-metadata samples and keeps the two Canon boxes the decoder needs. Every size in the file
// is checked against what holds it before anything is read or allocated; the card file is opened
// without waiting, so a FIFO under a clip's name is refused at once.

#include <cstdint>
#include <vector>

constexpr uint32_t kCNUtilsBadArgument = 0x80000021; // bad argument or wrong box
constexpr uint32_t kCNUtilsInconsistentSize = 0x80000025;
constexpr uint32_t kCNUtilsStructureError = 0x80000051; // or the file is not usable
constexpr uint32_t kCNUtilsNoMemory = 0x80000003;

// The largest frame (and frame file) accepted.
constexpr uint32_t kCanonMaxFrameSize = 28318048;

enum CNUtilsMedia : int
{
    kCNUtilsMediaVideo = 0,
    kCNUtilsMediaTimedMetadata = 1,
};

struct CNUtilsMovie;

// Opens and indexes a movie; on success the caller owns the reference (CNUtilsClose).
uint32_t CNUtilsLoad(CNUtilsMovie** reference, const char* path);
// Closes the file and frees everything; null is ignored.
void CNUtilsClose(CNUtilsMovie* reference);
// The number of video samples, 0 for null.
uint32_t CNUtilsGetFrameCount(const CNUtilsMovie* reference);

// The shared sample reader: 0 for a bad reference or index; the sample's size for a null buffer;
// else the sample read into the buffer and its size, 0 when it does not fit or cannot be read.
uint32_t CNUtilsReadHandler(int media, const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity);
uint32_t CNUtilsReadCompressedFrame(const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity);
uint32_t CNUtilsReadTimedMeta(const CNUtilsMovie* reference, uint32_t index, void* buffer, uint32_t capacity);

// The copied boxes: the length for a null buffer, 0 when the capacity is too small, else copied.
uint32_t CNUtilsReadCanonMetadataBox(const CNUtilsMovie* reference, void* buffer, uint32_t capacity);
uint32_t CNUtilsReadCrawEntry(const CNUtilsMovie* reference, void* buffer, uint32_t capacity);

// Reads up to kCanonMaxFrameSize bytes of a whole frame file into the buffer (which holds that
// many); kCNUtilsStructureError when it cannot be opened or read.
uint32_t CNUtilsReadJobTaskFileVideoCanonRMF(const char* path, void* buffer, uint32_t* size);

uint32_t CNUtilsSwapInteger(uint32_t value);
uint64_t CNUtilsSwapUnsignedLongLong(uint64_t value);

// One sample of an index table.
struct CNUtilsSample
{
    uint64_t offset = 0;
    uint32_t size = 0;
};

// The sample tables of one track as they stand in the file.
struct CNUtilsSampleTables
{
    struct ChunkRun
    {
        uint32_t firstChunk = 0; // numbered from 1
        uint32_t samplesPerChunk = 0;
        uint32_t descriptionIndex = 0;
    };
    std::vector<ChunkRun> chunkRuns;    // "stsc"
    uint32_t commonSize = 0;            // "stsz": non-zero is every sample's size
    uint32_t sampleCount = 0;           // "stsz"
    std::vector<uint32_t> sampleSizes;  // "stsz", when commonSize is 0
    std::vector<uint64_t> chunkOffsets; // "co64"
};

// Lays the samples out chunk by chunk; kCNUtilsInconsistentSize for a sample beyond the count, a
// size table that does not match the count, or an offset past 2^64.
uint32_t CNUtilsIndexTableMake(const CNUtilsSampleTables& tables, std::vector<CNUtilsSample>* table);
