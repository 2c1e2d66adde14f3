// Property-list files read and written whole.

#include "foundation/CFUtilities.h"

#include <memory>

namespace {

// Reads and writes dictionary or array property lists whole, through a byte buffer.
// ReadKindFromFile loads the file into a buffer and builds the value with the converter for the
// requested kind. WriteKindToFile serializes the value into a buffer and writes that buffer as the
// file's contents. In both, a unique_ptr<uint8_t[]> takes over the buffer the Create call made, so
// it is released with delete[] on return. The four public functions only choose the kind; a file
// that cannot be read gives a default QvPlistValue.
QvPlistValue ReadKindFromFile(const char* path, QvPlistKind kind)
{
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (CreateBufferFromContentsOfFile(path, &bytes, &length) != kQvFileStatusNoError)
        return QvPlistValue();
    // The buffer is taken over only after a successful read, since `bytes` is set only then.
    const std::unique_ptr<uint8_t[]> owner(bytes);
    return kind == QvPlistKind::kDictionary ? CreateCFDictionaryWithContentsOfBuffer(bytes, length)
                                            : CreateCFArrayWithContentsOfBuffer(bytes, length);
}

bool WriteKindToFile(const char* path, const QvPlistValue& value, QvPlistKind kind)
{
    uint8_t* bytes = nullptr;
    size_t length = 0;
    const bool made = kind == QvPlistKind::kDictionary ? CreateBufferFromCFDictionary(&bytes, &length, value)
                                                       : CreateBufferFromCFArray(&bytes, &length, value);
    if (!made)
        return false;
    const std::unique_ptr<uint8_t[]> owner(bytes);
    return CreateFileFromContentsOfBuffer(bytes, length, path) == kQvFileStatusNoError;
}

} // namespace

QvPlistValue CreateCFDictionaryWithContentsOfFile(const char* path)
{
    return ReadKindFromFile(path, QvPlistKind::kDictionary);
}

QvPlistValue CreateCFArrayWithContentsOfFile(const char* path)
{
    return ReadKindFromFile(path, QvPlistKind::kArray);
}

bool SetContentsOfFileToCFDictionary(const char* path, const QvPlistValue& dictionary)
{
    return WriteKindToFile(path, dictionary, QvPlistKind::kDictionary);
}

bool SetContentsOfFileToCFArray(const char* path, const QvPlistValue& array)
{
    return WriteKindToFile(path, array, QvPlistKind::kArray);
}
