// Copying, formatting, appending, searching and replacing plain heap strings.

#include "foundation/QvString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A block of `size` bytes from malloc, or from new[] when the caller asked for an array.
char* allocateBlock(size_t size, bool useNew)
{
    // The flag chosen here must reach releaseBlock unchanged, since a block from new[] must go to
    // delete[] and one from malloc to free.
    if (useNew)
        return new (std::nothrow) char[size];
    return static_cast<char*>(malloc(size));
}

void releaseBlock(char* block, bool useNew)
{
    if (useNew)
        delete[] block;
    else
        free(block);
}

} // namespace

char* QvStringCopyString(const char* text, QvError* error)
{
    // Uses malloc, so the caller releases the copy with free.
    return QvStringCopyString(text, false, error);
}

char* QvStringCopyString(const char* text, bool useNew, QvError* error)
{
    if (text == nullptr) {
        QvErrorSet(error, kQvStringConversionFailed);
        return nullptr;
    }
    // The size counts the terminator, so a single memcpy copies it too; an empty text gives a
    // one-byte block.
    const size_t size = strlen(text) + 1;
    char* copy = allocateBlock(size, useNew);
    if (copy == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    memcpy(copy, text, size);
    QvErrorSet(error, kQvNoError);
    return copy;
}

int QvStringGetSizeForFormatStringV(const char* format, va_list arguments)
{
    if (format == nullptr)
        return -1;
    // With a null buffer and size zero, vsnprintf only measures: for "%d" and 123 it returns 3,
    // without the terminator, which the caller adds. The list is consumed, so the caller must not
    // pass it on again.
    return vsnprintf(nullptr, 0, format, arguments);
}

int QvStringGetSizeForFormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int size = QvStringGetSizeForFormatStringV(format, arguments);
    va_end(arguments);
    return size;
}

char* QvStringCopyFormatStringV(bool useNew, QvError* error, const char* format, va_list arguments)
{
    if (format == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    va_list measureArguments;
    // Measuring consumes a va_list, so the measuring pass gets its own copy and the original is
    // kept for the writing pass.
    va_copy(measureArguments, arguments);
    const int measured = vsnprintf(nullptr, 0, format, measureArguments);
    va_end(measureArguments);
    if (measured < 0) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }

    const size_t size = static_cast<size_t>(measured) + 1;
    char* text = allocateBlock(size, useNew);
    if (text == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    const int written = vsnprintf(text, size, format, arguments);
    // Writing must give exactly the measured length; otherwise the block is freed with the
    // allocator that made it and nothing is returned.
    if (written != measured) {
        releaseBlock(text, useNew);
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return text;
}

char* QvStringCopyFormatString(QvError* error, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* text = QvStringCopyFormatStringV(false, error, format, arguments);
    va_end(arguments);
    return text;
}

char* QvStringCopyFormatString(bool useNew, QvError* error, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* text = QvStringCopyFormatStringV(useNew, error, format, arguments);
    va_end(arguments);
    return text;
}

QvError QvStringAppendString(char** target, const char* text)
{
    if (target == nullptr || text == nullptr)
        return kQvStringBadArgument;

    // A null target counts as the empty string.
    const size_t oldLength = *target == nullptr ? 0 : strlen(*target);
    const size_t textLength = strlen(text);
    // The text may be the target itself or a part of it, which realloc may move or free: it is
    // then found again by its offset in the grown block.
    const auto start = reinterpret_cast<uintptr_t>(*target);
    const auto textAddress = reinterpret_cast<uintptr_t>(text);
    // The bound includes the terminator's address, so an empty text taken from the end of the
    // target is also located by its offset. With target "abc" and text = target + 1, the offset is
    // 1, and after the grow "bc" is moved from grown + 1 to grown + 3, giving "abcbc".
    const bool inTarget = *target != nullptr && textAddress >= start && textAddress <= start + oldLength;
    const size_t offset = inTarget ? textAddress - start : 0;
    // realloc(nullptr, n) is malloc(n): a null target starts as the empty string.
    char* grown = static_cast<char*>(realloc(*target, oldLength + textLength + 2));
    // On failure realloc leaves the old block alone, so *target still holds the unchanged string.
    if (grown == nullptr)
        return *target == nullptr ? kQvStringAllocationFailed : kQvStringBadArgument;
    // memmove, not memcpy, because the source may lie inside the grown block.
    memmove(grown + oldLength, inTarget ? grown + offset : text, textLength);
    grown[oldLength + textLength] = '\0';
    *target = grown;
    return kQvNoError;
}

QvError QvStringAppendFormatString(char** target, const char* format, ...)
{
    if (target == nullptr || format == nullptr)
        return kQvStringBadArgument;

    va_list arguments;
    va_start(arguments, format);
    QvError formatError = kQvNoError;
    char* addition = QvStringCopyFormatStringV(false, &formatError, format, arguments);
    va_end(arguments);

    // An empty formatted result is refused and the target is left as it was. The addition came
    // from malloc, so free matches it, and free also takes null.
    if (addition == nullptr || addition[0] == '\0') {
        free(addition);
        return kQvStringBadArgument;
    }
    const QvError result = QvStringAppendString(target, addition);
    free(addition);
    return result;
}

bool QvStringContainsString(const char* text, const char* part, QvError* error)
{
    if (text == nullptr || part == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    return strstr(text, part) != nullptr;
}

bool QvStringContainsString(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool QvStringStartsWithString(const char* text, const char* part, QvError* error)
{
    if (text == nullptr || part == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    // Only the part's length is compared, so "abcdef" starts with "abc", and an empty part matches
    // any text.
    return strncmp(text, part, strlen(part)) == 0;
}

char* QvStringReplaceStringWithString(const char* text, const char* part, const char* replacement, QvError* error)
{
    if (text == nullptr || part == nullptr || replacement == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    // Only the first occurrence is replaced: "a-b-c" with "-" replaced by "+" becomes "a+b-c".
    const char* found = strstr(text, part);
    if (found == nullptr) {
        QvErrorSet(error, kQvStringPartNotFound);
        return nullptr;
    }

    const size_t prefixLength = static_cast<size_t>(found - text);
    const size_t partLength = strlen(part);
    const size_t replacementLength = strlen(replacement);
    // The suffix is what follows the found part; in "a-b-c" it is "b-c", length 3.
    const size_t suffixLength = strlen(found + partLength);
    char* result = static_cast<char*>(malloc(prefixLength + replacementLength + suffixLength + 1));
    if (result == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    memcpy(result, text, prefixLength);
    memcpy(result + prefixLength, replacement, replacementLength);
    // The suffix is copied with its terminator, which the extra byte of the block holds.
    memcpy(result + prefixLength + replacementLength, found + partLength, suffixLength + 1);
    QvErrorSet(error, kQvNoError);
    return result;
}
