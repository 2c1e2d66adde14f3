// Mount, unmount, rename and eject through a fake disk service on a private system bus, on devices
// and a mount table handed in by the test. The service's changes show in the mount table through
// the fake's hook, as the real service's would.

#include "foundation/disks/VolumeOperations.h"

#include "DiskTestProviders.h"
#include "platform/UDisks2Client.h"
#include "support/FakeUDisks2.h"
#include "support/PrivateDesktopBus.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// A card in a USB reader: the whole disk sdb (8:16) holds an exFAT file system.
class VolumeOperationsBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        fCard = fTemp / "A001";
        QvBlockDeviceFacts card;
        card.fName = card.fDiskName = "sdb";
        card.fMajor = 8;
        card.fMinor = 16;
        card.fRemovable = true;
        card.fTransport = QvBlockTransport::kUSB;
        card.fFileSystemType = "exfat";
        card.fFileSystemLabel = "A001";
        fProviders = std::make_unique<ScopedDiskProviders>(
            std::make_shared<QvFixtureBlockDeviceProvider>(std::vector<QvBlockDeviceFacts>{card},
                                                           std::vector<QvFixtureDevice>{}),
            table(true));
        fService = std::make_unique<FakeUDisks2>(fBuses.systemAddress(),
                                                 std::vector<FakeUDisks2Device>{{"sdb", 8, 16, fCard, true, false}});
        ASSERT_TRUE(fService->ready()) << fService->failure();
    }

    std::shared_ptr<QvMountTableProvider> table(bool cardMounted) const
    {
        std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (cardMounted)
            text += "30 1 8:16 / " + fCard + " rw - exfat /dev/sdb rw\n";
        return std::make_shared<QvFixtureMountTableProvider>(text);
    }

    // From now on the service's changing requests mount or unmount the card in the table.
    void serviceChangesTheTable(bool mountsTheCard)
    {
        fService->setBeforeAnswer([this, mountsTheCard] { QvMountTableProviderInstall(table(mountsTheCard)); });
    }

    std::vector<std::string> changingRequests() const
    {
        std::vector<std::string> changing;
        for (const std::string& request : fService->requests())
            if (request.find("GetManagedObjects") == std::string::npos && request.find(" Get") == std::string::npos)
                changing.push_back(request);
        return changing;
    }

    PrivateDesktopBuses fBuses;
    ScopedTempDir fTemp;
    std::string fCard;
    std::unique_ptr<ScopedDiskProviders> fProviders;
    std::unique_ptr<FakeUDisks2> fService;
    std::shared_ptr<RecordingShellServices> fShell = std::make_shared<RecordingShellServices>();
    ScopedShellServices fInstalled{fShell};
};

TEST_F(VolumeOperationsBusTest, EachOperationAsksTheService)
{
    const std::string block = FakeUDisks2::blockPath("sdb");
    const std::string drive = FakeUDisks2::drivePath("sdb");

    serviceChangesTheTable(false);
    int32_t dissenter = -1;
    EXPECT_TRUE(UnmountVolume("sdb", false, &dissenter));
    EXPECT_EQ(dissenter, 0);
    EXPECT_EQ(changingRequests(), (std::vector<std::string>{block + " Unmount"}));

    serviceChangesTheTable(true);
    EXPECT_TRUE(MountVolume("sdb", true));
    EXPECT_EQ(changingRequests().back(), block + " Mount");

    EXPECT_TRUE(RenameVolume("sdb", "B002"));
    EXPECT_EQ(changingRequests().back(), block + " SetLabel");
    // A name its type refuses never reaches the service.
    EXPECT_FALSE(RenameVolume("sdb", "TWELVE_CHARS"));
    EXPECT_EQ(changingRequests().back(), block + " SetLabel");

    serviceChangesTheTable(false);
    EXPECT_TRUE(EjectDisk("sdb", &dissenter));
    const std::vector<std::string> requests = changingRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(requests.end() - 2, requests.end()),
              (std::vector<std::string>{block + " Unmount", drive + " Eject"}));
    EXPECT_TRUE(fShell->loggedTexts().empty());
}

TEST_F(VolumeOperationsBusTest, ARefusalIsLoggedAndTheKernelDecides)
{
    fService->setAnswer(FakeUDisks2Answer::kNotAuthorized);
    // The kernel then finds nothing mounted on the folder (it is no real mount): still mounted.
    int32_t dissenter = -1;
    EXPECT_FALSE(UnmountVolume("sdb", false, &dissenter));
    EXPECT_EQ(dissenter, 0);
    const std::vector<std::string> logged = fShell->loggedTexts();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "The disk service could not unmount '" + fCard + "': " + FakeUDisks2::kNotAuthorizedMessage);
}

} // namespace
