#pragma once
// Runs the copy and verify engine on plain folders exactly as it runs for a job: one task per file
// or empty folder of every source, copied into every destination, the settings' defaults, then
// verified. Shared by the offload harness and the benchmarks that measure the engine alone.

#include "foundation/QvError.h"
#include "jobcenter/engine/QvChecksum.h"

#include <cstdint>
#include <string>
#include <vector>

struct OffloadOptions
{
    std::vector<std::string> sources;      // absolute paths
    std::vector<std::string> destinations; // absolute paths of existing folders
    QvChecksum checksum = kQvChecksumXXHash64;
    bool verifyBySize = false;
};

struct OffloadResult
{
    QvError result = kQvNoError; // the copy's code, else the verification's
    uint64_t files = 0;          // tasks
    uint64_t bytes = 0;          // source bytes
    double copySeconds = 0;      // from the first task's creation to the end of the copy
    double verifySeconds = 0;
    double totalSeconds = 0;
};

// Why the options cannot run ("" when they can): a missing source or destination, a destination
// inside a source, or a destination that already holds an item named like a source.
std::string OffloadRefusal(const OffloadOptions& options);

OffloadResult RunOffload(const OffloadOptions& options);

// The process's peak resident memory so far, in MiB.
long OffloadPeakResidentMiB();

// "xxh64", "md5", "sha1", "sha256", "sha512"; false for anything else.
bool OffloadChecksumFromName(const std::string& name, QvChecksum* checksum);
const char* OffloadChecksumName(QvChecksum checksum);
