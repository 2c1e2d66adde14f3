#pragma once
// Whether each destination's file system kept the modification times that the copies were given.
// Every time set is read back; some file systems round it to their own resolution (exFAT through
// FUSE keeps whole seconds, FAT two seconds), some replace it. The first copy of each kind on a
// destination is logged, and the worst kind goes into that destination's reports.
// Safe from any thread.

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class QvTimeKept
{
    kExactly,
    kRounded, // within the two seconds that size-and-date comparisons allow FAT
    kNotKept,
};

QvTimeKept QvTimeKeptFor(const struct timespec& given, const struct timespec& read);

// The modification times a file system can hold, for those that hold fewer than Linux: FAT and exFAT
// (as QvNameRules names them) from 1980-01-01 to 2107-12-31. A time outside is replaced on the drive
// (by the nearest one it holds, or another), though FUSE's exFAT reads the given time back until the
// drive is mounted again.
struct QvTimeRange
{
    time_t earliest = 0;
    time_t latest = 0;
};
std::optional<QvTimeRange> QvTimeRangeOf(const std::string& fileSystem);

// "2026-12-11 10:55:16.123456789" in local time.
std::string QvFileTimeText(const struct timespec& time);

class CopyTimeChecks
{
public:
    // The destination's file system by name ("exFAT"): the times given to its copies are compared
    // with the range it holds (QvTimeRangeOf).
    void setFileSystem(size_t destination, const std::string& fileSystem);
    // Records what the destination's file system did with a time given to `copy`; the line to log
    // (the path shortened as log lines shorten paths) when it is the first of its kind on that
    // destination, else "".
    std::string record(size_t destination, QvTimeKept kept, const std::string& copy, const struct timespec& given,
                       const struct timespec& read);
    // One text per destination (0 to count - 1): what its file system did not keep, or "" when it
    // kept every time; with the times it cannot hold (see outOfRangeText).
    std::vector<std::string> notes(size_t count) const;
    // For the destination: how many copies were given a time before and after the range its file
    // system holds, with the first of each (the paths shortened as log lines shorten them with
    // `forLog`); "" when none was.
    std::string outOfRangeText(size_t destination, bool forLog) const;

private:
    // The copies given a time on one side of the range, and the first of them.
    struct OutOfRange
    {
        size_t count = 0;
        std::string firstCopy;
        struct timespec firstTime = {};
    };
    struct Destination
    {
        QvTimeKept worst = QvTimeKept::kExactly;
        std::string note;
        bool roundedSeen = false;
        bool notKeptSeen = false;
        std::string fileSystem;
        std::optional<QvTimeRange> range;
        OutOfRange earlier;
        OutOfRange later;
    };
    std::string outOfRangeTextLocked(const Destination& entry, bool forLog) const;
    mutable std::mutex fMutex;
    std::map<size_t, Destination> fDestinations;
};
