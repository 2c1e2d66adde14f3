// Checked casts, releases, and property lists to and from byte buffers.

#include "foundation/CFUtilities.h"

#include "platform/QvPlistCodec.h"

#include <cstring>
#include <new>

namespace {

bool CreateBufferFromValue(uint8_t** buffer, size_t* length, const QvPlistValue& value, QvPlistKind kind)
{
    // Both outputs are reset before the kind check, so every later false return leaves a null
    // buffer and length 0.
    if (buffer == nullptr || length == nullptr)
        return false;
    *buffer = nullptr;
    *length = 0;
    if (value.kind() != kind)
        return false;
    std::string document;
    if (!QvPlistWriteXml(value, document))
        return false;
    // The nothrow form turns out-of-memory into a false return; the buffer comes from new[] and
    // the caller releases it with delete[].
    auto* bytes = new (std::nothrow) uint8_t[document.size()];
    if (bytes == nullptr)
        return false;
    std::memcpy(bytes, document.data(), document.size());
    *buffer = bytes;
    *length = document.size();
    return true;
}

QvPlistValue ReadKind(const void* bytes, size_t length, QvPlistKind kind)
{
    QvPlistValue value = QvPlistRead(bytes, length);
    // Reads whatever kind the bytes hold and keeps it only when it matches; a mismatch and
    // unreadable bytes both give an empty handle.
    return value.kind() == kind ? value : QvPlistValue();
}

} // namespace

bool CastCFType(const QvPlistValue& object, QvPlistKind kind, QvPlistValue* out)
{
    // An empty handle never matches, whatever kind is asked for.
    const bool matches = !object.isNone() && object.kind() == kind;
    if (out != nullptr)
        *out = matches ? object : QvPlistValue();
    return matches;
}

void SafeCFRelease(QvPlistValue* object)
{
    if (object != nullptr)
        *object = QvPlistValue();
}

void SafeIOObjectRelease(uint32_t) {}

QvPlistValue CreatePropertyListFromBytes(const void* bytes, size_t length)
{
    // No kind filter: any kind the bytes parse to is returned.
    return QvPlistRead(bytes, length);
}

QvPlistValue CreateCFDictionaryWithContentsOfBuffer(const void* bytes, size_t length)
{
    return ReadKind(bytes, length, QvPlistKind::kDictionary);
}

QvPlistValue CreateCFArrayWithContentsOfBuffer(const void* bytes, size_t length)
{
    return ReadKind(bytes, length, QvPlistKind::kArray);
}

bool CreateBufferFromCFDictionary(uint8_t** buffer, size_t* length, const QvPlistValue& dictionary)
{
    return CreateBufferFromValue(buffer, length, dictionary, QvPlistKind::kDictionary);
}

bool CreateBufferFromCFArray(uint8_t** buffer, size_t* length, const QvPlistValue& array)
{
    return CreateBufferFromValue(buffer, length, array, QvPlistKind::kArray);
}
