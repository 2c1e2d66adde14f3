#pragma once
// Sony clips: any MXF file that no earlier format took and that the clip reader of vendor/sony
// reads over its whole length (the product: its header, with a picture track). Metadata comes from
// the header; the size shown is the picture's display size where our MXF library opens the clip
// (the header's stored size counts whole macroblocks: 1088 lines for 1080), else the stored size.
// Frames are developed by the maker's RAW developer from the essence the reader
// delivers; neither is part of this build, so there frame requests answer 279 with a line once per
// run.

#include "clips/JobTaskFileVideo.h"
#include "clips/sony/SonyOpenClip.h"

#include <memory>

constexpr QvError kQvSonyFailed = 279;

class JobTaskFileVideoSony : public JobTaskFileVideo
{
public:
    using JobTaskFileVideo::JobTaskFileVideo;

    // True when the file is a Sony clip (JobTaskFileVideoSonyMxf::isType) and nothing failed.
    static bool isType(const char* path, QvError* error);
    static JobTaskFile* createJobTaskFileVideoSony(const char* path, JobEngineContext* job, QvError* error);
};

class JobTaskFileVideoSonyMxf final : public JobTaskFileVideoSony
{
public:
    using JobTaskFileVideoSony::JobTaskFileVideoSony;

    // A regular file that begins with the header partition pack key (at most 16 bytes read
    // otherwise) and that the reader reads over its whole length.
    static bool isType(const char* path, QvError* error);

    bool canReadMetaData() override { return true; }
    bool canCreateThumbnails() override { return true; }
    QvError loadVideo() override;
    void unloadVideo() override { fClip.reset(); }
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    // The developed picture of the index; null with 0 when the clip has no such picture, null
    // with 279 when anything fails.
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

private:
    const SonyMasterMetadata* metadata() const { return fClip ? fClip->metadata() : nullptr; }

    std::unique_ptr<SonyOpenClip> fClip;
    // The display size read at load; 0 x 0 when only the stored size is known.
    uint32_t fDisplayWidth = 0;
    uint32_t fDisplayHeight = 0;
};
