#pragma once
// One source, destination or offload path of a job, and one item of a job's sweep.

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
};

using SourceInfoList = std::vector<SourceInfo>;
