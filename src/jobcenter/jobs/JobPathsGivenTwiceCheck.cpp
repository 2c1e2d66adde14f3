// Whether a source or a destination is given twice, by any path to it.

#include "jobcenter/jobs/Job.h"

#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/PathsGivenTwice.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// Returns kQvNoError when the first pair of paths that are one place, or one inside the other, is
// not found. Otherwise it logs the pair, raises the alert and returns kQvJobCannotRun; `sources`
// only picks the words and the prompt key.
QvError Job::checkPathsGivenOnce(const PathInfoList& list, bool sources)
{
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const PathInfo& info : list)
        paths.push_back(info.path);
    // Only the first pair found is reported. Its outer and inner are indices into paths, which
    // keeps the list's order.
    const std::optional<QvPathsGivenTwice> twice = QvFirstPathsGivenTwice(paths);
    if (!twice)
        return kQvNoError;
    // One place: both in the order given; one inside the other: the inner one first.
    const size_t firstIndex = twice->same ? std::min(twice->outer, twice->inner) : twice->inner;
    // Example: one place at indices 3 and 1 names 1 then 3; inner 3 inside outer 1 names 3 then 1.
    const size_t secondIndex = twice->same ? std::max(twice->outer, twice->inner) : twice->outer;
    const std::string& first = paths[firstIndex];
    const std::string& second = paths[secondIndex];
    const std::string kind = sources ? "sources" : "destinations";
    log("The " + kind + " '" + QvLogPath(first) + "' and '" + QvLogPath(second) + "' are " +
        (twice->same ? "one place" : "one inside the other"));
    // Destinations that are one place use the same prompt key as the one-folder check.
    const char* key = twice->same ? (sources ? "kSourcesAreOnePlacePrompt" : "kDestinationsAreOneFolderPrompt")
                                  : (sources ? "kSourceInsideSourcePrompt" : "kDestinationInsideDestinationPrompt");
    const std::string prompt = QvLocalizedPrompt(key, {first, second});
    Alert(kQvAlertPathGivenTwice, prompt.c_str(), kQvJobCannotRun);
    return kQvJobCannotRun;
}
