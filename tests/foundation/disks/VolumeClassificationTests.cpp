// Classifying partitions, disks, buses, media and APFS roles.

#include "foundation/disks/VolumeClassification.h"

#include <gtest/gtest.h>

namespace {

// Builds the facts of partition sdb1 on disk sdb, with only the table type and the partition type
// set.
QvBlockDeviceFacts partition(const std::string& table, const std::string& type)
{
    QvBlockDeviceFacts facts;
    facts.fName = "sdb1";
    facts.fDiskName = "sdb";
    facts.fIsPartition = true;
    facts.fPartitionTableType = table;
    facts.fPartitionType = type;
    return facts;
}

// The table type decides how the type text is read: GPT GUIDs, DOS type bytes in hex, or Apple
// partition map names.
TEST(VolumeClassification, PartitionTypeOfOneEntry)
{
    struct Case
    {
        std::string fTable;
        std::string fType;
        uint32_t fExpected;
    } const cases[] = {
        {"gpt", "48465300-0000-11aa-aa11-00306543ecac", kQvPartitionTypeHFS},
        {"gpt", "52414944-0000-11aa-aa11-00306543ecac", kQvPartitionTypeAppleRAID},
        {"gpt", "53746f72-6167-11aa-aa11-00306543ecac", kQvPartitionTypeCoreStorage},
        {"gpt", "7c3457ef-0000-11aa-aa11-00306543ecac", kQvPartitionTypeAPFSContainer},
        {"gpt", "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", kQvPartitionTypeMicrosoftBasicData},
        {"gpt", "0fc63daf-8483-4772-8e79-3d69d8477de4", kQvPartitionTypeNone}, // Linux file system
        {"dos", "0x7", kQvPartitionTypeWindowsNTFS},
        {"dos", "0xaf", kQvPartitionTypeHFS},
        {"dos", "0xc", kQvPartitionTypeNone},
        {"mac", "Apple_HFS", kQvPartitionTypeHFS},
        {"mac", "Apple_RAID", kQvPartitionTypeAppleRAID},
        {"mac", "Apple_Boot_RAID", kQvPartitionTypeAppleRAID},
        {"mac", "Windows_NTFS", kQvPartitionTypeWindowsNTFS},
        {"mac", "apple_hfs", kQvPartitionTypeNone}, // map names are exact, only GUIDs ignore case
        {"gpt", "", kQvPartitionTypeNone},
    };
    // Each row goes from facts to content, and then from content to a partition type.
    for (const Case& testCase : cases)
        EXPECT_EQ(QvPartitionTypeForContent(QvPartitionContentOfFacts(partition(testCase.fTable, testCase.fType))),
                  testCase.fExpected)
            << testCase.fTable << " " << testCase.fType;
}

// The rows show the walk: EFI entries give nothing, a later entry of the first group replaces an
// earlier one, and basic data, APFS or NTFS end the walk at that entry.
TEST(VolumeClassification, DiskTypeFollowsTheWalkRules)
{
    const std::string hfs = "Apple_HFS";
    const std::string raid = "Apple_RAID";
    // These GUIDs are upper case while the table above uses lower case, so the walk must match
    // GUIDs without regard to case.
    const std::string apfs = "7C3457EF-0000-11AA-AA11-00306543ECAC";
    const std::string basic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    const std::string efi = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
    struct Case
    {
        std::vector<std::string> fContents;
        uint32_t fExpected;
    } const cases[] = {
        {{}, kQvPartitionTypeNone},
        {{efi}, kQvPartitionTypeNone},
        {{efi, hfs}, kQvPartitionTypeHFS},
        {{hfs, raid}, kQvPartitionTypeAppleRAID}, // a later 1..4 overrides
        {{raid, hfs}, kQvPartitionTypeHFS},
        {{hfs, basic, raid}, kQvPartitionTypeMicrosoftBasicData}, // 5..7 ends the walk
        {{efi, apfs, hfs}, kQvPartitionTypeAPFSContainer},
        {{"Windows_NTFS", apfs}, kQvPartitionTypeWindowsNTFS},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(QvPartitionTypeForContents(testCase.fContents), testCase.fExpected)
            << ::testing::PrintToString(testCase.fContents);
}

// USB at 5000 or more gives bus 9, and slower USB, including an unknown speed of 0, gives bus 8.
// MMC, loop, virtio and unknown transports are not known and yield bus 0.
TEST(VolumeClassification, BusTypes)
{
    struct Case
    {
        QvBlockTransport fTransport;
        uint32_t fSpeed;
        bool fKnown;
        uint32_t fBus;
    } const cases[] = {
        {QvBlockTransport::kUSB, 5000, true, 9},       {QvBlockTransport::kUSB, 10000, true, 9},
        {QvBlockTransport::kUSB, 480, true, 8},        {QvBlockTransport::kUSB, 0, true, 8},
        {QvBlockTransport::kNVMe, 0, true, 1},         {QvBlockTransport::kPCI, 0, true, 1},
        {QvBlockTransport::kATA, 0, true, 2},          {QvBlockTransport::kFireWire, 0, true, 4},
        {QvBlockTransport::kSCSI, 0, true, 5},         {QvBlockTransport::kSAS, 0, true, 6},
        {QvBlockTransport::kFibreChannel, 0, true, 7}, {QvBlockTransport::kMMC, 0, false, 0},
        {QvBlockTransport::kLoop, 0, false, 0},        {QvBlockTransport::kVirtio, 0, false, 0},
        {QvBlockTransport::kUnknown, 0, false, 0},
    };
    for (const Case& testCase : cases) {
        // The seed 77 shows whether the call writes the bus even when it returns false.
        uint32_t bus = 77;
        EXPECT_EQ(QvBusTypeForTransport(testCase.fTransport, testCase.fSpeed, &bus), testCase.fKnown)
            << int(testCase.fTransport);
        EXPECT_EQ(bus, testCase.fBus) << int(testCase.fTransport);
    }
}

TEST(VolumeClassification, MediaTypes)
{
    // Builds a whole disk whose name is both the device name and the disk name.
    auto disk = [](const std::string& name, bool rotational, bool loop) {
        QvBlockDeviceFacts facts;
        facts.fName = facts.fDiskName = name;
        facts.fRotational = rotational;
        facts.fIsLoop = loop;
        return facts;
    };
    // Builds a rotational disk carrying the optical media text that the udev database reports.
    auto optical = [&disk](const std::string& name, const std::string& media) {
        QvBlockDeviceFacts facts = disk(name, true, false);
        facts.fOpticalMedia = media;
        return facts;
    };
    struct Case
    {
        const char* fWhat;
        QvBlockDeviceFacts fFacts;
        std::string fUSBProduct;
        uint32_t fExpected;
    } const cases[] = {
        {"optical drive", disk("sr0", true, false), "", kQvMediaTypeCD},
        {"optical before solid state", disk("sr1", false, false), "", kQvMediaTypeCD},
        {"DVD as the udev database names it", optical("sr0", "dvd"), "", kQvMediaTypeDVD},
        {"BD as the udev database names it", optical("sr0", "bd"), "", kQvMediaTypeBD},
        {"media player", disk("sdb", true, false), "Apple iPod", kQvMediaTypeMediaPlayer},
        {"loop device", disk("loop0", true, true), "", kQvMediaTypeDiskImage},
        {"loop device that is not rotational", disk("loop1", false, true), "", kQvMediaTypeDiskImage},
        {"solid state", disk("nvme0n1", false, false), "", kQvMediaTypeSolidState},
        {"spinning disk", disk("sda", true, false), "", kQvMediaTypeDefault},
        {"sr without number is no optical name", disk("srx", true, false), "", kQvMediaTypeDefault},
    };
    // The rows show the order of the checks. An optical name ("sr" and a number) wins over solid
    // state, the udev media text picks DVD or BD, and loop devices are disk images whether or not
    // they are rotational. Any other non-rotational disk is solid state, and any other disk is the
    // default type.
    for (const Case& testCase : cases)
        EXPECT_EQ(QvMediaTypeForFacts(testCase.fFacts, testCase.fUSBProduct), testCase.fExpected) << testCase.fWhat;
}

TEST(VolumeClassification, APFSRolesAndUUIDValidity)
{
    // Only these role values come back unchanged. Every value between them, a negative value or a
    // value far out of range gives -1.
    for (int64_t role : {0, 1, 4, 8, 16, 64, 192, 384})
        EXPECT_EQ(QvAPFS_RoleForRoleValue(role), role);
    for (int64_t role :
         {int64_t(-1), int64_t(2), int64_t(3), int64_t(32), int64_t(128), int64_t(385), int64_t(1) << 40})
        EXPECT_EQ(QvAPFS_RoleForRoleValue(role), -1) << role;

    // A UUID of all zeros is invalid, as is a null pointer, while one nonzero byte is enough to
    // make a UUID valid.
    const uint8_t zero[16] = {};
    uint8_t one[16] = {};
    one[15] = 1;
    EXPECT_FALSE(IsUUID_Valid(zero));
    EXPECT_FALSE(IsUUID_Valid(nullptr));
    EXPECT_TRUE(IsUUID_Valid(one));
}

} // namespace
