#pragma once
// One ARRI MXF clip read through the MXF library: loaded (the clip open, its picture descriptor
// converted into the legacy header, frame 0's per-frame metadata decoded) and unloaded, and the
// clip's answers while loaded. The clip holds one of the library's three slots while loaded.

#include "clips/arri/ArriFrameDecoding.h"
#include "clips/arri/ArriMxfAccess.h"
#include "clips/vendor/arri/ArriFileHeader.h"
#include "clips/vendor/arri/ArriImageTypes.h"
#include "foundation/QvError.h"
#include "mxf/ArriMxfRecords.h"

#include <cstdint>
#include <memory>
#include <string>

class QvArriMxfClipReader : public QvArriFrameSource
{
public:
    explicit QvArriMxfClipReader(std::string path);
    ~QvArriMxfClipReader();

    QvArriMxfClipReader(const QvArriMxfClipReader&) = delete;
    QvArriMxfClipReader& operator=(const QvArriMxfClipReader&) = delete;

    const std::string& path() const { return fPath; }
    bool isLoaded() const { return fClip != nullptr; }

    // 137 when the file cannot be opened; 270 for a library error, a clip needing recovery, an HDE
    // clip, a descriptor without ARRI subdescriptors or a first package beyond the file; -1 when
    // the first package cannot be held. What a failed load opened stays for unload.
    QvError load();
    void unload();

    // The answers of a loaded clip (270 or 252 otherwise).
    QvError frameCount(uint64_t* frames) const;
    QvError frameRate(double* rate) const;
    QvError duration(double* seconds) const;
    QvError dimensions(uint32_t* width, uint32_t* height) const;
    QvError codec(std::string* text) const;
    QvError camera(std::string* text) const;
    QvError timecode(std::string* text) const;
    QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) override;
    QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) override;

    uint32_t pictureType() const { return fPictureType; }

private:
    QvError loadSteps();

    std::string fPath;
    std::unique_ptr<QvArriMxfOpenClip> fClip;
    arrimxf_picture_essence_descriptor_t* fDescriptor = nullptr;
    arrimxf_dynamic_metadata_t fDynamicMetadata = {};
    uint32_t fPictureType = 0;
    ArriImageSdk::ArriFileHeaderV3 fHeader;
};
