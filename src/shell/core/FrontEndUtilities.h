#pragma once
// The pages' readers of interface-form packets (frame name to an array of payload dictionaries with
// "Key", "DataType", "Data"), index arithmetic for grids, the shown version text and the way code
// reaches the main thread. Readers are pure functions over values, safe on any thread; each writes
// its out error on every call (0 for success) and returns no value on any error.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "platform/QvPlistValue.h"
#include "shell/core/ShellCoreErrors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Release stages of a packed version number.
constexpr int kDevelopStage = 32;
constexpr int kAlphaStage = 64;
constexpr int kBetaStage = 96;
constexpr int kFinalStage = 128;

// The "Data" of the first payload whose "Key" is `payloadKey`. A payload without a text "Key"
// before the match ends the search with 2098.
std::optional<QvPlistValue> GetAnyData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error);
// The same inside the frame `frameKey` of the packet (2088 when the packet or frame is missing).
std::optional<QvPlistValue> GetAnyData(const QvPlistValue& packet, const std::string& frameKey,
                                       const std::string& payloadKey, QvError* error);

// Typed readers. A signed reader takes a signed integer, an unsigned one within range, or an
// integral real within range; the unsigned 64-bit reader takes an unsigned integer, a non-negative
// signed one, or such a real. A Boolean is never a number; anything else is 2005.
std::optional<int32_t> GetIntData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error);
std::optional<int32_t> GetIntData(const QvPlistValue& packet, const std::string& frameKey,
                                  const std::string& payloadKey, QvError* error);
std::optional<uint64_t> GetULongLongData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error);
std::optional<uint64_t> GetULongLongData(const QvPlistValue& packet, const std::string& frameKey,
                                         const std::string& payloadKey, QvError* error);
std::optional<std::string> GetStringData(const QvPlistValue& packet, const std::string& frameKey,
                                         const std::string& payloadKey, QvError* error);
// The payload's "DataType": an integer from 0 to 4,294,967,295, else 2010.
std::optional<uint32_t> GetDataType(const QvPlistValue& payload, QvError* error);

// A grid position (row-major).
struct QvIndexPath
{
    int64_t section = 0;
    int64_t item = 0;
    friend bool operator==(const QvIndexPath&, const QvIndexPath&) = default;
};

// section x maxColumn + item. 2105 and 0 for fewer than 1 column; section and item of opposite
// signs give -1 with 2049; a negative result is returned with 2049.
int64_t GetIndex(const QvIndexPath& path, int64_t maxColumn, QvError* error);
// The position of a flat index: none with 2105 for fewer than 1 column, none with 2072 when a
// component is negative.
std::optional<QvIndexPath> CreateIndexPath(int64_t index, int64_t maxColumn, QvError* error);

// The build version as shown: one blank before its first "b" ("2.1b4" reads "2.1 b4"); 2098 and ""
// for an empty build version.
std::string GetVersionString(QvError* error);
// The same rule over any version text (the shown version of another build).
std::string QvVersionTextForDisplay(const std::string& buildVersion, QvError* error);

// The name of the application's appearance ("Aqua" or "DarkAqua"). The appearance provider of
// the shell sets it; "Aqua" until then.
std::string GetApplicationAppearance();
void QvSetApplicationAppearanceName(const std::string& name);

// Runs the function on the main thread: at once when called there; from another thread it is
// queued for the main thread, and the caller waits unless `async` is true. `force` changes nothing
// (every call already runs at once on the main thread). False when the main thread's dispatcher
// has stopped and the function will not run.
bool PerformOnMain(bool force, bool async, std::function<void()> function);
