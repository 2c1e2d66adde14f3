// A job's clip work: metadata and thumbnails made beside the copy, waited for before the archive.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvFileSystem.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/QvProgressor.h"

#include <system_error>
#include <thread>

// ---- Metadata and thumbnails ----

QvError Job::launchGenerationThread()
{
    if (fTemplate->reportFormat == 0)
        return kQvNoError;
    try {
        fGenerationThread = std::thread([this] { fGenerationResult.store(generateMetaDataAndThumbnails()); });
    } catch (const std::system_error&) {
        return kQvJobNoMemory;
    }
    fGenerationLaunched = true;
    return kQvNoError;
}

QvError Job::waitForGenerationThreadToFinish()
{
    if (fTemplate->reportFormat == 0)
        return kQvNoError;
    // A job cancelled before its copy owed no clip work: it ends as cancelled, not as missing it.
    if (!fGenerationLaunched)
        return jobCancelled() ? kQvJobCancelledWhilePreparing : kQvJobGenerationNotLaunched;
    auto progress = std::make_unique<QvProgressor>(fMetadataItemsTotal.get());
    progress->startTimer();
    progress->addCompletedEvents(fMetadataItemsDone.get());
    replaceProgressor(std::move(progress));
    log("Waiting for metadata/thumbnail generation to finish");
    if (fGenerationThread.joinable())
        fGenerationThread.join();
    const QvError result = fGenerationResult.load();
    log(result != kQvNoError ? "Metadata/Thumbnail generation failed" : "Finished metadata/thumbnail generation");
    if (QvProgressor* current = progressor())
        current->stopTimer();
    return result;
}

QvError Job::generateMetaDataAndThumbnails()
{
    QvError code = kQvNoError;
    const std::string metadata = metadataFolder(&code);
    if (code != kQvNoError)
        return code;
    const std::string thumbnails = thumbnailFolder(&code);
    if (code != kQvNoError)
        return code;
    log("Starting metadata/thumbnail generation");
    // The tasks are complete once copying starts: the list is read as it stands.
    std::vector<JobTask*> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        tasks.assign(fTasks.begin(), fTasks.end());
    }
    fMetadataItemsTotal.set(tasks.size());
    fMetadataItemsDone.set(0);
    for (JobTask* task : tasks) {
        if (code != kQvNoError || fMetadataItemsDone.get() >= fMetadataItemsTotal.get())
            break;
        // A cancelled job is not archived, so its clip work is of no use: a card of many clips
        // would otherwise hold the cancel for minutes.
        if (jobCancelled())
            break;
        if (task == nullptr)
            code = kQvJobNullTask;
        else if (task->isVideoFile()) {
            JobTask* clip = task->videoFile();
            if (clip == nullptr)
                code = kQvJobNoClipObject;
            else if (clipMakesMetadataAndThumbnails(clip)) {
                const QvError clipCode = clipGenerateMetaDataAndThumbnails(clip, metadata, thumbnails, fTemplate.get());
                // A clip without metadata is still copied and verified.
                if (clipCode != kQvNoError)
                    QvLog("Could not generate metadata/thumbnails for: '%s'", clip->source()->path().c_str());
            }
        }
        fMetadataItemsDone += 1;
        if (statusCode() == kQvStatusMetadata)
            addProgressEvents(1);
    }
    return code;
}

void Job::removeClipWorkOfCancelledJob()
{
    // Only the clip work makes the job's folder before archiving. An empty UUID would name the
    // folder of all archives.
    if (!fGenerationLaunched || fJobUUID.empty() || fJobUUID.find('/') != std::string::npos)
        return;
    QvError code = kQvNoError;
    const std::string folder = archiveFolderLocation(&code);
    if (folder.empty() || !PathExists(folder) || PathExists(folder + "/Job.plist"))
        return;
    code = RecursivelyRemovePath(folder.c_str());
    if (code != kQvNoError)
        log("The clip metadata of the cancelled job cannot be removed from '" + folder + "' (" + std::to_string(code) +
            ")");
}
