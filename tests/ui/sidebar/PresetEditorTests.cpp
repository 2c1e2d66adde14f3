// The preset editor in the running program: a new preset takes the composed job's own
// destinations and ID, the checks refuse what cannot be stored, an edited preset keeps its
// bookmark files and the activation the back end has when it is saved, and the trash resets a new
// preset or deletes an edited one after question 202. Files are read back with plistlib, find and
// md5sum.

#include "SidebarPagesRig.h"

#include "app/MavrelProgram.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/Screenshots.h"
#include "support/qt/WidgetNamed.h"
#include "ui/mainpane/ForwardingRequests.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskVC.h"
#include "support/qt/FormStackOf.h"
#include "ui/sidebar/PresetCell.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/PresetVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"
#include "ui/toolkit/tagtext/QvTagTextField.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace mavrel::test;

namespace {

// The bridge, with the packets handed to savePresetDataWithUUID kept.
class SaveSpy : public ForwardingRequests
{
public:
    using ForwardingRequests::ForwardingRequests;
    QvError savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset) override
    {
        fSaved.push_back({uuid, preset.deepCopy()});
        return ForwardingRequests::savePresetDataWithUUID(uuid, preset);
    }
    std::vector<std::pair<std::string, QvPlistValue>> fSaved;
};

bool HoldsPayloadKeyed(const QvPlistValue& packet, const std::string& key)
{
    for (const auto& [frame, payloads] : *packet.dictionary())
        for (const QvPlistValue& payload : *payloads.array())
            if (const QvPlistValue* named = payload.dictionary()->find("Key"); named && *named->string() == key)
                return true;
    return false;
}

class PresetEditor : public SidebarPagesRig
{
protected:
    // The new-preset editor the sidebar's create-preset button opens.
    PresetVC* openNewEditor()
    {
        sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();
        QvPopover* popover = presetPopover();
        return popover != nullptr && popover->isShown() ? dynamic_cast<PresetVC*>(popover->contentViewController())
                                                        : nullptr;
    }
    // The editor of a preset, opened with the list's "kEdit".
    PresetVC* openEditorOf(const std::string& uuid)
    {
        presetList().updatePresetList();
        presetList().layoutRows();
        PresetCell* cell = presetList().cellForPreset(uuid);
        if (cell == nullptr)
            return nullptr;
        rightClick(cell);
        if (!fMenus.trigger("Edit"))
            return nullptr;
        QvPopover* popover = presetList().editPopover();
        return popover != nullptr && popover->isShown() ? dynamic_cast<PresetVC*>(popover->contentViewController())
                                                        : nullptr;
    }
    static void typeName(PresetVC* editor, const QString& text)
    {
        InfoItem* name = row(FormStackOf(editor, "kPresetInfoFrameType"), "kPresetNameKey");
        ASSERT_NE(name, nullptr);
        name->inputText()->selectAll();
        QTest::keyClick(name->inputText(), Qt::Key_Backspace);
        if (!text.isEmpty())
            name->inputText()->insert(text);
    }
    static void typePattern(PresetVC* editor, const QString& text)
    {
        InfoItem* pattern = row(FormStackOf(editor, "kPresetInfoFrameType"), "kOffloadFolderNameKey");
        ASSERT_NE(pattern, nullptr);
        QvTagTextField* last = WidgetNamed<QvTagTextView>(pattern, kInfoItemTokenFieldID)->sortedSubviews().back();
        last->setFocus();
        last->end(false);
        QTest::keyClicks(last, text);
    }
    static QString shownName(PresetVC* editor)
    {
        InfoItem* name = row(FormStackOf(editor, "kPresetInfoFrameType"), "kPresetNameKey");
        return name != nullptr ? name->inputText()->text() : QStringLiteral("<no row>");
    }
    static void pressCheck(PresetVC* editor) { QTest::mouseClick(editor->actionButtonTwo(), Qt::LeftButton); }
    static void pressTrash(PresetVC* editor) { QTest::mouseClick(editor->actionButtonOne(), Qt::LeftButton); }
    // The job page's add button, answered by the file panel.
    void addJobDestination(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        fPanel.queueAnswer({folder});
        QTest::mouseClick(FormStackOf(shownJobPage(), "kDestinationFrameType")->addButton(), Qt::LeftButton);
    }
    void typeJobID(const QString& text)
    {
        InfoItem* id = row(FormStackOf(shownJobPage(), "kJobFrameType"), "kJobIDKey");
        ASSERT_NE(id, nullptr);
        id->inputText()->insert(text);
    }
    std::string bookmarks(const std::string& uuid) const
    {
        return run("cd '" + presetsFolder() + "/" + uuid + "/Bookmarks' && find . -type f | sort | xargs md5sum");
    }
};

TEST_F(PresetEditor, ANewPresetTakesTheComposedJobsOwnDestinationsAndID)
{
    addJobDestination(fWork / "SSD");
    addJobDestination(fWork / "RAID");
    typeJobID("Day 3");
    PresetVC* editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isLive());
    EXPECT_EQ(editor->pageTitle()->text(), "New Preset");
    EXPECT_EQ(paths(FormStackOf(editor, "kPresetDestinationFrameType")),
              (std::vector<std::string>{fWork / "SSD", fWork / "RAID"}));
    EXPECT_EQ(shownName(editor), "Day 3");
    typePattern(editor, "Offload_");

    pressCheck(editor);
    EXPECT_TRUE(fPresenter.dialogs().empty());
    const std::vector<std::string> folders = presetFolders();
    ASSERT_EQ(folders.size(), 1u);
    const QJsonValue stored = readPlist(presetsFolder() + "/" + folders[0] + "/Preset.plist");
    EXPECT_EQ(payloadData(stored, "kPresetInfoFrameType", "kPresetNameKey").toString(), "Day 3");
    EXPECT_EQ(payloadData(stored, "kPresetInfoFrameType", "kOffloadFolderNameKey").toString(), "Offload_");
    QStringList destinations;
    for (const QJsonValue& payload : stored.toObject().value("kPresetDestinationFrameType").toArray())
        destinations << payload.toObject().value("Data").toString();
    EXPECT_EQ(destinations,
              (QStringList{QString::fromStdString(fWork / "SSD"), QString::fromStdString(fWork / "RAID")}));
    EXPECT_EQ(run("find '" + presetsFolder() + "/" + folders[0] + "/Bookmarks' -name '*.qvbookmark' | wc -l"), "2");
    // Closed, and the sidebar's button with it.
    EXPECT_TRUE(waitFor([this] { return presetPopover() == nullptr || !presetPopover()->isShown(); }));
    EXPECT_FALSE(sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->isChecked());
    EXPECT_FALSE(PresetVC::anyLive());

    // On a fresh new-job page, switching the preset on brings its folders in.
    delegate().openPage(MainPanePages::kNewJobPage, std::nullopt);
    ASSERT_NE(shownJobPage(), nullptr);
    ASSERT_TRUE(paths(FormStackOf(shownJobPage(), "kDestinationFrameType")).empty());
    presetList().updatePresetList();
    presetList().layoutRows();
    click(presetList().cellForPreset(folders[0]));
    EXPECT_EQ(paths(FormStackOf(shownJobPage(), "kDestinationFrameType")),
              (std::vector<std::string>{fWork / "SSD", fWork / "RAID"}));
}

// The offload-folder field had nowhere to show its suggestions in the editor: typing the token
// mark opened no list. It opens over the editor, whole in the pop-over, filters as the user types,
// and Return puts the chosen token into the pattern that is saved.
TEST_F(PresetEditor, TheOffloadFolderFieldShowsItsSuggestionsInThePopOver)
{
    addJobDestination(fWork / "SSD");
    PresetVC* editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    InfoItem* pattern = row(FormStackOf(editor, "kPresetInfoFrameType"), "kOffloadFolderNameKey");
    ASSERT_NE(pattern, nullptr);
    QvTagTextView* field = WidgetNamed<QvTagTextView>(pattern, kInfoItemTokenFieldID);
    QvPopover* popover = presetPopover();
    QApplication::setActiveWindow(popover);
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    const auto expectShownWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(field->isSuggestionListShown());
        QListWidget* list = field->suggestionsList();
        ASSERT_GT(list->count(), 0);
        EXPECT_TRUE(editor->isAncestorOf(list));
        EXPECT_TRUE(popover->rect().contains(QRect(list->mapTo(popover, QPoint(0, 0)), list->size())));
        const QRect lastEntry = list->visualItemRect(list->item(list->count() - 1));
        EXPECT_TRUE(list->viewport()->rect().contains(lastEntry) || list->verticalScrollBar()->maximum() > 0)
            << "every entry in view or reachable by scrolling";
    };
    typePattern(editor, "Day_%");
    expectShownWhole("the token mark typed");
    SaveScreenshots(popover, "sidebar", "PresetEditorSuggestions");
    expectShownWhole("pictured in both appearances");
    const int all = field->suggestionsList()->count();
    QTest::keyClicks(QApplication::focusWidget(), "jo");
    expectShownWhole("filtered");
    EXPECT_LT(field->suggestionsList()->count(), all);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(field->isSuggestionListShown());

    typeName(editor, "Day");
    pressCheck(editor);
    EXPECT_TRUE(fPresenter.dialogs().empty());
    const std::vector<std::string> folders = presetFolders();
    ASSERT_EQ(folders.size(), 1u);
    const QJsonValue stored = readPlist(presetsFolder() + "/" + folders[0] + "/Preset.plist");
    EXPECT_EQ(payloadData(stored, "kPresetInfoFrameType", "kOffloadFolderNameKey").toString(), "Day_<JOB ID>");
}

// The editor's rows are made after its header, yet Tab goes through it as it is drawn: the name,
// the offload folder (left with Ctrl+Tab, as Tab chooses a suggestion there), the destinations, then
// the header's trash and check, and round again; Shift+Tab the other way. The editor, holding a text
// field, opens with the cursor in the name.
TEST_F(PresetEditor, TabFollowsTheDrawnOrder)
{
    // The window the program opened is active before the editor opens over it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(MavrelMainWindow()));
    addJobDestination(fWork / "SSD");
    PresetVC* editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    QvPopover* popover = presetPopover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == popover; }, 5000));
    InfoItem* name = row(FormStackOf(editor, "kPresetInfoFrameType"), "kPresetNameKey");
    InfoItem* pattern = row(FormStackOf(editor, "kPresetInfoFrameType"), "kOffloadFolderNameKey");
    const std::vector<InfoItem*> destinations = rows(FormStackOf(editor, "kPresetDestinationFrameType"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), name->inputText());

    const auto stopName = [&](QWidget* widget) -> std::string {
        if (widget == nullptr)
            return "nothing";
        if (widget == name->inputText())
            return "name";
        if (pattern->findChild<QWidget*>(kInfoItemTokenFieldID)->isAncestorOf(widget))
            return "offload folder";
        if (widget == destinations[0])
            return "destination row";
        for (const auto& [stack, title] :
             {std::pair{FormStackOf(editor, "kPresetInfoFrameType"), "information"},
              std::pair{FormStackOf(editor, "kPresetDestinationFrameType"), "destinations"}})
            if (stack->isAncestorOf(widget))
                return std::string(title) + " " + widget->objectName().toStdString();
        if (widget == editor->actionButtonOne())
            return "trash";
        if (widget == editor->actionButtonTwo())
            return "check";
        return "other " + widget->objectName().toStdString();
    };
    const std::vector<std::string> drawn = {"offload folder",
                                            "destinations fCollapseButton",
                                            "destinations fAddButton",
                                            "destination row",
                                            "trash",
                                            "check",
                                            "information fCollapseButton",
                                            "name"};
    std::vector<std::string> forward;
    for (size_t step = 0; step < drawn.size(); ++step) {
        QWidget* focus = QApplication::focusWidget();
        const bool inTags = pattern->findChild<QWidget*>(kInfoItemTokenFieldID)->isAncestorOf(focus);
        QTest::keyClick(focus, Qt::Key_Tab, inTags ? Qt::ControlModifier : Qt::NoModifier);
        forward.push_back(stopName(QApplication::focusWidget()));
    }
    EXPECT_EQ(forward, drawn);

    std::vector<std::string> backward;
    for (size_t step = 0; step < drawn.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(stopName(QApplication::focusWidget()));
    }
    std::vector<std::string> reversed(drawn.rbegin() + 1, drawn.rend());
    reversed.push_back("name");
    EXPECT_EQ(backward, reversed);
}

TEST_F(PresetEditor, AnExistingJobsPageGivesItsTitleAndNoDestinations)
{
    const std::string card = fWork / "CARD";
    WriteFile(card + "/A001.mov", "clip");
    std::filesystem::create_directories(fWork / "SSD");
    const std::string uuid = makeJob("Roll 7", {card}, {fWork / "SSD"});
    ASSERT_FALSE(uuid.empty());
    delegate().openPage(MainPanePages::kOnGoingJobs, uuid);
    ASSERT_NE(shownJobPage(), nullptr);
    ASSERT_TRUE(shownJobPage()->showsExistingJob());
    PresetVC* editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(paths(FormStackOf(editor, "kPresetDestinationFrameType")).empty());
    EXPECT_EQ(shownName(editor), "Roll 7");
    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();

    // The task page's title wins while the task page exists.
    delegate().openPage(MainPanePages::kResultsPage, uuid);
    ASSERT_NE(TaskVC::shared(), nullptr);
    TaskVC::shared()->setPageTitleString("Roll 7 results");
    editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(shownName(editor), "Roll 7 results");
}

TEST_F(PresetEditor, TheChecksRefuseWhatCannotBeStored)
{
    const std::string kept = makePreset("Kept", {fWork / "KEPT"});
    struct Case
    {
        const char* name;
        bool edit;
        QString presetName;
        QString pattern;
        bool destination;
        std::vector<int> dialogs;
    };
    const Case cases[] = {
        {"a blank name", false, " ", "P", true, {}},        {"no name", false, "", "P", true, {15}},
        {"no pattern", false, "Card", "", true, {16}},      {"no destinations", false, "Card", "P", false, {17}},
        {"no name in edit mode", true, "", "", true, {15}},
    };
    for (const Case& entry : cases) {
        const size_t presetsBefore = presetFolders().size();
        const size_t dialogsBefore = fPresenter.count();
        PresetVC* editor = entry.edit ? openEditorOf(kept) : openNewEditor();
        ASSERT_NE(editor, nullptr) << entry.name;
        typeName(editor, entry.presetName);
        if (!entry.pattern.isEmpty())
            typePattern(editor, entry.pattern);
        if (entry.destination && !entry.edit) {
            std::filesystem::create_directories(fWork / "DEST");
            fPanel.queueAnswer({fWork / "DEST"});
            QTest::mouseClick(FormStackOf(editor, "kPresetDestinationFrameType")->addButton(), Qt::LeftButton);
        }
        pressCheck(editor);
        std::vector<int> shown;
        for (size_t index = dialogsBefore; index < fPresenter.count(); ++index)
            shown.push_back(fPresenter.dialogs()[index].request.fType);
        EXPECT_EQ(shown, entry.dialogs) << entry.name;
        EXPECT_EQ(presetFolders().size(), presetsBefore + (entry.dialogs.empty() ? 1 : 0)) << entry.name;
        if (entry.edit) {
            // The stored preset is shown again; the editor stays open.
            EXPECT_EQ(shownName(editor), "Kept") << entry.name;
            EXPECT_EQ(storedPresetName(kept), "Kept") << entry.name;
            presetList().editPopover()->closePopover();
        } else if (!entry.dialogs.empty()) {
            // A new preset keeps what was typed.
            EXPECT_EQ(shownName(editor), entry.presetName) << entry.name;
            sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();
        }
        EXPECT_TRUE(waitFor([] { return !PresetVC::anyLive(); })) << entry.name;
    }
}

TEST_F(PresetEditor, RenamingKeepsTheBookmarkFilesAndSendsNoUUIDPayload)
{
    const std::string uuid = makePreset("Shuttles", {fWork / "SHUTTLE1", fWork / "SHUTTLE2"});
    // A folder that went away is shown in red and stays in the preset.
    std::filesystem::remove(fWork / "SHUTTLE2");
    const std::string bookmarksBefore = bookmarks(uuid);
    ASSERT_NE(bookmarksBefore, "<failed>");
    SaveSpy spy(bridge());
    delegate().setRequests(&spy);
    PresetVC* editor = openEditorOf(uuid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->pageTitle()->text(), "Shuttles");
    EXPECT_EQ(paths(FormStackOf(editor, "kPresetDestinationFrameType")),
              (std::vector<std::string>{fWork / "SHUTTLE1", fWork / "SHUTTLE2"}));
    typeName(editor, "Shuttles B");
    pressCheck(editor);
    delegate().setRequests(nullptr);

    EXPECT_TRUE(fPresenter.dialogs().empty());
    ASSERT_EQ(spy.fSaved.size(), 1u);
    EXPECT_EQ(spy.fSaved[0].first, uuid);
    EXPECT_FALSE(HoldsPayloadKeyed(spy.fSaved[0].second, "kPresetUUIDKey"));
    EXPECT_EQ(presetFolders(), std::vector<std::string>{uuid});
    EXPECT_EQ(storedPresetName(uuid), "Shuttles B");
    EXPECT_EQ(bookmarks(uuid), bookmarksBefore) << "the same bookmark files, unchanged";
    const QJsonArray destinations = readPlist(presetsFolder() + "/" + uuid + "/Preset.plist")
                                        .toObject()
                                        .value("kPresetDestinationFrameType")
                                        .toArray();
    ASSERT_EQ(destinations.size(), 2);
    EXPECT_EQ(destinations[0].toObject().value("DataType").toInt(), 9);
    EXPECT_EQ(destinations[1].toObject().value("DataType").toInt(), 14);
    EXPECT_EQ(destinations[1].toObject().value("Data").toString().toStdString(), fWork / "SHUTTLE2");
    // The edited preset is shown again as stored.
    EXPECT_EQ(editor->pageTitle()->text(), "Shuttles B");
}

TEST_F(PresetEditor, SavingSendsTheActivationTheBackEndHasNow)
{
    const std::string first = makePreset("A", {fWork / "A"});
    const std::string second = makePreset("B", {fWork / "B"});
    switchPreset(first);
    ASSERT_EQ(activePresetFolders(), std::vector<std::string>{first});
    PresetVC* editor = openEditorOf(first);
    ASSERT_NE(editor, nullptr);
    // Another preset switched on while the editor stays open (a click in the list would close it).
    switchPreset(second);
    typeName(editor, "A renamed");
    pressCheck(editor);
    EXPECT_TRUE(fPresenter.dialogs().empty());
    EXPECT_EQ(storedPresetName(first), "A renamed");
    EXPECT_EQ(activePresetFolders(), std::vector<std::string>{second});

    // A preset deleted behind the editor's back is not brought back.
    ASSERT_EQ(bridge().deletePresetWith(first), 0);
    typeName(editor, "A again");
    pressCheck(editor);
    ASSERT_EQ(dialogTypes(), std::vector<int>{-1});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 220);
    EXPECT_EQ(presetFolders(), std::vector<std::string>{second});
}

TEST_F(PresetEditor, TheTrashResetsANewPresetAndDeletesAnEditedOneAfterTheQuestion)
{
    typeJobID("Day 4");
    PresetVC* editor = openNewEditor();
    ASSERT_NE(editor, nullptr);
    typeName(editor, "Changed");
    pressTrash(editor);
    EXPECT_TRUE(fPresenter.dialogs().empty()) << "a new preset asks nothing";
    EXPECT_EQ(shownName(editor), "Day 4");
    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();

    const std::string uuid = makePreset("Gone", {fWork / "GONE"});
    editor = openEditorOf(uuid);
    ASSERT_NE(editor, nullptr);
    fPresenter.queueAnswers({2});
    pressTrash(editor);
    EXPECT_EQ(dialogTypes(), std::vector<int>{202});
    EXPECT_EQ(presetFolders(), std::vector<std::string>{uuid});
    EXPECT_TRUE(presetList().editPopover()->isShown());

    fPresenter.queueAnswers({1});
    pressTrash(editor);
    EXPECT_EQ(dialogTypes(), (std::vector<int>{202, 202}));
    EXPECT_FALSE(std::filesystem::exists(presetsFolder() + "/" + uuid));
    EXPECT_TRUE(presetFolders().empty());
    // The editor of a deleted preset is closed: nothing can be saved into it any more.
    EXPECT_TRUE(presetList().editPopover() == nullptr || !presetList().editPopover()->isShown());
    EXPECT_FALSE(PresetVC::anyLive());
}

// The menu's New Preset while a new preset is open keeps that editor; an editor replaced all the
// same (the button pressed again by program) is closed first, so the one on screen stays live and
// its check reaches it, never the job page.
TEST_F(PresetEditor, ANewPresetOverAnOpenOneNeverTurnsItsCheckIntoAJobStart)
{
    PostCounter jobStarts(QvNotifications::Internal::Name::kPrepareNewJobData);
    QPointer<PresetVC> first = openNewEditor();
    ASSERT_NE(first, nullptr);
    QPointer<QvPopover> firstPopover = presetPopover();
    QvShellStateShared().fMainWindowLive = true;
    delegate().performMenuAction(401);
    EXPECT_EQ(presetPopover(), firstPopover.data()) << "the open editor stays";
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLive());

    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->setChecked(true);
    sidebar().handleCreatePresetButton();
    ASSERT_NE(presetPopover(), nullptr);
    QPointer<PresetVC> second = dynamic_cast<PresetVC*>(presetPopover()->contentViewController());
    ASSERT_TRUE(second);
    ASSERT_NE(second.data(), first.data());
    EXPECT_TRUE(!first || !first->isLive()) << "the replaced editor closed first";
    // Whatever the replaced one leaves behind has gone by now.
    ASSERT_TRUE(waitFor([&] { return firstPopover.isNull(); }));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isLive());
    EXPECT_TRUE(presetPopover()->isShown());
    EXPECT_TRUE(sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->isChecked());

    // Nothing typed: the check reaches the editor, whose name check says so.
    pressCheck(second);
    EXPECT_EQ(dialogTypes(), std::vector<int>{15});
    EXPECT_EQ(jobStarts.count(), 0);
}

// A preset's editor and a new one open together (the menu's New Preset leaves the other open):
// each answers its own buttons only.
TEST_F(PresetEditor, TwoEditorsOpenTogetherEachAnswerOnlyTheirOwnButtons)
{
    const std::string kept = makePreset("Kept", {fWork / "KEPT"});
    PresetVC* edited = openEditorOf(kept);
    ASSERT_NE(edited, nullptr);
    QvShellStateShared().fMainWindowLive = true;
    delegate().performMenuAction(401);
    ASSERT_NE(presetPopover(), nullptr);
    auto* fresh = dynamic_cast<PresetVC*>(presetPopover()->contentViewController());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(presetList().editPopover()->isShown());
    ASSERT_TRUE(edited->isLive() && fresh->isLive());

    // The new preset's trash starts it again; the edited preset is neither asked about nor deleted.
    typeName(fresh, "Scratch");
    pressTrash(fresh);
    EXPECT_TRUE(fPresenter.dialogs().empty());
    EXPECT_EQ(presetFolders(), std::vector<std::string>{kept});
    EXPECT_EQ(shownName(fresh), "");
    EXPECT_TRUE(presetList().editPopover()->isShown());

    // The new preset's check stores it alone; the edited preset keeps its unsaved edit.
    typeName(edited, "Kept, edited");
    typeName(fresh, "Fresh");
    typePattern(fresh, "P");
    std::filesystem::create_directories(fWork / "FRESH");
    fPanel.queueAnswer({fWork / "FRESH"});
    QTest::mouseClick(FormStackOf(fresh, "kPresetDestinationFrameType")->addButton(), Qt::LeftButton);
    pressCheck(fresh);
    EXPECT_TRUE(fPresenter.dialogs().empty());
    EXPECT_EQ(presetFolders().size(), 2u);
    EXPECT_EQ(storedPresetName(kept), "Kept");
    EXPECT_EQ(shownName(edited), "Kept, edited");

    // The edited preset's trash asks about it and deletes only it.
    fPresenter.queueAnswers({1});
    pressTrash(edited);
    EXPECT_EQ(dialogTypes(), std::vector<int>{202});
    const std::vector<std::string> left = presetFolders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0], kept);
    EXPECT_EQ(storedPresetName(left[0]), "Fresh");
}

TEST_F(PresetEditor, AnEditorWithoutAUUIDShowsNothingAndIsStillLive)
{
    PresetVC editor(std::string(), nullptr);
    editor.viewWillAppear();
    EXPECT_TRUE(editor.isLive());
    EXPECT_TRUE(PresetVC::anyLive());
    EXPECT_TRUE(rows(FormStackOf(&editor, "kPresetInfoFrameType")).empty());
    EXPECT_TRUE(rows(FormStackOf(&editor, "kPresetDestinationFrameType")).empty());
    editor.viewWillDisappear();
    EXPECT_FALSE(editor.isLive());
    EXPECT_FALSE(PresetVC::anyLive());
}

} // namespace
