// The second sweep after the copies: items that appeared, vanished or changed during the job.

#include "jobcenter/jobs/Job.h"

#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sorted views of the items' paths, for look-ups by path.
std::vector<std::string_view> sortedPaths(const SourceInfoList& items)
{
    std::vector<std::string_view> paths;
    paths.reserve(items.size());
    for (const SourceInfo& item : items)
        paths.emplace_back(item.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string_view> sortedPathsOf(const std::vector<std::string>& paths)
{
    std::vector<std::string_view> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool containsPath(const std::vector<std::string_view>& sorted, std::string_view path)
{
    return std::binary_search(sorted.begin(), sorted.end(), path);
}

// Some path of the list lies below `folder`.
bool holdsPathBelow(const std::vector<std::string_view>& sorted, const std::string& folder)
{
    const std::string prefix = folder + "/";
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(prefix));
    return found != sorted.end() && found->starts_with(prefix);
}

} // namespace

QvError Job::examineSourcesForChanges()
{
    try {
        if (fSweptSources == nullptr)
            return kQvJobNullPath;
        log("Checking to see if files were created or are missing from the source paths:");
        // Planned traffic was recorded by the first sweep; this one only looks.
        SourceInfoList now;
        const QvError code = sweepAllSourcePaths(&now, false);
        if (code != kQvNoError)
            return code;

        // Each file copied is still the file its copy read, with the size and times it had then:
        // bytes rewritten on the card after their copy was made leave that copy unlike the card.
        // Every file is looked at, so each changed one is told on its own row.
        std::vector<JobTask*> tasks;
        {
            const std::lock_guard<std::mutex> lock(fTaskListMutex);
            tasks.assign(fTasks.begin(), fTasks.end());
        }
        QvError changed = kQvNoError;
        for (JobTask* task : tasks) {
            auto* file = dynamic_cast<JobTaskFile*>(task);
            const QvError asRead = file != nullptr ? file->checkSourceAsRead() : kQvNoError;
            if (changed == kQvNoError)
                changed = asRead;
        }

        // Every item new or missing is logged and named on its row and in the job's words, not only
        // the first: the user must learn which files the copies no longer stand for.
        const std::vector<std::string_view> before = sortedPaths(*fSweptSources);
        const std::vector<std::string_view> after = sortedPaths(now);
        std::vector<std::string> added;
        for (const SourceInfo& item : now) {
            if (containsPath(before, item.path))
                continue;
            // A folder that stands for itself because it was emptied is no new item: what it held
            // is missing, and is reported so below.
            if (holdsPathBelow(before, item.path))
                continue;
            log("New item found at: '" + item.path + "'");
            added.push_back(item.path);
        }
        // An item of a card that left is missing with the card, which the job's words tell: only
        // those of cards still in place were removed.
        const auto onCardInPlace = [this](const std::string& path) {
            const PathInfo* source = QvInnermostPathInfoHolding(fSources, path);
            return source == nullptr || !fSourceVolumes.wasPresent(source->path) ||
                   fSourceVolumes.inPlace(source->path);
        };
        std::vector<std::string> missing;
        std::vector<std::string> removed;
        for (const SourceInfo& item : *fSweptSources) {
            if (containsPath(after, item.path))
                continue;
            log("Missing item: '" + item.path + "'");
            missing.push_back(item.path);
            if (onCardInPlace(item.path))
                removed.push_back(item.path);
        }
        // A file gone before any copy of it was written is not told as removed after its copy.
        std::set<std::string> neverCopied;
        if (!removed.empty()) {
            const std::vector<std::string_view> gone(sortedPathsOf(removed));
            const auto written = [](JobTask& task) {
                const std::vector<JobTaskPath*> copies = task.destinations();
                return std::any_of(copies.begin(), copies.end(),
                                   [](JobTaskPath* copy) { return copy != nullptr && copy->fWrittenWhole.load(); });
            };
            for (JobTask* task : tasks) {
                auto* file = dynamic_cast<JobTaskFile*>(task);
                if (file != nullptr && containsPath(gone, file->source()->path()) && !written(*file))
                    neverCopied.insert(file->source()->path());
            }
        }
        // The alert follows once the job has ended, in the words of its page (Job::run), also when
        // the job failed before.
        if (!added.empty() || !missing.empty()) {
            recordSourceCheckFailure(!added.empty() ? added.front() : missing.front(), 0);
            recordSourceItemsChanged(std::move(removed), std::move(neverCopied), std::move(added));
            return kQvJobSourcesChanged;
        }
        return changed;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}
