// Text pieces the TXT, CSV and PDF reports share: labels, intervals, CSV cells and clip texts.

#include "jobcenter/archive/reports/DetailedReportTexts.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvLocalisation.h"
#include "foundation/QvPathNames.h"

#include <cstdlib>
#include <memory>

namespace {

// A time counts as missing only when it is empty, kQvReportNotAvailable or "unknown"; any other
// text, even one that is malformed, goes on to the date parser so that its parse code reaches the
// caller.
bool IsMissingTime(const std::string& text)
{
    return text.empty() || text == kQvReportNotAvailable || text == "unknown";
}

} // namespace

std::string QvReportLabel(const char* key, QvError* error)
{
    const QvLocalisationTable& table = QvLocalisationTable::shared();
    // The null key is tested before `contains`, so a null never reaches the table, and `lookup`
    // runs only for a key the table is known to hold.
    if (key == nullptr || !table.contains(key)) {
        QvErrorSet(error, kQvReportMissingLabel);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return table.lookup(key);
}

std::string QvReportIntervalText(const std::string& start, const std::string& end, const char* format, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // Either end missing gives "N/A" with no error: a task with a verify start but a verify end of
    // "unknown" still gets an interval text.
    if (IsMissingTime(start) || IsMissingTime(end))
        return kQvReportNotAvailable;
    QvError code = kQvNoError;
    // The date function allocates the text; the unique_ptr releases it with std::free on every
    // return, after the copy into the std::string at the end.
    std::unique_ptr<char, decltype(&std::free)> text(
        QvDateTimeCreateTimeIntervalStringWithDateStrings(start.c_str(), end.c_str(), format, &code), &std::free);
    // A null text without a code is reported as kQvDateTimeAllocationFailed, so the caller never
    // sees success together with an empty interval.
    if (code != kQvNoError || text == nullptr) {
        QvErrorSet(error, code != kQvNoError ? code : kQvDateTimeAllocationFailed);
        return {};
    }
    return text.get();
}

// Example: ab"c becomes "ab""c". The reserve of size + 2 covers only the enclosing quotes; each
// doubled quote grows the string past it.
std::string QvCsvCell(std::string_view text)
{
    std::string cell;
    cell.reserve(text.size() + 2);
    cell += '"';
    for (char c : text) {
        if (c == '"')
            cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string QvCsvCardValueText(std::string_view text)
{
    // Only the first character is tested: "-12" becomes "'-12", while "1-2" stays as it is. An
    // empty text is returned unchanged.
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    if (text.empty() || kFormulaStarts.find(text.front()) == std::string_view::npos)
        return std::string(text);
    return "'" + std::string(text);
}

bool QvIsImageSequenceFramePath(const std::string& path)
{
    static const char* const kFrameExtensions[] = {"ari", "arx"};
    // The count 2 must match the length of kFrameExtensions.
    return DoesExtensionMatch(path.c_str(), kFrameExtensions, 2, nullptr);
}

QvReportLabels QvReportLabels::load(QvError* error)
{
    QvReportLabels labels;
    // Each localisation key is paired with a pointer to the member it fills, so one loop loads
    // every label. A new label needs both a field in QvReportLabels and a row here.
    const struct
    {
        const char* key;
        std::string QvReportLabels::*field;
    } kEntries[] = {
        {"kOffloadSummary", &QvReportLabels::offloadSummary},
        {"kOffloadDetails", &QvReportLabels::offloadDetails},
        {"kOffloadName", &QvReportLabels::offloadName},
        {"kFinalStatus", &QvReportLabels::finalStatus},
        {"kFailed", &QvReportLabels::failed},
        {"kVerified", &QvReportLabels::verified},
        {"kNotVerified", &QvReportLabels::notVerified},
        {"kReplicated", &QvReportLabels::replicated},
        {"kNotCopied", &QvReportLabels::notCopied},
        {"kOffloadSize", &QvReportLabels::offloadSize},
        {"kChecksumType", &QvReportLabels::checksumType},
        {"kOffloadStartDate", &QvReportLabels::offloadStartDate},
        {"kOffloadFinishDate", &QvReportLabels::offloadFinishDate},
        {"kTotalTime", &QvReportLabels::totalTime},
        {"kSystemDetails", &QvReportLabels::systemDetails},
        {"kOperatingSystem", &QvReportLabels::operatingSystem},
        {"kLogicalProcessors", &QvReportLabels::logicalProcessors},
        {"kTotalSystemRam", &QvReportLabels::totalSystemRam},
        {"kNotes", &QvReportLabels::notes},
        {"kModificationTimes", &QvReportLabels::modificationTimes},
        {"kReadBack", &QvReportLabels::readBack},
        {"kTotalNumberOfFiles", &QvReportLabels::totalNumberOfFiles},
        {"kDetailsForRootSource", &QvReportLabels::detailsForRootSource},
        {"kFullPath", &QvReportLabels::fullPath},
        {"kDestination", &QvReportLabels::destination},
        {"kVideoFiles", &QvReportLabels::videoFiles},
        {"kAllFiles", &QvReportLabels::allFiles},
        {"kSize", &QvReportLabels::size},
        {"Status", &QvReportLabels::status},
        {"kChecksum", &QvReportLabels::checksum},
        {"kFrameRate", &QvReportLabels::frameRate},
        {"kTimeCode", &QvReportLabels::timeCode},
        {"kCamera", &QvReportLabels::camera},
        {"kFormat", &QvReportLabels::format},
        {"kVideo", &QvReportLabels::video},
        {"kDimensions", &QvReportLabels::dimensions},
        {"kCodec", &QvReportLabels::codec},
        {"kDuration", &QvReportLabels::duration},
        {"kCopy", &QvReportLabels::copy},
        {"kStartDate", &QvReportLabels::startDate},
        {"kEndDate", &QvReportLabels::endDate},
        {"kVerify", &QvReportLabels::verify},
        {"kSourcePath", &QvReportLabels::sourcePath},
        {"kSourceSize", &QvReportLabels::sourceSize},
        {"kSourceStatus", &QvReportLabels::sourceStatus},
        {"kSource", &QvReportLabels::source},
        {"kDestinationPath", &QvReportLabels::destinationPath},
        {"kDestinationSize", &QvReportLabels::destinationSize},
        {"kDestinationStatus", &QvReportLabels::destinationStatus},
        {"kErrorCode", &QvReportLabels::errorCode},
    };
    for (const auto& entry : kEntries) {
        QvError code = kQvNoError;
        labels.*entry.field = QvReportLabel(entry.key, &code);
        // The loop stops at the first missing key: the fields read so far are kept, the later ones
        // stay empty, and the error is set on the returned labels.
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return labels;
        }
    }
    QvErrorSet(error, kQvNoError);
    return labels;
}

std::string QvClipTexts::frameRateWithUnit() const
{
    // The comparison is exact, so "25" becomes "25 FPS", while "N/A" gets no unit.
    return frameRate == kQvReportNotAvailable ? frameRate : frameRate + " FPS";
}
