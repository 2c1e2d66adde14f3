#pragma once
// Stand-ins for the naming-conflict page's hosts (the job row that asked and the warnings view)
// and a rig that shows one page for one question in an application-defined pop-over, as the job
// row does, with a thread waiting for the answer.

#include "shell/core/ConflictAnswerWait.h"
#include "ui/mainpane/ConflictJobCell.h"
#include "ui/mainpane/ConflictWarningsView.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvViewController.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace mavrel::test {

class TestJobCell : public QWidget, public QvConflictJobCell
{
public:
    explicit TestJobCell(const QString& jobID) : fJobID(jobID) { resize(240, 60); }
    QString conflictJobIDText() const override { return fJobID; }
    QWidget* conflictAnchorWidget() override { return this; }
    void showConflictPopover(QvPopover* popover) override { popover->showRelativeTo(rect(), this, 2); }

    QString fJobID;
};

class TestWarningsView : public QvViewController, public QvConflictWarningsView
{
public:
    TestWarningsView() { resize(60, 40); }
    QvViewController* conflictWarningsContent() override { return this; }
    void keepConflictPage(QvViewController* conflictPage) override
    {
        conflictPage->setParent(this);
        conflictPage->hide();
        fKept = conflictPage;
    }
    void setConflictIsActive(bool active) override { fIsActive = active; }

    // What the warnings button does: the kept page goes back into the pop-over and shows again.
    void showConflictPageAgain(QvPopover* popover, QWidget* anchor);

    QPointer<QvViewController> fKept;
    bool fIsActive = true;
};

// One job's question on screen: its row, its warnings view, the pop-over with the page, and a
// thread waiting on the page's wait object.
class ShownConflict
{
public:
    ShownConflict(const QString& jobID, const QvPlistValue& question);
    ~ShownConflict();

    NamingConflictVC* page() const { return fPage; }
    // The thread has returned from its wait.
    bool answered() const { return fDone.load(); }
    // After answered(): what the thread got.
    const QvPlistValue& answer() const { return fAnswer; }
    QvError code() const { return fCode; }

    TestJobCell fCell;
    TestWarningsView* fWarnings = nullptr; // owned by the pop-over while it is the content
    QvPopover* fPopover = nullptr;

private:
    QPointer<NamingConflictVC> fPage;
    std::shared_ptr<QvConflictAnswerWait> fWait;
    std::thread fWaiter;
    std::atomic<bool> fDone{false};
    QvPlistValue fAnswer;
    QvError fCode = -1;
};

} // namespace mavrel::test
