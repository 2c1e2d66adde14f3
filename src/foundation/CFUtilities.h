#pragma once
// The lowest layer of the in-house utility library: checked casts and releases of values, byte
// buffers, a byte-pattern search, log time stamps, a hex dump, whole files to and from buffers and
// property lists, and a small JSON writer.
//
// Property-list objects of every kind are QvPlistValue handles (an empty handle is "null"). Byte
// buffers that a Create function hands out come from new[] and are released with delete[].
// The file helpers return classic 16-bit status codes (below); the others return a bool or a
// value. Nothing here logs.

#include "platform/QvPlistValue.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Status codes of the file helpers.
constexpr int16_t kQvFileStatusNoError = 0;
constexpr int16_t kQvFileStatusIOError = -36;      // short read or write (disk full)
constexpr int16_t kQvFileStatusNotFound = -43;     // missing, a folder, empty, or above the size limit
constexpr int16_t kQvFileStatusBadParameter = -50; // null or empty path or out-pointer
constexpr int16_t kQvFileStatusPermission = -54;   // cannot be opened, created or replaced

// A whole-file read takes 1 byte to 1 GiB.
constexpr uint64_t kQvWholeFileMaximum = uint64_t(1) << 30;
// MergeFiles takes at most this many bytes in all.
constexpr size_t kQvMergeFilesMaximum = 4096;
// The JSON text, with its terminator, stays within this size.
constexpr size_t kQvJsonBufferSize = size_t(1) << 20;

// ---- Values ----

// True (and *out = the value) when the value is of `kind`; else false and *out empty. `out` may be null.
bool CastCFType(const QvPlistValue& object, QvPlistKind kind, QvPlistValue* out);
// Lets go of the handle (a container is freed with its last holder); null is fine.
void SafeCFRelease(QvPlistValue* object);
// Registry objects need no release on this platform; kept so ported callers compile.
void SafeIOObjectRelease(uint32_t object);

// The property list (XML or binary) in the bytes, or empty.
QvPlistValue CreatePropertyListFromBytes(const void* bytes, size_t length);
// The same, kept only when it is a dictionary (an array).
QvPlistValue CreateCFDictionaryWithContentsOfBuffer(const void* bytes, size_t length);
QvPlistValue CreateCFArrayWithContentsOfBuffer(const void* bytes, size_t length);
// The dictionary (array) as an XML property list in a new buffer (delete[]); false, with a null
// buffer and length 0, for another kind or a value that cannot be written (see QvPlistWriteXml).
bool CreateBufferFromCFDictionary(uint8_t** buffer, size_t* length, const QvPlistValue& dictionary);
bool CreateBufferFromCFArray(uint8_t** buffer, size_t* length, const QvPlistValue& array);

// ---- Buffers and search ----

// When *size is below `needed`, a new zeroed buffer of `needed` bytes (new[]) replaces *buffer,
// which is freed after its contents were copied over when `keep` is set; otherwise, without
// `keep`, the buffer is zeroed. False (buffer unchanged) when memory runs out or a pointer is null.
bool AdjustBufferSize(uint8_t** buffer, size_t* size, size_t needed, bool keep);
// The first offset at which the whole pattern occurs in the data; false when it does not (or the
// pattern is empty).
bool SearchBuffer(const void* data, size_t length, const void* pattern, size_t patternLength, size_t* offset);
// A hex dump of at most 1,023 characters: per 16 bytes "0x%08X" of the offset, each byte " %02X"
// with one more blank before bytes 0, 4, 8 and 12, and a line feed; only whole lines. The text
// lives in a buffer of the calling thread, overwritten by its next call.
const char* DumpBuffer(const void* data, size_t length);

// ---- Time texts ----

// The time (seconds since 1970) in local time as "yyyy.MM.dd - HH:mm:ss", then the fraction of the
// second: resolution 1,000,000,000 or more ".%03d.%03d.%03d" (milliseconds, microseconds,
// nanoseconds), 1,000,000 or more ".%03d.%03d", 1,000 or more ".%03d", below that nothing. Copied
// with truncation into the buffer.
void ConvertTimeToString(char* buffer, size_t size, uint32_t resolution, double secondsSince1970);
// The same for now.
void ConvertTimeStampToString(char* buffer, size_t size, uint32_t resolution);
// The same for now, in a buffer of the calling thread, overwritten by its next call.
const char* TimeStamp(uint32_t resolution);
// Hours, minutes and seconds of a duration, "%02d:%02d:%02d", followed for a resolution of exactly
// 1,000, 1,000,000 or 1,000,000,000 by the fraction as above; "--:--:--" from 1,000 hours on and
// for a negative or unknown duration.
void ConvertTimeIntervalToString(char* buffer, size_t size, uint32_t resolution, double seconds);

// ---- Files ----

// The whole file in a new buffer (delete[]): -43 when the path cannot be examined, is no regular
// file (a folder), is empty or exceeds 1 GiB; -54 when it cannot be opened; -36 on a short read.
// On failure the buffer is null and the length 0.
int16_t CreateBufferFromContentsOfFile(const char* path, uint8_t** buffer, size_t* length);
// Replaces the file with the bytes: they are written to a temporary file in the same folder,
// synced and renamed over the path, so a failure leaves the previous file as it was. A folder at
// the path is removed first. -54 when a folder cannot be removed or the file cannot be created or
// replaced; -36 when the bytes cannot all be written and synced (disk full). New files get mode
// 0664 (less the umask).
int16_t CreateFileFromContentsOfBuffer(const void* bytes, size_t length, const char* path);
// The file as data; with a non-zero `maximum` below the file's length, only its first (fromStart)
// or last `maximum` bytes. Empty for an empty or unreadable file or more than 1 GiB to read.
QvPlistValue CreateCFDataFromContentsOfFile(const char* path, size_t maximum, bool fromStart);
// Writes the data's bytes as CreateFileFromContentsOfBuffer does; false for empty data or failure.
bool SetContentsOfFileToCFData(const char* path, const QvPlistValue& data);
// The file read whole as a dictionary (array); empty for an unreadable file or another kind.
QvPlistValue CreateCFDictionaryWithContentsOfFile(const char* path);
QvPlistValue CreateCFArrayWithContentsOfFile(const char* path);
// Writes the dictionary (array) as an XML property list; true only when both steps succeed.
bool SetContentsOfFileToCFDictionary(const char* path, const QvPlistValue& dictionary);
bool SetContentsOfFileToCFArray(const char* path, const QvPlistValue& array);
// Writes the first file's contents, the text and the second file's contents into the output file
// (created or truncated, with `mode`, 0644 when 0). Null paths and text are skipped. False when a
// given file cannot be examined, opened or read whole, when the total exceeds 4,096 bytes, or when
// the output is not written whole.
bool MergeFiles(const char* firstPath, const char* text, const char* secondPath, const char* outputPath, mode_t mode);

// ---- JSON (RFC 8259) ----

// The dictionary as compact JSON text with its terminating NUL, as data in *data. Strings are
// escaped (quote, backslash, control characters as \u00XX); integers exact; reals with 17
// significant digits; dates as "YYYY-MM-DDTHH:MM:SSZ" texts. False, with *data untouched, for text
// that is not UTF-8, NaN or an infinity, data, nesting deeper than 256, or a text
// that would not fit 1 MiB.
bool CreateJSON_DataFromDictionary(const QvPlistValue& dictionary, QvPlistValue* data);
// Appends one value to `text` as above (an empty handle is "null"); on failure `text` is unchanged.
bool ConvertObjectToJSON(const QvPlistValue& object, std::string& text);
// Not provided: always false.
bool CreateJSON_DataFromArray(const QvPlistValue& array, QvPlistValue* data);
