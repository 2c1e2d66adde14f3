// The volume-details pop-over's content: closing the pop-over, in any way, ends the back end's
// once-a-second volume reports.

#include "FormTestPage.h"

#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "support/qt/ProgramHarness.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/FSPopOverVC.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

// The fixture comes from DataHomeTest; this test adds no setup of its own.
class FSPopOver : public DataHomeTest
{
};

TEST_F(FSPopOver, ClosingThePopOverClearsTheShowingFlag)
{
    ProgramHarness program;
    // An empty start status means the program harness started, so the shared delegate exists.
    ASSERT_FALSE(program.startStatus().has_value());
    AppDelegate* delegate = AppDelegate::shared();
    ASSERT_NE(delegate, nullptr);
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    // Each pass builds a new content view and popover, so the two ways of closing are tested
    // apart.
    for (const bool byOwner : {false, true}) {
        SCOPED_TRACE(byOwner ? "closed by its owner" : "closed by the user");
        QvError error = 0;
        auto* content =
            dynamic_cast<FSPopOverVC*>(QvShellRegistry::shared().make(kFSPopOverVCIdentifier, nullptr, 2000, &error));
        ASSERT_NE(content, nullptr);
        QvPopover popover(&anchor, QvPopover::Behavior::kSemitransient);
        popover.setContentViewController(content);
        popover.showRelativeTo(anchor.rect(), &anchor, 2);
        // The flag is set only after the popover is showing, so the check below can tell whether
        // closing it cleared the flag.
        delegate->fIsAnFSPopoverShowing.store(true);
        if (byOwner) {
            popover.closePopover();
        } else {
            popover.close();
        }
        // Lets any close handling that runs through the event loop finish before the flag is read.
        QApplication::processEvents();
        EXPECT_FALSE(delegate->fIsAnFSPopoverShowing.load());
    }
}

} // namespace
