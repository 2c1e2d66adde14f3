// What the window tells of a job beyond its codes: where each failure was raised and why, what holds
// on each destination, which reports a passed job's drives lack and why, what a cancel or a failure
// left, and the folders a card went to under another name. The job gathers what it recorded;
// FailureTexts puts it into words.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/JobTaskPath.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <algorithm>
#include <system_error>

namespace {

using Side = QvFailurePlace::Side;

std::string LastComponent(const std::string& path)
{
    const std::string_view last = QvPathLastComponent(path);
    return last.empty() ? path : std::string(last);
}

// Appends the sentence, after the separator unless it is the first.
void AddSentence(std::string& text, const std::string& sentence, const char* separator)
{
    if (sentence.empty())
        return;
    if (!text.empty())
        text += separator;
    text += sentence;
}

} // namespace

// ---- Records made while the job runs ----

std::string Job::volumeNameOf(const std::string& path) const
{
    if (fMonitor != nullptr) {
        QvError code = kQvNoError;
        const VolumeItem* item = fMonitor->getVolumeItemForSomePath(path, true, &code);
        if (item != nullptr && item->isMountedVolume() && !item->volumeName().empty())
            return item->volumeName();
    }
    return {};
}

void Job::checkSourcesInPlace()
{
    for (const PathInfo& source : fSources) {
        if (!fSourceVolumes.wasPresent(source.path) || fSourceVolumes.inPlace(source.path))
            continue;
        std::lock_guard<std::mutex> guard(fVanishedMutex);
        if (std::find(fVanishedSources.begin(), fVanishedSources.end(), source.path) != fVanishedSources.end())
            continue;
        log("The source '" + source.path +
            "' no longer lies on the drive or card it was on when the job started (it was unmounted or removed)");
        fVanishedSources.push_back(source.path);
    }
}

void Job::recordSourceCheckFailure(const std::string& path, int systemError)
{
    if (systemError != 0)
        log("The source cannot be examined at '" + path + "': " + std::generic_category().message(systemError));
    // The first failure stands: a later one follows from it. After a failure of the copy, the
    // final check's findings are told on their rows; the job's words keep the failure's place.
    if (jobError() != kQvNoError)
        return;
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    if (fSourceCheckFailure)
        return;
    QvFailurePlace place;
    place.side = Side::kSource;
    place.path = path;
    place.systemError = systemError;
    fSourceCheckFailure = place;
}

void Job::recordSourceItemsChanged(std::vector<std::string> removed, std::set<std::string> neverCopied,
                                   std::vector<std::string> added)
{
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    fSourceItemsRemovedSet.insert(removed.begin(), removed.end());
    fSourceItemsRemoved = std::move(removed);
    fSourceItemsNeverCopied = std::move(neverCopied);
    fSourceItemsAdded = std::move(added);
    fSourceItemsChanged = true;
}

bool Job::removedFromSource(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    return fSourceItemsRemovedSet.count(path) != 0;
}

void Job::recordReportOutcome(QvReportFormat format, QvError code, const QvReportOutcome& outcome)
{
    std::vector<std::string> vanished;
    {
        std::lock_guard<std::mutex> guard(fVanishedMutex);
        for (const PathInfo& destination : fVanishedDestinations)
            vanished.push_back(destination.path);
    }
    // A report that could not be made reached no destination.
    const bool notMade = code != kQvNoError && outcome.received.empty() && outcome.missed.empty();
    // Named as the user knows them, whatever order they were written in: the report, then the
    // checksum list, then the MHL (the order of their formats' numbers).
    const auto add = [format](std::vector<QvReportFormat>& formats) {
        formats.insert(std::upper_bound(formats.begin(), formats.end(), format), format);
    };
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    fReportsReceived.resize(fDestinations.size());
    fReportsMissing.resize(fDestinations.size());
    fReportMissReasons.resize(fDestinations.size());
    for (size_t index = 0; index < fDestinations.size(); ++index) {
        const std::string& destination = fDestinations[index].path;
        const auto missed =
            std::find_if(outcome.missed.begin(), outcome.missed.end(), [&destination](const QvReportMiss& miss) {
                return CFURLIsWithinURL(destination, miss.folder, nullptr);
            });
        const bool received =
            std::any_of(outcome.received.begin(), outcome.received.end(), [&destination](const std::string& folder) {
                return CFURLIsWithinURL(destination, folder, nullptr);
            });
        const bool gone = std::find(vanished.begin(), vanished.end(), destination) != vanished.end();
        if (!notMade && !gone && missed == outcome.missed.end()) {
            if (received)
                add(fReportsReceived[index]);
            continue;
        }
        add(fReportsMissing[index]);
        // The first failure that kept a report from the drive is the one told.
        if (fReportMissReasons[index])
            continue;
        QvFailurePlace why;
        why.code = code;
        if (gone) {
            why.side = Side::kDestination;
            why.path = destination;
            why.volumeGone = true;
        } else if (notMade) {
            // Where it was being made: the job archive's report folder.
            why.path = archiveFolderLocation(nullptr) + "/reports";
        } else {
            why.side = Side::kDestination;
            why.code = missed->code;
            why.path = missed->folder;
            why.systemError = missed->systemError;
        }
        fReportMissReasons[index] = why;
    }
}

// ---- Places ----

std::string Job::placeVolume(QvFailurePlace& place) const
{
    const bool source = place.side == Side::kSource;
    const PathInfo* holder = QvInnermostPathInfoHolding(source ? fSources : fDestinations, place.path);
    if (holder == nullptr)
        return {};
    place.folder = holder->path;
    place.volumeName = (source ? fSourceVolumes : fDestinationVolumes).volumeName(holder->path);
    std::lock_guard<std::mutex> guard(fVanishedMutex);
    if (source)
        place.volumeGone =
            std::find(fVanishedSources.begin(), fVanishedSources.end(), holder->path) != fVanishedSources.end();
    else
        place.volumeGone = std::any_of(fVanishedDestinations.begin(), fVanishedDestinations.end(),
                                       [holder](const PathInfo& vanished) { return vanished.path == holder->path; });
    return holder->path;
}

std::vector<QvFailurePlace> Job::failurePlaces(JobTask* task) const
{
    std::vector<QvFailurePlace> places;
    const auto add = [&](const JobTaskPath& path, Side side) {
        QvFailurePlace place;
        place.code = path.copyError();
        place.side = side;
        place.path = path.path();
        place.systemError = path.systemError();
        if (side == Side::kDestination && path.setAside()) {
            place.setAside = true;
            const std::string hidden = path.temporaryPath();
            place.hiddenName = hidden.empty() ? std::string() : LastComponent(hidden);
            place.setAsideError = path.setAsideError();
        }
        placeVolume(place);
        places.push_back(std::move(place));
    };
    // The source's failure explains every copy of it: it comes first.
    if (const JobTaskPath* source = task->source(); source != nullptr && source->copyError() != kQvNoError)
        add(*source, Side::kSource);
    for (const JobTaskPath* copy : task->destinations())
        if (copy != nullptr && copy->copyError() != kQvNoError)
            add(*copy, Side::kDestination);
    const QvError code = task->fTaskError.get();
    if (places.empty() && code != kQvNoError) {
        QvFailurePlace place;
        place.code = code;
        places.push_back(std::move(place));
    }
    return places;
}

QvFailurePlace Job::jobFailurePlace() const
{
    QvFailurePlace place;
    place.code = jobError();
    if (place.code == kQvNoError)
        return place;
    const QvStatus when = fJobErrorStatus.load();
    const bool finalCheck = when == kQvStatusSourceChanges || when == kQvStatusSourceIntegrity;
    if (place.code == kQvJobDestinationVanished) {
        std::lock_guard<std::mutex> guard(fVanishedMutex);
        if (!fVanishedDestinations.empty()) {
            place.side = Side::kDestination;
            place.path = fVanishedDestinations.front().path;
        }
    } else {
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        if (fSourceCheckFailure) {
            const QvError code = place.code;
            place = *fSourceCheckFailure;
            place.code = code;
        }
    }
    // The job's words name the source or destination the user chose; its rows name the files.
    if (place.side != Side::kUnknown) {
        place.duringFinalCheck = finalCheck;
        if (const std::string root = placeVolume(place); !root.empty())
            place.path = root;
        return place;
    }
    // A failure of the copy or the verification: the first task in the list that failed with it.
    std::vector<JobTask*> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        tasks.assign(fTasks.begin(), fTasks.end());
    }
    for (JobTask* task : tasks) {
        if (task == nullptr || task->fTaskError.get() != place.code)
            continue;
        const std::vector<QvFailurePlace> places = failurePlaces(task);
        const auto same = std::find_if(places.begin(), places.end(), [&place](const QvFailurePlace& candidate) {
            return candidate.code == place.code;
        });
        QvFailurePlace found = same != places.end() ? *same : places.front();
        found.code = place.code;
        found.duringFinalCheck = finalCheck;
        // A file that changed on its card is no failure of the card, and a folder another program
        // held is named itself (by the copy's path): the words name the file or the folder.
        if (const std::string root = placeVolume(found);
            !root.empty() && found.code != kQvTaskSourceChanged && found.code != kQvTaskFolderHeld)
            found.path = root;
        return found;
    }
    return place;
}

std::string Job::sourceItemsChangedWords() const
{
    std::vector<std::string> removed;
    std::vector<std::string> neverCopied;
    std::vector<std::string> added;
    {
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        for (const std::string& path : fSourceItemsRemoved)
            (fSourceItemsNeverCopied.count(path) != 0 ? neverCopied : removed).push_back(path);
        added = fSourceItemsAdded;
    }
    // Each card's items together, the cards in the order their first item was found.
    const auto byCard = [this](const std::vector<std::string>& paths) {
        std::vector<QvChangedSourceItems> cards;
        for (const std::string& path : paths) {
            QvFailurePlace place;
            place.side = Side::kSource;
            place.path = path;
            const std::string root = placeVolume(place);
            const std::string drive = QvDriveName(place.volumeName, root.empty() ? path : root);
            // Named from the folder the user chose, so two cards' files of one name stay apart.
            std::string name = LastComponent(path);
            if (!root.empty() && path.size() > root.size())
                name = LastComponent(root) + path.substr(root.size());
            auto card = std::find_if(cards.begin(), cards.end(),
                                     [&drive](const QvChangedSourceItems& items) { return items.drive == drive; });
            if (card == cards.end())
                card = cards.insert(cards.end(), QvChangedSourceItems{drive, {}});
            card->names.push_back(std::move(name));
        }
        // In the order of their names, as a listing of the card shows them.
        for (QvChangedSourceItems& card : cards)
            std::sort(card.names.begin(), card.names.end());
        return cards;
    };
    std::string words;
    for (const QvChangedSourceItems& card : byCard(removed))
        AddSentence(words, QvChangedSourceItemsSentence(card, QvSourceItemsChange::kRemovedAfterCopy), " ");
    for (const QvChangedSourceItems& card : byCard(neverCopied))
        AddSentence(words, QvChangedSourceItemsSentence(card, QvSourceItemsChange::kRemovedBeforeCopy), " ");
    for (const QvChangedSourceItems& card : byCard(added))
        AddSentence(words, QvChangedSourceItemsSentence(card, QvSourceItemsChange::kAdded), " ");
    return words;
}

std::optional<QvAlertType> Job::sourceChangeAlertType() const
{
    if (jobCancelled())
        return std::nullopt;
    if (jobError() == kQvTaskSourceChanged)
        return kQvAlertChangedSourceFile;
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    if (!fSourceItemsChanged)
        return std::nullopt;
    return fSourceItemsAdded.empty() ? kQvAlertMissingSourceItems : kQvAlertNewSourceItems;
}

// ---- Outcomes ----

std::string Job::destinationVolumeName(size_t index) const
{
    QvFailurePlace place;
    place.side = Side::kDestination;
    place.path = fDestinations[index].path;
    placeVolume(place);
    return place.volumeName;
}

std::string Job::destinationDriveName(size_t index) const
{
    return QvDriveName(destinationVolumeName(index), fDestinations[index].path);
}

std::vector<QvReportFormat> Job::reportsMissingAt(size_t index) const
{
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    return index < fReportsMissing.size() ? fReportsMissing[index] : std::vector<QvReportFormat>();
}

std::vector<QvDestinationOutcome> Job::destinationOutcomes() const
{
    std::vector<QvDestinationOutcome> outcomes(fDestinations.size());
    for (size_t index = 0; index < fDestinations.size(); ++index)
        outcomes[index].drive = destinationDriveName(index);
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            // Folders are made, not copied: the copies counted are the files'.
            if (dynamic_cast<JobTaskFile*>(task) == nullptr)
                continue;
            const std::vector<JobTaskPath*> copies = task->destinations();
            for (size_t index = 0; index < outcomes.size(); ++index) {
                ++outcomes[index].copies;
                if (index < copies.size() && copies[index] != nullptr && copies[index]->fVerified.load())
                    ++outcomes[index].verified;
            }
        }
    }
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    for (size_t index = 0; index < outcomes.size(); ++index) {
        if (index < fReportsReceived.size())
            outcomes[index].reportsReceived = fReportsReceived[index];
        if (index < fReportsMissing.size())
            outcomes[index].reportsMissing = fReportsMissing[index];
    }
    return outcomes;
}

std::vector<QvMissedReports> Job::missedReports() const
{
    std::vector<std::pair<size_t, QvMissedReports>> missed;
    {
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        for (size_t index = 0; index < fReportsMissing.size() && index < fDestinations.size(); ++index) {
            if (fReportsMissing[index].empty())
                continue;
            QvMissedReports drive;
            drive.reports = fReportsMissing[index];
            if (index < fReportMissReasons.size() && fReportMissReasons[index])
                drive.why = *fReportMissReasons[index];
            missed.emplace_back(index, std::move(drive));
        }
    }
    // Named outside the lock: a drive's name is looked up under the lock of the drives that left.
    std::vector<QvMissedReports> drives;
    for (auto& [index, drive] : missed) {
        drive.drive = destinationDriveName(index);
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::vector<QvRenamedFolder> Job::renamedFolders() const
{
    std::vector<QvRenamedFolder> folders;
    for (const auto& [wanted, used] : topFolderClaims().renamed()) {
        QvFailurePlace place;
        place.side = Side::kDestination;
        place.path = wanted;
        placeVolume(place);
        folders.push_back({LastComponent(wanted), LastComponent(used), QvDriveName(place.volumeName, place.folder)});
    }
    return folders;
}

// ---- The words ----

std::string Job::taskFailureDescription(JobTask* task) const
{
    if (task == nullptr || task->fTaskError.get() == kQvNoError)
        return {};
    std::string text;
    for (const QvFailurePlace& place : failurePlaces(task))
        AddSentence(text, QvFailureSentence(place) + ".", "\n");
    // Which reports the drive of a failed copy did not receive.
    const std::vector<JobTaskPath*> copies = task->destinations();
    for (size_t index = 0; index < copies.size() && index < fDestinations.size(); ++index) {
        if (copies[index] != nullptr && copies[index]->copyError() != kQvNoError)
            AddSentence(text, QvReportsMissingSentence(reportsMissingAt(index), destinationDriveName(index)), "\n");
    }
    return text;
}

std::string Job::passedJobWarning() const
{
    // Until the job has finished its reports are still being written.
    if (statusCode() != kQvStatusFinished)
        return {};
    std::string words = QvPassedWithoutProofLine(missedReports());
    if (words.empty() && cleanUpError() != kQvNoError)
        words = cleanUpErrorDescription();
    return words;
}

std::vector<std::string> Job::readBackWarnings() const
{
    const std::vector<std::optional<QvMemoryReadBack>> fromMemory = driveReadBack().fromMemory(fDestinations.size());
    std::vector<std::string> words(fromMemory.size());
    for (size_t index = 0; index < fromMemory.size(); ++index)
        if (fromMemory[index])
            words[index] = QvMemoryReadBackSentence(destinationDriveName(index), fromMemory[index]->device,
                                                    fromMemory[index]->systemError);
    return words;
}

std::string Job::readBackWarning() const
{
    const QvStatus status = statusCode();
    if (status != kQvStatusFinished && status != kQvStatusErrored)
        return {};
    std::string text;
    for (const std::string& words : readBackWarnings())
        AddSentence(text, words, "\n");
    return text;
}

std::string Job::failureDescription() const
{
    // A cancelled job's page tells what the cancel left; its row says "Cancelled".
    if (jobCancelled())
        return {};
    if (jobError() == kQvNoError) {
        // Copies read back from memory leave a job passed, with a warning.
        std::string text = passedJobWarning();
        AddSentence(text, readBackWarning(), "\n");
        return text;
    }
    std::string text = QvFailureSentence(jobFailurePlace()) + ".";
    AddSentence(text, sourceItemsChangedWords(), "\n");
    for (size_t index = 0; index < fDestinations.size(); ++index)
        AddSentence(text, QvReportsMissingSentence(reportsMissingAt(index), destinationDriveName(index)), "\n");
    return text;
}

std::string Job::resultLine() const
{
    std::string line;
    const QvStatus status = statusCode();
    if (status == kQvStatusErrored && jobError() != kQvNoError) {
        std::vector<QvLeftovers> left;
        {
            std::lock_guard<std::mutex> guard(fOutcomeMutex);
            if (fLeftovers)
                left = *fLeftovers;
        }
        line = QvFailedJobLine(QvFailureSentence(jobFailurePlace()), destinationOutcomes(), left);
        AddSentence(line, sourceItemsChangedWords(), "\n");
    } else if (status == kQvStatusFinished) {
        line = passedJobWarning();
    } else if (status == kQvStatusCancelled) {
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        line = fLeftovers ? QvCancelledJobLine(*fLeftovers) : QvLocalizedPrompt("kResultCancelling", {});
    }
    AddSentence(line, readBackWarning(), "\n");
    AddSentence(line, QvRenamedFoldersText(renamedFolders()), "\n");
    return line;
}
