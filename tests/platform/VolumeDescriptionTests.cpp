// The identity of a mounted file system from its block device: UUID, label and the external rule.

#include "platform/VolumeDescription.h"

#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Installs a fixture block-device provider that holds the given facts and no fixture devices for
// as long as the object lives, then reinstalls whichever provider it replaced, so later tests see
// the provider they had before.
class ScopedDevices
{
public:
    // The install call hands back the provider it replaced, and fOld keeps that one for the
    // destructor.
    explicit ScopedDevices(std::vector<QvBlockDeviceFacts> facts)
        : fOld(QvBlockDeviceProviderInstall(
              std::make_shared<QvFixtureBlockDeviceProvider>(std::move(facts), std::vector<QvFixtureDevice>{})))
    {
    }
    ~ScopedDevices() { QvBlockDeviceProviderInstall(fOld); }

private:
    // Held only so that it can be put back; this object owns no other state.
    std::shared_ptr<QvBlockDeviceProvider> fOld;
};

// Describes a whole disk, with its name and disk name alike, at device 8:minor, and derives its
// UUID and label from the name: "usb" gives "uuid-usb" and "label-usb". Every other field keeps
// its default, so the caller sets removable, transport and loop itself.
QvBlockDeviceFacts Facts(const char* name, uint32_t minor)
{
    QvBlockDeviceFacts facts;
    facts.fName = name;
    facts.fDiskName = name;
    facts.fMajor = 8;
    facts.fMinor = minor;
    facts.fFileSystemUUID = std::string("uuid-") + name;
    facts.fFileSystemLabel = std::string("label-") + name;
    return facts;
}

} // namespace

TEST(VolumeDescription, ExternalRuleAndIdentity)
{
    // One device per row, and external holds the expected verdict for that device.
    struct Case
    {
        const char* name;
        uint32_t minor;
        bool removable;
        QvBlockTransport transport;
        bool isLoop;
        bool external;
    };
    // By these rows a device is external when it is removable, or when its transport is USB or
    // MMC, or when it is a loop device. Fixed ATA and NVMe disks are not external, while a
    // removable disk on ATA is.
    const std::vector<Case> cases = {
        {"sata", 1, false, QvBlockTransport::kATA, false, false},
        {"nvme", 2, false, QvBlockTransport::kNVMe, false, false},
        {"removable", 3, true, QvBlockTransport::kATA, false, true},
        {"usb", 4, false, QvBlockTransport::kUSB, false, true},
        {"sdslot", 5, false, QvBlockTransport::kMMC, false, true},
        {"loop", 6, false, QvBlockTransport::kLoop, true, true},
    };
    std::vector<QvBlockDeviceFacts> devices;
    for (const Case& test : cases) {
        QvBlockDeviceFacts facts = Facts(test.name, test.minor);
        facts.fRemovable = test.removable;
        facts.fTransport = test.transport;
        facts.fIsLoop = test.isLoop;
        devices.push_back(facts);
    }
    // A file system on an anonymous device number, found by the device node it was mounted from.
    QvBlockDeviceFacts byNode = Facts("null", 99);
    // The USB transport is the only reason the anonymous mount below is expected to be external.
    byNode.fTransport = QvBlockTransport::kUSB;
    devices.push_back(byNode);
    // The devices stay installed until the end of the test.
    ScopedDevices installed(devices);

    // Each mount names device 8 with its row's minor, and its source is a node that no fixture
    // lists, so the match can only come from the device number.
    for (const Case& test : cases) {
        QvMountEntry entry;
        entry.fDeviceMajor = 8;
        entry.fDeviceMinor = test.minor;
        entry.fSource = "/dev/whatever";
        const QvVolumeIdentity identity = QvVolumeIdentityForMount(entry);
        EXPECT_EQ(identity.fExternal, test.external) << test.name;
        EXPECT_EQ(identity.fUUID, std::string("uuid-") + test.name);
        EXPECT_EQ(identity.fLabel, std::string("label-") + test.name);
    }

    // Device 0:45 matches none of the installed numbers, because the fixture named "null" sits at
    // 8:99. The expected "uuid-null" can therefore only come through the source "/dev/null".
    QvMountEntry anonymous;
    anonymous.fDeviceMajor = 0;
    anonymous.fDeviceMinor = 45;
    anonymous.fSource = "/dev/null";
    EXPECT_EQ(QvVolumeIdentityForMount(anonymous).fUUID, "uuid-null");
    EXPECT_TRUE(QvVolumeIdentityForMount(anonymous).fExternal);

    // tmpfs: no device at all.
    QvMountEntry tmpfs;
    // Neither the number 0:46 nor the source "tmpfs" leads to a device, so the identity comes back
    // empty.
    tmpfs.fDeviceMajor = 0;
    tmpfs.fDeviceMinor = 46;
    tmpfs.fSource = "tmpfs";
    tmpfs.fFileSystemType = "tmpfs";
    const QvVolumeIdentity none = QvVolumeIdentityForMount(tmpfs);
    EXPECT_EQ(none.fUUID, "");
    EXPECT_EQ(none.fLabel, "");
    // When no device is found, the mount counts as not external.
    EXPECT_FALSE(none.fExternal);
}
