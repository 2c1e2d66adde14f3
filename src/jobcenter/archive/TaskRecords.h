#pragma once
// Task.plist's frames as the reports read them, one at a time: from the packet the file was read
// into, or made afresh from the tasks of the job that has just written the file. A job's task
// frames then never lie in memory all at once: the job writes them one by one, and each report
// makes each again as it reaches it.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <utility>

class TaskRecords
{
public:
    TaskRecords() = default;
    virtual ~TaskRecords() = default;
    TaskRecords(const TaskRecords&) = delete;
    TaskRecords& operator=(const TaskRecords&) = delete;

    // The number of task frames.
    virtual uint32_t count() const = 0;
    // The frame at the index (below the count): one the records keep, or one made for this call and
    // handed over in `made`. Null with the code when it cannot be had.
    virtual QvFrameRec* frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const = 0;
};

// The frames of a task packet read whole (an archive's Task.plist).
class PacketTaskRecords final : public TaskRecords
{
public:
    explicit PacketTaskRecords(QvPacketOwner packet) : fPacket(std::move(packet)) {}

    uint32_t count() const override { return QvPacketGetCount(fPacket.get()); }
    QvFrameRec* frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const override;

private:
    QvPacketOwner fPacket;
};
