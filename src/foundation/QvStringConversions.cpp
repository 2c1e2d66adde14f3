// Conversions between plain heap strings and the other text forms: std::string, paths and
// four-character codes; and the UTF-8 check used wherever text must be shown.

#include "foundation/QvString.h"

#include <utf8.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Copies exactly the view's bytes and adds a terminator, so it also works on views that are not
// NUL-terminated; null when malloc fails.
char* mallocCopy(std::string_view text)
{
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace

bool QvStringIsValidUTF8(std::string_view text)
{
    // Refuses overlong forms, surrogates and values past U+10FFFF as well as broken sequences.
    return utf8::is_valid(text.begin(), text.end());
}

std::string QvStringCreateCFString(const char* text, QvError* error)
{
    try {
        // The string_view is built from the C string, so only the bytes up to its first NUL are
        // checked and copied.
        if (text == nullptr || !QvStringIsValidUTF8(text)) {
            QvErrorSet(error, kQvStringBadArgument);
            return {};
        }
        std::string result(text);
        QvErrorSet(error, kQvNoError);
        return result;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringBadArgument);
        return {};
    }
}

char* QvStringCreateString(const std::string& text, QvError* error)
{
    // Any NUL byte, even a trailing one, fails with -6 before anything is allocated.
    if (text.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    char* copy = mallocCopy(text);
    QvErrorSet(error, copy == nullptr ? kQvStringConversionFailed : kQvNoError);
    return copy;
}

char* QvStringCreateStringFromPath(const std::string& path, QvError* error)
{
    try {
        // An empty path or one holding a NUL is refused with -22 before the working folder is
        // consulted.
        if (path.empty() || path.find('\0') != std::string::npos) {
            QvErrorSet(error, kQvStringNoPath);
            return nullptr;
        }
        std::error_code failure;
        // The error_code overload reports failures such as an unknown working folder without
        // throwing; only allocation can still throw and land in the handler.
        const std::filesystem::path absolute = std::filesystem::absolute(path, failure);
        if (failure) {
            QvErrorSet(error, kQvStringNoPath);
            return nullptr;
        }
        char* copy = mallocCopy(absolute.native());
        QvErrorSet(error, copy == nullptr ? kQvStringConversionFailed : kQvNoError);
        return copy;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringConversionFailed);
        return nullptr;
    }
}

char* QvStringCreateString(unsigned int code, QvError* error)
{
    // Four code bytes plus the terminator.
    char* text = static_cast<char*>(malloc(5));
    if (text == nullptr) {
        QvErrorSet(error, kQvStringAllocationFailed);
        return nullptr;
    }
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    text[4] = '\0';
    QvErrorSet(error, kQvNoError);
    return text;
}
