// The library's log channel, its status texts and the debugging hex dumps.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/common/MxfInternal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Atomics: clips on different threads log at the same time as the program changes the level.
std::atomic<unsigned> gLogLevel{2};
// Null sends messages to standard output, one per line; otherwise the handler receives the
// formatted text and its level.
std::atomic<arrimxf_log_handler_t> gLogHandler{nullptr};

// arrimxf_log_init keeps the current level when given one above this, but still installs the
// handler.
constexpr unsigned kMaxLogLevel = 6;
// vsnprintf cuts formatted messages longer than 1023 characters.
constexpr size_t kLogTextSize = 1024;

struct StatusText
{
    long code;
    const char* text;
};

// arrimxf_strerror searches this table linearly, and unlisted codes get a fixed fallback text. The
// one positive code is a status, not an error.
constexpr StatusText kStatusTexts[] = {
    {1, "Recovery of the file is needed"},
    {-1, "Bad parameter in function call"},
    {-2, "Parameter out of range"},
    {-3, "Allocation failure"},
    {-4, "Read failure"},
    {-5, "Could not find valid MXF content"},
    {-6, "No matching UL key found"},
    {-7, "No SMPTE UL key at expected position"},
    {-8, "Error while trying to parse BER field"},
    {-9, "Invalid or unexpected data"},
    {-10, "Not initialized"},
    {-11, "Not available"},
    {-12, "Not enough space"},
    {-13, "File not supported"},
    {-14, "Wrong file mode"},
    {-15, "Internal error in ARRI MXF library"},
    {-16, "Buffer is still busy"},
    {-17, "Function is not yet implemented"},
    {-18, "Error during write"},
    {-19, "Module has already been initialized"},
    {-20, "Content Package is incomplete"},
};

// Logs the bytes at level 5, one line per 16 bytes, each byte written as a space and two hex
// digits. With withAddress set, each line starts with the address of its first byte: at address
// 0x1000 with 20 bytes, the second line starts with 0x00001010:. Length 0 logs nothing.
void DumpHex(const void* data, uint64_t length, bool withAddress, uint64_t address)
{
    if (data == nullptr) {
        arrimxf::NullArgument("arrimxf_dump_hex");
        return;
    }
    // Checked before the loop so that no line is formatted when level 5 is filtered out.
    if (!arrimxf::LogLevelPasses(5))
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint64_t lineStart = 0; lineStart < length; lineStart += 16) {
        char line[16 + 3 + 16 * 3 + 1];
        int used = 0;
        if (withAddress)
            used = std::snprintf(line, sizeof(line), "0x%08llx:", static_cast<unsigned long long>(address + lineStart));
        for (uint64_t i = lineStart; i < length && i < lineStart + 16; ++i)
            used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %02x", bytes[i]);
        arrimxf_log(5, "%s", line);
    }
}

} // namespace

namespace arrimxf {

int NullArgument(const char* function)
{
    // Level 0 always passes LogLevelPasses, so this message is emitted whatever level is set.
    arrimxf_log(0, "%s: called with 0 pointer", function);
    return ARRIMXF_ERR_PARAMETER;
}

bool LogLevelPasses(unsigned level)
{
    // A message passes when its level is at most the set one: at the default 2, levels 0 to 2 are
    // emitted and 3 to 6 are dropped.
    return level <= gLogLevel.load(std::memory_order_relaxed);
}

} // namespace arrimxf

void arrimxf_log_init(unsigned int level, arrimxf_log_handler_t handler)
{
    if (level <= kMaxLogLevel)
        gLogLevel.store(level, std::memory_order_relaxed);
    // Release pairs with the acquire in arrimxf_log; passing null reverts to standard output.
    gLogHandler.store(handler, std::memory_order_release);
}

void arrimxf_log(unsigned int level, const char* format, ...)
{
    // Formatted only when the level passes.
    if (format == nullptr || !arrimxf::LogLevelPasses(level))
        return;
    char text[kLogTextSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // A formatting error drops the message rather than passing an undefined buffer on.
    if (written < 0)
        return;
    if (const arrimxf_log_handler_t handler = gLogHandler.load(std::memory_order_acquire))
        handler(text, level);
    else
        std::printf("%s\n", text);
}

const char* arrimxf_strerror(long code)
{
    for (const StatusText& row : kStatusTexts) {
        if (row.code == code)
            return row.text;
    }
    return "Unknown error code";
}

void util_dump_hex(const void* data, uint64_t length)
{
    DumpHex(data, length, false, 0);
}

void util_dump_hex_address(const void* data, uint64_t length, uint64_t address)
{
    DumpHex(data, length, true, address);
}
