#include "ui/mainpane/QvSplitViewController.h"

#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/QvSplitView.h"
#include "ui/toolkit/QvViewController.h"

#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

namespace Name = QvNotifications::Internal::Name;

constexpr QvError kQvNotTwoItems = 2129;
constexpr int kSidebarWidth = 260;
constexpr int kMainPaneWidth = 840;

// Main thread only.
QPointer<QvSplitViewController> gShared;

QvViewController* AsPage(QWidget* widget)
{
    return dynamic_cast<QvViewController*>(widget);
}

} // namespace

QvSplitViewController::QvSplitViewController(QWidget* parent) : QWidget(parent), Listener(this)
{
    setObjectName(QString::fromLatin1(kIdentifier));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fSplitView = new QvSplitView(Qt::Horizontal, this);
    fSplitView->setObjectName(QStringLiteral("SplitView"));
    fSplitView->setChildrenCollapsible(false);
    fSplitView->setHandleWidth(1);
    auto* sidebar = new QWidget(fSplitView);
    sidebar->setObjectName(QStringLiteral("SidebarItem"));
    sidebar->setMinimumWidth(220);
    auto* mainPane = new QWidget(fSplitView);
    mainPane->setObjectName(QStringLiteral("MainPaneItem"));
    fSplitView->addWidget(sidebar);
    fSplitView->addWidget(mainPane);
    // The sidebar keeps its width; the main pane takes what the window gains.
    fSplitView->setStretchFactor(0, 0);
    fSplitView->setStretchFactor(1, 1);
    fSplitView->setSizes({kSidebarWidth, kMainPaneWidth});
    layout->addWidget(fSplitView);

    fNotificationConnections = {
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenSettings},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenJob},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenJobResults},
        {[this](const QvNotification& notice) { openPage(notice); }, Name::kOpenErrorMainPanePage},
    };
}

// The kept page is a hidden child; it goes with the switcher.
QvSplitViewController::~QvSplitViewController() = default;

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
    if (previous != nullptr && previous != fCachedNewJobView.data() && previous != mainPanePage())
        previous->deleteLater();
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
    if (QvViewController* page = AsPage(leaving))
        page->viewWillDisappear();

    QWidget* arriving = splitViewItem;
    if (arriving == nullptr) {
        QvError error = 0;
        arriving = QvShellRegistry::shared().make(pageStoryBoardID, nullptr, 0, &error);
    }
    if (arriving == nullptr || fSplitView->count() != 2) {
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
}

void QvSplitViewController::release(QWidget* page)
{
    if (page == nullptr)
        return;
    if (page == fCachedNewJobView.data()) {
        // Out of view, the kept page belongs to the switcher.
        page->hide();
        page->setParent(this);
        page->hide();
        return;
    }
    page->hide();
    page->deleteLater();
}
