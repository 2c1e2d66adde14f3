// Property-list bytes read into values, and values written as XML.

#include "platform/QvPlistCodec.h"

#include "platform/QvPlistFormats.h"

#include <cstring>
#include <new>

// A std::bad_alloc from either parser becomes a failed read with the reason "out of memory"
// instead of leaving this function; other exceptions pass through.
QvPlistValue QvPlistRead(const void* bytes, size_t length, std::string* problem)
{
    std::string reason;
    QvPlistValue value;
    try {
        if (bytes == nullptr || length == 0)
            reason = "no input";
        else if (length > kQvPlistMaxInputSize)
            reason = "an input above the size limit";
        else {
            const auto* input = static_cast<const uint8_t*>(bytes);
            // Any "bplist" header is binary: never let a binary input fall through to the XML parser.
            value = length >= 6 && std::memcmp(input, "bplist", 6) == 0
                        ? QvPlistReadBinaryDocument(input, length, reason)
                        : QvPlistReadXmlDocument(input, length, reason);
        }
    } catch (const std::bad_alloc&) {
        value = QvPlistValue();
        reason = "out of memory";
    }
    if (problem != nullptr)
        *problem = value ? std::string() : reason;
    return value;
}

bool QvPlistWriteXml(const QvPlistValue& value, std::string& out, std::string* problem)
{
    std::string reason;
    bool written = false;
    try {
        // As in QvPlistRead, running out of memory while writing is reported as a false result
        // with a reason rather than thrown.
        written = QvPlistWriteXmlDocument(value, out, reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    if (problem != nullptr)
        *problem = written ? std::string() : reason;
    return written;
}
