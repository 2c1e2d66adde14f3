#pragma once
// Receives the Blackmagic RAW API's call-backs for one clip task's frame requests, on the API's
// threads: a read frame becomes a decode job, a processed image is copied out. Every request
// starts from a clean state, so a request whose call-backs never come can never use the image of
// the frame before. Fields are guarded by a mutex and read after the codec's flush.

#include "clips/vendor/braw/BlackmagicRawApi.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <mutex>
#include <vector>

constexpr QvError kQvBrawFailed = 230;  // the API could not be loaded, or one of its calls failed
constexpr QvError kQvBrawNoImage = 231; // no decode job, no readable processed image, or none ready

class BMImageProcessor final : public IBlackmagicRawCallback
{
public:
    // Forgets the last request's status and image.
    void startRequest();

    void ReadComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawFrame* frame) override;
    void ProcessComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawProcessedImage* image) override;

    // The request's outcome: 0 with the pixels (8-bit RGBX rows of width x 4 bytes), else a code.
    QvError takeImage(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);
    QvError status() const;

private:
    mutable std::mutex fMutex;
    QvError fStatus = 0;
    bool fReady = false;
    uint32_t fWidth = 0;
    uint32_t fHeight = 0;
    std::vector<uint8_t> fPixels;
};
