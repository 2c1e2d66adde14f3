// Random identifiers: 32-character unique IDs and UUIDs.

#include "foundation/QvString.h"

#include <uuid/uuid.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace {

// Counts only the characters; QvStringCreateUniqueID allocates one byte more for the terminator.
constexpr size_t kUniqueIDLength = 32;
// 32 hexadecimal digits and four hyphens, the text form that uuid_unparse_upper writes (37 bytes
// with its terminator).
constexpr size_t kUUIDTextLength = 36;
// "z" is never drawn: the index is taken modulo 61, not 62.
constexpr char kUniqueIDAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr uint64_t kUniqueIDAlphabetUsed = 61;

// One generator for the whole process, seeded once: identifiers name clip metadata and thumbnail
// files, so two threads must never draw the same sequence.
class UniqueIDGenerator
{
public:
    // Eight draws from std::random_device, mixed by std::seed_seq, so the 64-bit engine does not
    // start from a single 32-bit word.
    UniqueIDGenerator()
    {
        std::random_device device;
        std::array<std::random_device::result_type, 8> seed;
        for (auto& word : seed)
            word = device();
        std::seed_seq sequence(seed.begin(), seed.end());
        fEngine.seed(sequence);
    }

    // std::mt19937_64 must not be advanced by two threads at once; the lock lets each call take
    // its own run of the sequence. Writes exactly `length` characters and no terminator.
    void fill(char* text, size_t length)
    {
        std::lock_guard<std::mutex> lock(fMutex);
        for (size_t i = 0; i < length; ++i)
            text[i] = kUniqueIDAlphabet[fEngine() % kUniqueIDAlphabetUsed];
    }

private:
    std::mutex fMutex;
    std::mt19937_64 fEngine;
};

UniqueIDGenerator& sharedGenerator()
{
    // Built on first use with thread-safe static initialization; if the constructor throws
    // (std::random_device), nothing is stored and the next call tries again.
    static UniqueIDGenerator generator;
    return generator;
}

} // namespace

char* QvStringCreateUniqueID(QvError* error)
{
    // The only throwing part is the generator's first construction, caught below.
    try {
        UniqueIDGenerator& generator = sharedGenerator();
        char* text = static_cast<char*>(malloc(kUniqueIDLength + 1));
        if (text == nullptr) {
            QvErrorSet(error, kQvStringBadArgument);
            return nullptr;
        }
        generator.fill(text, kUniqueIDLength);
        text[kUniqueIDLength] = '\0';
        QvErrorSet(error, kQvNoError);
        return text;
    } catch (...) {
        // std::random_device may throw when the system has no entropy source.
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
}

// `buffer` must hold at least 37 bytes. Success is judged by the written text being exactly 36
// characters long.
QvError QvStringSetUUID(char* buffer)
{
    if (buffer == nullptr)
        return kQvStringBadArgument;
    uuid_t uuid;
    uuid_generate_random(uuid);
    uuid_unparse_upper(uuid, buffer);
    return strlen(buffer) == kUUIDTextLength ? kQvNoError : kQvStringAllocationFailed;
}

char* QvStringCreateUUID(QvError* error)
{
    char* text = static_cast<char*>(malloc(kUUIDTextLength + 1));
    if (text == nullptr) {
        QvErrorSet(error, kQvStringAllocationFailed);
        return nullptr;
    }
    const QvError result = QvStringSetUUID(text);
    if (result != kQvNoError) {
        free(text);
        QvErrorSet(error, result);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return text;
}

// Checks the 8-4-4-4-12 grouping: hyphens at indexes 8, 13, 18 and 23, hexadecimal digits
// everywhere else. Lower-case a-f pass only when capitalsOnly is false, so "0f..." is accepted
// only in that mode.
bool QvStringHasUUIDForm(std::string_view text, bool capitalsOnly)
{
    if (text.size() != kUUIDTextLength)
        return false;
    for (size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (!capitalsOnly && c >= 'a' && c <= 'f');
        if (hyphen ? c != '-' : !digit)
            return false;
    }
    return true;
}
