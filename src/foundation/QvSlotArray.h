#pragma once
// Slot logic shared by packets (frame slots) and frames (payload slots): both keep a malloc'ed array
// of element pointers whose first (capacity - free count) entries are in use, in append order.
// Internal to the packet model; callers use the QvPacket / QvFrame functions.

#include "foundation/QvPacket.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace QvSlots {

// The codes differ between packets and frames; the algorithms do not.
struct Codes
{
    QvError nullContainer;
    QvError nullElement;
    QvError cannotGrow;
    QvError mergeEmpty;
    QvError mergeFailed;
};

template <typename Container>
struct Traits;

template <>
struct Traits<QvPacketRec>
{
    using Element = QvFrameRec;
    static Element**& Slots(QvPacketRec& packet) { return packet.fFrames; }
    static const Element* const* Slots(const QvPacketRec& packet) { return packet.fFrames; }
    static QvError DestroyElement(Element* frame) { return QvFrameDestroyFrame(frame); }
    static constexpr Codes kCodes = {kQvPacketErrorPacket, kQvPacketErrorFrame, kQvPacketErrorPacketGrow,
                                     kQvPacketErrorPacketMergeEmpty, kQvPacketErrorPacketMerge};
};

template <>
struct Traits<QvFrameRec>
{
    using Element = QvPayloadRec;
    static Element**& Slots(QvFrameRec& frame) { return frame.fPayloads; }
    static const Element* const* Slots(const QvFrameRec& frame) { return frame.fPayloads; }
    static QvError DestroyElement(Element* payload) { return QvPayloadDestroyPayload(payload); }
    static constexpr Codes kCodes = {kQvPacketErrorFrame, kQvPacketErrorPayload, kQvPacketErrorFrameGrow,
                                     kQvPacketErrorPayload, kQvPacketErrorFrameMerge};
};

// Copies a key into a record's fixed field. A key that does not fit is refused, never cut: two cut
// keys could become equal.
inline QvError CopyKey(char (&field)[kQvKeyFieldSize], const char* key, QvError nullCode)
{
    if (key == nullptr)
        return nullCode;
    const size_t length = strnlen(key, kQvKeyFieldSize);
    if (length == 0)
        return kQvPacketErrorEmptyKey;
    if (length >= kQvKeyFieldSize)
        return kQvPacketErrorKeyTooLong;
    std::memcpy(field, key, length + 1);
    return kQvNoError;
}

template <typename Container>
uint32_t Count(const Container& container)
{
    return container.fCapacity - container.fFreeSlotCount;
}

// Counts that could index past the array would turn every later step into an overrun.
template <typename Container>
bool IsConsistent(const Container& container)
{
    return container.fFreeSlotCount <= container.fCapacity &&
           (container.fCapacity == 0 || Traits<Container>::Slots(container) != nullptr);
}

// A new container with `count` free slots (at least one). Codes: `objectFailed` when the record
// cannot be made, `slotsFailed` when its array cannot.
template <typename Container>
Container* Create(unsigned count, QvError objectFailed, QvError slotsFailed, QvError* error)
{
    const uint32_t capacity = count == 0 ? 1 : count;
    Container* container = new (std::nothrow) Container{};
    if (container == nullptr) {
        QvErrorSet(error, objectFailed);
        return nullptr;
    }
    auto* slots = static_cast<typename Traits<Container>::Element**>(
        std::calloc(capacity, sizeof(typename Traits<Container>::Element*)));
    if (slots == nullptr) {
        delete container;
        QvErrorSet(error, slotsFailed);
        return nullptr;
    }
    Traits<Container>::Slots(*container) = slots;
    container->fCapacity = capacity;
    container->fFreeSlotCount = capacity;
    QvErrorSet(error, kQvNoError);
    return container;
}

// Frees the array and the record, not the elements.
template <typename Container>
void Release(Container* container)
{
    std::free(Traits<Container>::Slots(*container));
    delete container;
}

// Destroys every element in use, then the container. Carries on past a failure so that nothing
// reachable leaks and no freed element stays reachable; the first failure is returned.
template <typename Container>
QvError Destroy(Container* container)
{
    if (container == nullptr)
        return kQvPacketErrorNullData;
    QvError result = kQvNoError;
    auto** slots = Traits<Container>::Slots(*container);
    if (!IsConsistent(*container)) {
        result = kQvPacketErrorSlots;
    } else {
        for (uint32_t index = 0; index < Count(*container); ++index) {
            QvError code = slots[index] == nullptr ? Traits<Container>::kCodes.nullElement
                                                   : Traits<Container>::DestroyElement(slots[index]);
            if (result == kQvNoError)
                result = code;
        }
    }
    Release(container);
    return result;
}

template <typename Container>
QvError CheckAppend(const Container* container, const typename Traits<Container>::Element* element)
{
    if (container == nullptr)
        return Traits<Container>::kCodes.nullContainer;
    if (element == nullptr)
        return Traits<Container>::kCodes.nullElement;
    if (element->fKey[0] == '\0')
        return kQvPacketErrorEmptyKey;
    if (!IsConsistent(*container))
        return kQvPacketErrorSlots;
    return kQvNoError;
}

template <typename Container>
QvError Append(Container* container, typename Traits<Container>::Element* element)
{
    if (QvError code = CheckAppend(container, element); code != kQvNoError)
        return code;
    if (container->fFreeSlotCount == 0)
        return kQvPacketErrorNoFreeSlot;
    Traits<Container>::Slots(*container)[Count(*container)] = element;
    --container->fFreeSlotCount;
    return kQvNoError;
}

// Grows by exactly one slot, then appends. Checked first, so a refused element never leaves an
// extra slot behind.
template <typename Container>
QvError Add(Container* container, typename Traits<Container>::Element* element)
{
    using Element = typename Traits<Container>::Element;
    if (QvError code = CheckAppend(container, element); code != kQvNoError)
        return code;
    if (container->fCapacity == UINT32_MAX)
        return Traits<Container>::kCodes.cannotGrow;
    Element**& slots = Traits<Container>::Slots(*container);
    auto* grown = static_cast<Element**>(std::realloc(slots, (size_t{container->fCapacity} + 1) * sizeof(Element*)));
    if (grown == nullptr)
        return Traits<Container>::kCodes.cannotGrow;
    slots = grown;
    slots[container->fCapacity] = nullptr;
    ++container->fCapacity;
    ++container->fFreeSlotCount;
    return Append(container, element);
}

template <typename Container>
typename Traits<Container>::Element* At(Container* container, uint32_t index, QvError* error)
{
    if (container == nullptr) {
        QvErrorSet(error, Traits<Container>::kCodes.nullContainer);
        return nullptr;
    }
    if (!IsConsistent(*container) || index >= Count(*container)) {
        QvErrorSet(error, kQvPacketErrorSlots);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return Traits<Container>::Slots(*container)[index];
}

// The first element in slot order with the key; a null slot ends the walk with -10.
template <typename Container>
typename Traits<Container>::Element* Find(Container* container, const char* key, QvError* error)
{
    if (container == nullptr) {
        QvErrorSet(error, Traits<Container>::kCodes.nullContainer);
        return nullptr;
    }
    if (key == nullptr) {
        QvErrorSet(error, kQvPacketErrorNullData);
        return nullptr;
    }
    if (!IsConsistent(*container)) {
        QvErrorSet(error, kQvPacketErrorSlots);
        return nullptr;
    }
    auto** slots = Traits<Container>::Slots(*container);
    const uint32_t count = Count(*container);
    for (uint32_t index = 0; index < count; ++index) {
        if (slots[index] == nullptr) {
            QvErrorSet(error, kQvPacketErrorFrame);
            return nullptr;
        }
        if (std::strcmp(slots[index]->fKey, key) == 0) {
            QvErrorSet(error, kQvNoError);
            return slots[index];
        }
    }
    QvErrorSet(error, kQvNoError);
    return nullptr;
}

// Takes every slot holding the element out and closes the gaps in order. The capacity shrinks by
// the number removed, but never below one slot: emptying a full container must leave a free slot,
// not a slot "in use" that holds null.
template <typename Container>
QvError Remove(Container* container, const typename Traits<Container>::Element* element)
{
    using Element = typename Traits<Container>::Element;
    if (container == nullptr)
        return Traits<Container>::kCodes.nullContainer;
    if (element == nullptr)
        return Traits<Container>::kCodes.nullElement;
    if (!IsConsistent(*container))
        return kQvPacketErrorSlots;
    Element**& slots = Traits<Container>::Slots(*container);
    const uint32_t count = Count(*container);
    // Checked before anything moves, so a refusal leaves the container as it was.
    for (uint32_t index = 0; index < count; ++index) {
        if (slots[index] == nullptr)
            return Traits<Container>::kCodes.nullElement;
    }
    uint32_t removed = 0;
    for (uint32_t index = 0; index < count; ++index) {
        Element* held = slots[index];
        slots[index] = nullptr;
        if (held == element)
            ++removed;
        else
            slots[index - removed] = held;
    }
    if (removed == 0)
        return kQvNoError;
    uint32_t capacity = container->fCapacity - removed;
    if (capacity == 0) {
        capacity = 1;
        container->fFreeSlotCount = 1;
    }
    container->fCapacity = capacity;
    // A failed shrink keeps the larger array, which is still valid.
    if (auto* shrunk = static_cast<Element**>(std::realloc(slots, size_t{capacity} * sizeof(Element*))))
        slots = shrunk;
    return kQvNoError;
}

// A new container with both capacities and both free counts, holding the first's elements in use
// and then the second's. The sources are released (without their elements) only on success.
template <typename Container>
Container* Merge(Container* first, Container* second, QvError* error)
{
    using Element = typename Traits<Container>::Element;
    const Codes& codes = Traits<Container>::kCodes;
    if (first == nullptr || second == nullptr) {
        QvErrorSet(error, codes.nullContainer);
        return nullptr;
    }
    // Releasing the same container twice would free it twice.
    if (first == second || !IsConsistent(*first) || !IsConsistent(*second)) {
        QvErrorSet(error, kQvPacketErrorSlots);
        return nullptr;
    }
    const uint64_t capacity = uint64_t{first->fCapacity} + second->fCapacity;
    if (capacity == 0) {
        QvErrorSet(error, codes.mergeEmpty);
        return nullptr;
    }
    if (capacity > UINT32_MAX) {
        QvErrorSet(error, codes.mergeFailed);
        return nullptr;
    }
    QvError created = kQvNoError;
    Container* merged =
        Create<Container>(static_cast<unsigned>(capacity), codes.mergeFailed, codes.mergeFailed, &created);
    if (merged == nullptr) {
        QvErrorSet(error, created);
        return nullptr;
    }
    Element** slots = Traits<Container>::Slots(*merged);
    const uint32_t firstCount = Count(*first);
    const uint32_t secondCount = Count(*second);
    if (firstCount > 0)
        std::memcpy(slots, Traits<Container>::Slots(*first), firstCount * sizeof(Element*));
    if (secondCount > 0)
        std::memcpy(slots + firstCount, Traits<Container>::Slots(*second), secondCount * sizeof(Element*));
    merged->fFreeSlotCount = first->fFreeSlotCount + second->fFreeSlotCount;
    Release(first);
    Release(second);
    QvErrorSet(error, kQvNoError);
    return merged;
}

} // namespace QvSlots
