#pragma once
// The program in-process for the main pane's tests: the whole back end over a private data folder,
// the main window with its page switcher, the new-job page the launch opens, and doubles for the
// dialogs, the file panel and the job list. Reads held by a FaultInjectingFileIO keep a job active
// for as long as a test wants ("*/HELD/*" paths); reads of "*/BROKEN/*" paths fail (EIO).

#include "platform/QvPlistValue.h"
#include "shell/core/ShellState.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ReadGate.h"
#include "support/TestSupport.h"
#include "support/qt/FakeLinks.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingFilePanel.h"
#include "support/qt/RecordingPresenter.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class InfoItem;
class InfoStack;
class Interface;
class JobVC;
class QvSplitViewController;

namespace mavrel::test {

class MainPaneRig : public DataHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    AppDelegate& delegate();
    Interface& bridge();
    QvSplitViewController& switcher();
    // The page in the main pane now as a job page, or null.
    JobVC* shownJobPage();
    // Opens the page as the program does (the switch happens within the call).
    void open(MainPanePages page, const std::optional<std::string>& jobUUID = std::nullopt);

    // A job made through the bridge; its UUID ("" when refused). With `waitForEnd`, returns once it
    // has ended and archived itself.
    std::string makeJob(const std::string& jobID, const std::vector<std::string>& sources,
                        const std::vector<std::string>& destinations, bool waitForEnd);
    // The UUID of the newest job the back end made, or "".
    std::string newestJobUUID();
    int32_t statusOf(const std::string& uuid);
    size_t jobCount();

    // The row of a stack whose payload "Key" is `key` (the first), or null.
    static InfoItem* row(InfoStack* stack, const std::string& key);
    // Types into the job ID row as a user does.
    static void typeJobID(JobVC* page, const QString& text);
    // Chooses the choice (0 is the first, below the heading) of an option row.
    static void choose(JobVC* page, const std::string& key, int choice);
    static void typeOption(JobVC* page, const std::string& key, const QString& text);
    // Adds paths with the stack's add button (the file panel answers them).
    void addWithButton(InfoStack* stack, const std::vector<std::string>& paths);
    // Drops local files onto the stack's table below its rows.
    static void dropOn(InfoStack* stack, const std::vector<std::string>& paths);
    // The paths of a path stack's rows, in order.
    static std::vector<std::string> paths(InfoStack* stack);
    // Presses "Start" (or "Delete" on an existing job's page).
    static void pressActionTwo(JobVC* page);
    // The dialog types shown since the test began.
    std::vector<int> dialogTypes() const;

    // The stored job template as `plistutil` prints it (Job/Template/MavrelTemplate.plist).
    std::string templateText() const;
    // The value of an option in the stored template ("Data" of the payload with the key).
    std::optional<int64_t> storedOption(const std::string& key) const;
    std::optional<std::string> storedText(const std::string& key) const;

    std::shared_ptr<ReadGate> fHeld = std::make_shared<ReadGate>();
    std::shared_ptr<FaultInjectingFileIO> fFileIO = std::make_shared<FaultInjectingFileIO>();
    RecordingPresenter fPresenter;
    RecordingFilePanel fPanel;
    std::unique_ptr<FakeJobList> fJobList;
    std::unique_ptr<ProgramHarness> fProgram;
    ScopedTempDir fWork;
};

} // namespace mavrel::test
