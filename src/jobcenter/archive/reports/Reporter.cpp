#include "jobcenter/archive/reports/Reporter.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/jobs/SafeFileNameComponent.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr size_t kCopyChunkSize = 64 * 1024;

// The text of a text payload up to its terminator or its stored length.
std::string PayloadText(QvPayloadRec* payload)
{
    const char* data = static_cast<const char*>(QvPayloadGetData(payload, nullptr));
    if (data == nullptr || payload->fDataLength == 0)
        return std::string();
    return std::string(data, strnlen(data, size_t(payload->fDataLength)));
}

bool IsTextType(QvDataType type)
{
    return type == kQvDataTypeString || type == kQvDataTypePath || type == kQvDataTypeMissingPath ||
           type == kQvDataTypeTags;
}

bool IsNumberType(QvDataType type)
{
    return type == kQvDataTypeInteger || type == kQvDataTypeChoice || type == kQvDataTypeLongLong ||
           type == kQvDataTypeULongLong;
}

// A number stored as 4 or 8 bytes; false when the payload holds neither.
bool PayloadNumber(QvPayloadRec* payload, long long* value)
{
    const void* data = QvPayloadGetData(payload, nullptr);
    if (data == nullptr || !IsNumberType(payload->fDataType))
        return false;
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
    return false;
}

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
    if (record->destinationCount < 0) {
        record->destinationCount = int32_t(count);
        return 0;
    }
    return size_t(record->destinationCount) == count ? 0 : kQvReportListLengths;
}

QvError WriteAll(int descriptor, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return kQvReportShortWrite;
        }
        if (written == 0)
            return kQvReportShortWrite;
        bytes += written;
        length -= size_t(written);
    }
    return 0;
}

void SyncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Moves the file to the target without ever replacing what is there; EEXIST when taken.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

void Reporter::Delete(Reporter* reporter)
{
    if (reporter == nullptr)
        return;
    reporter->waitForGeneration();
    delete reporter;
}

void Reporter::waitForGeneration()
{
    if (fThread.joinable())
        fThread.join();
}

Reporter::~Reporter()
{
    // Too late for a running generation (see Delete), but never leave a thread unjoined.
    waitForGeneration();
    closeReportFile();
    if (fOffloadPacket != nullptr)
        QvPacketDestroyPacket(fOffloadPacket);
}

void Reporter::closeReportFile()
{
    if (fFileDescriptor != -1) {
        ::close(fFileDescriptor);
        fFileDescriptor = -1;
    }
}

// ---- Base operations ----

void Reporter::addOutputPath(const char* folder)
{
    if (folder != nullptr && IsDirectory(folder))
        fOutputPaths.emplace_back(folder);
}

char* Reporter::filename(QvError* error)
{
    if (fTemplate && !fTemplate->reportCustomName.empty())
        return QvStringCopyString(fTemplate->reportCustomName.c_str(), error);
    return QvStringCopyString(jobID().c_str(), error);
}

QvError Reporter::setupReport()
{
    if (!fTemplate)
        return kQvReportNoTemplate;
    return setupInternalReportFile();
}

QvError Reporter::setupInternalReportFile()
{
    const std::string folder = fArchivePath + "/reports";
    QvError code = 0;
    if (!CreateDirectory(folder.c_str(), false, &code))
        return code != 0 ? code : kQvReportFolderNotMade;
    char* name = filename(&code);
    if (name == nullptr)
        return code != 0 ? code : kQvReportBadPath;
    fFilePath = folder + "/" + QvSafeFileNameComponent(name) + "." + extension();
    std::free(name);
    if (::unlink(fFilePath.c_str()) != 0 && errno != ENOENT)
        return kQvReportOldReportNotRemovable;
    closeReportFile();
    fFileDescriptor = ::open(fFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fFileDescriptor == -1)
        return kQvReportNotOpenable;
    return 0;
}

QvError Reporter::cleanupReport()
{
    if (fFileDescriptor == -1)
        return kQvReportNotOpenable;
    const bool synced = ::fsync(fFileDescriptor) == 0;
    const bool closed = ::close(fFileDescriptor) == 0;
    fFileDescriptor = -1;
    if (!synced)
        return kQvReportSyncFailed;
    return closed ? 0 : kQvReportShortWrite;
}

QvError Reporter::writeBuffer(const char* bytes, unsigned long long length)
{
    if (bytes == nullptr)
        return kQvReportNullData;
    if (fFileDescriptor == -1)
        return kQvReportNotOpenable;
    return WriteAll(fFileDescriptor, bytes, size_t(length));
}

// ---- Generation ----

void Reporter::generateReport()
{
    try {
        if (fReportError.get() == 0)
            fReportError.set(setupReport());
        if (fReportError.get() == 0)
            fReportError.set(writeReport());
        if (fReportError.get() == 0)
            fReportError.set(cleanupReport());
    } catch (const std::bad_alloc&) {
        fReportError.set(kQvReportNoMemory);
    }
    // A failed report is neither left open nor left behind under its name.
    closeReportFile();
    if (fReportError.get() != 0 && !fFilePath.empty())
        ::unlink(fFilePath.c_str());
    if (fItemsWritten < fItemsToWrite)
        fItemsWritten = fItemsToWrite;
}

QvError Reporter::asyncGenerateReport()
{
    waitForGeneration();
    fFinished.set(false);
    try {
        fThread = std::thread([this] {
            generateReport();
            fFinished.set(true);
        });
    } catch (const std::system_error& failure) {
        return failure.code().value() != 0 ? failure.code().value() : kQvReportThreadFailed;
    }
    return 0;
}

void Reporter::recordCompletedItems(unsigned long long count)
{
    fItemsWritten += count;
    if (fProgressBlock)
        fProgressBlock(count);
}

// ---- Copying out ----

QvError Reporter::sendOutReport()
{
    for (const std::string& folder : fOutputPaths) {
        const QvError code = sendOutReportToPath(folder.c_str());
        if (code != 0)
            return code;
    }
    return 0;
}

QvError Reporter::sendOutReportToPath(const char* folder)
{
    if (folder == nullptr)
        return kQvReportBadPath;
    try {
        return copyReportTo(folder);
    } catch (const std::bad_alloc&) {
        return kQvReportNoMemory;
    }
}

QvError Reporter::copyReportTo(const std::string& folder)
{
    const std::string name(QvPathLastComponent(fFilePath));
    if (name.empty())
        return kQvReportBadPath;
    const int input = ::open(fFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input == -1)
        return kQvReportNotOpenable;
    QvError code = 0;
    char* unique = QvStringCreateUniqueID(&code);
    const std::string temporary = folder + "/." + name + "." + (unique != nullptr ? unique : "copy") + ".tmp";
    std::free(unique);
    const int output = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (output == -1) {
        ::close(input);
        return kQvReportNotOpenable;
    }

    code = 0;
    std::vector<char> chunk(kCopyChunkSize);
    for (;;) {
        const ssize_t got = ::read(input, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = kQvReportReadFailed;
            break;
        }
        if (got == 0)
            break;
        code = WriteAll(output, chunk.data(), size_t(got));
        if (code != 0)
            break;
    }
    ::close(input);
    if (code == 0 && ::fsync(output) != 0)
        code = kQvReportSyncFailed;
    if (::close(output) != 0 && code == 0)
        code = kQvReportShortWrite;

    if (code == 0) {
        const std::string target = folder + "/" + name;
        code = kQvReportShortWrite;
        // Another writer may take the free name between the look-up and the rename: try the next.
        for (int attempt = 0; attempt < 10000; ++attempt) {
            QvError lookup = 0;
            char* candidate = EvaluatePath(target.c_str(), &lookup);
            if (candidate == nullptr) {
                code = lookup != 0 ? lookup : kQvReportBadPath;
                break;
            }
            const int result = RenameNoReplace(temporary, candidate);
            std::free(candidate);
            if (result == 0) {
                code = 0;
                break;
            }
            if (result != EEXIST)
                break;
        }
    }
    if (code != 0)
        ::unlink(temporary.c_str());
    else
        SyncFolder(folder);
    return code;
}

void Reporter::addJobReportsFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return;
    const std::string wanted = std::string(folder) + "/" + QvSafeFileNameComponent(jobID()) + "_Reports";
    QvError code = 0;
    char* available = EvaluatePath(wanted.c_str(), &code, false, kQvFileSystemTypeDirectory);
    if (available == nullptr || !CreateDirectory(available, true, &code)) {
        QvLog("The report folder '%s' cannot be made (%d); the report is not copied there", wanted.c_str(), code);
        std::free(available);
        return;
    }
    Reporter::addOutputPath(available);
    std::free(available);
}

bool Reporter::canExportToPath(const char* path, QvError* error)
{
    QvErrorSet(error, 0);
    if (path == nullptr) {
        QvErrorSet(error, kQvReportBadPath);
        return false;
    }
    QvError code = 0;
    const uint64_t available = QvReportEnvironmentCurrent()->availableBytes(path, &code);
    if (code != 0) {
        QvErrorSet(error, code);
        return false;
    }
    return available > requiredSpaceForReports();
}

// ---- What was read ----

QvFrameRec* Reporter::taskFrameAt(uint32_t index, QvError* error) const
{
    QvFrameRec* frame = QvPacketGetFrameAtIndex(fTaskPacket.get(), index, nullptr);
    QvErrorSet(error, frame == nullptr ? kQvReportMissingFrame : 0);
    return frame;
}

std::string Reporter::checksumTypeString() const
{
    static const char* const kNames[] = {"xxHash-64", "MD5", "SHA-1", "SHA-2 256", "SHA-2 512"};
    const int32_t type = checksumType();
    return type >= 0 && type <= 4 ? kNames[type] : "unknown";
}

std::string Reporter::checksumShortNameString() const
{
    static const char* const kNames[] = {"xxhash64", "md5", "sha1", "sha256", "sha512"};
    const int32_t type = checksumType();
    return type >= 0 && type <= 4 ? kNames[type] : "unknown";
}

char* Reporter::metadataFolderPath(QvError* error) const
{
    return QvStringCopyString((fArchivePath + "/metadata").c_str(), error);
}

// ---- Task records ----

void Reporter::initTaskInfoRec(QvTaskInfoRecV2* record)
{
    if (record == nullptr)
        return;
    *record = QvTaskInfoRecV2();
    for (std::string* text : {&record->sourcePath, &record->sourceChecksum, &record->basePath, &record->copyStartTime,
                              &record->copyEndTime, &record->verifyStartTime, &record->verifyEndTime, &record->hashDate,
                              &record->taskUUID, &record->metadataFilename})
        *text = "N/A";
}

void Reporter::deinitTaskInfoRec(QvTaskInfoRecV2* record)
{
    if (record == nullptr)
        return;
    record->destinationFileSizes.clear();
    record->destinationChecksums.clear();
    record->destinationPaths.clear();
}

QvError Reporter::parseTaskFrame(QvFrameRec* frame, QvTaskInfoRecV2* record, ReportDateTexts* dates)
{
    if (record == nullptr)
        return kQvReportNoRecord;
    if (frame == nullptr)
        return kQvReportMissingFrame;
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
            if (payload->fDataLength == 0)
                return kQvReportNullData;
            if (!IsTextType(payload->fDataType))
                return kQvPacketErrorDataType;
            std::string value = PayloadText(payload);
            if (text.time) {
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
        long long number = 0;
        if (key == "kSourceFileSizeKey" || key == "kErrorCodeKey" || key == "kSubTaskStateKey") {
            if (payload->fDataLength == 0)
                return kQvReportNullData;
            if (!PayloadNumber(payload, &number))
                return kQvPacketErrorDataType;
            if (key == "kSourceFileSizeKey")
                record->sourceFileSize = uint64_t(number);
            else if (key == "kErrorCodeKey")
                record->errorCode = int32_t(number);
            else
                record->subTaskState = int32_t(number);
        } else if (key == "kJobTaskDestinationListKey" || key == "kJobTaskDestinationChecksumKey") {
            std::vector<std::string>& target =
                key == "kJobTaskDestinationListKey" ? record->destinationPaths : record->destinationChecksums;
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
        } else if (key == "kThumbnailListKey") {
            std::vector<std::string> paths;
            const QvError code = ListTexts(payload, &paths);
            if (code != 0)
                return code;
            if (paths.size() > 4)
                paths.resize(4);
            record->thumbnailPaths = std::move(paths);
            record->thumbnailCount = int32_t(record->thumbnailPaths.size());
        }
    }
    // Lists that the frame did not carry read as empty entries, so every destination has all three.
    if (record->destinationCount > 0) {
        const size_t destinations = size_t(record->destinationCount);
        record->destinationPaths.resize(destinations);
        record->destinationChecksums.resize(destinations);
        record->destinationFileSizes.resize(destinations, 0);
    }
    return 0;
}

bool Reporter::isTaskAVideo(const QvTaskInfoRecV2& record)
{
    return record.metadataFilename != "N/A";
}

bool Reporter::isTaskVerified(const QvTaskInfoRecV2& record)
{
    return record.subTaskState == kQvSubTaskFinished && record.errorCode == 0;
}

bool Reporter::isTaskCopied(const QvTaskInfoRecV2& record)
{
    return record.subTaskState >= 3 || record.copyEndTime != "N/A";
}

// ---- Frame readers ----

char* Reporter::CopyPayloadStringDataFromFrame(QvFrameRec* frame, const char* key, QvError* error)
{
    QvPayloadRec* payload = frame != nullptr && key != nullptr ? QvFrameGetPayloadForKey(frame, key, nullptr) : nullptr;
    if (payload == nullptr) {
        QvErrorSet(error, kQvReportMissingPayload);
        return nullptr;
    }
    if (payload->fDataLength == 0) {
        QvErrorSet(error, kQvReportNullData);
        return nullptr;
    }
    return QvStringCopyString(PayloadText(payload).c_str(), error);
}

long long Reporter::GetPayloadLongLongDataFromFrame(QvFrameRec* frame, const char* key, QvError* error)
{
    QvPayloadRec* payload = frame != nullptr && key != nullptr ? QvFrameGetPayloadForKey(frame, key, nullptr) : nullptr;
    long long value = 0;
    if (payload == nullptr || !PayloadNumber(payload, &value)) {
        QvErrorSet(error, kQvReportMissingPayload);
        return 0;
    }
    QvErrorSet(error, 0);
    return value;
}

QvError Reporter::CopyPathsFromFrameToPathArray(QvFrameRec* frame, std::vector<std::string>* list)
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
        list->push_back(PayloadText(payload));
    }
    return 0;
}

// ---- Reading the offload packet ----

QvError Reporter::readOffloadPacket()
{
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
            char* text = CopyPayloadStringDataFromFrame(frame, "kJobIDKey", &code);
            if (text == nullptr)
                return code;
            fJobID = text;
            fHasJobID = true;
            std::free(text);
        } else if (key == "kUUIDFrameType") {
            char* text = CopyPayloadStringDataFromFrame(frame, "kUUIDKey", &code);
            if (text == nullptr)
                return code;
            fJobUUID = text;
            std::free(text);
        } else if (key == "kOffloadInformationFrameType") {
            fTotalOffloadSize = uint64_t(GetPayloadLongLongDataFromFrame(frame, "kOverallSourceOffloadSizeKey", &code));
            if (code != 0)
                return code;
        } else if (key == "kErrorCodeFrameType") {
            fFinalJobError = QvError(GetPayloadLongLongDataFromFrame(frame, "kErrorCodeKey", &code));
            if (code != 0)
                return code;
        } else if (key == "kJobTimeStampFrameType") {
            const uint32_t payloads = QvFrameGetCount(frame);
            for (uint32_t p = 0; p < payloads && !(haveStart && haveEnd); ++p) {
                QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, p, nullptr);
                if (payload == nullptr)
                    return kQvReportMissingPayload;
                const std::string_view payloadKey(payload->fKey);
                if (payloadKey == "kJobStartDateKey") {
                    fJobStartDate = PayloadText(payload);
                    haveStart = true;
                } else if (payloadKey == "kJobEndDateKey") {
                    fJobEndDate = PayloadText(payload);
                    haveEnd = true;
                }
            }
        } else if (key == "kSourcesFrameType") {
            code = CopyPathsFromFrameToPathArray(frame, &fSourcePaths);
        } else if (key == "kDestinationFrameType") {
            code = CopyPathsFromFrameToPathArray(frame, &fDestinationPaths);
        }
        if (code != 0)
            return code;
    }
    return 0;
}
