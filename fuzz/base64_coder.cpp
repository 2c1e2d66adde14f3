// Decodes any text in blocks of sizes taken from the input, into buffers of exactly the documented
// bound, and checks that encoding any data and decoding it again gives the data back.

#include "foundation/QvBase64.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Decode(const char* text, size_t length, size_t blockSize)
{
    base64_decodestate state;
    base64_init_decodestate(&state);
    std::string data;
    for (size_t offset = 0; offset < length; offset += blockSize) {
        const size_t block = length - offset < blockSize ? length - offset : blockSize;
        std::vector<char> out(3 * block / 4 + 1);
        const size_t written = base64_decode_block(text + offset, block, out.data(), &state);
        if (written > out.size())
            std::abort();
        data.append(out.data(), written);
    }
    return data;
}

std::string Encode(const char* data, size_t length, size_t blockSize)
{
    base64_encodestate state;
    base64_init_encodestate(&state);
    std::string text;
    for (size_t offset = 0; offset < length; offset += blockSize) {
        const size_t block = length - offset < blockSize ? length - offset : blockSize;
        std::vector<char> out(4 * ((block + 2) / 3));
        const size_t written = base64_encode_block(data + offset, block, out.data(), &state);
        if (written > out.size())
            std::abort();
        text.append(out.data(), written);
    }
    char end[3];
    text.append(end, base64_encode_blockend(end, &state));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the block size (1..256); the rest is the input.
    const size_t blockSize = static_cast<size_t>(data[0]) + 1;
    const char* input = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    (void)Decode(input, length, blockSize);

    const std::string text = Encode(input, length, blockSize);
    if (text.size() != 4 * ((length + 2) / 3) ||
        Decode(text.data(), text.size(), blockSize) != std::string(input, length))
        std::abort();
    return 0;
}
