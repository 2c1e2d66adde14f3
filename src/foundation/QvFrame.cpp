// Frames: a key and the payload slots. The slot algorithms live in QvSlotArray.h.

#include "foundation/QvPacket.h"

#include "foundation/QvSlotArray.h"

// Hands the shared slot code the frame and payload error codes, which it reports for this
// container and its elements.
QvFrameRec* QvFrameCreate(unsigned count, QvError* error)
{
    return QvSlots::Create<QvFrameRec>(count, kQvPacketErrorFrame, kQvPacketErrorPayload, error);
}

QvError QvFrameDestroyFrame(QvFrameRec* frame)
{
    return QvSlots::Destroy(frame);
}

QvError QvFrameSetKey(QvFrameRec* frame, const char* key)
{
    // A null frame is refused here, before CopyKey is given a pointer into it.
    if (frame == nullptr)
        return kQvPacketErrorFrame;
    return QvSlots::CopyKey(frame->fKey, key, kQvPacketErrorFrame);
}

QvError QvFrameAppendPayload(QvFrameRec* frame, QvPayloadRec* payload)
{
    return QvSlots::Append(frame, payload);
}

QvError QvFrameAddPayload(QvFrameRec* frame, QvPayloadRec* payload)
{
    return QvSlots::Add(frame, payload);
}

uint32_t QvFrameGetCount(const QvFrameRec* frame)
{
    // Null and inconsistent frames both count 0, so a caller cannot tell an empty frame from a
    // broken one by this value alone.
    return frame == nullptr || !QvSlots::IsConsistent(*frame) ? 0 : QvSlots::Count(*frame);
}

QvPayloadRec* QvFrameGetPayloadAtIndex(QvFrameRec* frame, uint32_t index, QvError* error)
{
    return QvSlots::At(frame, index, error);
}

QvPayloadRec* QvFrameGetPayloadForKey(QvFrameRec* frame, const char* key, QvError* error)
{
    return QvSlots::Find(frame, key, error);
}

void* QvFrameGetPayloadDataForKey(QvFrameRec* frame, const char* key, QvError* error)
{
    // The lookup's code goes into a local first, so a failed lookup is detected even when the
    // caller passes a null `error`. On success, QvPayloadGetData sets `error` itself.
    QvError code = kQvNoError;
    QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, key, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return QvPayloadGetData(payload, error);
}

QvError QvFrameRemovePayload(QvFrameRec* frame, QvPayloadRec* payload)
{
    return QvSlots::Remove(frame, payload);
}

QvFrameRec* QvFrameMergeFrames(QvFrameRec* first, QvFrameRec* second, const char* key, QvError* error)
{
    // The key is checked first: once merged, the sources are gone.
    char checkedKey[kQvKeyFieldSize] = {};
    // A bad key returns nullptr here with both sources still intact.
    if (QvError code = QvSlots::CopyKey(checkedKey, key, kQvPacketErrorFrame); code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    QvFrameRec* merged = QvSlots::Merge(first, second, error);
    // The whole zero-initialised field is copied, so the bytes after the key's end are zero as
    // well.
    if (merged != nullptr)
        std::memcpy(merged->fKey, checkedKey, sizeof checkedKey);
    return merged;
}
