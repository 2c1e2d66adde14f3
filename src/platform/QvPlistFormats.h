#pragma once
// The format layers behind QvPlistCodec.h. Internal to the platform library: callers use
// QvPlistRead and QvPlistWriteXml, so that switching a layer changes QvPlistCodec.cpp only.

#include "platform/QvPlistValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

QvPlistValue QvPlistReadXmlDocument(const uint8_t* bytes, size_t length, std::string& problem);
QvPlistValue QvPlistReadBinaryDocument(const uint8_t* bytes, size_t length, std::string& problem);
bool QvPlistWriteXmlDocument(const QvPlistValue& value, std::string& out, std::string& problem);
