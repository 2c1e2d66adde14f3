// Full path lists of a job's path records, and the innermost record holding a path.

#include "jobcenter/jobs/PathInfo.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPathCodes.h"
#include "foundation/QvString.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

// Records are copied in order, and the first bad one ends the call. The unique_ptr then deletes
// the partial list along with the strings already added. A copy that failed to be added is freed
// here.
QvArray<char*>* QvArrayCreateFullPathArray(const PathInfoList& paths, QvError* error)
{
    try {
        auto list = std::make_unique<QvArray<char*>>(BackEndUtilitiesCppFreeString, BackEndUtilitiesStringCompare);
        for (const PathInfo& info : paths) {
            // A std::string may hold a NUL, which c_str() would cut the path short at.
            if (info.path.empty() || info.path.find('\0') != std::string::npos) {
                QvErrorSet(error, kQvPathNoLastComponent);
                return nullptr;
            }
            char* copy = QvStringCopyString(info.path.c_str(), nullptr);
            if (copy == nullptr || list->add(copy) != kQvNoError) {
                free(copy);
                QvErrorSet(error, kQvPathUnknownKind);
                return nullptr;
            }
        }
        QvErrorSet(error, kQvNoError);
        return list.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return nullptr;
    }
}

const PathInfo* QvInnermostPathInfoHolding(const PathInfoList& paths, const std::string& path)
{
    const PathInfo* holder = nullptr;
    for (const PathInfo& candidate : paths)
        if (CFURLIsWithinURL(candidate.path, path, nullptr) &&
            (holder == nullptr || candidate.path.size() > holder->path.size()))
            holder = &candidate;
    return holder;
}

// Examples: base "/a" with path "/a/b/c" gives 3. Base "/a/" with path "/a/b" gives 3. Base "/a"
// with path "/ab" gives none, as does path "/a" itself. An empty base requires a leading "/" and
// gives 1.
std::optional<size_t> QvNamesBelowBase(const SourceInfo& item)
{
    const std::string_view path = item.path;
    const std::string_view base = item.basePath;
    if (!path.starts_with(base))
        return std::nullopt;
    size_t start = base.size();
    if (base.empty() || base.back() != '/') {
        if (path.size() <= start || path[start] != '/')
            return std::nullopt;
        ++start;
    }
    return start;
}
