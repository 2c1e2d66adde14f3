// The naming-conflict hand-shake with a std::thread in the job thread's role, through the bridge
// and the delegate to the real job list, the job's row, the warnings view and the conflict page:
// the thread waits while the window serves, gets exactly the answer given beside its own row, and is
// let go without an answer when its job is cancelled or the program quits. By keyboard: the question
// never takes the keys from a field being typed in; the user goes to it from the job list, goes
// through it with Tab and answers or hides it with Return and Escape.

#include "foundation/QvPacket.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/engine/JobTask.h"
#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/ConflictQuestion.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/mainpane/TaskAndConflictRegistrations.h"
#include "ui/sidebar/ConflictAsking.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace mavrel::test;

namespace {

constexpr QvNamingConflictAction kRenameOne = 0;
constexpr QvNamingConflictAction kRenameAll = 1;
constexpr QvNamingConflictAction kCancelOffload = 2;

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

void RightClick(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(20, 20));
}

bool Shown(const QWidget* widget)
{
    return widget->isVisibleTo(widget->parentWidget());
}

// The row shows the mark that its job waits for the user's answer.
bool WaitingMarkShown(const JobCell* row)
{
    const QWidget* mark = row->findChild<QWidget*>(QStringLiteral("fQuestionMark"));
    return mark != nullptr && Shown(mark);
}

// The warnings pop-overs that exist, shown or not.
int WarningsPopovers()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += window->objectName() == QStringLiteral("WarningsPopover") ? 1 : 0;
    return count;
}

// Takes the warnings pop-over down the moment it is shown, as a window system may: the question was
// to be shown and is not.
class PopoverTakenDownOnShow : public QObject
{
public:
    int fTakenDown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("WarningsPopover")) {
            ++fTakenDown;
            static_cast<QWidget*>(watched)->hide();
        }
        return QObject::eventFilter(watched, event);
    }
};

class ConflictHandshake : public ConflictQuestionTest
{
protected:
    // The program, with the conflict page's factories, and one held job copying.
    std::string startHeldJob(SidebarProgram& program, const std::string& card)
    {
        QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());
        program.holds().hold(program.fileLayer(), "*/" + card + "/*");
        const std::string uuid =
            program.startJob("Job " + card, {program.makeCard(card, {"A.mov"})}, {program.makeFolder(card + "-SSD")});
        if (!program.waitForStatus(uuid, kQvStatusCopying) || !program.waitForRow(uuid))
            return {};
        return uuid;
    }
};

TEST_F(ConflictHandshake, TheJobWaitsInItsRowAndGetsTheChosenAnswer)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string job = startHeldJob(program, "CARD");
    ASSERT_FALSE(job.empty());
    JobCell* row = program.cell(job);
    const std::string current = program.work() / "SSD/CARD/A.mov";
    const std::string proposed = program.work() / "SSD/CARD_1/A.mov";

    AskingThread asking(program.bridge(), job, current, proposed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(job); }, kWaitMilliseconds));
    OpenConflictQuestion* question = Question(job);
    EXPECT_EQ(question->fJobCell.data(), row);
    EXPECT_TRUE(row->isInWarningState());
    // Its button lies in the room the row keeps for it, in the list: it covers nothing beside it.
    EXPECT_EQ(row->height(), JobCell::kRestHeight + JobCell::kQuestionRoom);
    EXPECT_TRUE(QTest::qWaitFor([&] { return InsideItsRow(question->fPopover, row); }, kWaitMilliseconds));
    EXPECT_TRUE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress"))));
    EXPECT_FALSE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fProgress"))));
    // The row says that it waits, in words a screen reader reads too, inside the row at rest.
    ASSERT_TRUE(WaitingMarkShown(row));
    const QWidget* mark = row->findChild<QWidget*>(QStringLiteral("fQuestionMark"));
    EXPECT_EQ(mark->accessibleName().toStdString(), QvStringGetLocalizeNSString("kWaitingForNamingConflictAnswer"));
    EXPECT_NE(mark->accessibleName(), QStringLiteral("kWaitingForNamingConflictAnswer")) << "the table has its words";
    EXPECT_LE(mark->mapTo(row, QPoint(0, mark->height())).y(), JobCell::kRestHeight);
    SaveScreenshots(question->fPopover, "sidebar", "RowWithWarnings");
    SaveScreenshots(program.sidebar(), "sidebar", "RowWaitingForAnswer");

    // The window keeps serving while the thread waits, and reloads keep the pinned row.
    int ticks = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&ticks] { ++ticks; });
    beat.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 60, kWaitMilliseconds); // over a second: a tick of the list ran
    EXPECT_FALSE(asking.done());
    EXPECT_EQ(program.cell(job), row);
    EXPECT_TRUE(WarningsShown(job));
    EXPECT_TRUE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress"))))
        << "still only the busy bar after reloads";
    EXPECT_TRUE(WaitingMarkShown(row)) << "and the mark";

    // The button brings up the question; "kHide" puts the warnings view back and the job waits on.
    QTest::mouseClick(question->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown(job); }, kWaitMilliseconds));
    EXPECT_TRUE(WarningsVC::isActive());
    NamingConflictVC* page = question->fPage;
    EXPECT_TRUE(page->pageTitle()->text().endsWith(QStringLiteral(": Job CARD")));
    SaveScreenshots(question->fPopover, "sidebar", "ConflictForm");
    QTest::mouseClick(static_cast<QPushButton*>(page->actionButtonOne()), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(job); }, kWaitMilliseconds));
    EXPECT_FALSE(WarningsVC::isActive());
    EXPECT_FALSE(asking.done());
    EXPECT_TRUE(WaitingMarkShown(row)) << "hidden, the question still waits";

    QTest::mouseClick(question->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown(job); }, kWaitMilliseconds));
    Answer(job, kRenameAll);
    ASSERT_TRUE(asking.waitForAnswer());
    EXPECT_EQ(asking.code(), 0);
    EXPECT_EQ(asking.answer().frames, 3u);
    EXPECT_EQ(asking.answer().action, kRenameAll);
    EXPECT_EQ(asking.answer().path, proposed);
    // Closed, unpinned, the row back to its bars.
    EXPECT_EQ(OpenConflictQuestions::count(), 0u);
    EXPECT_FALSE(row->isInWarningState());
    EXPECT_TRUE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fProgress"))));
    EXPECT_FALSE(WaitingMarkShown(row)) << "answered, the job no longer waits";
    EXPECT_FALSE(WarningsVC::isActive());
}

// A question that cannot be asked beside the row gets its error and leaves nothing behind: no pin
// (the list would keep the row for the job for good), the row out of its warning state, no pop-over.
// A question without a packet (2070) and a page that cannot be made (2153) stop before the row is
// pinned; a pop-over that does not stay up (2138) is found only after it was.
TEST_F(ConflictHandshake, AQuestionThatCannotBeAskedLeavesNoPin)
{
    enum class Fault
    {
        kNoPacket,
        kNoPage,
        kPopoverTakenDown,
    };
    struct Case
    {
        Fault fault;
        QvError code;
    };
    const Case cases[] = {
        {Fault::kNoPacket, 2070},
        {Fault::kNoPage, 2153},
        {Fault::kPopoverTakenDown, 2138},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.code);
        SidebarProgram program;
        ASSERT_TRUE(program.started());
        const std::string job = startHeldJob(program, "CARD");
        ASSERT_FALSE(job.empty());
        if (entry.fault == Fault::kNoPage)
            QvShellRegistry::shared().removeFactory(QString::fromLatin1(kNamingConflictVCIdentifier));
        PopoverTakenDownOnShow takenDown;
        if (entry.fault == Fault::kPopoverTakenDown)
            qApp->installEventFilter(&takenDown);
        const uint64_t askedBefore = OpenConflictQuestions::askedCount();
        {
            AskingThread asking(program.bridge(), job, "/d/CARD/A.mov", "/d/CARD_1/A.mov",
                                entry.fault != Fault::kNoPacket);
            ASSERT_TRUE(asking.waitForAnswer());
            EXPECT_EQ(asking.code(), entry.code);
            if (entry.fault == Fault::kNoPacket) {
                EXPECT_TRUE(asking.answerWasNone());
            }
        }
        qApp->removeEventFilter(&takenDown);
        QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());

        EXPECT_EQ(OpenConflictQuestions::askedCount() - askedBefore, entry.fault == Fault::kPopoverTakenDown ? 1u : 0u)
            << "pinned only on the way to the pop-over";
        EXPECT_EQ(takenDown.fTakenDown, entry.fault == Fault::kPopoverTakenDown ? 1 : 0);
        EXPECT_EQ(OpenConflictQuestions::count(), 0u);
        EXPECT_FALSE(program.cell(job)->isInWarningState());
        EXPECT_TRUE(QTest::qWaitFor([] { return WarningsPopovers() == 0; }, kWaitMilliseconds))
            << "the pop-over is freed";
    }
}

// The row's bars cannot be drawn (a status the row does not know): the bars are cosmetic, so the
// question is asked all the same and the answer reaches the job.
TEST_F(ConflictHandshake, ABarThatCannotBeDrawnNeverReplacesTheAnswer)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());
    const std::string done =
        program.startJob("Done", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(done));
    StoredPacketBridge stored(program.bridge());
    stored.fPackets = {WithUUID(WithStatus(program.minimalPacket(done), 6), "odd")};
    JobList* list = program.list();
    list->setRequests(&stored);
    list->reloadData();
    JobCell* row = list->cellForJob(QStringLiteral("odd"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->setProgress(), kQvUnknownStatus);

    AskingThread asking(program.bridge(), "odd", "/d/A.mov", "/d/A_1.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown("odd"); }, kWaitMilliseconds));
    QTest::mouseClick(Question("odd")->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown("odd"); }, kWaitMilliseconds));
    Answer("odd", kRenameOne);
    ASSERT_TRUE(asking.waitForAnswer());
    EXPECT_EQ(asking.code(), 0);
    EXPECT_EQ(asking.answer().frames, 3u);
    EXPECT_EQ(asking.answer().path, "/d/A_1.mov");
    EXPECT_EQ(OpenConflictQuestions::count(), 0u);
    list->setRequests(nullptr);
}

// Two jobs ask at once: each gets its own answer; a second warnings-button press while one question
// is re-shown is alert 23.
TEST_F(ConflictHandshake, TwoJobsEachGetTheirOwnAnswer)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    QvPlistValue settings = program.bridge()->readSettings();
    for (const QvPlistValue& payload : *settings.dictionary()->find("kFileTransfersFrameType")->array())
        if (*payload.dictionary()->find("Key")->string() == "kJobExecutionTypeKey")
            payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(true));
    ASSERT_EQ(program.bridge()->updateSettings(settings), 0);
    const std::string first = startHeldJob(program, "ONE");
    const std::string second = startHeldJob(program, "TWO");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    AskingThread askingFirst(program.bridge(), first, "/d/ONE/A.mov", "/d/ONE_1/A.mov");
    AskingThread askingSecond(program.bridge(), second, "/d/TWO/A.mov", "/d/TWO_1/A.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(first) && WarningsShown(second); }, kWaitMilliseconds));

    QTest::mouseClick(Question(first)->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown(first); }, kWaitMilliseconds));
    QTest::mouseClick(Question(second)->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")),
                      Qt::LeftButton);
    ASSERT_EQ(program.dialogs().count(), 1u);
    EXPECT_EQ(program.dialogs().dialogs()[0].request.fType, 23);
    EXPECT_TRUE(WarningsShown(second)) << "the second question stays as it was";

    EXPECT_TRUE(WaitingMarkShown(program.cell(first)));
    EXPECT_TRUE(WaitingMarkShown(program.cell(second)));
    Answer(first, kRenameOne);
    ASSERT_TRUE(askingFirst.waitForAnswer());
    EXPECT_FALSE(askingSecond.done());
    EXPECT_FALSE(WaitingMarkShown(program.cell(first))) << "answered";
    EXPECT_TRUE(WaitingMarkShown(program.cell(second))) << "still waiting";
    QTest::mouseClick(Question(second)->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown(second); }, kWaitMilliseconds));
    Answer(second, kCancelOffload);
    ASSERT_TRUE(askingSecond.waitForAnswer());

    EXPECT_EQ(askingFirst.code(), 0);
    EXPECT_EQ(askingFirst.answer().action, kRenameOne);
    EXPECT_EQ(askingFirst.answer().path, "/d/ONE_1/A.mov");
    EXPECT_EQ(askingSecond.code(), 0);
    EXPECT_EQ(askingSecond.answer().action, kCancelOffload);
    EXPECT_EQ(askingSecond.answer().path, "/d/TWO_1/A.mov");
    EXPECT_EQ(program.dialogs().count(), 1u);
}

// Two real jobs whose cards (both named CARD) meet a taken folder on one drive wait at once: each row
// shows its own mark and menu entry while the other still waits, each question stays beside its own
// row as the second row arrives and the first moves, the two questions never offer one folder, and,
// answered in either order, each answer reaches its own job: each card in the folder its question
// offered.
TEST_F(ConflictHandshake, TwoJobsWaitingOnTakenNamesEachHaveTheirOwnRowAndQuestion)
{
    for (const bool firstAnsweredFirst : {true, false}) {
        SCOPED_TRACE(firstAnsweredFirst ? "first answered first" : "second answered first");
        SidebarProgramOptions options;
        options.resolveNamingConflicts = false;
        SidebarProgram program(options);
        ASSERT_TRUE(program.started());
        QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());
        QvPlistValue settings = program.bridge()->readSettings();
        for (const QvPlistValue& payload : *settings.dictionary()->find("kFileTransfersFrameType")->array())
            if (*payload.dictionary()->find("Key")->string() == "kJobExecutionTypeKey")
                payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(true));
        ASSERT_EQ(program.bridge()->updateSettings(settings), 0);
        const std::string ssd = program.makeFolder("SSD");
        program.makeFolder("SSD/CARD");

        const std::string first = program.startJob("Day 1", {program.makeCard("one/CARD", {"A.mov"})}, {ssd});
        ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(first); }, kWaitMilliseconds));
        const std::string second = program.startJob("Day 2", {program.makeCard("two/CARD", {"B.mov"})}, {ssd});
        ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(second); }, kWaitMilliseconds))
            << "the second job asks while the first still waits";
        ASSERT_TRUE(program.waitForRow(first) && program.waitForRow(second));
        JobList* list = program.list();
        list->layoutRows();

        // The folder each question offers, read from its packet.
        auto offered = [&](const std::string& uuid) {
            QvError error = kQvNoError;
            const std::optional<std::string> proposed = GetStringData(
                Question(uuid)->fPage->data(), "kNamingResolutionFrameType", "kNamingConflictProposedPathKey", &error);
            return std::string(QvPathLastComponent(proposed.value_or(std::string())));
        };
        for (const std::string& uuid : {first, second}) {
            SCOPED_TRACE(uuid == first ? "first job" : "second job");
            JobCell* row = program.cell(uuid);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(Question(uuid)->fJobCell.data(), row);
            EXPECT_TRUE(WaitingMarkShown(row));
            RightClick(row);
            EXPECT_TRUE(program.menus().lastTitles().contains(Text("kShowNamingConflict")));
            // Beside its own row: the pop-over's middle lies within the row, wherever the row is now.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QRect rowArea(row->mapToGlobal(QPoint(0, 0)), row->size());
                    const int middle = Question(uuid)->fPopover->geometry().center().y();
                    return middle >= rowArea.top() && middle <= rowArea.bottom();
                }(),
                kWaitMilliseconds);
        }
        SaveScreenshots(program.sidebar(), "sidebar", "TwoRowsWaitingForAnswers");
        EXPECT_EQ(offered(first), "CARD_1");
        EXPECT_EQ(offered(second), "CARD_2") << "never the folder the first question offers";

        const std::vector<std::string> order =
            firstAnsweredFirst ? std::vector<std::string>{first, second} : std::vector<std::string>{second, first};
        for (size_t index = 0; index < order.size(); ++index) {
            const std::string& uuid = order[index];
            QTest::mouseClick(Question(uuid)->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")),
                              Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown(uuid); }, kWaitMilliseconds));
            Answer(uuid, kRenameOne);
            ASSERT_TRUE(program.waitForEnd(uuid));
            EXPECT_EQ(program.statusOf(uuid), kQvStatusFinished);
            if (index == 0) {
                const std::string& other = order[1];
                EXPECT_TRUE(WarningsShown(other)) << "the other job still waits";
                EXPECT_TRUE(WaitingMarkShown(program.cell(other)));
                EXPECT_FALSE(program.hasSeen(other, kQvStatusCopying));
            }
        }
        // Each card went where its own question said.
        EXPECT_EQ(ReadFile(ssd + "/CARD_1/A.mov"), ReadFile(program.work() / "one/CARD/A.mov"));
        EXPECT_EQ(ReadFile(ssd + "/CARD_2/B.mov"), ReadFile(program.work() / "two/CARD/B.mov"));
        EXPECT_FALSE(std::filesystem::exists(ssd + "/CARD_1/B.mov"));
        EXPECT_FALSE(std::filesystem::exists(ssd + "/CARD_2/A.mov"));
        EXPECT_EQ(OpenConflictQuestions::count(), 0u);
    }
}

// The job's row out of view: the thread waits, looking again at most five times a second, and is
// asked once the row is scrolled into view; cancelled meanwhile, it gets no answer.
TEST_F(ConflictHandshake, ARowOutOfViewIsAskedOnceItIsScrolledIn)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    StoredPacketBridge stored(program.bridge());
    ASSERT_TRUE(ShowThirtyCopyingRows(program, stored));
    JobList* list = program.list();
    const auto [first, end] = list->visibleRows();
    ASSERT_LT(end, 29) << "the last row starts out of view";

    const uint64_t scansBefore = list->visibleRowScans();
    const auto start = std::chrono::steady_clock::now();
    AskingThread asking(program.bridge(), "row-29", "/d/A.mov", "/d/A_1.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleRowScans() >= scansBefore + 6; }, kWaitMilliseconds));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t scans = list->visibleRowScans() - scansBefore;
    EXPECT_LE(static_cast<double>(scans), 5.0 * seconds + 1.0) << scans << " scans in " << seconds << " s";
    EXPECT_EQ(OpenConflictQuestions::count(), 0u);
    EXPECT_FALSE(asking.done());

    // A job cancelled while its row is still out of view asks nothing and gets no answer.
    AskingThread cancelled(program.bridge(), "row-28", "/d/B.mov", "/d/B_1.mov");
    stored.fPackets[28] = WithStatus(stored.fPackets[28], kQvStatusCancelled);
    ASSERT_TRUE(cancelled.waitForAnswer());
    EXPECT_EQ(cancelled.code(), 2165);
    EXPECT_EQ(OpenConflictQuestions::count(), 0u);

    list->ensureWidgetVisible(list->cellForJob(QStringLiteral("row-29")), 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown("row-29"); }, kWaitMilliseconds));
    EXPECT_EQ(Question("row-29")->fJobCell.data(), list->cellForJob(QStringLiteral("row-29")));
    list->releaseAllWaitingConflicts();
    ASSERT_TRUE(asking.waitForAnswer());
    EXPECT_EQ(asking.code(), 2165);
    list->setRequests(nullptr);
}

// A cancel from the row's menu, a cancel from anywhere else and the program's end each let the
// thread go without an answer, close the pop-over and leave no pin.
TEST_F(ConflictHandshake, CancellingOrQuittingEndsTheWaitWithoutAnAnswer)
{
    enum class Ending
    {
        kRowMenu,
        kElsewhere,
        kQuit
    };
    for (const Ending ending : {Ending::kRowMenu, Ending::kElsewhere, Ending::kQuit}) {
        SCOPED_TRACE(static_cast<int>(ending));
        SidebarProgram program;
        ASSERT_TRUE(program.started());
        const std::string job = startHeldJob(program, "CARD");
        ASSERT_FALSE(job.empty());
        QPointer<JobCell> row = program.cell(job);
        AskingThread asking(program.bridge(), job, "/d/CARD/A.mov", "/d/CARD_1/A.mov");
        ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown(job); }, kWaitMilliseconds));
        QPointer<QvPopover> popover = Question(job)->fPopover;

        switch (ending) {
        case Ending::kRowMenu:
            program.dialogs().queueAnswers({1});
            QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 20));
            ASSERT_TRUE(program.menus().trigger(QString::fromStdString(QvStringGetLocalizeNSString("kCancelJob"))));
            break;
        case Ending::kElsewhere:
            ASSERT_EQ(program.bridge()->cancelJobWithUUID(job), 0);
            break;
        case Ending::kQuit:
            // The held job's thread must be able to end for the quit to wait for it.
            program.holds().releaseAll();
            ASSERT_TRUE(MavrelRequestQuit(MavrelQuitRequest::kSignal));
            break;
        }
        ASSERT_TRUE(asking.waitForAnswer());
        EXPECT_EQ(asking.code(), 2165);
        EXPECT_EQ(asking.answer().frames, 0u);
        EXPECT_EQ(OpenConflictQuestions::count(), 0u);
        EXPECT_TRUE(!popover || !popover->isShown());
        EXPECT_TRUE(!row || !row->isInWarningState());
        EXPECT_TRUE(!row || !WaitingMarkShown(row));
        if (ending == Ending::kQuit) {
            // From now on the delegate answers new questions itself, unanswered.
            AskingThread late(program.bridge(), job, "/d/CARD/B.mov", "/d/CARD_1/B.mov");
            ASSERT_TRUE(late.waitForAnswer());
            EXPECT_EQ(late.code(), 2165);
            EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true));
            continue;
        }
        program.holds().releaseAll();
        ASSERT_TRUE(program.waitForEnd(job));
        EXPECT_EQ(program.statusOf(job), kQvStatusCancelled);
    }
}

// ---- The keyboard ----

class ConflictKeyboard : public ConflictHandshake
{
protected:
    // A question waiting beside the held job's row while the keyboard is in a field being typed in.
    void SetUp() override
    {
        ConflictHandshake::SetUp();
        ASSERT_TRUE(fProgram.started());
        fJob = startHeldJob(fProgram, "CARD");
        ASSERT_FALSE(fJob.empty());
        fField.setObjectName(QStringLiteral("TypedIn"));
        fField.show();
        fField.activateWindow();
        fField.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == &fField; }, kWaitMilliseconds));
        QTest::keyClicks(&fField, QStringLiteral("Da"));
        fAsking = std::make_unique<AskingThread>(fProgram.bridge(), fJob, "/d/CARD/A.mov", "/d/CARD_1/A.mov");
        ASSERT_TRUE(QTest::qWaitFor([this] { return WarningsShown(fJob); }, kWaitMilliseconds));
        fPopover = Question(fJob)->fPopover;
    }
    void TearDown() override
    {
        fAsking.reset();
        ConflictHandshake::TearDown();
    }
    // The list has the focus on the job's row, as Tab from elsewhere in the window leaves it.
    void tabIntoTheList()
    {
        JobList* list = fProgram.list();
        list->window()->activateWindow();
        list->clearFocus(); // so that the focus comes in anew
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([list] { return QApplication::focusWidget() == list; }, kWaitMilliseconds));
    }
    // The pop-over took the keyboard and its focus is on the widget.
    bool keyboardOn(const QWidget* widget) const
    {
        return fPopover && fPopover->tookKeyboard() && fPopover->hasKeyboard() && QApplication::focusWidget() == widget;
    }
    QPushButton* warningsButton() const
    {
        return Question(fJob)->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton"));
    }
    // Goes to the question from the list and brings up its page by keyboard.
    void openThePageByKeyboard()
    {
        tabIntoTheList();
        QTest::keyClick(fProgram.list(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([this] { return keyboardOn(warningsButton()); }, kWaitMilliseconds));
        QTest::keyClick(warningsButton(), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return PageShown(fJob) && fPopover->tookKeyboard() &&
                       Question(fJob)->fPage->isAncestorOf(QApplication::focusWidget());
            },
            kWaitMilliseconds));
    }

    SidebarProgram fProgram;
    std::string fJob;
    QLineEdit fField;
    std::unique_ptr<AskingThread> fAsking;
    QPointer<QvPopover> fPopover;
};

// The question comes while the user types: it waits beside its row without asking for the keyboard,
// and tells the window system not to give it the keyboard when it maps the window (offscreen
// activates every window shown, so whether the letters reach the field is the display test's).
TEST_F(ConflictKeyboard, AQuestionNeverAsksForTheKeyboardByItself)
{
    EXPECT_FALSE(fPopover->tookKeyboard());
    EXPECT_TRUE(fPopover->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(fAsking->done());
}

// The user goes to the question from the list: Return on its row, Tab from the list, or the row's
// menu. The question takes the keyboard on its button, and Escape gives it back to the list without
// closing the question; Tab from the list reaches it again, and Tab from it goes on past the list.
TEST_F(ConflictKeyboard, TheUserGoesToTheQuestionFromTheList)
{
    enum class Way
    {
        kReturn,
        kTab,
        kRowMenu
    };
    for (const Way way : {Way::kReturn, Way::kTab, Way::kRowMenu}) {
        SCOPED_TRACE(static_cast<int>(way));
        tabIntoTheList();
        JobList* list = fProgram.list();
        switch (way) {
        case Way::kReturn:
            QTest::keyClick(list, Qt::Key_Return);
            break;
        case Way::kTab:
            QTest::keyClick(list, Qt::Key_Tab);
            break;
        case Way::kRowMenu:
            QTest::mouseClick(fProgram.cell(fJob), Qt::RightButton, {}, QPoint(20, 20));
            ASSERT_TRUE(
                fProgram.menus().trigger(QString::fromStdString(QvStringGetLocalizeNSString("kShowNamingConflict"))));
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return keyboardOn(warningsButton()); }, kWaitMilliseconds));
        EXPECT_EQ(fPopover->opener(), list);
        QTest::keyClick(warningsButton(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([list] { return QApplication::focusWidget() == list; }, kWaitMilliseconds));
        EXPECT_TRUE(WarningsShown(fJob)) << "the question still waits";
        EXPECT_FALSE(fPopover->hasKeyboard());
        if (way == Way::kTab) {
            // The question stays the stop after its row; Tab from it goes on past the list.
            QTest::keyClick(list, Qt::Key_Tab);
            ASSERT_TRUE(QTest::qWaitFor([this] { return keyboardOn(warningsButton()); }, kWaitMilliseconds));
            QTest::keyClick(warningsButton(), Qt::Key_Tab);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* focus = QApplication::focusWidget();
                    return !fPopover->hasKeyboard() && focus != nullptr && focus != list &&
                           focus->window() == list->window();
                },
                kWaitMilliseconds));
        }
    }
    EXPECT_FALSE(fAsking->done());
}

// Inside the question's page Tab and Shift+Tab reach every control, "kHide" and "kContinue" among
// them, in the order drawn and round again; each shows that it has the focus.
TEST_F(ConflictKeyboard, TabAndShiftTabReachEveryControlOfThePage)
{
    openThePageByKeyboard();
    NamingConflictVC* page = Question(fJob)->fPage;
    auto* choices = FormStackOf(page, "kConflictActionFrameType")->infoSet()->findChild<QvPopUpButton*>();
    ASSERT_NE(choices, nullptr);
    std::vector<QWidget*> forward{QApplication::focusWidget()};
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == forward.front())
            break;
        forward.push_back(QApplication::focusWidget());
    }
    ASSERT_EQ(QApplication::focusWidget(), forward.front()) << "Tab comes round within the page";
    for (QWidget* control : {static_cast<QWidget*>(choices), page->actionButtonOne(), page->actionButtonTwo()})
        EXPECT_NE(std::find(forward.begin(), forward.end(), control), forward.end())
            << control->objectName().toStdString();
    // "kHide", then "kContinue", last.
    ASSERT_GE(forward.size(), 2u);
    EXPECT_EQ(forward[forward.size() - 2], page->actionButtonOne());
    EXPECT_EQ(forward.back(), page->actionButtonTwo());
    for (QWidget* control : forward)
        EXPECT_TRUE(page->isAncestorOf(control));
    // Shift+Tab goes back through the same stops.
    for (auto at = forward.rbegin(); at != forward.rend(); ++at) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), *at);
    }
    EXPECT_TRUE(fPopover->hasKeyboard());
    // Shift+Tab came round to the first stop; the picture is of the ring on "kContinue".
    page->actionButtonTwo()->setFocus(Qt::TabFocusReason);
    SaveScreenshots(fPopover, "sidebar", "ConflictFormFocusOnContinue");
}

// Return answers with the choice the page shows (whatever has the focus but "kHide"), Ctrl+Return
// too; Return on "kHide" and Escape hide the page and the keyboard goes back to the list.
TEST_F(ConflictKeyboard, ReturnAnswersAndEscapeHides)
{
    openThePageByKeyboard();
    NamingConflictVC* page = Question(fJob)->fPage;
    for (const bool onHide : {false, true}) {
        SCOPED_TRACE(onHide);
        if (onHide)
            page->actionButtonOne()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), onHide ? Qt::Key_Return : Qt::Key_Escape);
        // The button takes the page's place at once, in the pop-over that never closed.
        EXPECT_TRUE(WarningsShown(fJob));
        EXPECT_EQ(fProgram.list()->window()->focusWidget(), fProgram.list()) << "the keyboard back where it was";
        EXPECT_TRUE(QTest::qWaitFor([this] { return !fPopover->hasKeyboard(); }, kWaitMilliseconds))
            << "hidden, the question waits without the keyboard";
        EXPECT_FALSE(fAsking->done());
        openThePageByKeyboard();
    }

    // The choice moved by keys on its control (the form is made again at each showing); Ctrl+Return
    // from it answers with it.
    auto* choices = FormStackOf(page, "kConflictActionFrameType")->infoSet()->findChild<QvPopUpButton*>();
    ASSERT_NE(choices, nullptr);
    choices->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choices, Qt::Key_Down);
    const int shown = choices->currentIndex();
    ASSERT_GT(shown, 0);
    QTest::keyClick(choices, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(fAsking->waitForAnswer());
    EXPECT_EQ(fAsking->code(), 0);
    EXPECT_EQ(fAsking->answer().action, shown - 1);
    EXPECT_EQ(fProgram.list()->window()->focusWidget(), fProgram.list()) << "the answer gives the keyboard back";
}

} // namespace
