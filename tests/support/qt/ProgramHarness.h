#pragma once
// The program in-process: its start function without the event loop (the test pumps the loop with
// QTRY_* or QCoreApplication::processEvents), then its shutdown. The test's own application object
// and data folder serve the program; signals are left alone.

#include "app/MavrelProgram.h"

#include <optional>

namespace mavrel::test {

class ProgramHarness
{
public:
    explicit ProgramHarness(MavrelProgramOptions options = {});
    // Quits without asking (if nothing did) and shuts the program down.
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness&) = delete;
    ProgramHarness& operator=(const ProgramHarness&) = delete;

    // The start function's answer: none while the program runs.
    std::optional<int> startStatus() const { return fStartStatus; }
    void shutdown();

private:
    std::optional<int> fStartStatus;
    bool fShutDown = false;
};

} // namespace mavrel::test
