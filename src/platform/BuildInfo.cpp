// The program's version, identifier and the build stamp it was given at start.

#include "platform/BuildInfo.h"

#include "MavrelVersion.h"

#include <atomic>

namespace {
std::atomic<const char*> sBuildDate{"unknown"};
std::atomic<const char*> sBuildTime{"unknown"};
} // namespace

const char* QvBuildVersionText()
{
    return MAVREL_VERSION_TEXT;
}

const char* QvApplicationIdentifier()
{
    return MAVREL_APPLICATION_IDENTIFIER;
}

const char* QvBuildDateText()
{
    return sBuildDate.load();
}

const char* QvBuildTimeText()
{
    return sBuildTime.load();
}

void QvSetBuildStamp(const char* date, const char* time)
{
    sBuildDate.store(date);
    sBuildTime.store(time);
}
