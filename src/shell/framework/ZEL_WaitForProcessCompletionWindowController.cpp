// A progress sheet fed from a queue of status messages.

#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"

#include "foundation/QvString.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each tick takes at most one queued status, so a queue of four statuses takes about two seconds
// to play back.
constexpr int kPollingIntervalMilliseconds = 500;

} // namespace

ZEL_WaitForProcessCompletionWindowController::ZEL_WaitForProcessCompletionWindowController(QWidget* parent)
    : ZEL_SheetWindowController(parent)
{
    // The layout reads top to bottom: prompt, status, progress bar, then the Cancel button aligned
    // to the right.
    auto* layout = new QVBoxLayout(this);
    fPromptFieldPtr = new QLabel(this);
    fPromptFieldPtr->setObjectName(QStringLiteral("fPromptFieldPtr"));
    fStatusFieldPtr = new QLabel(this);
    fStatusFieldPtr->setObjectName(QStringLiteral("fStatusFieldPtr"));
    fProgressIndicatorPtr = new QProgressBar(this);
    fProgressIndicatorPtr->setObjectName(QStringLiteral("fProgressIndicatorPtr"));
    fCancelButtonPtr = new QPushButton(this);
    fCancelButtonPtr->setObjectName(QStringLiteral("fCancelButtonPtr"));
    layout->addWidget(fPromptFieldPtr);
    layout->addWidget(fStatusFieldPtr);
    layout->addWidget(fProgressIndicatorPtr);
    layout->addWidget(fCancelButtonPtr, 0, Qt::AlignRight);
    // A click takes the same path as Escape, so the cancel action runs later through the event
    // loop rather than inside the click.
    connect(fCancelButtonPtr, &QPushButton::clicked, this, [this] { cancelOperation(); });

    fPollingTimerPtr = new QTimer(this);
    fPollingTimerPtr->setInterval(kPollingIntervalMilliseconds);
    connect(fPollingTimerPtr, &QTimer::timeout, this, [this] { pollForNewStatusString(); });
    // The timer runs from construction, before the sheet is shown; polling an empty queue does
    // nothing, and statuses are only queued once the sheet is visible.
    fPollingTimerPtr->start();

    // An untranslated done message is no message: the lookup answers with the key itself then.
    const std::string done = QvStringGetLocalizeNSString("kWaitForProcessCompletionDoneMessage");
    // With an empty done string, a queued status matches it only when its own text is empty too,
    // and only when a done action is set.
    fDoneStringPtr = done == "kWaitForProcessCompletionDoneMessage" ? QString() : QString::fromStdString(done);
}

void ZEL_WaitForProcessCompletionWindowController::showEvent(QShowEvent* event)
{
    ZEL_SheetWindowController::showEvent(event);
    // fWindowVisible stays true after the first showing, so the stored values are copied into the
    // controls on the first show only.
    if (!fWindowVisible)
        awakeFromNib();
}

void ZEL_WaitForProcessCompletionWindowController::awakeFromNib()
{
    fWindowVisible = true;
    fPromptFieldPtr->setText(fPromptStringPtr);
    fStatusFieldPtr->setText(fStatusStringPtr);
    if (fButtonVisible) {
        fCancelButtonPtr->setText(fButtonTitlePtr);
        fCancelButtonPtr->setVisible(true);
    } else {
        fCancelButtonPtr->setVisible(false);
    }
    fProgressIndicatorPtr->setRange(0, 100);
    // After the first show the bar has the busy look, with the stored percentage kept as its value
    // until a poll makes it determinate.
    setIndeterminate(true);
    fProgressIndicatorPtr->setValue(static_cast<int>(fPercentDone));
}

void ZEL_WaitForProcessCompletionWindowController::setIndeterminate(bool indeterminate)
{
    fIndeterminate = indeterminate;
    // A range of 0 to 0 is the busy look; the percentage is kept for when the bar is determinate.
    fProgressIndicatorPtr->setRange(0, indeterminate ? 0 : 100);
    fProgressIndicatorPtr->setValue(static_cast<int>(fPercentDone));
}

void ZEL_WaitForProcessCompletionWindowController::setPrompt(const QString& text)
{
    fPromptStringPtr = text;
    // Before the first show only the stored text changes; awakeFromNib copies it into the label.
    if (fWindowVisible)
        fPromptFieldPtr->setText(text);
}

void ZEL_WaitForProcessCompletionWindowController::setStatusText(const QString& text, uint32_t percentDone, bool queued)
{
    // Before the sheet is visible even a queued status is shown at once and replaces the previous
    // one, so nothing waits in the queue for a sheet that has not appeared.
    if (queued && fWindowVisible) {
        fStatusArrayPtr.push_back(StatusEntry{text, percentDone});
        return;
    }
    fStatusStringPtr = text;
    // Unlike setPrompt, this writes the label even before the first show; awakeFromNib writes the
    // same text again then.
    fStatusFieldPtr->setText(text);
    fPercentDone = percentDone;
    fProgressIndicatorPtr->setValue(static_cast<int>(percentDone));
}

void ZEL_WaitForProcessCompletionWindowController::setButtonVisible(bool visible)
{
    fButtonVisible = visible;
    if (fWindowVisible)
        fCancelButtonPtr->setVisible(visible);
}

void ZEL_WaitForProcessCompletionWindowController::setButtonTitle(const QString& title)
{
    fButtonTitlePtr = title;
    if (fWindowVisible)
        fCancelButtonPtr->setText(title);
}

void ZEL_WaitForProcessCompletionWindowController::pollForNewStatusString()
{
    if (fStatusArrayPtr.empty())
        return;
    const StatusEntry entry = fStatusArrayPtr.front();
    fStatusArrayPtr.pop_front();
    // The done message is consumed without being shown, so the status before it stays on screen;
    // without a done action it is shown like any other status.
    if (entry.fStatus == fDoneStringPtr && fDoneAction) {
        // The action is copied into the lambda, so the deferred call does not read fDoneAction
        // when it runs.
        QTimer::singleShot(0, this, [action = fDoneAction] { action(); });
        return;
    }
    fStatusStringPtr = entry.fStatus;
    fStatusFieldPtr->setText(entry.fStatus);
    fPercentDone = entry.fPercentDone;
    fProgressIndicatorPtr->setValue(static_cast<int>(entry.fPercentDone));
    // With the flag on, any percentage but 100 makes the bar determinate and 100 brings back the
    // busy look; with the flag off it always returns to busy. For example, with the flag on,
    // statuses at 40 then 100 show a 40% bar, then the busy look.
    if (fProgressIndicatorCanBecomeIndeterminate && entry.fPercentDone != 100) {
        if (fIndeterminate)
            setIndeterminate(false);
    } else if (!fIndeterminate) {
        setIndeterminate(true);
    }
}

void ZEL_WaitForProcessCompletionWindowController::cancelOperation()
{
    // Unlike the base class, the sheet is not closed here; what the cancel action does decides
    // that.
    highlightCancelButton();
    if (fCancelAction)
        QTimer::singleShot(0, this, [action = fCancelAction] { action(); });
}

void ZEL_WaitForProcessCompletionWindowController::handleCancelButton()
{
    highlightCancelButton();
    if (fCancelAction)
        fCancelAction();
}

void ZEL_WaitForProcessCompletionWindowController::closeSheet()
{
    // The timer is deleted and the pointer cleared, so a second closeSheet skips this step and
    // polling never resumes for this sheet.
    if (fPollingTimerPtr != nullptr) {
        fPollingTimerPtr->stop();
        fPollingTimerPtr->deleteLater();
        fPollingTimerPtr = nullptr;
    }
    ZEL_SheetWindowController::closeSheet();
}

QString ZEL_WaitForProcessCompletionWindowController::statusText() const
{
    // Reads the label rather than fStatusStringPtr, so it reports what is on screen.
    return fStatusFieldPtr->text();
}

QString ZEL_WaitForProcessCompletionWindowController::promptText() const
{
    return fPromptFieldPtr->text();
}

int ZEL_WaitForProcessCompletionWindowController::progressValue() const
{
    // The last percentage given, even while the bar shows the busy look.
    return static_cast<int>(fPercentDone);
}
