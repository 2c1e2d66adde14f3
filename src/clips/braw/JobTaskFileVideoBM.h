#pragma once
// Blackmagic RAW clips (".braw"): metadata and frames through the plug-in interface of
// vendor/braw, loaded on first use. Without a plug-in the load answers 230, so the clip is still
// copied and verified and the job logs why it has no metadata.

#include "clips/JobTaskFileVideo.h"
#include "clips/braw/BMImageProcessor.h"

class JobTaskFileVideoBM final : public JobTaskFileVideo
{
public:
    JobTaskFileVideoBM(const std::string& path, JobEngineContext* job, QvError* error);
    ~JobTaskFileVideoBM() override;

    static bool isType(const char* path);
    static JobTaskFile* createBMFile(const char* path, JobEngineContext* job, QvError* error);
    static QvError initBMSupport() { return 0; }
    static void closeBMSupport() {}

    bool canReadMetaData() override;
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
    // Makes the codec, opens the clip and registers the call-back object: 0, 230 or the path
    // conversion's code. What was made stays held after a partial failure until unloadVideo().
    QvError generateBMClip();
    // The image of the request that the codec's flush has just completed: 0, or the processor's code.
    QImage createImageData(QvError* error);

    IBlackmagicRawClip* fClip = nullptr;
    BMImageProcessor fProcessor;
    IBlackmagicRaw* fCodec = nullptr;
};
