// Opens the input as a whole clip through the read and attribute call-backs (dynamic mode, 1 MiB
// metadata buffer), then sweeps the getters, the first frames' offsets, lengths and picture spans,
// frame 0's package and its per-frame metadata, the identifications, and recovery when flagged.

#include "mxf/ArriMxf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Input
{
    const uint8_t* data;
    size_t size;
};

void Quiet(const char*, unsigned) {}

int64_t Read(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where, uint64_t size,
             void* user)
{
    const auto* input = static_cast<const Input*>(user);
    int64_t position = where->offset;
    if (position < 0)
        position += static_cast<int64_t>(input->size);
    if (position < 0 || static_cast<uint64_t>(position) >= input->size)
        return 0;
    const uint64_t count = std::min<uint64_t>(size, input->size - static_cast<uint64_t>(position));
    std::memcpy(buffer->host_address + offsetInBuffer, input->data + position, count);
    return static_cast<int64_t>(count);
}

int Attributes(arrimxf_file_attrib_t* attributes, void* user)
{
    attributes->file_size = static_cast<const Input*>(user)->size;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrimxf_log_init(0, &Quiet);
    const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
    if (arrimxf_init(&block) != 0)
        return 0;
    Input input{data, size};
    arrimxf_callbacks_t callbacks{};
    callbacks.read = &Read;
    callbacks.get_attrib = &Attributes;
    callbacks.user_data = &input;
    callbacks.min_io = 1;
    int status = 0;
    arrimxf_file_t* file = arrimxf_open(7, &status, &callbacks);
    if (file != nullptr) {
        uint64_t value = 0;
        uint64_t length = 0;
        arrimxf_get_duration(file, &value);
        uint64_t sizes[ARRIMXF_CP_SIZE_COUNT];
        arrimxf_cp_sizes(file, sizes);
        uint32_t a = 0;
        uint32_t b = 0;
        arrimxf_get_essence_types(file, &a, &b);
        arrimxf_metadata_variants_get(file, &a, &b);
        for (uint64_t frame = 0; frame < 8; ++frame) {
            arrimxf_get_cp_offset(file, frame, &value);
            arrimxf_get_cp_length(file, frame, &length);
            arrimxf_get_video_frame_span(file, frame, &value, &length);
        }
        if (arrimxf_get_cp_offset(file, 0, &value) == 0 && arrimxf_get_cp_length(file, 0, &length) == 0 &&
            value < size && length <= size - value) {
            std::vector<uint8_t> package(data + value, data + value + length);
            arrimxf_content_package_t record{};
            arrimxf_media_buffer_address_set(&record.package, package.data());
            record.package.size = length;
            record.total_length = static_cast<uint32_t>(length);
            arrimxf_get_cp_data(file, 0, &record);
            arrimxf_dynamic_metadata_t dynamic;
            arrimxf_get_cp_dyn_metadata(file, &record, &dynamic);
        }
        arrimxf_identification_t identifications[ARRIMXF_MAX_IDENTIFICATIONS];
        arrimxf_identifications_get(file, identifications, ARRIMXF_MAX_IDENTIFICATIONS, &a);
        if (status == ARRIMXF_RECOVERY_NEEDED) {
            arrimxf_recovery_result_t result;
            arrimxf_attempt_recovery(file, &result);
        }
        arrimxf_close(file);
    }
    arrimxf_exit();
    return 0;
}
