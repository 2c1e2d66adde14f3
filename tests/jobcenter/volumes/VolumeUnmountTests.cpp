// Ejecting a card through the volume monitor, with the disk service faked on a private system bus:
// which volumes may go, the result codes, the log lines, and whether the item stays listed.

#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"
#include "platform/UDisks2Client.h"
#include "platform/VolumeDescription.h"
#include "support/FakeUDisks2.h"
#include "support/PrivateDesktopBus.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// "/" on an internal disk; CARD, a card in a USB reader (8:17), with a second card mounted inside it
// (CARD/inner, never listed); SCRATCH, a tmpfs.
class VolumeUnmountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object of this test process (the PDF tests need it to be a GUI one).
        EnsureGuiApplication();
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        char* real = realpath(fTemp.path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string root = real;
        free(real);
        fCard = root + "/CARD";
        fScratch = root + "/SCRATCH";
        for (const std::string& folder : {fCard, fScratch, fCard + "/DCIM", fCard + "/inner"})
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
        fTable = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "20 1 0:4050 / " +
                 fScratch + " rw - tmpfs tmpfs rw\n";
        fOldTable = QvMountTableProviderInstall(nullptr);
        plugCard();

        QvBlockDeviceFacts system;
        system.fName = system.fDiskName = "sda1";
        system.fMajor = 8;
        system.fMinor = 1;
        system.fTransport = QvBlockTransport::kATA;
        QvBlockDeviceFacts card;
        card.fName = card.fDiskName = "sdb1";
        card.fMajor = 8;
        card.fMinor = 17;
        card.fFileSystemLabel = "A001";
        card.fTransport = QvBlockTransport::kUSB;
        fOldDevices = QvBlockDeviceProviderInstall(std::make_shared<QvFixtureBlockDeviceProvider>(
            std::vector<QvBlockDeviceFacts>{system, card}, std::vector<QvFixtureDevice>{}));
        auto status = std::make_shared<QvFixtureVolumeStatusProvider>();
        for (const std::string& mount : {std::string("/"), fCard, fScratch}) {
            status->setSpace(mount, {.fTotalBytes = 1 << 30, .fAvailableBytes = 1 << 29, .fUsedBytes = 1 << 29});
            status->setTimes(mount, QvVolumeTimes{});
        }
        fOldStatus = QvVolumeStatusProviderInstall(status);
    }

    void TearDown() override
    {
        QvUDisks2SetDefaultTimeout(kQvUDisks2DefaultTimeout);
        if (fOldTable)
            QvMountTableProviderInstall(fOldTable);
        if (fOldDevices)
            QvBlockDeviceProviderInstall(fOldDevices);
        if (fOldStatus)
            QvVolumeStatusProviderInstall(fOldStatus);
    }

    // The card is in the mount table, or no longer.
    void plugCard()
    {
        QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(
            fTable + "21 1 8:17 / " + fCard + " rw - exfat /dev/sdb1 rw\n" + "22 21 8:33 / " + fCard +
            "/inner rw - vfat /dev/sdc1 rw\n"));
    }
    void pullCard() { QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(fTable)); }

    std::unique_ptr<FakeUDisks2> startService()
    {
        auto service = std::make_unique<FakeUDisks2>(
            fBuses.systemAddress(), std::vector<FakeUDisks2Device>{{"sdb1", 8, 17, fCard, true, false}});
        EXPECT_TRUE(service->ready()) << service->failure();
        return service;
    }

    // A monitor that has met the card and the tmpfs.
    std::unique_ptr<VolumeMonitor> makeMonitor()
    {
        auto monitor = std::make_unique<VolumeMonitor>(nullptr);
        EXPECT_EQ(monitor->addSomePathToVolumes(fCard + "/DCIM"), kQvNoError);
        EXPECT_EQ(monitor->addSomePathToVolumes(fScratch), kQvNoError);
        return monitor;
    }

    bool listed(VolumeMonitor& monitor, const std::string& mountPath)
    {
        return monitor.doesVolumeAtPathExistInArray(mountPath, nullptr);
    }

    PrivateDesktopBuses fBuses;
    ScopedTempDir fTemp;
    std::shared_ptr<RecordingShellServices> fShell = std::make_shared<RecordingShellServices>();
    ScopedShellServices fInstalled{fShell};
    std::string fCard, fScratch, fTable;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    std::shared_ptr<QvBlockDeviceProvider> fOldDevices;
    std::shared_ptr<QvVolumeStatusProvider> fOldStatus;
};

TEST_F(VolumeUnmountTest, OnlyExternalMountedVolumesMayGo)
{
    auto monitor = makeMonitor();
    struct Case
    {
        std::string path;
        bool okay;
    };
    const std::vector<Case> cases = {
        {fCard + "/DCIM/100", true}, // not made yet: still on the card
        {fCard, true},
        {fScratch, false}, // tmpfs: not external
        {"/", false},      // the start-up volume
        {fTemp.path() + "/elsewhere", false},
    };
    for (const Case& test : cases) {
        QvError error = -1;
        EXPECT_EQ(monitor->okayToUnmountVolumeAtPath(test.path, &error), test.okay) << test.path;
        EXPECT_EQ(error, kQvNoError) << test.path;
    }
}

TEST_F(VolumeUnmountTest, ResultsLogLinesAndTheList)
{
    struct Case
    {
        const char* what;
        FakeUDisks2Answer answer;
        bool pulled; // the card left the mount table before the eject
        QvError expected;
        std::string logged; // "" for no log line
        bool keptListed;
    };
    const std::vector<Case> cases = {
        {"unmounted", FakeUDisks2Answer::kDone, false, kQvNoError, "", false},
        {"busy", FakeUDisks2Answer::kDeviceBusy, false, kQvVolumeUnmountRefused,
         std::string("Volume 'A001' could not be unmounted: ") + FakeUDisks2::kBusyMessage, true},
        {"not authorised", FakeUDisks2Answer::kNotAuthorized, false, kQvVolumeUnmountRefused,
         std::string("Volume 'A001' could not be unmounted: ") + FakeUDisks2::kNotAuthorizedMessage, true},
        {"no answer", FakeUDisks2Answer::kNever, false, kQvVolumeUnmountNoAnswer,
         "Volume 'A001' could not be unmounted: the system did not answer in time", true},
        {"pulled", FakeUDisks2Answer::kDone, true, kQvNoError, "Volume 'A001' was already unmounted", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto service = startService();
        service->setAnswer(test.answer);
        // Only the service that never answers gets a short time-out: a slow machine must not turn
        // an answer into a time-out.
        QvUDisks2SetDefaultTimeout(test.answer == FakeUDisks2Answer::kNever ? 300 : kQvUDisks2DefaultTimeout);
        auto monitor = makeMonitor();
        VolumeItem* card = monitor->getVolumeItemForPath(fCard, nullptr);
        ASSERT_NE(card, nullptr);
        if (test.pulled)
            pullCard();
        const size_t logsBefore = fShell->loggedTexts().size();
        EXPECT_TRUE(monitor->okayToUnmountVolumeAtPath(fCard + "/DCIM", nullptr));

        EXPECT_EQ(monitor->unmountVolumeItemAtPath(fCard + "/DCIM", true), test.expected);
        EXPECT_EQ(listed(*monitor, fCard), test.keptListed);
        // A removed item is retired: a job still holding it may use it.
        card->addBytesRead(1);

        const std::vector<std::string> logged = fShell->loggedTexts();
        if (test.logged.empty()) {
            EXPECT_EQ(logged.size(), logsBefore);
        } else {
            ASSERT_EQ(logged.size(), logsBefore + 1);
            EXPECT_EQ(logged.back().rfind(test.logged, 0), 0u) << logged.back();
        }
        EXPECT_EQ(service->service().callsTo("Unmount").size(), test.pulled ? 0u : 1u);
        plugCard();
    }
}

TEST_F(VolumeUnmountTest, WhatIsNeverAskedFor)
{
    auto service = startService();
    auto monitor = makeMonitor();
    // Not external, and the start-up volume: 217 without asking anyone, and both stay.
    EXPECT_EQ(monitor->unmountVolumeItemAtPath(fScratch, false), kQvVolumeNotExternal);
    EXPECT_EQ(monitor->unmountVolumeItemAtPath("/", false), kQvVolumeNotExternal);
    EXPECT_TRUE(listed(*monitor, fScratch));
    // By exact mount path, a folder inside the card is no item.
    EXPECT_EQ(monitor->unmountVolumeItemAtPath(fCard + "/DCIM", false), kQvVolumeMonitorNotFound);
    // A path on a card mounted inside the listed one is not the listed card's.
    EXPECT_FALSE(monitor->okayToUnmountVolumeAtPath(fCard + "/inner/DCIM", nullptr));
    EXPECT_EQ(monitor->unmountVolumeItemAtPath(fCard + "/inner/DCIM", true), kQvVolumeMonitorNotFound);
    EXPECT_TRUE(service->service().callsTo("Unmount").empty());
    EXPECT_TRUE(listed(*monitor, fCard));
}

} // namespace
