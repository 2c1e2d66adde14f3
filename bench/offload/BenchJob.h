#pragma once
// What the benchmarks that run whole jobs through the job center share: their job dictionary and
// their figures of the process's memory.

#include "platform/PowerInhibitor.h"
#include "platform/QvPlistValue.h"

#include <memory>
#include <string>
#include <vector>

class SettingsHandler;
class VolumeMonitor;

// The display is no concern of a benchmark.
class NoPowerInhibitor : public PowerInhibitor
{
public:
    bool hold(std::string*) override { return true; }
    void release() override {}
};

// The job center of a benchmark, opened as the program opens it but without a window: its data
// (settings, the default template, archives) in "<work>/data", the log to /dev/null. The caller
// makes the QGuiApplication first (see UseOffscreenDisplay): the PDF report takes its fonts and
// images through it.
class BenchJobCenter
{
public:
    explicit BenchJobCenter(const std::string& work);
    ~BenchJobCenter();
    BenchJobCenter(const BenchJobCenter&) = delete;
    BenchJobCenter& operator=(const BenchJobCenter&) = delete;

    // False after a message on standard error.
    bool opened() const { return fOpened; }
    const std::string& dataFolder() const { return fDataFolder; }
    // Closes the job center (once; the destructor does it otherwise).
    void close();

private:
    std::string fDataFolder;
    std::unique_ptr<VolumeMonitor> fMonitor;
    std::unique_ptr<SettingsHandler> fSettings; // the shared settings while it lives
    bool fOpened = false;
};

// Qt's offscreen platform unless the caller chose one: no window is ever shown.
void UseOffscreenDisplay();

// Starts the process's peak resident memory afresh from its current use.
void ResetPeakMemory();
// A memory figure of the process ("VmHWM:", the peak resident memory since the last reset, or
// "VmRSS:", the resident memory now), in KiB; 0 when it cannot be read.
double ProcessMemoryKiB(const char* field);

// The interface's job dictionary: the job ID, one source, the destinations.
QvPlistValue BenchJobDictionary(const std::string& jobID, const std::string& source,
                                const std::vector<std::string>& destinations);
