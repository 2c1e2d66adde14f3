// The line under a job page's title with the back end's words for how the job ended.

#include "ui/mainpane/JobResultLine.h"

#include "jobcenter/common/FailureTexts.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/toolkit/UiErrors.h"

// Plain text, so back-end words that look like markup show as typed; the label starts hidden and
// showLineOf decides its visibility from then on.
JobResultLine::JobResultLine(const QString& objectName, const QMargins& margins, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContentsMargins(margins);
    hide();
}

// A null packet, or one without the result frame or key, gives no line and clears the text; an
// empty string sets empty text and also keeps the label hidden. The lookup's error is not used.
void JobResultLine::showLineOf(const QvPlistValue* job)
{
    QvError absent = kQvNoError;
    const std::optional<std::string> line =
        job != nullptr ? GetStringData(*job, kJobResultFrameType, kJobResultLineKey, &absent) : std::nullopt;
    setText(line ? QString::fromStdString(*line) : QString());
    setVisible(line.has_value() && !line->empty());
}

// The font is looked up before the colour, and either failure returns before the label changes.
// Only WindowText is replaced, so the rest of the inherited palette stays as it was.
QvError JobResultLine::setColor()
{
    QvError error = kQvNoError;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica"), 13, &error);
    if (!font)
        return kQvFormNoFont;
    const std::optional<QvColor> colour = ColorPalette::taskPageTitle();
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    setFont(*font);
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, *colour->nsColor);
    setPalette(shown);
    return kQvNoError;
}
