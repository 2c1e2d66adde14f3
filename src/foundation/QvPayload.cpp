// Payloads: one typed value, kept inside the record up to 16 bytes and in a heap block beyond.

#include "foundation/QvPacket.h"

#include "foundation/QvSlotArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

bool HoldsHeapData(const QvPayloadRec& payload)
{
    // The length alone decides where the bytes live: up to kQvInlineDataSize inside the record,
    // beyond that in a heap block, so fDataLength must change only together with fData.
    return payload.fDataLength > kQvInlineDataSize;
}

void ClearData(QvPayloadRec& payload)
{
    // Frees the heap block only when the length says there is one, then zeroes the inline bytes
    // and the length so the payload holds no data.
    if (HoldsHeapData(payload))
        std::free(payload.fData.fHeap);
    std::memset(payload.fData.fInline, 0, sizeof payload.fData.fInline);
    payload.fDataLength = 0;
}

// -9 for no payload, -5 when its type is not among those a setter accepts.
QvError CheckType(const QvPayloadRec* payload, std::initializer_list<QvDataType> accepted)
{
    // Returns the code instead of setting it, so callers can return it directly.
    if (payload == nullptr)
        return kQvPacketErrorPayload;
    for (QvDataType candidate : accepted) {
        if (candidate == payload->fDataType)
            return kQvNoError;
    }
    return kQvPacketErrorDataType;
}

} // namespace

QvPayloadRec* QvPayloadCreate(QvDataType type, QvError* error)
{
    // nothrow new returns null rather than throwing; the braces value-initialise the record.
    auto* payload = new (std::nothrow) QvPayloadRec{};
    if (payload == nullptr) {
        QvErrorSet(error, kQvPacketErrorPayload);
        return nullptr;
    }
    // The type is fixed at creation; each typed setter checks against it.
    payload->fDataType = type;
    QvErrorSet(error, kQvNoError);
    return payload;
}

QvError QvPayloadDestroyPayload(QvPayloadRec* payload)
{
    if (payload == nullptr)
        return kQvPacketErrorDestroyPayload;
    // A payload of type 6 or 15 may have no list yet; that is no failure.
    QvError result = payload->fList == nullptr ? kQvNoError : QvListDestroyList(payload->fList);
    // Data is freed and the record deleted even when destroying the list failed; that list code is
    // still returned.
    ClearData(*payload);
    delete payload;
    return result;
}

QvError QvPayloadSetKey(QvPayloadRec* payload, const char* key)
{
    if (payload == nullptr)
        return kQvPacketErrorPayload;
    return QvSlots::CopyKey(payload->fKey, key, kQvPacketErrorPayload);
}

QvError QvPayloadSetDescription(QvPayloadRec* payload, const char* description)
{
    if (payload == nullptr || description == nullptr)
        return kQvPacketErrorPayload;
    try {
        // The text is copied; running out of memory is reported with the null-data code.
        payload->fDescription = description;
    } catch (const std::bad_alloc&) {
        return kQvPacketErrorNullData;
    }
    return kQvNoError;
}

QvError QvPayloadClearDescription(QvPayloadRec* payload)
{
    if (payload == nullptr)
        return kQvPacketErrorPayload;
    payload->fDescription.clear();
    return kQvNoError;
}

QvError QvPayloadSetData(QvPayloadRec* payload, const void* bytes, uint64_t length)
{
    if (payload == nullptr)
        return kQvPacketErrorPayload;
    // The new value is copied before the old one is freed, so the bytes may come from the payload
    // itself. A failure leaves no data rather than a length that promises bytes that are not there.
    unsigned char inlineBytes[kQvInlineDataSize] = {};
    void* block = nullptr;
    // Length 0 counts as stored, so it simply empties the payload.
    bool stored = length == 0;
    // Null bytes with a non-zero length, a length over PTRDIFF_MAX or a failed malloc all leave
    // the payload empty and return the null-data code.
    if (length > 0 && bytes != nullptr && length <= static_cast<uint64_t>(PTRDIFF_MAX)) {
        // Example: 16 bytes go inline, 17 go to a heap block.
        if (length <= kQvInlineDataSize) {
            std::memcpy(inlineBytes, bytes, length);
            stored = true;
        } else if ((block = std::malloc(length)) != nullptr) {
            std::memcpy(block, bytes, length);
            stored = true;
        }
    }
    ClearData(*payload);
    if (!stored)
        return kQvPacketErrorNullData;
    if (block != nullptr)
        payload->fData.fHeap = block;
    else
        std::memcpy(payload->fData.fInline, inlineBytes, sizeof inlineBytes);
    // Set last, since the length chooses which storage later readers use.
    payload->fDataLength = length;
    return kQvNoError;
}

QvError QvPayloadSetStringData(QvPayloadRec* payload, const char* text)
{
    if (QvError code =
            CheckType(payload, {kQvDataTypeString, kQvDataTypePath, kQvDataTypeMissingPath, kQvDataTypeTags});
        code != kQvNoError)
        return code;
    if (text == nullptr)
        return kQvPacketErrorNullData;
    // strlen + 1 keeps the terminator: "abc" stores 4 bytes inline.
    return QvPayloadSetData(payload, text, std::strlen(text) + 1);
}

QvError QvPayloadSetIntegerData(QvPayloadRec* payload, int32_t value)
{
    if (QvError code = CheckType(payload, {kQvDataTypeInteger, kQvDataTypeChoice}); code != kQvNoError)
        return code;
    // Four bytes in host byte order, always inline.
    return QvPayloadSetData(payload, &value, sizeof value);
}

QvError QvPayloadSetBooleanData(QvPayloadRec* payload, bool value)
{
    if (QvError code = CheckType(payload, {kQvDataTypeBoolean, kQvDataTypeDescriptivePath}); code != kQvNoError)
        return code;
    const unsigned char byte = value ? 1 : 0;
    // One byte, 0 or 1.
    return QvPayloadSetData(payload, &byte, sizeof byte);
}

QvError QvPayloadSetULongLongData(QvPayloadRec* payload, uint64_t value)
{
    if (QvError code = CheckType(payload, {kQvDataTypeULongLong}); code != kQvNoError)
        return code;
    return QvPayloadSetData(payload, &value, sizeof value);
}

QvError QvPayloadSetList(QvPayloadRec* payload, QvListRec* list)
{
    if (payload == nullptr)
        return kQvPacketErrorPayload;
    if (list == nullptr)
        return kQvPacketErrorList;
    if (QvError code = CheckType(payload, {kQvDataTypeChoice, kQvDataTypeTags}); code != kQvNoError)
        return code;
    // Tags are read back as strings; a list of numbers there would be read as pointers.
    if (payload->fDataType == kQvDataTypeTags && list->fKind != kQvDataTypeString)
        return kQvPacketErrorDataType;
    // Passing the list already held does nothing, so it is not destroyed and then kept.
    if (payload->fList == list)
        return kQvNoError;
    if (payload->fList != nullptr) {
        // If destroying the old list fails, the old list stays and the new one is not taken.
        if (QvError code = QvListDestroyList(payload->fList); code != kQvNoError)
            return code;
    }
    // The payload now owns the list; QvPayloadDestroyPayload or the next QvPayloadSetList destroys
    // it.
    payload->fList = list;
    return kQvNoError;
}

void* QvPayloadGetData(QvPayloadRec* payload, QvError* error)
{
    if (payload == nullptr) {
        QvErrorSet(error, kQvPacketErrorPayload);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    // For length 0 this points to zeroed inline bytes rather than null; the pointer is valid only
    // until the next setter or destruction.
    return HoldsHeapData(*payload) ? payload->fData.fHeap : payload->fData.fInline;
}

QvListRec* QvPayloadGetList(QvPayloadRec* payload, QvError* error)
{
    if (payload == nullptr) {
        QvErrorSet(error, kQvPacketErrorPayload);
        return nullptr;
    }
    // Only type 6 is read here; a tags payload can hold a list through QvPayloadSetList but is
    // refused with -5.
    if (payload->fDataType != kQvDataTypeChoice) {
        QvErrorSet(error, kQvPacketErrorDataType);
        return nullptr;
    }
    // Callers that only check the code must not be handed a null list.
    QvErrorSet(error, payload->fList == nullptr ? kQvPacketErrorList : kQvNoError);
    return payload->fList;
}
