#pragma once
// The update library's update-available window: what the chosen update and upgrade bring, which of
// their four files to fetch, and the download of the chosen files one after another, each in its
// own progress sheet and each opened with the desktop's default application when it has arrived.
// A section with nothing to offer is hidden and takes no space; the window's height follows.
//
// A subclass answers the hooks: the monitor, what each alert kind shows, and the time stamps.
// Every close (the buttons, Escape, the window's close button) stores the last-check stamp, posts
// "CheckForUpdatesDone" and restarts the monitor, so the next automatic check is scheduled from the
// current dates. Main thread only.

// The monitor's headers are more than moc can parse, and it needs nothing of them.
#ifndef Q_MOC_RUN
#include "shell/UpdateAlertPanelNumber.h"
#include "shell/core/ZEL_UpdateMonitor.h"
#endif
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"
#include "shell/framework/ZEL_WindowController.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

// The steps of the download sequence, in their order.
enum UpdateDownloadState : int32_t
{
    kUpdateDownloadStart = 0,
    kUpdateDownloadUpdateReleaseNotes = 1,
    kUpdateDownloadUpdateImageFile = 2,
    kUpdateDownloadUpgradeReleaseNotes = 3,
    kUpdateDownloadUpgradeImageFile = 4,
    kUpdateDownloadFinished = 5,
};

class ZEL_UpdateAvailableWindowController : public ZEL_WindowController, public ZEL_UpdateMonitorClient
{
    Q_OBJECT
public:
    explicit ZEL_UpdateAvailableWindowController(QWidget* parent = nullptr);
    ~ZEL_UpdateAvailableWindowController() override;

    // ---- Hooks (empty here) ----
    virtual ZEL_UpdateMonitor* updateMonitorPtr() const { return nullptr; }
    virtual void runAlertPanel(UpdateAlertPanelNumber, const std::optional<QString>&) {}
    virtual void setUpdateLaterTimeStamp() {}
    virtual void removeUpdateLaterTimeStamp() {}
    virtual void setLastCheckForUpdatesTimeStamp() {}

    QString returnWindowPositionKey() const override { return QStringLiteral("UpdateAvailableWindow"); }
    QAbstractButton* returnCancelButton() const override;

    // Fills the window from the monitor, titles the buttons, sizes the window to what it shows,
    // then runs the hook removeUpdateLaterTimeStamp. Once.
    void awakeFromNib();

    // Download is enabled exactly when one of the four check boxes is on.
    void updateControls();
    virtual void downloadButtonClicked();
    void updateLaterButtonClicked();
    virtual void cancelButtonClicked();
    // Closes the window (see the header's note on what every close does).
    void closeWindow();

    // ---- The download sequence ----
    // The first step after the current one whose check box is on; kUpdateDownloadFinished for none.
    int32_t getNextDownloadState() const;
    void startNextDownload();
    void initializeForDownload();
    // The sheet's Cancel.
    void cancelDownload();
    // The sheet's done action: the file is opened, then the next chosen file is fetched.
    virtual void downloadComplete();
    void downloadCleanup();

    void downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error, uint32_t percentDone) override;

    // The folder downloads go to: the user's download folder unless set.
    void setDownloadDirectoryPathname(const QString& folder) { fDownloadDirectoryPathnamePtr = folder; }
    const QString& downloadDirectoryPathname() const { return fDownloadDirectoryPathnamePtr; }
    int32_t downloadFileState() const { return fDownloadFileState; }
    ZEL_WaitForProcessCompletionWindowController* progressSheet() const
    {
        return fWaitForProcessCompletionWindowControllerPtr.data();
    }

protected:
    // Runs first whenever the window closes: the hook setLastCheckForUpdatesTimeStamp.
    virtual void windowWillCloseNotification();
    void done(int result) override;
    // Escape and Ctrl+Period: the Cancel button.
    void cancelOperation() override;

    // Outlets, in the window's order.
    QLabel* fPromptPtr = nullptr;
    QLabel* fUpdateTitlePtr = nullptr;
    QLabel* fUpdateDescriptionPtr = nullptr;
    QLabel* fUpdateFeaturesPtr = nullptr;
    QLabel* fSelectUpdateFilesPromptPtr = nullptr;
    QCheckBox* fUpdateImageFileButtonPtr = nullptr;
    QCheckBox* fUpdateReleaseNotesButtonPtr = nullptr;
    QFrame* fSeparatorBarPtr = nullptr;
    QLabel* fUpgradeTitlePtr = nullptr;
    QLabel* fUpgradeDescriptionPtr = nullptr;
    QLabel* fUpgradeFeaturesPtr = nullptr;
    QLabel* fSelectUpgradeFilesPromptPtr = nullptr;
    QCheckBox* fUpgradeReleaseNotesButtonPtr = nullptr;
    QCheckBox* fUpgradeImageFileButtonPtr = nullptr;
    QPushButton* fDownloadButtonPtr = nullptr;
    QPushButton* fUpdateLaterButtonPtr = nullptr;
    QPushButton* fCancelButtonPtr = nullptr;
    // Behind everything, and the icon beside the prompt (the subclass paints them).
    QWidget* fContentView = nullptr;
    QLabel* fIconView = nullptr;

private:
    // One section (type 1 the update, 2 the upgrade): filled, or hidden with its boxes off.
    void fillSection(int type, bool offered, QLabel* title, QLabel* description, QLabel* features, QLabel* filesPrompt,
                     QCheckBox* imageFile, QCheckBox* releaseNotes);
    QCheckBox* checkBoxForState(int32_t state) const;
    // What every close does once the window has gone.
    void windowDidClose();

    QPointer<ZEL_WaitForProcessCompletionWindowController> fWaitForProcessCompletionWindowControllerPtr;
    QString fDownloadDirectoryPathnamePtr;
    int32_t fDownloadFileState = kUpdateDownloadStart;
    bool fDownloadedImageFile = false;
    bool fLoaded = false;
    bool fClosing = false;
    ZEL_UpdateMonitor* fRegisteredMonitor = nullptr; // whose client the window is while a download runs
};
