// The replaced operator new that records the largest single request while a watch is alive.

#include "clips/support/LargestAllocation.h"

#include <cstdlib>
#include <new>

namespace mavrel::test {

namespace {

thread_local LargestAllocationWatch* tWatch = nullptr;
thread_local bool tRefused = false;

} // namespace

void NoteAllocation(size_t size)
{
    for (LargestAllocationWatch* watch = tWatch; watch != nullptr; watch = watch->fOuter)
        if (size > watch->fLargest)
            watch->fLargest = size;
}

LargestAllocationWatch::LargestAllocationWatch() : fOuter(tWatch)
{
    tWatch = this;
}

LargestAllocationWatch::~LargestAllocationWatch()
{
    tWatch = fOuter;
}

RefusedAllocations::RefusedAllocations() : fOuter(tRefused)
{
    tRefused = true;
}

RefusedAllocations::~RefusedAllocations()
{
    tRefused = fOuter;
}

bool AllocationsRefused()
{
    return tRefused;
}

} // namespace mavrel::test

// Every replaceable form without an alignment is replaced, so that a sanitizer's own forms are
// never paired with these (the aligned forms stay the library's, new and delete alike).
namespace {

void* Allocate(size_t size)
{
    mavrel::test::NoteAllocation(size);
    if (mavrel::test::AllocationsRefused())
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
