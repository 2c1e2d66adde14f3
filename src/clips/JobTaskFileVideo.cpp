// The camera-clip task: a file task that also writes the clip's metadata and thumbnails.

#include "clips/JobTaskFileVideo.h"

#include "clips/CameraSupports.h"
#include "clips/VideoFormats.h"
#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/engine/JobEngineContext.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

// The eight payload keys of the metadata frame, in the same order as the texts array in
// CreateMetaDataPacket, so index i of both names and holds the same value.
const char* const kQvVideoInformationKeys[8] = {"kFrameRateKey", "kTimeCodeKey",  "kCameraTypeKey", "kDimensionKey",
                                                "kDurationKey",  "kCodecNameKey", "kSourcePathKey", "kUUIDKey"};

namespace {

using CharPointer = std::unique_ptr<char, decltype(&std::free)>;

// The duration is split into hours, minutes, seconds and milliseconds; durationString prints only
// the first three.
constexpr unsigned kDurationSplit =
    kQvDateTimeSplitMilliseconds | kQvDateTimeSplitSeconds | kQvDateTimeSplitMinutes | kQvDateTimeSplitHours;

// Copies a returned text into the field and frees it; no text leaves the field as it was.
void TakeText(char* text, std::string& field)
{
    // The null check lets a failed getter leave the field as it was; std::free of null does
    // nothing.
    if (text != nullptr)
        field = text;
    std::free(text);
}

} // namespace

JobTaskFileVideo::JobTaskFileVideo(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFile(path, job, error)
{
    // initVideoFields does nothing when the base constructor already set an error.
    initVideoFields(error);
}

JobTaskFileVideo::JobTaskFileVideo(QvError* error) : JobTaskFile(error)
{
    initVideoFields(error);
}

void JobTaskFileVideo::initVideoFields(QvError* error)
{
    if (error != nullptr && *error != kQvNoError)
        return;
    // The metadata file is named after the task's uuid, so an empty uuid fails construction with
    // kQvClipNoMetadataName.
    const std::string identifier = uuid();
    if (identifier.empty()) {
        QvErrorSet(error, kQvClipNoMetadataName);
        return;
    }
    fMetadataFilename = identifier + ".plist";
}

void JobTaskFileVideo::logLine(const std::string& text) const
{
    // Without a job, the line is dropped.
    if (JobEngineContext* job = jobRef())
        job->log(text);
}

// ---- Generation ----

QvError JobTaskFileVideo::generateMetaDataAndThumbnails(const std::string& metadataFolder,
                                                        const std::string& thumbnailFolder,
                                                        const QvTemplateRec* templateRecord)
{
    // fTaskMutex keeps generations of one task apart. unloadVideo runs whatever failed, including
    // loadVideo itself.
    std::lock_guard<QvSmallMutex> lock(fTaskMutex);
    QvError code = loadVideo();
    if (code == kQvNoError)
        code = writeMetadataFile(metadataFolder);
    // Thumbnails are made only when the template's reportFormat is 1. A thumbnail failure is
    // logged and returned, while the metadata file already written stays.
    if (code == kQvNoError && templateRecord != nullptr && templateRecord->reportFormat == 1) {
        code = createImagesAtOutput(thumbnailFolder, templateRecord);
        if (code != kQvNoError)
            logLine("Could not generate thumbnail for " + source()->path());
    }
    unloadVideo();
    return code;
}

QvError JobTaskFileVideo::writeMetadataFile(const std::string& metadataFolder)
{
    if (fMetadataFilename.empty())
        return kQvClipNoMetadataName;
    const std::string path = metadataFolder + "/" + fMetadataFilename;
    QvError code = kQvNoError;
    // Made empty first, without its folder: a missing metadata folder is the job's fault to report.
    // The file service's own code says why the file cannot be made.
    if (!CreateFile(path.c_str(), false, &code))
        return code != kQvNoError ? code : kQvClipMetadataFile;

    // Filled by generateMetaData; a failure there leaves the partly filled record unused.
    QvMetaDataRecV2 record;
    code = generateMetaData(&record);
    if (code != kQvNoError)
        logLine("Could not generate metadata for " + source()->path());
    if (code == kQvNoError) {
        const QvPlistValue dictionary = CreateMetaDataPacket(&record, &code);
        if (code == kQvNoError) {
            PlistHandler writer;
            // setInfo writes the dictionary into the file that was made empty above.
            code = writer.setInfo(path.c_str(), dictionary);
        }
    }
    // The metadata folder holds complete files only.
    if (code != kQvNoError)
        unlink(path.c_str());
    return code;
}

std::string JobTaskFileVideo::codecBytes(QvError* error)
{
    std::string text;
    // codec hands out a malloc'ed text; TakeText copies and frees it, so a null text gives ""
    // here.
    TakeText(codec(error), text);
    return text;
}

QvError JobTaskFileVideo::generateMetaData(QvMetaDataRecV2* record)
{
    if (record == nullptr)
        return kQvClipNoRecord;
    QvError code = kQvNoError;
    // The fields are read in record order. The first failing getter, other than the time code,
    // ends the record with its code and leaves the later fields unset.
    std::string text = frameRateString(&code);
    if (code != kQvNoError)
        return code;
    record->frameRate = text;

    // An unreadable time code never fails the metadata.
    QvError timecodeCode = kQvNoError;
    // timecodeCode is never checked, and a null text leaves timeCode as it was.
    TakeText(timecode(0, &timecodeCode), record->timeCode);

    TakeText(camera(&code), record->cameraType);
    if (code != kQvNoError)
        return code;

    text = dimensionsString(&code);
    if (code != kQvNoError)
        return code;
    record->dimension = text;

    text = codecBytes(&code);
    if (code != kQvNoError)
        return code;
    record->codecName = text;

    text = durationString(&code);
    if (code != kQvNoError)
        return code;
    record->duration = text;

    // The source path and the uuid cannot fail, so reaching here means the record is complete.
    record->sourcePath = source()->path();
    record->uuid = uuid();
    return kQvNoError;
}

// ---- The record's texts ----

std::string JobTaskFileVideo::frameRateString(QvError* error)
{
    QvError code = kQvNoError;
    const float rate = frameRate(&code);
    QvErrorSet(error, code);
    if (code != kQvNoError)
        return {};
    // Room for the widest float ("%.2f" of 3.4e38 is 42 characters).
    char text[64];
    // "%.2f" keeps two decimals: 23.976 becomes "23.98". A length of 0 or less, or one that would
    // not fit the buffer, gives kQvClipEmptyText.
    const int length = std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
        QvErrorSet(error, kQvClipEmptyText);
        return {};
    }
    try {
        // Building the std::string from the buffer may throw bad_alloc, reported as
        // kQvClipNoRateMemory.
        return text;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvClipNoRateMemory);
        return {};
    }
}

std::string JobTaskFileVideo::dimensionsString(QvError* error)
{
    uint32_t width = 0;
    uint32_t height = 0;
    const QvError code = dimensions(&width, &height);
    QvErrorSet(error, code);
    if (code != kQvNoError)
        return {};
    char text[32];
    // A width of 3840 and a height of 2160 give "3840 x 2160"; two ten-digit numbers fit in 32
    // bytes.
    const int length = std::snprintf(text, sizeof text, "%" PRIu32 " x %" PRIu32, width, height);
    if (length <= 0) {
        QvErrorSet(error, kQvClipEmptyText);
        return {};
    }
    return text;
}

std::string JobTaskFileVideo::durationString(QvError* error)
{
    QvError code = kQvNoError;
    const float seconds = duration(&code);
    if (code == kQvNoError) {
        // Cut to hundredths; a NaN, infinite or negative duration is refused by the split.
        const double cut = std::trunc(static_cast<double>(seconds) * 100.0) / 100.0;
        const QvDateTimeRec split = QvDateTimeCreateWithTime(cut, kDurationSplit, &code);
        if (code == kQvNoError) {
            char text[32];
            // "%.2u" pads each part to at least two digits; more hours than 99 print wider.
            std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", split.hours(), split.minutes(), split.seconds());
            QvErrorSet(error, kQvNoError);
            return text;
        }
    }
    // A failure of duration or of the split passes its code out with an empty text.
    QvErrorSet(error, code);
    return {};
}

std::vector<std::string> JobTaskFileVideo::copyThumbnailArray() const
{
    // The list is copied under fThumbnailMutex, so the caller uses it without holding the lock.
    std::lock_guard<QvSmallMutex> lock(fThumbnailMutex);
    return fThumbnailPaths;
}

// ---- The metadata file and the archive frame ----

QvPlistValue JobTaskFileVideo::CreateMetaDataPacket(const QvMetaDataRecV2* record, QvError* error)
try {
    // The whole function is a function-try-block: a bad_alloc from any plist or string allocation
    // returns an empty value with kQvClipNoDictionary.
    QvErrorSet(error, kQvNoError);
    if (record == nullptr) {
        QvErrorSet(error, kQvClipNoRecord);
        return {};
    }
    // These are pointers, not copies, so the loop can also tell sourcePath apart by its address.
    const std::string* texts[8] = {&record->frameRate, &record->timeCode,  &record->cameraType, &record->dimension,
                                   &record->duration,  &record->codecName, &record->sourcePath, &record->uuid};
    QvPlistValue payloads = QvPlistValue::MakeArray();
    if (payloads.array() == nullptr) {
        QvErrorSet(error, kQvClipNoPayloadArray);
        return {};
    }
    // Each of the eight texts gives one payload, followed by a companion payload when it has raw
    // bytes, so the array holds 8 to 16 entries.
    for (size_t index = 0; index < 8; ++index) {
        // The stored payload form with its key, type and text only: no description, no list. Bytes
        // that are no text (a card's file name) are stored as every packet stores them.
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        if (payload.dictionary() == nullptr) {
            QvErrorSet(error, kQvClipNoDictionary);
            return {};
        }
        payload.dictionary()->add(kQvPayloadKeyKey, QvPlistValue::MakeString(kQvVideoInformationKeys[index]));
        payload.dictionary()->add(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(kQvDataTypeString));
        payload.dictionary()->add(kQvPayloadDataKey, QvPlistValue::MakeString(QvStoredText(*texts[index])));
        payloads.array()->append(std::move(payload));
        // A value that is no storable text (a header's bytes) keeps them beside it, so the reports
        // show each byte for what it is rather than as U+FFFD. The task keeps its source's own bytes.
        const std::string raw = texts[index] == &record->sourcePath ? std::string() : QvStoredRawBytes(*texts[index]);
        // An empty result from QvStoredRawBytes means the text needs no companion.
        if (raw.empty())
            continue;
        QvPlistValue companion = QvPlistValue::MakeDictionary();
        if (companion.dictionary() == nullptr) {
            QvErrorSet(error, kQvClipNoDictionary);
            return {};
        }
        companion.dictionary()->add(
            kQvPayloadKeyKey,
            QvPlistValue::MakeString(std::string(kQvVideoInformationKeys[index]) + kMetadataRawBytesSuffix));
        companion.dictionary()->add(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(kQvDataTypeString));
        companion.dictionary()->add(kQvPayloadDataKey, QvPlistValue::MakeString(raw));
        payloads.array()->append(std::move(companion));
    }
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    if (dictionary.dictionary() == nullptr) {
        QvErrorSet(error, kQvClipNoDictionary);
        return {};
    }
    // The dictionary's only entry: the payload array under kQvVideoInformationFrameType.
    dictionary.dictionary()->set(kQvVideoInformationFrameType, payloads);
    return dictionary;
} catch (const std::bad_alloc&) {
    QvErrorSet(error, kQvClipNoDictionary);
    return {};
}

namespace {

// A payload of the type with the key; null with the code.
QvPayloadRec* NewPayload(QvDataType type, const char* key, QvError* error)
{
    QvPayloadRec* payload = QvPayloadCreate(type, error);
    if (payload == nullptr)
        return nullptr;
    // When the key cannot be set, the payload is destroyed here, so a null result leaves the
    // caller owning nothing.
    const QvError code = QvPayloadSetKey(payload, key);
    if (code != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        QvErrorSet(error, code);
        return nullptr;
    }
    return payload;
}

// "kThumbnailListKey": a choice payload whose list holds copies of the paths.
QvError AppendThumbnailList(QvFrameRec* frame, const std::vector<std::string>& paths)
{
    QvError code = kQvNoError;
    // calloc zero-fills, so entries whose strdup failed or never ran are null and the cleanup loop
    // can free every entry. The caller only passes a list that is not empty.
    void** elements = static_cast<void**>(std::calloc(paths.size(), sizeof(void*)));
    if (elements == nullptr)
        return kQvClipNoImage;
    for (size_t index = 0; index < paths.size(); ++index) {
        elements[index] = strdup(paths[index].c_str());
        // A failed strdup only marks the code; the loop goes on, and every entry is freed below.
        if (elements[index] == nullptr)
            code = kQvClipNoImage;
    }
    QvListRec* list = code == kQvNoError ? QvListCreate(kQvDataTypeString, elements,
                                                        static_cast<uint32_t>(paths.size()), std::free, &code)
                                         : nullptr;
    // Once the list exists, later failures release it with QvListDestroyList rather than freeing
    // the strings one by one.
    if (list == nullptr) {
        for (size_t index = 0; index < paths.size(); ++index)
            std::free(elements[index]);
        std::free(elements);
        return code != kQvNoError ? code : kQvClipNoImage;
    }
    QvPayloadRec* payload = NewPayload(kQvDataTypeChoice, "kThumbnailListKey", &code);
    if (payload == nullptr) {
        QvListDestroyList(list);
        return code;
    }
    code = QvPayloadSetIntegerData(payload, 0);
    if (code == kQvNoError)
        code = QvPayloadSetList(payload, list);
    // After QvPayloadSetList succeeds, the list is not destroyed on its own; a failed append
    // destroys only the payload.
    if (code != kQvNoError)
        QvListDestroyList(list);
    if (code == kQvNoError)
        code = QvFrameAppendPayload(frame, payload);
    if (code != kQvNoError)
        QvPayloadDestroyPayload(payload);
    return code;
}

} // namespace

QvFrameRec* JobTaskFileVideo::createQvFrameRec(QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // The copy is taken under the thumbnail lock, so the frame is built without holding it.
    const std::vector<std::string> thumbnails = copyThumbnailArray();
    QvError code = kQvNoError;
    QvFrameRec* frame = QvFrameCreate(2, &code);
    if (frame == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    code = QvFrameSetKey(frame, "TODO_ThisFrameHasToBeMerged");
    // The thumbnail list is added only when there are thumbnails, which also keeps
    // AppendThumbnailList from a zero-size calloc.
    if (code == kQvNoError && !thumbnails.empty())
        code = AppendThumbnailList(frame, thumbnails);
    if (code == kQvNoError) {
        QvPayloadRec* payload = NewPayload(kQvDataTypeString, "kMetadataFilenameKey", &code);
        if (payload != nullptr) {
            // fMetadataFilename was set at construction, unless construction failed.
            code = QvPayloadSetStringData(payload, fMetadataFilename.c_str());
            if (code == kQvNoError)
                code = QvFrameAppendPayload(frame, payload);
            if (code != kQvNoError)
                QvPayloadDestroyPayload(payload);
        }
    }
    // Any failure destroys the frame together with the payloads it already took, so the caller
    // gets either a whole frame or null.
    if (code != kQvNoError) {
        QvFrameDestroyFrame(frame);
        frame = nullptr;
    }
    QvErrorSet(error, code);
    return frame;
}

// ---- The family's static operations ----

QvError JobTaskFileVideo::initCameraSupport()
{
    // The code of the first vendor start that fails goes back to the hook; the supports after it
    // are not started.
    return QvStartCameraSupports();
}

void JobTaskFileVideo::closeCameraSupport()
{
    // Only the supports that started are asked to close.
    QvCloseCameraSupports();
}

JobTaskFile* JobTaskFileVideo::createVideoFile(const char* path, JobEngineContext* job, QvError* error)
{
    // The format is chosen from the path by QvCreateVideoFileForPath; its task is returned as the
    // generic file task.
    return QvCreateVideoFileForPath(path, job, error);
}
