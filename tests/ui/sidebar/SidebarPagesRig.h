#pragma once
// The program in-process with its sidebar, for the tests of the settings page, the preset editor
// and list, and the job archive views: the real back end over the test's data folder, archives
// built before the start by the report tests' fixture (so the job center lists them as it lists
// real ones), dialogs, folder panels and menus recorded and answered from a script. Files the
// pages make the back end write are read back by independent tools (python3's plistlib, find,
// md5sum, cmp, GNU date, pdftotext).

#include "jobcenter/support/ArchiveFixture.h"
#include "platform/QvPlistValue.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingFilePanel.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "support/qt/RecordingPresenter.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class InfoItem;
class InfoStack;
class Interface;
class JobVC;
class PresetList;
class QAbstractButton;
class QWidget;
class QvJobArchiveVC;
class QvPopover;
class Sidebar;

namespace mavrel::test {

// Counts the posts of one notice.
class PostCounter
{
public:
    explicit PostCounter(const char* name)
    {
        QvNotificationCenter::defaultCenter().addObserver(&fObserver, name,
                                                          [this](const QvNotification&) { ++fCount; });
    }
    int count() const { return fCount; }

private:
    QObject fObserver;
    int fCount = 0;
};

inline constexpr int kPageWait = 60000;

class SidebarPagesRig : public DataHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Archives written into the jobs folder before the program starts (SetUp of a derived suite
    // fills it before calling this SetUp), then the suite's changes to them.
    std::vector<FixtureJob> fArchivesBeforeStart;
    virtual void afterArchivesBuilt() {}

    AppDelegate& delegate();
    Interface& bridge();
    Sidebar& sidebar();
    PresetList& presetList();
    // The page in the main pane now as a job page, or null.
    JobVC* shownJobPage();

    std::string settingsFile() const { return applicationDataFolder() + "/Settings/MavrelUserSettings.plist"; }
    std::string presetsFolder() const { return applicationDataFolder() + "/Presets"; }
    std::string jobsFolder() const { return applicationDataFolder() + "/Archives/Jobs"; }

    // ---- Independent readers ----
    // The property list as python3's plistlib reads it (dates and data as text); null when it
    // cannot be read.
    static QJsonValue readPlist(const std::string& path);
    // The "Data" of the payload keyed `key` in the frame of a plistlib reading; undefined when absent.
    static QJsonValue payloadData(const QJsonValue& plist, const std::string& frame, const std::string& key);
    // The shell command's output (trailing line feeds removed); "<failed>" when it failed.
    static std::string run(const std::string& command);
    // The UUIDs (folder names) under Presets, sorted, as `find` lists them.
    std::vector<std::string> presetFolders() const;
    // The preset folders whose Preset.plist reads activated, as plistlib reads them.
    std::vector<std::string> activePresetFolders() const;
    // The name stored in Presets/<uuid>/Preset.plist.
    std::string storedPresetName(const std::string& uuid) const;

    // ---- Presets through the bridge ----
    // A preset stored through the bridge with destination folders (made when missing); its UUID.
    std::string makePreset(const std::string& name, const std::vector<std::string>& folders,
                           const std::string& pattern = "<JOB ID>");
    void switchPreset(const std::string& uuid);
    // A job made through the bridge (destinations made when missing); its UUID ("" when refused).
    std::string makeJob(const std::string& jobID, const std::vector<std::string>& sources,
                        const std::vector<std::string>& destinations);

    // ---- The pages ----
    QvPopover* settingsPopover();
    QvPopover* presetPopover();
    QvPopover* archivePopover();
    // The rows of a form stack.
    static std::vector<InfoItem*> rows(InfoStack* stack);
    // The row of a stack whose payload "Key" is `key` (the first), or null.
    static InfoItem* row(InfoStack* stack, const std::string& key);
    // The paths of a path stack's rows, in order.
    static std::vector<std::string> paths(InfoStack* stack);
    // A left click on the widget's centre (or point).
    static void click(QWidget* widget);
    static void rightClick(QWidget* widget);
    // Pumps until the condition holds (a minute at most).
    static bool waitFor(const std::function<bool()>& condition);
    // The dialog types shown since the test began.
    std::vector<int> dialogTypes() const;

    RecordingPresenter fPresenter;
    RecordingFilePanel fPanel;
    RecordingMenuPresenter fMenus;
    std::unique_ptr<ProgramHarness> fProgram;
    ScopedTempDir fWork;
};

} // namespace mavrel::test
