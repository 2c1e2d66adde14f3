#pragma once
// RED clips (".R3D", ".r3d"): metadata and frames through the decoder plug-in of vendor/red,
// shared by every RED task (RedDecoderSupport). A task is always made; without a decoder its load
// answers 237, so the clip is still copied and verified and the job logs why it has no metadata.

#include "clips/JobTaskFileVideo.h"
#include "clips/red/RedDecoderSupport.h"

#include <memory>

namespace R3DSDK {
class Clip;
}

constexpr QvError kQvRedDecodeFailed = 234; // a frame could not be decoded or made an image
constexpr QvError kQvRedClipUnreadable = 235;

class JobTaskFileVideoRed final : public JobTaskFileVideo
{
public:
    JobTaskFileVideoRed(const std::string& path, JobEngineContext* job, QvError* error);
    ~JobTaskFileVideoRed() override;

    static bool isRDType(const char* path);
    static JobTaskFile* createRedFile(const char* path, JobEngineContext* job, QvError* error);

    bool canReadMetaData() override { return fClip == nullptr; }
    bool canCreateThumbnails() override { return canReadMetaData(); }
    QvError loadVideo() override;
    void unloadVideo() override;
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

private:
    bool fHoldsDecoder = false;
    std::unique_ptr<R3DSDK::Clip> fClip;
};
