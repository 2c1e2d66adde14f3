// A camera clip that needs no vendor library, for the job center's tests.

#include "support/FakeClip.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvStoredText.h"
#include "foundation/QvString.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace mavrel::test {

// This order matches the texts array in writeMetadataFile, so entry i carries text i.
const char* const kFakeClipMetadataKeys[8] = {"kFrameRateKey", "kTimeCodeKey",  "kCameraTypeKey", "kDimensionKey",
                                              "kDurationKey",  "kCodecNameKey", "kSourcePathKey", "kUUIDKey"};

namespace {

constexpr QvError kMetadataFileError = 128;
constexpr QvError kThumbnailWriteError = 231;
constexpr QvError kNoFramesError = 263;
// Every thumbnail is written at this fixed size, whatever the clip's own dimensions.
constexpr int kThumbnailWidth = 176;
constexpr int kThumbnailHeight = 98;
constexpr const char* kNotAvailable = "N/A";

std::string OrNotAvailable(const std::string& text)
{
    return text.empty() ? kNotAvailable : text;
}

std::string DurationText(uint64_t frameCount, float frameRate)
{
    if (!(frameRate > 0.0f))
        return kNotAvailable;
    // Cut to hundredths, then whole hours, minutes and seconds.
    const double seconds = std::trunc(static_cast<double>(frameCount) / frameRate * 100.0) / 100.0;
    const uint64_t whole = static_cast<uint64_t>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64, whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

} // namespace

// QvStringCreateUniqueID returns a buffer that is freed here. When it returns null, fUniqueID
// stays empty and the metadata filename is just ".plist".
FakeClip::FakeClip(std::string sourcePath, std::string filePath, FakeClipSettings settings)
    : fSourcePath(std::move(sourcePath)), fFiles{filePath}, fSettings(std::move(settings))
{
    fBasename = BasenameWithoutExtension(filePath.c_str(), nullptr);
    char* identifier = QvStringCreateUniqueID(nullptr);
    if (identifier != nullptr)
        fUniqueID = identifier;
    std::free(identifier);
    fMetadataFilename = fUniqueID + ".plist";
}

bool FakeClip::IsFakeClipPath(const std::string& path)
{
    return DoesExtensionMatch(path, kFakeClipExtension, nullptr);
}

void FakeClip::addFile(const std::string& filePath)
{
    fFiles.push_back(filePath);
}

std::vector<std::string> FakeClip::thumbnailPaths() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fThumbnailPaths;
}

bool FakeClip::canReadMetaData() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    // A single-file fake can generate again and again; a grouped fake refuses once any of its
    // files has generated.
    return !(fFiles.size() > 1 && fGenerated);
}

QvError FakeClip::generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                                const FakeClipTemplate& settings)
{
    std::lock_guard<std::mutex> lock(fMutex);
    // The flag is set before the opening error is checked, so a failed attempt still counts as the
    // group's one generation.
    fGenerated = true;
    if (fSettings.openError != kQvNoError)
        return fSettings.openError;
    const QvError code = writeMetadataFile(metadataFolder + "/" + fMetadataFilename);
    // Only reportFormat 1 goes on to thumbnails; any other format returns after the metadata file.
    if (code != kQvNoError || settings.reportFormat != 1)
        return code;
    // thumbnailOption 1 gives one thumbnail and 2 gives four; any other value gives none and
    // returns success.
    const uint64_t count = settings.thumbnailOption == 1 ? 1 : settings.thumbnailOption == 2 ? 4 : 0;
    if (count == 0)
        return kQvNoError;
    return writeThumbnails(thumbnailFolder, count, settings.firstFrame);
}

QvError FakeClip::writeMetadataFile(const std::string& path) const
{
    if (fSettings.metadataFileFails)
        return kMetadataFileError;
    // Creating or emptying the file first means a folder that cannot be written returns 128 before
    // the plist is built.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (descriptor < 0)
        return kMetadataFileError;
    close(descriptor);

    char frameRate[64];
    std::snprintf(frameRate, sizeof frameRate, "%.2f", static_cast<double>(fSettings.frameRate));
    char dimensions[64];
    std::snprintf(dimensions, sizeof dimensions, "%u x %u", fSettings.width, fSettings.height);
    // An unreadable time code gives "N/A" even when a timecode text is set.
    const std::string texts[8] = {frameRate,
                                  fSettings.timecodeUnreadable ? kNotAvailable : OrNotAvailable(fSettings.timecode),
                                  OrNotAvailable(fSettings.camera),
                                  dimensions,
                                  DurationText(fSettings.frameCount, fSettings.frameRate),
                                  OrNotAvailable(fSettings.codec),
                                  OrNotAvailable(fSourcePath),
                                  OrNotAvailable(fUniqueID)};

    QvPlistValue payloads = QvPlistValue::MakeArray();
    // The clips' form: key, type and text only.
    for (size_t index = 0; index < 8; ++index) {
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        payload.dictionary()->add(kQvPayloadKeyKey, QvPlistValue::MakeString(kFakeClipMetadataKeys[index]));
        payload.dictionary()->add(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(kQvDataTypeString));
        payload.dictionary()->add(kQvPayloadDataKey, QvPlistValue::MakeString(QvStoredText(texts[index])));
        payloads.array()->append(std::move(payload));
    }
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set(kFakeClipMetadataFrameKey, payloads);
    // The plist replaces the empty file created above, and a failed write also maps to 128.
    return SetContentsOfFileToCFDictionary(path.c_str(), dictionary) ? kQvNoError : kMetadataFileError;
}

// With 240 frames at 24 fps and four thumbnails from the second mark: first = 24 and step = (240 -
// 24) / 3 = 72, giving 24, 96, 168 and 239. A clip of 10 frames is shorter than 24 + 4, so it
// starts at 0: step 3 gives 0, 3, 6 and 9. For 2 frames, count shrinks to 2 and gives 0 and 1. A
// count of 1 gives only the first frame.
std::vector<uint64_t> FakeClip::ThumbnailFrames(uint64_t frameCount, float frameRate, uint64_t count, bool firstFrame)
{
    std::vector<uint64_t> frames;
    if (frameCount == 0 || count == 0)
        return frames;
    // A rate that is not positive becomes 0, so the first frame is 0 unless there are fewer than 4
    // frames.
    const uint64_t rate = frameRate > 0.0f ? static_cast<uint64_t>(frameRate) : 0;
    // A clip shorter than a second and four frames starts at frame 0.
    const uint64_t first = firstFrame || frameCount < rate + 4 ? 0 : rate;
    if (frameCount < count)
        count = frameCount;
    frames.push_back(first);
    if (count > 1) {
        const uint64_t step = (frameCount - first) / (count - 1);
        for (uint64_t index = 1; index + 1 < count; ++index)
            frames.push_back(first + index * step);
        frames.push_back(frameCount - 1);
    }
    return frames;
}

QvError FakeClip::writeThumbnails(const std::string& folder, uint64_t count, bool firstFrame)
{
    // The list is cleared first and set only after every image is saved, so a failure leaves it
    // empty.
    fThumbnailPaths.clear();
    const std::vector<uint64_t> frames = ThumbnailFrames(fSettings.frameCount, fSettings.frameRate, count, firstFrame);
    if (frames.empty())
        return kNoFramesError;
    std::vector<std::string> written;
    for (uint64_t frame : frames) {
        const std::string wanted = folder + "/" + fBasename + "_" + fUniqueID + "_" + std::to_string(frame) + ".jpeg";
        QvError error = kQvNoError;
        // An empty path from EvaluatePath fails the whole call, with its code, or with 231 when it
        // set none.
        const std::string path = EvaluatePath(wanted, &error);
        if (path.empty())
            return error != kQvNoError ? error : kThumbnailWriteError;
        // A different grey per frame, so each file is an image of its own.
        QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
        // The grey levels run from 30 to 229 and repeat every 200 frames.
        const int level = static_cast<int>(frame % 200) + 30;
        image.fill(QColor(level, level, level));
        if (!image.save(QString::fromLocal8Bit(path.c_str()), "JPEG"))
            return kThumbnailWriteError;
        written.push_back(path);
    }
    fThumbnailPaths = std::move(written);
    return kQvNoError;
}

QvFrameRec* FakeClip::createQvFrameRec(QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    const std::vector<std::string> thumbnails = thumbnailPaths();
    QvFrameRec* frame = QvFrameCreate(2, error);
    if (frame == nullptr)
        return nullptr;
    QvError code = QvFrameSetKey(frame, "TODO_ThisFrameHasToBeMerged");
    if (code == kQvNoError && !thumbnails.empty()) {
        // Each string is strdup'ed and freed with std::free by the list. If the list cannot be
        // made, the strings and the array are freed here instead.
        void** elements = static_cast<void**>(std::calloc(thumbnails.size(), sizeof(void*)));
        for (size_t index = 0; elements != nullptr && index < thumbnails.size(); ++index)
            elements[index] = strdup(thumbnails[index].c_str());
        QvListRec* list =
            QvListCreate(kQvDataTypeString, elements, static_cast<uint32_t>(thumbnails.size()), std::free, &code);
        if (list == nullptr) {
            for (size_t index = 0; elements != nullptr && index < thumbnails.size(); ++index)
                std::free(elements[index]);
            std::free(elements);
        }
        QvPayloadRec* payload = list != nullptr ? QvPayloadCreate(kQvDataTypeChoice, &code) : nullptr;
        if (payload != nullptr) {
            code = QvPayloadSetKey(payload, "kThumbnailListKey");
            if (code == kQvNoError)
                code = QvPayloadSetIntegerData(payload, 0);
            if (code == kQvNoError)
                code = QvPayloadSetList(payload, list);
            // After QvPayloadSetList succeeds, the payload holds the list, so clearing the pointer
            // stops the QvListDestroyList below from freeing it a second time.
            if (code == kQvNoError)
                list = nullptr;
            if (code == kQvNoError)
                code = QvFrameAppendPayload(frame, payload);
            // A payload that was not appended still belongs to this method, so it is destroyed
            // here.
            if (code != kQvNoError)
                QvPayloadDestroyPayload(payload);
        }
        if (list != nullptr)
            QvListDestroyList(list);
    }
    // The metadata filename payload is added only when every step before it has succeeded.
    if (code == kQvNoError) {
        QvPayloadRec* payload = QvPayloadCreate(kQvDataTypeString, &code);
        if (payload != nullptr) {
            code = QvPayloadSetKey(payload, "kMetadataFilenameKey");
            if (code == kQvNoError)
                code = QvPayloadSetStringData(payload, fMetadataFilename.c_str());
            if (code == kQvNoError)
                code = QvFrameAppendPayload(frame, payload);
            if (code != kQvNoError)
                QvPayloadDestroyPayload(payload);
        }
    }
    // Like the clips, the frame built so far comes back with the code.
    QvErrorSet(error, code);
    return frame;
}

} // namespace mavrel::test
