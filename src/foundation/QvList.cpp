// Lists: the choices of a type-6 payload and the tags of a type-15 payload.

#include "foundation/QvPacket.h"

#include <cstdlib>
#include <new>

QvListRec* QvListCreate(QvDataType kind, void** elements, uint32_t count, QvListFreeCallback freeCallback,
                        QvError* error)
{
    // Readers interpret the elements by kind; only strings and 64-bit values have a reading.
    if (kind != kQvDataTypeString && kind != kQvDataTypeULongLong) {
        QvErrorSet(error, kQvPacketErrorDataType);
        return nullptr;
    }
    // A null array is accepted only with count 0, which gives an empty list.
    if (elements == nullptr && count > 0) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return nullptr;
    }
    // The nothrow form turns an allocation failure into kQvPacketErrorList instead of an
    // exception.
    auto* list = new (std::nothrow) QvListRec{};
    if (list == nullptr) {
        QvErrorSet(error, kQvPacketErrorList);
        return nullptr;
    }
    list->fCount = count;
    list->fKind = kind;
    // The array is adopted, not copied: QvListDestroyList releases it with std::free, so it must
    // come from the malloc family.
    list->fElements = elements;
    list->fFreeCallback = freeCallback;
    QvErrorSet(error, kQvNoError);
    return list;
}

QvError QvListDestroyList(QvListRec* list)
{
    if (list == nullptr)
        return kQvPacketErrorList;
    // Each element goes to the callback before the array is freed. Without a callback, the
    // elements themselves are left to the caller.
    if (list->fFreeCallback != nullptr && list->fElements != nullptr) {
        for (uint32_t index = 0; index < list->fCount; ++index)
            list->fFreeCallback(list->fElements[index]);
    }
    std::free(list->fElements);
    delete list;
    return kQvNoError;
}

uint32_t QvListGetSize(const QvListRec* list)
{
    return list == nullptr ? 0 : list->fCount;
}

void* QvListGetDataAtIndex(QvListRec* list, uint32_t index, QvError* error)
{
    if (list == nullptr) {
        QvErrorSet(error, kQvPacketErrorList);
        return nullptr;
    }
    // Any index at or past fCount reports kQvPacketErrorSlots, for example index 3 in a list of 3.
    if (index >= list->fCount || list->fElements == nullptr) {
        QvErrorSet(error, kQvPacketErrorSlots);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return list->fElements[index];
}
