#pragma once
// Stand-ins for the interface's shared instances, registered on the shell's links for a test's
// scope: each records what the shell asks of it. A registration ends with its object.

#include "shell/ShellLinks.h"

#include <QObject>
#include <QPushButton>
#include <QString>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mavrel::test {

class FakeJobList : public QObject, public QvJobListLink
{
public:
    FakeJobList();
    void updateList() override
    {
        ++fUpdateListCalls;
        fCalls.push_back("updateList");
    }
    void updateListings(uint32_t index) override { fUpdatedListings.push_back(index); }
    void removeJobCell(const QString& jobUUID) override
    {
        fRemovedCells.push_back(jobUUID.toStdString());
        fCalls.push_back("removeJobCell");
    }
    void waitToOpenFirstJobCell() override
    {
        ++fWaitToOpenFirstJobCellCalls;
        fCalls.push_back("waitToOpenFirstJobCell");
    }
    QvPlistValue warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error) override;
    void releaseAllWaitingConflicts() override { ++fReleaseCalls; }

    // The calls that change or reload the list, in the order they came ("updateList",
    // "removeJobCell", "waitToOpenFirstJobCell").
    std::vector<std::string> fCalls;
    int fWaitToOpenFirstJobCellCalls = 0;
    int fUpdateListCalls = 0;
    std::vector<uint32_t> fUpdatedListings;
    std::vector<std::string> fRemovedCells;
    std::vector<std::string> fConflictJobs;
    int fReleaseCalls = 0;
};

class FakePresetList : public QObject, public QvPresetListLink
{
public:
    FakePresetList();
    void openExistingPreset() override { fCalls.push_back("open"); }
    void deleteSelectedPreset() override { fCalls.push_back("delete"); }
    void duplicateSelectedPreset() override { fCalls.push_back("duplicate"); }
    int selectedRow() override { return fSelectedRow; }
    bool hasCellForRow(int row) override { return !fRowsWithoutCell.contains(row); }
    bool isRowActivated(int row) override { return fActivatedRows.contains(row); }

    std::vector<std::string> fCalls;
    int fSelectedRow = -1;
    std::set<int> fActivatedRows;
    std::set<int> fRowsWithoutCell;
};

class FakeSidebar : public QObject, public QvSidebarLink
{
public:
    // Registers itself and the job list (when given) on the sidebar and job-list links.
    explicit FakeSidebar(QvJobListLink* jobList = nullptr);
    QvError setAppBanner() override { return kQvNoError; }
    QvJobListLink* jobList() override { return fJobList; }
    QAbstractButton* settingsButton() override { return &fSettingsButton; }
    QAbstractButton* createPresetButton() override { return &fCreatePresetButton; }
    void handleSettingsButtonPress() override { ++fSettingsPresses; }
    void handleCreatePresetButton() override { ++fCreatePresetPresses; }

    QvJobListLink* fJobList;
    QPushButton fSettingsButton;
    QPushButton fCreatePresetButton;
    int fSettingsPresses = 0;
    int fCreatePresetPresses = 0;
};

// A log window: a plain top-level widget that registers the log-window link while it lives.
class FakeLogWindow : public QWidget, public QvLogWindowLink
{
public:
    FakeLogWindow();
    QWidget* window() override { return this; }
    QvError updateLogContent(const std::string& text) override;
    void clearLogContent() override { fContent.clear(); }

    std::string fContent;
};

// A main window link to any window (a test's QMainWindow with a menu bar, for instance).
class FakeMainWindowLink : public QObject, public QvMainWindowLink
{
public:
    explicit FakeMainWindowLink(QWidget* window);
    QWidget* window() override { return fWindow; }

    QWidget* fWindow;
};

} // namespace mavrel::test
