// The engine context's answers on the destination folders.

#include "jobcenter/engine/JobEngineContext.h"

#include "foundation/QvFileSystem.h"

bool JobEngineContext::destinationFolderExists(const std::string& path)
{
    return PathExists(path);
}

bool JobEngineContext::destinationFolderInPlace(const std::string&)
{
    return true;
}
