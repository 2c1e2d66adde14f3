// Opens the input as a whole clip the way the program does (mode 7, a read call-back that answers
// -1 at the end of the input, dynamic mode, 1 MiB metadata buffer), then sweeps the getters, the
// first frames' offsets, lengths, picture and sound spans, frame 0's package and its per-frame
// metadata, the identifications, and recovery when flagged. Every span answered with status 0
// must lie inside the input, and the picture and sound inside their package.

#include "MxfSpanCheck.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfRecovery.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The fuzz input, reached by the call-backs through user_data.
struct Input
{
    const uint8_t* data;
    size_t size;
};

void Quiet(const char*, unsigned) {}

// Serves reads from the input. A negative offset counts from the end: with 100 bytes, -16 reads
// from 84. Positions outside the input answer -1. A read near the end is cut short: asking 32
// bytes at 90 of 100 copies 10.
int64_t Read(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where, uint64_t size,
             void* user)
{
    const auto* input = static_cast<const Input*>(user);
    int64_t position = where->offset;
    if (position < 0)
        position += static_cast<int64_t>(input->size);
    if (position < 0 || static_cast<uint64_t>(position) >= input->size)
        return -1;
    const uint64_t count = std::min<uint64_t>(size, input->size - static_cast<uint64_t>(position));
    std::memcpy(buffer->host_address + offsetInBuffer, input->data + position, count);
    return static_cast<int64_t>(count);
}

// Reports the input's length as the file size.
int Attributes(arrimxf_file_attrib_t* attributes, void* user)
{
    attributes->file_size = static_cast<const Input*>(user)->size;
    return 0;
}

// The first frames' package, picture and sound spans: inside the input, the elements inside their
// package.
void SweepFrames(arrimxf_file_t* file, uint64_t size)
{
    for (uint64_t frame = 0; frame < 8; ++frame) {
        uint64_t package = 0;
        uint64_t length = 0;
        const bool located = arrimxf_get_cp_offset(file, frame, &package) == 0;
        const bool whole = located && arrimxf_get_cp_length(file, frame, &length) == 0;
        if (located)
            mxffuzz::RequireInside("package", package, whole ? length : 1, 0, size);
        uint64_t offset = 0;
        uint64_t bytes = 0;
        if (arrimxf_get_video_frame_span(file, frame, &offset, &bytes) == 0)
            mxffuzz::RequireInside("picture", offset, bytes, whole ? package : 0, whole ? length : size);
        if (arrimxf_get_audio_frame_span(file, frame, 0, &offset, &bytes) == 0)
            mxffuzz::RequireInside("sound", offset, bytes, whole ? package : 0, whole ? length : size);
        if (arrimxf_get_cp_metadata_offset(file, frame, &offset, &bytes) == 0)
            mxffuzz::RequireInside("metadata", offset, bytes, 0, size);
        arrimxf_index_data_t index{};
        if (arrimxf_get_index_data(file, frame, &index) == 0)
            mxffuzz::RequireInside("index data", index.offset, index.length, 0, size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrimxf_log_init(0, &Quiet);
    const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
    // If setup fails, the run ends without opening anything.
    if (arrimxf_init(&block) != 0)
        return 0;
    Input input{data, size};
    arrimxf_callbacks_t callbacks{};
    callbacks.read = &Read;
    callbacks.get_attrib = &Attributes;
    callbacks.user_data = &input;
    callbacks.min_io = 1;
    int status = 0;
    // status is filled even when a file is returned; it is read below to decide on recovery.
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
        SweepFrames(file, size);
        if (arrimxf_get_cp_offset(file, 0, &value) == 0 && arrimxf_get_cp_length(file, 0, &length) == 0) {
            mxffuzz::RequireInside("package 0", value, length, 0, size);
            // The package is copied only after the check above shows it lies inside the input, so
            // the copy reads only input bytes.
            std::vector<uint8_t> package(data + value, data + value + length);
            arrimxf_content_package_t record{};
            arrimxf_media_buffer_address_set(&record.package, package.data());
            record.package.size = length;
            // total_length holds 32 bits, so the content package is read only when the length
            // fits.
            record.total_length = static_cast<uint32_t>(length);
            if (length <= UINT32_MAX && arrimxf_get_cp_data(file, 0, &record) == 0) {
                // These views are positions within the package copy, so they are checked against
                // the package length rather than the input.
                mxffuzz::RequireInside("picture view", record.picture.position, record.picture_essence_length, 0,
                                       length);
                mxffuzz::RequireInside("sound view", record.sound.position, record.sound_stride, 0, length);
                mxffuzz::RequireInside("data view", record.data.position, record.data_size, 0, length);
            }
            arrimxf_dynamic_metadata_t dynamic;
            // Runs whether or not the content-package read succeeded, on the record as it then
            // stands.
            arrimxf_get_cp_dyn_metadata(file, &record, &dynamic);
        }
        arrimxf_identification_t identifications[ARRIMXF_MAX_IDENTIFICATIONS];
        arrimxf_identifications_get(file, identifications, ARRIMXF_MAX_IDENTIFICATIONS, &a);
        // Recovery is tried only when opening flagged it; the frames are swept again after a
        // successful recovery.
        if (status == ARRIMXF_RECOVERY_NEEDED) {
            arrimxf_recovery_result_t result;
            if (arrimxf_attempt_recovery(file, &result) == 0)
                SweepFrames(file, size);
        }
        arrimxf_close(file);
    }
    // Pairs with the arrimxf_init at the start of each run.
    arrimxf_exit();
    return 0;
}
