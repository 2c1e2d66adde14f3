// The program's dialog: an alert type's texts, buttons, badge, colours and sound.

#include "shell/QvDialogWindowController.h"

#include "foundation/ShellServices.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/QvWrappingLabel.h"
#include "shell/core/QvAlertTable.h"
#include "shell/core/QvHorn.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/QvImages.h"

#include <cstdio>

QvDialogWindowController::QvDialogWindowController(QvAlertType type, const std::optional<std::string>& customPrompt,
                                                   QvError error, QWidget* parent)
    : ZELDialagWindowWrapper(parent)
{
    // Null when the controller is made off the main thread; setColor passes that fact on, and
    // windowDidLoad then plays no sound.
    fAppDelegate = AppDelegate::sharedOnMainThread();
    setObjectName(QString::fromLatin1(kNibName));
    // fView is the wrapper's content view, the one setColor paints.
    fView = fContentView;
    // The texts are set first, so the code below lands after the type's own prompt: a prompt P
    // with code 42 becomes "P (42)", and an absent prompt gives " (42)" alone.
    setAlert(type, customPrompt);
    // An open dialog follows a change of the appearance.
    connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [this] {
        // Before loading, windowDidLoad applies the colours itself, so only a loaded window is
        // recoloured here.
        if (isWindowLoaded())
            (void)setWindowColor(); // the colours of the last appearance stay
    });
    if (error != kQvNoError)
        setPromptString(promptString().value_or(QString()) + " (" + QString::number(error) + ")");
}

void QvDialogWindowController::setAlert(QvAlertType type, const std::optional<std::string>& customPrompt)
{
    fAlertType = type;
    // Even for an unknown type the table returns fallback texts, so every field below is still
    // filled.
    const QvAlertTexts texts = QvAlertTextsFor(type, customPrompt);
    if (!texts.fKnownType) {
        // Flushed at once so the line appears even if the program ends soon after.
        std::printf("No case warning for %d\n", static_cast<int>(type));
        std::fflush(stdout);
    }
    setTitleString(QString::fromStdString(texts.fTitle));
    setPromptString(QString::fromStdString(texts.fPrompt));
    // at(0) throws when the table gives no buttons; a second button is set only when there are at
    // least two entries, and later entries are not read here.
    setFirstButtonString(QString::fromStdString(texts.fButtons.at(0)));
    setSecondButtonString(texts.fButtons.size() > 1 ? std::optional<QString>(QString::fromStdString(texts.fButtons[1]))
                                                    : std::nullopt);
    // The buttons that Return triggers and that the keyboard focuses are kept for the dialog
    // wrapper.
    fReturnKeyButton = texts.fReturnKeyButton;
    fKeyboardButton = texts.fKeyboardButton;
    setWindowTitle(QStringLiteral("Mavrel"));
}

QvError QvDialogWindowController::setColor()
{
    return QvSqueegeeSetColor(this, fView, fAppDelegate != nullptr);
}

QvError QvDialogWindowController::setWindowColor()
{
    // The dialog colours come first; their failure returns before title and prompt are touched.
    if (const QvError error = setColor(); error != kQvNoError)
        return error;
    const std::optional<QvColor> colour = ColorPalette::alertWindowText();
    // A missing palette entry or colour leaves title and prompt with their previous palettes.
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    const std::optional<QColor> text = colour->nsColor;
    // Only title and prompt take the alert text colour; the buttons keep the style's.
    for (QWidget* field : {static_cast<QWidget*>(titlePtr()), static_cast<QWidget*>(promptPtr())}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::WindowText, *text);
        field->setPalette(palette);
    }
    // Bold is set on the title's current font, so calling this again after an appearance change
    // leaves the title unchanged.
    QFont bold = titlePtr()->font();
    bold.setBold(true);
    titlePtr()->setFont(bold);
    return kQvNoError;
}

void QvDialogWindowController::windowDidLoad()
{
    // Each step runs only after the previous one returned no error, so a missing colour also skips
    // the badge and the sound; the stopping code is kept for windowDidLoadError.
    fWindowDidLoadError = setWindowColor();
    if (fWindowDidLoadError == kQvNoError)
        fWindowDidLoadError = setWindowBadgeImageWithName(QvImages::kLogo);
    // No delegate or no horn means no sound, and that counts as no error.
    if (fWindowDidLoadError == kQvNoError && fAppDelegate != nullptr)
        if (QvHorn* horn = fAppDelegate->horn())
            fWindowDidLoadError = horn->play(QvHorn::QvSound::kUserAlert);
    // The dialog still shows; only the log records which code stopped the steps.
    if (fWindowDidLoadError != kQvNoError)
        QvLog("Dialog %d shows without its remaining decoration (%d)", static_cast<int>(fAlertType),
              static_cast<int>(fWindowDidLoadError));
}
