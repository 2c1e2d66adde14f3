// Texts fixed when the program is built.

#include "foundation/QvString.h"

#include "platform/BuildInfo.h"

const char* QvStringGetRawBuildVersionString()
{
    return QvBuildVersionText();
}

// Each NSString form copies the same build text into an owned std::string, so callers need not
// free anything.
std::string QvStringGetRawBuildVersionNSString()
{
    return QvBuildVersionText();
}

std::string QvStringGetBuildDateNSString()
{
    return QvBuildDateText();
}

std::string QvStringGetBuildTimeNSString()
{
    return QvBuildTimeText();
}

std::string QvStringGetRawLibraryHashNSString()
{
    // Returns a fixed literal rather than a value read from the build information.
    return "xxxx";
}
