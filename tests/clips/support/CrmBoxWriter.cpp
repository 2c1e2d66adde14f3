// The writer of small ".CRM"-shaped movies for tests, box by box.

#include "clips/support/CrmBoxWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace crm {

Bytes U16(uint16_t value)
{
    // Big-endian, as box fields are: U16(0x0102) gives the bytes 01 02.
    return {uint8_t(value >> 8), uint8_t(value)};
}

Bytes U32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

Bytes U64(uint64_t value)
{
    return Join({U32(uint32_t(value >> 32)), U32(uint32_t(value))});
}

Bytes Text(const char* text)
{
    // No terminator is written, so Text("crx ") is exactly four bytes.
    return Bytes(text, text + std::strlen(text));
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Box(const char* type, const Bytes& body, std::optional<uint32_t> statedSize)
{
    // The default size counts the 8 header bytes, which is right only for a four-character type; a
    // given size is written whatever the body holds.
    return Join({U32(statedSize.value_or(uint32_t(body.size() + 8))), Text(type), body});
}

Bytes SamplePattern(int track, uint32_t index, uint32_t size)
{
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(track * 101 + index * 7 + i);
    return bytes;
}

namespace {

const uint8_t kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};

// Chunks of the track: the number of samples each holds, by the runs.
std::vector<uint32_t> ChunkSizes(const Track& track)
{
    std::vector<uint32_t> chunks;
    size_t run = 0;
    uint32_t placed = 0;
    // runs must hold at least one run whenever the track has samples.
    const auto count = uint32_t(track.sampleSizes.size());
    while (placed < count) {
        // A run lasts from its first chunk (counted from 1) until the next run's: runs {1,2},{2,1}
        // over three samples give chunks of 2 then 1, and the last chunk takes only what is left.
        while (run + 1 < track.runs.size() && chunks.size() + 1 >= track.runs[run + 1].firstChunk)
            ++run;
        const uint32_t take = std::min(track.runs[run].samplesPerChunk, count - placed);
        // Without this check a run of zero samples per chunk would loop for ever.
        if (take == 0)
            throw std::logic_error("a run of empty chunks never ends");
        chunks.push_back(take);
        placed += take;
    }
    return chunks;
}

Bytes SampleTable(const Track& track, bool video, const std::vector<uint64_t>& chunkOffsets)
{
    const Bytes craw = Box("CRAW", Join({Bytes(6, 0), U16(1), Text("raw-description")}));
    const Bytes other = Box("xxxx", Bytes(8, 1));
    // On the video track the raw entry comes second, after a non-raw one.
    const Bytes entries = video && track.crawEntry ? Join({other, craw}) : other;
    const uint32_t entryCount = video && track.crawEntry ? 2 : 1;
    Bytes stsd = Box("stsd", Join({U32(0), U32(track.stsdCount.value_or(entryCount)), entries}));

    // The stated count may differ from the entries actually written.
    Bytes stscBody = Join({U32(0), U32(track.stscCount.value_or(uint32_t(track.runs.size())))});
    for (const ChunkRun& run : track.runs)
        stscBody = Join({stscBody, U32(run.firstChunk), U32(run.samplesPerChunk), U32(1)});
    Bytes stsc = Box("stsc", stscBody);

    const auto count = uint32_t(track.sampleSizes.size());
    Bytes stszBody;
    if (track.commonSize) {
        // A nonzero common size stands for every sample, so no size table follows.
        stszBody = Join({U32(0), U32(track.sampleSizes.at(0)), U32(track.stszAnnouncedCount.value_or(count))});
    } else {
        stszBody = Join({U32(0), U32(0), U32(track.stszAnnouncedCount.value_or(count))});
        // All sizes are listed whatever count is announced.
        for (uint32_t size : track.sampleSizes)
            stszBody = Join({stszBody, U32(size)});
    }
    Bytes stsz = Box("stsz", stszBody);

    Bytes co64Body = Join({U32(0), U32(track.co64Count.value_or(uint32_t(chunkOffsets.size())))});
    for (uint64_t offset : chunkOffsets)
        co64Body = Join({co64Body, U64(uint64_t(int64_t(offset) + track.chunkOffsetShift))});
    Bytes co64 = Box("co64", co64Body);

    Bytes children;
    for (const std::string& name : track.tableOrder) {
        // Any name other than the first three yields the offset box; names may repeat or be left
        // out.
        const Bytes& child = name == "stsd" ? stsd : name == "stsc" ? stsc : name == "stsz" ? stsz : co64;
        children = Join({children, child});
    }
    return Box("stbl", children);
}

Bytes TrackBox(const Track& track, bool video, const std::vector<uint64_t>& chunkOffsets)
{
    const Bytes hdlr = Box("hdlr", Join({U32(0), U32(0), Text(video ? "vide" : "meta"), Bytes(12, 0)}));
    const Bytes minf = Box("minf", Join({Box("vmhd", Bytes(12, 0)), SampleTable(track, video, chunkOffsets)}));
    return Box("trak", Box("mdia", Join({Box("mdhd", Bytes(24, 0)), hdlr, minf})));
}

} // namespace

Written Write(const Movie& movie)
{
    Written written;
    const Bytes ftyp = Box("ftyp", Join({Text(movie.brand.c_str()), U32(0), Text("crx ")}));
    const Track* tracks[2] = {&movie.video, &movie.meta};
    std::vector<uint64_t> chunkOffsets[2];
    Bytes media;
    // The media data box's 8-byte header follows the file-type box: with the defaults the video
    // samples start at 28, 68 and 116 and the timed metadata's at 172, 212 and 260.
    uint64_t offset = ftyp.size() + 8;
    for (int t = 0; t < 2; ++t) {
        uint32_t index = 0;
        for (uint32_t inChunk : ChunkSizes(*tracks[t])) {
            chunkOffsets[t].push_back(offset);
            for (uint32_t i = 0; i < inChunk; ++i, ++index) {
                // With a common size every sample takes the first size, yet the sample count still
                // follows sampleSizes.
                const uint32_t size = tracks[t]->commonSize ? tracks[t]->sampleSizes[0] : tracks[t]->sampleSizes[index];
                written.samples[t].push_back({offset, size});
                const Bytes sample = SamplePattern(t, index, size);
                media.insert(media.end(), sample.begin(), sample.end());
                offset += size;
            }
        }
    }
    Bytes moovBody = Join({Box("mvhd", Bytes(100, 0)), TrackBox(movie.video, true, chunkOffsets[0]),
                           TrackBox(movie.meta, false, chunkOffsets[1])});
    if (movie.canonUuid)
        moovBody = Join({moovBody, Box("uuid", Join({Bytes(kCanonUuid, kCanonUuid + 16), Text("camera-facts")}))});
    // A uuid box of another id always follows, then the extra raw child.
    moovBody = Join({moovBody, Box("uuid", Join({Bytes(16, 0x42), Text("other")})), movie.moovExtraChild});
    // Bytes placed before the movie box come after the media data, so sample offsets don't move;
    // the stated size replaces only the movie box's own size field.
    written.file =
        Join({ftyp, Box("mdat", media), movie.topLevelBeforeMoov, Box("moov", moovBody, movie.moovStatedSize)});
    return written;
}

void Save(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that failed to open leaves the stream failed, so flush reports that here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace crm
