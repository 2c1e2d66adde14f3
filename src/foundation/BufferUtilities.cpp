// Growable byte buffers, a byte-pattern search and a hex dump.

#include "foundation/CFUtilities.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kDumpSize = 1024;

} // namespace

// Grows to exactly needed bytes, zero-filled, copying the old bytes to the start when keep is set.
// A large enough buffer is never shrunk: with keep it is left alone, otherwise it is zeroed in
// full. If allocation fails, the old buffer and size are untouched.
bool AdjustBufferSize(uint8_t** buffer, size_t* size, size_t needed, bool keep)
{
    if (buffer == nullptr || size == nullptr)
        return false;
    if (*size < needed) {
        auto* grown = new (std::nothrow) uint8_t[needed]();
        if (grown == nullptr)
            return false;
        if (keep && *buffer != nullptr && *size > 0)
            std::memcpy(grown, *buffer, *size);
        delete[] * buffer;
        *buffer = grown;
        *size = needed;
    } else if (!keep && *buffer != nullptr)
        std::memset(*buffer, 0, *size);
    return true;
}

bool SearchBuffer(const void* data, size_t length, const void* pattern, size_t patternLength, size_t* offset)
{
    // An empty pattern, or one longer than the data, is reported as not found.
    if (data == nullptr || pattern == nullptr || patternLength == 0 || patternLength > length)
        return false;
    const void* found = memmem(data, length, pattern, patternLength);
    if (found == nullptr)
        return false;
    if (offset != nullptr)
        *offset = static_cast<size_t>(static_cast<const uint8_t*>(found) - static_cast<const uint8_t*>(data));
    return true;
}

const char* DumpBuffer(const void* data, size_t length)
{
    // One buffer per thread: job threads dump at the same time.
    thread_local char text[kDumpSize];
    // The text is rewritten on every call, so a returned pointer shows only its thread's latest
    // dump.
    text[0] = '\0';
    if (data == nullptr)
        return text;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t used = 0;
    for (size_t offset = 0; offset < length; offset += 16) {
        char line[128];
        int written = std::snprintf(line, sizeof line, "0x%08X", static_cast<unsigned>(offset));
        // Each line is an 8-digit hex offset, then up to 16 bytes, with an extra space before each
        // group of four. For example, offset 16 begins "0x00000010  ".
        for (size_t i = offset; i < offset + 16 && i < length; ++i)
            written += std::snprintf(line + written, sizeof line - static_cast<size_t>(written),
                                     (i - offset) % 4 == 0 ? "  %02X" : " %02X", bytes[i]);
        written += std::snprintf(line + written, sizeof line - static_cast<size_t>(written), "\n");
        const auto lineLength = static_cast<size_t>(written);
        // A line that would not fit within 1024 bytes together with the NUL is dropped whole, so
        // the dump ends at a line boundary. A full line is 10 + 52 + 1 = 63 characters, so at most
        // 16 lines appear, covering 256 bytes.
        if (used + lineLength >= kDumpSize)
            break;
        std::memcpy(text + used, line, lineLength + 1);
        used += lineLength;
    }
    return text;
}
