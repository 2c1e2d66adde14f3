#pragma once
// The camera-clip tasks: file tasks (so every clip is copied and verified like any other file, even
// when its format's support is unavailable) that also read the clip's metadata and make its
// thumbnails for the reports. The family's static operations start and close the vendors' supports
// through CameraSupports and offer files to the formats of VideoFormats.

#include "foundation/QvError.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <string>

class Job;
class JobEngineContext;
struct QvFrameRec;
struct QvTemplateRec;

class JobTaskFileVideo : public JobTaskFile
{
public:
    // Built through the same path constructor as every task.
    JobTaskFileVideo(const std::string& path, JobEngineContext* job, QvError* error);
    ~JobTaskFileVideo() override = default;

    bool isVideoFile() const override { return true; }

    // ---- The clip operations of every task, answered by the clip ----
    // Whether the clip's format can give metadata and thumbnails.
    bool canReadMetaData() override = 0;
    bool canCreateThumbnails() override = 0;
    // The metadata file into the metadata folder and, for a PDF report, the thumbnails into the
    // thumbnail folder; the job logs and forgives a failure.
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const QvTemplateRec* templateRecord) override = 0;
    // The frame the job merges into the task's record ("kThumbnailListKey", "kMetadataFilenameKey").
    QvFrameRec* createQvFrameRec(QvError* error) override = 0;

    // Starts RED, Blackmagic RAW, ARRI and Canon in that order; the first non-zero code stops the
    // walk and is returned.
    static QvError initCameraSupport();
    // Closes the started supports in the same order.
    static void closeCameraSupport();
    // A new clip task for the path, or null: with 0 when the path is no clip of a known format,
    // with the code when recognising it failed.
    static JobTaskFile* createVideoFile(const char* path, Job* job, QvError* error);
};

// Makes the three operations above the job center's camera-clip operations. The program calls it
// once at start, before the job center opens.
void QvInstallCameraClipFormats();
