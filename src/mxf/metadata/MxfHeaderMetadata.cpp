// Header metadata: the metadata partition pack with its essence detection, the preface, content
// storage, packages, timecode component and essence container data, and the picture, sound and
// data essence descriptors.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstring>

namespace {

using arrimxf::ByteView;
using arrimxf::CopyItem;
using arrimxf::FindItem;
using arrimxf::ReadUintItem;

constexpr uint32_t kTwoByteLengths = 2;

struct PictureRow
{
    const arrimxf_match_key_t* container;
    uint32_t type;
    const char* message;
    const arrimxf_match_key_t* element;
    const arrimxf_match_key_t* descriptor;
    bool needsKeepMode;
};

const PictureRow kPictureRows[] = {
    {&arrimxf_key_arriraw_picture_essence_container, ARRIMXF_PICTURE_ARRIRAW, "ARRIRAW picture essence (legacy)",
     &arrimxf_key_arriraw_picture_essence_frame_wrapping, &arrimxf_key_arriraw_picture_essence_descriptor, false},
    {&arrimxf_key_arriraw_hde_picture_essence_container, ARRIMXF_PICTURE_ARRIRAW_HDE,
     "ARRIRAW HDE picture essence (legacy)", &arrimxf_key_arriraw_picture_essence_frame_wrapping,
     &arrimxf_key_arriraw_picture_essence_descriptor, false},
    {&arrimxf_key_arriraw_frame_wrapped_packed_essence_container, ARRIMXF_PICTURE_ARRIRAW,
     "ARRIRAW picture essence (RDD 54)", &arrimxf_key_arriraw_picture_element, &arrimxf_key_picture_descriptor, false},
    {&arrimxf_key_arriraw_frame_wrapped_hde_encoded_essence_container, ARRIMXF_PICTURE_ARRIRAW_HDE,
     "ARRIRAW HDE-Encoded essence (RDD 54)", &arrimxf_key_arriraw_picture_element, &arrimxf_key_picture_descriptor,
     false},
    {&arrimxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid, ARRIMXF_PICTURE_MPEG, "MPEG picture essence",
     &arrimxf_key_mpeg_picture_essence_wrapping, &arrimxf_key_mpeg_video_descriptor, true},
    {&arrimxf_key_picture_essence_container_prores, ARRIMXF_PICTURE_PRORES, "ProRes picture essence",
     &arrimxf_key_picture_essence_element_prores, &arrimxf_key_cdci_descriptor, true},
};

// Returns true only when both views are exactly 16 bytes and hold the same bytes, so an instance
// UID item of any other width never matches, even against itself.
bool UidEqual(ByteView a, ByteView b)
{
    return a.size() == 16 && b.size() == 16 && std::memcmp(a.data(), b.data(), 16) == 0;
}

// The 16-byte elements of a batch of references: count and element size checked against the value.
int ReferenceBatch(ByteView batch, uint32_t& count)
{
    // The batch starts with a big-endian count at offset 0 and an element size at offset 4, and
    // the elements follow from offset 8. For example, a count of 3 needs at least 48 bytes after
    // offset 8. The product is widened to 64 bits so a huge count cannot wrap around and pass. A
    // count of 0 passes, so callers that need elements must reject it themselves.
    uint32_t elementSize = 0;
    if (!batch.be32(0, count) || !batch.be32(4, elementSize) || elementSize != 16 ||
        uint64_t{count} * 16 > batch.remaining(8))
        return ARRIMXF_ERR_INVALID_DATA;
    return ARRIMXF_OK;
}

// One AES3 sound descriptor's values.
int ReadSoundDescriptor(arrimxf_file* file, ByteView set, const uint8_t* key, arrimxf_sound_essence_descriptor_t& sound)
{
    // Log lines carry the header parser's name even when this helper is reached through
    // arrimxf_parse_sound_essence_descriptor.
    static constexpr const char* kFunction = "arrimxf_parse_header";
    // The set key is copied before any check, so a record that later fails validation still holds
    // this key and any optional values already stored. The key must point to 16 readable bytes.
    std::memcpy(sound.set_ul, key, 16);
    // Optional values: absent or of the wrong width, the record keeps what it had.
    using Sound = arrimxf_sound_essence_descriptor_t;
    // Each entry names an item, the exact width it must have, and how to store it. The stores cast
    // the value to the field's type, so a one-byte reference level of 0xFF is stored as -1.
    const struct
    {
        const arrimxf_match_key_t& key;
        uint32_t width;
        void (*store)(Sound&, uint64_t);
    } optionalItems[] = {
        {arrimxf_key_generic_sound_essence_locked_unlocked_flag, 1,
         [](Sound& s, uint64_t v) { s.locked = static_cast<uint8_t>(v); }},
        {arrimxf_key_generic_sound_essence_audio_ref_level, 1,
         [](Sound& s, uint64_t v) { s.reference_level = static_cast<int8_t>(v); }},
        {arrimxf_key_wave_audio_essence_sample_block_alignment, 2,
         [](Sound& s, uint64_t v) { s.block_align = static_cast<uint16_t>(v); }},
        {arrimxf_key_wave_audio_essence_average_bytes_per_second, 4,
         [](Sound& s, uint64_t v) { s.average_bytes_per_second = static_cast<uint32_t>(v); }},
        {arrimxf_key_aes3_audio_essence_channel_status_mode, 1,
         [](Sound& s, uint64_t v) { s.channel_status_mode = static_cast<uint8_t>(v); }},
    };
    // Shared by the optional loop and the quantization check below. A failed optional read leaves
    // nothing stored, because the result is checked before each store.
    uint64_t value = 0;
    for (const auto& entry : optionalItems) {
        if (ReadUintItem(file, set, entry.key, kTwoByteLengths, entry.width, value) == ARRIMXF_OK)
            entry.store(sound, value);
    }
    // The fixed channel status copy is capped at 24 bytes. A shorter item fills only its own
    // length, and the rest of the field keeps its previous bytes.
    ByteView fixed;
    if (FindItem(file, set, arrimxf_key_aes3_audio_essence_fixed_channel_status_data, kTwoByteLengths, fixed) ==
        ARRIMXF_OK)
        fixed.copy(0, sound.fixed_channel_status_data, std::min<uint64_t>(fixed.size(), 24));
    uint64_t rate = 0;
    if (ReadUintItem(file, set, arrimxf_key_generic_sound_essence_audio_sampling_rate, kTwoByteLengths, 8, rate) !=
        ARRIMXF_OK) {
        arrimxf_log(0, "%s: invalid sound essence sample rate tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The 8-byte rate splits into a numerator (upper 32 bits) and a denominator (lower 32 bits).
    // For example, 0x0000BB8000000001 gives 48000/1. The rate is stored before it is validated
    // below.
    sound.sample_rate = {static_cast<uint32_t>(rate >> 32), static_cast<uint32_t>(rate)};
    // Later code divides by the bit count and by the rate.
    if (ReadUintItem(file, set, arrimxf_key_generic_sound_essence_quantization_bits, kTwoByteLengths, 4, value) !=
            ARRIMXF_OK ||
        value == 0 || value > 64) {
        // A bit count accepted here lies in the range 1 to 64.
        arrimxf_log(0, "%s: invalid sound essence quantization bits tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // This check runs after the bit-count check, so a set with both a bad bit count and a zero
    // rate reports the quantization message.
    if (sound.sample_rate.numerator == 0 || sound.sample_rate.denominator == 0) {
        arrimxf_log(0, "%s: invalid sound essence sample rate tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    sound.quantization_bits = static_cast<uint32_t>(value);
    // The presence flag and the bit count are set only after every required value has passed.
    sound.sound_present = 1;
    return ARRIMXF_OK;
}

// Source package descriptor: AES3 sound sub-descriptors of a multiple descriptor.
int ReadSourceDescriptors(arrimxf_file* file, ByteView sourcePackage)
{
    static constexpr const char* kFunction = "arrimxf_parse_header";
    ByteView descriptor;
    const uint8_t* key = nullptr;
    // Follows the source package's descriptor reference to the referenced set, returning both its
    // value and its key. If this fails, sound_count is left untouched.
    int status = arrimxf::ResolveReference(file, sourcePackage, arrimxf_key_source_package_descriptor, kTwoByteLengths,
                                           nullptr, descriptor, &key);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no source package descriptor in source package set", kFunction);
        return status;
    }
    arrimxf_reader& reader = file->reader;
    // Reset only once a descriptor exists, so the count reflects only descriptors read by this
    // call.
    reader.sound_count = 0;
    // With a single, non-multiple descriptor, an AES3 descriptor fills slot 0. Any other
    // descriptor kind succeeds with zero sound streams.
    if (arrimxf::KeyMatch(key, arrimxf_key_multiple_descriptor) != ARRIMXF_OK) {
        if (arrimxf::KeyMatch(key, arrimxf_key_aes3_sound_essence_descriptor) == ARRIMXF_OK) {
            status = ReadSoundDescriptor(file, descriptor, key, reader.sound[0]);
            if (status != ARRIMXF_OK)
                return status;
            reader.sound_count = 1;
        }
        return ARRIMXF_OK;
    }
    ByteView batch;
    status = FindItem(file, descriptor, arrimxf_key_file_descriptors, kTwoByteLengths, batch);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no subdescriptor array in multiple essence descriptor", kFunction);
        return status;
    }
    uint32_t count = 0;
    uint32_t elementSize = 0;
    // The element size is read here only for the log message; ReferenceBatch reads and checks it
    // again.
    batch.be32(4, elementSize);
    if (ReferenceBatch(batch, count) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: element size in multiple essence descriptor is %lu", kFunction,
                    static_cast<unsigned long>(elementSize));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Each 16-byte UID is resolved to a set. UIDs that resolve to nothing, and sub-descriptors
    // that are not AES3 sound, are skipped without error.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* subKey = nullptr;
        arrimxf_range_t value{};
        if (arrimxf_find_set_by_instance_uid(file, batch.at(8 + uint64_t{i} * 16, 16), &subKey, nullptr, &value) !=
            ARRIMXF_OK)
            continue;
        if (arrimxf::KeyMatch(subKey, arrimxf_key_aes3_sound_essence_descriptor) != ARRIMXF_OK)
            continue;
        // The limit is checked before reading, and exceeding it fails the whole parse instead of
        // dropping the extra streams.
        if (reader.sound_count >= ARRIMXF_MAX_SOUND_STREAMS) {
            arrimxf_log(0, "%s: more than %u sound streams", kFunction, ARRIMXF_MAX_SOUND_STREAMS);
            return ARRIMXF_ERR_NO_SPACE;
        }
        status = ReadSoundDescriptor(file, ByteView(value), subKey, reader.sound[reader.sound_count]);
        if (status != ARRIMXF_OK)
            return status;
        // Incremented only after a successful read, so sound[0..sound_count) holds only fully
        // validated records.
        ++reader.sound_count;
    }
    return ARRIMXF_OK;
}

// Locates the material package and then the source package among the content storage's package
// UIDs; the UID array starts at offset 8 of the batch. From the material package it takes dates
// and the UMID; from the source package it takes the sound descriptors. It then reads the timecode
// component. Every failure returns at once, leaving earlier reader fields already written.
int ReadPackages(arrimxf_file* file, ByteView packages, uint32_t count)
{
    static constexpr const char* kFunction = "arrimxf_parse_header";
    arrimxf_reader& reader = file->reader;
    arrimxf_range_t material{};
    uint32_t lengthSize = 0;
    int status = arrimxf_find_section_of_instance_with_len(file, &material, &lengthSize, file->header_metadata,
                                                           &arrimxf_key_material_package, count, packages.at(8, 16));
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: content package error: faulty material package (%ld/%s)", kFunction,
                    static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    const ByteView materialSet(material);
    // Missing creation or modification dates are only logged, and the reader's date fields keep
    // their previous contents.
    if (CopyItem(file, materialSet, arrimxf_key_package_creation_date, kTwoByteLengths, reader.creation_date, 8) !=
        ARRIMXF_OK)
        arrimxf_log(0, "%s: no creation date in material package", kFunction);
    if (CopyItem(file, materialSet, arrimxf_key_package_modified_date, kTwoByteLengths, reader.modified_date, 8) !=
        ARRIMXF_OK)
        arrimxf_log(0, "%s: no modified date in material package", kFunction);
    // The UMID is required, and it is 32 bytes wide, not 16. package_umid_known is set only after
    // it has been copied.
    status = CopyItem(file, materialSet, arrimxf_key_package_uid, kTwoByteLengths, reader.package_umid, 32);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no UMID in material package", kFunction);
        return status;
    }
    reader.package_umid_known = true;

    arrimxf_range_t source{};
    // The same UID array is searched again, this time for the source package key.
    status = arrimxf_find_section_of_instance_with_len(file, &source, &lengthSize, file->header_metadata,
                                                       &arrimxf_key_structural_metadata_source_package_descriptor,
                                                       count, packages.at(8, 16));
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: content package error: faulty source package (%ld/%s)", kFunction,
                    static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    status = ReadSourceDescriptors(file, ByteView(source));
    if (status != ARRIMXF_OK)
        return status;

    arrimxf_range_t timecode{};
    // The timecode component is located by its key alone in the header metadata, not through a
    // reference from either package.
    status = arrimxf_find_section_with_len(file, &timecode, &lengthSize, file->header_metadata,
                                           &arrimxf_key_structural_metadata_timecode_component);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no timecode component in content package", kFunction);
        return status;
    }
    // The timecode component's values, each required, in the order they are checked.
    const struct
    {
        const arrimxf_match_key_t& key;
        uint32_t width;
        const char* missing;
        void (*store)(arrimxf_reader&, uint64_t);
    } timecodeItems[] = {
        {arrimxf_key_structural_component_duration, 8, "no duration in timecode component",
         [](arrimxf_reader& r, uint64_t v) {
             // The duration goes both to the reader's own duration and to the timecode record.
             r.duration = v;
             r.duration_known = true;
             r.timecode.duration = v;
         }},
        {arrimxf_key_timecode_component_start_timecode, 8, "no start timecode in timecode component",
         [](arrimxf_reader& r, uint64_t v) { r.timecode.start_timecode = v; }},
        {arrimxf_key_timecode_component_drop_frame_flag, 1, "timecode drop mode in timecode component",
         [](arrimxf_reader& r, uint64_t v) { r.timecode.drop_frame = v != 0 ? 1 : 0; }},
        {arrimxf_key_timecode_component_rounded_timecode_base, 2, "no rounded timecode base in timecode component",
         [](arrimxf_reader& r, uint64_t v) { r.timecode.rounded_base = static_cast<uint32_t>(v); }},
    };
    const ByteView timecodeSet(timecode);
    // Stops at the first missing value. For example, if the drop-frame flag is absent, the
    // duration and start timecode are already stored and duration_known is already true.
    for (const auto& entry : timecodeItems) {
        uint64_t value = 0;
        status = ReadUintItem(file, timecodeSet, entry.key, kTwoByteLengths, entry.width, value);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: %s", kFunction, entry.missing);
            return status;
        }
        entry.store(reader, value);
    }
    return ARRIMXF_OK;
}

// Takes the essence container data set found by key and requires its instance UID to equal the
// 16-byte reference taken from content storage. It then reads the body and index stream IDs into
// the reader.
int ReadEssenceContainerData(arrimxf_file* file, ByteView reference)
{
    static constexpr const char* kFunction = "arrimxf_parse_header";
    arrimxf_range_t data{};
    uint32_t lengthSize = 0;
    int status = arrimxf_find_section_with_len(file, &data, &lengthSize, file->header_metadata,
                                               &arrimxf_key_essence_container_md_set);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: content package error: essence container data not found", kFunction);
        return status;
    }
    const ByteView set(data);
    ByteView instance;
    status = FindItem(file, set, arrimxf_key_instance_uid, kTwoByteLengths, instance);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no instance UID in content storage", kFunction);
        return status;
    }
    // An empty or short reference never matches, because UidEqual needs both views to be 16 bytes.
    if (!UidEqual(instance, reference)) {
        arrimxf_log(0, "%s: instance UID in content storage does not match", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint64_t value = 0;
    status = ReadUintItem(file, set, arrimxf_key_body_sid, kTwoByteLengths, 4, value);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no body SID in content storage", kFunction);
        return status;
    }
    // Stored before the index SID is read, so a failure on the index SID leaves body_sid already
    // updated.
    file->reader.body_sid = static_cast<uint32_t>(value);
    status = ReadUintItem(file, set, arrimxf_key_index_sid, kTwoByteLengths, 4, value);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no index SID in content storage", kFunction);
        return status;
    }
    file->reader.index_sid = static_cast<uint32_t>(value);
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_parse_metadata_partition_pack(arrimxf_file_t* file, arrimxf_range_t pack)
{
    static constexpr const char* kFunction = "arrimxf_parse_metadata_partition_pack";
    // Both a missing file and a pack without data are reported through NullArgument.
    if (file == nullptr || pack.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_reader& reader = file->reader;
    // Cleared here and set later by arrimxf_detect_metadata_variant during arrimxf_parse_header.
    file->metadata_variant = 0;
    const ByteView view(pack);
    arrimxf_partition_values values{};
    int status = arrimxf::ParsePartitionPack(view, values, arrimxf::MinIo(file), kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // A footer that the end of a cut file has taken away stays unknown.
    uint64_t footer = 0;
    // The footer offset is recorded only when the kind is 2, no footer is known yet, the offset
    // maps to a file position, and that position lies inside the file or the file size is unknown
    // (0). For example, with file_size 1000 and the footer at 1200, it stays 0.
    if (values.kind == 2 && file->footer_offset == 0 && arrimxf::FileOffsetOf(file, values.footer_partition, footer) &&
        (file->file_size == 0 || footer < file->file_size))
        file->footer_offset = values.footer_partition;

    arrimxf::KlvItem item;
    arrimxf::ReadKlvHeader(view, 0, item);
    // Offsets below are relative to the pack's value. The pattern label sits at 64, the container
    // batch count and element size at 80 and 84, and the container labels from 88.
    const ByteView value = view.from(item.valueOffset());
    // Only OP1a with the essence inside the file: one package of frame-wrapped content packages.
    // Any other pattern (OP-Atom, several items or packages, external essence) is refused here,
    // never opened half.
    const uint8_t* pattern = value.at(64, 16);
    const uint8_t* op1a = arrimxf_key_operational_pattern_1a.ul;
    // Bytes 0 to 6 and 8 to 13 must equal the OP1a label, and bit 0x02 of byte 14 must be clear.
    // Bytes 7 and 15 are not compared, so labels that differ only there pass.
    if (pattern == nullptr || std::memcmp(pattern, op1a, 7) != 0 || std::memcmp(pattern + 8, op1a + 8, 6) != 0 ||
        (pattern[14] & 0x02) != 0) {
        arrimxf_log(0, "%s: can not handle operational pattern %s", kFunction,
                    pattern != nullptr ? arrimxf_ul_pretty_format(pattern) : "(none)");
        return ARRIMXF_ERR_NOT_SUPPORTED;
    }
    uint32_t count = 0;
    uint32_t elementSize = 0;
    // Between 1 and 4 labels of 16 bytes each are accepted, and all of them must fit. For example,
    // 3 labels need the value to reach byte 136.
    if (!value.be32(80, count) || !value.be32(84, elementSize) || count < 1 || count > 4 || elementSize != 16 ||
        !value.has(88, uint64_t{count} * 16)) {
        arrimxf_log(0, "%s: error setting up essence containers %d", kFunction, static_cast<int>(count));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Detection state is reset before classifying, so each parse builds the container list from
    // scratch.
    reader.dynamic_variant = 1;
    reader.container_count = 0;
    reader.picture_type = ARRIMXF_PICTURE_NONE;
    reader.sound_type = 0;
    reader.picture_element_key = nullptr;
    reader.sound_element_key = nullptr;
    reader.data_element_key = nullptr;
    reader.data_stream_count = 0;
    // Each label is classified as one of: the multiple-mappings marker, the first picture label,
    // the first AES3 sound label, a supplemental data label (taken every time), or unknown and
    // only logged.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* label = value.at(88 + uint64_t{i} * 16, 16);
        if (arrimxf::KeyMatch(label, arrimxf_key_smpte_generic_essence_multiple_mappings_container) == ARRIMXF_OK) {
            arrimxf_log(4, "%s: multiple mappings signalled", kFunction);
            reader.multiple_mappings = true;
            continue;
        }
        bool matched = false;
        // Only the first picture label is taken. A later picture label fails the sound and data
        // checks and is logged as unknown.
        if (reader.picture_type == ARRIMXF_PICTURE_NONE) {
            for (const PictureRow& row : kPictureRows) {
                // The MPEG and ProRes rows need the keep-without-metadata open flag. Without it,
                // such a file gets no picture type and is refused below.
                if (row.needsKeepMode && (file->open_mode & ARRIMXF_MODE_KEEP_WITHOUT_METADATA) == 0)
                    continue;
                if (arrimxf::KeyMatch(label, *row.container) != ARRIMXF_OK)
                    continue;
                arrimxf_log(4, "%s: detected %s", kFunction, row.message);
                reader.picture_type = row.type;
                reader.picture_element_key = row.element;
                reader.picture_descriptor_key = row.descriptor;
                // The picture label always goes to slot 0 and the sound label to slot 1. Data
                // containers start at slot 2.
                std::memcpy(reader.containers[0], label, 16);
                ++reader.container_count;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (reader.sound_type == 0 &&
            arrimxf::KeyMatch(label, arrimxf_key_aes_audio_frame_wrapped_container) == ARRIMXF_OK) {
            arrimxf_log(4, "%s: detected AES3 sound essence", kFunction);
            reader.sound_type = ARRIMXF_SOUND_AES3;
            std::memcpy(reader.containers[1], label, 16);
            reader.sound_element_key = &arrimxf_key_aes_audio_frame_wrapping;
            reader.sound_descriptor_key = &arrimxf_key_aes3_sound_essence_descriptor;
            ++reader.container_count;
        } else if (arrimxf::KeyMatch(label, arrimxf_key_supplemental_data_essence_container) == ARRIMXF_OK) {
            arrimxf_log(4, "%s: detected ARRI RDD55 frame-wrapped dynamic metadata", kFunction);
            reader.dynamic_variant = 3;
            reader.data_descriptor_key = &arrimxf_key_supplemental_data_essence_descriptor;
            // The slot is at least 2. With picture and sound first, two data labels land in slots
            // 2 and 3. With picture only, both land in slot 2. The stored label is a fixed
            // auxiliary data label, not the one read.
            const uint32_t slot = std::max<uint32_t>(reader.container_count, 2);
            if (slot < 6)
                std::memcpy(reader.containers[slot], arrimxf_key_aux_data_essence_container_label.ul, 16);
            reader.data_element_key = &arrimxf_key_supplemental_data_element;
            // The data stream count is capped, while container_count keeps counting every data
            // label.
            if (reader.data_stream_count < ARRIMXF_MAX_DATA_STREAMS)
                ++reader.data_stream_count;
            ++reader.container_count;
        } else {
            arrimxf_log(2, "%s: unknown container UL %s", kFunction, arrimxf_ul_pretty_format(label));
        }
    }
    // Sound or data containers alone are not enough; a picture container is required.
    if (reader.picture_type == ARRIMXF_PICTURE_NONE) {
        arrimxf_log(0, "%s: can not handle video essence", kFunction);
        return ARRIMXF_ERR_NOT_SUPPORTED;
    }
    // When the pack reports a skip equal to its own size, the KAG is larger than 1, and fewer than
    // a key's bytes follow the pack in this view, the KAG size is used instead. For example, a
    // skip of 120 with a KAG of 512 becomes 512.
    if (values.skip == values.pack_size && values.kag_size > 1 &&
        view.remaining(values.pack_size) < arrimxf::kKeySize) {
        arrimxf_log(2, "%s: guessing partition_pack_skip from KAG", kFunction);
        values.skip = values.kag_size;
    }
    reader.metadata_partition = values;
    uint64_t end = 0;
    // The end is the header byte count plus the skip; a sum that overflows 64 bits is rejected as
    // invalid data.
    if (!arrimxf::AddU64(values.header_byte_count, values.skip, end))
        return ARRIMXF_ERR_INVALID_DATA;
    // Rounded with arrimxf_align_size64 to the file's minimum I/O size before it is stored.
    arrimxf_align_size64(&end, arrimxf::MinIo(file), 0);
    reader.header_metadata_end = end;
    arrimxf_log(4, "%s: done", kFunction);
    return ARRIMXF_OK;
}

// Finds the preface set by key and keeps the range of its identifications batch on the file. It
// copies the 16-byte content storage UID into the caller's buffer, which must hold 16 bytes. The
// DM schemes batch is optional and only logged.
int arrimxf_parse_preface(arrimxf_file_t* file, uint8_t* content_storage_uid16)
{
    static constexpr const char* kFunction = "arrimxf_parse_preface";
    if (file == nullptr || content_storage_uid16 == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_range_t preface{};
    uint32_t lengthSize = 0;
    int status =
        arrimxf_find_section_with_len(file, &preface, &lengthSize, file->header_metadata, &arrimxf_key_preface_set);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error in preface set", kFunction);
        return status;
    }
    const ByteView set(preface);
    ByteView identifications;
    status = FindItem(file, set, arrimxf_key_identifications, kTwoByteLengths, identifications);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no identifications in preface set", kFunction);
        return status;
    }
    // Stored before the content storage check, so it stays set even if that check fails.
    file->identifications = identifications.range();
    status = CopyItem(file, set, arrimxf_key_content_storage, kTwoByteLengths, content_storage_uid16, 16);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no content storage reference in preface set", kFunction);
        return status;
    }
    ByteView schemes;
    if (FindItem(file, set, arrimxf_key_dm_schemes, kTwoByteLengths, schemes) == ARRIMXF_OK)
        arrimxf_log(4, "%s: DM Schemes batch found", kFunction);
    return ARRIMXF_OK;
}

// Reads the header in a fixed order. The primer pack is read first, then the preface for the
// storage UID, then the content storage and its essence container and package batches. A usable
// package batch leads to the packages and the container data. After that come the picture
// descriptor (always), the sound descriptor (only if a sound container was detected), and one data
// descriptor per data stream.
int arrimxf_parse_header(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_parse_header";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The primer pack is located before any set lookup.
    int status = arrimxf_find_primer_pack(file);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: primer pack error", kFunction);
        return status;
    }
    uint8_t storageUid[16];
    status = arrimxf_parse_preface(file, storageUid);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error in preface set", kFunction);
        return status;
    }
    // Its result is not checked, and it runs only after the preface has been found.
    arrimxf_detect_metadata_variant(file);

    const uint8_t* storageKey = nullptr;
    arrimxf_range_t storage{};
    status =
        arrimxf_find_set_by_instance_uid(file, storageUid, &storageKey, &arrimxf_key_content_storage_md_set, &storage);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: content package error: content storage not found", kFunction);
        return status;
    }
    const ByteView storageSet(storage);
    ByteView containerData;
    status = FindItem(file, storageSet, arrimxf_key_essence_container_data, kTwoByteLengths, containerData);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no essence container data strongref in content storage", kFunction);
        return status;
    }
    uint32_t containerCount = 0;
    // An empty essence container data batch is rejected, although ReferenceBatch itself accepts a
    // count of 0.
    if (ReferenceBatch(containerData, containerCount) != ARRIMXF_OK || containerCount == 0) {
        arrimxf_log(0, "%s: no essence container data strongref in content storage", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    ByteView packages;
    status = FindItem(file, storageSet, arrimxf_key_packages, kTwoByteLengths, packages);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no packages in content storage", kFunction);
        return status;
    }
    uint32_t packageCount = 0;
    uint32_t elementSize = 0;
    packages.be32(0, packageCount);
    packages.be32(4, elementSize);
    // A package batch with the wrong element size or fewer than 2 packages is only logged. The
    // packages, timecode and SIDs are then not read, and parsing continues with the descriptors.
    if (elementSize != 16) {
        arrimxf_log(0, "%s: packages element size in content storage is %lu", kFunction,
                    static_cast<unsigned long>(elementSize));
    } else if (ReferenceBatch(packages, packageCount) != ARRIMXF_OK || packageCount < 2) {
        arrimxf_log(0, "%s: can not handle %lu packages in content storage", kFunction,
                    static_cast<unsigned long>(packageCount));
    } else {
        status = ReadPackages(file, packages, packageCount);
        if (status != ARRIMXF_OK)
            return status;
        ByteView reference;
        // Only the first UID of the essence container data batch is compared against the set found
        // by key.
        containerData.sub(8, 16, reference);
        status = ReadEssenceContainerData(file, reference);
        if (status != ARRIMXF_OK)
            return status;
    }

    status = arrimxf_parse_picture_essence_descriptor(file);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: parsing picture essence descriptor failed (%ld)", kFunction, static_cast<long>(status));
        return status;
    }
    // sound_type is set by arrimxf_parse_metadata_partition_pack, so the sound descriptor is
    // parsed only when a sound container label was seen there.
    if (file->reader.sound_type != 0) {
        status = arrimxf_parse_sound_essence_descriptor(file);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: parsing sound essence descriptor failed (%ld)", kFunction, static_cast<long>(status));
            return status;
        }
    }
    // Indexes 0 to data_stream_count - 1, a count already capped at ARRIMXF_MAX_DATA_STREAMS.
    for (uint32_t i = 0; i < file->reader.data_stream_count; ++i) {
        status = arrimxf_parse_data_essence_descriptor(file, i);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: parsing data essence descriptor %u failed (%ld)", kFunction, i,
                        static_cast<long>(status));
            return status;
        }
    }
    return ARRIMXF_OK;
}

// Does nothing when sound records were already read from the source package. Otherwise it falls
// back to the AES3 descriptor found by key in the header metadata, which also covers the case
// where arrimxf_parse_header skipped the packages.
int arrimxf_parse_sound_essence_descriptor(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_parse_sound_essence_descriptor";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    if (reader.sound_count == 0) {
        // A sound container without a sound descriptor among the source package's descriptors.
        arrimxf_range_t set{};
        uint32_t lengthSize = 0;
        const uint8_t* key = nullptr;
        // The first lookup yields the set's value, and the second yields its key pointer. Both
        // must succeed before the record is read into slot 0.
        int status = arrimxf_find_section_with_len(file, &set, &lengthSize, file->header_metadata,
                                                   &arrimxf_key_aes3_sound_essence_descriptor);
        if (status == ARRIMXF_OK)
            status =
                arrimxf_find_section(file, &key, file->header_metadata, &arrimxf_key_aes3_sound_essence_descriptor);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: no sound essence descriptor found", kFunction);
            return status;
        }
        status = ReadSoundDescriptor(file, ByteView(set), key, reader.sound[0]);
        if (status != ARRIMXF_OK)
            return status;
        reader.sound_count = 1;
    }
    return ARRIMXF_OK;
}
