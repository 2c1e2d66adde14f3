#pragma once
// Canon Cinema RAW Light clips: ".CRM" movies (indexed by our own box reader, CNUtils.h) and
// ".RMF" frames, which are copied like any file and get neither metadata nor thumbnails. Reading
// clip properties and decoding go through the layer of vendor/canon; without the maker's library
// every such call answers 278, so a CRM clip is still copied and verified and the job logs why
// it has no metadata.

#include "clips/JobTaskFileVideo.h"

#include <cstdint>

struct CNUtilsMovie;

constexpr QvError kQvCanonFailed = 278;
constexpr QvError kQvCanonNoImage = 234;

class JobTaskFileVideoCanon : public JobTaskFileVideo
{
public:
    JobTaskFileVideoCanon(const std::string& path, JobEngineContext* job, QvError* error);
    ~JobTaskFileVideoCanon() override;

    // True when the extension is exactly "CRM" or "RMF".
    static bool isType(const char* path);
    static JobTaskFile* createCanonFile(const char* path, JobEngineContext* job, QvError* error);
    // 0 when the maker's library is absent (nothing to start); 278 when it fails to start.
    static QvError initCanonSupport();
    static void closeCanonSupport();

    float duration(QvError* error) override;
    char* codec(QvError* error) override;

protected:
    // How the library develops one frame: its output kind (3: 8-bit, 1: 16-bit), bits a sample,
    // bytes a pixel, the output flags, and the header pack given with the frame (null for none).
    struct DevelopLayout
    {
        uint32_t outputKind;
        uint32_t bitsPerSample;
        uint32_t bytesPerPixel;
        uint32_t outputFlags;
        const uint8_t* headerPack;
        int32_t headerPackSize;
    };
    // Makes an image of developed pixels: the pixels, their byte count, width, height, row size.
    using DevelopedImage = QImage (*)(const uint8_t* pixels, uint32_t size, uint32_t width, uint32_t height,
                                      uint32_t rowSize);

    // Gives both buffers back to the library.
    void releaseBuffers();
    // The clip's width and height as the library reads them from `header`; 278 when it cannot.
    QvError imageSize(const uint8_t* header, int32_t headerSize, uint32_t* width, uint32_t* height) const;
    // The camera as the library reads it from `header` as its information `item`; "N/A" when it
    // gives none.
    char* cameraText(const uint8_t* header, int32_t headerSize, uint32_t item) const;
    // The compressed frame held, developed by the library as laid out; null when a call fails.
    QImage developFrame(const DevelopLayout& layout, DevelopedImage image) const;

    uint8_t* fFrame = nullptr; // the compressed frame
    uint32_t fFrameSize = 0;
    uint8_t* fHeaderPack = nullptr;
    int32_t fHeaderPackSize = 0;
    uint32_t fFormatId = 0x10001;
};

class JobTaskFileVideoCanonCRM final : public JobTaskFileVideoCanon
{
public:
    using JobTaskFileVideoCanon::JobTaskFileVideoCanon;
    ~JobTaskFileVideoCanonCRM() override;

    bool canReadMetaData() override { return true; }
    bool canCreateThumbnails() override { return true; }
    QvError loadVideo() override;
    void unloadVideo() override;
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

    // The develop (20 words) and output (16 words) records of a decode.
    static void FillDevelopRecord(uint32_t formatId, uint32_t record[20]);
    static void FillOutputRecord(uint32_t formatId, uint32_t record[16]);

private:
    QvError loadMovie();

    CNUtilsMovie* fMovie = nullptr;
};

class JobTaskFileVideoCanonRMF final : public JobTaskFileVideoCanon
{
public:
    using JobTaskFileVideoCanon::JobTaskFileVideoCanon;
    ~JobTaskFileVideoCanonRMF() override;

    bool isVideoFile() const override { return false; }
    bool canReadMetaData() override { return false; }
    bool canCreateThumbnails() override { return false; }
    QvError loadVideo() override;
    void unloadVideo() override;
    uint64_t frameCount(QvError* error) override;
    float frameRate(QvError* error) override;
    QvError dimensions(uint32_t* width, uint32_t* height) override;
    char* camera(QvError* error) override;
    char* timecode(uint64_t frameIndex, QvError* error) override;
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

private:
    uint32_t fHeaderSize = 0;
};
