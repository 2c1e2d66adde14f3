// Whether each destination's file system kept the copies' modification times, and the notes for those it rounded.

#include "jobcenter/engine/CopyTimeChecks.h"

#include "foundation/ShellServices.h"

#include <cstdio>

namespace {

constexpr long long kNanoseconds = 1000000000LL;
// The resolution of FAT's modification times.
constexpr long long kRoundingAllowed = 2 * kNanoseconds;

long long Nanoseconds(const struct timespec& time)
{
    return static_cast<long long>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

} // namespace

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
    if (localtime_r(&time.tv_sec, &parts) == nullptr)
        return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
    char text[64];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    snprintf(text + length, sizeof text - length, ".%09ld", time.tv_nsec);
    return text;
}

std::string CopyTimeChecks::record(size_t destination, QvTimeKept kept, const std::string& copy,
                                   const struct timespec& given, const struct timespec& read)
{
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
    const std::string note = text(copy);
    std::lock_guard<std::mutex> guard(fMutex);
    Destination& entry = fDestinations[destination];
    bool& seen = kept == QvTimeKept::kRounded ? entry.roundedSeen : entry.notKeptSeen;
    if (seen)
        return {};
    seen = true;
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
    for (const auto& [destination, entry] : fDestinations)
        if (destination < count)
            texts[destination] = entry.note;
    return texts;
}
