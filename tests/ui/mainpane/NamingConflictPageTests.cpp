// The naming-conflict page with a real thread waiting on its wait object: it answers exactly its
// own job's question with the three gathered frames, keeps the job waiting while its form cannot be
// gathered or while it is hidden, and titles itself with the job's ID.

#include "ConflictPageRig.h"
#include "ConflictQuestion.h"
#include "support/TestSupport.h"

#include "foundation/QvString.h"
#include "shell/ShellRegistry.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/TaskAndConflictRegistrations.h"
#include "ui/toolkit/ToolkitRegistration.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

// Registers the shared factories and builds the question once per test; each test shows its page
// through ShownConflict, except the last, which loads the page by hand to control the order of its
// hosts.
class NamingConflictPage : public DataHomeTest
{
protected:
    // The factories are registered before any test body loads a page, because the page and its
    // stacks are built from the shared registry. A fatal failure here means the test body is not
    // run.
    void SetUp() override
    {
        QvRegisterToolkitFactories(QvShellRegistry::shared());
        QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());
        // The second path is the proposed name: the first test expects it back as the "Data" of
        // the resolution frame's payload.
        fQuestion = MakeConflictQuestion("/media/RAID/Day 1/A001.mov", "/media/RAID/Day 1/A001 1.mov");
        ASSERT_TRUE(fQuestion.isDictionary());
    }

    // The hide button is action button one and the continue button is action button two, as the
    // first test checks against "kHide" and "kContinue". The cast lets QTest click them and lets
    // the tests read their text.
    static QPushButton* hideButton(NamingConflictVC* page)
    {
        return static_cast<QPushButton*>(page->actionButtonOne());
    }
    static QPushButton* continueButton(NamingConflictVC* page)
    {
        return static_cast<QPushButton*>(page->actionButtonTwo());
    }
    // The action row's stored payload, which the test breaks and mends.
    static QvPlistDictionary* actionPayload(NamingConflictVC* page)
    {
        // The action stack has one row (the first test checks this), so element 0 is that row's
        // payload. The second test edits it through this pointer and expects the page's next
        // gather to see the change.
        return FormStackOf(page, "kConflictActionFrameType")->infoSet()->information().array()->at(0).dictionary();
    }

    // Rebuilt in SetUp for each test. The last-but-one test makes a second question with other
    // paths.
    QvPlistValue fQuestion;
};

TEST_F(NamingConflictPage, ShowsTheQuestionTitledWithTheJobIDAndAnswersItsThread)
{
    // The job ID given here is what the title shows after the translated prefix and ": ".
    ShownConflict shown("Day 1 / Unit A", fQuestion);
    NamingConflictVC* page = shown.page();
    const QString expected = QString::fromStdString(QvStringGetLocalizeNSString("kNamingCollisionPageTitle")) +
                             QStringLiteral(": Day 1 / Unit A");
    // Makes sure the title key has a translation, so the title check below compares real words
    // rather than the bare key.
    EXPECT_NE(QvStringGetLocalizeNSString("kNamingCollisionPageTitle"), "kNamingCollisionPageTitle");
    EXPECT_EQ(page->pageTitle()->text(), expected);
    EXPECT_EQ(page->pageTitle()->toolTip(), expected);
    EXPECT_EQ(continueButton(page)->text().toStdString(), QvStringGetLocalizeNSString("kContinue"));
    EXPECT_EQ(hideButton(page)->text().toStdString(), QvStringGetLocalizeNSString("kHide"));
    // One row per stack; the answer must later carry exactly one payload for each of these three
    // frames.
    ASSERT_EQ(FormStackOf(page, "kNamingConflictFrameType")->infoSet()->numberOfRows(), 1);
    ASSERT_EQ(FormStackOf(page, "kNamingResolutionFrameType")->infoSet()->numberOfRows(), 1);
    ASSERT_EQ(FormStackOf(page, "kConflictActionFrameType")->infoSet()->numberOfRows(), 1);
    // Taken before the click, while the pop-over still shows the question.
    SaveScreenshots(shown.fPopover, "NamingConflictPage", "conflict-page");

    QTest::mouseClick(continueButton(page), Qt::LeftButton);
    // The answer reaches the waiting thread, so the test polls for up to 10 seconds rather than
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.answered(); }, 10000));
    EXPECT_EQ(shown.code(), kQvNoError);
    // Exactly the three frames, each the stack's gathered payloads (no row UUIDs).
    const QvPlistDictionary* answer = shown.answer().dictionary();
    ASSERT_NE(answer, nullptr);
    // Three keys and no more: nothing beyond the three stacks' frames goes into the answer.
    ASSERT_EQ(answer->size(), 3u);
    for (const char* frame : {"kNamingConflictFrameType", "kNamingResolutionFrameType", "kConflictActionFrameType"}) {
        SCOPED_TRACE(frame);
        const QvPlistArray* payloads = answer->get(frame).array();
        ASSERT_NE(payloads, nullptr);
        ASSERT_EQ(payloads->size(), 1u);
        EXPECT_FALSE(payloads->at(0).dictionary()->contains("kUUIDKey"));
    }
    const QvPlistDictionary* proposed = answer->get("kNamingResolutionFrameType").array()->at(0).dictionary();
    // The proposed path from fQuestion comes back unchanged.
    EXPECT_EQ(*proposed->get("Data").string(), "/media/RAID/Day 1/A001 1.mov");
}

TEST_F(NamingConflictPage, AFormThatCannotBeGatheredKeepsTheJobWaitingUntilItIsMended)
{
    ShownConflict shown("Unit B", fQuestion);
    NamingConflictVC* page = shown.page();
    // The action row no longer matches its payload: the stack cannot be gathered.
    actionPayload(page)->set("DataType", QvPlistValue::MakeInteger(7));
    QTest::mouseClick(continueButton(page), Qt::LeftButton);
    // Calling gatherData directly shows the same code the click met.
    EXPECT_EQ(page->gatherData(), 2005);
    // Lets any queued answer arrive before the test checks that none did.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.answered());
    EXPECT_TRUE(shown.fPopover->isShown());
    EXPECT_FALSE(page->answerWait()->isSettled());

    // Setting "DataType" back to 6 mends the payload, and the next click answers.
    actionPayload(page)->set("DataType", QvPlistValue::MakeInteger(6));
    QTest::mouseClick(continueButton(page), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.answered(); }, 10000));
    EXPECT_EQ(shown.code(), kQvNoError);
    EXPECT_EQ(shown.answer().dictionary()->size(), 3u);
}

TEST_F(NamingConflictPage, HidingShowsTheWarningsViewAndReopeningStillAnswers)
{
    ShownConflict shown("Unit C", fQuestion);
    NamingConflictVC* page = shown.page();
    // Hiding leaves the pop-over open and only swaps its content.
    QTest::mouseClick(hideButton(page), Qt::LeftButton);
    // At once, without closing, the pop-over shows the warnings view beside the same row.
    ASSERT_TRUE(shown.fPopover->isShown());
    ASSERT_EQ(shown.fPopover->contentViewController(), shown.fWarnings);
    // The warnings view is inactive and keeps the hidden page in fKept, so that the same page can
    // be shown again.
    EXPECT_FALSE(shown.fWarnings->fIsActive);
    EXPECT_EQ(shown.fWarnings->fKept.data(), page);
    EXPECT_FALSE(shown.answered());

    // Puts the kept page back into the pop-over beside the same cell.
    shown.fWarnings->showConflictPageAgain(shown.fPopover, &shown.fCell);
    ASSERT_EQ(shown.fPopover->contentViewController(), page);
    // Loaded again from the question: the same rows.
    EXPECT_EQ(FormStackOf(page, "kNamingConflictFrameType")->infoSet()->numberOfRows(), 1);
    EXPECT_EQ(FormStackOf(page, "kConflictActionFrameType")->infoSet()->numberOfRows(), 1);
    QTest::mouseClick(continueButton(page), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.answered(); }, 10000));
    EXPECT_EQ(shown.code(), kQvNoError);
}

TEST_F(NamingConflictPage, ContinueOnOnePageAnswersOnlyItsOwnJob)
{
    ShownConflict first("Unit D", fQuestion);
    // A second question with its own paths, so the two answers can be told apart.
    ShownConflict second("Unit E", MakeConflictQuestion("/media/SSD/B002.mov", "/media/SSD/B002 1.mov"));
    QTest::mouseClick(continueButton(second.page()), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.answered(); }, 10000));
    // Gives any stray answer to the first page time to arrive before checking that there is none.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.answered());
    EXPECT_FALSE(first.page()->answerWait()->isSettled());
    // The second answer carries the second question's proposed path, not the first question's.
    EXPECT_EQ(*second.answer()
                   .dictionary()
                   ->get("kNamingResolutionFrameType")
                   .array()
                   ->at(0)
                   .dictionary()
                   ->get("Data")
                   .string(),
              "/media/SSD/B002 1.mov");
}

TEST_F(NamingConflictPage, APageWhoseRowIsGoneLoadsNothing)
{
    // The cell is deleted after setHosts and before the page appears, so the page has no job row
    // when it sets up.
    auto* cell = new TestJobCell("Unit F");
    TestWarningsView warnings;
    QvPopover popover(nullptr, QvPopover::Behavior::kApplicationDefined);
    // Loaded directly rather than through ShownConflict, so the cell can be removed between
    // setHosts and appearance.
    auto* page = QvLoadViewController<NamingConflictVC>();
    page->setData(fQuestion);
    page->setHosts(cell, &warnings, &popover);
    delete cell;
    popover.setContentViewController(page);
    EXPECT_EQ(page->setUpForAppearance(), kQvNoJobRow);
    // No stack was loaded (a stack is named after its frame when it loads).
    for (const char* frame : {"kNamingConflictFrameType", "kNamingResolutionFrameType", "kConflictActionFrameType"})
        EXPECT_EQ(FormStackOf(page, frame), nullptr) << frame;
    // The title stays empty, since nothing was loaded for the missing row.
    EXPECT_TRUE(page->pageTitle()->text().isEmpty());
}

} // namespace
