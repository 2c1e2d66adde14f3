#pragma once
// The program as a new user meets it, for the tests of the main road: the real start function
// in-process (offscreen, the test's own data folder, the shipped defaults), the job center's file
// layer slowed or held by a FaultInjectingFileIO, folder panels answered by the recording panel
// and every dialog recorded (a test asserts none was raised). Everything a test does goes through
// widgets found by their object names: key clicks, mouse clicks, and drops of file URLs. What the
// back end did is read from disk with independent tools.

#include "support/FaultInjectingFileIO.h"
#include "support/ReadGate.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingFilePanel.h"
#include "support/qt/RecordingPresenter.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Interface;
class JobCell;
class JobList;
class JobVC;
class QvJobArchiveVC;
class Sidebar;
class TaskVC;

namespace mavrel::test {

inline constexpr int kRoadWait = 90000;

class MainRoadRig : public DataHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- The program ----
    QWidget& window();
    Interface& bridge();
    Sidebar& sidebar();
    JobList& jobList();
    // The visible page of the main pane with the object name, or null.
    QWidget* shownPage(const char* objectName);
    JobVC* shownJobPage();
    TaskVC* shownTaskPage();
    // The first descendant with the object name, or null.
    template <class Widget>
    static Widget* named(QWidget* parent, const char* objectName)
    {
        return parent != nullptr ? parent->findChild<Widget*>(QString::fromLatin1(objectName)) : nullptr;
    }

    // ---- What a user does ----
    // Types the job ID into the "kJobIDKey" row (after clearing it).
    static void typeJobID(JobVC* page, const QString& text);
    // The text in the job ID row.
    static QString typedJobID(JobVC* page);
    // Opens the option row's pop-up with its arrow and clicks the choice with that text.
    static void pickWithArrow(JobVC* page, const char* rowKey, const QString& choice);
    // The sources stack's add button, the panel answering the folders.
    void addSources(JobVC* page, const std::vector<std::string>& folders);
    // Drops the folders as file URLs onto the destination stack.
    static void dropDestinations(JobVC* page, const std::vector<std::string>& folders);
    // A left click on the button of the page or window with the object name.
    static void clickNamed(QWidget* parent, const char* objectName);
    // A left click on the job's row in the sidebar's list.
    void clickRow(const std::string& uuid);
    // Composes a job on the shown new-job page and presses Start; the new job's UUID ("" when none).
    std::string composeAndStart(const QString& jobID, const std::vector<std::string>& sources,
                                const std::vector<std::string>& destinations);

    // ---- What the program shows ----
    // The paths of a path stack's rows, in order.
    static std::vector<std::string> paths(JobVC* page, const char* frameKey);
    // The job's row in the list, or null.
    JobCell* row(const std::string& uuid);
    // The UUIDs of the list's rows, top to bottom.
    std::vector<std::string> listedJobs();
    // Every row of the task page shows the "kVerified" text with both bars hidden (rows are scrolled
    // into view one after the other, as the page keeps the states of visible rows only).
    bool everyTaskRowVerified(TaskVC* page, size_t expectedRows);
    // The archive list of the sidebar's archive button (opened by that click), or null.
    QvJobArchiveVC* openArchiveList();
    void closeArchiveList();

    // ---- The back end's answers ----
    // The UUIDs of the back end's job list, in its order.
    std::vector<std::string> backEndJobs();
    // The job's status, -1 when it is not listed.
    int32_t statusOf(const std::string& uuid);
    std::string archiveFolder(const std::string& uuid) const
    {
        return applicationDataFolder() + "/Archives/Jobs/" + uuid;
    }
    std::string templateFile() const { return applicationDataFolder() + "/Job/Template/MavrelTemplate.plist"; }
    // The "Data" of the first payload with the key in a stored packet (the job template, an archive's
    // Job.plist), as plistutil and python3's plistlib read it; "" when absent.
    static std::string storedValue(const std::string& file, const std::string& key);
    // The dialog types shown since the test began.
    std::vector<int> dialogTypes() const;

    // Gives the program a main window large enough to show a card's rows at once.
    void enlargeWindow(int width, int height);

    std::shared_ptr<FaultInjectingFileIO> fFileIO = std::make_shared<FaultInjectingFileIO>();
    std::shared_ptr<ReadGate> fGate = std::make_shared<ReadGate>();
    RecordingPresenter fPresenter;
    RecordingFilePanel fPanel;
    std::unique_ptr<ProgramHarness> fProgram;
    ScopedTempDir fWork;
};

// The shell command's output (trailing line feeds removed); "" when it fails.
std::string Shell(const std::string& command);
// The lines of a text, empty ones left out.
std::vector<std::string> Lines(const std::string& text);

} // namespace mavrel::test
