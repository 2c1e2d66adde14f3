// A job refused before anything is written because a real drive cannot take it, each in a private
// mount namespace: an exFAT drive of 1 MiB clusters runs out of clusters for the card's folders,
// an ext4 drive made with few inodes runs out of file entries, and an exFAT drive cannot hold a
// name with ":" or a control character. Each refusal names the drive and what is short or
// refused; what fits, and the same names on a drive that holds them, are offloaded.

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <ostream>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// Every entry below the folder, so that anything written shows.
std::string Listing(const std::string& folder)
{
    return RunShell("ls -AR " + ShellQuoted(folder)).value_or("ls failed");
}

bool MountDrive(const std::string& kind, ScopedTempDir& place, const std::string& drive, FuseExfatDrive& exfat,
                std::string& message)
{
    if (kind == "exfat")
        return exfat.mount(place / "work/exfat.img", drive, message, "", "1M");
    if (kind == "ext4")
        return MountImage(place / "work/ext4.img", 64, "mkfs.ext4 -q -F -N 1024", drive, message);
    return MountTmpfs(drive, "64m", message);
}

// Whether a job of the sources to the destinations is refused with the one alert whose words are
// `words` (its beginning, when they end in "*"), leaving everything below `place` as it was: "" when
// it is.
std::string Refusal(const std::vector<std::string>& sources, const std::vector<std::string>& destinations,
                    const std::string& place, const std::string& words, int alertType)
{
    EndToEndRig rig;
    if (rig.open() != 0)
        return "open";
    const std::string before = Listing(place);
    const QvError created = rig.createJob("Admission", sources, destinations);
    const auto alerts = rig.shell().callsTo("Alert");
    std::string problems;
    if (created != 250)
        problems += "created " + std::to_string(created) + "; ";
    // Words ending in "*" are the alert's beginning.
    const bool prefix = words.ends_with('*');
    const std::string wanted = prefix ? words.substr(0, words.size() - 1) : words;
    const bool matches = alerts.size() == 1 && (prefix ? alerts[0].text.starts_with(wanted) : alerts[0].text == wanted);
    if (!matches || alerts[0].alertType != alertType || alerts[0].code != 250)
        problems +=
            "alerts: " + std::to_string(alerts.size()) +
            (alerts.empty() ? std::string() : " " + std::to_string(alerts[0].alertType) + " '" + alerts[0].text + "'") +
            ", wanted '" + words + "'; ";
    if (Listing(place) != before)
        problems += "something was written: " + Listing(place) + "; ";
    rig.close();
    return problems;
}

// Runs the job of the card to the drive: "" when it was refused with the one alert whose words are
// `words` ("@" stands for the drive, "%" for the card) and the drive was left as it was, or, with
// `words` empty, when it finished with every file of the card on the drive.
std::string Admission(const std::string& drive, const std::string& card, std::string words, int alertType)
{
    if (!words.empty()) {
        for (size_t at; (at = words.find('@')) != std::string::npos;)
            words.replace(at, 1, drive);
        for (size_t at; (at = words.find('%')) != std::string::npos;)
            words.replace(at, 1, card);
        return Refusal({card}, {drive}, drive, words, alertType);
    }
    EndToEndRig rig;
    if (rig.open() != 0)
        return "open";
    std::string uuid;
    const QvError created = rig.createJob("Admission", {card}, {drive}, &uuid);
    std::string problems;
    if (created != 0 || !rig.waitForEnd(uuid)) {
        problems += "the job did not run: " + std::to_string(created) + " " + rig.traceText(uuid) + "; ";
    } else {
        if (rig.job(uuid)->statusCode() != kQvStatusFinished)
            problems += "trace " + rig.traceText(uuid) + "; ";
        const std::string copies = drive + "/" + std::string(QvPathLastComponent(card));
        if (FilesBelow(copies) != FilesBelow(card))
            problems += "the card's files are not all on the drive; ";
    }
    rig.close();
    return problems;
}

struct SpaceRow
{
    const char* name;
    const char* drive; // "exfat" (1 MiB clusters, through FUSE) or "ext4" (1,024 inodes), 64 MiB each
    int folders;       // each of one file of 1,000 bytes; 0: `files` files in the card's own folder
    int files;
    bool refused;
};

void PrintTo(const SpaceRow& row, std::ostream* out)
{
    *out << row.name;
}

class JobAdmissionSpaceMount : public ::testing::TestWithParam<SpaceRow>
{
};

// 40 folders of one small file take 85 clusters of 1 MiB (the files, the card's 41 folders, and the
// job's report folder, TXT report, checksum list and MHL), more than the 59 the exFAT drive has free: refused, naming the drive, the bytes needed and those
// free. 5,000 small files need 5,009 file entries (the card's folder and the reports among them) on
// an ext4 drive that has about a thousand: refused, naming the entries needed and those free.
// Half as many folders, and 900 files, fit and are offloaded.
TEST_P(JobAdmissionSpaceMount, ADriveThatCannotTakeTheCardIsRefusedBeforeAnythingIsWritten)
{
    const SpaceRow row = GetParam();
    if (std::string reason; row.drive == std::string("exfat") && !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "work", "96m", message))
            return false;
        FuseExfatDrive exfat;
        const std::string drive = place / "D";
        if (!MountDrive(row.drive, place, drive, exfat, message))
            return false;
        const std::string card = place / "work/CARD";
        FixtureGenerator generator(61);
        for (int index = 0; index < row.folders; ++index)
            generator.writeFile(card + "/F" + std::to_string(index) + "/clip.mov", 1000);
        for (int index = 0; index < row.files; ++index)
            generator.writeFile(card + "/" + std::to_string(index) + ".bin", 10);
        struct statvfs room = {};
        if (::statvfs(drive.c_str(), &room) != 0) {
            message = "statvfs";
            return false;
        }
        std::string words;
        if (row.refused && row.folders > 0) {
            // (40 files + 41 folders + the report folder, its TXT report, checksum list and MHL)
            // x 1 MiB, and a tenth of it.
            words = "The volume of '@' needs at least " + QvStringGetByteConvertedNSString(98041856) +
                    " of free space for this offload; it has " +
                    QvStringGetByteConvertedNSString(room.f_bavail * room.f_frsize) + ".";
        } else if (row.refused) {
            words = "The volume of '@' needs room for " + std::to_string(row.files + 1 + 8) +
                    " new files and folders for this offload; its file system can make only " +
                    std::to_string(room.f_favail) + " more.";
        }
        message = Admission(drive, card, words, 28);
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Drives, JobAdmissionSpaceMount,
                         ::testing::Values(SpaceRow{"ExfatFortyFolders", "exfat", 40, 0, true},
                                           SpaceRow{"ExfatTwentyFolders", "exfat", 20, 0, false},
                                           SpaceRow{"Ext4FiveThousandFiles", "ext4", 0, 5000, true},
                                           SpaceRow{"Ext4NineHundredFiles", "ext4", 0, 900, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameRow
{
    const char* name;
    const char* drive; // "exfat" or "tmpfs"
    std::vector<std::string> files;
    const char* words; // "" when the job is offloaded
};

void PrintTo(const NameRow& row, std::ostream* out)
{
    *out << row.name;
}

class JobAdmissionNamesMount : public ::testing::TestWithParam<NameRow>
{
};

// A card holding names exFAT cannot hold is refused before anything is written to the exFAT drive,
// the alert naming the file or folder (a control character as its code), the drive and the
// characters; the same card to a tmpfs drive is offloaded whole.
TEST_P(JobAdmissionNamesMount, ANameTheDriveCannotHoldIsRefusedByName)
{
    const NameRow row = GetParam();
    if (std::string reason; row.drive == std::string("exfat") && !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "work", "96m", message))
            return false;
        FuseExfatDrive exfat;
        const std::string drive = place / "D";
        if (!MountDrive(row.drive, place, drive, exfat, message))
            return false;
        const std::string card = place / "work/CARD";
        FixtureGenerator generator(62);
        for (const std::string& file : row.files)
            generator.writeFile(card + "/" + file, 100);
        message = Admission(drive, card, row.words, 38);
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, JobAdmissionNamesMount,
    ::testing::Values(
        NameRow{"ExfatColon",
                "exfat",
                {"A001/a:b.mov", "A001/ok.mov"},
                "'%/A001/a:b.mov' cannot be copied to the destination '@' under its name: the file system there "
                "(exFAT) allows none of these characters in names: ':'."},
        NameRow{"ExfatFolderAndControl",
                "exfat",
                {"A:?/x.mov", "A:?/y.mov", "b\x01.mov", "ok.mov"},
                "2 files and folders of this offload cannot be copied to the destination '@' under their names, "
                "among them '%/A:?': the file system there (exFAT) allows none of these characters in names: "
                "':', '?'."},
        NameRow{"Tmpfs", "tmpfs", {"A001/a:b.mov", "A:?/x.mov", "b\x01.mov"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether an overlay can be mounted here; the reason when not.
bool CanMountOverlay(std::string& reason)
{
    ScopedTempDir place;
    const auto probe = [&](std::string& message) {
        for (const char* folder : {"lower", "upper", "work", "merged"})
            std::filesystem::create_directories(place / folder);
        const std::string options =
            "lowerdir=" + place / "lower" + ",upperdir=" + place / "upper" + ",workdir=" + place / "work";
        if (::mount("overlay", (place / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
            message = "overlay: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    };
    const MountNamespaceResult result = RunInPrivateMountNamespace(probe);
    reason = result.message;
    return result.outcome == MountNamespaceResult::kPassed;
}

// How the row's overlay "ov" is mounted, writing to D/upper.
enum class OverlayUpper
{
    kNone,     // no overlay
    kFromRoot, // its upper folder given from the root
    kRelative, // given relative to another folder than the overlay's, and spelled otherwise
    kCovered,  // given from the root, then another drive is mounted on D: the text names its D/upper
};

struct GivenTwiceRow
{
    const char* name;
    std::vector<std::string> sources;      // below the work folder: "CARD", ...
    std::vector<std::string> destinations; // "D" the drive, "view" a bind mount of D/sub, "ov" an
                                           // overlay writing to D/upper, "cardview" a bind mount of CARD
    const char* words; // "#" for the first named path, "$" for the second; ends in "*": its beginning;
                       // "" when the job is not refused and copies the card to every destination
    std::vector<std::string> named;
    int alertType;
    OverlayUpper overlay = OverlayUpper::kNone;
};

// Runs the job: "" when it finished with every file of the card in each destination.
std::string Admitted(const std::vector<std::string>& sources, const std::vector<std::string>& destinations)
{
    EndToEndRig rig;
    if (rig.open() != 0)
        return "open";
    std::string uuid;
    std::string problems;
    const QvError created = rig.createJob("Admission", sources, destinations, &uuid);
    if (created != 0 || !rig.waitForEnd(uuid)) {
        problems += "the job did not run: " + std::to_string(created) + "; ";
    } else if (rig.job(uuid)->statusCode() != kQvStatusFinished) {
        problems += "trace " + rig.traceText(uuid) + "; ";
    } else {
        for (const std::string& destination : destinations)
            if (FilesBelow(destination + "/CARD") != FilesBelow(sources.at(0)))
                problems += "the card's files are not all in '" + destination + "'; ";
    }
    rig.close();
    return problems;
}

void PrintTo(const GivenTwiceRow& row, std::ostream* out)
{
    *out << row.name;
}

class JobAdmissionGivenTwiceMount : public ::testing::TestWithParam<GivenTwiceRow>
{
};

// Destinations on one drive through different views, and a card given twice, are refused before
// anything is written, the alert naming both paths; a card that fits the drive through one view but
// not twice on it is refused for space, naming both destinations. An overlay is known by the folder
// it writes to, however the mount table spells it, never by that text alone: where the text names
// another folder, the two are two places and the job copies to both.
TEST_P(JobAdmissionGivenTwiceMount, IsRefusedBeforeAnythingIsWrittenOnlyWhereViewsMeet)
{
    const GivenTwiceRow row = GetParam();
    if (std::string reason; row.overlay != OverlayUpper::kNone && !CanMountOverlay(reason))
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        const std::string work = place / "work";
        const std::string drive = work + "/D";
        if (!MountTmpfs(work, "96m", message) || !MountTmpfs(drive, "32m", message))
            return false;
        FixtureGenerator generator(63);
        generator.writeFile(work + "/CARD/A001.mov", 16 << 20);
        generator.writeFile(work + "/CARD/DCIM/A002.jpg", 1000);
        for (const char* folder : {"D/sub", "D/upper", "D/work", "D/a", "D/b", "lower", "view", "ov", "cardview"})
            std::filesystem::create_directories(work + "/" + folder);
        // Relative: from the folder "lower", with the upper folder spelled through D's own name.
        const bool relative = row.overlay == OverlayUpper::kRelative;
        const std::string overlay = "lowerdir=" + work +
                                    "/lower,upperdir=" + (relative ? "../D/../D/./upper" : drive + "/upper") +
                                    ",workdir=" + drive + "/work";
        const std::string viewOf = std::string(row.name).find("Space") != std::string::npos ? "/a" : "/sub";
        if (::mount((drive + viewOf).c_str(), (work + "/view").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount((work + "/CARD").c_str(), (work + "/cardview").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            (row.overlay != OverlayUpper::kNone &&
             (::chdir((work + (relative ? "/lower" : "")).c_str()) != 0 ||
              ::mount("overlay", (work + "/ov").c_str(), "overlay", 0, overlay.c_str()) != 0 || ::chdir("/") != 0))) {
            message = "mount: " + std::string(std::strerror(errno));
            return false;
        }
        if (row.overlay == OverlayUpper::kCovered &&
            (!MountTmpfs(drive, "32m", message) || ::mkdir((drive + "/upper").c_str(), 0755) != 0))
            return false;
        const auto full = [&](const std::vector<std::string>& paths) {
            std::vector<std::string> result;
            for (const std::string& path : paths)
                result.push_back(work + "/" + path);
            return result;
        };
        if (*row.words == '\0') {
            message = Admitted(full(row.sources), full(row.destinations));
            return message.empty();
        }
        std::string words = row.words;
        const std::vector<std::string> named = full(row.named);
        if (const size_t at = words.find('#'); at != std::string::npos)
            words.replace(at, 1, named.at(0));
        if (const size_t at = words.find('$'); at != std::string::npos)
            words.replace(at, 1, named.at(1));
        message = Refusal(full(row.sources), full(row.destinations), work, words, row.alertType);
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

constexpr const char* kDestinationInside = "The destination '#' lies inside the destination '$' on the same drive: "
                                           "the job would count two copies where one drive holds both. Remove one "
                                           "of them.";
constexpr const char* kOneDestination =
    "The destinations '#' and '$' are the same folder: it would receive one copy, not two. Remove one of them.";
constexpr const char* kOneSource =
    "The sources '#' and '$' are the same: every file would be copied twice. Remove one of them.";
constexpr const char* kSourceInside =
    "The source '#' lies inside the source '$': its files would be copied twice. Remove one of them.";

// The space row: the card's 16 MiB and the job's reports take about 18 MiB with the margin, once;
// the 32 MiB drive has no room for two.
INSTANTIATE_TEST_SUITE_P(
    Views, JobAdmissionGivenTwiceMount,
    ::testing::Values(
        GivenTwiceRow{"BindMountOfASubfolder", {"CARD"}, {"D", "view"}, kDestinationInside, {"view", "D"}, 19},
        GivenTwiceRow{"OverlayAndItsUpperFolder",
                      {"CARD"},
                      {"ov", "D/upper"},
                      kOneDestination,
                      {"ov", "D/upper"},
                      19,
                      OverlayUpper::kFromRoot},
        GivenTwiceRow{"OverlayWithARelativeUpperFolder",
                      {"CARD"},
                      {"ov", "D/upper"},
                      kOneDestination,
                      {"ov", "D/upper"},
                      19,
                      OverlayUpper::kRelative},
        // Where the upper folder's text names another folder, as a path of another mount
        // namespace may: two places, and the job copies the card to both.
        GivenTwiceRow{
            "OverlayAndTheOtherFolderItsTextNames", {"CARD"}, {"ov", "D/upper"}, "", {}, 0, OverlayUpper::kCovered},
        GivenTwiceRow{"FolderAndItsSubfolder", {"CARD"}, {"D", "D/sub"}, kDestinationInside, {"D/sub", "D"}, 19},
        GivenTwiceRow{"SourceTwice", {"CARD", "CARD"}, {"D"}, kOneSource, {"CARD", "CARD"}, 19},
        GivenTwiceRow{"SourceAndABindMountOfIt", {"CARD", "cardview"}, {"D"}, kOneSource, {"CARD", "cardview"}, 19},
        GivenTwiceRow{"SourceInsideSource", {"CARD", "CARD/DCIM"}, {"D"}, kSourceInside, {"CARD/DCIM", "CARD"}, 19},
        GivenTwiceRow{"SpaceFitsOneViewNotTheDriveTwice",
                      {"CARD"},
                      {"view", "D/b"},
                      "The volume of '#', '$' needs at least *",
                      {"view", "D/b"},
                      28}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mavrel::test
