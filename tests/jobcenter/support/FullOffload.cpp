// The whole-job scenario: a generated card offloaded to two destinations and checked end to end.

#include "jobcenter/support/FullOffload.h"

#include "jobcenter/support/EndToEndRig.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <algorithm>

namespace mavrel::test {

namespace {

// stat follows symbolic links; a missing path is not a folder.
bool IsFolder(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Finds `part` greedily as a subsequence: with whole {a, b, c}, part {a, c} passes, while {c, a}
// fails with "a" as missing. Each repeated element needs its own occurrence; an empty part passes.
bool InOrder(const std::vector<std::string>& whole, const std::vector<std::string>& part, std::string* missing)
{
    size_t at = 0;
    for (const std::string& wanted : part) {
        while (at < whole.size() && whole[at] != wanted)
            ++at;
        if (at == whole.size()) {
            if (missing != nullptr)
                *missing = wanted;
            return false;
        }
        ++at;
    }
    return true;
}

// Setup failures return one message at once; every later check appends "what; ", so all failing
// checks are reported together.
std::string FullOffloadProblems(const FullOffloadCase& offload)
{
    std::string problems;
    const auto expect = [&problems](bool condition, const std::string& what) {
        if (!condition)
            problems += what + "; ";
    };

    GeneratedCard card;
    std::string message;
    CardOptions options;
    options.fullSizeTable = offload.fullSizeTable;
    if (!GenerateCard(offload.cardParent + "/CARD", options, card, &message))
        return message;

    std::string uuid;
    {
        // The rig lives in this block, so its destructor has run and restored the shell and
        // dispatcher before the problems are returned.
        EndToEndRig rig;
        rig.settings.sourceIntegrityVerification = offload.sourceIntegrity;
        rig.templateRecord.checksumType = offload.checksum;
        if (const QvError code = rig.open(); code != kQvNoError)
            return "open " + std::to_string(code);
        const QvError created = rig.createJob("Card A", {card.root}, offload.destinations, &uuid);
        if (created != kQvNoError)
            return "createNewJob " + std::to_string(created);
        if (!rig.waitForEnd(uuid))
            return "no end: " + rig.traceText(uuid);

        // The two expected traces differ only in status 11, which appears when source integrity
        // verification is on.
        const std::string expectedTrace =
            offload.sourceIntegrity ? "0 8 3 4 5 11 10 12 13 7 9 1" : "0 8 3 4 5 10 12 13 7 9 1";
        expect(rig.traceText(uuid) == expectedTrace, "trace " + rig.traceText(uuid));
        std::vector<std::string> phases = {"Waiting for turn", "Job started", "Copying", "Verifying"};
        if (offload.sourceIntegrity)
            phases.push_back("Running Source integrity");
        for (const char* line :
             {"Checking for source changes", "Archiving", "Exporting reports", "Cleaning up job", "Job finished"})
            phases.push_back(line);
        std::string missing;
        expect(InOrder(rig.jobLog("Card A"), phases, &missing), "log line missing or out of order: " + missing);
        // Each item the job leaves out is named once in the job's log, by both sweeps together.
        std::vector<std::string> named;
        // Takes the text between "Path '" (six characters) and the next "' ". Both lists are
        // sorted, so order does not matter, but an item named twice makes them differ.
        for (const std::string& line : rig.jobLog("Card A"))
            if (line.starts_with("Path '"))
                named.push_back(line.substr(6, line.find("' ", 6) - 6));
        std::sort(named.begin(), named.end());
        std::vector<std::string> leftOut;
        for (const std::string& item : card.neverCopied)
            leftOut.push_back(card.root + "/" + item);
        std::sort(leftOut.begin(), leftOut.end());
        expect(named == leftOut, "the job's log does not name each item left out once");
        expect(rig.logged("Path '" + card.root +
                          "/link to A001' is a symbolic link and will be skipped in this operation"),
               "no log line for the link");
        // Exactly one notification, with the finished status and the job ID "Card A".
        const auto notified = rig.notifications(uuid);
        expect(notified.size() == 1 && notified[0].status == kQvStatusFinished && notified[0].jobID == "Card A",
               "one notification with status 1");
        expect(rig.shell().callsTo("Alert").empty(), "an alert was raised");
        // Closing first lets the job threads end before the thread count is compared.
        rig.close();
        expect(rig.noThreadLeft(), "a thread is left");

        // Copies: every file the card holds less what is never copied, byte for byte, and the
        // empty folders.
        std::map<std::string, uint64_t> expected = FilesBelow(card.root);
        for (const std::string& skipped : card.neverCopied)
            expected.erase(skipped);
        // Once the never-copied items are removed, the files find sees must match the generator's
        // own count.
        expect(expected.size() == card.files.size(),
               "find sees " + std::to_string(expected.size()) + " files on the card");
        for (const std::string& destination : offload.destinations) {
            const std::string copy = destination + "/CARD";
            std::map<std::string, uint64_t> copied = FilesBelow(copy);
            expect(copied == expected, "files and sizes at " + copy + " differ from the card's");
            // Sizes alone can match; cmp checks each copy byte for byte against its source.
            for (const auto& [file, size] : expected)
                expect(RunShell("cmp -s " + ShellQuoted(card.root + "/" + file) + " " + ShellQuoted(copy + "/" + file))
                           .has_value(),
                       copy + "/" + file + " differs");
            for (const std::string& folder : card.emptyFolders)
                expect(IsFolder(copy + "/" + folder), "no empty folder " + folder + " at " + destination);
        }

        // The archive: three property lists that an independent reader parses.
        const std::string archive = rig.archiveFolder(uuid);
        for (const char* name : {"Job.plist", "Task.plist", "Template.plist"})
            problems += CheckPlistReadsBackAsPacket(archive + "/" + name);
        std::string read;
        const std::vector<ArchivedTask> tasks = ReadArchivedTasks(archive + "/Task.plist", &read);
        problems += read;
        // One archived task per copied file and per empty folder.
        expect(tasks.size() == card.files.size() + card.emptyFolders.size(),
               std::to_string(tasks.size()) + " tasks archived");
        for (const ArchivedTask& task : tasks) {
            // Folder tasks have no checksum to compare.
            if (IsFolder(task.source))
                continue;
            const std::string reference = ReferenceChecksum(offload.checksum, task.source);
            expect(!reference.empty() && task.sourceChecksum == reference, "checksum of " + task.source);
            // Every destination must hold the same checksum as the reference, one entry per
            // destination.
            expect(task.destinationChecksums == std::vector<std::string>(offload.destinations.size(), reference),
                   "destination checksums of " + task.source);
        }

        // Reports in the archive and in both destinations; every claim holds, and each kind is there.
        std::vector<std::string> folders = offload.destinations;
        folders.push_back(archive);
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, folders);
        problems += claims.problems;
        // With 10 files and two destinations there are 20 copies, so at least 60 claims are
        // wanted.
        const size_t copies = card.files.size() * offload.destinations.size();
        expect(claims.claims >= 3 * copies, std::to_string(claims.claims) + " claims for " + std::to_string(copies) +
                                                " copies (TXT, checksum list and MHL)");
        // xmllint's errors are merged into the output, and "ok" is printed only when find, with
        // its -exec, exits with status 0.
        const std::optional<std::string> mhls =
            RunShell("find " + ShellQuoted(archive) + " -name '*.mhl' -exec xmllint --noout {} + 2>&1 && echo ok");
        expect(mhls && mhls->ends_with("ok"), "an MHL is not well-formed XML");
        // The report folder is named after the job ID, here "Card A_Reports".
        for (const std::string& destination : offload.destinations)
            expect(IsFolder(destination + "/Card A_Reports"), "no report folder in " + destination);
    }
    return problems;
}

} // namespace mavrel::test
