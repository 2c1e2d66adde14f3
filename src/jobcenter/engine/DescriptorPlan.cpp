// The workers of a run, and the copies waiting for their sync, within the limit of open files.

#include "jobcenter/engine/DescriptorPlan.h"

#include "jobcenter/engine/CopySyncBatches.h"
#include "platform/OpenFileLimit.h"

#include <algorithm>
#include <cstdint>

namespace {

// Descriptors kept free for what else the process opens while copies are made (its log, the
// clip metadata read beside the copy, a report's archive files).
constexpr uint64_t kQvSpareDescriptors = 8;

// Descriptors the runs may open beside what the process holds; UINT64_MAX without a limit.
uint64_t Room()
{
    const uint64_t limit = QvOpenFileLimit();
    if (limit == UINT64_MAX)
        return UINT64_MAX;
    const uint64_t held = QvOpenDescriptorCount() + kQvSpareDescriptors;
    return limit > held ? limit - held : 0;
}

} // namespace

QvCopyDescriptorPlan QvPlanCopyDescriptors(size_t workers, size_t destinations)
{
    const size_t least = std::max<size_t>(destinations, 1);
    const size_t perTask = QvTaskDescriptors(destinations);
    QvCopyDescriptorPlan plan;
    plan.workers = std::max<size_t>(workers, 1);
    plan.syncerCopies = std::max(kQvSyncBatchCopies, least);
    const uint64_t room = Room();
    if (room == UINT64_MAX)
        return plan;
    // Two descriptors per copy in the syncer's hands; one task's copies there at least.
    const uint64_t syncerLeast = 2 * static_cast<uint64_t>(least);
    const uint64_t forWorkers = room > syncerLeast ? room - syncerLeast : 0;
    plan.workers = static_cast<size_t>(std::clamp<uint64_t>(forWorkers / perTask, 1, plan.workers));
    const uint64_t heldByWorkers = static_cast<uint64_t>(plan.workers) * perTask;
    const uint64_t copies = room > heldByWorkers ? (room - heldByWorkers) / 2 : 0;
    plan.syncerCopies = static_cast<size_t>(std::clamp<uint64_t>(std::min<uint64_t>(copies, kQvSyncBatchCopies), least,
                                                                 std::max(kQvSyncBatchCopies, least)));
    return plan;
}

size_t QvPlanVerifyWorkers(size_t workers, size_t paths)
{
    const size_t most = std::max<size_t>(workers, 1);
    const uint64_t room = Room();
    if (room == UINT64_MAX)
        return most;
    const uint64_t perTask = static_cast<uint64_t>(paths) + 1;
    return static_cast<size_t>(std::clamp<uint64_t>(room / perTask, 1, most));
}
