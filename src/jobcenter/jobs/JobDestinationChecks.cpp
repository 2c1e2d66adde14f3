// Whether each destination's file system can hold every file of the offload, by size and by name.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/DestinationNameRules.h"
#include "platform/FileSizeLimit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

QvError Job::checkDestinationFileSizes(const SourceInfoList* items)
{
    if (items == nullptr)
        return kQvNoError;
    // The destination with the smallest limit: every file goes to every destination.
    const PathInfo* narrowest = nullptr;
    std::optional<QvFileSizeLimit> limit;
    for (const PathInfo& destination : fDestinations) {
        const std::optional<QvFileSizeLimit> own = QvFileSizeLimitForPath(destination.path);
        if (own && (!limit || own->largestFile < limit->largestFile)) {
            limit = own;
            narrowest = &destination;
        }
    }
    if (!limit)
        return kQvNoError;
    const SourceInfo* first = nullptr;
    size_t tooLarge = 0;
    for (const SourceInfo& item : *items) {
        if (item.folder || item.size <= limit->largestFile)
            continue;
        log("The file '" + QvLogPath(item.path) + "' (" + std::to_string(item.size) +
            " bytes) is too large for the destination '" + QvLogPath(narrowest->path) + "' (" + limit->fileSystem +
            ": at most " + std::to_string(limit->largestFile) + " bytes per file)");
        // The first in byte order is named: the same file whatever order the folders list theirs.
        if (first == nullptr || item.path < first->path)
            first = &item;
        ++tooLarge;
    }
    if (first == nullptr)
        return kQvNoError;
    const std::string size = QvStringGetByteConvertedNSString(first->size);
    const std::string bound = QvStringGetByteConvertedNSString(limit->largestFile + 1);
    const std::string prompt =
        tooLarge == 1
            ? QvLocalizedPrompt("kDestinationFileTooLargePrompt",
                                {first->path, size, narrowest->path, limit->fileSystem, bound})
            : QvLocalizedPrompt("kDestinationFilesTooLargePrompt", {std::to_string(tooLarge), narrowest->path,
                                                                    first->path, size, limit->fileSystem, bound});
    Alert(kQvAlertDestinationNotWritable, prompt.c_str(), kQvJobCannotRun);
    return kQvJobCannotRun;
}

QvError Job::checkDestinationNames(const SourceInfoList* items)
{
    for (size_t index = 0; index < fDestinations.size(); ++index) {
        const PathInfo& destination = fDestinations[index];
        const std::optional<QvNameRules> rules = QvNameRulesForPath(destination.path);
        if (!rules)
            continue;
        // Its file system holds fewer times than Linux too: the copies' times are compared with them.
        copyTimeChecks().setFileSystem(index, rules->fileSystem);
        if (items == nullptr)
            continue;
        const std::vector<std::string_view> refused = QvPathsWithRefusedNames(*items, *rules);
        if (refused.empty())
            continue;
        // Names come from the card and may hold any byte: the words show controls and bytes that are
        // no text as their codes.
        const auto characters = [&](std::string_view path) {
            return QvRefusedCharactersText(QvRefusedCharacters(QvPathLastComponent(path), *rules));
        };
        for (const std::string_view path : refused)
            log("The name of '" + QvLogPath(QvReportEscapeName(path)) + "' cannot be written to the destination '" +
                QvLogPath(destination.path) + "' (" + rules->fileSystem + " refuses " + characters(path) + ")");
        const std::string first = QvReportEscapeName(refused.front());
        const std::string prompt =
            refused.size() == 1
                ? QvLocalizedPrompt("kDestinationNameNotAllowedPrompt",
                                    {first, destination.path, rules->fileSystem, characters(refused.front())})
                : QvLocalizedPrompt("kDestinationNamesNotAllowedPrompt",
                                    {std::to_string(refused.size()), destination.path, first, rules->fileSystem,
                                     characters(refused.front())});
        Alert(kQvAlertDestinationNotWritable, prompt.c_str(), kQvJobCannotRun);
        return kQvJobCannotRun;
    }
    return kQvNoError;
}
