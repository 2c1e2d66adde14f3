// The naming-conflict page in the pop-over beside a waiting job's row.

#include "ui/mainpane/NamingConflictVC.h"

#include "foundation/QvString.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/ConflictAnswerWait.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/mainpane/ConflictJobCell.h"
#include "ui/mainpane/ConflictWarningsView.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/TabStops.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace QvNotifications::Internal;

// The page that a kPrepareConflictData notice asks to answer.
constexpr const char* kConflictPageObjectKey = "kConflictPageObjectKey";
constexpr const char* kConflictActionFrameType = "kConflictActionFrameType";
// The page's width is fixed; the pop-over's height follows the content.
constexpr int kPageWidth = 560;

} // namespace

// The answer object is created with the page and is filled only by gatherData.
NamingConflictVC::NamingConflictVC(QWidget* parent)
    : QvStackViewController(parent), fSemaphore(QvConflictAnswerWait::Create())
{
    setObjectName(kNamingConflictVCIdentifier);
    setFixedWidth(kPageWidth);
    QvView* root = makeRootView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);

    fPageTitle = new QLabel(root);
    fPageTitle->setObjectName(QStringLiteral("kPageTitleAccessibilityID"));
    column->addWidget(fPageTitle);

    // The three stacks are laid out in order (conflict, resolution, action), and each reports to
    // this page.
    for (InfoStack** stack : {&fConflictStack, &fResolutionStack, &fActionStack}) {
        *stack = new InfoStack(root);
        (*stack)->setStackDelegate(this);
        column->addWidget(*stack);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    buttons->addStretch(1);
    // "kHide" rounds its left corners and "kContinue" its right ones: the pair reads as one bar.
    auto* hide = new QvHeaderButton(root);
    hide->setObjectName(QStringLiteral("kHideButton"));
    hide->setCornerRadius(kCornerRadius, QvHeaderButton::kMinXCorners);
    auto* proceed = new QvHeaderButton(root);
    proceed->setObjectName(QStringLiteral("kContinueButton"));
    proceed->setCornerRadius(kCornerRadius, QvHeaderButton::kMaxXCorners);
    // Zero spacing and equal fixed sizes let the two rounded halves meet.
    for (QPushButton* button : {static_cast<QPushButton*>(hide), static_cast<QPushButton*>(proceed)}) {
        button->setFixedSize(120, 28);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    // Stored as base pointers; setHeader and setColor cast them back to set their text and look.
    fActionButtonOne = hide;
    fActionButtonTwo = proceed;
    connect(hide, &QPushButton::clicked, this, [this] { handleActionOneButton(); });
    connect(proceed, &QPushButton::clicked, this, [this] { handleActionTwoButton(); });

    // Every page hears each kPrepareConflictData post, but only the page named in the notice
    // gathers and answers, so one pop-over's Continue never answers another job's question.
    fNotificationConnections.push_back({[this](const QvNotification& notice) {
                                            const auto named = notice.userInfo.find(kConflictPageObjectKey);
                                            if (named == notice.userInfo.end() ||
                                                named->second.value<QPointer<QObject>>() != this)
                                                return;
                                            const QvError error = gatherData();
                                            if (error != kQvNoError)
                                                DLog("Error with sending data back to delegate, ", error);
                                        },
                                        Name::kPrepareConflictData});
}

NamingConflictVC::~NamingConflictVC() = default;

void NamingConflictVC::setHosts(QvConflictJobCell* jobCell, QvConflictWarningsView* warningsView, QvPopover* popover)
{
    fJobCell = jobCell;
    // The anchor widget is also fBaseView. fJobCellWidget and fWarningsContent decide whether the
    // cell and the warnings view count as present.
    fJobCellWidget = jobCell != nullptr ? jobCell->conflictAnchorWidget() : nullptr;
    fBaseView = fJobCellWidget;
    fWarningsVC = warningsView;
    fWarningsContent = warningsView != nullptr ? warningsView->conflictWarningsContent() : nullptr;
    fPopover = popover;
}

QvConflictJobCell* NamingConflictVC::jobCell() const
{
    // A cell without its anchor widget is treated as no cell, as is the warnings view without its
    // content.
    return fJobCellWidget ? fJobCell : nullptr;
}

QvConflictWarningsView* NamingConflictVC::warningsView() const
{
    return fWarningsContent ? fWarningsVC : nullptr;
}

void NamingConflictVC::viewWillAppear()
{
    QvStackViewController::viewWillAppear();
    const QvError error = setUpForAppearance();
    if (error != kQvNoError)
        DLog("DuplicateDestinationsVC viewWillAppear ended in ", error);
}

QvError NamingConflictVC::setUpForAppearance()
{
    // Without a job row nothing is loaded or shown.
    if (jobCell() == nullptr)
        return kQvNoJobRow;
    QvError error = checkUIProperties();
    if (error != kQvNoError)
        return error;
    (void)loadInternalNotifications();
    // Each entry ties a stack to the frame its rows are read from in fData and to the row template
    // used for them.
    fStackTable = std::vector<StackLoaderEntry>{
        {fConflictStack, kNamingConflictFrameType, kConflictInfoItemNibID, kConflictInfoItemNibName},
        {fResolutionStack, kNamingResolutionFrameType, kConflictInfoItemNibID, kConflictInfoItemNibName},
        {fActionStack, kConflictActionFrameType, kActionInfoItemNibID, kActionInfoItemNibName},
    };
    // Every appearance shows the question as the job asked it.
    if ((error = loadInfoStacks(fData, false)) != kQvNoError)
        return error;
    // Header texts come first, then fonts and colours; a failure in either stops before the stacks
    // are reloaded.
    if ((error = setHeader()) != kQvNoError || (error = setColor()) != kQvNoError)
        return error;
    for (InfoStack* stack : {fConflictStack, fResolutionStack, fActionStack}) {
        // The question's rows are all there is to answer: nothing is added to them.
        stack->addButton()->hide();
        stack->infoSet()->reloadInfoSetData();
    }
    // The page, and then the pop-over, resize to the reloaded rows.
    adjustSize();
    if (fPopover)
        fPopover->adjustSize();
    return kQvNoError;
}

void NamingConflictVC::viewWillDisappear()
{
    QvStackViewController::viewWillDisappear();
    const QvError error = unloadInternalNotifications();
    if (error != kQvNoError)
        DLog("viewWillDisappear ended in ", error);
    dropStackReferences();
}

void NamingConflictVC::dropStackReferences()
{
    // The stacks let go of this page and their sets of their stacks, so the form can be released.
    for (InfoStack* stack : {fActionStack, fConflictStack, fResolutionStack}) {
        // Stacks that were never made are skipped.
        if (stack == nullptr)
            continue;
        if (stack->infoSet() != nullptr)
            stack->infoSet()->setInfoStack(nullptr);
        stack->setStackDelegate(nullptr);
    }
}

QvError NamingConflictVC::checkUIProperties()
{
    // Every part, the warnings view and pop-over included, must be present; any gap gives
    // kQvNoView before anything is loaded.
    if (fView == nullptr || fConflictStack == nullptr || fResolutionStack == nullptr || fActionStack == nullptr ||
        fActionButtonOne == nullptr || fActionButtonTwo == nullptr || warningsView() == nullptr || !fPopover ||
        !fBaseView)
        return kQvNoView;
    return kQvNoError;
}

QvError NamingConflictVC::setHeader()
{
    QvConflictJobCell* cell = jobCell();
    if (cell == nullptr)
        return kQvNoJobRow;
    // The accessibility name is set again on every header update.
    fPageTitle->setObjectName(QStringLiteral("kPageTitleAccessibilityID"));
    QString title;
    if (const QvError error = QvLocalised("kNamingCollisionPageTitle", &title); error != kQvNoError)
        return error;
    // The title is the localised "kNamingCollisionPageTitle" text, a colon and a space, then the
    // cell's job ID; the tool tip carries the same text.
    const QString text = title + QStringLiteral(": ") + cell->conflictJobIDText();
    fPageTitle->setText(text);
    fPageTitle->setToolTip(QvPlainToolTip(text));
    QString proceed;
    if (const QvError error = QvLocalised("kContinue", &proceed); error != kQvNoError)
        return error;
    static_cast<QPushButton*>(fActionButtonTwo)->setText(proceed);
    QString hide;
    if (const QvError error = QvLocalised("kHide", &hide); error != kQvNoError)
        return error;
    static_cast<QPushButton*>(fActionButtonOne)->setText(hide);
    // The buttons are shown only after all three texts were found.
    fActionButtonOne->show();
    fActionButtonTwo->show();
    return kQvNoError;
}

QvError NamingConflictVC::setColor()
{
    QvError error = QvStackViewController::setColor();
    if (error != kQvNoError)
        return error;
    const std::optional<QFont> titleFont = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 23, &error);
    if (!titleFont)
        return error;
    const std::optional<QvColor> titleColour = ColorPalette::namingConflictTitle();
    const std::optional<QvColor> hideColour = ColorPalette::namingConflictHideButton();
    const std::optional<QvColor> hideTitle = ColorPalette::pageButtonTitle();
    // If any of the three colours is missing, the method stops before the title or buttons change.
    if (!titleColour || !titleColour->nsColor || !hideColour || !hideColour->nsColor || !hideTitle ||
        !hideTitle->nsColor)
        return 2074;
    fPageTitle->setFont(*titleFont);
    QPalette palette = fPageTitle->palette();
    palette.setColor(QPalette::WindowText, *titleColour->nsColor);
    fPageTitle->setPalette(palette);
    const std::optional<QFont> buttonFont = FontStyle::headerTitleString(&error);
    if (!buttonFont)
        return error;
    // Continue keeps the fixed header blue with white text, while Hide takes its colours from the
    // palette; both use the header title font.
    static_cast<QvHeaderButton*>(fActionButtonTwo)->setLook(ColorPalette::kHeaderBlue, Qt::white, *buttonFont);
    static_cast<QvHeaderButton*>(fActionButtonOne)->setLook(*hideColour->nsColor, *hideTitle->nsColor, *buttonFont);
    return kQvNoError;
}

// ---- The keyboard ----

std::vector<QWidget*> NamingConflictVC::tabStops() const
{
    // The form's rows are made when they first show, after the buttons: in the window's own chain
    // they would come after them.
    return QvTabStopsByPart(this, {fConflictStack, fResolutionStack, fActionStack});
}

// The first stop in the order of the three stacks, or nullptr when the list is empty.
QWidget* NamingConflictVC::firstKeyboardStop()
{
    const std::vector<QWidget*> stops = tabStops();
    return stops.empty() ? nullptr : stops.front();
}

void NamingConflictVC::showEvent(QShowEvent* event)
{
    QvStackViewController::showEvent(event);
    // The order is applied again on each show, because rows are added when the page first shows.
    QvOrderTabChain(tabStops());
}

bool NamingConflictVC::focusNextPrevChild(bool next)
{
    // Rows made since the last show join the order before the focus moves.
    QvOrderTabChain(tabStops());
    return QvStackViewController::focusNextPrevChild(next);
}

void NamingConflictVC::keyPressEvent(QKeyEvent* event)
{
    // Only the keypad flag is ignored; Escape with any other modifier goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Return and Control+Return both act.
    const bool enter = QvIsReturnKey(*event) || QvIsReturnKey(*event, Qt::ControlModifier);
    const bool escape = event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    if (!enter && !escape) {
        QvStackViewController::keyPressEvent(event);
        return;
    }
    // The key is accepted here, so it does not propagate to a parent widget.
    event->accept();
    // Escape always hides. Return hides only when the Hide button has focus, and otherwise
    // continues.
    if (escape || QApplication::focusWidget() == fActionButtonOne)
        handleActionOneButton();
    else
        handleActionTwoButton();
}

// ---- The buttons ----

void NamingConflictVC::handleActionOneButton()
{
    // Without a pop-over there is nothing to switch.
    if (!fPopover)
        return;
    // In place: the pop-over never closes, so there is no moment with neither view.
    const bool hadKeyboard = fPopover->hasKeyboard();
    showWarningsView();
    // The keyboard goes back to the pop-over only if it had it before the switch.
    if (hadKeyboard)
        fPopover->giveKeyboardBackNow();
}

void NamingConflictVC::showWarningsView()
{
    QvConflictWarningsView* warnings = warningsView();
    QvConflictJobCell* cell = jobCell();
    if (warnings == nullptr || !fPopover || cell == nullptr)
        return;
    // The page is taken out only while it is the content; otherwise the warnings content is still
    // set and the pop-over is shown again.
    if (fPopover->contentViewController() == this) {
        fPopover->takeContentViewController();
        // The warnings view keeps this page (and with it the question) until its button shows it again.
        warnings->keepConflictPage(this);
    }
    fPopover->setContentViewController(fWarningsContent);
    cell->showConflictPopover(fPopover);
    // The conflict is marked inactive once the warnings view is showing.
    warnings->setConflictIsActive(false);
}

void NamingConflictVC::handleActionTwoButton()
{
    // The page goes out as a guarded pointer, which the constructor's handler compares with itself
    // to pick the page that answers.
    QvNotificationCenter::defaultCenter().post(
        Name::kPrepareConflictData, {{kConflictPageObjectKey, QVariant::fromValue(QPointer<QObject>(this))}});
}

QvError NamingConflictVC::gatherData()
{
    QvPlistValue answer = QvPlistValue::MakeDictionary();
    const std::pair<InfoStack*, const char*> stacks[] = {
        {fConflictStack, kNamingConflictFrameType},
        {fResolutionStack, kNamingResolutionFrameType},
        {fActionStack, kConflictActionFrameType},
    };
    // Each stack's gathered rows go under its own frame type in one dictionary.
    for (const auto& [stack, frameType] : stacks) {
        std::optional<QvPlistValue> payloads =
            stack != nullptr && stack->infoSet() != nullptr ? stack->infoSet()->gatherData() : std::nullopt;
        // A missing stack, a missing set or a failed gather stops with kQvValueMissing, so
        // fSemaphore never gets a partial answer.
        if (!payloads)
            return kQvValueMissing;
        answer.dictionary()->set(frameType, *payloads);
    }
    fSemaphore->answer(answer);
    return kQvNoError;
}
