// The clip task of RED clips: metadata and frames through the decoder plug-in.

#include "clips/red/JobTaskFileVideoRed.h"

#include "clips/ClipAnswers.h"
#include "clips/image/ClipImage.h"
#include "clips/red/RedPlanarImage.h"
#include "clips/vendor/VendorLibraries.h"
#include "clips/vendor/red/R3DSDK.h"
#include "foundation/QvPathNames.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The largest frame decoded for a thumbnail: half of a 16K picture, 6 bytes a pixel.
constexpr uint64_t kMaximumSide = 8192;

// A product of floats as a whole number of pixels; anything not finite, negative or beyond 32
// bits is 0.
uint32_t WholePixels(float value)
{
    // Non-finite, negative and 2^32-or-larger values all give 0, so a missing or bad metadata
    // float makes a side of 0 instead of an undefined float-to-integer cast; e.g. NaN or -1.5 both
    // give 0.
    if (!std::isfinite(value) || value < 0.0f || value >= 4294967296.0f)
        return 0;
    // The cast truncates toward zero, so 2047.9 becomes 2047.
    return static_cast<uint32_t>(value);
}

} // namespace

// RedHoldDecoder answers 0 only when this task now holds the decoder; any other answer leaves
// fHoldsDecoder false, so the destructor releases nothing and loadVideo answers 237.
JobTaskFileVideoRed::JobTaskFileVideoRed(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideo(path, job, error)
{
    // Without a decoder the task is still made: the load says why there is no metadata.
    fHoldsDecoder = RedHoldDecoder() == 0;
}

JobTaskFileVideoRed::~JobTaskFileVideoRed()
{
    // The clip is destroyed before the release because the last holder's release finalizes the
    // SDK, and the clip must go while the SDK is still initialized.
    fClip.reset();
    if (fHoldsDecoder)
        RedReleaseDecoder();
}

bool JobTaskFileVideoRed::isRDType(const char* path)
{
    static const char* const kExtensions[] = {"R3D", "r3d"};
    // Only the all-upper and all-lower spellings are listed, and 2 is the number of entries in
    // kExtensions.
    return DoesExtensionMatch(path, kExtensions, 2, nullptr);
}

JobTaskFile* JobTaskFileVideoRed::createRedFile(const char* path, JobEngineContext* job, QvError* error)
{
    // The answer starts at 0, so a path that is not RED gives null with 0, which callers can tell
    // apart from a failed construction.
    QvErrorSet(error, 0);
    if (!isRDType(path))
        return nullptr;
    QvError made = 0;
    auto* task = new JobTaskFileVideoRed(path, job, &made);
    // A task whose constructor reported an error is deleted here, and only its code is passed on.
    if (made != 0) {
        delete task;
        QvErrorSet(error, made);
        return nullptr;
    }
    return task;
}

QvError JobTaskFileVideoRed::loadVideo()
{
    // No clip is made without the decoder, so fClip stays null and the metadata getters give their
    // empty answers.
    if (!fHoldsDecoder) {
        QvLogAbsentVendorLibrary("RED decoder (libmavrel-r3d.so)", "RED", false);
        return kQvRedUnavailable;
    }
    // The clip is kept even when its Status() is non-zero; createImageDataAtFrameIndex checks
    // Status() again before it decodes.
    fClip = std::make_unique<R3DSDK::Clip>(source()->path().c_str());
    return fClip->Status() == 0 ? 0 : kQvRedClipUnreadable; // the clip stays for unloadVideo
}

void JobTaskFileVideoRed::unloadVideo()
{
    fClip.reset();
}

uint64_t JobTaskFileVideoRed::frameCount(QvError* error)
{
    // Only a loaded clip answers; before loadVideo or after unloadVideo the count is 0 with 235.
    QvErrorSet(error, fClip ? 0 : kQvRedClipUnreadable);
    return fClip ? fClip->VideoFrameCount() : 0;
}

float JobTaskFileVideoRed::frameRate(QvError* error)
{
    QvErrorSet(error, fClip ? 0 : kQvRedClipUnreadable);
    return fClip ? fClip->VideoAudioFramerate() : 0.0f;
}

float JobTaskFileVideoRed::duration(QvError* error)
{
    // The two codes let QvClipDuration decide what a missing count or rate means; this method
    // itself always answers 0.
    QvError countError = 0, rateError = 0;
    const uint64_t count = frameCount(&countError);
    const float rate = frameRate(&rateError);
    double seconds = 0;
    QvClipDuration(count, countError, rate, rateError, &seconds);
    QvErrorSet(error, 0);
    return static_cast<float>(seconds);
}

QvError JobTaskFileVideoRed::dimensions(uint32_t* width, uint32_t* height)
{
    // Each side is the product of two metadata floats, e.g. 4096 × 0.5 gives 2048; a product that
    // WholePixels rejects, or having no clip, gives 0, and the method always answers 0.
    if (width != nullptr)
        *width = fClip ? WholePixels(fClip->MetadataItemAsFloat("image_width") *
                                     fClip->MetadataItemAsFloat("frame_guide_width"))
                       : 0;
    if (height != nullptr)
        *height = fClip ? WholePixels(fClip->MetadataItemAsFloat("image_height") *
                                      fClip->MetadataItemAsFloat("frame_guide_height"))
                        : 0;
    return 0;
}

char* JobTaskFileVideoRed::codec(QvError* error)
{
    QvErrorSet(error, 0);
    return QvClipCopyText("R3D");
}

char* JobTaskFileVideoRed::camera(QvError* error)
{
    QvErrorSet(error, 0);
    R3DSDK::StringTransfer transfer;
    // The transfer object stays in scope until QvClipCopyText has read model, because model is
    // fetched through it; a null or empty model becomes "N/A".
    const char* model = fClip ? fClip->MetadataItemAsString("camera_model", &transfer) : nullptr;
    return QvClipCopyText(model != nullptr && *model != '\0' ? model : "N/A");
}

char* JobTaskFileVideoRed::timecode(uint64_t, QvError* error)
{
    QvErrorSet(error, 0);
    // The frame index argument is ignored.
    const char* text = fClip ? fClip->Timecode(0) : nullptr; // the start time code
    return QvClipCopyText(text != nullptr ? text : "N/A");
}

QImage JobTaskFileVideoRed::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    if (!fClip || fClip->Status() != 0) {
        QvErrorSet(error, kQvRedClipUnreadable);
        return {};
    }
    // 234 is set before the checks so that each early return below reports a decode failure.
    QvErrorSet(error, kQvRedDecodeFailed);
    // The sides are halved to match DECODE_HALF_RES_GOOD; e.g. an 8192 × 4320 clip decodes at 4096
    // × 2160.
    const uint64_t width = fClip->Width() / 2;
    const uint64_t height = fClip->Height() / 2;
    // A clip 16,386 pixels or more wide or tall halves to more than kMaximumSide and is refused,
    // which also keeps the byte size at most 8192 × 8192 × 6.
    if (width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide)
        return {};
    // The output is three 16-bit planes, so 6 bytes a pixel: 4096 × 2160 gives 53,084,160 bytes.
    // The allocation is rounded up to a multiple of 16, as std::aligned_alloc needs.
    const uint64_t size = width * height * 6;
    // 16-byte aligned output, as the decoder asks.
    void* block = std::aligned_alloc(16, (size + 15) / 16 * 16);
    if (block == nullptr)
        return {};
    R3DSDK::ImageProcessingSettings settings;
    fClip->GetDefaultImageProcessingSettings(settings);
    settings.Saturation = 1.0f;
    settings.Contrast = 0.5f;
    R3DSDK::VideoDecodeJob job;
    job.Mode = R3DSDK::DECODE_HALF_RES_GOOD;
    job.PixelType = R3DSDK::PixelType_16Bit_RGB_Planar;
    job.OutputBuffer = block;
    // BytesPerRow counts one row of one plane: width samples of 2 bytes each.
    job.BytesPerRow = width * 2;
    job.OutputBufferSize = size;
    job.ImageProcessing = &settings;
    QImage image;
    // On a failed decode the image stays null, the block is still freed, and the method answers
    // 234.
    if (fClip->DecodeVideoFrame(frameIndex, job) == 0) {
        // The conversion keeps the high byte of each sample and yields width × height × 4 bytes,
        // matching the width × 4 stride passed next.
        const std::vector<uint8_t> pixels = RedPlanarToRGBX(static_cast<const uint8_t*>(block), size);
        image = QvImageFromRGBX8(pixels.data(), pixels.size(), static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), width * 4);
    }
    std::free(block);
    QvErrorSet(error, image.isNull() ? kQvRedDecodeFailed : 0);
    return image;
}
