// The ARRI subdescriptors below a picture descriptor: clip (with sensor characteristics and the
// colour processing it references), picture essence processing and texture processing. Referenced
// sets take the next numbers of the running counter; each set is written whole before the sets it
// references.

#include "mxf/ArriMxfRecords.h"
#include "mxf/write/sets/MxfSetWriter.h"

#include <bit>

namespace arrimxf::writer {

namespace {

// Writes the clip subdescriptor and then, in turn, its sensor characteristics, sensor dimensions,
// acquisition rectangle and colour processing sets. The clip set refers to the first two of these
// by UID, and the sensor characteristics set refers to the other two.
void WriteClipSubdescriptor(SetWriter& w, const uint8_t* uid, const arrimxf_clip_subdescriptor_t& clip)
{
    const bool mask = clip.user_pixel_mask_present != 0;
    // A mask flagged present with no data but a nonzero length is refused before any UID is drawn.
    // A null mask with length 0 passes and is written as an empty item.
    if (mask && clip.user_pixel_mask == nullptr && clip.user_pixel_mask_length != 0) {
        Refuse(w, "arrimxf_write_sensor_characteristics", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    uint8_t sensor[16];
    uint8_t colour[16];
    uint8_t dimensions[16];
    uint8_t rectangle[16];
    // The four UIDs are drawn before the clip set begins, in the order sensor, colour, dimensions,
    // rectangle. The colour processing set takes the second number even though it is written last.
    for (uint8_t* reference : {sensor, colour, dimensions, rectangle})
        w.newUid(w.nextNumber(), reference);
    w.begin(arrimxf_key_clip_subdescriptor.ul, uid, false);
    w.item(arrimxf_key_image_sensor_characteristics, sensor, 16);
    w.item(arrimxf_key_clip_color_processing, colour, 16);
    if (clip.image_checksum_type_present != 0)
        w.be(arrimxf_key_image_checksum_type, clip.image_checksum_type, 1);
    w.end();
    // A pixel mask too long for 2-byte item lengths takes the set with BER lengths.
    const bool ber = mask && clip.user_pixel_mask_length > 0xFFFF;
    // For example, a 65535-byte mask keeps 2-byte lengths, while 65536 bytes switches this one set
    // to BER. The clip, dimensions and rectangle sets are unaffected.
    w.begin(arrimxf_key_sensor_characteristics.ul, sensor, ber);
    w.utf16(arrimxf_key_sensor_name, clip.sensor_name);
    WriteF32(w, arrimxf_key_sensor_pixel_pitch, clip.sensor_pixel_pitch);
    if (mask)
        w.item(arrimxf_key_sensor_user_pixel_mask_data, clip.user_pixel_mask, clip.user_pixel_mask_length);
    w.item(arrimxf_key_overall_sensor_dimensions, dimensions, 16);
    w.item(arrimxf_key_sensor_acquisition_rectangle, rectangle, 16);
    // The active flag is written even when no mask data is present.
    w.be(arrimxf_key_sensor_user_pixel_mask_active, clip.user_pixel_mask_active != 0 ? 1 : 0, 1);
    w.end();
    w.begin(arrimxf_key_sensor_dimensions.ul, dimensions, false);
    WriteF32(w, arrimxf_key_sensor_width, clip.sensor_width);
    WriteF32(w, arrimxf_key_sensor_height, clip.sensor_height);
    w.end();
    w.begin(arrimxf_key_rectangle.ul, rectangle, false);
    w.be(arrimxf_key_rectangle_top_offset, clip.acquisition_top_offset, 2);
    w.be(arrimxf_key_rectangle_left_offset, clip.acquisition_left_offset, 2);
    w.be(arrimxf_key_rectangle_width, clip.acquisition_width, 2);
    w.be(arrimxf_key_rectangle_height, clip.acquisition_height, 2);
    w.end();
    WriteColorProcessing(w, colour, clip.color_processing);
}

// The ARRIRAW form carries the CFA layout and calibration; a record without its own set label
// takes it for ARRIRAW pictures with a CFA layout.
bool ArrirawProcessing(const arrimxf_picture_essence_processing_subdescriptor_t& p, uint32_t pictureType)
{
    // An explicit label decides the form outright. Only a record carrying neither label falls back
    // to the picture type. For example, an ARRIRAW or ARRIRAW HDE picture with a CFA layout
    // present yields the ARRIRAW form, while the same picture without a CFA layout yields the
    // generic form.
    if (KeyMatch(p.set_ul, arrimxf_key_arriraw_picture_essence_processing_subdescriptor) == ARRIMXF_OK)
        return true;
    if (KeyMatch(p.set_ul, arrimxf_key_picture_essence_processing_subdescriptor) == ARRIMXF_OK)
        return false;
    return (pictureType == ARRIMXF_PICTURE_ARRIRAW || pictureType == ARRIMXF_PICTURE_ARRIRAW_HDE) &&
           p.cfa_layout_present != 0;
}

void WriteProcessingSubdescriptor(SetWriter& w, const uint8_t* uid,
                                  const arrimxf_picture_essence_processing_subdescriptor_t& p)
{
    // The form is worked out with the same rule `PushSubdescriptors` used to choose the queued
    // key, so the written set matches it.
    const bool arriraw = ArrirawProcessing(p, w.state().config.cp.pictureType);
    // This can only trigger through the explicit ARRIRAW label, since the fallback path already
    // requires a CFA layout.
    if (arriraw && p.cfa_layout_present == 0) {
        Refuse(w, "arrimxf_write_arriraw_picture_essence_subdescriptor", "no bayer pattern set",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    const bool calibration = arriraw && p.unit_calibration_data_present != 0;
    // As with the pixel mask, a null block is refused only when a nonzero length is claimed.
    if (calibration && p.unit_calibration_data == nullptr && p.unit_calibration_data_length != 0) {
        Refuse(w, "arrimxf_write_arriraw_picture_essence_subdescriptor", "data unset", ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    // The set key follows the derived form, not `p.set_ul` itself. A record with an unrecognised
    // label is therefore written under one of the two known keys.
    w.begin(arriraw ? arrimxf_key_arriraw_picture_essence_processing_subdescriptor.ul
                    : arrimxf_key_picture_essence_processing_subdescriptor.ul,
            uid, false);
    w.item(arrimxf_key_image_processing_model, p.image_processing_model, 16);
    w.item(arrimxf_key_colorimetric_data_set_identifier, p.colorimetric_data_set, 16);
    if (p.flip_present != 0)
        w.be(arrimxf_key_flip, p.flip, 1);
    if (p.flop_present != 0)
        w.be(arrimxf_key_flop, p.flop, 1);
    // Flip and flop belong to both forms. The CFA layout, calibration data and versions are
    // written only in the ARRIRAW form, and are dropped otherwise even if flagged present.
    if (arriraw) {
        w.item(arrimxf_key_cfa_layout, p.cfa_layout, 16);
        if (calibration)
            w.item(arrimxf_key_unit_calibration_data, p.unit_calibration_data, p.unit_calibration_data_length);
        if (p.image_processing_version_present != 0)
            w.utf16(arrimxf_key_image_processing_version, p.image_processing_version);
        if (p.minimum_required_image_processing_version_present != 0)
            w.utf16(arrimxf_key_minimum_required_image_processing_version, p.minimum_required_image_processing_version);
    }
    w.end();
}

// Writes a texture processing subdescriptor in the first- or second-generation form chosen by the
// record's label. Any other label is refused.
void WriteTextureSubdescriptor(SetWriter& w, const uint8_t* uid, const arrimxf_texture_processing_subdescriptor_t& t)
{
    const bool gen2 = KeyMatch(t.set_ul, arrimxf_key_texture_gen2_processing_subdescriptor) == ARRIMXF_OK;
    if (!gen2 && KeyMatch(t.set_ul, arrimxf_key_texture_gen1_processing_subdescriptor) != ARRIMXF_OK) {
        Refuse(w, "arrimxf_write_texture_processing_subdescriptor", "invalid texture processing subdescriptor",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    // The second generation requires texture data. A null pointer or a zero length is refused
    // here, unlike the empty blocks allowed elsewhere in this file.
    if (gen2 && (t.gen2.texture_data == nullptr || t.gen2.texture_data_length == 0)) {
        Refuse(w, "arrimxf_write_texture_gen2_processing_subdescriptor", "req'd element texture_data is empty",
               ARRIMXF_ERR_INVALID_DATA);
        return;
    }
    w.begin(gen2 ? arrimxf_key_texture_gen2_processing_subdescriptor.ul
                 : arrimxf_key_texture_gen1_processing_subdescriptor.ul,
            uid, false);
    w.be(arrimxf_key_texture_applied, t.texture_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_temporal_processing_applied, t.temporal_processing_applied != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_burst_noise_reduction_applied, t.burst_noise_reduction_applied != 0 ? 1 : 0, 1);
    if (gen2) {
        if (t.gen2.texture_file_name_present != 0)
            w.utf16(arrimxf_key_texture_file_name, t.gen2.texture_file_name);
        w.item(arrimxf_key_texture_data, t.gen2.texture_data, t.gen2.texture_data_length);
    } else {
        // The first-generation form carries its noise reduction and image settings as items. Only
        // the strength is optional.
        w.be(arrimxf_key_texture_noise_reduction_mode, t.gen1.noise_reduction_mode, 1);
        if (t.gen1.noise_reduction_strength_present != 0)
            WriteF32(w, arrimxf_key_texture_noise_reduction_strength, t.gen1.noise_reduction_strength);
        WriteF32(w, arrimxf_key_texture_image_sharpness, t.gen1.image_sharpness);
        WriteF32(w, arrimxf_key_texture_image_detail, t.gen1.image_detail);
    }
    w.end();
}

} // namespace

// Writes the float's IEEE bits unchanged as a 4-byte big-endian value. For example, 1.0f is
// written as 3F 80 00 00.
void WriteF32(SetWriter& w, const arrimxf_match_key_t& record, float value)
{
    w.be(record, std::bit_cast<uint32_t>(value), 4);
}

// Packs the three floats big-endian into 12 bytes and writes them as a batch of three 4-byte
// elements, keeping the array order.
void WriteCdl(SetWriter& w, const arrimxf_match_key_t& record, const float (&values)[3])
{
    uint8_t bytes[12];
    for (int i = 0; i < 3; ++i)
        PutBe(bytes + 4 * i, std::bit_cast<uint32_t>(values[i]), 4);
    w.batch(record, bytes, 3, 4);
}

// Logs under the given function name and marks the writer failed. It returns false so that a
// boolean caller can return its result directly.
bool Refuse(SetWriter& w, const char* function, const char* message, int status)
{
    arrimxf_log(0, "%s: %s", function, message);
    w.fail(status);
    return false;
}

// Draws one UID per planned subdescriptor, in the order processing, texture, clip.
// `PushSubdescriptors` must later walk the same order so that each set gets the UID planned for
// it.
Subdescriptors PlanSubdescriptors(SetWriter& w)
{
    const WriterState& state = w.state();
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    Subdescriptors plan;
    // A clip record is not counted when the clip variant is 1. For example, with processing and
    // clip present and variant 1, the count is 1.
    const uint32_t count = (d.processing != nullptr ? 1 : 0) + (d.texture != nullptr ? 1 : 0) +
                           (d.clip != nullptr && state.config.clipVariant != 1 ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i)
        w.newUid(w.nextNumber(), plan.uids[plan.count++]);
    return plan;
}

void PushSubdescriptors(SetWriter& w, const Subdescriptors& plan)
{
    const arrimxf_picture_essence_descriptor_t& d = w.state().config.picture;
    // Processing, texture, clip: pushed in reverse so that they follow the descriptor in that order.
    struct Entry
    {
        const arrimxf_match_key_t* record;
        void (*write)(SetWriter&, const uint8_t*, uint32_t);
    };
    Entry entries[3] = {};
    uint32_t count = 0;
    // Entries are added in plan order, and the `count < plan.count` checks stop at the planned
    // number. With clip variant 1, the clip entry is therefore the one left out.
    if (d.processing != nullptr && count < plan.count) {
        const bool arriraw = ArrirawProcessing(*d.processing, w.state().config.cp.pictureType);
        entries[count++] = {arriraw ? &arrimxf_key_arriraw_picture_essence_processing_subdescriptor
                                    : &arrimxf_key_picture_essence_processing_subdescriptor,
                            [](SetWriter& writer, const uint8_t* uid, uint32_t) {
                                WriteProcessingSubdescriptor(writer, uid, *writer.state().config.picture.processing);
                            }};
    }
    if (d.texture != nullptr && count < plan.count) {
        const bool gen2 = KeyMatch(d.texture->set_ul, arrimxf_key_texture_gen2_processing_subdescriptor) == ARRIMXF_OK;
        entries[count++] = {gen2 ? &arrimxf_key_texture_gen2_processing_subdescriptor
                                 : &arrimxf_key_texture_gen1_processing_subdescriptor,
                            [](SetWriter& writer, const uint8_t* uid, uint32_t) {
                                WriteTextureSubdescriptor(writer, uid, *writer.state().config.picture.texture);
                            }};
    }
    if (d.clip != nullptr && count < plan.count) {
        entries[count++] = {&arrimxf_key_clip_subdescriptor, [](SetWriter& writer, const uint8_t* uid, uint32_t) {
                                WriteClipSubdescriptor(writer, uid, *writer.state().config.picture.clip);
                            }};
    }
    // Entry `i` is pushed with `plan.uids[i]`, matching the order in which the UIDs were drawn.
    for (uint32_t i = count; i-- > 0;)
        w.push(*entries[i].record, plan.uids[i], entries[i].write, i);
}

} // namespace arrimxf::writer
