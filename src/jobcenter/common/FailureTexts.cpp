// The words the window shows for a job's failures and what it leaves.

#include "jobcenter/common/FailureTexts.h"

#include "foundation/QvPathCodes.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/QvChecksum.h"
#include "jobcenter/jobs/Job.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

using Side = QvFailurePlace::Side;

// What a code says about the path it was raised on.
enum class Wording
{
    kOther,       // the code's own words
    kNotWritten,  // a copy that could not be made, written, synced or named
    kNotVerified, // a copy that did not pass its verification: read back, measured or compared
    kNotRead,     // the source could not be opened, read or looked through
};

// One row of the table below. A code and the side it was raised on pick the wording together, so
// kQvTaskCannotOpen reads as a copy not written on a destination and as a source not read on a
// source.
struct CodeWording
{
    QvError code;
    Side side;
    Wording wording;
};

// A code not listed here is worded by its own description.
constexpr CodeWording kWordings[] = {
    {kQvTaskDestinationWriteFailed, Side::kDestination, Wording::kNotWritten},
    {kQvTaskCannotOpen, Side::kDestination, Wording::kNotWritten},
    {kQvTaskThreadFailed, Side::kDestination, Wording::kNotWritten},
    {kQvTaskCopyReadBackFailed, Side::kDestination, Wording::kNotVerified},
    {kQvChecksumMismatch, Side::kDestination, Wording::kNotVerified},
    {kQvTaskSizeMismatch, Side::kDestination, Wording::kNotVerified},
    {kQvTaskEmptyDestination, Side::kDestination, Wording::kNotVerified},
    {kQvTaskShortRead, Side::kSource, Wording::kNotRead},
    {kQvTaskCannotOpen, Side::kSource, Wording::kNotRead},
    {kQvWalkFolderCannotBeOpened, Side::kSource, Wording::kNotRead},
    {kQvJobSourceMissing, Side::kSource, Wording::kNotRead},
};

// Searches the table on both code and side, and the first match wins. A code listed only for the
// other side falls to kOther: kQvTaskShortRead raised on a destination is worded by its own
// description.
Wording WordingOf(const QvFailurePlace& place)
{
    for (const CodeWording& row : kWordings)
        if (row.code == place.code && row.side == place.side)
            return row.wording;
    return Wording::kOther;
}

// The system's reason, else the code's description, else the code with the words it has.
std::string Reason(const QvFailurePlace& place)
{
    // The system's reason comes before the code's description, even when the code has one. ENOSPC
    // gives the generic category's text for that errno whatever the code.
    if (place.systemError != 0)
        return std::generic_category().message(place.systemError);
    const std::string description = QvErrorGetDescription(place.code);
    // An empty description falls back to the code's own text, so the reason is never left blank by
    // this step.
    return !description.empty() ? description : QvErrorCodeText(place.code);
}

// "A", "A and B", "A, B and C".
std::string JoinedWords(const std::vector<std::string>& words)
{
    // Traced for {A, B, C}: joined starts as A. The loop runs only for index 1 and gives
    // kListSeparator(A, B). Then kListLastTwo(that, C) is applied. Two words skip the loop and get
    // kListLastTwo(A, B). One word comes back alone.
    if (words.empty())
        return {};
    std::string joined = words.front();
    for (size_t index = 1; index + 1 < words.size(); ++index)
        joined = QvLocalizedPrompt("kListSeparator", {joined, words[index]});
    if (words.size() > 1)
        joined = QvLocalizedPrompt("kListLastTwo", {joined, words.back()});
    return joined;
}

// Display names in the order of the formats given, for JoinedWords.
std::vector<std::string> ReportNames(const std::vector<QvReportFormat>& formats)
{
    std::vector<std::string> names;
    for (const QvReportFormat format : formats)
        names.push_back(QvReportDisplayName(format));
    return names;
}

// The sentence, then the path in brackets unless it is what names the drive.
std::string WithPath(const std::string& sentence, const std::string& path, const std::string& drive)
{
    // The drive is named by a folder path when its volume has no name. A failure on that very
    // folder would then repeat the same path in brackets, so it is left out.
    return path.empty() || path == drive ? sentence : QvLocalizedPrompt("kWordsWithPath", {sentence, path});
}

// A reason the system gave beyond "the card is not there": after an unmount the card's files are
// simply missing, which the words for a card that left already say.
bool TellsMoreThanGone(int systemError)
{
    // Zero, ENOENT and ENOTDIR count as "gone". Any other errno, such as EIO from a pulled card's
    // reader, is worth telling.
    return systemError != 0 && systemError != ENOENT && systemError != ENOTDIR;
}

// "SHUTTLE (/media/SHUTTLE)", or the folder alone for a drive without a name.
std::string DriveAndFolder(const std::string& volumeName, const std::string& folder)
{
    // Unlike QvDriveName, both the volume name and the folder are shown. This is because a
    // leftover line must say where on the drive the files lie.
    return volumeName.empty() ? folder : QvLocalizedPrompt("kWordsWithPath", {volumeName, folder});
}

// The job's copies a destination held in folders that are gone.
size_t CopiesGone(const QvLeftovers& destination)
{
    // Only folders with no new place count. The copies in a renamed folder are listed by their
    // names elsewhere. Traced: one gone folder with 3 copies plus one renamed with 2 gives 3.
    size_t gone = 0;
    for (const QvVanishedFolder& folder : destination.vanishedFolders)
        if (folder.now.empty())
            gone += folder.copies;
    return gone;
}

// True when any of the six kinds of leftovers is present. QvFailedJobLine uses this to decide
// whether to add the leftover lines at all.
bool LeftSomething(const QvLeftovers& destination)
{
    return destination.wholeCopies > 0 || !destination.unverifiedCopies.empty() ||
           !destination.temporaryFiles.empty() || !destination.wrongCopies.empty() ||
           !destination.unnamedCopies.empty() || !destination.vanishedFolders.empty();
}

// One line per destination with what the job left there, each folder that vanished and each
// unfinished copy on a line of its own.
std::string LeftoverLines(const std::vector<QvLeftovers>& destinations)
{
    // Each destination's line begins with "\n", so the result starts with a newline and goes
    // straight after a heading. Its details follow, indented four spaces.
    std::string lines;
    for (const QvLeftovers& destination : destinations) {
        std::vector<std::string> parts;
        if (destination.wholeCopies > 0)
            parts.push_back(QvLocalizedPrompt("kResultLeftWhole", {std::to_string(destination.wholeCopies)}));
        if (!destination.unverifiedCopies.empty())
            parts.push_back(
                QvLocalizedPrompt("kResultLeftUnverified", {std::to_string(destination.unverifiedCopies.size())}));
        if (!destination.unnamedCopies.empty())
            parts.push_back(
                QvLocalizedPrompt("kResultLeftUnnamed", {std::to_string(destination.unnamedCopies.size())}));
        if (!destination.temporaryFiles.empty())
            parts.push_back(
                QvLocalizedPrompt("kResultLeftUnfinished", {std::to_string(destination.temporaryFiles.size())}));
        if (!destination.wrongCopies.empty())
            parts.push_back(QvLocalizedPrompt("kResultLeftWrong", {std::to_string(destination.wrongCopies.size())}));
        if (const size_t gone = CopiesGone(destination); gone > 0)
            parts.push_back(QvLocalizedPrompt("kResultLeftGone", {std::to_string(gone)}));
        // A destination that left nothing still gets its line, so every destination passed in is
        // named.
        if (parts.empty())
            parts.push_back(QvLocalizedPrompt("kResultLeftNothing", {}));
        // Parts are joined with a literal "; " rather than a localised separator.
        std::string joined = parts.front();
        for (size_t index = 1; index < parts.size(); ++index)
            joined += "; " + parts[index];
        // The summary line for this destination: the drive and folder, then the joined parts.
        lines += "\n" + QvLocalizedPrompt("kResultLeftAt",
                                          {DriveAndFolder(destination.volumeName, destination.folder), joined});
        // Every vanished folder gets a line. A gone one states how many copies it took, and a
        // renamed one shows where it lies now.
        for (const QvVanishedFolder& folder : destination.vanishedFolders)
            lines += "\n    " +
                     (folder.now.empty()
                          ? QvLocalizedPrompt("kResultLeftFolderGone", {folder.folder, std::to_string(folder.copies)})
                          : QvLocalizedPrompt("kResultLeftFolderRenamed", {folder.folder, folder.now}));
        for (const auto& [name, size] : destination.unverifiedCopies)
            lines += "\n    " +
                     QvLocalizedPrompt("kResultLeftUnverifiedFile", {name, QvStringGetByteConvertedNSString(size)});
        // The key depends on whether the copy's verification had found it equal to the source.
        // Each line carries the reason in the words of QvUnnamedCopyReason.
        for (const QvUnnamedCopy& copy : destination.unnamedCopies)
            lines += "\n    " +
                     QvLocalizedPrompt(copy.verified ? "kResultLeftUnnamedVerifiedFile" : "kResultLeftUnnamedFile",
                                       {copy.name, QvStringGetByteConvertedNSString(copy.size),
                                        QvUnnamedCopyReason(copy.why, copy.systemError)});
        // Unfinished copies, by hidden name and size in display units.
        for (const auto& [name, size] : destination.temporaryFiles)
            lines += "\n    " + QvLocalizedPrompt("kResultLeftFile", {name, QvStringGetByteConvertedNSString(size)});
        for (const auto& [name, size] : destination.wrongCopies)
            lines +=
                "\n    " + QvLocalizedPrompt("kResultLeftWrongFile", {name, QvStringGetByteConvertedNSString(size)});
    }
    return lines;
}

// A copy that did not pass its verification, and where it lies now when the job moved it off its name.
std::string NotVerifiedSentence(const QvFailurePlace& place, const std::string& drive)
{
    // Four outcomes in order: not set aside; set aside but still under its name with the move's
    // reason; hidden, but the folder's sync failed (setAsideError nonzero); hidden cleanly.
    if (!place.setAside)
        return QvLocalizedPrompt("kFailureCopyNotVerified", {drive, Reason(place)});
    // This is empty when setAsideError is 0. The keeps-name wording can then receive an empty
    // reason.
    const std::string why = place.setAsideError != 0 ? std::generic_category().message(place.setAsideError) : "";
    if (place.hiddenName.empty())
        return QvLocalizedPrompt("kFailureCopyNotVerifiedKeepsName", {drive, Reason(place), why});
    if (place.setAsideError != 0)
        return QvLocalizedPrompt("kFailureCopyNotVerifiedHiddenUnsynced",
                                 {drive, Reason(place), place.hiddenName, why});
    return QvLocalizedPrompt("kFailureCopyNotVerifiedHidden", {drive, Reason(place), place.hiddenName});
}

} // namespace

std::string QvDriveName(const std::string& volumeName, const std::string& folder)
{
    // A named volume is shown by its name alone. Otherwise the folder path stands in for it.
    return volumeName.empty() ? folder : volumeName;
}

std::string QvUnnamedCopyReason(QvWholeCopyGivenUp why, int systemError)
{
    // With no errno, the description of kQvTaskDestinationWriteFailed serves as the reason.
    const std::string reason = systemError != 0 ? std::generic_category().message(systemError)
                                                : QvErrorGetDescription(kQvTaskDestinationWriteFailed);
    // kNo and kNameNotGiven both fall through to the name-not-given wording after the switch.
    switch (why) {
    case QvWholeCopyGivenUp::kFolderNotSynced:
        return QvLocalizedPrompt("kUnnamedFolderNotSynced", {reason});
    case QvWholeCopyGivenUp::kNotSyncedAfterTime:
        return QvLocalizedPrompt("kUnnamedNotSyncedAfterTime", {reason});
    case QvWholeCopyGivenUp::kNo:
    case QvWholeCopyGivenUp::kNameNotGiven:
        break;
    }
    return QvLocalizedPrompt("kUnnamedNameNotGiven", {reason});
}

std::string QvFailureSentence(const QvFailurePlace& place)
{
    // The chosen folder is preferred over the failing path. With neither a volume name nor a
    // folder, the path itself names the drive, and WithPath then drops it.
    const std::string drive = QvDriveName(place.volumeName, !place.folder.empty() ? place.folder : place.path);
    // Looked up once, before the switch, for both sides.
    const Wording wording = WordingOf(place);
    std::string sentence;
    switch (place.side) {
    case Side::kDestination:
        // The order matters. A gone drive reads as gone whatever its errno. A held folder returns
        // at once, naming the parent folder rather than the path. ENOSPC or EDQUOT reads as full
        // whatever the code. Only then does the table's wording apply.
        if (place.volumeGone || place.code == kQvJobDestinationVanished)
            sentence = QvLocalizedPrompt("kFailureDestinationGone", {drive});
        else if (place.code == kQvTaskFolderHeld)
            // The copy's own folder is the one held; the words name it instead of the copy.
            return QvLocalizedPrompt("kFailureDestinationFolderHeld", {drive, QvPathParentFolder(place.path)});
        else if (place.systemError == ENOSPC || place.systemError == EDQUOT)
            sentence = QvLocalizedPrompt("kFailureDestinationFull", {drive, Reason(place)});
        else if (wording == Wording::kNotWritten)
            sentence = QvLocalizedPrompt("kFailureDestinationNotWritten", {drive, Reason(place)});
        else if (wording == Wording::kNotVerified)
            sentence = NotVerifiedSentence(place, drive);
        else
            sentence = QvLocalizedPrompt("kFailureOnDestination", {drive, Reason(place)});
        break;
    // Traced: the volume is gone, systemError is EIO and it is not the final check. The first
    // branch is skipped because EIO tells more than gone, and the second needs the final check.
    // The third gives kFailureSourceNotRead with the EIO text.
    case Side::kSource:
        // A card that answers with a reason of its own (a pulled card's reader, a broken
        // connection) is told by that reason, also when it no longer counts as mounted.
        if (place.volumeGone && !TellsMoreThanGone(place.systemError))
            sentence = place.duringFinalCheck ? QvLocalizedPrompt("kFailureSourceGoneDuringCheck", {drive})
                                              : QvLocalizedPrompt("kFailureSourceGone", {drive});
        else if (place.duringFinalCheck && (wording == Wording::kNotRead || place.volumeGone))
            sentence = QvLocalizedPrompt("kFailureSourceNotReadDuringCheck", {drive, Reason(place)});
        else if (wording == Wording::kNotRead || place.volumeGone)
            sentence = QvLocalizedPrompt("kFailureSourceNotRead", {drive, Reason(place)});
        else
            sentence = QvLocalizedPrompt("kFailureOnSource", {drive, Reason(place)});
        break;
    case Side::kUnknown:
        // With no side known, there is no drive or path to name, so the reason alone is returned.
        return Reason(place);
    }
    // Reached from both sides except the held-folder case, which has already returned.
    return WithPath(sentence, place.path, drive);
}

std::string QvReportDisplayName(QvReportFormat format)
{
    switch (format) {
    case kQvReportFormatPDF:
        return QvLocalizedPrompt("kReportNamePDF", {});
    case kQvReportFormatTXT:
        return QvLocalizedPrompt("kReportNameTXT", {});
    case kQvReportFormatCSV:
        return QvLocalizedPrompt("kReportNameCSV", {});
    case kQvReportFormatChecksumList:
        return QvLocalizedPrompt("kReportNameChecksumList", {});
    case kQvReportFormatMHL:
        return QvLocalizedPrompt("kReportNameMHL", {});
    default:
        // A format without its own name is shown by its number.
        return QvLocalizedPrompt("kReportNameOther", {std::to_string(format)});
    }
}

std::string QvReportsMissingSentence(const std::vector<QvReportFormat>& missing, const std::string& drive)
{
    // No sentence at all, so callers can append the result unconditionally.
    if (missing.empty())
        return {};
    return QvLocalizedPrompt("kResultReportsMissing", {JoinedWords(ReportNames(missing)), drive});
}

std::string QvFailedJobLine(const std::string& reason, const std::vector<QvDestinationOutcome>& destinations,
                            const std::vector<QvLeftovers>& left)
{
    std::string line = QvLocalizedPrompt("kResultFailed", {reason});
    // Empty sentences add nothing. The reports-missing calls below rely on this for destinations
    // that lack none.
    const auto append = [&line](const std::string& sentence) {
        if (!sentence.empty())
            line += " " + sentence;
    };
    // False for an empty list, and false as soon as one destination had no copies to hold. Traced
    // with {4 copies, 4 verified} and {0, 0}: the flag is false, and the second destination gets
    // kResultHoldsNoCopy.
    bool everyCopyVerified = !destinations.empty();
    for (const QvDestinationOutcome& destination : destinations)
        everyCopyVerified = everyCopyVerified && destination.copies > 0 && destination.verified == destination.copies;
    if (everyCopyVerified)
        append(QvLocalizedPrompt("kResultEveryCopyVerified", {}));
    // What holds first, then what is missing: every destination is named.
    for (const QvDestinationOutcome& destination : destinations) {
        // When every copy is verified, the per-destination holds sentences and their received
        // reports are skipped entirely.
        if (everyCopyVerified)
            break;
        // Traced with 3 verified of 5: not zero, so the next branch gives "holds some copies" with
        // 3 and 5.
        if (destination.verified == 0)
            append(QvLocalizedPrompt("kResultHoldsNoCopy", {destination.drive}));
        else if (destination.verified < destination.copies)
            append(QvLocalizedPrompt("kResultHoldsSomeCopies", {destination.drive, std::to_string(destination.verified),
                                                                std::to_string(destination.copies)}));
        else if (destination.reportsReceived.empty())
            append(QvLocalizedPrompt("kResultHoldsEveryCopy", {destination.drive}));
        else
            append(QvLocalizedPrompt("kResultHoldsEveryCopyWithReports",
                                     {destination.drive, JoinedWords(ReportNames(destination.reportsReceived))}));
    }
    // Missing reports are told for each destination, even after the every-copy-verified sentence.
    for (const QvDestinationOutcome& destination : destinations)
        append(QvReportsMissingSentence(destination.reportsMissing, destination.drive));
    // What the failure left on the drives, nothing deleted, where it left anything.
    if (std::any_of(left.begin(), left.end(), LeftSomething))
        line += "\n" + QvLocalizedPrompt("kResultFailedLeft", {}) + LeftoverLines(left);
    // The leftover block is added only when some destination left something. It then lists every
    // destination, including those that left nothing.
    return line;
}

std::string QvCancelledJobLine(const std::vector<QvLeftovers>& destinations)
{
    // An empty list means the job was cancelled before it wrote to any destination.
    if (destinations.empty())
        return QvLocalizedPrompt("kResultCancelledBeforeCopying", {});
    // The leftover lines follow the cancel sentence directly, since they begin with their own
    // newline.
    return QvLocalizedPrompt("kResultCancelled", {}) + LeftoverLines(destinations);
}

std::string QvPassedWithoutProofLine(const std::vector<QvMissedReports>& drives)
{
    std::string clauses;
    for (const QvMissedReports& drive : drives) {
        // A drive that missed no reports adds no clause.
        if (drive.reports.empty())
            continue;
        const std::string reports = JoinedWords(ReportNames(drive.reports));
        // For a gone drive or a vanished destination, the clause gives neither the reason nor the
        // path. Otherwise the reason comes with the failing path, unless the path is what names
        // the drive.
        const std::string clause =
            drive.why.volumeGone || drive.why.code == kQvJobDestinationVanished
                ? QvLocalizedPrompt("kResultDriveMissedReportsGone", {drive.drive, reports})
                : WithPath(QvLocalizedPrompt("kResultDriveMissedReports", {drive.drive, reports, Reason(drive.why)}),
                           drive.why.path, drive.drive);
        // Clauses nest pairwise: c1, then kClauseSeparator(c1, c2), then kClauseSeparator(that,
        // c3).
        clauses = clauses.empty() ? clause : QvLocalizedPrompt("kClauseSeparator", {clauses, clause});
    }
    // Without any clause the line is empty, not a bare "passed" sentence.
    return clauses.empty() ? std::string() : QvLocalizedPrompt("kResultPassedWithoutProof", {clauses});
}

std::string QvChangedSourceItemsSentence(const QvChangedSourceItems& items, QvSourceItemsChange change)
{
    // A few names stay readable in a line; the count tells the rest, the log names every one.
    constexpr size_t kNamed = 5;
    const size_t count = items.names.size();
    if (count == 0)
        return {};
    // kRemovedAfterCopy is the fallback of both ternaries. Any change other than the two named
    // ones gets its keys.
    const char* one = change == QvSourceItemsChange::kAdded               ? "kResultSourceItemAdded"
                      : change == QvSourceItemsChange::kRemovedBeforeCopy ? "kResultSourceItemRemovedBeforeCopy"
                                                                          : "kResultSourceItemRemoved";
    const char* several = change == QvSourceItemsChange::kAdded               ? "kResultSourceItemsAdded"
                          : change == QvSourceItemsChange::kRemovedBeforeCopy ? "kResultSourceItemsRemovedBeforeCopy"
                                                                              : "kResultSourceItemsRemoved";
    // A single item is named alone, without a count.
    if (count == 1)
        return QvLocalizedPrompt(one, {items.names.front(), items.drive});
    // Traced with 8 names: the first 5 are kept, kListMore receives "3", and JoinedWords joins six
    // entries. With exactly 5 names, no "more" entry is added.
    std::vector<std::string> named(items.names.begin(), items.names.begin() + std::min(count, kNamed));
    if (count > kNamed)
        named.push_back(QvLocalizedPrompt("kListMore", {std::to_string(count - kNamed)}));
    return QvLocalizedPrompt(several, {std::to_string(count), items.drive, JoinedWords(named)});
}

std::string QvRenamedFoldersText(const std::vector<QvRenamedFolder>& folders)
{
    std::string text;
    // Sentences are separated by a single space. The wanted name is passed twice because the
    // prompt takes it in two places.
    for (const QvRenamedFolder& folder : folders)
        text += (text.empty() ? "" : " ") +
                QvLocalizedPrompt("kResultFolderRenamed", {folder.wanted, folder.used, folder.drive, folder.wanted});
    return text;
}

std::string QvMemoryReadBackSentence(const std::string& drive, const std::string& device, int systemError)
{
    // The reason is the generic category's text for systemError. The drive, the device and the
    // reason are passed in that order.
    return QvLocalizedPrompt("kResultReadBackFromMemory",
                             {drive, device, std::generic_category().message(systemError)});
}
