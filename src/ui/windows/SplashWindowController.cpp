// The feedback invitation shown after some finished jobs.

#include "ui/windows/SplashWindowController.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/Interface.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/windows/ClearPlacement.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

// The side panel keeps a fixed 120-pixel width and the main view takes all the remaining width
// (stretch 1). Inside it, the stretch after the description pushes the check box and the button
// row to the bottom. windowDidLoad runs last, so colours, texts and fonts are in place before the
// first show.
SplashWindowController::SplashWindowController(QWidget* parent) : QvWindowController(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    fSideView = new QvView(this);
    fSideView->setFixedWidth(120);
    outer->addWidget(fSideView);
    fView = new QvView(this);
    outer->addWidget(fView, 1);
    auto* layout = new QVBoxLayout(fView);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(14);
    fTitle = new QLabel(fView);
    fTitle->setObjectName(QStringLiteral("SplashTitle"));
    fTitle->setWordWrap(true);
    layout->addWidget(fTitle);
    fDescription = new QLabel(fView);
    fDescription->setObjectName(QStringLiteral("SplashDescription"));
    fDescription->setWordWrap(true);
    layout->addWidget(fDescription);
    layout->addStretch(1);
    fDontShowAgainCheckBox = new QCheckBox(fView);
    fDontShowAgainCheckBox->setObjectName(QStringLiteral("DontShowAgain"));
    layout->addWidget(fDontShowAgainCheckBox);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    fCloseButton = new QPushButton(fView);
    fCloseButton->setObjectName(QStringLiteral("MaybeLater"));
    fFeedbackURLButton = new QPushButton(fView);
    fFeedbackURLButton->setObjectName(QStringLiteral("GiveFeedback"));
    // As the default button, "Give Feedback" is pressed by Return wherever the focus is in the
    // window.
    fFeedbackURLButton->setDefault(true);
    buttons->addWidget(fCloseButton);
    buttons->addWidget(fFeedbackURLButton);
    layout->addLayout(buttons);
    connect(fFeedbackURLButton, &QPushButton::clicked, this, [this] { handleProvideFeedback(); });
    connect(fCloseButton, &QPushButton::clicked, this, [this] { handleCloseAction(); });
    connect(fDontShowAgainCheckBox, &QCheckBox::clicked, this, [this] { handleCheckBoxAction(); });
    setTabOrder(fDontShowAgainCheckBox, fCloseButton);
    setTabOrder(fCloseButton, fFeedbackURLButton);
    // With the application-wide context the key fires while any window of the program is active,
    // not only this one. takeKeyboard then ignores it while this window is hidden.
    auto* reach = new QShortcut(QKeySequence(kReachKey), this);
    reach->setContext(Qt::ApplicationShortcut);
    connect(reach, &QShortcut::activated, this, [this] { takeKeyboard(); });
    resize(620, 340);
    windowDidLoad();
}

// A missing view sets kQvNoView and none of the steps run. Otherwise colour, buttons and titles
// run in that order, and the first non-zero code skips the rest; for example, a failed setButtons
// leaves the titles and fonts unset. The zoom button is disabled whatever the outcome, and the
// code is kept for loadError().
void SplashWindowController::windowDidLoad()
{
    QvError error = kQvNoError;
    if (fTitle == nullptr || fView == nullptr || fSideView == nullptr || fDescription == nullptr)
        error = kQvNoView;
    for (auto step : {&SplashWindowController::setWindowColor, &SplashWindowController::setButtons,
                      &SplashWindowController::setWindowTitles})
        if (error == kQvNoError)
            error = (this->*step)();
    setZoomButtonEnabled(false);
    fLoadError = error;
    if (error != kQvNoError)
        std::cout << "windowDidLoad()"
                  << " ended in " << error << std::endl;
}

// Both palette colours and the dialog appearance are checked before anything is applied, so a
// missing one leaves the window as it was and returns kQvNoColour or kQvNoAppearance. The button
// appearance is optional: without it the buttons keep their look and no error is returned.
QvError SplashWindowController::setWindowColor()
{
    const std::optional<QvColor> background = ColorPalette::splashWindowBackground();
    const std::optional<QvColor> offset = ColorPalette::splashWindowOffset();
    if (!background || !background->nsColor || !offset || !offset->nsColor)
        return kQvNoColour;
    const std::optional<QvNamedAppearance> appearance = QvAppearance::dialogWindowAppearance();
    if (!appearance)
        return kQvNoAppearance;
    appearance->applyTo(this);
    fView->setEffectiveBackgroundColor(background);
    fSideView->setEffectiveBackgroundColor(offset);
    // The window's own palette also takes the main background, for what it paints outside the two
    // views.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, *background->nsColor);
    setPalette(palette);
    if (const std::optional<QvNamedAppearance> buttons = QvAppearance::buttonAppearance())
        for (QPushButton* button : {fCloseButton, fFeedbackURLButton})
            buttons->applyTo(button);
    return kQvNoError;
}

// The box shows the inverse of the stored status: alwaysShow true leaves it unticked. Each of the
// three texts must be translated; the first missing one returns kQvUntranslated and leaves the
// later controls without text.
QvError SplashWindowController::setButtons()
{
    Interface* bridge = fAppDelegate != nullptr ? fAppDelegate->fInterface() : nullptr;
    if (bridge == nullptr)
        return kQvNoDelegate;
    QvError error = kQvNoError;
    const bool alwaysShow = bridge->splashShowStatus(&error);
    if (error != kQvNoError)
        return error;
    QString dontShow;
    if (QvLocalised("kDontShowThisMessageAgain", &dontShow) != kQvNoError)
        return kQvUntranslated;
    fDontShowAgainCheckBox->setText(dontShow);
    QvSetTextColour(fDontShowAgainCheckBox, Qt::white);
    fDontShowAgainCheckBox->setChecked(!alwaysShow);
    QString later;
    if (QvLocalised("kMaybeLater", &later) != kQvNoError)
        return kQvUntranslated;
    fCloseButton->setText(later);
    QString feedback;
    if (QvLocalised("kGiveFeedback", &feedback) != kQvNoError)
        return kQvUntranslated;
    fFeedbackURLButton->setText(feedback);
    return kQvNoError;
}

QvError SplashWindowController::setWindowTitles()
{
    // The colours are set first, so they hold even when a font below cannot be found.
    QvSetTextColour(fTitle, Qt::white);
    QvSetTextColour(fDescription, Qt::white);
    QvError error = kQvNoError;
    const std::optional<QFont> titleFont = FontStyle::splashWindowTitle(&error);
    // A font lookup that fails without giving a code still returns kQvFormNoFont.
    if (!titleFont)
        return error != kQvNoError ? error : kQvFormNoFont;
    fTitle->setFont(*titleFont);
    // Without a translation the key itself is shown.
    QString title = QStringLiteral("kSplashWindowTitle");
    (void)QvLocalised("kSplashWindowTitle", &title);
    fTitle->setText(title);
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue"), 18, &error);
    if (!font)
        return error != kQvNoError ? error : kQvFormNoFont;
    fDescription->setFont(*font);
    // Without a translation the key itself is shown.
    QString description = QStringLiteral("kSplashWindowDescription");
    (void)QvLocalised("kSplashWindowDescription", &description);
    fDescription->setText(description);
    return kQvNoError;
}

void SplashWindowController::handleProvideFeedback()
{
    // Without a delegate the click does nothing and the window stays.
    if (fAppDelegate == nullptr)
        return;
    // Not opened: the delegate has shown its alert, and the window stays.
    if (fAppDelegate->openUrlString(AppDelegate::feedbackAddress()) == kQvNoError)
        close();
}

void SplashWindowController::handleCloseAction()
{
    close();
}

// The stored value is the inverse of the box: ticked stores "always show" as false. No delegate or
// interface counts as kQvNoDelegate and is handled like a failed store: printed, the box flipped
// back, and the alert shown.
void SplashWindowController::handleCheckBoxAction()
{
    Interface* bridge = fAppDelegate != nullptr ? fAppDelegate->fInterface() : nullptr;
    const QvError error =
        bridge != nullptr ? bridge->setAlwaysShowSplashWindowTo(!fDontShowAgainCheckBox->isChecked()) : kQvNoDelegate;
    if (error == kQvNoError)
        return;
    std::cout << "handleCheckBoxAction(_:)"
              << " ended in " << error << std::endl;
    // Not stored: the box shows the choice that still holds, and the user learns why.
    fDontShowAgainCheckBox->setChecked(!fDontShowAgainCheckBox->isChecked());
    QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
}

void SplashWindowController::takeKeyboard()
{
    if (!isVisible())
        return;
    raise();
    activateWindow();
    fFeedbackURLButton->setFocus(Qt::ShortcutFocusReason);
}

// The window is placed only before its first show. Later shows keep the position it had, including
// any move by the user.
void SplashWindowController::showEvent(QShowEvent* event)
{
    if (!fPlaced) {
        fPlaced = true;
        placeClearOfMainPane();
    }
    QvWindowController::showEvent(event);
}

// The area kept clear is the main pane's rectangle in screen coordinates when the split has
// exactly two items and the second is visible. Otherwise it is the main window's whole frame. With
// no delegate, a hidden main window or no screen, the window is left where the system puts it.
void SplashWindowController::placeClearOfMainPane()
{
    QWidget* mainWindow = fAppDelegate != nullptr ? fAppDelegate->mainWindow() : nullptr;
    if (mainWindow == nullptr || !mainWindow->isVisible())
        return;
    // The main pane is the split view's second item, the page shown in it once one opened.
    const auto* split = mainWindow->findChild<QSplitter*>(QStringLiteral("SplitView"));
    const QWidget* pane = split != nullptr && split->count() == 2 ? split->widget(1) : nullptr;
    const QRect keepClear = pane != nullptr && pane->isVisible() ? QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size())
                                                                 : mainWindow->frameGeometry();
    const QScreen* screen = mainWindow->screen();
    if (screen == nullptr)
        return;
    const QRect free = screen->availableGeometry();
    // The window manager's frame around it: the border and the title bar.
    const QSize decoration(8, 32);
    // The decoration is added to the size, so the placement is tried with the whole frame the
    // window will take on screen.
    std::optional<QRect> frame = QvPlaceClearOf(size() + decoration, keepClear, free);
    // The side panel stays hidden from here on, even if the second try also fails. Room is the
    // space left of the kept-clear area, less two 8-pixel margins and the decoration's width. For
    // example, a pane at 300 on a screen starting at 0 gives 300 − 16 − 8 = 276. The width never
    // goes below the minimum size hint, even when that no longer fits.
    if (!frame) {
        // Narrower, without its side panel, in the room left of the main pane (the sidebar).
        fSideView->hide();
        const int room = keepClear.left() - free.left() - 2 * 8 - decoration.width();
        const int width = std::max(room, minimumSizeHint().width());
        // The height follows the chosen width where the layout supports height-for-width (the
        // word-wrapped labels), else it is the size hint.
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
        resize(width, std::max(height, minimumSizeHint().height()));
        frame = QvPlaceClearOf(size() + decoration, keepClear, free);
    }
    // When neither try finds room, the window goes 8 pixels in from the left and its frame ends 8
    // rows above the free bottom; the +1 is needed because bottom() is the last row. For example,
    // a free bottom of 1079 and a height of 300 give y = 1079 − 8 − 332 + 1 = 740.
    if (frame) {
        move(frame->topLeft());
        return;
    }
    // No room anywhere: at the foot of the screen, below the page's first fields.
    move(free.left() + 8, free.bottom() - 8 - (height() + decoration.height()) + 1);
}
