#include "ShellCoreRig.h"

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/GlobalQueues.h"

#include <chrono>
#include <thread>

namespace mavrel::test {

TopMavrelOptions QuietTopMavrelOptions()
{
    TopMavrelOptions options;
    options.jobCenter.powerInhibitor = std::make_unique<InertPowerInhibitor>();
    return options;
}

ShellCoreRig::ShellCoreRig(QvError* startUp, bool withDelegate, TopMavrelOptions options)
{
    QvError code = 0;
    fBridge = std::make_unique<Interface>(&code, std::move(options));
    fStarted = code == 0;
    QvErrorSet(startUp, code);
    if (withDelegate)
        fBridge->setAppDelegate(&fDelegate);
}

ShellCoreRig::~ShellCoreRig()
{
    if (fBridge)
        terminate();
}

std::string ShellCoreRig::logPath() const
{
    QvError code = 0;
    const char* folder = ApplicationDataFolder(&code);
    return std::string(folder != nullptr ? folder : "") + "/Logs/Mavrel.log";
}

void ShellCoreRig::terminate()
{
    if (!fBridge)
        return;
    // A failed start-up ends the program at once: no termination runs then.
    if (TopMavrel* top = fBridge->topMavrel(); top != nullptr && fStarted) {
        top->setQuitting();
        JobCenter::closeJobCenter();
        QvGlobalQueues::shared().waitForAll(std::chrono::seconds(5));
        fBridge->applicationWillTerminate();
    }
    fBridge->setAppDelegate(nullptr);
    fBridge.reset();
}

bool WaitForJobStatus(InterfaceRequests& bridge, uint32_t index, int32_t status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        QvError code = 0;
        const QvPlistValue row = bridge.getMinimalJobDataForJobAt(index, &code);
        QvError readCode = 0;
        const std::optional<int32_t> current = GetIntData(row, "kStatusCodeFrameType", "kStatusCodeKey", &readCode);
        if (code == 0 && current && *current == status)
            return true;
        // Polls as the job list does; the job thread runs meanwhile.
        std::this_thread::yield();
    }
    return false;
}

} // namespace mavrel::test
