// The new-job page driven by key presses only: where the focus is at the start, the order Tab
// follows, and a job composed and started without the mouse.

#include "MainPaneRig.h"

#include "app/MavrelProgram.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

constexpr int kWait = 60000;

class JobPageKeyboard : public MainPaneRig
{
protected:
    void SetUp() override
    {
        MainPaneRig::SetUp();
        fPage = shownJobPage();
        ASSERT_NE(fPage, nullptr);
        QWidget* window = MavrelMainWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        QApplication::processEvents();
    }

    // Presses Tab until the widget has the focus; false when a round of the page never reaches it.
    bool tabTo(QWidget* widget)
    {
        for (int step = 0; step < 200 && QApplication::focusWidget() != widget; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == widget;
    }

    // The part of the page a widget belongs to, in the page's order; 4 the header.
    int partOf(QWidget* widget) const
    {
        const std::vector<InfoStack*> parts = {
            FormStackOf(fPage, "kJobFrameType"), FormStackOf(fPage, "kSourcesFrameType"),
            FormStackOf(fPage, "kDestinationFrameType"), FormStackOf(fPage, "kChecksumsAndReportsFrameType")};
        for (size_t index = 0; index < parts.size(); ++index)
            if (parts[index]->isAncestorOf(widget))
                return static_cast<int>(index);
        return 4;
    }

    QLineEdit* jobIDField() const
    {
        return FormStackOf(fPage, "kJobFrameType")->infoSet()->existingRowView(0)->inputText();
    }
    QWidget* start() const { return QvMainPaneController::headerButton(fPage->actionButtonTwo()); }

    JobVC* fPage = nullptr;
};

TEST_F(JobPageKeyboard, OpensInJobIDAndTabFollowsThePageToStart)
{
    EXPECT_EQ(QApplication::focusWidget(), jobIDField());

    // From Job ID to Start: the parts in the page's order, the options before Start.
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (int step = 0; step < 200 && visited.back() != start(); ++step) {
        press(Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
        ASSERT_TRUE(fPage->isAncestorOf(visited.back())) << "left the page before Start";
    }
    int part = 0;
    bool optionSeen = false;
    for (QWidget* stop : visited) {
        SCOPED_TRACE(stop->metaObject()->className());
        EXPECT_EQ(dynamic_cast<InfoSet*>(stop), nullptr) << "a stack's table is a stop that shows no mark";
        EXPECT_GE(partOf(stop), part) << "a stop before the part it follows";
        part = partOf(stop);
        optionSeen = optionSeen || part == 3;
    }
    EXPECT_TRUE(optionSeen);
    EXPECT_NE(std::find(visited.begin(), visited.end(), FormStackOf(fPage, "kSourcesFrameType")->addButton()),
              visited.end());
    EXPECT_NE(std::find(visited.begin(), visited.end(), start()), visited.end());

    // Shift+Tab walks the same stops backwards.
    jobIDField()->setFocus();
    ASSERT_TRUE(tabTo(start()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    const auto at = std::find(visited.begin(), visited.end(), start());
    ASSERT_NE(at, visited.begin());
    EXPECT_EQ(QApplication::focusWidget(), *(at - 1));
}

// The page is one part of the window's round: Tab goes on from Start to the sidebar and comes back
// into the page at its first stop, Shift+Tab the other way round; no stop on the way is a bare scroll area.
TEST_F(JobPageKeyboard, TabGoesOnToTheSidebarAndEntersThePageAtItsFirstStop)
{
    QWidget* window = MavrelMainWindow();
    auto* archive = window->findChild<QWidget*>(QStringLiteral("fJobArchiveButton"));
    auto* settings = window->findChild<QWidget*>(QStringLiteral("fSettingsButton"));
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(settings, nullptr);

    ASSERT_TRUE(tabTo(start()));
    press(Qt::Key_Tab);
    EXPECT_FALSE(fPage->isAncestorOf(QApplication::focusWidget())) << "Tab after Start stayed in the page";
    std::vector<QWidget*> outside;
    for (int step = 0; step < 50 && !fPage->isAncestorOf(QApplication::focusWidget()); ++step) {
        outside.push_back(QApplication::focusWidget());
        press(Qt::Key_Tab);
    }
    // Entered at its first stop, the Job section's, and Job ID is next.
    EXPECT_EQ(QApplication::focusWidget(), fPage->tabStops().front());
    EXPECT_EQ(partOf(QApplication::focusWidget()), 0);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), jobIDField());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(std::find(outside.begin(), outside.end(), archive), outside.end());
    EXPECT_NE(std::find(outside.begin(), outside.end(), settings), outside.end());
    for (QWidget* stop : outside)
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop) != nullptr && dynamic_cast<QvTableView*>(stop) == nullptr, false)
            << stop->objectName().toStdString() << " is a scroll area that shows no mark";

    // Backwards: from the first stop out of the page, and back in at Start.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), outside.back());
    for (int step = 0; step < 50 && !fPage->isAncestorOf(QApplication::focusWidget()); ++step)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), start()) << "the page is entered backwards at Start";
}

TEST_F(JobPageKeyboard, AJobComposedAndStartedWithKeysOnly)
{
    WriteFile(fWork / "CARD/A001.mov", std::string(1024, 'a'));
    std::filesystem::create_directories(fWork / "SSD");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("DAY-01"));
    for (const auto& [stack, path] : {std::pair{FormStackOf(fPage, "kSourcesFrameType"), fWork / "CARD"},
                                      std::pair{FormStackOf(fPage, "kDestinationFrameType"), fWork / "SSD"}}) {
        ASSERT_TRUE(tabTo(stack->addButton()));
        fPanel.queueAnswer({path});
        press(Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return paths(stack).size() == 1; }, kWait));
    }
    // Ctrl+Return from the middle of the page is Start.
    jobIDField()->setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !newestJobUUID().empty(); }, kWait));
    EXPECT_EQ(jobCount(), 1u);
}

TEST_F(JobPageKeyboard, APathRowIsReachedByTabAndRemovedOrAskedForItsMenuByKeys)
{
    for (const char* name : {"CARD-A", "CARD-B"})
        std::filesystem::create_directories(fWork / name);
    ASSERT_TRUE(tabTo(FormStackOf(fPage, "kSourcesFrameType")->addButton()));
    for (const char* name : {"CARD-A", "CARD-B"}) {
        fPanel.queueAnswer({fWork / name});
        press(Qt::Key_Space);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return paths(FormStackOf(fPage, "kSourcesFrameType")).size() == 2; }, kWait));

    // The rows are Tab stops after the add button.
    InfoItem* first = FormStackOf(fPage, "kSourcesFrameType")->infoSet()->existingRowView(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(tabTo(first));
    RecordingMenuPresenter menus;
    press(Qt::Key_Menu);
    ASSERT_NE(menus.lastMenu(), nullptr);
    EXPECT_EQ(menus.lastMenu()->actions().size(), 1);
    press(Qt::Key_Delete);
    EXPECT_EQ(paths(FormStackOf(fPage, "kSourcesFrameType")), std::vector<std::string>{fWork / "CARD-B"});
    // The focus stays on the row now first, so Delete again empties the list.
    press(Qt::Key_Delete);
    EXPECT_TRUE(paths(FormStackOf(fPage, "kSourcesFrameType")).empty());
    EXPECT_EQ(QApplication::focusWidget(), FormStackOf(fPage, "kSourcesFrameType")->addButton());
}

// Only the sources in view have row widgets: Tab walks on into the rows scrolled away, then to the
// destinations, and Shift+Tab comes back to the last source.
TEST_F(JobPageKeyboard, TabWalksALongSourceListIntoItsScrolledRowsAndOn)
{
    std::vector<std::string> cards;
    for (int index = 0; index < 12; ++index) {
        cards.push_back(fWork / ("CARD-" + std::to_string(10 + index)));
        std::filesystem::create_directories(cards.back());
    }
    ASSERT_TRUE(tabTo(FormStackOf(fPage, "kSourcesFrameType")->addButton()));
    fPanel.queueAnswer(cards);
    press(Qt::Key_Space);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return paths(FormStackOf(fPage, "kSourcesFrameType")).size() == cards.size(); }, kWait));
    InfoSet* set = FormStackOf(fPage, "kSourcesFrameType")->infoSet();
    ASSERT_EQ(set->existingRowView(11), nullptr) << "the last rows have no widget before they are scrolled to";

    // The source shown by the focused row, which shows whole; "" when the focus is elsewhere.
    const auto focusedSource = [set]() -> std::string {
        auto* row = dynamic_cast<InfoItem*>(QApplication::focusWidget());
        if (row == nullptr || !set->isAncestorOf(row))
            return "";
        EXPECT_TRUE(set->viewport()->rect().contains(QRect(row->mapTo(set->viewport(), QPoint(0, 0)), row->size())));
        return row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString();
    };
    ASSERT_TRUE(tabTo(set->existingRowView(0)));
    for (size_t index = 1; index < cards.size(); ++index) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedSource(), cards[index]);
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(partOf(QApplication::focusWidget()), 2) << "on to the destinations";
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedSource(), cards.back());
}

} // namespace
