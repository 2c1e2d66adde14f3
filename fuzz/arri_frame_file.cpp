// Writes the input to a temporary frame file and reads it the way a sequence does: the header and
// image, every answer of the header, the aspect ratio, the track description and one sample. The
// image must lie inside the file and nothing may read beyond the header record.

#include "clips/arri/ArriFrameAnswers.h"
#include "clips/arri/ArriFrameFileReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& FramePath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/arri_frame_file_XXXXXX";
        const char* folder = mkdtemp(pattern);
        return std::string(folder != nullptr ? folder : "/tmp") + "/A001C001_200101_R1AB.0000000.ari";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FramePath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    QvArriFrameFileReader reader(path);
    std::string text;
    reader.timecode(&text);
    if (reader.load() == 0) {
        const ArriImageSdk::ArriFileHeaderV3& header = *reader.header();
        if (header.imageSize() > size)
            std::abort(); // an image the file cannot hold was accepted
        double value = 0;
        uint32_t width = 0, height = 0;
        reader.frameRate(&value);
        reader.duration(&value);
        reader.dimensions(&width, &height);
        reader.camera(&text);
        reader.timecode(&text);
        ArriImageSdk::Rational ratio;
        QvArriAspectRatioFromV3Header(header, &ratio);
        ArriImageSdk::ArriRawPictureTrackDescriptor track;
        reader.trackMetadata(&track);
        ArriImageSdk::Sample sample;
        if (reader.readSample(0, &sample) == 0 && sample.bytes.size() != header.imageSize())
            std::abort();
        reader.unload();
    }
    std::string name;
    QvArriExtractClipNameFromPath(path, &name);
    return 0;
}
