// Whether each destination's file system kept the copies' modification times, and the notes for those it rounded.

#include "jobcenter/engine/CopyTimeChecks.h"

#include "foundation/ShellServices.h"

#include <cstdio>

namespace {

// Times are compared as whole nanoseconds since the epoch; two seconds of leeway in either
// direction.
constexpr long long kNanoseconds = 1000000000LL;
// The resolution of FAT's modification times.
constexpr long long kRoundingAllowed = 2 * kNanoseconds;

long long Nanoseconds(const struct timespec& time)
{
    return static_cast<long long>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

} // namespace

// Identical fields are kExactly. Otherwise the strict bounds decide: given 10.5 s and read 10.0 s
// differ by 500000000 ns and are kRounded, while given 10 s and read 12 s differ by exactly
// -kRoundingAllowed and are kNotKept.
QvTimeKept QvTimeKeptFor(const struct timespec& given, const struct timespec& read)
{
    if (given.tv_sec == read.tv_sec && given.tv_nsec == read.tv_nsec)
        return QvTimeKept::kExactly;
    const long long difference = Nanoseconds(given) - Nanoseconds(read);
    return difference > -kRoundingAllowed && difference < kRoundingAllowed ? QvTimeKept::kRounded
                                                                           : QvTimeKept::kNotKept;
}

std::string QvFileTimeText(const struct timespec& time)
{
    struct tm parts = {};
    // When the seconds cannot be broken into local time, the raw seconds and nanoseconds are
    // joined by a dot instead.
    if (localtime_r(&time.tv_sec, &parts) == nullptr)
        return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
    char text[64];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    // The nine zero-padded digits go right after the date and time strftime wrote, so 5 ns reads
    // ".000000005".
    snprintf(text + length, sizeof text - length, ".%09ld", time.tv_nsec);
    return text;
}

// Only these two exact, case-sensitive names have a range; any other file system gets none, and
// record() then counts nothing as out of range for it.
std::optional<QvTimeRange> QvTimeRangeOf(const std::string& fileSystem)
{
    // 1980-01-01 00:00:00 and 2107-12-31 23:59:59 UTC, the bounds the kernel's drivers hold.
    if (fileSystem == "FAT" || fileSystem == "exFAT")
        return QvTimeRange{315532800, 4354819199};
    return std::nullopt;
}

// operator[] creates the destination's entry if needed; a later call replaces both the name and
// the range.
void CopyTimeChecks::setFileSystem(size_t destination, const std::string& fileSystem)
{
    std::lock_guard<std::mutex> guard(fMutex);
    Destination& entry = fDestinations[destination];
    entry.fileSystem = fileSystem;
    entry.range = QvTimeRangeOf(fileSystem);
}

std::string CopyTimeChecks::record(size_t destination, QvTimeKept kept, const std::string& copy,
                                   const struct timespec& given, const struct timespec& read)
{
    {
        // Whatever it reads back: the drive replaces such a time on the medium.
        std::lock_guard<std::mutex> guard(fMutex);
        const auto found = fDestinations.find(destination);
        if (found != fDestinations.end() && found->second.range) {
            const QvTimeRange& range = *found->second.range;
            OutOfRange* side = given.tv_sec < range.earliest ? &found->second.earlier
                               : given.tv_sec > range.latest ? &found->second.later
                                                             : nullptr;
            // Every copy outside the range is counted, but only the first one on each side keeps
            // its path and time. The check looks at whole seconds only.
            if (side != nullptr && side->count++ == 0) {
                side->firstCopy = copy;
                side->firstTime = given;
            }
        }
    }
    // A time kept exactly still counted toward the range above, but it sets no seen flag and
    // changes no note.
    if (kept == QvTimeKept::kExactly)
        return {};
    // The reports name the copy whole; the log line names it as log lines name paths.
    const auto text = [&](const std::string& path) {
        const std::string example =
            "'" + path + "' was given " + QvFileTimeText(given) + " and reads " + QvFileTimeText(read);
        return kept == QvTimeKept::kRounded
                   ? "The file system keeps modification times only to its own resolution: " + example
                   : "The file system did not keep the modification times the copies were given: " + example;
    };
    // The report's note carries the whole path; the log line is built again below with QvLogPath.
    const std::string note = text(copy);
    std::lock_guard<std::mutex> guard(fMutex);
    Destination& entry = fDestinations[destination];
    // Each kind has its own flag, so a destination yields at most two log lines: one for rounded
    // times and one for times not kept.
    bool& seen = kept == QvTimeKept::kRounded ? entry.roundedSeen : entry.notKeptSeen;
    if (seen)
        return {};
    seen = true;
    // The enum order is kExactly < kRounded < kNotKept, so a not-kept note replaces a rounded one
    // but never the other way round.
    if (kept > entry.worst) {
        entry.worst = kept;
        entry.note = note;
    }
    return text(QvLogPath(copy));
}

std::vector<std::string> CopyTimeChecks::notes(size_t count) const
{
    std::vector<std::string> texts(count);
    std::lock_guard<std::mutex> guard(fMutex);
    for (const auto& [destination, entry] : fDestinations) {
        if (destination >= count)
            continue;
        const std::string outOfRange = outOfRangeTextLocked(entry, false);
        // The two parts are joined by ". " only when both are non-empty.
        texts[destination] =
            entry.note.empty() || outOfRange.empty() ? entry.note + outOfRange : entry.note + ". " + outOfRange;
    }
    return texts;
}

std::string CopyTimeChecks::outOfRangeText(size_t destination, bool forLog) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fDestinations.find(destination);
    return found != fDestinations.end() ? outOfRangeTextLocked(found->second, forLog) : std::string();
}

// Callers hold fMutex; notes() passes forLog false, so the reports name whole paths.
std::string CopyTimeChecks::outOfRangeTextLocked(const Destination& entry, bool forLog) const
{
    // The result is empty when no range is known (setFileSystem never named FAT or exFAT) or when
    // no copy fell outside it.
    if (!entry.range || (entry.earlier.count == 0 && entry.later.count == 0))
        return {};
    // The bounds are printed as UTC days; if the conversion fails, an empty day is printed.
    const auto day = [](time_t time) {
        struct tm parts = {};
        char text[32] = "";
        if (gmtime_r(&time, &parts) != nullptr)
            strftime(text, sizeof text, "%Y-%m-%d", &parts);
        return std::string(text);
    };
    const auto side = [&](const OutOfRange& copies, const char* when) {
        return std::to_string(copies.count) + (copies.count == 1 ? " copy was" : " copies were") + " given " + when +
               " time ('" + (forLog ? QvLogPath(copies.firstCopy) : copies.firstCopy) + "' " +
               QvFileTimeText(copies.firstTime) + ")";
    };
    std::string text = entry.fileSystem + " holds modification times from " + day(entry.range->earliest) + " to " +
                       day(entry.range->latest) + " only: ";
    if (entry.earlier.count > 0)
        text += side(entry.earlier, "an earlier");
    // With both sides the text reads "...: 3 copies were given an earlier time (...) and 1 copy
    // was given a later time (...); the drive keeps another time for them".
    if (entry.earlier.count > 0 && entry.later.count > 0)
        text += " and ";
    if (entry.later.count > 0)
        text += side(entry.later, "a later");
    return text + "; the drive keeps another time for them";
}
