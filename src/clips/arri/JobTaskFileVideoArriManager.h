#pragma once
// One ARRIRAW image sequence: the frame files of one folder, clip name, job and extension. Every
// frame file joins its sequence when it is made and leaves when it goes; the last to leave deletes
// the sequence. The job asks the sequence (each frame file's videoFile) for the clip's metadata and
// thumbnails, which it makes once per clip, whatever the result; frame i is the i-th frame file in
// path order and is decoded by its own file.

#include "clips/arri/ArriSequenceFrames.h"
#include "clips/arri/JobTaskFileVideoArri.h"
#include "foundation/QvSmallMutex.h"

#include <atomic>
#include <mutex>
#include <string>

class JobTaskFileVideoArriAri;

class JobTaskFileVideoArriManager : public JobTaskFileVideoArri
{
public:
    // 252 when already started.
    static QvError initManagerSupport();
    // Sequences that still have frame files are left to them (their jobs may outlive the support):
    // one log line says how many; each is deleted when its last frame file leaves.
    static void closeManagerSupport();
    // 264 when the support is not started or the frame file already has a sequence; the new
    // sequence's codes (170, 259, 136).
    static QvError assignArriFileToManager(JobTaskFileVideoArriAri* frameFile);
    // 264 for a frame file without a sequence.
    static QvError resignArriFileFromManager(JobTaskFileVideoArriAri* frameFile);
    // The sequences alive (tests and benchmarks).
    static size_t managerCount();

    JobTaskFileVideoArriManager(JobTaskFileVideoArriAri* firstFrameFile, QvError* error);
    ~JobTaskFileVideoArriManager() override = default;

    // Whether the frame file belongs to this clip (folder, clip name, job, extension) and has no
    // sequence yet.
    bool canManageFile(const JobTaskFileVideoArriAri* frameFile, QvError* error) const;
    bool isSupported();
    // The clip's folder.
    const std::string& sourcePath() const { return fClipFolder; }
    const std::string& extension() const { return fExtension; }
    const std::string& clipName() const { return fClipName; }
    const JobEngineContext* job() const { return fJob; }
    const std::string& jobIdentifier() const { return fJobIdentifier; }

    // ---- Answered by the current frame file ----
    std::vector<std::string> destinationPaths(QvError* error) const override;
    std::vector<uint64_t> destinationSizes(QvError* error) const override;
    std::vector<std::string> destinationChecksums(QvError* error) const override;
    JobTaskPath* source() override;
    std::string fileBasename() const override;
    JobEngineContext* jobRef() const override;

    // ---- The clip ----
    // Once per clip: 264 for every later call.
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const QvTemplateRec* templateRecord) override;
    bool canReadMetaData() override;
    bool canCreateThumbnails() override;
    // The first frame file in path order becomes the current file and is loaded: 252 without frame
    // files, 264 for a header other than version 3 or a layout other than "GRBG" and "GBRG".
    QvError loadVideo() override;
    void unloadVideo() override;
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    float duration(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* codec(QvError* error) override;
    char* camera(QvError* error) override;
    // Frame i's own time code (252 beyond the last frame).
    char* timecode(uint64_t frameIndex, QvError* error) override;
    // Frame i decoded by its own file (252 beyond the last frame, 264 for a file it cannot decode).
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;
    QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) override;
    QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) override;

private:
    // With fMutex held.
    QvError loadChecked(JobTaskFileVideoArriAri* frameFile);
    // True when no frame file is left.
    bool removeFrameFile(JobTaskFileVideoArriAri* frameFile);

    std::string fClipFolder;
    std::string fClipName;
    std::string fJobIdentifier;
    const JobEngineContext* fJob = nullptr;
    std::string fExtension;
    mutable QvSmallMutex fMutex;
    QvArriSequenceFrames<JobTaskFileVideoArriAri> fFrameFiles;
    JobTaskFileVideoArriAri* fCurrent = nullptr;
    std::atomic<bool> fGenerationStarted{false};
};
