// The words the window shows for a job's failures and what it leaves.

#include "jobcenter/jobs/FailureTexts.h"

#include "foundation/QvPathCodes.h"
#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/QvChecksum.h"
#include "jobcenter/jobs/Job.h"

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

// One row of kWordings: a code takes this wording only when raised on this side. kQvTaskCannotOpen
// has two rows, so it reads as a failed write on the destination and as a failed read on the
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

// Linear search matching both code and side; the first matching row wins. Any pair not listed,
// including every code raised with Side::kUnknown, gives kOther.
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
    // A system error, when set, outranks the code: with systemError ENOSPC the reason is the
    // generic category's text for that errno, whatever code came with it.
    if (place.systemError != 0)
        return std::generic_category().message(place.systemError);
    const std::string description = QvErrorGetDescription(place.code);
    // An empty description falls back to QvErrorCodeText, so the reason slot is not left to an
    // empty description.
    return !description.empty() ? description : QvErrorCodeText(place.code);
}

// "A", "A and B", "A, B and C".
std::string JoinedWords(const std::vector<std::string>& words)
{
    if (words.empty())
        return {};
    // Trace for ["A", "B", "C"]: the loop runs for index 1 only, giving kListSeparator of A and B,
    // then kListLastTwo joins that with C. Two words skip the loop and take only kListLastTwo; one
    // word is returned as it is.
    std::string joined = words.front();
    for (size_t index = 1; index + 1 < words.size(); ++index)
        joined = QvLocalizedPrompt("kListSeparator", {joined, words[index]});
    if (words.size() > 1)
        joined = QvLocalizedPrompt("kListLastTwo", {joined, words.back()});
    return joined;
}

std::vector<std::string> ReportNames(const std::vector<QvReportFormat>& formats)
{
    std::vector<std::string> names;
    for (const QvReportFormat format : formats)
        names.push_back(QvReportDisplayName(format));
    return names;
}

} // namespace

std::string QvFailureSentence(const QvFailurePlace& place)
{
    // Volume and path each fall back to the other, so a place with only a path still fills both
    // slots of the prompt.
    const std::string volume = !place.volumeName.empty() ? place.volumeName : place.path;
    const std::string path = !place.path.empty() ? place.path : place.volumeName;
    const Wording wording = WordingOf(place);
    // Destination checks run in a fixed order: gone, then full, then the table's wording. A write
    // failure carrying ENOSPC therefore reads as a full volume, not as a copy not written.
    switch (place.side) {
    case Side::kDestination:
        // A gone volume, by flag or by kQvJobDestinationVanished, is reported before any system
        // error or code is looked at.
        if (place.volumeGone || place.code == kQvJobDestinationVanished)
            return QvLocalizedPrompt("kFailureDestinationGone", {volume, path});
        // EDQUOT is worded as a full destination just as ENOSPC is.
        if (place.systemError == ENOSPC || place.systemError == EDQUOT)
            return QvLocalizedPrompt("kFailureDestinationFull", {volume, Reason(place), path});
        if (wording == Wording::kNotWritten)
            return QvLocalizedPrompt("kFailureDestinationNotWritten", {volume, Reason(place), path});
        if (wording == Wording::kNotVerified)
            return QvLocalizedPrompt("kFailureCopyNotVerified", {volume, Reason(place), path});
        return QvLocalizedPrompt("kFailureOnDestination", {volume, Reason(place), path});
    case Side::kSource:
        // duringFinalCheck is consulted only here, to tell a source lost during the final check
        // from one lost earlier.
        if (place.volumeGone)
            return place.duringFinalCheck ? QvLocalizedPrompt("kFailureSourceGoneDuringCheck", {volume, path})
                                          : QvLocalizedPrompt("kFailureSourceGone", {volume, path});
        if (wording == Wording::kNotRead)
            return QvLocalizedPrompt("kFailureSourceNotRead", {volume, Reason(place), path});
        return QvLocalizedPrompt("kFailureOnSource", {volume, Reason(place), path});
    // An unknown side falls out of the switch to the bare reason, without volume or path.
    case Side::kUnknown:
        break;
    }
    return Reason(place);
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
        // A format with no name of its own is shown by its number through kReportNameOther.
        return QvLocalizedPrompt("kReportNameOther", {std::to_string(format)});
    }
}

std::string QvReportsMissingSentence(const std::vector<QvReportFormat>& missing, const std::string& volumeName)
{
    // An empty list gives an empty string, which the append in QvFailedJobLine drops.
    if (missing.empty())
        return {};
    return QvLocalizedPrompt("kResultReportsMissing", {JoinedWords(ReportNames(missing)), volumeName});
}

std::string QvFailedJobLine(const std::string& reason, const std::vector<QvDestinationOutcome>& destinations)
{
    // The line opens with the failure sentence; each later sentence is added after one space, and
    // empty ones are skipped.
    std::string line = QvLocalizedPrompt("kResultFailed", {reason});
    const auto append = [&line](const std::string& sentence) {
        if (!sentence.empty())
            line += " " + sentence;
    };
    // True only when there is at least one destination and each has at least one copy, all
    // verified. With copies and verified of 2/2 and 1/1 it is true; a destination with 0 copies
    // makes it false.
    bool everyCopyVerified = !destinations.empty();
    for (const QvDestinationOutcome& destination : destinations)
        everyCopyVerified = everyCopyVerified && destination.copies > 0 && destination.verified == destination.copies;
    // When every copy is verified, this one sentence replaces the per-destination holdings below.
    if (everyCopyVerified)
        append(QvLocalizedPrompt("kResultEveryCopyVerified", {}));
    // What holds first, then what is missing.
    for (const QvDestinationOutcome& destination : destinations) {
        // A destination with nothing verified gets no holding sentence; its missing reports are
        // still named by the last loop.
        if (everyCopyVerified || destination.verified == 0)
            continue;
        // With verified 1 of copies 3 the sentence gets "1" and "3"; verified equal to copies
        // reaches the holds-every-copy sentences, which name the received reports when there are
        // any.
        if (destination.verified < destination.copies)
            append(QvLocalizedPrompt(
                "kResultHoldsSomeCopies",
                {destination.volumeName, std::to_string(destination.verified), std::to_string(destination.copies)}));
        else if (destination.reportsReceived.empty())
            append(QvLocalizedPrompt("kResultHoldsEveryCopy", {destination.volumeName}));
        else
            append(QvLocalizedPrompt("kResultHoldsEveryCopyWithReports",
                                     {destination.volumeName, JoinedWords(ReportNames(destination.reportsReceived))}));
    }
    // Missing reports come after all holdings, one sentence per destination that lacks any, also
    // when every copy was verified.
    for (const QvDestinationOutcome& destination : destinations)
        append(QvReportsMissingSentence(destination.reportsMissing, destination.volumeName));
    return line;
}

std::string QvCancelledJobLine(const std::vector<QvCancelLeftovers>& destinations)
{
    // An empty leftovers list is read as a job cancelled before copying began.
    if (destinations.empty())
        return QvLocalizedPrompt("kResultCancelledBeforeCopying", {});
    std::string line = QvLocalizedPrompt("kResultCancelled", {});
    for (const QvCancelLeftovers& destination : destinations) {
        std::vector<std::string> parts;
        // Whole copies and unfinished temporary files are counted separately; a destination with
        // neither gets the left-nothing text, so every destination is named.
        if (destination.wholeCopies > 0)
            parts.push_back(QvLocalizedPrompt("kResultLeftWhole", {std::to_string(destination.wholeCopies)}));
        if (!destination.temporaryFiles.empty())
            parts.push_back(
                QvLocalizedPrompt("kResultLeftUnfinished", {std::to_string(destination.temporaryFiles.size())}));
        if (parts.empty())
            parts.push_back(QvLocalizedPrompt("kResultLeftNothing", {}));
        std::string joined = parts.front();
        // Parts are joined with a plain "; ", not the localized list prompts that JoinedWords
        // uses.
        for (size_t index = 1; index < parts.size(); ++index)
            joined += "; " + parts[index];
        line += "\n" + QvLocalizedPrompt("kResultLeftAt", {destination.volumeName, destination.folder, joined});
        // Each temporary file follows on its own indented line with its size, formatted by
        // QvStringGetByteConvertedNSString.
        for (const auto& [name, size] : destination.temporaryFiles)
            line += "\n    " + QvLocalizedPrompt("kResultLeftFile", {name, QvStringGetByteConvertedNSString(size)});
    }
    return line;
}

std::string QvRenamedFoldersText(const std::vector<QvRenamedFolder>& folders)
{
    std::string text;
    for (const QvRenamedFolder& folder : folders)
        text +=
            (text.empty() ? "" : " ") +
            QvLocalizedPrompt("kResultFolderRenamed", {folder.wanted, folder.used, folder.volumeName, folder.wanted});
    return text;
}
