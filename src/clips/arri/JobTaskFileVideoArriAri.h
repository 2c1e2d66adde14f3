#pragma once
// The task of one ARRIRAW frame file of an image sequence: copied and verified as its own file,
// while its clip is described once by the sequence it joins when it is made (and leaves when it
// goes). Its header is read only while it is loaded.

#include "clips/arri/ArriFrameFileReader.h"
#include "clips/arri/JobTaskFileVideoArri.h"

#include <string>

class JobTaskFileVideoArriManager;

class JobTaskFileVideoArriAri : public JobTaskFileVideoArri
{
public:
    // 252 for a base name without "."; the sequence's join codes.
    JobTaskFileVideoArriAri(const std::string& path, JobEngineContext* job, QvError* error);
    ~JobTaskFileVideoArriAri() override;

    static QvError initAISupport();
    static void closeAISupport();
    // Extension exactly "ari", else exactly "arx".
    static bool isAIType(const char* path, QvError* error);

    // The sequence answers for the clip.
    JobTask* videoFile() override;
    bool canReadMetaData() override;
    bool canCreateThumbnails() override;
    QvError loadVideo() override { return fReader.load(); }
    void unloadVideo() override { fReader.unload(); }
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    // This file's own time code, whatever the frame.
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) override;
    QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) override;

    // ---- For the sequence ----
    const std::string& sequencePath() const { return fSequencePath; }
    const std::string& clipName() const { return fClipName; }
    bool isLoaded() const { return fReader.isLoaded(); }
    // The header of a loaded file, else null.
    const ArriImageSdk::ArriFileHeaderV3* header() const { return fReader.header(); }
    JobTaskFileVideoArriManager* manager() const { return fManager; }
    void setManager(JobTaskFileVideoArriManager* manager) { fManager = manager; }

private:
    std::string fSequencePath;
    std::string fClipName;
    QvArriFrameFileReader fReader;
    JobTaskFileVideoArriManager* fManager = nullptr;
};
