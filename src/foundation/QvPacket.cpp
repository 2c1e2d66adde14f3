// Packets: the frame slots of a record. The slot algorithms live in QvSlotArray.h.

#include "foundation/QvPacket.h"

#include "foundation/QvSlotArray.h"

QvPacketRec* QvPacketCreate(unsigned count, QvError* error)
{
    // The two codes tell the shared slot code what to report when the packet itself or its slot
    // array cannot be allocated.
    return QvSlots::Create<QvPacketRec>(count, kQvPacketErrorFrame, kQvPacketErrorPayload, error);
}

QvError QvPacketDestroyPacket(QvPacketRec* packet)
{
    return QvSlots::Destroy(packet);
}

QvError QvPacketAppendFrame(QvPacketRec* packet, QvFrameRec* frame)
{
    return QvSlots::Append(packet, frame);
}

QvError QvPacketAddFrame(QvPacketRec* packet, QvFrameRec* frame)
{
    return QvSlots::Add(packet, frame);
}

uint32_t QvPacketGetCount(const QvPacketRec* packet)
{
    // A packet that QvSlots::IsConsistent rejects reads as empty, the same as null, and no error
    // is reported because the result is only a count.
    return packet == nullptr || !QvSlots::IsConsistent(*packet) ? 0 : QvSlots::Count(*packet);
}

QvFrameRec* QvPacketGetFrameAtIndex(QvPacketRec* packet, uint32_t index, QvError* error)
{
    return QvSlots::At(packet, index, error);
}

QvFrameRec* QvPacketGetFrameForKey(QvPacketRec* packet, const char* key, QvError* error)
{
    return QvSlots::Find(packet, key, error);
}

void* QvPacketGetPayloadDataForKeyPath(QvPacketRec* packet, const char* frameKey, const char* payloadKey,
                                       QvError* error)
{
    QvError code = kQvNoError;
    QvFrameRec* frame = QvPacketGetFrameForKey(packet, frameKey, &code);
    // Only a failed lookup stops here; no match comes back as null with 0 and goes on to the frame
    // getter.
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // A missing frame gives the frame lookup's -10 for a null frame.
    return QvFrameGetPayloadDataForKey(frame, payloadKey, error);
}

QvError QvPacketRemoveFrame(QvPacketRec* packet, QvFrameRec* frame)
{
    return QvSlots::Remove(packet, frame);
}

QvError QvPacketRemoveFrameWithKey(QvPacketRec* packet, const char* key)
{
    if (packet == nullptr)
        return kQvPacketErrorPacket;
    QvError code = kQvNoError;
    QvFrameRec* frame = QvPacketGetFrameForKey(packet, key, &code);
    if (code != kQvNoError)
        return code;
    // The lookup returns null with 0 when no key matches, and this turns that into -10.
    if (frame == nullptr)
        return kQvPacketErrorFrame;
    // Removal comes first so the packet never keeps a slot pointing at a destroyed frame; when
    // removal fails, the frame stays in the packet and is not destroyed.
    if (QvError removed = QvPacketRemoveFrame(packet, frame); removed != kQvNoError)
        return removed;
    return QvFrameDestroyFrame(frame);
}

QvError QvPacketClearFrames(QvPacketRec* packet)
{
    if (packet == nullptr || packet->fFrames == nullptr)
        return kQvNoError;
    // Every slot is nulled, not only those in use, and the frames are not destroyed; a packet of
    // capacity 4 with 3 in use ends with free count 4 and count 0.
    for (uint32_t index = 0; index < packet->fCapacity; ++index)
        packet->fFrames[index] = nullptr;
    packet->fFreeSlotCount = packet->fCapacity;
    return kQvNoError;
}

QvPacketRec* QvPacketMergePackets(QvPacketRec* first, QvPacketRec* second, QvError* error)
{
    return QvSlots::Merge(first, second, error);
}
