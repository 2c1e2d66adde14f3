// Feeds one block to the legacy-metadata conversions, each on a block of its declared size: the
// first byte picks the ArriFileV3 header (4,096 bytes), a legacy 3D LUT block (its length field set
// to the bytes given), look file information, or the per-frame block (256 bytes).

#include "mxf/ArriMxfMetadata.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Log sink that drops every message.
void Quiet(const char*, unsigned) {}

// Copies at most one header's worth of bytes and leaves the rest zero. It converts the header to
// an RDD 55 descriptor and, on success, back again. Then it reads the aspect ratio, round-trips
// the dynamic metadata, and overlays a per-frame block cut from the header's first bytes.
void Header(const uint8_t* data, size_t size)
{
    arrimxf_arri_file_header_t header{};
    std::memcpy(header.bytes, data, std::min(size, sizeof(header.bytes)));
    arrimxf_picture_essence_processing_subdescriptor_t processing{};
    arrimxf_texture_processing_subdescriptor_t texture{};
    arrimxf_clip_subdescriptor_t clip{};
    arrimxf_picture_essence_descriptor_t descriptor{};
    // The descriptor's subdescriptor pointers must point at records the caller owns; here all of
    // them live on the stack.
    descriptor.processing = &processing;
    descriptor.texture = &texture;
    descriptor.clip = &clip;
    // The parity of the block size picks the flag, so inputs reach both values.
    if (arrimxf_4k_to_rdd55_descriptor(&header, size % 2 == 0, &descriptor) == 0) {
        arrimxf_arri_file_header_t back{};
        arrimxf_rdd55_descriptor_to_4k(&descriptor, &back);
    }
    arrimxf_rational_t ratio{};
    arrimxf_aspect_ratio_from_4k_legacy(&header, &ratio);
    arrimxf_dynamic_metadata_t record{};
    arrimxf_add_4k_legacy_to_dynmeta(&header, &record);
    arrimxf_add_dynmeta_to_4k_legacy(&record, &header);
    arrimxf_dynmeta_legacy_t block{};
    std::memcpy(block.bytes, header.bytes, sizeof(block.bytes));
    arrimxf_overlay_dynamic_metadata(&header, &block);
}

// Pads the block to at least 28 bytes, overwrites its first four bytes with its total length
// (big-endian), and converts it into a LUT whose sample buffer is as large as the block. On
// success it converts the LUT back.
void Lut(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> block(data, data + size);
    // Byte 27 is read below, so shorter blocks are padded with zeros to make it exist.
    if (block.size() < 28)
        block.resize(28);
    const uint32_t length = static_cast<uint32_t>(block.size());
    // For example, a 28-byte block gets 00 00 00 1C here, so its length field always matches the
    // bytes given.
    block[0] = static_cast<uint8_t>(length >> 24);
    block[1] = static_cast<uint8_t>(length >> 16);
    block[2] = static_cast<uint8_t>(length >> 8);
    block[3] = static_cast<uint8_t>(length);
    std::vector<uint8_t> samples(block.size());
    arrimxf_lut3d_t lut{};
    lut.data = samples.data();
    lut.data_length = static_cast<uint32_t>(samples.size());
    arrimxf_color_encoding_t source{};
    // Byte 27 modulo 5 gives a third argument from 0 to 4.
    if (arrimxf_lut3d_legacy_to_rdd55(&source, block.data(), block[27] % 5, &lut) == 0) {
        // The output is sized as the offset the library reports for 64, plus the sample length the
        // conversion left in lut.
        std::vector<uint8_t> back(arrimxf_arri_lut_data_offset_get(64) + lut.data_length);
        uint32_t index = 0;
        arrimxf_lut3d_rdd55_to_legacy(&lut, &index, back.data());
    }
}

void Look(const uint8_t* data, size_t size)
{
    arrimxf_color_processing_t processing{};
    // An empty block reaches the reader as a null pointer with length 0.
    if (arrimxf_look_file_information_to_rdd55(size != 0 ? data : nullptr, size, &processing) == 0) {
        std::vector<uint8_t> back(76 + 128);
        arrimxf_rdd55_to_look_file_information(&processing, back.data(), back.size());
    }
}

void Dynamic(const uint8_t* data, size_t size)
{
    arrimxf_dynmeta_legacy_t block{};
    std::memcpy(block.bytes, data, std::min(size, sizeof(block.bytes)));
    // Flags 0 to 3 cover all four combinations of the two booleans: bit 0 drives the first and bit
    // 1 the second.
    for (int flags = 0; flags < 4; ++flags) {
        arrimxf_dynamic_metadata_t record{};
        arrimxf_dynmeta_legacy_to_dynmeta(&block, (flags & 1) != 0, (flags & 2) != 0, &record);
        arrimxf_dynmeta_legacy_t back{};
        arrimxf_dynmeta_to_dynmeta_legacy(&record, &back);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrimxf_log_init(0, &Quiet);
    // The static runs the conversion setup once per process; its result is not used.
    static const bool started = arrimxf_metadata_convert_init() == 0;
    (void)started;
    // An empty input has no selector byte, so it does nothing.
    if (size == 0)
        return 0;
    const uint8_t* block = data + 1;
    const size_t blockSize = size - 1;
    // The first byte modulo 4 picks the converter; the remaining bytes are its block.
    switch (data[0] % 4) {
    case 0:
        Header(block, blockSize);
        break;
    case 1:
        Lut(block, blockSize);
        break;
    case 2:
        Look(block, blockSize);
        break;
    default:
        Dynamic(block, blockSize);
        break;
    }
    return 0;
}
