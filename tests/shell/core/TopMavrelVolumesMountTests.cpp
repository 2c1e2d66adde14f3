// The controller's background loops against real mounts, each in a private mount namespace: the
// volume-details loop for the open volume pop-over, and the archive clean-up on a drive that turned
// read-only.

#include "ShellCoreRig.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/core/GlobalQueues.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace mavrel::test {
namespace {

// The alert type that the archive clean-up is expected to raise when it cannot trim. It is
// compared against the alertType of the first recorded alertFor call.
constexpr QvAlertType kArchiveCleanUpAlert = 7;

// Checks inside the mount-namespace helper process, reported through the message.
#define CHILD_CHECK(condition, text) \
    do {                             \
        if (!(condition)) {          \
            message = text;          \
            return false;            \
        }                            \
    } while (0)

TEST(TopMavrelVolumesMount, TheVolumeLoopReportsAtOnceAndEndsWithThePopOverOrTheVolume)
{
    ScopedTempDir outside;
    const std::string card = outside / "CARD";
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string other = outside / "OTHER";
        // Two tmpfs mounts are made inside the namespace, so nothing reaches the host's mounts.
        // CARD is added as a volume. OTHER is mounted but never added, so a details loop for it
        // must be refused.
        if (!MountTmpfs(card, "8m", message) || !MountTmpfs(other, "1m", message))
            return false;
        QvError code = -999;
        ShellCoreRig rig(&code);
        CHILD_CHECK(code == 0, "start-up gave " + std::to_string(code));
        Interface& bridge = rig.bridge();
        RecordingDelegate& delegate = rig.delegate();
        CHILD_CHECK(bridge.addVolumeAt(card) == 0, "the tmpfs is no volume");
        // A nonzero result is required here: the loop only starts for a path the bridge has
        // already accepted through addVolumeAt.
        CHILD_CHECK(bridge.initiateVolumeDataStreamFor(other) != 0, "a volume never added started a loop");

        // Shown: the first details come at once; hidden: the loop ends after its next pause.
        delegate.setAnFSPopoverShowing(true);
        CHILD_CHECK(bridge.initiateVolumeDataStreamFor(card) == 0, "the loop did not start");
        // Waiting for two reports shows that the loop both reported at once and came round again
        // while the pop-over was shown.
        CHILD_CHECK(delegate.waitForCalls("updateVolumeDetailsWith", 2, std::chrono::seconds(30)),
                    "no details while the pop-over shows");
        const auto first = delegate.callsNamed("updateVolumeDetailsWith").front();
        CHILD_CHECK(first.dictionary.isDictionary() && !first.dictionary.dictionary()->empty(),
                    "the details are no packet dictionary");
        delegate.setAnFSPopoverShowing(false);
        // waitForAll returning within 30 s is the evidence that the loop stopped. A loop that kept
        // running would hold a queue busy until the timeout.
        CHILD_CHECK(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(30)),
                    "the loop went on after the pop-over closed");
        // The count is saved so that the second loop's first report can be recognised as reported
        // + 1.
        const size_t reported = delegate.countOf("updateVolumeDetailsWith");

        // The volume goes away while the pop-over shows, its mount folder with it as the desktop's
        // disk service leaves it: the failed read ends the loop, and the volume's item outlives it.
        delegate.setAnFSPopoverShowing(true);
        CHILD_CHECK(bridge.initiateVolumeDataStreamFor(card) == 0, "the second loop did not start");
        CHILD_CHECK(delegate.waitForCalls("updateVolumeDetailsWith", reported + 1, std::chrono::seconds(30)),
                    "no details from the second loop");
        // The detaching unmount succeeds even while the loop still has the mount in use. The rmdir
        // after it takes the mount folder away as well, so the loop's next read fails.
        CHILD_CHECK(umount2(card.c_str(), MNT_DETACH) == 0, std::string("umount: ") + std::strerror(errno));
        CHILD_CHECK(rmdir(card.c_str()) == 0, std::string("rmdir: ") + std::strerror(errno));
        CHILD_CHECK(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(30)),
                    "the loop went on after the volume was unmounted");
        return true;
    });
}

TEST(TopMavrelVolumesMount, AFailedArchiveTrimIsShownAsAlertSevenOnTheMainThread)
{
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        // A pumped dispatcher is installed before start-up, so main-thread work goes through it.
        // The recorded alert's onMainThread flag is then checked against it.
        const auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
        QvMainThreadDispatcherInstall(dispatcher);
        // The Archives folder is created and mounted as tmpfs before the rig starts, so the back
        // end keeps its archives on a mount that can later be made read-only.
        const std::string archives = std::string(std::getenv("XDG_DATA_HOME")) + "/Mavrel/Archives";
        std::filesystem::create_directories(archives);
        if (!MountTmpfs(archives, "16m", message))
            return false;
        ScopedTempDir work;
        QvError code = -999;
        ShellCoreRig rig(&code);
        CHILD_CHECK(code == 0, "start-up gave " + std::to_string(code));
        CHILD_CHECK(rig.useTextReports() == 0, "the template was not written");
        for (const char* job : {"Day 1", "Day 2", "Day 3"})
            CHILD_CHECK(!rig.runSmallJob(work.path(), job).empty(), std::string("job ") + job + " did not end");
        Interface& bridge = rig.bridge();
        CHILD_CHECK(bridge.getArchiveCount() == 3, "three jobs gave " + std::to_string(bridge.getArchiveCount()));
        QvPlistValue settings = bridge.readSettings();
        // Lowering the archive limit to 1 gives the clean-up two archives to remove.
        CHILD_CHECK(SetPayloadData(settings, "kFileTransfersFrameType", "kMaxArchiveKey", QvPlistValue::MakeInteger(1)),
                    "no archive limit in the settings");
        CHILD_CHECK(bridge.updateSettings(settings) == 0, "the settings were not written");

        // Remounting in place as read-only keeps the archives readable but makes their removal
        // fail. That failure is what must produce the alert.
        CHILD_CHECK(mount(nullptr, archives.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                    std::string("remount: ") + std::strerror(errno));
        bridge.runArchiveCleanUp();
        CHILD_CHECK(rig.waitForUpCalls("alertFor", 1), "no alert for the failed trim");
        const RecordedUpCall alert = rig.delegate().callsNamed("alertFor").front();
        CHILD_CHECK(alert.alertType == kArchiveCleanUpAlert, "alert " + std::to_string(alert.alertType));
        CHILD_CHECK(alert.code != 0, "the alert has no code");
        CHILD_CHECK(alert.onMainThread, "the alert came off the main thread");
        // The dispatcher is uninstalled before success is reported, so it does not outlive the
        // rig's run inside the helper.
        QvMainThreadDispatcherInstall(nullptr);
        return true;
    });
}

} // namespace
} // namespace mavrel::test
