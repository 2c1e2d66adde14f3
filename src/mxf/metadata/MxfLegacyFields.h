/*
 * Reads and writes integer and float fields at fixed offsets in byte arrays whose size is known at
 * compile time. LegacyFields is a read-only view over a caller's array. LegacyFieldWriter writes
 * through a reference to a mutable array, and its reader() gives a view of the same bytes, so
 * fields just written can be read back. Every accessor checks offset and width against Size with
 * static_assert. Multi-byte values are built byte by byte in the named byte order, so neither
 * alignment nor host endianness affects the result.
 */
#pragma once
// Field access to the fixed-size legacy ARRI records (the 4,096-byte ArriFileV3 header, little-endian;
// the 256-byte per-frame block, big-endian). Offsets are template arguments, so a field outside
// its record is a compile error; no field is read by casting a pointer.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace arrimxf {

template <size_t Size>
class LegacyFields
{
public:
    // Only the address is kept, so the array must outlive the view.
    explicit LegacyFields(const uint8_t (&bytes)[Size]) : fBytes(bytes) {}

    template <size_t Offset>
    uint8_t u8() const
    {
        static_assert(Offset < Size);
        return fBytes[Offset];
    }
    // Walks from the highest byte down, so the bytes 78 56 34 12 give 0x12345678.
    template <size_t Offset, size_t Width>
    uint64_t le() const
    {
        static_assert(Width >= 1 && Width <= 8 && Offset + Width <= Size);
        uint64_t value = 0;
        for (size_t i = Width; i > 0; --i)
            value = value << 8 | fBytes[Offset + i - 1];
        return value;
    }
    // Walks from the lowest byte up, so the same bytes 78 56 34 12 give 0x78563412.
    template <size_t Offset, size_t Width>
    uint64_t be() const
    {
        static_assert(Width >= 1 && Width <= 8 && Offset + Width <= Size);
        uint64_t value = 0;
        for (size_t i = 0; i < Width; ++i)
            value = value << 8 | fBytes[Offset + i];
        return value;
    }
    template <size_t Offset>
    uint16_t le16() const
    {
        return static_cast<uint16_t>(le<Offset, 2>());
    }
    template <size_t Offset>
    uint32_t le32() const
    {
        return static_cast<uint32_t>(le<Offset, 4>());
    }
    template <size_t Offset>
    uint16_t be16() const
    {
        return static_cast<uint16_t>(be<Offset, 2>());
    }
    template <size_t Offset>
    uint32_t be32() const
    {
        return static_cast<uint32_t>(be<Offset, 4>());
    }
    template <size_t Offset>
    float leFloat() const
    {
        // The 32 bits are reinterpreted, not converted numerically: 0x3F800000 gives 1.0f.
        return std::bit_cast<float>(le32<Offset>());
    }
    template <size_t Offset>
    float beFloat() const
    {
        return std::bit_cast<float>(be32<Offset>());
    }
    const uint8_t* bytes() const { return fBytes; }

private:
    const uint8_t* fBytes;
};

template <size_t Size>
class LegacyFieldWriter
{
public:
    explicit LegacyFieldWriter(uint8_t (&bytes)[Size]) : fBytes(bytes) {}

    template <size_t Offset>
    void u8(uint8_t value) const
    {
        static_assert(Offset < Size);
        fBytes[Offset] = value;
    }
    template <size_t Offset, size_t Width>
    void le(uint64_t value) const
    {
        static_assert(Width >= 1 && Width <= 8 && Offset + Width <= Size);
        for (size_t i = 0; i < Width; ++i) {
            // Stores the lowest byte first and shifts right by eight each step. Bits beyond Width
            // bytes are dropped.
            fBytes[Offset + i] = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }
    template <size_t Offset, size_t Width>
    void be(uint64_t value) const
    {
        static_assert(Width >= 1 && Width <= 8 && Offset + Width <= Size);
        // Fills from the last byte backwards, so the lowest byte of value lands at Offset + Width
        // - 1.
        for (size_t i = Width; i > 0; --i) {
            fBytes[Offset + i - 1] = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }
    template <size_t Offset>
    void le16(uint16_t value) const
    {
        le<Offset, 2>(value);
    }
    template <size_t Offset>
    void le32(uint32_t value) const
    {
        le<Offset, 4>(value);
    }
    template <size_t Offset>
    void be16(uint16_t value) const
    {
        be<Offset, 2>(value);
    }
    template <size_t Offset>
    void be32(uint32_t value) const
    {
        be<Offset, 4>(value);
    }
    template <size_t Offset>
    void leFloat(float value) const
    {
        le32<Offset>(std::bit_cast<uint32_t>(value));
    }
    template <size_t Offset>
    void beFloat(float value) const
    {
        be32<Offset>(std::bit_cast<uint32_t>(value));
    }
    // The view shares the writer's bytes, so later writes through the writer show up in it.
    LegacyFields<Size> reader() const { return LegacyFields<Size>(fBytes); }

private:
    uint8_t (&fBytes)[Size];
};

using HeaderFields = LegacyFields<4096>;
using HeaderFieldWriter = LegacyFieldWriter<4096>;
using DynamicBlockFields = LegacyFields<256>;
using DynamicBlockFieldWriter = LegacyFieldWriter<256>;

} // namespace arrimxf
