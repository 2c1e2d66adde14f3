// The ".CRM" box reader: samples read back as laid out, and malformed movies and files refused.

#include "clips/canon/CNUtils.h"
#include "clips/support/CrmBoxWriter.h"
#include "clips/support/LargestAllocation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

namespace {

using namespace mavrel::test;

// Lets unique_ptr close a movie with CNUtilsClose, which also accepts null (see
// HandlerAnswersNothingForBadRequests).
struct MovieCloser
{
    void operator()(CNUtilsMovie* movie) const { CNUtilsClose(movie); }
};
typedef std::unique_ptr<CNUtilsMovie, MovieCloser> MoviePtr;

// Ownership passes to *movie even when loading fails, so nothing leaks. A failed load must also
// leave the out-pointer null.
uint32_t LoadFile(const std::string& path, MoviePtr* movie)
{
    CNUtilsMovie* raw = nullptr;
    const uint32_t error = CNUtilsLoad(&raw, path.c_str());
    movie->reset(raw);
    if (error != 0) {
        EXPECT_EQ(raw, nullptr);
    }
    return error;
}

// Uses the size-query form first (null buffer, zero capacity), then reads into a buffer of exactly
// that size. A zero size or a short read returns empty bytes, which never equal a non-empty
// expected sample.
crm::Bytes ReadSample(int media, const CNUtilsMovie* movie, uint32_t index)
{
    const uint32_t size = CNUtilsReadHandler(media, movie, index, nullptr, 0);
    crm::Bytes bytes(size);
    if (size == 0 || CNUtilsReadHandler(media, movie, index, bytes.data(), size) != size)
        return {};
    return bytes;
}

struct IndexCase
{
    const char* name;
    // Edits the default crm::Movie before it is written; an empty lambda keeps the writer's
    // default layout.
    std::function<void(crm::Movie&)> shape;
};

// Every sample of both tracks reads back at the place and with the size the writer laid it out,
// whatever the order and form of the tables.
TEST(CNUtilsIndex, SamplesReadBackExactlyAsLaidOut)
{
    const IndexCase cases[] = {
        {"plain", [](crm::Movie&) {}},
        {"co64 before stsc",
         [](crm::Movie& m) {
             // Both tracks get the same reordered tables, so the reader must find each table by
             // its type and not by its position.
             m.video.tableOrder = m.meta.tableOrder = {"co64", "stsz", "stsd", "stsc"};
         }},
        {"one size for all samples",
         [](crm::Movie& m) {
             m.video.commonSize = true;
             m.video.sampleSizes = {64, 64, 64};
         }},
        {"runs across chunk boundaries",
         [](crm::Movie& m) {
             m.video.sampleSizes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
             m.video.runs = {{1, 2}, {3, 1}, {4, 3}}; // chunks of 2, 2, 1, 3, 3
             m.meta.sampleSizes = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
             // Read like the video runs, these give a chunk of 4 and a chunk of 7, which is 11
             // samples. That matches the video's 11, since differing track counts are refused.
             m.meta.runs = {{1, 4}, {2, 7}};
         }},
    };
    // One folder for all cases: A.CRM is overwritten each round, and the earlier movie is closed
    // when `loaded` goes out of scope.
    ScopedTempDir folder;
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        crm::Movie movie;
        c.shape(movie);
        const crm::Written written = crm::Write(movie);
        crm::Save(folder / "A.CRM", written.file);
        MoviePtr loaded;
        ASSERT_EQ(LoadFile(folder / "A.CRM", &loaded), 0u);
        // The frame count is the number of video samples, media 0.
        ASSERT_EQ(CNUtilsGetFrameCount(loaded.get()), written.samples[0].size());
        for (int media = 0; media < 2; ++media) {
            for (uint32_t i = 0; i < written.samples[media].size(); ++i) {
                const auto [offset, size] = written.samples[media][i];
                // The expected bytes are cut from the written file at the writer's own offset and
                // size. The next check also confirms the writer stored that media's and index's
                // pattern there, so content is compared, not just length.
                const crm::Bytes expected(written.file.begin() + long(offset),
                                          written.file.begin() + long(offset + size));
                EXPECT_EQ(ReadSample(media, loaded.get(), i), expected) << "media " << media << " sample " << i;
                EXPECT_EQ(expected, crm::SamplePattern(media, i, size));
            }
        }
        // Same two-step read as ReadSample. The first 8 bytes being the entry's own 32-bit size
        // and "CRAW" shows the reader returns the whole entry, header included.
        const uint32_t crawSize = CNUtilsReadCrawEntry(loaded.get(), nullptr, 0);
        crm::Bytes craw(crawSize);
        ASSERT_EQ(CNUtilsReadCrawEntry(loaded.get(), craw.data(), crawSize), crawSize);
        EXPECT_EQ(crm::Bytes(craw.begin(), craw.begin() + 8), crm::Join({crm::U32(crawSize), crm::Text("CRAW")}));
        const uint32_t boxSize = CNUtilsReadCanonMetadataBox(loaded.get(), nullptr, 0);
        crm::Bytes box(boxSize);
        ASSERT_EQ(CNUtilsReadCanonMetadataBox(loaded.get(), box.data(), boxSize), boxSize);
        EXPECT_EQ(crm::Bytes(box.begin() + 4, box.begin() + 8), crm::Text("uuid"));
        // A capacity one byte short answers 0, so a partial box is never copied.
        EXPECT_EQ(CNUtilsReadCanonMetadataBox(loaded.get(), box.data(), boxSize - 1), 0u);
    }
}

struct RejectCase
{
    const char* name;
    std::function<void(crm::Movie&)> shape;
    // The load error each malformed movie must produce.
    uint32_t code;
};

// Each malformed movie is refused with its code, and none makes the walk stand still (the test's
// time-out would catch a hang).
TEST(CNUtilsIndex, MalformedMoviesAreRefused)
{
    // An 8-byte "free" box header with no body. Every stated size below 8 (0, 1, 5, 7) is refused,
    // including 0 and 1, which the ISO base media format otherwise reads as "to end of file" and
    // "64-bit size follows".
    const auto header = [](uint32_t size) { return crm::Join({crm::U32(size), crm::Text("free")}); };
    const RejectCase cases[] = {
        {"other brand", [](crm::Movie& m) { m.brand = "mp42"; }, kCNUtilsStructureError},
        {"top-level size 0", [&](crm::Movie& m) { m.topLevelBeforeMoov = header(0); }, kCNUtilsStructureError},
        {"top-level size 1", [&](crm::Movie& m) { m.topLevelBeforeMoov = header(1); }, kCNUtilsStructureError},
        {"top-level size 7", [&](crm::Movie& m) { m.topLevelBeforeMoov = header(7); }, kCNUtilsStructureError},
        {"child of moov size 0", [&](crm::Movie& m) { m.moovExtraChild = header(0); }, kCNUtilsStructureError},
        {"child of moov size 1", [&](crm::Movie& m) { m.moovExtraChild = header(1); }, kCNUtilsStructureError},
        {"child of moov size 5", [&](crm::Movie& m) { m.moovExtraChild = header(5); }, kCNUtilsStructureError},
        {"child larger than its parent", [&](crm::Movie& m) { m.moovExtraChild = header(4096); },
         kCNUtilsStructureError},
        {"moov larger than the file", [](crm::Movie& m) { m.moovStatedSize = 0x7FFFFFF0u; }, kCNUtilsStructureError},
        {"stsd count 0", [](crm::Movie& m) { m.video.stsdCount = 0; }, kCNUtilsStructureError},
        {"stsd count 2^31", [](crm::Movie& m) { m.video.stsdCount = 0x80000000u; }, kCNUtilsStructureError},
        {"stsc count beyond its box", [](crm::Movie& m) { m.meta.stscCount = 1000; }, kCNUtilsStructureError},
        {"co64 count beyond its box", [](crm::Movie& m) { m.video.co64Count = 0x7FFFFFFFu; }, kCNUtilsStructureError},
        {"stsz announces more sizes than it holds", [](crm::Movie& m) { m.video.stszAnnouncedCount = 4; },
         kCNUtilsStructureError},
        {"stsz one size, more samples than the chunks hold",
         [](crm::Movie& m) {
             m.video.commonSize = true;
             m.video.stszAnnouncedCount = 4;
         },
         kCNUtilsStructureError},
        {"stsz count below the chunks' samples",
         [](crm::Movie& m) {
             m.video.commonSize = true;
             m.video.stszAnnouncedCount = 2;
         },
         kCNUtilsStructureError},
        {"track sample counts differ",
         [](crm::Movie& m) {
             m.meta.sampleSizes = {4, 4};
         },
         kCNUtilsStructureError},
        {"no CRAW entry", [](crm::Movie& m) { m.video.crawEntry = false; }, kCNUtilsStructureError},
        {"no Canon uuid box", [](crm::Movie& m) { m.canonUuid = false; }, kCNUtilsStructureError},
    };
    ScopedTempDir folder;
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        crm::Movie movie;
        c.shape(movie);
        const crm::Bytes file = crm::Write(movie).file;
        crm::Save(folder / "A.CRM", file);
        MoviePtr loaded;
        // The watch spans only the load, so what it records is the largest single allocation the
        // reader made while parsing this case.
        LargestAllocationWatch watch;
        EXPECT_EQ(LoadFile(folder / "A.CRM", &loaded), c.code);
        // Sizes and counts are checked against the file before anything is allocated for them.
        EXPECT_LE(watch.largest(), file.size());
    }
}

// A FIFO would block an open or read with no writer. It is refused as a bad argument, like a
// missing file, a directory and an empty path. Files that open but hold no movie, empty or random,
// are structure errors.
TEST(CNUtilsIndex, FilesThatAreNoMovieAreRefusedWithoutWaiting)
{
    ScopedTempDir folder;
    FixtureGenerator generator(34);
    WriteFile(folder / "empty.CRM", "");
    WriteFile(folder / "random.CRM", generator.bytes(5000));
    ASSERT_EQ(::mkfifo((folder / "fifo.CRM").c_str(), 0600), 0);
    const struct
    {
        std::string path;
        uint32_t code;
    } cases[] = {
        {folder / "empty.CRM", kCNUtilsStructureError}, {folder / "random.CRM", kCNUtilsStructureError},
        {folder / "missing.CRM", kCNUtilsBadArgument},  {folder / "fifo.CRM", kCNUtilsBadArgument},
        {folder.path(), kCNUtilsBadArgument},           {"", kCNUtilsBadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MoviePtr loaded;
        EXPECT_EQ(LoadFile(c.path, &loaded), c.code);
    }
    // A null out-pointer is refused even when the file itself could be read.
    EXPECT_EQ(CNUtilsLoad(nullptr, (folder / "random.CRM").c_str()), kCNUtilsBadArgument);
}

// A single run {1, 2, 1} over two chunk offsets gives chunks of 2 samples each, 4 in all. A count
// of 3 is refused because the chunks hold more, and 4 samples with 3 sizes is refused too. With
// the fourth size, chunk 1 at 100 yields 100 and 100+1=101, and chunk 2 at 200 yields 200 and
// 200+3=203.
TEST(CNUtilsIndex, TableBuildRefusesSamplesBeyondTheCount)
{
    CNUtilsSampleTables tables;
    tables.chunkRuns = {{1, 2, 1}};
    tables.sampleCount = 3;
    tables.sampleSizes = {1, 2, 3};
    tables.chunkOffsets = {100, 200};
    std::vector<CNUtilsSample> table;
    EXPECT_EQ(CNUtilsIndexTableMake(tables, &table), kCNUtilsInconsistentSize);
    // The failed build leaves the output table empty.
    EXPECT_TRUE(table.empty());

    tables.sampleCount = 4;
    EXPECT_EQ(CNUtilsIndexTableMake(tables, &table), kCNUtilsInconsistentSize) << "three sizes for four samples";

    tables.sampleSizes.push_back(4);
    ASSERT_EQ(CNUtilsIndexTableMake(tables, &table), 0u);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{100, 1}, {101, 2}, {200, 3}, {203, 4}};
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(std::make_pair(table[i].offset, table[i].size), expected[i]) << i;

    // The first chunk starts at UINT64_MAX-1: its second sample starts at UINT64_MAX and would end
    // 2 bytes past 2^64, so the build is refused rather than wrapping.
    tables.chunkOffsets = {UINT64_MAX - 1, 0};
    EXPECT_EQ(CNUtilsIndexTableMake(tables, &table), kCNUtilsInconsistentSize) << "offsets past 2^64";
}

TEST(CNUtilsRead, HandlerAnswersNothingForBadRequests)
{
    ScopedTempDir folder;
    crm::Movie movie;
    // Only the video chunk offsets move past the end, and loading still succeeds. So offsets are
    // checked at read time, and timed metadata stays readable below.
    movie.video.chunkOffsetShift = 1 << 30; // beyond the file
    crm::Save(folder / "A.CRM", crm::Write(movie).file);
    MoviePtr loaded;
    ASSERT_EQ(LoadFile(folder / "A.CRM", &loaded), 0u);
    uint8_t buffer[256];
    // The default movie's first frame and first timed sample are 40 bytes each, and it holds three
    // samples, so index 3 is the first out of range.
    EXPECT_EQ(CNUtilsReadCompressedFrame(loaded.get(), 0, nullptr, 0), 40u) << "a null buffer asks the size";
    EXPECT_EQ(CNUtilsReadCompressedFrame(loaded.get(), 0, buffer, sizeof buffer), 0u) << "offset beyond the file";
    EXPECT_EQ(CNUtilsReadTimedMeta(loaded.get(), 0, buffer, 39), 0u) << "capacity too small";
    EXPECT_EQ(CNUtilsReadTimedMeta(loaded.get(), 0, buffer, 40), 40u);
    EXPECT_EQ(CNUtilsReadTimedMeta(loaded.get(), 3, buffer, sizeof buffer), 0u) << "index at the count";
    // An out-of-range index answers 0 even for a size query, and only media 0 and 1 exist. Every
    // call given a null movie answers 0, and closing null does nothing.
    EXPECT_EQ(CNUtilsReadTimedMeta(loaded.get(), UINT32_MAX, nullptr, 0), 0u);
    EXPECT_EQ(CNUtilsReadHandler(2, loaded.get(), 0, buffer, sizeof buffer), 0u) << "no such media";
    EXPECT_EQ(CNUtilsReadHandler(-1, loaded.get(), 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(CNUtilsReadCompressedFrame(nullptr, 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(CNUtilsGetFrameCount(nullptr), 0u);
    EXPECT_EQ(CNUtilsReadCrawEntry(nullptr, nullptr, 0), 0u);
    CNUtilsClose(nullptr);
}

TEST(CNUtilsRead, AFrameOneByteAboveTheLimitIsNotRead)
{
    ScopedTempDir folder;
    crm::Movie movie;
    // The frame is one byte over kCanonMaxFrameSize. One metadata sample keeps both tracks at one
    // sample each, so the load itself passes.
    movie.video.sampleSizes = {kCanonMaxFrameSize + 1};
    movie.meta.sampleSizes = {16};
    crm::Save(folder / "A.CRM", crm::Write(movie).file);
    MoviePtr loaded;
    ASSERT_EQ(LoadFile(folder / "A.CRM", &loaded), 0u);
    std::vector<uint8_t> frame(kCanonMaxFrameSize);
    // The read answers 0 rather than copying a truncated frame into a buffer of exactly the limit.
    EXPECT_EQ(CNUtilsReadCompressedFrame(loaded.get(), 0, frame.data(), kCanonMaxFrameSize), 0u);
}

TEST(CNUtilsRead, FrameFilesAreReadWholeUpToTheLimit)
{
    ScopedTempDir folder;
    FixtureGenerator generator(34);
    const std::string small = generator.bytes(1000);
    WriteFile(folder / "small.RMF", small);
    WriteFile(folder / "large.RMF", std::string(kCanonMaxFrameSize + 10, 'x'));
    ASSERT_EQ(::mkfifo((folder / "fifo.RMF").c_str(), 0600), 0);
    std::vector<uint8_t> buffer(kCanonMaxFrameSize);
    // Starting at 1 shows the call really sets `size`: to the file's length, to the limit for the
    // large file, and to 0 after the last failure.
    uint32_t size = 1;
    ASSERT_EQ(CNUtilsReadJobTaskFileVideoCanonRMF((folder / "small.RMF").c_str(), buffer.data(), &size), 0u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), small);
    ASSERT_EQ(CNUtilsReadJobTaskFileVideoCanonRMF((folder / "large.RMF").c_str(), buffer.data(), &size), 0u);
    // A frame file longer than the limit is still read successfully, but only its first
    // kCanonMaxFrameSize bytes.
    EXPECT_EQ(size, kCanonMaxFrameSize);
    // Unlike .CRM loading, a FIFO or a missing frame file is reported as a structure error, not a
    // bad argument.
    EXPECT_EQ(CNUtilsReadJobTaskFileVideoCanonRMF((folder / "fifo.RMF").c_str(), buffer.data(), &size),
              kCNUtilsStructureError);
    EXPECT_EQ(CNUtilsReadJobTaskFileVideoCanonRMF((folder / "none.RMF").c_str(), buffer.data(), &size),
              kCNUtilsStructureError);
    EXPECT_EQ(size, 0u);
}

} // namespace
