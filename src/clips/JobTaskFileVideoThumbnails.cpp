// The thumbnails of a clip: which frames, and one JPEG per frame under a free name.

#include "clips/ClipFileNames.h"
#include "clips/JobTaskFileVideo.h"
#include "clips/image/ClipImage.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/config/TemplateHandler.h"

#include <unistd.h>

#include <cmath>
#include <mutex>

namespace {

// The rate's whole frames per second; NaN, infinity and negative rates count as 0, and a rate
// beyond any frame count cannot overflow the conversion.
uint64_t WholeFramesPerSecond(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.0f)
        return 0;
    if (rate >= 1.8e19f)
        return UINT64_MAX;
    return static_cast<uint64_t>(rate);
}

} // namespace

std::vector<uint64_t> JobTaskFileVideo::ThumbnailFrameIndices(uint64_t frameCount, float frameRate, uint64_t count,
                                                              bool firstFrame)
{
    std::vector<uint64_t> indices;
    if (frameCount == 0 || count == 0)
        return indices;
    const uint64_t rate = WholeFramesPerSecond(frameRate);
    // A clip shorter than a second and four frames starts at frame 0.
    const bool shortClip = rate > UINT64_MAX - 4 || frameCount < rate + 4;
    const uint64_t first = firstFrame || shortClip ? 0 : rate;
    if (frameCount < count)
        count = frameCount;
    indices.push_back(first);
    if (count > 1) {
        const uint64_t step = (frameCount - first) / (count - 1);
        for (uint64_t index = 1; index + 1 < count; ++index)
            indices.push_back(first + index * step);
        indices.push_back(frameCount - 1);
    }
    return indices;
}

QvError JobTaskFileVideo::createImagesAtOutput(const std::string& thumbnailFolder, const QvTemplateRec* templateRecord)
{
    if (templateRecord == nullptr)
        return kQvNoError;
    uint64_t count = templateRecord->thumbnailOption == 1 ? 1 : templateRecord->thumbnailOption == 2 ? 4 : 0;
    // Pictures not asked for are no failure.
    if (count == 0)
        return kQvNoError;
    QvError code = kQvNoError;
    std::vector<std::string> paths =
        processImagesToFolderPath(thumbnailFolder, &count, templateRecord->thumbnailForFirstFrame != 0, &code);
    if (code != kQvNoError)
        paths.clear();
    // Set once, when every picture is written.
    std::lock_guard<QvSmallMutex> lock(fThumbnailMutex);
    fThumbnailPaths = std::move(paths);
    return code;
}

std::vector<std::string> JobTaskFileVideo::processImagesToFolderPath(const std::string& folder, uint64_t* count,
                                                                     bool firstFrame, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (count == nullptr || *count == 0) {
        QvErrorSet(error, kQvClipNoThumbnailCount);
        return {};
    }
    QvError code = kQvNoError;
    const uint64_t frames = frameCount(&code);
    if (code == kQvNoError && frames == 0)
        code = kQvClipNoFrames;
    float rate = 0.0f;
    if (code == kQvNoError)
        rate = frameRate(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    const std::vector<uint64_t> indices = ThumbnailFrameIndices(frames, rate, *count, firstFrame);
    *count = indices.size();
    std::vector<std::string> paths;
    for (uint64_t index : indices) {
        std::string path = processImageToFolderPath(folder, index, &code);
        if (code != kQvNoError) {
            // The pictures of a generation that failed are not listed, so none is left behind either.
            for (const std::string& written : paths)
                unlink(written.c_str());
            QvErrorSet(error, code);
            return {};
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string JobTaskFileVideo::processImageToFolderPath(const std::string& folder, uint64_t frameIndex, QvError* error)
{
    QvError code = kQvNoError;
    const QImage frame = createImageDataAtFrameIndex(frameIndex, &code);
    // A format may answer no image without a code: nothing is written for it.
    if (code == kQvNoError && frame.isNull())
        code = kQvClipNoImage;
    QImage thumbnail;
    if (code == kQvNoError) {
        thumbnail = QvScaleDownImage(frame);
        if (thumbnail.isNull())
            code = kQvClipNoImage;
    }
    std::string path;
    if (code == kQvNoError) {
        const std::string wanted = folder + "/" + QvClipFrameFileName(fileBasename(), uuid(), frameIndex, "jpeg");
        path = EvaluatePath(wanted, &code);
        if (code == kQvNoError && path.empty())
            code = kQvClipEmptyText;
    }
    if (code == kQvNoError)
        code = QvWriteJpegFile(thumbnail, path);
    QvErrorSet(error, code);
    return code == kQvNoError ? path : std::string();
}
