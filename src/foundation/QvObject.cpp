// The root of the back end's classes: its path checks.

#include "foundation/QvObject.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathCodes.h"
#include "foundation/QvPathNames.h"

bool QvObject::pathExists(const std::string& path) const
{
    return PathExists(path);
}

std::string QvObject::evaluatePath(const std::string& path, QvError* error) const
{
    QvError code = kQvNoError;
    std::string freePath = EvaluatePath(path, &code);
    // A success that yields an empty path is turned into kQvPathNullOrEmpty, so a caller never
    // gets an empty path together with no error.
    if (code == kQvNoError && freePath.empty())
        code = kQvPathNullOrEmpty;
    QvErrorSet(error, code);
    // Any failure returns an empty string, never the result EvaluatePath gave.
    return code == kQvNoError ? freePath : std::string();
}
