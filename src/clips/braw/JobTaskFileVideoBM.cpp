// The clip task of Blackmagic RAW clips: metadata and frames through the plug-in.

#include "clips/braw/JobTaskFileVideoBM.h"

#include "clips/ClipAnswers.h"
#include "clips/image/ClipImage.h"
#include "clips/vendor/VendorLibraries.h"
#include "clips/vendor/braw/BlackmagicRawApiLoader.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The API's text, or "N/A" when the call failed or gave none.
char* TextOrNotAvailable(BrawResult result, const char* text)
{
    // A failed call, a null pointer and an empty string all give the same fallback text.
    return QvClipCopyText(result == kBrawOk && text != nullptr && *text != '\0' ? text : "N/A");
}

} // namespace

JobTaskFileVideoBM::JobTaskFileVideoBM(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideo(path, job, error)
{
}

JobTaskFileVideoBM::~JobTaskFileVideoBM()
{
    unloadVideo();
}

bool JobTaskFileVideoBM::isType(const char* path)
{
    return DoesExtensionMatch(path, "braw", nullptr);
}

// A path without the "braw" extension gives null with error 0, so the caller can try other types.
// A constructor error deletes the half-made task and passes its code on.
JobTaskFile* JobTaskFileVideoBM::createBMFile(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, 0);
    if (!isType(path))
        return nullptr;
    QvError made = 0;
    auto* task = new JobTaskFileVideoBM(path, job, &made);
    if (made != 0) {
        delete task;
        QvErrorSet(error, made);
        return nullptr;
    }
    return task;
}

bool JobTaskFileVideoBM::canReadMetaData()
{
    return fClip == nullptr && fCodec == nullptr;
}

QvError JobTaskFileVideoBM::loadVideo()
{
    return generateBMClip();
}

// Works in this order: factory, codec, clip, call-back. The factory is needed only to create the
// codec and is released on every path after its creation. The codec and the clip stay in their
// fields after a later step fails.
QvError JobTaskFileVideoBM::generateBMClip()
{
    // A second load answers kQvBrawFailed and leaves the open clip untouched.
    if (fClip != nullptr)
        return kQvBrawFailed; // the first clip stays
    IBlackmagicRawFactory* factory = BrawCreateFactory();
    if (factory == nullptr) {
        QvLogAbsentVendorLibrary("Blackmagic RAW (libmavrel-braw.so)", "Blackmagic RAW", false);
        return kQvBrawFailed;
    }
    QvError result = 0;
    // An existing codec is reused. A failed creation resets the field, so unloadVideo never
    // releases a pointer the call left behind.
    if (fCodec == nullptr && (factory->CreateCodec(&fCodec) != kBrawOk || fCodec == nullptr)) {
        fCodec = nullptr;
        result = kQvBrawFailed;
    }
    if (result == 0) {
        QvError conversion = 0;
        // The path is converted before OpenClip, and a conversion error is returned as its own
        // code rather than as kQvBrawFailed.
        const std::string path = QvStringCreateCFString(source()->path().c_str(), &conversion);
        if (conversion != 0)
            result = conversion;
        else if (fCodec->OpenClip(path.c_str(), &fClip) != kBrawOk || fClip == nullptr)
            result = kQvBrawFailed;
        else if (fCodec->SetCallback(&fProcessor) != kBrawOk)
            result = kQvBrawFailed;
    }
    factory->Release();
    return result;
}

// The clip is released before the codec that opened it. Both fields are nulled, so a later call,
// such as the destructor's after an explicit unload, releases nothing twice.
void JobTaskFileVideoBM::unloadVideo()
{
    if (fClip != nullptr)
        fClip->Release();
    fClip = nullptr;
    if (fCodec != nullptr)
        fCodec->Release();
    fCodec = nullptr;
}

uint64_t JobTaskFileVideoBM::frameCount(QvError* error)
{
    uint64_t count = 0;
    // A failed count is a failure, never a clip of 0 frames that reads "00:00:00".
    const bool read = fClip != nullptr && fClip->GetFrameCount(&count) == kBrawOk;
    QvErrorSet(error, read ? 0 : kQvBrawFailed);
    return read ? count : 0;
}

// Works like frameCount: without a clip, or when the call fails, it gives 0.0 with kQvBrawFailed.
float JobTaskFileVideoBM::frameRate(QvError* error)
{
    float rate = 0.0f;
    const bool read = fClip != nullptr && fClip->GetFrameRate(&rate) == kBrawOk;
    QvErrorSet(error, read ? 0 : kQvBrawFailed);
    return read ? rate : 0.0f;
}

// Both values are read even if the first fails; QvClipDuration receives both values and both error
// codes and decides the result.
float JobTaskFileVideoBM::duration(QvError* error)
{
    QvError countError = 0, rateError = 0;
    const uint64_t count = frameCount(&countError);
    const float rate = frameRate(&rateError);
    double seconds = 0;
    QvErrorSet(error, QvClipDuration(count, countError, rate, rateError, &seconds));
    return static_cast<float>(seconds);
}

// Each out-pointer is handled on its own: a null one is skipped, and a failed one is set to 0. One
// failure makes the result kQvBrawFailed even when the other dimension was read.
QvError JobTaskFileVideoBM::dimensions(uint32_t* width, uint32_t* height)
{
    QvError result = 0;
    if (width != nullptr && (fClip == nullptr || fClip->GetWidth(width) != kBrawOk)) {
        *width = 0;
        result = kQvBrawFailed;
    }
    if (height != nullptr && (fClip == nullptr || fClip->GetHeight(height) != kBrawOk)) {
        *height = 0;
        result = kQvBrawFailed;
    }
    return result;
}

// A fixed name that never fails.
char* JobTaskFileVideoBM::codec(QvError* error)
{
    QvErrorSet(error, 0);
    return QvClipCopyText("Blackmagic RAW");
}

// The error is always 0: a missing camera type gives "N/A", so the metadata still gets a value.
char* JobTaskFileVideoBM::camera(QvError* error)
{
    QvErrorSet(error, 0);
    const char* text = nullptr;
    const BrawResult result = fClip != nullptr ? fClip->GetCameraType(&text) : kBrawFail;
    return TextOrNotAvailable(result, text);
}

char* JobTaskFileVideoBM::timecode(uint64_t frameIndex, QvError* error)
{
    QvErrorSet(error, 0);
    const char* text = nullptr;
    const BrawResult result = fClip != nullptr ? fClip->GetTimecodeForFrame(frameIndex, &text) : kBrawFail;
    return TextOrNotAvailable(result, text);
}

// The error is preset to kQvBrawFailed, so every early return reports it. The flow resets the
// processor, submits the read job, and flushes the codec; both call-backs are expected to have run
// before the image is taken.
QImage JobTaskFileVideoBM::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    QvErrorSet(error, kQvBrawFailed);
    if (fClip == nullptr || fCodec == nullptr)
        return {};
    // The reset must come before the submit, because the call-backs may start as soon as the job
    // is queued.
    fProcessor.startRequest();
    IBlackmagicRawJob* job = nullptr;
    if (fClip->CreateJobReadFrame(frameIndex, &job) != kBrawOk || job == nullptr)
        return {};
    // A job that was not submitted is still the caller's to release. After a successful submit,
    // ReadComplete releases it.
    if (job->Submit() != kBrawOk) {
        job->Release();
        return {};
    }
    fCodec->FlushJobs();
    return createImageData(error);
}

QImage JobTaskFileVideoBM::createImageData(QvError* error)
{
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    const QvError status = fProcessor.takeImage(&pixels, &width, &height);
    if (status != 0) {
        QvErrorSet(error, status);
        return {};
    }
    // The row stride is width * 4 and matches the rows the processor copied. Example: a width of
    // 1920 gives 7680 bytes per row.
    QImage image = QvImageFromRGBX8(pixels.data(), pixels.size(), width, height, size_t{width} * 4);
    // A null image from the conversion is reported as kQvBrawNoImage.
    QvErrorSet(error, image.isNull() ? kQvBrawNoImage : 0);
    return image;
}
