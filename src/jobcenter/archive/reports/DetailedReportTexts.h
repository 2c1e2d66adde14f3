#pragma once
// Text pieces shared by the TXT, CSV and PDF reports: localised labels that must exist, intervals
// that tolerate missing times, and the quoting each format needs so that whatever a card's file
// names hold, the report stays well-formed.

#include "foundation/QvError.h"
#include "jobcenter/archive/ArchivedRecords.h"

#include <string>
#include <string_view>
#include <vector>

// A label key without text in the localisation table.
constexpr QvError kQvReportMissingLabel = 72;

// The localised text of `key`; "" with 72 when the table has no text for it.
std::string QvReportLabel(const char* key, QvError* error);

// The interval text of two times written in `format`. A time that is missing ("N/A", "unknown" or
// empty) makes the interval "N/A": a task never copied or never verified still gets its report.
// A time that is there but does not parse gives its parse code.
std::string QvReportIntervalText(const std::string& start, const std::string& end, const char* format, QvError* error);

// One CSV cell: the text in double quotes, every quote inside doubled; commas and line breaks stay
// inside the quotes.
std::string QvCsvCell(std::string_view text);
// What a CSV cell holds of a text from the card (a clip value): a text that a spreadsheet would take
// for a formula (it begins with "=", "+", "-", "@", TAB or CR) with a leading "'", so that it is
// read as text; any other as it is.
std::string QvCsvCardValueText(std::string_view text);

// A frame file of an image sequence ("ari" or "arx"), which the file pass lists besides its clip.
bool QvIsImageSequenceFramePath(const std::string& path);

// Every label the detailed reports print, looked up once per report.
struct QvReportLabels
{
    std::string offloadSummary, offloadDetails, offloadName, finalStatus, failed, verified, notVerified;
    std::string replicated, notCopied, offloadSize, checksumType, offloadStartDate, offloadFinishDate, totalTime;
    std::string systemDetails, operatingSystem, logicalProcessors, totalSystemRam, notes, totalNumberOfFiles;
    std::string detailsForRootSource, fullPath, destination, videoFiles, allFiles, size, status, checksum;
    std::string frameRate, timeCode, camera, format, video, dimensions, codec, duration, copy, startDate, endDate;
    std::string verify, sourcePath, sourceSize, sourceStatus, source, destinationPath, destinationSize;
    std::string destinationStatus, errorCode, modificationTimes, readBack;

    // Every text from the localisation table; 72 (and the labels read so far) when one is missing.
    static QvReportLabels load(QvError* error);
};

// One task of a detailed report as text, built once and written by whichever report needs it.
struct QvDetailedDestinationTexts
{
    std::string path, size, status, checksum;
    std::string code; // the copy's own code with its words, 0 when verified
};

struct QvDetailedTaskTexts
{
    std::string sourcePath, sourceSize, sourceStatus, sourceChecksum;
    std::string errorCode; // the task's code alone
    std::string errorText; // with its words
    std::string copyStart, copyEnd, copyTotal, verifyStart, verifyEnd, verifyTotal;
    std::vector<QvDetailedDestinationTexts> destinations;
};

// One clip's values; "N/A" where nothing could be read.
struct QvClipTexts
{
    std::string sourcePath;
    std::string frameRate = kQvReportNotAvailable, timeCode = kQvReportNotAvailable, camera = kQvReportNotAvailable;
    std::string dimension = kQvReportNotAvailable, duration = kQvReportNotAvailable, codec = kQvReportNotAvailable;

    // The frame rate followed by " FPS", or "N/A" alone.
    std::string frameRateWithUnit() const;
};
