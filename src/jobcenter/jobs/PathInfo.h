#pragma once
// One source, destination or offload path of a job, and one item of a job's sweep.

#include <cstdint>
#include <string>
#include <vector>

// The key of a plain path (not from a destination preset).
constexpr const char* kDefaultFileSystemKey = "kDefaultFileSystemKey";

struct PathInfo
{
    std::string path;
    // kDefaultFileSystemKey, or the UUID of the destination preset the path came from.
    std::string key = kDefaultFileSystemKey;
};

using PathInfoList = std::vector<PathInfo>;

// One item of a sweep: a file, or a folder that holds nothing, with the folder relative to which it
// keeps its place at the destinations.
struct SourceInfo
{
    std::string path;
    std::string key = kDefaultFileSystemKey;
    std::string basePath;
    // The item's kind and size as the sweep examined it; with `examined` false the task examines
    // the item itself.
    bool examined = false;
    bool folder = false;
    uint64_t size = 0;
};

using SourceInfoList = std::vector<SourceInfo>;
