// The update library's update-available window and its downloads.

#include "shell/framework/ZEL_UpdateAvailableWindowController.h"

#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "shell/CocoaUtilities.h"
#include "shell/DesktopOpener.h"
#include "shell/core/NotificationCenter.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The width the texts wrap at; the window is as wide as they are plus its margins.
constexpr int kTextWidth = 440;
// Both section titles use this size, in bold.
constexpr int kTitlePointSize = 14;

// An absent text becomes an empty string, which fillSection then treats as nothing to show.
QString FromOptional(const std::optional<std::string>& text)
{
    return text ? QString::fromStdString(*text) : QString();
}

// A wrapping text of the window's column. The column's layout gives it the height its text needs
// at its fixed width and moves everything below it by the growth, which is the fitting
// AdjustFrameOfTextView does for a window whose views are placed by hand.
QLabel* MakeText(QWidget* parent, const char* outlet)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(outlet));
    label->setWordWrap(true);
    label->setFixedWidth(kTextWidth);
    // Plain text keeps whatever the monitor supplies from being taken as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Boxes start checked, so every offered file is preselected; fillSection unchecks those of a
// section that is not offered.
QCheckBox* MakeCheckBox(QWidget* parent, const char* outlet)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(outlet));
    box->setChecked(true);
    return box;
}

} // namespace

// Downloads go to the user's download location, handed to the monitor at each download's start.
ZEL_UpdateAvailableWindowController::ZEL_UpdateAvailableWindowController(QWidget* parent)
    : ZEL_WindowController(parent),
      fDownloadDirectoryPathnamePtr(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
{
    setObjectName(QStringLiteral("UpdateAvailableWindow"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window is as large as what it shows: a hidden section takes no space.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    fContentView = new QWidget(this);
    fContentView->setObjectName(QStringLiteral("fView"));
    outer->addWidget(fContentView);

    auto* layout = new QVBoxLayout(fContentView);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* head = new QHBoxLayout;
    fIconView = new QLabel(fContentView);
    fIconView->setObjectName(QStringLiteral("fAppIcon"));
    fIconView->setFixedSize(64, 64);
    fIconView->setScaledContents(true);
    fPromptPtr = MakeText(fContentView, "fPromptPtr");
    // The prompt sits beside the 64-pixel icon and the 12-pixel gap: 440 - 64 - 12 = 364, so the
    // head row is as wide as the column.
    fPromptPtr->setFixedWidth(kTextWidth - 64 - 12);
    head->addWidget(fIconView, 0, Qt::AlignTop);
    head->addSpacing(12);
    head->addWidget(fPromptPtr, 1);
    layout->addLayout(head);

    fUpdateTitlePtr = MakeText(fContentView, "fUpdateTitlePtr");
    fUpdateDescriptionPtr = MakeText(fContentView, "fUpdateDescriptionPtr");
    fUpdateFeaturesPtr = MakeText(fContentView, "fUpdateFeaturesPtr");
    fSelectUpdateFilesPromptPtr = MakeText(fContentView, "fSelectUpdateFilesPromptPtr");
    fUpdateImageFileButtonPtr = MakeCheckBox(fContentView, "fUpdateImageFileButtonPtr");
    fUpdateReleaseNotesButtonPtr = MakeCheckBox(fContentView, "fUpdateReleaseNotesButtonPtr");
    fSeparatorBarPtr = new QFrame(fContentView);
    fSeparatorBarPtr->setObjectName(QStringLiteral("fSeparatorBarPtr"));
    fSeparatorBarPtr->setFrameShape(QFrame::HLine);
    fSeparatorBarPtr->setFrameShadow(QFrame::Sunken);
    fUpgradeTitlePtr = MakeText(fContentView, "fUpgradeTitlePtr");
    fUpgradeDescriptionPtr = MakeText(fContentView, "fUpgradeDescriptionPtr");
    fUpgradeFeaturesPtr = MakeText(fContentView, "fUpgradeFeaturesPtr");
    fSelectUpgradeFilesPromptPtr = MakeText(fContentView, "fSelectUpgradeFilesPromptPtr");
    fUpgradeReleaseNotesButtonPtr = MakeCheckBox(fContentView, "fUpgradeReleaseNotesButtonPtr");
    fUpgradeImageFileButtonPtr = MakeCheckBox(fContentView, "fUpgradeImageFileButtonPtr");
    // The column reads: update section, separator, upgrade section, all at the text width.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             fUpdateTitlePtr, fUpdateDescriptionPtr, fUpdateFeaturesPtr, fSelectUpdateFilesPromptPtr,
             fUpdateImageFileButtonPtr, fUpdateReleaseNotesButtonPtr, fSeparatorBarPtr, fUpgradeTitlePtr,
             fUpgradeDescriptionPtr, fUpgradeFeaturesPtr, fSelectUpgradeFilesPromptPtr, fUpgradeReleaseNotesButtonPtr,
             fUpgradeImageFileButtonPtr})
        layout->addWidget(widget);

    // Update Later at the left, Cancel and Download (rightmost) at the right.
    auto* buttons = new QHBoxLayout;
    fUpdateLaterButtonPtr = makeButton(fContentView, "fUpdateLaterButtonPtr");
    fCancelButtonPtr = makeButton(fContentView, "fCancelButtonPtr");
    fDownloadButtonPtr = makeButton(fContentView, "fDownloadButtonPtr");
    // Download is the default button, so Return starts the downloads whenever it is enabled.
    fDownloadButtonPtr->setDefault(true);
    buttons->addWidget(fUpdateLaterButtonPtr);
    buttons->addStretch(1);
    buttons->addWidget(fCancelButtonPtr);
    buttons->addWidget(fDownloadButtonPtr);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Every toggle recomputes whether Download can be pressed.
    for (QCheckBox* box : {fUpdateImageFileButtonPtr, fUpdateReleaseNotesButtonPtr, fUpgradeReleaseNotesButtonPtr,
                           fUpgradeImageFileButtonPtr})
        connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(fDownloadButtonPtr, &QPushButton::clicked, this, [this] { downloadButtonClicked(); });
    connect(fUpdateLaterButtonPtr, &QPushButton::clicked, this, [this] { updateLaterButtonClicked(); });
    connect(fCancelButtonPtr, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
}

ZEL_UpdateAvailableWindowController::~ZEL_UpdateAvailableWindowController()
{
    // A window gone during a download must not be told about it any more.
    if (fRegisteredMonitor != nullptr)
        fRegisteredMonitor->removeDownloadCompletionTarget(this);
}

// Escape and the close request both land on Cancel.
QAbstractButton* ZEL_UpdateAvailableWindowController::returnCancelButton() const
{
    return fCancelButtonPtr;
}

void ZEL_UpdateAvailableWindowController::awakeFromNib()
{
    // Runs once; later calls keep the texts and check states the user has already changed.
    if (fLoaded)
        return;
    fLoaded = true;
    setWindowTitle(ZEL_LocalizedUpdateText("Update Available Title"));
    fPromptPtr->setText(ZEL_LocalizedUpdateText("Update Available Prompt"));

    // Without a monitor neither section is offered, all boxes end unchecked and Download stays
    // disabled.
    const ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    const bool update = monitor != nullptr && monitor->updateAvailable();
    const bool upgrade = monitor != nullptr && monitor->upgradeAvailable();
    fillSection(kUpdateTypeUpdate, update, fUpdateTitlePtr, fUpdateDescriptionPtr, fUpdateFeaturesPtr,
                fSelectUpdateFilesPromptPtr, fUpdateImageFileButtonPtr, fUpdateReleaseNotesButtonPtr);
    // The separator shows only when both sections do.
    fSeparatorBarPtr->setVisible(update && upgrade);
    fillSection(kUpdateTypeUpgrade, upgrade, fUpgradeTitlePtr, fUpgradeDescriptionPtr, fUpgradeFeaturesPtr,
                fSelectUpgradeFilesPromptPtr, fUpgradeImageFileButtonPtr, fUpgradeReleaseNotesButtonPtr);
    if (update && upgrade) {
        // The update is what is offered first; the upgrade's files are fetched only when asked for.
        fUpgradeReleaseNotesButtonPtr->setChecked(false);
        fUpgradeImageFileButtonPtr->setChecked(false);
    }

    fUpdateLaterButtonPtr->setText(ZEL_LocalizedUpdateText("Update Later"));
    fDownloadButtonPtr->setText(ZEL_LocalizedUpdateText("Download"));
    fCancelButtonPtr->setText(QString::fromStdString(QvStringGetLocalizeNSString("Cancel")));
    // All three buttons fit their titles from their left edge; the row layout places them.
    for (QPushButton* button : {fUpdateLaterButtonPtr, fDownloadButtonPtr, fCancelButtonPtr})
        SizeToFit(button, true, 0);
    // Download's state is set from the initial checks, then adjustSize shrinks the window to the
    // sections that remain visible.
    updateControls();
    adjustSize();
    removeUpdateLaterTimeStamp();
}

void ZEL_UpdateAvailableWindowController::fillSection(int type, bool offered, QLabel* title, QLabel* description,
                                                      QLabel* features, QLabel* filesPrompt, QCheckBox* imageFile,
                                                      QCheckBox* releaseNotes)
{
    // The unchecked boxes of a section not offered keep it out of updateControls and out of the
    // download sequence.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{title, description, features, filesPrompt, imageFile, releaseNotes})
        widget->setVisible(offered);
    if (!offered) {
        imageFile->setChecked(false);
        releaseNotes->setChecked(false);
        return;
    }
    // The monitor is non-null here: a section is offered only when a monitor answered yes for it.
    const ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    QFont bold = title->font();
    bold.setPointSize(kTitlePointSize);
    bold.setBold(true);
    title->setFont(bold);
    title->setText(FromOptional(monitor->titleStringWithType(type)));
    description->setText(FromOptional(monitor->descriptionStringWithType(type)));
    features->setText(FromOptional(monitor->featuresStringWithType(type)));
    // An entry without a text of its own leaves no empty line behind.
    description->setVisible(!description->text().isEmpty());
    features->setVisible(!features->text().isEmpty());
    filesPrompt->setText(ZEL_LocalizedUpdateText("Files to download:"));
    imageFile->setText(FromOptional(monitor->imageFileDescriptionStringWithType(type)));
    releaseNotes->setText(FromOptional(monitor->releaseNotesDescriptionStringWithType(type)));
}

void ZEL_UpdateAvailableWindowController::updateControls()
{
    // Download is enabled while at least one of the four files is chosen.
    const bool any = fUpdateImageFileButtonPtr->isChecked() || fUpdateReleaseNotesButtonPtr->isChecked() ||
                     fUpgradeReleaseNotesButtonPtr->isChecked() || fUpgradeImageFileButtonPtr->isChecked();
    fDownloadButtonPtr->setEnabled(any);
}

// ---- Buttons and closing ----

void ZEL_UpdateAvailableWindowController::updateLaterButtonClicked()
{
    // The later stamp is recorded here and on the monitor, using the monitor's own clock, before
    // the window closes.
    setUpdateLaterTimeStamp();
    if (ZEL_UpdateMonitor* monitor = updateMonitorPtr())
        monitor->setUpdateLaterTimeStamp(monitor->now());
    closeWindow();
}

void ZEL_UpdateAvailableWindowController::cancelButtonClicked()
{
    closeWindow();
}

// Cancel is highlighted before the window closes, so the key press shows on the button.
void ZEL_UpdateAvailableWindowController::cancelOperation()
{
    highlightCancelButton();
    cancelButtonClicked();
}

void ZEL_UpdateAvailableWindowController::closeWindow()
{
    // close ends in done, where the closing notifications run.
    close();
}

void ZEL_UpdateAvailableWindowController::windowWillCloseNotification()
{
    // Every way of closing records the time of the last check.
    setLastCheckForUpdatesTimeStamp();
}

void ZEL_UpdateAvailableWindowController::done(int result)
{
    // Closing by any means ends here (the close button through reject).
    const bool first = !fClosing;
    // The flag makes the notifications and windowDidClose run once even if done is reached again.
    fClosing = true;
    if (first)
        windowWillCloseNotification();
    ZEL_WindowController::done(result);
    if (first)
        windowDidClose();
}

void ZEL_UpdateAvailableWindowController::windowDidClose()
{
    // A sheet still present means a download is running: it is cancelled and the sheet removed
    // before the window reports it is done.
    if (fWaitForProcessCompletionWindowControllerPtr) {
        if (ZEL_UpdateMonitor* monitor = updateMonitorPtr())
            monitor->cancelOperation();
        downloadCleanup();
    }
    // Listeners learn the check is over before the monitor's schedule starts again.
    QvNotificationCenter::defaultCenter().post(kCheckForUpdatesDone);
    // The window's loading stopped the schedule; closing starts it again from the current dates, so a
    // window closed with its title-bar button does not end the automatic checks of this run.
    if (ZEL_UpdateMonitor* monitor = updateMonitorPtr())
        monitor->startMonitor();
}

// ---- The download sequence ----

QCheckBox* ZEL_UpdateAvailableWindowController::checkBoxForState(int32_t state) const
{
    // Each download state has one check box; any other state gives null.
    switch (state) {
    case kUpdateDownloadUpdateReleaseNotes:
        return fUpdateReleaseNotesButtonPtr;
    case kUpdateDownloadUpdateImageFile:
        return fUpdateImageFileButtonPtr;
    case kUpdateDownloadUpgradeReleaseNotes:
        return fUpgradeReleaseNotesButtonPtr;
    case kUpdateDownloadUpgradeImageFile:
        return fUpgradeImageFileButtonPtr;
    default:
        return nullptr;
    }
}

int32_t ZEL_UpdateAvailableWindowController::getNextDownloadState() const
{
    // States are scanned in the order of their constants after the current one, and the first
    // checked box wins; with only the upgrade image checked, a scan from the start returns the
    // upgrade image state.
    for (int32_t state = fDownloadFileState + 1; state < kUpdateDownloadFinished; ++state)
        if (checkBoxForState(state)->isChecked())
            return state;
    return kUpdateDownloadFinished;
}

void ZEL_UpdateAvailableWindowController::downloadButtonClicked()
{
    // Starting from the start state makes the scan begin at the first file; the image flag is
    // reset for the new sequence.
    fDownloadFileState = kUpdateDownloadStart;
    fDownloadedImageFile = false;
    fDownloadFileState = getNextDownloadState();
    if (fDownloadFileState == kUpdateDownloadFinished) {
        // Nothing chosen: an alert and no sheet. Download is normally disabled then, so this
        // guards a direct call.
        runAlertPanel(kUpdateAlertNothingChosen, std::nullopt);
        return;
    }
    startNextDownload();
}

void ZEL_UpdateAvailableWindowController::startNextDownload()
{
    ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    // Without a monitor, or in a state that names no file, nothing starts and no sheet appears.
    if (monitor == nullptr || fDownloadFileState < kUpdateDownloadUpdateReleaseNotes ||
        fDownloadFileState > kUpdateDownloadUpgradeImageFile)
        return;
    // The sheet is shown and this window registered for progress before the download is started,
    // so the first report has somewhere to go.
    initializeForDownload();
    switch (fDownloadFileState) {
    case kUpdateDownloadUpdateReleaseNotes:
        monitor->startReleaseNotesDownloadWithType(kUpdateTypeUpdate);
        break;
    case kUpdateDownloadUpdateImageFile:
        monitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
        break;
    case kUpdateDownloadUpgradeReleaseNotes:
        monitor->startReleaseNotesDownloadWithType(kUpdateTypeUpgrade);
        break;
    // The range check leaves only the upgrade image file for this branch.
    default:
        monitor->startImageFileDownloadWithType(kUpdateTypeUpgrade);
        break;
    }
}

void ZEL_UpdateAvailableWindowController::initializeForDownload()
{
    ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    // The two update states come before the two upgrade states, so one comparison picks the type.
    const int type = fDownloadFileState <= kUpdateDownloadUpdateImageFile ? kUpdateTypeUpdate : kUpdateTypeUpgrade;
    const bool releaseNotes = fDownloadFileState == kUpdateDownloadUpdateReleaseNotes ||
                              fDownloadFileState == kUpdateDownloadUpgradeReleaseNotes;
    const QString name =
        FromOptional(releaseNotes ? monitor->releaseNotesFilenameWithType(type) : monitor->imageFilenameWithType(type));

    // Each file gets a new sheet; the QPointer empties by itself if the sheet is deleted.
    auto* sheet = new ZEL_WaitForProcessCompletionWindowController(this);
    fWaitForProcessCompletionWindowControllerPtr = sheet;
    sheet->setProgressIndicatorCanBecomeIndeterminate(true);
    // The file name is a value in the prompt, never part of a format.
    sheet->setPrompt(QString::fromStdString(
        QvLocalizedPrompt(ZEL_UpdateLibraryKey("Downloading Prompt").c_str(), {StringWithQuotes(name).toStdString()})));
    sheet->setStatusText(ZEL_LocalizedUpdateText("Status") + ZEL_LocalizedUpdateText("kUM_ConnectingMessage"), 0,
                         false);
    sheet->setButtonTitle(QString::fromStdString(QvStringGetLocalizeNSString("Cancel")));
    // The sheet's Cancel stops the download; its done action moves the sequence on to the next
    // file.
    sheet->setCancelButtonAction([this] { cancelDownload(); });
    sheet->setDoneStatusAction([this] { downloadComplete(); });
    sheet->displaySheetWithWindow(this);
    monitor->setDownloadCompletionTarget(this);
    // Remembering the monitor lets downloadCleanup and the destructor unregister from that same
    // monitor.
    fRegisteredMonitor = monitor;
    monitor->setDownloadDirectoryPathname(fDownloadDirectoryPathnamePtr.toStdString());
}

void ZEL_UpdateAvailableWindowController::downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error,
                                                                        uint32_t percentDone)
{
    ZEL_WaitForProcessCompletionWindowController* sheet = fWaitForProcessCompletionWindowControllerPtr.data();
    // Progress without a sheet, after cleanup, is ignored.
    if (error == kUpdateErrorNone) {
        if (sheet == nullptr)
            return;
        if (state == kUpdateStateDone) {
            sheet->setStatusText(sheet->doneString(), percentDone, true);
            return;
        }
        // Any state other than receiving or retrying is shown as connecting.
        const QString message = state == kUpdateStateReceiving  ? ZEL_LocalizedUpdateText("kUM_DownloadingFileMessage")
                                : state == kUpdateStateRetrying ? ZEL_LocalizedUpdateText("kUM_RetryingMessage")
                                                                : ZEL_LocalizedUpdateText("kUM_ConnectingMessage");
        sheet->setStatusText(ZEL_LocalizedUpdateText("Status") + message, percentDone, true);
        return;
    }
    // The file name is read before cleanup, while this window is still the monitor's download
    // target.
    const ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    const QString name = monitor != nullptr ? QString::fromStdString(monitor->downloadFilename()) : QString();
    downloadCleanup();
    // A cancelled download ends silently, since the user asked for it.
    if (error == kUpdateErrorCancelled)
        return;
    // The sequence stops here; the window stays open.
    const UpdateAlertPanelNumber kind = UpdateAlertForError(operation, error);
    // Only the download-failed alert names the file, in quotes.
    runAlertPanel(kind,
                  kind == kUpdateAlertDownloadFailed ? std::optional<QString>(StringWithQuotes(name)) : std::nullopt);
}

void ZEL_UpdateAvailableWindowController::downloadComplete()
{
    ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    // The path is read before cleanup unregisters this window from the monitor.
    const QString path = monitor != nullptr ? QString::fromStdString(monitor->downloadedFilePathname()) : QString();
    downloadCleanup();
    // Each finished file is opened on the desktop as it arrives, not at the end.
    if (!path.isEmpty())
        QvOpenUrl(QUrl::fromLocalFile(path));
    // One image file among the downloads is enough for the closing alert.
    if (fDownloadFileState == kUpdateDownloadUpdateImageFile || fDownloadFileState == kUpdateDownloadUpgradeImageFile)
        fDownloadedImageFile = true;
    fDownloadFileState = getNextDownloadState();
    if (fDownloadFileState != kUpdateDownloadFinished) {
        startNextDownload();
        return;
    }
    // After the last file the window closes, which posts the done notification and restarts the
    // monitor.
    if (fDownloadedImageFile)
        runAlertPanel(kUpdateAlertImageFileFetched, std::nullopt);
    closeWindow();
}

void ZEL_UpdateAvailableWindowController::downloadCleanup()
{
    // Unregistering once and clearing the pointer keeps the destructor from doing it a second
    // time.
    if (fRegisteredMonitor != nullptr) {
        fRegisteredMonitor->removeDownloadCompletionTarget(this);
        fRegisteredMonitor = nullptr;
    }
    if (ZEL_WaitForProcessCompletionWindowController* sheet = fWaitForProcessCompletionWindowControllerPtr.data()) {
        // The pointer is cleared first so windowDidClose finds no sheet; deleteLater because this
        // can run from inside the sheet's own Cancel action.
        fWaitForProcessCompletionWindowControllerPtr = nullptr;
        sheet->closeSheet();
        sheet->deleteLater();
    }
}

void ZEL_UpdateAvailableWindowController::cancelDownload()
{
    // The monitor is told to stop even if the download has already finished.
    if (ZEL_UpdateMonitor* monitor = updateMonitorPtr())
        monitor->cancelOperation();
    // A download that had already ended reports nothing more: the sheet goes all the same.
    downloadCleanup();
}
