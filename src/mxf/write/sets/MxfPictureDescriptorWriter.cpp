// The picture essence descriptor of each picture type: the file descriptor and common picture
// items, then the type's own items and the subdescriptors it references.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/write/sets/MxfSetWriter.h"

namespace arrimxf::writer {

namespace {

// Writes the picture items that every descriptor type shares, with the sizes filled in: with only
// a 3840x2160 stored size, the sampled and display sizes are written as 3840x2160 too.
void WritePictureCommon(SetWriter& w, const arrimxf_picture_essence_descriptor_t& d)
{
    const uint32_t sampledWidth = d.sampled_width != 0 ? d.sampled_width : d.stored_width;
    const uint32_t sampledHeight = d.sampled_height != 0 ? d.sampled_height : d.stored_height;
    const uint32_t displayWidth = d.display_width != 0 ? d.display_width : sampledWidth;
    const uint32_t displayHeight = d.display_height != 0 ? d.display_height : sampledHeight;
    w.be(arrimxf_key_picture_essence_stored_width, d.stored_width, 4);
    w.be(arrimxf_key_picture_essence_stored_height, d.stored_height, 4);
    if (d.stored_f2_offset_present != 0)
        w.be(arrimxf_key_picture_essence_stored_f2_offset, static_cast<uint32_t>(d.stored_f2_offset), 4);
    w.be(arrimxf_key_picture_essence_sampled_width, sampledWidth, 4);
    w.be(arrimxf_key_picture_essence_sampled_height, sampledHeight, 4);
    w.be(arrimxf_key_picture_essence_sampled_x_offset, d.sampled_x_offset, 4);
    w.be(arrimxf_key_picture_essence_sampled_y_offset, d.sampled_y_offset, 4);
    w.be(arrimxf_key_picture_essence_display_height, displayHeight, 4);
    w.be(arrimxf_key_picture_essence_display_width, displayWidth, 4);
    w.be(arrimxf_key_picture_essence_display_x_offset, d.display_x_offset, 4);
    w.be(arrimxf_key_picture_essence_display_y_offset, d.display_y_offset, 4);
    // The display F2 offset is written only when it is present and nonzero; a present zero leaves
    // the item out.
    if (d.display_f2_offset_present != 0 && d.display_f2_offset != 0)
        w.be(arrimxf_key_picture_essence_display_f2_offset, static_cast<uint32_t>(d.display_f2_offset), 4);
    arrimxf_rational_t aspect = d.aspect_ratio;
    // Without a full aspect ratio the display size is used instead, so 1920x1080 gives 1920/1080;
    // a zero display height gives denominator 1, so the denominator is never zero.
    if (aspect.numerator == 0 || aspect.denominator == 0)
        aspect = {displayWidth, displayHeight != 0 ? displayHeight : 1};
    w.rational(arrimxf_key_picture_essence_aspect_ratio, aspect);
    if (d.image_start_offset_present != 0)
        w.be(arrimxf_key_picture_essence_image_start_offset, d.image_start_offset, 4);
    if (d.image_end_offset_present != 0)
        w.be(arrimxf_key_picture_essence_image_end_offset, d.image_end_offset, 4);
}

// True unless all 16 bytes are zero; callers treat an all-zero label as unset and omit its item.
bool NonZero(const uint8_t* label)
{
    for (int i = 0; i < 16; ++i) {
        if (label[i] != 0)
            return true;
    }
    return false;
}

// A batch of two 4-byte entries: an 8-byte count and size header, then the first and second line
// numbers, 16 bytes in all.
void WriteLineMap(SetWriter& w, const arrimxf_picture_essence_descriptor_t& d)
{
    uint8_t map[8];
    PutBe(map, d.video_line_map_first, 4);
    PutBe(map + 4, d.video_line_map_second, 4);
    w.batch(arrimxf_key_picture_essence_video_line_map, map, 2, 4);
}

void WriteFrameLayout(SetWriter& w, const arrimxf_picture_essence_descriptor_t& d)
{
    w.be(arrimxf_key_picture_essence_frame_layout, d.frame_layout, 1);
    WriteLineMap(w, d);
}

// The set head and the items every picture descriptor starts with: file descriptor and common
// picture items, then (unless the type writes something between) frame layout and video line map.
void BeginPictureDescriptor(SetWriter& w, const arrimxf_match_key_t& key, const uint8_t* uid, uint32_t linkedTrack,
                            bool frameLayout = true)
{
    const WriterState& state = w.state();
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    // berItems is false, so items get 2-byte lengths, and any item longer than 0xFFFF bytes fails
    // the writer.
    w.begin(key.ul, uid, false);
    // The sample rate is the timecode edit rate, and the container is the picture container of the
    // CP layout.
    WriteFileDescriptorItems(w, linkedTrack, state.config.timecode.edit_rate, state.config.cp.pictureContainer);
    WritePictureCommon(w, d);
    // MPEG passes false so that it can put its signal standard between the common items and the
    // frame layout.
    if (frameLayout)
        WriteFrameLayout(w, d);
}

// Signal standard of an MPEG-2 picture from its height: SMPTE 274M (1080 lines), SMPTE 296M
// (720 lines), else ITU-R BT.601.
uint8_t MpegSignalStandard(const arrimxf_picture_essence_descriptor_t& d)
{
    // Display height, else stored height; only lower bounds are tested, so 2160 lines also gives
    // 4.
    const uint32_t height = d.display_height != 0 ? d.display_height : d.stored_height;
    if (height >= 1080)
        return 4;
    return height >= 720 ? 5 : 1;
}

// Coded content type from the frame layout: progressive for full and segmented frames, interlaced
// for field layouts, mixed for mixed fields.
uint8_t MpegCodedContentType(const arrimxf_picture_essence_descriptor_t& d)
{
    // Every layout other than 0, 3 and 4 maps to 2.
    switch (d.frame_layout) {
    case 0:
    case 4:
        return 1;
    case 3:
        return 3;
    default:
        return 2;
    }
}

// The MPEG video descriptor's items after the common ones, in the writing order. Levels and range
// are those of video-range luma at the component depth; the stream is one sequence without a
// fixed B-frame pattern, low delay exactly when it has no B pictures.
void WriteMpegDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack, uint32_t depth)
{
    const arrimxf_picture_essence_descriptor_t& d = w.state().config.picture;
    // For depth 10 the shift is 2, giving black 64, white 940 and range 897; for depth 8, or any
    // depth outside (8, 16], the shift is 0, giving 16, 235 and 225.
    const uint32_t shift = depth > 8 && depth <= 16 ? depth - 8 : 0;
    BeginPictureDescriptor(w, arrimxf_key_mpeg_video_descriptor, uid, linkedTrack, false);
    w.be(arrimxf_key_picture_essence_signal_standard, MpegSignalStandard(d), 1);
    WriteFrameLayout(w, d);
    if (NonZero(d.transfer_characteristic))
        w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
    if (d.coding_equations_present != 0)
        w.item(arrimxf_key_picture_essence_coding_equations, d.coding_equations, 16);
    w.be(arrimxf_key_picture_essence_image_alignment_offset, d.image_alignment_offset, 4);
    w.be(arrimxf_key_picture_essence_field_dominance, d.field_dominance, 1);
    w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
    w.be(arrimxf_key_cdci_component_depth, depth, 4);
    w.be(arrimxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling, 4);
    w.be(arrimxf_key_cdci_vertical_subsampling, d.vertical_subsampling, 4);
    w.be(arrimxf_key_cdci_color_siting, 0, 1);
    w.be(arrimxf_key_cdci_reversed_byte_order, 0, 1);
    w.be(arrimxf_key_cdci_padding_bits, 0, 2);
    w.be(arrimxf_key_cdci_black_ref_level, 16u << shift, 4);
    w.be(arrimxf_key_cdci_white_ref_level, 235u << shift, 4);
    w.be(arrimxf_key_cdci_color_range, (224u << shift) + 1, 4);
    w.be(arrimxf_key_mpeg_video_single_sequence_flag, 1, 1);
    w.be(arrimxf_key_mpeg_video_constant_b_frame_flag, 0, 1);
    w.be(arrimxf_key_mpeg_video_coded_content_type, MpegCodedContentType(d), 1);
    w.be(arrimxf_key_mpeg_video_low_delay_flag, d.b_picture_count == 0 ? 1 : 0, 1);
    w.be(arrimxf_key_mpeg_video_closed_gop_flag, d.closed_gop != 0 ? 1 : 0, 1);
    w.be(arrimxf_key_mpeg_video_identical_gop_flag, 0, 1);
    w.be(arrimxf_key_mpeg_video_maximum_gop_size, d.maximum_gop_size, 2);
    w.be(arrimxf_key_mpeg_video_b_picture_count, d.b_picture_count, 2);
    w.be(arrimxf_key_mpeg_video_bit_rate, d.bit_rate, 4);
    w.be(arrimxf_key_mpeg_video_profile_and_level, 0x82, 1);
    w.be(arrimxf_key_picture_essence_active_format_descriptor, 0, 1);
    // Patches the set length and writes any sets pushed during this one; the MPEG descriptor
    // pushes none.
    w.end();
}

} // namespace

// Items every file descriptor starts with; callers write them right after begin, so they follow
// the instance UID.
void WriteFileDescriptorItems(SetWriter& w, uint32_t linkedTrack, arrimxf_rational_t rate, const uint8_t* container)
{
    w.be(arrimxf_key_file_descriptor_linked_track_id, linkedTrack, 4);
    w.rational(arrimxf_key_file_descriptor_sample_rate, rate);
    w.item(arrimxf_key_file_descriptor_essence_container, container, 16);
}

void WritePictureDescriptor(SetWriter& w, const uint8_t* uid, uint32_t linkedTrack)
{
    const WriterState& state = w.state();
    const CpLayout& cp = state.config.cp;
    const arrimxf_picture_essence_descriptor_t& d = state.config.picture;
    // Default depth is 8 for MPEG and 10 otherwise; the ARRIRAW types do not use it and default to
    // 12 in their own item.
    const uint32_t depth =
        d.component_depth != 0 ? d.component_depth : (cp.pictureType == ARRIMXF_PICTURE_MPEG ? 8 : 10);
    switch (cp.pictureType) {
    case ARRIMXF_PICTURE_ARRIRAW:
    case ARRIMXF_PICTURE_ARRIRAW_HDE: {
        static constexpr const char* kFunction = "arrimxf_write_aped";
        // Clips in the ARRIRAW container use the ARRIRAW descriptor, with orientation and Bayer
        // pattern as its items; RDD 55 clips use the generic picture descriptor, whose processing
        // subdescriptor carries them.
        const bool items = state.config.clipVariant != 3;
        const bool legacy = items;
        const arrimxf_picture_essence_processing_subdescriptor_t* processing = d.processing;
        uint32_t pattern = 0;
        // Checks run in order, and each failure returns before the set is begun, so none of the
        // descriptor reaches the window; w.fail keeps only the first failure.
        if (items) {
            if (processing == nullptr) {
                arrimxf_log(0, "%s: image_essence_processing_subdescriptor unset", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            if (processing->cfa_layout_present == 0) {
                arrimxf_log(0, "%s: no bayer pattern set", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            if (processing->flip_present == 0 || processing->flop_present == 0) {
                arrimxf_log(0, "%s: no flip/flop data set", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
            // Turns the CFA layout label into the bayer pattern value written below; a label that
            // does not convert is refused.
            if (arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(processing->cfa_layout, &pattern) != ARRIMXF_OK) {
                arrimxf_log(0, "%s: invalid bayer pattern UL", kFunction);
                w.fail(ARRIMXF_ERR_INVALID_DATA);
                return;
            }
        }
        // Planned before begin so that the UIDs can be listed inside the descriptor; clips with a
        // clipVariant other than 3 get none.
        const Subdescriptors subdescriptors = legacy ? Subdescriptors{} : PlanSubdescriptors(w);
        BeginPictureDescriptor(w,
                               legacy ? arrimxf_key_arriraw_picture_essence_descriptor : arrimxf_key_picture_descriptor,
                               uid, linkedTrack);
        if (NonZero(d.transfer_characteristic))
            w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
        if (NonZero(d.color_primaries))
            w.item(arrimxf_key_picture_essence_color_primaries, d.color_primaries, 16);
        w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
        w.be(arrimxf_key_cdci_component_depth, d.component_depth != 0 ? d.component_depth : 12, 4);
        if (items) {
            w.be(arrimxf_key_cdci_padding_bits, 0, 2);
            // Flip adds 2 and flop adds 1, so both set gives 3 and neither gives 0.
            w.be(arrimxf_key_rgba_picture_essence_scanning_direction,
                 (processing->flip != 0 ? 2u : 0u) + (processing->flop != 0 ? 1u : 0u), 1);
            w.be(arrimxf_key_arriraw_bayer_pattern_descriptor, pattern, 4);
        }
        // The subdescriptor UIDs are written as a batch of 16-byte entries; with none, the item is
        // left out.
        if (subdescriptors.count != 0)
            w.batch(arrimxf_key_sub_descriptors, subdescriptors.uids[0], subdescriptors.count, 16);
        // Pushed after begin has recorded the stack depth and before end, so the drain in end
        // writes them right after this descriptor.
        PushSubdescriptors(w, subdescriptors);
        w.end();
        return;
    }
    case ARRIMXF_PICTURE_MPEG:
        WriteMpegDescriptor(w, uid, linkedTrack, depth);
        return;
    case ARRIMXF_PICTURE_PRORES: {
        const Subdescriptors subdescriptors = PlanSubdescriptors(w);
        BeginPictureDescriptor(w, arrimxf_key_cdci_descriptor, uid, linkedTrack);
        // The ProRes CDCI descriptor always writes signal standard 0, whatever the picture height.
        w.be(arrimxf_key_picture_essence_signal_standard, 0, 1);
        if (NonZero(d.transfer_characteristic))
            w.item(arrimxf_key_picture_essence_transfer_characteristic, d.transfer_characteristic, 16);
        if (NonZero(d.color_primaries))
            w.item(arrimxf_key_picture_essence_color_primaries, d.color_primaries, 16);
        if (d.coding_equations_present != 0)
            w.item(arrimxf_key_picture_essence_coding_equations, d.coding_equations, 16);
        w.be(arrimxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling, 4);
        w.be(arrimxf_key_cdci_vertical_subsampling, d.vertical_subsampling, 4);
        w.be(arrimxf_key_cdci_component_depth, depth, 4);
        w.item(arrimxf_key_picture_essence_coding, d.picture_essence_coding, 16);
        if (subdescriptors.count != 0)
            w.batch(arrimxf_key_sub_descriptors, subdescriptors.uids[0], subdescriptors.count, 16);
        PushSubdescriptors(w, subdescriptors);
        w.end();
        return;
    }
    // Other picture types get no descriptor here and leave the writer's status unchanged.
    default:
        return;
    }
}

} // namespace arrimxf::writer
