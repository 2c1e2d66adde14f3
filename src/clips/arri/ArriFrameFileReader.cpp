// One ARRIRAW frame file loaded and unloaded for its clip, and its answers while loaded.

#include "clips/arri/ArriFrameFileReader.h"

#include "clips/ClipAnswers.h"
#include "clips/arri/ArriFrameAnswers.h"
#include "clips/arri/ArriFrameFileRead.h"
#include "clips/vendor/arri/ArriHeaderTranslators.h"

using namespace ArriImageSdk;

namespace {

constexpr QvError kNotLoaded = 252;
constexpr QvError kLibraryFailed = 272;

} // namespace

QvArriFrameFileReader::QvArriFrameFileReader(std::string path) : fPath(std::move(path)) {}

// Reads into locals and assigns the members only on success, so a failed load never pairs a new
// header with an old image; the unload on failure leaves nothing loaded.
QvError QvArriFrameFileReader::load()
{
    auto header = std::make_unique<ArriFileHeaderV3>();
    std::vector<uint8_t> image;
    const QvError error = QvReadArriFrameFile(fPath, header.get(), &image);
    if (error != kQvNoError) {
        unload();
        return error;
    }
    fHeader = std::move(header);
    fImage = std::move(image);
    return kQvNoError;
}

void QvArriFrameFileReader::unload()
{
    fHeader.reset();
    // Swapping with an empty vector frees the image's capacity, which clear() would keep.
    std::vector<uint8_t>().swap(fImage);
}

QvError QvArriFrameFileReader::frameRate(double* rate) const
{
    *rate = 0;
    if (!fHeader)
        return kNotLoaded;
    *rate = QvArriFrameRate(fHeader->frameRateMilli());
    return kQvNoError;
}

QvError QvArriFrameFileReader::duration(double* seconds) const
{
    // One frame.
    double rate = 0;
    const QvError rateCode = frameRate(&rate);
    // A frame file counts as one frame; passing frameRate's code lets QvClipDuration report 252
    // when not loaded.
    return QvClipDuration(1, kQvNoError, rate, rateCode, seconds);
}

QvError QvArriFrameFileReader::dimensions(uint32_t* width, uint32_t* height) const
{
    if (!fHeader)
        return kNotLoaded;
    *width = fHeader->imageWidth();
    *height = fHeader->imageHeight();
    return kQvNoError;
}

QvError QvArriFrameFileReader::camera(std::string* text) const
{
    if (fHeader) {
        *text = fHeader->cameraName();
        return kQvNoError;
    }
    // A sequence whose loaded file has left asks the next one, which is not loaded.
    ArriFileHeaderV3 header;
    // Only the header is read, into a local, so the reader stays unloaded and holds no header
    // afterwards.
    const QvError error = QvReadArriFrameHeader(fPath, &header);
    if (error != kQvNoError)
        return error;
    *text = header.cameraName();
    return kQvNoError;
}

QvError QvArriFrameFileReader::timecode(std::string* text) const
{
    // Same two paths as camera: the loaded header, else the header read from the file alone.
    if (fHeader)
        return QvArriFrameTimeCodeText(fHeader->timeCodeWord(), text);
    ArriFileHeaderV3 header;
    const QvError error = QvReadArriFrameHeader(fPath, &header);
    if (error != kQvNoError)
        return error;
    return QvArriFrameTimeCodeText(header.timeCodeWord(), text);
}

QvError QvArriFrameFileReader::trackMetadata(ArriRawPictureTrackDescriptor* track)
{
    if (!fHeader)
        return kNotLoaded;
    // A failed translation gives 272; the aspect ratio then comes from the header separately and
    // its code is returned as it is.
    if (!Metadata::Structural::translateArriRawPictureTrack(*fHeader, track))
        return kLibraryFailed;
    return QvArriAspectRatioFromV3Header(*fHeader, &track->aspectRatio);
}

QvError QvArriFrameFileReader::readSample(uint64_t frameIndex, Sample* sample)
{
    if (!fHeader)
        return kNotLoaded;
    Sample s;
    s.frameIndex = frameIndex;
    s.essence = SampleEssence::arriraw;
    // Copies the whole image into the sample, so the reader keeps its own image for further
    // samples.
    s.bytes = fImage;
    if (!Metadata::Structural::translateArriRawFrameCaptureSet(*fHeader, &s.captureSet))
        return kLibraryFailed;
    // One frame lasts 1000 / rate word seconds.
    const uint32_t rate = fHeader->sampleRateMilli();
    // A zero word would make a zero denominator in the duration.
    if (rate == 0)
        return kLibraryFailed;
    // Example: a rate word of 24000 gives 1000/24000, that is 1/24 of a second.
    s.duration = Rational{1000, rate};
    *sample = std::move(s);
    return kQvNoError;
}
