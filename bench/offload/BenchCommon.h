#pragma once
// What the offload and job benchmarks share: their command line, medians, and the shell steps that
// prepare destinations between runs.

#include "offload/OffloadDataSets.h"

#include <cstdint>
#include <string>
#include <vector>

struct OffloadBenchArguments
{
    std::string place = "/dev/shm";   // --dir
    std::vector<OffloadDataSet> sets; // --set big|small|all|tiny or an extra set's name (all by default)
    int runs = 3;                     // --runs
    bool valid = true;                // false after a usage message on standard error
};

// The shared options plus the caller's own `extraOptions` (each taking one value, read by the caller)
// and `extraSets` (chosen by name, and by "all").
OffloadBenchArguments ParseOffloadBenchArguments(int argc, char** argv,
                                                 const std::vector<std::string>& extraOptions = {},
                                                 const std::vector<OffloadDataSet>& extraSets = {});
// A new work folder "<place>/mavrel-<name>-bench-XXXXXX"; "" after a message on standard error.
std::string MakeBenchWorkFolder(const std::string& place, const std::string& name);

double Median(std::vector<double> values);
// The text in single quotes for /bin/sh.
std::string Quote(const std::string& text);
// Runs the command through /bin/sh; true on exit status 0.
bool Shell(const std::string& command);
// Both folders removed and made again, empty.
void FreshFolders(const std::string& first, const std::string& second);
// Every file below `folder` written out and dropped from the page cache (posix_fadvise), so the
// next run reads it from the medium. False when a file cannot be opened.
bool DropFromPageCache(const std::string& folder);
// True when `folder` lies on a tmpfs, where nothing can be dropped from memory.
bool OnTmpfs(const std::string& folder);
// `count` files of 0-2 KiB from `seed`, 1,000 to a folder "F<n>" in `folder`, no two alike. False
// when one cannot be written.
bool GenerateSmallFiles(const std::string& folder, int count, uint64_t seed);
