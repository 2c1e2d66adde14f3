#pragma once
// The camera-clip tasks: file tasks (so every clip is copied and verified like any other file, even
// when its format's support is unavailable) that also read the clip's metadata and make its
// thumbnails for the reports. The base turns a format's answers to the video operations (open,
// close, frame count, rate, duration, size, codec, camera, time code, one decoded frame) into the
// clip's metadata file and JPEG thumbnails; it never knows which format it works on.
//
// The family's static operations start and close the vendors' supports through CameraSupports and
// offer files to the formats of VideoFormats.
//
// Texts returned by the video operations are malloc'ed and freed by the caller; every operation
// reports failure through its QvError. A format whose maker's library is absent still makes its
// tasks (clips/vendor/VendorLibraries.h).

#include "foundation/QvError.h"
#include "foundation/QvSmallMutex.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "platform/QvPlistValue.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class JobEngineContext;
struct QvFrameRec;
struct QvMetaDataRecV2;
struct QvTemplateRec;

// Codes of the base.
constexpr QvError kQvClipEmptyText = 72;         // a formatted text came out empty
constexpr QvError kQvClipNoDictionary = 101;     // the metadata dictionary could not be made
constexpr QvError kQvClipNoPayloadArray = 102;   // its payload array could not be made
constexpr QvError kQvClipMetadataFile = 128;     // the metadata file could not be created
constexpr QvError kQvClipNoRateMemory = 230;     // no memory for the frame rate text
constexpr QvError kQvClipJpegFailed = 231;       // a thumbnail could not be written whole
constexpr QvError kQvClipNoRecord = 244;         // no metadata record was given
constexpr QvError kQvClipNoThumbnailCount = 254; // no thumbnail count, or 0
constexpr QvError kQvClipNoImage = 257;          // no memory, or no image to write
constexpr QvError kQvClipNoMetadataName = 259;   // the metadata file name came out empty
constexpr QvError kQvClipNoFrames = 263;         // the clip has no frames

// The metadata file's frame and its eight payload keys, in the file's order.
extern const char* const kQvVideoInformationKeys[8];

class JobTaskFileVideo : public JobTaskFile
{
public:
    JobTaskFileVideo(const std::string& path, JobEngineContext* job, QvError* error);
    // No path: a task that stands for a group of files.
    explicit JobTaskFileVideo(QvError* error);
    ~JobTaskFileVideo() override = default;

    bool isVideoFile() const override { return true; }

    // ---- Generation, called by the job ----
    // With the task's mutex held: opens the clip, writes the metadata file into the metadata folder
    // and, for a PDF report asking for them, the thumbnails into the thumbnail folder; always
    // closes the clip. The code of the last step that ran; the job logs a failure and goes on.
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const QvTemplateRec* templateRecord) override;
    // The task's identifier followed by ".plist", whether the file was written or not.
    const std::string& metadataFilename() const { return fMetadataFilename; }
    // The record's texts from the video operations (244 without a record). An unreadable time
    // code leaves its text as it was; the camera's error ends the operation.
    virtual QvError generateMetaData(QvMetaDataRecV2* record);
    // The thumbnails the template asks for (none, with 0, unless it asks for one or four).
    virtual QvError createImagesAtOutput(const std::string& thumbnailFolder, const QvTemplateRec* templateRecord);
    // The paths of `count` thumbnails written into the folder; the count shrinks to the frame count.
    // 254 for no count or 0, 263 for a clip without frames; the first failure ends the loop.
    virtual std::vector<std::string> processImagesToFolderPath(const std::string& folder, uint64_t* count,
                                                               bool firstFrame, QvError* error);
    // The path of the thumbnail of one frame, written under a free name ("" on failure).
    virtual std::string processImageToFolderPath(const std::string& folder, uint64_t frameIndex, QvError* error);

    // The frame the job merges into the task's record: "kThumbnailListKey" (the written thumbnails)
    // when there are any, always "kMetadataFilenameKey". The caller destroys it.
    QvFrameRec* createQvFrameRec(QvError* error) override;

    // ---- What each format answers ----
    bool canReadMetaData() override = 0;
    bool canCreateThumbnails() override = 0;
    // Opens the clip; unloadVideo closes what it opened and is called even when it failed.
    virtual QvError loadVideo() = 0;
    virtual void unloadVideo() = 0;
    virtual uint64_t frameCount(QvError* error) = 0;
    virtual float frameRate(QvError* error) = 0;
    // Seconds.
    virtual float duration(QvError* error) = 0;
    virtual QvError dimensions(uint32_t* width, uint32_t* height) = 0;
    virtual char* codec(QvError* error) = 0;
    // The codec's name with all its bytes: codec() as a C string, unless the format names it by
    // bytes that may hold a NUL (a four-character code), which a C string would cut.
    virtual std::string codecBytes(QvError* error);
    virtual char* camera(QvError* error) = 0;
    virtual char* timecode(uint64_t frameIndex, QvError* error) = 0;
    // The decoded frame; a null image is no image.
    virtual QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) = 0;

    // ---- The record's texts ----
    // "%.2f" of the frame rate.
    std::string frameRateString(QvError* error);
    // "<width> x <height>".
    std::string dimensionsString(QvError* error);
    // The duration cut to hundredths of a second, as "HH:MM:SS".
    std::string durationString(QvError* error);
    // The thumbnails written by the last generation, in the order they were made. Never waits for a
    // generation that is running: the task page reads it once a second for every visible row.
    std::vector<std::string> copyThumbnailArray() const;

    // The metadata file's dictionary: "kVideoInfomationFrameType" with the eight texts, each followed
    // by its bytes where they are no storable text (see kMetadataRawBytesSuffix).
    static QvPlistValue CreateMetaDataPacket(const QvMetaDataRecV2* record, QvError* error);

    // The thumbnail frame indices for a clip of `frameCount` frames at `frameRate`: `count` shrinks
    // to the frame count. A rate that is not a finite positive number counts as 0.
    static std::vector<uint64_t> ThumbnailFrameIndices(uint64_t frameCount, float frameRate, uint64_t count,
                                                       bool firstFrame);

    // Starts RED, Blackmagic RAW, ARRI and Canon in that order; the first non-zero code stops the
    // walk and is returned.
    static QvError initCameraSupport();
    // Closes the started supports in the same order.
    static void closeCameraSupport();
    // A new clip task for the path, or null: with 0 when the path is no clip of a known format,
    // with the code when recognising it failed.
    static JobTaskFile* createVideoFile(const char* path, JobEngineContext* job, QvError* error);

protected:
    // One line through the task's job (the whole text, however long the path).
    void logLine(const std::string& text) const;

private:
    void initVideoFields(QvError* error);
    // The metadata file's generation steps after loadVideo; the file is removed again on failure.
    QvError writeMetadataFile(const std::string& metadataFolder);

    std::string fMetadataFilename;
    // Serialises the generation of this task (grouped formats answer for many files).
    mutable QvSmallMutex fTaskMutex;
    // Guards only what a row of the task page reads (the thumbnail list), set when a generation has
    // made its thumbnails: a row never waits for the clip's frames to be decoded.
    mutable QvSmallMutex fThumbnailMutex;
    std::vector<std::string> fThumbnailPaths;
};

// Makes the three operations above the job center's camera-clip operations and puts the built
// formats into their slots. The program calls it once at start, before the job center opens.
void QvInstallCameraClipFormats();
