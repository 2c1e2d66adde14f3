#pragma once
// The largest single request made through operator new on this thread while a watch is alive: a
// reader that trusts a size from a file before checking it against the file shows up as a request
// of that size, even when the allocation succeeds and the read then fails with the expected code.
// And memory that runs out: while a refusal is alive, every request on this thread fails. The clip
// test program replaces the global operator new and delete with pass-throughs to malloc and free
// for this.

#include <cstddef>

namespace mavrel::test {

// Called by the replaced operator new with each request.
void NoteAllocation(size_t size);

class LargestAllocationWatch
{
public:
    LargestAllocationWatch();
    ~LargestAllocationWatch();
    LargestAllocationWatch(const LargestAllocationWatch&) = delete;
    LargestAllocationWatch& operator=(const LargestAllocationWatch&) = delete;

    size_t largest() const { return fLargest; }

private:
    friend void NoteAllocation(size_t size);
    size_t fLargest = 0;
    LargestAllocationWatch* fOuter = nullptr;
};

class RefusedAllocations
{
public:
    RefusedAllocations();
    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

private:
    bool fOuter = false;
};

// Whether requests on this thread are refused now.
bool AllocationsRefused();

} // namespace mavrel::test
