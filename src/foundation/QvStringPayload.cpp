// The text held by a packet payload.

#include "foundation/QvPacket.h"
#include "foundation/QvString.h"

#include <new>

namespace {

bool holdsText(QvDataType type)
{
    return type == kQvDataTypeString || type == kQvDataTypePath || type == kQvDataTypeMissingPath ||
           type == kQvDataTypeTags;
}

} // namespace

std::string stringFromPayload(QvPayloadRec* payload, QvError* error)
{
    if (payload == nullptr || !holdsText(payload->fDataType) || payload->fDataLength == 0) {
        QvErrorSet(error, kQvStringConversionFailed);
        return {};
    }
    // Read no further than the stored length: raw data need not end with a terminator.
    std::string_view bytes(static_cast<const char*>(QvPayloadGetData(payload, nullptr)),
                           static_cast<size_t>(payload->fDataLength));
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!QvStringIsValidUTF8(bytes)) {
        QvErrorSet(error, kQvStringConversionFailed);
        return {};
    }
    try {
        std::string text(bytes);
        QvErrorSet(error, kQvNoError);
        return text;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringConversionFailed);
        return {};
    }
}
