#pragma once
// What the benchmarks that run whole jobs through the job center share: their job dictionary and
// their figures of the process's memory.

#include "platform/PowerInhibitor.h"
#include "platform/QvPlistValue.h"

#include <string>
#include <vector>

// The display is no concern of a benchmark.
class NoPowerInhibitor : public PowerInhibitor
{
public:
    bool hold(std::string*) override { return true; }
    void release() override {}
};

// Starts the process's peak resident memory afresh from its current use.
void ResetPeakMemory();
// A memory figure of the process ("VmHWM:", the peak resident memory since the last reset, or
// "VmRSS:", the resident memory now), in KiB; 0 when it cannot be read.
double ProcessMemoryKiB(const char* field);

// The interface's job dictionary: the job ID, one source, the destinations.
QvPlistValue BenchJobDictionary(const std::string& jobID, const std::string& source,
                                const std::vector<std::string>& destinations);
