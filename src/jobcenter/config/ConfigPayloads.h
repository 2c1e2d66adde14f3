#pragma once
// Shared pieces of the configuration files (settings, preferences, template): a tolerant walk over
// a frame's payloads and typed reads that fall back to the default, with a log line, when a
// hand-edited file holds a value of the wrong kind.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "platform/QvPlistValue.h"

#include <cstdint>
#include <functional>
#include <string>

// Calls `visit` with each payload dictionary of the frame that has a string "Key"; other elements
// are skipped. False when the dictionary has no array under the frame key.
bool QvConfigWalkFrame(const QvPlistValue& dictionary, const char* frameKey,
                       const std::function<void(const QvPlistValue& payload, const std::string& key)>& visit);

constexpr QvError kQvConfigNoFrame = 67;
constexpr QvError kQvConfigNoPayload = 26;
constexpr QvError kQvConfigNoKey = 13;

// The payload dictionary whose "Key" is `payloadKey` in the frame (shared, so it can be changed in
// place): 67 when the frame is not an array, 26 when an element is not a dictionary or none
// matches, 13 when an element before the match has no string "Key".
QvPlistValue QvConfigFindPayload(const QvPlistValue& dictionary, const char* frameKey, const char* payloadKey,
                                 QvError* error);

// "Data" of the payload as the kind, or `fallback` with a log line naming the file kind and key.
bool QvConfigReadBoolean(const QvPlistValue& payload, const std::string& key, bool fallback);
int32_t QvConfigReadInteger(const QvPlistValue& payload, const std::string& key, int32_t fallback);

// A payload dictionary (QvPayloadCreateCFDictionaryRef); `description` may be null. Appended to
// `frame`; false with the code on failure.
bool QvConfigAppendPayload(QvPlistValue& frame, const char* key, QvDataType type, const void* data,
                           const char* description, const QvPlistValue& list, QvError* error);

// An array of strings.
QvPlistValue QvConfigStringList(std::initializer_list<const char*> items);
