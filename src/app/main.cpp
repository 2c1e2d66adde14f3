// Mavrel's entry point.

#include "app/DesktopSession.h"
#include "app/MavrelProgram.h"
#include "platform/BuildInfo.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QvInstallBuildStamp();
    const std::vector<std::string> arguments(argv, argv + argc);
    // An unset variable reads as "", so the probes cannot tell unset from empty.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    // Without a usable desktop session, the reason goes to stderr and the process exits with 1
    // before any start-up runs.
    if (const std::optional<std::string> missing =
            QvMissingDesktopSession(arguments, variable, QvConnectingDisplayProbes(arguments, variable))) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }
    // A status from MavrelStart ends the process before the loop; MavrelShutdown runs only after
    // MavrelRunLoop returns.
    if (const std::optional<int> status = MavrelStart(argc, argv))
        return *status;
    MavrelRunLoop();
    MavrelShutdown();
    return 0;
}
