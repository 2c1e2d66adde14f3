// The Blackmagic RAW API's call-backs for one clip task's frame requests.

#include "clips/braw/BMImageProcessor.h"

#include <cstring>
#include <new>

// Called before each frame request's read job is submitted. Clearing the status, the ready flag
// and the pixels means that a request whose call-backs never arrive ends with takeImage answering
// kQvBrawNoImage, never with the previous frame.
void BMImageProcessor::startRequest()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fStatus = 0;
    fReady = false;
    fWidth = fHeight = 0;
    fPixels.clear();
}

// Turns a finished read into a second job: the frame is asked for 8-bit RGBA, and a
// decode-and-process job is submitted whose result arrives in ProcessComplete. A failed read or a
// null frame gives kQvBrawFailed; a frame that cannot be set up or submitted gives kQvBrawNoImage.
void BMImageProcessor::ReadComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawFrame* frame)
{
    QvError status = kQvBrawFailed;
    if (result == kBrawOk && frame != nullptr) {
        status = kQvBrawNoImage;
        IBlackmagicRawJob* decode = nullptr;
        if (frame->SetResourceFormat(kBrawResourceFormatRGBAU8) == kBrawOk &&
            frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &decode) == kBrawOk && decode != nullptr) {
            if (decode->Submit() == kBrawOk)
                status = 0;
            else
                decode->Release();
        }
    }
    // Only a failure is written here: once the decode job is submitted its own call-back may already
    // have reported, and its outcome must not be overwritten.
    if (status != 0) {
        std::lock_guard<std::mutex> lock(fMutex);
        fStatus = status;
    }
    // The read job is released here whatever the outcome; the decode job is released by its own
    // call-back.
    if (job != nullptr)
        job->Release();
}

// Copies the image into a local vector outside the lock, then publishes the status, pixels and
// size together under the lock. Example: 1920 x 1080 needs 1920 * 1080 * 4 = 8294400 bytes; a
// smaller resource leaves kQvBrawNoImage and no image.
void BMImageProcessor::ProcessComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawProcessedImage* image)
{
    QvError status = kQvBrawFailed;
    uint32_t width = 0, height = 0, size = 0;
    const void* resource = nullptr;
    std::vector<uint8_t> pixels;
    if (result == kBrawOk && image != nullptr) {
        status = kQvBrawNoImage;
        if (image->GetWidth(&width) == kBrawOk && image->GetHeight(&height) == kBrawOk &&
            image->GetResourceSizeBytes(&size) == kBrawOk && image->GetResource(&resource) == kBrawOk &&
            resource != nullptr && width != 0 && height != 0) {
            // The memory must hold every row the size promises; nothing beyond is read.
            const uint64_t needed = uint64_t{width} * height * 4;
            // The product is formed in 64 bits, so it cannot wrap for any two 32-bit dimensions.
            if (needed <= size) {
                try {
                    pixels.assign(static_cast<const uint8_t*>(resource),
                                  static_cast<const uint8_t*>(resource) + needed);
                    status = 0;
                } catch (const std::bad_alloc&) {
                    status = kQvBrawNoImage;
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fStatus = status;
        fReady = status == 0;
        if (fReady) {
            fWidth = width;
            fHeight = height;
            fPixels = std::move(pixels);
        }
    }
    if (job != nullptr)
        job->Release();
}

// An error status wins over a ready image. The pixels are moved out and fReady is cleared, so a
// second call without a newly completed request answers kQvBrawNoImage.
QvError BMImageProcessor::takeImage(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (fStatus != 0)
        return fStatus;
    if (!fReady)
        return kQvBrawNoImage;
    *pixels = std::move(fPixels);
    *width = fWidth;
    *height = fHeight;
    fReady = false;
    return 0;
}

QvError BMImageProcessor::status() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fStatus;
}
