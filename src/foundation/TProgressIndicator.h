#pragma once
// Counts completed units of work ("events") against a total, keeps the percentage complete and
// estimates the time remaining from a ring of 30 recent time samples. Can also keep a one-line
// read-out on a console stream (off by default: the indicator starts silent).
//
// No lock inside: the caller serialises every call. The clock and the console stream can be
// replaced (tests drive time by hand and capture the read-out); by default the clock is the
// monotonic clock, so a wall-clock change during a long offload never makes elapsed time negative.

#include <cstdint>
#include <functional>
#include <iosfwd>

class TProgressIndicator
{
public:
    // Seconds on any fixed origin; only differences are used.
    using Clock = std::function<double()>;

    // "No estimate possible yet".
    static constexpr uint32_t kNoEstimate = 0xFFFFFFFF;
    // The largest estimate given, so that a real estimate never reads as "no estimate".
    static constexpr uint32_t kLongestEstimate = 0xFFFFFFFE;

    // Silent, monotonic clock, standard output. Counts start with Initialize.
    TProgressIndicator();
    // An empty clock means the monotonic clock.
    TProgressIndicator(Clock clock, std::ostream& console);

    // Sets the total and clears counts, percent, fixed time, the read-out state and the samples;
    // the indicator is stopped afterwards.
    void Initialize(uint64_t total);
    // Both clear the 30 samples and restart the sample clocks.
    void InitializeSampleArray();
    void ResetTimeRemainingEstimate();

    // Start clears the samples and begins counting (counts made so far are kept); Stop ends
    // counting and, unless silent, ends the console line, so the next read-out is drawn whole on
    // a new line.
    void Start();
    void Stop();

    void SetSilentMode(bool silent);
    // Seconds added to every estimate (replaces the previous value).
    void AddFixedTime(uint32_t seconds);

    // Counts n more events while running with a non-zero total; also feeds the current sample.
    void CompleteEvents(uint64_t n);
    // Only the sample step of CompleteEvents: n events and the time since the last sample.
    void AddCompletedEventsToSampleArray(uint64_t n);

    uint64_t NumberEventsCompleted() const { return fCompleted; }
    uint64_t TotalNumberEvents() const { return fTotal; }
    // completed x 100 / total, truncated; above 100 when more events than the total were counted.
    int32_t PercentComplete() const { return fPercent; }

    // Whole seconds left: 0 when not running; kNoEstimate until a sample slot with events has
    // gathered at least 3 seconds; at most kLongestEstimate. Advances the sample ring when more
    // than 10 seconds have passed since it last advanced.
    uint32_t SecondsRemaining();

    // Draws or refreshes "Percent Complete: nn%" (with `withTime` followed by " (HH:MM:SS)") with a
    // blinking ":"; only the part after "Percent Complete" is rewritten once drawn.
    void Redraw(bool withTime);
    // Removes the read-out from the console line.
    void Erase();

private:
    struct Sample
    {
        uint64_t fEvents = 0;
        double fSeconds = 0.0;
    };
    static constexpr int kSampleCount = 30;

    double now() const;
    void write(const char* text, size_t length);

    Clock fClock;
    std::ostream* fConsole;

    bool fSilent = true;
    bool fRunning = false;
    uint64_t fCompleted = 0;
    uint64_t fTotal = 0;
    uint32_t fFixedSeconds = 0;
    int32_t fPercent = 0;
    double fLastBlinkTime = 0.0;
    double fLastSampleTime = 0.0;
    double fLastRotationTime = 0.0;
    bool fBlinkOn = true;
    bool fDrawn = false;
    // Characters on the console line after "Percent Complete", so a rewrite or an erase moves back
    // over exactly what is there, whatever the length of the new text.
    uint32_t fDrawnTailLength = 0;
    uint32_t fCurrentSample = 0;
    Sample fSamples[kSampleCount];
};
