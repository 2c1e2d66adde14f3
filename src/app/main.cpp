// Mavrel's entry point.

#include "clips/JobTaskFileVideo.h"
#include "foundation/HeadlessShellServices.h"
#include "foundation/QvArguments.h"
#include "foundation/ShellServices.h"
#include "platform/BuildInfo.h"
#include "platform/ResourcePaths.h"

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The user's locale for what the user reads; numbers are always written and read in the C form.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    SetArguments(std::vector<std::string>(argv, argv + argc));
    QvInstallCameraClipFormats();

    // Until the shell exists the headless services serve the back end; they log to Logs/Mavrel.log
    // in the data folder.
    auto services = std::make_shared<QvHeadlessShellServices>();
    QvShellServicesInstall(services);
    if (const QvError error = services->openLogger(); error != kQvNoError) {
        std::fprintf(stderr, "Mavrel cannot open its log file (error %d)\n", static_cast<int>(error));
        return 1;
    }
    QvLog("Mavrel %s started", QvBuildVersionText());

    const std::string resources = QvPlatformResourcesFolder();
    std::printf("Mavrel %s\n", QvBuildVersionText());
    std::printf("Built %s %s\n", QvBuildDateText(), QvBuildTimeText());
    std::printf("Resources: %s\n", resources.empty() ? "(not found)" : resources.c_str());
    std::printf("Nothing else is built yet.\n");
    QvLog("Mavrel %s quits", QvBuildVersionText());
    return 0;
}
