// The application delegate: start-up, the dialogs it shows and the requests it forwards.

#include "shell/AppDelegate.h"

#include "foundation/LogFile.h"
#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/JobCenter.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/ModalRun.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace {

constexpr auto kQueueThreadsWait = std::chrono::seconds(5);

std::atomic<AppDelegate*> gAppDelegate{nullptr};

std::optional<std::string> PromptOrNone(const std::string& prompt)
{
    return prompt.empty() ? std::nullopt : std::optional<std::string>(prompt);
}

} // namespace

AppDelegate::AppDelegate(TopMavrelOptions options) : ZELAppControllerWrapper(nullptr)
{
    gAppDelegate = this;
    if (const QvError error = startUp(std::move(options)); error != kQvNoError)
        quit(kQvAlertTypeInitialisationError, error);
}

AppDelegate::~AppDelegate()
{
    if (Interface* bridge = fInterface())
        (void)bridge->setAppDelegate(nullptr); // detaching answers "no delegate"
    releaseInterface();
    AppDelegate* self = this;
    gAppDelegate.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::shared()
{
    return gAppDelegate.load();
}

AppDelegate* AppDelegate::sharedOnMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread())
        return nullptr;
    return shared();
}

QvError AppDelegate::startUp(TopMavrelOptions options)
{
    // The internal notices go through the process's default centre.
    fInternalNotifier = &QvNotificationCenter::defaultCenter();
    // The framework's controller (the base class) is made and cannot fail. The bridge builds the
    // back end and is kept even when it reports an error.
    QvError error = kQvNoError;
    setFInterface(std::make_unique<Interface>(&error, std::move(options)));
    if (error != kQvNoError)
        return error;
    // The back end's up-calls reach this delegate from now on.
    if (const QvError delegateError = fInterface()->setAppDelegate(this); delegateError != kQvNoError)
        return delegateError;
    return setUpNotifications();
}

// ---- Launch, reopen, quit ----

void AppDelegate::applicationDidFinishLaunching()
{
    if (fInterface() == nullptr || fInterface()->applicationDidFinishLaunching() != kQvNoError)
        return;
    if (QvSidebarLink* sidebar = QvShellLinks::sidebar().get())
        if (sidebar->setAppBanner() != kQvNoError)
            return;
    openPage(MainPanePages::kNewJobPage, std::nullopt);
    QvShellState& state = QvShellStateShared();
    state.fAppFinishedLoading = true;
    (void)setupMenus(state.fMainWindowLive); // menus keep the titles they have
}

bool AppDelegate::applicationShouldHandleReopen()
{
    QWidget* window = nullptr;
    if (QvMainWindowLink* link = QvShellLinks::mainWindow().get())
        window = link->window();
    if (window == nullptr)
        window = fMainWindow.data();
    QvLog("Another launch asked for the main window; it comes forward");
    if (window != nullptr) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    return false;
}

bool AppDelegate::canApplicationQuit()
{
    const uint32_t activeJobs = fInterface() != nullptr ? fInterface()->getNumberOfActiveJobs() : 0;
    if (activeJobs == 0)
        return true;
    // An untranslated question is never asked: the lookup answers with the key itself then.
    if (QvStringGetLocalizeNSString("kQvAlertTypePermissionTerminatingApplicationPrompt") ==
        "kQvAlertTypePermissionTerminatingApplicationPrompt")
        return true;
    const std::string prompt =
        QvLocalizedPrompt("kQvAlertTypePermissionTerminatingApplicationPrompt", {std::to_string(activeJobs)});
    QvError error = kQvNoError;
    const bool agreed = askPermission(kQvAlertTypeQuitWithActiveJobs, &error, prompt);
    return agreed || error != kQvNoError;
}

void AppDelegate::closeWindows()
{
    for (QPointer<QWidget>* window : {&fMainWindow, &fLogWindowController, &fThirdPartyWindowController,
                                      &fAboutWindowController, &fSplashWindowController}) {
        if (QWidget* widget = window->data()) {
            widget->close();
            delete widget;
        }
    }
    if (QvMainWindowLink* link = QvShellLinks::mainWindow().get())
        delete link->window();
    if (QvLogWindowLink* link = QvShellLinks::logWindow().get())
        delete link->window();
}

bool AppDelegate::applicationWillTerminate()
{
    if (fTerminated)
        return *fTerminated;
    // From now on nothing is shown: alerts and questions are logged and answered as the headless
    // services answer, a naming conflict gets no answer, a job's end is only logged.
    fQuitting = true;
    QvSetDialogsSuppressed(true);
    if (fInterface() != nullptr && fInterface()->topMavrel() != nullptr)
        fInterface()->topMavrel()->setQuitting();
    // Job threads waiting on a naming conflict go on (unanswered), and leave the job list before
    // it goes with the windows; what they ask of the main thread meanwhile runs.
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->releaseAllWaitingConflicts();
    const bool conflictsLeft =
        QvPumpMainThreadUntil([this] { return fConflictQuestionsInside.load() == 0; }, kQueueThreadsWait);
    // Edits a page writes later (typed options) are written while the back end is there; then no
    // page timer may reach it any more.
    if (QvPendingWritesLink* pending = QvShellLinks::pendingWrites().get())
        pending->writePendingChanges();
    if (conflictsLeft)
        closeWindows();
    else
        QvLog("A job thread did not leave the job list's naming question in time; the windows are kept");
    // Background work of the shell (exports, size counts, clean-ups) works in the job center, so it
    // ends before the center goes; the dispatcher is pumped meanwhile.
    const bool queuesReturned = QvGlobalQueues::shared().waitForAll(kQueueThreadsWait);
    // Every active job is cancelled and its thread waited for, the dispatcher pumped meanwhile; the
    // center stays unfreed while a background thread may still be inside it.
    const bool jobsReturned = JobCenter::closeJobCenter(queuesReturned);
    releaseNotifications();
    // The closing lines; the bridge lets go of the update center.
    if (fInterface() != nullptr)
        (void)fInterface()->applicationWillTerminate(); // quitting goes on either way
    fTerminated = jobsReturned && queuesReturned && conflictsLeft;
    if (!*fTerminated)
        QvLog("A job or background thread did not return in time; the program ends without freeing its memory");
    return *fTerminated;
}

int AppDelegate::exitStatusForCode(QvError code)
{
    const int low = static_cast<int>(static_cast<uint32_t>(code) & 0xFFu);
    return low != 0 ? low : 1;
}

void AppDelegate::quit(QvAlertType type, QvError error)
{
    // The code's words, never the number alone (the dialog adds the number); also in the log where
    // the start-up got as far as opening it, else on standard error.
    std::string words = QvErrorGetDescription(error);
    if (words.empty())
        words = QvStringGetLocalizeNSString("kErrorWithoutDescription");
    QvLog("Mavrel cannot go on and quits: %s", QvErrorCodeText(error).c_str());
    const std::string prompt = QvLocalizedPrompt("kAlertPromptWithErrorCodePlaceHolder", {words});
    QvRunModal(QvDialogRequest{type, prompt, error});
    LogFile::Flush();
    std::fflush(nullptr);
    // Static destructors would race threads that still run.
    std::quick_exit(exitStatusForCode(error));
}

// ---- Dialogs ----

void AppDelegate::alert(QvAlertType type, const std::optional<std::string>& customPrompt, QvError error)
{
    // Off the main thread the alert waits its turn behind the jobs' alerts, so that one dialog is
    // open at a time, in the order raised.
    if (!fQuitting.load() && !IsMainThread())
        if (TopMavrel* top = TopMavrel::sharedInstance();
            top != nullptr && top->alertInTurn(type, customPrompt.value_or(std::string()), error))
            return;
    showAlertNow(type, customPrompt, error);
}

void AppDelegate::showAlertNow(QvAlertType type, const std::optional<std::string>& customPrompt, QvError error)
{
    if (fQuitting.load()) {
        QvLog("Alert %d (code %d) while quitting: %s", static_cast<int>(type), static_cast<int>(error),
              customPrompt.value_or(std::string()).c_str());
        return;
    }
    QvRunModal(QvDialogRequest{type, customPrompt, error});
}

void AppDelegate::backgroundAlert(QvAlertType type, QvError error)
{
    QvDispatchGlobalAsync(QvQueuePriority::kBackground, [type, error] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->alert(type, std::nullopt, error);
    });
}

bool AppDelegate::askPermission(QvAlertType type, QvError* error, const std::optional<std::string>& customPrompt)
{
    if (error != nullptr)
        *error = kQvNoError;
    if (fQuitting.load()) {
        QvLog("Question %d while quitting, answered no: %s", static_cast<int>(type),
              customPrompt.value_or(std::string()).c_str());
        return false;
    }
    return QvRunModal(QvDialogRequest{type, customPrompt, kQvNoError}).fResult == 1;
}

// ---- Pages ----

void AppDelegate::openPage(MainPanePages page, const std::optional<std::string>& jobUUID)
{
    namespace Name = QvNotifications::Internal::Name;
    QvShellState& state = QvShellStateShared();
    state.fJobUUID.clear();
    state.fDisplayOnGoingJob.set(false);

    const char* notice = nullptr;
    const bool hasJob = jobUUID.has_value() && !jobUUID->empty();
    switch (page) {
    case MainPanePages::kNewJobPage:
        notice = Name::kOpenJob;
        break;
    case MainPanePages::kOnGoingJobs:
    case MainPanePages::kImportPage:
    case MainPanePages::kResultsPage:
        if (hasJob) {
            state.fJobUUID = *jobUUID;
            state.fDisplayOnGoingJob.set(true);
            notice = page == MainPanePages::kResultsPage ? Name::kOpenJobResults : Name::kOpenJob;
        }
        break;
    case MainPanePages::kErrorPage:
        notice = Name::kOpenErrorMainPanePage;
        break;
    case MainPanePages::kNoPage:
        break;
    }
    // Without a notice no page changes, so the page records keep naming the page that is shown.
    if (notice == nullptr)
        return;
    state.fNextLiveMainPanePage = page;
    fInternalNotifier->post(notice);
    state.fCurrentLiveMainPanePage = state.fNextLiveMainPanePage;
}

QWidget* AppDelegate::mainWindow() const
{
    return fMainWindow.data();
}

// ---- Up-calls ----

void AppDelegate::alertFor(QvAlertType type, const std::string& customPrompt, QvError error)
{
    // The back end's queue has given the alert its turn.
    showAlertNow(type, PromptOrNone(customPrompt), error);
}

bool AppDelegate::askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt)
{
    return askPermission(type, error, PromptOrNone(customPrompt));
}

bool AppDelegate::displayingOnGoingJob()
{
    return QvShellStateShared().fDisplayOnGoingJob.get();
}
