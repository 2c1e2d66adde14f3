/*
 * Turns one source path into job tasks. A folder gives one task per item that
 * RecursivelyGetAllItemsFromDirectory lists, or one task for the folder itself when it lists
 * nothing. A file gives one task. Each task gets the source's parent as base, the context's
 * settings, template and checksum type, and every destination root. The first failure returns its
 * error, and tasks already appended stay in `tasks`.
 */
#include "jobcenter/SourceItemTasks.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "jobcenter/JobEngineContext.h"
#include "jobcenter/JobTask.h"
#include "jobcenter/TemplateHandler.h"

#include <memory>

QvError AppendSourceItemTasks(JobEngineContext& context, const std::string& source,
                              const std::vector<std::string>& destinationRoots, QvArray<JobTask*>& tasks)
{
    const size_t slash = source.rfind('/');
    // The parent keeps each item's place below it: "/Volumes/A/Card" gives "/Volumes/A", and
    // "/Card" (slash at 0) gives "/".
    const std::string base = slash == 0 ? "/" : source.substr(0, slash);
    std::vector<std::string> items;
    if (IsDirectory(source.c_str())) {
        QvError error = kQvNoError;
        std::unique_ptr<QvArray<char*>> list(RecursivelyGetAllItemsFromDirectory(source.c_str(), false, false, &error));
        if (list == nullptr)
            return error;
        for (char* item : *list)
            items.emplace_back(item);
        if (items.empty())
            items.push_back(source);
    } else {
        items.push_back(source);
    }
    for (const std::string& item : items) {
        QvError error = kQvNoError;
        JobTask* task = JobTask::createJobTask(item, base, &context, &error);
        if (task == nullptr)
            return error;
        task->setSettingsRec(context.settingsRec());
        task->setTemplateRec(context.templateRec());
        task->setChecksumType(static_cast<QvChecksum>(context.templateRec()->checksumType));
        for (const std::string& root : destinationRoots) {
            error = task->addDestination(root);
            if (error != kQvNoError) {
                // The failing task was never added to `tasks`, so it is deleted here; earlier
                // items' tasks remain appended.
                JobTask::Delete(task);
                return error;
            }
        }
        tasks.add(task);
    }
    return kQvNoError;
}
