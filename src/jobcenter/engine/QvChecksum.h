#pragma once
// Running checksums of the copy and verify engine: one record per source or destination path,
// fed chunk by chunk in file order, finalised once, then compared or shown as lowercase hex text.
//
// xxHash-64 (seed 0) comes from libxxhash and is stored in its canonical big-endian form, so its
// text is the usual 16-digit value; MD5 and the SHA digests come from OpenSSL's EVP layer.
//
// A record is not thread-safe: the path that owns it guards it with its checksum mutex.

#include "foundation/QvError.h"

#include <cstddef>
#include <cstdint>

typedef int32_t QvChecksum;

constexpr QvChecksum kQvChecksumXXHash64 = 0;
constexpr QvChecksum kQvChecksumMD5 = 1;
constexpr QvChecksum kQvChecksumSHA1 = 2;
constexpr QvChecksum kQvChecksumSHA256 = 3;
constexpr QvChecksum kQvChecksumSHA512 = 4;

constexpr QvError kQvChecksumNoText = 72; // the text cannot be allocated
constexpr QvError kQvChecksumUnknownType = 87;
constexpr QvError kQvChecksumLengthMismatch = 88; // different types
constexpr QvError kQvChecksumMismatch = 89;
constexpr QvError kQvChecksumNoData = 113;
constexpr QvError kQvChecksumNoRecord = 127; // no record, no digest, or a record not initialised
constexpr QvError kQvChecksumNoState = 138;  // the running state cannot be made

struct QvChecksumRec
{
    QvChecksumRec() = default;
    // The record owns its state and digest; CleanUpChecksumRec releases them.
    QvChecksumRec(const QvChecksumRec&) = delete;
    QvChecksumRec& operator=(const QvChecksumRec&) = delete;

    void* fState = nullptr;           // EVP_MD_CTX* or XXH64_state_t*, by type
    unsigned char* fDigest = nullptr; // fDigestLength bytes, zero until final
    QvChecksum fType = kQvChecksumXXHash64;
    int fDigestLength = 0;
    bool fActive = false; // initialised and not yet final
    bool fFinal = false;
};

// Digest bytes of the type; 0 for an unknown type.
int QvChecksumDigestLength(QvChecksum type);

// Starts a record of the type (state and digest of an earlier use are released first). 87 for an
// unknown type, 127 for no record or no digest memory, 138 when the state cannot be made; on every
// failure the record is neither active nor final.
QvError InitChecksumRec(QvChecksumRec* record, QvChecksum type);

// Adds the bytes (any length; 0 bytes change nothing). 127 for no record or one that is not active
// (never initialised, or already final), 113 for null data.
QvError UpdateChecksum(QvChecksumRec* record, const void* data, size_t length);

// Writes the digest; the record is final afterwards. A record that is already final keeps its
// digest (0). 127 for no record or one never initialised.
QvError FinalChecksum(QvChecksumRec* record);

// Releases the state and the digest; the record can be initialised again. Null is accepted.
void CleanUpChecksumRec(QvChecksumRec* record);

// 0 when both digests are equal, 89 when they differ, 88 for records of different types. A record
// that is active is finalised first. 127 for a missing record or one without a digest: two records
// that never saw any data are not "equal".
QvError CompareChecksums(QvChecksumRec* first, QvChecksumRec* second);

// The digest as lowercase hex without separators, malloc'ed (the caller frees it). 127 and an empty
// text for a record without a digest; null and 72 when memory runs out.
char* ChecksumString(QvChecksumRec* record, QvError* error);
