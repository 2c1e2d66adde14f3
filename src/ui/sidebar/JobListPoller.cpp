// After a start, the new job's results page opens by itself once the job can be viewed (it has left
// new, preparing and waiting), unless the user is at work on the new-job page then (typing the next
// job's ID, or in another of its fields): a page switch would take what is being typed, so the job's
// page waits until the user asks for it (its row, its menu, its notification). One poller at a
// time: a later start replaces it. It follows the job
// the start made, by UUID, however the list is sorted meanwhile (a job waiting behind a running one
// sits below it), and ends without opening anything once that job has left the list. A job that
// waits in the queue for an hour still gets its page: there is no time limit.

#include "ui/sidebar/JobList.h"

#include "shell/AppDelegate.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/JobCell.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

bool JobList::userWorksOnTheNewJobPage() const
{
    const QvSplitViewLink* pane = QvShellLinks::splitView().get();
    const QWidget* page = pane != nullptr ? pane->mainPanePage() : nullptr;
    // The window's focus, also while another window is active: typing goes on there on return.
    const QWidget* typing = window()->focusWidget();
    if (page == nullptr || typing == nullptr ||
        QvShellStateShared().fCurrentLiveMainPanePage != MainPanePages::kNewJobPage || !page->isAncestorOf(typing))
        return false;
    // Text under way in one of its fields; the cursor the start left in the emptied page, or a
    // button with the keyboard, is no work that a page switch would take.
    if (const auto* field = qobject_cast<const QLineEdit*>(typing))
        return !field->text().isEmpty();
    if (const auto* text = qobject_cast<const QTextEdit*>(typing))
        return !text->toPlainText().isEmpty();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(typing))
        return !text->toPlainText().isEmpty();
    return false;
}

void JobList::waitToOpenFirstJobCell()
{
    InterrogatedCell::fLoaded.set(false);
    // The job the start just made arrived with the reload the start ran; without one (a start
    // from elsewhere), the job in row 0.
    QString job;
    if (fArrivals.size() == 1)
        job = fArrivals.front();
    else if (const std::string first = InterrogatedCell::fUUIDString.get(); !first.empty())
        job = QString::fromStdString(first);
    else
        job = rowKey(0);
    fArrivals.clear();
    if (job.isEmpty()) {
        fPolledJobUUID.reset();
        fPollTimer.stop();
        return;
    }
    fPolledJobUUID = job;
    fPollTimer.start();
}

void JobList::pollFirstJob()
{
    if (!fPolledJobUUID) {
        fPollTimer.stop();
        return;
    }
    const QString uuid = *fPolledJobUUID;
    JobCell* cell = cellForJob(uuid);
    if (cell == nullptr) {
        // Not shown at the last reload: ended only when the job is gone from the job center (a
        // fetch that failed once leaves it out of one reload).
        InterfaceRequests* bridge = requests();
        QvError error = kQvNoError;
        if (bridge != nullptr)
            bridge->isJobActive(uuid.toStdString(), &error);
        if (bridge == nullptr || error != kQvNoError) {
            fPolledJobUUID.reset();
            fPollTimer.stop();
        }
        return;
    }
    if (!cell->canViewJobInfo())
        return;
    fPolledJobUUID.reset();
    fPollTimer.stop();
    if (userWorksOnTheNewJobPage())
        return;
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->openPage(MainPanePages::kResultsPage, uuid.toStdString());
}
