// Where the keyboard is after a menu closes and after a segment switches the page, under a window
// manager: the window it was in stays active and the same control has the focus, so typing and Tab
// go on from there.

#include "DisplayRig.h"

#include "shell/AppDelegate.h"
#include "shell/core/ShellState.h"
#include "ui/mainpane/QvSplitViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

using KeyboardFocus = OnADisplay;

// F10 opens the first menu; one Escape closes it and leaves the bar, a second leaves the bar when
// the first only went back to it. Either way Job ID has the keyboard again: what is typed next is
// added to what it held.
TEST_F(KeyboardFocus, EscapeAfterF10LeavesTheKeyboardWhereItWas)
{
    QLineEdit* jobID = jobIDField();
    type("ab");
    ASSERT_TRUE(waitFor([&] { return jobID->text() == QStringLiteral("ab"); })) << jobID->text().toStdString();
    std::string expected = "ab";
    for (const int escapes : {1, 2}) {
        SCOPED_TRACE(escapes);
        press("F10");
        ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
            << keyboardNow();
        for (int escape = 0; escape < escapes; ++escape)
            press("Escape");
        EXPECT_TRUE(waitFor([&] {
            return QApplication::activePopupWidget() == nullptr && QApplication::activeWindow() == mainWindow() &&
                   QApplication::focusWidget() == jobID;
        })) << keyboardNow();
        const std::string letter(1, static_cast<char>('c' + escapes - 1));
        type(letter);
        expected += letter;
        EXPECT_TRUE(waitFor([&] { return jobID->text().toStdString() == expected; }))
            << "Job ID holds '" << jobID->text().toStdString() << "'; " << keyboardNow();
    }
}

// Space on "Results", then on "Job Info", of a finished job's page: each switches the page and the
// keyboard stays on the segment of that name on the page it opened, in the main window.
TEST_F(KeyboardFocus, SpaceOnASegmentKeepsTheKeyboardOnTheSegment)
{
    const std::string uuid = runJob("Day 1", makeFolder("CARD", {"A001.mov"}), makeFolder("SSD"));
    ASSERT_FALSE(uuid.empty());
    AppDelegate::shared()->openPage(MainPanePages::kOnGoingJobs, uuid);
    for (const char* segment : {"fTaskViewButton", "fJobViewButton"}) {
        SCOPED_TRACE(segment);
        // The page it leaves may be deleted, and another made at its address.
        const QPointer<QWidget> page = QvSplitViewController::shared()->mainPanePage();
        auto* button = page != nullptr ? page->findChild<QWidget*>(QString::fromLatin1(segment)) : nullptr;
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(waitFor([&] { return button->isVisible(); }));
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == button; })) << keyboardNow();
        press("space");
        EXPECT_TRUE(waitFor([&] {
            QWidget* opened = QvSplitViewController::shared()->mainPanePage();
            QWidget* focus = QApplication::focusWidget();
            return opened != nullptr && opened != page.data() && QApplication::activeWindow() == mainWindow() &&
                   focus != nullptr && focus->objectName() == QLatin1String(segment) && opened->isAncestorOf(focus);
        })) << keyboardNow();
    }
}

} // namespace
