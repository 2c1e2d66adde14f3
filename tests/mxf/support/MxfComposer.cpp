// Test-only MXF composer (see MxfComposer.h).

#include "MxfComposer.h"

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace mxfcompose {

namespace {

// Appends `part` to the end of `out`.
void Append(Bytes& out, const Bytes& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

// Writes `value` as `width` bytes with the most significant byte first, starting at `offset`. For
// example, 0x0103 with width 2 gives 01 03. at() throws when the bytes do not reach far enough.
void PutBe(Bytes& bytes, size_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Writes `value` least significant byte first. For example, 2880 (0x0b40) with width 4 gives 40 0b
// 00 00.
void PutLe(Bytes& bytes, size_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// A KAG of 0 or 1 leaves the value unchanged. With a KAG of 512, 100 becomes 512 and 512 stays
// 512.
uint64_t RoundUp(uint64_t value, uint64_t kag)
{
    return kag <= 1 ? value : (value + kag - 1) / kag * kag;
}

// Fill that brings `position` to the next KAG boundary (nothing when aligned or KAG is 1); with
// `always`, a fill of at least 20 bytes even when aligned.
Bytes AlignFill(uint64_t position, uint32_t kag, bool always = false)
{
    // A fill item cannot be shorter than 20 bytes, because FillItem throws below that. A small gap
    // is therefore widened by whole KAGs. For example, position 500 with KAG 512 gives a gap of
    // 12, which grows to 524. With KAG 1 and `always`, a gap of 0 becomes 20.
    uint64_t gap = RoundUp(position, kag) - position;
    if (gap == 0 && !always)
        return {};
    while (gap < 20)
        gap += kag <= 1 ? 20 : kag;
    return FillItem(gap);
}

// The smallest size, a KAG multiple at least as large as every size, that leaves each size either
// exactly filled or room for a fill item (always room when `needFill`).
uint64_t UniformSize(const std::vector<uint64_t>& sizes, uint32_t kag, bool needFill)
{
    // The search starts at the largest size rounded up to the KAG, since no candidate below it can
    // hold every size.
    uint64_t largest = 0;
    for (uint64_t size : sizes)
        largest = std::max(largest, size);
    const uint64_t step = kag <= 1 ? 1 : kag;
    // The loop has no upper bound, but it always ends: once a candidate is at least the largest
    // size plus 20, every gap is nonzero and at least 20. For example, sizes 1000 and 1010 with
    // KAG 512 reject 1024 (gaps 24 and 14) and accept 1536.
    for (uint64_t candidate = RoundUp(largest, kag);; candidate += step) {
        bool fits = true;
        for (uint64_t size : sizes) {
            const uint64_t gap = candidate - size;
            // A gap from 1 to 19 cannot hold a fill item. A gap of 0 fails only when every package
            // must end in a fill.
            if ((gap == 0 && needFill) || (gap != 0 && gap < 20))
                fits = false;
        }
        if (fits)
            return candidate;
    }
}

// Leaves the content as it is when it already fills `size`. Otherwise FillItem throws for a gap
// under 20, so `size` must come from UniformSize.
Bytes Pad(const Bytes& content, uint64_t size)
{
    Bytes out = content;
    if (size > content.size())
        Append(out, FillItem(size - content.size()));
    return out;
}

// Builds a 32-byte UMID from a fixed 16-byte prefix and 16 bytes derived from `seed`. Compose
// passes `byte16Delta` 0 for the material UMID and 1 for the source UMID, so the two differ only
// at byte 16.
Bytes Umid(uint8_t seed, uint8_t byte16Delta)
{
    Bytes umid = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    for (uint8_t i = 0; i < 16; ++i)
        umid.push_back(static_cast<uint8_t>(0x40 + seed * 3 + i * 11));
    umid[16] = static_cast<uint8_t>(umid[16] + byte16Delta);
    return umid;
}

// ST 326 content package rate code of common rates (1 for anything else).
uint8_t RateCode(arrimxf_rational_t rate)
{
    // The rate is scaled by 1000 and truncated. For example, 24000/1001 gives 23976 and 30000/1001
    // gives 29970. A zero denominator gives 0, which falls to the default code.
    const uint64_t x1000 = rate.denominator == 0 ? 0 : uint64_t{rate.numerator} * 1000 / rate.denominator;
    switch (x1000) {
    case 23976:
        return 3 << 1;
    case 24000:
        return 2 << 1;
    case 25000:
        return 4 << 1;
    case 29970:
        return 7 << 1;
    case 30000:
        return 6 << 1;
    default:
        return 1 << 1;
    }
}

// Returns audio samples per frame, all 0 when there is no sound.
std::vector<uint32_t> SampleCounts(const ClipLayout& clipSpec)
{
    std::vector<uint32_t> counts(clipSpec.frames, 0);
    if (clipSpec.soundStreams == 0)
        return counts;
    const arrimxf_rational_t rate = clipSpec.editRate;
    const uint64_t x1000 = uint64_t{rate.numerator} * 1000 / rate.denominator;
    // Base samples per frame, rounded down. At 48000 Hz and 30000/1001, this gives 1601, the whole
    // part of 1601.6.
    const uint64_t base = uint64_t{clipSpec.sampleRate} * rate.denominator / rate.numerator;
    uint32_t pattern = 0;
    // A five-frame pattern adds one sample where bit f % 5 is set, so the counts sum to the exact
    // total. With 0x15 at 29.97, the counts are 1602, 1601, 1602, 1601, 1602, which total 8008.
    // With 0x1b at 59.94, they are 801, 801, 800, 801, 801 on a base of 800, which total 4004.
    if (x1000 == 29970)
        pattern = 0x15;
    else if (x1000 == 59940)
        pattern = 0x1b;
    for (uint32_t f = 0; f < clipSpec.frames; ++f)
        counts[f] = static_cast<uint32_t>(base + (pattern != 0 ? (pattern >> (f % 5)) & 1 : 0));
    return counts;
}

// Deterministic sound bytes that depend on the frame, the stream and the position, so a misplaced
// element reads back differently.
Bytes SoundBytes(uint32_t frame, uint32_t stream, uint32_t size)
{
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(frame * 13 + stream * 101 + i * 5 + (i >> 9));
    return bytes;
}

// Byte 13 of the element key holds the stream count and byte 15 the 1-based stream number. For
// example, stream 0 of 2 sets bytes 13 and 15 to 2 and 1.
Bytes SoundElementKey(uint32_t streams, uint32_t stream)
{
    Bytes key = Ul("aes_audio_frame_wrapping");
    key[13] = static_cast<uint8_t>(streams);
    key[15] = static_cast<uint8_t>(stream + 1);
    return key;
}

// The two legacy picture kinds use a different element key name from the other kinds.
const char* PictureElementKeyName(PictureKind kind)
{
    return kind == PictureKind::ArrirawLegacy || kind == PictureKind::ArrirawHdeLegacy
               ? "arriraw_picture_essence_frame_wrapping"
               : "arriraw_picture_element";
}

// Gives the essence container name for each picture kind. BuildPackage uses it for the system item
// label, BuildHeader uses it for the picture descriptor, and Compose uses it for the partition
// label batch.
const char* PictureContainerName(PictureKind kind)
{
    switch (kind) {
    case PictureKind::ArrirawRdd54:
        return "arriraw_frame_wrapped_packed_essence_container";
    case PictureKind::ArrirawHdeRdd54:
        return "arriraw_frame_wrapped_hde_encoded_essence_container";
    case PictureKind::ArrirawLegacy:
        return "arriraw_picture_essence_container";
    case PictureKind::ArrirawHdeLegacy:
        return "arriraw_hde_picture_essence_container";
    }
    return "";
}

bool IsLegacyPicture(PictureKind kind)
{
    return kind == PictureKind::ArrirawLegacy || kind == PictureKind::ArrirawHdeLegacy;
}

// ---------------------------------------------------------------------------------------------
// Header metadata

struct HeaderPlan
{
    // Points at the copy of the layout made in Compose, which outlives the BuildHeader call.
    const ClipLayout* clipSpec;
    // Also written into each package's package metadata by BuildPackage, so the two must agree
    // unless a delta is applied.
    Bytes materialUmid;
    Bytes sourceUmid;
    // Written as the preface's essence container batch.
    std::vector<Bytes> containers;
};

// Turns the model into bytes in this order: a primer pack, then each set in the model's order,
// then the trailing items.
Bytes SerializeHeader(const HeaderModel& model)
{
    // Tags: an item's static tag, else a dynamic tag per label (from 0xffff down).
    std::map<Bytes, uint16_t> dynamicTags;
    std::vector<std::pair<uint16_t, Bytes>> primer;
    uint16_t nextDynamic = 0xffff;
    auto tagOf = [&](const Bytes& ul) -> uint16_t {
        const arrimxf_match_key_t* record = arrimxf_key_from_ul_get(ul.data());
        // The key table record counts only when its UL equals the item's UL in all 16 bytes and it
        // has a nonzero local tag.
        const uint16_t staticTag = record != nullptr && std::memcmp(record->ul, ul.data(), 16) == 0
                                       ? static_cast<uint16_t>(record->local_tag[0] << 8 | record->local_tag[1])
                                       : 0;
        if (staticTag != 0) {
            // A static tag is listed in the primer once, however many sets use it.
            if (std::none_of(primer.begin(), primer.end(), [&](const auto& e) { return e.first == staticTag; }))
                primer.emplace_back(staticTag, ul);
            return staticTag;
        }
        auto found = dynamicTags.find(ul);
        if (found != dynamicTags.end())
            return found->second;
        // Each distinct UL without a static tag gets the next tag counting down. The first two
        // such ULs get 0xffff and 0xfffe, and a UL seen again reuses its tag.
        const uint16_t tag = nextDynamic--;
        dynamicTags.emplace(ul, tag);
        primer.emplace_back(tag, ul);
        return tag;
    };

    Bytes sets;
    for (const LocalSet& set : model.sets) {
        Bytes value;
        auto putItem = [&](const Bytes& ul, const Bytes& itemValue) {
            Append(value, BeBytes(tagOf(ul), 2));
            // Sets built with `berItems` give each item a 4-byte BER length. For example, 5 bytes
            // becomes 83 00 00 05. The other sets use a plain 2-byte length.
            Append(value, set.berItems ? BerLength(itemValue.size(), 4) : BeBytes(itemValue.size(), 2));
            Append(value, itemValue);
        };
        // The instance UID is written as the set's first item, before the items put on it.
        if (!set.instanceUid.empty())
            putItem(Ul("instance_uid"), set.instanceUid);
        for (const SetItem& item : set.items)
            putItem(item.ul, item.value);
        Bytes key = set.key;
        // A placeholder key (category 0x7f) stays as the key table has it.
        if (key[4] != 0x7f)
            key[5] = set.berItems ? 0x13 : 0x53;
        Append(sets, KlvItem(key, value, 4));
    }
    // The primer batch counts its entries, and each entry is 18 bytes: a 2-byte tag and a 16-byte
    // UL.
    Bytes primerValue = BeBytes(primer.size(), 4);
    Append(primerValue, BeBytes(18, 4));
    for (const auto& [tag, ul] : primer) {
        Append(primerValue, BeBytes(tag, 2));
        Append(primerValue, ul);
    }
    // The primer comes first so a reader knows every tag before it meets the sets. Trailing items,
    // such as the XML item, come after all sets.
    Bytes out = KlvItem(Ul("primer_pack"), primerValue, 4);
    Append(out, sets);
    for (const Bytes& item : model.trailingItems)
        Append(out, item);
    return out;
}

// A strong reference is the target set's instance UID.
Bytes Ref(const LocalSet& set)
{
    return set.instanceUid;
}

Bytes Refs(const std::vector<Bytes>& uids)
{
    return Batch(uids, 16);
}

// Adds the ARRI sensor, colour, LUT, clip, processing and texture sets. It then points the picture
// descriptor at three of them. Sets are referenced while they are still being filled, which relies
// on HeaderModel::add never moving earlier sets.
void AddArriSubdescriptors(HeaderModel& model, LocalSet& picture, const ClipLayout& clipSpec)
{
    LocalSet& dimensions = model.add("sensor_dimensions");
    dimensions.put("sensor_width", Float32(28.25f)).put("sensor_height", Float32(18.17f));
    LocalSet& rectangle = model.add("rectangle");
    rectangle.put("rectangle_top_offset", BeBytes(2, 2))
        .put("rectangle_left_offset", BeBytes(4, 2))
        .put("rectangle_width", BeBytes(clipSpec.width, 2))
        .put("rectangle_height", BeBytes(clipSpec.height, 2));
    LocalSet& sensor = model.add("sensor_characteristics");
    sensor.put("sensor_name", Utf16("ALEV III"))
        .put("sensor_pixel_pitch", Float32(8.25f))
        .put("overall_sensor_dimensions", Ref(dimensions))
        .put("sensor_acquisition_rectangle", Ref(rectangle))
        .put("sensor_user_pixel_mask_active", {0});

    LocalSet& scene = model.add("color_encoding");
    scene.put("color_encoding_primaries_and_white_point", Ul("arri_wide_gamut_4_and_d65_white"))
        .put("color_encoding_transfer_function", Ul("arri_logc4"));
    LocalSet& target = model.add("color_encoding");
    target.put("color_encoding_primaries_and_white_point", Ul("itu_r_bt_709_color_primaries"))
        .put("color_encoding_transfer_function", Ul("itu_r_bt_709_transfer_characteristic"));
    std::vector<Bytes> luts;
    for (uint32_t i = 0; i < clipSpec.lutCount; ++i) {
        LocalSet& lut = model.add("3d_lut", true);
        // The data fits the mesh of 2 points per channel given below: 2 × 2 × 2 points, 3 channels
        // and 2 bytes per sample, which is 48 bytes.
        Bytes data(2 * 2 * 2 * 3 * 2);
        for (size_t b = 0; b < data.size(); ++b)
            data[b] = static_cast<uint8_t>(b * 9 + i);
        lut.put("3d_lut_scaling_factor", BeBytes(4096, 4))
            .put("3d_lut_normalization_gain", Float32(1.0f))
            .put("3d_lut_normalization_offset", Float32(0.0f))
            .put("3d_lut_mesh_points_per_channel", BeBytes(2, 2))
            .put("3d_lut_data", data)
            .put("3d_lut_data_layout", Ul("interleaved_16_bit_little_endian_rgb_blue_changes_fastest"))
            .put("3d_lut_source_color_encoding", Ref(scene))
            .put("3d_lut_target_color_encoding", Ref(target))
            .put("3d_lut_identifier", Utf16("lut" + std::to_string(i)));
        luts.push_back(lut.instanceUid);
    }
    LocalSet& processing = model.add("color_processing");
    // A count of 3 and an element size of 4, followed by three floats. The same value serves as
    // slope, offset and power.
    Bytes cdl = BeBytes(3, 4);
    Append(cdl, BeBytes(4, 4));
    for (float v : {1.0f, 1.0f, 1.0f})
        Append(cdl, Float32(v));
    processing.put("white_balance_applied", {1})
        .put("scene_color_encoding", Ref(scene))
        .put("color_look_applied", {1})
        .put("look_modified", {0})
        .put("cdl_slope", cdl)
        .put("cdl_offset", cdl)
        .put("cdl_power", cdl)
        .put("cdl_saturation", Float32(1.0f))
        .put("look_file_name", Utf16("composer.look"));
    // The LUT reference batch is written only when at least one LUT set exists.
    if (!luts.empty())
        processing.put("3d_luts", Refs(luts));

    LocalSet& clip = model.add("clip_subdescriptor");
    clip.put("image_sensor_characteristics", Ref(sensor))
        .put("clip_color_processing", Ref(processing))
        .put("image_checksum_type", {1});
    LocalSet& arriraw = model.add("arriraw_picture_essence_processing_subdescriptor");
    arriraw.put("image_processing_model", Ul("image_processing_generation_2"))
        .put("colorimetric_data_set_identifier", Ul("colorimetric_data_set_a4"))
        .put("flip", {0})
        .put("flop", {0})
        .put("cfa_layout", Ul("cfa_order_green_red_blue_green"))
        .put("image_processing_version", Utf16("1.0"));
    // Gen2 texture sets carry a file name and data, while gen1 sets carry four noise and sharpness
    // items instead.
    LocalSet& texture = model.add(clipSpec.textureGen2 ? "texture_gen2_processing_subdescriptor"
                                                       : "texture_gen1_processing_subdescriptor");
    texture.put("texture_applied", {1})
        .put("temporal_processing_applied", {0})
        .put("burst_noise_reduction_applied", {0});
    if (clipSpec.textureGen2) {
        texture.put("texture_file_name", Utf16("soft.texture")).put("texture_data", Bytes(40, 0x5a));
    } else {
        texture.put("texture_noise_reduction_mode", {2})
            .put("texture_noise_reduction_strength", Float32(0.5f))
            .put("texture_image_sharpness", Float32(0.25f))
            .put("texture_image_detail", Float32(0.75f));
    }
    // Only these three sets are linked from the picture. The other sets are reached through them.
    picture.put("sub_descriptors", Refs({clip.instanceUid, arriraw.instanceUid, texture.instanceUid}));
}

Bytes TimestampBytes()
{
    return {0x07, 0xea, 0x0c, 0x0a, 0x10, 0x09, 0x21, 0x00}; // 2026-12-10 16:09:33
}

// Builds every header metadata set for the layout. The variant-specific clip metadata is added at
// the end, and editHeader may change anything afterwards.
HeaderModel BuildHeader(const HeaderPlan& plan)
{
    const ClipLayout& clipSpec = *plan.clipSpec;
    HeaderModel model;
    // Seeds the model's UID generator, so the same layout seed gives the same instance UIDs.
    model.uidSeed = clipSpec.seed;
    const bool withSound = clipSpec.soundStreams > 0;
    const bool withData = clipSpec.dataStream;

    LocalSet& preface = model.add("preface_set");
    std::vector<Bytes> identifications;
    std::vector<Bytes> generations;
    // At least one identification is always written, even when identificationCount is 0. The last
    // generation UID is reused by the legacy set.
    for (uint32_t i = 0; i < std::max<uint32_t>(clipSpec.identificationCount, 1); ++i) {
        LocalSet& identification = model.add("identification_set");
        const Bytes generation = model.newUid();
        identification.put("this_generation_uid", generation)
            .put("company_name", Utf16("Composer"))
            .put("application_name", Utf16("mxf composer"))
            .put("application_version_string", Utf16("1." + std::to_string(i)))
            .put("product_uid", model.newUid())
            .put("modification_date", TimestampBytes())
            .put("toolkit_version", Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5});
        identifications.push_back(identification.instanceUid);
        generations.push_back(generation);
    }
    LocalSet& storage = model.add("content_storage_md_set");
    LocalSet& containerData = model.add("essence_container_md_set");
    // Index SID 2 and body SID 1 match the values Compose writes into the partitions and index
    // segments.
    containerData.put("linked_package_uid", plan.sourceUmid)
        .put("index_sid", BeBytes(2, 4))
        .put("body_sid", BeBytes(1, 4));

    // Material package: time-code track first (its component is the first in the metadata).
    LocalSet& material = model.add("material_package");
    LocalSet& tcTrack = model.add("timeline_track");
    LocalSet& tcSequence = model.add("generic_sequence");
    LocalSet& timecode = model.add("structural_metadata_timecode_component");
    // The rounded time-code base is the rate rounded up. For example, 30000/1001 gives 30 and 25/1
    // gives 25.
    const uint16_t base = static_cast<uint16_t>((clipSpec.editRate.numerator + clipSpec.editRate.denominator - 1) /
                                                clipSpec.editRate.denominator);
    timecode.put("structural_component_data_definition", Ul("structural_component_data_definition"))
        .put("structural_component_duration", BeBytes(clipSpec.durationUnknown ? ~uint64_t{0} : clipSpec.frames, 8))
        .put("timecode_component_rounded_timecode_base", BeBytes(base, 2))
        .put("timecode_component_start_timecode", BeBytes(clipSpec.startTimecode, 8))
        .put("timecode_component_drop_frame_flag", {static_cast<uint8_t>(clipSpec.dropFrame ? 1 : 0)});
    tcSequence.put("structural_component_data_definition", Ul("structural_component_data_definition"))
        .put("structural_component_duration", BeBytes(clipSpec.frames, 8))
        .put("structural_components", Refs({timecode.instanceUid}));
    tcTrack.put("generic_track_id", BeBytes(1, 4))
        .put("generic_track_number", BeBytes(0, 4))
        .put("timeline_edit_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
        .put("timeline_origin", BeBytes(0, 8))
        .put("generic_track_sequence", tcSequence.instanceUid);

    std::vector<Bytes> materialTracks{tcTrack.instanceUid};
    std::vector<Bytes> sourceTracks;
    // One track per essence in both packages; source clips link material to source tracks.
    auto addTrackPair = [&](uint32_t trackId, uint32_t trackNumber) {
        for (int side = 0; side < 2; ++side) {
            LocalSet& track = model.add("timeline_track");
            LocalSet& sequence = model.add("generic_sequence");
            LocalSet& clip = model.add("source_clip");
            clip.put("structural_component_data_definition", Ul("structural_component_data_definition"))
                .put("source_clip_start_position", BeBytes(0, 8))
                .put("structural_component_duration", BeBytes(clipSpec.frames, 8))
                .put("source_clip_source_package_id", side == 0 ? plan.sourceUmid : Bytes(32, 0))
                .put("source_clip_source_track_id", BeBytes(side == 0 ? trackId : 0, 4));
            sequence.put("structural_component_data_definition", Ul("structural_component_data_definition"))
                .put("structural_component_duration", BeBytes(clipSpec.frames, 8))
                .put("structural_components", Refs({clip.instanceUid}));
            track.put("generic_track_id", BeBytes(trackId, 4))
                .put("generic_track_number", BeBytes(side == 0 ? 0 : trackNumber, 4))
                .put("timeline_edit_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
                .put("timeline_origin", BeBytes(0, 8))
                .put("generic_track_sequence", sequence.instanceUid);
            (side == 0 ? materialTracks : sourceTracks).push_back(track.instanceUid);
        }
    };
    const Bytes pictureKey = Ul(PictureElementKeyName(clipSpec.picture));
    // The picture track is ID 2, and its track number is the last four bytes of the picture
    // element key.
    addTrackPair(
        2, static_cast<uint32_t>(pictureKey[12] << 24 | pictureKey[13] << 16 | pictureKey[14] << 8 | pictureKey[15]));
    for (uint32_t s = 0; s < clipSpec.soundStreams; ++s) {
        const Bytes key = SoundElementKey(clipSpec.soundStreams, s);
        // Sound tracks take IDs 3 onward, and each track number comes from its own element key.
        addTrackPair(3 + s, static_cast<uint32_t>(key[12] << 24 | key[13] << 16 | key[14] << 8 | key[15]));
    }
    if (withData)
        addTrackPair(3 + clipSpec.soundStreams, 0);
    material.put("package_uid", plan.materialUmid)
        .put("package_creation_date", TimestampBytes())
        .put("package_modified_date", TimestampBytes())
        .put("package_tracks", Refs(materialTracks));

    LocalSet& source = model.add("structural_metadata_source_package_descriptor");

    // Descriptors.
    const bool legacyPicture = IsLegacyPicture(clipSpec.picture);
    // Legacy picture kinds use the ARRI picture descriptor, while the others use the generic
    // picture descriptor.
    LocalSet& picture = model.add(legacyPicture ? "arriraw_picture_essence_descriptor" : "picture_descriptor");
    picture.put("file_descriptor_linked_track_id", BeBytes(2, 4))
        .put("file_descriptor_sample_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
        .put("file_descriptor_essence_container", Ul(PictureContainerName(clipSpec.picture)))
        .put("picture_essence_frame_layout", {0})
        .put("picture_essence_stored_width", BeBytes(clipSpec.width, 4))
        .put("picture_essence_stored_height", BeBytes(clipSpec.height, 4))
        .put("picture_essence_sampled_width", BeBytes(clipSpec.width, 4))
        .put("picture_essence_sampled_height", BeBytes(clipSpec.height, 4))
        .put("picture_essence_display_width", BeBytes(clipSpec.width, 4))
        .put("picture_essence_display_height", BeBytes(clipSpec.height, 4))
        .put("picture_essence_aspect_ratio", Rational(clipSpec.width, clipSpec.height));
    // The start and end offsets are written only when nonzero. BuildPackage pads the picture value
    // by the same amounts.
    if (clipSpec.imageStartOffset != 0)
        picture.put("picture_essence_image_start_offset", BeBytes(clipSpec.imageStartOffset, 4));
    if (clipSpec.imageEndOffset != 0)
        picture.put("picture_essence_image_end_offset", BeBytes(clipSpec.imageEndOffset, 4));
    const bool hde =
        clipSpec.picture == PictureKind::ArrirawHdeRdd54 || clipSpec.picture == PictureKind::ArrirawHdeLegacy;
    if (legacyPicture)
        picture.put("picture_essence_coding",
                    Ul(hde ? "arriraw_hde_picture_essence_coding" : "arriraw_picture_essence_coding"));
    else
        picture.put("picture_essence_coding",
                    Ul(hde ? "arriraw_essence_12_bit_high_density_coding" : "arriraw_essence_12_bit_coding"));
    if (clipSpec.componentDepth != 0)
        picture.put("cdci_component_depth", BeBytes(clipSpec.componentDepth, 4));
    // A negative scanning direction leaves the item out.
    if (clipSpec.scanningDirection >= 0)
        picture.put("rgba_picture_essence_scanning_direction", {static_cast<uint8_t>(clipSpec.scanningDirection)});
    // Variant 3 clips omit the bayer pattern, and variant 1 clips omit the ARRI subdescriptors.
    // Variant 2 gets both.
    if (clipSpec.metadataVariant != 3)
        picture.put("arriraw_bayer_pattern_descriptor", BeBytes('G' | 'R' << 8 | 'B' << 16 | 'G' << 24, 4)); // "GRBG"
    if (clipSpec.metadataVariant != 1)
        AddArriSubdescriptors(model, picture, clipSpec);

    std::vector<Bytes> fileDescriptors{picture.instanceUid};
    for (uint32_t s = 0; s < clipSpec.soundStreams; ++s) {
        LocalSet& sound = model.add("aes3_sound_essence_descriptor");
        sound.put("file_descriptor_linked_track_id", BeBytes(3 + s, 4))
            .put("file_descriptor_sample_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
            .put("file_descriptor_essence_container", Ul("aes_audio_frame_wrapped_container"))
            .put("generic_sound_essence_audio_sampling_rate", Rational(clipSpec.sampleRate, 1))
            .put("generic_sound_essence_locked_unlocked_flag", {1})
            .put("generic_sound_essence_audio_ref_level", {0})
            .put("generic_sound_essence_channel_count", BeBytes(1, 4))
            .put("generic_sound_essence_quantization_bits", BeBytes(clipSpec.quantizationBits, 4))
            .put("wave_audio_essence_sample_block_alignment", BeBytes((clipSpec.quantizationBits + 7) / 8, 2))
            .put("wave_audio_essence_average_bytes_per_second",
                 BeBytes(clipSpec.sampleRate * ((clipSpec.quantizationBits + 7) / 8), 4))
            .put("aes3_audio_essence_channel_status_mode", {0})
            .put("aes3_audio_essence_fixed_channel_status_data", Bytes(24, 0));
        fileDescriptors.push_back(sound.instanceUid);
    }
    if (withData) {
        LocalSet& stream = model.add("data_stream_subdescriptor");
        stream.put("linked_data_stream_id", model.newUid())
            .put("data_stream_scheme_uri", Utf16("urn:composer:frame-metadata"))
            .put("data_stream_sample_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator));
        LocalSet& data = model.add("supplemental_data_essence_descriptor");
        data.put("file_descriptor_linked_track_id", BeBytes(3 + clipSpec.soundStreams, 4))
            .put("file_descriptor_sample_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
            .put("file_descriptor_essence_container", Ul("supplemental_data_essence_container"))
            .put("sub_descriptors", Refs({stream.instanceUid}));
        fileDescriptors.push_back(data.instanceUid);
    }
    Bytes descriptorUid = picture.instanceUid;
    // The source package points at a multiple descriptor only when there is sound or data.
    // Otherwise it points at the picture descriptor directly.
    if (withSound || withData) {
        LocalSet& multiple = model.add("multiple_descriptor");
        multiple
            .put("file_descriptor_sample_rate", Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator))
            .put("file_descriptor_essence_container", Ul("smpte_generic_essence_multiple_mappings_container"))
            .put("file_descriptors", Refs(fileDescriptors));
        descriptorUid = multiple.instanceUid;
    }
    source.put("package_uid", plan.sourceUmid)
        .put("package_creation_date", TimestampBytes())
        .put("package_modified_date", TimestampBytes())
        .put("package_tracks", Refs(sourceTracks))
        .put("source_package_descriptor", descriptorUid);

    storage.put("packages", Refs({material.instanceUid, source.instanceUid}))
        .put("essence_container_data", Refs({containerData.instanceUid}));
    preface.put("last_modified_date", TimestampBytes())
        .put("version", BeBytes(0x0103, 2))
        .put("identifications", Refs(identifications))
        .put("content_storage", storage.instanceUid)
        .put("operational_pattern", Ul("operational_pattern_1a"))
        .put("essence_containers", Batch(plan.containers, 16))
        .put("dm_schemes", Batch({}, 16));
    // The essence container data set names the content storage: its Instance UID is the one the
    // content storage references.

    // Clip metadata of the variant.
    if (clipSpec.metadataVariant == 3) {
        std::vector<DmSet> dms = clipSpec.dmSets;
        if (dms.empty()) {
            arrimxf_camera_device_info_t device{};
            std::snprintf(device.camera_model, sizeof device.camera_model, "%s", clipSpec.cameraName.c_str());
            device.camera_serial_number = 4242;
            std::snprintf(device.camera_software_package_name, sizeof device.camera_software_package_name, "SUP 1.2");
            char json[1024];
            const int64_t length = arrimxf_metadata_convert_dev_info_to_json(&device, json, sizeof json);
            // A zero or negative length from the conversion throws, so no empty payload is
            // written.
            if (length <= 0)
                throw std::runtime_error("composer: camera device JSON failed");
            DmSet camera;
            camera.name = "Camera Device";
            camera.payload.assign(json, json + length);
            dms.push_back(camera);
        }
        std::vector<Bytes> references;
        for (const DmSet& dm : dms) {
            LocalSet& set = model.add("clip_descriptive_metadata", true);
            set.put("descriptive_metadata_name", dm.nameUtf16.empty() ? Utf16(dm.name) : dm.nameUtf16)
                .put("descriptive_metadata_media_type", Utf16(dm.mediaType))
                .put("descriptive_metadata_payload", dm.payload)
                .put("descriptive_metadata_schema_uri", Utf16(dm.schemaUri));
            references.push_back(set.instanceUid);
        }
        LocalSet& framework = model.add("clip_descriptive_metadata_framework");
        // Without dmBatch, the framework set is added with no reference to the DM sets.
        if (clipSpec.dmBatch)
            framework.put("descriptive_metadata", Refs(references));
    } else if (clipSpec.metadataVariant == 2) {
        // Variant 2 writes the XML, when there is any, as a KLV item after all the sets rather
        // than as a set.
        if (!clipSpec.xml.empty())
            model.trailingItems.push_back(
                KlvItem(Ul("amwa_xml_metadata"), Bytes(clipSpec.xml.begin(), clipSpec.xml.end()), 4));
    } else {
        // Every variant other than 2 and 3 gets the legacy set. Each of its blocks is written only
        // when present and not suppressed.
        LocalSet& legacy = model.add("arri_color_processing_metadata_set", true);
        legacy.put("generation_uid", generations.back());
        if (!clipSpec.legacyWithoutHeaderBlock && !clipSpec.legacyHeaderBlock.empty())
            legacy.put("arri_binary_metadata_wrapping", clipSpec.legacyHeaderBlock);
        if (!clipSpec.legacyWithoutLookInformation && !clipSpec.legacyLookInformation.empty())
            legacy.put("arri_look_information", clipSpec.legacyLookInformation);
        for (size_t i = 0; i < clipSpec.legacyLutBlocks.size(); ++i) {
            if (clipSpec.legacyLutBlocks[i].empty())
                continue;
            Bytes ul = Ul("arri_look_3d_lut_data");
            // Byte 15 of the UL holds the block's position in legacyLutBlocks, and empty blocks
            // are skipped without renumbering. For example, blocks {A, empty, B} are written with
            // 0 and 2.
            ul[15] = static_cast<uint8_t>(i);
            legacy.putUl(ul, clipSpec.legacyLutBlocks[i]);
        }
        if (!clipSpec.legacyVideoParameters.empty())
            legacy.put("arri_look_video_parameters_v2", clipSpec.legacyVideoParameters);
        if (!clipSpec.legacyLutDesign.empty())
            legacy.put("arri_look_lut_design_data", clipSpec.legacyLutDesign);
    }
    // The hook runs after every set exists, so it can edit, drop or add items on any of them.
    if (clipSpec.editHeader)
        clipSpec.editHeader(model);
    return model;
}

// ---------------------------------------------------------------------------------------------
// Content packages

struct BuiltPackage
{
    Bytes bytes;      // without the closing fill
    FrameTruth truth; // offsets relative to the package start
};

// Builds one content package. The offsets it records are relative to the package start, and
// Compose later adds the package's place in the file. The package parts are filled with defaults
// first, then editPackage may change them before anything is encoded.
BuiltPackage BuildPackage(const ClipLayout& clipSpec, const Clip& clip, uint32_t frame, uint32_t samples,
                          bool dynamicLegacy)
{
    PackageParts parts;
    parts.continuityCount = static_cast<uint16_t>(frame);
    parts.withPictureMetadata = dynamicLegacy;
    if (dynamicLegacy)
        parts.legacyBlock = LegacyDynamicBlock(frame);
    parts.withDataElement = clipSpec.dataStream;
    if (clipSpec.dataStream)
        parts.dataElementValue = DefaultDataElementValue(frame);
    if (clipSpec.editPackage)
        clipSpec.editPackage(frame, parts);

    BuiltPackage built;
    FrameTruth& t = built.truth;
    Bytes& out = built.bytes;
    // A fixed 57-byte system item value. The rate code is at byte 1, the continuity count is
    // big-endian at bytes 5 and 6, and the picture container label is at bytes 7 to 22.
    Bytes system(57, 0);
    system[0] = 0x5c;
    system[1] = RateCode(clipSpec.editRate);
    PutBe(system, 5, parts.continuityCount, 2);
    std::copy_n(Ul(PictureContainerName(clipSpec.picture)).begin(), 16, system.begin() + 7);
    Append(out, KlvItem(Ul("system_metadata_pack"), system));
    if (parts.withPackageMetadata) {
        Bytes umid = clip.materialUmid;
        // A nonzero umidByte16Delta makes the package's UMID differ from the header's material
        // UMID at byte 16.
        umid[16] = static_cast<uint8_t>(umid[16] + parts.umidByte16Delta);
        Bytes value{0x83, 0x00, 0x20};
        Append(value, umid);
        Append(out, KlvItem(Ul("package_metadata_set"), value));
    }
    if (parts.withPictureMetadata) {
        // The legacy block is nested three times: as an item with a 2-byte tag and a 2-byte
        // length, inside a lens unit set, and inside an element with a 2-byte length. The element
        // is then wrapped in the picture metadata set.
        Bytes lensItem = BeBytes(0x8200, 2);
        Append(lensItem, BeBytes(parts.legacyBlock.size(), 2));
        Append(lensItem, parts.legacyBlock);
        const Bytes lensSet = KlvItem(Ul("rdd18_lens_unit_metadata_set"), lensItem);
        Bytes element{0x88};
        Append(element, BeBytes(lensSet.size(), 2));
        Append(element, lensSet);
        Append(out, KlvItem(Ul("picture_metadata_set"), element, 4));
    }
    // The system item is padded to the KAG. Its recorded length includes the fill, so the picture
    // element's key starts on a KAG boundary.
    Append(out, AlignFill(out.size(), clipSpec.kag));
    t.systemItemLength = out.size();

    // A constant-size layout uses pictureSize and ignores pictureSizeOf. Otherwise pictureSizeOf
    // is used when set, or else pictureSize plus (frame × 1237) % 1500. For example, frame 2 adds
    // 974 bytes.
    const uint32_t imageSize =
        clipSpec.constantSize || !clipSpec.pictureSizeOf
            ? (clipSpec.constantSize ? clipSpec.pictureSize : clipSpec.pictureSize + frame * 1237 % 1500)
            : clipSpec.pictureSizeOf(frame);
    Bytes pictureValue(clipSpec.imageStartOffset, 0xa5);
    Append(pictureValue, PictureBytes(frame, imageSize));
    Append(pictureValue, Bytes(clipSpec.imageEndOffset, 0x5a));
    t.pictureElementOffset = out.size();
    t.pictureElementLength = pictureValue.size();
    // The 20 bytes are the 16-byte key and the 4-byte BER length. The picture itself starts after
    // them and after the start offset padding.
    t.pictureOffset = out.size() + 20 + clipSpec.imageStartOffset;
    t.pictureSize = imageSize;
    Append(out, KlvItem(Ul(PictureElementKeyName(clipSpec.picture)), pictureValue, 4));

    if (clipSpec.soundStreams > 0 || parts.withDataElement)
        Append(out, AlignFill(out.size(), clipSpec.kag, true));
    const uint32_t bytesPerSample = (clipSpec.quantizationBits + 7) / 8;
    t.samples = samples;
    // The sound value size is the sample count times the bytes per sample. For example, 1602
    // samples at 24 bits gives 4806 bytes.
    t.soundSize = samples * bytesPerSample;
    for (uint32_t s = 0; s < clipSpec.soundStreams; ++s) {
        // Each sound offset points past the key and the 4-byte length, at the samples themselves.
        t.soundOffsets.push_back(out.size() + 20);
        Append(out, KlvItem(SoundElementKey(clipSpec.soundStreams, s), SoundBytes(frame, s, t.soundSize), 4));
    }
    if (parts.withDataElement) {
        // Unlike the sound offsets, the data element offset and size cover the whole KLV item, key
        // included.
        t.dataElementOffset = out.size();
        const Bytes element = KlvItem(Ul("supplemental_data_element"), parts.dataElementValue, 4);
        t.dataElementSize = element.size();
        Append(out, element);
    }
    return built;
}

// ---------------------------------------------------------------------------------------------
// Index table segments

struct SegmentPlan
{
    uint64_t start = 0; // first frame
    uint64_t count = 0; // frames
};

// Builds one index table segment. Constant-size clips get no entries and a fixed edit unit byte
// count. Variable-size clips get one entry per frame, plus a slice offset when sound or data
// follows the picture.
Bytes IndexSegment(const ClipLayout& clipSpec, const Clip& clip, const SegmentPlan& segment,
                   const std::vector<BuiltPackage>& packages, const Bytes& instanceUid)
{
    const bool entries = !clipSpec.constantSize;
    const bool sliced = entries && (clipSpec.soundStreams > 0 || clipSpec.dataStream);
    const uint8_t sliceCount = sliced ? 1 : 0;
    const FrameTruth& first = packages.front().truth;
    // Delta entries: system item, picture, sound streams, data element.
    struct Delta
    {
        uint8_t slice;
        uint32_t delta;
    };
    // Deltas are taken from the first package only. The system item is at 0 and the picture comes
    // after the system item. With slices, later elements are measured from the slice start, so a
    // varying picture size does not shift them.
    std::vector<Delta> deltas{{0, 0}, {0, static_cast<uint32_t>(first.systemItemLength)}};
    // The slice starts at the key of the first sound element, or at the data element when there is
    // no sound.
    const uint64_t sliceStart = clipSpec.soundStreams > 0 ? first.soundOffsets.front() - 20 : first.dataElementOffset;
    for (uint32_t s = 0; s < clipSpec.soundStreams; ++s) {
        const uint64_t at = first.soundOffsets[s] - 20;
        deltas.push_back({sliceCount, static_cast<uint32_t>(sliced ? at - sliceStart : at)});
    }
    if (clipSpec.dataStream)
        deltas.push_back({sliceCount, static_cast<uint32_t>(sliced ? first.dataElementOffset - sliceStart
                                                                   : first.dataElementOffset)});

    Bytes value;
    auto item = [&](uint16_t tag, const Bytes& itemValue) {
        Append(value, BeBytes(tag, 2));
        Append(value, BeBytes(itemValue.size(), 2));
        Append(value, itemValue);
    };
    // The local tags are the index table segment items of ST 377: instance UID, edit rate, start
    // position, duration, edit unit byte count, index SID, body SID, slice count, delta entry
    // array and index entry array.
    item(0x3c0a, instanceUid);
    item(0x3f0b, Rational(clipSpec.editRate.numerator, clipSpec.editRate.denominator));
    item(0x3f0c, BeBytes(segment.start, 8));
    item(0x3f0d, BeBytes(segment.count, 8));
    // With entries, the edit unit byte count is 0. Without entries, it is the one package size
    // every frame shares.
    item(0x3f05, BeBytes(entries ? 0 : clip.packageSize, 4));
    item(0x3f06, BeBytes(2, 4));
    item(0x3f07, BeBytes(1, 4));
    item(0x3f08, {sliceCount});
    // The delta array batch holds a count and 6 bytes per delta: a zero position table index, the
    // slice and the 4-byte offset.
    Bytes deltaArray = BeBytes(deltas.size(), 4);
    Append(deltaArray, BeBytes(6, 4));
    for (const Delta& d : deltas) {
        Append(deltaArray, {0, d.slice});
        Append(deltaArray, BeBytes(d.delta, 4));
    }
    item(0x3f09, deltaArray);
    if (entries) {
        Bytes entryArray = BeBytes(segment.count, 4);
        // Each entry is 11 bytes: two zero offsets, a flags byte, and the 8-byte stream offset. A
        // sliced entry adds 4 bytes for the slice offset, which is measured from that package's
        // own start.
        Append(entryArray, BeBytes(11 + 4 * sliceCount, 4));
        for (uint64_t f = segment.start; f < segment.start + segment.count; ++f) {
            const FrameTruth& frame = clip.frames[f];
            Append(entryArray, {0, 0, 0x80});
            Append(entryArray, BeBytes(frame.streamOffset, 8));
            if (sliced) {
                const FrameTruth& local = packages[f].truth;
                const uint64_t start =
                    clipSpec.soundStreams > 0 ? local.soundOffsets.front() - 20 : local.dataElementOffset;
                Append(entryArray, BeBytes(start, 4));
            }
        }
        // The item length is written with 2 bytes, so the array must stay within 65535 bytes. That
        // allows at most 5957 unsliced or 4368 sliced frames per segment.
        if (entryArray.size() > 0xffff)
            throw std::runtime_error("composer: index entry array too long for a 2-byte length");
        item(0x3f0a, entryArray);
    }
    // Only the segment's outer KLV length uses the layout's BER size. The items inside always use
    // 2-byte lengths.
    return KlvItem(Ul("index_table"), value, clipSpec.indexBerSize);
}

// ---------------------------------------------------------------------------------------------
// Partitions

struct PartitionPlan
{
    uint32_t kind = 3; // 2 header, 3 body, 4 footer
    uint32_t status = 4;
    Bytes header;                 // header metadata, KAG fill included
    Bytes index;                  // index area, KAG fill included
    std::vector<uint32_t> frames; // essence: these frames' packages
    // 1 for partitions that hold essence, otherwise 0. It is written into both the partition pack
    // and the random index pack.
    uint32_t bodySid = 0;
    // 2 for partitions with an index area, otherwise 0.
    uint32_t indexSid = 0;
    uint64_t bodyOffset = 0; // stream offset of the first essence byte
    uint64_t offset = 0;     // partition-relative
    // Pack length plus its KAG fill, the same for every partition.
    uint64_t packSize = 0;
};

// Writes the ST 377 partition pack. Its fixed 88 bytes hold, in order: version, KAG, this offset,
// previous offset, footer offset, header and index byte counts, index SID, body offset, body SID
// and the operational pattern, followed by the container label batch. The partition kind and
// status go into key bytes 13 and 14.
Bytes PartitionPack(const ClipLayout& clipSpec, const PartitionPlan& p, uint64_t previous, uint64_t footer,
                    const std::vector<Bytes>& containers)
{
    Bytes value(88, 0);
    PutBe(value, 0, 1, 2);
    PutBe(value, 2, 3, 2);
    PutBe(value, 4, clipSpec.kag, 4);
    PutBe(value, 8, p.offset, 8);
    PutBe(value, 16, previous, 8);
    PutBe(value, 24, footer, 8);
    PutBe(value, 32, p.header.size(), 8);
    PutBe(value, 40, p.index.size(), 8);
    PutBe(value, 48, p.indexSid, 4);
    PutBe(value, 52, p.bodyOffset, 8);
    PutBe(value, 60, p.bodySid, 4);
    const Bytes op = Ul("operational_pattern_1a");
    std::copy(op.begin(), op.end(), value.begin() + 64);
    PutBe(value, 80, containers.size(), 4);
    PutBe(value, 84, 16, 4);
    for (const Bytes& label : containers)
        Append(value, label);
    Bytes key = Ul("header_partition_pack");
    key[13] = static_cast<uint8_t>(p.kind);
    key[14] = static_cast<uint8_t>(p.status);
    return KlvItem(key, value, 4);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoders

const arrimxf_match_key_t& Key(const std::string& keyName)
{
    // An unknown name throws rather than returning an empty key, so a misspelt name in the
    // composer fails at once.
    const arrimxf_match_key_t* record = arrimxf_key_from_item_name_get(keyName.c_str());
    if (record == nullptr)
        throw std::runtime_error("composer: no key record " + keyName);
    return *record;
}

Bytes Ul(const std::string& keyName)
{
    const arrimxf_match_key_t& record = Key(keyName);
    return Bytes(record.ul, record.ul + 16);
}

// Only the low `width` bytes are kept. For example, 0x12345 with width 2 gives 23 45.
Bytes BeBytes(uint64_t value, unsigned width)
{
    Bytes bytes(width);
    PutBe(bytes, 0, value, width);
    return bytes;
}

Bytes Rational(uint32_t numerator, uint32_t denominator)
{
    Bytes bytes = BeBytes(numerator, 4);
    Append(bytes, BeBytes(denominator, 4));
    return bytes;
}

// The IEEE bits are written big-endian. For example, 1.0f gives 3f 80 00 00.
Bytes Float32(float value)
{
    return BeBytes(std::bit_cast<uint32_t>(value), 4);
}

// Each char becomes two bytes, 0 and then the char, so "ab" gives 00 61 00 62. No terminator is
// added.
Bytes Utf16(const std::string& ascii)
{
    Bytes bytes;
    for (char c : ascii) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// A batch holds a 4-byte count, a 4-byte element size, and then the elements. The element lengths
// are not checked against the size.
Bytes Batch(const std::vector<Bytes>& elements, uint32_t elementSize)
{
    Bytes bytes = BeBytes(elements.size(), 4);
    Append(bytes, BeBytes(elementSize, 4));
    for (const Bytes& element : elements)
        Append(bytes, element);
    return bytes;
}

// Size 0 picks the shortest form, and size 1 allows the one-byte form when the length fits. Any
// other size forces the long form with size − 1 length bytes. For example, (5, 4) gives 83 00 00
// 05, (200, 0) gives 81 c8, (300, 0) gives 82 01 2c and (0x80, 1) gives 81 80.
Bytes BerLength(uint64_t length, unsigned size)
{
    if ((size == 0 || size == 1) && length < 0x80)
        return {static_cast<uint8_t>(length)};
    unsigned count = size > 1 ? size - 1 : 1;
    if (size == 0) {
        while (count < 8 && (length >> (8 * count)) != 0)
            ++count;
    }
    Bytes field{static_cast<uint8_t>(0x80 | count)};
    Append(field, BeBytes(length, count));
    return field;
}

Bytes KlvItem(const Bytes& key, const Bytes& value, unsigned berSize)
{
    Bytes out = key;
    Append(out, BerLength(value.size(), berSize));
    Append(out, value);
    return out;
}

// `total` covers the 16-byte key, the 4-byte length and the value, so a total of 20 gives an empty
// value.
Bytes FillItem(uint64_t total)
{
    if (total < 20)
        throw std::runtime_error("composer: a fill item takes at least 20 bytes");
    return KlvItem(Ul("fill_item"), Bytes(total - 20, 0), 4);
}

// Looks the item UL up by name and forwards to putUl.
LocalSet& LocalSet::put(const std::string& itemName, Bytes value)
{
    return putUl(Ul(itemName), std::move(value));
}

// Putting a UL the set already has replaces its value in place, so the item order stays as first
// put.
LocalSet& LocalSet::putUl(const Bytes& ul, Bytes value)
{
    for (SetItem& item : items) {
        if (item.ul == ul) {
            item.value = std::move(value);
            return *this;
        }
    }
    items.push_back({ul, std::move(value)});
    return *this;
}

// Removes every item with that UL and reports whether any was removed.
bool LocalSet::drop(const std::string& itemName)
{
    const Bytes ul = Ul(itemName);
    const auto before = items.size();
    std::erase_if(items, [&](const SetItem& item) { return item.ul == ul; });
    return items.size() != before;
}

// The pointer is into `items`, so a later put that adds an item may invalidate it.
Bytes* LocalSet::value(const std::string& itemName)
{
    const Bytes ul = Ul(itemName);
    for (SetItem& item : items) {
        if (item.ul == ul)
            return &item.value;
    }
    return nullptr;
}

LocalSet* HeaderModel::find(const std::string& name, size_t nth)
{
    for (LocalSet& set : sets) {
        // `nth` counts down only on name matches, so nth 1 returns the second set of that name.
        if (set.name == name && nth-- == 0)
            return &set;
    }
    return nullptr;
}

LocalSet* HeaderModel::byUid(const Bytes& uid)
{
    for (LocalSet& set : sets) {
        if (set.instanceUid == uid)
            return &set;
    }
    return nullptr;
}

// The counter is advanced before use. Its low two bytes overwrite bytes 0 and 1, so UIDs from one
// model differ for up to 65535 calls. The first call sets byte 0 to 1 and byte 1 to 0.
Bytes HeaderModel::newUid()
{
    Bytes uid(16);
    ++uidCounter;
    for (size_t i = 0; i < 16; ++i)
        uid[i] = static_cast<uint8_t>(uidSeed * 7 + uidCounter * 29 + i * 3);
    uid[0] = static_cast<uint8_t>(uidCounter);
    uid[1] = static_cast<uint8_t>(uidCounter >> 8);
    return uid;
}

LocalSet& HeaderModel::add(const std::string& name, bool berItems)
{
    // Sets are referenced by address while a clip is built: keep the storage stable.
    if (sets.capacity() == 0)
        sets.reserve(256);
    if (sets.size() == sets.capacity())
        throw std::runtime_error("composer: too many sets");
    LocalSet set;
    set.name = name;
    set.key = Ul(name);
    // Every set gets an instance UID, so Ref works on any set and SerializeHeader writes the UID
    // as the first item.
    set.instanceUid = newUid();
    set.berItems = berItems;
    sets.push_back(std::move(set));
    return sets.back();
}

// ---------------------------------------------------------------------------------------------
// Fixture data

Bytes PictureBytes(uint32_t frame, uint32_t size)
{
    // Deterministic picture bytes. The frame term makes each frame's content differ, and the +1
    // keeps the first byte of frame 0 nonzero.
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(frame * 31 + i * 7 + (i >> 8) + 1);
    return bytes;
}

// Builds three nested groups, each starting with the same stream ID: position, lens and capture.
// Focus distance and exposure index change with the frame. `withTint` adds three more capture
// items.
Bytes DefaultDataElementValue(uint32_t frame, bool withTint)
{
    auto item = [](const char* name, const Bytes& value) { return KlvItem(Ul(name), value); };
    Bytes streamId(16, 0x33);
    Bytes position = item("data_stream_id", streamId);
    Append(position, item("x_coordinate", Float32(1.5f)));
    Append(position, item("tilt", Float32(-2.0f)));
    Bytes lens = item("data_stream_id", streamId);
    Append(lens, item("focus_distance_metric", BeBytes(static_cast<uint32_t>(1200 + frame), 4)));
    Append(lens, item("linear_iris", BeBytes(static_cast<uint32_t>(-5), 4)));
    Bytes capture = item("data_stream_id", streamId);
    Append(capture, item("exposure_time", Rational(1, 50)));
    Append(capture, item("averaged_frames", BeBytes(1, 4)));
    Append(capture, item("exposure_index", BeBytes(800 + frame, 4)));
    Append(capture, item("nd_filter_index", BeBytes(3, 2)));
    Append(capture, item("color_temperature", BeBytes(5600, 2)));
    if (withTint) {
        Append(capture, item("tint", Float32(0.25f)));
        Append(capture, item("sensor_sample_rate", Rational(25, 1)));
        Append(capture, item("image_checksum", BeBytes(0xC0FFEE00 + frame, 4)));
    }
    Bytes value = item("camera_position_and_orientation", position);
    Append(value, item("lens_configuration", lens));
    Append(value, item("frame_capture", capture));
    return value;
}

// A zeroed 4096-byte block with a few fields set little-endian at fixed offsets. The camera type
// is at offset 356.
Bytes LegacyHeaderBlock(uint32_t cameraType)
{
    Bytes b(4096, 0);
    std::memcpy(b.data(), "ARRI", 4);
    const uint8_t byteOrder[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(b.data() + 4, byteOrder, 4);
    PutLe(b, 12, 3, 4);    // version
    PutLe(b, 44, 2880, 4); // active image size
    PutLe(b, 48, 1620, 4);
    PutLe(b, 60, 3168, 4); // acquisition size
    PutLe(b, 64, 1782, 4);
    PutLe(b, 112, 1, 4);
    PutLe(b, 116, 800, 4); // exposure index, the same for every frame
    PutLe(b, 196, std::bit_cast<uint32_t>(1.0f), 4);
    PutLe(b, 356, cameraType, 4);
    return b;
}

// A zeroed 76-byte block with the note length, big-endian, in its last two bytes, followed by the
// note text. For example, "abc" gives 79 bytes.
Bytes LegacyLookInformation(const std::string& note)
{
    Bytes b(76, 0);
    PutBe(b, 74, note.size(), 2);
    Append(b, Bytes(note.begin(), note.end()));
    return b;
}

Bytes LegacyLutBlock(uint16_t mesh, const std::string& colorSpaceName)
{
    // The sample data starts where the library says, which depends on the colour space name
    // length.
    const uint32_t dataOffset = arrimxf_arri_lut_data_offset_get(static_cast<uint32_t>(colorSpaceName.size()));
    // A mesh of 2 gives 2 × 2 × 2 × 3 = 24 samples, written as 48 bytes.
    const size_t samples = size_t{mesh} * mesh * mesh * 3;
    Bytes block(dataOffset + samples * 2, 0);
    // The first four bytes hold the whole block length, data included.
    PutBe(block, 0, block.size(), 4);
    std::memcpy(block.data() + 4, "KOLA", 4);
    PutBe(block, 8, 1, 4);
    PutBe(block, 12, 4096, 4);
    PutBe(block, 16, std::bit_cast<uint32_t>(1.0f), 4);
    PutBe(block, 24, mesh, 2);
    PutBe(block, 26, colorSpaceName.size(), 2);
    std::memcpy(block.data() + 28, colorSpaceName.data(), colorSpaceName.size());
    for (size_t i = 0; i < samples; ++i)
        PutBe(block, dataOffset + 2 * i, (i * 977) & 0xffff, 2);
    return block;
}

// Builds the legacy dynamic block through the library's own conversion from a record that has only
// the checksum and exposure time. The block is invalidated first, and a failed conversion throws.
Bytes LegacyDynamicBlock(uint32_t frame)
{
    arrimxf_dynamic_metadata_t record{};
    record.image_checksum = 0xC0FFEE00 + frame; // as the RDD 55 data element carries it
    record.image_checksum_present = 1;
    record.exposure_time = {1, 50};
    record.exposure_time_present = 1;
    arrimxf_dynmeta_legacy_t block{};
    arrimxf_dynmeta_legacy_invalidate_all(&block);
    if (arrimxf_dynmeta_to_dynmeta_legacy(&record, &block) != 0)
        throw std::runtime_error("composer: legacy dynamic block failed");
    return Bytes(block.bytes, block.bytes + sizeof block.bytes);
}

// ---------------------------------------------------------------------------------------------
// The clip

Bytes Clip::picture(uint32_t frame) const
{
    // Uses the absolute offsets Compose stored, so the returned bytes are exactly the picture
    // without its KLV header or padding. An unknown frame throws.
    const FrameTruth& t = frames.at(frame);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(t.pictureOffset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(t.pictureOffset + t.pictureSize));
}

Bytes Clip::sound(uint32_t frame, uint32_t stream) const
{
    const FrameTruth& t = frames.at(frame);
    const uint64_t at = t.soundOffsets.at(stream);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + t.soundSize));
}

// Returns the path so a caller can pass the written file on. A failed write throws.
std::string Clip::write(const std::string& path) const
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("composer: could not write " + path);
    return path;
}

// Composes a whole clip in six stages: content packages, header metadata, index segments, a
// partition plan by layout, offsets for every partition, and then the bytes with a random index
// pack and run-in. Each package's offsets are fixed up to file offsets as it is placed.
Clip Compose(const ClipLayout& input)
{
    ClipLayout clipSpec = input;
    // Only layouts 1 to 5 are built. A zero frame count or a zero in the edit rate is refused
    // before SampleCounts divides by it.
    if (clipSpec.layout < 1 || clipSpec.layout > 5 || clipSpec.frames == 0 || clipSpec.editRate.numerator == 0 ||
        clipSpec.editRate.denominator == 0)
        throw std::runtime_error("composer: bad clip clipSpec");
    // Legacy defaults fill only the parts left empty, so a layout can still give its own header,
    // look or LUT blocks.
    if (clipSpec.metadataVariant == 1 && clipSpec.legacyDefaults) {
        if (clipSpec.legacyHeaderBlock.empty())
            clipSpec.legacyHeaderBlock = LegacyHeaderBlock();
        if (clipSpec.legacyLookInformation.empty())
            clipSpec.legacyLookInformation = LegacyLookInformation();
        if (clipSpec.legacyLutBlocks.empty())
            clipSpec.legacyLutBlocks.push_back(LegacyLutBlock(2, "com.apple.proapps.colorspace.rec1886"));
    }
    // Layouts 3 to 5 are segmented and default to 4 frames per segment. The others default to one
    // segment. For example, 10 frames in segments of 4 give starts 0, 4 and 8 with counts 4, 4 and
    // 2.
    const bool segmented = clipSpec.layout >= 3;
    uint32_t segmentDuration =
        clipSpec.segmentDuration != 0 ? clipSpec.segmentDuration : (segmented ? 4 : clipSpec.frames);
    segmentDuration = std::min(segmentDuration, clipSpec.frames);

    Clip clip;
    clip.clipSpec = clipSpec;
    clip.segmentDuration = segmentDuration;
    clip.materialUmid = Umid(clipSpec.seed, 0);
    clip.sourceUmid = Umid(clipSpec.seed, 1);
    clip.samplesPerFrame = SampleCounts(clipSpec);

    // Containers: picture, sound, data (and multiple mappings when there is more than one).
    std::vector<Bytes> containers = clipSpec.containerLabels;
    if (!clipSpec.containerLabelsGiven) {
        containers.push_back(Ul(PictureContainerName(clipSpec.picture)));
        if (clipSpec.soundStreams > 0)
            containers.push_back(Ul("aes_audio_frame_wrapped_container"));
        if (clipSpec.dataStream)
            containers.push_back(Ul("supplemental_data_essence_container"));
        if (containers.size() > 1)
            containers.push_back(Ul("smpte_generic_essence_multiple_mappings_container"));
    }

    // Packages, then their constant or KAG-rounded sizes.
    const bool dynamicLegacy = clipSpec.metadataVariant == 1 && !clipSpec.dataStream && clipSpec.legacyDynamicMetadata;
    std::vector<BuiltPackage> packages;
    std::vector<uint64_t> sizes;
    for (uint32_t f = 0; f < clipSpec.frames; ++f) {
        packages.push_back(BuildPackage(clipSpec, clip, f, clip.samplesPerFrame[f], dynamicLegacy));
        sizes.push_back(packages.back().bytes.size());
    }
    // With a data stream, every package must end in a fill item, even when its size already lands
    // on the KAG.
    const bool needFill = clipSpec.dataStream;
    // Constant-size clips pad every package to one shared size. Variable-size clips pad each
    // package to its own smallest fitting size.
    if (clipSpec.constantSize) {
        clip.packageSize = UniformSize(sizes, clipSpec.kag, needFill);
        for (BuiltPackage& p : packages)
            p.bytes = Pad(p.bytes, clip.packageSize);
    } else {
        for (BuiltPackage& p : packages)
            p.bytes = Pad(p.bytes, UniformSize({p.bytes.size()}, clipSpec.kag, needFill));
    }
    // Stream offsets are the running total of padded package sizes, starting at 0 and counting no
    // partition overhead.
    uint64_t stream = 0;
    for (BuiltPackage& p : packages) {
        FrameTruth t = p.truth;
        t.streamOffset = stream;
        t.packageLength = p.bytes.size();
        stream += p.bytes.size();
        clip.frames.push_back(t);
    }

    // Header metadata.
    HeaderPlan plan{&clipSpec, clip.materialUmid, clip.sourceUmid, containers};
    // Header metadata is built after the packages so it can use the final frame count.
    const HeaderModel model = BuildHeader(plan);
    Bytes header = SerializeHeader(model);

    // Index segments.
    std::vector<SegmentPlan> segments;
    for (uint64_t start = 0; start < clipSpec.frames; start += segmentDuration)
        segments.push_back({start, std::min<uint64_t>(segmentDuration, clipSpec.frames - start)});
    std::vector<Bytes> segmentBytes;
    // A separate model serves only for segment UIDs. Its seed is offset by 100, wrapping in 8
    // bits, so the segment UIDs come from a different seed than the header sets.
    HeaderModel uids;
    uids.uidSeed = static_cast<uint8_t>(clipSpec.seed + 100);
    for (const SegmentPlan& segment : segments)
        segmentBytes.push_back(IndexSegment(clipSpec, clip, segment, packages, uids.newUid()));
    std::vector<uint64_t> segmentSizes;
    for (const Bytes& s : segmentBytes)
        segmentSizes.push_back(s.size());
    // Every segment, back to back, then fill (a repeated or complete index).
    Bytes allSegments;
    for (const Bytes& s : segmentBytes)
        Append(allSegments, s);
    // One segment per partition, padded alike so that every such partition has the same overhead.
    const uint64_t segmentArea = UniformSize(segmentSizes, clipSpec.kag, false);

    // Partition plans by layout.
    std::vector<PartitionPlan> parts;
    PartitionPlan headerPartition;
    headerPartition.kind = 2;
    // A given header status wins. Otherwise layouts 4 and 5 get status 1 and the other layouts get
    // status 4.
    headerPartition.status = clipSpec.headerStatus != 0 ? clipSpec.headerStatus : (clipSpec.layout >= 4 ? 1 : 4);
    headerPartition.header = header;
    parts.push_back(headerPartition);
    auto essencePartition = [&](uint32_t firstFrame, uint32_t count) {
        PartitionPlan p;
        p.bodySid = 1;
        for (uint32_t f = firstFrame; f < firstFrame + count; ++f)
            p.frames.push_back(f);
        // The body offset is the first frame's stream offset, so partitions of one body continue
        // the same stream.
        p.bodyOffset = clip.frames[firstFrame].streamOffset;
        return p;
    };
    auto segmentIndex = [&](size_t k) { return Pad(segmentBytes[k], segmentArea); };
    bool footerMetadata = false;
    switch (clipSpec.layout) {
    case 1: {
        // Layout 1 puts the whole index in the header partition, followed by one body partition
        // holding all the essence.
        parts[0].index = allSegments;
        parts[0].indexSid = 2;
        parts.push_back(essencePartition(0, clipSpec.frames));
        break;
    }
    case 2: {
        PartitionPlan p = essencePartition(0, clipSpec.frames);
        // Layout 2 puts the whole index in the body partition. It is written before the essence,
        // since index bytes precede packages in each partition.
        p.index = allSegments;
        p.indexSid = 2;
        parts.push_back(p);
        break;
    }
    case 3: {
        // Constant size: all essence in one partition, each index segment in a partition of its
        // own after it. Variable size: partition k + 1 holds segment k's index and segment k + 1's
        // essence.
        if (clipSpec.constantSize) {
            parts.push_back(essencePartition(0, clipSpec.frames));
            for (size_t k = 0; k < segments.size(); ++k) {
                PartitionPlan index;
                index.index = segmentIndex(k);
                index.indexSid = 2;
                parts.push_back(index);
            }
            break;
        }
        // One more partition than segments. The first holds only essence, the last holds only the
        // final segment's index, and for example 3 segments give 4 body partitions.
        for (size_t k = 0; k <= segments.size(); ++k) {
            PartitionPlan p;
            if (k < segments.size())
                p = essencePartition(static_cast<uint32_t>(segments[k].start),
                                     static_cast<uint32_t>(segments[k].count));
            if (k > 0) {
                p.index = segmentIndex(k - 1);
                p.indexSid = 2;
            }
            parts.push_back(p);
        }
        break;
    }
    case 4: {
        // Header metadata and the whole index in the footer; the essence in one partition
        // (constant size) or in partitions that each carry their segment's index first.
        if (clipSpec.constantSize) {
            parts.push_back(essencePartition(0, clipSpec.frames));
        } else {
            for (size_t k = 0; k < segments.size(); ++k) {
                PartitionPlan p = essencePartition(static_cast<uint32_t>(segments[k].start),
                                                   static_cast<uint32_t>(segments[k].count));
                // Each essence partition carries its own segment's index, and with footerMetadata
                // the footer repeats them all.
                p.index = segmentIndex(k);
                p.indexSid = 2;
                parts.push_back(p);
            }
        }
        footerMetadata = true;
        break;
    }
    case 5: {
        // Triads: essence of segment k, its index, and a third partition (empty, or repeating
        // the header metadata); header metadata and the whole index in the footer.
        for (size_t k = 0; k < segments.size(); ++k) {
            parts.push_back(
                essencePartition(static_cast<uint32_t>(segments[k].start), static_cast<uint32_t>(segments[k].count)));
            PartitionPlan index;
            index.index = segmentIndex(k);
            index.indexSid = 2;
            parts.push_back(index);
            PartitionPlan third;
            // The third partition of a triad is an empty body partition unless it repeats the
            // header metadata.
            if (clipSpec.metadataInThirdPartition)
                third.header = header;
            parts.push_back(third);
        }
        footerMetadata = true;
        break;
    }
    }
    PartitionPlan footer;
    footer.kind = 4;
    // The footer status comes straight from the layout. Only layouts 4 and 5 place header metadata
    // and the whole index in the footer.
    footer.status = clipSpec.footerStatus;
    if (footerMetadata) {
        footer.header = header;
        footer.index = allSegments;
        footer.indexSid = 2;
    }
    parts.push_back(footer);

    // Sizes with KAG fill: the header metadata and index areas end on a KAG boundary.
    for (PartitionPlan& p : parts) {
        // The fill is added here, after the area is chosen, so the header and index byte counts in
        // each pack include it.
        if (!p.header.empty())
            Append(p.header, AlignFill(p.header.size(), clipSpec.kag));
        if (!p.index.empty())
            Append(p.index, AlignFill(p.index.size(), clipSpec.kag));
    }
    // Every pack has the same length, 88 bytes plus 16 per container plus the key and length,
    // whatever the plan holds. One size measured on the first plan therefore serves every
    // partition.
    const uint64_t packLength = PartitionPack(clipSpec, parts[0], 0, 0, containers).size();
    const uint64_t packSize = packLength + AlignFill(packLength, clipSpec.kag).size();
    // Offsets are computed before any byte is written, because every pack must already name the
    // footer's offset.
    uint64_t position = 0;
    for (PartitionPlan& p : parts) {
        p.offset = position;
        p.packSize = packSize;
        position += packSize + p.header.size() + p.index.size();
        for (uint32_t f : p.frames)
            position += packages[f].bytes.size();
    }
    const uint64_t footerOffset = parts.back().offset;

    Bytes body;
    uint64_t previous = 0;
    // Each pack names the previous partition's offset, and the first pack names 0.
    for (PartitionPlan& p : parts) {
        const Bytes pack = PartitionPack(clipSpec, p, previous, footerOffset, containers);
        Append(body, pack);
        Append(body, AlignFill(pack.size(), clipSpec.kag));
        Append(body, p.header);
        Append(body, p.index);
        for (uint32_t f : p.frames) {
            FrameTruth& t = clip.frames[f];
            // Offsets recorded for tests include the run-in, while offsets written into packs and
            // the random index pack do not.
            const uint64_t base = body.size() + clipSpec.runIn;
            t.packageOffset = base;
            t.pictureElementOffset += base;
            t.pictureOffset += base;
            for (uint64_t& s : t.soundOffsets)
                s += base;
            // A data element offset of 0 means the package has none. A real one is never 0, since
            // the system item comes first.
            if (t.dataElementOffset != 0)
                t.dataElementOffset += base;
            Append(body, packages[f].bytes);
        }
        previous = p.offset;
        PartitionTruth truth;
        truth.offset = p.offset + clipSpec.runIn;
        truth.kind = p.kind;
        truth.headerByteCount = p.header.size();
        truth.indexByteCount = p.index.size();
        truth.bodySid = p.bodySid;
        truth.indexSid = p.indexSid;
        truth.packSize = p.packSize;
        clip.partitions.push_back(truth);
        // Only partitions of kind 3 are listed as body partitions. This includes index-only and
        // empty ones.
        if (p.kind == 3)
            clip.bodyPartitionOffsets.push_back(truth.offset);
    }
    // Random index pack: every partition with its body SID, then the pack's whole length.
    Bytes rip;
    // Each entry is a 4-byte body SID and an 8-byte partition offset. The footer is included, with
    // SID 0.
    for (const PartitionPlan& p : parts) {
        Append(rip, BeBytes(p.bodySid, 4));
        Append(rip, BeBytes(p.offset, 8));
    }
    // The trailing 4-byte length counts the whole pack, including itself. For example, 4
    // partitions with a BER size of 4 give 16 + 4 + 48 + 4 = 72.
    const uint64_t ripLength = 16 + BerLength(rip.size() + 4, clipSpec.ripBerSize).size() + rip.size() + 4;
    Append(rip, BeBytes(ripLength, 4));
    clip.ripOffset = body.size() + clipSpec.runIn;
    Append(body, KlvItem(Ul("random_index_pack"), rip, clipSpec.ripBerSize));

    // Run-in: bytes that hold no partition key prefix.
    clip.bytes.assign(clipSpec.runIn, 0);
    // The run-in bytes cycle through 0x20 to 0x79.
    for (uint64_t i = 0; i < clipSpec.runIn; ++i)
        clip.bytes[i] = static_cast<uint8_t>(0x20 + i % 90);
    Append(clip.bytes, body);
    clip.footerOffset = footerOffset + clipSpec.runIn;
    // The header metadata begins after the header partition pack and its KAG fill.
    clip.headerMetadataOffset = clipSpec.runIn + packSize;
    return clip;
}

// Walks the KLV items from `start` to the end of the bytes and records each item's offset, total
// size, length field size, value length and key. It stops at the first item whose length cannot be
// parsed or whose value runs past the end.
std::vector<TopLevelItem> WalkTopLevel(const Bytes& bytes, uint64_t start)
{
    std::vector<TopLevelItem> items;
    uint64_t at = start;
    // A key and at least the first length byte must be present before anything is read.
    while (at + 17 <= bytes.size()) {
        uint64_t length = 0;
        uint32_t lengthSize = 0;
        const uint8_t marker = bytes[at + 16];
        // The length field size is checked against the bytes left before the parser reads it, so a
        // long-form marker near the end stops the walk.
        const uint64_t fieldSize = (marker & 0x80) != 0 ? (marker & 0x7fu) + 1u : 1u;
        if (fieldSize > bytes.size() - at - 16)
            break;
        if (arrimxf_parse_length(bytes.data() + at + 16, &length, &lengthSize) != 0)
            break;
        const uint64_t header = 16 + lengthSize;
        // A value that would run past the end stops the walk instead of being recorded.
        if (length > bytes.size() - at - header)
            break;
        items.push_back({at, header + length, lengthSize, length,
                         Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 16))});
        at += header + length;
    }
    return items;
}

} // namespace mxfcompose
