#pragma once
// The bridge's requests for the task page's tests: every request goes to the real bridge unless
// the test gives the answer (a job packet, a task count, a task packet, a deletion's code); task
// fetches are counted and deletions noted in the test's event list. Set as the delegate's
// requests, so the page's services go through it.

#include "support/ScriptedInterface.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {

class PageRequests : public ScriptedInterface
{
public:
    explicit PageRequests(InterfaceRequests& real) : fReal(real) {}

    QvPlistValue getAllJobData(const std::string& uuid, QvError* error) override;
    uint32_t taskCountForJob(const std::string& uuid, QvError* error) override;
    QvPlistValue getTaskAt(uint32_t index, const std::string& uuid, QvError* error) override;
    QvError deleteJobWith(const std::string& uuid) override;

    size_t taskFetches() const { return fTaskFetches.load(); }
    void resetTaskFetches() { fTaskFetches = 0; }

    std::optional<QvPlistValue> fJob;
    std::optional<uint32_t> fTaskCount;
    std::optional<QvPlistValue> fTask;
    std::optional<QvError> fDeleteCode;
    // Where "deleteJob" is noted (none: nowhere).
    std::vector<std::string>* fEvents = nullptr;

private:
    InterfaceRequests& fReal;
    std::atomic<size_t> fTaskFetches{0};
};

} // namespace mavrel::test
