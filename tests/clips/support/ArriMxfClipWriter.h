/*
 * Turns a clip request into a writer layout plus two callbacks, then writes the clip through the
 * library's writer. The configure callback sets the time code descriptor and, for ARRIRAW and
 * ProRes, a picture essence descriptor carrying the optionally adjusted subdescriptors. The
 * metadata callback stamps the same capture values on every frame. The written bytes are cut to
 * the size the writer reports and saved to the path. The caller gets the status, each frame's
 * picture bytes and the saved size.
 */
#pragma once
// ARRI MXF clips for tests, written by our MXF library's writer: ARRIRAW or ProRes picture
// essence with the ARRI subdescriptors of a known sensor, a "Camera Device" set, and the rate and
// start time code asked for. The writer runs with the library started in dynamic mode and ends it
// before returning, so the caller may start the library for reading afterwards.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/support/MxfSubdescriptorFixture.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace arritest {

struct MxfClipRequest
{
    mxfwtest::Picture picture = mxfwtest::Picture::ArriRaw;
    uint64_t frames = 12;
    // A rate numerator of 0 also turns off the per-frame sensor sample rate unless sensorRate is
    // given.
    arrimxf_rational_t rate{24000, 1001};
    uint64_t startTimecode = 86400;
    bool dropFrame = false;
    uint32_t clipVariant = 3;
    bool subdescriptors = true;
    std::optional<std::string> camera = std::string("Wren Mini");
    uint32_t width = 64;
    uint32_t height = 32;
    // The display rectangle given to the writer.
    uint32_t displayX = 2, displayY = 1, displayWidth = 60, displayHeight = 30;
    // Changes to the subdescriptors before they are written.
    std::function<void(mxfsubtest::SubdescriptorSource&)> adjust;
    // Picture bytes of frame n (default: the writer tests' seeded bytes).
    std::function<std::vector<uint8_t>(uint64_t)> pictureBytes;
    // The sensor sample rate each frame's metadata carries (default: the clip's rate, left out
    // when its numerator is 0).
    std::optional<arrimxf_rational_t> sensorRate;
};

// status stays -1 until a clip is written; pictures are in frame order, and size is the byte count
// saved to the path.
struct MxfClipFile
{
    int status = -1;
    std::vector<std::vector<uint8_t>> pictures;
    uint64_t size = 0;
};

// The zero-initialised device struct keeps a terminator after the model, which is cut to fit the
// field; the conversion's non-positive length gives an empty string.
inline std::string CameraDeviceJson(const std::string& model)
{
    arrimxf_camera_device_info_t device{};
    std::strncpy(device.camera_model, model.c_str(), sizeof device.camera_model - 1);
    device.camera_serial_number = 12345;
    std::strncpy(device.camera_software_package_name, "SUP 7.1", sizeof device.camera_software_package_name - 1);
    char json[1024];
    const int64_t length = arrimxf_metadata_convert_dev_info_to_json(&device, json, sizeof json);
    return length > 0 ? std::string(json, static_cast<size_t>(length)) : std::string();
}

inline MxfClipFile WriteMxfClip(const std::string& path, const MxfClipRequest& request)
{
    MxfClipFile result;
    mxfwtest::WriterLibrary library;
    // When the library fails to start, its status is returned with no pictures and no file.
    if (library.status() != 0) {
        result.status = library.status();
        return result;
    }
    mxfsubtest::SubdescriptorSource source(true);
    // Changes are applied before the configure callback attaches the subdescriptors, so they reach
    // the written descriptor.
    if (request.adjust)
        request.adjust(source);
    mxfwtest::ClipLayout fields;
    fields.picture = request.picture;
    fields.clipVariant = request.clipVariant;
    fields.rate = request.rate;
    fields.startTimecode = request.startTimecode;
    fields.width = request.width;
    fields.height = request.height;
    // Without a camera no "Camera Device" set is written.
    if (request.camera)
        fields.dm.emplace_back("Camera Device", CameraDeviceJson(*request.camera));
    const bool arriraw =
        request.picture == mxfwtest::Picture::ArriRaw || request.picture == mxfwtest::Picture::ArriRawHde;
    const bool prores = request.picture == mxfwtest::Picture::ProRes;
    // The callback captures request, source and the picture flags by reference; WriteClip calls it
    // before this function returns, so all of them are still alive.
    fields.configure = [&](arrimxf_builder_t* builder) {
        arrimxf_timecode_descriptor_t timecode{};
        timecode.edit_rate = request.rate;
        // The base is the rate rounded up: 24000/1001 gives 25000 / 1001 = 24, and 30000/1001
        // gives 30; a zero denominator divides by 1.
        timecode.rounded_base = (request.rate.numerator + request.rate.denominator - 1) /
                                (request.rate.denominator != 0 ? request.rate.denominator : 1);
        timecode.drop_frame = request.dropFrame ? 1 : 0;
        timecode.start_timecode = request.startTimecode;
        int status = arrimxfb_timecode_descriptor_set(builder, &timecode);
        // Other picture kinds get only the time code descriptor, and the callback returns there.
        if (status != 0 || (!arriraw && !prores))
            return status;
        arrimxf_picture_essence_descriptor_t picture{};
        picture.stored_width = request.width;
        picture.stored_height = request.height;
        picture.display_x_offset = request.displayX;
        picture.display_y_offset = request.displayY;
        picture.display_width = request.displayWidth;
        picture.display_height = request.displayHeight;
        picture.sampled_width = request.width;
        picture.sampled_height = request.height;
        // The aspect ratio is the display size itself, 60:30 with the defaults.
        picture.aspect_ratio = {request.displayWidth, request.displayHeight};
        // ProRes is described as 10-bit with horizontal subsampling 2 and vertical subsampling 1.
        if (prores) {
            std::memcpy(picture.picture_essence_coding, mxfwtest::ProResCoding(), 16);
            picture.component_depth = 10;
            picture.horizontal_subsampling = 2;
            picture.vertical_subsampling = 1;
        } else {
            // ARRIRAW and its high-density variant both use 12-bit coding labels.
            std::memcpy(picture.picture_essence_coding,
                        request.picture == mxfwtest::Picture::ArriRaw
                            ? arrimxf_key_arriraw_essence_12_bit_coding.ul
                            : arrimxf_key_arriraw_essence_12_bit_high_density_coding.ul,
                        16);
            picture.component_depth = 12;
        }
        if (request.subdescriptors)
            source.attach(picture);
        status = arrimxfb_picture_essence_descriptor_set(builder, &picture);
        // Essence configuration is finished only after the picture descriptor was accepted; the
        // first non-zero status is returned.
        return status != 0 ? status : arrimxfb_essence_configuration_done_trigger(builder);
    };
    mxfwtest::FrameSource frames;
    // Without pictureBytes the frame source keeps its own picture bytes.
    if (request.pictureBytes)
        frames.picture = request.pictureBytes;
    // Per-frame capture values, as a camera writes them.
    frames.metadata = [&](arrimxf_file_t* file, arrimxf_cp_record_t& record, uint64_t) {
        // The frame index is ignored: every frame carries exposure index 800, 5600 K and tint 0.5.
        arrimxf_dynamic_metadata_t md{};
        md.exposure_index = 800;
        md.exposure_index_present = 1;
        md.color_temperature = 5600;
        md.color_temperature_present = 1;
        md.tint = 0.5f;
        md.tint_present = 1;
        md.sensor_sample_rate = request.sensorRate.value_or(request.rate);
        // The rate is flagged present when sensorRate is given or the clip rate's numerator is
        // non-zero; otherwise it is filled in but marked absent.
        md.sensor_sample_rate_present = request.sensorRate || request.rate.numerator != 0 ? 1 : 0;
        return arrimxf_put_frame_metadata(file, &record, &md);
    };
    mxfwtest::Sink sink;
    const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(fields, request.frames, sink, &frames);
    result.status = clip.status;
    for (const mxfwtest::WrittenFrame& frame : clip.frames)
        result.pictures.push_back(frame.picture);
    std::vector<uint8_t> bytes = clip.file;
    // A reported size of 0 keeps the whole buffer, and the buffer is only ever shortened, never
    // padded.
    if (clip.fileSize != 0 && clip.fileSize < bytes.size())
        bytes.resize(clip.fileSize);
    result.size = bytes.size();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // A failed open or short write sets status to -1 over the writer's status, while the pictures
    // and size already filled in are kept.
    if (out == nullptr) {
        result.status = -1;
        return result;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        result.status = -1;
    std::fclose(out);
    return result;
}

} // namespace arritest
