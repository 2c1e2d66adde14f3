// One of two destination drives fails during a job, in a private mount namespace with two tmpfs
// drives: the failing one fills up, or takes a write error in the middle of a clip. The healthy
// drive keeps its proof: whole copies with the card's times, a checksum list that md5sum checks,
// an MHL that xmllint reads, and reports that call each copy by its own outcome; only the failed
// drive's copies are reported failed, and the job still ends with its error.

#include "foundation/QvString.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/EngineFixture.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

namespace mavrel::test {
namespace {

constexpr const char* kJobID = "Drive Fault";

std::string Stat(const std::string& format, const std::string& path)
{
    return RunShell("stat -c " + ShellQuoted(format) + " " + ShellQuoted(path)).value_or("stat failed");
}

// What the TXT report says of each copy: its size and its status, and the size of its source.
struct CopyLines
{
    std::string size;
    std::string status;
    std::string sourceSize;
};

std::map<std::string, CopyLines> CopiesInTxt(const std::string& text)
{
    std::map<std::string, CopyLines> copies;
    std::istringstream stream(text);
    std::string sourceSize;
    std::string copy;
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("Size: "))
            sourceSize = line.substr(6);
        else if (line.starts_with("\tDestination: "))
            copy = line.substr(14);
        else if (!copy.empty() && line.starts_with("\t\tSize: "))
            copies[copy] = {line.substr(8), "", sourceSize};
        else if (!copy.empty() && line.starts_with("\t\tStatus: "))
            copies[copy].status = line.substr(10);
    }
    return copies;
}

struct DriveFault
{
    const char* name;
    // The card's files below CARD, with their sizes.
    std::vector<std::pair<std::string, size_t>> files;
    // Bytes left free on the failing drive once copying starts (0: it is not filled).
    uint64_t leftFree;
    // A write error on the failing drive's copy of this file, at its second chunk ("" for none).
    const char* writeErrorAt;
};

class JobEndToEndDriveFailureMount : public ::testing::TestWithParam<DriveFault>
{
};

TEST_P(JobEndToEndDriveFailureMount, TheHealthyDriveKeepsItsProof)
{
    const DriveFault& fault = GetParam();
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        // The failing drive comes first: its failures must not keep the healthy one from its proof.
        const std::string failing = place / "FAILING";
        const std::string healthy = place / "HEALTHY";
        if (!MountTmpfs(failing, "48m", message) || !MountTmpfs(healthy, "48m", message))
            return false;
        const std::string card = place / "src/CARD";
        FixtureGenerator generator(41);
        for (const auto& [name, size] : fault.files)
            generator.writeFile(card + "/" + name, size);
        // A time no copy could have by chance.
        if (!RunShell("find " + ShellQuoted(card) + " -type f -exec touch -d '2021-03-04 05:06:07.123456789' {} +")) {
            message = "cannot date the card";
            return false;
        }

        EndToEndRig rig;
        rig.settings.keepOriginalFileModificationDate = true;
        rig.templateRecord.checksumType = 1; // MD5, for md5sum
        if (rig.open() != 0) {
            message = "open";
            return false;
        }
        if (fault.leftFree > 0)
            rig.onStatus(kQvStatusCopying, [&](const JobRef&) {
                const uint64_t filler = (48ull << 20) - fault.leftFree;
                RunShell("head -c " + std::to_string(filler) + " /dev/zero > " + ShellQuoted(failing + "/filler"));
            });
        if (*fault.writeErrorAt != '\0') {
            IOFault writeError;
            writeError.operation = IOOperation::kWrite;
            writeError.pattern = TemporaryCopyPattern(failing + "/CARD/" + fault.writeErrorAt); // written under it
            writeError.firstCall = 2;
            writeError.error = EIO;
            rig.io().addFault(writeError);
        }
        std::string uuid;
        if (rig.createJob(kJobID, {card}, {failing, healthy}, &uuid) != 0 || !rig.waitForEnd(uuid)) {
            message = "the job did not run";
            return false;
        }

        std::string problems;
        const JobRef job = rig.job(uuid);
        if (job->statusCode() != kQvStatusErrored || job->jobError() != 281)
            problems += "trace " + rig.traceText(uuid) + ", job error " + std::to_string(job->jobError()) + "; ";
        const std::string archive = rig.archiveFolder(uuid);
        std::string read;
        const std::vector<ArchivedTask> tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        problems += read;
        std::string txt;
        try {
            txt = ReadFile(healthy + "/" + kJobID + "_Reports/" + kJobID + ".txt");
        } catch (const std::exception&) {
            problems += "the healthy drive has no TXT report; ";
        }
        const std::map<std::string, CopyLines> reported = CopiesInTxt(txt);

        size_t failedCopies = 0;
        size_t files = 0;
        for (const ArchivedTask& task : tasks) {
            const bool file = !task.sourceChecksum.empty();
            files += file ? 1 : 0;
            if (task.destinations.size() != 2) {
                problems += task.source + " has " + std::to_string(task.destinations.size()) + " copies; ";
                continue;
            }
            // Healthy drive: whole, verified, with the card's time and its own size in the report.
            const std::string& good = task.destinations[1];
            if (file && !RunShell("cmp -s " + ShellQuoted(task.source) + " " + ShellQuoted(good)))
                problems += good + " differs from the card; ";
            if (file && Stat("%y", good) != Stat("%y", task.source))
                problems += good + " has the time " + Stat("%y", good) + "; ";
            const auto line = reported.find(good);
            if (file && (line == reported.end() || line->second.status != "Verified" ||
                         line->second.size != line->second.sourceSize))
                problems += "the report does not show " + good + " verified at its size; ";
            if (task.copyStates.size() != 2 || task.copyErrors.size() != 2) {
                problems += task.source + " has no outcome of its own per copy; ";
                continue;
            }
            if (task.copyStates[1] != 4 || task.copyErrors[1] != 0)
                problems += good + " is recorded as state " + std::to_string(task.copyStates[1]) + ", error " +
                            std::to_string(task.copyErrors[1]) + "; ";
            // Failing drive: a copy is either verified whole or failed with the write error.
            const std::string& other = task.destinations[0];
            if (task.copyErrors[0] == 0) {
                if (task.copyStates[0] != 4 ||
                    (file && !RunShell("cmp -s " + ShellQuoted(task.source) + " " + ShellQuoted(other))))
                    problems += other + " passes for verified; ";
                continue;
            }
            ++failedCopies;
            if (task.copyErrors[0] != 281 || task.copyStates[0] == 4)
                problems += other + " failed with " + std::to_string(task.copyErrors[0]) + "; ";
            const auto failedLine = reported.find(other);
            // Its own size: what the drive holds of it, under the temporary name it kept, which the
            // report names.
            const std::vector<std::string> kept = FilesMatching(TemporaryCopyPattern(other));
            if (std::filesystem::exists(other) || kept.size() != 1)
                problems += other + " took its name, or left no temporary copy; ";
            else if (failedLine == reported.end() ||
                     failedLine->second.status !=
                         QvErrorCodeText(281) + " (the copy stays under its temporary name '" + kept[0] + "')" ||
                     failedLine->second.size != QvStringGetByteConvertedNSString(std::filesystem::file_size(kept[0])))
                problems += "the report does not show " + other + " failed at its size; ";
        }
        if (failedCopies == 0)
            problems += "no copy failed on the failing drive: the fault landed outside the copy; ";
        if (files != fault.files.size())
            problems += std::to_string(files) + " file tasks; ";

        // The healthy drive's list and MHL: every verified copy on it, each checked by the tools.
        const std::string list = healthy + "/md5ChecksumFile.md5";
        const auto checked = RunShell("md5sum -c --strict " + ShellQuoted(list) + " | grep -c ': OK$'");
        const auto lines = RunShell("wc -l < " + ShellQuoted(list));
        if (checked.value_or("") != std::to_string(files) || lines.value_or("") != std::to_string(files))
            problems += "md5sum checked " + checked.value_or("none") + " of " + lines.value_or("no") + " lines for " +
                        std::to_string(files) + " copies; ";
        if (checked && ReadFile(list).find(failing) != std::string::npos)
            problems += "the healthy drive's list names the failing drive; ";
        const std::string mhl = healthy + "/" + kJobID + ".mhl";
        if (!RunShell("xmllint --noout " + ShellQuoted(mhl)))
            problems += "xmllint refuses the MHL; ";
        const auto blocks = RunShell("grep -c '<hash>' " + ShellQuoted(mhl));
        if (blocks.value_or("") != std::to_string(files))
            problems += "the MHL holds " + blocks.value_or("no") + " hash blocks; ";

        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {failing, healthy, archive});
        problems += claims.problems;
        if (claims.claims < 3 * files)
            problems += "only " + std::to_string(claims.claims) + " claims were found; ";
        rig.close();
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Faults, JobEndToEndDriveFailureMount,
                         ::testing::Values(
                             // 12 clips of 1 MiB and 3.5 MiB left: a few fit, one is cut, the rest find the drive full.
                             DriveFault{"DriveFills",
                                        {{"A001/C001.mov", 1 << 20},
                                         {"A001/C002.mov", 1 << 20},
                                         {"A001/C003.mov", 1 << 20},
                                         {"A001/C004.mov", 1 << 20},
                                         {"A001/C005.mov", 1 << 20},
                                         {"A001/C006.mov", 1 << 20},
                                         {"A002/C007.mov", 1 << 20},
                                         {"A002/C008.mov", 1 << 20},
                                         {"A002/C009.mov", 1 << 20},
                                         {"A002/C010.mov", 1 << 20},
                                         {"A002/C011.mov", 1 << 20},
                                         {"A002/C012.mov", 1 << 20}},
                                        (7ull << 20) / 2,
                                        ""},
                             // A clip of two chunks whose second chunk cannot be written to the failing drive.
                             DriveFault{
                                 "WriteErrorMidClip",
                                 {{"A001/C001.mov", (20 << 20) + 7}, {"A001/C002.wav", 5000}, {"A002/notes.txt", 0}},
                                 0,
                                 "A001/C001.mov"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mavrel::test
