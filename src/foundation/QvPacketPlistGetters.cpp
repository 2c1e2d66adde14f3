// Single values read straight out of the dictionary form, without building a packet.

#include "foundation/QvPacketPlist.h"

#include "foundation/QvPathCodes.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Sets the caller's code and gives an empty value, so each lookup below can fail in one statement;
// callers tell failure apart by the empty result or by the code.
QvPlistValue Fail(QvError* error, QvError code)
{
    QvErrorSet(error, code);
    return QvPlistValue();
}

// Walks the frame array in order and returns the first payload dictionary whose key text equals
// `key`, so with duplicate keys the earlier one wins. An element that is not a dictionary, or has
// no string key, ends the search with an error even when a later element would match. An empty
// array falls straight through to the not-found code.
QvPlistValue FindPayload(const QvPlistValue& array, const char* key, QvError* error)
{
    const QvPlistArray* items = array.array();
    if (items == nullptr)
        return Fail(error, kQvPacketErrorFrame);
    if (key == nullptr)
        return Fail(error, kQvPacketErrorNullData);
    // The string_view lets each std::string key be compared with the C string without copying it
    // per element.
    const std::string_view wanted(key);
    for (const QvPlistValue& item : *items) {
        const QvPlistDictionary* payload = item.dictionary();
        if (payload == nullptr)
            return Fail(error, kQvPacketErrorPayload);
        const QvPlistValue* payloadKey = payload->find(kQvPayloadKeyKey);
        if (payloadKey == nullptr || !payloadKey->isString())
            return Fail(error, kQvPacketErrorEmptyKey);
        if (*payloadKey->string() == wanted) {
            QvErrorSet(error, kQvNoError);
            return item;
        }
    }
    return Fail(error, kQvPacketErrorDestroyPayload); // -28: not found
}

// Looks up one frame by key in the packet dictionary; the value is returned as stored, and whether
// it is an array is left to FindPayload.
QvPlistValue FindFrame(const QvPlistValue& dictionary, const char* frameKey, QvError* error)
{
    const QvPlistDictionary* frames = dictionary.dictionary();
    if (frames == nullptr)
        return Fail(error, kQvPacketErrorPacket);
    if (frameKey == nullptr)
        return Fail(error, kQvPacketErrorNullData);
    const QvPlistValue* frame = frames->find(frameKey);
    if (frame == nullptr)
        return Fail(error, kQvPacketErrorFrame);
    QvErrorSet(error, kQvNoError);
    return *frame;
}

QvPlistValue DataOf(const QvPlistValue& payload, QvError* error)
{
    if (!payload)
        return QvPlistValue(); // the lookup's code stands
    // A non-empty payload here only comes from FindPayload, which hands back an element only after
    // checking it is a dictionary, so dictionary() is not null.
    const QvPlistValue* data = payload.dictionary()->find(kQvPayloadDataKey);
    if (data == nullptr)
        return Fail(error, kQvPacketErrorPayload);
    QvErrorSet(error, kQvNoError);
    return *data;
}

// The value under `key` for the typed getters: -14 when the payload or the value is missing.
const QvPlistValue* Member(const QvPlistValue& payload, const char* key)
{
    const QvPlistDictionary* dictionary = payload.dictionary();
    return dictionary != nullptr ? dictionary->find(key) : nullptr;
}

// Copies a whole text with its terminator, or leaves the buffer empty.
QvError CopyText(const QvPlistValue& value, char* buffer, size_t bufferSize)
{
    // The buffer is emptied before any check, so each failure leaves a terminated empty string
    // when there is room for one; with bufferSize 0 nothing is ever written.
    if (bufferSize > 0)
        buffer[0] = '\0';
    const std::string* text = value.string();
    // Texts holding a NUL are refused because they would read back shorter, and so are texts that
    // do not fit with their terminator: "hello" needs 6 bytes, so a 5-byte buffer fails and stays
    // empty.
    if (text == nullptr || text->find('\0') != std::string::npos || text->size() + 1 > bufferSize)
        return kQvPacketPlistErrorText;
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    return kQvNoError;
}

} // namespace

QvPlistValue QvFrameArrayGetPayloadDictionary(const QvPlistValue& array, const char* key, QvError* error)
{
    return FindPayload(array, key, error);
}

// Two-step lookup: the frame by frameKey, then the payload by payloadKey inside it. If the frame
// lookup fails, its code stays in `error` and the payload lookup does not run.
QvPlistValue QvPacketDictionaryGetPayloadDictionary(const QvPlistValue& dictionary, const char* frameKey,
                                                    const char* payloadKey, QvError* error)
{
    const QvPlistValue frame = FindFrame(dictionary, frameKey, error);
    if (!frame)
        return QvPlistValue();
    return FindPayload(frame, payloadKey, error);
}

QvPlistValue QvPacketDictionaryGetPayloadCFData(const QvPlistValue& dictionary, const char* frameKey,
                                                const char* payloadKey, QvError* error)
{
    // DataOf keeps the code of a failed lookup, so `error` tells whether the frame, the payload or
    // the data entry was missing.
    return DataOf(QvPacketDictionaryGetPayloadDictionary(dictionary, frameKey, payloadKey, error), error);
}

QvPlistValue QvFrameArrayGetPayloadCFData(const QvPlistValue& array, const char* key, QvError* error)
{
    return DataOf(FindPayload(array, key, error), error);
}

// Copies a scalar into a malloc'ed block. A string gives a block holding one pointer to a
// strdup'ed copy, so both the block and the copy need freeing. Integers, unsigned integers and
// reals give 8 bytes in native layout, which the reader must interpret by the value's kind. Every
// other kind yields null with the type code.
void* CreateCDataFromCFData(const QvPlistValue& value, QvError* error)
{
    switch (value.kind()) {
    case QvPlistKind::kString: {
        // A text with a NUL byte would come back shorter as a C string.
        const std::string& text = *value.string();
        char* copy = text.find('\0') == std::string::npos ? strdup(text.c_str()) : nullptr;
        // Either both allocations survive or neither does: a failed strdup or malloc frees the
        // copy (free of null does nothing) and reports the text code.
        auto* block = copy != nullptr ? static_cast<char**>(std::malloc(sizeof(char*))) : nullptr;
        if (block == nullptr) {
            std::free(copy);
            QvErrorSet(error, kQvPacketPlistErrorText);
            return nullptr;
        }
        *block = copy;
        QvErrorSet(error, kQvNoError);
        return block;
    }
    case QvPlistKind::kInteger:
    case QvPlistKind::kUnsignedInteger:
    case QvPlistKind::kReal: {
        void* block = std::malloc(8);
        if (block == nullptr) {
            QvErrorSet(error, kQvPathUnknownKind);
            return nullptr;
        }
        if (value.kind() == QvPlistKind::kInteger) {
            const int64_t number = *value.int64();
            std::memcpy(block, &number, 8);
        } else if (value.kind() == QvPlistKind::kUnsignedInteger) {
            const uint64_t number = *value.uint64();
            std::memcpy(block, &number, 8);
        } else {
            const double number = *value.real();
            std::memcpy(block, &number, 8);
        }
        QvErrorSet(error, kQvNoError);
        return block;
    }
    default:
        QvErrorSet(error, kQvPacketErrorDataType);
        return nullptr;
    }
}

// Any failure in the lookup, including a missing data entry, yields null; the lookup's code is
// kept local and not passed on.
void* QvPacketDictionaryCopyPayloadCData(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey)
{
    QvError code = kQvNoError;
    const QvPlistValue data = QvPacketDictionaryGetPayloadCFData(dictionary, frameKey, payloadKey, &code);
    return code == kQvNoError ? CreateCDataFromCFData(data, nullptr) : nullptr;
}

// A missing payload, a missing data entry or a null out-pointer give the null-data code, and a
// non-boolean gives the type code; *value is written only on success.
QvError QvPayloadDictionaryGetBooleanData(const QvPlistValue& payload, bool* value)
{
    const QvPlistValue* data = Member(payload, kQvPayloadDataKey);
    if (data == nullptr || value == nullptr)
        return kQvPacketErrorNullData;
    const auto flag = data->boolean();
    if (!flag)
        return kQvPacketErrorDataType;
    *value = *flag;
    return kQvNoError;
}

QvError QvPayloadDictionaryGetIntegerData(const QvPlistValue& payload, int32_t* value)
{
    const QvPlistValue* data = Member(payload, kQvPayloadDataKey);
    if (data == nullptr || value == nullptr)
        return kQvPacketErrorNullData;
    const auto number = data->int64();
    // Values outside int32 range are refused rather than truncated: 2147483648 fails, and *value
    // keeps what it held before.
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
        return kQvPacketErrorNullData;
    *value = static_cast<int32_t>(*number);
    return kQvNoError;
}

QvError QvPayloadDictionaryGetDoubleData(const QvPlistValue& payload, double* value)
{
    const QvPlistValue* data = Member(payload, kQvPayloadDataKey);
    if (data == nullptr || value == nullptr)
        return kQvPacketErrorNullData;
    // The accessors are tried real, then signed, then unsigned, and the first that yields a value
    // wins, so a stored integer 3 comes back as 3.0; large 64-bit integers may not be exact as
    // doubles.
    if (const auto real = data->real())
        *value = *real;
    else if (const auto number = data->int64())
        *value = static_cast<double>(*number);
    else if (const auto unsignedNumber = data->uint64())
        *value = static_cast<double>(*unsignedNumber);
    else
        return kQvPacketErrorNullData;
    return kQvNoError;
}

// Copies the data only when the stored data type equals the string type, so path and tag payloads,
// whose data is also text, are refused here with the type code.
QvError QvPayloadDictionaryGetStringData(const QvPlistValue& payload, char* buffer, size_t bufferSize)
{
    if (buffer == nullptr)
        return kQvPacketErrorNullData;
    if (bufferSize > 0)
        buffer[0] = '\0';
    const QvPlistValue* type = Member(payload, kQvPayloadDataTypeKey);
    const QvPlistValue* data = Member(payload, kQvPayloadDataKey);
    if (type == nullptr || data == nullptr)
        return kQvPacketErrorNullData;
    const auto number = type->int64();
    if (!number || *number != kQvDataTypeString)
        return kQvPacketErrorDataType;
    return CopyText(*data, buffer, bufferSize);
}

// Copies the description entry. No type check applies, unlike the string getter, but the entry
// must still be a NUL-free string that fits with its terminator.
QvError QvPayloadDictionaryGetDescription(const QvPlistValue& payload, char* buffer, size_t bufferSize)
{
    if (buffer == nullptr)
        return kQvPacketErrorNullData;
    if (bufferSize > 0)
        buffer[0] = '\0';
    const QvPlistValue* description = Member(payload, kQvPayloadDescriptionKey);
    if (description == nullptr)
        return kQvPacketErrorNullData;
    return CopyText(*description, buffer, bufferSize);
}

// Reports whether the payload exists. Only the not-found code is cleared, so a missing payload key
// is a plain false, while a non-dictionary packet, a missing frame or a malformed element leaves
// its code in `error` alongside false.
bool QvPacketDictionaryContainsAccessPath(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey,
                                          QvError* error)
{
    QvError code = kQvNoError;
    const bool found = !QvPacketDictionaryGetPayloadDictionary(dictionary, frameKey, payloadKey, &code).isNone();
    QvErrorSet(error, code == kQvPacketErrorDestroyPayload ? kQvNoError : code);
    return found;
}

// Calls `visitor` on each payload of one frame, in order, with the element and its key text. The
// first non-zero code from the visitor stops the walk and is returned unchanged. The frame checks
// run before the null-visitor check, so a null visitor on a missing frame reports the frame code.
QvError Sweep(const QvPlistValue& dictionary, const char* frameKey, QvSweepVisitor visitor, void* context)
{
    const QvPlistDictionary* frames = dictionary.dictionary();
    const QvPlistValue* frame = frames != nullptr && frameKey != nullptr ? frames->find(frameKey) : nullptr;
    if (frame == nullptr)
        return kQvPacketPlistErrorSweepFrame;
    const QvPlistArray* payloads = frame->array();
    if (payloads == nullptr)
        return kQvPacketErrorFrame;
    if (visitor == nullptr)
        return kQvPacketErrorNullData;
    // Taken by value: a visitor that edits the frame cannot pull an element out from under the walk.
    const std::vector<QvPlistValue> items = payloads->items();
    for (const QvPlistValue& item : items) {
        // Each element needs a dictionary with a string key; one failing this aborts the walk
        // after the earlier elements were already visited, so a visitor may have acted on part of
        // the frame.
        const QvPlistValue* key = item.isDictionary() ? item.dictionary()->find(kQvPayloadKeyKey) : nullptr;
        if (key == nullptr || !key->isString())
            return kQvPacketPlistErrorSweepPayload;
        const QvError result = visitor(item, *key->string(), context);
        if (result != kQvNoError)
            return result;
    }
    return kQvNoError;
}
