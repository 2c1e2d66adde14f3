// The framework's general dialog: badge, title, prompt, time stamp, link and up to three buttons.

#include "shell/framework/ZEL_DialogWindowController.h"

#include "foundation/QvString.h"
#include "shell/ClickableTextField.h"
#include "shell/CocoaUtilities.h"
#include "shell/QvWrappingLabel.h"
#include "shell/framework/ZEL_AppController.h"
#include "shell/style/QvImages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The badge is a square of this side; the same value is taken out of the prompt's wrapping width.
constexpr int kBadgeSize = 64;
constexpr int kButtonWidth = 96;
// With the constants below, the prompt wraps at 420 - 2*20 - 64 - 12 = 304 pixels, the width left
// beside the badge inside the margins.
constexpr int kMargin = 20;
constexpr int kSpacing = 12;

} // namespace

// Every widget is made here, once, whether or not it will show; which of them are visible is
// decided only when the window loads. Without an app controller the help hint stays 0.
ZEL_DialogWindowController::ZEL_DialogWindowController(QWidget* parent) : ZEL_WindowController(parent)
{
    if (const ZEL_AppController* controller = ZEL_AppController::appControllerPtr())
        fHelpHint = controller->defaultHelpHint();

    // The outer layout has no margins, so the content view fills the dialog; this is the layout
    // that limitToScreen asks for a height at a given width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    fContentView = new QWidget(this);
    fContentView->setObjectName(QStringLiteral("fView"));
    fContentView->setAutoFillBackground(true);
    // The minimum width is why a short title never narrows the dialog below the design width.
    fContentView->setMinimumWidth(kDesignWidth);
    outer->addWidget(fContentView);

    fWindowBadgePtr = new QLabel(fContentView);
    fWindowBadgePtr->setObjectName(QStringLiteral("fWindowBadgePtr"));
    fWindowBadgePtr->setFixedSize(kBadgeSize, kBadgeSize);
    fWindowBadgePtr->setScaledContents(true);
    fTitlePtr = new QvWrappingLabel(fContentView);
    fTitlePtr->setObjectName(QStringLiteral("fTitlePtr"));
    fPromptPtr = new QvWrappingLabel(fContentView);
    fPromptPtr->setObjectName(QStringLiteral("fPromptPtr"));
    fPromptPtr->setPreferredWidthLimit(kDesignWidth - 2 * kMargin - kBadgeSize - kSpacing);
    fTimeStampPtr = new QLabel(fContentView);
    fTimeStampPtr->setObjectName(QStringLiteral("fTimeStampPtr"));
    fMoreInfoLinkPtr = new ClickableTextField(fContentView);
    fMoreInfoLinkPtr->setObjectName(QStringLiteral("fMoreInfoLinkPtr"));
    fDontDisplayWarningAgainButtonPtr = new QCheckBox(fContentView);
    fDontDisplayWarningAgainButtonPtr->setObjectName(QStringLiteral("fDontDisplayWarningAgainButtonPtr"));
    fFirstButtonPtr = makeButton(fContentView, "fFirstButtonPtr");
    fSecondButtonPtr = makeButton(fContentView, "fSecondButtonPtr");
    fThirdButtonPtr = makeButton(fContentView, "fThirdButtonPtr");
    fHelpButtonPtr = makeButton(fContentView, "fHelpButtonPtr");
    // The help button gets a fixed "?" here; awakeFromNib decides whether it shows.
    fHelpButtonPtr->setText(QStringLiteral("?"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(fTitlePtr);
    texts->addWidget(fPromptPtr);
    texts->addWidget(fTimeStampPtr);
    texts->addWidget(fMoreInfoLinkPtr);
    // The stretch keeps the texts at the top when the badge is taller than they are.
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(kSpacing);
    top->addWidget(fWindowBadgePtr, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    // Row order help, third, stretch, second, first: the first button ends up rightmost and the
    // third at the left beside help.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fHelpButtonPtr);
    buttons->addWidget(fThirdButtonPtr);
    buttons->addStretch(1);
    buttons->addWidget(fSecondButtonPtr);
    buttons->addWidget(fFirstButtonPtr);
    auto* content = new QVBoxLayout(fContentView);
    // The bottom margin is 16, not kMargin, so the button row sits closer to the edge.
    content->setContentsMargins(kMargin, kMargin, kMargin, 16);
    content->setSpacing(kSpacing);
    content->addLayout(top, 1);
    content->addWidget(fDontDisplayWarningAgainButtonPtr);
    content->addLayout(buttons);

    // The three buttons share one action that maps the sender back to 1, 2 or 3; the help button
    // has its own and never ends the dialog.
    for (QPushButton* button : {fFirstButtonPtr, fSecondButtonPtr, fThirdButtonPtr})
        connect(button, &QPushButton::clicked, this, [this, button] { handleButtonClicked(button); });
    connect(fHelpButtonPtr, &QPushButton::clicked, this, [this] { helpButtonClicked(); });
}

void ZEL_DialogWindowController::setVisible(bool visible)
{
    // Loading happens before the base shows the window, so the first show already has the texts
    // and the fitted size; loadWindow does nothing on later shows.
    if (visible)
        loadWindow();
    // Named before the window shows, so that its activation puts the keyboard there and not on
    // the first button of the row; again after, where showing moved it.
    QPushButton* keyboard = visible ? buttonNumbered(fKeyboardButton) : nullptr;
    // A number outside 1 to 3 gives no button, and a button without a title is hidden, so in both
    // cases focus is left where Qt puts it.
    if (keyboard != nullptr && !keyboard->isHidden())
        keyboard->setFocus(Qt::ActiveWindowFocusReason);
    ZEL_WindowController::setVisible(visible);
    // Second pass only when showing moved the focus away; hiding never takes this path since
    // keyboard is null then.
    if (keyboard != nullptr && !keyboard->isHidden() && focusWidget() != keyboard)
        keyboard->setFocus(Qt::ActiveWindowFocusReason);
}

void ZEL_DialogWindowController::loadWindow()
{
    // Texts set after the first show are never applied, because the layout runs only this once.
    if (fWindowLoaded)
        return;
    fWindowLoaded = true;
    // limitToScreen runs last so the size it computes includes whatever windowDidLoad added or
    // changed.
    awakeFromNib();
    windowDidLoad();
    limitToScreen();
}

void ZEL_DialogWindowController::awakeFromNib()
{
    setWindowBadge();
    setButtonTitles();
    setTitleAndPromptStrings();
    setSuppressDialogText();
    // No app controller counts the same as an empty help book name: the help button stays hidden.
    const ZEL_AppController* controller = ZEL_AppController::appControllerPtr();
    // Without a help book the button would do nothing.
    const bool noHelp = controller == nullptr || controller->helpBookName().empty();
    fHelpButtonPtr->setVisible(!runningPrelogin() && !noHelp);
}

void ZEL_DialogWindowController::setWindowBadge()
{
    // Any level other than 1 or 2, including negative values, gets the information badge.
    const char* name = fAlertLevel == 2   ? "DialogStopBadge"
                       : fAlertLevel == 1 ? "DialogCautionBadge"
                                          : "DialogInfoBadge";
    QvError error = kQvNoError;
    const QPixmap image = QvImages::named(QString::fromLatin1(name), &error);
    // A failed or empty image lookup leaves the badge blank rather than showing a broken image.
    if (error == kQvNoError && !image.isNull())
        fWindowBadgePtr->setPixmap(image);
}

void ZEL_DialogWindowController::setButtonTitles()
{
    struct Slot
    {
        QPushButton* button;
        const std::optional<QString>* title;
        bool anchorLeft;
    };
    // The value SizeToFit returns for the first right-anchored button is handed to the second; the
    // third, anchored left, always starts from 0.
    double shift = 0;
    int number = 0;
    for (const Slot& slot :
         {Slot{fFirstButtonPtr, &fFirstButtonStringPtr, false}, Slot{fSecondButtonPtr, &fSecondButtonStringPtr, false},
          Slot{fThirdButtonPtr, &fThirdButtonStringPtr, true}}) {
        // The number advances for skipped slots too, so the third button is always number 3 even
        // when the second has no title.
        ++number;
        if (!slot.title->has_value()) {
            slot.button->setVisible(false);
            continue;
        }
        slot.button->setText(**slot.title);
        // Each button starts at the common width of 96 before SizeToFit adjusts it to its title.
        slot.button->setGeometry(0, 0, kButtonWidth, slot.button->sizeHint().height());
        // The widths the row keeps; the layout does the placing.
        const double result = SizeToFit(slot.button, slot.anchorLeft, slot.anchorLeft ? 0 : shift);
        if (!slot.anchorLeft)
            shift = result;
        // Only the button numbered fReturnKeyButton becomes the default; if that button has no
        // title, Return presses nothing.
        slot.button->setDefault(fReturnKeyButton == number);
        slot.button->setVisible(true);
    }
}

void ZEL_DialogWindowController::setTitleAndPromptStrings()
{
    if (fTitleStringPtr) {
        fTitlePtr->setText(*fTitleStringPtr);
        QFont bold = fTitlePtr->font();
        bold.setBold(true);
        fTitlePtr->setFont(bold);
    }
    // Visibility follows the optional's presence, not its content: an empty string still shows an
    // empty label.
    fTitlePtr->setVisible(fTitleStringPtr.has_value());
    if (fPromptStringPtr)
        fPromptPtr->setText(*fPromptStringPtr);
    fPromptPtr->setVisible(fPromptStringPtr.has_value());
    if (fTimeStampStringPtr)
        fTimeStampPtr->setText(*fTimeStampStringPtr);
    fTimeStampPtr->setVisible(fTimeStampStringPtr.has_value());
    if (fMoreInfoStringPtr) {
        // A link text without an address gets an empty address.
        fMoreInfoLinkPtr->setURL_WithString(fMoreInfoURL_StringPtr.value_or(QString()));
        fMoreInfoLinkPtr->setStringValue(*fMoreInfoStringPtr);
    }
    fMoreInfoLinkPtr->setVisible(fMoreInfoStringPtr.has_value());
}

void ZEL_DialogWindowController::setSuppressDialogText()
{
    if (!fSuppressDialogKeyPtr) {
        fDontDisplayWarningAgainButtonPtr->setVisible(false);
        return;
    }
    fDontDisplayWarningAgainButtonPtr->setText(
        QString::fromStdString(QvStringGetLocalizeNSString("kSuppressDialogText")));
    // The check box always starts unchecked, so suppression needs a fresh choice each time the
    // dialog shows.
    fDontDisplayWarningAgainButtonPtr->setChecked(false);
    fDontDisplayWarningAgainButtonPtr->setVisible(true);
}

void ZEL_DialogWindowController::limitToScreen()
{
    // The parent's screen is preferred so the limit matches where the dialog appears; otherwise
    // the primary screen.
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // Two thirds of the available width, but never below the design width: 1920 gives 1280, 600
    // gives 400 and so 420. No screen gives 0, and no maximum is set.
    const int widest = screen != nullptr ? std::max(screen->availableGeometry().width() * 2 / 3, kDesignWidth) : 0;
    if (widest > 0)
        setMaximumWidth(widest);
    // The width the contents ask for, within bounds; the height follows from it (wrapped text).
    const QSize hint = sizeHint();
    // A hint of 500 with a limit of 1280 stays 500; a hint wider than the limit is cut to it. With
    // no limit the hint itself is the upper bound.
    const int width = std::clamp(hint.width(), minimumSizeHint().width(), widest > 0 ? widest : hint.width());
    // Wrapped labels only know their height once the width is fixed, so the height is asked for at
    // the clamped width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : hint.height();
    resize(width, std::max(height, minimumSizeHint().height()));
}

// Any number outside 1 to 3 gives null.
QPushButton* ZEL_DialogWindowController::buttonNumbered(int number) const
{
    switch (number) {
    case 1:
        return fFirstButtonPtr;
    case 2:
        return fSecondButtonPtr;
    case 3:
        return fThirdButtonPtr;
    default:
        return nullptr;
    }
}

QAbstractButton* ZEL_DialogWindowController::returnCancelButton() const
{
    // An explicit Ctrl+Period button in 1 to 3 wins; else a dialog whose only titled button is the
    // first cancels with it; else there is no cancel button and the result is 0.
    if (fCommandPeriodKeyButton >= 1 && fCommandPeriodKeyButton <= 3)
        return buttonNumbered(fCommandPeriodKeyButton);
    if (fFirstButtonStringPtr && !fSecondButtonStringPtr && !fThirdButtonStringPtr)
        return fFirstButtonPtr;
    return nullptr;
}

void ZEL_DialogWindowController::cancelOperation()
{
    // The button is highlighted before its action runs, so the press is visible even with a null
    // button.
    QAbstractButton* button = returnCancelButton();
    highlightCancelButton();
    handleButtonClicked(button);
}

void ZEL_DialogWindowController::handleButtonClicked(QAbstractButton* sender)
{
    // After the first result, further clicks, Escape or close requests are ignored.
    if (fEnding)
        return;
    int32_t result = 0;
    // A null sender or any other button gives 0.
    if (sender != nullptr && sender == fFirstButtonPtr)
        result = 1;
    else if (sender != nullptr && sender == fSecondButtonPtr)
        result = 2;
    else if (sender != nullptr && sender == fThirdButtonPtr)
        result = 3;
    // The subclass hook sees the result before suppression is recorded and before the dialog ends.
    handleDialogButtonAction(result);
    // Suppression is recorded for whichever button ended the dialog, but only when a key was given
    // and the box is checked.
    if (fSuppressDialogKeyPtr && fDontDisplayWarningAgainButtonPtr->isChecked())
        if (ZEL_AppController* controller = ZEL_AppController::appControllerPtr())
            controller->setSuppressDialogWithKey(fSuppressDialogKeyPtr->toStdString());
    // One controller serves one dialog.
    fEnding = true;
    // The dialog is ended before the quit hook, which runs only when a quit result was set and
    // matches this one.
    done(result);
    if (fQuitResultValid && result == fQuitResult)
        handleQuit();
}

void ZEL_DialogWindowController::helpButtonClicked()
{
    // Without an app controller the help button does nothing.
    if (ZEL_AppController* controller = ZEL_AppController::appControllerPtr())
        controller->openHelpPageWithHelpHint(fHelpHint);
}

void ZEL_DialogWindowController::suppressDialog()
{
    // Unlike the check-box path in handleButtonClicked, this records the key straight away, with
    // no check box involved.
    if (ZEL_AppController* controller = ZEL_AppController::appControllerPtr())
        if (fSuppressDialogKeyPtr)
            controller->suppressDialogWithKey(fSuppressDialogKeyPtr->toStdString());
}

void ZEL_DialogWindowController::setOptionalTexts(const std::optional<QString>& timeStamp,
                                                  const std::optional<QString>& moreInfo,
                                                  const std::optional<QString>& moreInfoURL,
                                                  const std::optional<QString>& suppressDialogKey)
{
    // Only stored here; the elements take them when the window loads, so values set afterwards
    // never show.
    fTimeStampStringPtr = timeStamp;
    fMoreInfoStringPtr = moreInfo;
    fMoreInfoURL_StringPtr = moreInfoURL;
    fSuppressDialogKeyPtr = suppressDialogKey;
}

void ZEL_DialogWindowController::closeEvent(QCloseEvent* event)
{
    // The window's close button answers as Escape does.
    event->ignore();
    // Ignoring the event leaves ending the dialog to cancelOperation; a hidden dialog is not ended
    // at all.
    if (isVisible())
        cancelOperation();
}
