// Disk functions on a real block device: a partitioned image on a loop device, checked against
// lsblk and blkid. Needs root; skips where loop devices cannot be made.

#include "foundation/disks/DeviceIdentity.h"
#include "foundation/disks/DiskIdentification.h"
#include "foundation/disks/DiskStatistics.h"
#include "foundation/disks/VolumeClassification.h"
#include "foundation/disks/VolumeOperations.h"

#include "LoopDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include <uuid/uuid.h>

namespace {

using mavrel::test::LoopDisk;
using mavrel::test::LoopDiskLayout;
using mavrel::test::RunShell;

// KEY="value" pairs of one lsblk --pairs line, or KEY=value lines of blkid -o export.
std::map<std::string, std::string> keyValues(const std::string& text)
{
    // Splits text into key/value pairs. Quoted values run to the next quote, and unquoted values
    // run to a blank or newline with backslash escapes removed.
    std::map<std::string, std::string> values;
    size_t position = 0;
    while (position < text.size()) {
        // lsblk separates pairs with spaces and blkid with newlines, so both are skipped before
        // each key.
        while (position < text.size() && (text[position] == ' ' || text[position] == '\n'))
            ++position;
        const size_t equals = text.find('=', position);
        if (equals == std::string::npos)
            break;
        const std::string key = text.substr(position, equals - position);
        size_t end;
        std::string value;
        // Example: NAME="loop0p1" gives the key NAME and the value loop0p1, and end moves past the
        // closing quote.
        if (equals + 1 < text.size() && text[equals + 1] == '"') {
            end = text.find('"', equals + 2);
            value = text.substr(equals + 2, end - equals - 2);
            ++end;
        } else { // blkid's export form escapes blanks with a backslash
            end = equals + 1;
            while (end < text.size() && text[end] != ' ' && text[end] != '\n') {
                if (text[end] == '\\' && end + 1 < text.size())
                    ++end;
                value += text[end++];
            }
        }
        // If a key repeats, the last value wins.
        values[key] = value;
        position = end;
    }
    return values;
}

std::map<std::string, std::string> lsblk(const std::string& name)
{
    // --nodeps limits the output to the named device and leaves out its partitions. --bytes makes
    // SIZE a plain byte count that can be compared with NumberBytesOnDisk.
    return keyValues(RunShell("lsblk --bytes --pairs --nodeps -o NAME,PKNAME,SIZE,RM,ROTA,LOG-SEC,PHY-SEC /dev/" + name)
                         .value_or(""));
}

std::map<std::string, std::string> blkid(const std::string& name)
{
    // -p probes the device directly instead of reading blkid's cache, and export prints one
    // KEY=value line for each property.
    return keyValues(RunShell("blkid -p -o export /dev/" + name).value_or(""));
}

// Releases the object made from a device name when the scope ends; the loops make one per
// iteration.
struct Object
{
    explicit Object(const std::string& name) : fObject(CreateIOKitObjectWithBSDName(name.c_str())) {}
    ~Object() { SafeIOObjectRelease(fObject); }
    QvIOObject fObject;
};

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the current
// function, so the macro only skips the test when used directly in a TEST body.
#define SKIP_WITHOUT_LOOP_DISK(disk)             \
    do {                                         \
        if (!(disk).ready())                     \
            GTEST_SKIP() << (disk).skipReason(); \
    } while (0)

TEST(DiskLoopDevice, NamesSizesAndFlagsAgreeWithLsblk)
{
    LoopDisk disk;
    SKIP_WITHOUT_LOOP_DISK(disk);
    const std::string loop = disk.name();

    EXPECT_TRUE(PathnameIsBSDNode(loop.c_str()));
    EXPECT_FALSE(IsDiskAPartition(loop.c_str()));
    EXPECT_TRUE(PathnameIsBSDNode(disk.partition(1).c_str()));
    EXPECT_TRUE(IsDiskAPartition(disk.partition(1).c_str()));
    // Appending "x" names a node that does not exist.
    EXPECT_FALSE(PathnameIsBSDNode((loop + "x").c_str()));
    // PathnameIsRawDisk is given the full /dev/ path, not the bare name.
    EXPECT_TRUE(PathnameIsRawDisk(("/dev/" + loop).c_str()));

    // Number 0 stands for the whole loop device, and 1 to 6 for its partitions.
    for (int number = 0; number <= 6; ++number) {
        const std::string name = number == 0 ? loop : disk.partition(number);
        auto reference = lsblk(name);
        // Asserting here stops the test if lsblk output is missing, rather than comparing every
        // field against empty strings.
        ASSERT_EQ(reference["NAME"], name);
        SCOPED_TRACE(name);
        EXPECT_EQ(std::to_string(NumberBytesOnDisk(name.c_str())), reference["SIZE"]);
        EXPECT_EQ(std::to_string(SectorSizeForDisk(name.c_str())), reference["LOG-SEC"]);
        EXPECT_EQ(IsDiskRemovable(name.c_str()) ? "1" : "0", reference["RM"]);
        char parent[32];
        EXPECT_TRUE(ExtractBSD_DiskNameFromBSD_PartitionName(name.c_str(), parent, sizeof parent));
        // The whole disk is expected to report itself as parent; a partition must match lsblk's
        // PKNAME.
        EXPECT_EQ(parent, number == 0 ? loop : reference["PKNAME"]);
        // The whole disk has slice number 0, and each partition has its own number.
        EXPECT_EQ(ReturnPartitionSliceNumber(name.c_str()), uint32_t(number));

        QvBlockDeviceFacts facts;
        ASSERT_TRUE(QvBlockDeviceProviderCurrent()->copyFacts(name, facts));
        EXPECT_EQ(std::to_string(facts.fPhysicalBlockSize), reference["PHY-SEC"]);
        EXPECT_EQ(facts.fRotational ? "1" : "0", reference["ROTA"]);
        // lsblk shows partition properties only from the udev database; blkid reads the device.
        auto probed = blkid(name);
        // The partition table type and UUID are properties of the whole disk, so they are read
        // from the loop device, not the partition.
        auto table = blkid(loop);
        EXPECT_EQ(facts.fPartitionType, probed["PART_ENTRY_TYPE"]);
        EXPECT_EQ(facts.fPartitionUUID, probed["PART_ENTRY_UUID"]);
        EXPECT_EQ(facts.fPartitionTableType, table["PTTYPE"]);
        EXPECT_EQ(facts.fPartitionTableUUID, table["PTUUID"]);
        EXPECT_TRUE(facts.fIsLoop);

        // The same device by its number, as the volume code finds a mount's device.
        QvBlockDeviceFacts byNumber;
        // The lookup by major and minor number must lead back to the same name as the lookup by
        // name.
        ASSERT_TRUE(QvBlockDeviceProviderCurrent()->copyFacts(facts.fMajor, facts.fMinor, byNumber));
        EXPECT_EQ(byNumber.fName, name);

        Object object(name);
        EXPECT_EQ(GetMediaTypeWithIOServiceObject(object.fObject), kQvMediaTypeDiskImage);
        // Starts at 9 so the check proves the function wrote 0.
        uint32_t bus = 9;
        EXPECT_FALSE(TestForDiskOnSupportedBus(object.fObject, &bus));
        EXPECT_EQ(bus, 0u);
    }
    char path[32];
    // The 32-byte buffer is converted in place, dropping the partition suffix to leave the whole
    // disk's path.
    std::strcpy(path, ("/dev/" + disk.partition(3)).c_str());
    EXPECT_TRUE(ConvertPartitionPathnameToDiskPathname(path));
    EXPECT_EQ(std::string(path), "/dev/" + loop);
    EXPECT_FALSE(PerformReadTestForSSD_Media(loop.c_str(), 0)); // below 1 GiB
}

TEST(DiskLoopDevice, PartitionTypesAgreeWithBlkid)
{
    LoopDisk disk;
    SKIP_WITHOUT_LOOP_DISK(disk);
    Object whole(disk.name());
    EXPECT_EQ(VolumePartitionTypeOnDisk(whole.fObject), kQvPartitionTypeMicrosoftBasicData);

    char uuid[40];
    // 40 bytes hold the 36-character UUID text plus its NUL.
    EXPECT_TRUE(GPT_UUID_ForDisk(whole.fObject, uuid, sizeof uuid));
    EXPECT_EQ(std::string(uuid), LoopDiskLayout::kDiskUUID);
    EXPECT_EQ(std::string(uuid), blkid(disk.name())["PTUUID"]);

    for (int number = 1; number <= 6; ++number) {
        const std::string name = disk.partition(number);
        SCOPED_TRACE(name);
        auto reference = blkid(name);
        // kTypes is indexed from 0, while partitions are numbered from 1.
        EXPECT_EQ(reference["PART_ENTRY_TYPE"], LoopDiskLayout::kTypes[number - 1]);
        Object partition(name);
        // Each predicate should be true for exactly one partition: 1 for EFI, 5 for the Apple boot
        // partition and 6 for the APFS container.
        EXPECT_EQ(IsEFI_Volume(partition.fObject), number == 1);
        EXPECT_EQ(IsAppleBootVolume(partition.fObject), number == 5);
        EXPECT_EQ(IsDiskAppleBootPartition(name.c_str()), number == 5);
        EXPECT_EQ(IsIOMediaContainingAPFS_Container(partition.fObject), number == 6);
        // For every partition the result must equal the 16 bytes of the GPT partition entry UUID
        // that blkid reports.
        const auto media = CreateAPFS_ContainerCFUUID_WithBSD_Name(name.c_str());
        ASSERT_TRUE(media.has_value());
        uuid_t parsed;
        ASSERT_EQ(uuid_parse(reference["PART_ENTRY_UUID"].c_str(), parsed), 0);
        EXPECT_EQ(std::memcmp(media->data(), parsed, 16), 0);
    }
    // The boot-support partition follows the Linux one in a GUID table.
    char name[32];
    // The buffer is both input and output: it goes in naming partition 4 and is expected to come
    // back naming partition 5.
    std::strcpy(name, disk.partition(4).c_str());
    EXPECT_TRUE(GetBSDSliceNumberForAppleBootPartition(whole.fObject, name, sizeof name));
    EXPECT_EQ(std::string(name), disk.partition(5));
}

TEST(DiskLoopDevice, FormatsAndRenames)
{
    LoopDisk disk;
    SKIP_WITHOUT_LOOP_DISK(disk);
    auto request = [](const std::string& name, uint32_t type, const char* label) {
        QvFileSystemRequest made;
        // Copies at most size-1 bytes, so a name that is too long is cut short.
        std::strncpy(made.fBSDName, name.c_str(), sizeof made.fBSDName - 1);
        std::strncpy(made.fVolumeName, label, sizeof made.fVolumeName - 1);
        made.fFileSystemType = type;
        return made;
    };
    const QvFileSystemRequest fat = request(disk.partition(2), kQvFileSystemFAT32, "CARD_A001");
    const QvFileSystemRequest exfat = request(disk.partition(3), kQvFileSystemExFAT, "Card B002");
    ASSERT_TRUE(CreateFileSystem(&fat));
    ASSERT_TRUE(CreateFileSystem(&exfat));
    EXPECT_EQ(blkid(disk.partition(2))["TYPE"], "vfat");
    EXPECT_EQ(blkid(disk.partition(2))["LABEL"], "CARD_A001");
    EXPECT_EQ(blkid(disk.partition(3))["TYPE"], "exfat");
    EXPECT_EQ(blkid(disk.partition(3))["LABEL"], "Card B002");
    // HFS+ and APFS requests are refused whatever the label.
    for (uint32_t type : {kQvFileSystemHFSPlus, kQvFileSystemAPFS}) {
        const QvFileSystemRequest refused = request(disk.partition(3), type, "Card");
        EXPECT_FALSE(CreateFileSystem(&refused)) << type;
    }
    // A formatter that fails (here on a read-only partition) is a failure, not a finished job.
    ASSERT_TRUE(RunShell("blockdev --setro /dev/" + disk.partition(1)));
    for (uint32_t type : {kQvFileSystemFAT32, kQvFileSystemExFAT}) {
        const QvFileSystemRequest readOnly = request(disk.partition(1), type, "RO");
        EXPECT_FALSE(CreateFileSystem(&readOnly)) << type;
    }
    // An empty TYPE means blkid found no file system; operator[] returns an empty string for a
    // missing key.
    EXPECT_EQ(blkid(disk.partition(1))["TYPE"], "");
    // A device that is not there is refused.
    const QvFileSystemRequest missing = request(disk.name() + "p9", kQvFileSystemExFAT, "Card");
    EXPECT_FALSE(CreateFileSystem(&missing));

    // Partition 4 gets ext4 so that renaming can also be tried on an ext file system.
    ASSERT_TRUE(RunShell("mkfs.ext4 -q -F /dev/" + disk.partition(4) + " 2>&1"));
    struct Rename
    {
        int fPartition;
        const char* fName;
        bool fAccepted;
    } const renames[] = {
        {2, "NEWNAME", true},          {2, "TWELVECHARSX", false},      {2, "A*B", false},
        {3, "Neuer Name", true},       {3, "Twelve Chars", false},      {3, "-i", false},
        {4, "sixteen-bytes-ok", true}, {4, "seventeen-bytes-x", false}, {1, "NoFileSystem", false},
    };
    // The table expects FAT to refuse a 12-character label and a '*', exFAT to refuse 12
    // characters and a name starting with '-', and ext4 to take 16 bytes but not 17. Partition 1
    // has no file system to rename.
    for (const Rename& rename : renames) {
        const std::string name = disk.partition(rename.fPartition);
        // The label before the attempt is kept so that a refused rename can be checked to have
        // left it unchanged.
        const std::string before = blkid(name)["LABEL"];
        EXPECT_EQ(RenameVolume(name.c_str(), rename.fName), rename.fAccepted) << name << " " << rename.fName;
        EXPECT_EQ(blkid(name)["LABEL"], rename.fAccepted ? rename.fName : before) << name << " " << rename.fName;
    }

    struct CaseFolding
    {
        int fPartition;
        bool fSensitive;
    } const kinds[] = {{2, false}, {3, false}, {4, true}, {1, false}};
    // Only the ext4 partition is expected to be case-sensitive; FAT, exFAT and the unformatted
    // partition are not.
    for (const CaseFolding& kind : kinds) {
        Object partition(disk.partition(kind.fPartition));
        EXPECT_EQ(IsCaseSensitiveVolume(partition.fObject), kind.fSensitive) << kind.fPartition;
    }
    // Reads the label set by the exFAT rename earlier in this test.
    EXPECT_EQ(CreateVolumeNameWithBSD_Name(disk.partition(3).c_str()), "Neuer Name");
    // A FAT volume has a serial number, not a UUID, so no value is expected.
    EXPECT_FALSE(CreateVolumeCFUUID_WithBSD_Name(disk.partition(2).c_str())); // a FAT serial
    const auto ext4UUID = CreateVolumeCFUUID_WithBSD_Name(disk.partition(4).c_str());
    ASSERT_TRUE(ext4UUID.has_value());
    uuid_t parsed;
    ASSERT_EQ(uuid_parse(blkid(disk.partition(4))["UUID"].c_str(), parsed), 0);
    EXPECT_EQ(std::memcmp(ext4UUID->data(), parsed, 16), 0);
}

TEST(DiskLoopDevice, StatisticsCountReadsAndTheIdleDiskIsQuiet)
{
    LoopDisk disk;
    SKIP_WITHOUT_LOOP_DISK(disk);
    QvDiskStatisticsRec before, after;
    ASSERT_TRUE(GetStatisticsForDiskWithBSD_Name(disk.name().c_str(), &before));
    // iflag=direct bypasses the page cache, so all 8 MiB are read from the device and show up in
    // its counters.
    ASSERT_TRUE(RunShell("dd if=/dev/" + disk.name() + " of=/dev/null bs=1M count=8 iflag=direct 2>/dev/null"));
    ASSERT_TRUE(GetStatisticsForDiskWithBSD_Name(disk.name().c_str(), &after));
    // Leaves after holding the difference after minus before.
    SubtractDiskStatistics(&after, &before);
    // 8u << 20 is 8388608 bytes, the 8 MiB that dd read.
    EXPECT_GE(after.fBytesRead, 8u << 20);
    EXPECT_GE(after.fReadOperations, 1u);
    // dd only read from the disk, so no writes should be counted.
    EXPECT_EQ(after.fBytesWritten, 0u);
    EXPECT_TRUE(WaitForDiskQuiescence(disk.name().c_str(), 300));
}

} // namespace
