// Verified copies named a batch at a time by the namer thread.

#include "jobcenter/engine/VerifiedCopyNames.h"

#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/CopyFolderTimes.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTask.h"
#include "platform/FileIO.h"

#include <map>
#include <string>

VerifiedCopyNames::VerifiedCopyNames(JobEngineContext& context) : fContext(context), fLanes(context.fileIO(), "namer")
{
}

VerifiedCopyNames::~VerifiedCopyNames()
{
    finish();
}

QvError VerifiedCopyNames::start()
{
    return fContext.fileIO().startThread(
               fNamer, [this] { namer(); }, "namer") == 0
               ? kQvNoError
               : kQvThreadCannotStart;
}

void VerifiedCopyNames::add(JobTask* task)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fHandedOver.push_back(task);
    fHandedOverChanged.notify_one();
}

QvError VerifiedCopyNames::finish()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fFinishing = true;
    }
    fHandedOverChanged.notify_one();
    if (fNamer.joinable())
        fNamer.join();
    // Without a namer (never started) the verified copies are still named, here.
    std::vector<JobTask*> left;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        left.swap(fHandedOver);
    }
    while (!left.empty()) {
        left = nameBatch(left);
        if (!left.empty())
            std::this_thread::sleep_for(kHeldFolderRetry);
    }
    std::lock_guard<std::mutex> guard(fMutex);
    return fFirstFailure;
}

void VerifiedCopyNames::namer()
{
    std::vector<JobTask*> held; // tasks with a copy whose folder another program holds
    for (;;) {
        std::vector<JobTask*> batch;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            if (held.empty())
                fHandedOverChanged.wait(lock, [this] { return !fHandedOver.empty() || fFinishing; });
            else
                fHandedOverChanged.wait_for(lock, kHeldFolderRetry, [this] { return !fHandedOver.empty(); });
            if (fHandedOver.empty() && held.empty())
                return;
            // Everything handed over while the batch before was named and synced.
            batch.swap(fHandedOver);
        }
        batch.insert(batch.end(), held.begin(), held.end());
        held = nameBatch(batch);
    }
}

std::vector<JobTask*> VerifiedCopyNames::nameBatch(const std::vector<JobTask*>& batch)
{
    QvFileIO& io = fContext.fileIO();
    // Each folder is opened once per batch, named in, and synced through that descriptor.
    std::map<std::string, int> opened;
    const auto folderOf = [&](const std::string& folder) {
        const auto found = opened.find(folder);
        if (found != opened.end())
            return found->second;
        const int descriptor = io.openFolder(folder);
        if (descriptor >= 0)
            opened.emplace(folder, descriptor);
        return descriptor;
    };
    CopyFolderSyncs folders;
    CopyFolderTimes folderTimes;
    QvError first = kQvNoError;
    std::vector<JobTask*> held;
    for (JobTask* task : batch) {
        bool later = false;
        const QvError code = task->nameVerifiedCopies(folderOf, folders, folderTimes, &later);
        if (first == kQvNoError)
            first = code;
        if (later)
            held.push_back(task);
    }
    // The names changed the folders' times the copy run gave: given again, then synced with them.
    folderTimes.apply(folders);
    if (!folders.empty()) {
        const std::vector<QvFolderSyncFailure> failures = folders.sync(io, &fContext, &fLanes);
        for (JobTask* task : batch)
            if (task->failCopiesInFolders(failures) && first == kQvNoError)
                first = kQvTaskDestinationWriteFailed;
    }
    for (const auto& [folder, descriptor] : opened)
        io.closeFile(descriptor);
    std::lock_guard<std::mutex> guard(fMutex);
    if (fFirstFailure == kQvNoError)
        fFirstFailure = first;
    return held;
}
