// The base of the TXT, CSV and PDF reports: output folders, clip metadata files and clips already described.

#include "jobcenter/archive/reports/OffloadDetailedReporter.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvStoredText.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/engine/JobTask.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// A metadata file name from a task frame must name a file inside the metadata folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string OffloadDetailedReporter::nameText(const std::string& name) const
{
    return escapesNameBytes() ? QvReportEscapeName(name) : name;
}

std::string OffloadDetailedReporter::notesText(const std::string& notes) const
{
    constexpr std::string_view kLineBreak = "\n    ";
    if (!escapesNameBytes())
        return notes;
    // The user's line breaks (LF, CR LF or CR) stay breaks; every other control is a code.
    const std::string_view all = notes;
    std::string text;
    size_t start = 0;
    for (size_t at = 0; at < all.size(); ++at) {
        if (all[at] != '\n' && all[at] != '\r')
            continue;
        text += QvReportEscapeName(all.substr(start, at - start));
        text += kLineBreak;
        if (all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n')
            ++at;
        start = at + 1;
    }
    text += QvReportEscapeName(all.substr(start));
    return text;
}

void OffloadDetailedReporter::takeWrittenNames(QvFrameRec* frame, QvTaskInfoRecV2& task) const
{
    if (writesNameBytes())
        takeNameBytes(frame, task);
}

std::vector<std::string> OffloadDetailedReporter::jobPathTexts(const char* frameKey,
                                                               const std::vector<std::string>& paths) const
{
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (size_t index = 0; index < paths.size(); ++index) {
        const std::string bytes =
            writesNameBytes() ? QvStoredJobPathBytes(offloadPacket(), frameKey, index) : std::string();
        texts.push_back(nameText(bytes.empty() ? paths[index] : bytes));
    }
    return texts;
}

std::vector<std::string> OffloadDetailedReporter::sourceFolderTexts() const
{
    return jobPathTexts("kSourcesFrameType", sourcePaths());
}

std::vector<std::string> OffloadDetailedReporter::destinationFolderTexts() const
{
    return jobPathTexts("kDestinationFrameType", destinationPaths());
}

void OffloadDetailedReporter::addOutputPath(const char* folder)
{
    addOutputPath(folder, false);
}

void OffloadDetailedReporter::addOutputPath(const char* folder, bool direct)
{
    if (folder == nullptr)
        return;
    std::string target = folder;
    const QvTemplateRec* record = templateRecord();
    if (!direct && record != nullptr && record->saveReportToReportFolder) {
        if (record->customReportFolderPath.empty())
            return;
        target = record->customReportFolderPath;
    }
    addJobReportsFolder(target.c_str());
}

QvPacketRec* OffloadDetailedReporter::CreateQvPacketFromMetadataFile(const char* path, QvError* error)
{
    if (path == nullptr || !IsFile(path)) {
        QvErrorSet(error, kQvReportMetadataMissing);
        return nullptr;
    }
    PlistHandler handler;
    QvError code = kQvNoError;
    const QvPlistValue dictionary = handler.getInfo(path, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    QvPacketRec* packet = QvPacketCreate(dictionary, &code);
    QvErrorSet(error, code);
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        return nullptr;
    }
    return packet;
}

QvError OffloadDetailedReporter::readMetaData(const char* metadataFilename, QvMetaDataRecV2* record)
{
    if (record == nullptr || metadataFilename == nullptr || !IsPlainFileName(metadataFilename))
        return kQvReportMetadataMissing;
    QvError code = kQvNoError;
    std::unique_ptr<char, decltype(&std::free)> folder(metadataFolderPath(&code), &std::free);
    if (code != kQvNoError || folder == nullptr)
        return code != kQvNoError ? code : kQvReportMetadataMissing;
    const std::string path = std::string(folder.get()) + "/" + metadataFilename;
    QvPacketOwner packet(CreateQvPacketFromMetadataFile(path.c_str(), &code));
    if (code != kQvNoError)
        return code;

    QvFrameRec* frame = QvPacketGetFrameForKey(packet.get(), kQvVideoInformationFrameType, &code);
    if (frame == nullptr)
        return kQvNoError;
    const struct
    {
        const char* key;
        std::string QvMetaDataRecV2::*field;
        bool value; // a clip value, which may keep its bytes beside its text
    } kFields[] = {
        {"kFrameRateKey", &QvMetaDataRecV2::frameRate, true},    {"kTimeCodeKey", &QvMetaDataRecV2::timeCode, true},
        {"kCameraTypeKey", &QvMetaDataRecV2::cameraType, true},  {"kDimensionKey", &QvMetaDataRecV2::dimension, true},
        {"kDurationKey", &QvMetaDataRecV2::duration, true},      {"kCodecNameKey", &QvMetaDataRecV2::codecName, true},
        {"kSourcePathKey", &QvMetaDataRecV2::sourcePath, false}, {"kUUIDKey", &QvMetaDataRecV2::uuid, false},
    };
    const uint32_t count = QvFrameGetCount(frame);
    for (uint32_t index = 0; index < count; ++index) {
        QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, &code);
        if (payload == nullptr)
            return kQvReportMissingFrame;
        for (const auto& field : kFields) {
            if (std::string_view(payload->fKey) != field.key)
                continue;
            if (payload->fDataLength == 0)
                return kQvReportNullData;
            QvError textCode = kQvNoError;
            std::string text = stringFromPayload(payload, &textCode);
            if (textCode != kQvNoError)
                return kQvReportNullData;
            record->*field.field = std::move(text);
        }
    }
    // Every detailed report codes a value's bytes as a name's: the TXT and CSV in its text, the PDF
    // as it draws it.
    for (const auto& field : kFields) {
        const std::string companionKey = std::string(field.key) + kMetadataRawBytesSuffix;
        QvPayloadRec* raw =
            field.value && writesNameBytes() ? QvFrameGetPayloadForKey(frame, companionKey.c_str(), nullptr) : nullptr;
        if (raw != nullptr)
            record->*field.field = QvStoredValueBytes(record->*field.field, QvStoredPayloadText(raw));
    }
    return kQvNoError;
}

bool OffloadDetailedReporter::videoWasAlreadyReported(const char* sourcePath, QvError* error)
{
    if (sourcePath == nullptr) {
        QvErrorSet(error, kQvReportBadPath);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    return !fReportedClips.insert(sourcePath).second;
}

QvError OffloadDetailedReporter::prepareDetailedReport()
{
    QvError code = kQvNoError;
    fLabels = QvReportLabels::load(&code);
    if (code != kQvNoError)
        return code;
    fSystemInfo = TopMavrelGetSystemInfoRec();
    return fSystemInfo == nullptr ? kQvReportNoSystemInfo : kQvNoError;
}

QvMetaDataRecV2 OffloadDetailedReporter::readClipMetadata(const QvTaskInfoRecV2& task, bool* readable)
{
    auto found = fMetadataByFilename.find(task.metadataFilename);
    if (found == fMetadataByFilename.end()) {
        QvMetaDataRecV2 metadata;
        const QvError code = readMetaData(task.metadataFilename.c_str(), &metadata);
        // A file that could not be read, or that does not say which clip it is, describes nothing:
        // the clip is still listed under its task's own source path.
        const bool usable = code == kQvNoError && metadata.sourcePath != kQvReportNotAvailable;
        if (code != kQvNoError)
            metadata = QvMetaDataRecV2();
        found = fMetadataByFilename.emplace(task.metadataFilename, std::make_pair(std::move(metadata), usable)).first;
    }
    *readable = found->second.second;
    QvMetaDataRecV2 metadata = found->second.first;
    if (!*readable)
        metadata.sourcePath = task.sourcePath;
    return metadata;
}

QvClipTexts OffloadDetailedReporter::clipTexts(const QvMetaDataRecV2& metadata, const QvTaskInfoRecV2& task) const
{
    QvClipTexts clip;
    // A clip that its task's own file names is named by that file's name as the task keeps it (its
    // bytes, where the report writes those); the metadata file holds its text only.
    clip.sourcePath =
        nameText(QvStoredText(task.sourcePath) == metadata.sourcePath ? task.sourcePath : metadata.sourcePath);
    // The clip's values come from its header as well: written as names are, so none can add,
    // end or turn around a line of the report.
    clip.frameRate = nameText(metadata.frameRate);
    clip.timeCode = nameText(metadata.timeCode);
    clip.camera = nameText(metadata.cameraType);
    clip.dimension = nameText(metadata.dimension);
    clip.duration = nameText(metadata.duration);
    clip.codec = nameText(metadata.codecName);
    return clip;
}

void OffloadDetailedReporter::clipForTask(const QvTaskInfoRecV2& task, QvClipTexts* clip, bool* describe)
{
    bool readable = false;
    const QvMetaDataRecV2 metadata = readClipMetadata(task, &readable);
    // The frames of one sequence share one metadata file, so an unreadable clip is still one clip.
    if (readable)
        *describe = !videoWasAlreadyReported(metadata.sourcePath.c_str(), nullptr);
    else
        *describe = fReportedUnreadableClips.insert(task.metadataFilename).second;
    *clip = clipTexts(metadata, task);
}

QvClipTexts OffloadDetailedReporter::clipValuesForTask(const QvTaskInfoRecV2& task)
{
    bool readable = false;
    return clipTexts(readClipMetadata(task, &readable), task);
}

std::string OffloadDetailedReporter::byteText(uint64_t bytes) const
{
    return QvStringGetByteConvertedNSString(bytes);
}

QvError OffloadDetailedReporter::taskTexts(const QvTaskInfoRecV2& task, QvDetailedTaskTexts* texts) const
{
    const bool failed = task.errorCode != 0;
    // A status shows the code with its words; the CSV's error-code column keeps the bare number.
    const std::string errorText = QvErrorCodeText(task.errorCode);
    texts->sourcePath = nameText(task.sourcePath);
    texts->sourceSize = byteText(task.sourceFileSize);
    texts->sourceStatus = failed ? errorText : isTaskCopied(task) ? fLabels.replicated : fLabels.notCopied;
    // The card no longer holds the file: after its copies were written, they stand for a file that is
    // gone; before, no copy was ever made of it.
    if (task.sourceRemovedAfterCopy)
        texts->sourceStatus +=
            " (" +
            QvLocalizedPrompt(
                anyCopyWrittenWhole(task) ? "kSourceRemovedAfterCopyStatus" : "kSourceRemovedBeforeCopyStatus", {}) +
            ")";
    texts->sourceChecksum = task.sourceChecksum;
    texts->errorCode = std::to_string(task.errorCode);
    texts->errorText = errorText;
    texts->copyStart = task.copyStartTime;
    texts->copyEnd = task.copyEndTime;
    texts->verifyStart = task.verifyStartTime;
    texts->verifyEnd = task.verifyEndTime;
    QvError code = kQvNoError;
    texts->copyTotal = dateTexts()->interval(task.copyStartTime, task.copyEndTime, &code);
    if (code != kQvNoError)
        return code;
    texts->verifyTotal = dateTexts()->interval(task.verifyStartTime, task.verifyEndTime, &code);
    if (code != kQvNoError)
        return code;

    const size_t count = task.destinationPaths.size();
    texts->destinations.clear();
    texts->destinations.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        // Each copy by its own outcome: a drive that failed does not fail the copies of another.
        const QvError copyCode = copyErrorCode(task, index);
        const bool verified = isCopyVerified(task, index);
        QvDetailedDestinationTexts destination;
        destination.path = nameText(task.destinationPaths[index]);
        destination.size = byteText(index < task.destinationFileSizes.size() ? task.destinationFileSizes[index] : 0);
        destination.status = copyCode != 0 ? QvErrorCodeText(copyCode)
                             : verified    ? fLabels.verified
                                           : fLabels.notVerified;
        // Not verified and no code of its own or of its task: the job's error says why.
        destination.code = QvErrorCodeText(copyCode != 0 || verified ? copyCode : finalJobError());
        // A copy that never took its name: its size is what was written under the temporary name. A
        // copy its verification found wrong was moved off its name to such a name: its row says so.
        const std::string temporary =
            index < task.destinationTemporaryPaths.size() ? task.destinationTemporaryPaths[index] : std::string();
        if (!temporary.empty()) {
            const char* const key =
                QvCopyFoundWrong(copyCode) ? "kCopyMovedToHiddenNameStatus" : "kCopyStaysUnderTemporaryNameStatus";
            const std::string note = " (" + QvLocalizedPrompt(key, {nameText(temporary)}) + ")";
            destination.status += note;
            destination.code += note;
        }
        // Compared as the computer's memory held it, not as the drive holds it.
        if (verified && index < readBackNotes().size() && !readBackNotes()[index].empty())
            destination.status += " (" + QvLocalizedPrompt("kCopyReadBackFromMemoryStatus", {}) + ")";
        destination.checksum = index < task.destinationChecksums.size() ? task.destinationChecksums[index] : "";
        texts->destinations.push_back(std::move(destination));
    }
    return kQvNoError;
}

std::vector<std::string> OffloadDetailedReporter::modificationTimesLines() const
{
    return destinationNoteLines(modificationTimesNotes());
}

std::vector<std::string> OffloadDetailedReporter::readBackLines() const
{
    return destinationNoteLines(readBackNotes());
}

std::vector<std::string> OffloadDetailedReporter::destinationNoteLines(const std::vector<std::string>& notes) const
{
    std::vector<std::string> lines;
    const std::vector<std::string> destinations = destinationFolderTexts();
    for (size_t index = 0; index < notes.size(); ++index)
        if (!notes[index].empty())
            lines.push_back((index < destinations.size() ? destinations[index] : kQvReportNotAvailable) + ": " +
                            notes[index]);
    return lines;
}

std::string OffloadDetailedReporter::finalStatusText() const
{
    const bool fromMemory = std::any_of(readBackNotes().begin(), readBackNotes().end(),
                                        [](const std::string& note) { return !note.empty(); });
    std::string text = finalJobError() != 0 ? fLabels.failed
                       : fromMemory         ? QvLocalizedPrompt("kPassedWithWarning", {})
                                            : fLabels.verified;
    // The reports on the drives still there say which drive left, and that it holds no proof.
    for (const std::string& destination : jobPathTexts(kVanishedDestinationsFrameType, vanishedDestinationPaths()))
        text += " (" + QvLocalizedPrompt("kDestinationVanishedStatus", {destination}) + ")";
    return text;
}

std::string OffloadDetailedReporter::jobTotalTimeText(QvError* error) const
{
    return QvReportIntervalText(jobStartDate(), jobEndDate(), kQvStoredDateFormat, error);
}

QvError OffloadDetailedReporter::flushText(std::string& text, bool force)
{
    constexpr size_t kFlushSize = 256 * 1024;
    if (text.empty() || (!force && text.size() < kFlushSize))
        return kQvNoError;
    const QvError code = writeBuffer(text.data(), text.size());
    text.clear();
    return code;
}

QvError OffloadDetailedReporter::readTaskForPass(uint32_t index, QvTaskInfoRecV2& task, bool countItem)
{
    if (const QvError cancelled = cancelledError(); cancelled != kQvNoError)
        return cancelled;
    QvError code = kQvNoError;
    QvFrameRec* frame = taskFrameAt(index, &code);
    if (frame == nullptr)
        return code != kQvNoError ? code : kQvReportMissingFrame;
    if (countItem)
        recordCompletedItems(1);
    initTaskInfoRec(&task);
    const QvError parsed = parseTaskFrame(frame, &task, dateTexts());
    if (parsed == kQvNoError)
        takeWrittenNames(frame, task);
    return parsed;
}
