// Mavrel's entry point.

#include "foundation/QvArguments.h"
#include "platform/BuildInfo.h"
#include "platform/ResourcePaths.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The user's locale for what the user reads; numbers are always written and read in the C form.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    SetArguments(std::vector<std::string>(argv, argv + argc));

    const std::string resources = QvPlatformResourcesFolder();
    std::printf("Mavrel %s\n", QvBuildVersionText());
    std::printf("Built %s %s\n", QvBuildDateText(), QvBuildTimeText());
    std::printf("Resources: %s\n", resources.empty() ? "(not found)" : resources.c_str());
    std::printf("Nothing else is built yet.\n");
    return 0;
}
