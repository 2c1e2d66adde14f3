// The preset list in the running program's sidebar: a click switches a preset and its folders reach
// the new-job page (at once, or when that page next appears), the context menu and the
// application's preset menu act on the preset they were opened for whatever reloads meanwhile,
// and duplicates are named and failures shown. Files are read back with plistlib and find.

#include "SidebarPagesRig.h"

#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/ForwardingRequests.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/PresetCell.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace mavrel::test;

namespace {

namespace Name = QvNotifications::Internal::Name;

// The bridge, with the first preset's row packet made malformed: its information payload is no
// switch (which the preset manager never hands out).
class NotASwitch : public ForwardingRequests
{
public:
    using ForwardingRequests::ForwardingRequests;
    // For row 0 only, the packet the bridge returns is deep-copied and then edited: every payload
    // in the array under the dictionary's first entry gets DataType 2. Any other row, and a row-0
    // packet that is not a dictionary, is returned as the bridge gave it. The payload dictionaries
    // are changed through the const references because dictionary() hands back a pointer.
    QvPlistValue minimalPresetPacketAtIndex(uint32_t index, QvError* error) override
    {
        QvPlistValue packet = ForwardingRequests::minimalPresetPacketAtIndex(index, error).deepCopy();
        if (index == 0 && packet.isDictionary())
            for (const QvPlistValue& payload : *packet.dictionary()->begin()->second.array())
                payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(2));
        return packet;
    }
};

// The sidebar rig with helpers that find a preset's row, reload and place the list, click a row,
// and open a row's context menu.
class PresetListRig : public SidebarPagesRig
{
protected:
    // Null when the list has no row for this UUID, so callers either assert or check before they
    // use it.
    PresetCell* cell(const std::string& uuid) { return presetList().cellForPreset(uuid); }
    // The list read again and its rows placed, as they are by the time a user clicks.
    void reload()
    {
        presetList().updatePresetList();
        presetList().layoutRows();
    }
    void clickPreset(const std::string& uuid)
    {
        // The reload comes first so that a preset made since the last reload has a row with a real
        // position for the click to land on.
        reload();
        PresetCell* row = cell(uuid);
        // This is a fatal assert inside a void helper, so only the helper returns; the calling
        // test goes on and its own checks then fail.
        ASSERT_NE(row, nullptr);
        click(row);
    }
    // Returns "<no row>" when the preset has no row, an empty list when the right-click showed no
    // menu, and otherwise the titles of the menu it opened.
    QStringList menuFor(const std::string& uuid)
    {
        reload();
        PresetCell* row = cell(uuid);
        if (row == nullptr)
            return {QStringLiteral("<no row>")};
        const size_t before = fMenus.shown().size();
        rightClick(row);
        // The shown count is compared first so that the titles of a menu from an earlier
        // right-click are never read as this one's.
        return fMenus.shown().size() > before ? fMenus.lastTitles() : QStringList();
    }
};

TEST_F(PresetListRig, AClickOnTheNewJobPageSwitchesThePresetAndItsFoldersReachTheJob)
{
    const std::string uuid = makePreset("Shuttle", {fWork / "SHUTTLE"});
    // From here on, each kUpdatePresets post is counted. A switch made while the new-job page is
    // shown posts once, which is how the job page receives the preset's folders.
    PostCounter published(Name::kUpdatePresets);
    clickPreset(uuid);
    // activePresetFolders reads every Preset.plist back from disk, so this checks what was stored
    // and not only what the row shows.
    EXPECT_EQ(activePresetFolders(), std::vector<std::string>{uuid});
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(paths(FormStackOf(shownJobPage(), "kDestinationFrameType")),
              std::vector<std::string>{fWork / "SHUTTLE"});
    ASSERT_NE(cell(uuid), nullptr);
    EXPECT_TRUE(cell(uuid)->isSelected());
    EXPECT_EQ(cell(uuid)->findChild<QLabel*>(QStringLiteral("fName"))->text(), "Shuttle");
    EXPECT_EQ(cell(uuid)->toolTip(), "Switch off Shuttle");
    // The application's preset menu reads the activation from the list.
    QvError error = -1;
    // error starts at -1, so the check that follows shows that anyPresetActivated actually wrote 0
    // into it.
    EXPECT_TRUE(delegate().anyPresetActivated(true, &error));
    EXPECT_EQ(error, 0);

    // A second click on the same row switches the preset off. Its folder leaves the job, and the
    // counter reaches 2.
    clickPreset(uuid);
    EXPECT_TRUE(activePresetFolders().empty());
    EXPECT_EQ(published.count(), 2);
    EXPECT_TRUE(paths(FormStackOf(shownJobPage(), "kDestinationFrameType")).empty());
    EXPECT_FALSE(cell(uuid)->isSelected());
    EXPECT_FALSE(delegate().anyPresetActivated(true, &error));
}

TEST_F(PresetListRig, AFolderTheJobAlreadyHasKeepsThePresetOffWithoutAWord)
{
    const std::string uuid = makePreset("Shuttle", {fWork / "SHUTTLE"});
    // The folder panel is given its answer ahead of time, so the add button puts SHUTTLE into the
    // job before the preset is clicked.
    fPanel.queueAnswer({fWork / "SHUTTLE"});
    QTest::mouseClick(FormStackOf(shownJobPage(), "kDestinationFrameType")->addButton(), Qt::LeftButton);
    // The preset's only folder is already in the job. The click therefore stores nothing, shows no
    // dialog and leaves the row unselected.
    clickPreset(uuid);
    EXPECT_TRUE(activePresetFolders().empty());
    EXPECT_TRUE(fPresenter.dialogs().empty());
    EXPECT_FALSE(cell(uuid)->isSelected());
}

// A switch the back end cannot store (the preset file's place taken by a folder) changes nothing:
// the user is told why and the rows show what is stored.
TEST_F(PresetListRig, ASwitchThatCannotBeStoredIsShownAndChangesNothing)
{
    const std::string first = makePreset("A", {fWork / "A"});
    const std::string second = makePreset("B", {fWork / "B"});
    clickPreset(first);
    ASSERT_EQ(activePresetFolders(), std::vector<std::string>{first});
    // With the second preset's Preset.plist replaced by a directory of the same name, storing that
    // preset's switch must fail.
    const std::string blocked = presetsFolder() + "/" + second + "/Preset.plist";
    ASSERT_TRUE(std::filesystem::remove(blocked));
    ASSERT_TRUE(std::filesystem::create_directory(blocked));

    clickPreset(second);
    // Exactly one dialog is shown, of type -1, and it carries a non-zero code from the back end.
    ASSERT_EQ(dialogTypes(), std::vector<int>{-1});
    EXPECT_NE(fPresenter.dialogs()[0].request.fCode, 0);
    EXPECT_EQ(activePresetFolders(), std::vector<std::string>{first}) << "both or neither";
    ASSERT_NE(cell(first), nullptr);
    ASSERT_NE(cell(second), nullptr);
    EXPECT_TRUE(cell(first)->isSelected());
    EXPECT_FALSE(cell(second)->isSelected());
    // The rows are read again from the back end. isActivated is an optional that holds a value for
    // a switch row, which is why it is dereferenced here.
    reload();
    EXPECT_TRUE(*cell(first)->isActivated()) << "the back end kept what is stored";
    EXPECT_FALSE(*cell(second)->isActivated());
}

TEST_F(PresetListRig, WhileATaskPageIsShownTheJobPageGetsTheSwitchWhenItAppears)
{
    const std::string uuid = makePreset("Shuttle", {fWork / "SHUTTLE"});
    WriteFile(fWork / "CARD/A001.mov", "clip");
    const std::string job = makeJob("Roll 1", {fWork / "CARD"}, {fWork / "SSD"});
    ASSERT_FALSE(job.empty());
    // The results page of the job is opened so that a task page, not the new-job page, is what is
    // shown when the preset is clicked.
    delegate().openPage(MainPanePages::kResultsPage, job);
    ASSERT_NE(TaskVC::shared(), nullptr);
    PostCounter published(Name::kUpdatePresets);
    clickPreset(uuid);
    EXPECT_EQ(activePresetFolders(), std::vector<std::string>{uuid});
    // While the task page is shown, the click stores the switch and reloads the list but posts
    // nothing.
    EXPECT_EQ(published.count(), 0) << "only reloaded";
    EXPECT_TRUE(cell(uuid)->isSelected());

    // Showing the new-job page delivers the pending switch: exactly one post, and the preset's
    // folder appears in the destinations.
    delegate().openPage(MainPanePages::kNewJobPage, std::nullopt);
    ASSERT_NE(shownJobPage(), nullptr);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(paths(FormStackOf(shownJobPage(), "kDestinationFrameType")),
              std::vector<std::string>{fWork / "SHUTTLE"});
}

TEST_F(PresetListRig, TheContextMenuOffersEditDuplicateDeleteOnRowsOnly)
{
    // An empty list offers none.
    rightClick(presetList().viewport());
    EXPECT_TRUE(fMenus.shown().empty());

    const std::string uuid = makePreset("Card", {fWork / "CARD_DEST"});
    EXPECT_EQ(menuFor(uuid), (QStringList{"Edit", "Duplicate", "Delete"}));
    // Below the last row: none.
    const size_t shown = fMenus.shown().size();
    presetList().layoutRows();
    // This point lies three row heights below the first row's top. With one 35-high row, that is
    // 70 past the row's bottom edge, and the assert keeps it inside the viewport so the click
    // lands on empty list space.
    const QPoint below(10, presetList().rowTop(0) + 3 * PresetCell::kHeight);
    ASSERT_LT(below.y(), presetList().viewport()->height());
    QTest::mouseClick(presetList().viewport(), Qt::RightButton, Qt::NoModifier, below);
    EXPECT_EQ(fMenus.shown().size(), shown);
    // The list's row height and the cell's own height agree at 35.
    EXPECT_EQ(presetList().rowHeight(), 35);
    EXPECT_EQ(cell(uuid)->height(), 35);
}

TEST_F(PresetListRig, DeleteActsOnTheRightClickedPresetWhateverReloadsDuringTheQuestion)
{
    const std::string first = makePreset("A", {fWork / "A"});
    const std::string second = makePreset("B", {fWork / "B"});
    const std::string third = makePreset("C", {fWork / "C"});
    // The first preset is switched on so that the list's selected row starts out on a preset other
    // than the one that will be deleted.
    switchPreset(first);
    ASSERT_EQ(menuFor(third), (QStringList{"Edit", "Duplicate", "Delete"}));
    // While question 202 is open another preset is switched on and the list reloads: its selected
    // row moves to that preset.
    fPresenter.setWhileOpen([&](const PresentedDialog&) {
        switchPreset(second);
        EXPECT_EQ(delegate().updateActivePresets(), kQvNoError);
        EXPECT_EQ(presetList().selectedRow(), 1);
    });
    // Answer 1 is queued for the question. That answer lets the delete go ahead.
    fPresenter.queueAnswers({1});
    ASSERT_TRUE(fMenus.trigger("Delete"));
    EXPECT_EQ(dialogTypes(), std::vector<int>{202});
    // Only the third preset's folder is gone: the delete used the right-clicked row's UUID, not
    // the row that was selected when the answer came.
    EXPECT_FALSE(std::filesystem::exists(presetsFolder() + "/" + third));
    std::vector<std::string> left = {first, second};
    // presetFolders returns the names sorted by sort, so the expected pair is sorted to match.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(presetFolders(), left);
}

TEST_F(PresetListRig, ThePresetMenuTakesTheSelectedPresetBeforeItsQuestion)
{
    const std::string first = makePreset("A", {fWork / "A"});
    const std::string second = makePreset("B", {fWork / "B"});
    switchPreset(first);
    // After this reload, row 0 is the selected row, because the first preset is the active one.
    presetList().updatePresetList();
    ASSERT_EQ(presetList().selectedRow(), 0) << "the active preset's row";
    fPresenter.setWhileOpen([&](const PresentedDialog&) {
        switchPreset(second);
        EXPECT_EQ(delegate().updateActivePresets(), kQvNoError);
    });
    fPresenter.queueAnswers({1});
    // Menu action 404 raises question 202. The question's callback then moves the activation to
    // the second preset before the answer is given.
    delegate().performMenuAction(404);
    EXPECT_EQ(dialogTypes(), std::vector<int>{202});
    // Only the second preset is left, so the action took the preset that was selected before the
    // question and not the one switched on during it.
    EXPECT_EQ(presetFolders(), std::vector<std::string>{second});
}

TEST_F(PresetListRig, ADuplicateIsNamedAfterItsPresetAndAFailureIsShown)
{
    const std::string uuid = makePreset("Card", {fWork / "CARD_DEST"});
    ASSERT_EQ(menuFor(uuid).size(), 3);
    ASSERT_TRUE(fMenus.trigger("Duplicate"));
    // The call names QvTableView so that the base class's row count is what gets checked.
    ASSERT_EQ(presetList().QvTableView::numberOfRows(), 2);
    QStringList names;
    for (int row = 0; row < 2; ++row)
        names << presetList().cellForRow(row)->findChild<QLabel*>(QStringLiteral("fName"))->text();
    // The names are sorted because the order of the two rows is not what is being tested.
    names.sort();
    // The copy is named "Card (1)", taken from the preset it duplicates.
    EXPECT_EQ(names, (QStringList{"Card", "Card (1)"}));
    EXPECT_EQ(presetFolders().size(), 2u);
    EXPECT_TRUE(fPresenter.dialogs().empty());

    // Removed behind the list's back: the menu still names it, the back end no longer has it.
    ASSERT_EQ(menuFor(uuid).size(), 3);
    // The preset is deleted through the bridge without a reload. The open menu still targets its
    // UUID, but the back end no longer has that preset.
    ASSERT_EQ(bridge().deletePresetWith(uuid), 0);
    ASSERT_TRUE(fMenus.trigger("Duplicate"));
    // Duplicating the missing preset shows one dialog of type 36 with code 220 and adds no folder.
    ASSERT_EQ(dialogTypes(), std::vector<int>{36});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 220);
    // Deleting it shows the question and nothing after it: the back end's refusal is not shown.
    fPresenter.queueAnswers({1});
    ASSERT_TRUE(fMenus.trigger("Delete"));
    // After the question is answered, no further dialog appears. The list is left with one folder,
    // the copy.
    EXPECT_EQ(dialogTypes(), (std::vector<int>{36, 202}));
    EXPECT_EQ(presetFolders().size(), 1u);
}

TEST_F(PresetListRig, AnActiveRowKeepsItsColourUnderTheMouseAndANonSwitchRowShowsNothing)
{
    const std::string active = makePreset("On", {fWork / "ON"});
    const std::string idle = makePreset("Off", {fWork / "OFF"});
    switchPreset(active);
    reload();
    PresetCell* on = cell(active);
    PresetCell* off = cell(idle);
    ASSERT_TRUE(on != nullptr && off != nullptr);
    ASSERT_TRUE(on->isSelected());
    // The selected row's background is captured before any hover, to compare against while the
    // mouse moves.
    const std::optional<QvColor> selected = on->effectiveBackgroundColor();
    QTest::mouseMove(on, on->rect().center());
    EXPECT_TRUE(on->isEntered());
    // The pointer is over the selected row, and its background stays the selected colour.
    EXPECT_EQ(on->effectiveBackgroundColor()->nsColor, selected->nsColor);
    QTest::mouseMove(off, off->rect().center());
    EXPECT_FALSE(on->isEntered());
    EXPECT_EQ(on->effectiveBackgroundColor()->nsColor, selected->nsColor);
    // The idle row under the mouse gets the sidebar hover colour.
    EXPECT_EQ(off->effectiveBackgroundColor()->nsColor, ColorPalette::sidebarHover()->nsColor);
    QTest::mouseMove(on, on->rect().center());
    // Once the mouse has moved away, the idle row falls back to the sidebar offset colour.
    EXPECT_EQ(off->effectiveBackgroundColor()->nsColor, ColorPalette::sidebarOffset()->nsColor);

    NotASwitch malformed(bridge());
    // From here, the list reads its rows through the malformed bridge, whose row 0 carries
    // DataType 2.
    presetList().setRequests(&malformed);
    presetList().updatePresetList();
    PresetCell* first = presetList().cellForRow(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dataType(), 2u);
    // A row with DataType 2 shows an empty name and has no activation state at all, not even
    // false.
    EXPECT_TRUE(first->findChild<QLabel*>(QStringLiteral("fName"))->text().isEmpty());
    EXPECT_FALSE(first->isActivated().has_value());
    // The list is given nullptr before malformed, a local, is destroyed at the end of the test.
    presetList().setRequests(nullptr);
}

} // namespace
