// The pages' readers of interface-form packets, grid index arithmetic and the shown version text.

#include "shell/core/FrontEndUtilities.h"

#include "foundation/QvString.h"
#include "platform/MainThreadDispatcher.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Null when the value is not a dictionary; otherwise whatever the dictionary's find gives, which
// every caller tests against null before use.
const QvPlistValue* findKey(const QvPlistValue& dictionary, const char* key)
{
    return dictionary.isDictionary() ? dictionary.dictionary()->find(key) : nullptr;
}

// The number as a signed 64-bit value within [minimum, maximum], if it is one (never a Boolean).
std::optional<int64_t> signedWithin(const QvPlistValue& value, int64_t minimum, int64_t maximum)
{
    if (value.kind() == QvPlistKind::kInteger) {
        const int64_t number = *value.int64();
        if (number >= minimum && number <= maximum)
            return number;
        return std::nullopt;
    }
    // A negative maximum admits no unsigned number, and the comparison keeps the cast from
    // wrapping: with the int32 maximum 2147483647, an unsigned 3000000000 is refused.
    if (value.kind() == QvPlistKind::kUnsignedInteger) {
        const uint64_t number = *value.uint64();
        if (maximum >= 0 && number <= static_cast<uint64_t>(maximum))
            return static_cast<int64_t>(number);
        return std::nullopt;
    }
    // Only finite whole reals within the bounds pass: 3.0 gives 3, while 3.5, infinity and NaN
    // give none.
    if (value.isReal()) {
        const double number = *value.real();
        if (std::isfinite(number) && std::trunc(number) == number && number >= static_cast<double>(minimum) &&
            number <= static_cast<double>(maximum))
            return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

// The same three kinds as signedWithin, bounded only by 64 bits; a signed -1 gives none rather
// than wrapping to 18446744073709551615.
std::optional<uint64_t> unsignedValue(const QvPlistValue& value)
{
    if (value.kind() == QvPlistKind::kUnsignedInteger)
        return value.uint64();
    if (value.kind() == QvPlistKind::kInteger) {
        const int64_t number = *value.int64();
        if (number >= 0)
            return static_cast<uint64_t>(number);
        return std::nullopt;
    }
    if (value.isReal()) {
        const double number = *value.real();
        // 2^64 itself is out of range; every double below it that is integral converts exactly.
        if (std::isfinite(number) && std::trunc(number) == number && number >= 0 && number < 18446744073709551616.0)
            return static_cast<uint64_t>(number);
    }
    return std::nullopt;
}

// Shared tail of the typed readers: a lookup error passes through unchanged, otherwise the
// converter decides and a refused value becomes kQvValueMissing. data is dereferenced only when
// code is kQvNoError, which GetAnyData sets only when it returns a value.
template <typename T, typename Convert>
std::optional<T> typed(std::optional<QvPlistValue> data, QvError code, QvError* error, Convert convert)
{
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return std::nullopt;
    }
    std::optional<T> value = convert(*data);
    QvErrorSet(error, value ? kQvNoError : kQvValueMissing);
    return value;
}

// Bounded to the int32 range before narrowing, so 2147483648 is refused instead of wrapping to a
// negative number.
std::optional<int32_t> toInt32(const QvPlistValue& value)
{
    const std::optional<int64_t> number =
        signedWithin(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!number)
        return std::nullopt;
    return static_cast<int32_t>(*number);
}

// Only a string kind is text; a number is never turned into text.
std::optional<std::string> toText(const QvPlistValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return *value.string();
}

std::mutex gAppearanceMutex;
// Allocated once and never freed, so the name outlives static destruction; gAppearanceMutex guards
// every read and write of it.
std::string& appearanceName()
{
    static auto* name = new std::string("Aqua");
    return *name;
}

} // namespace

// Walks the payloads in order and stops at the first match, so a later payload with the same Key
// is never read: for [{Key "a"}, {Key "b", Data 5}], "b" gives 5 and "c" gives kQvNoKey.
std::optional<QvPlistValue> GetAnyData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error)
{
    // A value that is not an array, or an empty array, is reported like a missing key.
    if (!payloads.isArray() || payloads.array()->empty()) {
        QvErrorSet(error, kQvNoKey);
        return std::nullopt;
    }
    for (size_t index = 0; index < payloads.array()->size(); ++index) {
        const QvPlistValue& payload = payloads.array()->at(index);
        const QvPlistValue* key = findKey(payload, "Key");
        if (key == nullptr || !key->isString()) {
            QvErrorSet(error, kQvUntranslated);
            return std::nullopt;
        }
        if (*key->string() != payloadKey)
            continue;
        const QvPlistValue* data = findKey(payload, "Data");
        // A matching payload without Data fails with kQvValueMissing; the search does not go on to
        // a later duplicate that may have one.
        if (data == nullptr) {
            QvErrorSet(error, kQvValueMissing);
            return std::nullopt;
        }
        QvErrorSet(error, kQvNoError);
        return *data;
    }
    QvErrorSet(error, kQvNoKey);
    return std::nullopt;
}

std::optional<QvPlistValue> GetAnyData(const QvPlistValue& packet, const std::string& frameKey,
                                       const std::string& payloadKey, QvError* error)
{
    const QvPlistValue* frame = packet.isDictionary() ? packet.dictionary()->find(frameKey) : nullptr;
    if (frame == nullptr) {
        QvErrorSet(error, kQvNoFrame);
        return std::nullopt;
    }
    // The frame's value is then read as the payload array, with every error of that overload.
    return GetAnyData(*frame, payloadKey, error);
}

// The lookup's code is kept locally so typed can tell a failed lookup from a refused conversion.
std::optional<int32_t> GetIntData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error)
{
    QvError code = kQvNoError;
    auto data = GetAnyData(payloads, payloadKey, &code);
    return typed<int32_t>(std::move(data), code, error, toInt32);
}

std::optional<int32_t> GetIntData(const QvPlistValue& packet, const std::string& frameKey,
                                  const std::string& payloadKey, QvError* error)
{
    QvError code = kQvNoError;
    auto data = GetAnyData(packet, frameKey, payloadKey, &code);
    return typed<int32_t>(std::move(data), code, error, toInt32);
}

std::optional<uint64_t> GetULongLongData(const QvPlistValue& payloads, const std::string& payloadKey, QvError* error)
{
    QvError code = kQvNoError;
    auto data = GetAnyData(payloads, payloadKey, &code);
    // A Data of -5 is found but refused, so the caller sees kQvValueMissing rather than kQvNoKey.
    return typed<uint64_t>(std::move(data), code, error, unsignedValue);
}

std::optional<uint64_t> GetULongLongData(const QvPlistValue& packet, const std::string& frameKey,
                                         const std::string& payloadKey, QvError* error)
{
    QvError code = kQvNoError;
    auto data = GetAnyData(packet, frameKey, payloadKey, &code);
    return typed<uint64_t>(std::move(data), code, error, unsignedValue);
}

std::optional<std::string> GetStringData(const QvPlistValue& packet, const std::string& frameKey,
                                         const std::string& payloadKey, QvError* error)
{
    QvError code = kQvNoError;
    auto data = GetAnyData(packet, frameKey, payloadKey, &code);
    // A numeric Data such as 7 yields no text and kQvValueMissing.
    return typed<std::string>(std::move(data), code, error, toText);
}

// A missing, non-numeric or out-of-range DataType all give kQvNoDataType; the bounds make the cast
// exact, so 5.0 gives 5 and -1 gives none.
std::optional<uint32_t> GetDataType(const QvPlistValue& payload, QvError* error)
{
    const QvPlistValue* dataType = findKey(payload, "DataType");
    const std::optional<int64_t> number =
        dataType != nullptr ? signedWithin(*dataType, 0, std::numeric_limits<uint32_t>::max()) : std::nullopt;
    if (!number) {
        QvErrorSet(error, kQvNoDataType);
        return std::nullopt;
    }
    QvErrorSet(error, kQvNoError);
    return static_cast<uint32_t>(*number);
}

int64_t GetIndex(const QvIndexPath& path, int64_t maxColumn, QvError* error)
{
    // Returns 0 here, not -1, so the error code is what tells this failure apart.
    if (maxColumn < 1) {
        QvErrorSet(error, kQvBelowMinimum);
        return 0;
    }
    // A position of opposite signs names no cell: a failure, never a silent -1.
    if ((path.section < 0 && path.item > 0) || (path.section > 0 && path.item < 0)) {
        QvErrorSet(error, kQvIndexOutOfRange);
        return -1;
    }
    // item is not checked against maxColumn: (2, 3) with 4 columns gives 11, and (0, 7) gives 7.
    // Two negative components, e.g. (-1, 0), give -4, which is still returned along with
    // kQvIndexOutOfRange.
    const int64_t index = path.section * maxColumn + path.item;
    QvErrorSet(error, index < 0 ? kQvIndexOutOfRange : kQvNoError);
    return index;
}

// Division truncates toward zero, so 11 with 4 columns gives (2, 3), the inverse of GetIndex,
// while any negative index leaves a negative section or item: -5 gives (-1, -1) and is rejected.
std::optional<QvIndexPath> CreateIndexPath(int64_t index, int64_t maxColumn, QvError* error)
{
    if (maxColumn < 1) {
        QvErrorSet(error, kQvBelowMinimum);
        return std::nullopt;
    }
    const QvIndexPath path{index / maxColumn, index % maxColumn};
    if (path.section < 0 || path.item < 0) {
        QvErrorSet(error, kQvReaderNegativePath);
        return std::nullopt;
    }
    QvErrorSet(error, kQvNoError);
    return path;
}

std::string QvVersionTextForDisplay(const std::string& buildVersion, QvError* error)
{
    if (buildVersion.empty()) {
        QvErrorSet(error, kQvUntranslated);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    // Only the first "b" splits: "2.1b4b" reads "2.1 b4b", and a version starting with "b" gains a
    // leading blank.
    const size_t beta = buildVersion.find('b');
    if (beta == std::string::npos)
        return buildVersion;
    return buildVersion.substr(0, beta) + " " + buildVersion.substr(beta);
}

std::string GetVersionString(QvError* error)
{
    // The raw build version is read on each call; nothing is cached.
    return QvVersionTextForDisplay(QvStringGetRawBuildVersionNSString(), error);
}

std::string GetApplicationAppearance()
{
    std::lock_guard lock(gAppearanceMutex);
    return appearanceName();
}

void QvSetApplicationAppearanceName(const std::string& name)
{
    std::lock_guard lock(gAppearanceMutex);
    // Any text is stored as given, with no check against the known appearance names.
    appearanceName() = name;
}

bool PerformOnMain(bool /*force*/, bool async, std::function<void()> function)
{
    // An empty function counts as done: true, with nothing queued.
    if (!function)
        return true;
    const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
    if (async)
        return dispatcher->runOnMainAsync(std::move(function));
    // The synchronous path leaves the choice between running at once and waiting to
    // SafeSyncDispatchOnMain, without using the dispatcher fetched above.
    return SafeSyncDispatchOnMain(function);
}
