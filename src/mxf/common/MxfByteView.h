#pragma once
// The one bounds-checked view of bytes in memory that every reader of the library goes through:
// checked big- and little-endian reads at an offset, sub-ranges, and BER/KLV stepping. Offsets and
// lengths taken from a file are compared with the bytes remaining (in 64-bit); no code adds such a
// value to a pointer before the check.

#include "mxf/ArriMxfLibrary.h"

#include <cstdint>
#include <cstring>

namespace arrimxf {

constexpr uint32_t kKeySize = 16;

class ByteView
{
public:
    constexpr ByteView() = default;
    constexpr ByteView(const uint8_t* data, uint64_t size) : fData(data), fSize(data != nullptr ? size : 0) {}
    explicit constexpr ByteView(arrimxf_range_t range) : ByteView(range.data, range.length) {}

    const uint8_t* data() const { return fData; }
    uint64_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    arrimxf_range_t range() const { return {fData, fSize}; }

    // Whether [offset, offset + count) lies inside the view.
    bool has(uint64_t offset, uint64_t count) const { return offset <= fSize && count <= fSize - offset; }
    uint64_t remaining(uint64_t offset) const { return offset <= fSize ? fSize - offset : 0; }

    // The bytes at [offset, offset + count), or null when they are not all inside the view.
    const uint8_t* at(uint64_t offset, uint64_t count) const { return has(offset, count) ? fData + offset : nullptr; }

    bool sub(uint64_t offset, uint64_t count, ByteView& out) const
    {
        if (!has(offset, count))
            return false;
        out = ByteView(fData + offset, count);
        return true;
    }
    // The rest of the view from `offset` (empty past the end).
    ByteView from(uint64_t offset) const
    {
        return offset < fSize ? ByteView(fData + offset, fSize - offset) : ByteView();
    }

    bool copy(uint64_t offset, void* destination, uint64_t count) const
    {
        if (!has(offset, count))
            return false;
        if (count != 0)
            std::memcpy(destination, fData + offset, count);
        return true;
    }

    // Big-endian unsigned number of `width` bytes (1..8).
    bool be(uint64_t offset, uint32_t width, uint64_t& out) const
    {
        if (width == 0 || width > 8 || !has(offset, width))
            return false;
        uint64_t value = 0;
        for (uint32_t i = 0; i < width; ++i)
            value = value << 8 | fData[offset + i];
        out = value;
        return true;
    }
    bool le(uint64_t offset, uint32_t width, uint64_t& out) const
    {
        if (width == 0 || width > 8 || !has(offset, width))
            return false;
        uint64_t value = 0;
        for (uint32_t i = width; i > 0; --i)
            value = value << 8 | fData[offset + i - 1];
        out = value;
        return true;
    }
    bool u8(uint64_t offset, uint8_t& out) const { return narrow(offset, 1, false, out); }
    bool be16(uint64_t offset, uint16_t& out) const { return narrow(offset, 2, false, out); }
    bool be32(uint64_t offset, uint32_t& out) const { return narrow(offset, 4, false, out); }
    bool be64(uint64_t offset, uint64_t& out) const { return be(offset, 8, out); }
    bool le16(uint64_t offset, uint16_t& out) const { return narrow(offset, 2, true, out); }
    bool le32(uint64_t offset, uint32_t& out) const { return narrow(offset, 4, true, out); }

private:
    template <typename T>
    bool narrow(uint64_t offset, uint32_t width, bool littleEndian, T& out) const
    {
        uint64_t value = 0;
        if (!(littleEndian ? le(offset, width, value) : be(offset, width, value)))
            return false;
        out = static_cast<T>(value);
        return true;
    }

    const uint8_t* fData = nullptr;
    uint64_t fSize = 0;
};

// Writable counterpart for records the library fills.
class MutableByteView
{
public:
    constexpr MutableByteView(uint8_t* data, uint64_t size) : fData(data), fSize(data != nullptr ? size : 0) {}

    uint8_t* data() const { return fData; }
    uint64_t size() const { return fSize; }
    ByteView view() const { return ByteView(fData, fSize); }
    bool has(uint64_t offset, uint64_t count) const { return offset <= fSize && count <= fSize - offset; }

    bool putBe(uint64_t offset, uint32_t width, uint64_t value) const
    {
        if (width == 0 || width > 8 || !has(offset, width))
            return false;
        for (uint32_t i = width; i > 0; --i) {
            fData[offset + i - 1] = static_cast<uint8_t>(value);
            value >>= 8;
        }
        return true;
    }
    bool putLe(uint64_t offset, uint32_t width, uint64_t value) const
    {
        if (width == 0 || width > 8 || !has(offset, width))
            return false;
        for (uint32_t i = 0; i < width; ++i) {
            fData[offset + i] = static_cast<uint8_t>(value);
            value >>= 8;
        }
        return true;
    }
    bool put(uint64_t offset, const void* source, uint64_t count) const
    {
        if (!has(offset, count))
            return false;
        if (count != 0)
            std::memcpy(fData + offset, source, count);
        return true;
    }
    bool fill(uint64_t offset, uint8_t value, uint64_t count) const
    {
        if (!has(offset, count))
            return false;
        if (count != 0)
            std::memset(fData + offset, value, count);
        return true;
    }

private:
    uint8_t* fData;
    uint64_t fSize;
};

// BER (length_size 0) or plain big-endian (1..8) length field at `offset`. Gives 0, -2 for a size
// above 8, -9 for a BER marker out of range, -6 when the field does not fit the view.
int ParseLength(ByteView view, uint64_t offset, uint32_t lengthSize, uint64_t& length, uint32_t& fieldSize);

// One KLV item: 16-byte key, BER length, value.
struct KlvItem
{
    uint64_t offset = 0;     // of the key
    uint32_t lengthSize = 0; // of the BER field
    uint64_t valueLength = 0;
    uint64_t valueOffset() const { return offset + kKeySize + lengthSize; }
};

// Reads the key and length at `offset`: -6 when fewer than 16 bytes remain or the length field is
// cut off, -9 for a bad BER field. Whether the value fits is left to `ValueFits`.
int ReadKlvHeader(ByteView view, uint64_t offset, KlvItem& item);
// Whether the item's value lies inside the view, and then the offset after it.
bool ValueFits(ByteView view, const KlvItem& item, uint64_t& next);

} // namespace arrimxf
