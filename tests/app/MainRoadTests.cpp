// The road every user takes, in the real program window and through its widgets only: a job composed
// from the job template (ID typed, MD5 picked with the row's arrow, the card added with the sources'
// add button, two destinations dropped), started, listed, opened by the job list by itself once it
// has left waiting and preparing, followed live, finished with every copy verified, viewed read-only,
// and deleted from its task page. The copies, checksums and reports are then checked with cmp,
// md5sum, plistutil, xmllint and pdftotext. Then the edges of the road: two jobs back to back, the
// new-job page kept while another job is shown, Start pressed twice, and a job cancelled while its
// page is shown.

#include "MainRoadRig.h"

#include "foundation/QvString.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvMainPaneController.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

namespace Name = QvNotifications::Internal::Name;

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

// Every results page the program opens, with the job's status at that moment.
class ResultsPageOpenings
{
public:
    explicit ResultsPageOpenings(std::function<int32_t(const std::string&)> statusOf) : fStatusOf(std::move(statusOf))
    {
        QvNotificationCenter::defaultCenter().addObserver(&fObserver, Name::kOpenJobResults,
                                                          [this](const QvNotification&) {
                                                              const std::string uuid = QvShellStateShared().fJobUUID;
                                                              fOpened.push_back({uuid, fStatusOf(uuid)});
                                                          });
    }
    ~ResultsPageOpenings() { QvNotificationCenter::defaultCenter().removeObserver(&fObserver); }

    struct Opening
    {
        std::string uuid;
        int32_t status;
    };
    const std::vector<Opening>& opened() const { return fOpened; }
    size_t count(const std::string& uuid) const
    {
        return static_cast<size_t>(
            std::count_if(fOpened.begin(), fOpened.end(), [&](const Opening& o) { return o.uuid == uuid; }));
    }

private:
    QObject fObserver;
    std::function<int32_t(const std::string&)> fStatusOf;
    std::vector<Opening> fOpened;
};

// New, preparing or waiting: a job whose page cannot be viewed yet.
bool NotViewable(int32_t status)
{
    return status == 0 || status == 3 || status == 8;
}

struct Bar
{
    qulonglong maximum = 0;
    qulonglong value = 0;
};

// What the task page showed at its ticks: whether a copying row stood between empty and full, bars
// that moved back, and how long rows were seen copying; beside it, whether the job's row in the list
// showed its copy bar between empty and full.
class TaskPageSampler
{
public:
    TaskPageSampler(TaskVC* page, std::function<JobCell*()> listRow) : fPage(page), fListRow(std::move(listRow))
    {
        QObject::connect(page->model(), &QAbstractItemModel::dataChanged, page, [this] { sample(); });
    }

    bool fCopyingBetween = false;
    bool fListRowBetween = false;
    int fMostRows = 0;
    std::vector<std::string> fMovedBack;
    std::optional<std::chrono::steady_clock::time_point> fFirstCopying;
    std::optional<std::chrono::steady_clock::time_point> fLastCopying;

private:
    void sample()
    {
        const TaskTableModel& model = *fPage->model();
        fMostRows = std::max(fMostRows, model.rowCount());
        if (const JobCell* row = fListRow();
            row != nullptr && row->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisibleTo(row)) {
            const QProgressBar* bar = row->findChild<QProgressBar*>(QStringLiteral("fProgress"));
            fListRowBetween = fListRowBetween || (bar->value() > bar->minimum() && bar->value() < bar->maximum());
        }
        const auto now = std::chrono::steady_clock::now();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (!index.data(kTaskRowFilledRole).toBool())
                continue;
            const Bar copy{index.data(kTaskRowCopyBarMaximumRole).toULongLong(),
                           index.data(kTaskRowCopyBarValueRole).toULongLong()};
            const Bar verify{index.data(kTaskRowVerifyBarMaximumRole).toULongLong(),
                             index.data(kTaskRowVerifyBarValueRole).toULongLong()};
            const QString name = index.data(kTaskRowHeaderTextRole).toString();
            for (const auto& [bar, kind] : {std::pair{copy, "copy"}, std::pair{verify, "verify"}}) {
                const auto before = fBars.find({name, kind});
                if (before != fBars.end() && before->second.maximum == bar.maximum && bar.value < before->second.value)
                    fMovedBack.push_back(name.toStdString() + " " + kind);
                fBars[{name, kind}] = bar;
            }
            const TaskBox* box = model.box(row);
            if (box != nullptr && box->subTaskState() == 2u) {
                fLastCopying = now;
                if (!fFirstCopying)
                    fFirstCopying = now;
                if (index.data(kTaskRowCopyBarShownRole).toBool() && copy.value > 0 && copy.value < copy.maximum)
                    fCopyingBetween = true;
            }
        }
    }

    TaskVC* fPage;
    std::function<JobCell*()> fListRow;
    std::map<std::pair<QString, std::string>, Bar> fBars;
};

class MainRoad : public MainRoadRig
{
protected:
    // A card of G's generator (0, 1 and 16 MiB + 1 bytes among its files, a nested folder, a
    // hidden file, names with spaces and non-ASCII letters) and two empty destination folders.
    void makeCardAndDrives(const std::string& cardName, bool fullSize)
    {
        CardOptions options;
        options.fullSizeTable = fullSize;
        std::string message;
        ASSERT_TRUE(GenerateCard(fWork / cardName, options, fCard, &message)) << message;
        fSSD = fWork / "SSD A";
        fRAID = fWork / "RAID B";
        std::filesystem::create_directories(fSSD);
        std::filesystem::create_directories(fRAID);
    }

    // Every read of the card waits for the card's gate, and every read of its largest file for the
    // latency too: once the gate opens, the copy of that file (3 × 16 MiB + 5 bytes: four chunks,
    // read one after the other) takes at least four times the latency, however soon the job list
    // opened the page.
    void slowTheCard(std::chrono::milliseconds latency)
    {
        IOFault held;
        held.operation = IOOperation::kRead;
        held.pattern = GlobEscaped(fCard.root) + "/*";
        held.count = 0;
        held.before = [gate = fCardGate] { gate->wait(); };
        fFileIO->addFault(held);
        IOFault slow;
        slow.operation = IOOperation::kRead;
        slow.pattern = GlobEscaped(fCard.root + "/" + largestCopiedFile());
        slow.count = 0;
        slow.latency = latency;
        fFileIO->addFault(slow);
    }

    std::string largestCopiedFile() const
    {
        std::string largest;
        uintmax_t largestSize = 0;
        for (const std::string& file : fCard.copiedFiles(true))
            if (const uintmax_t size = std::filesystem::file_size(fCard.root + "/" + file); size >= largestSize) {
                largest = file;
                largestSize = size;
            }
        return largest;
    }

    // The path as a pattern that matches only itself.
    static std::string GlobEscaped(const std::string& path)
    {
        std::string escaped;
        for (const char c : path) {
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    void TearDown() override
    {
        fCardGate->open();
        MainRoadRig::TearDown();
    }

    std::shared_ptr<ReadGate> fCardGate = std::make_shared<ReadGate>();

    GeneratedCard fCard;
    std::string fSSD;
    std::string fRAID;
};

TEST_F(MainRoad, ComposedStartedFollowedVerifiedAndDeletedThroughTheWindow)
{
    makeCardAndDrives("CARD", true);
    slowTheCard(std::chrono::milliseconds(700));
    enlargeWindow(1280, 1280);
    const QString jobID = QStringLiteral("Day 4 A-Cam");
    const std::vector<std::string> copied = fCard.copiedFiles(false); // the shipped settings take hidden files
    ResultsPageOpenings openings([this](const std::string& uuid) { return statusOf(uuid); });

    // ---- Compose ----
    JobVC* composing = shownJobPage();
    ASSERT_NE(composing, nullptr);
    typeJobID(composing, jobID);
    pickWithArrow(composing, "kChecksumTypeKey", QStringLiteral("MD5"));
    addSources(composing, {fCard.root});
    dropDestinations(composing, {fSSD, fRAID});
    EXPECT_EQ(paths(composing, "kSourcesFrameType"), std::vector<std::string>{fCard.root});
    EXPECT_EQ(paths(composing, "kDestinationFrameType"), (std::vector<std::string>{fSSD, fRAID}));
    // What the job will copy, as find sees it: every file and every empty folder (a folder task;
    // only the files' bytes count, as the job's details count them), the desktop's own items left out.
    const std::vector<std::string> items = Lines(Shell("find " + ShellQuoted(fCard.root) +
                                                       " -mindepth 1 ! -name .DS_Store ! -name '._*' \\( -type f"
                                                       " -printf '%s\\n' -o -type d -empty -printf '0\\n' \\)"));
    uint64_t itemBytes = 0;
    for (const std::string& size : items)
        itemBytes += std::stoull(size);
    EXPECT_EQ(items.size(), copied.size() + fCard.emptyFolders.size());
    const std::string sourceLine =
        "Total: " + QvStringGetByteConvertedNSString(itemBytes) + " / " + std::to_string(items.size()) + " Files";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return PlainText(composing->findChild<QLabel*>("fSourceInfoText")) == sourceLine; }, kRoadWait))
        << PlainText(composing->findChild<QLabel*>("fSourceInfoText")) << " instead of " << sourceLine;
    EXPECT_EQ(SaveScreenshots(&window(), "MainRoad", "window-composed-job").size(), 2u);

    // ---- Start ----
    clickNamed(composing, "fActionButtonTwo");
    ASSERT_EQ(dialogTypes(), std::vector<int>{});
    EXPECT_EQ(storedValue(templateFile(), "kChecksumTypeKey"), "1");
    JobVC* fresh = shownJobPage();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, composing);
    EXPECT_TRUE(fresh->isLoadedNewJobPage());
    EXPECT_EQ(typedJobID(fresh), QString());
    EXPECT_EQ(paths(fresh, "kSourcesFrameType"), std::vector<std::string>{});
    // Within a tick the row shows the job ID.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedJobs().size() == 1; }, 2 * JobList::kUpdateIntervalMilliseconds));
    const std::string uuid = listedJobs()[0];
    ASSERT_NE(row(uuid), nullptr);
    EXPECT_EQ(row(uuid)->findChild<QLabel*>(QStringLiteral("fID"))->text(), jobID);

    // ---- The list opens the task page once the job has left waiting and preparing ----
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(uuid); },
        kRoadWait));
    TaskVC* page = shownTaskPage();
    ASSERT_EQ(openings.count(uuid), 1u);
    EXPECT_FALSE(NotViewable(openings.opened()[0].status)) << openings.opened()[0].status;
    ASSERT_NE(page->findChild<QTimer*>("fUpdateTimer"), nullptr);
    EXPECT_EQ(page->findChild<QTimer*>("fUpdateTimer")->interval(), 40);
    EXPECT_EQ(page->pageTitle()->text(), jobID);

    // ---- Following ----
    TaskPageSampler sampler(page, [&] { return row(uuid); });
    fCardGate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sampler.fCopyingBetween && sampler.fListRowBetween; }, kRoadWait))
        << "no tick caught a copying row between empty and full: task page " << sampler.fCopyingBetween << ", job list "
        << sampler.fListRowBetween;
    EXPECT_EQ(SaveScreenshots(&window(), "MainRoad", "window-mid-run").size(), 2u);

    // ---- The end ----
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return row(uuid) != nullptr && row(uuid)->canBeRemovedFromJobList(); }, kRoadWait));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->findChild<QTimer*>("fUpdateTimer")->interval() == 1000; }, kRoadWait));
    ASSERT_TRUE(sampler.fFirstCopying && sampler.fLastCopying);
    EXPECT_GE(*sampler.fLastCopying - *sampler.fFirstCopying, std::chrono::seconds(2))
        << "the copy was followed for less than two seconds";
    EXPECT_GT(sampler.fMostRows, 0);
    EXPECT_EQ(sampler.fMovedBack, std::vector<std::string>{});
    EXPECT_TRUE(everyTaskRowVerified(page, bridge().taskCountForJob(uuid, nullptr)));
    EXPECT_TRUE(named<QAbstractButton>(page, "fActionButtonTwo")->isVisible()) << "the delete button";
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%m/%d/%Y", std::localtime(&now));
    EXPECT_EQ(row(uuid)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text(), Text("kJobPassed"));
    EXPECT_EQ(row(uuid)->findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text().toStdString(), today);
    EXPECT_EQ(SaveScreenshots(&window(), "MainRoad", "window-finished").size(), 2u);

    // ---- The job's page, read-only; opening it writes nothing to the template ----
    const std::string templateBefore = ReadFile(templateFile());
    clickNamed(page, "fJobViewButton");
    JobVC* jobPage = shownJobPage();
    ASSERT_NE(jobPage, nullptr);
    EXPECT_TRUE(jobPage->showsExistingJob());
    EXPECT_EQ(named<QLabel>(jobPage, kPageTitleAccessibilityID)->text(), jobID);
    EXPECT_FALSE(named<QWidget>(jobPage, "fActionButtonOne")->isVisible()) << "nothing to discard";
    EXPECT_EQ(ChangeableControls(jobPage), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(templateFile()), templateBefore);

    // ---- On disk ----
    const std::string archive = archiveFolder(uuid);
    std::string problem;
    const std::vector<ArchivedTask> tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
    ASSERT_EQ(problem, "");
    std::map<std::string, const ArchivedTask*> bySource;
    for (const ArchivedTask& task : tasks)
        bySource[task.source] = &task;
    std::map<std::string, std::string> md5;
    for (const std::string& file : copied) {
        const std::string source = fCard.root + "/" + file;
        md5[file] = Shell("md5sum " + ShellQuoted(source)).substr(0, 32);
        ASSERT_EQ(md5[file].size(), 32u) << file;
        const auto task = bySource.find(source);
        ASSERT_NE(task, bySource.end()) << file;
        EXPECT_EQ(task->second->checksumType, 1) << file;
        EXPECT_EQ(task->second->sourceChecksum, md5[file]) << file;
        EXPECT_EQ(task->second->destinationChecksums, (std::vector<std::string>{md5[file], md5[file]})) << file;
    }
    for (const std::string& drive : {fSSD, fRAID}) {
        SCOPED_TRACE(drive);
        std::set<std::string> found;
        for (const auto& [file, size] : FilesBelow(drive + "/CARD"))
            found.insert(file);
        EXPECT_EQ(found, std::set<std::string>(copied.begin(), copied.end()));
        for (const std::string& file : copied)
            EXPECT_TRUE(
                RunShell("cmp " + ShellQuoted(fCard.root + "/" + file) + " " + ShellQuoted(drive + "/CARD/" + file)))
                << file;
        // The drive's MHL lists each copy with the MD5 of its source.
        const std::vector<std::string> lists = Lines(Shell("find " + ShellQuoted(drive) + " -name '*.mhl'"));
        ASSERT_EQ(lists.size(), 1u);
        const int hashes = std::stoi("0" + Shell("xmllint --xpath 'count(//hash)' " + ShellQuoted(lists[0])));
        EXPECT_EQ(static_cast<size_t>(hashes), copied.size());
        for (int index = 1; index <= hashes; ++index) {
            const std::string at = "//hash[" + std::to_string(index) + "]";
            const std::string file = Shell("xmllint --xpath 'string(" + at + "/file)' " + ShellQuoted(lists[0]));
            const std::string sum = Shell("xmllint --xpath 'string(" + at + "/md5)' " + ShellQuoted(lists[0]));
            ASSERT_EQ(file.rfind("CARD/", 0), 0u) << file;
            const auto expected = md5.find(file.substr(5));
            ASSERT_NE(expected, md5.end()) << file;
            EXPECT_EQ(sum, expected->second) << file;
        }
        // The PDF report names the job.
        const std::vector<std::string> pdfs =
            Lines(Shell("find " + ShellQuoted(drive + "/" + jobID.toStdString() + "_Reports") + " -name '*.pdf'"));
        ASSERT_EQ(pdfs.size(), 1u);
        EXPECT_NE(Shell("pdftotext " + ShellQuoted(pdfs[0]) + " -").find(jobID.toStdString()), std::string::npos);
    }
    const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {fSSD, fRAID});
    EXPECT_EQ(claims.problems, "");
    EXPECT_GE(claims.claims, 2 * copied.size());
    // The back end's own answers.
    EXPECT_EQ(backEndJobs(), std::vector<std::string>{uuid});
    EXPECT_EQ(statusOf(uuid), 1);
    EXPECT_EQ(bridge().getArchiveCount(), 1u);
    EXPECT_EQ(dialogTypes(), std::vector<int>{});

    // ---- The archive list shows the job ----
    QvJobArchiveVC* archives = openArchiveList();
    ASSERT_NE(archives, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return archives->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->numberOfRows() == 1; },
        kRoadWait));
    auto* archiveRow =
        dynamic_cast<ArchiveCell*>(archives->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->rowView(0));
    ASSERT_NE(archiveRow, nullptr);
    ASSERT_NE(archiveRow->box(), nullptr);
    EXPECT_EQ(archiveRow->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), jobID);
    EXPECT_EQ(
        archiveRow->box()->findChild<QLabel*>(QStringLiteral("fDate"))->text().toStdString(),
        Shell("date -d " + ShellQuoted(storedValue(archive + "/Job.plist", "kJobEndDateKey")) + " '+%m/%d/%Y %H:%M'"));
    EXPECT_EQ(archiveRow->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(),
              Text("kFinalStatus") + ": " + Text("kCompleted"));
    closeArchiveList();

    // ---- Delete from the task page ----
    clickNamed(jobPage, "fTaskViewButton");
    page = shownTaskPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->jobUUID(), std::optional<std::string>(uuid));
    clickNamed(page, "fActionButtonTwo");
    EXPECT_EQ(row(uuid), nullptr) << "the row leaves the list at once";
    EXPECT_EQ(listedJobs(), std::vector<std::string>{});
    ASSERT_NE(shownJobPage(), nullptr);
    EXPECT_TRUE(shownJobPage()->isLoadedNewJobPage());
    EXPECT_EQ(backEndJobs(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(archive + "/Task.plist"));
    EXPECT_EQ(bridge().getArchiveCount(), 1u);
    EXPECT_EQ(dialogTypes(), std::vector<int>{});
}

TEST_F(MainRoad, ASecondJobWaitsBehindTheFirstAndItsPageOpensOnceWhenItStarts)
{
    // The first card's reads wait for the gate: its job stays in copying until the test opens it.
    WriteFile(fWork / "HELD/A001/A001C001.mov", std::string(64 * 1024, 'a'));
    WriteFile(fWork / "B-CARD/B001/B001C001.mov", std::string(32 * 1024, 'b'));
    std::filesystem::create_directories(fWork / "SSD A");
    std::filesystem::create_directories(fWork / "RAID B");
    ResultsPageOpenings openings([this](const std::string& uuid) { return statusOf(uuid); });

    const std::string first = composeAndStart(QStringLiteral("Roll 1"), {fWork / "HELD"}, {fWork / "SSD A"});
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(first); },
        kRoadWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(first) && row(first)->statusCode() == kQvStatusCopying; }, kRoadWait));

    // The second job, composed on the new-job page the sidebar's button brings back.
    clickNamed(&sidebar(), "fNewJobButton");
    ASSERT_NE(shownJobPage(), nullptr);
    ASSERT_TRUE(shownJobPage()->isLoadedNewJobPage());
    const std::string second = composeAndStart(QStringLiteral("Roll 2"), {fWork / "B-CARD"}, {fWork / "RAID B"});
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return row(second) && row(second)->statusCode() == kQvStatusWaiting; }, kRoadWait));
    // Below the running job, in the job center's order.
    EXPECT_EQ(listedJobs(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(backEndJobs(), (std::vector<std::string>{first, second}));
    // Two seconds of waiting (the list reloads twice, the poller looks four times): no page opens.
    const auto waitStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::chrono::steady_clock::now() - waitStart >= std::chrono::milliseconds(2500); }, kRoadWait));
    EXPECT_EQ(statusOf(second), kQvStatusWaiting);
    EXPECT_EQ(openings.count(second), 0u);
    ASSERT_NE(shownJobPage(), nullptr) << "the main pane stays on the new-job page";

    // The first job goes on and ends; the second starts, and its page opens once.
    fGate->open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(second); },
        kRoadWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge().getNumberOfActiveJobs() == 0; }, kRoadWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return row(second) != nullptr &&
                   row(second)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text() == Text("kJobPassed");
        },
        kRoadWait));
    EXPECT_EQ(row(first)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text(), Text("kJobPassed"));
    EXPECT_EQ(openings.count(first), 1u);
    ASSERT_EQ(openings.count(second), 1u);
    for (const ResultsPageOpenings::Opening& opening : openings.opened())
        EXPECT_FALSE(NotViewable(opening.status)) << opening.uuid << " opened in status " << opening.status;
    EXPECT_EQ(shownTaskPage()->jobUUID(), std::optional<std::string>(second));
    EXPECT_EQ(dialogTypes(), std::vector<int>{});
}

TEST_F(MainRoad, TheNewJobPageKeepsWhatWasTypedWhileARunningJobIsShown)
{
    WriteFile(fWork / "HELD/A001/A001C001.mov", std::string(64 * 1024, 'a'));
    std::filesystem::create_directories(fWork / "SSD A");
    const std::string running = composeAndStart(QStringLiteral("Roll 1"), {fWork / "HELD"}, {fWork / "SSD A"});
    ASSERT_FALSE(running.empty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(running); },
        kRoadWait));

    clickNamed(&sidebar(), "fNewJobButton");
    JobVC* composing = shownJobPage();
    ASSERT_NE(composing, nullptr);
    ASSERT_TRUE(composing->isLoadedNewJobPage());
    typeJobID(composing, QStringLiteral("Roll 2 typed"));

    // The running job's page from its row: read-only, nothing to discard or delete, and opening it
    // writes nothing to the template.
    const std::string templateBefore = ReadFile(templateFile());
    clickRow(running);
    JobVC* shown = shownJobPage();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, composing);
    EXPECT_TRUE(shown->showsExistingJob());
    EXPECT_EQ(statusOf(running), kQvStatusCopying);
    EXPECT_EQ(named<QLabel>(shown, kPageTitleAccessibilityID)->text(), QStringLiteral("Roll 1"));
    EXPECT_FALSE(named<QWidget>(shown, "fActionButtonOne")->isVisible()) << "discard";
    EXPECT_FALSE(named<QWidget>(shown, "fActionButtonTwo")->isVisible()) << "delete";
    EXPECT_EQ(ChangeableControls(shown), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(templateFile()), templateBefore);

    // The sidebar's new-job button brings back the same page with what was typed.
    clickNamed(&sidebar(), "fNewJobButton");
    EXPECT_EQ(shownJobPage(), composing);
    EXPECT_EQ(typedJobID(composing), QStringLiteral("Roll 2 typed"));
    EXPECT_EQ(dialogTypes(), std::vector<int>{});
}

// A job cancelled from its row's menu while its page is shown (its task page, as the list opened
// it, or its job page, opened by a click on its row): the pane stays on that page, the task page
// tells what the cancel left once the job has stopped, and the row reads "Cancelled", never as
// errors.
TEST_F(MainRoad, ACancelWhileTheJobsPageIsShownKeepsThePaneThere)
{
    RecordingMenuPresenter menus;
    for (const bool onTheTaskPage : {true, false}) {
        SCOPED_TRACE(onTheTaskPage ? "task page" : "job page");
        const std::string roll = onTheTaskPage ? "1" : "2";
        const std::string card = fWork / (roll + "/HELD");
        WriteFile(card + "/A001/A001C001.mov", std::string(64 * 1024, 'a'));
        std::filesystem::create_directories(fWork / ("SSD " + roll));
        fGate->close();
        if (!onTheTaskPage)
            clickNamed(&sidebar(), "fNewJobButton");
        const std::string job =
            composeAndStart(QString::fromStdString("Roll " + roll), {card}, {fWork / ("SSD " + roll)});
        ASSERT_FALSE(job.empty());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(job); },
            kRoadWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(job) && row(job)->statusCode() == kQvStatusCopying; }, kRoadWait));
        auto onItsPage = [&] {
            if (onTheTaskPage)
                return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(job);
            return shownJobPage() != nullptr && shownJobPage()->showsExistingJob() &&
                   QvShellStateShared().fJobUUID == job;
        };
        if (!onTheTaskPage) {
            clickRow(job);
            ASSERT_TRUE(QTest::qWaitFor(onItsPage, kRoadWait));
        }

        fPresenter.queueAnswers({1});
        QTest::mouseClick(row(job), Qt::RightButton, {}, QPoint(20, 20));
        ASSERT_TRUE(menus.trigger(Text("kCancelJob")));
        EXPECT_TRUE(onItsPage()) << "the pane left the job's page";
        fGate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bridge().getNumberOfActiveJobs() == 0; }, kRoadWait));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return row(job) != nullptr &&
                       row(job)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text() == Text("kCancelled");
            },
            kRoadWait));
        EXPECT_EQ(row(job)->findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), Text("kCancelled"));
        EXPECT_EQ(statusOf(job), kQvStatusCancelled);
        EXPECT_TRUE(onItsPage()) << "the pane left the job's page";
        if (onTheTaskPage) {
            const auto* line = named<QLabel>(shownTaskPage(), "fResultLine");
            ASSERT_NE(line, nullptr);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return line->isVisible() && line->text().startsWith(Text("kCancelled")); }, kRoadWait))
                << line->text().toStdString();
        }
    }
    EXPECT_EQ(dialogTypes(), (std::vector<int>{206, 206}));
}

TEST_F(MainRoad, StartPressedTwiceMakesOneJob)
{
    WriteFile(fWork / "CARD/A001/A001C001.mov", std::string(4096, 'a'));
    std::filesystem::create_directories(fWork / "SSD A");
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    typeJobID(page, QStringLiteral("Roll 1"));
    addSources(page, {fWork / "CARD"});
    dropDestinations(page, {fWork / "SSD A"});

    // Two clicks at the same place of the window: the second lands on whatever is there by then.
    auto* start = named<QWidget>(page, "fActionButtonTwo");
    const QPoint where = start->mapTo(&window(), start->rect().center());
    for (int press = 0; press < 2; ++press) {
        QWidget* under = window().childAt(where);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->objectName(), QStringLiteral("fActionButtonTwo"));
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window(), where));
    }
    EXPECT_EQ(backEndJobs().size(), 1u);
    // The second press met the fresh new-job page and its empty ID.
    EXPECT_EQ(dialogTypes(), std::vector<int>{0});
    ASSERT_NE(shownJobPage(), nullptr);
    EXPECT_NE(shownJobPage(), page);
    EXPECT_EQ(typedJobID(shownJobPage()), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge().getNumberOfActiveJobs() == 0; }, kRoadWait));
    EXPECT_EQ(backEndJobs().size(), 1u);
}

} // namespace
