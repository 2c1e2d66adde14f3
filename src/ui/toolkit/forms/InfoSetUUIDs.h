#pragma once
// The UUIDs that bind a form table's rows to their payloads (under "kUUIDKey"), for the files of
// InfoSet.

#include "platform/QvPlistValue.h"

#include <QUuid>

#include <optional>
#include <string>

namespace InfoSetUUIDs {

// A new UUID in capitals without braces.
std::string NewUUIDText();
// The payload's "kUUIDKey" text, or none.
std::optional<std::string> PayloadUUID(const QvPlistValue& payload);
// A row's UUID and a payload's are the same (or both missing).
bool SameUUID(const std::optional<QUuid>& row, const std::optional<std::string>& payload);

} // namespace InfoSetUUIDs
