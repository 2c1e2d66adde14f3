// The program in-process: its start without the event loop, and its shutdown.

#include "support/qt/ProgramHarness.h"

#include "shell/framework/ZELAppControllerWrapper.h"

#include <QCoreApplication>

#include <utility>

namespace mavrel::test {

namespace {

int gArgumentCount = 1;
char gProgramName[] = "mavrel";
char* gArguments[] = {gProgramName, nullptr};

} // namespace

ProgramHarness::ProgramHarness(MavrelProgramOptions options)
{
    options.handleSignals = false;
    ZELAppControllerWrapper::setIsTesting(true);
    fStartStatus = MavrelStart(gArgumentCount, gArguments, std::move(options));
}

ProgramHarness::~ProgramHarness()
{
    shutdown();
}

void ProgramHarness::shutdown()
{
    if (fShutDown || fStartStatus.has_value())
        return;
    fShutDown = true;
    MavrelRequestQuit(MavrelQuitRequest::kSignal);
    MavrelShutdown();
    ZELAppControllerWrapper::setIsTesting(false);
    // Deferred deletions of the program's objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace mavrel::test
