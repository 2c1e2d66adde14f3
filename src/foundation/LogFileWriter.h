#pragma once
// The queue every log file's entries go through, and the one writer thread of the process that
// appends them to their files.

#include "foundation/LogFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// Class-wide state. Never destroyed: the detached writer may still sleep on it while the process
// ends.
struct LogWriterState
{
    std::mutex fMutex;
    std::condition_variable fQueued;  // entries were appended
    std::condition_variable fHandled; // the writer finished a pass
    LogEntryRec* fHead = nullptr;
    LogEntryRec* fTail = nullptr;
    // Entries ever appended and ever handled (written or dropped); the queued count is the
    // difference. Both change under fMutex, so neither the writer nor Flush misses a wake-up.
    uint64_t fAppended = 0;
    uint64_t fHandledCount = 0;
    bool fWriterWaiting = false; // appends signal only a sleeping writer
    std::atomic<int32_t> fStarted{0};
    std::string fLockFilePathname;
};

// The process's one queue.
LogWriterState& LogWriterShared();
// Starts the writer thread the first time; false when it cannot be started.
bool LogWriterStart();
// The wall clock in seconds since 1970: the time of an entry.
double LogFileCurrentTime();
