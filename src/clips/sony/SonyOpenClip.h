#pragma once
// One Sony clip opened for its task: the splitter and the clip reader set up over the file and
// run once over the whole file, which gives the header metadata and the acquisition metadata.
// Everything that fails throws; the task turns it into its code.

#include "clips/sony/RawDecoderSplitter.h"
#include "clips/vendor/sony/SonyClipReader.h"

#include <QImage>

#include <cstdint>
#include <memory>

class SonyOpenClip
{
public:
    // The recognition pass develops nothing (resolution 256); the task's (1024) develops its
    // thumbnails.
    enum class Purpose
    {
        kRecognition,
        kThumbnails,
    };

    // Throws when the file cannot be opened or read; never answers null.
    static std::unique_ptr<SonyOpenClip> open(const char* path, Purpose purpose);
    ~SonyOpenClip();

    // The header metadata; null when the reader gave none.
    const SonyMasterMetadata* metadata() const;

    // The picture of the ordinal, developed from edit unit 0 on; null when the clip has no such
    // picture.
    QImage developPicture(uint64_t ordinal);

private:
    SonyOpenClip() = default;

    std::unique_ptr<RawDecoderSplitter> fSplitter;
    std::unique_ptr<SonyRandomReader> fReader;
};
