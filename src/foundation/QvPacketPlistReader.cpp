// Dictionary form -> packet. The dictionaries come from user-editable files: every value is checked
// for its kind and width before it is stored, and on any failure nothing built so far survives.

#include "foundation/QvPacketPlist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Sets the code and returns null of the requested record type; owners declared before the return
// free whatever was built so far.
template <typename T>
T* Fail(QvError* error, QvError code)
{
    QvErrorSet(error, code);
    return nullptr;
}

// A string without NUL bytes, which can become a C string unchanged.
const std::string* CText(const QvPlistValue& value)
{
    const std::string* text = value.string();
    if (text == nullptr || text->find('\0') != std::string::npos)
        return nullptr;
    return text;
}

// A non-negative integer that fits a QvDataType.
bool ReadDataType(const QvPlistValue* value, QvDataType& type)
{
    if (value == nullptr)
        return false;
    const auto number = value->int64();
    // Negative numbers and numbers above INT32_MAX are refused, so -1 and 2147483648 both fail
    // while 3 passes; `type` is written only on success.
    if (!number || *number < 0 || *number > std::numeric_limits<int32_t>::max())
        return false;
    type = static_cast<QvDataType>(*number);
    return true;
}

// True only when a value is present and lies in int32 range, so an empty result and 2147483648
// both give false.
bool FitsInt32(const std::optional<int64_t>& value)
{
    return value && *value >= std::numeric_limits<int32_t>::min() && *value <= std::numeric_limits<int32_t>::max();
}

// The data types a payload dictionary may carry; any other type stops the payload before a record
// is made.
bool IsReadableType(QvDataType type)
{
    switch (type) {
    case kQvDataTypeString:
    case kQvDataTypeInteger:
    case kQvDataTypeBoolean:
    case kQvDataTypeChoice:
    case kQvDataTypePath:
    case kQvDataTypeLongLong:
    case kQvDataTypeULongLong:
    case kQvDataTypeDescriptivePath:
    case kQvDataTypeMissingPath:
    case kQvDataTypeTags:
        return true;
    default:
        // Type 10 is refused whole; QvPayloadDictionaryGetDoubleData reads it.
        return false;
    }
}

// Stores `data` by the record's own data type, which QvPayloadCreate set when it made the record,
// so the dictionary's value must match it: a choice needs an integer in int32 range, a descriptive
// path needs a boolean. A mismatch returns the type or text code and leaves the record for the
// caller's owner to free.
QvError StoreData(QvPayloadRec* payload, const QvPlistValue& data)
{
    switch (payload->fDataType) {
    case kQvDataTypeString:
    case kQvDataTypePath:
    case kQvDataTypeMissingPath:
    case kQvDataTypeTags: {
        const std::string* text = CText(data);
        if (text == nullptr)
            return kQvPacketPlistErrorText;
        return QvPayloadSetStringData(payload, text->c_str());
    }
    case kQvDataTypeInteger:
    case kQvDataTypeChoice: {
        const auto value = data.int64();
        if (!FitsInt32(value))
            return kQvPacketErrorDataType;
        return QvPayloadSetIntegerData(payload, static_cast<int32_t>(*value));
    }
    case kQvDataTypeBoolean:
    case kQvDataTypeDescriptivePath: {
        const auto value = data.boolean();
        if (!value)
            return kQvPacketErrorDataType;
        return QvPayloadSetBooleanData(payload, *value);
    }
    case kQvDataTypeLongLong: {
        const auto value = data.int64();
        if (!value)
            return kQvPacketErrorDataType;
        const int64_t number = *value;
        // Long-long data goes in as its 8 raw bytes through the generic setter.
        return QvPayloadSetData(payload, &number, sizeof number);
    }
    case kQvDataTypeULongLong: {
        const auto value = data.uint64();
        if (!value)
            return kQvPacketErrorDataType;
        return QvPayloadSetULongLongData(payload, *value);
    }
    default:
        return kQvPacketErrorDataType;
    }
}

} // namespace

// Builds a list of strings or of unsigned 64-bit values from an array; any other kind is refused
// before anything is allocated. Strings are strdup'ed one by one. On the first bad element
// everything made so far is freed and null returned, so a partly built list never reaches the
// caller.
QvListRec* QvListCreate(const QvPlistValue& array, QvDataType kind, QvError* error)
{
    if (kind != kQvDataTypeString && kind != kQvDataTypeULongLong)
        return Fail<QvListRec>(error, kQvPacketErrorDataType);
    const QvPlistArray* items = array.array();
    if (items == nullptr || items->size() > std::numeric_limits<uint32_t>::max())
        return Fail<QvListRec>(error, kQvPacketErrorList);
    const auto count = static_cast<uint32_t>(items->size());

    // Elements are malloc'ed: the list frees its array (and strings) with free.
    void** elements = nullptr;
    // An empty array leaves elements null and still goes on to make an empty list.
    if (count > 0) {
        elements = static_cast<void**>(std::calloc(count, sizeof(void*)));
        if (elements == nullptr)
            return Fail<QvListRec>(error, kQvPacketErrorList);
    }
    // Frees the first `filled` strings, the only ones set so far. For the unsigned kind the slots
    // hold numbers rather than allocations, so only the array is freed.
    const auto release = [&](uint32_t filled) {
        if (kind == kQvDataTypeString)
            for (uint32_t i = 0; i < filled; ++i)
                std::free(elements[i]);
        std::free(elements);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const QvPlistValue& item = items->at(i);
        if (kind == kQvDataTypeString) {
            const std::string* text = CText(item);
            if (text == nullptr) {
                release(i);
                return Fail<QvListRec>(error, kQvPacketPlistErrorText);
            }
            elements[i] = strdup(text->c_str());
            if (elements[i] == nullptr) {
                release(i);
                return Fail<QvListRec>(error, kQvPacketErrorNullData);
            }
        } else {
            const auto value = item.uint64();
            if (!value) {
                release(i);
                return Fail<QvListRec>(error, kQvPacketErrorDataType);
            }
            // Each unsigned value is stored in the pointer slot itself, not behind a pointer; the
            // writer reads it back through uintptr_t.
            elements[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(*value));
        }
    }
    // Only string lists get free as element destructor, since unsigned elements are not
    // allocations.
    const QvListFreeCallback freeElement =
        kind == kQvDataTypeString ? static_cast<QvListFreeCallback>(std::free) : nullptr;
    // The elements pass to the list only when it is made; when it is not, they are freed here.
    QvListRec* list = QvListCreate(kind, elements, count, freeElement, error);
    if (list == nullptr)
        release(count);
    return list;
}

// Builds a payload record from values already taken out of a dictionary. The record sits in a
// QvPayloadOwner, so each early return frees it together with anything already stored in it. It is
// released to the caller only after the data, the key, the optional description and, for choice
// and tag types, the list are all set.
QvPayloadRec* QvPayloadCreate(const QvPlistValue& data, const char* key, QvDataType type, const char* description,
                              const QvPlistValue& list, QvDataType listKind, QvError* error)
{
    if (!IsReadableType(type))
        return Fail<QvPayloadRec>(error, kQvPacketErrorDataType);
    if (!data)
        return Fail<QvPayloadRec>(error, kQvPacketErrorNullData);
    if (key == nullptr)
        return Fail<QvPayloadRec>(error, kQvPacketPlistErrorText);

    QvError code = kQvNoError;
    QvPayloadOwner payload(QvPayloadCreate(type, &code));
    if (!payload)
        return Fail<QvPayloadRec>(error, code);
    if ((code = StoreData(payload.get(), data)) != kQvNoError ||
        (code = QvPayloadSetKey(payload.get(), key)) != kQvNoError)
        return Fail<QvPayloadRec>(error, code);
    if (description != nullptr && (code = QvPayloadSetDescription(payload.get(), description)) != kQvNoError)
        return Fail<QvPayloadRec>(error, code);

    // Only choice and tag payloads carry a list, and for them the list entry must be an array; for
    // every other type the list argument is ignored.
    if (type == kQvDataTypeChoice || type == kQvDataTypeTags) {
        if (!list.isArray())
            return Fail<QvPayloadRec>(error, kQvPacketErrorList);
        // A tag list holds strings whatever its stored kind says.
        QvListRec* made = QvListCreate(list, type == kQvDataTypeTags ? kQvDataTypeString : listKind, &code);
        if (made == nullptr)
            return Fail<QvPayloadRec>(error, code);
        // When attaching fails, the list is destroyed here before the owner frees the record.
        if ((code = QvPayloadSetList(payload.get(), made)) != kQvNoError) {
            QvListDestroyList(made);
            return Fail<QvPayloadRec>(error, code);
        }
    }
    QvErrorSet(error, kQvNoError);
    return payload.release();
}

// Reads the fields of a payload dictionary and checks each one's kind before calling the overload
// above. The data type is required. The list type is optional and stays 0 when absent. The
// description may be absent, but when present it must be a NUL-free string.
QvPayloadRec* QvPayloadCreate(const QvPlistValue& payloadDictionary, QvError* error)
{
    const QvPlistDictionary* dictionary = payloadDictionary.dictionary();
    if (dictionary == nullptr)
        return Fail<QvPayloadRec>(error, kQvPacketPlistErrorElement);

    QvDataType type = 0;
    if (!ReadDataType(dictionary->find(kQvPayloadDataTypeKey), type))
        return Fail<QvPayloadRec>(error, kQvPacketErrorDataType);
    QvDataType listKind = 0;
    const QvPlistValue* storedListKind = dictionary->find(kQvPayloadListDataTypeKey);
    if (storedListKind != nullptr && !ReadDataType(storedListKind, listKind))
        return Fail<QvPayloadRec>(error, kQvPacketErrorDataType);

    const QvPlistValue* key = dictionary->find(kQvPayloadKeyKey);
    const std::string* keyText = key != nullptr ? CText(*key) : nullptr;
    if (keyText == nullptr)
        return Fail<QvPayloadRec>(error, kQvPacketPlistErrorText);
    const QvPlistValue* description = dictionary->find(kQvPayloadDescriptionKey);
    const std::string* descriptionText = description != nullptr ? CText(*description) : nullptr;
    if (description != nullptr && descriptionText == nullptr)
        return Fail<QvPayloadRec>(error, kQvPacketPlistErrorText);

    // The data and list entries go on unchecked; the overload refuses empty data and checks the
    // list only for choice and tag types.
    return QvPayloadCreate(dictionary->get(kQvPayloadDataKey), keyText->c_str(), type,
                           descriptionText != nullptr ? descriptionText->c_str() : nullptr,
                           dictionary->get(kQvPayloadListKey), listKind, error);
}

// Builds a frame from an array of payload dictionaries, in array order. Each payload stays in its
// own owner until QvFrameAppendPayload succeeds and is then released, so the frame alone frees it;
// a failure anywhere frees the frame with every payload appended so far. The key is set last,
// after every payload has passed.
QvFrameRec* QvFrameCreate(const QvPlistValue& array, const char* key, QvError* error)
{
    if (key == nullptr)
        return Fail<QvFrameRec>(error, kQvPacketPlistErrorFrameKey);
    const QvPlistArray* items = array.array();
    if (items == nullptr || items->size() > std::numeric_limits<uint32_t>::max())
        return Fail<QvFrameRec>(error, kQvPacketErrorFrame);

    QvError code = kQvNoError;
    // The frame is sized to the array length up front; the size check above keeps that count
    // within unsigned range.
    QvFrameOwner frame(QvFrameCreate(static_cast<unsigned>(items->size()), &code));
    if (!frame)
        return Fail<QvFrameRec>(error, code);
    for (const QvPlistValue& item : *items) {
        if (!item.isDictionary())
            return Fail<QvFrameRec>(error, kQvPacketPlistErrorElement);
        QvPayloadOwner payload(QvPayloadCreate(item, &code));
        if (!payload)
            return Fail<QvFrameRec>(error, code);
        if ((code = QvFrameAppendPayload(frame.get(), payload.get())) != kQvNoError)
            return Fail<QvFrameRec>(error, code);
        payload.release();
    }
    if ((code = QvFrameSetKey(frame.get(), key)) != kQvNoError)
        return Fail<QvFrameRec>(error, code);
    QvErrorSet(error, kQvNoError);
    return frame.release();
}

// Builds a packet with one frame per dictionary entry, in the dictionary's iteration order. A key
// containing a NUL is refused because key.c_str() would pass a shorter key. As with payloads, each
// frame leaves its owner only after it has been appended.
QvPacketRec* QvPacketCreate(const QvPlistValue& dictionary, QvError* error)
{
    const QvPlistDictionary* frames = dictionary.dictionary();
    if (frames == nullptr || frames->size() > std::numeric_limits<uint32_t>::max())
        return Fail<QvPacketRec>(error, kQvPacketErrorPacket);

    QvError code = kQvNoError;
    QvPacketOwner packet(QvPacketCreate(static_cast<unsigned>(frames->size()), &code));
    if (!packet)
        return Fail<QvPacketRec>(error, code);
    for (const auto& [key, value] : *frames) {
        if (key.find('\0') != std::string::npos)
            return Fail<QvPacketRec>(error, kQvPacketPlistErrorText);
        QvFrameOwner frame(QvFrameCreate(value, key.c_str(), &code));
        if (!frame)
            return Fail<QvPacketRec>(error, code);
        if ((code = QvPacketAppendFrame(packet.get(), frame.get())) != kQvNoError)
            return Fail<QvPacketRec>(error, code);
        frame.release();
    }
    QvErrorSet(error, kQvNoError);
    return packet.release();
}
