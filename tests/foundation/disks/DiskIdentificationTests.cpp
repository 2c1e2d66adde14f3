// Identifying block devices over a fixture device tree: names, sizes, limits, ancestors and makers.

#include "foundation/disks/DeviceIdentity.h"
#include "foundation/disks/DiskIdentification.h"
#include "foundation/disks/VolumeClassification.h"

#include "DiskTestProviders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace {

using mavrel::test::ScopedDiskProviders;
using mavrel::test::ScopedTempDir;

// Builds a sysfs-style chain of paths: PCI controller, USB bus usb2, device 2-1, its interface,
// SCSI host, target, SCSI device 6:0:0:1, and the block disk sdb.
const std::string kPCI = "/sys/devices/pci0000:00/0000:00:14.0";
const std::string kHub = kPCI + "/usb2";
const std::string kReader = kHub + "/2-1";
const std::string kSCSIDevice = kReader + "/2-1:1.0/host6/target6:0:0/6:0:0:1";
const std::string kDisk = kSCSIDevice + "/block/sdb";

// A USB 3 card reader with one card of two partitions, and a hub whose name starts like another.
std::vector<QvFixtureDevice> deviceTree()
{
    // Each entry gives a sysfs path, subsystem, device type and attributes. The usb20 entries sit
    // beside usb2 so that a plain prefix match on "usb2" would go wrong. The serial and the disk's
    // vendor and model carry padding spaces that later tests expect to be trimmed.
    return {
        {kPCI,
         "pci",
         "",
         {{"vendor", "0x8086"},
          {"device", "0xa36d"},
          {"subsystem_vendor", "0x1028"},
          {"subsystem_device", "0x0869"},
          {"revision", "0x10"}}},
        {kHub, "usb", "usb_device", {{"speed", "5000"}}},
        {kPCI + "/usb20", "usb", "usb_device", {}},
        {kPCI + "/usb20/20-1", "usb", "usb_device", {}},
        {kReader,
         "usb",
         "usb_device",
         {{"speed", "5000"},
          {"idVendor", "05e3"},
          {"idProduct", "0749"},
          {"product", "USB3.0 Card Reader"},
          {"serial", " 000000001206 "},
          {"devnum", "3"}}},
        {kReader + "/2-1:1.0", "usb", "usb_interface", {}},
        {kReader + "/2-1:1.0/host6", "scsi", "scsi_host", {}},
        {kReader + "/2-1:1.0/host6/target6:0:0", "scsi", "scsi_target", {}},
        {kSCSIDevice, "scsi", "scsi_device", {}},
        {kDisk,
         "block",
         "disk",
         {{"device/vendor", "Generic "},
          {"device/model", "STORAGE DEVICE  "},
          {"device/rev", "1206"},
          {"device/wwid", "naa.5000000000000001"},
          {"stat", "1 0 8 0 0 0 0 0 0 0 0"}}},
        {kDisk + "/sdb1", "block", "partition", {}},
        {kDisk + "/sdb2", "block", "partition", {}},
    };
}

// Builds the facts for one node of disk sdb. Partition 0 means the whole disk, at kDisk with 64
// GiB; any other number is a 32 GiB partition at kDisk/name. All nodes share major 8, USB
// transport at 5000 Mbps, 512-byte blocks and a GPT table UUID.
QvBlockDeviceFacts facts(const std::string& name, uint32_t minor, uint32_t partition, const std::string& type)
{
    QvBlockDeviceFacts made;
    made.fName = name;
    made.fMajor = 8;
    made.fMinor = minor;
    made.fSysPath = partition == 0 ? kDisk : kDisk + "/" + name;
    made.fIsPartition = partition != 0;
    made.fPartitionNumber = partition;
    made.fDiskName = "sdb";
    made.fRemovable = true;
    made.fRotational = true;
    made.fTransport = QvBlockTransport::kUSB;
    made.fUSBSpeedMbps = 5000;
    made.fLogicalBlockSize = 512;
    made.fMaxSectorsKB = 64;
    made.fMaxHWSectorsKB = 240;
    // The shifts are done on unsigned long long: 64ull << 30 is 68719476736 bytes, which would
    // overflow an int.
    made.fSizeBytes = partition == 0 ? 64ull << 30 : 32ull << 30;
    made.fPartitionTableType = "gpt";
    made.fPartitionTableUUID = "0b4c2e7a-8d1e-4c55-9b7f-1c2d3e4f5a6b";
    made.fPartitionType = type;
    return made;
}

std::vector<QvBlockDeviceFacts> cardFacts()
{
    // sdb1 gets the partition type that IsEFI_Volume accepts below, and sdb2 the one that
    // IsAppleBootVolume accepts.
    QvBlockDeviceFacts first = facts("sdb1", 17, 1, "c12a7328-f81f-11d2-ba4b-00a0c93ec93b");
    QvBlockDeviceFacts second = facts("sdb2", 18, 2, "426f6f74-0000-11aa-aa11-00306543ecac");
    // Only sdb2 has a file system: exFAT labelled A001. The volume lookups report that label as
    // the volume name, and CreateVolumeCFUUID_WithBSD_Name rejects the short serial.
    second.fFileSystemType = "exfat";
    second.fFileSystemLabel = "A001";
    second.fFileSystemUUID = "1234-ABCD";
    return {facts("sdb", 16, 0, ""), first, second};
}

class DiskIdentification : public ::testing::Test
{
protected:
    // Installs the fixture device tree for the test's lifetime with no mount table provider, so
    // these tests do not resolve paths to volumes.
    DiskIdentification()
        : fProviders(std::make_shared<QvFixtureBlockDeviceProvider>(cardFacts(), deviceTree()), nullptr)
    {
    }

    // Holds one looked-up object and releases it in the destructor, so an ASSERT that returns
    // early still releases it. One constructor looks the object up by device name; the other
    // adopts an object returned by a walk call.
    struct Object
    {
        explicit Object(const char* name) : fObject(CreateIOKitObjectWithBSDName(name)) {}
        explicit Object(QvIOObject object) : fObject(object) {}
        ~Object() { SafeIOObjectRelease(fObject); }
        QvIOObject fObject;
    };

    ScopedDiskProviders fProviders;
};

TEST_F(DiskIdentification, NamesOfPresentDevicesOnly)
{
    struct Case
    {
        const char* fName;
        bool fNode;
        bool fPartition;
        uint32_t fSlice;
        const char* fDisk;
    } const cases[] = {
        {"sdb", true, false, 0, "sdb"}, {"sdb1", true, true, 1, "sdb"}, {"sdb2", true, true, 2, "sdb"},
        {"sdbx", false, false, 0, ""},  {"sdb3", false, false, 0, ""},  {"", false, false, 0, ""},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(PathnameIsBSDNode(testCase.fName), testCase.fNode) << testCase.fName;
        EXPECT_EQ(DiskExists(testCase.fName), testCase.fNode) << testCase.fName;
        EXPECT_EQ(IsDiskAPartition(testCase.fName), testCase.fPartition) << testCase.fName;
        EXPECT_EQ(ReturnPartitionSliceNumber(testCase.fName), testCase.fSlice) << testCase.fName;
        // The buffer starts as "junk", so the expected "" for absent names shows the buffer is
        // cleared on failure.
        char disk[16] = "junk";
        EXPECT_EQ(ExtractBSD_DiskNameFromBSD_PartitionName(testCase.fName, disk, sizeof disk), testCase.fNode);
        EXPECT_STREQ(disk, testCase.fDisk) << testCase.fName;
        // A /dev/ path counts as a raw disk only for a present, non-empty name; "/dev/" alone does
        // not.
        EXPECT_EQ(PathnameIsRawDisk(("/dev/" + std::string(testCase.fName)).c_str()),
                  testCase.fNode && testCase.fName[0]);
    }
    // /dev/null is accepted as a raw disk path, while a bare name without /dev/ is not.
    EXPECT_TRUE(PathnameIsRawDisk("/dev/null"));
    EXPECT_FALSE(PathnameIsRawDisk("sdb"));
    EXPECT_FALSE(PathnameIsBSDNode(nullptr));

    // A file of the device's name in the current folder makes the name no node.
    ScopedTempDir folder;
    // The working folder is saved and restored so later tests do not run inside a folder that is
    // removed. In between, a file named sdb1 in the current folder makes that name no node, while
    // sdb2 still is one.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    mavrel::test::WriteFile(folder / "sdb1", "x");
    EXPECT_FALSE(PathnameIsBSDNode("sdb1"));
    EXPECT_TRUE(PathnameIsBSDNode("sdb2"));
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(DiskIdentification, PathsAreRefusedRatherThanCut)
{
    char name[32] = "sdb1";
    // The name is rewritten in place to "/dev/sdb1", which needs 10 bytes with its terminator. The
    // 9-byte buffer below is refused and left as it was.
    EXPECT_TRUE(ConvertBSDNodeToPathname(name, sizeof name));
    EXPECT_STREQ(name, "/dev/sdb1");
    char small[9] = "sdb1";
    EXPECT_FALSE(ConvertBSDNodeToPathname(small, sizeof small));
    EXPECT_STREQ(small, "sdb1");
    char longName[64] = "abcdefghijklmnopqrstuvwxyz0"; // "/dev/" + 27 characters needs 33 bytes
    EXPECT_FALSE(ConvertBSDNodeToPathname(longName, sizeof longName));

    char path[] = "/dev/sdb2";
    // The partition path is cut in place to its disk's path; a path that already names a disk is
    // refused.
    EXPECT_TRUE(ConvertPartitionPathnameToDiskPathname(path));
    EXPECT_STREQ(path, "/dev/sdb");
    char disk[] = "/dev/sdb";
    EXPECT_FALSE(ConvertPartitionPathnameToDiskPathname(disk));

    char out[5] = "junk";
    // "sdb1" and its terminator fill the 5-byte buffer exactly. With 4 bytes the call fails and
    // empties the buffer, and the absent device sdz is refused.
    EXPECT_TRUE(ExtractBSDNameFromPathname("/dev/sdb1", out, sizeof out));
    EXPECT_STREQ(out, "sdb1");
    EXPECT_FALSE(ExtractBSDNameFromPathname("/dev/sdb1", out, 4));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(ExtractBSDNameFromPathname("/dev/sdz", out, sizeof out));
}

TEST_F(DiskIdentification, SizesAndTransferLimits)
{
    Object partition("sdb1");
    ASSERT_NE(partition.fObject, nullptr);
    bool isPartition = false;
    char name[16];
    uint64_t bytes = 0;
    uint32_t blockSize = 0, transfer = 0;
    GetBSDNameAndSizes(partition.fObject, &isPartition, name, sizeof name, &bytes, &blockSize, &transfer);
    EXPECT_TRUE(isPartition);
    EXPECT_STREQ(name, "sdb1");
    // 32ull << 30 is the 32 GiB size given to every partition in facts().
    EXPECT_EQ(bytes, 32ull << 30);
    EXPECT_EQ(blockSize, 512u);
    // The fixture's 64 KiB maximum (fMaxSectorsKB 64) yields 131072 here, while
    // MaxTransferSizeForObject with true yields 65536 (64 × 1024).
    EXPECT_EQ(transfer, 131072u); // 64 KiB both ways is raised
    EXPECT_EQ(MaxTransferSizeForObject(partition.fObject, true), 65536u);

    // A name that does not fit fills nothing.
    char tiny[4];
    // "sdb1" plus its terminator needs 5 bytes, so the 4-byte buffer fails, and every output is
    // reset rather than partly filled.
    GetBSDNameAndSizes(partition.fObject, &isPartition, tiny, sizeof tiny, &bytes, &blockSize, &transfer);
    EXPECT_FALSE(isPartition);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(transfer, 0u);

    // A device that is no block device has no sizes.
    Object reader(IterateThroughParentLevels(partition.fObject, 6));
    ASSERT_NE(reader.fObject, nullptr);
    EXPECT_EQ(reader.fObject->fNode->sysPath(), kReader);
    GetBSDNameAndSizes(reader.fObject, &isPartition, name, sizeof name, &bytes, &blockSize, &transfer);
    EXPECT_STREQ(name, "");
    // The reader has no block facts, so it has no name, yet it still gets a 131072-byte transfer
    // limit.
    EXPECT_EQ(MaxTransferSizeForObject(reader.fObject, false), 131072u);

    // The whole disk reports 64 GiB; an unknown name reports 0.
    EXPECT_EQ(NumberBytesOnDisk("sdb"), 64ull << 30);
    EXPECT_EQ(NumberBytesOnDisk("sdz"), 0u);
    EXPECT_EQ(SectorSizeForDisk("sdb2"), 512u);
    EXPECT_TRUE(IsDiskRemovable("sdb1"));
}

TEST_F(DiskIdentification, ParentTestHoldsOnlyForTrueAncestors)
{
    Object disk("sdb");
    Object partition("sdb1");
    // Six levels up from the disk: 6:0:0:1, target, host6, interface, 2-1, then usb2, which is
    // kHub.
    Object hub(IterateThroughParentLevels(disk.fObject, 6));
    ASSERT_NE(hub.fObject, nullptr);
    ASSERT_EQ(hub.fObject->fNode->sysPath(), kHub);
    EXPECT_TRUE(IOKitObjectIsParentOfObject(hub.fObject, partition.fObject));
    EXPECT_TRUE(IOKitObjectIsParentOfObject(disk.fObject, partition.fObject));
    EXPECT_FALSE(IOKitObjectIsParentOfObject(partition.fObject, disk.fObject));
    // An object is not its own parent, and a null child gives false in either test.
    EXPECT_FALSE(IOKitObjectIsParentOfObject(disk.fObject, disk.fObject));
    EXPECT_FALSE(IOKitObjectIsParentOfObject(hub.fObject, nullptr));

    // "usb2" is no ancestor of a device below "usb20", though its path is a prefix of the text.
    QvBlockDeviceFacts sibling;
    // sdc is placed under usb20/20-1, whose path text begins with the hub's path. Only the
    // ancestor relation, not a text prefix, may decide the result.
    sibling.fName = "sdc";
    sibling.fSysPath = kPCI + "/usb20/20-1";
    QvFixtureBlockDeviceProvider provider({sibling}, deviceTree());
    // This device comes from a separate provider rather than the installed one, and is wrapped as
    // an object so it can be tested against the hub.
    Object below(QvIOObjectCreate(provider.copyDevice("sdc")));
    ASSERT_NE(below.fObject, nullptr);
    EXPECT_FALSE(IOKitObjectIsParentOfObject(hub.fObject, below.fObject));
    EXPECT_FALSE(IOKitObjectIsParentOfObject(below.fObject, hub.fObject));
}

TEST_F(DiskIdentification, WalksUpTheTree)
{
    Object partition("sdb2");
    std::string value;
    // Walks up from sdb2 to the first ancestor with a "speed" attribute. The reader at 2-1 has one
    // before usb2 is reached, so the value is its "5000".
    Object withSpeed(GetParentWithProperty(partition.fObject, "speed", &value));
    ASSERT_NE(withSpeed.fObject, nullptr);
    EXPECT_EQ(withSpeed.fObject->fNode->sysPath(), kReader);
    EXPECT_EQ(value, "5000");
    // On a miss the result is null and the value is cleared to "".
    EXPECT_EQ(Object(GetParentWithProperty(partition.fObject, "no such attribute", &value)).fObject, nullptr);
    EXPECT_EQ(value, "");
    // Forty levels is more than the fixture tree holds, so the walk runs out and returns null.
    EXPECT_EQ(Object(IterateThroughParentLevels(partition.fObject, 40)).fObject, nullptr);

    // A class is "subsystem:devtype" or a bare subsystem. "pci" matches the controller, whose
    // devtype is empty, and "block:partition" matches sdb2 itself, so the starting object is
    // checked too.
    for (const char* present : {"usb:usb_device", "usb:usb_interface", "scsi:scsi_host", "pci", "block:partition"})
        EXPECT_TRUE(IOKitObjectIsChildOfObjectOfClass(partition.fObject, present)) << present;
    // A subsystem with an empty devtype after the colon, a devtype the tree lacks, and the empty
    // text all fail.
    for (const char* absent : {"nvme", "usb:usb_hub", "scsi:", ""})
        EXPECT_FALSE(IOKitObjectIsChildOfObjectOfClass(partition.fObject, absent)) << absent;

    // These checks read the PCI controller's attributes. Its vendor and device pair does not pass
    // as a subsystem pair, and a revision other than 0x10 fails.
    EXPECT_TRUE(SearchParentsForVendorAndDeviceID(partition.fObject, 0x8086, 0xa36d));
    EXPECT_FALSE(SearchParentsForVendorAndDeviceID(partition.fObject, 0x8086, 0xa36e));
    EXPECT_TRUE(SearchParentsForSubSystemVendorAndSubSystemID(partition.fObject, 0x1028, 0x0869));
    EXPECT_FALSE(SearchParentsForSubSystemVendorAndSubSystemID(partition.fObject, 0x8086, 0xa36d));
    EXPECT_TRUE(SearchParentsForVendorID_DeviceID_AndRevisionID(partition.fObject, 0x8086, 0xa36d, 0x10));
    EXPECT_FALSE(SearchParentsForVendorID_DeviceID_AndRevisionID(partition.fObject, 0x8086, 0xa36d, 0x11));
}

TEST_F(DiskIdentification, PartitionTypeTests)
{
    Object disk("sdb");
    Object efi("sdb1");
    Object boot("sdb2");
    EXPECT_TRUE(IsEFI_Volume(efi.fObject));
    EXPECT_FALSE(IsEFI_Volume(boot.fObject));
    EXPECT_TRUE(IsAppleBootVolume(boot.fObject));
    EXPECT_TRUE(IsDiskAppleBootPartition("sdb2"));
    EXPECT_FALSE(IsDiskAppleBootPartition("sdb1"));
    // sdb1 has no file system, and sdb2's exFAT is not case-sensitive.
    EXPECT_FALSE(IsCaseSensitiveVolume(efi.fObject));  // no file system
    EXPECT_FALSE(IsCaseSensitiveVolume(boot.fObject)); // exFAT folds case

    // GUID tables look at the next partition, others at the one before.
    char name[8] = "sdb1";
    // The table is GPT, so from sdb1 the next partition, sdb2, is chosen. From sdb2 there is no
    // next partition: the call fails and leaves the name unchanged.
    EXPECT_TRUE(GetBSDSliceNumberForAppleBootPartition(disk.fObject, name, sizeof name));
    EXPECT_STREQ(name, "sdb2");
    char last[8] = "sdb2";
    EXPECT_FALSE(GetBSDSliceNumberForAppleBootPartition(disk.fObject, last, sizeof last));
    EXPECT_STREQ(last, "sdb2");

    EXPECT_FALSE(CreateVolumeCFUUID_WithBSD_Name("sdb2")); // an exFAT serial is no UUID
}

TEST_F(DiskIdentification, DeviceIdentity)
{
    Object partition("sdb1");
    char text[64];
    // With 9 the expected text is the reader's serial with its padding spaces removed, with 5 the
    // disk's wwid, and with 10 nothing. A 4-byte buffer that cannot hold a result is emptied.
    FillInSerialNumber(partition.fObject, 9, text, sizeof text);
    EXPECT_STREQ(text, "000000001206");
    FillInSerialNumber(partition.fObject, 5, text, sizeof text);
    EXPECT_STREQ(text, "naa.5000000000000001");
    FillInSerialNumber(partition.fObject, 10, text, sizeof text);
    EXPECT_STREQ(text, "");
    char shortBuffer[4] = "abc";
    FillInSerialNumber(partition.fObject, 8, shortBuffer, sizeof shortBuffer);
    EXPECT_STREQ(shortBuffer, "");

    // Both outputs start at 9, so each call must overwrite both. With 5 the result is target 0,
    // LUN 1, the last two fields of 6:0:0:1. With 9 the target is 3, the reader's devnum.
    uint32_t target = 9, unit = 9;
    GetTargetID_And_LUN(partition.fObject, 9, &target, &unit);
    EXPECT_EQ(target, 3u);
    EXPECT_EQ(unit, 0u);
    GetTargetID_And_LUN(partition.fObject, 5, &target, &unit);
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(unit, 1u);
    GetTargetID_And_LUN(partition.fObject, 1, &target, &unit);
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(unit, 0u);

    char model[64], firmware[16];
    // The trimmed vendor "Generic" and model "STORAGE DEVICE" are joined with one space.
    FillInModelAndFirmwareInfo(partition.fObject, model, sizeof model, firmware, sizeof firmware);
    EXPECT_STREQ(model, "Generic STORAGE DEVICE");
    EXPECT_STREQ(firmware, "1206");

    QvEnclosureInfo info;
    // The call returns false yet still fills the USB fields: vendor and product from the reader's
    // idVendor and idProduct, and its folder name 2-1 as the location.
    EXPECT_FALSE(GetEnclosureInfo(partition.fObject, &info));
    EXPECT_EQ(info.fConnection, kQvEnclosureConnectionUSB);
    EXPECT_EQ(info.fUSBVendorID, 0x05e3);
    EXPECT_EQ(info.fUSBProductID, 0x0749);
    EXPECT_STREQ(info.fLocation, "2-1");

    Object disk("sdb");
    char uuid[40];
    // The disk's GPT UUID is the partition table UUID set in facts().
    EXPECT_TRUE(GPT_UUID_ForDisk(disk.fObject, uuid, sizeof uuid));
    EXPECT_STREQ(uuid, "0b4c2e7a-8d1e-4c55-9b7f-1c2d3e4f5a6b");
    char location[256];
    // The location is the disk's sysfs path with "/sys/devices/" removed, even though the
    // partition's name was given.
    EXPECT_TRUE(FillInDeviceLocationWithBSDName("sdb1", location, sizeof location));
    EXPECT_EQ(std::string(location), kDisk.substr(std::strlen("/sys/devices/")));
}

TEST(DiskMakerNames, SplitByKnownMakers)
{
    struct Case
    {
        const char* fVendor;
        const char* fProduct;
        const char* fMake;
        const char* fModel;
    } const cases[] = {
        {"ATA", "ST4000DM004-2CV104", "Seagate", "ST4000DM004-2CV104"},
        {"ATA", "WDC WD40EFRX-68N32N0", "WD", "WD40EFRX-68N32N0"},
        {"ATA", "Samsung SSD 870 EVO 1TB", "Samsung", "SSD 870 EVO 1TB"},
        {"SanDisk", "Extreme Pro", "SanDisk", "Extreme Pro"},
        {"LaCie", "Rugged USB-C", "LaCie", "Rugged USB-C"},
        {"Generic", "STORAGE DEVICE", "Generic", "STORAGE DEVICE"}, // the maker's own name
        {"STORE", "N GO", "STORE", "N GO"},                         // "ST" only on libata drives
        {"ATA", "QEMU HARDDISK", "Unknown", "QEMU HARDDISK"},
        {"", "Samsung SSD 980", "Samsung", "SSD 980"},
    };
    for (const Case& testCase : cases) {
        std::string make, model;
        QvSplitMakerAndModel(testCase.fVendor, testCase.fProduct, make, model);
        EXPECT_EQ(make, testCase.fMake) << testCase.fVendor << "/" << testCase.fProduct;
        EXPECT_EQ(model, testCase.fModel) << testCase.fVendor << "/" << testCase.fProduct;
    }
}

// Volumes found by path through a mount table of our own: the card's partition at "Card", a
// bind mount of a folder of it listed first, a tmpfs, and a sibling whose name starts like "Card".
class DiskVolumeLookup : public ::testing::Test
{
protected:
    DiskVolumeLookup()
    {
        // The folders must exist on disk for the path lookups; each gets a .keep file so WriteFile
        // creates it.
        for (const char* folder : {"Card/DCIM", "CardX", "Bind", "Ram"})
            mavrel::test::WriteFile(fRoot / (std::string(folder) + "/.keep"), "");
        const std::string root = fRoot.path();
        // The lines use the mountinfo layout: id, parent, major:minor, root, mount point, options,
        // "-", type, source. 8:18 is sdb2 (major 8, minor 18). The bind mount exposes its /DCIM
        // and is listed before the root mount. The tmpfs claims /dev/sdb2 as its source, but its
        // device number is 0:55.
        const std::string table = "1 0 0:1 / / rw - overlay overlay rw\n"
                                  "30 1 8:18 /DCIM " +
                                  root +
                                  "/Bind rw - exfat /dev/sdb2 rw\n"
                                  "31 1 8:18 / " +
                                  root +
                                  "/Card rw,nosuid - exfat /dev/sdb2 rw\n"
                                  "32 1 0:55 / " +
                                  root + "/Ram rw - tmpfs /dev/sdb2 rw\n";
        // The providers are built in the body, after the folders and the table text exist; the
        // optional member allows this late construction.
        fProviders.emplace(std::make_shared<QvFixtureBlockDeviceProvider>(cardFacts(), deviceTree()),
                           std::make_shared<QvFixtureMountTableProvider>(table));
    }

    ScopedTempDir fRoot;
    std::optional<ScopedDiskProviders> fProviders;
};

TEST_F(DiskVolumeLookup, PathsFindTheMountThatHoldsThem)
{
    struct Case
    {
        std::string fPath;
        const char* fName; // "" when the path is on no volume
        const char* fVolume;
        bool fMountPoint;
    } const cases[] = {
        {fRoot / "Card", "sdb2", "A001", true},
        {fRoot / "Card/", "sdb2", "A001", true},
        {fRoot / "Card/DCIM", "sdb2", "A001", false},
        {fRoot / "CardX", "", "", false},
        {fRoot / "Ram", "", "", false}, // tmpfs: no block device, whatever its source text says
        {fRoot / "Missing", "", "", false},
        {"/", "", "", false},
    };
    for (const Case& testCase : cases) {
        const char* path = testCase.fPath.c_str();
        // The buffer starts as "junk" so a failing lookup must clear it.
        char out[64] = "junk";
        EXPECT_EQ(GetVolumeBSD_NameWithPathname(path, out, sizeof out), testCase.fName[0] != '\0') << path;
        EXPECT_STREQ(out, testCase.fName) << path;
        EXPECT_EQ(ExtractVolumeNameFromPathname(path, out, sizeof out), testCase.fVolume[0] != '\0') << path;
        EXPECT_STREQ(out, testCase.fVolume) << path;
        EXPECT_EQ(CreateVolumeName(path), testCase.fVolume) << path;
        EXPECT_EQ(GetVolumeProtocolWithPathname(path, out, sizeof out), testCase.fName[0] != '\0') << path;
        // The protocol comes from the USB transport in the device facts.
        EXPECT_STREQ(out, testCase.fName[0] != '\0' ? "USB" : "") << path;
        EXPECT_EQ(VolumeExistsAtPathname(path), testCase.fMountPoint) << path;
        // Paths on sdb2 report that partition's 32 GiB; all others report 0.
        EXPECT_EQ(NumberBytesInVolumeIOMedia(path), testCase.fName[0] != '\0' ? 32ull << 30 : 0) << path;
    }
    char small[4];
    // A 4-byte buffer cannot hold "sdb2" with its terminator, and a 1-byte buffer cannot hold
    // "A001".
    EXPECT_FALSE(GetVolumeBSD_NameWithPathname((fRoot / "Card").c_str(), small, sizeof small));
    char noBuffer[1];
    EXPECT_FALSE(ExtractVolumeNameFromPathname((fRoot / "Card").c_str(), noBuffer, sizeof noBuffer));
}

TEST_F(DiskVolumeLookup, DeviceFindsItsRootMountAndResizingIsRefused)
{
    char out[256];
    EXPECT_TRUE(GetVolumePathnameWithBSDName("sdb2", out, sizeof out));
    // Of sdb2's two mounts, the one whose root is "/" is chosen, not the bind mount listed first.
    EXPECT_EQ(std::string(out), fRoot / "Card"); // not the bind mount of its folder listed before
    EXPECT_FALSE(GetVolumePathnameWithBSDName("sdb1", out, sizeof out));
    // sdb1 is mounted nowhere, and "/" is the overlay on device 0:1.
    EXPECT_FALSE(GetBootVolumeBSD_Name(out, sizeof out)); // "/" has no block device here

    // Resizing is refused with -50 on a path on sdb2 and with -35 on a path that is on no volume;
    // the container resize for sdb2 also gives -50.
    EXPECT_EQ(ResizeVolume((fRoot / "Card").c_str(), 1 << 30), -50);
    EXPECT_EQ(ResizeVolume((fRoot / "CardX").c_str(), 1 << 30), -35);
    EXPECT_EQ(ResizeAPFS_Containter("sdb2", 1 << 30), -50);
}

} // namespace
