// Walks a byte range as KLV items and looks inside what it finds: BER lengths, item searches, the
// primer pack taken from the input, local-set items, instance and generation searches, and the
// remapping of local tags. Nothing may be read outside the input, and every range a search answers
// with status 0 lies inside the range it searched.

#include "MxfSpanCheck.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfInternal.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Log sink that drops every message, so the walk prints nothing.
void Quiet(const char*, unsigned) {}

// The set records whose items the walk reads.
const arrimxf_match_key_t* const kSets[] = {
    &arrimxf_key_any_set_using_a_2_byte_local_tag,
    &arrimxf_key_identification_set,
    &arrimxf_key_preface_set,
    &arrimxf_key_color_processing,
    &arrimxf_key_generic_partition_pack,
    &arrimxf_key_fill_item,
};
// Item keys looked up inside each set found. Each key is searched both directly and through the
// primer, and a found identifications item is stored on the file.
const arrimxf_match_key_t* const kItems[] = {
    &arrimxf_key_instance_uid,    &arrimxf_key_generation_uid,  &arrimxf_key_this_generation_uid,
    &arrimxf_key_texture_applied, &arrimxf_key_identifications, &arrimxf_key_look_note,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrimxf_log_init(0, &Quiet);
    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    if (file == nullptr)
        return 0;
    // An empty input is passed as a null range of length 0.
    const arrimxf_range_t input = {size != 0 ? data : nullptr, size};

    // Top-level items through the BER parser (the field is copied: it may run past the input).
    uint64_t offset = 0;
    // Each top-level item is a 16-byte key followed by a BER length, so the loop needs at least
    // one byte after the key.
    while (offset + 16 < size) {
        uint8_t field[9] = {};
        // The length field is copied into a zeroed 9-byte buffer so the parser never reads past
        // the input. For example, with 3 bytes left after the key, 3 are copied and 6 stay zero.
        std::memcpy(field, data + offset + 16, size - offset - 16 < 9 ? size - offset - 16 : 9);
        uint64_t length = 0;
        uint32_t lengthSize = 0;
        // Stops on a parse error, or on a length above the whole input, which keeps the step from
        // growing without bound; the loop test ends the walk once offset passes the end.
        if (arrimxf_parse_length(field, &length, &lengthSize) != 0 || length > size)
            break;
        offset += 16 + lengthSize + length;
    }

    // The whole input stands as the header metadata, so the primer search and the variant
    // detection both look at it.
    file->header_metadata = input;
    arrimxf_find_primer_pack(file);
    arrimxf_detect_metadata_variant(file);
    for (const arrimxf_match_key_t* setRecord : kSets) {
        arrimxf_range_t set{};
        uint32_t setLengthSize = 0;
        if (arrimxf_find_section_with_len(file, &set, &setLengthSize, input, setRecord) != 0)
            continue;
        mxffuzz::RequireInside("set", set.data, set.length, data, size);
        const uint8_t* key = nullptr;
        // A second search for the same set answers a pointer to its 16-byte key, which must lie
        // wholly inside the input.
        if (arrimxf_find_section(file, &key, input, setRecord) == 0)
            mxffuzz::RequireInside("set key", key, 16, data, size);
        // Local items default to 2-byte lengths; when the set's key was found, its UL decides the
        // length size instead.
        uint32_t itemLengthSize = 2;
        if (key != nullptr)
            arrimxf_local_set_length_length_from_ul(key, &itemLengthSize);
        for (const arrimxf_match_key_t* itemRecord : kItems) {
            for (bool usePrimer : {false, true}) {
                arrimxf_range_t item{};
                // Restarts from the set's length size on every search, since the call takes it by
                // pointer.
                uint32_t lengthSize = itemLengthSize;
                if (arrimxf_find_local_tag_via_key(file, &item, set, itemRecord, &lengthSize, usePrimer) == 0)
                    mxffuzz::RequireInside("local item", item.data, item.length, set.data, set.length);
                arrimxf_utf16_string_t text;
                arrimxf_read_local_tag_utf16_string_via_key(file, &text, set, itemRecord, itemLengthSize, usePrimer);
                // item is reset on each pass, so the range stored is the one from the last pass
                // that found the identifications item.
                if (itemRecord == &arrimxf_key_identifications && item.data != nullptr)
                    file->identifications = item;
            }
        }
        if (file->primer.data != nullptr) {
            // The remapping works on a copy, so the fuzzer's input bytes are never written.
            std::vector<uint8_t> copy(set.data, set.data + set.length);
            arrimxf_remap_local_tags(file, copy.data(), copy.size(), file->primer, itemLengthSize);
        }
    }

    // UID searches with UIDs taken from the input.
    if (size >= 16) {
        // The last 16 bytes of the input serve as the UID for every search below.
        const uint8_t* uid = data + size - 16;
        const uint8_t* key = nullptr;
        arrimxf_range_t found{};
        uint32_t lengthSize = 0;
        if (arrimxf_find_set_by_instance_uid(file, uid, &key, nullptr, &found) == 0)
            mxffuzz::RequireInside("set of an instance", found.data, found.length, data, size);
        if (arrimxf_find_section_of_generation_with_len(file, &found, &lengthSize, input, &arrimxf_key_color_processing,
                                                        uid) == 0)
            mxffuzz::RequireInside("set of a generation", found.data, found.length, data, size);
        if (arrimxf_find_section_of_instance_with_len(file, &found, &lengthSize, input, &arrimxf_key_color_processing,
                                                      1, uid) == 0)
            mxffuzz::RequireInside("set of an instance UID", found.data, found.length, data, size);
        bool ber = false;
        // The descriptive-set search gets everything before that UID as its reference bytes.
        const arrimxf_range_t references = {data, size - 16};
        if (arrimxf_find_dm_by_index(file, references, &found, &ber, -1) == 0)
            mxffuzz::RequireInside("descriptive set", found.data, found.length, data, size);
    }
    // Only when selecting generation index -1 succeeds is the active-generation search run.
    if (arrimxf_set_active_generation_index(file, -1) == 0) {
        arrimxf_range_t found{};
        uint32_t lengthSize = 0;
        if (arrimxf_find_section_of_active_generation_with_len(file, &found, &lengthSize, input,
                                                               &arrimxf_key_color_processing) == 0)
            mxffuzz::RequireInside("set of the active generation", found.data, found.length, data, size);
    }
    arrimxf_release(file);
    return 0;
}
