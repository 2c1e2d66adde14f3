// The naming-conflict page's stand-in hosts and the rig that shows one page for one question.

#include "ConflictPageRig.h"

namespace mavrel::test {

void TestWarningsView::showConflictPageAgain(QvPopover* popover, QWidget* anchor)
{
    QvViewController* page = fKept.data();
    if (page == nullptr)
        return;
    popover->closePopover();
    QvViewController* warnings = popover->takeContentViewController();
    page->setParent(nullptr);
    popover->setContentViewController(page);
    // The warnings view stays alive beside the page, as the job row keeps it.
    if (warnings != nullptr)
        warnings->setParent(anchor);
    popover->showRelativeTo(anchor->rect(), anchor, 2);
    fIsActive = true;
}

ShownConflict::ShownConflict(const QString& jobID, const QvPlistValue& question) : fCell(jobID)
{
    fCell.show();
    fWarnings = new TestWarningsView();
    fWarnings->setParent(&fCell);
    fWarnings->hide();
    fPopover = new QvPopover(&fCell, QvPopover::Behavior::kApplicationDefined);
    auto* page = QvLoadViewController<NamingConflictVC>();
    page->setData(question);
    page->setHosts(&fCell, fWarnings, fPopover);
    fPage = page;
    fWait = page->answerWait();
    fPopover->setContentViewController(page);
    fPopover->showRelativeTo(fCell.rect(), &fCell, 2);
    fWaiter = std::thread([this, wait = fWait] {
        fAnswer = wait->wait(&fCode);
        fDone = true;
    });
}

ShownConflict::~ShownConflict()
{
    fWait->release(2165);
    fWaiter.join();
    delete fPopover;
}

} // namespace mavrel::test
