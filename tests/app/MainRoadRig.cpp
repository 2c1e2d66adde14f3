// The rig of the main road tests: the real program in-process as a new user meets it.

#include "MainRoadRig.h"

#include "app/MavrelProgram.h"
#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLinks.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/OffloadChecks.h"
#include "support/qt/PathDrops.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

namespace mavrel::test {

std::string Shell(const std::string& command)
{
    // A missing result from RunShell becomes an empty string, so callers cannot tell a failed
    // command from one with no output.
    return RunShell(command).value_or(std::string());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // Splits on newlines and drops empty lines, so a trailing newline adds no entry.
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// ---- The program ----

void MainRoadRig::SetUp()
{
    // Shared shell state and live archive pop-overs are cleared before the program starts, so
    // nothing from an earlier test carries over.
    QvShellStateShared().reset();
    ArchivePopOverVC::clearLive();
    // Reads of a card under a folder named HELD wait for the gate.
    IOFault hold;
    hold.operation = IOOperation::kRead;
    hold.pattern = "*/HELD/*";
    hold.count = 0;
    // The hook captures its own copy of fGate rather than this, and each matching read blocks in
    // wait() until the gate is opened.
    hold.before = [gate = fGate] { gate->wait(); };
    fFileIO->addFault(hold);
    MavrelProgramOptions options;
    // The back end's file access goes through the rig's fFileIO, which stays owned by the rig, so
    // the hold applies to the program's reads.
    options.backEnd.jobCenter.jobEnvironment.fileIO = fFileIO.get();
    fProgram = std::make_unique<ProgramHarness>(std::move(options));
    // A start status with a value means the program did not start, and the set-up stops there.
    ASSERT_FALSE(fProgram->startStatus().has_value());
    // The launch ends by opening the new-job page.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return QvShellStateShared().fAppFinishedLoading && JobList::shared() != nullptr &&
                   shownJobPage() != nullptr && shownJobPage()->isLoadedNewJobPage();
        },
        kRoadWait));
}

void MainRoadRig::TearDown()
{
    // The gate is opened first so held reads resume and jobs can end; otherwise the wait for zero
    // active jobs below could not succeed.
    fGate->open();
    if (fProgram != nullptr && AppDelegate::shared() != nullptr) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }, kRoadWait));
    }
    // The program is destroyed before shell links and shared state are cleared, so it cannot
    // refill them on its way down.
    fProgram.reset();
    QvShellLinks::clearAll();
    ArchivePopOverVC::clearLive();
    QvShellStateShared().reset();
}

QWidget& MainRoadRig::window()
{
    // Dereferences the main window without a check, so it needs a running program.
    return *MavrelMainWindow();
}

Interface& MainRoadRig::bridge()
{
    return *AppDelegate::shared()->fInterface();
}

Sidebar& MainRoadRig::sidebar()
{
    return *Sidebar::shared();
}

JobList& MainRoadRig::jobList()
{
    return *named<JobList>(&window(), "fJobList");
}

QWidget* MainRoadRig::shownPage(const char* objectName)
{
    QvSplitViewController* switcher = QvSplitViewController::shared();
    QWidget* page = switcher != nullptr ? switcher->mainPanePage() : nullptr;
    // Returns the page only when its object name matches and it is visible; otherwise null, so
    // polling callers can wait on it.
    return page != nullptr && page->objectName() == QLatin1String(objectName) && page->isVisible() ? page : nullptr;
}

JobVC* MainRoadRig::shownJobPage()
{
    return dynamic_cast<JobVC*>(shownPage(JobVC::fStoryBoardID));
}

TaskVC* MainRoadRig::shownTaskPage()
{
    return dynamic_cast<TaskVC*>(shownPage(TaskVC::fStoryBoardID));
}

// ---- What a user does ----

void MainRoadRig::typeJobID(JobVC* page, const QString& text)
{
    // Focus, select all and a backspace clear the field as keystrokes before the new text is
    // typed, so the field's key handling sees every change.
    auto* field = named<QLineEdit>(named<InfoItem>(page, "kJobIDKey"), kInfoItemInputTextID);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

QString MainRoadRig::typedJobID(JobVC* page)
{
    auto* field = named<QLineEdit>(named<InfoItem>(page, "kJobIDKey"), kInfoItemInputTextID);
    // The placeholder makes a missing field show up in a failed comparison instead of passing as
    // empty text.
    return field != nullptr ? field->text() : QStringLiteral("<no field>");
}

void MainRoadRig::pickWithArrow(JobVC* page, const char* rowKey, const QString& choice)
{
    auto* item = named<InfoItem>(page, rowKey);
    ASSERT_NE(item, nullptr) << rowKey;
    auto* arrow = named<QAbstractButton>(item, kInfoItemChoicesArrowID);
    auto* choices = named<QComboBox>(item, kInfoItemChoicesID);
    ASSERT_NE(arrow, nullptr) << rowKey;
    ASSERT_NE(choices, nullptr) << rowKey;
    QTest::mouseClick(arrow, Qt::LeftButton);
    QAbstractItemView* list = choices->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, kRoadWait)) << rowKey;
    const int index = choices->findText(choice);
    // findText gives -1 when the choice is absent; the assertion rejects that and index 0 alike.
    ASSERT_GT(index, 0) << choice.toStdString();
    const QPoint at = list->visualRect(list->model()->index(index, 0)).center();
    QTest::mouseMove(list->viewport(), at);
    // The pointer is moved onto the item's centre before the click so the list takes the click as
    // a pick of that item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, kRoadWait)) << rowKey;
    ASSERT_EQ(choices->currentText(), choice);
}

void MainRoadRig::addSources(JobVC* page, const std::vector<std::string>& folders)
{
    // The folders are queued before the add button is clicked, since the click opens the recording
    // panel, which takes them at once.
    fPanel.queueAnswer(folders);
    clickNamed(named<InfoStack>(page, "kSourcesFrameType"), "fAddButton");
}

void MainRoadRig::dropDestinations(JobVC* page, const std::vector<std::string>& folders)
{
    auto* stack = named<InfoStack>(page, "kDestinationFrameType");
    ASSERT_NE(stack, nullptr);
    DropPaths(stack, folders);
}

void MainRoadRig::clickNamed(QWidget* parent, const char* objectName)
{
    auto* button = named<QAbstractButton>(parent, objectName);
    ASSERT_NE(button, nullptr) << objectName;
    ASSERT_TRUE(button->isVisible()) << objectName;
    // An ASSERT in this helper returns only from the helper, so callers go on after a missing or
    // hidden button, with the failure recorded.
    QTest::mouseClick(button, Qt::LeftButton);
}

void MainRoadRig::clickRow(const std::string& uuid)
{
    JobCell* cell = row(uuid);
    ASSERT_NE(cell, nullptr) << uuid;
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, 20));
}

std::string MainRoadRig::composeAndStart(const QString& jobID, const std::vector<std::string>& sources,
                                         const std::vector<std::string>& destinations)
{
    JobVC* page = shownJobPage();
    EXPECT_NE(page, nullptr);
    if (page == nullptr)
        return {};
    // UUIDs already known are noted first; after Start the first UUID not in that list is
    // returned, e.g. {A} before and {A, B} after gives B. No page or no new job gives an empty
    // string.
    const std::vector<std::string> before = backEndJobs();
    typeJobID(page, jobID);
    addSources(page, sources);
    dropDestinations(page, destinations);
    EXPECT_EQ(paths(page, "kSourcesFrameType"), sources);
    EXPECT_EQ(paths(page, "kDestinationFrameType"), destinations);
    clickNamed(page, "fActionButtonTwo");
    for (const std::string& uuid : backEndJobs())
        if (std::find(before.begin(), before.end(), uuid) == before.end())
            return uuid;
    return {};
}

// ---- What the program shows ----

std::vector<std::string> MainRoadRig::paths(JobVC* page, const char* frameKey)
{
    std::vector<std::string> found;
    auto* stack = named<InfoStack>(page, frameKey);
    const QvPlistArray* rows = stack != nullptr ? stack->infoSet()->information().array() : nullptr;
    for (size_t index = 0; rows != nullptr && index < rows->size(); ++index) {
        const QvPlistValue data = rows->at(index).dictionary()->get("Data");
        // Rows with a missing or empty "Data" string are left out, so an empty trailing row does
        // not count as a path.
        if (data.isString() && !data.string()->empty())
            found.push_back(*data.string());
    }
    return found;
}

JobCell* MainRoadRig::row(const std::string& uuid)
{
    return jobList().cellForJob(QString::fromStdString(uuid));
}

std::vector<std::string> MainRoadRig::listedJobs()
{
    std::vector<std::string> uuids;
    for (int index = 0; index < jobList().numberOfRows(); ++index) {
        JobCell* cell = jobList().cellForRow(index);
        // A row without a cell reads as "?", so the list keeps one entry per row.
        uuids.push_back(cell != nullptr ? cell->property(JobCell::kUUIDProperty).toString().toStdString() : "?");
    }
    return uuids;
}

bool MainRoadRig::everyTaskRowVerified(TaskVC* page, size_t expectedRows)
{
    const TaskTableModel& model = *page->model();
    // The page reads the count at its ticks.
    (void)QTest::qWaitFor([&] { return static_cast<size_t>(model.rowCount()) == expectedRows; }, kRoadWait);
    if (static_cast<size_t>(model.rowCount()) != expectedRows) {
        ADD_FAILURE() << "rows " << model.rowCount() << ", tasks " << expectedRows;
        return false;
    }
    const QString verified = QString::fromStdString(QvStringGetLocalizeNSString("kVerified"));
    bool all = true;
    for (int index = 0; index < model.rowCount(); ++index) {
        page->findChild<QListView*>("fTableView")->scrollTo(model.index(index));
        const bool filled = QTest::qWaitFor(
            [&] {
                const QModelIndex at = model.index(index);
                return at.data(kTaskRowFilledRole).toBool() && at.data(kTaskRowLabelShownRole).toBool();
            },
            kRoadWait);
        const QModelIndex at = model.index(index);
        // A row passes only when it is filled, its label reads the localized "kVerified", and both
        // its copy and verify bars are hidden.
        const bool good = filled && at.data(kTaskRowLabelTextRole).toString() == verified &&
                          !at.data(kTaskRowCopyBarShownRole).toBool() && !at.data(kTaskRowVerifyBarShownRole).toBool();
        if (!good) {
            ADD_FAILURE() << "row " << index << " (" << at.data(kTaskRowHeaderTextRole).toString().toStdString()
                          << ") shows '" << at.data(kTaskRowLabelTextRole).toString().toStdString() << "'";
            // A failing row is reported and the loop goes on, so one run lists every bad row.
            all = false;
        }
    }
    // The view is scrolled back to the top after the scrolls done for each row.
    page->findChild<QListView*>("fTableView")->scrollToTop();
    return all;
}

QvJobArchiveVC* MainRoadRig::openArchiveList()
{
    clickNamed(&sidebar(), "fJobArchiveButton");
    QvPopover* popover = sidebar().jobArchivePopover();
    // Checks the pop-over right after the click without waiting; a hidden pop-over or other
    // content gives null.
    return popover != nullptr && popover->isShown() ? dynamic_cast<QvJobArchiveVC*>(popover->contentViewController())
                                                    : nullptr;
}

void MainRoadRig::closeArchiveList()
{
    // Clicking the same sidebar button again closes the pop-over.
    clickNamed(&sidebar(), "fJobArchiveButton");
    // The closed pop-over and its page are deleted once the close has finished.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- The back end's answers ----

std::vector<std::string> MainRoadRig::backEndJobs()
{
    std::vector<std::string> uuids;
    const uint32_t count = bridge().getNumberOfJobs();
    for (uint32_t index = 0; index < count; ++index) {
        QvError error = kQvNoError;
        const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
        // UUIDs come in the back end's order, and a job without one reads as "?".
        uuids.push_back(GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error).value_or("?"));
    }
    return uuids;
}

int32_t MainRoadRig::statusOf(const std::string& uuid)
{
    const uint32_t count = bridge().getNumberOfJobs();
    for (uint32_t index = 0; index < count; ++index) {
        QvError error = kQvNoError;
        const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
        if (GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error) == uuid)
            return GetIntData(job, "kStatusCodeFrameType", "kStatusCodeKey", &error).value_or(-1);
    }
    return -1;
}

std::string MainRoadRig::storedValue(const std::string& file, const std::string& key)
{
    // The key is passed to Python as argv[1], quoted for the shell. The Data of the first payload
    // with that key is printed with print's trailing newline, and no match gives an empty string.
    return Shell("plistutil -i " + ShellQuoted(file) +
                 " -f xml -o - | python3 -c 'import plistlib, sys\n"
                 "for payloads in plistlib.loads(sys.stdin.buffer.read()).values():\n"
                 "    for p in payloads:\n"
                 "        if p.get(\"Key\") == sys.argv[1]: print(p.get(\"Data\")); sys.exit(0)' " +
                 ShellQuoted(key));
}

std::vector<int> MainRoadRig::dialogTypes() const
{
    std::vector<int> types;
    // Types come in the order the presenter recorded the dialogs.
    for (const PresentedDialog& dialog : fPresenter.dialogs())
        types.push_back(dialog.request.fType);
    return types;
}

void MainRoadRig::enlargeWindow(int width, int height)
{
    window().resize(width, height);
    // The first pane keeps 280 px and the second gets the rest, e.g. a width of 1400 gives {280,
    // 1120}.
    if (QvSplitViewController* switcher = QvSplitViewController::shared())
        switcher->setSizes({280, width - 280});
    // Pending events are processed so the new geometry is laid out before the caller reads it.
    QApplication::processEvents();
}

} // namespace mavrel::test
