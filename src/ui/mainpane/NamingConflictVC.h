#pragma once
// The naming-conflict page: the content of the pop-over beside a job's row while the job's thread
// waits for the user to say what to do with a destination name that is taken. Three stacks (the
// taken path, the proposed path, the action) and two buttons: "kContinue" gathers the stacks into
// the answer and wakes the waiting thread; "kHide" puts the warnings view in the pop-over instead
// and leaves the job waiting.
//
// By keyboard: Tab and Shift+Tab go through the form's rows in their order, then "kHide" and
// "kContinue", round within the pop-over; Return (or Ctrl+Return) answers with what the form shows,
// or presses "kHide" when that has the focus; Escape is "kHide".
//
// Each page answers only its own question: "kContinue" posts kPrepareConflictData naming this page,
// and the page gathers only for a notice that names it, so with two jobs asking at once one press
// never answers the other job.
//
// The job's row (Q's job cell) makes the page, sets its hosts and the question (fData), shows it in
// an application-defined pop-over and waits on answerWait(), which it shares with the page. Main
// thread.

#include "foundation/QvError.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"
#include "ui/toolkit/forms/StackLoader.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class InfoStack;
class QPushButton;
class QvConflictAnswerWait;
class QvConflictJobCell;
class QvConflictWarningsView;
class QvPopover;

// Registry identifiers of the page and of its row templates.
inline constexpr const char* kNamingConflictVCIdentifier = "NamingConflictVC";
inline constexpr const char* kConflictInfoItemNibID = "ConflictItemID";
inline constexpr const char* kConflictInfoItemNibName = "ConflictItem";
inline constexpr const char* kActionInfoItemNibID = "ActionItemID";
inline constexpr const char* kActionInfoItemNibName = "ActionItem";

class NamingConflictVC : public QvStackViewController, public StackLoader, public InfoStackDelegate
{
public:
    explicit NamingConflictVC(QWidget* parent = nullptr);
    ~NamingConflictVC() override;

    // The row that asked, the warnings view that "kHide" returns to and the pop-over showing the
    // page; the row's anchor widget is the view the pop-over points at. Set before the first show.
    void setHosts(QvConflictJobCell* jobCell, QvConflictWarningsView* warningsView, QvPopover* popover);
    // What the waiting thread waits on; the page answers it once.
    const std::shared_ptr<QvConflictAnswerWait>& answerWait() const { return fSemaphore; }

    void viewWillAppear() override;
    void viewWillDisappear() override;
    // viewWillAppear's work: 2051 without a live job row, 2000 for a missing control or host, the
    // stack loader's codes, then the header's and the colours'.
    [[nodiscard]] QvError setUpForAppearance();

    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setHeader();
    [[nodiscard]] QvError setColor() override;

    // "kHide": the warnings view takes the page's place in the pop-over at once, and the keyboard,
    // when the pop-over had it, goes back to where it came from.
    void handleActionOneButton();
    // "kContinue": asks this page (and only this page) to gather and answer.
    void handleActionTwoButton();
    // The answer from the three stacks, handed to the waiting thread; 2005 when a stack cannot be
    // gathered (the job keeps waiting, the pop-over stays open).
    [[nodiscard]] QvError gatherData();

    const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const override { return fStackTable; }
    QWidget* stackDelegateView() override { return this; }

    // The first of the form's stops in Tab's order.
    QWidget* firstKeyboardStop() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The form's stops in the order drawn, the buttons last.
    std::vector<QWidget*> tabStops() const;
    // The row's and the warnings view's widgets tell whether they still exist.
    QvConflictJobCell* jobCell() const;
    QvConflictWarningsView* warningsView() const;
    void showWarningsView();
    void dropStackReferences();

    // Named after their frame type once loaded ("kNamingConflictFrameType", ...).
    InfoStack* fConflictStack = nullptr;
    InfoStack* fResolutionStack = nullptr;
    InfoStack* fActionStack = nullptr;
    std::shared_ptr<QvConflictAnswerWait> fSemaphore;
    QvConflictJobCell* fJobCell = nullptr;
    QPointer<QWidget> fJobCellWidget;
    QvConflictWarningsView* fWarningsVC = nullptr;
    QPointer<QvViewController> fWarningsContent;
    QPointer<QvPopover> fPopover;
    QPointer<QWidget> fBaseView;
    std::optional<std::vector<StackLoaderEntry>> fStackTable;
};
