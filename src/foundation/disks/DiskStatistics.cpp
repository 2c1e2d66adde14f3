// A block device's I/O counters, their differences, and waiting for a disk to fall quiet.

#include "foundation/disks/DiskStatistics.h"

#include "foundation/disks/DiskFacts.h"
#include "foundation/disks/DiskIdentification.h"
#include "foundation/disks/VolumeClassification.h"

#include <charconv>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

using namespace qv_disk;

namespace {

// The polling interval in milliseconds, and also the quiet time that each unchanged sample adds.
constexpr uint32_t kQuiescenceStep = 100;
// Quiet time must exceed this, so two consecutive unchanged samples (200 ms) are enough.
constexpr uint32_t kQuietEnough = 199;
// The shortest total wait, so even a timeout of 0 allows two polls.
constexpr uint32_t kMinimumWait = 200;

// Pairs a dictionary key with the record field it fills, so both conversions and
// SubtractDiskStatistics share one table.
struct Counter
{
    const char* fKey;
    uint64_t QvDiskStatisticsRec::*fField;
};
const Counter kCounters[] = {
    {"Operations (Read)", &QvDiskStatisticsRec::fReadOperations},
    {"Errors (Read)", &QvDiskStatisticsRec::fReadErrors},
    {"Bytes (Read)", &QvDiskStatisticsRec::fBytesRead},
    {"Latency Time (Read)", &QvDiskStatisticsRec::fReadLatencyTime},
    {"Total Time (Read)", &QvDiskStatisticsRec::fTotalReadTime},
    {"Retries (Read)", &QvDiskStatisticsRec::fReadRetries},
    {"Operations (Write)", &QvDiskStatisticsRec::fWriteOperations},
    {"Errors (Write)", &QvDiskStatisticsRec::fWriteErrors},
    {"Bytes (Write)", &QvDiskStatisticsRec::fBytesWritten},
    {"Latency Time (Write)", &QvDiskStatisticsRec::fWriteLatencyTime},
    {"Total Time (Write)", &QvDiskStatisticsRec::fTotalWriteTime},
    {"Retries (Write)", &QvDiskStatisticsRec::fWriteRetries},
};

// A counter times a unit, or none when the product does not fit 64 bits.
bool scaled(uint64_t value, uint64_t unit, uint64_t& out)
{
    // Divides first so the overflowing product is never computed. Example: 2^55 sectors times 512
    // is 2^64, which is rejected.
    if (value > UINT64_MAX / unit)
        return false;
    out = value * unit;
    return true;
}

// Only keys the facts can fill are set; empty optional texts are left out rather than stored as
// empty strings.
QvPlistValue descriptionOf(const QvBlockDeviceFacts& facts)
{
    QvPlistValue description = QvPlistValue::MakeDictionary();
    QvPlistDictionary* entries = description.dictionary();
    entries->set("BSD Name", QvPlistValue::MakeString(facts.fName));
    entries->set("Size", QvPlistValue::MakeUnsignedInteger(facts.fSizeBytes));
    entries->set("Preferred Block Size", QvPlistValue::MakeUnsignedInteger(facts.fLogicalBlockSize));
    entries->set("Removable", QvPlistValue::MakeBoolean(facts.fRemovable));
    entries->set("Whole", QvPlistValue::MakeBoolean(!facts.fIsPartition));
    const std::string content = QvPartitionContentOfFacts(facts);
    if (!content.empty())
        entries->set("Content", QvPlistValue::MakeString(content));
    if (!facts.fFileSystemType.empty())
        entries->set("Volume Kind", QvPlistValue::MakeString(facts.fFileSystemType));
    if (!facts.fFileSystemLabel.empty())
        entries->set("Volume Name", QvPlistValue::MakeString(facts.fFileSystemLabel));
    if (!facts.fFileSystemUUID.empty())
        entries->set("Volume UUID", QvPlistValue::MakeString(facts.fFileSystemUUID));
    return description;
}

} // namespace

bool QvParseDiskStatText(const std::string& text, QvDiskStatisticsRec* record)
{
    if (record == nullptr)
        return false;
    *record = QvDiskStatisticsRec{};
    // Fields are unsigned decimals separated by spaces, tabs or newlines. The record is cleared
    // first, so any failure returns zeros.
    std::vector<uint64_t> fields;
    const char* position = text.data();
    const char* end = text.data() + text.size();
    while (position < end) {
        while (position < end && (*position == ' ' || *position == '\t' || *position == '\n'))
            ++position;
        if (position == end)
            break;
        uint64_t value = 0;
        const auto [next, error] = std::from_chars(position, end, value);
        // A field followed by anything but a separator, such as "12a" or a minus sign, rejects the
        // whole text.
        if (error != std::errc() || (next < end && *next != ' ' && *next != '\t' && *next != '\n'))
            return false;
        fields.push_back(value);
        position = next;
    }
    // At least eight fields are needed because the write time is field 7; any further fields are
    // ignored.
    if (fields.size() < 8)
        return false;
    QvDiskStatisticsRec parsed;
    // Fields 0 and 4 are operation counts. Fields 2 and 6 are 512-byte sectors, scaled to bytes;
    // fields 3 and 7 are milliseconds, scaled to nanoseconds. Example: a field 2 of 8 gives 4,096
    // bytes read. Errors, retries and latencies stay 0.
    parsed.fReadOperations = fields[0];
    parsed.fWriteOperations = fields[4];
    if (!scaled(fields[2], 512, parsed.fBytesRead) || !scaled(fields[3], 1000000, parsed.fTotalReadTime) ||
        !scaled(fields[6], 512, parsed.fBytesWritten) || !scaled(fields[7], 1000000, parsed.fTotalWriteTime))
        return false;
    *record = parsed;
    return true;
}

QvPlistValue CreateDiskDescriptionFromBSDName(const char* name)
{
    QvBlockDeviceFacts facts;
    if (!FactsForName(name, facts))
        return {};
    try {
        QvPlistValue description = descriptionOf(facts);
        // "Device Protocol" is added only when the transport has a text; an unknown name gives an
        // empty value.
        if (const char* protocol = ProtocolText(facts.fTransport))
            description.dictionary()->set("Device Protocol", QvPlistValue::MakeString(protocol));
        return description;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QvPlistValue CreateStatisticsForDisk(QvIOObject object)
{
    QvDiskStatisticsRec record;
    if (!GetStatisticsForDisk(object, &record))
        return {};
    return CreateDictionaryFromDiskStatisticsRec(record);
}

QvPlistValue CreateStatisticsForDiskWithBSD_Name(const char* name)
{
    QvDiskStatisticsRec record;
    if (!GetStatisticsForDiskWithBSD_Name(name, &record))
        return {};
    return CreateDictionaryFromDiskStatisticsRec(record);
}

bool GetStatisticsForDisk(QvIOObject object, QvDiskStatisticsRec* record)
{
    if (record == nullptr)
        return false;
    *record = QvDiskStatisticsRec{};
    try {
        // Only nodes of the "block" subsystem have their "stat" attribute read; any other object
        // gives false with a zeroed record.
        if (object == nullptr || !object->fNode || object->fNode->subsystem() != "block")
            return false;
        const std::optional<std::string> text = object->fNode->attribute("stat");
        return text && QvParseDiskStatText(*text, record);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool GetStatisticsForDiskWithBSD_Name(const char* name, QvDiskStatisticsRec* record)
{
    if (record != nullptr)
        *record = QvDiskStatisticsRec{};
    QvIOObject object = CreateIOKitObjectWithBSDName(name);
    const bool found = GetStatisticsForDisk(object, record);
    // The object created above is released whether or not statistics were read.
    SafeIOObjectRelease(object);
    return found;
}

void ConvertDictionaryToDiskStatisticsRec(const QvPlistValue& dictionary, QvDiskStatisticsRec* record)
{
    if (record == nullptr)
        return;
    *record = QvDiskStatisticsRec{};
    const QvPlistDictionary* entries = dictionary.dictionary();
    // A value that is not a dictionary leaves the record zeroed.
    if (entries == nullptr)
        return;
    for (const Counter& counter : kCounters)
        if (const QvPlistValue* value = entries->find(counter.fKey))
            record->*counter.fField = value->uint64().value_or(0);
}

QvPlistValue CreateDictionaryFromDiskStatisticsRec(const QvDiskStatisticsRec& record)
{
    try {
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        for (const Counter& counter : kCounters)
            dictionary.dictionary()->set(counter.fKey, QvPlistValue::MakeUnsignedInteger(record.*counter.fField));
        return dictionary;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void SubtractDiskStatistics(QvDiskStatisticsRec* record, const QvDiskStatisticsRec* earlier)
{
    if (record == nullptr || earlier == nullptr)
        return;
    // Turns two samples into the activity between them, in place, over every field in the table.
    for (const Counter& counter : kCounters)
        record->*counter.fField -= earlier->*counter.fField;
}

bool QvWaitForQuiescence(uint32_t milliseconds, const QvQuiescenceHooks& hooks)
{
    if (!hooks.fSample || !hooks.fNowMilliseconds || !hooks.fSleepMilliseconds)
        return false;
    // Rounds the timeout up to whole steps in 64 bits, so a value near UINT32_MAX cannot overflow.
    // Example: 250 becomes 300, and 0 is raised to 200.
    uint64_t limit = (uint64_t(milliseconds) + kQuiescenceStep - 1) / kQuiescenceStep * kQuiescenceStep;
    if (limit < kMinimumWait)
        limit = kMinimumWait;
    QvDiskStatisticsRec previous;
    // A baseline sample is taken before the clock starts. Failing to sample, then or later, gives
    // false at once rather than waiting.
    if (!hooks.fSample(previous))
        return false;
    const double start = hooks.fNowMilliseconds();
    uint32_t quiet = 0;
    for (;;) {
        hooks.fSleepMilliseconds(kQuiescenceStep);
        QvDiskStatisticsRec current;
        if (!hooks.fSample(current))
            return false;
        // Only operation counts are compared; the byte and time counters play no part.
        const bool unchanged = current.fReadOperations == previous.fReadOperations &&
                               current.fWriteOperations == previous.fWriteOperations;
        // Any change resets quiet time to 0, so the quiet polls must be consecutive.
        quiet = unchanged ? quiet + kQuiescenceStep : 0;
        previous = current;
        // Tested before the time limit, so quiet reached on the last poll still succeeds. Example:
        // with a limit of 200, unchanged polls at 100 and 200 give 200 > 199, and the result is
        // true.
        if (quiet > kQuietEnough)
            return true;
        // Elapsed time is counted from after the baseline sample, so time spent sampling counts
        // toward the limit.
        if (hooks.fNowMilliseconds() - start > double(limit))
            return false;
    }
}

bool WaitForDiskQuiescence(const char* name, uint32_t milliseconds)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        QvQuiescenceHooks hooks;
        // Each sample looks the device up by name again, so a device that disappears ends the wait
        // with false.
        hooks.fSample = [name](QvDiskStatisticsRec& record) { return GetStatisticsForDiskWithBSD_Name(name, &record); };
        hooks.fNowMilliseconds = [] {
            // Uses steady_clock, so a change to the wall clock cannot shorten or stretch the wait.
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        hooks.fSleepMilliseconds = [](uint32_t step) { std::this_thread::sleep_for(std::chrono::milliseconds(step)); };
        return QvWaitForQuiescence(milliseconds, hooks);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
