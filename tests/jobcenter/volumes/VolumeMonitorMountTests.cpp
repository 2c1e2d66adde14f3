// The volume monitor on real mounts in a private mount namespace: tmpfs cards side by side and
// nested, and loop-mounted card images of each file system, against the system's own tools; and
// ejecting such a card.

#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "support/MountNamespace.h"
#include "support/PacketOwner.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Appends a line to the message when the check fails; gives the check's result.
bool Check(bool good, std::string& message, const std::string& what)
{
    // Failures are appended rather than stored, so one run collects every failing check in a
    // single message.
    if (!good)
        message += what + "\n";
    return good;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char keeps a negative char out of std::toupper.
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

// The volume's figures as df reports them must be the item's.
bool MatchesDf(VolumeItem& item, std::string& message)
{
    // The error starts as -1, so a getDetails that never sets it fails the check.
    QvError error = -1;
    PacketOwner details(item.getDetails(&error));
    if (!Check(error == kQvNoError && details != nullptr, message, "no details for " + item.mountPath()))
        return false;
    // `-B1` gives bytes, and `tail -n 1` drops df's header line. The path is single-quoted, so "NO
    // NAME" stays one argument.
    const std::optional<std::string> df = RunShell("df -B1 --output=size,avail '" + item.mountPath() + "' | tail -n 1");
    // When df gives nothing, the parse leaves size at 0, which the check below reports.
    std::istringstream figures(df.value_or(""));
    unsigned long long size = 0;
    unsigned long long available = 0;
    figures >> size >> available;
    // A missing payload reads as all ones, which never equals a df figure, so the comparison
    // fails.
    auto number = [&](const char* key) {
        const void* data = QvPacketGetPayloadDataForKeyPath(details.get(), "kGeneralInfoFrameType", key, nullptr);
        return data != nullptr ? *static_cast<const uint64_t*>(data) : ~0ull;
    };
    bool good = Check(df.has_value() && size > 0, message, "df gave nothing for " + item.mountPath());
    good &= Check(number("kVolumeTotalSizeKey") == size, message,
                  item.mountPath() + ": total " + std::to_string(number("kVolumeTotalSizeKey")) + ", df " +
                      std::to_string(size));
    good &= Check(number("kVolumeAvailableSpaceKey") == available, message,
                  item.mountPath() + ": available " + std::to_string(number("kVolumeAvailableSpaceKey")) + ", df " +
                      std::to_string(available));
    // Used size must equal size minus available. For example, a size of 4194304 and 4186112
    // available give 8192 used.
    good &= Check(number("kVolumeUsedSizeKey") == size - available, message, item.mountPath() + ": used size");
    // The details must also carry these three frames, whatever their contents.
    for (const char* frame : {"kGeneralInfoFrameType", "kIdentifierFrameType", "kByteActivityFrameType"})
        good &= Check(QvPacketGetFrameForKey(details.get(), frame, nullptr) != nullptr, message,
                      std::string("missing frame ") + frame);
    return good;
}

bool MountTmpfs(const std::string& folder, std::string& message)
{
    // mkdir must succeed, so the folder must not exist yet. "size=4m" keeps each tmpfs at 4 MiB.
    return Check(mkdir(folder.c_str(), 0755) == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") == 0,
                 message, "cannot mount tmpfs at " + folder + ": " + std::strerror(errno));
}

// Ejecting a loop-mounted card with the kernel (no disk service on the bus): a file held open keeps
// it mounted and listed; once closed it goes.
bool Mounted(const std::string& folder)
{
    // findmnt fails when nothing is mounted exactly on the folder, and that shows as no value.
    return RunShell("findmnt --mountpoint '" + folder + "' >/dev/null").has_value();
}

// An ext4 image labelled A001 is loop-mounted, and the monitor is asked to eject it through a path
// below the card, first while busy and then while idle.
TEST(VolumeEjectMount, BusyCardStaysThenGoes)
{
    ScopedTempDir temp;
    const std::string image = temp / "card.img";
    const std::string folder = temp / "CARD";
    // The lambda runs in a private mount namespace and returns false with a message on failure.
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        // No disk service: the kernel is asked.
        ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + temp / "no-bus").c_str());
        // The recording shell captures the monitor's log lines, which are checked below.
        auto shell = std::make_shared<RecordingShellServices>();
        ScopedShellServices installed(shell);
        if (!Check(RunShell("truncate -s 16M '" + image + "' && mkfs.ext4 -q -L A001 '" + image + "' >/dev/null 2>&1")
                       .has_value(),
                   message, "cannot make the image"))
            return false;
        const std::optional<std::string> loop = RunShell("losetup -f --show '" + image + "'");
        if (!Check(loop.has_value(), message, "losetup failed"))
            return false;
        mkdir(folder.c_str(), 0755);
        // On a failed mount the loop device is detached before returning.
        if (mount(loop->c_str(), folder.c_str(), "ext4", 0, nullptr) != 0) {
            message = std::string("mount: ") + std::strerror(errno);
            RunShell("losetup -d '" + *loop + "'");
            return false;
        }

        bool good = true;
        {
            // The monitor is scoped to this block, so it is gone before the card is unmounted and
            // the device detached below.
            VolumeMonitor monitor(nullptr);
            good &= Check(monitor.addSomePathToVolumes(folder) == kQvNoError, message, "not added");
            // DCIM is never made; the path only has to lie below the card.
            good &= Check(monitor.okayToUnmountVolumeAtPath(folder + "/DCIM", nullptr), message, "not ejectable");

            // Creating and holding a file keeps the file system busy, so the first unmount is
            // refused.
            const int held = open((folder + "/clip.mov").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            good &= Check(held >= 0, message, "cannot open a file on the card");
            const QvError busy = monitor.unmountVolumeItemAtPath(folder + "/DCIM", true);
            good &= Check(busy == kQvVolumeUnmountRefused, message, "busy card gave " + std::to_string(busy));
            good &= Check(Mounted(folder), message, "the busy card was unmounted");
            good &= Check(monitor.doesVolumeAtPathExistInArray(folder, nullptr), message, "busy card left the list");
            const std::vector<std::string> logged = shell->loggedTexts();
            // The last log line must name the volume by its label, A001, and end with the text for
            // EBUSY.
            good &= Check(!logged.empty() && logged.back() == std::string("Volume 'A001' could not be unmounted: ") +
                                                                  std::strerror(EBUSY),
                          message, "log line: " + (logged.empty() ? std::string("none") : logged.back()));
            // Closing the file leaves the card idle, so the same call below must now unmount it
            // and drop it from the list.
            if (held >= 0)
                close(held);

            const QvError gone = monitor.unmountVolumeItemAtPath(folder + "/DCIM", true);
            good &= Check(gone == kQvNoError, message, "idle card gave " + std::to_string(gone));
            good &= Check(!Mounted(folder), message, "the idle card is still mounted");
            good &= Check(!monitor.doesVolumeAtPathExistInArray(folder, nullptr), message, "unmounted card listed");
        }
        // The results are ignored, because after a successful eject the folder is no longer a
        // mount point.
        umount(folder.c_str());
        RunShell("losetup -d '" + *loop + "'");
        return good;
    });
}

} // namespace

TEST(TmpfsVolumeMount, CardsSideBySideAndNested)
{
    ScopedTempDir temp;
    const std::string root = temp.path();
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string card = root + "/CARD";
        const std::string card2 = root + "/CARD2";
        const std::string inner = card + "/inner";
        const std::string noName = root + "/NO NAME"; // written "NO\040NAME" in the mount table
        // The checks stop at the first failure. inner must be mounted after CARD, because its
        // folder is made on CARD's tmpfs.
        if (!MountTmpfs(card, message) || !MountTmpfs(card2, message) || !MountTmpfs(inner, message) ||
            !MountTmpfs(noName, message))
            return false;
        mkdir((card + "/clips").c_str(), 0755);
        mkdir((card2 + "/clips").c_str(), 0755);
        mkdir((inner + "/DCIM").c_str(), 0755);

        QvError error = -1;
        VolumeMonitor monitor(&error);
        bool good = Check(error == kQvNoError, message, "monitor: " + std::to_string(error));
        // Only CARD is added here, through a folder on it, so the next lookups show whether other
        // mounts are wrongly matched to it.
        good &= Check(monitor.addSomePathToVolumes(card + "/clips") == kQvNoError, message, "CARD not added");
        VolumeItem* cardItem = monitor.getVolumeItemForPath(card, nullptr);
        if (!Check(cardItem != nullptr, message, "no CARD item"))
            return false;
        // Neither the card beside it nor the one mounted inside it belongs to CARD.
        good &=
            Check(monitor.getKnownVolumeItemForSomePath(card2 + "/clips") == nullptr, message, "CARD2 taken as CARD");
        good &=
            Check(monitor.getKnownVolumeItemForSomePath(inner + "/DCIM") == nullptr, message, "inner taken as CARD");
        // A path that does not exist yet still belongs to the card below which it would be made.
        good &= Check(monitor.getKnownVolumeItemForSomePath(card + "/clips/new folder") == cardItem, message,
                      "a folder to be made on CARD");
        good &= Check(monitor.addSomePathToVolumes(noName) == kQvNoError, message, "NO NAME not added");
        VolumeItem* noNameItem = monitor.getVolumeItemForPath(noName, nullptr);
        good &= Check(noNameItem != nullptr && noNameItem->volumeName() == "NO NAME", message, "NO NAME item or name");
        // Passing true lets the lookup add the volume, which is why a null result reads as "not
        // added".
        VolumeItem* innerItem = monitor.getVolumeItemForSomePath(inner + "/DCIM", true, &error);
        VolumeItem* card2Item = monitor.getVolumeItemForSomePath(card2 + "/clips", true, &error);
        if (!Check(innerItem != nullptr && card2Item != nullptr, message, "inner or CARD2 not added"))
            return false;
        good &= Check(innerItem->mountPath() == inner && card2Item->mountPath() == card2, message, "mount paths");
        // A path on inner that does not exist still resolves to inner's mount point, not to
        // CARD's.
        good &= Check(monitor.volumePathForSomePath(inner + "/DCIM/A001", nullptr) == inner, message,
                      "volume path of a clip on inner");
        // tmpfs has no identifier and is not external, but it is a mounted volume, and its figures
        // must match df.
        for (VolumeItem* item : {cardItem, card2Item, innerItem}) {
            good &= Check(item->identifier() == kQvUnknownVolumeIdentifier, message,
                          item->mountPath() + ": identifier " + item->identifier());
            good &= Check(!item->isExternal(), message, item->mountPath() + " is tmpfs, not external");
            good &= Check(item->isMountedVolume(), message, item->mountPath() + " is a mounted volume");
            good &= MatchesDf(*item, message);
        }
        // For tmpfs the names must be the mount folders' own names.
        good &= Check(cardItem->volumeName() == "CARD" && innerItem->volumeName() == "inner", message, "names");
        // inner is unmounted before CARD because it is mounted inside it.
        umount(inner.c_str());
        umount(card.c_str());
        umount(card2.c_str());
        umount(noName.c_str());
        return good;
    });
}

// One card format: the file system type given to mount(), the folder, the mkfs command, and the
// label and identifier expected.
struct CardImage
{
    const char* fType;
    const char* fFolder; // mount folder below the test folder
    const char* fFormat; // mkfs command, the image path appended
    const char* fLabel;
    const char* fUUID; // as the file system states it; null: ask blkid
};

// Lets GoogleTest print a parameter as just its file system type.
void PrintTo(const CardImage& card, std::ostream* stream)
{
    *stream << card.fType;
}

class VolumeMonitorMount : public ::testing::TestWithParam<CardImage>
{
};

TEST_P(VolumeMonitorMount, LoopCardImage)
{
    const CardImage& card = GetParam();
    ScopedTempDir temp;
    const std::string image = temp / "card.img";
    const std::string unsupported = temp / "unsupported";
    const std::string folder = temp / card.fFolder;
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        // The mkfs command from fFormat runs with the image path appended.
        if (!Check(RunShell("truncate -s 16M '" + image + "' && " + card.fFormat + " '" + image + "' >/dev/null 2>&1")
                       .has_value(),
                   message, std::string("cannot make the image: ") + card.fFormat))
            return false;
        const std::optional<std::string> loop = RunShell("losetup -f --show '" + image + "'");
        if (!Check(loop.has_value(), message, "losetup failed"))
            return false;
        mkdir(folder.c_str(), 0755);
        if (mount(loop->c_str(), folder.c_str(), card.fType, 0, nullptr) != 0) {
            // errno is saved because the RunShell call below may change it.
            const int cause = errno;
            RunShell("losetup -d '" + *loop + "'");
            // The lambda can only pass or fail, so a marker file carries the skip out to
            // GTEST_SKIP after the namespace returns.
            if (cause == ENODEV) { // this kernel has no such file system: nothing to check here
                WriteFile(unsupported, "");
                return true;
            }
            message = std::string("mount: ") + std::strerror(cause);
            return false;
        }
        // `blkid -p` probes the device itself. A failure gives "?", which never matches an
        // identifier.
        const std::string uuid = card.fUUID != nullptr
                                     ? std::string(card.fUUID)
                                     : RunShell("blkid -p -o value -s UUID '" + *loop + "'").value_or("?");

        VolumeMonitor monitor(nullptr);
        bool good = Check(monitor.addSomePathToVolumes(folder) == kQvNoError, message, "not added");
        VolumeItem* item = monitor.getVolumeItemForPath(folder, nullptr);
        if (Check(item != nullptr, message, "no item")) {
            // The identifier must equal the upper-cased UUID.
            good &=
                Check(item->identifier() == Upper(uuid), message, "identifier " + item->identifier() + ", not " + uuid);
            good &= Check(item->volumeName() == card.fLabel, message, "name '" + item->volumeName() + "'");
            // Unlike tmpfs, a card on a loop device must count as external.
            good &= Check(item->isExternal(), message, "a loop device is external");
            good &= MatchesDf(*item, message);
        }
        umount(folder.c_str());
        RunShell("losetup -d '" + *loop + "'");
        return good;
    });
    // The skip happens here, outside the namespace, only when the kernel lacked the file system.
    if (PathExists(unsupported.c_str()))
        GTEST_SKIP() << "the kernel has no " << card.fType;
}

// Three cards: ext4 and vfat with a fixed identifier, and exfat whose UUID is read with blkid.
// Each test is named after its file system type.
INSTANTIATE_TEST_SUITE_P(
    Cards, VolumeMonitorMount,
    ::testing::Values(CardImage{"ext4", "EXT", "mkfs.ext4 -q -U 0a1b2c3d-0000-4000-8000-00000000abcd -L EXTCARD",
                                "EXTCARD", "0a1b2c3d-0000-4000-8000-00000000abcd"},
                      // The folder is named as desktops name an unlabelled FAT card; the mount table escapes its blank.
                      CardImage{"vfat", "NO NAME", "mkfs.vfat -i 1234ABCD -n A001", "A001", "1234-ABCD"},
                      CardImage{"exfat", "EXFAT", "mkfs.exfat -L B002", "B002", nullptr}),
    [](const ::testing::TestParamInfo<CardImage>& info) { return std::string(info.param.fType); });
