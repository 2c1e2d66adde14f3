#pragma once
// The packet conversions and getters the user interface uses. The interface holds the same value
// type as the back end, so each is a thin layer over the stored form (QvPacketPlist.h) with its
// codes passed through unchanged; keys are strings. The dictionary-to-packet conversion is
// QvPacketCreate(const QvPlistValue&, QvError*) of QvPacketPlist.h, one function for both sides.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistValue.h"

#include <string>

// The packet dictionary (the packet stays the caller's); none with the writer's code on failure
// (a partial dictionary is dropped), -14 when there is no packet or the writer gives nothing.
QvPlistValue QvPacketCreateNSDictionary(QvPacketRec* packet, QvError* error);

// The "Data" value of a payload (containers shared).
QvPlistValue QvPacketDictionaryGetPayloadNSData(const QvPlistValue& dictionary, const std::string& frameKey,
                                                const std::string& payloadKey, QvError* error);
QvPlistValue QvFrameArrayGetPayloadNSData(const QvPlistValue& array, const std::string& key, QvError* error);
// The payload dictionary itself (shared, so edits through it are seen by the packet dictionary).
QvPlistValue QvFrameArrayGetPayloadNSDictionary(const QvPlistValue& array, const std::string& key, QvError* error);
QvPlistValue QvPacketDictionaryGetPayloadNSDictionary(const QvPlistValue& dictionary, const std::string& frameKey,
                                                      const std::string& payloadKey, QvError* error);
