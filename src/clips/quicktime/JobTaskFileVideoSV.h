#pragma once
// The clip task of plain QuickTime and MPEG-4 movies ("MOV", "mov", "mp4", "MP4", compared
// exactly), read through FFmpeg: frame rate, duration, frame count, size and codec of the first
// track, the start time code, and decoded frames. The camera is never known ("N/A"); the frame
// asked of `timecode` is not used, every frame gets the start time code.

#include "clips/JobTaskFileVideo.h"
#include "clips/quicktime/MovieFile.h"

#include <string>

class JobTaskFileVideoSV : public JobTaskFileVideo
{
public:
    JobTaskFileVideoSV(const std::string& path, JobEngineContext* job, QvError* error);

    // The extension is exactly one of the four.
    static bool isSVType(const char* path, QvError* error);
    // The format's factory: a task for a path of the four extensions, else null with 0.
    static JobTaskFile* Create(const char* path, JobEngineContext* job, QvError* error);

    bool canReadMetaData() override { return true; }
    bool canCreateThumbnails() override { return true; }
    QvError loadVideo() override;
    void unloadVideo() override;
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    std::string codecBytes(QvError* error) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

private:
    // Open between loadVideo and unloadVideo.
    QvMovieFile fMovie;
    bool fLoaded = false;
    // A movie cut short is said once per opening.
    bool fCutShortLogged = false;
};
