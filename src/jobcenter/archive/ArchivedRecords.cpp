// Readers of stored payloads and frames, and the report phase frame, shared by jobs and reports.

#include "jobcenter/archive/ArchivedRecords.h"

#include "foundation/QvStoredText.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/common/JobPacketBuilder.h"

#include <cstring>

namespace {

// The payload types that QvStoredPayloadNumber reads as a whole number; any other type makes it
// return false, however long the data.
bool IsNumberType(QvDataType type)
{
    return type == kQvDataTypeInteger || type == kQvDataTypeChoice || type == kQvDataTypeLongLong ||
           type == kQvDataTypeULongLong;
}

} // namespace

// The payload's data as text, ending at the first zero byte or at fDataLength, whichever comes
// first; empty when there is no data or the length is 0.
std::string QvStoredPayloadText(QvPayloadRec* payload)
{
    const char* data = static_cast<const char*>(QvPayloadGetData(payload, nullptr));
    if (data == nullptr || payload->fDataLength == 0)
        return std::string();
    // strnlen keeps the read within fDataLength even where the stored text has no terminating
    // zero: a 5-byte payload "abc\0d" yields "abc".
    return std::string(data, strnlen(data, size_t(payload->fDataLength)));
}

// The bytes of path payload `index` of a job record's path frame, or the stored text where the
// record keeps no bytes beside it.
std::string QvStoredJobPathBytes(QvPacketRec* job, const std::string& frameKey, size_t index)
{
    QvFrameRec* paths = QvPacketGetFrameForKey(job, frameKey.c_str(), nullptr);
    QvPayloadRec* payload = paths != nullptr ? QvFrameGetPayloadAtIndex(paths, uint32_t(index), nullptr) : nullptr;
    if (payload == nullptr)
        return {};
    // The raw bytes live in a separate frame under the path frame's key joined to the index, so
    // index 2 of key K is looked up as "K_2"; a record without that frame or key passes empty
    // bytes to QvStoredBytes.
    QvFrameRec* raw = QvPacketGetFrameForKey(job, kPathRawBytesFrameType, nullptr);
    QvPayloadRec* bytes = raw != nullptr
                              ? QvFrameGetPayloadForKey(raw, (frameKey + "_" + std::to_string(index)).c_str(), nullptr)
                              : nullptr;
    return QvStoredBytes(QvStoredPayloadText(payload), bytes != nullptr ? QvStoredPayloadText(bytes) : "");
}

bool QvStoredPayloadNumber(QvPayloadRec* payload, long long* value)
{
    const void* data = QvPayloadGetData(payload, nullptr);
    if (data == nullptr || !IsNumberType(payload->fDataType))
        return false;
    // Eight or more bytes are read as a 64-bit value from the first eight, in native byte order; 4
    // to 7 bytes are read as a 32-bit value that is sign-extended, so a stored 32-bit -1 reads as
    // -1.
    if (payload->fDataLength >= 8) {
        int64_t wide = 0;
        std::memcpy(&wide, data, sizeof wide);
        *value = wide;
        return true;
    }
    if (payload->fDataLength >= 4) {
        int32_t narrow = 0;
        std::memcpy(&narrow, data, sizeof narrow);
        *value = narrow;
        return true;
    }
    // Fewer than four bytes is no number: false, and *value is left as it was.
    return false;
}

namespace {

// The record of the report phase, in place of any earlier: a frame has room only for what it was
// made with, so it is made again whole.
QvError SetReportPhaseFrame(QvPacketRec* packet, bool ended, QvError phaseCode, const std::string& warning)
{
    // Removing the old frame first keeps one report phase frame per packet; a failed removal
    // returns its code before any new frame is made.
    if (QvPacketGetFrameForKey(packet, kReportPhaseFrameType, nullptr) != nullptr) {
        const QvError removed = QvPacketRemoveFrameWithKey(packet, kReportPhaseFrameType);
        if (removed != kQvNoError)
            return removed;
    }
    JobFrameBuilder frame(kReportPhaseFrameType);
    frame.addBoolean(kReportPhaseEndedKey, ended);
    frame.addInteger(kReportPhaseErrorCodeKey, phaseCode);
    // The warning key is added only for non-empty text, so frames made by QvSetReportPhaseFrame
    // never carry it.
    if (!warning.empty())
        frame.addText(kReportPhaseWarningKey, warning);
    return frame.appendTo(packet);
}

} // namespace

QvError QvSetReportPhaseFrame(QvPacketRec* packet, bool ended, QvError phaseCode)
{
    return SetReportPhaseFrame(packet, ended, phaseCode, {});
}

QvError QvSetEndedReportPhaseFrame(QvPacketRec* packet, QvError phaseCode, const std::string& warning)
{
    return SetReportPhaseFrame(packet, true, phaseCode, warning);
}

char* CopyPayloadStringDataFromFrame(QvFrameRec* frame, const char* key, QvError* error)
{
    QvPayloadRec* payload = frame != nullptr && key != nullptr ? QvFrameGetPayloadForKey(frame, key, nullptr) : nullptr;
    if (payload == nullptr) {
        QvErrorSet(error, kQvReportMissingPayload);
        return nullptr;
    }
    // A payload that exists but is zero-length gets its own code, told apart from a missing one.
    if (payload->fDataLength == 0) {
        QvErrorSet(error, kQvReportNullData);
        return nullptr;
    }
    // Goes through QvStoredPayloadText, so the copy ends at the first zero byte within the stored
    // length.
    return QvStringCopyString(QvStoredPayloadText(payload).c_str(), error);
}

long long GetPayloadLongLongDataFromFrame(QvFrameRec* frame, const char* key, QvError* error)
{
    QvPayloadRec* payload = frame != nullptr && key != nullptr ? QvFrameGetPayloadForKey(frame, key, nullptr) : nullptr;
    long long value = 0;
    // A missing payload and an unreadable number (wrong type, under four bytes) both give
    // kQvReportMissingPayload and 0, so a stored 0 is told from failure only by the error.
    if (payload == nullptr || !QvStoredPayloadNumber(payload, &value)) {
        QvErrorSet(error, kQvReportMissingPayload);
        return 0;
    }
    QvErrorSet(error, 0);
    return value;
}

// Appends to `list` without clearing it; a missing or non-path payload stops with
// kQvReportBadPath, and the paths before it stay appended.
QvError CopyPathsFromFrameToPathArray(QvFrameRec* frame, std::vector<std::string>* list)
{
    if (list == nullptr)
        return kQvReportNoList;
    if (frame == nullptr)
        return kQvReportMissingFrame;
    const uint32_t count = QvFrameGetCount(frame);
    for (uint32_t index = 0; index < count; ++index) {
        QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, nullptr);
        if (payload == nullptr || payload->fDataType != kQvDataTypePath)
            return kQvReportBadPath;
        list->push_back(QvStoredPayloadText(payload));
    }
    return 0;
}
