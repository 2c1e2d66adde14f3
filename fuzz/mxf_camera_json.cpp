// Feeds one text to every camera JSON reader (the six schemas, the LUT 3D design and the frame
// lines) and writes back what was read.

#include "mxf/ArriMxfMetadata.h"

#include <cstdint>
#include <string>

namespace {

// Log sink that drops every message; it is handed to arrimxf_log_init so the readers' complaints
// about malformed JSON print nothing while fuzzing.
void Quiet(const char*, unsigned) {}

// Reads the text into a zeroed record and stops unless the reader answers 0. It then writes the
// record into a 16 KiB stack buffer, and feeds any positive written length back through the same
// reader, so the writer's output is fuzzed as reader input too.
template <typename Record>
void ReadAndWrite(int (*read)(Record*, const char*, size_t), int64_t (*write)(const Record*, char*, size_t),
                  const std::string& text)
{
    Record record{};
    if (read(&record, text.data(), text.size()) != 0)
        return;
    char buffer[16384];
    // A zero or negative answer from the writer skips the second read, so only bytes the writer
    // reports as written are read back.
    const int64_t length = write(&record, buffer, sizeof(buffer));
    if (length > 0) {
        Record again{};
        read(&again, buffer, static_cast<size_t>(length));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrimxf_log_init(0, &Quiet);
    const std::string text(reinterpret_cast<const char*>(data), size);

    ReadAndWrite(arrimxf_metadata_convert_dev_info_from_json, arrimxf_metadata_convert_dev_info_to_json, text);
    ReadAndWrite(arrimxf_metadata_convert_lensdata_from_json, arrimxf_metadata_convert_lensdata_to_json, text);
    ReadAndWrite(arrimxf_metadata_convert_lensconverter_from_json, arrimxf_metadata_convert_lensconverter_to_json,
                 text);
    ReadAndWrite(arrimxf_metadata_convert_rec_slate_from_json, arrimxf_metadata_convert_rec_slate_to_json, text);
    ReadAndWrite(arrimxf_metadata_convert_rec_medium_from_json, arrimxf_metadata_convert_rec_medium_to_json, text);
    ReadAndWrite(arrimxf_metadata_convert_look_video_param_from_json, arrimxf_metadata_convert_look_video_param_to_json,
                 text);

    arrimxf_lut_design_data_t design{};
    if (arrimxf_metadata_convert_lut_design_data_from_json(&design, text.data(), text.size()) == 0) {
        // Room for the design value at four characters per three bytes, plus 1024 bytes. For
        // example, a design_value_length of 30 gives 4 * 32 / 3 = 42, plus 1024, which is 1066
        // bytes.
        std::string buffer(4 * (size_t{design.design_value_length} + 2) / 3 + 1024, '\0');
        arrimxf_metadata_convert_lut_design_data_to_json(&design, buffer.data(), buffer.size());
    }
    // The free runs after success and failure alike, on a record that started zeroed.
    arrimxf_metadata_convert_lut_design_data_from_json_free(&design);

    char fileName[128];
    arrimxf_frameline_rect_t rects[8];
    size_t count = 0;
    // Takes up to 8 rectangles and a file name of at most 128 bytes; count receives how many
    // rectangles were read, and only that many are written back.
    if (arrimxf_metadata_convert_frameline_from_json(fileName, sizeof(fileName), rects, 8, &count, text.data(),
                                                     text.size()) == 0) {
        char buffer[16384];
        arrimxf_metadata_convert_frameline_to_json(fileName, rects, count, buffer, sizeof(buffer));
    }

    char decoded[512];
    // Both string conversions take c_str(), so they see the input only up to its first NUL byte.
    // Each writes into a 512-byte buffer whose size is passed.
    arrimxf_json_to_str(decoded, text.c_str(), sizeof(decoded));
    char escaped[512];
    arrimxf_str_to_json(escaped, text.c_str(), sizeof(escaped));
    return 0;
}
