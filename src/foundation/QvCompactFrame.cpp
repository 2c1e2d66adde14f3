// Frames packed into strings and made again from them.

#include "foundation/QvCompactFrame.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void PutNumber(std::string& out, uint64_t value)
{
    // Seven bits a byte, the high bit saying that more follow: most numbers here take one byte.
    while (value >= 0x80) {
        // Low 7 bits first: 300 (0x12C) is written as 0xAC, then 0x02. Values below 128 take one
        // byte and a 64-bit value takes at most ten.
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutBytes(std::string& out, const void* bytes, uint64_t length)
{
    // A zero length writes only the single 0 byte and reads nothing from bytes.
    PutNumber(out, length);
    if (length > 0)
        out.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Reads what PutNumber and PutBytes wrote; every step checks that the bytes hold it.
class Unpacker
{
public:
    explicit Unpacker(std::string_view bytes) : fBytes(bytes) {}

    bool number(uint64_t& value)
    {
        value = 0;
        // Ten bytes at most (shifts 0 to 63); a tenth byte whose high bit is still set ends the
        // read as a failure, as does running out of bytes.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (fPosition >= fBytes.size())
                return false;
            const auto byte = static_cast<uint8_t>(fBytes[fPosition++]);
            value |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool bytes(std::string_view& out)
    {
        uint64_t length = 0;
        // fPosition never exceeds the size, so the subtraction cannot wrap, and a length larger
        // than the bytes left fails before any read.
        if (!number(length) || length > fBytes.size() - fPosition)
            return false;
        // A view into the packed text itself, not a copy; it is valid only while that text lives.
        out = fBytes.substr(fPosition, static_cast<size_t>(length));
        fPosition += static_cast<size_t>(length);
        return true;
    }
    bool atEnd() const { return fPosition == fBytes.size(); }

private:
    std::string_view fBytes;
    size_t fPosition = 0;
};

QvError PackList(const QvListRec* list, std::string& out)
{
    // List layout: kind, count, then each element; a string is its length and bytes without the
    // terminator, and any other kind is the element slot's value as a number.
    PutNumber(out, static_cast<uint32_t>(list->fKind));
    PutNumber(out, list->fCount);
    for (uint32_t index = 0; index < list->fCount; ++index) {
        // A list with no element array packs every number as 0 and fails on the first string.
        void* element = list->fElements != nullptr ? list->fElements[index] : nullptr;
        if (list->fKind == kQvDataTypeString) {
            if (element == nullptr)
                return kQvPacketErrorList;
            PutBytes(out, element, std::strlen(static_cast<const char*>(element)));
        } else {
            PutNumber(out, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(element)));
        }
    }
    return kQvNoError;
}

// The list as the property-list reader makes it: strings malloc'ed and freed with free.
QvListRec* UnpackList(Unpacker& in, QvError* error)
{
    uint64_t kind = 0;
    uint64_t count = 0;
    // Only the two kinds that PackList can write back are accepted; count must fit the uint32_t
    // that QvListCreate takes.
    if (!in.number(kind) || !in.number(count) || count > std::numeric_limits<uint32_t>::max() ||
        (kind != kQvDataTypeString && kind != kQvDataTypeULongLong)) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return nullptr;
    }
    // calloc zeroes the slots, so release can free every slot, including those not yet filled.
    void** elements = count > 0 ? static_cast<void**>(std::calloc(count, sizeof(void*))) : nullptr;
    if (count > 0 && elements == nullptr) {
        QvErrorSet(error, kQvPacketErrorList);
        return nullptr;
    }
    const auto release = [&] {
        if (kind == kQvDataTypeString)
            for (uint64_t index = 0; index < count; ++index)
                std::free(elements[index]);
        std::free(elements);
    };
    for (uint64_t index = 0; index < count; ++index) {
        if (kind == kQvDataTypeString) {
            std::string_view text;
            // Either a failed read or a failed malloc leaves copy null, and both take the same
            // failure path.
            char* copy = in.bytes(text) ? static_cast<char*>(std::malloc(text.size() + 1)) : nullptr;
            if (copy == nullptr) {
                release();
                QvErrorSet(error, kQvPacketErrorNullData);
                return nullptr;
            }
            std::memcpy(copy, text.data(), text.size());
            // The packed form has no terminator, so it is added here.
            copy[text.size()] = '\0';
            elements[index] = copy;
        } else {
            uint64_t value = 0;
            if (!in.number(value)) {
                release();
                QvErrorSet(error, kQvPacketErrorNullData);
                return nullptr;
            }
            elements[index] = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        }
    }
    // Strings were made with malloc and are freed with free; numbers have nothing to free.
    const QvListFreeCallback freeElement =
        kind == kQvDataTypeString ? static_cast<QvListFreeCallback>(std::free) : nullptr;
    QvListRec* list =
        QvListCreate(static_cast<QvDataType>(kind), elements, static_cast<uint32_t>(count), freeElement, error);
    // When QvListCreate gives no list, the strings and the array are freed here.
    if (list == nullptr)
        release();
    return list;
}

QvPayloadRec* UnpackPayload(Unpacker& in, const QvCompactFrameKeys& keys, QvError* error)
{
    uint64_t keyIndex = 0;
    uint64_t type = 0;
    uint64_t hasList = 0;
    std::string_view description;
    std::string_view data;
    // Fields are read in the order QvFramePack writes them; a key index this table never gave ends
    // the unpacking.
    const std::string* key = in.number(keyIndex) ? keys.keyAt(keyIndex) : nullptr;
    if (key == nullptr || !in.number(type) || type > std::numeric_limits<uint32_t>::max() || !in.bytes(description) ||
        !in.bytes(data) || !in.number(hasList)) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return nullptr;
    }
    QvError code = kQvNoError;
    QvPayloadOwner payload(QvPayloadCreate(static_cast<QvDataType>(static_cast<uint32_t>(type)), &code));
    // Each step runs only while code is still kQvNoError, so code keeps the first failure.
    if (payload && (code = QvPayloadSetKey(payload.get(), key->c_str())) == kQvNoError)
        code = QvPayloadSetData(payload.get(), data.data(), data.size());
    // An empty description is not set at all.
    if (payload && code == kQvNoError && !description.empty())
        code = QvPayloadSetDescription(payload.get(), std::string(description).c_str());
    if (payload && code == kQvNoError && hasList != 0) {
        QvListRec* list = UnpackList(in, &code);
        // When the payload does not take the list, the list is destroyed here.
        if (list != nullptr && (code = QvPayloadSetList(payload.get(), list)) != kQvNoError)
            QvListDestroyList(list);
    }
    if (!payload || code != kQvNoError) {
        // A payload that could not be made, with no code given, is reported as
        // kQvPacketErrorPayload.
        QvErrorSet(error, code != kQvNoError ? code : kQvPacketErrorPayload);
        return nullptr;
    }
    // Ownership passes to the caller; on every earlier return the owner destroys the payload.
    return payload.release();
}

} // namespace

uint32_t QvCompactFrameKeys::indexOf(const char* key)
{
    // A new key gets the next index, equal to its place in fKeys, so keyAt gives it back: "a",
    // "b", "a" give 0, 1, 0.
    const auto [place, added] = fIndexes.try_emplace(key, static_cast<uint32_t>(fKeys.size()));
    if (added)
        fKeys.emplace_back(key);
    return place->second;
}

QvError QvFramePack(QvFrameRec* frame, QvCompactFrameKeys& keys, std::string& out)
{
    if (frame == nullptr)
        return kQvPacketErrorNullData;
    const uint32_t count = QvFrameGetCount(frame);
    // Frame layout: the frame's key, the payload count, then each payload's key index, type,
    // description, data, a list flag of 0 or 1, and the list.
    PutBytes(out, frame->fKey, std::strlen(frame->fKey));
    PutNumber(out, count);
    for (uint32_t index = 0; index < count; ++index) {
        QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, nullptr);
        if (payload == nullptr)
            return kQvPacketErrorPayload;
        // Only this same key table can unpack the frame later.
        PutNumber(out, keys.indexOf(payload->fKey));
        PutNumber(out, static_cast<uint32_t>(payload->fDataType));
        PutBytes(out, payload->fDescription.data(), payload->fDescription.size());
        PutBytes(out, QvPayloadGetData(payload, nullptr), payload->fDataLength);
        PutNumber(out, payload->fList != nullptr ? 1 : 0);
        if (payload->fList != nullptr) {
            const QvError code = PackList(payload->fList, out);
            // On failure, out keeps the bytes already appended for this frame.
            if (code != kQvNoError)
                return code;
        }
    }
    return kQvNoError;
}

QvFrameRec* QvFrameUnpack(std::string_view packed, const QvCompactFrameKeys& keys, QvError* error)
{
    Unpacker in(packed);
    std::string_view key;
    uint64_t count = 0;
    if (!in.bytes(key) || !in.number(count) || count > std::numeric_limits<uint32_t>::max()) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return nullptr;
    }
    QvError code = kQvNoError;
    QvFrameOwner frame(QvFrameCreate(static_cast<unsigned>(count), &code));
    // An empty key is not set on the frame.
    if (frame && !key.empty())
        code = QvFrameSetKey(frame.get(), std::string(key).c_str());
    for (uint64_t index = 0; frame && code == kQvNoError && index < count; ++index) {
        QvPayloadOwner payload(UnpackPayload(in, keys, &code));
        // After a successful append the frame owns the payload; otherwise the owner destroys it.
        if (payload && (code = QvFrameAppendPayload(frame.get(), payload.get())) == kQvNoError)
            payload.release();
    }
    // Bytes left over mean the text is not exactly one packed frame.
    if (frame && code == kQvNoError && !in.atEnd())
        code = kQvPacketErrorNullData;
    if (!frame || code != kQvNoError) {
        QvErrorSet(error, code != kQvNoError ? code : kQvPacketErrorFrame);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return frame.release();
}
