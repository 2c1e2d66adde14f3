#pragma once
// The back end's list container: a doubly linked list of elements (pointers or small values) with
// an optional free call-back that owns the elements and an optional compare call-back that orders
// them. No lock of its own: a shared list is guarded by its owner's mutex.
//
// Each node keeps its own copy of the list's free call-back, taken when the node is made, and runs
// it on its element when the node is destroyed. Owners that move nodes between lists may clear a
// node's call-back on the way and restore it afterwards.
//
// Walks: `for (T element : list)`, or at the node level from head() through next() (tail() and
// previous() the other way). A walk must not change the list.

#include "foundation/QvError.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <unordered_set>
#include <vector>

enum QvArraySortingType : int32_t
{
    kQvArraySortingTypeAscending = 1,
    kQvArraySortingTypeDescending = 2,
};

// Codes raised here.
constexpr QvError kQvArrayAllocationFailed = -1;
constexpr QvError kQvArrayIndexOutOfRange = -23; // split index above the count
constexpr QvError kQvArrayNullList = 174;        // a list argument is null
// No node where one is needed: a null node, an index beyond the list, an element or node that is
// not in this list, a node that is still linked elsewhere, an empty list, an unknown sorting type.
constexpr QvError kQvArrayNoSuchNode = 200;
constexpr QvError kQvArrayDuplicateObject = 273; // createSet: the same object twice

template <typename T>
class QvArray
{
public:
    using FreeCallback = void (*)(T element);
    // Negative when the first element comes before the second, 0 when equal, positive after.
    using CompareCallback = int (*)(T first, T second);

    class QvArrayNode
    {
    public:
        QvArrayNode(T element, FreeCallback freeCallback) : fElement(element), fFreeCallback(freeCallback) {}

        // A node that is still linked is unlinked first, so its list never keeps a dangling node.
        virtual ~QvArrayNode()
        {
            if (fList != nullptr)
                fList->pluckNode(this);
            if (fFreeCallback != nullptr)
                fFreeCallback(fElement);
        }

        QvArrayNode(const QvArrayNode&) = delete;
        QvArrayNode& operator=(const QvArrayNode&) = delete;

        QvArrayNode* previous() const { return fPrevious; }
        QvArrayNode* next() const { return fNext; }
        T element() const { return fElement; }
        FreeCallback freeCallback() const { return fFreeCallback; }
        void setFreeCallback(FreeCallback freeCallback) { fFreeCallback = freeCallback; }

    private:
        friend class QvArray;

        QvArrayNode* fPrevious = nullptr;
        QvArrayNode* fNext = nullptr;
        T fElement;
        FreeCallback fFreeCallback;
        QvArray* fList = nullptr; // the list that links this node; null while unlinked
    };

    // Forward walk over the elements.
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T;

        Iterator() = default;
        explicit Iterator(QvArrayNode* node) : fNode(node) {}
        T operator*() const { return fNode->fElement; }
        Iterator& operator++()
        {
            fNode = fNode->fNext;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            fNode = fNode->fNext;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        QvArrayNode* fNode = nullptr;
    };

    explicit QvArray(FreeCallback freeCallback = nullptr, CompareCallback compareCallback = nullptr)
        : fFreeCallback(freeCallback), fCompareCallback(compareCallback)
    {
    }

    virtual ~QvArray() { removeAll(); }

    QvArray(const QvArray&) = delete;
    QvArray& operator=(const QvArray&) = delete;

    uint64_t count() const { return fCount; }
    QvArrayNode* head() const { return fHead; }
    QvArrayNode* tail() const { return fTail; }
    Iterator begin() const { return Iterator(fHead); }
    Iterator end() const { return Iterator(); }

    FreeCallback freeCallback() const { return fFreeCallback; }
    // Applies to nodes made from now on; existing nodes keep their own copy.
    void setFreeCallback(FreeCallback freeCallback) { fFreeCallback = freeCallback; }
    CompareCallback compareCallback() const { return fCompareCallback; }
    void setCompareCallback(CompareCallback compareCallback) { fCompareCallback = compareCallback; }

    // Appends at the tail. -1 when no node can be made; the element is then left to the caller.
    QvError add(T element)
    {
        QvArrayNode* node = new (std::nothrow) QvArrayNode(element, fFreeCallback);
        if (node == nullptr)
            return kQvArrayAllocationFailed;
        linkAtTail(node);
        return kQvNoError;
    }

    // Inserts before the element now at `index` (index == count appends). On failure (200 for an
    // index beyond the count, -1 for no node) the element is left to the caller, never freed.
    QvError insertAtIndex(T element, uint64_t index)
    {
        QvArrayNode* node = new (std::nothrow) QvArrayNode(element, fFreeCallback);
        if (node == nullptr)
            return kQvArrayAllocationFailed;
        const QvError result = insertNodeAtIndex(node, index);
        if (result != kQvNoError) {
            node->fFreeCallback = nullptr;
            delete node;
        }
        return result;
    }

    // Links an unlinked node in before the node now at `index` (index == count appends; index 0
    // makes it the head) and counts it. 200 for a null or still linked node or an index beyond
    // the count.
    QvError insertNodeAtIndex(QvArrayNode* node, uint64_t index)
    {
        if (node == nullptr || node->fList != nullptr || index > fCount)
            return kQvArrayNoSuchNode;
        if (index == fCount) {
            linkAtTail(node);
            return kQvNoError;
        }
        linkBefore(nodeAtIndex(index), node);
        return kQvNoError;
    }

    // Inserts after the last element (from the tail) that does not compare greater, so the list
    // stays in compare order and equal elements keep their arrival order. Elements that arrive in
    // order cost one comparison each. -1 when no node can be made (the element is left to the
    // caller).
    QvError insertSorted(T element)
    {
        QvArrayNode* node = new (std::nothrow) QvArrayNode(element, fFreeCallback);
        if (node == nullptr)
            return kQvArrayAllocationFailed;
        QvArrayNode* before = fTail;
        while (before != nullptr && compareElements(before->fElement, element) > 0)
            before = before->fPrevious;
        if (before == nullptr) {
            if (fHead == nullptr)
                linkAtTail(node);
            else
                linkBefore(fHead, node);
        } else if (before->fNext == nullptr) {
            linkAtTail(node);
        } else {
            linkBefore(before->fNext, node);
        }
        return kQvNoError;
    }

    // Unlinks a node of this list without destroying it. 200 for a null node or one that this list
    // does not link.
    QvError pluckNode(QvArrayNode* node)
    {
        if (node == nullptr || node->fList != this)
            return kQvArrayNoSuchNode;
        if (node->fPrevious != nullptr)
            node->fPrevious->fNext = node->fNext;
        else
            fHead = node->fNext;
        if (node->fNext != nullptr)
            node->fNext->fPrevious = node->fPrevious;
        else
            fTail = node->fPrevious;
        node->fPrevious = nullptr;
        node->fNext = nullptr;
        node->fList = nullptr;
        --fCount;
        return kQvNoError;
    }

    // Removes the first node holding this very element and destroys it, freeing the element through
    // the node's call-back. 200 when the element is not in the list (nothing changes).
    QvError removeObject(T element)
    {
        QvArrayNode* node = findNode(element);
        if (node == nullptr)
            return kQvArrayNoSuchNode;
        pluckNode(node);
        delete node;
        return kQvNoError;
    }

    // As removeObject, but the element survives. 200 when it is not in the list.
    QvError pluckObject(T element)
    {
        QvArrayNode* node = findNode(element);
        if (node == nullptr)
            return kQvArrayNoSuchNode;
        pluckNode(node);
        node->fFreeCallback = nullptr;
        node->fElement = T{};
        delete node;
        return kQvNoError;
    }

    // Destroys every node from the head. The list is already empty while the call-backs run.
    void removeAll()
    {
        QvArrayNode* node = detachAll();
        while (node != nullptr) {
            QvArrayNode* next = node->fNext;
            node->fList = nullptr;
            node->fPrevious = nullptr;
            node->fNext = nullptr;
            delete node;
            node = next;
        }
    }

    // Moves every node of `other` to the tail of this list, leaving `other` empty. 174 for null.
    QvError appendNodesFromArray(QvArray* other)
    {
        if (other == nullptr)
            return kQvArrayNullList;
        if (other == this)
            return kQvNoError;
        QvArrayNode* node = other->detachAll();
        while (node != nullptr) {
            QvArrayNode* next = node->fNext;
            linkAtTail(node);
            node = next;
        }
        return kQvNoError;
    }

    // Moves the nodes before `index` to the tail of `first` and the rest to the tail of `second`,
    // leaving this list empty. -23 for an index above the count, 174 for a null output, 200 for an
    // empty list.
    QvError splitArrayAtIndex(uint64_t index, QvArray* first, QvArray* second)
    {
        if (index > fCount)
            return kQvArrayIndexOutOfRange;
        if (first == nullptr || second == nullptr)
            return kQvArrayNullList;
        if (fCount == 0)
            return kQvArrayNoSuchNode;
        QvArrayNode* node = detachAll();
        for (uint64_t position = 0; node != nullptr; ++position) {
            QvArrayNode* next = node->fNext;
            (position < index ? first : second)->linkAtTail(node);
            node = next;
        }
        return kQvNoError;
    }

    // True when the compare call-back gives 0 for some element (without one: the same element).
    bool contains(T element) const
    {
        for (QvArrayNode* node = fHead; node != nullptr; node = node->fNext) {
            if (fCompareCallback != nullptr ? fCompareCallback(node->fElement, element) == 0
                                            : node->fElement == element)
                return true;
        }
        return false;
    }

    // The elements in list order, each object once. 273 (and nothing) when the list holds the same
    // object twice; -1 when memory runs out.
    std::vector<T> createSet(QvError* error) const
    {
        try {
            std::vector<T> set;
            std::unordered_set<T> seen;
            set.reserve(fCount);
            for (QvArrayNode* node = fHead; node != nullptr; node = node->fNext) {
                if (!seen.insert(node->fElement).second) {
                    QvErrorSet(error, kQvArrayDuplicateObject);
                    return {};
                }
                set.push_back(node->fElement);
            }
            QvErrorSet(error, kQvNoError);
            return set;
        } catch (const std::bad_alloc&) {
            QvErrorSet(error, kQvArrayAllocationFailed);
            return {};
        }
    }

    // Merge sort of the `count` elements from `first` to `last` (nodes of this list), stable in
    // both directions: equal elements keep their order. The elements move, the nodes stay in place
    // (with their own free call-backs). Fewer than 2 elements: nothing. 200 when the nodes are null,
    // not of this list, or `count` steps from `first` do not end at `last`; 200 for an unknown
    // type; -1 when memory runs out. Nothing changes on failure.
    QvError sort(QvArrayNode* first, QvArrayNode* last, uint64_t count, QvArraySortingType type)
    {
        if (count < 2)
            return kQvNoError;
        if (type != kQvArraySortingTypeAscending && type != kQvArraySortingTypeDescending)
            return kQvArrayNoSuchNode;
        if (first == nullptr || last == nullptr || first->fList != this || last->fList != this || count > fCount)
            return kQvArrayNoSuchNode;
        try {
            std::vector<T> elements;
            elements.reserve(count);
            QvArrayNode* node = first;
            for (uint64_t index = 0; index < count; ++index) {
                if (node == nullptr)
                    return kQvArrayNoSuchNode;
                elements.push_back(node->fElement);
                if (index + 1 == count && node != last)
                    return kQvArrayNoSuchNode;
                node = node->fNext;
            }
            std::vector<T> scratch(elements.size());
            mergeSort(elements.data(), scratch.data(), elements.size(), type == kQvArraySortingTypeDescending);
            node = first;
            for (const T& element : elements) {
                node->fElement = element;
                node = node->fNext;
            }
            return kQvNoError;
        } catch (const std::bad_alloc&) {
            return kQvArrayAllocationFailed;
        }
    }

private:
    int compareElements(T first, T second) const
    {
        if (fCompareCallback != nullptr)
            return fCompareCallback(first, second);
        const std::less<T> less;
        return less(first, second) ? -1 : (less(second, first) ? 1 : 0);
    }

    // Top-down merge sort: the smaller half first, then a merge that takes the right element only
    // when it belongs strictly before the left one, which keeps equal elements in order.
    void mergeSort(T* items, T* scratch, size_t count, bool descending) const
    {
        if (count < 2)
            return;
        const size_t half = count / 2;
        mergeSort(items, scratch, half, descending);
        mergeSort(items + half, scratch, count - half, descending);
        size_t left = 0;
        size_t right = half;
        size_t out = 0;
        while (left < half && right < count) {
            const int order = compareElements(items[left], items[right]);
            const bool rightFirst = descending ? order < 0 : order > 0;
            scratch[out++] = rightFirst ? items[right++] : items[left++];
        }
        while (left < half)
            scratch[out++] = items[left++];
        while (right < count)
            scratch[out++] = items[right++];
        for (size_t index = 0; index < count; ++index)
            items[index] = scratch[index];
    }

    QvArrayNode* findNode(T element) const
    {
        for (QvArrayNode* node = fHead; node != nullptr; node = node->fNext) {
            if (node->fElement == element)
                return node;
        }
        return nullptr;
    }

    // The node at an index below the count, reached from the nearer end.
    QvArrayNode* nodeAtIndex(uint64_t index) const
    {
        if (index < fCount / 2) {
            QvArrayNode* node = fHead;
            for (uint64_t position = 0; position < index; ++position)
                node = node->fNext;
            return node;
        }
        QvArrayNode* node = fTail;
        for (uint64_t position = fCount - 1; position > index; --position)
            node = node->fPrevious;
        return node;
    }

    void linkAtTail(QvArrayNode* node)
    {
        node->fList = this;
        node->fNext = nullptr;
        node->fPrevious = fTail;
        if (fTail != nullptr)
            fTail->fNext = node;
        else
            fHead = node;
        fTail = node;
        ++fCount;
    }

    void linkBefore(QvArrayNode* position, QvArrayNode* node)
    {
        node->fList = this;
        node->fNext = position;
        node->fPrevious = position->fPrevious;
        if (position->fPrevious != nullptr)
            position->fPrevious->fNext = node;
        else
            fHead = node;
        position->fPrevious = node;
        ++fCount;
    }

    // Empties the list and hands back its chain (linked through fNext). The nodes still name this
    // list until the caller relinks or unlinks each of them, which it does at once.
    QvArrayNode* detachAll()
    {
        QvArrayNode* chain = fHead;
        fHead = nullptr;
        fTail = nullptr;
        fCount = 0;
        return chain;
    }

    uint64_t fCount = 0;
    QvArrayNode* fHead = nullptr;
    QvArrayNode* fTail = nullptr;
    FreeCallback fFreeCallback = nullptr;
    CompareCallback fCompareCallback = nullptr;
};
