// The settings page in the running program: every edit saves all three frames in one write, which
// python3's plistlib reads back; the one value checked is the number of archived jobs; a save the
// back end refuses is shown and keeps the edit for the next one.

#include "SidebarPagesRig.h"

#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/ForwardingRequests.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "support/qt/FormStackOf.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace mavrel::test;

namespace {

namespace Name = QvNotifications::Internal::Name;

// The name of the frame holding the transfer settings, kMaxArchiveKey among them. It is used
// whenever a payload is read back or stored.
constexpr const char* kFileTransfers = "kFileTransfersFrameType";

// Builds one settings payload as a dictionary of Key, DataType 4 and Data. Data is left out when
// the value passed isNone, so a case can describe a payload with no Data.
QvPlistValue Payload(const char* key, QvPlistValue data)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", QvPlistValue::MakeString(key));
    payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(4));
    if (!data.isNone())
        payload.dictionary()->set("Data", data);
    return payload;
}

// Wraps the payloads in a plist array in the order given. Order matters to the case where two
// payloads share a key.
QvPlistValue Array(std::vector<QvPlistValue> items)
{
    QvPlistValue array = QvPlistValue::MakeArray();
    for (QvPlistValue& item : items)
        array.array()->append(item);
    return array;
}

// The sidebar rig with helpers that open the settings pop-over, store one setting through the
// bridge, and type into a stepper.
class SettingsPage : public SidebarPagesRig
{
protected:
    // Opens the settings pop-over with the sidebar's button; its page.
    SettingsVC* openPage()
    {
        // The settings button toggles the pop-over, so calling this while the pop-over is already
        // open closes it. The helper returns nullptr when no shown pop-over holds a SettingsVC.
        sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
        QvPopover* popover = settingsPopover();
        if (popover == nullptr || !popover->isShown())
            return nullptr;
        return dynamic_cast<SettingsVC*>(popover->contentViewController());
    }
    // Sets the stored value of a settings key through the bridge (as an earlier version of the
    // program, or another edit, left it).
    void storeSetting(const char* frame, const char* key, QvPlistValue data)
    {
        // The whole settings dictionary is read, the Data of every payload in the frame whose Key
        // matches is replaced, and the result is written back. If the key is absent, the settings
        // are written back unchanged.
        QvPlistValue settings = bridge().readSettings();
        ASSERT_TRUE(settings.isDictionary());
        for (const QvPlistValue& payload : *settings.dictionary()->get(frame).array())
            if (*payload.dictionary()->get("Key").string() == key)
                payload.dictionary()->set("Data", data);
        ASSERT_EQ(bridge().updateSettings(settings), 0);
    }
    static void typeInStepper(InfoItem* item, const QString& text)
    {
        // The field's text is selected and then deleted with Backspace, so that the inserted text
        // replaces the old value rather than being added to it.
        item->findChild<QLineEdit*>(kInfoItemStepperInputID)->selectAll();
        QTest::keyClick(item->findChild<QLineEdit*>(kInfoItemStepperInputID), Qt::Key_Backspace);
        item->findChild<QLineEdit*>(kInfoItemStepperInputID)->insert(text);
    }
};

TEST_F(SettingsPage, ASwitchSavesAllThreeFramesInOneWrite)
{
    // The spy forwards every call to the bridge and counts them. The delegate is pointed back at
    // nullptr at the end of the test.
    ForwardingRequests spy(bridge());
    delegate().setRequests(&spy);
    PostCounter posted(Name::kSettingsDataChanged);
    // The stored value is read from the file through plistlib, before the page exists, so that the
    // click's effect can be compared with it.
    const bool before = payloadData(readPlist(settingsFile()), kFileTransfers, "kAutoEjectCardsKey").toBool();

    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(SettingsVC::fLive());
    EXPECT_TRUE(sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->isChecked());
    EXPECT_EQ(page->pageTitle()->text(), "Settings");
    // The page shows 6, 4 and 1 rows in its three stacks.
    EXPECT_EQ(rows(FormStackOf(page, "kFileTransfersFrameType")).size(), 6u);
    EXPECT_EQ(rows(FormStackOf(page, "kErrorAvoidanceFrameType")).size(), 4u);
    EXPECT_EQ(rows(FormStackOf(page, "kNotificationsFrameType")).size(), 1u);
    InfoItem* eject = row(FormStackOf(page, "kFileTransfersFrameType"), "kAutoEjectCardsKey");
    ASSERT_NE(eject, nullptr);
    QTest::mouseClick(eject->switchControl(), Qt::LeftButton);

    const QJsonValue stored = readPlist(settingsFile());
    ASSERT_TRUE(stored.isObject());
    // QJsonObject::keys returns its keys sorted, so this checks that exactly the three frames were
    // stored.
    EXPECT_EQ(stored.toObject().keys(),
              (QStringList{"kErrorAvoidanceFrameType", "kFileTransfersFrameType", "kNotificationsFrameType"}));
    EXPECT_EQ(payloadData(stored, kFileTransfers, "kAutoEjectCardsKey").toBool(), !before);
    // The other two frames still hold Boolean data after the write. This shows that the single
    // write kept the frames the click did not touch.
    EXPECT_EQ(payloadData(stored, "kErrorAvoidanceFrameType", "kAlertOnSourceChangesKey").isBool(), true);
    EXPECT_EQ(payloadData(stored, "kNotificationsFrameType", "kMakeAlertSoundsKey").isBool(), true);
    EXPECT_EQ(posted.count(), 1);
    // Counting the bridge's updateSettings calls proves that one click led to one write.
    EXPECT_EQ(spy.countOf("updateSettings"), 1u) << "one write per edit, not one per stack";
    EXPECT_TRUE(fPresenter.dialogs().empty());

    // Closing the pop-over ends the page.
    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    EXPECT_FALSE(SettingsVC::fLive());
    EXPECT_FALSE(sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->isChecked());
    delegate().setRequests(nullptr);
}

TEST_F(SettingsPage, OnlyAWholeNumberOfZeroOrMoreArchivesPasses)
{
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    // A payload whose Key is an integer and not text.
    QvPlistValue noKey = QvPlistValue::MakeDictionary();
    noKey.dictionary()->set("Key", QvPlistValue::MakeInteger(4));
    noKey.dictionary()->set("Data", QvPlistValue::MakeInteger(3));
    const struct
    {
        const char* name;
        QvPlistValue payloads;
        bool passes;
    } cases[] = {
        {"0", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(0))}), true},
        {"25", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(25))}), true},
        {"300 (the back end keeps at most 25)", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(300))}),
         true},
        {"-1 then 4: the second one counts",
         Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(-1)),
                Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(4))}),
         true},
        {"-1", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(-1))}), false},
        {"the text \"10\"", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeString("10"))}), false},
        {"a Boolean", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeBoolean(true))}), false},
        {"beyond 32 bits", Array({Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(int64_t(1) << 40))}), false},
        {"no such key", Array({Payload("kAutoEjectCardsKey", QvPlistValue::MakeInteger(3))}), false},
        {"a key that is no text", Array({noKey, Payload("kMaxArchiveKey", QvPlistValue::MakeInteger(3))}), false},
    };
    for (const auto& entry : cases) {
        // The presenter's count is taken before each case, so that only the alert raised by that
        // case is looked at.
        const size_t before = fPresenter.count();
        EXPECT_EQ(page->checkMaxArchiveValue(entry.payloads), entry.passes) << entry.name;
        if (entry.passes) {
            EXPECT_EQ(fPresenter.count(), before) << entry.name;
        } else {
            // Each failing case raises exactly one alert, of type 4 and code 0.
            ASSERT_EQ(fPresenter.count(), before + 1) << entry.name;
            EXPECT_EQ(fPresenter.dialogs().back().request.fType, 4) << entry.name;
            EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 0) << entry.name;
        }
    }
}

TEST_F(SettingsPage, ARefusedMaximumSavesNothingAndStillPosts)
{
    // 300 is stored before the page opens, so the page's stepper starts out holding it.
    storeSetting(kFileTransfers, "kMaxArchiveKey", QvPlistValue::MakeInteger(300));
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    InfoItem* maximum = row(FormStackOf(page, "kFileTransfersFrameType"), "kMaxArchiveKey");
    ASSERT_NE(maximum, nullptr);
    // The && means "copied" is printed only when cp succeeds, and run gives back "<failed>" when
    // the shell fails. In either failure the comparison misses.
    ASSERT_EQ(run("cp '" + settingsFile() + "' '" + fWork / "before.plist" + "' && echo copied"), "copied");
    PostCounter posted(Name::kSettingsDataChanged);

    // Typing -1 fails the check: one alert of type 4, one kSettingsDataChanged post, and a
    // settings file whose bytes cmp finds unchanged.
    typeInStepper(maximum, "-1");
    EXPECT_EQ(dialogTypes(), std::vector<int>{4});
    EXPECT_EQ(posted.count(), 1) << "the listeners act on the settings as stored";
    EXPECT_EQ(run("cmp '" + settingsFile() + "' '" + fWork / "before.plist" + "' && echo same"), "same");

    // Another edit with the refused value still in the row saves nothing either.
    QTest::mouseClick(row(FormStackOf(page, "kNotificationsFrameType"), "kMakeAlertSoundsKey")->switchControl(),
                      Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{4, 4}));
    EXPECT_EQ(run("cmp '" + settingsFile() + "' '" + fWork / "before.plist" + "' && echo same"), "same");

    // A stored maximum above 25 is saved as it is: the back end keeps it and acts on 25.
    typeInStepper(maximum, "12");
    EXPECT_EQ(payloadData(readPlist(settingsFile()), kFileTransfers, "kMaxArchiveKey").toInt(), 12);
    // 300 is stored while the page is open. The page is then closed and reopened so that the
    // stepper reads 300 back, and the next edit writes 300 unchanged without a third alert.
    storeSetting(kFileTransfers, "kMaxArchiveKey", QvPlistValue::MakeInteger(300));
    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    page = openPage();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(row(FormStackOf(page, "kNotificationsFrameType"), "kMakeAlertSoundsKey")->switchControl(),
                      Qt::LeftButton);
    EXPECT_EQ(payloadData(readPlist(settingsFile()), kFileTransfers, "kMaxArchiveKey").toInt(), 300);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{4, 4}));
}

TEST_F(SettingsPage, AFramesWithoutTheMaximumIsNeverSaved)
{
    QvPlistValue settings = bridge().readSettings();
    // The kMaxArchiveKey payload is removed from the transfer frame, and the result is stored
    // through the bridge.
    QvPlistArray* transfers = settings.dictionary()->get(kFileTransfers).array();
    for (size_t index = 0; index < transfers->size(); ++index)
        if (*transfers->at(index).dictionary()->get("Key").string() == "kMaxArchiveKey")
            transfers->remove(index);
    ASSERT_EQ(bridge().updateSettings(settings), 0);
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(run("cp '" + settingsFile() + "' '" + fWork / "before.plist" + "' && echo copied"), "copied");
    // Each of the two switch clicks fails the check on the missing key, which raises alert 4 and
    // leaves the file as it was.
    for (const char* key : {"kAutoEjectCardsKey", "kJobExecutionTypeKey"})
        QTest::mouseClick(row(FormStackOf(page, "kFileTransfersFrameType"), key)->switchControl(), Qt::LeftButton);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{4, 4})) << "alert 4 on every edit";
    EXPECT_EQ(run("cmp '" + settingsFile() + "' '" + fWork / "before.plist" + "' && echo same"), "same");
}

TEST_F(SettingsPage, AFailedSaveIsShownAndTheNextEditSavesTheEditAgain)
{
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    const QJsonValue before = readPlist(settingsFile());
    const bool eject = payloadData(before, kFileTransfers, "kAutoEjectCardsKey").toBool();
    const bool sounds = payloadData(before, "kNotificationsFrameType", "kMakeAlertSoundsKey").toBool();
    // A folder in the settings file's place: the back end's writer refuses to replace it.
    std::filesystem::remove(settingsFile());
    std::filesystem::create_directory(settingsFile());
    PostCounter posted(Name::kSettingsDataChanged);

    InfoItem* ejectRow = row(FormStackOf(page, "kFileTransfersFrameType"), "kAutoEjectCardsKey");
    QTest::mouseClick(ejectRow->switchControl(), Qt::LeftButton);
    // The one dialog shown is of type -1, with code 137, and nothing is posted.
    ASSERT_EQ(dialogTypes(), std::vector<int>{-1});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 137);
    EXPECT_EQ(posted.count(), 0);
    // The switch stays toggled after the failed save, so the next save writes this edit too.
    EXPECT_EQ(ejectRow->switchControl()->isChecked(), !eject) << "the row keeps the edit";
    EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));

    // Once the file can be written again, the next edit stores both.
    std::filesystem::remove(settingsFile());
    QTest::mouseClick(row(FormStackOf(page, "kNotificationsFrameType"), "kMakeAlertSoundsKey")->switchControl(),
                      Qt::LeftButton);
    // One write stores both the eject edit kept from the failed save and the sounds edit just
    // made, with one post and no new dialog.
    const QJsonValue after = readPlist(settingsFile());
    EXPECT_EQ(payloadData(after, kFileTransfers, "kAutoEjectCardsKey").toBool(), !eject);
    EXPECT_EQ(payloadData(after, "kNotificationsFrameType", "kMakeAlertSoundsKey").toBool(), !sounds);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(dialogTypes(), std::vector<int>{-1});
}

TEST_F(SettingsPage, UnreadableSettingsLeaveTheStacksEmptyAndThePageLive)
{
    // This text is not a property list, so reading the settings gives the page nothing to show.
    WriteFile(settingsFile(), "no property list");
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(rows(FormStackOf(page, "kFileTransfersFrameType")).empty());
    EXPECT_TRUE(rows(FormStackOf(page, "kNotificationsFrameType")).empty());
    EXPECT_TRUE(SettingsVC::fLive());
    EXPECT_TRUE(sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->isChecked());
    EXPECT_TRUE(fPresenter.dialogs().empty());
}

TEST_F(SettingsPage, TheMainPaneRoadShowsTheSamePage)
{
    // Posting kOpenSettings opens the same page in the main pane, with no pop-over involved.
    delegate().internalNotifier()->post(Name::kOpenSettings);
    auto* page = dynamic_cast<SettingsVC*>(QvSplitViewController::shared()->mainPanePage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(SettingsVC::fLive());
    EXPECT_EQ(rows(FormStackOf(page, "kFileTransfersFrameType")).size(), 6u);
    QTest::mouseClick(row(FormStackOf(page, "kErrorAvoidanceFrameType"), "kSourceIntegrityVerificationKey")->switchControl(),
                      Qt::LeftButton);
    // After the click, the stored value matches the switch's state, which shows the main-pane page
    // saves the same way the pop-over page does.
    EXPECT_EQ(
        payloadData(readPlist(settingsFile()), "kErrorAvoidanceFrameType", "kSourceIntegrityVerificationKey").toBool(),
        row(FormStackOf(page, "kErrorAvoidanceFrameType"), "kSourceIntegrityVerificationKey")->switchControl()->isChecked());
    // Leaving for the new-job page ends the settings page, so fLive turns false.
    delegate().openPage(MainPanePages::kNewJobPage, std::nullopt);
    EXPECT_FALSE(SettingsVC::fLive());
}

// The page is taller than a low screen: it ran off the screen's bottom with its last rows out of
// reach. The pop-over stays inside the screen's free area and scrolls to the last row's switch.
TEST_F(SettingsPage, ThePopOverFitsTheScreenAndScrollsToItsLastControl)
{
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    QvPopover* popover = settingsPopover();
    // The page grows as its stacks are laid out, after the pop-over first showed: it ran off the
    // bottom then.
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
    }
    // The screen's free area is shrunk by kScreenMargin on every side, so the pop-over's rectangle
    // must stay at least that far from each edge.
    const QRect free = popover->screen()->availableGeometry().adjusted(
        QvPopover::kScreenMargin, QvPopover::kScreenMargin, -QvPopover::kScreenMargin, -QvPopover::kScreenMargin);
    EXPECT_TRUE(free.contains(popover->geometry()));
    // The pop-over is as tall as the page asks for, but never taller than the free area. A taller
    // page scrolls instead.
    EXPECT_EQ(popover->height(), std::min(free.height(), page->sizeHint().height())) << "the whole page or the screen";
    SaveScreenshots(popover, "sidebar", "SettingsPopoverOnTheScreen");

    const std::vector<InfoItem*> last = rows(FormStackOf(page, "kNotificationsFrameType"));
    ASSERT_FALSE(last.empty());
    QWidget* control = last.back()->switchControl();
    ASSERT_NE(control, nullptr);
    auto* scroll = popover->findChild<QScrollArea*>(QStringLiteral("fPopoverScrollView"));
    ASSERT_NE(scroll, nullptr);
    // With zero margins, the scroll area scrolls just far enough to bring the last row's switch
    // fully into view.
    scroll->ensureWidgetVisible(control, 0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(control->isVisible());
    // The switch's rectangle is mapped into the pop-over's coordinates and must lie wholly inside
    // the pop-over.
    EXPECT_TRUE(popover->rect().contains(QRect(control->mapTo(popover, QPoint(0, 0)), control->size())));
}

TEST_F(SettingsPage, AnEditIsShownAgainAfterARestart)
{
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    InfoItem* sounds = row(FormStackOf(page, "kNotificationsFrameType"), "kMakeAlertSoundsKey");
    ASSERT_NE(sounds, nullptr);
    const bool edited = !sounds->switchControl()->isChecked();
    QTest::mouseClick(sounds->switchControl(), Qt::LeftButton);

    // The program is destroyed and the shared shell state is reset, the same order TearDown uses,
    // before a new program is started. The new program reads the settings file from disk.
    fProgram.reset();
    QvShellStateShared().reset();
    fProgram = std::make_unique<ProgramHarness>();
    ASSERT_FALSE(fProgram->startStatus().has_value());
    // The test waits for the same load conditions as SetUp before it opens the page again.
    ASSERT_TRUE(waitFor([] { return QvShellStateShared().fAppFinishedLoading && Sidebar::shared() != nullptr; }));
    page = openPage();
    ASSERT_NE(page, nullptr);
    sounds = row(FormStackOf(page, "kNotificationsFrameType"), "kMakeAlertSoundsKey");
    ASSERT_NE(sounds, nullptr);
    // The switch shows the edited state, which the restarted program can only have read from the
    // file.
    EXPECT_EQ(sounds->switchControl()->isChecked(), edited);
}

TEST_F(SettingsPage, UnderSpanishThePageIs560Wide)
{
    {
        SettingsVC* page = openPage();
        ASSERT_NE(page, nullptr);
        // Under the default language the page is 460 wide. The click that follows closes the
        // pop-over so that the next open builds the page again.
        EXPECT_EQ(page->width(), 460);
        sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    }
    // LANGUAGE is set to es until the end of the test, and the page opened under it is 560 wide.
    ScopedEnv spanish("LANGUAGE", "es");
    SettingsVC* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width(), 560);
    InfoItem* eject = row(FormStackOf(page, "kFileTransfersFrameType"), "kAutoEjectCardsKey");
    ASSERT_NE(eject, nullptr);
    // The test waits because the name label only reaches its 400 width once the layout has run.
    EXPECT_TRUE(waitFor([&] { return eject->nameLabel()->width() == 400; }));
}

} // namespace
