#pragma once
// How the shell reaches the shared instances of the user interface without knowing their classes.
// Each link is an abstract interface holding exactly what the shell asks of that instance; the
// user-interface class implements it and registers itself when it has loaded. A registration holds
// a QPointer to the object, so a destroyed instance reads as absent, like an empty weak reference.
// Main thread only.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QWidget;

// The main window (its controller and window are one widget).
class QvMainWindowLink
{
public:
    virtual ~QvMainWindowLink() = default;
    virtual QWidget* window() = 0;
};

// The main window's page switcher.
class QvSplitViewLink
{
public:
    virtual ~QvSplitViewLink() = default;
    // The new-job page kept while another page is shown; null when none is kept.
    virtual QWidget* cachedNewJobView() = 0;
    // The page shown in the main pane now; null before the first.
    virtual QWidget* mainPanePage() const = 0;
};

// The job page.
class QvJobPageLink
{
public:
    virtual ~QvJobPageLink() = default;
    // True when the page's destination stack holds a row for the path.
    virtual bool doesDestinationStackContain(const QString& path, QvError* error) = 0;
};

// The job list of the sidebar.
class QvJobListLink
{
public:
    virtual ~QvJobListLink() = default;
    // Reloads the whole table (on the main thread when called elsewhere).
    virtual void updateList() = 0;
    // Redraws the job's row at the index of the back end's job list.
    virtual void updateListings(uint32_t index) = 0;
    virtual void removeJobCell(const QString& jobUUID) = 0;
    // After a job was started from the job page: opens the new job's page once its row has loaded
    // (the job list watches for the row in the background; returns at once), unless the new-job
    // page has the keyboard then: the user is typing there, and the job's page waits to be asked for.
    virtual void waitToOpenFirstJobCell() = 0;
    // Called on a job thread: shows the naming conflict in the job's row and waits for the answer;
    // the answer frames, or none with 2051 when the job has no row.
    virtual QvPlistValue warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error) = 0;
    // Ends every naming-conflict question a job thread waits on, unanswered (quitting).
    virtual void releaseAllWaitingConflicts() = 0;
};

// The sidebar.
class QvSidebarLink
{
public:
    virtual ~QvSidebarLink() = default;
    [[nodiscard]] virtual QvError setAppBanner() = 0;
    virtual QvJobListLink* jobList() = 0;
    virtual QAbstractButton* settingsButton() = 0;
    virtual QAbstractButton* createPresetButton() = 0;
    virtual void handleSettingsButtonPress() = 0;
    virtual void handleCreatePresetButton() = 0;
};

// The preset list.
class QvPresetListLink
{
public:
    virtual ~QvPresetListLink() = default;
    virtual void openExistingPreset() = 0;
    virtual void deleteSelectedPreset() = 0;
    virtual void duplicateSelectedPreset() = 0;
    // The selected row, or -1.
    virtual int selectedRow() = 0;
    // False while the row has no cell (the list lags behind the bridge).
    virtual bool hasCellForRow(int row) = 0;
    // The row's preset is activated (its cell highlighted).
    virtual bool isRowActivated(int row) = 0;
};

// A page holding edits it writes later (the job page's typed options).
class QvPendingWritesLink
{
public:
    virtual ~QvPendingWritesLink() = default;
    // Writes them now (the program quits).
    virtual void writePendingChanges() = 0;
};

// The log window.
class QvLogWindowLink
{
public:
    virtual ~QvLogWindowLink() = default;
    virtual QWidget* window() = 0;
    // Appends the text (from any thread; applied on the main thread).
    [[nodiscard]] virtual QvError updateLogContent(const std::string& text) = 0;
    virtual void clearLogContent() = 0;
};

// One registration: absent until set, and again once its object is destroyed.
template <class Link>
class QvLinkRegistration
{
public:
    void set(QObject* owner, Link* link)
    {
        fOwner = owner;
        fLink = owner != nullptr ? link : nullptr;
    }
    void clear() { set(nullptr, nullptr); }
    Link* get() const { return fOwner ? fLink : nullptr; }
    QObject* owner() const { return fOwner.data(); }

private:
    QPointer<QObject> fOwner;
    Link* fLink = nullptr;
};

struct QvShellLinks
{
    static QvLinkRegistration<QvMainWindowLink>& mainWindow();
    static QvLinkRegistration<QvSplitViewLink>& splitView();
    static QvLinkRegistration<QvJobPageLink>& jobPage();
    static QvLinkRegistration<QvSidebarLink>& sidebar();
    static QvLinkRegistration<QvJobListLink>& jobList();
    static QvLinkRegistration<QvPresetListLink>& presetList();
    static QvLinkRegistration<QvLogWindowLink>& logWindow();
    static QvLinkRegistration<QvPendingWritesLink>& pendingWrites();
    // Clears every registration (tests).
    static void clearAll();
};
