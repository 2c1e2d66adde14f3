#pragma once
// One source, destination or offload path of a job, and one item of a job's sweep.

#include "foundation/QvArray.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <optional>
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

// Copies of the path of each record, in order, as a path list that frees its strings; the caller
// deletes the list. 191 (and null) for a record without a path, or with one that holds a NUL byte
// (no C string keeps it whole); -1 when memory runs out.
QvArray<char*>* QvArrayCreateFullPathArray(const PathInfoList& paths, QvError* error);

// The innermost of the records whose path holds `path` (is it, or lies above it on whole
// components), or null.
const PathInfo* QvInnermostPathInfoHolding(const PathInfoList& paths, const std::string& path);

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

// Where the names of `item` below its base folder begin in its path (they keep their text at the
// destination), or none when the item does not lie below its base.
std::optional<size_t> QvNamesBelowBase(const SourceInfo& item);
