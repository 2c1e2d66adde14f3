// The progress indicator: percentage complete and time remaining from recent samples.

#include "foundation/TProgressIndicator.h"

#include "foundation/StringUtilities.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

constexpr char kLabel[] = "Percent Complete";
constexpr size_t kLabelLength = sizeof(kLabel) - 1;

// Above this total, completed x 100 no longer fits in 64 bits; the percent divides the total first.
constexpr uint64_t kLargestTotalForProduct = 0x28F5C28F5C28F5C;

constexpr double kBlinkSeconds = 1.0;
constexpr double kRotationSeconds = 10.0;
constexpr double kSecondsForEstimate = 3.0;

double MonotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace

TProgressIndicator::TProgressIndicator() : TProgressIndicator(Clock(), std::cout) {}

TProgressIndicator::TProgressIndicator(Clock clock, std::ostream& console)
    : fClock(clock ? std::move(clock) : Clock(MonotonicSeconds)), fConsole(&console)
{
}

double TProgressIndicator::now() const
{
    return fClock();
}

void TProgressIndicator::write(const char* text, size_t length)
{
    fConsole->write(text, std::streamsize(length));
}

void TProgressIndicator::Initialize(uint64_t total)
{
    fTotal = total;
    fCompleted = 0;
    fFixedSeconds = 0;
    fPercent = 0;
    fLastBlinkTime = now();
    fRunning = false;
    fBlinkOn = true;
    fDrawn = false;
    fDrawnTailLength = 0;
    InitializeSampleArray();
}

void TProgressIndicator::InitializeSampleArray()
{
    for (Sample& sample : fSamples)
        sample = Sample{};
    fCurrentSample = 0;
    fLastSampleTime = fLastRotationTime = now();
}

void TProgressIndicator::ResetTimeRemainingEstimate()
{
    InitializeSampleArray();
}

void TProgressIndicator::Start()
{
    InitializeSampleArray();
    fRunning = true;
}

void TProgressIndicator::Stop()
{
    fRunning = false;
    if (!fSilent) {
        write("\n", 1);
        fConsole->flush();
    }
    // The line is finished: a later read-out starts a fresh one.
    fDrawn = false;
    fDrawnTailLength = 0;
}

void TProgressIndicator::SetSilentMode(bool silent)
{
    fSilent = silent;
}

void TProgressIndicator::AddFixedTime(uint32_t seconds)
{
    fFixedSeconds = seconds;
}

void TProgressIndicator::CompleteEvents(uint64_t n)
{
    if (!fRunning || fTotal == 0)
        return;

    fCompleted = SaturatingAdd(fCompleted, n);
    // 128 bits: completed may be far beyond the total, and the product must not wrap.
    const unsigned __int128 percent = fTotal > kLargestTotalForProduct
                                          ? fCompleted / (fTotal / 100)
                                          : static_cast<unsigned __int128>(fCompleted) * 100 / fTotal;
    fPercent = percent > unsigned(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                       : int32_t(percent);
    AddCompletedEventsToSampleArray(n);
}

void TProgressIndicator::AddCompletedEventsToSampleArray(uint64_t n)
{
    // The time since the last update is charged to the slot that is current when it arrives.
    const double time = now();
    const double elapsed = time - fLastSampleTime;
    fLastSampleTime = time;
    Sample& sample = fSamples[fCurrentSample];
    sample.fEvents = SaturatingAdd(sample.fEvents, n);
    sample.fSeconds += elapsed;
}

uint32_t TProgressIndicator::SecondsRemaining()
{
    if (!fRunning)
        return 0;

    // Slots without events or without time say nothing about the rate.
    unsigned __int128 events = 0;
    double seconds = 0.0;
    bool possible = false;
    for (const Sample& sample : fSamples) {
        if (sample.fEvents == 0 || !(sample.fSeconds > 0.0))
            continue;
        events += sample.fEvents;
        seconds += sample.fSeconds;
        if (sample.fSeconds >= kSecondsForEstimate)
            possible = true;
    }

    uint32_t estimate = kNoEstimate;
    if (possible) {
        // More events than the total leave nothing to do; the difference must not wrap.
        const uint64_t remaining = fCompleted >= fTotal ? 0 : fTotal - fCompleted;
        const double left = remaining == 0 ? 0.0 : std::trunc(seconds / double(events) * double(remaining));
        const double total = left + double(fFixedSeconds);
        // Also catches an infinite rate; kNoEstimate stays reserved for "no estimate".
        estimate = total < double(kLongestEstimate) ? uint32_t(total) : kLongestEstimate;
    }

    // The ring advances only here, after this estimate, at most one slot per call.
    const double time = now();
    if (time - fLastRotationTime > kRotationSeconds) {
        fCurrentSample = (fCurrentSample + 1) % kSampleCount;
        fSamples[fCurrentSample] = Sample{};
        fLastRotationTime = time;
    }
    return estimate;
}

void TProgressIndicator::Redraw(bool withTime)
{
    const double time = now();
    bool blinkChanged = false;
    if (time - fLastBlinkTime > kBlinkSeconds) {
        fLastBlinkTime = time;
        fBlinkOn = !fBlinkOn;
        blinkChanged = true;
    }

    // Once drawn, only a blink or the finished count is worth a rewrite.
    if (fDrawn && !blinkChanged && fCompleted != fTotal)
        return;

    const char separator = fBlinkOn ? ':' : ' ';
    std::array<char, 256> tail{};
    int tailLength = 0;
    if (withTime) {
        std::array<char, 256> timeText{};
        ConvertSecondsToHoursMinutesSecondsString(SecondsRemaining(), timeText.data(), timeText.size());
        tailLength = std::snprintf(tail.data(), tail.size(), "%c %2d%% (%s)", separator, fPercent, timeText.data());
    } else {
        tailLength = std::snprintf(tail.data(), tail.size(), "%c %2d%%", separator, fPercent);
    }
    if (tailLength <= 0 || size_t(tailLength) >= tail.size())
        return;

    if (!fSilent) {
        if (fDrawn) {
            // Back over the tail that is on the line now, whatever the length of the new one.
            std::array<char, 256> backspaces;
            backspaces.fill('\b');
            write(backspaces.data(), fDrawnTailLength);
        } else {
            write(kLabel, kLabelLength);
        }
        write(tail.data(), size_t(tailLength));
        fConsole->flush();
    }
    fDrawnTailLength = uint32_t(tailLength);
    fDrawn = true;
}

void TProgressIndicator::Erase()
{
    if (!fDrawn)
        return;
    if (!fSilent) {
        const size_t length = kLabelLength + fDrawnTailLength;
        std::array<char, 256> text;
        text.fill('\b');
        write(text.data(), length);
        text.fill(' ');
        write(text.data(), length);
        text.fill('\b');
        write(text.data(), length);
        fConsole->flush();
    }
    fDrawn = false;
    fDrawnTailLength = 0;
}
