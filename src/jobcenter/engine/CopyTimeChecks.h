#pragma once
// Whether each destination's file system kept the modification times that the copies were given.
// Every time set is read back; some file systems round it to their own resolution (exFAT through
// FUSE keeps whole seconds, FAT two seconds), some replace it. The first copy of each kind on a
// destination is logged, and the worst kind goes into that destination's reports.
// Safe from any thread.

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class QvTimeKept
{
    kExactly,
    kRounded, // within the two seconds that size-and-date comparisons allow FAT
    kNotKept,
};

QvTimeKept QvTimeKeptFor(const struct timespec& given, const struct timespec& read);

// "2026-12-11 10:55:16.123456789" in local time.
std::string QvFileTimeText(const struct timespec& time);

class CopyTimeChecks
{
public:
    // Records what the destination's file system did with a time given to `copy`; the line to log
    // (the path shortened as log lines shorten paths) when it is the first of its kind on that
    // destination, else "".
    std::string record(size_t destination, QvTimeKept kept, const std::string& copy, const struct timespec& given,
                       const struct timespec& read);
    // One text per destination (0 to count - 1): what its file system did not keep, or "" when it
    // kept every time.
    std::vector<std::string> notes(size_t count) const;

private:
    struct Destination
    {
        QvTimeKept worst = QvTimeKept::kExactly;
        std::string note;
        bool roundedSeen = false;
        bool notKeptSeen = false;
    };
    mutable std::mutex fMutex;
    std::map<size_t, Destination> fDestinations;
};
