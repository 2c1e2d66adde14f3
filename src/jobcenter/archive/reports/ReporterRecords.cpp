// What the reports read back from the archived records: each task frame into a task record, and the
// job's own frames (ID, UUID, sizes, dates, sources, destinations).

#include "jobcenter/archive/reports/Reporter.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvPacket.h"
#include "foundation/QvStoredText.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/RawBytesKeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The four data types that parseTaskFrame accepts for its text keys; a text key with any other
// type fails with kQvPacketErrorDataType.
bool IsTextType(QvDataType type)
{
    return type == kQvDataTypeString || type == kQvDataTypePath || type == kQvDataTypeMissingPath ||
           type == kQvDataTypeTags;
}

// Accepts only string lists. A null element becomes an empty string, so each index still lines up
// with the other per-destination lists. The vector is cleared only after the checks pass, so on
// error it keeps its earlier content.
QvError ListTexts(QvPayloadRec* payload, std::vector<std::string>* texts)
{
    QvError code = 0;
    QvListRec* list = QvPayloadGetList(payload, &code);
    if (list == nullptr)
        return code != 0 ? code : kQvReportNullData;
    if (list->fKind != kQvDataTypeString)
        return kQvPacketErrorDataType;
    texts->clear();
    for (uint32_t i = 0; i < list->fCount; ++i) {
        const char* text = static_cast<const char*>(list->fElements[i]);
        texts->push_back(text != nullptr ? text : "");
    }
    return 0;
}

// The sizes are kept in the element pointer slots themselves, so each value is recovered by
// turning the pointer back into an integer. As in ListTexts, the vector is cleared only once the
// list is known to hold unsigned 64-bit values.
QvError ListSizes(QvPayloadRec* payload, std::vector<uint64_t>* sizes)
{
    QvError code = 0;
    QvListRec* list = QvPayloadGetList(payload, &code);
    if (list == nullptr)
        return code != 0 ? code : kQvReportNullData;
    if (list->fKind != kQvDataTypeULongLong)
        return kQvPacketErrorDataType;
    sizes->clear();
    for (uint32_t i = 0; i < list->fCount; ++i)
        sizes->push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list->fElements[i])));
    return 0;
}

// The first list met sets the destination count; a later one of another length is 116.
QvError CheckDestinationCount(QvTaskInfoRecV2* record, size_t count)
{
    // A negative count means no list has been met yet. For example, a destination list of 2 sets
    // the count to 2, and a checksum list of 3 then returns kQvReportListLengths.
    if (record->destinationCount < 0) {
        record->destinationCount = int32_t(count);
        return 0;
    }
    return size_t(record->destinationCount) == count ? 0 : kQvReportListLengths;
}

} // namespace

// ---- Task records ----

void Reporter::initTaskInfoRec(QvTaskInfoRecV2* record)
{
    // Null is ignored. Otherwise the record is reset and ten text fields get "N/A", which
    // isTaskAVideo and isTaskCopied compare against; a field the frame does not carry stays "N/A".
    if (record == nullptr)
        return;
    *record = QvTaskInfoRecV2();
    for (std::string* text : {&record->sourcePath, &record->sourceChecksum, &record->basePath, &record->copyStartTime,
                              &record->copyEndTime, &record->verifyStartTime, &record->verifyEndTime, &record->hashDate,
                              &record->taskUUID, &record->metadataFilename})
        *text = "N/A";
}

// Empties the paths, checksums and file sizes; the other lists of the record are left as they are.
void Reporter::deinitTaskInfoRec(QvTaskInfoRecV2* record)
{
    if (record == nullptr)
        return;
    record->destinationFileSizes.clear();
    record->destinationChecksums.clear();
    record->destinationPaths.clear();
}

// Walks every payload by index, matching text keys through the table, then numeric keys, then list
// keys; keys it does not know are skipped. The first error returns at once and leaves the record
// partly filled. Only keys that are present overwrite fields, so the record should come from
// initTaskInfoRec.
QvError Reporter::parseTaskFrame(QvFrameRec* frame, QvTaskInfoRecV2* record, ReportDateTexts* dates)
{
    if (record == nullptr)
        return kQvReportNoRecord;
    if (frame == nullptr)
        return kQvReportMissingFrame;
    // The member pointer lets one loop fill any of the string fields; time marks the values that
    // must be reformatted as dates.
    struct TextKey
    {
        const char* key;
        std::string QvTaskInfoRecV2::*field;
        bool time;
    };
    static const TextKey kTexts[] = {
        {"kSourcePathKey", &QvTaskInfoRecV2::sourcePath, false},
        {"kBasePathKey", &QvTaskInfoRecV2::basePath, false},
        {"kSourceChecksumKey", &QvTaskInfoRecV2::sourceChecksum, false},
        {"kUUIDKey", &QvTaskInfoRecV2::taskUUID, false},
        {"kMetadataFilenameKey", &QvTaskInfoRecV2::metadataFilename, false},
        {"kCopyStartTimeKey", &QvTaskInfoRecV2::copyStartTime, true},
        {"kCopyEndTimeKey", &QvTaskInfoRecV2::copyEndTime, true},
        {"kVerifyStartTimeKey", &QvTaskInfoRecV2::verifyStartTime, true},
        {"kVerifyEndTimeKey", &QvTaskInfoRecV2::verifyEndTime, true},
        {"kHashDateKey", &QvTaskInfoRecV2::hashDate, true},
    };
    const uint32_t count = QvFrameGetCount(frame);
    for (uint32_t index = 0; index < count; ++index) {
        QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, nullptr);
        if (payload == nullptr)
            return kQvReportMissingPayload;
        const std::string_view key(payload->fKey);
        bool handled = false;
        for (const TextKey& text : kTexts) {
            if (key != text.key)
                continue;
            handled = true;
            // A known text key with no data is an error, not a blank field.
            if (payload->fDataLength == 0)
                return kQvReportNullData;
            if (!IsTextType(payload->fDataType))
                return kQvPacketErrorDataType;
            std::string value = QvStoredPayloadText(payload);
            if (text.time) {
                // When date texts are given they do the reformatting; otherwise the stored date
                // format is rewritten to kQvTaskInfoTimeFormat. A failure of either ends the
                // frame.
                const QvError code = dates != nullptr ? dates->reformat(&value)
                                                      : QvDateTimeReformatDateNSString(&value, kQvStoredDateFormat,
                                                                                       kQvTaskInfoTimeFormat);
                if (code != 0)
                    return code;
            }
            record->*text.field = std::move(value);
            break;
        }
        if (handled)
            continue;
        // The four numeric keys share one read. The size is taken as unsigned, the error code and
        // state are narrowed to 32 bits, and any nonzero value means the source was removed after
        // the copy.
        long long number = 0;
        if (key == "kSourceFileSizeKey" || key == "kErrorCodeKey" || key == "kSubTaskStateKey" ||
            key == kQvSourceRemovedAfterCopyKey) {
            if (payload->fDataLength == 0)
                return kQvReportNullData;
            if (!QvStoredPayloadNumber(payload, &number))
                return kQvPacketErrorDataType;
            if (key == "kSourceFileSizeKey")
                record->sourceFileSize = uint64_t(number);
            else if (key == "kErrorCodeKey")
                record->errorCode = int32_t(number);
            else if (key == kQvSourceRemovedAfterCopyKey)
                record->sourceRemovedAfterCopy = number != 0;
            else
                record->subTaskState = int32_t(number);
        } else if (key == "kJobTaskDestinationListKey" || key == "kJobTaskDestinationChecksumKey" ||
                   key == kQvCopyTemporaryPathsKey) {
            // Any key that is neither the destination list nor the temporary paths here is the
            // checksum key.
            std::vector<std::string>& target = key == "kJobTaskDestinationListKey" ? record->destinationPaths
                                               : key == kQvCopyTemporaryPathsKey   ? record->destinationTemporaryPaths
                                                                                   : record->destinationChecksums;
            // The length is checked only after a successful read; whichever destination list comes
            // first fixes the count for the rest.
            QvError code = ListTexts(payload, &target);
            if (code == 0)
                code = CheckDestinationCount(record, target.size());
            if (code != 0)
                return code;
        } else if (key == "kJobTaskDestinationFileSizeKey") {
            QvError code = ListSizes(payload, &record->destinationFileSizes);
            if (code == 0)
                code = CheckDestinationCount(record, record->destinationFileSizes.size());
            if (code != 0)
                return code;
        } else if (key == kQvCopyStatesKey || key == kQvCopyErrorsKey) {
            // The state and error lists are read as integers, counted against the destinations,
            // and each value is converted by QvCopyErrorFromStored.
            std::vector<uint64_t> values;
            QvError code = ListSizes(payload, &values);
            if (code == 0)
                code = CheckDestinationCount(record, values.size());
            if (code != 0)
                return code;
            std::vector<int32_t>& target =
                key == kQvCopyStatesKey ? record->destinationStates : record->destinationErrorCodes;
            target.clear();
            for (const uint64_t value : values)
                target.push_back(QvCopyErrorFromStored(value));
        } else if (key == "kThumbnailListKey") {
            std::vector<std::string> paths;
            const QvError code = ListTexts(payload, &paths);
            if (code != 0)
                return code;
            // At most four thumbnails are kept: six paths leave the first four and a
            // thumbnailCount of 4. This list does not take part in the destination count.
            if (paths.size() > 4)
                paths.resize(4);
            record->thumbnailPaths = std::move(paths);
            record->thumbnailCount = int32_t(record->thumbnailPaths.size());
        }
    }
    // Lists that the frame did not carry read as empty entries, so every destination has all three.
    if (record->destinationCount > 0) {
        // Resizing pads absent or shorter lists. A count of 3 from the paths alone gives three
        // empty checksums and three sizes of 0. Temporary paths are padded only when present, so
        // an empty list still means none were recorded.
        const size_t destinations = size_t(record->destinationCount);
        record->destinationPaths.resize(destinations);
        record->destinationChecksums.resize(destinations);
        record->destinationFileSizes.resize(destinations, 0);
        if (!record->destinationTemporaryPaths.empty())
            record->destinationTemporaryPaths.resize(destinations);
        // A frame with one of the two outcome lists has both (a missing one reads as not begun, no error).
        if (!record->destinationStates.empty() || !record->destinationErrorCodes.empty()) {
            record->destinationStates.resize(destinations, 0);
            record->destinationErrorCodes.resize(destinations, 0);
        }
    }
    return 0;
}

bool Reporter::isTaskAVideo(const QvTaskInfoRecV2& record)
{
    // A task counts as a video when it carries a metadata filename, that is, anything other than
    // the "N/A" set by initTaskInfoRec.
    return record.metadataFilename != "N/A";
}

bool Reporter::isTaskVerified(const QvTaskInfoRecV2& record)
{
    return record.subTaskState == kQvSubTaskFinished && record.errorCode == 0;
}

bool Reporter::isTaskCopied(const QvTaskInfoRecV2& record)
{
    // Copied when the state is 3 or more, or when a copy end time was recorded even if the state
    // is lower.
    return record.subTaskState >= 3 || record.copyEndTime != "N/A";
}

bool Reporter::anyCopyWrittenWhole(const QvTaskInfoRecV2& record)
{
    // Frames without per-destination states fall back to the task-level test. Otherwise one
    // destination at kQvSubTaskWrittenWhole or beyond is enough.
    if (record.destinationStates.empty())
        return isTaskCopied(record);
    return std::any_of(record.destinationStates.begin(), record.destinationStates.end(),
                       [](int32_t state) { return state >= kQvSubTaskWrittenWhole; });
}

bool Reporter::isCopyVerified(const QvTaskInfoRecV2& record, size_t index)
{
    // Uses the same fallback as anyCopyWrittenWhole. An index past either list reads as not
    // verified.
    if (record.destinationStates.empty())
        return isTaskVerified(record);
    return index < record.destinationStates.size() && record.destinationStates[index] == kQvSubTaskFinished &&
           index < record.destinationErrorCodes.size() && record.destinationErrorCodes[index] == 0;
}

QvError Reporter::copyErrorCode(const QvTaskInfoRecV2& record, size_t index)
{
    // A destination's own nonzero code comes first; otherwise a verified copy gives 0 and any
    // other gives the task's code. For example, codes {0, 7} at index 1 give 7, while index 0, if
    // not verified, gives record.errorCode.
    if (index < record.destinationErrorCodes.size() && record.destinationErrorCodes[index] != 0)
        return record.destinationErrorCodes[index];
    return isCopyVerified(record, index) ? 0 : record.errorCode;
}

namespace {

// Each path of the list replaced by the bytes the frame's companion list under `key` keeps for it.
void TakeListBytes(QvFrameRec* frame, const char* key, std::vector<std::string>& paths)
{
    // A missing or non-string companion list leaves the paths as they are. Only indices present in
    // both lists are touched, and an empty or null element keeps its path.
    QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, key, nullptr);
    const QvListRec* list = payload != nullptr ? QvPayloadGetList(payload, nullptr) : nullptr;
    if (list == nullptr || list->fKind != kQvDataTypeString)
        return;
    for (uint32_t index = 0; index < list->fCount && index < paths.size(); ++index) {
        const char* raw = static_cast<const char*>(list->fElements[index]);
        if (raw != nullptr && raw[0] != '\0')
            paths[index] = QvStoredBytes(paths[index], raw);
    }
}

} // namespace

void Reporter::takeDestinationBytes(QvFrameRec* frame, std::vector<std::string>& destinationPaths)
{
    TakeListBytes(frame, kJobTaskDestinationListRawBytesKey, destinationPaths);
}

void Reporter::takeNameBytes(QvFrameRec* frame, QvTaskInfoRecV2& record)
{
    // Besides the destination list, the source path and the temporary paths also get their stored
    // bytes.
    if (QvPayloadRec* raw = QvFrameGetPayloadForKey(frame, kSourcePathRawBytesKey, nullptr); raw != nullptr)
        record.sourcePath = QvStoredBytes(record.sourcePath, QvStoredPayloadText(raw));
    TakeListBytes(frame, kJobTaskDestinationListRawBytesKey, record.destinationPaths);
    TakeListBytes(frame, kJobTaskDestinationTemporaryPathRawBytesKey, record.destinationTemporaryPaths);
}

bool Reporter::inDestinationScope(const std::string& copyPath) const
{
    if (fDestinationScope.empty())
        return true;
    // The job's destination folders are read back as stored text: everything is compared so.
    const std::string copy = QvStoredText(copyPath);
    const std::string scope = QvStoredText(fDestinationScope);
    const auto trimmed = [](std::string_view folder) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
        return folder;
    };
    const auto holds = [&](std::string_view folder) {
        folder = trimmed(folder);
        // The copy must be longer than the folder and have a slash right after it, so /Vol/AB/x is
        // not inside /Vol/A. The root "/" holds any longer path that starts with it.
        return copy.size() > folder.size() && copy.compare(0, folder.size(), folder) == 0 &&
               (folder == "/" || copy[folder.size()] == '/');
    };
    std::string_view deepest;
    for (const std::string& folder : fDestinationPaths)
        if (holds(folder) && trimmed(folder).size() > deepest.size())
            deepest = trimmed(folder);
    // A copy that no destination folder holds is out of scope.
    return !deepest.empty() && deepest == trimmed(scope);
}

// Trailing slashes are dropped and one slash is added, so "/Vol/A//" gives the prefix "/Vol/A/".
// The prefix is tested against every task's destination paths after their stored bytes are taken.
// Frames without a readable list are skipped.
bool Reporter::copiesLieIn(const std::string& folder) const
{
    std::string_view base(folder);
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    const std::string prefix = std::string(base) + "/";
    const uint32_t count = taskFrameCount();
    std::vector<std::string> paths;
    for (uint32_t index = 0; index < count; ++index) {
        QvFrameRec* frame = taskFrameAt(index, nullptr);
        QvPayloadRec* list =
            frame != nullptr ? QvFrameGetPayloadForKey(frame, "kJobTaskDestinationListKey", nullptr) : nullptr;
        if (list == nullptr || ListTexts(list, &paths) != 0)
            continue;
        takeDestinationBytes(frame, paths);
        for (const std::string& path : paths)
            if (path.starts_with(prefix))
                return true;
    }
    return false;
}

// ---- Frame readers ----

// ---- Reading the offload packet ----

QvError Reporter::readOffloadPacket()
{
    // Fills the job fields from the offload packet's frames by frame key, ignoring keys it does
    // not know; the first nonzero code stops the walk. A missing packet is reported before
    // anything is read.
    if (fOffloadPacket == nullptr)
        return kQvReportNoOffloadPacket;
    const uint32_t count = QvPacketGetCount(fOffloadPacket);
    bool haveStart = false;
    bool haveEnd = false;
    for (uint32_t index = 0; index < count; ++index) {
        QvFrameRec* frame = QvPacketGetFrameAtIndex(fOffloadPacket, index, nullptr);
        if (frame == nullptr)
            return kQvReportMissingFrame;
        const std::string_view key(frame->fKey);
        QvError code = 0;
        if (key == "kJobFrameType") {
            // The copy comes back allocated and is freed right after it is turned into a
            // std::string; a null copy returns the code the read gave.
            char* text = CopyPayloadStringDataFromFrame(frame, "kJobIDKey", &code);
            if (text == nullptr)
                return code;
            fJobID = text;
            // This is the only place where the job ID is marked as present.
            fHasJobID = true;
            std::free(text);
        } else if (key == "kUUIDFrameType") {
            char* text = CopyPayloadStringDataFromFrame(frame, "kUUIDKey", &code);
            if (text == nullptr)
                return code;
            fJobUUID = text;
            std::free(text);
        } else if (key == "kOffloadInformationFrameType") {
            // The number alone cannot show a failure, so the code is checked after the read.
            fTotalOffloadSize = uint64_t(GetPayloadLongLongDataFromFrame(frame, "kOverallSourceOffloadSizeKey", &code));
            if (code != 0)
                return code;
        } else if (key == "kErrorCodeFrameType") {
            fFinalJobError = QvError(GetPayloadLongLongDataFromFrame(frame, "kErrorCodeKey", &code));
            if (code != 0)
                return code;
        } else if (key == "kJobTimeStampFrameType") {
            const uint32_t payloads = QvFrameGetCount(frame);
            // haveStart and haveEnd persist across frames, so once both dates are found, later
            // timestamp frames are not read further.
            for (uint32_t p = 0; p < payloads && !(haveStart && haveEnd); ++p) {
                QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, p, nullptr);
                if (payload == nullptr)
                    return kQvReportMissingPayload;
                const std::string_view payloadKey(payload->fKey);
                if (payloadKey == "kJobStartDateKey") {
                    fJobStartDate = QvStoredPayloadText(payload);
                    haveStart = true;
                } else if (payloadKey == "kJobEndDateKey") {
                    fJobEndDate = QvStoredPayloadText(payload);
                    haveEnd = true;
                }
            }
        } else if (key == "kSourcesFrameType") {
            // Path-copy codes are checked together at the end of the loop body.
            code = CopyPathsFromFrameToPathArray(frame, &fSourcePaths);
        } else if (key == "kDestinationFrameType") {
            code = CopyPathsFromFrameToPathArray(frame, &fDestinationPaths);
        } else if (key == kVanishedDestinationsFrameType) {
            code = CopyPathsFromFrameToPathArray(frame, &fVanishedDestinationPaths);
        } else if (key == kDestinationNotesFrameType) {
            // Notes only: a frame that cannot be read leaves the report without them.
            QvPayloadRec* notes = QvFrameGetPayloadForKey(frame, kModificationTimesNotesKey, nullptr);
            // A list that fails to read is cleared, so no partial list is kept.
            if (notes == nullptr || ListTexts(notes, &fModificationTimesNotes) != 0)
                fModificationTimesNotes.clear();
            QvPayloadRec* readBack = QvFrameGetPayloadForKey(frame, kReadBackNotesKey, nullptr);
            if (readBack == nullptr || ListTexts(readBack, &fReadBackNotes) != 0)
                fReadBackNotes.clear();
        }
        if (code != 0)
            return code;
    }
    return 0;
}
