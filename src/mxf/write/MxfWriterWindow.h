#pragma once
// The bounded output window every writer of the clip writer goes through: it checks the room before
// each piece and reports -12 with the library's "entry of len" line, so that no byte is ever
// written past a buffer.

#include <cstdint>
#include <cstring>

namespace arrimxf::writer {

constexpr uint32_t kMinimumGap = 20; // a fill item with a 4-byte BER length and no value

class Window
{
public:
    Window() = default;
    Window(uint8_t* data, uint64_t capacity, const char* function)
        : fData(data), fCapacity(data != nullptr ? capacity : 0), fFunction(function)
    {
    }

    uint8_t* data() const { return fData; }
    uint64_t capacity() const { return fCapacity; }
    uint64_t used() const { return fUsed; }
    uint64_t room() const { return fCapacity - fUsed; }
    uint8_t* cursor() const { return fData + fUsed; }
    const char* function() const { return fFunction; }

    // -12 with the "entry of len" line when `count` more bytes do not fit.
    int reserve(uint64_t count, int line) const;
    int bytes(const void* source, uint64_t count, int line);
    int zeros(uint64_t count, int line);
    int be(uint64_t value, uint32_t width, int line);
    // BER length with a field of `fieldSize` bytes (0: the shortest form).
    int ber(uint64_t length, uint32_t fieldSize, int line);
    // A fill item of exactly `total` bytes (0, or at least 20): key, 4-byte BER length, zeroed value.
    int fill(uint64_t total, int line);
    // Fill up to the next multiple of `alignment` of (`base` + used), with the minimum gap rule.
    int fillTo(uint64_t base, uint64_t alignment, int line);
    // Moves the cursor (within the capacity).
    void skipTo(uint64_t used) { fUsed = used <= fCapacity ? used : fCapacity; }

private:
    uint8_t* fData = nullptr;
    uint64_t fCapacity = 0;
    uint64_t fUsed = 0;
    const char* fFunction = "";
};

// Gap bytes from `position` to its alignment: 0, or at least kMinimumGap (the boundary after next
// when the plain gap would be 1..19 bytes). An alignment of 0 is taken as 1.
uint64_t AlignmentGap(uint64_t position, uint64_t alignment);
uint64_t AlignUp(uint64_t position, uint64_t alignment);

void PutBe(uint8_t* at, uint64_t value, uint32_t width);

} // namespace arrimxf::writer
