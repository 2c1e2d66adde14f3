// Packet -> dictionary form.

#include "foundation/QvPacketPlist.h"

#include "foundation/QvString.h"
#include "platform/QvPlistCodec.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// A text the value type may hold: UTF-8, so every writer can carry it.
bool MakeText(const char* text, QvPlistValue& value)
{
    const size_t length = std::strlen(text);
    // Text that is not valid UTF-8 is refused, and `value` is assigned only on success.
    if (!QvStringIsValidUTF8(std::string_view(text, length)))
        return false;
    value = QvPlistValue::MakeString(std::string(text, length));
    return true;
}

// The bytes a payload of the type must hold (texts: at least the terminator).
uint64_t NeededLength(QvDataType type)
{
    // For example, an integer payload needs 4 bytes and a double needs 8; text types and unknown
    // types fall to 1, room for the terminator.
    switch (type) {
    case kQvDataTypeInteger:
    case kQvDataTypeChoice:
        return sizeof(int32_t);
    case kQvDataTypeBoolean:
    case kQvDataTypeDescriptivePath:
        return 1;
    case kQvDataTypeDouble:
    case kQvDataTypeLongLong:
    case kQvDataTypeULongLong:
        return 8;
    default:
        return 1;
    }
}

// The four types whose data is a NUL-terminated text; these go through MakeText, and all others
// become numbers or booleans.
bool IsTextType(QvDataType type)
{
    return type == kQvDataTypeString || type == kQvDataTypePath || type == kQvDataTypeMissingPath ||
           type == kQvDataTypeTags;
}

QvPlistValue Fail(QvError* error, QvError code)
{
    QvErrorSet(error, code);
    return QvPlistValue();
}

// Hands each of `count` frames, in order, to `visit` as its key and payload array; the first
// non-zero code (a frame's, or the visitor's) ends the walk. A frame made for the walk is freed
// before the next one is asked for.
template <typename Visit>
QvError ForEachFrameArray(uint32_t count, const QvFrameAtIndex& frameAt, Visit&& visit)
{
    for (uint32_t i = 0; i < count; ++i) {
        QvFrameOwner made;
        QvError code = kQvNoError;
        // frameAt may put a frame it made into `made`; that owner lives inside the loop, so such a
        // frame is freed when its iteration ends. A null frame with no code still stops the walk,
        // with the frame code.
        QvFrameRec* frame = frameAt(i, made, &code);
        if (frame == nullptr)
            return code != kQvNoError ? code : kQvPacketErrorFrame;
        // A frame with an empty key ends the walk, since its key becomes a dictionary key.
        if (frame->fKey[0] == '\0')
            return kQvPacketPlistErrorEmptyKey;
        QvPlistValue array = QvFrameCreateCFArrayRef(frame, &code);
        if (code == kQvNoError)
            code = visit(frame->fKey, std::move(array));
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

// The same for each frame of the packet in use, in slot order.
template <typename Visit>
QvError ForEachFrameArray(QvPacketRec* packet, Visit&& visit)
{
    if (packet == nullptr)
        return kQvPacketErrorNullData;
    const uint32_t count = QvPacketGetCount(packet);
    // A packet that counts frames but has no slot array is refused before the walk. The lambda
    // returns slots the packet owns, so `made` stays empty and nothing is freed per frame.
    if (count > 0 && packet->fFrames == nullptr)
        return kQvPacketErrorFrame;
    return ForEachFrameArray(
        count, [packet](uint32_t index, QvFrameOwner&, QvError*) { return packet->fFrames[index]; },
        std::forward<Visit>(visit));
}

} // namespace

// Builds one payload dictionary from raw fields. The key and every text must be valid UTF-8.
// Allocation failures thrown while the values are built become the allocation code.
QvPlistValue QvPayloadCreateCFDictionaryRef(const char* key, QvDataType type, const void* data, const char* description,
                                            const QvPlistValue& list, QvDataType listKind, QvError* error)
{
    try {
        // Checks run key, type, data, description, list, so the first problem decides the code: an
        // empty key with null data reports the empty-key code.
        if (key == nullptr || *key == '\0')
            return Fail(error, kQvPacketErrorEmptyKey);
        QvPlistValue keyValue;
        if (!MakeText(key, keyValue))
            return Fail(error, kQvPacketPlistErrorText);

        QvPlistValue dataValue;
        const bool known = IsTextType(type) || type == kQvDataTypeInteger || type == kQvDataTypeChoice ||
                           type == kQvDataTypeBoolean || type == kQvDataTypeDescriptivePath ||
                           type == kQvDataTypeDouble || type == kQvDataTypeLongLong || type == kQvDataTypeULongLong;
        if (!known)
            return Fail(error, kQvPacketErrorDataType);
        if (data == nullptr)
            return Fail(error, kQvPacketErrorNullData);
        // Numbers are read from `data` with memcpy in their type's width, so the pointer need not
        // be aligned; for booleans and descriptive paths, any non-zero first byte is true.
        if (IsTextType(type)) {
            if (!MakeText(static_cast<const char*>(data), dataValue))
                return Fail(error, kQvPacketPlistErrorText);
        } else if (type == kQvDataTypeInteger || type == kQvDataTypeChoice) {
            int32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            dataValue = QvPlistValue::MakeInteger(value);
        } else if (type == kQvDataTypeBoolean || type == kQvDataTypeDescriptivePath)
            dataValue = QvPlistValue::MakeBoolean(*static_cast<const uint8_t*>(data) != 0);
        else if (type == kQvDataTypeDouble) {
            double value = 0;
            std::memcpy(&value, data, sizeof value);
            dataValue = QvPlistValue::MakeReal(value);
        } else if (type == kQvDataTypeLongLong) {
            int64_t value = 0;
            std::memcpy(&value, data, sizeof value);
            dataValue = QvPlistValue::MakeInteger(value);
        } else {
            uint64_t value = 0;
            std::memcpy(&value, data, sizeof value);
            dataValue = QvPlistValue::MakeUnsignedInteger(value);
        }

        QvPlistValue descriptionValue;
        if (description != nullptr && !MakeText(description, descriptionValue))
            return Fail(error, kQvPacketPlistErrorText);
        // An empty list value is allowed and simply left out; a non-empty value that is not an
        // array is refused.
        if (list && !list.isArray())
            return Fail(error, kQvPacketErrorList);

        QvPlistValue result = QvPlistValue::MakeDictionary();
        QvPlistDictionary& dictionary = *result.dictionary();
        // At most six entries: key, type, data, the optional description, the optional list, and
        // the list type.
        dictionary.reserve(6);
        dictionary.add(kQvPayloadKeyKey, std::move(keyValue));
        dictionary.add(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(type));
        dictionary.add(kQvPayloadDataKey, std::move(dataValue));
        if (description != nullptr)
            dictionary.add(kQvPayloadDescriptionKey, std::move(descriptionValue));
        if (list)
            dictionary.add(kQvPayloadListKey, list);
        // The list type entry is always written, as 0 when there is no list, and the reader
        // accepts 0 as a list type.
        dictionary.add(kQvPayloadListDataTypeKey, QvPlistValue::MakeInteger(list ? listKind : 0));
        QvErrorSet(error, kQvNoError);
        return result;
    } catch (const std::bad_alloc&) {
        return Fail(error, kQvPacketPlistErrorAllocation);
    }
}

// Writes a list record as an array: strings as UTF-8 texts, unsigned values as the number held in
// each pointer slot. A list of any other kind comes back as an empty array with no error.
QvPlistValue QvListCreateCFArrayRef(QvListRec* list, QvError* error)
{
    if (list == nullptr || (list->fCount > 0 && list->fElements == nullptr))
        return Fail(error, kQvPacketErrorList);
    try {
        QvPlistValue result = QvPlistValue::MakeArray();
        QvPlistArray& array = *result.array();
        if (list->fKind == kQvDataTypeString) {
            array.reserve(list->fCount);
            for (uint32_t i = 0; i < list->fCount; ++i) {
                QvPlistValue text;
                // A null or non-UTF-8 element fails the whole list rather than leaving a gap.
                if (list->fElements[i] == nullptr || !MakeText(static_cast<const char*>(list->fElements[i]), text))
                    return Fail(error, kQvPacketErrorList);
                array.append(std::move(text));
            }
        } else if (list->fKind == kQvDataTypeULongLong) {
            array.reserve(list->fCount);
            for (uint32_t i = 0; i < list->fCount; ++i)
                array.append(QvPlistValue::MakeUnsignedInteger(reinterpret_cast<uintptr_t>(list->fElements[i])));
        }
        QvErrorSet(error, kQvNoError);
        return result;
    } catch (const std::bad_alloc&) {
        return Fail(error, kQvPacketErrorNullData);
    }
}

// Turns a payload record into its dictionary by checking the record and handing its fields to the
// overload above.
QvPlistValue QvPayloadCreateCFDictionaryRef(QvPayloadRec* payload, QvError* error)
{
    if (payload == nullptr)
        return Fail(error, kQvPacketErrorPayload);
    if (payload->fKey[0] == '\0')
        return Fail(error, kQvPacketPlistErrorEmptyKey);
    const QvDataType type = payload->fDataType;

    // The record's own length guards every read of its value.
    if (payload->fDataLength < NeededLength(type))
        return Fail(error, kQvPacketErrorNullData);
    const void* data = QvPayloadGetData(payload, nullptr);
    // The search stays within fDataLength, so a terminator must lie inside the record and
    // MakeText's strlen cannot read past it.
    if (IsTextType(type) && std::memchr(data, '\0', payload->fDataLength) == nullptr)
        return Fail(error, kQvPacketPlistErrorText);

    QvPlistValue list;
    QvDataType listKind = 0;
    // Choice and tag payloads must have a list, and its kind becomes the list type entry.
    if (type == kQvDataTypeChoice || type == kQvDataTypeTags) {
        if (payload->fList == nullptr)
            return Fail(error, kQvPacketErrorList);
        QvError code = kQvNoError;
        list = QvListCreateCFArrayRef(payload->fList, &code);
        if (code != kQvNoError)
            return Fail(error, code);
        listKind = payload->fList->fKind;
    }
    return QvPayloadCreateCFDictionaryRef(payload->fKey, type, data, payload->fDescription.c_str(), list, listKind,
                                          error);
}

// Writes each payload of a frame in slot order. A null slot or a failed payload discards the whole
// array and reports that payload's code.
QvPlistValue QvFrameCreateCFArrayRef(QvFrameRec* frame, QvError* error)
{
    if (frame == nullptr)
        return Fail(error, kQvPacketErrorNullData);
    const uint32_t count = QvFrameGetCount(frame);
    if (count > 0 && frame->fPayloads == nullptr)
        return Fail(error, kQvPacketErrorPayload);
    try {
        QvPlistValue result = QvPlistValue::MakeArray();
        result.array()->reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (frame->fPayloads[i] == nullptr)
                return Fail(error, kQvPacketErrorPayload);
            QvError code = kQvNoError;
            QvPlistValue payload = QvPayloadCreateCFDictionaryRef(frame->fPayloads[i], &code);
            if (code != kQvNoError)
                return Fail(error, code);
            result.array()->append(std::move(payload));
        }
        QvErrorSet(error, kQvNoError);
        return result;
    } catch (const std::bad_alloc&) {
        return Fail(error, kQvPacketPlistErrorAllocation);
    }
}

// Adds one entry per frame, keyed by the frame's key. A null packet fails with the null-data code
// from ForEachFrameArray; a packet with no frames gives an empty dictionary.
QvPlistValue QvPacketCreateCFDictionaryRef(QvPacketRec* packet, QvError* error)
{
    try {
        QvPlistValue result = QvPlistValue::MakeDictionary();
        if (packet != nullptr)
            result.dictionary()->reserve(QvPacketGetCount(packet));
        const QvError code = ForEachFrameArray(packet, [&](const char* key, QvPlistValue array) {
            result.dictionary()->add(key, std::move(array));
            return kQvNoError;
        });
        if (code != kQvNoError)
            return Fail(error, code);
        QvErrorSet(error, kQvNoError);
        return result;
    } catch (const std::bad_alloc&) {
        return Fail(error, kQvPacketPlistErrorAllocation);
    }
}

// Writes the packet as XML by offering its frame slots to QvFramesWriteXml; a null packet or a
// missing slot array is refused before anything is written.
bool QvPacketWriteXml(QvPacketRec* packet, const std::function<bool(std::string_view)>& write, QvError* error)
{
    if (packet == nullptr || (QvPacketGetCount(packet) > 0 && packet->fFrames == nullptr)) {
        QvErrorSet(error, packet == nullptr ? kQvPacketErrorNullData : kQvPacketErrorFrame);
        return false;
    }
    return QvFramesWriteXml(
        QvPacketGetCount(packet), [packet](uint32_t index, QvFrameOwner&, QvError*) { return packet->fFrames[index]; },
        write, error);
}

// Streams frames as one XML dictionary. Each frame becomes an array appended to `text`, which goes
// to `write` and is cleared once it holds at least kPieceSize bytes. The remaining text goes out
// in a last call after finish. Returns true only when every frame and every write succeeded.
bool QvFramesWriteXml(uint32_t count, const QvFrameAtIndex& frameAt, const std::function<bool(std::string_view)>& write,
                      QvError* error)
{
    // Stops the walk when the writer refuses a value or `write` fails; never a code of the packet's own.
    constexpr QvError kStopped = INT32_MIN;
    // Pieces of about this size go to `write`; the buffer is reused, so the text is never whole.
    constexpr size_t kPieceSize = size_t(1) << 20;
    try {
        std::string text;
        // Twice the piece size gives room for a frame that pushes the text past the threshold
        // before it is flushed.
        text.reserve(2 * kPieceSize);
        QvPlistXmlDictionaryWriter writer(text);
        // As in the packet dictionary, the first of two frames with one key stays.
        std::unordered_set<std::string> keys;
        QvError code = ForEachFrameArray(count, frameAt, [&](const char* key, QvPlistValue array) {
            // emplace's second member is false for a key already written, so the later frame is
            // skipped without error.
            if (!keys.emplace(key).second)
                return kQvNoError;
            if (!writer.add(key, array))
                return kStopped;
            if (text.size() >= kPieceSize) {
                if (!write(text))
                    return kStopped;
                text.clear();
            }
            return kQvNoError;
        });
        if (code == kQvNoError) {
            writer.finish();
            // This last call always happens after finish and carries whatever text remains.
            if (!write(text))
                code = kStopped;
        }
        // A stop by the writer or by `write` returns false with no code set, which tells it apart
        // from a frame error, where false comes with that frame's code.
        QvErrorSet(error, code == kStopped ? kQvNoError : code);
        return code == kQvNoError;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPacketPlistErrorAllocation);
        return false;
    }
}
