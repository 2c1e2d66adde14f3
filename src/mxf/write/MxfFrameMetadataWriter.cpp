// Per-frame dynamic metadata of a written clip: the RDD 55 streaming data sets in the package's
// data area (each set with only the values whose present flag is set), or the 256-byte legacy block
// in the picture metadata set of legacy clips.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfDynamicFields.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstring>
#include <iterator>

namespace arrimxf::writer {

namespace {

// One streaming data set: its key, its field table with the count, and the name used in the
// failure line.
struct DataSet
{
    const arrimxf_match_key_t* key;
    const DynamicField* fields;
    size_t count;
    const char* name; // in the failure line
};

// Table order is the order the sets appear in the data area.
const DataSet kDataSets[] = {
    {&arrimxf_key_camera_position_and_orientation, kDynamicPositionFields, std::size(kDynamicPositionFields),
     "camera position and orientation"},
    {&arrimxf_key_lens_configuration, kDynamicLensFields, std::size(kDynamicLensFields), "lens configuration"},
    {&arrimxf_key_frame_capture, kDynamicCaptureFields, std::size(kDynamicCaptureFields), "frame capture"},
};

// A key as written: registered labels take the given byte 5, placeholders keep theirs.
void PutKey(uint8_t* out, const arrimxf_match_key_t& record, uint8_t byte5)
{
    // Every call here passes 0x01; unverified placeholder keys keep their own byte 5.
    std::memcpy(out, record.ul, 16);
    if ((record.value_type & ARRIMXF_VT_UNVERIFIED) == 0)
        out[5] = byte5;
}

// One universal set item {key, 4-byte BER length, value} of a present value.
int WriteItem(Window& window, const DynamicField& field, const arrimxf_dynamic_metadata_t& md)
{
    // Field offsets index the metadata struct as raw bytes; numbers are converted to big-endian in
    // `value`, while text is written straight from the struct.
    const auto* record = reinterpret_cast<const uint8_t*>(&md);
    uint8_t value[8] = {};
    const uint8_t* bytes = value;
    uint64_t length = field.width;
    switch (field.kind) {
    case DynamicKind::Text: {
        arrimxf_utf16_string_t text;
        std::memcpy(&text, record + field.value, sizeof text);
        // text.length counts bytes of the stored UTF-16 array, so a length past the array is
        // rejected rather than read beyond it.
        if (text.length > sizeof text.text)
            return ARRIMXF_ERR_INVALID_DATA;
        length = text.length;
        bytes = record + field.value + offsetof(arrimxf_utf16_string_t, text);
        break;
    }
    case DynamicKind::Rational: {
        uint32_t parts[2];
        // Two native 32-bit parts become 8 big-endian bytes.
        std::memcpy(parts, record + field.value, 8);
        PutBe(value, parts[0], 4);
        PutBe(value + 4, parts[1], 4);
        break;
    }
    default:
        // Width 1 is copied, width 2 swapped; any other width reads 4 bytes.
        if (field.width == 1) {
            value[0] = record[field.value];
        } else if (field.width == 2) {
            uint16_t number;
            std::memcpy(&number, record + field.value, 2);
            PutBe(value, number, 2);
        } else {
            // Floats keep their bits.
            uint32_t number;
            std::memcpy(&number, record + field.value, 4);
            PutBe(value, number, 4);
        }
        break;
    }
    uint8_t key[16];
    PutKey(key, *field.key, 0x01);
    int status = window.bytes(key, 16, __LINE__);
    // Each write runs only if all earlier ones succeeded, so the first failure is returned.
    status = status != ARRIMXF_OK ? status : window.ber(length, 4, __LINE__);
    return status != ARRIMXF_OK ? status : window.bytes(bytes, length, __LINE__);
}

// A streaming data set: key, 4-byte BER length (written last), the data stream ID item, then the
// present values in order.
int WriteDataSet(Window& window, const DataSet& set, const CpLayout& cp, const arrimxf_dynamic_metadata_t& md)
{
    // The start is kept to patch this set's length once its present values are known.
    const uint64_t start = window.used();
    uint8_t key[16];
    PutKey(key, *set.key, 0x01);
    int status = window.bytes(key, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(0, 4, __LINE__);
    if (status == ARRIMXF_OK) {
        uint8_t idKey[16];
        PutKey(idKey, arrimxf_key_data_stream_id, 0x01);
        status = window.bytes(idKey, 16, __LINE__);
    }
    status = status != ARRIMXF_OK ? status : window.ber(16, 4, __LINE__);
    // The data stream ID item is always written first, whatever the present flags.
    status = status != ARRIMXF_OK ? status : window.bytes(cp.dataStreamId, 16, __LINE__);
    const auto* record = reinterpret_cast<const uint8_t*>(&md);
    for (size_t i = 0; i < set.count && status == ARRIMXF_OK; ++i) {
        // `present` is the offset of a flag byte in the struct; zero leaves that value out.
        if (record[set.fields[i].present] != 0)
            status = WriteItem(window, set.fields[i], md);
    }
    if (status != ARRIMXF_OK)
        return status;
    // Patches the last three length bytes after the key and the length's first byte with the bytes
    // following the 20-byte key and length: a 100-byte set records 80.
    PutBe(window.data() + start + 17, window.used() - start - 20, 3);
    return ARRIMXF_OK;
}

} // namespace

// Variant 3 composes the data element of streaming sets filling cp.dataPart bytes; any other
// variant converts the metadata to the legacy block.
int ComposeFrameMetadata(const CpLayout& cp, uint32_t dynamicVariant, const arrimxf_dynamic_metadata_t& md,
                         uint8_t* out, uint64_t capacity, uint64_t* length)
{
    static constexpr const char* kFunction = "arrimxf_put_frame_metadata_cp";
    if (dynamicVariant != 3) {
        if (cp.legacyBlockOffset == 0 || capacity < ARRIMXF_LEGACY_DYNMETA_SIZE) {
            arrimxf_log(0, "%s: invalid data, %lu > %lu", kFunction,
                        static_cast<unsigned long>(cp.legacyBlockOffset + ARRIMXF_LEGACY_DYNMETA_SIZE),
                        static_cast<unsigned long>(cp.headLength));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        arrimxf_dynmeta_legacy_t block;
        // A failing conversion returns its own status, and nothing is copied out.
        if (const int status = arrimxf_dynmeta_to_dynmeta_legacy(&md, &block); status != ARRIMXF_OK)
            return status;
        std::memcpy(out, block.bytes, ARRIMXF_LEGACY_DYNMETA_SIZE);
        *length = ARRIMXF_LEGACY_DYNMETA_SIZE;
        return ARRIMXF_OK;
    }
    // The data area must hold exactly cp.dataPart bytes, and the window stops writes at that size.
    if (cp.dataPart == 0 || capacity < cp.dataPart) {
        arrimxf_log(0, "%s: invalid data, %lu > %lu", kFunction, static_cast<unsigned long>(cp.dataPart),
                    static_cast<unsigned long>(capacity));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    Window window(out, cp.dataPart, kFunction);
    // The outer data element gets the same placeholder length, patched once every set is in.
    int status = window.bytes(cp.dataElementKey, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(0, 4, __LINE__);
    for (const DataSet& set : kDataSets) {
        if (status != ARRIMXF_OK)
            break;
        status = WriteDataSet(window, set, cp, md);
        if (status != ARRIMXF_OK)
            arrimxf_log(0, "%s: writing %s failed.", kFunction, set.name);
    }
    if (status != ARRIMXF_OK)
        return status;
    // dataPart 512 with 480 used leaves 32 for the fill item; 500 used leaves 12, which no fill
    // item can take.
    PutBe(out + 17, window.used() - 20, 3);
    // The rest of the area is one fill item, which needs at least 20 bytes.
    const uint64_t rest = window.room();
    if (rest != 0 && rest < kMinimumGap) {
        arrimxf_log(0, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", kFunction, __LINE__,
                    static_cast<unsigned long>(kMinimumGap), static_cast<unsigned long>(window.used()),
                    static_cast<unsigned long>(window.capacity()));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if ((status = window.fill(rest, __LINE__)) != ARRIMXF_OK)
        return status;
    *length = cp.dataPart;
    return ARRIMXF_OK;
}

} // namespace arrimxf::writer

using namespace arrimxf::writer;

extern "C" {

int arrimxf_put_frame_metadata(arrimxf_file_t* file, arrimxf_cp_record_t* record,
                               const arrimxf_dynamic_metadata_t* frame_md)
{
    static constexpr const char* kFunction = "arrimxf_put_frame_metadata";
    if (record == nullptr || frame_md == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const WriterState& state = *State(file);
    const CpLayout& cp = state.config.cp;
    // The package's own bytes take the metadata, so that handles sharing a template never mix frames.
    if (record->package_size == 0) {
        arrimxf_log(0, "%s: package structures missing", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint8_t area[kDataPartSize];
    uint64_t length = 0;
    // The area is composed on the stack first, and the package is changed only once composing
    // succeeds.
    if (const int status = ComposeFrameMetadata(cp, state.config.dynamicVariant, *frame_md, area, sizeof area, &length);
        status != ARRIMXF_OK)
        return status;
    // Variant 3 targets the package's data start, planned by the record's picture size in VBE;
    // legacy clips take the block's fixed offset.
    const uint64_t at = state.config.dynamicVariant == 3
                            ? PlanPackage(cp, cp.vbe ? record->picture_bytes : cp.pictureBytes).dataStart
                            : cp.legacyBlockOffset;
    return PutMediaBytes(&record->buffer, file->callbacks, at, area, length);
}

// Computes the layout on demand, rebuilds the template when it is missing or its head length no
// longer matches, then composes directly into the template.
int arrimxfb_put_frame_metadata(arrimxf_builder_t* builder, const arrimxf_dynamic_metadata_t* frame_md)
{
    static constexpr const char* kFunction = "arrimxfb_put_frame_metadata";
    if (builder == nullptr || frame_md == nullptr)
        return arrimxf::NullArgument(kFunction);
    BuilderConfig& config = builder->writer;
    if (!config.cp.computed) {
        if (const int status = CalculateCpLayout(builder); status != ARRIMXF_OK)
            return status;
    }
    arrimxf_cpbuffers_t* buffers = builder->cpbuffers;
    // A head length differing from the layout's means the template was built for another layout;
    // CreateCpTemplate replaces builder->cpbuffers, so `buffers` is reread.
    if (buffers == nullptr || buffers->head_length != config.cp.headLength) {
        if (const int status = CreateCpTemplate(config.cp, &builder->cpbuffers, builder->static_slot >= 0);
            status != ARRIMXF_OK)
            return status;
        buffers = builder->cpbuffers;
    }
    // The template's own copy: packages completed from it afterwards carry these values.
    uint8_t* target = config.dynamicVariant == 3 ? buffers->data_area : buffers->data + config.cp.legacyBlockOffset;
    // A legacy offset of 0 gives capacity 0, which ComposeFrameMetadata rejects.
    const uint64_t capacity = config.dynamicVariant == 3
                                  ? buffers->data_area_size
                                  : (config.cp.legacyBlockOffset != 0 ? ARRIMXF_LEGACY_DYNMETA_SIZE : 0);
    uint64_t length = 0;
    return ComposeFrameMetadata(config.cp, config.dynamicVariant, *frame_md, target, capacity, &length);
}

} // extern "C"
