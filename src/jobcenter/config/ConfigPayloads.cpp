// The configuration files' shared pieces: a tolerant walk over a frame's payloads and typed reads with defaults.

#include "jobcenter/config/ConfigPayloads.h"

#include "foundation/QvPacketPlist.h"
#include "foundation/ShellServices.h"

// The walk is tolerant. An element that is not a dictionary, or has no string "Key", is passed
// over without a word, so a hand-edited frame with one stray entry still yields its good payloads.
// Only a missing or non-array frame makes the result false.
bool QvConfigWalkFrame(const QvPlistValue& dictionary, const char* frameKey,
                       const std::function<void(const QvPlistValue& payload, const std::string& key)>& visit)
{
    const QvPlistDictionary* root = dictionary.dictionary();
    if (root == nullptr)
        return false;
    const QvPlistValue frame = root->get(frameKey);
    if (!frame.isArray())
        return false;
    // The visitor gets the element itself rather than its looked-up dictionary, so it can read
    // "Data" through the payload helpers.
    for (const QvPlistValue& element : *frame.array()) {
        const QvPlistDictionary* payload = element.dictionary();
        const QvPlistValue key = payload != nullptr ? payload->get(kQvPayloadKeyKey) : QvPlistValue();
        if (key.isString())
            visit(element, *key.string());
    }
    return true;
}

// Unlike the walk, this search is strict and stops at the first bad element. For example, a frame
// [{Key:"a"}, 5, {Key:"b"}] searched for "b" returns 26 at the integer and never reaches "b".
QvPlistValue QvConfigFindPayload(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey,
                                 QvError* error)
{
    const QvPlistDictionary* root = dictionary.dictionary();
    const QvPlistValue frame = root != nullptr ? root->get(frameKey) : QvPlistValue();
    if (!frame.isArray()) {
        QvErrorSet(error, kQvConfigNoFrame);
        return {};
    }
    for (const QvPlistValue& element : *frame.array()) {
        const QvPlistDictionary* payload = element.dictionary();
        if (payload == nullptr) {
            QvErrorSet(error, kQvConfigNoPayload);
            return {};
        }
        const QvPlistValue key = payload->get(kQvPayloadKeyKey);
        if (!key.isString()) {
            QvErrorSet(error, kQvConfigNoKey);
            return {};
        }
        if (*key.string() == payloadKey) {
            QvErrorSet(error, kQvNoError);
            return element;
        }
    }
    QvErrorSet(error, kQvConfigNoPayload);
    return {};
}

// Every failure of the getter gives the fallback, so a missing "Data" and one of the wrong kind
// look the same to the caller apart from the log line.
bool QvConfigReadBoolean(const QvPlistValue& payload, const std::string& key, bool fallback)
{
    bool value = false;
    if (QvPayloadDictionaryGetBooleanData(payload, &value) == kQvNoError)
        return value;
    QvLog("The value of '%s' is not a boolean; the default is used", key.c_str());
    return fallback;
}

int32_t QvConfigReadInteger(const QvPlistValue& payload, const std::string& key, int32_t fallback)
{
    int32_t value = 0;
    const QvPlistDictionary* dictionary = payload.dictionary();
    // A payload that is not a dictionary gives an empty value here, which fails the integer test
    // and so takes the fallback.
    const QvPlistValue data = dictionary != nullptr ? dictionary->get(kQvPayloadDataKey) : QvPlistValue();
    // A real is the wrong kind, even when its value is whole.
    if (data.isInteger() && QvPayloadDictionaryGetIntegerData(payload, &value) == kQvNoError)
        return value;
    QvLog("The value of '%s' is not a 32-bit integer; the default is used", key.c_str());
    return fallback;
}

// A list, when one is given, is tagged as holding strings; otherwise 0 is passed as its element
// type.
bool QvConfigAppendPayload(QvPlistValue& frame, const char* key, QvDataType type, const void* data,
                           const char* description, const QvPlistValue& list, QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue payload =
        QvPayloadCreateCFDictionaryRef(key, type, data, description, list, list ? kQvDataTypeString : 0, &code);
    // A frame that is not an array is refused here, so nothing is appended. When the creator
    // reported no code but gave no payload, or the frame is wrong, the fixed code 51 is set
    // instead.
    if (code != kQvNoError || !payload || frame.array() == nullptr) {
        QvErrorSet(error, code != kQvNoError ? code : 51);
        return false;
    }
    // Payloads land in call order, so the file lists them in the order callers append them.
    frame.array()->append(std::move(payload));
    return true;
}

QvPlistValue QvConfigStringList(std::initializer_list<const char*> items)
{
    QvPlistValue list = QvPlistValue::MakeArray();
    // Each item becomes its own string element, in the order given.
    for (const char* item : items)
        list.array()->append(QvPlistValue::MakeString(item));
    return list;
}
