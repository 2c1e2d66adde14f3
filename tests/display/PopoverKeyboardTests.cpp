// The pop-overs under a window manager, opened and used by keyboard alone: each one opened from its
// shortcut or menu becomes the active window with the focus on its first stop, so what is typed
// lands in it; a chooser it opens gives the keyboard back to it when it closes; Escape closes the
// innermost pop-over only, and the keyboard goes back to the control that opened it.

#include "DisplayRig.h"

#include "foundation/QvPacketBridge.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/MountTables.h"
#include "support/qt/PathDrops.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/PresetVC.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/forms/FSPopOver.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

using namespace mavrel::test;

namespace {

// A chooser or a dialog runs its own loop, where the test cannot go on: the steps are taken from
// inside whatever loop runs, each once and in order, as soon as a window it names has the
// keyboard: its keys pressed, or its text typed.
class WhenActive
{
public:
    struct Step
    {
        std::function<bool(QWidget*)> window;
        std::string keys;
        std::string text = {};
    };
    explicit WhenActive(std::vector<Step> steps) : fSteps(std::move(steps))
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            if (done() || !fSteps[fNext].window(QApplication::activeWindow()))
                return;
            const Step step = fSteps[fNext++];
            if (!step.keys.empty())
                RunShell("xdotool key --delay 40 " + step.keys);
            if (!step.text.empty())
                RunShell("xdotool type --delay 40 '" + step.text + "'");
        });
        fTimer.start(50);
    }
    bool done() const { return fNext == fSteps.size(); }

private:
    std::vector<Step> fSteps;
    size_t fNext = 0;
    QTimer fTimer;
};

bool isChooser(QWidget* window)
{
    return qobject_cast<QFileDialog*>(window) != nullptr;
}

// The program's question or notice.
bool isDialog(QWidget* window)
{
    return qobject_cast<QDialog*>(window) != nullptr && !isChooser(window);
}

class PopoverKeyboard : public OnADisplay
{
protected:
    // The shown pop-over whose page is a `Page`, or null.
    template <typename Page>
    static QvPopover* shownPopoverOf()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* popover = dynamic_cast<QvPopover*>(window);
                popover != nullptr && popover->isShown() && dynamic_cast<Page*>(popover->contentViewController()))
                return popover;
        return nullptr;
    }
    // Waits until the pop-over of a `Page` is shown and active with the focus on `stop` (chosen
    // once the page is there); the pop-over, or null.
    template <typename Page>
    QPointer<QvPopover> waitForKeyboardIn(const std::function<QWidget*(Page*)>& stop)
    {
        QPointer<QvPopover> popover;
        const bool reached = waitFor([&] {
            popover = shownPopoverOf<Page>();
            if (!popover || QApplication::activeWindow() != popover.data())
                return false;
            QWidget* wanted = stop(dynamic_cast<Page*>(popover->contentViewController()));
            return wanted != nullptr && QApplication::focusWidget() == wanted;
        });
        EXPECT_TRUE(reached) << keyboardNow();
        return reached ? popover : nullptr;
    }
    // Waits until the pop-over has closed and the keyboard is back on `control` in its window.
    void expectKeyboardBackOn(const QPointer<QvPopover>& popover, QWidget* control)
    {
        EXPECT_TRUE(waitFor([&] {
            return (!popover || !popover->isShown()) && QApplication::activeWindow() == control->window() &&
                   QApplication::focusWidget() == control;
        })) << "wanted "
            << describe(control) << "; " << keyboardNow();
    }
    // Opens the menu the key shows and chooses its item of that object name by arrow keys and Return.
    void chooseFromMenu(const std::string& key, const char* item)
    {
        press(key);
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        })) << "no menu after "
            << key;
        for (int step = 0; step < 12; ++step) {
            if (menu->activeAction() != nullptr && menu->activeAction()->objectName() == QLatin1String(item))
                break;
            QAction* before = menu->activeAction();
            press("Down");
            ASSERT_TRUE(waitFor([&] { return menu->activeAction() != before; })) << "the menu did not move";
        }
        ASSERT_NE(menu->activeAction(), nullptr);
        ASSERT_EQ(menu->activeAction()->objectName().toStdString(), item);
        press("Return");
    }
    // The preset editor's name field.
    static QWidget* nameField(PresetVC* page)
    {
        InfoSet* rows = FormStackOf(page, "kPresetInfoFrameType")->infoSet();
        for (int index = 0; index < rows->numberOfRows(); ++index)
            if (InfoItem* row = rows->existingRowView(index); row != nullptr && row->rawName() == "kPresetNameKey")
                return row->inputText();
        return nullptr;
    }
    // The pop-over lies inside the main window, below its menu bar.
    void expectInsideTheWindowBelowItsMenuBar(const QvPopover* popover)
    {
        auto* window = qobject_cast<QMainWindow*>(mainWindow());
        ASSERT_NE(window, nullptr);
        const QWidget* bar = window->menuWidget();
        ASSERT_NE(bar, nullptr);
        const QRect area(bar->mapToGlobal(QPoint(0, bar->height())),
                         window->mapToGlobal(QPoint(window->width() - 1, window->height() - 1)));
        // Placed again at the next turn of the event loop when its page changed size.
        EXPECT_TRUE(waitFor([&] { return area.contains(popover->geometry()); }))
            << "the window below its menu bar spans " << area.left() << "," << area.top() << " to " << area.right()
            << "," << area.bottom() << "; the pop-over " << popover->geometry().left() << ","
            << popover->geometry().top() << " to " << popover->geometry().right() << ","
            << popover->geometry().bottom();
    }
    // One Escape closes the row's pop-over only and the archive has the keyboard, on its list; the
    // next closes the archive and gives the keyboard back to its opener.
    void escapeClosesTheRowThenTheArchive(const QPointer<QvPopover>& row, const QPointer<QvPopover>& archive,
                                          QWidget* list, QWidget* opener)
    {
        press("Escape");
        EXPECT_TRUE(waitFor([&] {
            return (!row || !row->isShown()) && archive && archive->isShown() &&
                   QApplication::activeWindow() == archive.data() && QApplication::focusWidget() == list;
        })) << "one Escape: "
            << keyboardNow();
        press("Escape");
        expectKeyboardBackOn(archive, opener);
    }
    // Puts the keyboard on a list of the main window (as Tab would, many stops away).
    void focusInMainWindow(QWidget* control)
    {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == control; })) << keyboardNow();
    }
};

// Settings from Ctrl+,: the keys that follow reach its first switch; Escape gives the keyboard back
// to Job ID, where it was.
TEST_F(PopoverKeyboard, SettingsFromItsShortcut)
{
    QLineEdit* jobID = jobIDField();
    press("ctrl+comma");
    const auto firstSwitch = [](SettingsVC* page) -> QWidget* {
        InfoItem* row = FormStackOf(page, "kFileTransfersFrameType")->infoSet()->existingRowView(0);
        return row != nullptr ? row->switchControl() : nullptr;
    };
    QPointer<QvPopover> settings = waitForKeyboardIn<SettingsVC>(firstSwitch);
    ASSERT_TRUE(settings);
    auto* runAtOnce = static_cast<QvSwitch*>(firstSwitch(dynamic_cast<SettingsVC*>(settings->contentViewController())));
    const bool wasOn = runAtOnce->isChecked();
    press("space");
    EXPECT_TRUE(waitFor([&] { return runAtOnce->isChecked() != wasOn; })) << "Space did not reach the switch";

    press("Escape");
    expectKeyboardBackOn(settings, jobID);
}

// A new preset from the Preset menu: its name, filled with the job's ID, is entered as Tab enters
// it, so typing replaces it; its folder chooser, opened by Space and closed by Escape, gives the
// keyboard back to the editor; Escape then closes the editor.
TEST_F(PopoverKeyboard, ANewPresetFromTheMenuAndItsFolderChooser)
{
    QLineEdit* jobID = jobIDField();
    type("Day 1");
    ASSERT_TRUE(waitFor([&] { return jobID->text() == QStringLiteral("Day 1"); }));
    press("alt+p");
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    press("Return");
    QPointer<QvPopover> editor = waitForKeyboardIn<PresetVC>(nameField);
    ASSERT_TRUE(editor);
    auto* page = dynamic_cast<PresetVC*>(editor->contentViewController());
    auto* name = static_cast<QLineEdit*>(nameField(page));
    type("Shoot A");
    EXPECT_TRUE(waitFor([&] { return name->text() == QStringLiteral("Shoot A"); })) << name->text().toStdString();

    // Name, offload folder (left with Ctrl+Tab), the destinations' section, its "+".
    QToolButton* add = FormStackOf(page, "kPresetDestinationFrameType")->addButton();
    press("Tab ctrl+Tab Tab");
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == add; })) << keyboardNow();
    WhenActive chooser({{isChooser, "Escape"}});
    press("space");
    EXPECT_TRUE(waitFor([&] {
        return chooser.done() && QApplication::activeWindow() == editor.data() && QApplication::focusWidget() == add;
    })) << "after the chooser, "
        << keyboardNow();
    ASSERT_TRUE(chooser.done()) << "the chooser never had the keyboard";

    press("Escape");
    expectKeyboardBackOn(editor, jobID);
}

// An existing preset's editor from the preset list's menu (the Menu key): the cursor is in its name,
// and Escape gives the keyboard back to the list.
TEST_F(PopoverKeyboard, EditingAPresetFromTheListsMenu)
{
    QvPacketOwner preset(MakePresetPacket("Shuttle", "<JOB ID>", {makeFolder("SHUTTLE")}));
    QvError error = 0;
    ASSERT_EQ(bridge().createNewPreset(QvPacketCreateNSDictionary(preset.get(), &error)), 0);
    // Made behind the list's back: the list reads the presets again, as after its own changes.
    PresetList* list = Sidebar::shared()->findChild<PresetList*>(QStringLiteral("fPresetList"));
    list->updatePresetList();
    ASSERT_TRUE(waitFor([&] { return list->QvTableView::numberOfRows() == 1; }));
    focusInMainWindow(list);
    chooseFromMenu("Menu", "kEdit");
    QPointer<QvPopover> editor = waitForKeyboardIn<PresetVC>(nameField);
    ASSERT_TRUE(editor);
    EXPECT_EQ(static_cast<QLineEdit*>(QApplication::focusWidget())->text().toStdString(), "Shuttle");

    press("Escape");
    expectKeyboardBackOn(editor, list);
}

// The job archive from the Job menu opens below its button inside the window and starts on the
// list; Return opens a row's pop-over on its first button; one Escape closes that one only and the
// list has the keyboard again; the next Escape closes the archive.
TEST_F(PopoverKeyboard, TheArchiveAndARowsPopoverOneEscapeAtATime)
{
    ASSERT_FALSE(runJob("Day 1", makeFolder("CARD", {"A001.mov"}), makeFolder("SSD")).empty());
    QLineEdit* jobID = jobIDField();
    // The Job menu's one item, Open Job Archive.
    press("alt+j");
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    press("Return");
    QPointer<QvPopover> archive = waitForKeyboardIn<QvJobArchiveVC>(
        [](QvJobArchiveVC* page) { return page->findChild<QvTableView*>(QStringLiteral("fArchiveListView")); });
    ASSERT_TRUE(archive);
    SidebarButton* button = Sidebar::shared()->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"));
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_GT(archive->geometry().top(), anchor.bottom()) << "below its button";
    EXPECT_GE(archive->geometry().top(), mainWindow()->geometry().top()) << "not over the title bar";
    auto* page = dynamic_cast<QvJobArchiveVC*>(archive->contentViewController());
    QvTableView* list = page->findChild<QvTableView*>(QStringLiteral("fArchiveListView"));
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1; }));

    press("Down Return");
    QPointer<QvPopover> row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = shownPopoverOf<ArchivePopOverVC>();
        return row &&
               QApplication::focusWidget() == dynamic_cast<ArchivePopOverVC*>(row->contentViewController())
                                                  ->findChild<QPushButton*>(QStringLiteral("fCreateReportButton"));
    })) << keyboardNow();

    escapeClosesTheRowThenTheArchive(row, archive, list, jobID);
}

// The same by mouse: the archive opened by its sidebar button, a row's pop-over by a click on the
// row. The click made the archive the active window; one Escape closes the row's pop-over only and
// the archive keeps the keyboard, on its list; the next Escape closes the archive, and the keyboard
// is back on the button that opened it.
TEST_F(PopoverKeyboard, TheArchiveAndARowsPopoverByMouseOneEscapeAtATime)
{
    ASSERT_FALSE(runJob("Day 1", makeFolder("CARD", {"A001.mov"}), makeFolder("SSD")).empty());
    SidebarButton* button = Sidebar::shared()->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"));
    click(button);
    QPointer<QvPopover> archive = nullptr;
    ASSERT_TRUE(waitFor([&] {
        archive = shownPopoverOf<QvJobArchiveVC>();
        return archive && archive->windowHandle() != nullptr && archive->windowHandle()->isExposed();
    })) << keyboardNow();
    auto* page = dynamic_cast<QvJobArchiveVC*>(archive->contentViewController());
    QvTableView* list = page->findChild<QvTableView*>(QStringLiteral("fArchiveListView"));
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1 && list->rowView(0) != nullptr; }));

    click(list->rowView(0));
    QPointer<QvPopover> row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = shownPopoverOf<ArchivePopOverVC>();
        return row && row->windowHandle() != nullptr && row->windowHandle()->isExposed() &&
               QApplication::activeWindow() == archive.data();
    })) << keyboardNow();
    expectInsideTheWindowBelowItsMenuBar(archive);
    expectInsideTheWindowBelowItsMenuBar(row);

    escapeClosesTheRowThenTheArchive(row, archive, list, button);
}

// Making a report again from a row's pop-over, by keyboard: the folder chooser and then the notice
// that the reports were written each take the keyboard, and after them the archive has it again,
// on its list.
TEST_F(PopoverKeyboard, AReportMadeAgainGivesTheKeyboardBackToTheArchive)
{
    ASSERT_FALSE(runJob("Day 1", makeFolder("CARD", {"A001.mov"}), makeFolder("SSD")).empty());
    const std::string reports = makeFolder("REPORTS");
    press("alt+j");
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    press("Return");
    QPointer<QvPopover> archive = waitForKeyboardIn<QvJobArchiveVC>(
        [](QvJobArchiveVC* page) { return page->findChild<QvTableView*>(QStringLiteral("fArchiveListView")); });
    ASSERT_TRUE(archive);
    QvTableView* list = dynamic_cast<QvJobArchiveVC*>(archive->contentViewController())
                            ->findChild<QvTableView*>(QStringLiteral("fArchiveListView"));
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1; }));
    press("Down Return");
    ASSERT_TRUE(waitFor([&] { return shownPopoverOf<ArchivePopOverVC>() != nullptr; })) << keyboardNow();

    // The chooser: the folder typed into its name field, then Return; the notice: Return.
    WhenActive answers({{isChooser, "", reports}, {isChooser, "Return"}, {isDialog, "Return"}});
    press("space");
    ASSERT_TRUE(waitFor([&] { return answers.done(); })) << keyboardNow();
    EXPECT_TRUE(waitFor([&] {
        return archive && archive->isShown() && QApplication::activeWindow() == archive.data() &&
               QApplication::focusWidget() == list;
    })) << "after the notice, "
        << keyboardNow();
    EXPECT_FALSE(std::filesystem::is_empty(reports)) << "no report was written";
}

// A job's details from the job list's menu: a page without stops takes the keys itself, so Escape
// closes it and the list has the keyboard again.
TEST_F(PopoverKeyboard, AJobsDetailsFromTheListsMenu)
{
    ASSERT_FALSE(runJob("Day 1", makeFolder("CARD", {"A001.mov"}), makeFolder("SSD")).empty());
    JobList* list = Sidebar::shared()->findChild<JobList*>(QStringLiteral("fJobList"));
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1; }));
    focusInMainWindow(list);
    press("Down");
    chooseFromMenu("Menu", "kShowOffloadDetails");
    QPointer<QvPopover> details = nullptr;
    ASSERT_TRUE(waitFor([&] {
        details = shownPopoverOf<OffloadDetailsVC>();
        return details && QApplication::activeWindow() == details.data() &&
               QApplication::focusWidget() == details.data();
    })) << keyboardNow();
    expectInsideTheWindowBelowItsMenuBar(details);

    press("Escape");
    expectKeyboardBackOn(details, list);
}

// A destination drive's volume details from its row's menu: the pop-over takes the keyboard, and
// Escape gives it back to the row.
TEST_F(PopoverKeyboard, AVolumesDetailsFromItsRowsMenu)
{
    const std::string drive = makeFolder("SHUTTLE");
    const std::shared_ptr<QvMountTableProvider> previous = PinMountTable(drive);
    ASSERT_EQ(bridge().addVolumeAt(drive), kQvNoError);
    InfoStack* destinations = FormStackOf(jobPage(), "kDestinationFrameType");
    DropPaths(destinations, {drive});
    InfoItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = destinations->infoSet()->existingRowView(0);
        return row != nullptr && row->isVisible();
    }));
    focusInMainWindow(row);
    chooseFromMenu("Menu", "kShowVolumeDetails");
    QPointer<QvPopover> details = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* volume = dynamic_cast<FSPopOver*>(window); volume != nullptr && volume->isShown())
                details = volume;
        return details && QApplication::activeWindow() == details.data() &&
               details->isAncestorOf(QApplication::focusWidget());
    })) << keyboardNow();

    press("Escape");
    expectKeyboardBackOn(details, row);
    QvMountTableProviderInstall(previous);
}

// A job asks about a taken name while the user types in Job ID: the question waits beside its row
// and not one letter typed meanwhile is lost. The user goes to it by keys alone: Tab to the job
// list and Return on the row give the question the keyboard; Space brings up its page, where Tab
// reaches "kHide" and "kContinue"; Escape hides it and the keyboard is back on the list; Return on
// the row and on the question again, then Return in the page answers with the choice shown.
TEST_F(PopoverKeyboard, ANamingConflictWaitsWhileTheUserTypesAndIsAnsweredByKeys)
{
    QvPlistValue settings = bridge().readSettings().deepCopy();
    for (const QvPlistValue& payload : *settings.dictionary()->find("kErrorAvoidanceFrameType")->array())
        if (*payload.dictionary()->find("Key")->string() == "kResolveNamingConflictsKey")
            payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(false));
    ASSERT_EQ(bridge().updateSettings(settings), kQvNoError);
    const std::string card = makeFolder("CARD", {"A001.mov"});
    const std::string ssd = makeFolder("SSD");
    ASSERT_FALSE(runJob("Day 1", card, ssd).empty());

    // The question comes while the letters are on their way: xdotool types from its own process.
    QLineEdit* jobID = jobIDField();
    ASSERT_EQ(QApplication::focusWidget(), jobID) << keyboardNow();
    const QString typed = QStringLiteral("Day 1 of the big shoot");
    QProcess typist;
    typist.start(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), typed.left(16)});
    ASSERT_EQ(bridge().createNewJob(MakeJobPacket("Day 1", {card}, {ssd})), 0);
    // The rest once the question's window is on the screen, where the window manager could have
    // given it the keyboard.
    ASSERT_TRUE(waitFor([] {
        QvPopover* shown = shownPopoverOf<WarningsVC>();
        return shown != nullptr && shown->windowHandle() != nullptr && shown->windowHandle()->isExposed();
    }));
    ASSERT_TRUE(waitFor([&] { return typist.state() == QProcess::NotRunning; }));
    type(typed.mid(16).toStdString());
    EXPECT_TRUE(waitFor([&] { return jobID->text() == typed; }))
        << "Job ID holds '" << jobID->text().toStdString() << "'; " << keyboardNow();
    QPointer<QvPopover> question = shownPopoverOf<WarningsVC>();
    ASSERT_TRUE(question);
    EXPECT_EQ(QApplication::activeWindow(), mainWindow()) << keyboardNow();

    // Tab to the job list, Return on the row: the question's button has the keyboard.
    auto* list = JobList::shared();
    ASSERT_NE(list, nullptr);
    for (int step = 0; step < 40 && QApplication::focusWidget() != list; ++step) {
        QWidget* before = QApplication::focusWidget();
        press("Tab");
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != before; })) << keyboardNow();
    }
    ASSERT_EQ(QApplication::focusWidget(), list) << keyboardNow();
    auto goToTheQuestion = [&] {
        press("Return");
        waitForKeyboardIn<WarningsVC>(
            [](WarningsVC* warnings) -> QWidget* { return warnings->findChild<QPushButton*>("fButton"); });
    };
    auto thePageHasTheKeyboard = [&] {
        auto* page = question ? dynamic_cast<NamingConflictVC*>(question->contentViewController()) : nullptr;
        return page != nullptr && question->isShown() && QApplication::activeWindow() == question.data() &&
               page->isAncestorOf(QApplication::focusWidget());
    };
    goToTheQuestion();
    press("space");
    ASSERT_TRUE(waitFor(thePageHasTheKeyboard)) << keyboardNow();
    auto* page = dynamic_cast<NamingConflictVC*>(question->contentViewController());
    expectInsideTheWindowBelowItsMenuBar(question);

    // Tab reaches "kHide", then "kContinue"; Shift+Tab goes back to "kHide".
    for (int step = 0; step < 30 && QApplication::focusWidget() != page->actionButtonOne(); ++step) {
        QWidget* before = QApplication::focusWidget();
        press("Tab");
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != before; })) << keyboardNow();
    }
    ASSERT_EQ(QApplication::focusWidget(), page->actionButtonOne()) << keyboardNow();
    SaveScreenshots(question, "display", "ConflictFocusOnHide");
    press("Tab");
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == page->actionButtonTwo(); })) << keyboardNow();
    SaveScreenshots(question, "display", "ConflictFocusOnContinue");
    press("shift+Tab");
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == page->actionButtonOne(); })) << keyboardNow();

    // Escape hides the page: the question waits on beside the row, the keyboard is back on the list.
    press("Escape");
    ASSERT_TRUE(waitFor([&] {
        return question && question->isShown() && dynamic_cast<WarningsVC*>(question->contentViewController()) &&
               QApplication::activeWindow() == mainWindow() && QApplication::focusWidget() == list;
    })) << keyboardNow();
    EXPECT_EQ(bridge().getNumberOfActiveJobs(), 1u);

    // Back by Return, and answered by Return with the choice the page shows.
    goToTheQuestion();
    press("Return");
    ASSERT_TRUE(waitFor(thePageHasTheKeyboard)) << keyboardNow();
    press("Return");
    expectKeyboardBackOn(question, list);
    EXPECT_TRUE(waitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }));
    EXPECT_TRUE(std::filesystem::exists(ssd + "/CARD_1/A001.mov")) << "the card went to the proposed folder";
    EXPECT_EQ(jobID->text(), typed);
}

} // namespace
