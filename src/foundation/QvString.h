#pragma once
// Plain heap strings (UTF-8, NUL-terminated) and the helpers around them: copying, formatting,
// appending, searching, replacing, byte-size texts, identifiers, build texts, conversions and the
// lookup of localised texts.
//
// A char* result is a malloc'ed block that the caller frees with free(), except where the caller
// sets a use-new flag: that block comes from new[] and is freed with delete[]. Every function
// reports a QvError through its result or a trailing QvError* that may be null (0 on success).

#include "foundation/QvError.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct QvPayloadRec;

// Codes raised here.
constexpr QvError kQvStringAllocationFailed = -1;  // a new string could not be allocated
constexpr QvError kQvStringBadArgument = -6;       // null argument, failed conversion or copy
constexpr QvError kQvStringConversionFailed = -14; // null input or failed allocation in conversions
constexpr QvError kQvStringNoPath = -22;           // no file-system representation
constexpr QvError kQvStringIndexOutOfRange = -23;
constexpr QvError kQvStringPartNotFound = -34;  // nothing to replace
constexpr QvError kQvStringEmptyElement = 2029; // an element is the empty string

// ---- Copying and formatting ----

// A copy of `text`; -14 for a null text, -6 when the copy cannot be made.
char* QvStringCopyString(const char* text, QvError* error);
// The same; with `useNew` the block comes from new[] (free it with delete[]).
char* QvStringCopyString(const char* text, bool useNew, QvError* error);

// The formatted text (printf rules) in a block of exactly its length + 1; -6 for a null format,
// a formatting failure or a failed allocation.
char* QvStringCopyFormatString(QvError* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* QvStringCopyFormatString(bool useNew, QvError* error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The variant taking an argument list (its own name, so a null vararg never selects it).
char* QvStringCopyFormatStringV(bool useNew, QvError* error, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Length in bytes of the formatted text, without the terminator; negative when the format is
// null or cannot be formatted.
int QvStringGetSizeForFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QvStringGetSizeForFormatStringV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Appends `text` to the malloc'ed string *target (a null *target starts as ""); -1 when that empty
// start cannot be allocated, -6 for a null target or text or a failed reallocation. On failure
// *target is unchanged.
QvError QvStringAppendString(char** target, const char* text);
// Formats and appends; -6 when the formatted text is empty or cannot be made (*target unchanged).
QvError QvStringAppendFormatString(char** target, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Searching and replacing ----

// True when `part` occurs anywhere in `text` (an empty part always does); -6 and false when
// either is null.
bool QvStringContainsString(const char* text, const char* part, QvError* error);
// True when `part` occurs in `text` (an empty part always does).
bool QvStringContainsString(const std::string& text, const std::string& part);
// True when `text` begins with `part`; -6 and false when either is null.
bool QvStringStartsWithString(const char* text, const char* part, QvError* error);

// A new string in which the first occurrence of `part` is replaced by `replacement`; -34 when
// `part` does not occur, -6 for a null argument or a failed allocation (null result either way).
char* QvStringReplaceStringWithString(const char* text, const char* part, const char* replacement, QvError* error);

// ---- Byte sizes ----

// "%.2f %s" with "B", "KB", "MB" or "GB" at powers of 1024, rounded to two decimals
// (1536 gives "1.50 KB"); -1 when the text cannot be allocated.
char* QvStringCreateByteConvertedString(uint64_t bytes, QvError* error);
std::string QvStringGetByteConvertedNSString(uint64_t bytes, QvError* error = nullptr);

// ---- Identifiers ----

// 32 characters from "0-9A-Za-y" drawn from one process-wide generator; -6 when it cannot be made.
char* QvStringCreateUniqueID(QvError* error);
// Writes a new random UUID as 36 upper-case characters and a terminator into `buffer` (at least
// 37 bytes); -6 for a null buffer, -1 when the text is not 36 characters long.
QvError QvStringSetUUID(char* buffer);
// The same as a new string.
char* QvStringCreateUUID(QvError* error);
// Whether `text` is a UUID of 36 characters, 8-4-4-4-12 hexadecimal digits; with `capitalsOnly`,
// only as this program writes them, in capitals.
bool QvStringHasUUIDForm(std::string_view text, bool capitalsOnly = false);

// ---- Build texts ----

// The program's version, e.g. "1.3.4".
const char* QvStringGetRawBuildVersionString();
std::string QvStringGetRawBuildVersionNSString();
// Build date "Mmm dd yyyy" and time "hh:mm:ss" as the compiler states them.
std::string QvStringGetBuildDateNSString();
std::string QvStringGetBuildTimeNSString();
// The in-house libraries' source hash.
std::string QvStringGetRawLibraryHashNSString();

// ---- Conversions ----

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool QvStringIsValidUTF8(std::string_view text);

// A string from UTF-8 text; -6 (and "") for a null text or text that is not valid UTF-8.
std::string QvStringCreateCFString(const char* text, QvError* error);
// A malloc'ed copy of `text`; -6 when it holds a NUL byte (the C string would silently be cut),
// -14 when the block cannot be allocated.
char* QvStringCreateString(const std::string& text, QvError* error);
// A malloc'ed absolute path: `path` itself, or joined to the working folder when relative;
// -22 for an empty path (or one holding a NUL byte, or when the working folder is unknown),
// -14 when the block cannot be allocated.
char* QvStringCreateStringFromPath(const std::string& path, QvError* error);
// A four-character code as 4 characters, most significant byte first; -1 when it cannot be allocated.
char* QvStringCreateString(unsigned int code, QvError* error);

// The text of a text payload (data types 2, 9, 14 and 15), read no further than its stored
// length; -14 (and "") for a null payload, another data type, no data or text that is not UTF-8.
std::string stringFromPayload(QvPayloadRec* payload, QvError* error);

// The element at `index`; -23 (and "") when the index is not below the count, 2029 when the
// element is empty (the element is still returned).
std::string stringObjectAtIndex(const std::vector<std::string>& array, size_t index, QvError* error);

// Splits `text` at every occurrence of `separator`. When it does not occur (or is empty) the
// result is `text`. Otherwise, without `removeEverythingAfter`, all after the first occurrence;
// with it, all before the last occurrence. An empty piece stops the joining: the result is the
// text joined so far, with 2029.
std::string splitStringWithString(const std::string& text, const std::string& separator, bool removeEverythingAfter,
                                  QvError* error);
// The split without and with removeEverythingAfter: "a/b/c" gives "b/c" and "a/b".
std::string removeAllBeforeFirstString(const std::string& text, const std::string& separator, QvError* error);
std::string removeAllAfterLastString(const std::string& text, const std::string& separator, QvError* error);
// removeAllAfterLastString on plain strings, as a malloc'ed string; -6 (and null) for a null
// argument or a failed allocation.
char* RemoveAllAfterLastString(const char* text, const char* separator, QvError* error);

// ---- Localisation ----

// The text of `key` in the user's language (English where that table lacks it), the key itself
// when no table has it. Callers compare the result with the key to detect a missing text.
// The malloc'ed form gives null for a null key or a failed allocation.
char* QvStringCopyLocalizeString(const char* key);
std::string QvStringGetLocalizeNSString(const char* key);
