// One ARRI frame decoded by the image library and turned into an image through a TIFF file.

#include "clips/arri/ArriFrameDecoding.h"

#include "clips/ClipFileNames.h"
#include "clips/arri/ArriTiffImage.h"
#include "clips/vendor/arri/ArriImageLibrary.h"
#include "foundation/ShellServices.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returned both when the decoder is not usable and when decoding fails or yields no bytes; callers
// can tell only an ARRIRAW sample's refusal apart, through arrirawRefused.
constexpr QvError kDecodeFailed = 272;

} // namespace

// Each step stops at its first failure and returns that code unchanged, so `frame` is written only
// on success and otherwise keeps what it held.
QvError QvArriCopyImageDataAtFrameIndex(QvArriFrameSource& source, uint64_t frameIndex,
                                        ArriImageSdk::DecodedFrame* frame, bool* arrirawRefused)
{
    // Cleared first so a caller never reads a value left from an earlier call, whichever path
    // returns.
    if (arrirawRefused != nullptr)
        *arrirawRefused = false;
    ArriImageSdk::ArriRawPictureTrackDescriptor track;
    QvError error = source.trackMetadata(&track);
    if (error != kQvNoError)
        return error;
    // Checked after the track metadata, so an error from the source is reported ahead of an
    // unusable decoder.
    if (!ArriImageSdk::decoderIsValid())
        return kDecodeFailed;
    ArriImageSdk::Sample sample;
    error = source.readSample(frameIndex, &sample);
    if (error != kQvNoError)
        return error;
    ArriImageSdk::DecodedFrame decoded;
    // An empty byte buffer counts as a failure even when decode reports success.
    if (!ArriImageSdk::decode(track, sample, &decoded) || decoded.bytes.empty()) {
        if (arrirawRefused != nullptr)
            *arrirawRefused = sample.essence == ArriImageSdk::SampleEssence::arriraw;
        return kDecodeFailed;
    }
    *frame = std::move(decoded);
    return kQvNoError;
}

QImage QvArriCreateImageDataAtFrameIndex(QvArriFrameSource& source, uint64_t frameIndex, uint32_t width,
                                         uint32_t height, const std::string& baseName, const std::string& identifier,
                                         QvError* error, bool* arrirawRefused)
{
    ArriImageSdk::DecodedFrame frame;
    QvError code = QvArriCopyImageDataAtFrameIndex(source, frameIndex, &frame, arrirawRefused);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return QImage();
    }
    const char* dataFolder = ApplicationDataFolder(&code);
    if (dataFolder == nullptr) {
        // ApplicationDataFolder may give null while leaving `code` at no error; 176 is then used
        // so the failure is never reported as success.
        QvErrorSet(error, code != kQvNoError ? code : 176);
        return QImage();
    }
    const std::string folder = std::string(dataFolder) + "/tmp";
    // EEXIST lets an existing tmp folder be reused by every frame.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        QvErrorSet(error, 144);
        return QImage();
    }
    const std::string path = folder + "/" + QvClipFrameFileName(baseName, identifier, frameIndex, "tif");
    QImage image;
    // The decoded pitch is passed as the row stride; note the argument order puts height before
    // width.
    code = CreateTifImage(frame.bytes.data(), frame.bytes.size(), path, frame.pitch, height, width, frame.pixelFormat);
    if (code == kQvNoError)
        code = CreateImageFromTifImage(path, &image);
    // Gone whether the image was made or not.
    std::remove(path.c_str());
    QvErrorSet(error, code);
    return code == kQvNoError ? image : QImage();
}
