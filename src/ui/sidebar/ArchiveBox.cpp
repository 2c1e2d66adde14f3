// The visible content of a job archive row, read from the archive's payloads.

#include "ui/sidebar/ArchiveBox.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "shell/ShellDeclarations.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace {

// setup accepts the archive only as an array of exactly this many payloads; the count alone is
// checked, not which keys the payloads carry, so a duplicated key standing in for a missing one
// still passes.
constexpr size_t kPayloadCount = 6;

} // namespace

// Lays the row out on two grid lines: the job ID on the left with the date at the right, and under
// them the status, with the report's busy bar over its right end.
ArchiveBox::ArchiveBox(QWidget* parent) : QvBox(parent)
{
    setObjectName(QStringLiteral("fBoxLayer"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 4, 10, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    fJobID = new QLabel(this);
    fJobID->setObjectName(QStringLiteral("fJobID"));
    fDate = new QLabel(this);
    fDate->setObjectName(QStringLiteral("fDate"));
    fStatusDisplayString = new QLabel(this);
    fStatusDisplayString->setObjectName(QStringLiteral("fStatusDisplayString"));
    // Plain text shows a job ID or date exactly as written; letting mouse events through keeps the
    // hover tracking and the row's tool tip working while the pointer is over a label.
    for (QLabel* label : {fJobID, fDate, fStatusDisplayString}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    fDate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fProgress = new QProgressBar(this);
    fProgress->setObjectName(QStringLiteral("fProgress"));
    // The busy range: the bar runs without a value.
    fProgress->setRange(0, 0);
    fProgress->setTextVisible(false);
    fProgress->setFixedSize(60, 10);
    // Stays hidden until a reporting-activity payload with a value other than 0 arrives.
    fProgress->hide();
    grid->addWidget(fJobID, 0, 0);
    grid->addWidget(fDate, 0, 1);
    // The status takes the row's whole width ("Passed, with a warning" is long); the report's bar
    // shows over its right end only while a report is made.
    grid->addWidget(fStatusDisplayString, 1, 0, 1, 2);
    grid->addWidget(fProgress, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    // Only the first column stretches, so the date and the busy bar keep to the right edge however
    // wide the row gets.
    grid->setColumnStretch(0, 1);
}

QvError ArchiveBox::setup(const QvPlistValue& payloads)
{
    if (fJobID == nullptr || fDate == nullptr || fProgress == nullptr)
        return kQvNoView;
    if (!payloads.isArray())
        return kQvArchiveRowNoFrame;
    // The payloads are kept before the count is checked, so an array of the wrong length is still
    // stored when setup refuses it.
    fArchiveData = payloads;
    if (payloads.array()->size() != kPayloadCount)
        return kQvArchiveRowPayloadCount;
    // The tracking area follows the current size; resizeEvent sets it again after every resize.
    setTrackingArea(rect());
    // On the first failing payload the labels already filled keep their text and the box is not
    // switched to transparent painting.
    if (const QvError error = extract(); error != kQvNoError)
        return error;
    // In transparent mode paintEvent draws the rounded background itself, in the hover or resting
    // colour.
    if (!fIsTransparent)
        setTransparent(true);
    return kQvNoError;
}

QvError ArchiveBox::extract()
{
    const QvPlistArray* payloads = fArchiveData.array();
    if (payloads == nullptr)
        return kQvArchiveRowNoFrame;
    // Payloads are read in array order, so a later payload with the same key overwrites what an
    // earlier one set.
    for (const QvPlistValue& payload : *payloads)
        if (const QvError error = extractPayload(payload); error != kQvNoError)
            return error;
    return kQvNoError;
}

QvError ArchiveBox::extractPayload(const QvPlistValue& payload)
{
    const QvPlistDictionary* entries = payload.dictionary();
    if (entries == nullptr)
        return kQvNoPayload;
    const QvPlistValue key = entries->get("Key");
    if (!key.isString())
        return kQvUntranslated;
    const std::string& name = *key.string();
    const QvPlistValue data = entries->get("Data");
    // Only a string Data is accepted as text; anything else gives kQvUntranslated.
    auto text = [&data](std::string* out) {
        if (!data.isString())
            return kQvUntranslated;
        *out = *data.string();
        return kQvNoError;
    };
    // A number must fit in 32 bits: a stored 3000000000 gives kQvValueMissing rather than a
    // wrapped value.
    auto number = [&data](int32_t* out) {
        const std::optional<int64_t> value = data.int64();
        if (!value || *value < INT32_MIN || *value > INT32_MAX)
            return kQvValueMissing;
        *out = static_cast<int32_t>(*value);
        return kQvNoError;
    };
    QvError error = kQvNoError;
    if (name == "kJobIDKey") {
        std::string jobID;
        if ((error = text(&jobID)) != kQvNoError)
            return error;
        const QString shown = QString::fromStdString(jobID);
        QvSetLabelText(fJobID, shown);
        fJobID->setToolTip(QvPlainToolTip(shown));
    } else if (name == "kJobEndDateKey") {
        std::string stored;
        if ((error = text(&stored)) != kQvNoError)
            return error;
        // Stored and shown in the C locale, in the machine's time zone.
        const QvDate date = QvDateTimeGetNSDateFromNSString(stored, kStoredDateFormat, &error);
        if (error != kQvNoError)
            return error;
        const std::string shownDate = QvDateTimeGetNSStringFromNSDate(date, kDateFormat, &error);
        if (error != kQvNoError)
            return error;
        const QString shown = QString::fromStdString(shownDate);
        QvSetLabelText(fDate, shown);
        fDate->setToolTip(QvPlainToolTip(shown));
    } else if (name == "kUUIDKey") {
        std::string uuid;
        if ((error = text(&uuid)) != kQvNoError)
            return error;
        fUUID = uuid;
    } else if (name == "kStatusCodeKey") {
        int32_t status = 0;
        if ((error = number(&status)) != kQvNoError)
            return error;
        fStatusCode = status;
        // The warning comes from the optional description entry beside the status; a missing or
        // non-string description clears it, so the status then reads as plainly completed.
        const QvPlistValue* description = entries->find(kQvPayloadDescriptionKey);
        fWarning = description != nullptr && description->isString() ? QString::fromStdString(*description->string())
                                                                     : QString();
        // Returns at once, so the status text's own error is this payload's result.
        return setStatusCodeString();
    } else if (name == "kReportFormatKey") {
        int32_t format = 0;
        if ((error = number(&format)) != kQvNoError)
            return error;
        fReportFormat = format;
    } else if (name == "kJobArchiveReportingActivityPayloadKey") {
        // Stored as a Boolean, read as a number: anything but 0 is a report in the making.
        int32_t active = 0;
        // A Boolean true becomes 1 and false becomes 0; any other value must be a number, where
        // every value but 0 turns the bar on.
        if (const std::optional<bool> flag = data.boolean())
            active = *flag ? 1 : 0;
        else if ((error = number(&active)) != kQvNoError)
            return error;
        setReportActivity(active != 0);
    } else {
        // An unknown key is only logged and still counts as a valid payload.
        DLog("Unknown type ", name);
    }
    return kQvNoError;
}

void ArchiveBox::setReportActivity(bool active)
{
    fIsGeneratingAReport = active;
    // The visibility is changed only when it differs from the wanted one.
    if (fProgress->isVisible() != active)
        fProgress->setVisible(active);
}

// Unlike setReportActivity, this leaves fIsGeneratingAReport as it was.
void ArchiveBox::setBusyBarShown(bool shown)
{
    fProgress->setVisible(shown);
}

QvError ArchiveBox::setStatusCodeString()
{
    // A missing status code counts as failed; a warning needs a passed status, so a failed job
    // with a description still reads Failed and shows no warning.
    const bool passed = fStatusCode && QvArchivedStatusPassed(*fStatusCode);
    const bool warned = passed && !fWarning.isEmpty();
    const char* word = warned ? "kPassedWithWarning" : passed ? "kCompleted" : "kFailed";
    QString status;
    if (const QvError error = QvLocalised(word, &status); error != kQvNoError)
        return error;
    // If the label cannot be localised, its key stays as the text and the row is still filled in;
    // that error is returned only at the end.
    QString label = QStringLiteral("kFinalStatus");
    const QvError labelError = QvLocalised("kFinalStatus", &label);
    const QString shown = label + QStringLiteral(": ") + status;
    QvSetLabelText(fStatusDisplayString, shown);
    // The warning in the words the job's row gave, also for a screen reader.
    const QString told = warned ? shown + QStringLiteral("\n") + fWarning : shown;
    fStatusDisplayString->setToolTip(QvPlainToolTip(told));
    fStatusDisplayString->setAccessibleDescription(warned ? fWarning : QString());
    // The labels let the mouse through to the row: the row itself tells the warning on hover.
    setToolTip(warned ? QvPlainToolTip(told) : QString());
    return labelError;
}

QvError ArchiveBox::setTextColor(const std::optional<QvColor>& colour)
{
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    for (QLabel* label : {fDate, fJobID, fStatusDisplayString})
        QvSetTextColour(label, *colour->nsColor);
    return kQvNoError;
}

QvError ArchiveBox::setColor()
{
    fHoverColor = ColorPalette::qvBoxHoverColor();
    const std::optional<QvColor> background = ColorPalette::jobArchiveBoxColor();
    if (!fHoverColor || !background)
        return kQvNoColour;
    fActiveBackgroundColor = background;
    // The colour follows where the pointer is now, so a palette change made while hovering keeps
    // the hover look.
    fEffectiveBackgroundColor = fIsEntered ? fHoverColor : background;
    update();
    if (const QvError error = setTextColor(ColorPalette::archiveBoxText()); error != kQvNoError)
        return error;
    const std::optional<QvNamedAppearance> appearance =
        fIsEntered ? QvAppearance::progressHoverAppearance() : QvAppearance::progressAppearance();
    if (!appearance)
        return kQvNoAppearance;
    // The bar's look matches the hover state as well, even while the bar is hidden.
    appearance->applyTo(fProgress);
    QvError error = kQvNoError;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica"), 13, &error);
    if (!font)
        return kQvFormNoFont;
    // Fonts are set only when they differ, so repeated colour passes do not re-lay out the labels.
    for (QLabel* label : {fDate, fJobID})
        if (label->font() != *font)
            label->setFont(*font);
    const std::optional<QFont> statusFont = FontStyle::archiveBoxDisplayStatusCodeString(&error);
    if (!statusFont)
        return error;
    if (fStatusDisplayString->font() != *statusFont)
        fStatusDisplayString->setFont(*statusFont);
    return kQvNoError;
}

void ArchiveBox::mouseEntered()
{
    // Returns at once when the pointer is already counted as inside.
    if (fIsEntered)
        return;
    QvBox::mouseEntered();
    // The hover look goes on only while the bar is shown; the exit path always restores the
    // resting look.
    if (fProgress->isVisible())
        if (const std::optional<QvNamedAppearance> hover = QvAppearance::progressHoverAppearance())
            hover->applyTo(fProgress);
    (void)setTextColor(ColorPalette::archiveBoxText()); // a colour not found leaves the last one
}

void ArchiveBox::mouseExited()
{
    if (fIsExited)
        return;
    QvBox::mouseExited();
    if (const std::optional<QvNamedAppearance> rest = QvAppearance::progressAppearance())
        rest->applyTo(fProgress);
    (void)setTextColor(ColorPalette::archiveBoxText()); // a colour not found leaves the last one
}

void ArchiveBox::paintEvent(QPaintEvent* event)
{
    // Without transparency the base box paints the row as usual.
    if (!fIsTransparent) {
        QvBox::paintEvent(event);
        return;
    }
    if (fEffectiveBackgroundColor && fEffectiveBackgroundColor->nsColor) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, *fEffectiveBackgroundColor->nsColor);
    }
    // QFrame's painting runs after the rounded fill, in place of the base box's own painting.
    QFrame::paintEvent(event);
}

void ArchiveBox::resizeEvent(QResizeEvent* event)
{
    QvBox::resizeEvent(event);
    // The tracking area must follow every resize, or hover would end at the old bounds.
    setTrackingArea(rect());
}
