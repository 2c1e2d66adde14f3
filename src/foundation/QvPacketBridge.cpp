// The packet conversions and getters the user interface uses, over the stored form.

#include "foundation/QvPacketBridge.h"

namespace {

// A key holding a NUL byte matches no stored key (the C-string getters would see a shorter one).
bool IsCText(const std::string& text)
{
    return text.find('\0') == std::string::npos;
}

QvPlistValue NoMatch(QvError* error)
{
    // Reports -28, the code the dictionary getters give for no match, so a key holding a NUL byte
    // fails the way a key that is not there would.
    QvErrorSet(error, kQvPacketErrorDestroyPayload); // -28: not found
    return QvPlistValue();
}

} // namespace

QvPlistValue QvPacketCreateNSDictionary(QvPacketRec* packet, QvError* error)
{
    // A null packet is refused here with -14, before the writer is called.
    if (packet == nullptr) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return QvPlistValue();
    }
    QvError code = kQvNoError;
    QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    // An empty result with 0 from the writer is turned into -14, so a caller never receives no
    // value together with success.
    if (code == kQvNoError && !dictionary)
        code = kQvPacketErrorNullData;
    QvErrorSet(error, code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

QvPlistValue QvPacketDictionaryGetPayloadNSData(const QvPlistValue& dictionary, const std::string& frameKey,
                                                const std::string& payloadKey, QvError* error)
{
    // Both keys are checked before any lookup, because a frame key such as "a\0b" would otherwise
    // be searched for as "a" by the C-string getter.
    if (!IsCText(frameKey) || !IsCText(payloadKey))
        return NoMatch(error);
    // The C strings point into the arguments and stay valid for this call; the stored-form
    // getter's codes pass through unchanged.
    return QvPacketDictionaryGetPayloadCFData(dictionary, frameKey.c_str(), payloadKey.c_str(), error);
}

QvPlistValue QvFrameArrayGetPayloadNSData(const QvPlistValue& array, const std::string& key, QvError* error)
{
    if (!IsCText(key))
        return NoMatch(error);
    return QvFrameArrayGetPayloadCFData(array, key.c_str(), error);
}

QvPlistValue QvFrameArrayGetPayloadNSDictionary(const QvPlistValue& array, const std::string& key, QvError* error)
{
    if (!IsCText(key))
        return NoMatch(error);
    return QvFrameArrayGetPayloadDictionary(array, key.c_str(), error);
}

QvPlistValue QvPacketDictionaryGetPayloadNSDictionary(const QvPlistValue& dictionary, const std::string& frameKey,
                                                      const std::string& payloadKey, QvError* error)
{
    if (!IsCText(frameKey) || !IsCText(payloadKey))
        return NoMatch(error);
    return QvPacketDictionaryGetPayloadDictionary(dictionary, frameKey.c_str(), payloadKey.c_str(), error);
}
