// The main window's split view and the switcher of the main pane's page.

#include "ui/mainpane/QvSplitViewController.h"

#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

namespace Name = QvNotifications::Internal::Name;

constexpr int kSidebarWidth = 260;
constexpr int kMainPaneWidth = 840;

// Main thread only.
QPointer<QvSplitViewController> gShared;

QvViewController* AsPage(QWidget* widget)
{
    return dynamic_cast<QvViewController*>(widget);
}

} // namespace

QvSplitViewController::QvSplitViewController(QWidget* parent) : QvSplitView(Qt::Horizontal, parent), Listener(this)
{
    setObjectName(QStringLiteral("SplitView"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("SidebarItem"));
    sidebar->setMinimumWidth(220);
    auto* mainPane = new QWidget(this);
    mainPane->setObjectName(QStringLiteral("MainPaneItem"));
    addWidget(sidebar);
    addWidget(mainPane);
    // The sidebar keeps its width; the main pane takes what the window gains.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({kSidebarWidth, kMainPaneWidth});

    fNotificationConnections = {
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenSettings},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenJob},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenJobResults},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenErrorMainPanePage},
    };
}

QvSplitViewController::~QvSplitViewController()
{
    if (QWidget* kept = fCachedNewJobView.data(); kept != nullptr && kept->parent() == nullptr)
        delete kept;
}

QvSplitViewController* QvSplitViewController::shared()
{
    return gShared.data();
}

void QvSplitViewController::viewDidLoad()
{
    QvError error = fSplitView->count() == 2 ? 0 : kQvNotTwoItems;
    if (error == 0)
        error = loadInternalNotifications();
    if (error != 0)
        DLog("SplitView::viewDidLoad() ended in", error);
    QvShellLinks::splitView().set(this, this);
    gShared = this;
}

QWidget* QvSplitViewController::mainPanePage() const
{
    return fSplitView->count() == 2 ? fSplitView->widget(1) : nullptr;
}

void QvSplitViewController::cacheLeavingNewJobPage()
{
    // Only a job page that loaded a new job is worth keeping: a landing page standing in for a
    // new-job page that failed would otherwise come back for every later new job.
    auto* page = dynamic_cast<JobVC*>(mainPanePage());
    QWidget* previous = fCachedNewJobView.data();
    fCachedNewJobView = page != nullptr && page->isLoadedNewJobPage() ? page : nullptr;
    if (previous != fCachedNewJobView.data())
        discard(previous);
}

void QvSplitViewController::discard(QWidget* page)
{
    if (page != nullptr && page != mainPanePage())
        page->deleteLater();
}

void QvSplitViewController::openPage(const QvNotification& notification)
{
    const QvShellState& state = QvShellStateShared();
    QWidget* reuse = nullptr;
    if (state.fCurrentLiveMainPanePage == MainPanePages::kNewJobPage) {
        cacheLeavingNewJobPage();
    } else if (state.fNextLiveMainPanePage == MainPanePages::kNewJobPage && fCachedNewJobView) {
        auto* cached = dynamic_cast<JobVC*>(fCachedNewJobView.data());
        if (cached != nullptr && cached->isLoadedNewJobPage())
            reuse = cached;
    }

    const char* identifier = nullptr;
    if (notification.name == Name::kOpenSettings)
        identifier = kSettingsPageID;
    else if (notification.name == Name::kOpenJob)
        identifier = kJobPageID;
    else if (notification.name == Name::kOpenJobResults)
        identifier = kJobResultsPageID;
    else if (notification.name == Name::kOpenErrorMainPanePage)
        identifier = kDefaultPageID;
    if (identifier == nullptr) {
        std::printf("Unknown notification name: %s\n", notification.name.c_str());
        std::fflush(stdout);
        return;
    }

    changePages(QString::fromLatin1(identifier), reuse);
    if (fChangePagesErrored && !fAttemptingToShowErrorPage) {
        fAttemptingToShowErrorPage = true;
        changePages(QString::fromLatin1(kDefaultPageID), reuse);
        fAttemptingToShowErrorPage = false;
    }
}

void QvSplitViewController::changePages(const QString& pageStoryBoardID, QWidget* splitViewItem)
{
    fChangePagesErrored = false;
    if (fSplitView->count() != 2)
        return;
    QWidget* leaving = fSplitView->widget(1);
    if (leaving == splitViewItem)
        return;
    // A control of the leaving page that has the keyboard (the "Results" segment pressed by Space)
    // hands it to the arriving page's control of the same name, not to whatever follows the page.
    QWidget* focus = QApplication::focusWidget();
    const QString focusName =
        focus != nullptr && leaving != nullptr && leaving->isAncestorOf(focus) ? focus->objectName() : QString();
    if (QvViewController* page = AsPage(leaving))
        page->viewWillDisappear();

    QWidget* arriving = splitViewItem;
    if (arriving == nullptr) {
        QvError error = 0;
        arriving = QvShellRegistry::shared().make(pageStoryBoardID, nullptr, 0, &error);
    }
    if (arriving == nullptr) {
        // Nothing to show: the page stays and listens again.
        if (QvViewController* page = AsPage(leaving))
            page->viewWillAppear();
        return;
    }
    fSplitView->replaceWidget(1, arriving);
    arriving->show();
    release(leaving);
    // A page that reported a failure is replaced at once: it never starts listening.
    if (QvViewController* page = AsPage(arriving); page != nullptr && !fChangePagesErrored)
        page->viewWillAppear();
    // After the page has set up its own focus.
    if (!focusName.isEmpty())
        if (auto* same = arriving->findChild<QWidget*>(focusName); same != nullptr && same->isVisibleTo(arriving))
            same->setFocus(Qt::OtherFocusReason);
}

void QvSplitViewController::release(QWidget* page)
{
    if (page == nullptr)
        return;
    if (page == fCachedNewJobView.data()) {
        // Out of view the kept page has no parent (a child of the split view would become an item
        // of it); the switcher deletes it.
        page->hide();
        return;
    }
    page->hide();
    page->deleteLater();
}
