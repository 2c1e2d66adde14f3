#pragma once
// One ARRIRAW frame file read for its clip: loaded (header and image in memory) and unloaded, and
// the answers of the frame file while loaded. The header is held only while loaded, so a sequence
// of thousands of frame files holds one header at a time.

#include "clips/arri/ArriFrameDecoding.h"
#include "clips/vendor/arri/ArriFileHeader.h"
#include "clips/vendor/arri/ArriImageTypes.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvArriFrameFileReader : public QvArriFrameSource
{
public:
    explicit QvArriFrameFileReader(std::string path);

    const std::string& path() const { return fPath; }
    bool isLoaded() const { return fHeader != nullptr; }
    // The header while loaded, else null.
    const ArriImageSdk::ArriFileHeaderV3* header() const { return fHeader.get(); }

    // QvReadArriFrameFile's codes; nothing stays loaded after a failure.
    QvError load();
    void unload();

    // The answers of a loaded frame file (252 when not loaded).
    QvError frameRate(double* rate) const;
    QvError duration(double* seconds) const;
    QvError dimensions(uint32_t* width, uint32_t* height) const;
    // The camera and the time code of the header; read from the file alone when not loaded.
    QvError camera(std::string* text) const;
    QvError timecode(std::string* text) const;

    // 272 when the header does not translate, its squeeze or height gives no aspect ratio, or its
    // rate word is 0.
    QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) override;
    QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) override;

private:
    std::string fPath;
    std::unique_ptr<ArriImageSdk::ArriFileHeaderV3> fHeader;
    std::vector<uint8_t> fImage;
};
