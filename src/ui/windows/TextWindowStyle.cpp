// The title and text styling the log and licences windows share.

#include "ui/windows/TextWindowStyle.h"

#include "foundation/QvString.h"
#include "shell/Squeegee.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"

#include <QLabel>
#include <QPlainTextEdit>

// The translated text goes to both the label and the window's title bar. A missing translation
// returns its code before either is changed. A missing font leaves the text set with the old font,
// and returns kQvFormNoFont when the lookup gave no code.
QvError QvStyleTextWindowTitle(QWidget* window, QLabel* title, const char* key)
{
    QString text;
    if (const QvError error = QvLocalised(key, &text); error != kQvNoError)
        return error;
    title->setText(text);
    window->setWindowTitle(text);
    QvError error = kQvNoError;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 20, &error);
    if (!font)
        return error != kQvNoError ? error : kQvFormNoFont;
    title->setFont(*font);
    return kQvNoError;
}

// The window and view colours come first; their failure returns before the title is touched. The
// log-content appearance is optional, and without it the content keeps its look.
QvError QvStyleTextWindowColours(QWidget* window, QWidget* view, QLabel* title, QPlainTextEdit* content,
                                 bool hasAppDelegate)
{
    if (const QvError error = QvSqueegeeSetColor(window, view, hasAppDelegate); error != kQvNoError)
        return error;
    const std::optional<QvColor> colour = ColorPalette::logWindowTitle();
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, *colour->nsColor);
    title->setPalette(palette);
    if (const std::optional<QvNamedAppearance> appearance = QvAppearance::logContent())
        appearance->applyTo(content);
    return kQvNoError;
}

// Read-only, yet selectable by mouse and keyboard, so the text can be copied but not edited. A
// missing font returns before the flags are set.
QvError QvSetupTextWindowContent(QPlainTextEdit* content)
{
    QvError error = kQvNoError;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica"), 13, &error);
    if (!font)
        return error != kQvNoError ? error : kQvFormNoFont;
    content->setFont(*font);
    content->setReadOnly(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return kQvNoError;
}
