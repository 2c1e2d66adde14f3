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

#include "shell/core/InterfaceDelegate.h"
#include "shell/core/QvHorn.h"
#include "shell/core/QvPushNotifier.h"
#include "shell/core/ShellState.h"
#include "shell/core/TopMavrel.h"
#include "shell/framework/ZELAppControllerWrapper.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class InterfaceRequests;
class QMenu;
class QvNotificationCenter;
class QWidget;

// Alert types the delegate raises itself.
constexpr QvAlertType kQvAlertTypeQuitWithActiveJobs = 205;
constexpr QvAlertType kQvAlertTypeInitialisationError = 301;
// Another program holds the data folder and did not answer.
constexpr QvAlertType kQvAlertTypeAlreadyRunning = 302;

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
    // The delegate when called on the application object's thread; none on any other thread or
    // before the application object exists. Windows and views take their delegate through this, so
    // one made off the main thread never reaches into the interface.
    static AppDelegate* sharedOnMainThread();

    // ---- Launch, reopen, quit ----
    // The bridge's start line and update monitor, the sidebar's banner, the new-job page, the
    // launched flag and the menus; each step stops the rest with a non-zero code.
    void applicationDidFinishLaunching();
    // Another launch asked for the program: the main window comes forward. False, as the platform's
    // hook answers.
    bool applicationShouldHandleReopen();
    // True when the program may quit: no active job, or the user agreed to quit with them.
    bool canApplicationQuit();
    // Termination up to the back end's closing lines (quitting flag, waiting conflicts released and
    // their job threads out of the job list, pending page edits written, windows closed, queue
    // threads waited for, jobs cancelled and waited for, notifications released, closing lines). True when every job and queue
    // thread returned in time; false means a thread still runs and nothing may be freed under it
    // (the windows too stay, when a job thread did not leave the job list). Runs once; later calls
    // return the first answer.
    bool applicationWillTerminate();
    bool isQuitting() const { return fQuitting.load(); }

    // The exit status of quit for a code.
    static int exitStatusForCode(QvError code);

    // ---- Dialogs ----
    // Shows the alert and returns when it has closed (from any thread). Off the main thread it
    // waits its turn in the back end's queue of alerts: one is open at a time.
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

    // ---- Menus (main thread) ----
    // The submenu of the menu bar's item with the tag: none and 2101 without a main window or menu
    // bar, 2020 for an unknown tag, 2102 for an item without a submenu.
    QMenu* getMenu(int tag, QvError* error);
    // Each titles its menu and items and enables them by the flag (the edit menu ignores it); a
    // missing translation stops with 2098, a preset row without a cell with 2159. The application,
    // edit and help menus' setups are private: only setupMenus runs them.
    [[nodiscard]] QvError setupJobMenu(bool enabled);
    [[nodiscard]] QvError setupPresetMenu(bool enabled);
    [[nodiscard]] QvError setupLogMenu(bool enabled);
    // The six in the order 100, 200, 500, 400, 300, 600; the first non-zero code stops the rest.
    [[nodiscard]] QvError setupMenus(bool enabled);
    // The preset rule: the flag is set and a row of the preset list shows an activated preset;
    // 2159 when a row has no cell.
    bool anyPresetActivated(bool enabled, QvError* error);
    // The action of the menu item with the tag.
    void performMenuAction(int tag);
    // What the quit item asks for: the program's quit request (the program installs it).
    static void setQuitRequest(std::function<void()> request);

    // ---- Actions of the check and trash buttons ----
    // The job page's buttons pass no page; a preset editor's pass the editor. A preset editor's
    // buttons reach only preset notices, which name the editor (none from the job page), and an
    // editor answers only the notices naming it: they never start, or delete, a job, nor act on
    // another editor's preset.
    void executeCheckAction(QObject* presetPage = nullptr);
    void executeTrashAction(QObject* presetPage = nullptr);

    // ---- Services to the pages ----
    // The requests behind the shown job's services (job info, task count and tasks, deletion): the
    // bridge, or the stand-in a test installs (null gives the bridge back).
    InterfaceRequests* requests() const;
    void setRequests(InterfaceRequests* requests) { fRequests = requests; }
    // What a page sends its requests to: its own stand-in when a test gave it one, else the requests
    // of its delegate (the shared one when it has none); null without a delegate.
    static InterfaceRequests* requestsFor(InterfaceRequests* own, const AppDelegate* delegate = nullptr);
    enum SendOptions
    {
        kSendSettings = 0,
        kSendNewJob = 1,
        kSendNewPreset = 2,
        kSendPresetUpdate = 3,
    };
    // The record down to the bridge; 2143 for a preset update without its preset UUID.
    [[nodiscard]] QvError send(const QvPlistValue& data, SendOptions option,
                               const std::optional<std::string>& presetUUID);
    // Posts the active presets (kUpdatePresets); on failure returns the code and posts nothing.
    [[nodiscard]] QvError updateActivePresets();
    // The shown job's data, or the job template for a new job; none after any failure.
    std::optional<QvPlistValue> getJobInfo();
    uint32_t getTaskCountForCurrentJob(QvError* error);
    std::optional<QvPlistValue> getTask(uint32_t index, QvError* error);
    // The bridge's code; a refusal is shown as alert 13 with it.
    [[nodiscard]] QvError deleteJob(const std::string& uuid);
    // Asks for one folder, then exports the archived job's reports there in the background and
    // shows the outcome. 0 at once (also when the panel was cancelled).
    [[nodiscard]] QvError createReport(const std::string& uuid);
    // Asks for files or folders through the file panel, titled "kChooseFilesOrFolders"; none when
    // cancelled.
    std::optional<std::vector<std::string>> askUserForPath(bool canChooseFiles, bool allowMultiplePaths,
                                                           bool allowCreatingDirectories);
    // Counts the sources in the background; the answer comes back as kSetSourceStackDetails.
    void calculateSourceInfo(const QvPlistValue& sources);
    // The job row's offload details for the main pane (kUpdateOffloadDetails).
    void sendOffloadData(QObject* jobCell);
    // Forwards to the job list.
    void updateJobList();
    void updateJobListings(uint32_t index);
    // Opens the existing path in the file manager; 2066 for a missing path, with alert 37.
    [[nodiscard]] QvError openItemAt(const std::string& path);
    // Opens an absolute http, https or file address; anything else is alert 30 with 2170.
    [[nodiscard]] QvError openUrlString(const std::string& address);
    // Asks (203), then empties the log file and the log window.
    [[nodiscard]] QvError clearLogFile();
    // The feedback page's address.
    static std::string feedbackAddress();
    // The dialog that shows a report export's result: 100 for 0, 5 for -2, the standard alert else.
    static QvAlertType reportResultAlertType(QvError result);

    // ---- Up-calls of the bridge ----
    void alertFor(QvAlertType type, const std::string& customPrompt, QvError error) override;
    bool askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt) override;
    QvPlistValue warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                          QvError* error) override;
    [[nodiscard]] QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID,
                                                const std::string& uuid) override;
    void updateLogWindowWith(const std::string& text) override;
    void updateVolumeDetailsWith(const QvPlistValue& details) override;
    bool displayingOnGoingJob() override;
    void removeFromFileSystemStackWithPath(const std::string& path) override;
    bool isPathInDestinationStackWithPath(const std::string& path) override;
    [[nodiscard]] QvError showUpdateWindowWith(ZEL_UpdateMonitor* monitor) override;
    [[nodiscard]] QvError startCheckingForUpdatesWith(UpdateCenter* center) override;
    [[nodiscard]] QvError showSplashWindow() override;
    void updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error) override;

    // The update center the update windows and the manual check work with (none until one of them
    // was asked for). Held here, so termination (which lets the back end's go) never frees it under
    // a window or a check that still uses it.
    UpdateCenter* updateCenter() const { return fUpdateIntferface.get(); }
    void setUpdateCenter(std::shared_ptr<UpdateCenter> center) { fUpdateIntferface = std::move(center); }
    // Where the internal notices are posted: the process's default centre from start-up on.
    QvNotificationCenter* internalNotifier() const { return fInternalNotifier; }
    // The job page's answer to the last destination-path question, which it gives while the
    // question's notice is posted.
    void setPathIsInDestinationStack(bool contained) { fPathIsInDestinationStack = contained; }
    // The windows made on demand while they are open; none otherwise.
    QWidget* logWindow() const { return fLogWindowController.data(); }
    QWidget* aboutWindow() const { return fAboutWindowController.data(); }
    QWidget* splashWindow() const { return fSplashWindowController.data(); }

    // ---- Desktop notifications and alert sounds (AppDelegateNotifications.cpp) ----
    // Closes every desktop notification of the job; true when at least one was closed. 2166 when
    // the notifier has no bus.
    bool removeNotification(const std::string& jobUUID, QvError* error);
    // None before start-up made them.
    QvHorn* horn() const { return fHorn.get(); }
    QvPushNotifier* externalNotifier() const { return fExternalNotifier.get(); }

private:
    // Shows the alert now: modally on the main thread, from elsewhere through the modal run.
    void showAlertNow(QvAlertType type, const std::optional<std::string>& customPrompt, QvError error);
    // The main pane shows a job that failed or was cancelled (its page says why).
    bool mainPaneShowsAFailure();
    [[nodiscard]] QvError startUp(TopMavrelOptions options);
    // Logs the code with its words, shows the dialog of the type with the localised
    // "kAlertPromptWithErrorCodePlaceHolder" prompt holding the code's words, and the code, then
    // ends the process with the code's low 8 bits as its status (1 when those are 0, so no failure
    // ever exits 0).
    [[noreturn]] void quit(QvAlertType type, QvError error);
    // The setups that only setupMenus runs (see the public ones).
    [[nodiscard]] QvError setupMavrelMenu(bool enabled);
    [[nodiscard]] QvError setupEditMenu(bool enabled);
    [[nodiscard]] QvError setupHelpMenu(bool enabled);
    // Posts kJobFinished with the job's UUID (on the calling thread).
    void jobFinished(const std::string& uuid);
    // Closes every notification still shown (termination).
    void releaseNotifications();
    // The last of start-up: the notifier (a desktop without a notification service is not an
    // error) and the sound player.
    [[nodiscard]] QvError setUpNotifications();
    std::unique_ptr<QvPushNotifier> fExternalNotifier;
    std::unique_ptr<QvHorn> fHorn;
    // Termination closes the windows the delegate made and the main and log windows, and deletes them.
    void closeWindows();
    // Job threads inside the job list's naming-conflict question: the list goes only once they
    // have all left it.
    std::atomic<int> fConflictQuestionsInside{0};

    std::shared_ptr<UpdateCenter> fUpdateIntferface;
    QvNotificationCenter* fInternalNotifier = nullptr;
    std::atomic<bool> fPathIsInDestinationStack{false};
    QPointer<QWidget> fLogWindowController;
    QPointer<QWidget> fThirdPartyWindowController;
    QPointer<QWidget> fAboutWindowController;
    QPointer<QWidget> fSplashWindowController;
    QPointer<QWidget> fMainWindow;
    InterfaceRequests* fRequests = nullptr;
    std::atomic<bool> fQuitting{false};
    std::optional<bool> fTerminated; // the answer of the one termination
};
