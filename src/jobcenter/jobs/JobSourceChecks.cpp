// Checks of the sources against the destinations and of what each source holds.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// The absolute path with links resolved, or its absolute lexical form when it cannot be resolved,
// so that "/x/./card/", "/x/card" and a link to it compare equal.
std::string canonicalPath(const std::string& path)
{
    // realpath given a null buffer allocates the result, which the deleter frees. It returns null
    // for a path that does not exist yet, such as a destination still to be made.
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (resolved != nullptr)
        return resolved.get();
    QvError code = kQvNoError;
    // Falls back to the lexical absolute form, and to the path as given if even that fails.
    std::string normalised = QvPathAbsoluteNormalised(path, &code);
    return code == kQvNoError ? normalised : path;
}

} // namespace

// Compares the sources and destinations in their resolved forms. An identical path, or one path
// lying inside another, leads to a question to the user. Refusing returns kQvJobCannotRun, and a
// failed question returns its own error.
QvError Job::checkForNoIntersectionsForSourceAndDestinationPaths()
{
    try {
        QvError code = kQvNoError;
        // A null array means the path list could not be built, and the code it set is returned.
        const std::unique_ptr<QvArray<char*>> sourcePaths(QvArrayCreateFullPathArray(fSources, &code));
        if (!sourcePaths)
            return code;
        const std::unique_ptr<QvArray<char*>> destinationPaths(QvArrayCreateFullPathArray(fDestinations, &code));
        if (!destinationPaths)
            return code;
        // The sets drop duplicates and keep the paths sorted, which set_intersection needs for
        // both ranges.
        std::set<std::string> sources;
        for (const char* path : *sourcePaths)
            sources.insert(canonicalPath(path));
        std::set<std::string> destinations;
        for (const char* path : *destinationPaths)
            destinations.insert(canonicalPath(path));

        // Ordered, so the first common path in byte order is the one named.
        std::set<std::string> common;
        std::set_intersection(sources.begin(), sources.end(), destinations.begin(), destinations.end(),
                              std::inserter(common, common.end()));
        std::string prompt;
        if (!common.empty()) {
            // For example, "/x/./card/" as a source and "/x/card" as a destination resolve to one
            // path, so that path is named.
            prompt = QvLocalizedPrompt("kDestinationToDestinationOffloadPermissionPrompt", {*common.begin()});
        } else {
            // One inside the other (whole components, links resolved): the copy would be written
            // into the card, or the card's copy over the card itself.
            for (const std::string& destination : destinations) {
                // Each pair is tested in both directions, and the destination-inside-source case
                // is tried first.
                for (const std::string& source : sources) {
                    if (CFURLIsWithinURL(source, destination, nullptr))
                        prompt = QvLocalizedPrompt("kDestinationInsideSourcePermissionPrompt", {destination, source});
                    else if (CFURLIsWithinURL(destination, source, nullptr))
                        prompt = QvLocalizedPrompt("kSourceInsideDestinationPermissionPrompt", {source, destination});
                    // Leaves the inner loop at the first pair that gave a prompt. The outer check
                    // below then leaves the outer loop, so only one pair is named.
                    if (!prompt.empty())
                        break;
                }
                if (!prompt.empty())
                    break;
            }
        }
        if (prompt.empty())
            return kQvNoError;
        // A failed question is returned as its error rather than taken as a refusal.
        const bool agreed = AskPermissionForType(kQvQuestionSourceIsDestination, prompt.c_str(), &code);
        if (code != kQvNoError)
            return code;
        return agreed ? kQvNoError : kQvJobCannotRun;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}

// A null item list skips the check. A source whose path cannot be normalised is skipped too, not
// reported as empty.
QvError Job::checkSourcesHoldFiles(const SourceInfoList* items)
{
    if (items == nullptr)
        return kQvNoError;
    std::vector<std::string> empty;
    for (const PathInfo& source : fSources) {
        QvError code = kQvNoError;
        const std::string path = QvPathAbsoluteNormalised(source.path, &code);
        if (code != kQvNoError)
            continue;
        // The root gets no second slash. For any other source, such as "/card", the prefix
        // "/card/" keeps items of "/cards" from counting.
        const std::string below = path == "/" ? path : path + "/";
        const bool holdsFile = std::any_of(items->begin(), items->end(), [&](const SourceInfo& item) {
            // Only files count. A file source matches its own path, and a folder item, even an
            // emptied folder listed for itself, never counts.
            return !item.folder && (item.path == path || item.path.starts_with(below));
        });
        if (!holdsFile) {
            log("The source '" + QvLogPath(path) + "' holds no file to copy");
            empty.push_back(path);
        }
    }
    if (empty.empty())
        return kQvNoError;
    std::string prompt;
    if (empty.size() == 1) {
        prompt = QvLocalizedPrompt("kSourceHoldsNoFilePermissionPrompt", {empty.front()});
    } else {
        std::string names;
        for (const std::string& path : empty)
            names += (names.empty() ? "'" : ", '") + path + "'";
        prompt = QvLocalizedPrompt("kSourcesHoldNoFilePermissionPrompt", {names});
    }
    QvError code = kQvNoError;
    // Handled as in the intersection check: a failed question returns its error, and a refusal
    // returns kQvJobCannotRun.
    const bool agreed = AskPermissionForType(kQvQuestionSourceHoldsNoFile, prompt.c_str(), &code);
    if (code != kQvNoError)
        return code;
    return agreed ? kQvNoError : kQvJobCannotRun;
}
