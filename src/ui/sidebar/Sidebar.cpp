// The left column of the main window: job list, preset list, titles and buttons.

#include "ui/sidebar/Sidebar.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "shell/style/QvImages.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/ImageExtensions.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <iostream>

namespace {

namespace Name = QvNotifications::Internal::Name;

// A function-local QPointer that Qt clears when the sidebar is destroyed, so shared() then answers
// null instead of a dead pointer. It is set only in viewDidLoad, so it is null before that.
QPointer<Sidebar>& SharedSidebar()
{
    static QPointer<Sidebar> sidebar;
    return sidebar;
}

// A thin bar on the list's own colour with a pale knob and no arrows: the desktop's scroll bar is a
// white slab that stands out of the coloured sidebar.
void StyleScrollBar(QScrollBar* bar, const QColor& background)
{
    // Only the track colour comes from the argument (its "#rrggbb" name fills %1); the knob is
    // always translucent white, and the arrow buttons have zero height.
    const QString style =
        QStringLiteral("QScrollBar:vertical { background: %1; width: 8px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 110); min-height: 24px;"
                       " margin: 1px; border-radius: 3px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(background.name());
    // setColor calls this, and an unchanged sheet is not set again, which spares Qt a restyle.
    if (bar->styleSheet() != style)
        bar->setStyleSheet(style);
}

// The shape shared by every sidebar button: a 16 by 16 icon and a height of 28. Callers make some
// of them 30 wide, and the job title is made 30 high.
SidebarButton* MakeButton(QWidget* parent, const char* name)
{
    auto* button = new SidebarButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIconSize(QSize(16, 16));
    button->setFixedHeight(28);
    return button;
}

} // namespace

Sidebar::Sidebar(QWidget* parent) : QvViewController(parent)
{
    setObjectName(QString::fromLatin1(kIdentifier));
    // Three page-opening notices clear the selection, kOpenJobArchives opens the archive pop-over
    // as if its button were pressed, and kClosePresetPopover closes the preset editor.
    fNotificationConnections = {
        {[this](const QvNotification&) { unselectButtons(); }, Name::kOpenJob},
        {[this](const QvNotification&) { unselectButtons(); }, Name::kOpenJobResults},
        {[this](const QvNotification&) { unselectButtons(); }, Name::kOpenSettings},
        {[this](const QvNotification&) { openJobArchives(); }, Name::kOpenJobArchives},
        {[this](const QvNotification&) { closePresetPopover(); }, Name::kClosePresetPopover},
    };
    buildOutlets();
}

Sidebar::~Sidebar()
{
    // Closes any pop-over the sidebar still holds before it goes; the QPointer fields are null for
    // those already deleted.
    for (QPointer<QvPopover>* field : {&fSettingsPopover, &fJobArchivePopover, &fPresetPopover})
        if (QvPopover* popover = field->data())
            popover->closePopover();
}

Sidebar* Sidebar::shared()
{
    return SharedSidebar().data();
}

void Sidebar::buildOutlets()
{
    makeRootView();
    setMinimumWidth(200);
    auto* column = new QVBoxLayout(fView);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    fAppLogo = new QLabel(fView);
    fAppLogo->setObjectName(QStringLiteral("fAppLogo"));
    fAppLogo->setAlignment(Qt::AlignCenter);
    QvError missing = kQvNoError;
    const QPixmap logo = QvImages::named(QvImages::kLogo, &missing);
    if (!logo.isNull())
        fAppLogo->setPixmap(logo.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    column->addWidget(fAppLogo);

    // Jobs above presets. Neither child can collapse, so dragging the handle never hides a list
    // completely; the stretch of 1 gives the splitter the column's spare height.
    fJobAndPresetSplitView = new QSplitter(Qt::Vertical, fView);
    fJobAndPresetSplitView->setObjectName(QStringLiteral("fJobAndPresetSplitView"));
    fJobAndPresetSplitView->setChildrenCollapsible(false);
    column->addWidget(fJobAndPresetSplitView, 1);

    auto* jobs = new QWidget(fJobAndPresetSplitView);
    auto* jobsColumn = new QVBoxLayout(jobs);
    jobsColumn->setContentsMargins(0, 0, 0, 4);
    jobsColumn->setSpacing(4);
    auto* jobsHeader = new QHBoxLayout;
    fJobTitle = MakeButton(jobs, "fJobTitle");
    // Built as a SidebarButton but made uncheckable and unfocusable, so it serves only as a
    // heading.
    fJobTitle->setCheckable(false);
    fJobTitle->setFocusPolicy(Qt::NoFocus);
    fJobTitle->setFixedHeight(30);
    jobsHeader->addWidget(fJobTitle, 1);
    fJobArchiveButton = MakeButton(jobs, "fJobArchiveButton");
    fJobArchiveButton->setFixedWidth(30);
    jobsHeader->addWidget(fJobArchiveButton);
    fNewJobButton = MakeButton(jobs, "fNewJobButton");
    fNewJobButton->setFixedWidth(30);
    jobsHeader->addWidget(fNewJobButton);
    jobsColumn->addLayout(jobsHeader);
    fJobList = new JobList(jobs);
    jobsColumn->addWidget(fJobList, 1);
    fJobAndPresetSplitView->addWidget(jobs);

    fPresetView = new QvView(fJobAndPresetSplitView);
    fPresetView->setObjectName(QStringLiteral("fPresetView"));
    auto* presetsColumn = new QVBoxLayout(fPresetView);
    presetsColumn->setContentsMargins(6, 6, 6, 6);
    presetsColumn->setSpacing(4);
    auto* presetsHeader = new QHBoxLayout;
    fPresetTitle = new QLabel(fPresetView);
    fPresetTitle->setObjectName(QStringLiteral("fPresetTitle"));
    fPresetTitle->setTextFormat(Qt::PlainText);
    presetsHeader->addWidget(fPresetTitle, 1);
    fCreatePresetButton = MakeButton(fPresetView, "fCreatePresetButton");
    fCreatePresetButton->setFixedWidth(30);
    presetsHeader->addWidget(fCreatePresetButton);
    presetsColumn->addLayout(presetsHeader);
    fPresetList = new PresetList(fPresetView);
    presetsColumn->addWidget(fPresetList, 1);
    fJobAndPresetSplitView->addWidget(fPresetView);

    // The settings button sits below the splitter, at the bottom of the column.
    fSettingsButton = MakeButton(fView, "fSettingsButton");
    column->addWidget(fSettingsButton);

    // For a checkable button Qt toggles the check before emitting clicked, so handlePopoverButton
    // reads the state the click has just set.
    QObject::connect(fSettingsButton, &QAbstractButton::clicked, this, [this] { handleSettingsButtonPress(); });
    QObject::connect(fNewJobButton, &QAbstractButton::clicked, this, [this] { handleNewJobButtonPress(); });
    QObject::connect(fJobArchiveButton, &QAbstractButton::clicked, this, [this] { handleJobArchiveButtonPress(); });
    QObject::connect(fCreatePresetButton, &QAbstractButton::clicked, this, [this] { handleCreatePresetButton(); });
}

void Sidebar::viewDidLoad()
{
    QvViewController::viewDidLoad();
    // The first code skips to the end.
    QvError error = loadInternalNotifications();
    if (error == kQvNoError)
        error = fJobList->setup();
    if (error == kQvNoError)
        error = fPresetList->setup();
    if (error == kQvNoError)
        error = setButtons();
    if (error == kQvNoError)
        error = setTitles();
    if (error == kQvNoError) {
        // The starting state: the new-job page is selected and the settings button is not.
        fNewJobButton->select();
        fSettingsButton->unselect();
        error = fJobList->resetSelection();
        // The job and preset halves are made equal later, once the splitter has its size.
    }
    // Registered even after a failure, so shared() and the shell link point at this sidebar once
    // viewDidLoad has run.
    SharedSidebar() = this;
    QvShellLinks::sidebar().set(this, this);
    if (error != kQvNoError)
        DLog("Sidebar::viewDidLoad ended in ", error);
}

QvError Sidebar::checkUIProperties()
{
    // Answers kQvNoView for the first outlet that is null.
    for (QWidget* outlet :
         std::initializer_list<QWidget*>{fView, fSettingsButton, fNewJobButton, fJobArchiveButton, fCreatePresetButton,
                                         fJobList, fJobTitle, fPresetTitle, fJobAndPresetSplitView, fPresetView})
        if (outlet == nullptr)
            return kQvNoView;
    return kQvNoError;
}

QvError Sidebar::setButtons()
{
    struct Button
    {
        SidebarButton* button;
        const char* key;
        QString image;
    };
    // Only the settings button has a text key; a null key means the button shows an image only.
    const Button buttons[] = {
        {fSettingsButton, "kSettings", QvImages::kGearWhite},
        {fNewJobButton, nullptr, QvImages::kAddWhite},
        {fJobArchiveButton, nullptr, QvImages::kHistory},
        {fCreatePresetButton, nullptr, QvImages::kAddWhite},
    };
    for (const Button& entry : buttons) {
        entry.button->setTrackingArea(entry.button->rect());
        // The three image buttons show no title.
        QString title;
        if (entry.key != nullptr)
            if (const QvError error = QvLocalised(entry.key, &title); error != kQvNoError)
                return error;
        QvError missing = kQvNoError;
        const QPixmap image = QvImages::named(entry.image, &missing);
        // A missing image stops the loop with kQvNoView, so later buttons get no icon.
        if (image.isNull())
            return kQvNoView;
        // Every sidebar button shows a white image on the blue; the archive image is drawn grey.
        entry.button->setIcon(QIcon(QPixmap::fromImage(tint(image.toImage(), Qt::white))));
        // Two spaces separate the icon from the settings title; the image-only buttons get empty
        // text.
        entry.button->setText(entry.key != nullptr ? QStringLiteral("  ") + title : QString());
    }
    return kQvNoError;
}

QvError Sidebar::setTitles()
{
    QvError error = kQvNoError;
    // The font is fetched before the label is touched, so a missing font leaves the title
    // unchanged.
    const std::optional<QFont> jobFont = FontStyle::jobListTitle(&error);
    if (!jobFont)
        return error;
    if (fJobTitle == nullptr)
        return kQvNoView;
    QString jobs;
    if (error = QvLocalised("kJobs", &jobs); error != kQvNoError)
        return error;
    // The appearance is optional; without it the title keeps its default look.
    if (const std::optional<QvNamedAppearance> appearance = QvAppearance::sidebarTitleAppearance())
        appearance->applyTo(fJobTitle);
    fJobTitle->setFont(*jobFont);
    fJobTitle->setText(jobs);
    if (fPresetTitle == nullptr)
        return kQvNoView;
    const std::optional<QFont> presetFont = FontStyle::presetListTitle(&error);
    if (!presetFont)
        return error;
    QString presets;
    if (error = QvLocalised("kOutputPresets", &presets); error != kQvNoError)
        return error;
    fPresetTitle->setText(presets);
    fPresetTitle->setFont(*presetFont);
    if (const std::optional<QvNamedAppearance> appearance = QvAppearance::sidebarTitleAppearance())
        appearance->applyTo(fPresetTitle);
    // White is set last, after the appearance has been applied.
    QvSetTextColour(fPresetTitle, Qt::white);
    return kQvNoError;
}

QvError Sidebar::setColor()
{
    const std::optional<QvColor> background = ColorPalette::sidebarBackground();
    // Both colours are needed. A missing offset colour returns after the background is already
    // painted, so the page is left half coloured.
    if (!background || !background->nsColor)
        return kQvNoColour;
    // The list, its viewport and its content view are each painted, so no layer shows the default
    // colour.
    for (QWidget* part : {static_cast<QWidget*>(fJobList), fJobList->viewport(), fJobList->contentView()})
        QvPaintBackground(part, *background->nsColor);
    StyleScrollBar(fJobList->verticalScrollBar(), *background->nsColor);
    fView->setEffectiveBackgroundColor(background);
    if (const std::optional<QvNamedAppearance> vibrant = QvNamedAppearance::named(QStringLiteral("VibrantLight")))
        vibrant->applyTo(fJobAndPresetSplitView);
    fJobAndPresetSplitView->setHandleWidth(8);
    const std::optional<QvColor> offset = ColorPalette::sidebarOffset();
    if (!offset || !offset->nsColor)
        return kQvNoColour;
    fSettingsButton->setBackgroundColor(offset);
    fNewJobButton->setBackgroundColor(offset);
    fJobArchiveButton->setBackgroundColor(offset);
    fPresetView->setEffectiveBackgroundColor(offset);
    if (fPresetList != nullptr)
        for (QWidget* part : {static_cast<QWidget*>(fPresetList), fPresetList->viewport(), fPresetList->contentView()})
            QvPaintBackground(part, *offset->nsColor);
    // The buttons follow what is open.
    const QvShellState& state = QvShellStateShared();
    // The new-job button is on unless an ongoing job is on display.
    if (state.fDisplayOnGoingJob.get())
        fNewJobButton->unselect();
    else
        fNewJobButton->select();
    // The create-preset button follows its own editor: one opened from the preset list is not its.
    const bool presetLive = fPresetPopover && state.presetPageLive(fPresetPopover->contentViewController());
    // Each pop-over button's selection follows its page's live flag, so a page that closes by
    // itself is unselected on the next colour pass.
    const std::pair<SidebarButton*, bool> popoverButtons[] = {
        {fSettingsButton, state.fSettingsLive},
        {fCreatePresetButton, presetLive},
        {fJobArchiveButton, state.fJobArchiveLive},
    };
    for (const auto& [button, live] : popoverButtons) {
        if (live)
            button->select();
        else
            button->unselect();
    }
    return kQvNoError;
}

void Sidebar::resizeEvent(QResizeEvent* event)
{
    QvViewController::resizeEvent(event);
    // Equal halves once the splitter has its size.
    if (!fSplitPlaced && fJobAndPresetSplitView != nullptr && fJobAndPresetSplitView->height() > 0) {
        const int half = fJobAndPresetSplitView->height() / 2;
        fJobAndPresetSplitView->setSizes({half, half});
        fSplitPlaced = true;
    }
    // Colours are applied again on every resize.
    applyColors();
}

// ---- Buttons ----

void Sidebar::handlePopoverButton(SidebarButton* button, QPointer<QvPopover>& field, const char* page,
                                  bool transientFirst, int edge)
{
    QvError error = kQvNoError;
    // Checked means the click has just turned the button on, so the page is made and shown;
    // unchecked means the pop-over is closed.
    if (button->isChecked()) {
        QWidget* made = QvShellRegistry::shared().make(QString::fromLatin1(page), nullptr, kQvContentNotMade, &error);
        auto* content = dynamic_cast<QvViewController*>(made);
        // The registry's widget must be a view controller; anything else is deleted and reported
        // as kQvContentNotMade.
        if (content == nullptr) {
            delete made;
            error = kQvContentNotMade;
        } else {
            // A pop-over still shown is closed first, so its page disappears before the new
            // one appears (and is forgotten by popoverDidClose).
            if (field && field->isShown())
                field->closePopover();
            if (field)
                field->deleteLater();
            auto* popover = new QvPopover(button, transientFirst ? QvPopover::Behavior::kTransient
                                                                 : QvPopover::Behavior::kSemitransient);
            // The field holds the new pop-over before it is shown, so popoverDidClose can match it
            // by pointer.
            field = popover;
            // Makes the sidebar the delegate, which routes the pop-over's close to
            // popoverDidClose.
            popover->setDelegate(this, this);
            popover->setContentViewController(content);
            if (popover->contentViewController() == nullptr) {
                error = kQvContentNotMade;
            } else {
                popover->setBehavior(QvPopover::Behavior::kSemitransient);
                popover->showRelativeTo(button->rect(), button, edge);
                // Showing selects its button.
                button->select();
            }
        }
    } else if (field) {
        // Unchecked with a pop-over held: it is closed, and popoverDidClose then unselects the
        // button and forgets the pop-over.
        field->closePopover();
    } else {
        // Unchecked with no pop-over held is reported as kQvNoPopover.
        error = kQvNoPopover;
    }
    if (error != kQvNoError) {
        // The button is on only while its pop-over is shown.
        if (!field || !field->isShown())
            button->unselect();
        // The standard alert, showing the error code.
        QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
    }
}

void Sidebar::handleSettingsButtonPress()
{
    handlePopoverButton(fSettingsButton, fSettingsPopover, kSettingsPage, false, 2);
}

void Sidebar::handleJobArchiveButtonPress()
{
    // Below its button, at the top of the sidebar: beside it, the list would rise over the title bar.
    handlePopoverButton(fJobArchiveButton, fJobArchivePopover, kJobArchivePage, true, 3);
}

void Sidebar::handleCreatePresetButton()
{
    handlePopoverButton(fCreatePresetButton, fPresetPopover, kPresetPage, false, 2);
}

void Sidebar::handleNewJobButtonPress()
{
    // Opens the new-job page through the delegate if there is one; the button is selected either
    // way.
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->openPage(MainPanePages::kNewJobPage, std::nullopt);
    fNewJobButton->select();
}

void Sidebar::popoverDidClose(QvPopover* popover)
{
    const std::pair<QPointer<QvPopover>*, SidebarButton*> fields[] = {
        {&fJobArchivePopover, fJobArchiveButton},
        {&fPresetPopover, fCreatePresetButton},
        {&fSettingsPopover, fSettingsButton},
    };
    for (const auto& [field, button] : fields) {
        // Matches the closed pop-over by pointer against the three fields; only the matching
        // button is unselected and only its field is cleared.
        if (popover != nullptr && field->data() == popover) {
            button->unselect();
            // Forgotten; deleted once its close has finished.
            popover->deleteLater();
            *field = nullptr;
            return;
        }
    }
    // A null or unknown pop-over prints a message to standard output and changes nothing.
    std::cout << "Error with popoverWillClose(), " << kQvNoPopover << std::endl;
}

// ---- Notices ----

void Sidebar::unselectButtons()
{
    // When an ongoing job is displayed only the new-job button is turned off; otherwise the job
    // list's selection is reset and its result ignored.
    if (QvShellStateShared().fDisplayOnGoingJob.get())
        fNewJobButton->unselect();
    else
        (void)fJobList->resetSelection();
}

void Sidebar::openJobArchives()
{
    // Already on: does nothing, so a repeated notice does not reopen the pop-over. setChecked
    // emits no clicked, so the handler is called directly and sees the button checked.
    if (fJobArchiveButton->isChecked())
        return;
    fJobArchiveButton->setChecked(true);
    handleJobArchiveButtonPress();
}

void Sidebar::closePresetPopover()
{
    // Acts only when the button is on: unchecks it, then closes the pop-over if one is held.
    if (!fCreatePresetButton->isChecked())
        return;
    fCreatePresetButton->setChecked(false);
    if (fPresetPopover)
        fPresetPopover->closePopover();
}

// ---- The sidebar link ----

QvJobListLink* Sidebar::jobList()
{
    // Exposes the job list through the link interface that other parts of the shell use.
    return fJobList;
}

QAbstractButton* Sidebar::settingsButton()
{
    return fSettingsButton;
}

QAbstractButton* Sidebar::createPresetButton()
{
    return fCreatePresetButton;
}
