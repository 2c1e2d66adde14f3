// The menu bar on the real main window (offscreen) with stand-ins for the sidebar, the preset list
// and the windows made on demand: titles, tags, order, enabled states and the items' actions.

#include "MavrelVersion.h"
#include "foundation/QvLocalisation.h"
#include "foundation/QvPacketBridge.h"
#include "foundation/QvString.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/DelegateRig.h"
#include "shell/DesktopOpener.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "support/PacketOwner.h"
#include "support/qt/FakeLinks.h"
#include "ui/windows/MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using mavrel::test::FakeLogWindow;
using mavrel::test::FakePresetList;
using mavrel::test::FakeSidebar;
using mavrel::test::ScopedTempDir;

namespace {

// One expected item: its tag (the value kept in the action's data), the localisation key of its
// title, and the rule its enabled state follows after the menus are set up.
struct ItemExpectation
{
    int tag;
    const char* key; // null: the product name
    // kAlways: enabled whatever the live flag; kFlag: enabled exactly when the flag given to the
    // setup is true; kPreset: disabled here, where no preset list exists; kUnchanged: the setup
    // leaves the state as it found it.
    enum Rule
    {
        kAlways,
        kFlag,
        kPreset,
        kUnchanged
    } rule;
};

// One expected menu of the bar: the tag on its bar entry, its title key and its items in the order
// they appear, separators not counted.
struct MenuExpectation
{
    int tag;
    const char* titleKey; // null: "Mavrel"
    std::vector<ItemExpectation> items;
};

// The menus as the user reads them, in the bar's order.
const std::vector<MenuExpectation>& ExpectedMenus()
{
    using I = ItemExpectation;
    // Built once on first use and shared by every test. The item order is the on-screen order, not
    // the tag order: in the first menu, 101 and 104 come after 111, so the comparison of tag lists
    // also checks placement.
    static const std::vector<MenuExpectation> menus = {
        {100,
         nullptr,
         {{103, "kAboutMavrel", I::kAlways},
          {107, "kPreferences", I::kFlag},
          {108, "kHideMavrel", I::kFlag},
          {109, "kHideOthers", I::kFlag},
          {110, "kShowAll", I::kFlag},
          {111, "kQuitMavrel", I::kFlag},
          {101, "kCheckForUpdates", I::kFlag},
          {104, "kProvideFeedback", I::kFlag}}},
        {200, "kJob", {{201, "kOpenJobArchive", I::kFlag}}},
        {300, "kLog", {{301, "kOpenLogFile", I::kFlag}, {302, "kClearLogFile", I::kFlag}}},
        {400,
         "kPreset",
         {{401, "kNewDotDotDot", I::kFlag},
          {404, "kDelete", I::kPreset},
          {402, "kEdit", I::kPreset},
          {403, "kDuplicate", I::kPreset}}},
        {500,
         "kEdit",
         {{501, "kCut", I::kUnchanged},
          {502, "kCopy", I::kUnchanged},
          {503, "kPaste", I::kUnchanged},
          {504, "kSelectAll", I::kUnchanged}}},
        {600, "kHelpMenu", {{601, "kThirdPartySoftware", I::kFlag}}},
    };
    return menus;
}

// A key whose lookup comes back as the key itself is treated as untranslated. The expectation
// records that failure, but the returned text is still used, so the calling comparison goes on and
// fails with it.
std::string English(const char* key)
{
    const std::string text = QvStringGetLocalizeNSString(key);
    EXPECT_NE(text, key) << "no English text for " << key;
    return text;
}

// The text as shown: the mnemonic's '&' gone, a doubled one shown once.
std::string Shown(const QString& text)
{
    // Each '&' that has a character after it is dropped and that character is kept as written. So
    // "&&Save &As" becomes "&Save As": the first '&' is skipped and the second is appended, then
    // the '&' before 'A' is skipped. A lone '&' at the very end is kept.
    QString shown;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] == u'&' && index + 1 < text.size())
            ++index;
        shown += text[index];
    }
    return shown.toStdString();
}

// The letter after a single '&', or 0.
char16_t Mnemonic(const QString& text)
{
    // The loop stops one short of the end, so a trailing '&' is never a mnemonic. A doubled "&&"
    // is skipped as a pair. In "Save &&&As", the pair at positions 5 and 6 is skipped, and the '&'
    // at 7 gives 'a'. The letter is lowered so that the uniqueness sets treat 'A' and 'a' as one.
    for (qsizetype index = 0; index + 1 < text.size(); ++index) {
        if (text[index] == u'&' && text[index + 1] != u'&')
            return text[index + 1].toLower().unicode();
        if (text[index] == u'&')
            ++index;
    }
    return 0;
}

// Returns the first non-separator action whose data equals the tag, or nullptr when there is none.
QAction* Item(QMenu* menu, int tag)
{
    for (QAction* action : menu->actions())
        if (action->data().toInt() == tag && !action->isSeparator())
            return action;
    return nullptr;
}

// Fixture that adds a real, shown main window to the delegate rig, so the delegate has a menu bar
// to fill, plus a scratch folder that backs the presets the preset tests need.
class Menus : public mavrel::test::DelegateRig
{
protected:
    void SetUp() override
    {
        DelegateRig::SetUp();
        // The window is made only after the rig is up and is released before the rig goes down, so
        // it lives entirely within the rig's lifetime.
        fWindow = std::make_unique<MainWindowController>();
        fWindow->show();
    }
    void TearDown() override
    {
        fWindow.reset();
        DelegateRig::TearDown();
    }

    QMenu* menu(int tag)
    {
        // Starting at -1 means the check below passes only if getMenu actually writes 0, not
        // merely because it left the error untouched.
        QvError error = -1;
        QMenu* found = delegate().getMenu(tag, &error);
        EXPECT_EQ(error, 0) << tag;
        return found;
    }
    QAction* item(int menuTag, int itemTag) { return Item(menu(menuTag), itemTag); }

    // Presets in the back end, so the preset list has rows to read.
    void addPresets(int count)
    {
        // The destination folder has to exist before the preset packets name it as their
        // destination.
        std::filesystem::create_directories(fWork / "SSD");
        for (int index = 0; index < count; ++index) {
            QvPacketOwner preset(
                mavrel::test::MakePresetPacket("Preset " + std::to_string(index), "<JOB ID>", {fWork / "SSD"}));
            QvError code = 0;
            // The interface takes a dictionary, not a packet, so each packet is converted first; a
            // nonzero code stops the test before the preset is created.
            const QvPlistValue dictionary = QvPacketCreateNSDictionary(preset.get(), &code);
            ASSERT_EQ(code, 0);
            ASSERT_EQ(delegate().fInterface()->createNewPreset(dictionary), 0);
        }
        // The count can equal the number added only if the back end held no presets beforehand.
        ASSERT_EQ(delegate().fInterface()->presetCount(), static_cast<uint32_t>(count));
    }

    std::unique_ptr<MainWindowController> fWindow;
    ScopedTempDir fWork;
};

TEST_F(Menus, TheBarHoldsTheSixMenusTitledInOrderWithTheirItems)
{
    // Set up as live, although only titles, tags, order and shortcuts are checked here, not
    // enabled states.
    ASSERT_EQ(delegate().setupMenus(true), 0);
    auto* bar = qobject_cast<QMenuBar*>(fWindow->menuWidget());
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> menus = bar->actions();
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(ExpectedMenus().size()));
    for (size_t index = 0; index < ExpectedMenus().size(); ++index) {
        const MenuExpectation& expected = ExpectedMenus()[index];
        SCOPED_TRACE("menu " + std::to_string(expected.tag));
        ASSERT_EQ(menus[static_cast<qsizetype>(index)]->data().toInt(), expected.tag);
        QMenu* built = menus[static_cast<qsizetype>(index)]->menu();
        ASSERT_NE(built, nullptr);
        // A null title key stands for the product name, which is compared literally.
        EXPECT_EQ(Shown(built->title()), expected.titleKey ? English(expected.titleKey) : "Mavrel");
        std::vector<int> tags;
        for (QAction* action : built->actions())
            if (!action->isSeparator())
                tags.push_back(action->data().toInt());
        std::vector<int> expectedTags;
        for (const ItemExpectation& itemExpectation : expected.items)
            expectedTags.push_back(itemExpectation.tag);
        EXPECT_EQ(tags, expectedTags);
        for (const ItemExpectation& itemExpectation : expected.items) {
            QAction* action = Item(built, itemExpectation.tag);
            // Only the feedback item (104) carries "..." after its translated text.
            const std::string title = English(itemExpectation.key) + (itemExpectation.tag == 104 ? "..." : "");
            EXPECT_EQ(Shown(action->text()), title) << itemExpectation.tag;
        }
    }
    // The desktop's usual keys, whatever the desktop.
    const std::vector<std::pair<std::pair<int, int>, const char*>> keys = {
        {{100, 107}, "Ctrl+,"}, {{100, 111}, "Ctrl+Q"}, {{500, 501}, "Ctrl+X"},
        {{500, 502}, "Ctrl+C"}, {{500, 503}, "Ctrl+V"}, {{500, 504}, "Ctrl+A"},
    };
    // QKeySequence::toString() defaults to the portable format, so "Ctrl+Q" is expected on every
    // platform, whatever the native modifier is called.
    for (const auto& [tags, key] : keys)
        EXPECT_EQ(item(tags.first, tags.second)->shortcut().toString(), QString::fromLatin1(key)) << tags.second;
}

TEST_F(Menus, EveryMenuAndItemHasItsOwnMnemonicAndTheKeyboardOpensThem)
{
    ASSERT_EQ(delegate().setupMenus(true), 0);
    // Run again as when the window turns live: the mnemonics stay as they were.
    ASSERT_EQ(delegate().setupMenus(true), 0);
    auto* bar = qobject_cast<QMenuBar*>(fWindow->menuWidget());
    ASSERT_NE(bar, nullptr);
    // A letter must be unique across the bar's titles. The item letters are collected per menu, so
    // two items in different menus may share a letter.
    std::set<char16_t> menuLetters;
    for (QAction* menuItem : bar->actions()) {
        SCOPED_TRACE(menuItem->text().toStdString());
        const char16_t letter = Mnemonic(menuItem->text());
        EXPECT_NE(letter, 0);
        EXPECT_TRUE(menuLetters.insert(letter).second) << "taken by another menu";
        std::set<char16_t> itemLetters;
        for (QAction* action : menuItem->menu()->actions()) {
            if (action->isSeparator())
                continue;
            const char16_t itemLetter = Mnemonic(action->text());
            EXPECT_NE(itemLetter, 0) << action->text().toStdString();
            EXPECT_TRUE(itemLetters.insert(itemLetter).second) << action->text().toStdString();
        }
    }

    // Key clicks only reach the bar's shortcut handling once the window is active.
    QApplication::setActiveWindow(fWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(fWindow.get()));
    // The bar takes its new titles' letters when it next lays itself out, as on screen.
    bar->repaint();
    // Escape closes the menu, a second one leaves the bar.
    auto closeOpenMenu = [this] {
        // Each Escape goes to the open popup if there is one, otherwise to the bar. The loop
        // always sends two, covering both a menu that is open and a bar that only has keyboard
        // focus.
        for (int press = 0; press < 2; ++press) {
            QWidget* target = QApplication::activePopupWidget();
            QTest::keyClick(target != nullptr ? target : fWindow->menuWidget(), Qt::Key_Escape);
        }
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The offscreen platform does not give the activation back by itself.
        QApplication::setActiveWindow(fWindow.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(fWindow.get()));
    };
    // Alt alone puts the keyboard on the bar (its first menu marked; Down opens it).
    QTest::keyClick(fWindow.get(), Qt::Key_Alt);
    // A bare Alt press marks the first menu of the bar without opening it; opening it takes the
    // Down key.
    EXPECT_EQ(bar->activeAction(), bar->actions().front());
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_EQ(QApplication::activePopupWidget(), menu(100));
    closeOpenMenu();
    // F10 opens the first menu.
    QTest::keyClick(fWindow.get(), Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), menu(100));
    closeOpenMenu();
    // Alt with a menu's letter opens that menu, and the item's letter chooses within it.
    QMenu* job = menu(200);
    // Qt::Key values for letters are their upper-case code points, so the mnemonic 'j' becomes
    // Qt::Key_J.
    QTest::keyClick(fWindow.get(), static_cast<Qt::Key>(QChar(Mnemonic(job->title())).toUpper().unicode()),
                    Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), job);
    QAction* archives = item(200, 201);
    // The spy counts triggers, so a letter that matched a different item, or none, leaves the
    // count at 0.
    QSignalSpy triggered(archives, &QAction::triggered);
    QTest::keyClick(job, static_cast<Qt::Key>(QChar(Mnemonic(archives->text())).toUpper().unicode()));
    EXPECT_EQ(triggered.count(), 1);
    closeOpenMenu();
}

// The menus opened by F10, or by Alt and a menu's letter, and closed by Escape give the keyboard
// back to the field that had it, so Tab goes on from there.
TEST_F(Menus, EscapeAfterF10GivesTheKeyboardBackWhereItWas)
{
    ASSERT_EQ(delegate().setupMenus(true), 0);
    auto* field = new QLineEdit(fWindow.get());
    fWindow->setCentralWidget(field);
    QApplication::setActiveWindow(fWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(fWindow.get()));
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    QMenu* job = menu(200);
    // Taken from the title as set up, so the check follows whatever letter the translation marks.
    const auto jobLetter = static_cast<Qt::Key>(QChar(Mnemonic(job->title())).toUpper().unicode());
    struct Opener
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QMenu* opened;
    };
    // The loop runs four times: F10 or Alt with the job menu's letter, each closed by one or by
    // two Escapes. Focus must come back to the field in all four runs.
    for (const Opener& opener :
         {Opener{"F10", Qt::Key_F10, Qt::NoModifier, menu(100)}, Opener{"Alt+J", jobLetter, Qt::AltModifier, job}})
        for (const int escapes : {1, 2}) {
            SCOPED_TRACE(std::string(opener.name) + ", escapes " + std::to_string(escapes));
            QTest::keyClick(fWindow.get(), opener.key, opener.modifiers);
            ASSERT_EQ(QApplication::activePopupWidget(), opener.opened);
            for (int press = 0; press < escapes; ++press) {
                QWidget* target = QApplication::activePopupWidget();
                QTest::keyClick(target != nullptr ? target : fWindow->menuWidget(), Qt::Key_Escape);
            }
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            // The window's own focus, which it takes again with the activation (the offscreen platform
            // does not give that back by itself).
            EXPECT_EQ(fWindow->focusWidget(), field);
            QApplication::setActiveWindow(fWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(fWindow.get()));
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
}

TEST_F(Menus, TheLiveFlagEnablesItemsAboutAlwaysEditItemsKeepTheirState)
{
    // The edit items keep whatever state they had.
    item(500, 501)->setEnabled(false);
    item(500, 503)->setEnabled(true);
    // Live comes first, so the not-live pass also shows that the flag items are turned off again,
    // not only that they started off.
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "not live");
        ASSERT_EQ(delegate().setupMenus(live), 0);
        for (const MenuExpectation& expected : ExpectedMenus())
            for (const ItemExpectation& itemExpectation : expected.items) {
                QAction* action = item(expected.tag, itemExpectation.tag);
                switch (itemExpectation.rule) {
                case ItemExpectation::kAlways:
                    EXPECT_TRUE(action->isEnabled()) << itemExpectation.tag;
                    break;
                case ItemExpectation::kFlag:
                    EXPECT_EQ(action->isEnabled(), live) << itemExpectation.tag;
                    break;
                case ItemExpectation::kPreset:
                    // No preset list is made in this test, so the preset items stay disabled even
                    // in the live pass.
                    EXPECT_FALSE(action->isEnabled()) << itemExpectation.tag << ": no preset list";
                    break;
                case ItemExpectation::kUnchanged:
                    EXPECT_EQ(action->isEnabled(), itemExpectation.tag != 501) << itemExpectation.tag;
                    break;
                }
            }
    }
}

TEST_F(Menus, AboutOpensAlsoWhenNotLiveAndOnlyOnce)
{
    int made = 0;
    // The counter shows how many About windows the factory has built; each window it builds is
    // named "AboutWindow".
    registerFactory(QStringLiteral("About"), [&made](QWidget*) {
        ++made;
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("AboutWindow"));
        return window;
    });
    // Both the shared live state and the setup flag are false, so About must open through its
    // kAlways rule alone.
    QvShellStateShared().fMainWindowLive = false;
    ASSERT_EQ(delegate().setupMenus(false), 0);
    item(100, 103)->trigger();
    ASSERT_EQ(made, 1);
    ASSERT_NE(delegate().aboutWindow(), nullptr);
    EXPECT_TRUE(delegate().aboutWindow()->isVisible());
    item(100, 103)->trigger();
    EXPECT_EQ(made, 1) << "the open window comes forward";
    // Closing it clears the field; the next About makes a new one.
    delegate().aboutWindow()->close();
    // Running deferred deletions after close is what lets the delegate's pointer clear, so the
    // next trigger builds a second window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(delegate().aboutWindow(), nullptr);
    item(100, 103)->trigger();
    EXPECT_EQ(made, 2);
    delete delegate().aboutWindow();
}

TEST_F(Menus, OpenLogFileMakesOneWindowAndRaisesItTheSecondTime)
{
    int made = 0;
    registerFactory(QStringLiteral("LogWindowController"), [&made](QWidget*) {
        ++made;
        return new FakeLogWindow;
    });
    QvShellStateShared().fMainWindowLive = false;
    // The log item is triggered without any setup. Only the shared live state decides whether a
    // window is made.
    item(300, 301)->trigger();
    EXPECT_EQ(made, 0) << "not live: nothing opens";
    QvShellStateShared().fMainWindowLive = true;
    item(300, 301)->trigger();
    item(300, 301)->trigger();
    EXPECT_EQ(made, 1);
    ASSERT_NE(delegate().logWindow(), nullptr);
    EXPECT_TRUE(delegate().logWindow()->isVisible());
    delete delegate().logWindow();
}

TEST_F(Menus, AMissingTranslationStopsTheSetupBeforeItsItems)
{
    // A non-live setup first leaves every flag item disabled, giving a known state to compare with
    // after the failed setup.
    ASSERT_EQ(delegate().setupMenus(false), 0);
    const QString titleBefore = menu(300)->title();
    {
        // The override is scoped to the braces, so "kLog" is hidden only for the two setups inside
        // them.
        QvScopedLocalisationOverride override;
        override.hide("kLog");
        // 2098 is returned both by the log menu alone and by the whole setup, so the log menu's
        // failure is passed on unchanged.
        EXPECT_EQ(delegate().setupLogMenu(true), 2098);
        EXPECT_EQ(delegate().setupMenus(true), 2098) << "the log menu stops the rest";
    }
    EXPECT_EQ(menu(300)->title(), titleBefore);
    EXPECT_FALSE(item(300, 301)->isEnabled()) << "the log items are untouched";
    EXPECT_FALSE(item(300, 302)->isEnabled());
    EXPECT_FALSE(item(600, 601)->isEnabled()) << "the help menu comes after the log menu";
    // Item 401 is enabled, so the full setup handled the preset menu before it reached the log
    // menu, even though the bar shows Preset after Log.
    EXPECT_TRUE(item(400, 401)->isEnabled()) << "the preset menu comes before it";
}

TEST_F(Menus, MissingMenusAndItemsHaveTheirCodes)
{
    QvError error = 0;
    EXPECT_EQ(delegate().getMenu(700, &error), nullptr);
    // 2020 is returned for a tag that no bar entry carries.
    EXPECT_EQ(error, 2020);
    // An item of the bar without a submenu.
    auto* bar = qobject_cast<QMenuBar*>(fWindow->menuWidget());
    // This bar entry carries the tag but has no submenu, which the delegate reports as 2102
    // instead of 2020.
    QAction* plain = bar->addAction(QStringLiteral("plain"));
    plain->setData(700);
    EXPECT_EQ(delegate().getMenu(700, &error), nullptr);
    EXPECT_EQ(error, 2102);
    // An item missing from its menu.
    delete item(200, 201);
    EXPECT_EQ(delegate().setupJobMenu(true), 2020);
    // No main window.
    fWindow.reset();
    EXPECT_EQ(delegate().getMenu(100, &error), nullptr);
    EXPECT_EQ(error, 2101);
    EXPECT_EQ(delegate().setupMenus(true), 2101);
}

TEST_F(Menus, PresetItemsFollowTheActivatedRows)
{
    addPresets(3);
    struct Case
    {
        const char* name;
        bool live;
        std::set<int> activated;
        std::set<int> withoutCell;
        QvError code;
        bool enabled;
    };
    // The cases show that rows are read only up to the activated one. With row 2 activated, a
    // missing cell in row 1 fails with 2159. With row 0 activated, the same gap in row 1 is never
    // reached, so the setup succeeds.
    const std::vector<Case> cases = {
        {"none activated", true, {}, {}, 0, false},
        {"the last activated", true, {2}, {}, 0, true},
        {"activated but not live", false, {0}, {}, 0, false},
        {"a row before the activated one has no cell", true, {2}, {1}, 2159, false},
        {"the first row activated, a later row without a cell", true, {0}, {1}, 0, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakePresetList presets;
        presets.fActivatedRows = test.activated;
        presets.fRowsWithoutCell = test.withoutCell;
        // A known state before, to see what a failing setup leaves.
        for (const int tag : {402, 403, 404}) {
            item(400, tag)->setEnabled(true);
            item(400, tag)->setText(QStringLiteral("before"));
        }
        EXPECT_EQ(delegate().setupPresetMenu(test.live), test.code);
        for (const int tag : {402, 403, 404}) {
            if (test.code != 0) {
                EXPECT_TRUE(item(400, tag)->isEnabled()) << tag << " keeps its state";
                EXPECT_EQ(item(400, tag)->text(), QStringLiteral("before")) << tag;
            } else {
                EXPECT_EQ(item(400, tag)->isEnabled(), test.enabled) << tag;
            }
        }
        // The New item follows only the live flag, whatever the result for the row items.
        EXPECT_EQ(item(400, 401)->isEnabled(), test.live);
    }
}

TEST_F(Menus, ActionsReachTheSidebarAndThePresetListOnlyWhileLive)
{
    mavrel::test::FakeJobList jobList;
    FakeSidebar sidebar(&jobList);
    FakePresetList presets;
    int archiveNotices = 0;
    QvNotificationCenter::defaultCenter().addObserver(&fObserver, QvNotifications::Internal::Name::kOpenJobArchives,
                                                      [&archiveNotices](const QvNotification&) { ++archiveNotices; });
    // The round that is not live comes first, so every count below comes from the single live
    // round.
    for (const bool live : {false, true}) {
        QvShellStateShared().fMainWindowLive = live;
        for (const int tag : {107, 401, 402, 403, 404, 201})
            delegate().performMenuAction(tag);
    }
    EXPECT_EQ(sidebar.fSettingsPresses, 1);
    EXPECT_TRUE(sidebar.fSettingsButton.isChecked());
    EXPECT_EQ(sidebar.fCreatePresetPresses, 1);
    EXPECT_TRUE(sidebar.fCreatePresetButton.isChecked());
    // Edit, duplicate and delete (402, 403, 404) reach the list in that order, as "open",
    // "duplicate" and "delete". New (401) goes to the sidebar's create-preset button instead.
    EXPECT_EQ(presets.fCalls, (std::vector<std::string>{"open", "duplicate", "delete"}));
    EXPECT_EQ(archiveNotices, 1);
    // Preferences while the settings are open already: nothing.
    delegate().performMenuAction(107);
    EXPECT_EQ(sidebar.fSettingsPresses, 1);
}

TEST_F(Menus, QuitAsksForTheProgramsQuitRequest)
{
    int requests = 0;
    AppDelegate::setQuitRequest([&requests] { ++requests; });
    ASSERT_EQ(delegate().setupMenus(true), 0);
    item(100, 111)->trigger();
    EXPECT_EQ(requests, 1);
    // The hook is cleared so that a later quit cannot call into this test's counter once it is out
    // of scope.
    AppDelegate::setQuitRequest(nullptr);
}

TEST_F(Menus, HideMinimisesTheMainWindowAndShowAllBringsItBack)
{
    // Hide and Show All act on the window given here.
    delegate().setMainWindow(fWindow.get());
    delegate().performMenuAction(108);
    EXPECT_TRUE(fWindow->isMinimized());
    delegate().performMenuAction(110);
    EXPECT_FALSE(fWindow->isMinimized());
    EXPECT_TRUE(fWindow->isVisible());
}

TEST_F(Menus, CopyAndPasteBetweenTwoLineEditsThroughTheClipboard)
{
    ASSERT_EQ(delegate().setupMenus(true), 0);
    QWidget form;
    // The quotes, the non-ASCII letter and the percent sign check that the text passes through the
    // clipboard unchanged.
    auto* source = new QLineEdit(QStringLiteral("A001 \"Über\" 50%"), &form);
    auto* target = new QLineEdit(&form);
    form.show();
    QApplication::setActiveWindow(&form);
    // Clearing the clipboard first means a matching paste can only come from this copy.
    QApplication::clipboard()->clear();
    source->setFocus();
    // Focus changes arrive through events, so the test waits for them. The edit items act on
    // whichever widget has focus.
    QTRY_VERIFY(source->hasFocus());
    item(500, 504)->trigger(); // select all
    item(500, 502)->trigger(); // copy
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    item(500, 503)->trigger(); // paste
    EXPECT_EQ(target->text(), source->text());
    source->setFocus();
    QTRY_VERIFY(source->hasFocus());
    item(500, 504)->trigger();
    item(500, 501)->trigger(); // cut
    EXPECT_TRUE(source->text().isEmpty());
}

TEST_F(Menus, FeedbackOpensTheShippedPageUnlessAnAddressIsConfigured)
{
    std::vector<QUrl> opened;
    QvDesktopOpener previous = QvDesktopOpenerInstall([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    delegate().performMenuAction(104);
    // The previous opener is restored before any assertion, so a failing assertion cannot leave
    // the recording opener installed for later tests.
    QvDesktopOpenerInstall(previous);
    ASSERT_EQ(opened.size(), 1u);
    // With no feedback address configured, the page opened must be a local file that exists.
    // Otherwise the configured address must be opened exactly as written.
    if (std::string(MAVREL_FEEDBACK_URL).empty()) {
        ASSERT_TRUE(opened[0].isLocalFile());
        EXPECT_TRUE(std::filesystem::exists(opened[0].toLocalFile().toStdString())) << "the page is shipped";
    } else {
        EXPECT_EQ(opened[0].toString().toStdString(), MAVREL_FEEDBACK_URL);
    }
}

} // namespace
