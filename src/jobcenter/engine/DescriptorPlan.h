#pragma once
// How many workers a copy or verify run starts, and how many copies the copy run's syncer holds, so
// that the process stays within its limit of open files whatever the number of destinations: each
// task a worker holds keeps a descriptor open per file it reads or writes. Where the limit allows,
// every worker runs; where it does not, the workers for files of any size run first.

#include <cstddef>

// Descriptors one task holds while a worker copies it: its source, each destination's copy and the
// copy's folder (open until the copy's name is synced), and one more in passing (a folder opened to
// sync a name).
constexpr size_t QvTaskDescriptors(size_t destinations)
{
    return 2 * destinations + 2;
}

// How many copy workers a run starts and how many copies the syncer holds at most.
struct QvCopyDescriptorPlan
{
    size_t workers = 0;
    size_t syncerCopies = 0;
};
// Beside what the process holds already and a few spare, each worker holds one task's descriptors
// (QvTaskDescriptors, with `destinations` the most of any task) and each copy in the syncer's hands
// its own and its folder's (a worker's task handed over beyond the syncer's limit counts as that
// worker's). All `workers` and kQvSyncBatchCopies where the limit allows; where it does not, fewer
// workers (at least one) with room left for one task's copies in the syncer's hands, and the
// syncer gets the rest.
QvCopyDescriptorPlan QvPlanCopyDescriptors(size_t workers, size_t destinations);

// The verify workers to start, of `workers`: each reads a task's `paths` at once (its copies, or its
// source), each through a descriptor of its own, and one more in passing. At least one.
size_t QvPlanVerifyWorkers(size_t workers, size_t paths);
