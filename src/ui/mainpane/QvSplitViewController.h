#pragma once
// The main window's content: a split view of two items, the sidebar (item 0) and the main pane
// (item 1), and the switcher of the page shown in the main pane. Pages open only through the
// application delegate's openPage, which records the next page in the shell state and posts one of
// four notices; the switcher answers within that post by building the page through the registry
// and putting it into item 1. It keeps the new-job page while other pages are shown, so a job being
// composed survives a visit elsewhere, and falls back once to the landing page when a page reports
// that it could not load. Main thread only.

#include "foundation/QvError.h"
#include "shell/ShellLinks.h"
#include "shell/core/NotificationCenter.h"
#include "ui/toolkit/Listener.h"
#include "ui/toolkit/QvSplitView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QvSplitViewController : public QvSplitView, public Listener, public QvSplitViewLink
{
public:
    static constexpr const char* kIdentifier = "SplitViewController";

    explicit QvSplitViewController(QWidget* parent = nullptr);
    // Deletes the kept page too (out of view it has no parent).
    ~QvSplitViewController() override;

    // The live switcher, or null.
    static QvSplitViewController* shared();

    // Checks the two items, listens for its notices for its whole life, registers the split-view
    // link and becomes the shared switcher (also after an error).
    void viewDidLoad();
    // The receiver of the four page notices.
    void openPage(const QvNotification& notification);
    // Replaces item 1 with the page: the given one, or a new one built from the registry under the
    // identifier. The page being replaced gets viewWillDisappear() first, the new page
    // viewWillAppear() once in place; when no page can be made the old one stays and appears again.
    void changePages(const QString& pageStoryBoardID, QWidget* splitViewItem);

    // The new-job page kept while another page is shown; null when none is kept.
    QWidget* cachedNewJobView() override { return fCachedNewJobView.data(); }
    // The page shown in the main pane now.
    QWidget* mainPanePage() const override;

    // Told by a page whose loading failed, while changePages builds it.
    void pageDidNotLoad() { fChangePagesErrored = true; }
    // The single fall-back to the landing page is under way.
    bool isAttemptingToShowErrorPage() const { return fAttemptingToShowErrorPage; } // tests read this

private:
    // The page leaving item 1 is kept only when it is a new-job page that loaded without error.
    void cacheLeavingNewJobPage();
    // The page taken out of item 1: kept hidden when it is the cached page, else deleted.
    void release(QWidget* page);
    // Deletes a kept page that is neither kept nor shown any more.
    void discard(QWidget* page);

    // The split view is the switcher itself.
    QvSplitView* fSplitView = this;
    QPointer<QWidget> fCachedNewJobView;
    bool fChangePagesErrored = false;
    bool fAttemptingToShowErrorPage = false;
};

// The storyboard identifiers of the pages the switcher shows.
inline constexpr const char* kSettingsPageID = "SettingsPage";
inline constexpr const char* kJobPageID = "JobPage";
inline constexpr const char* kJobResultsPageID = "JobResultsPage";
inline constexpr const char* kDefaultPageID = "DefaultPageID";
