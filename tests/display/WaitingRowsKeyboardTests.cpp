// Jobs waiting for answers about taken names, under a window manager and by keyboard alone: each
// waiting row keeps room for its question's button inside the job list, so no button covers a field
// of the new-job page; Tab goes from the list to each waiting row's button in row order and then
// leaves the list, Shift+Tab goes back, and Up and Down give the keyboard back to the list on the
// row above or below; Space brings up the question in place of the button at once; after an answer
// the keyboard ring stays on the answered job wherever the list sorts it.

#include "DisplayRig.h"

#include "jobcenter/support/JobPackets.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

class WaitingRows : public OnADisplay
{
protected:
    // Two jobs of a card named like a folder on the drive, run side by side, each waiting for its
    // answer; their UUIDs, the newer (on top) first.
    std::vector<std::string> twoWaitingJobs()
    {
        QvPlistValue settings = bridge().readSettings().deepCopy();
        for (const char* frame : {"kErrorAvoidanceFrameType", "kFileTransfersFrameType"})
            for (const QvPlistValue& payload : *settings.dictionary()->find(frame)->array()) {
                const std::string key = *payload.dictionary()->find("Key")->string();
                if (key == "kResolveNamingConflictsKey" || key == "kJobExecutionTypeKey")
                    payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(key == "kJobExecutionTypeKey"));
            }
        EXPECT_EQ(bridge().updateSettings(settings), kQvNoError);
        const std::string ssd = makeFolder("SSD");
        makeFolder("SSD/CARD");
        std::vector<std::string> jobs;
        for (const char* name : {"one", "two"}) {
            const size_t before = OpenConflictQuestions::count();
            EXPECT_EQ(bridge().createNewJob(MakeJobPacket(std::string("Day ") + name,
                                                          {makeFolder(std::string(name) + "/CARD", {"A.mov"})}, {ssd})),
                      0);
            EXPECT_TRUE(waitFor([&] { return OpenConflictQuestions::count() == before + 1; }));
            QvError error = 0;
            jobs.insert(jobs.begin(), GetStringData(bridge().getMinimalJobDataForJobAt(0, &error), "kUUIDFrameType",
                                                    "kUUIDKey", &error)
                                          .value_or(std::string()));
        }
        return jobs;
    }
    static QvPopover* questionOf(const std::string& uuid)
    {
        const OpenConflictQuestion* question = OpenConflictQuestions::find(QString::fromStdString(uuid));
        return question != nullptr ? question->fPopover.data() : nullptr;
    }
    static QPushButton* buttonOf(const std::string& uuid)
    {
        const OpenConflictQuestion* question = OpenConflictQuestions::find(QString::fromStdString(uuid));
        return question != nullptr && question->fWarningsVC
                   ? question->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton"))
                   : nullptr;
    }
    // The job's question has the keyboard, on its button.
    static bool keyboardOnButtonOf(const std::string& uuid)
    {
        QvPopover* popover = questionOf(uuid);
        return popover != nullptr && QApplication::activeWindow() == popover &&
               QApplication::focusWidget() == buttonOf(uuid);
    }
    // Presses the keys and waits until the condition holds.
    void pressUntil(const std::string& keys, const std::function<bool()>& condition, const std::string& what)
    {
        press(keys);
        EXPECT_TRUE(waitFor(condition)) << keys << ": " << what << "; " << keyboardNow();
    }
    static QRect onScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }
    // The job's row is where the list places it, and its question's button lies inside it.
    static bool inItsRow(const JobList* list, const std::string& uuid)
    {
        const QString key = QString::fromStdString(uuid);
        const JobCell* row = list->cellForJob(key);
        return row != nullptr && row->y() == list->rowTop(list->indexOfKey(key)) && questionOf(uuid) != nullptr &&
               onScreen(row).contains(questionOf(uuid)->geometry());
    }
};

// Two waiting rows: their buttons lie inside the job list, clear of Job ID, Sources and
// Destinations; Tab from the list reaches the top row's button, then the next row's, then leaves
// the list; Shift+Tab walks back to the list; Down on a button puts the ring on the row below.
TEST_F(WaitingRows, TabReachesEachWaitingRowsButtonInOrderAndLeaves)
{
    const std::vector<std::string> jobs = twoWaitingJobs();
    ASSERT_EQ(jobs.size(), 2u);
    JobList* list = JobList::shared();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return list->indexOfKey(QString::fromStdString(jobs[0])) == 0 &&
               list->indexOfKey(QString::fromStdString(jobs[1])) == 1 && questionOf(jobs[0])->isShown() &&
               questionOf(jobs[1])->isShown() && !questionOf(jobs[1])->isOutOfSight();
    }));
    JobVC* page = jobPage();
    ASSERT_NE(page, nullptr);
    const std::vector<QWidget*> fields = {jobIDField(), FormStackOf(page, "kSourcesFrameType"),
                                          FormStackOf(page, "kDestinationFrameType")};
    for (const std::string& uuid : jobs) {
        EXPECT_TRUE(waitFor([&] { return inItsRow(list, uuid); })) << "a waiting button lies outside its row";
        const QRect button = questionOf(uuid)->geometry();
        EXPECT_TRUE(onScreen(list->viewport()).contains(button)) << "a waiting button lies outside the job list";
        for (const QWidget* field : fields) {
            ASSERT_NE(field, nullptr);
            EXPECT_FALSE(onScreen(field).intersects(button)) << describe(field) << " is covered";
        }
    }
    SaveWindowAsSeen(mainWindow(), "display", "TwoWaitingRows");

    // Tab from Job ID until the list has the keyboard.
    for (int step = 0; step < 40 && QApplication::focusWidget() != list; ++step) {
        QWidget* before = QApplication::focusWidget();
        press("Tab");
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != before; })) << keyboardNow();
    }
    ASSERT_EQ(QApplication::focusWidget(), list) << keyboardNow();
    pressUntil(
        "Home", [&] { return list->keyboardRow() == 0; }, "the ring on the top row");
    pressUntil(
        "Tab", [&] { return keyboardOnButtonOf(jobs[0]); }, "the top row's button");
    SaveWindowAsSeen(mainWindow(), "display", "TabOnTheTopWaitingButton");
    pressUntil(
        "Tab", [&] { return keyboardOnButtonOf(jobs[1]); }, "the second row's button");
    pressUntil(
        "Tab",
        [&] {
            QWidget* focus = QApplication::focusWidget();
            return QApplication::activeWindow() == mainWindow() && focus != nullptr && focus != list &&
                   !list->isAncestorOf(focus);
        },
        "past the list");
    // Back: the list, then from the list down its rows again; Shift+Tab from a button goes up.
    pressUntil(
        "shift+Tab", [&] { return QApplication::focusWidget() == list; }, "back on the list");
    EXPECT_EQ(list->keyboardRow(), 1) << "the ring stays on the last row the keyboard was on";
    pressUntil(
        "Tab", [&] { return keyboardOnButtonOf(jobs[1]); }, "the keyboard row's button");
    pressUntil(
        "shift+Tab", [&] { return keyboardOnButtonOf(jobs[0]); }, "the row above's button");
    pressUntil(
        "shift+Tab", [&] { return QApplication::focusWidget() == list; }, "the list");
    EXPECT_EQ(list->keyboardRow(), 0);
    // Down on a button: the list has the keyboard again, with the ring on the row below.
    pressUntil(
        "Tab", [&] { return keyboardOnButtonOf(jobs[0]); }, "the top row's button again");
    pressUntil(
        "Down", [&] { return QApplication::focusWidget() == list && list->keyboardRow() == 1; },
        "the ring on the row below");
    EXPECT_EQ(bridge().getNumberOfActiveJobs(), 2u) << "no key answered a question";
}

// Space on a waiting button brings up the question at once, in the pop-over that never closed;
// answered by Return, the job runs on and the list sorts it below the one still waiting: the ring
// goes with it.
TEST_F(WaitingRows, TheQuestionComesAtOnceAndTheRingFollowsTheAnsweredJob)
{
    const std::vector<std::string> jobs = twoWaitingJobs();
    ASSERT_EQ(jobs.size(), 2u);
    JobList* list = JobList::shared();
    ASSERT_TRUE(waitFor([&] { return list->indexOfKey(QString::fromStdString(jobs[0])) == 0; }));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == list; })) << keyboardNow();
    pressUntil(
        "Home", [&] { return list->keyboardRow() == 0; }, "the ring on the top row");
    pressUntil(
        "Tab", [&] { return keyboardOnButtonOf(jobs[0]); }, "the top row's button");

    QPointer<QvPopover> question = questionOf(jobs[0]);
    bool closedMeanwhile = false;
    press("space");
    EXPECT_TRUE(waitFor([&] {
        closedMeanwhile = closedMeanwhile || !question || !question->isShown();
        auto* conflictPage = question ? dynamic_cast<NamingConflictVC*>(question->contentViewController()) : nullptr;
        return conflictPage != nullptr && QApplication::activeWindow() == question.data() &&
               conflictPage->isAncestorOf(QApplication::focusWidget());
    })) << keyboardNow();
    EXPECT_FALSE(closedMeanwhile) << "a moment with neither the button nor the question";

    pressUntil(
        "Return", [&] { return QApplication::focusWidget() == list; }, "back on the list");
    ASSERT_TRUE(waitFor([&] { return list->indexOfKey(QString::fromStdString(jobs[0])) == 1; }))
        << "the answered job was not sorted below the waiting one";
    EXPECT_EQ(list->keyboardRow(), 1) << "the ring stayed on the slot";
    // The job still waiting moved up; its button went with it, into its own row.
    EXPECT_TRUE(waitFor([&] { return inItsRow(list, jobs[1]); }));
    SaveWindowAsSeen(mainWindow(), "display", "RingOnTheAnsweredJob");
}

} // namespace
