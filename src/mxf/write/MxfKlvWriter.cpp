// KLV building blocks of the clip writer: BER lengths, fill items, alignment gaps and the bounded
// output window.

#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/write/MxfWriterWindow.h"

#include <cstring>

namespace arrimxf::writer {

namespace {

// Key copied to the start of each fill item, by Window::fill and by arrimxf_write_filler_header.
constexpr uint8_t kFillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                  0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

} // namespace

// Stores the low `width` bytes of value most significant first, filling from the last byte
// backward, so higher bytes are dropped. For example, value 0x1234 with width 3 gives 00 12 34. A
// width of 0 writes nothing.
void PutBe(uint8_t* at, uint64_t value, uint32_t width)
{
    for (uint32_t i = width; i > 0; --i) {
        at[i - 1] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// An alignment of 0 or 1 leaves the position unchanged. For example, position 1000 with alignment
// 512 has remainder 488 and rounds up to 1000 + 24 = 1024.
uint64_t AlignUp(uint64_t position, uint64_t alignment)
{
    if (alignment <= 1)
        return position;
    const uint64_t remainder = position % alignment;
    return remainder == 0 ? position : position + (alignment - remainder);
}

// Unlike AlignUp, the end point comes from arrimxf_align_size64, which is given kMinimumGap.
// fillTo passes the result to Window::fill, and fill rejects any nonzero total below kMinimumGap.
uint64_t AlignmentGap(uint64_t position, uint64_t alignment)
{
    if (alignment <= 1)
        return 0;
    uint64_t aligned = position;
    arrimxf_align_size64(&aligned, alignment, kMinimumGap);
    return aligned - position;
}

// Only checks that count fits: it writes nothing and leaves fUsed as it is. On failure it logs the
// window's function name and the caller's line, so the log points at the entry that overflowed.
int Window::reserve(uint64_t count, int line) const
{
    if (count <= room())
        return ARRIMXF_OK;
    arrimxf_log(0, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", fFunction, line,
                static_cast<unsigned long>(count), static_cast<unsigned long>(fUsed),
                static_cast<unsigned long>(fCapacity));
    return ARRIMXF_ERR_NO_SPACE;
}

// On ARRIMXF_ERR_NO_SPACE nothing is copied and fUsed stays unchanged. memcpy is skipped for a
// count of 0, so source is not read then.
int Window::bytes(const void* source, uint64_t count, int line)
{
    if (const int status = reserve(count, line); status != ARRIMXF_OK)
        return status;
    if (count != 0)
        std::memcpy(cursor(), source, count);
    fUsed += count;
    return ARRIMXF_OK;
}

// Same contract as bytes(): the zeros are written and counted only when all of them fit.
int Window::zeros(uint64_t count, int line)
{
    if (const int status = reserve(count, line); status != ARRIMXF_OK)
        return status;
    if (count != 0)
        std::memset(cursor(), 0, count);
    fUsed += count;
    return ARRIMXF_OK;
}

// Reserves exactly width bytes, then writes value big-endian through PutBe, which drops any bytes
// of value above width.
int Window::be(uint64_t value, uint32_t width, int line)
{
    if (const int status = reserve(width, line); status != ARRIMXF_OK)
        return status;
    PutBe(cursor(), value, width);
    fUsed += width;
    return ARRIMXF_OK;
}

// The scratch field holds 9 bytes, the 1 + 8 of the longest BER form. A fieldSize of 0 lets
// arrimxf_write_ber_length choose the shortest form, and size receives the size actually used.
int Window::ber(uint64_t length, uint32_t fieldSize, int line)
{
    uint8_t field[9];
    uint32_t size = fieldSize;
    if (const int status = arrimxf_write_ber_length(field, length, &size); status != ARRIMXF_OK)
        return status;
    return bytes(field, size, line);
}

// Lays out a 16-byte key, a 4-byte BER length of total − 20, and zeros, so the item covers exactly
// total bytes. For example, total 100 writes 0x83 00 00 50 (that is, 80) after the key, followed
// by 80 zero bytes.
int Window::fill(uint64_t total, int line)
{
    if (total == 0)
        return ARRIMXF_OK;
    if (total < kMinimumGap) {
        arrimxf_log(0, "%s:%d fill of %lu bytes is below the minimum of %u", fFunction, line,
                    static_cast<unsigned long>(total), kMinimumGap);
        return ARRIMXF_ERR_INTERNAL;
    }
    if (const int status = reserve(total, line); status != ARRIMXF_OK)
        return status;
    uint8_t* at = cursor();
    std::memcpy(at, kFillKey, 16);
    uint32_t size = 4;
    if (const int status = arrimxf_write_ber_length(at + 16, total - 20, &size); status != ARRIMXF_OK)
        return status;
    std::memset(at + 20, 0, total - 20);
    fUsed += total;
    return ARRIMXF_OK;
}

// base is the stream position of the window's first byte, so base + fUsed is the absolute position
// that gets padded to the boundary.
int Window::fillTo(uint64_t base, uint64_t alignment, int line)
{
    return fill(AlignmentGap(base + fUsed, alignment), line);
}

} // namespace arrimxf::writer

extern "C" {

// field_size is both input and output. A value of 0 picks the shortest of 1, 2, 4 or 8 bytes; an
// explicit 1, 2, 4, 5 or 8 is accepted when the length fits. For example, 300 with size 0 gets
// size 4 and is written as 0x83 00 01 2C. The long form is 0x80 + n followed by n value bytes.
int arrimxf_write_ber_length(uint8_t* out, uint64_t length, uint32_t* field_size)
{
    static constexpr const char* kFunction = "arrimxf_write_ber_length";
    if (out == nullptr || field_size == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint32_t size = *field_size;
    if (size == 0) {
        if (length < 128)
            size = 1;
        else if (length < 256)
            size = 2;
        else if (length < (uint64_t{1} << 24))
            size = 4;
        else if (length < (uint64_t{1} << 56))
            size = 8;
        else {
            arrimxf_log(0, "%s: invalid length %llu", "arrimxf_minimum_ber_field_length",
                        static_cast<unsigned long long>(length));
            *field_size = 0;
            return ARRIMXF_ERR_RANGE;
        }
    }
    if (size == 1) {
        if (length >= 128) {
            arrimxf_log(0, "%s: invalid length %llu", kFunction, static_cast<unsigned long long>(length));
            return ARRIMXF_ERR_RANGE;
        }
        out[0] = static_cast<uint8_t>(length);
        *field_size = 1;
        return ARRIMXF_OK;
    }
    if (size != 2 && size != 4 && size != 5 && size != 8) {
        arrimxf_log(0, "%s: invalid field length %u", kFunction, size);
        return ARRIMXF_ERR_RANGE;
    }
    const uint32_t valueBytes = size - 1;
    // For size 8 there are 7 value bytes, so lengths of 2^56 or more are rejected here as well.
    if (valueBytes < 8 && (length >> (8 * valueBytes)) != 0) {
        arrimxf_log(0, "%s: invalid length %llu", kFunction, static_cast<unsigned long long>(length));
        return ARRIMXF_ERR_RANGE;
    }
    out[0] = static_cast<uint8_t>(0x80 + valueBytes);
    arrimxf::writer::PutBe(out + 1, length, valueBytes);
    *field_size = size;
    return ARRIMXF_OK;
}

// Returns the header size, 16 plus the BER field size. The value bytes themselves are not written
// here.
int64_t arrimxf_write_filler_header(uint8_t* out, uint64_t length, uint32_t* field_size)
{
    if (out == nullptr || field_size == nullptr)
        return arrimxf::NullArgument("arrimxf_write_filler_header");
    std::memcpy(out, arrimxf::writer::kFillKey, 16);
    if (const int status = arrimxf_write_ber_length(out + 16, length, field_size); status != ARRIMXF_OK)
        return status;
    return 16 + *field_size;
}

// Copies the fixed 16-byte header into the start of the caller's buffer.
int arrimxf_fill_umid_smpte_header(uint8_t* out16)
{
    static constexpr uint8_t kUmidHeader[16] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05,
                                                0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    if (out16 == nullptr)
        return arrimxf::NullArgument("arrimxf_fill_umid_smpte_header");
    std::memcpy(out16, kUmidHeader, 16);
    return ARRIMXF_OK;
}

} // extern "C"
