// Forms inside the running program: the volume-details content ends the back end's once-a-second
// volume reports when its pop-over closes, and the table's work asked from another thread is done
// on the main thread while the caller waits.

#include "FormTestPage.h"

#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "support/qt/ProgramHarness.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/FSPopOverVC.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mavrel::test;

namespace {

// Adds nothing of its own; all setup comes from DataHomeTest.
class FormsInProgram : public DataHomeTest
{
};

TEST_F(FormsInProgram, ClosingTheVolumePopOverClearsTheShowingFlag)
{
    ProgramHarness program;
    // An empty start status means the program harness started without error.
    ASSERT_FALSE(program.startStatus().has_value());
    AppDelegate* delegate = AppDelegate::shared();
    ASSERT_NE(delegate, nullptr);
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    // The same check runs twice: once closed through the pop-over's owner call, and once through a
    // plain close.
    for (const bool byOwner : {false, true}) {
        SCOPED_TRACE(byOwner ? "closed by its owner" : "closed by the user");
        QvError error = 0;
        auto* content =
            dynamic_cast<FSPopOverVC*>(QvShellRegistry::shared().make(kFSPopOverVCIdentifier, nullptr, 2000, &error));
        ASSERT_NE(content, nullptr);
        QvPopover popover(&anchor, QvPopover::Behavior::kSemitransient);
        popover.setContentViewController(content);
        popover.showRelativeTo(anchor.rect(), &anchor, 2);
        // The flag is raised by hand after showing, so only the close can bring it back to false.
        delegate->setAnFSPopoverShowing(true);
        if (byOwner) {
            popover.closePopover();
        } else {
            popover.close();
        }
        // Lets the close's queued work run before the flag is read.
        QApplication::processEvents();
        EXPECT_FALSE(delegate->isAnFSPopoverShowing());
    }
}

TEST_F(FormsInProgram, RemovalAndTheDuplicateScanFromAnotherThreadRunOnTheMainThread)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    ScopedTempDir root;
    FormPage page;
    InfoStack* stack =
        page.addStack(kSourcesFrameType, Array({Payload(kDefaultFileSystemKey, 9, Text(root.path() + "/A")),
                                                Payload(kDefaultFileSystemKey, 9, Text(root.path() + "/B"))}));
    ASSERT_NE(stack, nullptr);
    std::atomic<bool> done{false};
    QvError removed = -1;
    bool found = false;
    int index = -1;
    // The worker calls the set from a second thread. The results can only come back if the main
    // thread keeps turning its event loop while the worker waits.
    std::thread worker([&] {
        QvError error = 0;
        found = stack->infoSet()->containsFileSystemItem(root.path() + "/B", &index, &error, true);
        removed = stack->infoSet()->removeRow(0);
        done = true;
    });
    // Polls while processing events for up to 60 seconds. A plain wait or an early join would stop
    // the main thread from doing the worker's requests.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
    worker.join();
    EXPECT_TRUE(found);
    // B was the second payload, so it is found at index 1. Once row 0 is removed, the only row
    // left shows "B" as its display name.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(removed, 0);
    ASSERT_EQ(stack->infoSet()->numberOfRows(), 1);
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text(), "B");
}

} // namespace
