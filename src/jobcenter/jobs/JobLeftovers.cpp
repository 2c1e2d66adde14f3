// What a failed or cancelled job leaves on its destinations, told in its log and on its page.

#include "jobcenter/jobs/Job.h"

#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/JobTaskPathRules.h"

#include <sys/stat.h>

#include <algorithm>

void Job::recordWhatTheJobLeaves(bool cancelled)
{
    const PathInfoList destinations = offloadPaths();
    if (destinations.empty()) {
        // The job never reached its destinations.
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        fLeftovers.emplace();
        return;
    }
    struct Leftovers
    {
        std::vector<std::string> wholeCopies;
        std::vector<std::pair<std::string, uint64_t>> unverifiedCopies;
        uint64_t unverifiedBytes = 0;
        std::vector<std::pair<std::string, uint64_t>> temporaryFiles;
        uint64_t temporaryBytes = 0;
        std::vector<std::pair<std::string, uint64_t>> wrongCopies;
        uint64_t wrongBytes = 0;
    };
    std::vector<Leftovers> left(destinations.size());
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            // Folders are made whole at once; only file copies are written under temporary names.
            if (dynamic_cast<JobTaskFile*>(task) == nullptr)
                continue;
            const std::vector<JobTaskPath*> copies = task->destinations();
            for (size_t index = 0; index < copies.size() && index < left.size(); ++index) {
                const JobTaskPath* copy = copies[index];
                if (copy == nullptr)
                    continue;
                const std::string temporary = copy->temporaryPath();
                struct stat info = {};
                if (!temporary.empty()) {
                    if (jobtask::StatInItsFolder(fileIO(), temporary, &info) == 0 && S_ISREG(info.st_mode)) {
                        // A copy its verification found wrong, moved off its name, is whole but not
                        // the card's file; one written whole that waits for its verification to take
                        // its name is the card's file, not verified: each told apart from an
                        // unfinished one.
                        const uint64_t size = static_cast<uint64_t>(info.st_size);
                        if (copy->setAside()) {
                            left[index].wrongCopies.emplace_back(temporary, size);
                            left[index].wrongBytes += size;
                        } else if (copy->fAwaitingName.load()) {
                            left[index].unverifiedCopies.emplace_back(temporary, size);
                            left[index].unverifiedBytes += size;
                        } else {
                            left[index].temporaryFiles.emplace_back(temporary, size);
                            left[index].temporaryBytes += size;
                        }
                    }
                } else if (copy->fWrittenWhole.load() && !copy->fVerified.load()) {
                    left[index].wholeCopies.push_back(copy->path());
                }
            }
        }
    }
    // Listed by path, as a person looks for them in the folder.
    for (Leftovers& leftovers : left) {
        std::sort(leftovers.wholeCopies.begin(), leftovers.wholeCopies.end());
        std::sort(leftovers.unverifiedCopies.begin(), leftovers.unverifiedCopies.end());
        std::sort(leftovers.temporaryFiles.begin(), leftovers.temporaryFiles.end());
        std::sort(leftovers.wrongCopies.begin(), leftovers.wrongCopies.end());
    }
    const bool leftSomething = std::any_of(left.begin(), left.end(), [](const Leftovers& leftovers) {
        return !leftovers.wholeCopies.empty() || !leftovers.unverifiedCopies.empty() ||
               !leftovers.temporaryFiles.empty() || !leftovers.wrongCopies.empty();
    });
    for (size_t index = 0; index < left.size() && (cancelled || leftSomething); ++index) {
        const Leftovers& leftovers = left[index];
        log("Left at '" + destinations[index].path + (cancelled ? "' by the cancel" : "' by the failed job") +
            ", nothing deleted: whole copies under their names, not verified: " +
            std::to_string(leftovers.wholeCopies.size()) +
            (leftovers.unverifiedCopies.empty() ? std::string()
                                                : "; whole copies under hidden names, not verified: " +
                                                      std::to_string(leftovers.unverifiedCopies.size()) + " (" +
                                                      std::to_string(leftovers.unverifiedBytes) + " bytes)") +
            "; hidden temporary files of incomplete copies: " + std::to_string(leftovers.temporaryFiles.size()) + " (" +
            std::to_string(leftovers.temporaryBytes) + " bytes)" +
            (leftovers.wrongCopies.empty() ? std::string()
                                           : "; copies that failed verification, moved to hidden names: " +
                                                 std::to_string(leftovers.wrongCopies.size()) + " (" +
                                                 std::to_string(leftovers.wrongBytes) + " bytes)"));
        for (const std::string& copy : leftovers.wholeCopies)
            log("Whole copy, not verified: '" + copy + "'");
        for (const auto& [file, size] : leftovers.unverifiedCopies)
            log("Whole copy under a hidden name, not verified: '" + file + "' (" + std::to_string(size) + " bytes)");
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
        told[index].volumeName = index < fDestinations.size() ? destinationVolumeName(index) : volumeNameOf(folder);
        told[index].folder = folder;
        told[index].wholeCopies = left[index].wholeCopies.size();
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
    }
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    fLeftovers = std::move(told);
}
