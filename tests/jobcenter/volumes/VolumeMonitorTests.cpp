// The volume monitor on mount tables, block devices and space figures handed in by the test:
// which volume holds a path, identity and names, space net of planned writes, withdrawal, the
// details packet, retired items, and the list under concurrent use.

#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"
#include "platform/VolumeDescription.h"
#include "support/PacketOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// One mebibyte, 2^20 = 1048576 bytes; every space figure below is a whole multiple of it, so
// expected values read as whole MiB.
constexpr unsigned long long kMiB = 1ull << 20;

// Encodes a path the way mount-table lines carry it: each space becomes the octal escape \040 and
// every other character is copied unchanged, so a folder ending in "NO NAME" appears as
// "NO\040NAME".
std::string Escaped(const std::string& path)
{
    std::string text;
    for (char character : path)
        text += character == ' ' ? std::string("\\040") : std::string(1, character);
    return text;
}

// Builds block-device facts with the disk name equal to the partition name. Major and minor must
// equal a mount line's major:minor field for the monitor to pair that mount with the device's UUID
// and label; transport and the removable flag keep their defaults unless the caller sets them.
QvBlockDeviceFacts Device(std::string name, uint32_t major, uint32_t minor, std::string uuid, std::string label)
{
    QvBlockDeviceFacts facts;
    facts.fName = std::move(name);
    facts.fDiskName = facts.fName;
    facts.fMajor = major;
    facts.fMinor = minor;
    facts.fFileSystemUUID = std::move(uuid);
    facts.fFileSystemLabel = std::move(label);
    return facts;
}

// A machine with "/" on an internal disk and, below a temporary folder:
//   CARD (tmpfs), CARD2 (tmpfs), CARD/inner (FAT on a USB reader), "NO NAME" (FAT, removable, no label).
class VolumeMonitorTest : public ::testing::Test
{
protected:
    // Replaces the mount table, block-device and volume-status providers with fixtures, keeping
    // each one it replaced so TearDown can restore it and no fixture outlives its test.
    void SetUp() override
    {
        // The temporary folder is resolved through realpath so the expected mount paths match the
        // canonical paths the monitor compares against; with a null buffer realpath allocates the
        // result, hence the free below.
        char* real = realpath(fTemp.path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        fRoot = real;
        free(real);
        fCard = fRoot + "/CARD";
        fCard2 = fRoot + "/CARD2";
        fInner = fCard + "/inner";
        fNoName = fRoot + "/NO NAME";
        fPlain = fRoot + "/plain";
        // mkdir fails on an existing folder, so each must be new; inner is made inside CARD so the
        // nested mount really lies beneath the CARD folder on disk.
        for (const std::string& folder : {fCard, fCard2, fInner, fNoName, fPlain, fCard + "/clips", fCard2 + "/clips",
                                          fInner + "/DCIM", fNoName + "/DCIM"})
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;

        // Lines in mountinfo form: mount ID, parent ID, major:minor, root, mount point, options,
        // "-", file-system type, source, super options. Inner's parent ID is CARD's mount ID,
        // making it a mount nested in CARD; the two tmpfs lines have major 0, which no listed
        // block device matches, so they get no UUID or label.
        const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "5 1 0:22 / /proc rw - proc proc rw\n"
                                  "20 1 0:4050 / " +
                                  Escaped(fCard) +
                                  " rw - tmpfs tmpfs rw\n"
                                  "21 1 0:4051 / " +
                                  Escaped(fCard2) +
                                  " rw - tmpfs tmpfs rw\n"
                                  "22 20 8:33 / " +
                                  Escaped(fInner) +
                                  " rw - vfat /dev/sdc1 rw\n"
                                  "23 1 8:17 / " +
                                  Escaped(fNoName) + " rw - vfat /dev/sdb1 rw\n";
        // Each install returns the provider it displaced, which is kept for TearDown.
        fOldTable = QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(table));

        // The UUID is given in lower case; the startup test expects it upper-cased as the
        // identifier.
        QvBlockDeviceFacts system = Device("sda1", 8, 1, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "system");
        system.fTransport = QvBlockTransport::kATA;
        // A USB reader that is not flagged removable, which the identity test still expects to be
        // external.
        QvBlockDeviceFacts reader = Device("sdc1", 8, 33, "5a1e-c0de", "INNER");
        reader.fTransport = QvBlockTransport::kUSB;
        // No label: the identity test expects the mount folder's last component to name this
        // volume instead.
        QvBlockDeviceFacts card = Device("sdb1", 8, 17, "1234-abcd", "");
        card.fRemovable = true;
        fOldDevices = QvBlockDeviceProviderInstall(std::make_shared<QvFixtureBlockDeviceProvider>(
            std::vector<QvBlockDeviceFacts>{system, reader, card}, std::vector<QvFixtureDevice>{}));

        // Kept as a field so tests can change space and times after installation; the monitor
        // picks up the new figures, as the written-bytes step of the space test shows.
        fStatus = std::make_shared<QvFixtureVolumeStatusProvider>();
        // Every mount, "/" included, reports 4000 MiB total, 1000 MiB free and 3000 MiB used, with
        // empty times so no date is known unless a test sets one.
        for (const std::string& mount : {std::string("/"), fCard, fCard2, fInner, fNoName}) {
            fStatus->setSpace(mount,
                              {.fTotalBytes = 4000 * kMiB, .fAvailableBytes = 1000 * kMiB, .fUsedBytes = 3000 * kMiB});
            fStatus->setTimes(mount, QvVolumeTimes{});
        }
        fOldStatus = QvVolumeStatusProviderInstall(fStatus);
    }

    void TearDown() override
    {
        QvMountTableProviderInstall(fOldTable);
        QvBlockDeviceProviderInstall(fOldDevices);
        QvVolumeStatusProviderInstall(fOldStatus);
    }

    // The mount path of the item a look-up gives, "" for none.
    static std::string MountOf(const VolumeItem* item) { return item != nullptr ? item->mountPath() : std::string(); }

    ScopedTempDir fTemp;
    // fRoot is the canonical temporary folder; the other paths are built from it in SetUp.
    std::string fRoot, fCard, fCard2, fInner, fNoName, fPlain;
    std::shared_ptr<QvFixtureVolumeStatusProvider> fStatus;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    std::shared_ptr<QvBlockDeviceProvider> fOldDevices;
    std::shared_ptr<QvVolumeStatusProvider> fOldStatus;
};

// Constructing a monitor makes it the one VolumeMonitor::shared() returns, and the startup volume
// "/" is built from the sda1 facts.
TEST_F(VolumeMonitorTest, StartupVolumeIsReachedOnlyThroughTheFallback)
{
    // Preset to -1 so the check proves the constructor writes kQvNoError rather than leaving the
    // value alone.
    QvError error = -1;
    VolumeMonitor monitor(&error);
    ASSERT_EQ(error, kQvNoError);
    EXPECT_EQ(VolumeMonitor::shared(), &monitor);
    VolumeItem* startup = monitor.startupVolumeItem();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->mountPath(), "/");
    EXPECT_EQ(startup->volumeName(), "system");
    EXPECT_EQ(startup->identifier(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_FALSE(startup->isExternal());
    // The startup item is neither external (its transport is ATA) nor counted as a mounted volume.
    EXPECT_FALSE(startup->isMountedVolume());

    // Known, but never by containment: "/" holds everything as text.
    EXPECT_FALSE(monitor.isPathInsideAVolume(fPlain, &error));
    EXPECT_EQ(monitor.getKnownVolumeItemForSomePath(fPlain), nullptr);
    // With the add flag false, a path no other known volume holds falls back to the startup item,
    // with no error.
    EXPECT_EQ(monitor.getVolumeItemForSomePath(fPlain, false, &error), startup);
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(monitor.volumePathForSomePath("/", &error), "/");
    // A destination folder not made yet lies on the volume of its nearest existing parent.
    EXPECT_EQ(monitor.getVolumeItemForSomePath(fPlain + "/Offload/Day 1", false, &error), startup);
}

// A path belongs to the known volume with the longest mount path that holds it on whole
// components, whatever the order the volumes were met in.
TEST_F(VolumeMonitorTest, WholeComponentLongestMountMatching)
{
    // A link from the root to the inner mount, to check that paths through it resolve to inner's
    // volume.
    ASSERT_EQ(symlink(fInner.c_str(), (fRoot + "/link").c_str()), 0);
    struct Case
    {
        std::string path;
        std::string known; // the known item that holds it, "" for none
    };
    // Trailing and doubled slashes and "." collapse to the mount; "innerX" and "CAR" share text
    // with a mount path but not whole components; "../CARD2" leaves CARD for an unlisted volume.
    const std::vector<Case> cases = {
        {fCard, fCard},
        {fCard + "/", fCard},
        {fCard + "//clips/./A001/", fCard},
        {fCard + "/inner", fInner},
        {fInner + "/DCIM/clip.mxf", fInner},
        {fCard + "/innerX/clip.mxf", fCard},
        {fCard2 + "/clips", ""},
        {fCard + "/../CARD2/clips", ""},
        {fRoot + "/CAR", ""},
        {fRoot + "/link/DCIM", fInner},
        {fRoot + "/link", fInner},
        // A copy not written yet, in a folder reached through a link.
        {fRoot + "/link/DCIM/A001C001.mxf", fInner},
    };
    // Each pass adds the two volumes in the opposite order, so a match that took the first volume
    // found would fail one of the passes.
    for (bool innerFirst : {false, true}) {
        VolumeMonitor monitor(nullptr);
        ASSERT_EQ(monitor.addSomePathToVolumes(innerFirst ? fInner + "/DCIM" : fCard + "/clips"), kQvNoError);
        ASSERT_EQ(monitor.addSomePathToVolumes(innerFirst ? fCard + "/clips" : fInner + "/DCIM"), kQvNoError);
        // Three items: the startup volume, CARD and inner.
        ASSERT_EQ(monitor.volumeItems().size(), 3u);
        for (const Case& test : cases) {
            QvError error = -1;
            EXPECT_EQ(MountOf(monitor.getKnownVolumeItemForSomePath(test.path)), test.known) << test.path;
            // True exactly when a listed volume other than "/" holds the path.
            EXPECT_EQ(monitor.isPathInsideAVolume(test.path, &error), !test.known.empty()) << test.path;
            // Paths on no listed volume are checked only for containment here; the CARD2 look-ups
            // below cover the rest.
            if (test.known.empty())
                continue;
            EXPECT_EQ(MountOf(monitor.getVolumeItemForSomePath(test.path, false, &error)), test.known) << test.path;
            EXPECT_EQ(monitor.volumePathForSomePath(test.path, &error), test.known) << test.path;
        }

        // CARD2 is not known: it is never attributed to CARD, and is found through its own mount.
        QvError error = -1;
        // Unlike a plain folder of "/", CARD2 has its own mount, so with the add flag false there
        // is no fallback: null and kQvVolumeMonitorNotFound.
        EXPECT_EQ(monitor.getVolumeItemForSomePath(fCard2 + "/clips", false, &error), nullptr);
        EXPECT_EQ(error, kQvVolumeMonitorNotFound);
        EXPECT_EQ(monitor.volumePathForSomePath(fCard2 + "/clips", &error), "");
        // Not listed is a plain false answer, not an error.
        EXPECT_FALSE(monitor.doesVolumeAtSomePathExistInArray(fCard2 + "/clips", &error));
        EXPECT_EQ(error, kQvNoError);
        // With the add flag true the unlisted volume is added; it is then found by its mount path,
        // trailing slash included.
        EXPECT_EQ(MountOf(monitor.getVolumeItemForSomePath(fCard2 + "/clips", true, &error)), fCard2);
        EXPECT_EQ(MountOf(monitor.getVolumeItemForPath(fCard2 + "/", &error)), fCard2);
        EXPECT_TRUE(monitor.doesVolumeAtPathExistInArray(fCard2, &error));
    }
}

// A card mounted inside a known volume is its own volume, and a known volume that is no longer
// mounted holds nothing: both are settled by the mount table, not by the text of the paths.
TEST_F(VolumeMonitorTest, NestedAndVanishedMounts)
{
    VolumeMonitor monitor(nullptr);
    ASSERT_EQ(monitor.addSomePathToVolumes(fCard + "/clips"), kQvNoError);
    QvError error = -1;
    // Inner lies in CARD's folder but is a separate mount, so it is not attributed to CARD.
    EXPECT_EQ(monitor.getKnownVolumeItemForSomePath(fInner + "/DCIM"), nullptr);
    EXPECT_EQ(monitor.getVolumeItemForSomePath(fInner + "/DCIM", false, &error), nullptr);
    EXPECT_EQ(error, kQvVolumeMonitorNotFound);
    // Traffic for an unlisted volume is refused and leaves CARD's counters untouched.
    EXPECT_EQ(monitor.recordBytesWrittenForSomePath(10, fInner + "/DCIM"), kQvVolumeMonitorNotFound);
    EXPECT_EQ(monitor.getVolumeItemForPath(fCard, nullptr)->byteActivity().fBytesWritten.get(), 0u);
    ASSERT_EQ(monitor.addSomePathToVolumes(fInner + "/DCIM"), kQvNoError);
    EXPECT_EQ(MountOf(monitor.getKnownVolumeItemForSomePath(fInner + "/DCIM")), fInner);

    // CARD is pulled: its folder is a plain folder of "/" now.
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    EXPECT_EQ(monitor.getKnownVolumeItemForSomePath(fCard + "/clips"), nullptr);
    // CARD's folder now lies only on the "/" mount, so the fallback applies.
    EXPECT_EQ(monitor.getVolumeItemForSomePath(fCard + "/clips", false, &error), monitor.startupVolumeItem());
}

TEST_F(VolumeMonitorTest, IdentityAndNames)
{
    VolumeMonitor monitor(nullptr);
    for (const std::string& folder : {fCard + "/clips", fCard2 + "/clips", fInner + "/DCIM", fNoName + "/DCIM"})
        ASSERT_EQ(monitor.addSomePathToVolumes(folder), kQvNoError) << folder;
    // Added again by another folder or by its mount path: still one item each.
    ASSERT_EQ(monitor.addSomePathToVolumes(fNoName), kQvNoError);
    ASSERT_EQ(monitor.addVolume(fNoName + "/"), kQvNoError);
    ASSERT_EQ(monitor.volumeItems().size(), 5u);

    struct Expected
    {
        std::string mount;
        std::string name;
        std::string identifier;
        bool external;
    };
    // tmpfs volumes take their folder name and the unknown identifier and are not external; inner
    // takes its label and upper-cased UUID; "NO NAME" is external as a removable device.
    const std::vector<Expected> expected = {
        {fCard, "CARD", kQvUnknownVolumeIdentifier, false},
        {fCard2, "CARD2", kQvUnknownVolumeIdentifier, false},
        {fInner, "INNER", "5A1E-C0DE", true},
        // The mount point came escaped ("NO\040NAME"); without a label the folder names the volume.
        {fNoName, "NO NAME", "1234-ABCD", true},
    };
    for (const Expected& volume : expected) {
        QvError error = -1;
        VolumeItem* item = monitor.getVolumeItemForPath(volume.mount, &error);
        ASSERT_NE(item, nullptr) << volume.mount;
        EXPECT_EQ(item->volumeName(), volume.name);
        EXPECT_EQ(item->identifier(), volume.identifier);
        EXPECT_EQ(item->isExternal(), volume.external) << volume.mount;
        EXPECT_TRUE(item->isMountedVolume()) << volume.mount;
    }
}

// Each failure has its own code and none adds an item, so only the startup volume is listed; a
// folder on "/" alone gives kQvVolumeMonitorNoVolume.
TEST_F(VolumeMonitorTest, AddSomePathCodes)
{
    VolumeMonitor monitor(nullptr);
    WriteFile(fCard + "/clips/A001.mxf", "x");
    EXPECT_EQ(monitor.addSomePathToVolumes(fCard + "/clips/A001.mxf"), kQvVolumeMonitorAFile);
    EXPECT_EQ(monitor.addSomePathToVolumes(fCard + "/missing"), kQvVolumeMonitorNoFolder);
    EXPECT_EQ(monitor.addSomePathToVolumes(fPlain), kQvVolumeMonitorNoVolume);
    EXPECT_EQ(monitor.volumeItems().size(), 1u);

    // A table that does not parse gives kQvVolumeMonitorNoMountTable even for a folder that
    // exists.
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("not a mount table"));
    EXPECT_EQ(monitor.addSomePathToVolumes(fCard), kQvVolumeMonitorNoMountTable);
}

// Two file systems without a UUID share the unknown identifier, yet stay two volumes.
TEST_F(VolumeMonitorTest, UnknownIdentifierVolumesAreKeptApart)
{
    VolumeMonitor monitor(nullptr);
    // Planning a write adds the volume if needed: neither card was added beforehand.
    ASSERT_EQ(monitor.recordBytesToWriteAndVerifySizeForSomePath(100, fCard + "/clips"), kQvNoError);
    ASSERT_EQ(monitor.recordBytesToWriteAndVerifySizeForSomePath(7, fCard2 + "/clips"), kQvNoError);
    // The file need not exist; its folder places it on CARD2.
    ASSERT_EQ(monitor.recordBytesWrittenForSomePath(5, fCard2 + "/clips/A001.mxf"), kQvNoError);
    VolumeItem* card = monitor.getVolumeItemForPath(fCard, nullptr);
    VolumeItem* card2 = monitor.getVolumeItemForPath(fCard2, nullptr);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card2, nullptr);
    ASSERT_NE(card, card2);
    // isEqualTo reports the two equal, both carrying the unknown identifier, yet they stay
    // distinct items whose counters never mix.
    EXPECT_TRUE(card->isEqualTo(*card2));
    EXPECT_EQ(card->byteActivity().fBytesToWrite.get(), 100u);
    EXPECT_EQ(card->byteActivity().fBytesWritten.get(), 0u);
    EXPECT_EQ(card2->byteActivity().fBytesToWrite.get(), 7u);
    EXPECT_EQ(card2->byteActivity().fBytesWritten.get(), 5u);
}

// What is free once every planned write has landed: two jobs' plans, writes done, plans larger
// than the free space, and plans taken back by a job that ended early.
TEST_F(VolumeMonitorTest, AvailableSpaceNetOfPlansAndWithdrawal)
{
    // Available space is reported free minus outstanding writes (to write minus written, floored
    // at 0), itself floored at 0. E.g. after plans of 300 and 500 MiB, 1000 − 800 = 200.
    VolumeMonitor monitor(nullptr);
    const std::string clips = fCard + "/clips";
    QvError error = -1;
    VolumeItem* card = monitor.getVolumeItemForSomePath(clips, true, &error);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->availableSpace(&error), 1000 * kMiB);
    EXPECT_EQ(error, kQvNoError);

    ASSERT_EQ(monitor.recordBytesToWriteAndVerifySizeForSomePath(300 * kMiB, clips), kQvNoError);
    EXPECT_EQ(card->availableSpace(nullptr), 700 * kMiB);
    ASSERT_EQ(monitor.recordBytesToWriteAndVerifySizeForSomePath(500 * kMiB, clips + "/other job"), kQvNoError);
    EXPECT_EQ(card->availableSpace(nullptr), 200 * kMiB);

    // 100 MiB written: they have left the free space and no longer count as planned.
    ASSERT_EQ(monitor.recordBytesWrittenForSomePath(100 * kMiB, clips), kQvNoError);
    // The fixture's free space drops by the 100 MiB written, as the file system's would: 900 −
    // (800 − 100) = 200.
    fStatus->setSpace(fCard, {.fTotalBytes = 4000 * kMiB, .fAvailableBytes = 900 * kMiB, .fUsedBytes = 3100 * kMiB});
    EXPECT_EQ(card->availableSpace(nullptr), 200 * kMiB);

    // More planned than there is: 0, not a wrapped huge figure that passes every space check.
    ASSERT_EQ(monitor.recordBytesToWriteAndVerifySizeForSomePath(5000 * kMiB, clips), kQvNoError);
    // Outstanding is 5800 − 100 = 5700 MiB, more than the 900 free.
    EXPECT_EQ(card->availableSpace(nullptr), 0u);

    // That job fails having written nothing, the first one after its 100 MiB of 300.
    ASSERT_EQ(monitor.withdrawBytesToWriteAndVerifyForSomePath(5000 * kMiB, 5000 * kMiB, clips), kQvNoError);
    // The first job wrote 100 of its 300 MiB, so 200 of writing and all 300 of verifying go back:
    // to write 5800 − 5000 − 200 = 600, to verify 5800 − 5000 − 300 = 500, available 900 − (600 −
    // 100) = 400.
    ASSERT_EQ(monitor.withdrawBytesToWriteAndVerifyForSomePath(200 * kMiB, 300 * kMiB, clips), kQvNoError);
    EXPECT_EQ(card->availableSpace(nullptr), 400 * kMiB);
    EXPECT_EQ(card->byteActivity().fBytesToWrite.get(), 600 * kMiB);
    EXPECT_EQ(card->byteActivity().fBytesToVerify.get(), 500 * kMiB);

    // Withdrawing more than is planned stops at 0.
    ASSERT_EQ(monitor.withdrawBytesToWriteAndVerifyForSomePath(1ull << 62, 1ull << 62, clips), kQvNoError);
    EXPECT_EQ(card->byteActivity().fBytesToWrite.get(), 0u);
    EXPECT_EQ(card->byteActivity().fBytesToVerify.get(), 0u);
    EXPECT_EQ(card->availableSpace(nullptr), 900 * kMiB);

    WriteFile(clips + "/A001.mxf", std::string(1000, 'x'));
    WriteFile(clips + "/.hidden", std::string(24, 'x'));
    // The two calls differ only in whether the 24-byte hidden file is counted, so one adds 1000
    // and the other 1024: 2024 in all.
    ASSERT_EQ(monitor.recordBytesToReadSizeForSomePath(clips), kQvNoError);
    ASSERT_EQ(monitor.recordBytesToReadSizeForSomePath(clips, true), kQvNoError);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 2024u);
    // Withdrawing 3000 from 2024 clamps at 0.
    ASSERT_EQ(monitor.withdrawBytesToReadForSomePath(3000, clips), kQvNoError);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 0u);
}

// Traffic done only counts on a listed volume; it never adds one.
TEST_F(VolumeMonitorTest, DoneTrafficNeedsAListedVolume)
{
    VolumeMonitor monitor(nullptr);
    // Read, verified and withdrawn traffic on an unlisted volume is refused without adding it.
    EXPECT_EQ(monitor.recordBytesReadForSomePath(10, fCard2 + "/clips"), kQvVolumeMonitorNotFound);
    EXPECT_EQ(monitor.recordBytesVerifiedForSomePath(10, fCard2 + "/clips"), kQvVolumeMonitorNotFound);
    EXPECT_EQ(monitor.withdrawBytesToReadForSomePath(10, fCard2 + "/clips"), kQvVolumeMonitorNotFound);
    EXPECT_EQ(monitor.volumeItems().size(), 1u);
    // A plain folder falls back to the startup volume, which takes the count.
    EXPECT_EQ(monitor.recordBytesReadForSomePath(10, fPlain), kQvNoError);
    EXPECT_EQ(monitor.startupVolumeItem()->byteActivity().fBytesRead.get(), 10u);
}

TEST_F(VolumeMonitorTest, DetailsPacketFramesKeysAndTypes)
{
    VolumeMonitor monitor(nullptr);
    ASSERT_EQ(monitor.addSomePathToVolumes(fInner + "/DCIM"), kQvNoError);
    VolumeItem* inner = monitor.getVolumeItemForPath(fInner, nullptr);
    ASSERT_NE(inner, nullptr);
    // To read 6, read 1, to write and to verify 5 each, written 2, verified 3: the byte-activity
    // rows of the table below.
    inner->addBytesToRead(6);
    inner->addBytesRead(1);
    inner->addBytesToWriteAndVerify(5);
    inner->addBytesWritten(2);
    inner->addBytesVerified(3);
    // 2001-09-09 01:46:40 UTC; a modification date only: no birth time kept.
    fStatus->setTimes(fInner, QvVolumeTimes{.fBirth = QvDate{1e9}, .fModification = QvDate{1e9 + 3600}});
    fStatus->setTimes(fCard, QvVolumeTimes{.fBirth = std::nullopt, .fModification = QvDate{0}});

    QvError error = -1;
    PacketOwner packet(monitor.getInfoForVolume(fInner, &error));
    ASSERT_EQ(error, kQvNoError);
    ASSERT_NE(packet, nullptr);

    struct Field
    {
        const char* frame;
        const char* key;
        QvDataType type;
        std::string text;         // for strings
        unsigned long long value; // for numbers
    };
    // Each row names the frame, the payload key, the payload type, and the expected text or
    // number.
    const std::vector<Field> fields = {
        {"kGeneralInfoFrameType", "kVolumeCreationDateKey", kQvDataTypeString, "Sunday, September 09, 2001 01:46 AM",
         0},
        {"kGeneralInfoFrameType", "kVolumeLastModifiedDateKey", kQvDataTypeString,
         "Sunday, September 09, 2001 02:46 AM", 0},
        {"kGeneralInfoFrameType", "kVolumeTotalSizeKey", kQvDataTypeULongLong, "", 4000 * kMiB},
        {"kGeneralInfoFrameType", "kVolumeAvailableSpaceKey", kQvDataTypeULongLong, "", 1000 * kMiB},
        {"kGeneralInfoFrameType", "kVolumeUsedSizeKey", kQvDataTypeULongLong, "", 3000 * kMiB},
        {"kIdentifierFrameType", "kVolumePathKey", kQvDataTypeString, fInner, 0},
        {"kIdentifierFrameType", "kVolumeNameKey", kQvDataTypeString, "INNER", 0},
        {"kIdentifierFrameType", "kVolumeDiskUUIDKey", kQvDataTypeString, "5A1E-C0DE", 0},
        {"kByteActivityFrameType", "kBytesReadKey", kQvDataTypeULongLong, "", 1},
        {"kByteActivityFrameType", "kBytesToReadKey", kQvDataTypeULongLong, "", 6},
        {"kByteActivityFrameType", "kBytesWrittenKey", kQvDataTypeULongLong, "", 2},
        {"kByteActivityFrameType", "kBytesToWriteKey", kQvDataTypeULongLong, "", 5},
        {"kByteActivityFrameType", "kBytesVerifiedKey", kQvDataTypeULongLong, "", 3},
        {"kByteActivityFrameType", "kBytesToVerifyKey", kQvDataTypeULongLong, "", 5},
    };
    // Exactly three frames, in this order: general info, identifier, byte activity.
    ASSERT_EQ(QvPacketGetCount(packet.get()), 3u);
    const char* const frames[] = {"kGeneralInfoFrameType", "kIdentifierFrameType", "kByteActivityFrameType"};
    for (uint32_t index = 0; index < 3; ++index) {
        QvFrameRec* frame = QvPacketGetFrameAtIndex(packet.get(), index, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_STREQ(frame->fKey, frames[index]);
    }
    for (const Field& field : fields) {
        QvFrameRec* frame = QvPacketGetFrameForKey(packet.get(), field.frame, nullptr);
        ASSERT_NE(frame, nullptr) << field.frame;
        QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, field.key, nullptr);
        ASSERT_NE(payload, nullptr) << field.key;
        EXPECT_EQ(payload->fDataType, field.type) << field.key;
        void* data = QvPayloadGetData(payload, nullptr);
        ASSERT_NE(data, nullptr) << field.key;
        if (field.type == kQvDataTypeString)
            EXPECT_STREQ(static_cast<const char*>(data), field.text.c_str()) << field.key;
        else
            EXPECT_EQ(*static_cast<const uint64_t*>(data), field.value) << field.key;
    }
    QvFrameRec* identifier = QvPacketGetFrameForKey(packet.get(), "kIdentifierFrameType", nullptr);
    // Path, name and UUID only: icon entries appear only when an icon file exists, as on CARD
    // below.
    EXPECT_EQ(QvFrameGetCount(identifier), 3u) << "no icon, no icon path";

    // A volume with an icon file lists it; one whose file system keeps no birth time has an unknown
    // creation date, yet its space still counts.
    WriteFile(fCard + "/.VolumeIcon.icns", "icon");
    // CARD must be listed first: getInfoForVolume only serves listed volumes, and CARD2 below
    // gives kQvVolumeMonitorNoItem.
    ASSERT_EQ(monitor.addVolume(fCard), kQvNoError);
    PacketOwner card(monitor.getInfoForVolume(fCard, &error));
    ASSERT_EQ(error, kQvNoError);
    EXPECT_STREQ(static_cast<const char*>(QvPacketGetPayloadDataForKeyPath(card.get(), "kIdentifierFrameType",
                                                                           "kVolumeIconPathKey", nullptr)),
                 (fCard + "/.VolumeIcon.icns").c_str());
    // EXPECT_EQ on two char pointers compares addresses, so this passes only when the payload data
    // is the pointer the localization look-up returns.
    EXPECT_EQ(static_cast<const char*>(QvPacketGetPayloadDataForKeyPath(card.get(), "kGeneralInfoFrameType",
                                                                        "kVolumeCreationDateKey", nullptr)),
              QvStringGetLocalizeNSString("kUnknown"));
    VolumeItem* cardItem = monitor.getVolumeItemForPath(fCard, nullptr);
    EXPECT_EQ(cardItem->availableSpace(&error), 1000 * kMiB);
    EXPECT_EQ(error, kQvNoError);

    EXPECT_EQ(monitor.getInfoForVolume(fCard2, &error), nullptr);
    EXPECT_EQ(error, kQvVolumeMonitorNoItem);
}

// A volume taken off the list stays valid for whoever still holds it; it is simply no longer found.
TEST_F(VolumeMonitorTest, RemovedItemsAreRetiredNotDestroyed)
{
    VolumeMonitor monitor(nullptr);
    QvError error = -1;
    VolumeItem* card = monitor.getVolumeItemForSomePath(fCard + "/clips", true, &error);
    ASSERT_NE(card, nullptr);
    // Removing "/" leaves the startup item listed, so only it remains.
    monitor.removeVolume(fCard + "/");
    monitor.removeVolume("/");
    EXPECT_EQ(monitor.volumeItems().size(), 1u);
    EXPECT_EQ(monitor.volumeItems().front(), monitor.startupVolumeItem());

    // The retired CARD pointer still accepts counts and builds details after removal.
    card->addBytesWritten(3);
    EXPECT_EQ(card->byteActivity().fBytesWritten.get(), 3u);
    PacketOwner details(card->getDetails(&error));
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(monitor.getKnownVolumeItemForSomePath(fCard + "/clips"), nullptr);
    EXPECT_EQ(monitor.getVolumeItemForSomePath(fCard + "/clips", false, &error), nullptr);
    EXPECT_EQ(error, kQvVolumeMonitorNotFound);
}

// A separate suite name for the concurrent tests on the same fixture.
class VolumeMonitorConcurrency : public VolumeMonitorTest
{
};

// Interface and job threads add, look up, account and remove at once; counts stay exact.
TEST_F(VolumeMonitorConcurrency, AddLookUpAccountAndRemoveAtOnce)
{
    VolumeMonitor monitor(nullptr);
    constexpr int kRounds = 300;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 3; ++worker)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                // CARD is never removed, so totals are exact: 3 workers × 300 rounds × 2 = 1800
                // bytes to write, 3 × 300 = 900 written.
                if (monitor.recordBytesToWriteAndVerifySizeForSomePath(2, fCard + "/clips") != kQvNoError ||
                    monitor.recordBytesWrittenForSomePath(1, fCard + "/clips") != kQvNoError)
                    failed = true;
                // Inner is looked up with the add flag true because the fourth thread keeps
                // removing it; a retired item stays valid, so calling availableSpace after a
                // removal is still sound.
                VolumeItem* inner = monitor.getVolumeItemForSomePath(fInner + "/DCIM", true, nullptr);
                if (inner == nullptr)
                    failed = true;
                else
                    inner->availableSpace(nullptr);
            }
        });
    // Removes inner, builds CARD's details and asks about CARD2 on each round while the workers
    // run.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            monitor.removeVolume(fInner);
            PacketOwner details(monitor.getInfoForVolume(fCard, nullptr));
            monitor.isPathInsideAVolume(fCard2, nullptr);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // An atomic because several workers may set it at once; it is read only after every thread has
    // joined.
    EXPECT_FALSE(failed);
    VolumeItem* card = monitor.getVolumeItemForPath(fCard, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->byteActivity().fBytesToWrite.get(), 3u * kRounds * 2);
    EXPECT_EQ(card->byteActivity().fBytesWritten.get(), 3u * kRounds);
}

} // namespace
