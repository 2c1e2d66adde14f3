#pragma once
// Writes small ".CRM"-shaped movies box by box: a brand, a media data box holding every sample
// (each filled with a pattern that names its track and index), and a movie box with a video and a
// timed-metadata track. Every knob below bends one part of the structure, so a test shows one
// fault at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crm {

typedef std::vector<uint8_t> Bytes;

Bytes U16(uint16_t value);
Bytes U32(uint32_t value);
Bytes U64(uint64_t value);
Bytes Text(const char* fourOrMore);
Bytes Join(const std::vector<Bytes>& parts);
// A box whose stated size is its real size unless one is given.
Bytes Box(const char* type, const Bytes& body, std::optional<uint32_t> statedSize = std::nullopt);

struct ChunkRun
{
    uint32_t firstChunk; // from 1
    uint32_t samplesPerChunk;
};

struct Track
{
    std::vector<uint32_t> sampleSizes = {40, 48, 56};
    std::vector<ChunkRun> runs = {{1, 1}};
    bool commonSize = false;                    // "stsz" with one size for all (the first)
    std::optional<uint32_t> stszAnnouncedCount; // more sizes than it holds
    std::optional<uint32_t> stsdCount;          // the entry count "stsd" states
    std::optional<uint32_t> stscCount;
    std::optional<uint32_t> co64Count;
    int64_t chunkOffsetShift = 0; // added to every chunk offset
    std::vector<std::string> tableOrder = {"stsd", "stsc", "stsz", "co64"};
    bool crawEntry = true; // video only
};

struct Movie
{
    std::string brand = "crx ";
    Track video;
    Track meta;
    bool canonUuid = true;
    Bytes topLevelBeforeMoov; // raw bytes placed between the media data and the movie box
    Bytes moovExtraChild;     // raw bytes appended inside the movie box
    std::optional<uint32_t> moovStatedSize;
};

struct Written
{
    Bytes file;
    // Per track (0 video, 1 timed metadata) the offset and size of each sample as laid out.
    std::vector<std::pair<uint64_t, uint32_t>> samples[2];
};

Written Write(const Movie& movie);
// The pattern a sample of the track holds.
Bytes SamplePattern(int track, uint32_t index, uint32_t size);
void Save(const std::string& path, const Bytes& bytes);

} // namespace crm
