#pragma once
// A camera clip that needs no vendor library, for the job center's tests: it recognises files with
// the extension "mavrelfake" and writes what a real clip writes for the job (the metadata file,
// JPEG thumbnails, the archive frame), with failures that a test can inject. One fake may stand
// for several files of one clip (grouped mode); all of them then share one source path and one
// generation.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

constexpr const char* kFakeClipExtension = "mavrelfake";

// What the fake clip answers. An empty text is a value the clip does not have ("N/A").
struct FakeClipSettings
{
    uint64_t frameCount = 240;
    float frameRate = 24.0f;
    uint32_t width = 1920;
    uint32_t height = 1080;
    std::string codec = "Fake RAW";
    std::string camera = "Fake Camera";
    std::string timecode = "01:00:00:00";

    // Injected failures.
    QvError openError = 0;           // non-zero: opening the clip fails with this code
    bool timecodeUnreadable = false; // the time code stays "N/A"; the metadata file is still written
    bool metadataFileFails = false;  // the metadata file cannot be created (128)
};

// The three template values the generation reads.
struct FakeClipTemplate
{
    int32_t reportFormat = 0;    // 1: PDF, the only format with thumbnails
    int32_t thumbnailOption = 0; // 1: one per clip, 2: four per clip
    bool firstFrame = false;     // the first thumbnail is frame 0
};

// Those values as the job's template record holds them (null: the defaults).
template <typename TemplateRecord>
FakeClipTemplate FakeClipTemplateOf(const TemplateRecord* record)
{
    if (record == nullptr)
        return {};
    return {record->reportFormat, record->thumbnailOption, record->thumbnailForFirstFrame != 0};
}

// The metadata file's frame and its payload keys, in the file's order.
constexpr const char* kFakeClipMetadataFrameKey = "kVideoInfomationFrameType";
extern const char* const kFakeClipMetadataKeys[8];

class FakeClip
{
public:
    // `sourcePath` is the job source's path, written as "kSourcePathKey"; `filePath` the clip file.
    FakeClip(std::string sourcePath, std::string filePath, FakeClipSettings settings = {});

    static bool IsFakeClipPath(const std::string& path);

    // Grouped mode: another file of the same clip.
    void addFile(const std::string& filePath);
    const std::vector<std::string>& files() const { return fFiles; }

    const std::string& uniqueID() const { return fUniqueID; }
    // The task's 32-character identifier followed by ".plist".
    const std::string& metadataFilename() const { return fMetadataFilename; }
    // The written thumbnails, in the order they were made.
    std::vector<std::string> thumbnailPaths() const;

    // False once a grouped fake has generated: one generation for all its files.
    bool canReadMetaData() const;
    bool canCreateThumbnails() const { return true; }

    // The metadata file into `metadataFolder` and, for a PDF report asking for them, the
    // thumbnails into `thumbnailFolder`. The opening error, 128 when the metadata file cannot be
    // made, 263 for a clip without frames, 231 when a thumbnail cannot be written.
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const FakeClipTemplate& settings);

    // The archive frame: "TODO_ThisFrameHasToBeMerged" with "kThumbnailListKey" (type 6, a string
    // list) when there are thumbnails and always "kMetadataFilenameKey". The caller destroys it.
    QvFrameRec* createQvFrameRec(QvError* error) const;

    // The frame indices of `count` thumbnails (the count shrinks to the frame count).
    static std::vector<uint64_t> ThumbnailFrames(uint64_t frameCount, float frameRate, uint64_t count, bool firstFrame);

private:
    QvError writeMetadataFile(const std::string& path) const;
    QvError writeThumbnails(const std::string& folder, uint64_t count, bool firstFrame);

    std::string fSourcePath;
    std::vector<std::string> fFiles;
    std::string fBasename;
    FakeClipSettings fSettings;
    std::string fUniqueID;
    std::string fMetadataFilename;

    mutable std::mutex fMutex; // serialises one clip's generation, as the real clips do
    std::vector<std::string> fThumbnailPaths;
    bool fGenerated = false;
};

} // namespace mavrel::test
