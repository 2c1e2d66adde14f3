// Checksums against the system's reference tools, the published xxHash-64 vectors, chunkings of
// any size, and the codes of misuse.

#include "jobcenter/engine/QvChecksum.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// 16 << 20 is 16,777,216 bytes (16 MiB), the piece size the engine feeds per update; sizes in the
// boundary test sit around multiples of it.
constexpr size_t kChunk = 16u << 20;

// ChecksumString hands back text that the tests release with free, so the unique_ptr needs this
// deleter in place of delete.
struct FreeDeleter
{
    void operator()(char* text) const { free(text); }
};

// Owns a record for the length of a test.
struct Record
{
    QvChecksumRec fRecord;
    // CleanUpChecksumRec runs at scope end whatever the test did with the record, including
    // records that were never initialised or whose InitChecksumRec failed.
    ~Record() { CleanUpChecksumRec(&fRecord); }
    QvChecksumRec* operator->() { return &fRecord; }
    QvChecksumRec* get() { return &fRecord; }
};

std::string Text(QvChecksumRec* record)
{
    // Seeded with -1 so that a ChecksumString that never writes the error fails the check below; a
    // null text becomes an empty string for the comparisons.
    QvError error = -1;
    std::unique_ptr<char, FreeDeleter> text(ChecksumString(record, &error));
    EXPECT_EQ(error, kQvNoError);
    return text ? std::string(text.get()) : std::string();
}

// Feeds `data` in pieces of the given sizes (the last piece takes what is left) and gives the text.
std::string DigestInPieces(QvChecksum type, const std::string& data, const std::vector<size_t>& pieces)
{
    Record record;
    EXPECT_EQ(InitChecksumRec(record.get(), type), kQvNoError);
    size_t offset = 0;
    for (size_t piece : pieces) {
        if (offset >= data.size())
            break;
        const size_t length = std::min(piece, data.size() - offset);
        EXPECT_EQ(UpdateChecksum(record.get(), data.data() + offset, length), kQvNoError);
        offset += length;
    }
    // Bytes not covered by the listed pieces are fed in one final update, so any piece list
    // digests the whole string.
    if (offset < data.size()) {
        EXPECT_EQ(UpdateChecksum(record.get(), data.data() + offset, data.size() - offset), kQvNoError);
    }
    EXPECT_EQ(FinalChecksum(record.get()), kQvNoError);
    return Text(record.get());
}

std::string Digest(QvChecksum type, const std::string& data)
{
    // One kChunk piece: data up to 16 MiB goes in a single update; for 3 * kChunk + 5 the first
    // update takes 16 MiB and the rest, 2 * kChunk + 5, follows in one call.
    return DigestInPieces(type, data, {kChunk});
}

struct TypeCase
{
    QvChecksum fType;
    const char* fName;
    // Reference commands; the first word of their output is the digest.
    std::vector<std::string> fTools;
};

const std::vector<TypeCase>& Types()
{
    // Built once on first call, so every test walks the same five types in the same order.
    static const std::vector<TypeCase> types = {
        {kQvChecksumXXHash64, "xxh64", {"xxhsum -H1"}},
        {kQvChecksumMD5, "md5", {"md5sum", "openssl dgst -md5 -r"}},
        {kQvChecksumSHA1, "sha1", {"sha1sum", "openssl dgst -sha1 -r"}},
        {kQvChecksumSHA256, "sha256", {"sha256sum", "openssl dgst -sha256 -r"}},
        {kQvChecksumSHA512, "sha512", {"sha512sum", "openssl dgst -sha512 -r"}},
    };
    return types;
}

std::string FirstWord(const std::string& text)
{
    // The digest is everything before the first space or tab; with neither present, find gives
    // npos and substr keeps the whole text.
    return text.substr(0, text.find_first_of(" \t"));
}

} // namespace

// The engine feeds 16 MiB chunks: sizes around the chunk boundary, against each type's tools.
TEST(Checksum, EqualsReferenceToolsOnChunkBoundarySizes)
{
    ScopedTempDir folder;
    FixtureGenerator generator(0x5eed'c0de);
    // Covers empty input, a single byte, one byte either side of the chunk size, and a multi-chunk
    // size with a ragged tail.
    const std::vector<size_t> sizes = {0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5};
    for (size_t size : sizes) {
        const std::string path = folder / ("fixture_" + std::to_string(size));
        const std::string data = generator.writeFile(path, size);
        for (const TypeCase& type : Types()) {
            const std::string ours = Digest(type.fType, data);
            // Two hex characters per digest byte, so the text is twice QvChecksumDigestLength
            // long.
            ASSERT_EQ(ours.size(), 2u * static_cast<size_t>(QvChecksumDigestLength(type.fType)));
            for (const std::string& tool : type.fTools) {
                // The path is single-quoted for the shell and stderr is dropped, so a missing tool
                // shows up as no output rather than noise.
                const std::optional<std::string> reference = RunShell(tool + " '" + path + "' 2>/dev/null");
                ASSERT_TRUE(reference) << tool << " did not run";
                EXPECT_EQ(ours, FirstWord(*reference)) << type.fName << " via " << tool << ", size " << size;
            }
        }
    }
}

TEST(Checksum, KnownVectorsAndTextLengths)
{
    EXPECT_EQ(Digest(kQvChecksumXXHash64, ""), "ef46db3751d8e999");
    EXPECT_EQ(Digest(kQvChecksumXXHash64, "abc"), "44bc2cf5ad770999");
    EXPECT_EQ(Digest(kQvChecksumMD5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest(kQvChecksumSHA1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 128 hex characters for a 64-byte SHA-512 digest and 32 for a 16-byte MD5 digest, even on
    // empty input.
    EXPECT_EQ(Digest(kQvChecksumSHA512, "").size(), 128u);
    EXPECT_EQ(Digest(kQvChecksumMD5, "").size(), 32u);
}

// Any split of the same bytes, down to single bytes and empty updates, gives the one-call digest.
TEST(Checksum, ChunkingDoesNotChangeTheDigest)
{
    const std::string data = FixtureGenerator(7).bytes(100'003);
    std::mt19937_64 random(0xc4e5);
    for (const TypeCase& type : Types()) {
        const std::string whole = DigestInPieces(type.fType, data, {data.size()});
        // 100,003 single-byte updates must match the single-update digest.
        EXPECT_EQ(DigestInPieces(type.fType, data, std::vector<size_t>(data.size(), 1)), whole) << type.fName;
        for (int round = 0; round < 5; ++round) {
            std::vector<size_t> pieces;
            for (size_t total = 0; total < data.size();) {
                // One draw in four gives a piece of 0 to 2 bytes, so zero-length updates occur;
                // the others give 1 to 9000 bytes. The loop stops once the pieces cover the data,
                // and DigestInPieces clips the last one.
                const size_t piece = random() % 4 == 0 ? random() % 3 : 1 + random() % 9000;
                pieces.push_back(piece);
                total += piece;
            }
            EXPECT_EQ(DigestInPieces(type.fType, data, pieces), whole) << type.fName << ", round " << round;
        }
    }
}

TEST(Checksum, CompareReportsMismatchesAndTypeDifferences)
{
    Record md5;
    Record sha1;
    Record other;
    ASSERT_EQ(InitChecksumRec(md5.get(), kQvChecksumMD5), kQvNoError);
    ASSERT_EQ(InitChecksumRec(sha1.get(), kQvChecksumSHA1), kQvNoError);
    ASSERT_EQ(InitChecksumRec(other.get(), kQvChecksumMD5), kQvNoError);
    ASSERT_EQ(UpdateChecksum(md5.get(), "abc", 3), kQvNoError);
    ASSERT_EQ(UpdateChecksum(sha1.get(), "abc", 3), kQvNoError);
    ASSERT_EQ(UpdateChecksum(other.get(), "abd", 3), kQvNoError);

    // MD5 and SHA-1 digests differ in length, so the length check answers before any bytes are
    // compared.
    EXPECT_EQ(CompareChecksums(md5.get(), sha1.get()), kQvChecksumLengthMismatch);
    // Records still running are finalised before the comparison, not compared as zeros.
    EXPECT_EQ(CompareChecksums(md5.get(), other.get()), kQvChecksumMismatch);
    EXPECT_TRUE(md5->fFinal);
    EXPECT_TRUE(other->fFinal);
    // A record compared with itself matches.
    EXPECT_EQ(CompareChecksums(md5.get(), md5.get()), kQvNoError);

    Record same;
    ASSERT_EQ(InitChecksumRec(same.get(), kQvChecksumMD5), kQvNoError);
    ASSERT_EQ(UpdateChecksum(same.get(), "a", 1), kQvNoError);
    ASSERT_EQ(UpdateChecksum(same.get(), "bc", 2), kQvNoError);
    // The same three bytes split as "a" and "bc" must equal the single-update record.
    EXPECT_EQ(CompareChecksums(md5.get(), same.get()), kQvNoError);
}

TEST(Checksum, MisuseGivesCodesAndNeverAFalseMatch)
{
    // Two records that never held a digest are not "equal".
    Record empty1;
    Record empty2;
    EXPECT_EQ(CompareChecksums(empty1.get(), empty2.get()), kQvChecksumNoRecord);
    EXPECT_EQ(CompareChecksums(nullptr, empty2.get()), kQvChecksumNoRecord);

    Record unknown;
    // Both 5 and -1 lie outside the types, and the record is left neither active nor final.
    EXPECT_EQ(InitChecksumRec(unknown.get(), 5), kQvChecksumUnknownType);
    EXPECT_EQ(InitChecksumRec(unknown.get(), -1), kQvChecksumUnknownType);
    EXPECT_FALSE(unknown->fActive);
    EXPECT_FALSE(unknown->fFinal);
    EXPECT_EQ(InitChecksumRec(nullptr, kQvChecksumMD5), kQvChecksumNoRecord);

    EXPECT_EQ(UpdateChecksum(nullptr, "a", 1), kQvChecksumNoRecord);
    // A record whose initialisation failed takes no data and cannot be finalised.
    EXPECT_EQ(UpdateChecksum(unknown.get(), "a", 1), kQvChecksumNoRecord);
    EXPECT_EQ(FinalChecksum(unknown.get()), kQvChecksumNoRecord);
    EXPECT_EQ(FinalChecksum(nullptr), kQvChecksumNoRecord);

    QvError error = -1;
    // Even on failure the call returns an empty allocated string, not null, with the code in
    // error.
    std::unique_ptr<char, FreeDeleter> text(ChecksumString(unknown.get(), &error));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "");
    EXPECT_EQ(error, kQvChecksumNoRecord);

    for (const TypeCase& type : Types()) {
        Record record;
        ASSERT_EQ(InitChecksumRec(record.get(), type.fType), kQvNoError);
        // Null data with a nonzero length is refused with its own code, and the record stays
        // usable for the next update.
        EXPECT_EQ(UpdateChecksum(record.get(), nullptr, 4), kQvChecksumNoData) << type.fName;
        ASSERT_EQ(UpdateChecksum(record.get(), "abc", 3), kQvNoError);
        ASSERT_EQ(FinalChecksum(record.get()), kQvNoError);
        const std::string digest = Text(record.get());
        // Bytes after the end would otherwise be silently lost from (or mixed into) the digest.
        EXPECT_EQ(UpdateChecksum(record.get(), "d", 1), kQvChecksumNoRecord) << type.fName;
        // Finalising a second time succeeds and leaves the digest as it was.
        EXPECT_EQ(FinalChecksum(record.get()), kQvNoError);
        EXPECT_EQ(Text(record.get()), digest) << type.fName;
        EXPECT_EQ(digest, Digest(type.fType, "abc")) << type.fName;
    }
}

// A record used again starts over, whatever its earlier type (no state carried, none leaked).
TEST(Checksum, ReinitialisedRecordStartsOver)
{
    Record record;
    ASSERT_EQ(InitChecksumRec(record.get(), kQvChecksumSHA512), kQvNoError);
    ASSERT_EQ(UpdateChecksum(record.get(), "junk", 4), kQvNoError);
    ASSERT_EQ(InitChecksumRec(record.get(), kQvChecksumXXHash64), kQvNoError);
    ASSERT_EQ(UpdateChecksum(record.get(), "abc", 3), kQvNoError);
    ASSERT_EQ(FinalChecksum(record.get()), kQvNoError);
    EXPECT_EQ(Text(record.get()), "44bc2cf5ad770999");
    ASSERT_EQ(InitChecksumRec(record.get(), kQvChecksumMD5), kQvNoError);
    EXPECT_TRUE(record->fActive);
    EXPECT_FALSE(record->fFinal);
    // 16 bytes is the MD5 digest length, set at initialisation before any data.
    EXPECT_EQ(record->fDigestLength, 16);
}
