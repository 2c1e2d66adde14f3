// Page bases, the notice listener and the pop-over.

#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "support/TestSupport.h"
#include "support/qt/ForcedAppearance.h"
#include "support/qt/RecordingPresenter.h"
#include "ui/toolkit/Listener.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using mavrel::test::ForcedAppearance;
using mavrel::test::RecordingPresenter;
using mavrel::test::ScopedEnv;

namespace {

QvPlistValue Payload(std::optional<QvPlistValue> key, std::optional<QvPlistValue> data)
{
    // A key or data left empty as an optional is absent from the dictionary, not stored as an
    // empty value, which is what the walk's pass-over cases rely on.
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    if (key)
        payload.dictionary()->set("Key", *key);
    if (data)
        payload.dictionary()->set("Data", *data);
    return payload;
}

QvPlistValue Text(const char* text)
{
    return QvPlistValue::MakeString(text);
}

QvPlistValue Frame(std::vector<QvPlistValue> payloads)
{
    // Each payload is moved into a fresh array, the frame shape that traverse and checkPaths read.
    QvPlistValue array = QvPlistValue::MakeArray();
    for (QvPlistValue& payload : payloads)
        array.array()->append(std::move(payload));
    return array;
}

// The walk as the preset page uses it for its name: a non-empty string is found; another type is
// its error 2155.
struct NameSearch
{
    bool found = false;
    int calls = 0;
    // The callback runs only for payloads keyed "kPresetName" with data; calls counts those runs,
    // so it shows how far the walk got before it stopped.
    QvError run(const QvPlistValue& frame)
    {
        return QvViewController::traverse(frame, "kPresetName", [this](const QvPlistValue& data, QvError& error) {
            ++calls;
            // Non-string data sets 2155 in the walk's error and returns false, which stops the
            // walk and makes traverse return that error.
            if (data.string() == nullptr) {
                error = 2155;
                return false;
            }
            // Returning !found keeps walking after an empty name and stops at the first non-empty
            // one; an empty name followed by "Card A" makes two calls and ends found.
            found = !data.string()->empty();
            return !found;
        });
    }
};

TEST(ViewControllerBase, TraverseWalksMatchingPayloadsUntilFoundOrBroken)
{
    struct Case
    {
        const char* name;
        QvPlistValue frame;
        QvError error;
        bool found;
        int calls;
    };
    // Per the cases, a key that is empty or not a string ends the whole walk with 2022 before any
    // call, even when a proper payload follows; payloads missing key or data, or with another key,
    // are skipped without a call.
    const Case cases[] = {
        {"empty frame", Frame({}), 0, false, 0},
        {"empty key ends the walk", Frame({Payload(Text(""), Text("x")), Payload(Text("kPresetName"), Text("A"))}),
         2022, false, 0},
        {"key that is no text", Frame({Payload(QvPlistValue::MakeInteger(3), Text("x"))}), 2022, false, 0},
        {"empty name, then a proper one",
         Frame({Payload(Text("kPresetName"), Text("")), Payload(Text("kPresetName"), Text("Card A"))}), 0, true, 2},
        {"number where text is wanted", Frame({Payload(Text("kPresetName"), QvPlistValue::MakeInteger(4))}), 2155,
         false, 1},
        {"no key and no data are passed over",
         Frame({Payload(std::nullopt, Text("x")), Payload(Text("kPresetName"), std::nullopt),
                Payload(Text("other"), Text("x")), Payload(Text("kPresetName"), Text("B"))}),
         0, true, 1},
        {"found stops the walk",
         Frame({Payload(Text("kPresetName"), Text("A")), Payload(Text("kPresetName"), QvPlistValue::MakeInteger(1))}),
         0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new search for each case, so found and calls start at false and zero.
        NameSearch search;
        EXPECT_EQ(search.run(c.frame), c.error);
        EXPECT_EQ(search.found, c.found);
        EXPECT_EQ(search.calls, c.calls);
    }
}

// A minimal stack page, a 400-high base stack with its bottom anchored and two action buttons,
// with the protected members made public so the tests can read and change them.
class StackPage : public QvStackViewController
{
public:
    StackPage()
    {
        // The root view is made first because every widget below takes fView as its parent.
        makeRootView();
        fBaseStackView = new QWidget(fView);
        fBaseStackView->setFixedHeight(400);
        // With this flag set, a collapse notice resizes the base stack; the collapse test clears
        // it to show the resize is skipped.
        fBaseStackViewBottomConstraint = true;
        fActionButtonOne = new QPushButton(fView);
        fActionButtonTwo = new QPushButton(fView);
        fActionButtonTwoWidthConstraint = true;
    }

    using QvStackViewController::fActionButtonOne;
    using QvStackViewController::fActionButtonTwo;
    using QvStackViewController::fBaseStackView;
    using QvStackViewController::fBaseStackViewBottomConstraint;
    using QvViewController::fView;
};

QvNotification Offset(std::optional<QVariant> offset)
{
    // The collapse notice's offset key is set only when a value is given, and any QVariant goes
    // in, so absent and non-numeric offsets can both be sent.
    QvNotification notice{QvNotifications::Internal::Name::kJobVCCollapse, {}};
    if (offset)
        notice.userInfo[QvNotifications::Internal::InfoKey::kInfoSetScrollViewHeightOffsetKey] = *offset;
    return notice;
}

TEST(ViewControllerBase, CollapseResizesTheBaseStackByTheOffsetOnly)
{
    StackPage page;
    // 400 - 140 = 260, and +140 brings it back to 400, so the offset is added to the current
    // height rather than taken as the new one.
    page.handleResizingDueToCollapse(Offset(-140.0));
    EXPECT_EQ(page.fBaseStackView->height(), 260);
    page.handleResizingDueToCollapse(Offset(140.0));
    EXPECT_EQ(page.fBaseStackView->height(), 400);
    // Neither a missing offset nor the string "tall" changes the height; it stays at 400.
    page.handleResizingDueToCollapse(Offset(std::nullopt));
    page.handleResizingDueToCollapse(Offset(QVariant(QStringLiteral("tall"))));
    EXPECT_EQ(page.fBaseStackView->height(), 400);
    page.fBaseStackViewBottomConstraint = false;
    // Without the bottom anchor even a valid offset leaves the stack at 400.
    page.handleResizingDueToCollapse(Offset(-140.0));
    EXPECT_EQ(page.fBaseStackView->height(), 400) << "no bottom anchor, no resizing";
}

TEST(ViewControllerBase, HideAllOutletsWidensTheSecondButtonOnlyInJapanese)
{
    for (const char* language : {"ja", "de"}) {
        SCOPED_TRACE(language);
        // The page is built inside the scope of the chosen LANGUAGE, so it is made and laid out
        // under that language.
        ScopedEnv chosen("LANGUAGE", language);
        StackPage page;
        page.show();
        // The width is read after show, once layout has sized the button, so the German case can
        // compare it after hiding.
        const int width = page.fActionButtonTwo->width();
        page.hideAllOutlets();
        EXPECT_TRUE(page.fActionButtonOne->isHidden());
        EXPECT_TRUE(page.fActionButtonTwo->isHidden());
        // In Japanese the second button is fixed at exactly 90, both minimum and maximum; in
        // German its width is left as shown.
        if (std::string(language) == "ja") {
            EXPECT_EQ(page.fActionButtonTwo->minimumWidth(), 90);
            EXPECT_EQ(page.fActionButtonTwo->maximumWidth(), 90);
        } else {
            EXPECT_EQ(page.fActionButtonTwo->width(), width);
        }
    }
}

TEST(ViewControllerBase, CheckPathsAlertsOnceForAnEmptyFrame)
{
    // The presenter records the alerts requested while it lives, so the test can count them and
    // read each request.
    RecordingPresenter dialogs;
    StackPage page;
    // A frame with one payload passes and raises nothing.
    EXPECT_TRUE(page.checkPaths(Frame({Payload(Text("Source"), Text("/a"))}), 1));
    EXPECT_EQ(dialogs.count(), 0u);
    // An empty frame fails and raises exactly one alert, whose type is the type argument passed
    // (17), with no prompt and code 0.
    EXPECT_FALSE(page.checkPaths(Frame({}), 17));
    ASSERT_EQ(dialogs.count(), 1u);
    EXPECT_EQ(dialogs.dialogs()[0].request.fType, 17);
    EXPECT_FALSE(dialogs.dialogs()[0].request.fPrompt.has_value());
    EXPECT_EQ(dialogs.dialogs()[0].request.fCode, 0);
}

TEST(ViewControllerBase, ColoursFollowTheAppearanceOnlyWithEveryControl)
{
    // The appearance is forced to light, and set switches it; light gives 238,242,248 and dark
    // 28,28,28.
    ForcedAppearance forced(QvAppearanceProvider::Appearance::kAqua);
    StackPage page;
    page.show();
    EXPECT_EQ(page.fView->effectiveBackgroundColor()->nsColor->rgb(), QColor(238, 242, 248).rgb());
    forced.set(QvAppearanceProvider::Appearance::kDarkAqua);
    EXPECT_EQ(page.fView->effectiveBackgroundColor()->nsColor->rgb(), QColor(28, 28, 28).rgb());

    {
        // With the palette entry "mainPaneBackgroundColor" missing, setColor returns 2074 and the
        // view keeps the dark colour it already had.
        ColorPalette::ScopedMissing missing({"mainPaneBackgroundColor"});
        EXPECT_EQ(page.setColor(), 2074);
        EXPECT_EQ(page.fView->effectiveBackgroundColor()->nsColor->rgb(), QColor(28, 28, 28).rgb());
    }
    // The root is kept aside so its colour can still be read after fView is cleared.
    QvView* root = page.fView;
    page.fView = nullptr;
    // With no root view checkUIProperties returns 2000, and the later switch back to light leaves
    // the old root dark.
    EXPECT_EQ(page.checkUIProperties(), 2000);
    forced.set(QvAppearanceProvider::Appearance::kAqua);
    EXPECT_EQ(root->effectiveBackgroundColor()->nsColor->rgb(), QColor(28, 28, 28).rgb())
        << "without its root view a page paints nothing";
}

// ---- Listener ----

class ListeningPage : public QObject, public Listener
{
public:
    // The listener is given this object; the table pairs each handler with its notice name, and
    // loading registers every entry of the table.
    ListeningPage() : Listener(this)
    {
        fNotificationConnections = {
            {[this](const QvNotification&) {
                 ++openJob;
                 // The kOpenJob handler records the calling thread, so the test can tell which
                 // thread delivered each notice.
                 threads.push_back(std::this_thread::get_id());
             },
             QvNotifications::Internal::Name::kOpenJob},
            {[this](const QvNotification&) { ++settings; }, QvNotifications::Internal::Name::kOpenSettings},
        };
    }
    int openJob = 0;
    int settings = 0;
    std::vector<std::thread::id> threads;
};

TEST(ListenerTable, RegistersTheWholeTableDeliversOnThePostingThreadAndForgetsTheDead)
{
    QvNotificationCenter& centre = QvNotificationCenter::defaultCenter();
    auto page = std::make_unique<ListeningPage>();
    EXPECT_EQ(page->loadInternalNotifications(), 0);
    centre.post(QvNotifications::Internal::Name::kOpenJob);
    centre.post(QvNotifications::Internal::Name::kOpenSettings);
    // Posted from a second thread; threads[1] equal to that thread's id shows the handler ran on
    // the posting thread.
    std::thread poster([&] { centre.post(QvNotifications::Internal::Name::kOpenJob); });
    const std::thread::id posterId = poster.get_id();
    // Joined before the checks, as the counters are plain ints written by the handler on the other
    // thread.
    poster.join();
    EXPECT_EQ(page->openJob, 2);
    EXPECT_EQ(page->settings, 1);
    ASSERT_EQ(page->threads.size(), 2u);
    EXPECT_EQ(page->threads[0], std::this_thread::get_id());
    EXPECT_EQ(page->threads[1], posterId);

    // After unloading, a kOpenJob post no longer reaches the page, so openJob stays at 2.
    EXPECT_EQ(page->unloadInternalNotifications(), 0);
    centre.post(QvNotifications::Internal::Name::kOpenJob);
    EXPECT_EQ(page->openJob, 2);

    // Loading twice registers the table twice, so one kOpenSettings post adds two: 1 + 2 = 3.
    EXPECT_EQ(page->loadInternalNotifications(), 0);
    EXPECT_EQ(page->loadInternalNotifications(), 0);
    centre.post(QvNotifications::Internal::Name::kOpenSettings);
    EXPECT_EQ(page->settings, 3) << "registered twice, delivered twice";

    // Destroying the page removes its registrations from the centre, so the final post has no
    // handler of the freed page to call.
    const size_t before = centre.registrationCount();
    page.reset();
    EXPECT_LT(centre.registrationCount(), before);
    centre.post(QvNotifications::Internal::Name::kOpenSettings); // nothing left to call
}

// ---- Pop-over ----

// Counts into its owner's counters, which outlive it.
class CountingContent : public QvViewController
{
public:
    // The counters are references to ints owned by whoever makes the content, so they must outlive
    // it; the minimum size gives the pop-over something to lay out.
    CountingContent(int& appeared, int& disappeared) : fAppeared(appeared), fDisappeared(disappeared)
    {
        makeRootView();
        setMinimumSize(120, 80);
    }
    void viewWillAppear() override { ++fAppeared; }
    void viewWillDisappear() override { ++fDisappeared; }

private:
    int& fAppeared;
    int& fDisappeared;
};

struct ClosingDelegate : QvPopoverDelegate
{
    // allow is the answer to popoverShouldClose; asked counts those questions and closed counts
    // the close reports.
    bool allow = true;
    int asked = 0;
    int closed = 0;
    bool popoverShouldClose(QvPopover*) override
    {
        ++asked;
        return allow;
    }
    void popoverDidClose(QvPopover*) override { ++closed; }
};

class Popover : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A 600 by 400 window with the anchor near its middle and a second button at the top left,
        // the target for clicks and keys outside the pop-over.
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        anchor = new QPushButton(QStringLiteral("Anchor"), window.get());
        anchor->setGeometry(250, 180, 100, 30);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), window.get());
        elsewhere->setGeometry(10, 10, 100, 30);
        window->show();
    }
    QvPopover* open(QvPopover::Behavior behavior)
    {
        // Counters are reset on each open, so they count only this pop-over; it is shown below the
        // anchor, edge 3, the edge a flip turns into 1, above.
        auto* popover = new QvPopover(window.get(), behavior);
        appeared = 0;
        disappeared = 0;
        popover->setContentViewController(new CountingContent(appeared, disappeared));
        // The delegate is passed together with the fixture's lifetime object.
        popover->setDelegate(&delegate, &lifetime);
        popover->showRelativeTo(anchor->rect(), anchor, 3);
        return popover;
    }
    std::unique_ptr<QWidget> window;
    QPushButton* anchor = nullptr;
    QPushButton* elsewhere = nullptr;
    int appeared = 0;
    int disappeared = 0;
    ClosingDelegate delegate;
    QObject lifetime;
};

TEST_F(Popover, EveryWayOfClosingTellsTheContentOnce)
{
    using Behavior = QvPopover::Behavior;
    struct Way
    {
        const char* name;
        Behavior behavior;
        std::function<void(QvPopover*&, Popover&)> close;
        // How many times the delegate is asked: the program's own close and both destructions ask
        // nothing; every user or window-system close asks once.
        int asked; // delegate questions
    };
    const std::vector<Way> ways = {
        {"told by the program", Behavior::kApplicationDefined, [](QvPopover*& p, Popover&) { p->closePopover(); }, 0},
        {"Escape", Behavior::kSemitransient, [](QvPopover*& p, Popover&) { QTest::keyClick(p, Qt::Key_Escape); }, 1},
        // Opened by the mouse, it leaves the keyboard in the anchor's window: Escape there closes it too.
        {"Escape in the anchor's window", Behavior::kSemitransient,
         [](QvPopover*&, Popover& t) { QTest::keyClick(t.elsewhere, Qt::Key_Escape); }, 1},
        {"a click elsewhere in the anchor's window", Behavior::kSemitransient,
         [](QvPopover*&, Popover& t) { QTest::mousePress(t.elsewhere, Qt::LeftButton); }, 1},
        {"the window system closing a transient one", Behavior::kTransient, [](QvPopover*& p, Popover&) { p->close(); },
         1},
        {"the pop-over destroyed while shown", Behavior::kSemitransient,
         [](QvPopover*& p, Popover&) {
             delete p;
             p = nullptr;
         },
         0},
        {"the anchor destroyed", Behavior::kApplicationDefined, [](QvPopover*&, Popover& t) { delete t.anchor; }, 0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // SetUp is run again by hand so each way gets a new window and anchor; window.reset at the
        // end of the loop destroys the last one and its children.
        SetUp();
        // A new delegate for each way, so asked and closed start at zero.
        delegate = ClosingDelegate{};
        QvPopover* popover = open(way.behavior);
        ASSERT_TRUE(popover->isShown());
        EXPECT_EQ(appeared, 1);
        // Showing an open pop-over again on another edge only moves it: appeared stays at 1.
        popover->showRelativeTo(anchor->rect(), anchor, 1); // moving an open one is no new show
        EXPECT_EQ(appeared, 1);
        way.close(popover, *this);
        EXPECT_EQ(disappeared, 1);
        // Skipped when the way deleted the pop-over and set the pointer to null.
        if (popover != nullptr) {
            EXPECT_FALSE(popover->isShown());
            // A second close of a closed pop-over neither tells the content nor the delegate, so
            // disappeared and closed stay at 1.
            popover->closePopover();
            EXPECT_EQ(disappeared, 1) << "closing a closed pop-over tells no one";
        }
        EXPECT_EQ(delegate.asked, way.asked);
        EXPECT_EQ(delegate.closed, 1);
        window.reset();
    }
}

// One Escape closes one pop-over, the innermost (an inner pop-over opened from a control of the outer
// one before the outer one), whether it reaches a pop-over or the window they came from.
TEST_F(Popover, EscapeClosesOnlyTheInnermostPopover)
{
    struct Case
    {
        const char* name;
        // Where each Escape is pressed: the inner pop-over then the outer one, or the main window.
        bool onThePopovers;
    };
    for (const Case& c : {Case{"on the pop-overs", true}, Case{"in the window they came from", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        QvPopover* outer = open(QvPopover::Behavior::kSemitransient);
        // The inner anchor sits on the outer pop-over's content, and the inner pop-over hangs on
        // that button, which is what makes it the inner one.
        auto* innerAnchor = new QPushButton(QStringLiteral("Inner"), outer->contentViewController()->view());
        innerAnchor->setGeometry(10, 10, 80, 24);
        innerAnchor->show();
        int innerAppeared = 0;
        int innerDisappeared = 0;
        auto* inner = new QvPopover(innerAnchor, QvPopover::Behavior::kSemitransient);
        inner->setContentViewController(new CountingContent(innerAppeared, innerDisappeared));
        inner->showRelativeTo(innerAnchor->rect(), innerAnchor, 2);
        ASSERT_TRUE(inner->isShown());

        // The first Escape goes to the inner pop-over or to a button in the main window; either
        // way only the inner one closes, and the outer content is not told.
        QTest::keyClick(c.onThePopovers ? static_cast<QWidget*>(inner) : elsewhere, Qt::Key_Escape);
        EXPECT_FALSE(inner->isShown());
        EXPECT_TRUE(outer->isShown()) << "one Escape, one pop-over";
        EXPECT_EQ(innerDisappeared, 1);
        EXPECT_EQ(disappeared, 0);

        // The second Escape, pressed the same way, now reaches the outer pop-over and closes it,
        // and the inner count stays at 1.
        QTest::keyClick(c.onThePopovers ? static_cast<QWidget*>(outer) : elsewhere, Qt::Key_Escape);
        EXPECT_FALSE(outer->isShown());
        EXPECT_EQ(disappeared, 1);
        EXPECT_EQ(innerDisappeared, 1);
        window.reset();
    }
}

TEST_F(Popover, ARefusingDelegateKeepsAUserCloseOpen)
{
    QvPopover* popover = open(QvPopover::Behavior::kSemitransient);
    delegate.allow = false;
    // Escape asks the delegate, which refuses, and performClose asks again and returns false: two
    // questions, and the pop-over still shown.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->performClose());
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(disappeared, 0);
    EXPECT_EQ(delegate.asked, 2);
    // The program's own close skips the delegate, so it closes despite allow being false.
    popover->closePopover();
    EXPECT_EQ(disappeared, 1) << "the program's close is not asked";
}

// A page taller than the screen ran off its bottom: the pop-over stays inside the screen's free area
// and its content scrolls, down to its last control; a short page is shown whole, and the pop-over
// follows a page that grows while shown.
TEST_F(Popover, FitsTheScreenAndScrollsAPageTallerThanIt)
{
    const QRect screen = anchor->screen()->availableGeometry();
    // The free area is the screen's available area inset by kScreenMargin on every side; every
    // pop-over must fit inside it.
    const QRect free = screen.adjusted(QvPopover::kScreenMargin, QvPopover::kScreenMargin, -QvPopover::kScreenMargin,
                                       -QvPopover::kScreenMargin);
    struct Case
    {
        const char* name;
        int pageHeight;
        int grownHeight; // 0: the page keeps its height
    };
    const Case cases[] = {
        {"a short page", 200, 0},
        {"a page three screens high", 3 * screen.height(), 0},
        {"a page that grows past the screen while shown", 200, 2 * screen.height()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QvPopover* popover = open(QvPopover::Behavior::kApplicationDefined);
        QvViewController* page = popover->contentViewController();
        // First at the top, a stretch, Last at the bottom, so Last sits on the page's bottom edge
        // and is reachable only by scrolling when the page is cut.
        auto* column = new QVBoxLayout(page->view());
        column->setContentsMargins(0, 0, 0, 0);
        auto* first = new QPushButton(QStringLiteral("First"), page->view());
        auto* last = new QPushButton(QStringLiteral("Last"), page->view());
        column->addWidget(first);
        column->addStretch(1);
        column->addWidget(last);
        page->setFixedHeight(test.pageHeight);
        // Shown again after the fixed height is set, so the placement uses the new height.
        popover->showRelativeTo(anchor->rect(), anchor, 2);
        QApplication::processEvents();
        // The growing case is first checked shown whole at 200, then waits up to 2000 ms for the
        // pop-over to follow the new height.
        if (test.grownHeight > 0) {
            ASSERT_EQ(popover->height(), test.pageHeight);
            page->setFixedHeight(test.grownHeight);
            ASSERT_TRUE(QTest::qWaitFor([&] { return popover->height() > test.pageHeight; }, 2000));
        }
        const int wanted = test.grownHeight > 0 ? test.grownHeight : test.pageHeight;
        EXPECT_TRUE(free.contains(popover->geometry()));
        // The height is the wanted one capped at the free area: a 200 page shows 200 high, a page
        // three screens high shows the free height.
        EXPECT_EQ(popover->height(), std::min(wanted, free.height()));
        EXPECT_GE(popover->width(), page->minimumWidth());

        // The last control is brought into view by the pop-over's scrolling.
        auto* scroll = popover->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        scroll->ensureWidgetVisible(last, 0, 0);
        QApplication::processEvents();
        const QRect lastInPopover(last->mapTo(popover, QPoint(0, 0)), last->size());
        EXPECT_TRUE(popover->rect().contains(lastInPopover));
        // The scroll bar shows only when the page is taller than the free area.
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), wanted > free.height());
        // Each case deletes its pop-over; the next open makes a new one in the same window.
        delete popover;
    }
}

TEST_F(Popover, FlipsToTheOtherEdgeWhenItWouldLeaveTheScreen)
{
    QvPopover* popover = open(QvPopover::Behavior::kApplicationDefined);
    const QRect screen = anchor->screen()->availableGeometry();
    // The window is placed against the bottom of the screen and the anchor against the window's
    // bottom, so below the anchor there is no screen left.
    window->move(screen.left(), screen.bottom() - window->height() + 1);
    anchor->move(250, window->height() - anchor->height());
    popover->showRelativeTo(anchor->rect(), anchor, 3);
    // With no room on the preferred edge 3, the pop-over flips to 1 and ends at or above the
    // anchor's top.
    EXPECT_EQ(popover->shownEdge(), 1) << "no room below, so above";
    EXPECT_LE(popover->geometry().bottom(), anchor->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_TRUE(screen.contains(popover->geometry()));
    popover->closePopover();
}

// A pop-over opens inside its window, below the menu bar: beside a control near the window's top it
// slides down from over the bar, near the bottom it slides up, and below a control with no room
// under it in the window it flips above (the screen has room below). A window too small for it
// leaves it where the screen alone would; one opened from another pop-over keeps to the main window.
TEST(PopoverPlacement, InsideItsWindowBelowTheMenuBar)
{
    struct Case
    {
        const char* name;
        QSize window;
        QPoint anchorAt; // in the central widget
        int preferredEdge;
        bool fromAnotherPopover;
        bool insideTheWindow;
        int shownEdge;
    };
    // The third case has no room below inside the window (control at 240 to 270 in a 300 window,
    // page 120 high), so it flips to 1; the last window is smaller than the 150 by 120 page.
    const Case cases[] = {
        {"beside a control near the top", {600, 300}, {20, 0}, 2, false, true, 2},
        {"beside a control near the bottom", {600, 300}, {20, 240}, 2, false, true, 2},
        {"below a control at the bottom", {600, 300}, {250, 240}, 3, false, true, 1},
        {"from another pop-over near the top", {600, 300}, {20, 0}, 2, true, true, 2},
        {"a window smaller than the pop-over", {200, 100}, {20, 0}, 2, false, false, 2},
    };
    const QSize page(150, 120);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.setCentralWidget(new QWidget);
        window.resize(test.window);
        const QRect screen = window.screen()->availableGeometry();
        // Centred on the screen, so the screen itself has room on every side and any limit comes
        // from the window.
        window.move(screen.center() - QPoint(test.window.width() / 2, test.window.height() / 2));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* control = new QPushButton(QStringLiteral("Control"), window.centralWidget());
        control->setGeometry(QRect(test.anchorAt, QSize(100, 30)));
        control->show();
        QWidget* anchor = control;
        std::unique_ptr<QvPopover> outer;
        // The anchor becomes a row inside another pop-over's content, to show the pop-over still
        // keeps to the main window.
        if (test.fromAnotherPopover) {
            int appeared = 0;
            int disappeared = 0;
            outer = std::make_unique<QvPopover>(control, QvPopover::Behavior::kApplicationDefined);
            outer->setContentViewController(new CountingContent(appeared, disappeared));
            outer->showRelativeTo(control->rect(), control, 2);
            anchor = new QPushButton(QStringLiteral("Row"), outer->contentViewController()->view());
            anchor->setGeometry(0, 0, 100, 20);
            anchor->show();
        }
        int appeared = 0;
        int disappeared = 0;
        // Made on the stack after window and outer, so it is destroyed before the widgets it hangs
        // on.
        QvPopover popover(anchor, QvPopover::Behavior::kApplicationDefined);
        auto* content = new CountingContent(appeared, disappeared);
        content->setFixedSize(page);
        popover.setContentViewController(content);
        popover.showRelativeTo(anchor->rect(), anchor, test.preferredEdge);
        const QRect frame = popover.geometry();
        const QWidget* bar = window.menuBar();
        // The window's area below its menu bar in global coordinates, from the row under the bar
        // to the bottom-right pixel.
        const QRect belowTheBar(window.mapToGlobal(QPoint(0, bar->geometry().bottom() + 1)),
                                window.mapToGlobal(QPoint(window.width() - 1, window.height() - 1)));
        EXPECT_EQ(frame.size(), page);
        EXPECT_EQ(popover.shownEdge(), test.shownEdge);
        EXPECT_EQ(belowTheBar.contains(frame), test.insideTheWindow)
            << "window below its bar " << belowTheBar.x() << "," << belowTheBar.y() << " " << belowTheBar.width() << "x"
            << belowTheBar.height() << "; pop-over " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height();
        const QRect target(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // A flip must come from the window alone: the screen still had room for the page below the
        // control.
        if (test.shownEdge != test.preferredEdge) {
            ASSERT_LE(target.bottom() + page.height(), screen.bottom() - QvPopover::kScreenMargin)
                << "the screen has room where the window has none";
        }
        if (test.insideTheWindow) {
            // Beside means its left edge directly follows the control's right edge; above means
            // its bottom is above the control's top.
            EXPECT_TRUE(test.shownEdge == 2 ? frame.left() == target.right() + 1 : frame.bottom() < target.top())
                << "beside its control";
        } else {
            // Where the screen alone puts it: beside the control, centred on it.
            EXPECT_EQ(frame.topLeft(), QPoint(target.right() + 1, target.center().y() - page.height() / 2));
        }
        popover.closePopover();
    }
}

} // namespace
