// The job page with destination presets and the path questions other parts ask it, in the running
// program: preset destinations reach only a new job, only paths the user added count as the job's
// destinations, and a withdrawn path leaves every path stack, from whatever thread it is announced.

#include "MainPaneRig.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// Upper bound in milliseconds for each QTest::qWaitFor below. The wait returns as soon as its
// condition holds, so a passing run never uses the full minute.
constexpr int kWait = 60000;

// Fixture over MainPaneRig that gives every test empty CARD, SSD, RAID and PRESET folders under
// fWork, plus one clip in CARD for the jobs that makeJob builds.
class JobPagePresets : public MainPaneRig
{
protected:
    void SetUp() override
    {
        // The rig's own setup runs first, so it is ready before any folder is created under fWork.
        MainPaneRig::SetUp();
        for (const char* folder : {"CARD", "SSD", "RAID", "PRESET"})
            std::filesystem::create_directories(fWork / folder);
        WriteFile(fWork / "CARD/A001.mov", "clip");
    }
    // An activated preset with one destination folder, pushed to the pages as the program does.
    void activatePreset(const std::string& folder)
    {
        // The packet names one destination folder, so an activated preset adds exactly one path to
        // a new job's destination stack.
        QvPacketOwner preset(MakePresetPacket("Preset", "<JOB ID>", {folder}));
        QvError error = 0;
        // Each conversion or bridge call is asserted at once. A fatal failure in this helper
        // returns from the helper only, and the calling test keeps running.
        const QvPlistValue dictionary = QvPacketCreateNSDictionary(preset.get(), &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(bridge().createNewPreset(dictionary), 0);
        // Index 0 is read back on the assumption that the preset just created is the only one. The
        // row is asserted to hold one entry because that entry's key is taken as the preset's
        // UUID.
        const QvPlistValue row = bridge().minimalPresetPacketAtIndex(0, &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(row.dictionary()->size(), 1u);
        const std::string uuid = row.dictionary()->begin()->first;
        // The activation toggle runs on the freshly created preset, so the preset is active before
        // the pages are updated.
        bridge().togglePresetActivationWithUUID(uuid, &error);
        ASSERT_EQ(error, 0);
        // This is the call that pushes the active presets to the pages. Without it, no preset path
        // would appear in any stack.
        ASSERT_EQ(delegate().updateActivePresets(), 0);
    }
};

// SSD and RAID are added by the user, one on each side of the preset. The stack lists all three
// paths in the order they arrived, but only the two the user added count as the job's
// destinations.
TEST_F(JobPagePresets, OnlyPathsTheUserAddedAreTheJobsDestinations)
{
    JobVC* page = shownJobPage();
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    activatePreset(fWork / "PRESET");
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "RAID"});
    ASSERT_EQ(paths(FormStackOf(page, "kDestinationFrameType")),
              (std::vector<std::string>{fWork / "SSD", fWork / "PRESET", fWork / "RAID"}));

    EXPECT_FALSE(delegate().isPathInDestinationStackWithPath(fWork / "PRESET")) << "only through the preset";
    EXPECT_TRUE(delegate().isPathInDestinationStackWithPath(fWork / "RAID"));
    QvError error = -1;
    // The returned list keeps the user's order and drops the preset path that sits between the two
    // user paths.
    EXPECT_EQ(page->nonPresetDestinationPaths(&error), (std::vector<std::string>{fWork / "SSD", fWork / "RAID"}));
    EXPECT_EQ(error, 0);
    // The job ID comes back empty without an error, because no ID was typed on this new page.
    EXPECT_EQ(page->jobID(&error), "") << "an empty ID row";
    EXPECT_EQ(error, 0);

    // The kept page answers while an existing job is shown.
    const std::string uuid = makeJob("Done", {fWork / "CARD"}, {fWork / "SSD"}, true);
    open(MainPanePages::kOnGoingJobs, uuid);
    // Opening an existing job keeps the new-job page cached as the same object, so the delegate's
    // answers still come from the paths added to it above.
    ASSERT_EQ(switcher().cachedNewJobView(), page);
    EXPECT_TRUE(delegate().isPathInDestinationStackWithPath(fWork / "RAID"));
    EXPECT_FALSE(delegate().isPathInDestinationStackWithPath(fWork / "PRESET"));
}

// An existing job's page ignores a preset update, and so does the cached new-job page, because it
// is out of view.
TEST_F(JobPagePresets, APresetUpdateLeavesAnExistingJobsDestinationsAlone)
{
    const std::string uuid = makeJob("Done", {fWork / "CARD"}, {fWork / "SSD"}, true);
    // The new-job page is captured before the switch, so after the switch it is the out-of-view
    // page whose stack must stay empty.
    JobVC* kept = shownJobPage();
    open(MainPanePages::kOnGoingJobs, uuid);
    JobVC* page = shownJobPage();
    // This guards that the preset update is tested against an existing job's page rather than a
    // new one.
    ASSERT_TRUE(page->showsExistingJob());
    activatePreset(fWork / "PRESET");
    EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")), std::vector<std::string>{fWork / "SSD"});
    EXPECT_TRUE(paths(FormStackOf(kept, "kDestinationFrameType")).empty()) << "a page out of view listens to nothing";
    QvError error = -1;
    // The job ID is the name given to makeJob.
    EXPECT_EQ(page->jobID(&error), "Done");
}

// The two rolls are added both as sources and as destinations. Withdrawing one path must remove it
// from both stacks, while the other paths keep their relative order.
TEST_F(JobPagePresets, AWithdrawnPathLeavesBothStacksFromAnyThread)
{
    JobVC* page = shownJobPage();
    std::filesystem::create_directories(fWork / "CARD/ROLL1");
    std::filesystem::create_directories(fWork / "CARD/ROLL2");
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD/ROLL1", fWork / "CARD/ROLL2"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"),
                  {fWork / "CARD/ROLL1", fWork / "SSD", fWork / "CARD/ROLL2"});

    // Called on the main thread, the removal takes effect before the call returns, so the stacks
    // are checked with no wait.
    delegate().removeFromFileSystemStackWithPath(fWork / "CARD/ROLL1");
    EXPECT_EQ(paths(FormStackOf(page, "kSourcesFrameType")), std::vector<std::string>{fWork / "CARD/ROLL2"});
    EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")),
              (std::vector<std::string>{fWork / "SSD", fWork / "CARD/ROLL2"}));

    // As a job's auto-eject announces it: from its own thread, applied once the main thread runs.
    std::thread job([&] { delegate().removeFromFileSystemStackWithPath(fWork / "CARD/ROLL2"); });
    // The thread has finished, but the removal is only queued for the main thread. The check
    // therefore waits, which lets QTest process events until the sources are empty.
    job.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paths(FormStackOf(page, "kSourcesFrameType")).empty(); }, kWait));
    // The destination stack is read after the wait, when the queued removal has already emptied
    // the sources.
    EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")), std::vector<std::string>{fWork / "SSD"});
}

} // namespace
