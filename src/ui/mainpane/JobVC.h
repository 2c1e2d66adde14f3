#pragma once
// The job page: a new job composed from the job template and started, or an existing job shown
// read-only. Four form stacks, one per frame of the job packet (job, checksums and reports, sources,
// destinations), loaded through the application delegate; "Start" gathers them and hands the job to
// the back end. A packet describes an existing job exactly when it holds "kJobIDFrameType".
//
// JobVC.cpp: loading, header, colours, buttons and the start. JobVCRules.cpp: which option rows are
// enabled, the option values sent to the job template (typing coalesced), the report checks. JobVCSources.cpp: the
// source filter, the source size line and the review after a settings change. JobVCPresets.cpp:
// preset destinations and the path questions other parts ask.
//
// Main thread. Notices posted elsewhere (the source size, a withdrawn path, preset updates) are
// copied on the posting thread and applied by one queued main-thread step that drops the work when
// the page is gone; no handler ever waits for the main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "shell/ShellLinks.h"
#include "shell/core/NotificationCenter.h"
#include "ui/mainpane/QvMainPaneController.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"
#include "ui/toolkit/forms/StackLoader.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class InfoStack;
class InterfaceRequests;
class QFrame;
class QLabel;
class QTimer;

class JobVC : public QvMainPaneController,
              public StackLoader,
              public InfoStackDelegate,
              public QvJobPageLink,
              public QvPendingWritesLink
{
public:
    static constexpr const char* fStoryBoardID = "JobPage";

    explicit JobVC(QWidget* parent = nullptr);
    ~JobVC() override;

    // The job page last loaded (also one whose loading failed), or null.
    static JobVC* shared();

    // ---- Page (JobVC.cpp) ----
    // Loads the packet and builds the stacks; any failure hands the pane to the landing page in
    // its error mode ("kJobCanceled" for a cancelled job, else "kAnErrorOccured").
    void viewDidLoad() override;
    // Listens, links the stacks to the page and, for a new job, announces the page and brings the
    // option rows up to date.
    void viewWillAppear() override;
    // Writes the options typed and not yet written, stops listening and unlinks the stacks: a page
    // out of view answers nothing.
    void viewWillDisappear() override;
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setHeader() override;
    [[nodiscard]] QvError setColor() override;

    void handleActionOneButton();
    void handleActionTwoButton();
    void handleTaskButton();
    // The start (on kPrepareNewJobData): gathers and checks the stacks, sends the options shown to
    // the template, hands the job to the back end, then opens a fresh new-job page.
    void gatherData();
    // False, with its alert, for a missing job ID or one holding a control character.
    bool checkForID(const QvPlistValue& data);
    // Hands the gathered job (its three frames) to the back end through the delegate.
    [[nodiscard]] virtual QvError sendNewJob(const QvPlistValue& job);

    // The packet holds "kJobIDFrameType".
    bool showsExistingJob() const;
    // A new job's page that loaded without error (the only page the switcher keeps).
    bool isLoadedNewJobPage() const;

    // ---- Stack table ----
    const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const override { return fStackTable; }

    // ---- Rules and options (JobVCRules.cpp) ----
    std::optional<bool> canInfoItemBeEnabled(InfoStack* stack, InfoSet* set, InfoItem* item, QvError* error) override;
    bool canInfoItemBeEnabledDidFinish() override;
    std::optional<QvError> changesOccurredFor(const std::string& frameKey) override;
    std::optional<bool> reloadInfoSetWhenChangesOccurFor(const std::string& frameKey) override;
    std::optional<int> infoItemHeightFor(const std::string& frameKey, int row) override;
    QWidget* stackDelegateView() override { return this; }

    // Gathers and checks the options and writes them into the job template (only while the page
    // shows a new job); a failed write is shown as the standard alert and its code returned. Without
    // `alertNameLength` a report name too long is not written and not told again (it was told when
    // the typing took it past the limit).
    [[nodiscard]] QvError sendChecksumAndReportStackData(bool alertNameLength = true);
    // The option rows; `dataIsGood` is false when a check failed (it showed its alert).
    std::optional<QvPlistValue> gatherChecksumAndReportStackData(bool* dataIsGood, QvError* error,
                                                                 bool alertNameLength = true);
    // The custom report name is fewer than 50 bytes of UTF-8 (the template keeps it in 50 bytes).
    bool checkReportNameLength(const QvPlistValue& data, bool alertWhenRefused = true);

    // ---- Typing (JobVCRules.cpp) ----
    // Typing in an option never waits for the disk: a keystroke tells the report name's length when
    // the name has just passed the limit (once each time it does), and the options are written once
    // typing pauses (kOptionsWritePause), when the field is left, at Start, when the page is left and
    // when the program quits. A choice or a switch is still written at once.
    std::optional<QvError> textEditedFor(const std::string& frameKey, bool finished) override;
    // The typed options not written yet, written now.
    void writePendingOptions();
    void writePendingChanges() override { writePendingOptions(); }
    static constexpr int kOptionsWritePause = 500; // milliseconds
    bool checkReportDestination(const QvPlistValue& frame, QvError* error);

    // ---- Sources (JobVCSources.cpp) ----
    bool modifiedFileSystemTypeStack(const std::string& frameKey) override;
    std::optional<std::vector<QUrl>> filterOffload(const std::vector<QUrl>& urls, const std::string& frameKey,
                                                   QvError* error) override;
    void sendSourcePathsToBackEnd();
    // The back end's size and file count, posted from its background queue: read on the posting
    // thread (2127 without a size, 2128 without a count, 2089 when posted on the main thread, which
    // changes nothing) and shown by a queued main-thread step if the page still exists.
    [[nodiscard]] static QvError setSourceStackDetails(const QPointer<JobVC>& page, const QvNotification& notification);
    [[nodiscard]] QvError setupSourceInfoOutlets();
    [[nodiscard]] QvError setSourceInfoTextWith(int64_t byteSize, int64_t numberOfFiles);
    // After a settings change: drops hidden sources when they are now ignored, counts again.
    void reviewNewJobData();
    // The job with the UUID has ended: an existing job's page showing it offers its deletion.
    void jobEnded(const std::string& uuid);
    [[nodiscard]] QvError reviewSourcePaths();

    // ---- Presets and path questions (JobVCPresets.cpp) ----
    // From any thread: the notice is read where it is posted, the page changed in a main-thread step.
    static void updatePresets(const QPointer<JobVC>& page, const QvNotification& notification);
    static void removePathFromFileSystemStacks(const QPointer<JobVC>& page, const QvNotification& notification);
    // Posted on the main thread, which reads the answer right after the post.
    void isPresetPathInDestinationStack(const QvNotification& notification);
    // Only destinations the user added count, not those of presets.
    bool doesDestinationStack(const std::optional<std::string>& path, QvError* error);
    bool doesDestinationStackContain(const QString& path, QvError* error) override;
    std::optional<std::vector<std::string>> nonPresetDestinationPaths(QvError* error);
    std::optional<std::string> jobID(QvError* error);

    // The back end's requests: the bridge unless a test gives another.
    InterfaceRequests* requests() const;
    void setRequests(InterfaceRequests* requests) { fRequests = requests; } // tests call this

    // The page's Tab stops in the page's order: Job ID, sources, destinations, options, then the
    // header's buttons (Start among them).
    std::vector<QWidget*> tabStops() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // The text and the code on one line of standard output, at once: what the page's steps report
    // when they fail without an alert.
    static void Print(const char* text, QvError code);
    // Ctrl+Return starts the job, as Start does; the new-job page opens with the focus in Job ID.
    void setUpKeyboard();
    void focusJobID();
    // Runs the step on the main thread: at once there, else queued without waiting; dropped when
    // the page is gone by then.
    static void onMain(const QPointer<JobVC>& page, std::function<void(JobVC&)> step);
    // Links (or unlinks) each stack and its table to this page.
    void linkStacks(bool linked);
    // The main-thread steps of the notices above.
    void applyRemovedPath(const std::string& path);
    void applyPresets(const QvPlistValue& presets);
    // Writes the option rows into the job template; shows the standard alert on failure. Typed
    // options waiting to be written are written by it.
    [[nodiscard]] QvError writeTemplateRows(const QvPlistValue& rows);
    void setOptionsWritePending(bool pending);
    // The alert service of the delegate (modal on the main thread).
    void alert(int type, const std::optional<std::string>& prompt, QvError code);

    InterfaceRequests* fRequests = nullptr;
    bool fTemplateDataNeedsToBeSent = false;
    // The stacks are named after their frame type once loaded ("kJobFrameType", ...).
    InfoStack* fJobInfoStack = nullptr;
    InfoStack* fChecksumsAndReportsStack = nullptr;
    InfoStack* fSourcesStack = nullptr;
    InfoStack* fDestinationStack = nullptr;
    QLabel* fSourceInfoText = nullptr;
    QFrame* fSourceInfoDivider = nullptr;
    std::optional<std::vector<StackLoaderEntry>> fStackTable;
    // viewDidLoad ran to its end.
    bool fLoaded = false;
    // Typed options wait for a pause; the report name was too long at the last keystroke.
    QTimer* fOptionsWriteTimer = nullptr;
    bool fOptionsWritePending = false;
    bool fReportNameTooLong = false;
};

// Row templates of the job page's stacks (registry identifiers) and their row identifiers.
inline constexpr const char* kJobInfoItemNibName = "JobInfoItem";
inline constexpr const char* kChecksumReportsNibName = "ChecksumReports";
inline constexpr const char* kFileSystemInfoItemNibName = "FileSystemInfoItem";
inline constexpr const char* kJobInfoItemID = "JobInfoItemID";
inline constexpr const char* kChecksumReportsID = "ChecksumReportsID";
inline constexpr const char* kFileSystemInfoItemID = "FileSystemInfoItemID";
