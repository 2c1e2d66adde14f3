// The program's start, event loop, quit requests and shutdown.

#include "app/MavrelProgram.h"

#include "app/SignalPipe.h"
#include "app/SingleInstance.h"
#include "clips/JobTaskFileVideo.h"
#include "foundation/DataFolder.h"
#include "foundation/LogFile.h"
#include "foundation/Logger.h"
#include "foundation/QvArguments.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "platform/DesktopBus.h"
#include "platform/OpenFileLimit.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/DialogWindowPresenter.h"
#include "shell/ModalRun.h"
#include "shell/QvApplication.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "shell/core/ModalLoops.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/style/QvWindowAppearance.h"
#include "ui/mainpane/MainPaneRegistrations.h"
#include "ui/sidebar/SidebarFactories.h"
#include "ui/toolkit/ToolkitRegistration.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the main window's close into a quit request (closing it quits the program).
class MainWindowCloseFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || MavrelIsQuitting())
            return QObject::eventFilter(watched, event);
        event->ignore();
        // Outside the window's own event: termination deletes the window.
        QTimer::singleShot(0, [] { MavrelRequestQuit(MavrelQuitRequest::kUser); });
        return true;
    }
};

struct Program
{
    bool ownsApplication = false;
    std::shared_ptr<QvQtMainThreadDispatcher> dispatcher;
    std::unique_ptr<QvSingleInstance> singleInstance;
    std::unique_ptr<QvSignalPipe> signalPipe;
    std::unique_ptr<MainWindowCloseFilter> closeFilter;
    std::unique_ptr<AppDelegate> delegate;
    bool quitting = false;
    bool inEventLoop = false; // MavrelRunLoop runs the loop (tests pump it themselves)
    bool terminationRan = false;
    bool threadsReturned = true;
};

// Main thread only.
Program* gProgram = nullptr;

void Terminate()
{
    Program& program = *gProgram;
    program.quitting = true;
    program.threadsReturned = program.delegate->applicationWillTerminate();
    program.terminationRan = true;
    // Only the program's own loop is left: exit() outside a loop would end every later nested loop
    // (a dialog's) at once.
    if (program.inEventLoop)
        QCoreApplication::exit(0);
}

void EndProgramObjects(Program& program)
{
    program.signalPipe.reset();
    program.singleInstance.reset();
    program.closeFilter.reset();
    if (program.dispatcher) {
        program.dispatcher->stop();
        QvMainThreadDispatcherInstall(nullptr);
        program.dispatcher.reset();
    }
    QvSetDialogsSuppressed(false);
}

// Another program holds the data folder and did not answer, or nothing of this user listens for it
// (still starting, or its places taken by another user): said on standard error and in a dialog;
// nothing of this launch starts.
void TellAlreadyRunning(const std::string& dataFolder, bool reached, const std::string& why)
{
    const int seconds = QvSingleInstance::kAnswerMilliseconds / 1000;
    std::fprintf(stderr,
                 "Mavrel is already running, or still quitting, with the data folder %s, and %s within %d "
                 "seconds%s%s. This launch does not start a second Mavrel.\n",
                 dataFolder.c_str(), reached ? "did not answer" : "this launch could not reach it", seconds,
                 why.empty() ? "" : ": ", why.c_str());
    std::fflush(stderr);
    const std::string prompt =
        reached ? QvLocalizedPrompt("kQvAlertTypeAlreadyRunningWithFolderPrompt", {dataFolder})
                : QvLocalizedPrompt("kQvAlertTypeAlreadyRunningUnreachedPrompt", {dataFolder, std::to_string(seconds)});
    QvRunModal(QvDialogRequest{kQvAlertTypeAlreadyRunning, prompt, kQvNoError});
}

// The lock of the data folder cannot be taken: the start-up's error dialog, as for a data folder
// that cannot be made, saying why in words (`prompt`, which holds them); the same on standard error
// and, where it can be written, in the log (the back end, which would open it, never starts).
int TellLockFailed(const std::string& dataFolder, const std::string& why, const std::string& prompt)
{
    std::fprintf(stderr, "Mavrel cannot lock its data folder (%s) and does not start.\n", why.c_str());
    std::fflush(stderr);
    {
        Logger log(dataFolder.c_str());
        if (log.error() == kQvNoError) {
            log.WriteString("Mavrel cannot lock its data folder (%s) and does not start", why.c_str());
            LogFile::Flush();
        }
    }
    QvRunModal(QvDialogRequest{kQvAlertTypeInitialisationError, prompt, kQvSingleInstanceLockNotTaken});
    return AppDelegate::exitStatusForCode(kQvSingleInstanceLockNotTaken);
}

} // namespace

std::optional<int> MavrelStart(int& argc, char** argv, MavrelProgramOptions options)
{
    if (gProgram != nullptr)
        return 1;
    // Copies to several drives at once keep many files open: the program takes what the system allows.
    QvRaiseOpenFileLimit();
    // A session bus that does not answer would hold Qt's own parts too, made with the application
    // object: it is refused before (the notifier and the inhibitor log why, once each).
    QvDesktopBusRefuseSilentSessionBus(nullptr);
    auto program = std::make_unique<Program>();
    if (QCoreApplication::instance() == nullptr) {
        new QvApplication(argc, argv);
        program->ownsApplication = true;
    }
    SetArguments(std::vector<std::string>(argv, argv + argc));
    QvInstallCameraClipFormats();
    program->dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    QvMainThreadDispatcherInstall(program->dispatcher);
    QvRegisterShellFactories(QvShellRegistry::shared());
    QvRegisterToolkitFactories(QvShellRegistry::shared());
    QvRegisterMainPaneFactories(QvShellRegistry::shared());
    QvRegisterSidebarFactories(QvShellRegistry::shared());
    AppDelegate::setQuitRequest([] { MavrelRequestQuit(MavrelQuitRequest::kUser); });
    QvAppearanceProvider::shared();
    QvInstallDialogWindowPresenter();
    QvFollowAppearanceInWindows();
    QvShellStateShared().reset();
    gProgram = program.get();

    // One program per data folder. Without a data folder the delegate's start-up reports why.
    std::optional<int> endedStatus;
    if (const std::string dataFolder = QvDataFolderPath(); !dataFolder.empty()) {
        program->singleInstance = std::make_unique<QvSingleInstance>();
        const QvSingleInstance::Claim claim = program->singleInstance->claim(dataFolder);
        switch (claim) {
        case QvSingleInstance::Claim::kOtherInstanceAnswered:
            endedStatus = 0;
            break;
        case QvSingleInstance::Claim::kOtherInstanceSilent:
        case QvSingleInstance::Claim::kOtherInstanceUnreached:
            TellAlreadyRunning(dataFolder, claim == QvSingleInstance::Claim::kOtherInstanceSilent,
                               program->singleInstance->failure());
            endedStatus = kMavrelExitAlreadyRunning;
            break;
        case QvSingleInstance::Claim::kLockFailed: {
            const std::string& why = program->singleInstance->failure();
            endedStatus =
                TellLockFailed(dataFolder, why, QvLocalizedPrompt("kQvAlertTypeDataFolderNotLockedPrompt", {why}));
            break;
        }
        case QvSingleInstance::Claim::kLockNameNotOurs: {
            const std::string& why = program->singleInstance->failure();
            endedStatus =
                TellLockFailed(dataFolder, why, QvLocalizedPrompt("kQvAlertTypeDataFolderLockNameHeldPrompt", {why}));
            break;
        }
        case QvSingleInstance::Claim::kFirst:
        case QvSingleInstance::Claim::kNoDataFolder:
            break;
        }
    }
    if (endedStatus) {
        EndProgramObjects(*program);
        gProgram = nullptr;
        if (program->ownsApplication)
            delete QCoreApplication::instance();
        return endedStatus;
    }

    program->delegate = std::make_unique<AppDelegate>(std::move(options.backEnd));
    AppDelegate* delegate = program->delegate.get();
    if (program->singleInstance) {
        QObject::connect(program->singleInstance.get(), &QvSingleInstance::reopenRequested, delegate,
                         [delegate] { delegate->applicationShouldHandleReopen(); });
        // Written once the log exists: where the lock is held, and why a later launch cannot find
        // this program.
        if (const std::string& elsewhere = program->singleInstance->lockElsewhere(); !elsewhere.empty())
            QvLog("%s", elsewhere.c_str());
        if (const std::string& places = program->singleInstance->places(); !places.empty())
            QvLog("%s", places.c_str());
        if (const std::string& failure = program->singleInstance->failure(); !failure.empty())
            QvLog("A later launch cannot reach this program: %s", failure.c_str());
    }

    QvError error = kQvNoError;
    QWidget* window = QvShellRegistry::shared().make(kQvMainWindowIdentifier, nullptr, kQvNoError, &error);
    if (window != nullptr) {
        program->closeFilter = std::make_unique<MainWindowCloseFilter>();
        window->installEventFilter(program->closeFilter.get());
        delegate->setMainWindow(window);
        window->show();
    }

    if (options.handleSignals) {
        program->signalPipe = std::make_unique<QvSignalPipe>();
        QObject::connect(program->signalPipe.get(), &QvSignalPipe::signalReceived, delegate,
                         [](int) { MavrelRequestQuit(MavrelQuitRequest::kSignal); });
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(application, &QGuiApplication::commitDataRequest, delegate, [](QSessionManager& manager) {
            if (!MavrelCommitData())
                manager.cancel();
        });

    QTimer::singleShot(0, delegate, [delegate] { delegate->applicationDidFinishLaunching(); });
    program.release();
    return std::nullopt;
}

void MavrelRunLoop()
{
    if (gProgram == nullptr || gProgram->quitting)
        return;
    gProgram->inEventLoop = true;
    QCoreApplication::exec();
    gProgram->inEventLoop = false;
}

bool MavrelRequestQuit(MavrelQuitRequest request)
{
    if (gProgram == nullptr || gProgram->quitting)
        return false;
    if (QvOpenModalLoopCount() > 0) {
        if (request == MavrelQuitRequest::kSignal)
            QvCloseOpenDialogs();
        QvAfterModalLoops([request] { MavrelRequestQuit(request); });
        return false;
    }
    if (request == MavrelQuitRequest::kUser && !gProgram->delegate->canApplicationQuit())
        return false;
    Terminate();
    return true;
}

bool MavrelCommitData()
{
    if (gProgram == nullptr || gProgram->quitting)
        return true;
    if (QvOpenModalLoopCount() > 0) {
        // Nothing is asked, nor ended, inside a modal loop. With jobs running the session waits for
        // the user's answer, asked once the loop has returned; without, the program quits then.
        const bool jobsRun = gProgram->delegate->fInterface() != nullptr &&
                             gProgram->delegate->fInterface()->getNumberOfActiveJobs() > 0;
        QvAfterModalLoops([] { MavrelRequestQuit(MavrelQuitRequest::kUser); });
        return !jobsRun;
    }
    return MavrelRequestQuit(MavrelQuitRequest::kUser);
}

void MavrelShutdown()
{
    if (gProgram == nullptr)
        return;
    Program& program = *gProgram;
    if (!program.terminationRan)
        Terminate();
    if (!program.threadsReturned) {
        // A thread still runs: nothing is freed under it, and the end is no clean one.
        LogFile::Flush();
        std::fflush(nullptr);
        std::quick_exit(kQvExitJobLeftRunning);
    }
    // The back end goes in its order; the headless services answer from here on.
    program.delegate.reset();
    EndProgramObjects(program);
    const bool ownsApplication = program.ownsApplication;
    delete gProgram;
    gProgram = nullptr;
    if (!ownsApplication)
        return;
    // Qt 6.4's Wayland client can wait for good in its display's destructor, for its event thread,
    // which waits for a read the main thread prepared and never makes. All of the program's own has
    // ended and its log is written: the process ends without that destructor.
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        LogFile::Flush();
        std::fflush(nullptr);
        std::quick_exit(0);
    }
    delete QCoreApplication::instance();
}

AppDelegate* MavrelDelegate()
{
    return gProgram != nullptr ? gProgram->delegate.get() : nullptr;
}

QWidget* MavrelMainWindow()
{
    return gProgram != nullptr && gProgram->delegate ? gProgram->delegate->mainWindow() : nullptr;
}

bool MavrelIsQuitting()
{
    return gProgram != nullptr && gProgram->quitting;
}

std::optional<bool> MavrelTerminationResult()
{
    if (gProgram == nullptr || !gProgram->terminationRan)
        return std::nullopt;
    return gProgram->threadsReturned;
}
