// The pop-over beside a job archive row: make the reports again, or delete the archive.

#include "ui/sidebar/ArchivePopOverVC.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// One flag for every archive pop-over: it is set when any pop-over is about to appear and cleared
// when any disappears. isLive reads it and clearLive resets it.
bool ArchivePopOverVC::fLive = false;

// Builds the two buttons in a column on the root view, with no titles yet; loadButtons gives them
// their titles and states when the pop-over is about to appear. The click handlers are lambdas
// connected with this as context, so they go with the controller.
ArchivePopOverVC::ArchivePopOverVC(QWidget* parent) : QvViewController(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    QvView* root = makeRootView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    fCreateReportButton = new QPushButton(root);
    fCreateReportButton->setObjectName(QStringLiteral("fCreateReportButton"));
    fDeleteArchiveButton = new QPushButton(root);
    fDeleteArchiveButton->setObjectName(QStringLiteral("fDeleteArchiveButton"));
    for (QPushButton* button : {fCreateReportButton, fDeleteArchiveButton}) {
        button->setMinimumWidth(180);
        column->addWidget(button);
    }
    connect(fCreateReportButton, &QPushButton::clicked, this, [this] { createReport(); });
    connect(fDeleteArchiveButton, &QPushButton::clicked, this, [this] { deleteArchive(); });
}

ArchivePopOverVC::~ArchivePopOverVC() = default;

void ArchivePopOverVC::viewWillAppear()
{
    QvViewController::viewWillAppear();
    // A failed load is only logged and the pop-over still shows. The buttons keep whatever the
    // load set before it stopped: an untranslated delete title leaves the report button already
    // titled and enabled.
    if (const QvError error = loadButtons(); error != kQvNoError)
        DLog("Could not load Archive Pop Over VC correctly, ", error);
    // Sized after the titles are set, so the pop-over fits the translated texts.
    adjustSize();
    fLive = true;
}

void ArchivePopOverVC::viewWillDisappear()
{
    QvViewController::viewWillDisappear();
    fLive = false;
}

void ArchivePopOverVC::setArchiveCell(ArchiveCell* cell)
{
    fArchiveCell = cell;
}

QvError ArchivePopOverVC::loadButtons()
{
    if (fCreateReportButton == nullptr || fDeleteArchiveButton == nullptr)
        return kQvNoView;
    // Without a row or a box, both flags are false. The report button then reads the "no report"
    // title and is disabled, while delete stays enabled.
    ArchiveBox* box = fArchiveCell ? fArchiveCell->box() : nullptr;
    const bool hasReport = box != nullptr && box->hasReport();
    const bool generating = box != nullptr && box->isGeneratingAReport();
    QString title;
    // hasReport is false for a report format that is absent or 0, which picks "kNoReportForJob" as
    // the title.
    if (const QvError error = QvLocalised(hasReport ? "kCreateReportTitle" : "kNoReportForJob", &title);
        error != kQvNoError)
        return error;
    fCreateReportButton->setText(title);
    // The button is enabled only if there is a report and none is being made. A box with a report
    // that is being made gives a disabled button; the same box afterwards gives an enabled one.
    fCreateReportButton->setEnabled(hasReport && !generating);
    if (const QvError error = QvLocalised("kDelete", &title); error != kQvNoError)
        return error;
    fDeleteArchiveButton->setText(title);
    fDeleteArchiveButton->setEnabled(!generating);
    return kQvNoError;
}

QvError ArchivePopOverVC::setColor()
{
    // The background is applied before the appearance is looked up, so a missing appearance
    // returns with the new background already in place.
    const std::optional<QvColor> background = ColorPalette::mainPaneBackgroundColor();
    if (!background)
        return kQvNoColour;
    fView->setEffectiveBackgroundColor(background);
    const std::optional<QvNamedAppearance> appearance = QvAppearance::buttonAppearance();
    if (!appearance)
        return kQvNoAppearance;
    appearance->applyTo(fCreateReportButton);
    appearance->applyTo(fDeleteArchiveButton);
    return kQvNoError;
}

void ArchivePopOverVC::createReport()
{
    // Everything the action needs is taken now: the pop-over, and this content with it, may be
    // gone once the folder panel has closed.
    const QPointer<ArchiveCell> cell = fArchiveCell;
    // An empty UUID is passed on when the row has gone; the delegate receives it as it is.
    const std::string uuid = cell ? cell->uuid() : std::string();
    // The controller's own fAppDelegate wins over the shared one; without either, the click does
    // nothing.
    AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
    if (delegate == nullptr)
        return;
    // The folder panel, then the report in the background and its outcome (notice 100, or the
    // back end's alert and the standard alert with its code).
    const QvError error = delegate->createReport(uuid);
    if (error != kQvNoError) {
        DLog("Error creating report, ", error);
        return;
    }
    // The row is checked again: if it was deleted while the panel was open, the QPointer reads
    // null and nothing is closed.
    if (cell && cell->popover() != nullptr && cell->popover()->isShown())
        cell->popover()->closePopover();
}

void ArchivePopOverVC::deleteArchive()
{
    // Taken before question 200: the pop-over may close, and this content go, while it is open.
    const QPointer<ArchiveCell> cell = fArchiveCell;
    const QPointer<ArchiveBox> box = cell ? cell->box() : nullptr;
    AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
    if (delegate == nullptr)
        return;
    // The busy bar shows during the question and the request, and it is hidden again on every path
    // before the outcome is handled.
    if (box)
        box->setBusyBarShown(true);
    const std::string uuid = cell ? cell->uuid() : std::string();
    QvError error = kQvNoError;
    const bool yes = delegate->askPermission(kQvAlertTypeDeleteArchive, &error, std::nullopt);
    if (yes && error == kQvNoError) {
        InterfaceRequests* bridge = delegate->requests();
        // With no request bridge, the deletion fails with kQvNoView, which the standard alert then
        // reports.
        error = bridge != nullptr ? bridge->deleteJobArchiveWith(uuid) : kQvNoView;
    }
    if (box)
        box->setBusyBarShown(false);
    // If the user declines, no alert is shown; only an error that came with the refusal is logged.
    if (!yes) {
        if (error != kQvNoError)
            DLog("deleteArchive ended in ", error);
        return;
    }
    if (error != kQvNoError) {
        // The row stays.
        delegate->alert(kQvAlertTypeStandard, std::nullopt, error);
        DLog("Could not delete archive, ", error);
        return;
    }
    // The pop-over is closed before the list update is posted, because the archive list does not
    // reload while an archive pop-over is shown.
    if (cell && cell->popover() != nullptr && cell->popover()->isShown())
        cell->popover()->closePopover();
    if (delegate->internalNotifier() != nullptr)
        delegate->internalNotifier()->post(QvNotifications::Internal::Name::kUpdateArchiveList);
    // Notice 101 follows the update, and only after a deletion that succeeded.
    delegate->alert(kQvAlertTypeArchiveDeleted, std::nullopt, kQvNoError);
}
