// The job page: loading, header, colours, buttons and the start of a job.

#include "ui/mainpane/JobVC.h"

#include "platform/MainThreadDispatcher.h"

#include "foundation/QvString.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/JobIDRules.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

namespace Name = QvNotifications::Internal::Name;

// Alert kinds handed on by alert(): checkForID uses the missing and refused ID ones, and the
// checkPaths calls in gatherData use the sources and destinations ones.
constexpr int kQvAlertTypeJobIDMissing = 0;
constexpr int kQvAlertTypeNoSources = 1;
constexpr int kQvAlertTypeNoDestinations = 2;
constexpr int kQvAlertTypeJobIDRefused = 39;
// Status codes from the packet's status frame: the three that mark an ended job, which shows the
// delete button, and kStatusCancelled, which also picks the cancel wording when loading fails.
constexpr int32_t kStatusFinished = 1;
constexpr int32_t kStatusErrored = 2;
constexpr int32_t kStatusCancelled = 15;

// Frame keys of the job packet; a packet holding kJobIDFrameType is an existing job's data, one
// without it is the new-job template.
constexpr const char* kJobIDFrameType = "kJobIDFrameType";
constexpr const char* kJobFrameType = "kJobFrameType";
constexpr const char* kChecksumsAndReportsFrameType = "kChecksumsAndReportsFrameType";

// Main thread only.
QPointer<JobVC> gShared;

// A palette entry counts only when it carries a colour for views: a QvColor without nsColor yields
// nullopt, as does no entry at all.
std::optional<QColor> ViewColour(const std::optional<QvColor>& colour)
{
    return colour && colour->nsColor ? colour->nsColor : std::nullopt;
}

// True only for a dictionary packet that has the frame as a key; a packet that is not a dictionary
// answers false.
bool HasFrame(const QvPlistValue& packet, const char* frame)
{
    const QvPlistDictionary* frames = packet.dictionary();
    return frames != nullptr && frames->find(frame) != nullptr;
}

} // namespace

// Builds the widgets and the wiring only; the stacks get their rows in viewDidLoad.
JobVC::JobVC(QWidget* parent) : QvMainPaneController(parent)
{
    setObjectName(QString::fromLatin1(fStoryBoardID));

    // The stacks in two columns: the job, its sources and destinations on the left, the options on
    // the right; the page scrolls when the window is small.
    auto* scroll = new QScrollArea(fView);
    scroll->setObjectName(QStringLiteral("fStackScrollView"));
    // Its controls are the stops of the keyboard; it would be one that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the stack view takes the viewport's width and the two columns share it; when
    // its minimum height exceeds the viewport, the area scrolls.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    fBaseStackView = new QWidget();
    fBaseStackView->setObjectName(QStringLiteral("fBaseStackView"));
    fBaseStackView->setAutoFillBackground(false);
    auto* columns = new QHBoxLayout(fBaseStackView);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    auto* left = new QVBoxLayout();
    left->setSpacing(16);
    auto* right = new QVBoxLayout();
    right->setSpacing(16);
    // Stretch 1 on each column gives them equal widths.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    fJobInfoStack = new InfoStack(fBaseStackView);
    fSourcesStack = new InfoStack(fBaseStackView);
    fDestinationStack = new InfoStack(fBaseStackView);
    fChecksumsAndReportsStack = new InfoStack(fBaseStackView);
    left->addWidget(fJobInfoStack);
    left->addWidget(fSourcesStack);
    left->addWidget(fDestinationStack);
    // The stretches under the stacks keep them at the top when the page is taller than its
    // content.
    left->addStretch(1);
    right->addWidget(fChecksumsAndReportsStack);
    right->addStretch(1);
    scroll->setWidget(fBaseStackView);
    // The scroll area fills what it holds with the window colour; the pane's colour shows instead.
    fBaseStackView->setAutoFillBackground(false);
    fPageLayout->addWidget(scroll, 1);

    // The sources stack's third view: a divider over the line of the sources' size and count.
    auto* sourceLine = new QWidget(fSourcesStack);
    sourceLine->setObjectName(QStringLiteral("fSourceInfoLine"));
    auto* lineLayout = new QVBoxLayout(sourceLine);
    // Six pixels above the divider and six between the divider and the text.
    lineLayout->setContentsMargins(0, 6, 0, 0);
    lineLayout->setSpacing(6);
    fSourceInfoDivider = new QFrame(sourceLine);
    fSourceInfoDivider->setObjectName(QStringLiteral("fSourceInfoDivider"));
    fSourceInfoDivider->setFrameShape(QFrame::HLine);
    fSourceInfoDivider->setFrameShadow(QFrame::Plain);
    fSourceInfoDivider->setFixedHeight(1);
    fSourceInfoText = new QLabel(sourceLine);
    fSourceInfoText->setObjectName(QStringLiteral("fSourceInfoText"));
    // Rich text, so the size and count line set into it may carry markup.
    fSourceInfoText->setTextFormat(Qt::RichText);
    lineLayout->addWidget(fSourceInfoDivider);
    lineLayout->addWidget(fSourceInfoText);
    // Added to the sources stack's arranged views; viewDidLoad allows that stack three views.
    fSourcesStack->arrangedViews()->addWidget(sourceLine);

    // The lambdas reach the page through this; with this as the context object, Qt drops the
    // connections when the page is destroyed.
    QObject::connect(headerButton(fActionButtonOne), &QPushButton::clicked, this, [this] { handleActionOneButton(); });
    QObject::connect(headerButton(fActionButtonTwo), &QPushButton::clicked, this, [this] { handleActionTwoButton(); });
    QObject::connect(fTaskViewButton, &QPushButton::clicked, this, [this] { handleTaskButton(); });
    setUpKeyboard();

    // Single-shot, so each start ends in one writePendingOptions after kOptionsWritePause;
    // viewWillDisappear calls it directly, so what is pending is written before the page goes.
    fOptionsWriteTimer = new QTimer(this);
    fOptionsWriteTimer->setObjectName(QStringLiteral("fOptionsWriteTimer"));
    fOptionsWriteTimer->setSingleShot(true);
    fOptionsWriteTimer->setInterval(kOptionsWritePause);
    QObject::connect(fOptionsWriteTimer, &QTimer::timeout, this, [this] { writePendingOptions(); });

    // Handlers hold the page weakly: a notice posted off the main thread never touches the page
    // there.
    const QPointer<JobVC> page(this);
    // Each entry pairs a handler with a notice name; most hand the work to onMain, which moves it
    // to the main thread and drops it if the page is gone by then.
    fNotificationConnections = {
        {[page](const QvNotification&) { onMain(page, [](JobVC& self) { self.gatherData(); }); },
         Name::kPrepareNewJobData},
        // A notice has no caller to answer.
        {[page](const QvNotification& notice) { (void)setSourceStackDetails(page, notice); },
         Name::kSetSourceStackDetails},
        {[page](const QvNotification& notice) {
             // The notice is captured by value because the step runs later on the main thread,
             // after the post has returned.
             onMain(page, [notice](JobVC& self) { self.handleResizingDueToCollapse(notice); });
         },
         Name::kJobVCCollapse},
        {[page](const QvNotification& notice) { removePathFromFileSystemStacks(page, notice); },
         Name::kRemovePathFromFSStacks},
        {[page](const QvNotification& notice) { updatePresets(page, notice); }, Name::kUpdatePresets},
        {[page](const QvNotification& notice) {
             // Answered during the post, which the delegate makes on the main thread.
             if (IsMainThread() && page)
                 page->isPresetPathInDestinationStack(notice);
         },
         Name::kDoesJobVCHavePresetDestinationPathInStack},
        {[page](const QvNotification&) { onMain(page, [](JobVC& self) { self.reviewNewJobData(); }); },
         Name::kSettingsDataChanged},
        // Announced on the job's thread.
        {[page](const QvNotification& notice) {
             // A notice without a job UUID is ignored; the UUID is copied into the step, since the
             // job's thread posts it and the step runs later on the main thread.
             if (const std::optional<std::string> uuid = QvNotificationJobUUID(notice))
                 onMain(page, [uuid = *uuid](JobVC& self) { self.jobEnded(uuid); });
         },
         Name::kJobFinished},
    };
}

JobVC::~JobVC() = default;

// Writes the text and the code on one line to standard output, e.g. Print("x, ", 2074) gives "x,
// 2074"; the flush puts the line out at once instead of leaving it in the buffer.
void JobVC::Print(const char* text, QvError code)
{
    std::printf("%s%d\n", text, static_cast<int>(code));
    std::fflush(stdout);
}

// Null until some page's viewDidLoad has run, whether it loaded or not, and again once that page
// is destroyed, since gShared is a QPointer.
JobVC* JobVC::shared()
{
    return gShared.data();
}

// The page is checked when the step runs, not when it is queued, so a page destroyed in between is
// skipped.
void JobVC::onMain(const QPointer<JobVC>& page, std::function<void(JobVC&)> step)
{
    PerformOnMain(false, true, [page, step = std::move(step)] {
        if (page)
            step(*page);
    });
}

// An fRequests set on the page wins; otherwise the interface of fAppDelegate or of the shared
// delegate; null when there is no delegate.
InterfaceRequests* JobVC::requests() const
{
    if (fRequests != nullptr)
        return fRequests;
    AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
    return delegate != nullptr ? delegate->fInterface() : nullptr;
}

// The same arguments go through the delegate when the page has one, else straight to a form alert.
void JobVC::alert(int type, const std::optional<std::string>& prompt, QvError code)
{
    if (fAppDelegate != nullptr)
        fAppDelegate->alert(type, prompt, code);
    else
        QvFormAlert(type, prompt, code);
}

bool JobVC::showsExistingJob() const
{
    return HasFrame(fData, kJobIDFrameType);
}

// Runs on the main thread through onMain after kJobFinished. It takes the delegate's fresh packet
// only when both the shown packet and the fresh one carry this UUID; a new-job page, a page not
// loaded, a missing delegate or any mismatch leaves everything as it is.
void JobVC::jobEnded(const std::string& uuid)
{
    // The header was drawn from the status the job had when the page appeared: once the job has
    // ended its delete button shows, as on a page opened after the end.
    if (!fLoaded || !showsExistingJob())
        return;
    QvError error = kQvNoError;
    // A packet without a UUID gives nullopt, which never equals uuid, so the page returns
    // unchanged.
    if (GetStringData(fData, "kUUIDFrameType", "kUUIDKey", &error) != uuid)
        return;
    std::optional<QvPlistValue> packet = fAppDelegate != nullptr ? fAppDelegate->getJobInfo() : std::nullopt;
    if (!packet || GetStringData(*packet, "kUUIDFrameType", "kUUIDKey", &error) != uuid)
        return;
    // The fresh packet replaces fData before setHeader reads the status again and shows the delete
    // button.
    fData = std::move(*packet);
    if ((error = setHeader()) != kQvNoError)
        DLog("jobEnded ended in ", error);
}

bool JobVC::isLoadedNewJobPage() const
{
    return fLoaded && !showsExistingJob();
}

// ---- Loading ----

void JobVC::viewDidLoad()
{
    // Each step runs only while error is still 0, so the first failure skips the rest and falls
    // through to the error page below.
    QvMainPaneController::viewDidLoad();
    QvError error = checkUIProperties();
    // fDisplayOnGoingJob says which kind of packet was asked for; it is read up front to check the
    // delegate's packet against it.
    const bool ongoing = QvShellStateShared().fDisplayOnGoingJob.get();
    if (error == 0) {
        std::optional<QvPlistValue> packet = fAppDelegate != nullptr ? fAppDelegate->getJobInfo() : std::nullopt;
        if (packet)
            fData = std::move(*packet);
        else
            error = kQvPacketDisagrees;
    }
    // The packet must be what was asked for: an existing job's data, or the template of a new one.
    if (error == 0 && ongoing != showsExistingJob())
        error = kQvPacketDisagrees;
    if (error == 0) {
        fSourcesStack->setAllowedNumberOfViews(3);
        // Each entry names a stack, the packet frame it loads from, and the item ID and nib name
        // of its rows; sources and destinations share the file-system item.
        fStackTable = std::vector<StackLoaderEntry>{
            {fJobInfoStack, kJobFrameType, kJobInfoItemID, kJobInfoItemNibName},
            {fChecksumsAndReportsStack, kChecksumsAndReportsFrameType, kChecksumReportsID, kChecksumReportsNibName},
            {fSourcesStack, kSourcesFrameType, kFileSystemInfoItemID, kFileSystemInfoItemNibName},
            {fDestinationStack, kDestinationFrameType, kFileSystemInfoItemID, kFileSystemInfoItemNibName},
        };
        if (fStackTable->empty())
            error = kQvFormNoStackTable;
    }
    if (error == 0) {
        // Only destination rows open the volume pop-over.
        fDestinationStack->infoSet()->setEnableFSPopover(true);
        if (fJobInfoStack->bannerView() != nullptr)
            fJobInfoStack->bannerView()->hide();
        // The rows ask this page for their heights and enabling while they load.
        linkStacks(true);
        // The second argument tells the loader whether the packet is an existing job's.
        error = loadInfoStacks(fData, showsExistingJob());
    }
    if (error == 0) {
        // Only the path stacks take additions.
        fJobInfoStack->addButton()->hide();
        fChecksumsAndReportsStack->addButton()->hide();
        fJobInfoStack->setInfoSetScrollViewHeight(40);
        error = setupSourceInfoOutlets();
    }
    if (error == 0)
        error = setHeader();
    if (error == 0) {
        fChecksumsAndReportsStack->setCollapseNotificationName(QString::fromLatin1(Name::kJobVCCollapse));
        fBaseStackView->layout()->setAlignment(Qt::AlignTop);
        // fLoaded is set only here, so jobEnded and isLoadedNewJobPage do nothing for a page that
        // failed to load.
        fLoaded = true;
        // Both outcomes publish the page as the shared page and as the job page link; only success
        // sets fLoaded.
        gShared = this;
        QvShellLinks::jobPage().set(this, this);
        return;
    }

    // Failure path: the landing page switches to error mode from now on, and the split view is
    // told that the page did not load.
    DLog("Job VC viewDidLoad ended in", error);
    QvError statusError = 0;
    // A missing status reads as -1, which matches no status, so the general error words are shown
    // with an empty UUID.
    const int32_t status = GetIntData(fData, "kStatusCodeFrameType", "kStatusCodeKey", &statusError).value_or(-1);
    // A cancelled job's page says what the cancel left.
    QvError uuidError = 0;
    const std::string uuid =
        status == kStatusCancelled
            ? GetStringData(fData, "kUUIDFrameType", "kUUIDKey", &uuidError).value_or(std::string())
            : std::string();
    LandingViewController::showErrorModeFromNowOn(
        QvStringGetLocalizeNSString(status == kStatusCancelled ? "kJobCanceled" : "kAnErrorOccured"), uuid);
    if (QvSplitViewController* switcher = QvSplitViewController::shared())
        switcher->pageDidNotLoad();
    gShared = this;
    QvShellLinks::jobPage().set(this, this);
}

// Linking points each stack's info set back at its stack and makes this page the stack delegate;
// unlinking sets both to null. Null stacks are skipped.
void JobVC::linkStacks(bool linked)
{
    for (InfoStack* stack : {fJobInfoStack, fChecksumsAndReportsStack, fSourcesStack, fDestinationStack}) {
        if (stack == nullptr)
            continue;
        stack->infoSet()->setInfoStack(linked ? stack : nullptr);
        stack->setStackDelegate(linked ? this : nullptr);
    }
}

void JobVC::viewWillAppear()
{
    // The new-job notice is posted only when the notifications loaded and the page shows a new
    // job.
    const QvError error = loadInternalNotifications();
    if (error != 0) {
        Print("Load notifications did not load correctly, ", error);
    } else if (!QvShellStateShared().fDisplayOnGoingJob.get()) {
        QvNotificationCenter::defaultCenter().post(Name::kNewJobPageAppeared);
    }
    // Linked again on every appearance, because viewWillDisappear unlinks.
    linkStacks(true);
    // A kept page comes back with its option rows as the rules want them now; a value the rules
    // forced goes to the template at once.
    if (isLoadedNewJobPage())
        (void)fChecksumsAndReportsStack->infoSet()->sweepToEnableInfoItems(); // a row not swept keeps its state
    focusJobID();
}

void JobVC::viewWillDisappear()
{
    // Pending option writes go out first, before the notices are unloaded and the stacks unlinked.
    writePendingOptions();
    const QvError error = unloadInternalNotifications();
    if (error != 0) {
        Print("Load notifications did not load correctly, ", error);
    }
    linkStacks(false);
}

// Every outlet that setHeader and setColor use must exist; a single null gives kQvNoView.
QvError JobVC::checkUIProperties()
{
    const bool complete = fView != nullptr && fPageTitle != nullptr && fJobViewButton != nullptr &&
                          fTaskViewButton != nullptr && fActionButtonOne != nullptr && fActionButtonTwo != nullptr &&
                          fSourceInfoText != nullptr && fSourceInfoDivider != nullptr;
    return complete ? 0 : kQvNoView;
}

// ---- Header and colours ----

QvError JobVC::setHeader()
{
    // The base header runs first; its error returns before any title changes.
    QvError error = QvMainPaneController::setHeader();
    if (error != 0)
        return error;
    QString title;
    // An existing job's title is its job ID and fails with the lookup's error when absent; a new
    // job's page takes the localised title.
    if (showsExistingJob()) {
        const std::optional<std::string> jobID = GetStringData(fData, kJobIDFrameType, "kJobIDKey", &error);
        if (!jobID)
            return error;
        title = QString::fromStdString(*jobID);
    } else if ((error = QvLocalised("kJobSplitViewTitle", &title)) != 0) {
        return error;
    }
    fPageTitle->setText(title);
    fPageTitle->setToolTip(QvPlainToolTip(title));
    if ((error = setJobAndTaskButtonTitles()) != 0)
        return error;

    QvHeaderButton* one = headerButton(fActionButtonOne);
    QvHeaderButton* two = headerButton(fActionButtonTwo);
    // viewDidLoad ensured that fDisplayOnGoingJob matches the packet, so button one, Discard,
    // shows only on a new job's page, and on an existing job's page button two is Delete.
    if (showsExistingJob()) {
        const std::optional<int32_t> status = GetIntData(fData, "kStatusCodeFrameType", "kStatusCodeKey", &error);
        QString remove;
        // A failed status read also stops here; when the translation fails too, its error replaces
        // the status error.
        if (const QvError untranslated = QvLocalised("kDeleteJob", &remove); untranslated != 0)
            error = untranslated;
        if (error != 0)
            return error;
        two->setText(remove);
        // Only an ended job can be deleted.
        two->setVisible(status == kStatusFinished || status == kStatusErrored || status == kStatusCancelled);
    } else {
        QString discard;
        QString start;
        // Either missing translation returns kQvUntranslated rather than the lookup's own code.
        if (QvLocalised("kDiscard", &discard) != 0 || QvLocalised("kStartJob", &start) != 0)
            return kQvUntranslated;
        one->setText(discard);
        two->setText(start);
        two->show();
    }
    fJobViewButton->show();
    fTaskViewButton->show();
    fActionButtonOne->setVisible(!QvShellStateShared().fDisplayOnGoingJob.get());
    return 0;
}

// Every font and colour is looked up before any widget changes, so a missing one returns and
// leaves this page's own widgets as they were.
QvError JobVC::setColor()
{
    QvError error = QvStackViewController::setColor();
    if (error != 0)
        return error;
    const std::optional<QFont> titleFont = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 25, &error);
    // error holds only the later lookup's result, but a missing font is reported as kQvFormNoFont
    // either way.
    const std::optional<QFont> headerFont = FontStyle::headerTitleString(&error);
    if (!titleFont || !headerFont)
        return kQvFormNoFont;
    const std::optional<QColor> title = ViewColour(ColorPalette::mainPaneTitle());
    const std::optional<QColor> taskButton = ViewColour(ColorPalette::jobVCTaskViewButton());
    const std::optional<QColor> discardButton = ViewColour(ColorPalette::jobVCDiscardButton());
    const std::optional<QColor> deleteButton = ViewColour(ColorPalette::jobVCDeleteButton());
    const std::optional<QColor> grey = ViewColour(ColorPalette::systemGray());
    const std::optional<QColor> sourceInfo = ViewColour(ColorPalette::jobVCSourceInfo());
    const std::optional<QColor> buttonTitle = ViewColour(ColorPalette::pageButtonTitle());
    if (!title || !taskButton || !discardButton || !deleteButton || !grey || !sourceInfo || !buttonTitle)
        return kQvNoColour;

    fPageTitle->setFont(*titleFont);
    QPalette titlePalette = fPageTitle->palette();
    titlePalette.setColor(QPalette::WindowText, *title);
    fPageTitle->setPalette(titlePalette);

    const bool existing = showsExistingJob();
    // The job button is always header blue with white titles; the other buttons' colours depend on
    // whether the job exists.
    fJobViewButton->setLook(ColorPalette::kHeaderBlue, Qt::white, *headerFont);
    // A new job has no results yet: its results button reads grey.
    fTaskViewButton->setLook(*taskButton, existing ? *buttonTitle : *grey, *headerFont);
    if (!existing)
        headerButton(fActionButtonOne)->setLook(*discardButton, *buttonTitle, *headerFont);
    // Button two is Delete on an existing job and Start on a new one, which gets header blue like
    // the job button.
    if (existing)
        headerButton(fActionButtonTwo)->setLook(*deleteButton, *buttonTitle, *headerFont);
    else
        headerButton(fActionButtonTwo)->setLook(ColorPalette::kHeaderBlue, Qt::white, *headerFont);

    QPalette sourcePalette = fSourceInfoText->palette();
    sourcePalette.setColor(QPalette::WindowText, *sourceInfo);
    fSourceInfoText->setPalette(sourcePalette);
    // The divider as quiet as the lines between rows.
    if (const std::optional<QColor> grid = FormLook::colour(FormLook::Colour::kGrid)) {
        QPalette dividerPalette = fSourceInfoDivider->palette();
        dividerPalette.setColor(QPalette::WindowText, *grid);
        fSourceInfoDivider->setPalette(dividerPalette);
    }
    return 0;
}

// ---- Buttons ----

void JobVC::handleActionOneButton()
{
    // Button one is shown only on a new job's page, where it discards through the delegate's trash
    // action.
    if (fAppDelegate != nullptr)
        fAppDelegate->executeTrashAction();
}

void JobVC::handleActionTwoButton()
{
    // While fDisplayOnGoingJob is set, button two is Delete and trashes as well; otherwise it runs
    // the check action.
    if (fAppDelegate == nullptr)
        return;
    if (QvShellStateShared().fDisplayOnGoingJob.get())
        fAppDelegate->executeTrashAction();
    else
        fAppDelegate->executeCheckAction();
}

void JobVC::handleTaskButton()
{
    const QvShellState& state = QvShellStateShared();
    // Opens the results page only when the next live page is the ongoing jobs and a job UUID is
    // known; otherwise the click does nothing.
    if (fAppDelegate == nullptr || state.fNextLiveMainPanePage != MainPanePages::kOnGoingJobs || state.fJobUUID.empty())
        return;
    fAppDelegate->openPage(MainPanePages::kResultsPage, std::string(state.fJobUUID));
}

// ---- Start ----

bool JobVC::checkForID(const QvPlistValue& data)
{
    // A value at kJobIDKey that is not a string sets kQvNoWalkValue and leaves id empty, so the
    // missing-ID alert follows.
    std::string id;
    const QvError error = traverse(data, "kJobIDKey", [&id](const QvPlistValue& value, QvError& walkError) {
        if (!value.isString()) {
            walkError = kQvNoWalkValue;
            return false;
        }
        id = *value.string();
        return false;
    });
    // A walk error is only logged; the empty-ID check below decides.
    if (error != 0)
        DLog("checkForID ended in", error);
    if (id.empty()) {
        alert(kQvAlertTypeJobIDMissing, std::nullopt, 0);
        return false;
    }
    // A pasted line break, TAB or direction mark would break or turn the lines of the reports and
    // the log, and stand in the report folder's name.
    // The words name the character by its code: a look-alike is visible, and the user must learn
    // which one to take out.
    if (const std::string refused = QvJobIDRefusedCharacterWords(id); !refused.empty()) {
        // The log shows the ID escaped as in reports, the words for the refused characters, and
        // the code.
        if (InterfaceRequests* bridge = requests())
            bridge->log("The job ID '" + QvReportEscapeName(id) + "' was refused: it holds " + refused + " (" +
                        std::to_string(kQvJobIDHoldsCodedCharacter) + ")");
        alert(kQvAlertTypeJobIDRefused,
              QvLocalizedPrompt("kAlertPromptWithErrorCodePlaceHolder",
                                {QvLocalizedPrompt("kJobIDRefusedPrompt", {refused})}),
              kQvJobIDHoldsCodedCharacter);
        return false;
    }
    return true;
}

// Without a delegate nothing is sent and kQvInterfaceNoDelegate is returned.
QvError JobVC::sendNewJob(const QvPlistValue& job)
{
    return fAppDelegate != nullptr ? fAppDelegate->send(job, AppDelegate::kSendNewJob, std::nullopt)
                                   : kQvInterfaceNoDelegate;
}

// Collects the stacks in order, job, sources, destinations and options, checking each before its
// frame goes into the packet; do/while(false) lets every step break to one place that reports.
void JobVC::gatherData()
{
    QvError error = 0;
    bool checkFailed = false;
    bool alertShown = false;
    QvPlistValue job = QvPlistValue::MakeDictionary();
    // A null stack counts as missing data, the same as a stack that gathers nothing.
    auto rowsOf = [](InfoStack* stack) -> std::optional<QvPlistValue> {
        return stack != nullptr ? stack->infoSet()->gatherData() : std::nullopt;
    };
    do {
        const std::optional<QvPlistValue> jobRows = rowsOf(fJobInfoStack);
        if (!jobRows) {
            error = kQvValueMissing;
            break;
        }
        // A refused or missing ID breaks out before any frame is added, so nothing is sent.
        if (!checkForID(*jobRows)) {
            checkFailed = true;
            break;
        }
        job.dictionary()->set(kJobFrameType, *jobRows);
        const std::optional<QvPlistValue> sources = rowsOf(fSourcesStack);
        if (!sources) {
            error = kQvValueMissing;
            break;
        }
        if (!checkPaths(*sources, kQvAlertTypeNoSources)) {
            checkFailed = true;
            break;
        }
        job.dictionary()->set(kSourcesFrameType, *sources);
        const std::optional<QvPlistValue> destinations = rowsOf(fDestinationStack);
        if (!destinations) {
            error = kQvValueMissing;
            break;
        }
        if (!checkPaths(*destinations, kQvAlertTypeNoDestinations)) {
            checkFailed = true;
            break;
        }
        job.dictionary()->set(kDestinationFrameType, *destinations);
        bool good = true;
        // good comes back false when a check in the options stack refused; that counts as a check
        // failure even when error is set as well.
        const std::optional<QvPlistValue> options = gatherChecksumAndReportStackData(&good, &error);
        if (!good) {
            checkFailed = true;
            break;
        }
        // An error with good still true, or no options at all, ends the start; no options with
        // error 0 is reported as kQvValueMissing.
        if (error != 0 || !options) {
            DLog("Cannot send data if error is", error);
            error = error != 0 ? error : kQvValueMissing;
            break;
        }
        // A shown existing job is never started again.
        if (showsExistingJob()) {
            error = kQvPacketDisagrees;
            break;
        }
        // The job runs with the options on screen: a template write that failed earlier, or a value
        // the rules forced and did not send yet, would otherwise start it with others.
        if ((error = writeTemplateRows(*options)) != 0) {
            // Marked so that the closing alert is skipped for this failure; it is still logged
            // with its code.
            alertShown = true;
            break;
        }
        if ((error = sendNewJob(job)) != 0)
            break;
        // This page is kept; a fresh new-job page follows, and the new job's page opens once its
        // row has loaded.
        fAppDelegate->openPage(MainPanePages::kNewJobPage, std::nullopt);
        // When no job list is linked, the new job's page is not opened automatically.
        if (QvJobListLink* jobList = QvShellLinks::jobList().get())
            jobList->waitToOpenFirstJobCell();
        return;
    } while (false);

    // After a check failure only an error from the options stack can be set; it is printed and no
    // second alert is shown.
    if (checkFailed) {
        // The failing check has shown its own alert.
        if (error != 0) {
            Print("An error occurred in gatherData(), ", error);
        }
        return;
    }
    // Every failure that is not a check failure is logged with its code, even when the alert is
    // skipped.
    if (InterfaceRequests* bridge = requests())
        bridge->log("Offload launch attempt error: " + std::to_string(error));
    // "Start" never fails silently; the back end has already explained a 250.
    if (!alertShown && error != kQvUserAlreadyTold)
        alert(kQvAlertTypeStandard, std::nullopt, error);
}
