#include "clips/support/LargestAllocation.h"

#include <cstdlib>
#include <new>

namespace mavrel::test {

namespace {

thread_local LargestAllocationWatch* tWatch = nullptr;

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

} // namespace mavrel::test

// The replaceable global forms; the array, nothrow and sized forms of the standard library forward
// to these.
void* operator new(size_t size)
{
    mavrel::test::NoteAllocation(size);
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
