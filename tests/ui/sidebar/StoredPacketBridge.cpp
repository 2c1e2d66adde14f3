// A bridge double for the job list whose rows come from stored packets.

#include "ui/sidebar/StoredPacketBridge.h"

namespace mavrel::test {

// Stored packets win: the real bridge is asked for the count only when none are stored and one was
// given, so with neither the count is zero.
uint32_t StoredPacketBridge::getNumberOfJobs()
{
    if (fPackets.empty() && fReal != nullptr)
        return fReal->getNumberOfJobs();
    return static_cast<uint32_t>(fPackets.size());
}

QvPlistValue StoredPacketBridge::getMinimalJobDataForJobAt(uint32_t index, QvError* error)
{
    // Forwarding follows the same rule as the count, so the index always refers to the same source
    // the count came from.
    if (fPackets.empty() && fReal != nullptr)
        return fReal->getMinimalJobDataForJobAt(index, error);
    // An index past the stored rows sets error 2049 and returns an empty value; with three
    // packets, index 3 is the first to fail.
    if (index >= fPackets.size()) {
        QvErrorSet(error, 2049);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    // A copy, as the bridge hands out a new dictionary each time.
    return fPackets[index].deepCopy();
}

bool StoredPacketBridge::isJobActive(const std::string& uuid, QvError* error)
{
    // A fixed answer overrides the real bridge and always reports no error; with neither, the job
    // reads as inactive.
    if (fActiveAnswer) {
        QvErrorSet(error, kQvNoError);
        return *fActiveAnswer;
    }
    if (fReal != nullptr)
        return fReal->isJobActive(uuid, error);
    QvErrorSet(error, kQvNoError);
    return false;
}

QvError StoredPacketBridge::cancelJobWithUUID(const std::string& uuid)
{
    // Each request is recorded first, in order, whether or not it is forwarded.
    fCancelled.push_back(uuid);
    return fReal != nullptr ? fReal->cancelJobWithUUID(uuid) : kQvNoError;
}

QvError StoredPacketBridge::deleteJobWith(const std::string& uuid)
{
    fDeleted.push_back(uuid);
    // The UUID is recorded before a fixed answer can skip the real bridge, so both paths leave the
    // same trace.
    if (fDeleteAnswer)
        return *fDeleteAnswer;
    return fReal != nullptr ? fReal->deleteJobWith(uuid) : kQvNoError;
}

QvPlistValue WithUUID(const QvPlistValue& packet, const std::string& uuid)
{
    // Works on a deep copy so the caller's packet is left as it was; the new frame holds one
    // payload: key "kUUIDKey", data type 1, and the UUID as data.
    QvPlistValue copy = packet.deepCopy();
    QvPlistValue frame = QvPlistValue::MakeArray();
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", QvPlistValue::MakeString("kUUIDKey"));
    payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(1));
    payload.dictionary()->set("Data", QvPlistValue::MakeString(uuid));
    frame.array()->append(std::move(payload));
    copy.dictionary()->set("kUUIDFrameType", std::move(frame));
    return copy;
}

} // namespace mavrel::test
