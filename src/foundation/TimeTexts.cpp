// Time stamps of log lines and duration texts.

#include "foundation/CFUtilities.h"
#include "foundation/QvDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <time.h>

namespace {

constexpr size_t kTextSize = 256;
constexpr uint32_t kNanoseconds = 1000000000;
constexpr uint32_t kMicroseconds = 1000000;
constexpr uint32_t kMilliseconds = 1000;

void CopyTruncated(char* buffer, size_t size, const char* text)
{
    if (buffer == nullptr || size == 0)
        return;
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The fraction of the second as ".mmm", ".mmm.uuu" or ".mmm.uuu.nnn" for the resolution.
void AppendFraction(char* text, size_t size, uint32_t nanoseconds, int parts)
{
    const size_t used = std::strlen(text);
    const unsigned milli = nanoseconds / 1000000;
    const unsigned micro = nanoseconds / 1000 % 1000;
    const unsigned nano = nanoseconds % 1000;
    if (parts == 3)
        std::snprintf(text + used, size - used, ".%03u.%03u.%03u", milli, micro, nano);
    else if (parts == 2)
        std::snprintf(text + used, size - used, ".%03u.%03u", milli, micro);
    else if (parts == 1)
        std::snprintf(text + used, size - used, ".%03u", milli);
}

// How many parts of the fraction a resolution asks for: time stamps take any resolution from a
// threshold up, durations only the three exact ones.
int FractionParts(uint32_t resolution, bool exact)
{
    if (exact)
        return resolution == kNanoseconds ? 3 : resolution == kMicroseconds ? 2 : resolution == kMilliseconds ? 1 : 0;
    return resolution >= kNanoseconds ? 3 : resolution >= kMicroseconds ? 2 : resolution >= kMilliseconds ? 1 : 0;
}

uint32_t FractionInNanoseconds(double seconds)
{
    const double fraction = seconds - std::floor(seconds);
    const auto nanoseconds = static_cast<uint32_t>(fraction * kNanoseconds);
    return std::min(nanoseconds, kNanoseconds - 1);
}

// Digits only, but formatted in the C locale all the same: log lines never follow the user's language.
locale_t CLocale()
{
    return QvDateTimeCLocale();
}

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / kNanoseconds;
}

} // namespace

void ConvertTimeToString(char* buffer, size_t size, uint32_t resolution, double secondsSince1970)
{
    char text[kTextSize] = "";
    const double whole = std::floor(secondsSince1970);
    std::tm calendar{};
    // localtime_r, not a fresh tzset() per line: job threads stamp their log lines at once.
    if (std::isfinite(whole) && std::fabs(whole) < 1e15) {
        const auto seconds = static_cast<time_t>(whole);
        if (localtime_r(&seconds, &calendar) != nullptr && CLocale() != nullptr &&
            strftime_l(text, sizeof text, "%Y.%m.%d - %H:%M:%S", &calendar, CLocale()) > 0)
            AppendFraction(text, sizeof text, FractionInNanoseconds(secondsSince1970),
                           FractionParts(resolution, false));
        else
            text[0] = '\0';
    }
    CopyTruncated(buffer, size, text);
}

void ConvertTimeStampToString(char* buffer, size_t size, uint32_t resolution)
{
    ConvertTimeToString(buffer, size, resolution, Now());
}

const char* TimeStamp(uint32_t resolution)
{
    // One buffer per thread: every job thread stamps its log lines.
    thread_local char text[kTextSize];
    ConvertTimeStampToString(text, sizeof text, resolution);
    return text;
}

void ConvertTimeIntervalToString(char* buffer, size_t size, uint32_t resolution, double seconds)
{
    char text[kTextSize] = "--:--:--";
    if (std::isfinite(seconds) && seconds >= 0 && seconds < 1000.0 * 3600) {
        const auto whole = static_cast<unsigned>(std::floor(seconds));
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", whole / 3600, whole / 60 % 60, whole % 60);
        AppendFraction(text, sizeof text, FractionInNanoseconds(seconds), FractionParts(resolution, true));
    }
    CopyTruncated(buffer, size, text);
}
