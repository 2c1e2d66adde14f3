#pragma once
// The application delegate: the hub of the interface side. Its constructor builds the bridge and
// through it the whole back end; it shows every alert, question and error-and-quit dialog through
// the modal run, decides whether the program may quit, switches the main pane's pages by posting
// the internal notices, and answers the bridge's up-calls.
//
// Threads: every method runs on the main thread except the up-calls and the alert paths, which
// come from job threads and queues and reach the main thread through the dispatcher (the caller
// waits until its dialog has closed). While the program quits, nothing is shown any more: alerts
// and questions are logged and get the headless answers.

#include "shell/ZELAppControllerWrapper.h"
#include "shell/core/InterfaceDelegate.h"
#include "shell/core/ShellState.h"
#include "shell/core/TopMavrel.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QvNotificationCenter;
class QWidget;

// Alert types the delegate raises itself.
constexpr QvAlertType kQvAlertTypeQuitWithActiveJobs = 205;
constexpr QvAlertType kQvAlertTypeInitialisationError = 301;

class AppDelegate : public QObject, public ZELAppControllerWrapper, public InterfaceDelegate
{
public:
    // Start-up: the fields, the framework's controller, the bridge with the whole back end, this
    // delegate on the bridge, the notifier and the sound player. Any failure shows the
    // initialisation-error dialog (301) with its code and ends the process (quit).
    explicit AppDelegate(TopMavrelOptions options = {});
    // Destroys the bridge and with it the back end (termination ran first).
    ~AppDelegate() override;

    // The delegate while one exists.
    static AppDelegate* shared();

    // ---- Launch, reopen, quit ----
    // The bridge's start line and update monitor, the sidebar's banner, the new-job page, the
    // launched flag and the menus; each step stops the rest with a non-zero code.
    void applicationDidFinishLaunching();
    // Another launch asked for the program: the main window comes forward. False, as the platform's
    // hook answers.
    bool applicationShouldHandleReopen();
    // True when the program may quit: no active job, or the user agreed to quit with them.
    bool canApplicationQuit();
    // Termination up to the back end's closing lines (quitting flag, waiting conflicts released,
    // windows closed, jobs cancelled and waited for, queue threads waited for, notifications
    // released, closing lines). True when every job and queue thread returned in time; false means
    // a thread still runs and nothing may be freed under it. Runs once; later calls return the
    // first answer.
    bool applicationWillTerminate();
    bool isQuitting() const { return fQuitting.load(); }

    // Shows the dialog of the type with the localised "kAlertPromptWithErrorCodePlaceHolder" prompt
    // and the code, then ends the process with the code's low 8 bits as its status (1 when those
    // are 0, so no failure ever exits 0).
    [[noreturn]] void quit(QvAlertType type, QvError error);
    // The exit status of quit for a code.
    static int exitStatusForCode(QvError code);

    // ---- Dialogs ----
    // Shows the alert and returns when it has closed (from any thread).
    void alert(QvAlertType type, const std::optional<std::string>& customPrompt, QvError error);
    // Returns at once; the alert follows from a background thread.
    void backgroundAlert(QvAlertType type, QvError error);
    // True only when the user chose the first button; `error` is set to 0. Asked on the main thread;
    // a caller elsewhere waits for it there.
    bool askPermission(QvAlertType type, QvError* error, const std::optional<std::string>& customPrompt);

    // ---- Pages ----
    // Clears the shown job, then posts the notice of the page; pages that need a job UUID get none
    // without one, and then the page records stay as they were.
    void openPage(MainPanePages page, const std::optional<std::string>& jobUUID);

    // ---- Windows ----
    // The program's main window (made from the registry), which termination closes and deletes.
    void setMainWindow(QWidget* window) { fMainWindow = window; }
    QWidget* mainWindow() const;

    // ---- Seams later parts of the interface fill ----
    // The menu set-ups run when launching has finished, in order, each given whether the main
    // window is live; the first non-zero code stops the rest.
    using MenuSetup = std::function<QvError(bool enabled)>;
    static void setMenuSetups(std::vector<MenuSetup> setups);
    // Removes the delivered user notifications at termination.
    static void setReleaseNotifications(std::function<void()> release);

    // ---- Services to the pages ----
    // Asks for files or folders through the file panel, titled "kChooseFilesOrFolders"; none when
    // cancelled.
    std::optional<std::vector<std::string>> askUserForPath(bool canChooseFiles, bool allowMultiplePaths,
                                                           bool allowCreatingDirectories);

    // ---- Up-calls of the bridge ----
    void alertFor(QvAlertType type, const std::string& customPrompt, QvError error) override;
    bool askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt) override;
    QvPlistValue warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                          QvError* error) override;
    QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) override;
    void updateLogWindowWith(const std::string& text) override;
    void updateVolumeDetailsWith(const QvPlistValue& details) override;
    bool displayingOnGoingJob() override;
    void removeFromFileSystemStackWithPath(const std::string& path) override;
    bool isPathInDestinationStackWithPath(const std::string& path) override;
    QvError showUpdateWindowWith(UpdateMonitor* monitor) override;
    QvError startCheckingForUpdatesWith(UpdateCenter* center) override;
    QvError showSplashWindow() override;
    void updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error) override;

    // Fields of the delegate (the windows are made on demand by later parts).
    UpdateCenter* fUpdateIntferface = nullptr;
    QvNotificationCenter* fInternalNotifier = nullptr;
    std::atomic<bool> fPathIsInDestinationStack{false};
    QPointer<QWidget> fLogWindowController;
    QPointer<QWidget> fThirdPartyWindowController;
    QPointer<QWidget> fAboutWindowController;
    QPointer<QWidget> fSplashWindowController;

private:
    QvError startUp(TopMavrelOptions options);
    // Termination step 3.
    void closeWindows();

    QPointer<QWidget> fMainWindow;
    std::atomic<bool> fQuitting{false};
    std::optional<bool> fTerminated; // the answer of the one termination
};
