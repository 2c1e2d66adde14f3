// Verification reads a copy back from the drive itself, also on a drive served by a FUSE program
// from a block device (exFAT through FUSE, on a loop device, in a private mount namespace), whose
// device's page cache still holds every byte just written: or the job says, per drive, that the
// copies were read back from the computer's memory and how to check the drive itself.

#include "foundation/QvPacket.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/engine/QvChecksum.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <utility>

namespace mavrel::test {
namespace {

// The card: each file begins with a text found nowhere else, so its copy's bytes are found on the
// drive's image.
struct CardFile
{
    const char* name;
    size_t size;
};
constexpr CardFile kCard[] = {{"A001/C001.mov", 3u << 20}, {"A001/C002.mov", 200000}, {"notes.txt", 100}};
constexpr const char* kChanged = "A001/C001.mov";

std::string Marker(const std::string& name)
{
    return "MAVREL-READBACK-" + name + "-";
}

void WriteCardFile(const std::string& path, const std::string& name, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes = Marker(name);
    uint32_t state = static_cast<uint32_t>(size);
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    bytes.resize(size);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Why these tests cannot mount their drives here, "" when they can.
std::string CannotMountDrives()
{
    std::string reason;
    if (!CanMountFuseExfat(reason))
        return reason;
    if (::access("/dev/loop-control", F_OK) != 0)
        return "the kernel offers no loop devices here (/dev/loop-control)";
    return "";
}

// A tmpfs for the card and the drive's image ("work"), a tmpfs drive ("T"), and the exFAT drive
// through FUSE on a loop device over `image`, at `mountPoint`.
bool MountDrives(const ScopedTempDir& place, FuseExfatDrive& drive, const std::string& image,
                 const std::string& mountPoint, std::string& message)
{
    return MountTmpfs(place / "work", "160m", message) && MountTmpfs(place / "T", "32m", message) &&
           drive.mount(image, mountPoint, message);
}

// Inverts one byte, 100 bytes into the copy of the card file (within its first cluster), in the
// drive's backing image: on the medium itself, below every cache of the drive. "" or the problem.
std::string ChangeOnMedium(const std::string& image, const std::string& name)
{
    const int descriptor = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return "cannot open the image";
    const std::string marker = Marker(name);
    std::string piece(1 << 20, '\0');
    std::vector<off_t> found;
    for (off_t at = 0;; at += static_cast<off_t>(piece.size() - marker.size())) {
        const ssize_t count = ::pread(descriptor, piece.data(), piece.size(), at);
        if (count <= 0)
            break;
        const std::string_view read(piece.data(), static_cast<size_t>(count));
        for (size_t hit = read.find(marker); hit != std::string_view::npos; hit = read.find(marker, hit + 1))
            if (found.empty() || found.back() != at + static_cast<off_t>(hit))
                found.push_back(at + static_cast<off_t>(hit));
        if (static_cast<size_t>(count) < piece.size())
            break;
    }
    std::string problem;
    unsigned char byte = 0;
    if (found.size() != 1)
        problem = "the copy of " + name + " is found " + std::to_string(found.size()) + " times on the image";
    else if (::pread(descriptor, &byte, 1, found[0] + 100) != 1)
        problem = "cannot read the image";
    byte = static_cast<unsigned char>(~byte);
    if (problem.empty() && ::pwrite(descriptor, &byte, 1, found[0] + 100) != 1)
        problem = "cannot write the image";
    ::close(descriptor);
    return problem;
}

struct ReadBackCase
{
    const char* name;
    bool changedOnMedium; // a byte of one copy changes on the drive after its sync, before its read-back
    bool deviceRefused;   // the drive's device cannot be opened to drop its cached pages
};

void PrintTo(const ReadBackCase& test, std::ostream* out)
{
    *out << test.name;
}

class JobEndToEndReadBackMount : public ::testing::TestWithParam<ReadBackCase>
{
};

// A job copies the card to the exFAT drive and a tmpfs beside it.
// - A byte of one copy changed on the drive's medium after the copy was synced and before it is read
//   back: verification reads the drive, so the job ends 89, that copy keeps its hidden name, and
//   every other copy takes its name.
// - The drive's device cannot be opened: the copies on it were read back from the computer's memory.
//   The job passes, with a warning: its words, its log, its TXT report, the archive's row and a
//   report made again from the archive say so, for that drive alone.
TEST_P(JobEndToEndReadBackMount, ReadBackReachesTheDriveOrTheJobSaysItDidNot)
{
    const ReadBackCase& test = GetParam();
    if (const std::string reason = CannotMountDrives(); !reason.empty())
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        const std::string image = place / "work/exfat.img";
        if (!MountDrives(place, drive, image, exfat, message))
            return false;
        const std::string card = place / "work/CARD";
        for (const CardFile& file : kCard)
            WriteCardFile(card + "/" + file.name, file.name, file.size);

        EndToEndRig rig;
        std::once_flag changed;
        std::string changeProblem;
        if (test.changedOnMedium) {
            // Before the first copy on the drive is read back: every read-back of it follows.
            IOFault fault;
            fault.operation = IOOperation::kOpenForVerify;
            fault.pattern = exfat + "/*";
            fault.count = 0;
            fault.before = [&] { std::call_once(changed, [&] { changeProblem = ChangeOnMedium(image, kChanged); }); };
            rig.io().addFault(fault);
        }
        if (test.deviceRefused) {
            IOFault fault;
            fault.operation = IOOperation::kDropDeviceCache;
            fault.count = 0;
            fault.error = EACCES;
            rig.io().addFault(fault);
        }
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        if (rig.createJob("Shuttle", {card}, {exfat, place / "T"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run: " + rig.traceText(uuid);
            return false;
        }
        std::string problems;
        const auto expect = [&problems](bool holds, const std::string& what) {
            if (!holds)
                problems += what + "; ";
        };
        expect(changeProblem.empty(), changeProblem);
        const JobRef job = rig.job(uuid);
        const std::vector<IOCall> drops = rig.io().calls(IOOperation::kDropDeviceCache);
        expect(drops.size() == 1, std::to_string(drops.size()) + " drops of the drive's cached pages");
        const std::string device = drops.empty() ? std::string() : drops[0].path;
        expect(drops.empty() || drops[0].result == (test.deviceRefused ? -EACCES : 0),
               "the drop ended " + std::to_string(drops.empty() ? 0 : drops[0].result));

        for (const CardFile& file : kCard) {
            for (const std::string& destination : {exfat, place / "T"}) {
                const std::string copy = destination + "/CARD/" + file.name;
                const bool wrong = test.changedOnMedium && destination == exfat && file.name == std::string(kChanged);
                if (wrong) {
                    expect(::access(copy.c_str(), F_OK) != 0, "the changed copy took its name");
                    const std::string hidden = RunShell("ls -A " + ShellQuoted(exfat + "/CARD/A001") +
                                                        " | grep -c '^\\.C001\\.mov\\..*\\.partial$'")
                                                   .value_or("0");
                    expect(hidden == "1", "the changed copy is not under its hidden name");
                } else {
                    expect(
                        RunShell("cmp -s " + ShellQuoted(card + "/" + file.name) + " " + ShellQuoted(copy)).has_value(),
                        copy + " is not its card file under its name");
                }
            }
        }

        if (test.changedOnMedium) {
            expect(job->statusCode() == kQvStatusErrored && job->jobError() == kQvChecksumMismatch,
                   "trace " + rig.traceText(uuid) + ", error " + std::to_string(job->jobError()));
        } else {
            expect(job->statusCode() == kQvStatusFinished && job->jobError() == 0,
                   "trace " + rig.traceText(uuid) + ", error " + std::to_string(job->jobError()));
        }
        const std::string words = QvMemoryReadBackSentence(DriveWords(exfat), device, EACCES);
        const std::string report = ReadFile(place / "T/Shuttle_Reports/Shuttle.txt");
        const std::string told = "\t" + exfat + ": " + words;
        if (test.deviceRefused) {
            expect(words.find("were read back from this computer's memory, not from the drive") != std::string::npos &&
                       words.find(device + " could not be cleared (Permission denied)") != std::string::npos &&
                       words.find("connect it again, then check its MHL or checksum list") != std::string::npos,
                   "the words: " + words);
            expect(job->failureDescription().find(words) != std::string::npos,
                   "the job's words: " + job->failureDescription());
            expect(rig.logged(words), "the log does not say the copies were read back from memory");
            expect(report.find("Final Status: Passed, with a warning") != std::string::npos &&
                       report.find(told) != std::string::npos,
                   "the TXT report: " + report);
            const std::shared_ptr<JobArchive> archive =
                JobCenter::shared()->getJobArchiveWithUUID(uuid.c_str(), nullptr);
            QvError code = 0;
            QvFrameRec* row = archive ? archive->createMinimalOffloadDataArchiveFrame(&code) : nullptr;
            const std::string warning =
                row != nullptr ? QvFrameGetPayloadForKey(row, "kStatusCodeKey", nullptr)->fDescription : "(no row)";
            QvFrameDestroyFrame(row);
            expect(warning.find(words) != std::string::npos, "the archive's row: " + warning);
            // Made again from the archive, the TXT and CSV reports say it (the PDF's words are its
            // composer's test's: it needs the program's window system).
            for (const auto& [format, extension] :
                 {std::pair<QvReportFormat, std::string>{kQvReportFormatTXT, "txt"}, {kQvReportFormatCSV, "csv"}}) {
                const std::string folder = place / ("again-" + extension);
                const QvError made = archive ? archive->generateReport(format, {folder}) : -1;
                const std::string text =
                    RunShell("cat " + ShellQuoted(folder + "/Shuttle_Reports/Shuttle." + extension)).value_or("");
                expect(made == 0 && text.find(exfat + ": " + words) != std::string::npos,
                       "the " + extension + " report made again from the archive does not say it");
            }
        } else {
            expect(report.find("read back from this computer's memory") == std::string::npos,
                   "the TXT report says the copies were read back from memory");
        }
        rig.close();
        message = problems;
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobEndToEndReadBackMount,
                         ::testing::Values(ReadBackCase{"ChangedOnTheMedium", true, false},
                                           ReadBackCase{"DeviceCannotBeOpened", false, true}),
                         [](const ::testing::TestParamInfo<ReadBackCase>& info) { return info.param.name; });

// The card on a drive served by a FUSE program from a block device, re-checked after the copy: a
// byte changed on the card's medium after the copy read it is found by the re-check, which reads
// the card and not what the copy left of it in the device's cached pages.
TEST(JobEndToEndReadBackCardMount, TheReCheckOfACardOnAFuseDriveReadsTheCard)
{
    if (const std::string reason = CannotMountDrives(); !reason.empty())
        GTEST_SKIP() << reason;
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        FuseExfatDrive drive;
        const std::string cardDrive = place / "C";
        const std::string image = place / "work/card.img";
        if (!MountDrives(place, drive, image, cardDrive, message))
            return false;
        const std::string card = cardDrive + "/CARD";
        for (const CardFile& file : kCard)
            WriteCardFile(card + "/" + file.name, file.name, file.size);
        // On the card's medium, as a camera leaves it.
        ::sync();

        EndToEndRig rig;
        rig.settings.sourceIntegrityVerification = true;
        std::once_flag changed;
        std::string changeProblem;
        rig.onStatus(kQvStatusSourceIntegrity, [&](const JobRef&) {
            std::call_once(changed, [&] { changeProblem = ChangeOnMedium(image, kChanged); });
        });
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        std::string uuid;
        if (rig.createJob("Shuttle", {card}, {place / "T"}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run: " + rig.traceText(uuid);
            return false;
        }
        const JobRef job = rig.job(uuid);
        const std::vector<IOCall> drops = rig.io().calls(IOOperation::kDropDeviceCache);
        if (!changeProblem.empty())
            message = changeProblem;
        else if (drops.size() != 1 || drops[0].result != 0)
            message = std::to_string(drops.size()) + " drops of the card's cached pages";
        else if (job->statusCode() != kQvStatusErrored || job->jobError() == kQvNoError)
            message = "the re-check did not find the changed byte: trace " + rig.traceText(uuid);
        rig.close();
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

} // namespace
} // namespace mavrel::test
