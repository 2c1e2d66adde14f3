#pragma once
// Task.plist's frames as the reports read them, one at a time: from the file packed frame by frame
// (ArchivedTaskRecords), or made afresh from the tasks of the job that has just written the file. A job's task
// frames then never lie in memory all at once: the job writes them one by one, and each report
// makes each again as it reaches it.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>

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
