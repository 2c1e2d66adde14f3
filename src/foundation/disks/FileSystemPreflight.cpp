// The rules a new volume name (and passphrase) must meet for each file-system type.

#include "foundation/QvString.h"
#include "foundation/disks/VolumeOperations.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// A field is a string only when its terminator lies inside it.
bool terminatedLength(const char* field, size_t size, size_t& length)
{
    // memchr looks only within the field's fixed size, so length counts the bytes before the first
    // NUL. For "ab\0x" in a 4-byte field it is 2. A field with no NUL gives false and leaves
    // length untouched.
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr)
        return false;
    length = size_t(static_cast<const char*>(end) - field);
    return true;
}

bool holdsAnyOf(std::string_view text, std::string_view characters)
{
    return text.find_first_of(characters) != std::string_view::npos;
}

// mkfs.fat writes labels in code page 850.
bool representableInCodePage850(std::string_view text)
{
    // The converter goes from UTF-8 to CP850. If it cannot be opened, the text counts as not
    // representable, so a FAT32 name is refused when the system lacks this conversion.
    iconv_t converter = iconv_open("CP850", "UTF-8");
    if (converter == iconv_t(-1))
        return false;
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char output[64];
    bool representable = true;
    // The 64-byte output buffer is reused on each pass. E2BIG only means it filled up, so the loop
    // goes on with the input that remains. Any other error, such as a character CP850 lacks, ends
    // the loop with false.
    while (inLeft > 0 && representable) {
        char* out = output;
        size_t outLeft = sizeof output;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1) && errno != E2BIG)
            representable = false;
    }
    iconv_close(converter);
    return representable;
}

constexpr std::string_view kFATForbidden = ":?<>\"/|\\*";
constexpr std::string_view kHFSForbidden = ":/";

} // namespace

// The checks run in a fixed order and the first failure is returned: the request and the name's
// string form, then the type range, then the passphrase fields for non-APFS types, then the rules
// of each type.
int32_t PreflightCreateFileSystem(const QvFileSystemRequest* request)
{
    if (request == nullptr)
        return kQvPreflightNotAString;
    size_t nameLength = 0;
    if (!terminatedLength(request->fVolumeName, sizeof request->fVolumeName, nameLength))
        return kQvPreflightNotAString;
    const std::string_view name(request->fVolumeName, nameLength);
    if (!QvStringIsValidUTF8(name))
        return kQvPreflightNotAString;

    const uint32_t type = request->fFileSystemType;
    // Only values from kQvFileSystemHFSPlus to kQvFileSystemExFAT inclusive get past this check;
    // every other value is an unknown type.
    if (type < kQvFileSystemHFSPlus || type > kQvFileSystemExFAT)
        return kQvPreflightUnknownType;

    size_t passphraseLength = 0;
    size_t hintLength = 0;
    const bool passphraseFits = terminatedLength(request->fPassphrase, sizeof request->fPassphrase, passphraseLength);
    const bool hintFits = terminatedLength(request->fPassphraseHint, sizeof request->fPassphraseHint, hintLength);
    // An unterminated field counts as present. A non-APFS request with a full passphrase field is
    // therefore refused for having a passphrase, while APFS reports it below as a bad passphrase.
    const bool hasPassphrase = !passphraseFits || passphraseLength > 0;
    const bool hasHint = !hintFits || hintLength > 0;

    if (type != kQvFileSystemAPFS) {
        if (hasPassphrase)
            return kQvPreflightPassphraseNotAPFS;
        if (hasHint)
            return kQvPreflightHintNotAPFS;
    }
    try {
        switch (type) {
        case kQvFileSystemFAT32:
            if (holdsAnyOf(name, kFATForbidden) || !representableInCodePage850(name))
                return kQvPreflightFAT32BadName;
            // The limit is in UTF-8 bytes, not characters. Eleven ASCII characters pass, but six
            // two-byte characters (12 bytes) do not.
            if (name.size() > 11)
                return kQvPreflightFAT32TooLong;
            break;
        case kQvFileSystemExFAT:
            if (holdsAnyOf(name, kFATForbidden))
                return kQvPreflightExFATForbidden;
            if (name.size() > 11)
                return kQvPreflightExFATTooLong;
            break;
        case kQvFileSystemHFSPlus:
            if (holdsAnyOf(name, kHFSForbidden))
                return kQvPreflightHFSForbidden;
            if (name.size() > 255)
                return kQvPreflightHFSTooLong;
            break;
        case kQvFileSystemAPFS:
            if (holdsAnyOf(name, kHFSForbidden))
                return kQvPreflightAPFSForbidden;
            if (name.size() > 255)
                return kQvPreflightAPFSTooLong;
            if (!passphraseFits)
                return kQvPreflightBadPassphrase;
            if (!hintFits)
                return kQvPreflightBadHint;
            // A hint without a passphrase is refused, while a passphrase without a hint is
            // accepted.
            if (hasHint && !hasPassphrase)
                return kQvPreflightHintWithoutPassphrase;
            break;
        }
    } catch (const std::bad_alloc&) {
        // The string copy made for the code-page check can throw; running out of memory there is
        // reported as kQvPreflightNotAString.
        return kQvPreflightNotAString;
    }
    return kQvPreflightValid;
}
