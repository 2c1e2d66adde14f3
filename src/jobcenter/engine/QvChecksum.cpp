// The running checksums of the copy and verify engine.

#include "jobcenter/engine/QvChecksum.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Relies on MD5 through SHA512 being the contiguous values 1 to 4.
bool isEvpType(QvChecksum type)
{
    return type >= kQvChecksumMD5 && type <= kQvChecksumSHA512;
}

// Fetched once: an implicit fetch on every initialisation costs a provider look-up per file.
const EVP_MD* evpDigest(QvChecksum type)
{
    // The function-local static is built once, on first use, indexed by type value; slot 0
    // (xxHash) stays null, and a fetch that fails leaves null, which InitChecksumRec turns into
    // 138.
    static const EVP_MD* const digests[] = {
        nullptr,
        EVP_MD_fetch(nullptr, "MD5", nullptr),
        EVP_MD_fetch(nullptr, "SHA1", nullptr),
        EVP_MD_fetch(nullptr, "SHA256", nullptr),
        EVP_MD_fetch(nullptr, "SHA512", nullptr),
    };
    return isEvpType(type) ? digests[type] : nullptr;
}

void releaseState(QvChecksumRec* record)
{
    if (record->fState == nullptr)
        return;
    // The free function is chosen by fType, so fType must still describe the state when this runs.
    if (record->fType == kQvChecksumXXHash64)
        XXH64_freeState(static_cast<XXH64_state_t*>(record->fState));
    else
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(record->fState));
    record->fState = nullptr;
}

} // namespace

// Lengths in bytes: 8 bytes is xxHash's 64 bits and 32 bytes SHA-256's 256 bits.
int QvChecksumDigestLength(QvChecksum type)
{
    switch (type) {
    case kQvChecksumXXHash64:
        return 8;
    case kQvChecksumMD5:
        return 16;
    case kQvChecksumSHA1:
        return 20;
    case kQvChecksumSHA256:
        return 32;
    case kQvChecksumSHA512:
        return 64;
    default:
        return 0;
    }
}

QvError InitChecksumRec(QvChecksumRec* record, QvChecksum type)
{
    if (record == nullptr)
        return kQvChecksumNoRecord;
    // Releases an earlier use while fType still names the old state's kind, so the right free
    // function is called.
    CleanUpChecksumRec(record);
    record->fActive = false;
    record->fFinal = false;
    record->fDigestLength = 0;

    const int length = QvChecksumDigestLength(type);
    // An unknown type is rejected before fType changes or any state is made.
    if (length == 0)
        return kQvChecksumUnknownType;
    // Set before the state is made, so releaseState on a later failure frees it with the matching
    // function.
    record->fType = type;

    if (type == kQvChecksumXXHash64) {
        XXH64_state_t* state = XXH64_createState();
        if (state == nullptr)
            return kQvChecksumNoState;
        record->fState = state;
        if (XXH64_reset(state, 0) != XXH_OK) {
            releaseState(record);
            return kQvChecksumNoState;
        }
    } else {
        const EVP_MD* digest = evpDigest(type);
        // A digest whose fetch failed yields no context and so 138.
        EVP_MD_CTX* context = digest != nullptr ? EVP_MD_CTX_new() : nullptr;
        if (context == nullptr)
            return kQvChecksumNoState;
        record->fState = context;
        if (EVP_DigestInit_ex(context, digest, nullptr) != 1) {
            releaseState(record);
            return kQvChecksumNoState;
        }
    }

    // calloc zeroes the digest, so it reads as all zeros until FinalChecksum writes it.
    record->fDigest = static_cast<unsigned char*>(calloc(static_cast<size_t>(length), 1));
    if (record->fDigest == nullptr) {
        releaseState(record);
        return kQvChecksumNoRecord;
    }
    record->fDigestLength = length;
    record->fActive = true;
    return kQvNoError;
}

QvError UpdateChecksum(QvChecksumRec* record, const void* data, size_t length)
{
    // A final record is inactive, so feeding it more data gives 127.
    if (record == nullptr || !record->fActive || record->fState == nullptr)
        return kQvChecksumNoRecord;
    // Checked before the length, so null data is 113 even with 0 bytes.
    if (data == nullptr)
        return kQvChecksumNoData;
    if (length == 0)
        return kQvNoError;
    if (record->fType == kQvChecksumXXHash64)
        return XXH64_update(static_cast<XXH64_state_t*>(record->fState), data, length) == XXH_OK ? kQvNoError
                                                                                                 : kQvChecksumNoData;
    if (!isEvpType(record->fType))
        return kQvChecksumUnknownType;
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(record->fState), data, length) == 1 ? kQvNoError
                                                                                         : kQvChecksumNoState;
}

QvError FinalChecksum(QvChecksumRec* record)
{
    if (record == nullptr || record->fDigest == nullptr)
        return kQvChecksumNoRecord;
    // Checked before the active test, so finalising twice returns 0 and keeps the digest.
    if (record->fFinal)
        return kQvNoError;
    if (!record->fActive || record->fState == nullptr)
        return kQvChecksumNoRecord;

    if (record->fType == kQvChecksumXXHash64) {
        XXH64_canonical_t canonical;
        // The canonical form stores the hash big-endian, so the hex text reads most significant
        // byte first.
        XXH64_canonicalFromHash(&canonical, XXH64_digest(static_cast<XXH64_state_t*>(record->fState)));
        static_assert(sizeof canonical.digest == 8);
        memcpy(record->fDigest, canonical.digest, sizeof canonical.digest);
    } else if (isEvpType(record->fType)) {
        unsigned int written = 0;
        unsigned char digest[EVP_MAX_MD_SIZE];
        // A written length other than the expected one gives 138 and leaves the record active.
        if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(record->fState), digest, &written) != 1 ||
            written != static_cast<unsigned int>(record->fDigestLength))
            return kQvChecksumNoState;
        memcpy(record->fDigest, digest, written);
    } else {
        record->fActive = false;
        return kQvChecksumUnknownType;
    }
    record->fActive = false;
    record->fFinal = true;
    return kQvNoError;
}

void CleanUpChecksumRec(QvChecksumRec* record)
{
    if (record == nullptr)
        return;
    releaseState(record);
    free(record->fDigest);
    record->fDigest = nullptr;
    record->fActive = false;
    record->fFinal = false;
}

QvError CompareChecksums(QvChecksumRec* first, QvChecksumRec* second)
{
    if (first == nullptr || second == nullptr || first->fDigest == nullptr || second->fDigest == nullptr)
        return kQvChecksumNoRecord;
    // Types are compared before any finalising, so a mismatch leaves both records untouched.
    if (first->fType != second->fType || first->fDigestLength != second->fDigestLength)
        return kQvChecksumLengthMismatch;
    // Records are finalised in order; if the second fails, the first stays final.
    for (QvChecksumRec* record : {first, second}) {
        if (!record->fFinal) {
            const QvError error = FinalChecksum(record);
            if (error != kQvNoError)
                return error;
        }
    }
    return memcmp(first->fDigest, second->fDigest, static_cast<size_t>(first->fDigestLength)) == 0
               ? kQvNoError
               : kQvChecksumMismatch;
}

// A record that was never finalised still prints its zeroed digest, all zeros.
char* ChecksumString(QvChecksumRec* record, QvError* error)
{
    const bool hasDigest = record != nullptr && record->fDigest != nullptr && record->fDigestLength > 0;
    const size_t length = hasDigest ? static_cast<size_t>(record->fDigestLength) : 0;
    // With no digest, length is 0 and the one byte holds just the terminator, the empty text.
    char* text = static_cast<char*>(malloc(2 * length + 1));
    if (text == nullptr) {
        QvErrorSet(error, kQvChecksumNoText);
        return nullptr;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t index = 0; index < length; ++index) {
        // Each byte becomes two digits, high nibble first, so 0x3F gives "3f".
        text[2 * index] = kDigits[record->fDigest[index] >> 4];
        text[2 * index + 1] = kDigits[record->fDigest[index] & 0x0F];
    }
    text[2 * length] = '\0';
    QvErrorSet(error, hasDigest ? kQvNoError : kQvChecksumNoRecord);
    return text;
}
