// One ARRI MXF clip read through the MXF library, loaded and unloaded, and its answers.

#include "clips/arri/ArriMxfClipReader.h"

#include "clips/ClipAnswers.h"
#include "clips/ClipFile.h"
#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"

#include "clips/arri/ArriMxfLabelTables.h"
#include "clips/arri/ArriMxfTimeCode.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

using namespace ArriImageSdk;

namespace {

constexpr QvError kCannotOpen = 137;
constexpr QvError kCannotPosition = 229;
constexpr QvError kNoText = 252;
constexpr QvError kLibraryError = 270;
constexpr QvError kNoMemory = -1;

// Conversion is into at most 256 bytes; strnlen keeps the text inside the buffer even without a
// terminator. A failed conversion gives an empty string.
std::string TextOf(const arrimxf_utf16_string_t& string)
{
    char text[256] = {};
    if (arrimxf_metadata_convert_utf16_to_cstr(&string, text, sizeof text) != ARRIMXF_OK)
        return {};
    return std::string(text, strnlen(text, sizeof text));
}

// Null data gives an empty vector whatever the length says.
std::vector<uint8_t> BytesOf(const uint8_t* data, uint64_t length)
{
    if (data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + length);
}

} // namespace

QvArriMxfClipReader::QvArriMxfClipReader(std::string path) : fPath(std::move(path)) {}

QvArriMxfClipReader::~QvArriMxfClipReader()
{
    // Gives the open clip, with its slot and descriptor, back when the reader goes.
    unload();
}

void QvArriMxfClipReader::unload()
{
    // Destroying the open clip closes its handle, file and slot; fDescriptor was obtained from
    // that handle, so it is cleared with it.
    fClip.reset();
    fDescriptor = nullptr;
}

QvError QvArriMxfClipReader::load()
{
    // A second load while a clip is held does nothing and keeps the earlier state.
    if (fClip)
        return kQvNoError;
    return loadSteps();
}

// Opens the clip, refuses a clip that needs recovery or is ARRIRAW HDE, turns its picture
// descriptor into a header, then reads the first content package to take the dynamic metadata that
// trackMetadata and readSample use for every frame.
QvError QvArriMxfClipReader::loadSteps()
{
    QvError error = kQvNoError;
    fClip = QvArriMxfOpenClip::open(fPath, &error);
    if (!fClip)
        return error == kCannotOpen ? kCannotOpen : kLibraryError;
    if (fClip->recoveryNeeded())
        return kLibraryError;
    arrimxf_file_t* file = fClip->file();
    uint32_t sound = 0;
    if (arrimxf_get_essence_types(file, &fPictureType, &sound) != ARRIMXF_OK ||
        fPictureType == ARRIMXF_PICTURE_ARRIRAW_HDE) {
        return kLibraryError;
    }
    arrimxf_arri_file_header_t header = {};
    if (arrimxf_picture_essence_descriptor_get(file, &fDescriptor) != ARRIMXF_OK || fDescriptor == nullptr ||
        arrimxf_rdd55_descriptor_to_4k(fDescriptor, &header) != ARRIMXF_OK) {
        return kLibraryError;
    }
    std::memcpy(fHeader.bytes().data(), header.bytes, sizeof header.bytes);

    uint64_t offset = 0;
    uint64_t length = 0;
    if (arrimxf_get_cp_offset(file, 0, &offset) != ARRIMXF_OK || arrimxf_get_cp_length(file, 0, &length) != ARRIMXF_OK)
        return kLibraryError;
    // The index's numbers come from the file: the package must lie inside it before it is held.
    if (length == 0 || offset > fClip->fileSize() || length > fClip->fileSize() - offset)
        return kLibraryError;
    std::vector<uint8_t> package;
    try {
        package.resize(length);
    } catch (const std::bad_alloc&) {
        // An allocation failure gives -1 here, not the library's code.
        return kNoMemory;
    }
    if (!QvReadClipBytes(fClip->descriptor(), package.data(), length, offset))
        return kLibraryError;

    arrimxf_content_package_t contents = {};
    contents.package.host_address = package.data();
    contents.package.address_valid = 1;
    contents.package.size = length;
    contents.total_length = static_cast<uint32_t>(length);
    // Picture, sound and data buffers are marked without address, so only the package buffer is
    // handed to the library.
    arrimxf_media_buffer_address_invalidate(&contents.picture);
    arrimxf_media_buffer_address_invalidate(&contents.sound);
    arrimxf_media_buffer_address_invalidate(&contents.data);
    // The package is parsed first, then its dynamic metadata taken into fDynamicMetadata; either
    // failing gives 270.
    if (arrimxf_get_cp_data(file, 0, &contents) != ARRIMXF_OK ||
        arrimxf_get_cp_dyn_metadata(file, &contents, &fDynamicMetadata) != ARRIMXF_OK) {
        return kLibraryError;
    }
    return kQvNoError;
}

QvError QvArriMxfClipReader::frameCount(uint64_t* frames) const
{
    *frames = 0;
    if (!fClip || arrimxf_get_duration(fClip->file(), frames) != ARRIMXF_OK)
        return kLibraryError;
    return kQvNoError;
}

QvError QvArriMxfClipReader::frameRate(double* rate) const
{
    *rate = 0;
    arrimxf_rational_t editRate = {};
    uint32_t layout = 0, drop = 0;
    if (!fClip || arrimxf_get_framerate(fClip->file(), &editRate, &layout, &drop) != ARRIMXF_OK)
        return kLibraryError;
    return QvArriMxfFrameRate(editRate.numerator, editRate.denominator, rate);
}

QvError QvArriMxfClipReader::duration(double* seconds) const
{
    uint64_t frames = 0;
    double rate = 0;
    const QvError framesCode = frameCount(&frames);
    // The rate is asked for only when the frame count succeeded; otherwise QvClipDuration gets the
    // frame count's error.
    const QvError rateCode = framesCode == kQvNoError ? frameRate(&rate) : kQvNoError;
    return QvClipDuration(frames, framesCode, rate, rateCode, seconds);
}

QvError QvArriMxfClipReader::dimensions(uint32_t* width, uint32_t* height) const
{
    *width = fHeader.le32(ArriFileHeaderV3::kAspectWidth);
    *height = fHeader.le32(ArriFileHeaderV3::kAspectHeight);
    return kQvNoError;
}

QvError QvArriMxfClipReader::codec(std::string* text) const
{
    if (!fClip || fDescriptor == nullptr)
        return kLibraryError;
    // The parsers leave the descriptor's coding word 0 for every clip; the essence type tells.
    *text = fPictureType == ARRIMXF_PICTURE_ARRIRAW ? "ARRIRAW" : "Unknown";
    return kQvNoError;
}

QvError QvArriMxfClipReader::camera(std::string* text) const
{
    const arrimxf_dm_list_t* list = nullptr;
    if (!fClip || arrimxf_descriptive_metadata_get(fClip->file(), &list) != ARRIMXF_OK || list == nullptr)
        return kNoText;
    // Capped at ARRIMXF_MAX_DM_SETS so a larger count from the file never indexes past the sets.
    const uint32_t count = std::min<uint32_t>(list->count, ARRIMXF_MAX_DM_SETS);
    for (uint32_t i = 0; i < count; ++i) {
        const arrimxf_dm_set_t& set = list->sets[i];
        // The first set with this name decides; a missing or unparsable payload there ends the
        // search with 252 instead of trying later sets.
        if (TextOf(set.name) != "Camera Device")
            continue;
        arrimxf_camera_device_info_t device = {};
        if (set.payload == nullptr ||
            arrimxf_metadata_convert_dev_info_from_json(&device, reinterpret_cast<const char*>(set.payload),
                                                        set.payload_length) != ARRIMXF_OK) {
            return kNoText;
        }
        *text = std::string(device.camera_model, strnlen(device.camera_model, sizeof device.camera_model));
        return kQvNoError;
    }
    return kNoText;
}

QvError QvArriMxfClipReader::timecode(std::string* text) const
{
    if (!fClip)
        return kNoText;
    arrimxf_file_t* file = fClip->file();
    uint64_t start = 0;
    arrimxf_timecode_descriptor_t* descriptor = nullptr;
    arrimxf_rational_t editRate = {};
    uint32_t layout = 0, drop = 0;
    // Needs all three: the start count, the time-code descriptor and the edit rate; the drop-frame
    // flag comes from the time-code descriptor, not from the frame-rate call.
    if (arrimxf_get_start_timecode(file, &start) != ARRIMXF_OK ||
        arrimxf_timecode_descriptor_get(file, &descriptor) != ARRIMXF_OK || descriptor == nullptr ||
        arrimxf_get_framerate(file, &editRate, &layout, &drop) != ARRIMXF_OK) {
        return kNoText;
    }
    return QvArriMxfTimeCodeText(start, editRate.numerator, editRate.denominator, descriptor->drop_frame != 0, text);
}

QvError QvArriMxfClipReader::trackMetadata(ArriRawPictureTrackDescriptor* track)
{
    // All three sub-descriptors must be present before any field is read; optional fields below
    // are copied only when their present flags are set, and otherwise keep the track descriptor's
    // defaults.
    if (!fClip || fDescriptor == nullptr || fDescriptor->processing == nullptr || fDescriptor->texture == nullptr ||
        fDescriptor->clip == nullptr) {
        return kLibraryError;
    }
    const arrimxf_picture_essence_descriptor_t& d = *fDescriptor;
    const arrimxf_picture_essence_processing_subdescriptor_t& processing = *d.processing;
    const arrimxf_color_processing_t& colour = d.clip->color_processing;
    const arrimxf_texture_processing_subdescriptor_t& texture = *d.texture;
    ArriRawPictureTrackDescriptor t;
    t.storedWidth = d.stored_width;
    t.storedHeight = d.stored_height;
    t.sampledXOffset = d.sampled_x_offset;
    t.sampledYOffset = d.sampled_y_offset;
    t.sampledWidth = d.sampled_width;
    t.sampledHeight = d.sampled_height;
    t.displayXOffset = d.display_x_offset;
    t.displayYOffset = d.display_y_offset;
    t.displayWidth = d.display_width;
    t.displayHeight = d.display_height;
    t.colorimetricDataSet = ArriMXFULToColorimetricDataset(processing.colorimetric_data_set);
    t.pictureEssenceCoding = ArriMXFULToPictureEssenceCoding(d.picture_essence_coding);
    if (processing.cfa_layout_present == 0)
        return kLibraryError;
    t.colorFilterArrayLayout = ArriMXFULToColorFilterArrayLayout(processing.cfa_layout);
    if (processing.flip_present != 0)
        t.flip = processing.flip;
    if (processing.flop_present != 0)
        t.flop = processing.flop;
    if (processing.unit_calibration_data_present != 0)
        t.unitCalibrationData = BytesOf(processing.unit_calibration_data, processing.unit_calibration_data_length);
    if (colour.tbcc_count != 0) {
        // The filter map and the entry list are each capped at ARRIMXF_MAX_TBCC, and both are read
        // only when tbcc_count is not 0.
        const uint32_t filters = std::min<uint32_t>(colour.tbcc_count, ARRIMXF_MAX_TBCC);
        for (uint32_t i = 0; i < filters; ++i)
            t.tbccForwardFilterMap.push_back(colour.forward_tbcc.index_map[i]);
        const uint32_t sets = std::min<uint32_t>(colour.forward_tbcc.entry_count, ARRIMXF_MAX_TBCC);
        for (uint32_t i = 0; i < sets; ++i) {
            const arrimxf_tbcc_entry_t& entry = colour.forward_tbcc.entries[i];
            t.tbccForwardDataSets.push_back(BytesOf(entry.data, entry.length));
        }
    }
    t.imageProcessingModel = ArriMXFULToProcessingModel(processing.image_processing_model);
    // The gen3 model is filled from the gen2 texture fields; every other model fills the gen1
    // fields.
    if (t.imageProcessingModel == ImageProcessingModel::gen3) {
        TextureGen2 gen2;
        gen2.temporalProcessingApplied = texture.temporal_processing_applied != 0;
        gen2.textureData = BytesOf(texture.gen2.texture_data, texture.gen2.texture_data_length);
        t.textureGen2 = gen2;
    } else {
        TextureGen1 gen1;
        gen1.temporalProcessingApplied = texture.temporal_processing_applied != 0;
        gen1.noiseReductionMode =
            texture.gen1.noise_reduction_mode == 1 ? NoiseReductionMode::anr1 : NoiseReductionMode::off;
        if (texture.gen1.noise_reduction_strength_present != 0)
            gen1.noiseReductionStrength = texture.gen1.noise_reduction_strength;
        gen1.imageSharpness = texture.gen1.image_sharpness;
        gen1.imageDetail = texture.gen1.image_detail;
        t.textureGen1 = gen1;
    }
    t.minimumRequiredImageProcessingVersion = processing.minimum_required_image_processing_version_present != 0
                                                  ? TextOf(processing.minimum_required_image_processing_version)
                                                  : "2.10.0";
    t.colorSpace.colorPrimaries = ArriMXFULToColorPrimaries(colour.scene_color_encoding.primaries);
    // Derived from the same primaries label as colorPrimaries.
    t.colorSpace.whitePoint = ArriMXFULToWhitePoint(colour.scene_color_encoding.primaries);
    t.colorSpace.transferCurve = ArriMXFULToTransferCurve(colour.scene_color_encoding.transfer_characteristic);
    t.aspectRatio = Rational{d.aspect_ratio.numerator, d.aspect_ratio.denominator};
    uint32_t clipVariant = 0, dynamicVariant = 0;
    if (arrimxf_metadata_variants_get(fClip->file(), &clipVariant, &dynamicVariant) != ARRIMXF_OK)
        return kLibraryError;
    // The exposure index is set only for clip variant 1; otherwise it keeps its default.
    if (clipVariant == 1)
        t.exposureIndex = fDynamicMetadata.exposure_index;
    *track = std::move(t);
    return kQvNoError;
}

QvError QvArriMxfClipReader::readSample(uint64_t frameIndex, Sample* sample)
{
    if (!fClip)
        return kLibraryError;
    Sample s;
    s.frameIndex = frameIndex;
    // Every picture type other than ProRes is sent as ARRIRAW.
    s.essence = fPictureType == ARRIMXF_PICTURE_PRORES ? SampleEssence::prores : SampleEssence::arriraw;
    // The capture set comes from the first package's dynamic metadata, so it is the same for every
    // frame index.
    s.captureSet.exposureIndex = fDynamicMetadata.exposure_index;
    s.captureSet.colorTemperature = fDynamicMetadata.color_temperature;
    s.captureSet.tint = fDynamicMetadata.tint;
    s.captureSet.ndFilterIndex = fDynamicMetadata.nd_filter_index;
    // One frame lasts denominator / numerator seconds of the rate; without a sensor rate in the
    // frame's metadata the clip's edit rate counts.
    arrimxf_rational_t rate = fDynamicMetadata.sensor_sample_rate;
    if (fDynamicMetadata.sensor_sample_rate_present == 0) {
        uint32_t layout = 0, drop = 0;
        if (arrimxf_get_framerate(fClip->file(), &rate, &layout, &drop) != ARRIMXF_OK)
            return kLibraryError;
    }
    if (rate.numerator == 0)
        return kLibraryError;
    // Example: a sensor rate of 24000/1001 gives a frame duration of 1001/24000 seconds.
    s.duration = Rational{rate.denominator, rate.numerator};

    uint64_t offset = 0, size = 0;
    // The span is bounded by the file size in the same subtraction form as in loadSteps.
    if (arrimxf_get_video_frame_span(fClip->file(), frameIndex, &offset, &size) != ARRIMXF_OK || size == 0 ||
        offset > fClip->fileSize() || size > fClip->fileSize() - offset) {
        return kLibraryError;
    }
    try {
        s.bytes.resize(size);
    } catch (const std::bad_alloc&) {
        // An allocation failure gives 270 here, unlike the -1 of loadSteps.
        return kLibraryError;
    }
    // A descriptor of its own is opened per sample, apart from the open clip's; a failed seek
    // gives 229 before any read.
    const int fd = QvOpenClipFile(fPath.c_str());
    if (fd < 0)
        return kCannotOpen;
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
        ::close(fd);
        return kCannotPosition;
    }
    const bool whole = QvReadClipBytes(fd, s.bytes.data(), size, offset);
    ::close(fd);
    if (!whole)
        return kLibraryError;
    *sample = std::move(s);
    return kQvNoError;
}
