// The mount table: parsing, malformed tables, volumes, cards and the mount that holds a path.

#include "platform/MountTable.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Sets only the ID, parent ID, mount point, file system type and root. Every other field stays as
// the QvMountEntry default constructor leaves it.
QvMountEntry Entry(int32_t id, int32_t parent, std::string mountPoint, std::string type = "vfat",
                   std::string root = "/")
{
    QvMountEntry entry;
    entry.fMountID = id;
    entry.fParentID = parent;
    entry.fMountPoint = std::move(mountPoint);
    entry.fFileSystemType = std::move(type);
    entry.fRoot = std::move(root);
    return entry;
}

TEST(MountTable, ParsesFieldsAndDecodesEscapes)
{
    // The blank line yields no entry. The "shared:7 master:2" optional fields between the mount
    // options and "-" are skipped. The octal escapes \040, \134, \011 and \012 decode to a blank,
    // a backslash, a tab and a newline. The two blanks after tmpfs give an empty source.
    const std::string text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "\n"
        "63 22 8:17 /DCIM /media/user/NO\\040NAME rw,relatime shared:7 master:2 - vfat /dev/sd\\134b1 rw,fmask=0022\n"
        "64 22 0:44 / /mnt/tab\\011new\\012line rw - tmpfs  rw\n";
    std::vector<QvMountEntry> entries;
    ASSERT_TRUE(QvMountTableParse(text, entries));
    // Three entries from four lines shows that the empty line is dropped rather than rejected.
    ASSERT_EQ(entries.size(), 3u);

    const QvMountEntry& card = entries[1];
    EXPECT_EQ(card.fMountID, 63);
    EXPECT_EQ(card.fParentID, 22);
    EXPECT_EQ(card.fDeviceMajor, 8u);
    EXPECT_EQ(card.fDeviceMinor, 17u);
    EXPECT_EQ(card.fRoot, "/DCIM");
    EXPECT_EQ(card.fMountPoint, "/media/user/NO NAME");
    // Only the mount options field is kept here; the optional fields are not appended to it.
    EXPECT_EQ(card.fMountOptions, "rw,relatime");
    EXPECT_EQ(card.fFileSystemType, "vfat");
    EXPECT_EQ(card.fSource, "/dev/sd\\b1");
    EXPECT_EQ(card.fSuperOptions, "rw,fmask=0022");

    // Tab and newline escapes; an empty source shows as two blanks.
    EXPECT_EQ(entries[2].fMountPoint, "/mnt/tab\tnew\nline");
    EXPECT_EQ(entries[2].fSource, "");
    EXPECT_EQ(entries[2].fSuperOptions, "rw");
}

TEST(MountTable, RefusesMalformedTablesWhole)
{
    // Each bad line sits after a valid root line. So the test shows that one bad line fails the
    // whole text rather than being skipped.
    const char* const malformed[] = {
        "22 1 0:21 / /proc rw proc proc rw",   // no separator
        "22 1 0:21 / /proc rw - proc proc",    // no super options
        "22 x 0:21 / /proc rw - proc proc rw", // parent ID not a number
        "22 1 021 / /proc rw - proc proc rw",  // device without ":"
        "22 1 0:21 / proc rw - proc proc rw",  // relative mount point
        "22 1 0:21 /",                         // cut short
    };
    for (const char* line : malformed) {
        // The prefilled sentinel must survive a failed parse. The parser does not hand back even
        // the valid first entry it read.
        std::vector<QvMountEntry> entries = {Entry(1, 0, "/kept")};
        const std::string text = std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n") + line + "\n";
        EXPECT_FALSE(QvMountTableParse(text, entries)) << line;
        ASSERT_EQ(entries.size(), 1u) << line;
        EXPECT_EQ(entries[0].fMountPoint, "/kept") << line;
    }
}

TEST(MountTable, VolumesAreMountsOtherThanRootAndPseudoFileSystems)
{
    const struct
    {
        const char* mountPoint;
        const char* type;
        bool volume;
    } cases[] = {
        {"/", "ext4", false},
        {"/proc", "proc", false},
        {"/sys/fs/cgroup", "cgroup2", false},
        {"/dev/pts", "devpts", false},
        {"/run/user/0", "tmpfs", true},
        {"/media/user/CARD", "exfat", true},
        {"/mnt/remote", "fuse.sshfs", true},
        {"/home", "ext4", true},
    };
    // Only the mount point and type vary. So the verdict rests on those two: root, proc, cgroup2
    // and devpts are excluded, while tmpfs, exfat, fuse.sshfs and a non-root ext4 count.
    for (const auto& example : cases)
        EXPECT_EQ(QvMountEntryIsVolume(Entry(2, 1, example.mountPoint, example.type)), example.volume)
            << example.mountPoint;
}

TEST(MountTable, CardsAndDrivesAreWholeFileSystemsOnADevice)
{
    std::vector<QvMountEntry> entries;
    // Walked through: 1 is root, 2 proc and 3 tmpfs have no device. 6 is a squashfs loop image,
    // and 7 is a bind of the card's /DCIM. 8 sits under 9, which was mounted later at /mnt/old. 11
    // is mounted on top of 10 at /mnt/image, so that point is reported once. Loop devices with
    // ext4 or vfat are not excluded by that alone.
    ASSERT_TRUE(QvMountTableParse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "2 1 0:21 / /proc rw - proc proc rw\n"
                                  "3 1 0:25 / /run rw - tmpfs tmpfs rw\n"
                                  "4 1 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
                                  "5 1 8:17 / /media/u/NO\\040NAME rw - exfat /dev/sdb1 rw\n"
                                  "6 1 7:3 / /snap/core/16 ro - squashfs /dev/loop3 ro\n"
                                  "7 1 8:17 /DCIM /srv/bound rw - exfat /dev/sdb1 rw\n"
                                  "8 1 7:0 / /mnt/old/card rw - ext4 /dev/loop0 rw\n"
                                  "9 1 0:30 / /mnt/old rw - tmpfs tmpfs rw\n"
                                  "10 1 7:1 / /mnt/image rw - ext4 /dev/loop1 rw\n"
                                  "11 10 7:2 / /mnt/image rw - vfat /dev/loop2 rw\n",
                                  entries));
    // Root, pseudo file systems and memory are no card or drive; nor a software image, a bind mount
    // of a card's folder, or a card hidden under a later mount; one on top of another counts once.
    EXPECT_EQ(QvMountTableCardsAndDrives(entries),
              (std::vector<std::string>{"/boot/efi", "/media/u/NO NAME", "/mnt/image"}));
    // An empty table gives an empty list rather than failing.
    EXPECT_TRUE(QvMountTableCardsAndDrives({}).empty());
}

TEST(MountTable, PathBelongsToLongestMountOnWholeComponents)
{
    // Mount 3 lies inside mount 2, which lies inside root 1. So the deepest mount point that
    // contains the path by whole components wins.
    const std::vector<QvMountEntry> entries = {
        Entry(1, 0, "/", "ext4"),
        Entry(2, 1, "/media/CARD"),
        Entry(3, 2, "/media/CARD/inner", "tmpfs"),
    };
    const struct
    {
        const char* path;
        int32_t mountID;
    } cases[] = {
        {"/", 1},
        {"/media", 1},
        {"/media/CARD", 2},
        {"/media/CARD/DCIM/clip.mov", 2},
        {"/media/CARD2/x", 1}, // a character prefix is no containment
        {"/media/CARDinner", 1},
        {"/media/CARD/inner", 3},
        {"/media/CARD/inner/x", 3},
        {"/media/CARD/innerX", 2},
    };
    for (const auto& example : cases) {
        const QvMountEntry* found = QvMountTableFindMount(entries, example.path);
        ASSERT_NE(found, nullptr) << example.path;
        EXPECT_EQ(found->fMountID, example.mountID) << example.path;
    }
    // With no root entry, a path under no listed mount point gives nullptr.
    EXPECT_EQ(QvMountTableFindMount({Entry(2, 1, "/media/CARD")}, "/media/other"), nullptr);
}

TEST(MountTable, OvermountsBindMountsAndCoveredMounts)
{
    // Entry 7 comes after 5 and 6 in the table and is mounted at their ancestor /mnt/old. It
    // therefore hides them even though their mount points are longer.
    const std::vector<QvMountEntry> entries = {
        Entry(1, 0, "/", "ext4"),
        Entry(2, 1, "/media/CARD", "vfat"),
        Entry(3, 2, "/media/CARD", "tmpfs"),        // mounted on top of the card
        Entry(4, 1, "/srv/bound", "vfat", "/DCIM"), // a bind mount of the card's DCIM
        Entry(5, 1, "/mnt/old/card", "exfat"),
        Entry(6, 5, "/mnt/old/card/inner", "tmpfs"),
        Entry(7, 1, "/mnt/old", "tmpfs"), // covers /mnt/old/card and what is inside it
    };
    const struct
    {
        const char* path;
        int32_t mountID;
    } cases[] = {
        {"/media/CARD/x", 3},         {"/srv/bound/A001.mxf", 4}, {"/mnt/old/card/x", 7},
        {"/mnt/old/card/inner/x", 7}, {"/mnt/other", 1},
    };
    for (const auto& example : cases) {
        const QvMountEntry* found = QvMountTableFindMount(entries, example.path);
        ASSERT_NE(found, nullptr) << example.path;
        EXPECT_EQ(found->fMountID, example.mountID) << example.path;
    }
}

TEST(MountTable, BrokenParentChainsDoNotHang)
{
    // Hand-made tables may point parents at each other.
    const std::vector<QvMountEntry> entries = {Entry(1, 2, "/", "ext4"), Entry(2, 1, "/media/CARD")};
    // Mount 1's parent is 2 and 2's parent is 1. The lookup must still end and return the deepest
    // match.
    const QvMountEntry* found = QvMountTableFindMount(entries, "/media/CARD/x");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fMountID, 2);
}

TEST(MountTable, ProcfsTableOfThisProcessParses)
{
    // Guards the strict parser against what the running kernel really writes.
    std::vector<QvMountEntry> entries;
    // The default provider reads the real table of the test process, so a root mount must be
    // present.
    ASSERT_TRUE(QvProcMountTableProvider().copyEntries(entries));
    const QvMountEntry* root = QvMountTableFindMount(entries, "/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->fMountPoint, "/");
    EXPECT_FALSE(QvMountEntryIsVolume(*root));
}

TEST(MountTable, ProvidersAreReplaceableAndReportUnreadableTables)
{
    ScopedTempDir folder;
    std::vector<QvMountEntry> entries;
    // A proc provider pointed at a file that does not exist reports failure instead of an empty
    // table.
    EXPECT_FALSE(QvProcMountTableProvider(folder / "absent").copyEntries(entries));
    EXPECT_FALSE(QvFixtureMountTableProvider("not a mount table").copyEntries(entries));

    // The fixture makes the temporary folder itself a tmpfs mount with ID 2, so a lookup of that
    // folder must pick 2 over root 1.
    const auto fixture = std::make_shared<QvFixtureMountTableProvider>(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:50 / " + folder.path() + " rw - tmpfs tmpfs rw\n");
    // Install returns the provider it replaced. That provider is put back at the end so later
    // tests see the real table again.
    const auto previous = QvMountTableProviderInstall(fixture);
    EXPECT_EQ(QvMountTableProviderCurrent(), fixture);

    QvMountEntry entry;
    EXPECT_EQ(QvMountTableLookUp(folder.path(), entry), QvMountLookupResult::kFound);
    EXPECT_EQ(entry.fMountID, 2);
    // A missing path and an empty path give kPathNotExaminable, not a match against the fixture's
    // root mount.
    EXPECT_EQ(QvMountTableLookUp(folder / "absent", entry), QvMountLookupResult::kPathNotExaminable);
    EXPECT_EQ(QvMountTableLookUp("", entry), QvMountLookupResult::kPathNotExaminable);

    QvMountTableProviderInstall(std::make_shared<QvProcMountTableProvider>(folder / "absent"));
    // With a provider that cannot read its table, an existing path gives kTableUnreadable. That
    // separates a broken table from a path that cannot be examined.
    EXPECT_EQ(QvMountTableLookUp(folder.path(), entry), QvMountLookupResult::kTableUnreadable);

    QvMountTableProviderInstall(previous);
    EXPECT_EQ(QvMountTableProviderCurrent(), previous);
}

} // namespace
