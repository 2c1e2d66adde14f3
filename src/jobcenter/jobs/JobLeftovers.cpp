// What a failed or cancelled job leaves on its destinations, told in its log and on its page.

#include "jobcenter/jobs/Job.h"

#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/jobs/VanishedCopyFolders.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

// A file with its size.
using SizedFile = std::pair<std::string, uint64_t>;

// What the job left on one destination, each list with a byte total summed from the same sizes;
// wholeCopies carries no sizes.
struct Leftovers
{
    std::vector<std::string> wholeCopies;
    std::vector<SizedFile> unverifiedCopies;
    uint64_t unverifiedBytes = 0;
    std::vector<SizedFile> temporaryFiles;
    uint64_t temporaryBytes = 0;
    std::vector<SizedFile> wrongCopies;
    uint64_t wrongBytes = 0;
    // name holds the whole path here; the page form later cuts it to the part below the
    // destination folder.
    std::vector<QvUnnamedCopy> unnamedCopies; // by their whole paths here
    uint64_t unnamedBytes = 0;
    // Where the copies lie once a folder of theirs was removed or renamed.
    QvVanishedCopyFolders vanished;

    // True when any list holds an entry or any copy folder vanished; this decides whether a failed
    // job logs its account.
    bool any() const
    {
        return !wholeCopies.empty() || !unverifiedCopies.empty() || !temporaryFiles.empty() || !wrongCopies.empty() ||
               !unnamedCopies.empty() || !vanished.folders().empty();
    }
};

// Counted("; x: ", 3, 4096) gives "; x: 3 (4096 bytes)"; words must be a non-null C string.
std::string Counted(const char* words, size_t count, uint64_t bytes)
{
    return words + std::to_string(count) + " (" + std::to_string(bytes) + " bytes)";
}

} // namespace

// Looks at each file task's copies, sorts every copy into one of the Leftovers lists by its state,
// logs the account per destination, then stores a page form of it in fLeftovers under
// fOutcomeMutex.
void Job::recordWhatTheJobLeaves(bool cancelled)
{
    const PathInfoList destinations = offloadPaths();
    // An empty but present fLeftovers records that the account was made and found nothing, unlike
    // an absent one.
    if (destinations.empty()) {
        // The job never reached its destinations.
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        fLeftovers.emplace();
        return;
    }
    // One account per destination, indexed like offloadPaths() and like each task's
    // destinations().
    std::vector<Leftovers> left(destinations.size());
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            // Folders are made whole at once; only file copies are written under temporary names.
            if (dynamic_cast<JobTaskFile*>(task) == nullptr)
                continue;
            const std::vector<JobTaskPath*> copies = task->destinations();
            // Bound by both sizes, so a task with more copies than destinations is never read out
            // of range.
            for (size_t index = 0; index < copies.size() && index < left.size(); ++index) {
                const JobTaskPath* copy = copies[index];
                if (copy == nullptr)
                    continue;
                Leftovers& here = left[index];
                // Only the file this job made is taken for the copy where a folder of it was renamed.
                const auto isCopy = [copy](const struct stat& found) { return copy->isOwnFile(found); };
                const std::string temporary = copy->temporaryPath();
                struct stat info = {};
                if (!temporary.empty()) {
                    const std::string file = here.vanished.whereNow(temporary, isCopy);
                    // A temporary name that does not lead to a regular file leaves nothing to
                    // report for this copy.
                    if (file.empty() || jobtask::StatInItsFolder(fileIO(), file, &info) != 0 || !S_ISREG(info.st_mode))
                        continue;
                    // A copy its verification found wrong, moved off its name, is whole but not the
                    // card's file; one written whole that waits for its verification to take its name,
                    // or that could not take it, is the card's file: each told apart from an
                    // unfinished one.
                    const uint64_t size = static_cast<uint64_t>(info.st_size);
                    // The checks run in this order, so a copy set aside is counted as wrong even
                    // if its other flags are set.
                    if (copy->setAside()) {
                        here.wrongCopies.emplace_back(file, size);
                        here.wrongBytes += size;
                    } else if (copy->fAwaitingName.load()) {
                        here.unverifiedCopies.emplace_back(file, size);
                        here.unverifiedBytes += size;
                    } else if (copy->givenUpWhole() != QvWholeCopyGivenUp::kNo) {
                        here.unnamedCopies.push_back(
                            {file, size, copy->givenUpWhole(), copy->systemError(), copy->verifiedWhenGivenUp()});
                        here.unnamedBytes += size;
                    } else {
                        here.temporaryFiles.emplace_back(file, size);
                        here.temporaryBytes += size;
                    }
                } else if (copy->fWrittenWhole.load() && !copy->fVerified.load()) {
                    const std::string file = here.vanished.whereNow(copy->path(), isCopy);
                    if (!file.empty())
                        here.wholeCopies.push_back(file);
                }
            }
        }
    }
    // Listed by path, as a person looks for them in the folder.
    for (Leftovers& leftovers : left) {
        std::sort(leftovers.wholeCopies.begin(), leftovers.wholeCopies.end());
        // Pairs sort by path first, then by size.
        std::sort(leftovers.unverifiedCopies.begin(), leftovers.unverifiedCopies.end());
        std::sort(leftovers.temporaryFiles.begin(), leftovers.temporaryFiles.end());
        std::sort(leftovers.wrongCopies.begin(), leftovers.wrongCopies.end());
        // Sorted by name, which holds the whole path at this point.
        std::sort(leftovers.unnamedCopies.begin(), leftovers.unnamedCopies.end(),
                  [](const QvUnnamedCopy& a, const QvUnnamedCopy& b) { return a.name < b.name; });
    }
    // For a cancel a line is logged for every destination even when nothing was left; for a failed
    // job lines appear only when some destination has leftovers, and then for all of them.
    const bool leftSomething = std::any_of(left.begin(), left.end(), [](const Leftovers& here) { return here.any(); });
    for (size_t index = 0; index < left.size() && (cancelled || leftSomething); ++index) {
        const Leftovers& leftovers = left[index];
        const std::vector<QvVanishedCopyFolders::Folder> vanished = leftovers.vanished.folders();
        // Counts only copies in folders that vanished with no new location; copies in renamed
        // folders are listed at their new paths instead.
        size_t gone = 0;
        for (const QvVanishedCopyFolders::Folder& folder : vanished)
            gone += folder.now.empty() ? folder.copies : 0;
        // The whole-copies count and the temporary-files count always appear; the other parts only
        // when non-empty.
        log("Left at '" + destinations[index].path + (cancelled ? "' by the cancel" : "' by the failed job") +
            ", nothing deleted: whole copies under their names, not verified: " +
            std::to_string(leftovers.wholeCopies.size()) +
            (leftovers.unverifiedCopies.empty()
                 ? std::string()
                 : Counted("; whole copies under hidden names, not verified: ", leftovers.unverifiedCopies.size(),
                           leftovers.unverifiedBytes)) +
            (leftovers.unnamedCopies.empty()
                 ? std::string()
                 : Counted("; whole copies under hidden names that did not take their names: ",
                           leftovers.unnamedCopies.size(), leftovers.unnamedBytes)) +
            Counted("; hidden temporary files of incomplete copies: ", leftovers.temporaryFiles.size(),
                    leftovers.temporaryBytes) +
            (leftovers.wrongCopies.empty() ? std::string()
                                           : Counted("; copies that failed verification, moved to hidden names: ",
                                                     leftovers.wrongCopies.size(), leftovers.wrongBytes)) +
            (gone == 0 ? std::string()
                       : "; copies in folders removed or moved away during the job: " + std::to_string(gone)));
        // One line per folder that vanished, before the files: those found are named where they lie now.
        for (const QvVanishedCopyFolders::Folder& folder : vanished)
            log(folder.now.empty() ? "Folder removed or moved away during the job: '" + folder.path + "' (it held " +
                                         std::to_string(folder.copies) + " of the job's copies)"
                                   : "Folder renamed during the job: '" + folder.path + "', now '" + folder.now + "'");
        for (const std::string& copy : leftovers.wholeCopies)
            log("Whole copy, not verified: '" + copy + "'");
        for (const auto& [file, size] : leftovers.unverifiedCopies)
            log("Whole copy under a hidden name, not verified: '" + file + "' (" + std::to_string(size) + " bytes)");
        for (const QvUnnamedCopy& copy : leftovers.unnamedCopies)
            log(std::string("Whole copy under a hidden name, ") + (copy.verified ? "verified" : "not verified") +
                ", not named: '" + copy.name + "' (" + std::to_string(copy.size) + " bytes); " +
                QvUnnamedCopyReason(copy.why, copy.systemError));
        for (const auto& [file, size] : leftovers.temporaryFiles)
            log("Temporary file of an incomplete copy: '" + file + "' (" + std::to_string(size) + " bytes)");
        for (const auto& [file, size] : leftovers.wrongCopies)
            log("Copy that failed verification, under a hidden name: '" + file + "' (" + std::to_string(size) +
                " bytes)");
    }

    // The same account for the job's page, each hidden file named below its destination folder.
    std::vector<QvLeftovers> told(left.size());
    for (size_t index = 0; index < left.size(); ++index) {
        const std::string& folder = destinations[index].path;
        // offloadPaths() may list more destinations than fDestinations; beyond those the volume
        // name is looked up from the folder itself.
        told[index].volumeName = index < fDestinations.size() ? destinationVolumeName(index) : volumeNameOf(folder);
        told[index].folder = folder;
        told[index].wholeCopies = left[index].wholeCopies.size();
        // Strips the folder and its slash: folder "/mnt/A" with "/mnt/A/clip/.x" gives "clip/.x",
        // while "/mnt/AB/x" stays whole because the next character is not '/', and "/mnt/A/" stays
        // whole because nothing follows the slash.
        const auto belowFolder = [&folder](const std::string& file) {
            const bool below = file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
                               file[folder.size()] == '/';
            return below ? file.substr(folder.size() + 1) : file;
        };
        for (const auto& [file, size] : left[index].unverifiedCopies)
            told[index].unverifiedCopies.emplace_back(belowFolder(file), size);
        for (const auto& [file, size] : left[index].temporaryFiles)
            told[index].temporaryFiles.emplace_back(belowFolder(file), size);
        for (const auto& [file, size] : left[index].wrongCopies)
            told[index].wrongCopies.emplace_back(belowFolder(file), size);
        // Taken by value so the name can be rewritten before it moves into the page form.
        for (QvUnnamedCopy copy : left[index].unnamedCopies) {
            copy.name = belowFolder(copy.name);
            told[index].unnamedCopies.push_back(std::move(copy));
        }
        // A folder moved away keeps an empty now rather than a cut path.
        for (const QvVanishedCopyFolders::Folder& vanished : left[index].vanished.folders())
            told[index].vanishedFolders.push_back({belowFolder(vanished.path),
                                                   vanished.now.empty() ? std::string() : belowFolder(vanished.now),
                                                   vanished.copies});
    }
    // Replaces any earlier account as a whole.
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    fLeftovers = std::move(told);
}
