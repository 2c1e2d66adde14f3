#pragma once
// A bridge double for the job list: the rows come from stored packets (or, when none are stored,
// from the real bridge it forwards to), and the answers of deleting, cancelling and "is the job
// active" can be fixed. Everything else answers as the scripted double does. Main thread.

#include "support/ScriptedInterface.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {

class StoredPacketBridge : public ScriptedInterface
{
public:
    explicit StoredPacketBridge(InterfaceRequests* real = nullptr) : fReal(real) {}

    // The rows, in order; an empty list forwards to the real bridge.
    std::vector<QvPlistValue> fPackets;
    std::optional<QvError> fDeleteAnswer;
    std::optional<bool> fActiveAnswer;

    uint32_t getNumberOfJobs() override;
    QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) override;
    bool isJobActive(const std::string& uuid, QvError* error) override;
    QvError cancelJobWithUUID(const std::string& uuid) override;
    QvError deleteJobWith(const std::string& uuid) override;

    std::vector<std::string> fCancelled;
    std::vector<std::string> fDeleted;

private:
    InterfaceRequests* fReal;
};

// The packet with another job UUID.
QvPlistValue WithUUID(const QvPlistValue& packet, const std::string& uuid);

} // namespace mavrel::test
