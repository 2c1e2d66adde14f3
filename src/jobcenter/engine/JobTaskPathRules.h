#pragma once
// Path rules the task operations share: which file I/O a task uses, the normal form of a path and
// the part of a source below its base.

#include "foundation/QvError.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "platform/FileIO.h"

#include <climits>
#include <string>

namespace jobtask {

// The job's file I/O, or the default one for a task without a job.
inline QvFileIO& IOOf(JobEngineContext* job)
{
    return job != nullptr ? job->fileIO() : QvFileIODefault();
}

// A file as the file layer names it: by its folder's descriptor and its name there when the folder is
// open, else by its whole path from the current folder.
struct NameInFolder
{
    int folder;
    std::string name;
};
inline NameInFolder InFolder(int folder, const std::string& path)
{
    if (folder < 0)
        return {AT_FDCWD, path};
    return {folder, std::string(QvPathLastComponent(path))};
}

// Calls `call(folder, name)` for the file at `path`, as the file layer names files: with AT_FDCWD and
// the whole path while the kernel takes it in one piece, else with the file's folder, opened by its
// path for the call, and its name there, so a path longer than the kernel takes (a copy's, whose
// folder's path fits) still reaches the file. The call's result, or the negative errno of the
// folder's open.
template <typename Call>
int CallInItsFolder(QvFileIO& io, const std::string& path, const Call& call)
{
    if (path.size() < PATH_MAX)
        return call(AT_FDCWD, path);
    const int folder = io.openFolder(QvPathParentFolder(path));
    if (folder < 0)
        return folder;
    const int result = call(folder, std::string(QvPathLastComponent(path)));
    io.closeFile(folder);
    return result;
}

// The status of a file reached as CallInItsFolder reaches it: 0, or the negative errno of the
// folder's open or of the file's status.
inline int StatInItsFolder(QvFileIO& io, const std::string& path, struct stat* info)
{
    return CallInItsFolder(io, path,
                           [&](int folder, const std::string& name) { return io.statAt(folder, name, info); });
}

// The lexical normal form of an absolute path ("" when it has none).
inline std::string Normalised(const std::string& path)
{
    QvError error = kQvNoError;
    std::string normal = QvPathAbsoluteNormalised(path, &error);
    return error == kQvNoError ? normal : std::string();
}

// The rest of `source` below `base`, beginning with "/"; false when base is not a leading part of
// source ending on a component boundary. A base of "/" keeps the whole source.
inline bool RestBelowBase(const std::string& source, const std::string& base, std::string& rest)
{
    if (base == "/") {
        rest = source;
        return source.size() > 1;
    }
    if (source.size() <= base.size() || source.compare(0, base.size(), base) != 0 || source[base.size()] != '/')
        return false;
    rest = source.substr(base.size());
    return true;
}

} // namespace jobtask
