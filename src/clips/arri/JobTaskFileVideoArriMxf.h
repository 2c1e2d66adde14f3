#pragma once
// The task of one ARRI MXF clip: copied and verified as a file, described from the MXF library's
// clip values, its frames decoded from their own packages.

#include "clips/arri/ArriMxfClipReader.h"
#include "clips/arri/JobTaskFileVideoArri.h"

class JobTaskFileVideoArriMxf : public JobTaskFileVideoArri
{
public:
    JobTaskFileVideoArriMxf(const std::string& path, JobEngineContext* job, QvError* error);
    // A clip left loaded is closed (and its slot given back).
    ~JobTaskFileVideoArriMxf() override = default;

    bool canReadMetaData() override { return !fReader.isLoaded(); }
    bool canCreateThumbnails() override { return !fReader.isLoaded(); }
    QvError loadVideo() override { return fReader.load(); }
    void unloadVideo() override { fReader.unload(); }
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    // The clip's start time code, whatever the frame.
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) override;
    QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) override;

private:
    QvArriMxfClipReader fReader;
};
