// Feeds the input to the streaming reader in pieces whose sizes the input chooses: its first byte
// gives the number of cut points, the next bytes their positions (as fractions of the rest). Every
// view handed to the frame call-back must lie inside the piece it was cut from.

#include "MxfSpanCheck.h"
#include "mxf/ArriMxfReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void Quiet(const char*, unsigned) {}

struct Piece
{
    const uint8_t* data;
    uint64_t size;
};

int Frame(arrimxf_media_buffer_t* views, void* user, uint64_t)
{
    const auto* piece = static_cast<const Piece*>(user);
    static const char* const kNames[] = {"picture view", "sound view", "data view"};
    for (int i = 0; i < 3; ++i) {
        if (views[i].host_address == nullptr)
            continue;
        mxffuzz::RequireInside(kNames[i], views[i].host_address, 0, piece->data, piece->size);
        mxffuzz::RequireInside(kNames[i], views[i].position, views[i].size, 0, piece->size);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    arrimxf_log_init(0, &Quiet);
    const arrimxf_init_block_t block{1u << 20, 16384, 1u << 24, 0, 0, 0};
    if (arrimxf_init(&block) != 0)
        return 0;
    const size_t cuts = std::min<size_t>(data[0] % 32, size - 1);
    const uint8_t* body = data + 1 + cuts;
    const size_t bodySize = size - 1 - cuts;
    std::vector<size_t> points;
    for (size_t i = 0; i < cuts; ++i)
        points.push_back(bodySize * data[1 + i] / 256);
    points.push_back(bodySize);
    std::sort(points.begin(), points.end());
    int status = 0;
    Piece current{nullptr, 0};
    arrimxf_file_t* stream = arrimxf_stream_init(5, &status, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, &Frame, &current, 1);
    if (stream != nullptr) {
        size_t from = 0;
        for (size_t to : points) {
            if (to <= from)
                continue;
            // Each piece in its own block of exactly its size.
            std::vector<uint8_t> piece(body + from, body + to);
            arrimxf_media_buffer_t buffer{};
            arrimxf_media_buffer_address_set(&buffer, piece.data());
            buffer.size = piece.size();
            current = Piece{piece.data(), piece.size()};
            arrimxf_stream_feed(stream, &buffer, piece.size());
            from = to;
        }
        arrimxf_close(stream);
    }
    arrimxf_exit();
    return 0;
}
