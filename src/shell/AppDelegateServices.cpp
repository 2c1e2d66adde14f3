// The delegate's services to the pages and the back end: records sent down, the shown job, reports,
// sources, volumes, path questions, naming conflicts, files and addresses, the log window and the
// update and splash windows.

#include "shell/AppDelegate.h"

#include "MavrelVersion.h"
#include "foundation/QvString.h"
#include "jobcenter/common/JobStatus.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/ResourcePaths.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePanel.h"
#include "shell/QvUpdateWindowController.h"
#include "shell/ShellErrors.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/UpdateCenter.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace {

namespace Name = QvNotifications::Internal::Name;
namespace InfoKey = QvNotifications::Internal::InfoKey;

// Alert types used below. The standard type is the fallback for report results other than made and
// not made.
constexpr QvAlertType kQvAlertTypeStandard = -1;
constexpr QvAlertType kQvAlertTypeReportNotMade = 5;
constexpr QvAlertType kQvAlertTypeJobDeletion = 13;
constexpr QvAlertType kQvAlertTypeNotAnAddress = 30;
constexpr QvAlertType kQvAlertTypeCannotOpenInFileManager = 37;
constexpr QvAlertType kQvAlertTypeReportMade = 100;
constexpr QvAlertType kQvAlertTypePermissionClearLog = 203;

// Paths arrive as bytes in the local file-name encoding; decodeName turns them into the text the
// pages compare against.
QString PathText(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// An absolute http or https address with a host, or a file address.
bool IsOpenableAddress(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    return scheme == QStringLiteral("file") && url.path().startsWith(QLatin1Char('/'));
}

} // namespace

// ---- Records down ----

QvError AppDelegate::send(const QvPlistValue& data, SendOptions option, const std::optional<std::string>& presetUUID)
{
    Interface* bridge = fInterface();
    if (bridge == nullptr)
        return kQvInterfaceNoDelegate;
    // Each option maps to one bridge call. Only a new job refreshes the job list, and only when
    // the bridge accepted it.
    switch (option) {
    case kSendSettings:
        return bridge->updateSettings(data);
    case kSendNewJob: {
        const QvError error = bridge->createNewJob(data);
        if (error == kQvNoError)
            updateJobList();
        return error;
    }
    case kSendNewPreset:
        return bridge->createNewPreset(data);
    case kSendPresetUpdate:
        // Without the UUID the bridge would save under an empty name.
        if (!presetUUID.has_value() || presetUUID->empty())
            return kQvNoUUID;
        return bridge->savePresetDataWithUUID(*presetUUID, data);
    }
    // Reached only with an option value outside the four handled.
    return kQvBadParameter;
}

QvError AppDelegate::updateActivePresets()
{
    Interface* bridge = fInterface();
    if (bridge == nullptr)
        return kQvInterfaceNoDelegate;
    QvError error = kQvNoError;
    const QvPlistValue presets = bridge->createActivePresetPacket(&error);
    // An empty list posted after a failure would strip every preset destination from the job
    // being composed.
    if (error != kQvNoError)
        return error;
    // The packet travels as one QVariant under a single key to the pages that listen for
    // kUpdatePresets.
    fInternalNotifier->post(Name::kUpdatePresets,
                            {{InfoKey::kActivePresetAndDestinationsKey, QVariant::fromValue(presets)}});
    return kQvNoError;
}

// ---- The shown job ----

InterfaceRequests* AppDelegate::requests() const
{
    // When fRequests is set, it replaces the interface for every shown-job query below.
    return fRequests != nullptr ? fRequests : fInterface();
}

// Its own requests win. Otherwise the given delegate supplies them, or the shared one when none is
// given. The result is null only when neither exists.
InterfaceRequests* AppDelegate::requestsFor(InterfaceRequests* own, const AppDelegate* delegate)
{
    if (own != nullptr)
        return own;
    if (delegate == nullptr)
        delegate = AppDelegate::shared();
    return delegate != nullptr ? delegate->requests() : nullptr;
}

std::optional<QvPlistValue> AppDelegate::getJobInfo()
{
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr)
        return std::nullopt;
    const QvShellState& state = QvShellStateShared();
    QvError error = kQvNoError;
    // An ongoing job is read by its UUID. Otherwise the new-job template is returned, but only
    // when it is a dictionary with at least one frame.
    if (state.fDisplayOnGoingJob.get()) {
        if (state.fJobUUID.empty())
            return std::nullopt;
        QvPlistValue job = bridge->getAllJobData(state.fJobUUID, &error);
        if (error != kQvNoError || job.isNone())
            return std::nullopt;
        return job;
    }
    QvPlistValue jobTemplate = bridge->getNewJobTemplate(&error);
    const QvPlistDictionary* frames = jobTemplate.dictionary();
    if (error != kQvNoError || frames == nullptr || frames->size() == 0)
        return std::nullopt;
    return jobTemplate;
}

uint32_t AppDelegate::getTaskCountForCurrentJob(QvError* error)
{
    const std::string& uuid = QvShellStateShared().fJobUUID;
    // An empty UUID and a missing bridge both report kQvNoJobUUID, with a count of 0.
    if (uuid.empty() || requests() == nullptr) {
        if (error != nullptr)
            *error = kQvNoJobUUID;
        return 0;
    }
    return requests()->taskCountForJob(uuid, error);
}

std::optional<QvPlistValue> AppDelegate::getTask(uint32_t index, QvError* error)
{
    const std::string& uuid = QvShellStateShared().fJobUUID;
    if (uuid.empty() || requests() == nullptr) {
        if (error != nullptr)
            *error = kQvNoJobUUID;
        return std::nullopt;
    }
    QvError taskError = kQvNoError;
    QvPlistValue task = requests()->getTaskAt(index, uuid, &taskError);
    // When the caller passes an error pointer, the task's error is written even on success.
    if (error != nullptr)
        *error = taskError;
    if (taskError != kQvNoError || task.isNone())
        return std::nullopt;
    return task;
}

QvError AppDelegate::deleteJob(const std::string& uuid)
{
    if (requests() == nullptr)
        return kQvInterfaceNoDelegate;
    const QvError error = requests()->deleteJobWith(uuid);
    // A refused deletion raises its alert here, so callers only decide what happens to the page
    // and the row.
    if (error != kQvNoError)
        alert(kQvAlertTypeJobDeletion, std::nullopt, error);
    return error;
}

// ---- Reports ----

QvAlertType AppDelegate::reportResultAlertType(QvError result)
{
    // A made report and kQvNotMade each have their own alert; every other error gets the standard
    // one.
    if (result == kQvNoError)
        return kQvAlertTypeReportMade;
    if (result == kQvNotMade)
        return kQvAlertTypeReportNotMade;
    return kQvAlertTypeStandard;
}

QvError AppDelegate::createReport(const std::string& uuid)
{
    // No files, no multiple selection, no new folders. A cancelled panel is not an error and
    // starts nothing.
    const std::optional<std::vector<std::string>> chosen = askUserForPath(false, false, false);
    if (!chosen.has_value())
        return kQvNoError;
    // The report is written on a background queue. The UUID and paths are copied into the task,
    // and the delegate is looked up again there, because this call returns at once.
    QvDispatchGlobalAsync(QvQueuePriority::kBackground, [uuid, paths = *chosen] {
        AppDelegate* delegate = AppDelegate::shared();
        if (delegate == nullptr || delegate->fInterface() == nullptr)
            return;
        QvError result = kQvNoError;
        // More or fewer than one chosen path, or an empty path, fails before the back end is
        // asked.
        if (paths.size() != 1)
            result = kQvNotOneLocation;
        else if (paths.front().empty())
            result = kQvNoPathText;
        else
            result = delegate->fInterface()->createReportForArchivedJobWith(uuid, paths.front());
        // The alert hops to the main thread and holds this thread until it has been read.
        delegate->alert(reportResultAlertType(result), std::nullopt, result);
    });
    return kQvNoError;
}

std::optional<std::vector<std::string>> AppDelegate::askUserForPath(bool canChooseFiles, bool allowMultiplePaths,
                                                                    bool allowCreatingDirectories)
{
    static constexpr const char* kTitleKey = "kChooseFilesOrFolders";
    std::string title = QvStringGetLocalizeNSString("kChooseFilesOrFolders");
    // An untranslated key comes back unchanged. The panel then gets no title rather than showing
    // the key.
    if (title == kTitleKey)
        title.clear();
    QvFilePanelRequest request;
    request.fTitle = QString::fromStdString(title);
    request.fCanChooseFiles = canChooseFiles;
    request.fAllowMultiplePaths = allowMultiplePaths;
    request.fAllowCreatingDirectories = allowCreatingDirectories;
    return QvPresentFilePanel(request);
}

// ---- Sources, volumes, paths ----

void AppDelegate::calculateSourceInfo(const QvPlistValue& sources)
{
    // The sources are copied into the task. This call only starts the count and returns nothing of
    // it.
    QvDispatchGlobalAsync(QvQueuePriority::kBackground, [sources] {
        AppDelegate* delegate = AppDelegate::shared();
        if (delegate != nullptr && delegate->fInterface() != nullptr)
            delegate->fInterface()->getSizeAndCountForSourcePathsIn(sources);
    });
}

void AppDelegate::updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error)
{
    auto finish = [error](QvError code) {
        if (error != nullptr)
            *error = code;
    };
    // The count runs in the background; on the main thread this would be a caller's mistake.
    if (IsMainThread())
        return finish(kQvOnMainThread);
    static constexpr const char* kFrame = "kOffloadInformationFrameType";
    QvError readError = kQvNoError;
    // Both are 64-bit counts: a card holds far more than 2 GiB.
    const std::optional<uint64_t> size = GetULongLongData(details, kFrame, "kOverallSourceOffloadSizeKey", &readError);
    // Each read stops at its first failure and passes that read's error out. Nothing is posted
    // unless both values are present.
    if (!size.has_value())
        return finish(readError);
    const std::optional<uint64_t> files = GetULongLongData(details, kFrame, "kFileCountKey", &readError);
    if (!files.has_value())
        return finish(readError);
    fInternalNotifier->post(Name::kSetSourceStackDetails,
                            {{InfoKey::kSourceStackFileCountKey, QVariant::fromValue<quint64>(*files)},
                             {InfoKey::kSourceStackOffloadSizeKey, QVariant::fromValue<quint64>(*size)}});
    finish(kQvNoError);
}

void AppDelegate::updateVolumeDetailsWith(const QvPlistValue& details)
{
    fInternalNotifier->post(Name::kUpdateFileSystemStackVolumePopover,
                            {{InfoKey::kVolumeDetailsKey, QVariant::fromValue(details)}});
}

void AppDelegate::removeFromFileSystemStackWithPath(const std::string& path)
{
    // The path is posted as decoded text, the same form the stacks compare with.
    fInternalNotifier->post(Name::kRemovePathFromFSStacks, {{InfoKey::kPathKey, PathText(path)}});
}

bool AppDelegate::isPathInDestinationStackWithPath(const std::string& path)
{
    // The question runs synchronously on the main thread. The atomic field is reset first, so a
    // page that gives no answer reads as false.
    SafeSyncDispatchOnMain([this, &path] {
        fPathIsInDestinationStack = false;
        if (QvShellStateShared().fDisplayOnGoingJob.get()) {
            // The new-job page is not shown but kept: ask it directly.
            QvSplitViewLink* splitView = QvShellLinks::splitView().get();
            auto* jobPage =
                splitView != nullptr ? dynamic_cast<QvJobPageLink*>(splitView->cachedNewJobView()) : nullptr;
            if (jobPage != nullptr) {
                QvError error = kQvNoError;
                fPathIsInDestinationStack = jobPage->doesDestinationStackContain(PathText(path), &error);
            }
            return;
        }
        // The live job page answers during the post.
        fInternalNotifier->post(Name::kDoesJobVCHavePresetDestinationPathInStack,
                                {{InfoKey::kPathKey, PathText(path)}});
    });
    return fPathIsInDestinationStack.load();
}

// ---- Naming conflicts, job rows ----

QvPlistValue AppDelegate::warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                                   QvError* error)
{
    // The job list is taken on the main thread and held there (counted) until this thread has left
    // it: termination, on the main thread too, deletes it only once nobody is inside.
    QvJobListLink* jobList = nullptr;
    bool quitting = false;
    SafeSyncDispatchOnMain([this, &jobList, &quitting] {
        quitting = fQuitting.load();
        if (quitting)
            return;
        jobList = QvShellLinks::jobList().get();
        if (jobList != nullptr)
            ++fConflictQuestionsInside;
    });
    // Quitting is checked again after the hop. A count taken on the main thread is given back
    // before leaving, so termination does not wait on it.
    if (quitting || fQuitting.load()) {
        if (jobList != nullptr)
            --fConflictQuestionsInside;
        if (error != nullptr)
            *error = kQvNoAnswer;
        return {};
    }
    if (jobList != nullptr) {
        // The question runs on this thread while the raised count keeps the list alive; the count
        // drops once the answer is in.
        QvPlistValue answer = jobList->warnDuplicateFiles(QString::fromStdString(uuid), conflicts, error);
        --fConflictQuestionsInside;
        return answer;
    }
    // The job list's own answer for a job it has no row for.
    if (error != nullptr)
        *error = kQvNoJobRow;
    return {};
}

void AppDelegate::sendOffloadData(QObject* jobCell)
{
    // A guarded pointer: the cell reads as null to receivers if it is destroyed first.
    fInternalNotifier->post(Name::kUpdateOffloadDetails,
                            {{InfoKey::kJobCellObjectKey, QVariant::fromValue(QPointer<QObject>(jobCell))}});
}

void AppDelegate::updateJobList()
{
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->updateList();
}

void AppDelegate::updateJobListings(uint32_t index)
{
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->updateListings(index);
}

// ---- Files and addresses ----

QvError AppDelegate::openItemAt(const std::string& path)
{
    std::error_code missing;
    QvError error = kQvNoError;
    // An empty path, an absent one, or one whose existence check fails counts as missing. Passing
    // the error_code keeps exists from throwing.
    if (path.empty() || !std::filesystem::exists(path, missing)) {
        error = kQvItemMissing;
    } else {
        // cleanPath folds dots and doubled slashes: "/a//b/../c" becomes "/a/c".
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(PathText(path)));
        bool opened = false;
        // The desktop open runs on the main thread; the flag is read once the synchronous call has
        // returned.
        SafeSyncDispatchOnMain([&url, &opened] { opened = QvOpenUrl(url); });
        if (!opened)
            error = kQvItemNotOpened;
    }
    // A missing item and a refused open get the same alert, with the raw path in its prompt.
    if (error != kQvNoError)
        alert(kQvAlertTypeCannotOpenInFileManager,
              QvLocalizedPrompt("kQvAlertTypeWarningPathCannotBeOpenedInFinderPrompt", {path}), error);
    return error;
}

QvError AppDelegate::openUrlString(const std::string& address)
{
    bool opened = false;
    // An address that fails the check is never handed to the desktop. It gets the same alert as
    // one the desktop refused.
    if (IsOpenableAddress(address)) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        SafeSyncDispatchOnMain([&url, &opened] { opened = QvOpenUrl(url); });
    }
    if (opened)
        return kQvNoError;
    alert(kQvAlertTypeNotAnAddress, std::nullopt, kQvNotAnAddress);
    return kQvNotAnAddress;
}

std::string AppDelegate::feedbackAddress()
{
    const std::string configured = MAVREL_FEEDBACK_URL;
    // A configured address wins. An empty one falls back to a page in the resources folder, sent
    // as a file URL.
    if (!configured.empty())
        return configured;
    const QString page = QString::fromStdString(QvPlatformResourcesFolder()) + QStringLiteral("/feedback.html");
    return QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded).toStdString();
}

// ---- Log, update and splash windows ----

QvError AppDelegate::clearLogFile()
{
    QvError error = kQvNoError;
    // A refused permission is not an error: the call returns kQvNoError and the log stays.
    if (!askPermission(kQvAlertTypePermissionClearLog, &error, std::nullopt))
        return kQvNoError;
    if (fInterface() == nullptr)
        return kQvInterfaceNoDelegate;
    error = fInterface()->clearLogFile();
    // The window's text is cleared only after the back end has cleared the file.
    if (error == kQvNoError)
        if (QvLogWindowLink* logWindow = QvShellLinks::logWindow().get())
            logWindow->clearLogContent();
    return error;
}

void AppDelegate::updateLogWindowWith(const std::string& text)
{
    QvLogWindowLink* logWindow = nullptr;
    // The link is read on the main thread. A failed dispatch, or no log window, drops the text.
    if (!SafeSyncDispatchOnMain([&logWindow] { logWindow = QvShellLinks::logWindow().get(); }) || logWindow == nullptr)
        return;
    logWindow->updateLogContent(text);
}

QvError AppDelegate::showUpdateWindowWith(ZEL_UpdateMonitor* monitor)
{
    // The window reads the update center the delegate keeps.
    auto* center = dynamic_cast<UpdateCenter*>(monitor);
    if (center == nullptr)
        return kQvNoUpdateCenter;
    // The center must already be owned by a shared_ptr. Otherwise weak_from_this locks to null,
    // which is reported as no update center.
    std::shared_ptr<UpdateCenter> held = center->weak_from_this().lock();
    if (!held)
        return kQvNoUpdateCenter;
    SafeSyncDispatchOnMain([this, held] {
        // Kept in the delegate, so the center stays alive while the window reads it.
        fUpdateIntferface = held;
        // Nothing opens while no update window is registered.
        QvError missing = kQvNoError;
        QWidget* window =
            QvShellRegistry::shared().make(QStringLiteral("UpdateAvailableWindow"), nullptr, kQvNoError, &missing);
        if (window == nullptr)
            return;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The program's window runs modally and returns once it has closed.
        if (auto* updateWindow = qobject_cast<QvUpdateWindowController*>(window))
            updateWindow->showWindow();
        else
            window->show();
    });
    return kQvNoError;
}

QvError AppDelegate::startCheckingForUpdatesWith(UpdateCenter* center)
{
    std::shared_ptr<UpdateCenter> held = center != nullptr ? center->weak_from_this().lock() : nullptr;
    if (!held)
        return kQvNoUpdateCenter;
    QvError error = kQvUpdateCheckNotMade;
    SafeSyncDispatchOnMain([this, held, &error] {
        // Stored before the sheet is made, so the sheet finds the center as soon as it exists.
        fUpdateIntferface = held;
        // The check's progress sheet is hosted by the main window, which owns it.
        QvShellRegistry::shared().make(QStringLiteral("QvCheckForUpdatesController"), mainWindow(),
                                       kQvUpdateCheckNotMade, &error);
    });
    return error;
}

bool AppDelegate::mainPaneShowsAFailure()
{
    // Only an ongoing job can show a failure. A job or status that cannot be read counts as no
    // failure.
    if (!QvShellStateShared().fDisplayOnGoingJob.get())
        return false;
    const std::optional<QvPlistValue> job = getJobInfo();
    QvError error = kQvNoError;
    const std::optional<int32_t> status =
        job ? GetIntData(*job, "kStatusCodeFrameType", "kStatusCodeKey", &error) : std::nullopt;
    // An empty optional equals none of the three statuses, so an unread status gives false.
    return status == kQvStatusErrored || status == kQvStatusArchivingAfterError || status == kQvStatusCancelled;
}

QvError AppDelegate::showSplashWindow()
{
    // This starting value is what the call returns when nothing in the dispatch sets another.
    QvError error = kQvSplashWindowNotMade;
    SafeSyncDispatchOnMain([this, &error] {
        // Not over a failed or cancelled job's words: the invitation waits for a later job.
        if (mainPaneShowsAFailure()) {
            // Holding the window back counts as success.
            error = kQvNoError;
            return;
        }
        // At most one splash window: an open one comes forward, the keyboard staying where it is.
        if (QWidget* open = fSplashWindowController.data()) {
            open->show();
            open->raise();
            error = kQvNoError;
            return;
        }
        QWidget* window =
            QvShellRegistry::shared().make(QStringLiteral("SplashWindow"), nullptr, kQvSplashWindowNotMade, &error);
        if (window == nullptr)
            return;
        // Closing the window clears the field.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // It comes by itself: whoever is typing goes on typing where they are.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        fSplashWindowController = window;
        window->show();
    });
    return error;
}
