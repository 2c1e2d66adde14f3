#pragma once
// What a job leaves in its archive and the reports read back from it: the report formats, the
// stored form of dates, a clip's metadata record, and the readers of stored payloads. Jobs and
// reports both use these; neither owns them.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <string>
#include <vector>

typedef int32_t QvReportFormat;
constexpr QvReportFormat kQvReportFormatNone = 0;
constexpr QvReportFormat kQvReportFormatPDF = 1;
constexpr QvReportFormat kQvReportFormatTXT = 2;
constexpr QvReportFormat kQvReportFormatCSV = 3;
constexpr QvReportFormat kQvReportFormatChecksumList = 4;
constexpr QvReportFormat kQvReportFormatMHL = 5;

// The job record's frame of the destinations found gone from their drive after the copy (path
// payloads, as in "kDestinationFrameType"); only in the record of a job that had one.
constexpr const char* kVanishedDestinationsFrameType = "kVanishedDestinationsFrameType";

// An output folder a report did not reach: the folder, the code, and the system's reason (errno of
// the call that failed; 0 when no call failed with one).
struct QvReportMiss
{
    std::string folder;
    QvError code = 0;
    int systemError = 0;
};

// Job.plist's record of the job's report phase, written at archiving with "kReportPhaseEndedKey"
// false and rewritten once the phase is over with it true and "kReportPhaseErrorCodeKey" the
// phase's first failure (0 when every report, checksum list and MHL was made and copied out). An
// archive whose record says the phase never ended, or ended in a failure, lacks proof on its
// drives; one without the record was written before jobs kept it.
constexpr const char* kReportPhaseFrameType = "kReportPhaseFrameType";
constexpr const char* kReportPhaseEndedKey = "kReportPhaseEndedKey";
constexpr const char* kReportPhaseErrorCodeKey = "kReportPhaseErrorCodeKey";
// Puts the record of the report phase into a job record's packet, in place of any earlier.
QvError QvSetReportPhaseFrame(QvPacketRec* packet, bool ended, QvError phaseCode);

// The stored form of every date in the archive.
constexpr const char* kQvStoredDateFormat = "%Y-%m-%d %H:%M:%S";

// Job.plist's record of when its job ended, finer than its stored end date (whole seconds): the end
// time in microseconds since 1970 and the order in which the program's jobs ended (a count that
// grows with every job that ends), so that the history is trimmed oldest first also among jobs that
// ended in one second. Records written before it lack the frame and are ordered by their end date.
constexpr const char* kJobEndOrderFrameType = "kJobEndOrderFrameType";
constexpr const char* kJobEndMicrosecondsKey = "kJobEndMicrosecondsKey";
constexpr const char* kJobEndSequenceKey = "kJobEndSequenceKey";

// Job.plist's notes per destination, a frame written only when there is something to say: a list of
// texts, one per destination in the order of the destinations ("" for one with nothing to say).
constexpr const char* kDestinationNotesFrameType = "kDestinationNotesFrameType";
// What the destination's file system did not keep of the copies' modification times.
constexpr const char* kModificationTimesNotesKey = "kModificationTimesNotesKey";
// That the destination's copies were read back from the computer's memory, not from the drive, and
// how to check the drive itself.
constexpr const char* kReadBackNotesKey = "kReadBackNotesKey";

// What is written for a value that is not there (a time never stamped, a clip value nobody could
// read).
constexpr const char* kQvReportNotAvailable = "N/A";

// Codes of the stored-payload readers.
constexpr QvError kQvReportMissingPayload = 26;
constexpr QvError kQvReportNullData = 51;
constexpr QvError kQvReportMissingFrame = 67;
constexpr QvError kQvReportNoList = 174;
constexpr QvError kQvReportBadPath = 191;

// Each copy's own outcome in a task frame, one element per destination (unsigned 64-bit lists):
// its QvSubTask (4 verified, 3 written whole, 2 begun) and its own error. Archives written before
// them lack both; the task's state and error then stand for every copy.
constexpr const char* kQvCopyStatesKey = "kJobTaskDestinationStateKey";
constexpr const char* kQvCopyErrorsKey = "kJobTaskDestinationErrorCodeKey";
// The path each copy that never took its final name lies under (a list of paths, one per
// destination, "" for a copy under its final name); only in frames of a task that left one.
constexpr const char* kQvCopyTemporaryPathsKey = "kJobTaskDestinationTemporaryPathKey";
// 1 in the frame of a task whose source the check after the copy found removed from its card
// (an integer); absent otherwise.
constexpr const char* kQvSourceRemovedAfterCopyKey = "kSourceRemovedAfterCopyKey";
// A code as the unsigned list keeps it, and back (a negative code survives the round trip).
inline uint64_t QvStoredCopyError(QvError code)
{
    return static_cast<uint32_t>(code);
}
inline QvError QvCopyErrorFromStored(uint64_t value)
{
    return static_cast<QvError>(static_cast<uint32_t>(value));
}

// One clip's metadata as the clip tasks write it; every text starts as "N/A".
struct QvMetaDataRecV2
{
    std::string frameRate = kQvReportNotAvailable;
    std::string timeCode = kQvReportNotAvailable;
    std::string cameraType = kQvReportNotAvailable;
    std::string dimension = kQvReportNotAvailable;
    std::string duration = kQvReportNotAvailable;
    std::string codecName = kQvReportNotAvailable;
    std::string sourcePath = kQvReportNotAvailable;
    std::string uuid = kQvReportNotAvailable;
};

// The metadata file's frame (spelled so by the clip tasks).
constexpr const char* kQvVideoInformationFrameType = "kVideoInfomationFrameType";

// The text of a payload up to its terminator or its stored length ("" without data).
std::string QvStoredPayloadText(QvPayloadRec* payload);
// The bytes of path payload `index` of a job record's path frame: its stored text, or the bytes kept
// beside it where they differ (a name that is not UTF-8); "" when there is no such payload.
std::string QvStoredJobPathBytes(QvPacketRec* job, const std::string& frameKey, size_t index);
// A number payload (integer, choice, 64-bit) stored as 4 or 8 bytes; false when it holds neither.
bool QvStoredPayloadNumber(QvPayloadRec* payload, long long* value);

// New string (free) of a text payload; 26 missing payload, 51 no data.
char* CopyPayloadStringDataFromFrame(QvFrameRec* frame, const char* key, QvError* error);
// 26 when the payload or its data is missing.
long long GetPayloadLongLongDataFromFrame(QvFrameRec* frame, const char* key, QvError* error);
// 174 without a list, 67 without a frame; every payload must be a path (191 otherwise) and its
// text is appended to the list.
QvError CopyPathsFromFrameToPathArray(QvFrameRec* frame, std::vector<std::string>* list);
