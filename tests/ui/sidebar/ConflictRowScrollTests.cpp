// A waiting job's question lives with its row: it scrolls with the row, is out of sight while the
// row is, comes back with it, and is gone once the job has its answer.

#include "shell/core/Interface.h"
#include "support/qt/Screenshots.h"
#include "ui/sidebar/ConflictAsking.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"
#include "ui/sidebar/WarningsVC.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace mavrel::test;

namespace {

constexpr int32_t kRenameAll = 1;

int VisibleQuestions()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += window->objectName() == QStringLiteral("WarningsPopover") && window->isVisible() ? 1 : 0;
    return count;
}

using ConflictRowScroll = ConflictQuestionTest;

TEST_F(ConflictRowScroll, TheQuestionScrollsWithItsRowAndIsGoneOnceAnswered)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    StoredPacketBridge stored(program.bridge());
    ASSERT_TRUE(ShowThirtyCopyingRows(program, stored));
    JobList* list = program.list();
    JobCell* row = list->cellForJob(QStringLiteral("row-5"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible()) << "the list is on screen";
    list->ensureWidgetVisible(row, 0, 0);
    list->layoutRows();

    AskingThread asking(program.bridge(), "row-5", "/d/A.mov", "/d/A_1.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown("row-5"); }, kWaitMilliseconds));
    QvPopover* popover = Question("row-5")->fPopover;
    // The row grew by the room for the button; the whole row in view, the button is in it.
    list->ensureWidgetVisible(row, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InsideItsRow(popover, row); }, kWaitMilliseconds));
    SaveWindowAsSeen(list->window(), "sidebar", "QuestionInItsRow");

    // Scrolled a little, the row in sight: the question moves with it.
    const int rowTop = row->mapToGlobal(QPoint(0, 0)).y();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 20);
    ASSERT_NE(row->mapToGlobal(QPoint(0, 0)).y(), rowTop) << "the list scrolled";
    ASSERT_TRUE(QTest::qWaitFor([&] { return InsideItsRow(popover, row); }, kWaitMilliseconds));

    // Scrolled away: out of sight with its row, the job still waiting for its answer.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, kWaitMilliseconds))
        << "the button stays on screen without its row";
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(popover->isOutOfSight());
    EXPECT_EQ(VisibleQuestions(), 0);
    EXPECT_FALSE(asking.done());
    SaveWindowAsSeen(list->window(), "sidebar", "QuestionOutOfSightWithItsRow");

    // Back in view: in its row again.
    list->ensureWidgetVisible(row, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InsideItsRow(popover, row); }, kWaitMilliseconds));

    // Answered: gone, and scrolling brings nothing back.
    QTest::mouseClick(Question("row-5")->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageShown("row-5"); }, kWaitMilliseconds));
    Answer("row-5", kRenameAll);
    ASSERT_TRUE(asking.waitForAnswer());
    EXPECT_EQ(asking.code(), 0);
    EXPECT_EQ(OpenConflictQuestions::count(), 0u);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->ensureWidgetVisible(row, 0, 0);
    // What the scrolling set going (a pop-over follows its row on a queued call) has run once a
    // call queued after it came through; the row is in view again, and no question with it.
    bool queuedAfterScrolling = false;
    QMetaObject::invokeMethod(
        list, [&] { queuedAfterScrolling = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queuedAfterScrolling; }, kWaitMilliseconds));
    // (The answered row is back to its height at rest: the list's position is the row's, not the one
    // it had with the room for the button.)
    EXPECT_TRUE(list->viewport()->rect().contains(QRect(row->mapTo(list->viewport(), QPoint(0, 0)), row->size())));
    EXPECT_EQ(VisibleQuestions(), 0);
    list->setRequests(nullptr);
}

// The question out of sight is reached from the list all the same: the row scrolls into view and
// the keyboard goes to the question in it.
TEST_F(ConflictRowScroll, GoingToAQuestionOutOfSightScrollsItsRowIntoView)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    StoredPacketBridge stored(program.bridge());
    ASSERT_TRUE(ShowThirtyCopyingRows(program, stored));
    JobList* list = program.list();

    AskingThread asking(program.bridge(), "row-2", "/d/A.mov", "/d/A_1.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return WarningsShown("row-2"); }, kWaitMilliseconds));
    QvPopover* popover = Question("row-2")->fPopover;
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isOutOfSight(); }, kWaitMilliseconds));

    EXPECT_TRUE(list->goToConflictQuestion(QStringLiteral("row-2")));
    EXPECT_TRUE(InsideItsRow(popover, list->cellForJob(QStringLiteral("row-2"))));
    list->releaseAllWaitingConflicts();
    ASSERT_TRUE(asking.waitForAnswer());
    list->setRequests(nullptr);
}

} // namespace
