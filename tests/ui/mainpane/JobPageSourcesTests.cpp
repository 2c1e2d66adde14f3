// The job page's sources in the running program: hidden items and symbolic links kept out whether
// chosen or dropped, the line of the sources' size and count as the back end reports it from its
// queue, and the review of the sources after a settings change.

#include "MainPaneRig.h"

#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

namespace Name = QvNotifications::Internal::Name;
namespace InfoKey = QvNotifications::Internal::InfoKey;

// Upper bound in milliseconds for the qWaitFor calls below, which return as soon as their
// condition holds.
constexpr int kWait = 60000;

// The search resumes one character past each hit, so overlapping matches count. For example, "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Fixture whose CARD folder holds two 1024-byte clips, a hidden file, a hidden folder and a
// symbolic link to the first clip.
class JobPageSources : public MainPaneRig
{
protected:
    void SetUp() override
    {
        MainPaneRig::SetUp();
        // 1024 bytes per clip is why the source line reads 1.00 KB for one clip and 2.00 KB for
        // two.
        WriteFile(fWork / "CARD/A001.mov", std::string(1024, 'a'));
        WriteFile(fWork / "CARD/B001.mov", std::string(1024, 'b'));
        WriteFile(fWork / "CARD/.hidden-one", "h");
        std::filesystem::create_directories(fWork / "CARD/.hidden-two");
        std::filesystem::create_symlink(fWork / "CARD/A001.mov", fWork / "CARD/link.mov");
    }
    // Rewrites only the Data of the ignore-hidden entry in the file-transfer settings, saves them,
    // and confirms that the bridge now reports the new value.
    void setIgnoreHidden(bool ignore)
    {
        QvPlistValue settings = bridge().readSettings();
        // The settings are expected to contain this frame. The result of find is used without a
        // check.
        QvPlistValue& frame = *settings.dictionary()->find("kFileTransfersFrameType");
        for (size_t index = 0; index < frame.array()->size(); ++index) {
            QvPlistDictionary* payload = frame.array()->at(index).dictionary();
            if (*payload->get("Key").string() == "kIgnoreHiddenFoldersAndFilesKey")
                payload->set("Data", QvPlistValue::MakeBoolean(ignore));
        }
        ASSERT_EQ(bridge().updateSettings(settings), 0);
        QvError error = 0;
        ASSERT_EQ(bridge().ignoringHiddenItems(&error), ignore);
    }
    // Kept and filtered items are interleaved, so the test can check both which items survive and
    // the order they keep.
    std::vector<std::string> offered()
    {
        return {fWork / "CARD/A001.mov", fWork / "CARD/.hidden-one", fWork / "CARD/.hidden-two",
                fWork / "CARD/link.mov", fWork / "CARD/B001.mov"};
    }
};

// The symbolic link is always dropped, and the hidden items are dropped only while the setting is
// on. Choosing and dropping give the same result.
TEST_F(JobPageSources, HiddenItemsAndLinksStayOutWhetherChosenOrDropped)
{
    struct Case
    {
        const char* name;
        bool dropped;
        bool ignoreHidden;
        std::vector<std::string> kept;
        std::vector<int> dialogs;
    };
    const std::vector<Case> cases{
        {"chosen, hidden ignored", false, true, {"A001.mov", "B001.mov"}, {33, 3}},
        {"dropped, hidden ignored", true, true, {"A001.mov", "B001.mov"}, {33, 3}},
        {"chosen, hidden kept", false, false, {"A001.mov", ".hidden-one", ".hidden-two", "B001.mov"}, {3}},
        {"dropped, hidden kept", true, false, {"A001.mov", ".hidden-one", ".hidden-two", "B001.mov"}, {3}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        setIgnoreHidden(test.ignoreHidden);
        open(MainPanePages::kNewJobPage);
        JobVC* page = shownJobPage();
        const size_t before = fPresenter.count();
        if (test.dropped)
            dropOn(FormStackOf(page, "kSourcesFrameType"), offered());
        else
            addWithButton(FormStackOf(page, "kSourcesFrameType"), offered());
        std::vector<std::string> expected;
        for (const std::string& name : test.kept)
            expected.push_back(fWork / ("CARD/" + name));
        EXPECT_EQ(paths(FormStackOf(page, "kSourcesFrameType")), expected);
        std::vector<int> shown = dialogTypes();
        // The dialog list spans all cases, so dialogs from earlier cases are cut off before this
        // case's dialogs are compared.
        shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
        EXPECT_EQ(shown, test.dialogs);
        if (test.ignoreHidden) {
            // The prompt names the setting that left them out, and where to switch it off.
            const std::string prompt = fPresenter.dialogs().at(before).request.fPrompt.value_or("");
            EXPECT_EQ(Occurrences(prompt, "Ignore Hidden Folders and Files"), 2u) << prompt;
        }
    }
}

// Even with hidden items ignored, a hidden folder and a directory link are accepted as
// destinations. Dropping the link's target as well gives three entries, and no dialog appears.
TEST_F(JobPageSources, TheDestinationStackFiltersNothing)
{
    setIgnoreHidden(true);
    std::filesystem::create_directories(fWork / "DRIVES/.hidden-drive");
    std::filesystem::create_directories(fWork / "DRIVES/real");
    std::filesystem::create_directory_symlink(fWork / "DRIVES/real", fWork / "DRIVES/linked");
    const std::vector<std::string> destinations{fWork / "DRIVES/.hidden-drive", fWork / "DRIVES/linked"};
    JobVC* page = shownJobPage();
    addWithButton(FormStackOf(page, "kDestinationFrameType"), destinations);
    EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")), destinations);
    dropOn(FormStackOf(page, "kDestinationFrameType"), {fWork / "DRIVES/real"});
    EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")).size(), 3u);
    EXPECT_TRUE(fPresenter.dialogs().empty());
}

TEST_F(JobPageSources, TheSourceLineShowsTheBackEndsCountsFromItsQueueOnly)
{
    JobVC* page = shownJobPage();
    const QLabel* totals = page->findChild<QLabel*>("fSourceInfoText");
    // Before any source is added the line shows placeholders, not zeros.
    EXPECT_EQ(PlainText(totals), "Total: -- / --");

    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD/A001.mov"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return PlainText(totals) == "Total: 1.00 KB / 1 File"; }, kWait))
        << PlainText(totals);

    // Builds the payload of the details notification, which holds a total size and a file count.
    auto details = [](quint64 size, quint64 count) {
        return QvUserInfo{{InfoKey::kSourceStackOffloadSizeKey, QVariant::fromValue(size)},
                          {InfoKey::kSourceStackFileCountKey, QVariant::fromValue(count)}};
    };
    // Posted on the main thread: a mistake, refused (2089).
    QvNotificationCenter::defaultCenter().post(Name::kSetSourceStackDetails, details(5000, 7));
    QCoreApplication::processEvents();
    EXPECT_EQ(PlainText(totals), "Total: 1.00 KB / 1 File");

    // Posted from another thread: read there, shown once the main thread runs its queue.
    std::thread poster(
        [&] { QvNotificationCenter::defaultCenter().post(Name::kSetSourceStackDetails, details(2048, 2)); });
    poster.join();
    EXPECT_EQ(PlainText(totals), "Total: 1.00 KB / 1 File");
    // 2048 bytes and two files give the plural "Files" with 2.00 KB.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PlainText(totals) == "Total: 2.00 KB / 2 Files"; }, kWait))
        << PlainText(totals);
}

TEST_F(JobPageSources, AStepQueuedForAPageThatIsGoneIsDropped)
{
    QvError error = 0;
    // A second page made through the registry, with no parent, which the test deletes itself.
    auto* gone = dynamic_cast<JobVC*>(QvShellRegistry::shared().make(QStringLiteral("JobPage"), nullptr, 0, &error));
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(gone->isLoadedNewJobPage());
    // Showing the made page lets it receive the details as well, so two steps are queued when the
    // thread posts.
    gone->viewWillAppear();
    JobVC* shown = shownJobPage();
    std::thread poster([] {
        QvNotificationCenter::defaultCenter().post(
            Name::kSetSourceStackDetails, {{InfoKey::kSourceStackOffloadSizeKey, QVariant::fromValue<quint64>(2048)},
                                           {InfoKey::kSourceStackFileCountKey, QVariant::fromValue<quint64>(2)}});
    });
    poster.join();
    // The page is deleted after the post and before the main thread runs the queued steps.
    delete gone;
    // Both pages had a step queued; the one for the page that is gone finds nothing to change.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return PlainText(shown->findChild<QLabel*>("fSourceInfoText")) == "Total: 2.00 KB / 2 Files"; }, kWait));
}

// Switching the setting on and then announcing the settings change removes only the two hidden
// sources. The visible ones stay in their original order.
TEST_F(JobPageSources, TurningTheHiddenSettingOnRemovesExactlyTheHiddenSources)
{
    setIgnoreHidden(false);
    JobVC* page = shownJobPage();
    const std::vector<std::string> sources{fWork / "CARD/A001.mov", fWork / "CARD/.hidden-one", fWork / "CARD/B001.mov",
                                           fWork / "CARD/.hidden-two"};
    addWithButton(FormStackOf(page, "kSourcesFrameType"), sources);
    ASSERT_EQ(paths(FormStackOf(page, "kSourcesFrameType")), sources);
    setIgnoreHidden(true);
    // The announcement is what makes the page review its sources, and the check runs with no wait
    // because the review is done before the post returns.
    QvNotificationCenter::defaultCenter().post(Name::kSettingsDataChanged);
    EXPECT_EQ(paths(FormStackOf(page, "kSourcesFrameType")),
              (std::vector<std::string>{fWork / "CARD/A001.mov", fWork / "CARD/B001.mov"}));
    // The form's row count is checked too, so both the path list and the displayed rows drop the
    // hidden sources.
    EXPECT_EQ(FormStackOf(page, "kSourcesFrameType")->infoSet()->numberOfRows(), 2);
}

} // namespace
