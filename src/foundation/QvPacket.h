#pragma once
// The record format of the back end: a packet holds keyed frames, a frame holds keyed payloads, a
// payload holds one typed value, an optional description and (types 6 and 15) a list.
//
// Plain records and free functions. Every function accepts null arguments and reports a QvError,
// either as its result or through a trailing QvError* that may be null. Whatever a Create function
// returns belongs to the caller until it is appended to a container (which then owns it) or
// destroyed with the matching Destroy function.
//
// Slots: the slots in use are always the first (capacity - free count) entries, in append order.
// Containers do not grow on Append; Add grows them by exactly one slot.

#include "foundation/QvError.h"

#include <cstdint>
#include <memory>
#include <string>

typedef int32_t QvDataType;

constexpr QvDataType kQvDataTypeString = 2;           // UTF-8 text, terminator included in the length
constexpr QvDataType kQvDataTypeInteger = 4;          // int32_t
constexpr QvDataType kQvDataTypeBoolean = 5;          // one byte, 0 or 1
constexpr QvDataType kQvDataTypeChoice = 6;           // int32_t index into the payload's list
constexpr QvDataType kQvDataTypePath = 9;             // text: a file-system path
constexpr QvDataType kQvDataTypeDouble = 10;          // 8-byte double, raw data setter only
constexpr QvDataType kQvDataTypeLongLong = 11;        // int64_t, raw data setter only
constexpr QvDataType kQvDataTypeULongLong = 12;       // uint64_t
constexpr QvDataType kQvDataTypeDescriptivePath = 13; // one byte, 0 or 1; the path lives in the description
constexpr QvDataType kQvDataTypeMissingPath = 14;     // text: a path whose folder is missing
constexpr QvDataType kQvDataTypeTags = 15;            // text with a list of strings

// Codes of the packet model.
constexpr QvError kQvPacketErrorDataType = -5;     // type not accepted by the operation
constexpr QvError kQvPacketErrorPayload = -9;      // payload null or missing; frame slots missing
constexpr QvError kQvPacketErrorFrame = -10;       // frame null or missing; packet slots missing
constexpr QvError kQvPacketErrorPacket = -11;      // packet null
constexpr QvError kQvPacketErrorList = -12;        // list null or cannot be made
constexpr QvError kQvPacketErrorNullData = -14;    // data required but null; data cannot be stored
constexpr QvError kQvPacketErrorPacketMerge = -17; // merged packet cannot be made
constexpr QvError kQvPacketErrorPacketMergeEmpty = -18;
constexpr QvError kQvPacketErrorFrameMerge = -19; // merged frame cannot be made
constexpr QvError kQvPacketErrorFrameGrow = -21;
constexpr QvError kQvPacketErrorSlots = -23; // index beyond the count; inconsistent slots
constexpr QvError kQvPacketErrorPacketGrow = -25;
constexpr QvError kQvPacketErrorDestroyPayload = -28; // destroying a null payload
constexpr QvError kQvPacketErrorEmptyKey = -35;
constexpr QvError kQvPacketErrorNoFreeSlot = -36;
constexpr QvError kQvPacketErrorKeyTooLong = -37; // key over 254 bytes: refused, never cut

constexpr uint32_t kQvKeyFieldSize = 255;  // 254 bytes of key plus the terminator
constexpr uint64_t kQvInlineDataSize = 16; // values up to this length live inside the payload

// Called once with each element when a list is destroyed (free for string lists).
typedef void (*QvListFreeCallback)(void* element);

struct QvListRec
{
    uint32_t fCount = 0;
    QvDataType fKind = 0;       // kQvDataTypeString or kQvDataTypeULongLong
    void** fElements = nullptr; // malloc'ed; a string pointer or, for kind 12, the value itself
    QvListFreeCallback fFreeCallback = nullptr;
};

struct QvPayloadRec
{
    char fKey[kQvKeyFieldSize] = {};
    QvDataType fDataType = 0;
    std::string fDescription; // empty when there is none
    QvListRec* fList = nullptr;
    union
    {
        unsigned char fInline[kQvInlineDataSize];
        void* fHeap; // malloc'ed block of fDataLength bytes when fDataLength > 16
    } fData = {};
    uint64_t fDataLength = 0;
};

struct QvFrameRec
{
    char fKey[kQvKeyFieldSize] = {};
    uint32_t fFreeSlotCount = 0;
    uint32_t fCapacity = 0;
    QvPayloadRec** fPayloads = nullptr;
};

struct QvPacketRec
{
    uint32_t fFreeSlotCount = 0;
    uint32_t fCapacity = 0;
    QvFrameRec** fFrames = nullptr;
};

// Creation and destruction -----------------------------------------------------------------------

// A packet with `count` free slots (0 is taken as 1); -10 / -9 when the packet / slots cannot be made.
QvPacketRec* QvPacketCreate(unsigned count, QvError* error);
// A frame with `count` free slots (0 is taken as 1) and an empty key; -10 / -9 as above.
QvFrameRec* QvFrameCreate(unsigned count, QvError* error);
// An empty payload of the type; -9 when it cannot be made.
QvPayloadRec* QvPayloadCreate(QvDataType type, QvError* error);
// A list over a malloc'ed array of `count` elements, which it takes over on success only.
// Kinds 2 (strings) and 12 (uint64_t values) are accepted, any other gives -5; a null array with
// elements gives -14; -12 when the list cannot be made.
QvListRec* QvListCreate(QvDataType kind, void** elements, uint32_t count, QvListFreeCallback freeCallback,
                        QvError* error);

// Destroy functions free everything reachable, even past a broken slot, and return the first
// failure: -14 for a null packet or frame, -10 / -9 for a null slot among those in use.
QvError QvPacketDestroyPacket(QvPacketRec* packet);
QvError QvFrameDestroyFrame(QvFrameRec* frame);
// Frees the list (when there is one), the data and the payload; -28 for null.
QvError QvPayloadDestroyPayload(QvPayloadRec* payload);
// Calls the free call-back on each element, then frees the array and the list; -12 for null.
QvError QvListDestroyList(QvListRec* list);

// Filling --------------------------------------------------------------------------------------

// Store the object in the first free slot; -36 when none is free, -35 for an empty key,
// -11 / -10 (-10 / -9) for a null container / object.
QvError QvPacketAppendFrame(QvPacketRec* packet, QvFrameRec* frame);
QvError QvFrameAppendPayload(QvFrameRec* frame, QvPayloadRec* payload);
// Grow by one slot, then append; -25 / -21 when the container cannot grow.
QvError QvPacketAddFrame(QvPacketRec* packet, QvFrameRec* frame);
QvError QvFrameAddPayload(QvFrameRec* frame, QvPayloadRec* payload);

// Copy the key; -10 / -9 for a null object or text, -35 for "", -37 over 254 bytes (key unchanged).
QvError QvFrameSetKey(QvFrameRec* frame, const char* key);
QvError QvPayloadSetKey(QvPayloadRec* payload, const char* key);

// Copy the description (any length, "" allowed); -9 for a null payload or text, -14 when it
// cannot be stored.
QvError QvPayloadSetDescription(QvPayloadRec* payload, const char* description);
QvError QvPayloadClearDescription(QvPayloadRec* payload);

// Replace the value with `length` bytes, whatever the data type; -9 null payload, -14 null bytes
// with a length or no memory (the payload is then left with length 0 and no data).
QvError QvPayloadSetData(QvPayloadRec* payload, const void* bytes, uint64_t length);
// Typed setters: -9 null payload, -5 for a data type that the setter does not accept.
QvError QvPayloadSetStringData(QvPayloadRec* payload, const char* text);  // 2, 9, 14, 15; -14 null text
QvError QvPayloadSetIntegerData(QvPayloadRec* payload, int32_t value);    // 4, 6
QvError QvPayloadSetBooleanData(QvPayloadRec* payload, bool value);       // 5, 13
QvError QvPayloadSetULongLongData(QvPayloadRec* payload, uint64_t value); // 12
// The payload takes the list over (types 6 and 15, and 15 only with a string list; -5 otherwise)
// and destroys its previous one; -9 null payload, -12 null list. On failure the list stays the caller's.
QvError QvPayloadSetList(QvPayloadRec* payload, QvListRec* list);

// Reading --------------------------------------------------------------------------------------

uint32_t QvPacketGetCount(const QvPacketRec* packet); // slots in use; 0 for null
uint32_t QvFrameGetCount(const QvFrameRec* frame);
uint32_t QvListGetSize(const QvListRec* list);

// The object at a slot in use; -23 when the index is not below the count, -11 / -10 / -12 for null.
QvFrameRec* QvPacketGetFrameAtIndex(QvPacketRec* packet, uint32_t index, QvError* error);
QvPayloadRec* QvFrameGetPayloadAtIndex(QvFrameRec* frame, uint32_t index, QvError* error);
void* QvListGetDataAtIndex(QvListRec* list, uint32_t index, QvError* error);

// The first object in slot order whose key equals `key` byte for byte; null with 0 when none does,
// -10 for a null slot met on the way, -11 / -10 for a null container, -14 for a null key.
QvFrameRec* QvPacketGetFrameForKey(QvPacketRec* packet, const char* key, QvError* error);
QvPayloadRec* QvFrameGetPayloadForKey(QvFrameRec* frame, const char* key, QvError* error);
// The data of that payload; -9 when there is none.
void* QvFrameGetPayloadDataForKey(QvFrameRec* frame, const char* key, QvError* error);
// Both lookups in turn; -11 null packet, -10 no such frame, -9 no such payload.
void* QvPacketGetPayloadDataForKeyPath(QvPacketRec* packet, const char* frameKey, const char* payloadKey,
                                       QvError* error);
// The value's bytes (inside the payload up to 16 bytes, else the heap block); -9 for null.
void* QvPayloadGetData(QvPayloadRec* payload, QvError* error);
// The list of a type-6 payload; -5 for any other type (15 included), -12 when it has none, -9 null.
QvListRec* QvPayloadGetList(QvPayloadRec* payload, QvError* error);

// Changing the structure -----------------------------------------------------------------------

// Take every slot that holds the object out (not destroying it), closing the gap in order and
// shrinking the capacity by the number removed; a container never drops below one slot, so
// removing the last object leaves one free slot. -11 / -10 (-10 / -9) for a null container /
// object or a null slot in use, -23 for inconsistent counts.
QvError QvPacketRemoveFrame(QvPacketRec* packet, QvFrameRec* frame);
QvError QvFrameRemovePayload(QvFrameRec* frame, QvPayloadRec* payload);
// Remove and destroy the first frame with the key; -10 when none has it, -14 for a null key.
QvError QvPacketRemoveFrameWithKey(QvPacketRec* packet, const char* key);
// Free every slot without destroying the frames (the caller keeps them); 0, also for null.
QvError QvPacketClearFrames(QvPacketRec* packet);

// A new container with both capacities, holding the first's objects and then the second's; on
// success both sources are destroyed without their objects, on failure both stay the caller's.
// Packets: -11 null argument, -18 no capacity, -17 cannot be made, -23 the same packet twice.
QvPacketRec* QvPacketMergePackets(QvPacketRec* first, QvPacketRec* second, QvError* error);
// Frames, under a new key: -10 null frame or key, -35 / -37 empty / long key, -9 no capacity,
// -19 cannot be made, -23 the same frame twice.
QvFrameRec* QvFrameMergeFrames(QvFrameRec* first, QvFrameRec* second, const char* key, QvError* error);

// Owners ---------------------------------------------------------------------------------------

// Destroy what they own (with everything it holds) at scope end; release() once a container took it.
struct QvPacketDestroyer
{
    void operator()(QvPacketRec* packet) const { QvPacketDestroyPacket(packet); }
};
struct QvFrameDestroyer
{
    void operator()(QvFrameRec* frame) const { QvFrameDestroyFrame(frame); }
};
struct QvPayloadDestroyer
{
    void operator()(QvPayloadRec* payload) const { QvPayloadDestroyPayload(payload); }
};
using QvPacketOwner = std::unique_ptr<QvPacketRec, QvPacketDestroyer>;
using QvFrameOwner = std::unique_ptr<QvFrameRec, QvFrameDestroyer>;
using QvPayloadOwner = std::unique_ptr<QvPayloadRec, QvPayloadDestroyer>;
