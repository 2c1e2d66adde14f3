#pragma once
// A progress sheet fed from a queue of status messages. Until the sheet is first shown, statuses
// apply at once (they replace the status text); afterwards queued statuses are played back one per
// poll (every 0.5 s), so a burst is readable. When the done message reaches the front of the queue
// the done action runs (once, through the event loop) and the last status stays on screen.

#include "shell/framework/ZEL_WindowController.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class ZEL_WaitForProcessCompletionWindowController : public ZEL_SheetWindowController
{
    Q_OBJECT
public:
    explicit ZEL_WaitForProcessCompletionWindowController(QWidget* parent = nullptr);

    void setPrompt(const QString& text);
    // Queued (and visible): appended to the queue; otherwise shown at once with its percentage.
    void setStatusText(const QString& text, uint32_t percentDone, bool queued);
    void setButtonVisible(bool visible);
    void setButtonTitle(const QString& title);
    void setProgressIndicatorCanBecomeIndeterminate(bool flag) { fProgressIndicatorCanBecomeIndeterminate = flag; }
    void setCancelButtonAction(std::function<void()> action) { fCancelAction = std::move(action); }
    void setDoneStatusAction(std::function<void()> action) { fDoneAction = std::move(action); }

    // Highlights Cancel, then runs the cancel action through the event loop; the sheet stays open.
    void cancelOperation() override;
    // Highlights Cancel, then runs the cancel action at once.
    void handleCancelButton();
    // Stops polling, then closes the sheet.
    void closeSheet() override;

    // One tick of the polling timer.
    void pollForNewStatusString();

    // What the sheet shows, for tests and for subclasses.
    bool windowVisible() const { return fWindowVisible; }
    QString statusText() const;
    QString promptText() const;
    int progressValue() const;
    bool isIndeterminate() const { return fIndeterminate; }
    size_t queuedStatusCount() const { return fStatusArrayPtr.size(); }
    const QString& doneString() const { return fDoneStringPtr; }

protected:
    void showEvent(QShowEvent* event) override;
    // First showing: the stored values go into the controls.
    void awakeFromNib();

private:
    struct StatusEntry
    {
        QString fStatus;
        uint32_t fPercentDone = 0;
    };

    void setIndeterminate(bool indeterminate);

    QLabel* fPromptFieldPtr = nullptr;
    QLabel* fStatusFieldPtr = nullptr;
    QPushButton* fCancelButtonPtr = nullptr;
    QProgressBar* fProgressIndicatorPtr = nullptr;
    bool fWindowVisible = false;
    bool fButtonVisible = true;
    bool fProgressIndicatorCanBecomeIndeterminate = false;
    bool fIndeterminate = false;
    uint32_t fPercentDone = 0;
    QString fPromptStringPtr;
    QString fStatusStringPtr;
    QString fButtonTitlePtr;
    QString fDoneStringPtr;
    std::deque<StatusEntry> fStatusArrayPtr;
    QTimer* fPollingTimerPtr = nullptr;
    std::function<void()> fCancelAction;
    std::function<void()> fDoneAction;
};
