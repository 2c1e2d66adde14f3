#pragma once
// Path rules the task operations share: which file I/O a task uses, the normal form of a path and
// the part of a source below its base.

#include "foundation/QvError.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "platform/FileIO.h"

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

// The status of a file reached by its name in its folder, as copies are made: the folder is opened
// by its path for the call, so a whole path longer than the kernel takes still reaches the file.
// 0, or the negative errno of the folder's open or of the file's status.
inline int StatInItsFolder(QvFileIO& io, const std::string& path, struct stat* info)
{
    const int folder = io.openFolder(QvPathParentFolder(path));
    if (folder < 0)
        return folder;
    const int result = io.statAt(folder, std::string(QvPathLastComponent(path)), info);
    io.closeFile(folder);
    return result;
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
