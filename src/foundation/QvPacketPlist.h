#pragma once
// The stored form of a packet: a dictionary from frame key to an array of payload dictionaries
// ("Key", "DataType", "Data", "Description", "List", "kListDataTypeKey"). Settings, preferences,
// the job template, presets, archives and clip metadata files all take this form, and so does
// every packet that crosses to the user interface. Converters both ways, and getters that read one
// value straight out of the dictionary form.
//
// Dictionaries and arrays are QvPlistValue handles (shared containers). Writers return a new
// value, or none with the code (never a partial dictionary). Readers return a new packet, frame,
// payload or list that the caller destroys, or null with the code. Every function accepts empty
// handles and null pointers.
//
// Frame order: a dictionary keeps its keys in insertion order, which is the file's order, and the
// reader follows it; the writer follows slot order. So packet -> dictionary -> file -> packet
// keeps the order of frames.
//
// The stored files are user-editable, so every value is checked for its kind before it is used:
//   frame value not an array -10; element not a dictionary -4; "DataType" missing, not an integer
//   or negative -5; "kListDataTypeKey" present but not a non-negative integer -5; "Key" missing
//   or not a string -6; "Data" missing -14; "Data" of the wrong kind -5 where a number or boolean
//   is expected, -6 where a text is expected; "Description" not a string -6; type 6 or 15 without
//   "List", or "List" not an array, -12; a list element of the wrong kind -5 (integers) or -6
//   (strings). Texts holding a NUL byte cannot become C strings and give -6 as well.
//
// "Data" widths: types 4 and 6 take integers in the signed 32-bit range, type 11 the signed
// 64-bit range, type 12 the range 0 to 2^64 - 1 (and type 12 is written as an unsigned integer, so
// a size never appears negative in a file); any other value gives -5.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "platform/QvPlistValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Keys of a payload dictionary.
constexpr const char* kQvPayloadKeyKey = "Key";
constexpr const char* kQvPayloadDataTypeKey = "DataType";
constexpr const char* kQvPayloadDataKey = "Data";
constexpr const char* kQvPayloadDescriptionKey = "Description";
constexpr const char* kQvPayloadListKey = "List";
constexpr const char* kQvPayloadListDataTypeKey = "kListDataTypeKey";

// Codes of this form, beyond those of the packet model.
constexpr QvError kQvPacketPlistErrorAllocation = -1;   // a container cannot be made
constexpr QvError kQvPacketPlistErrorFrameKey = -3;     // null frame key
constexpr QvError kQvPacketPlistErrorElement = -4;      // frame array element that is not a dictionary
constexpr QvError kQvPacketPlistErrorText = -6;         // text missing, of the wrong kind or not convertible
constexpr QvError kQvPacketPlistErrorSweepPayload = 51; // Sweep: an element without "Key"
constexpr QvError kQvPacketPlistErrorSweepFrame = 102;  // Sweep: no such frame
constexpr QvError kQvPacketPlistErrorEmptyKey = 1003;   // writing a frame or payload with an empty key

// ---- Writers ----

// The packet dictionary: each frame in use, in slot order, under its key. Adding never replaces:
// of two frames with one key, the first stays. -14 null packet, -10 null slot, 1003 empty frame key,
// -1 no memory, or the code of a frame.
QvPlistValue QvPacketCreateCFDictionaryRef(QvPacketRec* packet, QvError* error);
// The packet dictionary as an XML property list, byte for byte what QvPlistWriteXml writes for
// QvPacketCreateCFDictionaryRef's result, built one frame at a time and handed to `write` in
// pieces, so that a large packet never exists whole in either form. False with the codes above,
// or with 0 when the XML writer refuses a value or `write` fails; the text is then cut short.
bool QvPacketWriteXml(QvPacketRec* packet, const std::function<bool(std::string_view)>& write, QvError* error);
// The frame at an index, for a writer that takes frames one at a time: one the caller keeps, or
// one made for this call and handed over in `made` (freed once it is written). Null with a code
// when there is none.
using QvFrameAtIndex = std::function<QvFrameRec*(uint32_t index, QvFrameOwner& made, QvError* error)>;
// The same bytes for a packet of `count` frames that `frameAt` hands out in order, each made when
// it is written, so that they never exist together. A frame that cannot be had gives its code.
bool QvFramesWriteXml(uint32_t count, const QvFrameAtIndex& frameAt, const std::function<bool(std::string_view)>& write,
                      QvError* error);
// The payload dictionaries of the frame's payloads in use, in slot order; -14 null frame, -9 null slot.
QvPlistValue QvFrameCreateCFArrayRef(QvFrameRec* frame, QvError* error);
// One payload dictionary with "Description" always (empty when there is none) and, for types 6 and
// 15, the list; -9 null payload, 1003 empty key, -12 a type-6 or type-15 payload without a list,
// -14 a value shorter than its type needs, -6 text without a terminator or not UTF-8.
QvPlistValue QvPayloadCreateCFDictionaryRef(QvPayloadRec* payload, QvError* error);
// The single-payload writer: "Key", "DataType", "Data" by the type, "Description" when given
// (non-null), "List" when given (not none), then "kListDataTypeKey" (the list kind, 0 without a
// list). `data` points at the value of the type: a C string (2, 9, 14, 15), int32_t (4, 6), one
// byte 0 or 1 (5, 13), double (10), int64_t (11) or uint64_t (12). -35 no key, -5 a type outside
// that table, -14 no data, -6 a key, text or description that is not UTF-8, -12 a list that is
// not an array, -1 no memory.
QvPlistValue QvPayloadCreateCFDictionaryRef(const char* key, QvDataType type, const void* data, const char* description,
                                            const QvPlistValue& list, QvDataType listKind, QvError* error);
// The list's elements in order (kind 2 strings, kind 12 unsigned integers, any other kind an
// empty array); -12 null list or an element that cannot be converted.
QvPlistValue QvListCreateCFArrayRef(QvListRec* list, QvError* error);

// ---- Readers ----

// A packet with one frame per dictionary key, in the dictionary's order (capacity = key count, one
// free slot when there is none); -11 not a dictionary, then the codes of the frames.
QvPacketRec* QvPacketCreate(const QvPlistValue& dictionary, QvError* error);
// A frame of one payload per array element, in order, then its key; -3 null key, -10 not an array,
// -4 an element that is not a dictionary, -35 / -37 an empty or over-long key.
QvFrameRec* QvFrameCreate(const QvPlistValue& array, const char* key, QvError* error);
// A payload from its dictionary (codes in the table above).
QvPayloadRec* QvPayloadCreate(const QvPlistValue& payloadDictionary, QvError* error);
// A payload from its parts: `data` (none when missing), `description` (null when none), `list`
// (none when missing) and the list kind. Types 10 and those outside the table give -5.
QvPayloadRec* QvPayloadCreate(const QvPlistValue& data, const char* key, QvDataType type, const char* description,
                              const QvPlistValue& list, QvDataType listKind, QvError* error);
// A list of kind 2 (strings, freed with free) or 12 (unsigned 64-bit values) from an array, all
// of its elements (the count is 32-bit); -5 another kind, -12 not an array or no memory.
QvListRec* QvListCreate(const QvPlistValue& array, QvDataType kind, QvError* error);

// ---- Getters on the dictionary form ----

// The payload dictionary (shared, not a copy) whose "Key" equals `key`, first in array order; -10
// not an array, -28 empty array or no match, -9 an element that is not a dictionary, -35 an
// element without a string "Key" (the search stops there), -14 null key.
QvPlistValue QvFrameArrayGetPayloadDictionary(const QvPlistValue& array, const char* key, QvError* error);
// The frame's array by key, then the above; -11 not a dictionary, -10 no such frame.
QvPlistValue QvPacketDictionaryGetPayloadDictionary(const QvPlistValue& dictionary, const char* frameKey,
                                                    const char* payloadKey, QvError* error);
// The "Data" value itself (containers shared); -9 when the payload has none.
QvPlistValue QvPacketDictionaryGetPayloadCFData(const QvPlistValue& dictionary, const char* frameKey,
                                                const char* payloadKey, QvError* error);
QvPlistValue QvFrameArrayGetPayloadCFData(const QvPlistValue& array, const char* key, QvError* error);
// A value as a plain C value in a new malloc'ed block (freed with free): a string gives a block
// holding a pointer to a new malloc'ed string (free both); a number a block of its own size, 8
// bytes (an int64_t, a uint64_t or a double, by its kind). Null with -5 for any other kind
// (booleans included), -6 for a string that cannot be copied (one holding a NUL byte, or no
// memory), -1 when there is no memory for a number.
void* CreateCDataFromCFData(const QvPlistValue& value, QvError* error);
// "Data" of the payload made by CreateCDataFromCFData; null when the payload or "Data" is missing
// or the value cannot be made.
void* QvPacketDictionaryCopyPayloadCData(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey);

// "Data" read as the asked kind: -14 when "Data" is missing (or the payload or out-pointer is) or
// cannot be read as an int32_t or a double (another kind, or outside the width; the double getter
// also takes integers); -5 when the boolean getter meets a value that is not a boolean.
QvError QvPayloadDictionaryGetBooleanData(const QvPlistValue& payload, bool* value);
QvError QvPayloadDictionaryGetIntegerData(const QvPlistValue& payload, int32_t* value);
QvError QvPayloadDictionaryGetDoubleData(const QvPlistValue& payload, double* value);
// The text of a type-2 payload copied into `buffer` of `bufferSize` bytes: -14 "DataType" or
// "Data" missing (or no buffer), -5 another type, -6 "Data" not a string or the text and its
// terminator do not fit (the buffer is then left empty).
QvError QvPayloadDictionaryGetStringData(const QvPlistValue& payload, char* buffer, size_t bufferSize);
// "Description" into the buffer: -14 missing, -6 not a string or does not fit (buffer left empty).
QvError QvPayloadDictionaryGetDescription(const QvPlistValue& payload, char* buffer, size_t bufferSize);

// True when the payload dictionary exists; "no such payload" (-28) comes back as 0, other codes
// (a missing frame gives -10) as they are.
bool QvPacketDictionaryContainsAccessPath(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey,
                                          QvError* error);

// Calls the visitor with each payload dictionary of the frame and its "Key", in order, stopping at
// the first non-zero result, which it returns. 0 for an empty frame, 102 no such frame (or not a
// dictionary), -10 a frame value that is not an array, 51 an element that is not a dictionary or
// has no string "Key".
typedef QvError (*QvSweepVisitor)(const QvPlistValue& payload, const std::string& key, void* context);
QvError Sweep(const QvPlistValue& dictionary, const char* frameKey, QvSweepVisitor visitor, void* context);
