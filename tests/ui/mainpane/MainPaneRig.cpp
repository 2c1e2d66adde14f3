// The rig of the main pane tests: the program in-process with its window and page switcher.

#include "MainPaneRig.h"

#include "app/MavrelProgram.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/QvPlistCodec.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/PathDrops.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace mavrel::test {

namespace {

// Milliseconds, as QTest::qWaitFor takes them.
constexpr int kWait = 60000;

} // namespace

// Shared shell state and the landing display mode are reset first, so nothing from an earlier test
// carries into the program started here.
void MainPaneRig::SetUp()
{
    QvShellStateShared().reset();
    LandingViewController::resetDisplayMode();
    // Reads of any path under a HELD folder wait on fHeld before they go ahead, which lets a test
    // keep a job running for as long as it needs.
    IOFault hold;
    hold.operation = IOOperation::kRead;
    hold.pattern = "*/HELD/*";
    hold.count = 0;
    hold.before = [held = fHeld] { held->wait(); };
    fFileIO->addFault(hold);
    // Reads of any path under a BROKEN folder fail with EIO.
    IOFault broken;
    broken.operation = IOOperation::kRead;
    broken.pattern = "*/BROKEN/*";
    broken.count = 0;
    broken.error = EIO;
    fFileIO->addFault(broken);
    MavrelProgramOptions options;
    // The job center reads through the rig's fake file I/O, so both faults reach the jobs; the rig
    // keeps ownership, and fProgram is reset in TearDown while fFileIO is still held.
    options.backEnd.jobCenter.jobEnvironment.fileIO = fFileIO.get();
    fProgram = std::make_unique<ProgramHarness>(std::move(options));
    // An empty start status means the program started without an error.
    ASSERT_FALSE(fProgram->startStatus().has_value());
    fJobList = std::make_unique<FakeJobList>();
    // The launch opens the new-job page.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return shownJobPage() != nullptr && shownJobPage()->isLoadedNewJobPage(); }, kWait));
}

// fHeld is opened first: a job blocked by the hold fault would otherwise never end, and the wait
// for active jobs would run out.
void MainPaneRig::TearDown()
{
    fHeld->open();
    if (fProgram && AppDelegate::shared() != nullptr) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }, kWait));
    }
    fProgram.reset();
    fJobList.reset();
    LandingViewController::resetDisplayMode();
    QvShellStateShared().reset();
}

AppDelegate& MainPaneRig::delegate()
{
    return *AppDelegate::shared();
}

Interface& MainPaneRig::bridge()
{
    return *AppDelegate::shared()->fInterface();
}

QvSplitViewController& MainPaneRig::switcher()
{
    return *QvSplitViewController::shared();
}

// Null when there is no switcher yet or its current page is not a job page.
JobVC* MainPaneRig::shownJobPage()
{
    QvSplitViewController* shared = QvSplitViewController::shared();
    return shared != nullptr ? dynamic_cast<JobVC*>(shared->mainPanePage()) : nullptr;
}

void MainPaneRig::open(MainPanePages page, const std::optional<std::string>& jobUUID)
{
    delegate().openPage(page, jobUUID);
}

size_t MainPaneRig::jobCount()
{
    return bridge().getNumberOfJobs();
}

std::string MainPaneRig::newestJobUUID()
{
    // Newest first among running jobs, newest first among ended ones: the newest by creation is
    // the one no other packet names yet; the caller keeps track by count.
    std::string newest;
    std::string newestCreation;
    for (uint32_t index = 0; index < bridge().getNumberOfJobs(); ++index) {
        QvError error = 0;
        const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
        const std::optional<std::string> uuid = GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error);
        const std::optional<std::string> created =
            GetStringData(job, "kJobTimeStampFrameType", "kJobCreationDateKey", &error);
        // Creation stamps compare as strings; with ">=", a later entry with an equal stamp
        // replaces an earlier one. With no jobs, or none carrying both fields, the result is
        // empty.
        if (uuid && created && *created >= newestCreation) {
            newest = *uuid;
            newestCreation = *created;
        }
    }
    return newest;
}

// -1 both when no job has this UUID and when the job has no status code.
int32_t MainPaneRig::statusOf(const std::string& uuid)
{
    for (uint32_t index = 0; index < bridge().getNumberOfJobs(); ++index) {
        QvError error = 0;
        const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
        if (GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error) == uuid)
            return GetIntData(job, "kStatusCodeFrameType", "kStatusCodeKey", &error).value_or(-1);
    }
    return -1;
}

// Returns an empty string if the back end refuses the packet, the job list does not grow within
// kWait, no job has this ID, or the job does not end in time.
std::string MainPaneRig::makeJob(const std::string& jobID, const std::vector<std::string>& sources,
                                 const std::vector<std::string>& destinations, bool waitForEnd)
{
    const size_t before = jobCount();
    if (bridge().createNewJob(MakeJobPacket(jobID, sources, destinations)) != 0)
        return {};
    if (!QTest::qWaitFor([&] { return jobCount() > before; }, kWait))
        return {};
    std::string uuid;
    // Among jobs created within the same second the list order decides: the job center puts a new
    // job at the head of its list.
    QvError error = 0;
    // The loop stops at the first match, so with several jobs of one ID the earliest in list order
    // wins.
    for (uint32_t index = 0; index < bridge().getNumberOfJobs() && uuid.empty(); ++index) {
        const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
        if (GetStringData(job, "kJobIDFrameType", "kJobIDKey", &error) == jobID)
            uuid = GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error).value_or("");
    }
    // With no UUID found, the wait is skipped and the empty string is returned.
    if (waitForEnd && !uuid.empty() &&
        !QTest::qWaitFor(
            [&] {
                QvError activeError = 0;
                // A query error counts as not ended, so an unknown UUID runs out the wait instead
                // of passing.
                return !bridge().isJobActive(uuid, &activeError) && activeError == 0;
            },
            kWait))
        return {};
    return uuid;
}

// Matches a row by its raw key, not by the text it shows; a null stack or a key with no row gives
// null.
InfoItem* MainPaneRig::row(InfoStack* stack, const std::string& key)
{
    if (stack == nullptr)
        return nullptr;
    for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
        InfoItem* item = stack->infoSet()->madeRowView(index);
        if (item != nullptr && item->rawName() == key)
            return item;
    }
    return nullptr;
}

// Select-all then Backspace clears what was there, so the typed text replaces it; an empty text
// leaves the field empty.
void MainPaneRig::typeJobID(JobVC* page, const QString& text)
{
    InfoItem* item = row(FormStackOf(page, "kJobFrameType"), "kJobIDKey");
    ASSERT_NE(item, nullptr);
    item->inputText()->selectAll();
    QTest::keyClick(item->inputText(), Qt::Key_Backspace);
    QTest::keyClicks(item->inputText(), text);
}

void MainPaneRig::choose(JobVC* page, const std::string& key, int choice)
{
    InfoItem* item = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), key);
    ASSERT_NE(item, nullptr) << key;
    ASSERT_NE(item->choices(), nullptr);
    // The pop-up's own signal, as a user's choice emits it (the heading is item 0).
    item->choices()->setCurrentIndex(choice + 1);
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so
    // the signal is emitted here by hand.
    emit item->choices()->activated(choice + 1);
}

void MainPaneRig::typeOption(JobVC* page, const std::string& key, const QString& text)
{
    InfoItem* item = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), key);
    ASSERT_NE(item, nullptr) << key;
    item->inputText()->selectAll();
    QTest::keyClick(item->inputText(), Qt::Key_Backspace);
    // Inserted as typed text (one edit, as a paste is), then confirmed, as a user leaves the field.
    item->inputText()->insert(text);
    QTest::keyClick(item->inputText(), Qt::Key_Return);
}

// The answer is queued before the click, because the click opens the panel and the panel takes the
// queued paths.
void MainPaneRig::addWithButton(InfoStack* stack, const std::vector<std::string>& paths)
{
    fPanel.queueAnswer(paths);
    QTest::mouseClick(stack->addButton(), Qt::LeftButton);
}

void MainPaneRig::dropOn(InfoStack* stack, const std::vector<std::string>& paths)
{
    DropPaths(stack, paths);
}

// One entry per row in row order; a row whose Data is not a string gives an empty string, and a
// missing array gives an empty list.
std::vector<std::string> MainPaneRig::paths(InfoStack* stack)
{
    std::vector<std::string> found;
    const QvPlistArray* rows = stack->infoSet()->information().array();
    for (size_t index = 0; rows != nullptr && index < rows->size(); ++index) {
        const QvPlistValue data = rows->at(index).dictionary()->get("Data");
        found.push_back(data.isString() ? *data.string() : std::string());
    }
    return found;
}

void MainPaneRig::pressActionTwo(JobVC* page)
{
    QTest::mouseClick(static_cast<QWidget*>(QvMainPaneController::headerButton(page->actionButtonTwo())),
                      Qt::LeftButton);
}

// In the order the dialogs were presented, so a test can drop those shown before its step.
std::vector<int> MainPaneRig::dialogTypes() const
{
    std::vector<int> types;
    for (const PresentedDialog& dialog : fPresenter.dialogs())
        types.push_back(dialog.request.fType);
    return types;
}

std::string MainPaneRig::templateText() const
{
    // The stored template rendered as XML, used to compare it before and after a step; a failed
    // command gives "<unreadable>".
    return RunShell("plistutil -i '" + applicationDataFolder() + "/Job/Template/MavrelTemplate.plist' -f xml")
        .value_or("<unreadable>");
}

std::optional<std::string> MainPaneRig::storedText(const std::string& key) const
{
    // Read from the file itself, not through the bridge, so it shows what has actually been
    // written to disk.
    const std::string bytes = ReadFile(applicationDataFolder() + "/Job/Template/MavrelTemplate.plist");
    const QvPlistValue stored = QvPlistRead(bytes.data(), bytes.size());
    QvError error = 0;
    return GetStringData(stored, "kChecksumsAndReportsFrameType", key, &error);
}

std::optional<int64_t> MainPaneRig::storedOption(const std::string& key) const
{
    const std::string bytes = ReadFile(applicationDataFolder() + "/Job/Template/MavrelTemplate.plist");
    const QvPlistValue stored = QvPlistRead(bytes.data(), bytes.size());
    QvError error = 0;
    const std::optional<QvPlistValue> data = GetAnyData(stored, "kChecksumsAndReportsFrameType", key, &error);
    if (!data)
        return std::nullopt;
    // Boolean options come back as 1 or 0, so they compare as integers.
    if (data->isBoolean())
        return *data->boolean() ? 1 : 0;
    return data->int64();
}

} // namespace mavrel::test
