// The engine context's answers on the destination folders.

#include "jobcenter/engine/JobEngineContext.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"

#include <sys/stat.h>

#include <cerrno>

bool JobEngineContext::destinationFolderExists(const std::string& path)
{
    return PathExists(path);
}

bool JobEngineContext::makeDestinationFolder(const std::string& path)
{
    const std::string parent = QvPathParentFolder(path);
    QvError code = kQvNoError;
    if (!QvMakeDestinationFolder(parent, fMadeFolderSyncs, &code))
        return true;
    if (mkdir(path.c_str(), 0755) != 0)
        return errno != EEXIST;
    // The new folder's name lives in the folder above it.
    fMadeFolderSyncs.addMade(path);
    return true;
}

bool JobEngineContext::destinationFolderInPlace(const std::string&)
{
    return true;
}
