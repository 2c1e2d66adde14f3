// The task frames of a read Task.plist, one at a time.

#include "jobcenter/archive/TaskRecords.h"

QvFrameRec* PacketTaskRecords::frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const
{
    made.reset();
    return QvPacketGetFrameAtIndex(fPacket.get(), index, error);
}
