// Byte counts as the texts shown to the user ("1.50 KB").

#include "foundation/QvString.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

struct ByteUnit
{
    uint64_t divisor;
    const char* name;
};

// Picks the largest unit the count reaches, with inclusive thresholds: exactly 1024 bytes gives KB
// with value 1.00, and 0 gives B.
ByteUnit unitFor(uint64_t bytes)
{
    if (bytes >= (uint64_t{1} << 30))
        return {uint64_t{1} << 30, "GB"};
    if (bytes >= (uint64_t{1} << 20))
        return {uint64_t{1} << 20, "MB"};
    if (bytes >= (uint64_t{1} << 10))
        return {uint64_t{1} << 10, "KB"};
    return {1, "B"};
}

// Rounded to hundredths in 64 bits: a 32-bit count of hundredths overflows above about 20 PB.
double roundedValue(uint64_t bytes, uint64_t divisor)
{
    const double value = static_cast<double>(bytes) / static_cast<double>(divisor);
    // Adding one half before truncating rounds half up: 1536/1024 is 1.5, times 100 plus 0.5 is
    // 150.5, cut to 150 hundredths, giving 1.50.
    const auto hundredths = static_cast<uint64_t>(value * 100.0 + 0.5);
    return static_cast<double>(hundredths) / 100.0;
}

} // namespace

char* QvStringCreateByteConvertedString(uint64_t bytes, QvError* error)
{
    const ByteUnit unit = unitFor(bytes);
    char* text = QvStringCopyFormatString(error, "%.2f %s", roundedValue(bytes, unit.divisor), unit.name);
    if (text == nullptr)
        QvErrorSet(error, kQvStringAllocationFailed);
    return text;
}

std::string QvStringGetByteConvertedNSString(uint64_t bytes, QvError* error)
{
    char* text = QvStringCreateByteConvertedString(bytes, error);
    if (text == nullptr)
        return {};
    try {
        std::string result(text);
        free(text);
        return result;
    } catch (const std::bad_alloc&) {
        free(text);
        QvErrorSet(error, kQvStringAllocationFailed);
        return {};
    }
}
