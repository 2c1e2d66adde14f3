#pragma once
// Sony clips: any MXF file that no earlier format took and whose header the clip reader of
// vendor/sony reads, with a picture track. Metadata comes from the header; the frames would need
// the maker's RAW developer, which is not part of this build, so frame requests answer 279.

#include "clips/JobTaskFileVideo.h"
#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <optional>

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
    // otherwise) and whose header the reader reads, with a picture track.
    static bool isType(const char* path, QvError* error);

    bool canReadMetaData() override { return true; }
    bool canCreateThumbnails() override { return true; }
    QvError loadVideo() override;
    void unloadVideo() override { fMetadata.reset(); }
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

private:
    std::optional<SonyMasterMetadata> fMetadata;
};
