// Unmounting, mounting, renaming and ejecting through a fake disk service on a private system bus,
// and the fall-back to the kernel where no service answers.

#include "platform/MountTable.h"
#include "platform/UDisks2Client.h"
#include "platform/VolumeService.h"
#include "support/FakeUDisks2.h"
#include "support/PrivateDesktopBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Milliseconds: for the service that never answers; every other call keeps the usual time-out, so
// a slow machine does not turn an answer into a time-out.
constexpr int kShortTimeout = 300;

// Two cards known to the service; the mount table lists both unless a test says otherwise.
class VolumeServiceBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        fCardA = fTemp / "CARD A";
        fCardB = fTemp / "CARD_B";
        setMounted({fCardA, fCardB});
    }

    void TearDown() override { QvMountTableProviderInstall(fOldTable); }

    void setMounted(const std::vector<std::string>& mounts)
    {
        std::vector<QvMountEntry> entries(1);
        entries[0].fMountPoint = "/";
        entries[0].fFileSystemType = "ext4";
        for (const std::string& mount : mounts) {
            QvMountEntry entry;
            entry.fMountPoint = mount;
            entry.fFileSystemType = "exfat";
            entry.fDeviceMajor = 7;
            entry.fDeviceMinor = mount == fCardA ? 1 : 2;
            entries.push_back(entry);
        }
        auto old = QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(entries));
        if (!fOldTable)
            fOldTable = old;
    }

    std::unique_ptr<FakeUDisks2> startService()
    {
        auto service = std::make_unique<FakeUDisks2>(
            fBuses.systemAddress(),
            std::vector<FakeUDisks2Device>{{"loop1", 7, 1, fCardA, true, false}, {"loop2", 7, 2, fCardB, false, true}});
        EXPECT_TRUE(service->ready()) << service->failure();
        return service;
    }

    PrivateDesktopBuses fBuses;
    ScopedTempDir fTemp;
    std::string fCardA, fCardB;
    std::shared_ptr<QvMountTableProvider> fOldTable;
};

TEST_F(VolumeServiceBusTest, UnmountAnswersOfTheService)
{
    struct Case
    {
        const char* what;
        FakeUDisks2Answer answer;
        QvUnmountOutcome expected;
        const char* reason; // part of the reason given
    };
    const std::vector<Case> cases = {
        {"done", FakeUDisks2Answer::kDone, QvUnmountOutcome::kUnmounted, ""},
        {"busy", FakeUDisks2Answer::kDeviceBusy, QvUnmountOutcome::kRefused, FakeUDisks2::kBusyMessage},
        {"not authorised", FakeUDisks2Answer::kNotAuthorized, QvUnmountOutcome::kRefused,
         FakeUDisks2::kNotAuthorizedMessage},
        {"unmounted meanwhile", FakeUDisks2Answer::kNotMounted, QvUnmountOutcome::kAlreadyUnmounted, ""},
        {"no answer", FakeUDisks2Answer::kNever, QvUnmountOutcome::kNoAnswer, "no answer"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto service = startService();
        service->setAnswer(test.answer);
        const auto started = std::chrono::steady_clock::now();
        const QvUnmountResult result = QvVolumeServiceUnmountVolume(
            fCardB, test.answer == FakeUDisks2Answer::kNever ? kShortTimeout : kQvUDisks2DefaultTimeout);
        EXPECT_EQ(result.fOutcome, test.expected) << result.fReason;
        EXPECT_NE(result.fReason.find(test.reason), std::string::npos) << result.fReason;
        // Only the file system of that mount point, with no options (never the lazy "force").
        const std::vector<QDBusMessage> unmounts = service->service().callsTo("Unmount");
        ASSERT_EQ(unmounts.size(), 1u);
        EXPECT_EQ(unmounts[0].path().toStdString(), FakeUDisks2::blockPath("loop2"));
        ASSERT_EQ(unmounts[0].arguments().size(), 1);
        EXPECT_TRUE(qdbus_cast<QVariantMap>(unmounts[0].arguments()[0]).isEmpty());
        if (test.answer == FakeUDisks2Answer::kNever) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        }
    }
}

TEST_F(VolumeServiceBusTest, TheMountTableDecidesBeforeAndAfterTheService)
{
    auto service = startService();
    // A card no longer in the table was pulled or unmounted: nothing is asked.
    setMounted({fCardA});
    EXPECT_EQ(QvVolumeServiceUnmountVolume(fCardB).fOutcome, QvUnmountOutcome::kAlreadyUnmounted);
    EXPECT_TRUE(service->requests().empty());

    // Refused, but gone by the time the answer came: it is unmounted.
    setMounted({fCardA, fCardB});
    service->setAnswer(FakeUDisks2Answer::kDeviceBusy);
    service->setBeforeAnswer([this] { setMounted({fCardA}); });
    EXPECT_EQ(QvVolumeServiceUnmountVolume(fCardB).fOutcome, QvUnmountOutcome::kUnmounted);
}

TEST_F(VolumeServiceBusTest, WithoutTheServiceTheKernelIsAsked)
{
    // The folder is listed as mounted but is not a mount point: the kernel's refusal shows that
    // the kernel was asked, and that its reason is passed on.
    ASSERT_EQ(mkdir(fCardB.c_str(), 0755), 0);
    for (const char* bus : {"running without the service", "no bus"}) {
        SCOPED_TRACE(bus);
        std::optional<ScopedEnv> noBus;
        if (std::string(bus) == "no bus")
            noBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + fTemp / "no-bus").c_str());
        std::string reason;
        EXPECT_FALSE(QvUDisks2Client().serviceAvailable(&reason));
        EXPECT_FALSE(reason.empty());
        const QvUnmountResult result = QvVolumeServiceUnmountVolume(fCardB);
        EXPECT_EQ(result.fOutcome, QvUnmountOutcome::kRefused);
        EXPECT_EQ(result.fReason, std::strerror(EINVAL));
    }
}

TEST_F(VolumeServiceBusTest, MountRenameAndEjectByDeviceNumber)
{
    auto service = startService();
    const QvUDisks2Client client;

    std::string mountPath;
    EXPECT_TRUE(client.mountDevice(7, 1, &mountPath).done());
    EXPECT_EQ(mountPath, "/media/fake/CARD");
    EXPECT_TRUE(client.setLabel(7, 2, "A002").done());
    // A removable drive is ejected; a fixed one that can be powered off is powered off.
    EXPECT_TRUE(client.ejectDrive(7, 1).done());
    EXPECT_TRUE(client.ejectDrive(7, 2).done());
    EXPECT_EQ(client.ejectDrive(7, 9).fOutcome, QvUDisks2Outcome::kNotFound);

    std::vector<std::string> changing;
    for (const std::string& request : service->requests())
        if (request.find("GetManagedObjects") == std::string::npos && request.find(" Get") == std::string::npos)
            changing.push_back(request);
    EXPECT_EQ(changing, (std::vector<std::string>{
                            FakeUDisks2::blockPath("loop1") + " Mount",
                            FakeUDisks2::blockPath("loop2") + " SetLabel",
                            FakeUDisks2::drivePath("loop1") + " Eject",
                            FakeUDisks2::drivePath("loop2") + " PowerOff",
                        }));
    const std::vector<QDBusMessage> labels = service->service().callsTo("SetLabel");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].arguments()[0].toString().toStdString(), "A002");

    service->setAnswer(FakeUDisks2Answer::kDeviceBusy);
    const QvUDisks2Result refused = client.setLabel(7, 1, "X");
    EXPECT_EQ(refused.fOutcome, QvUDisks2Outcome::kRefused);
    EXPECT_EQ(refused.fErrorName, "org.freedesktop.UDisks2.Error.DeviceBusy");
}

} // namespace
