// The tasks a job's sweep makes for one source item, and their destination folders.

#include "jobcenter/engine/SourceItemTasks.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTask.h"

#include <memory>
#include <unordered_set>

QvError AppendSourceItemTasks(JobEngineContext& context, const std::string& source,
                              const std::vector<std::string>& destinationRoots, QvArray<JobTask*>& tasks)
{
    // The base path is the source's parent: "/cards/A" gives "/cards", and a source right below
    // the root, "/A", gives "/".
    const size_t slash = source.rfind('/');
    const std::string base = slash == 0 ? "/" : source.substr(0, slash);
    std::vector<std::string> items;
    // A folder contributes every item its recursive walk lists; a file is one item on its own.
    if (IsDirectory(source.c_str())) {
        QvError error = kQvNoError;
        std::unique_ptr<QvArray<char*>> list(RecursivelyGetAllItemsFromDirectory(source.c_str(), false, false, &error));
        // A failed walk stops the call before any task is made and returns the walk's code.
        if (list == nullptr)
            return error;
        for (char* item : *list)
            items.emplace_back(item);
        // An empty folder becomes a task of its own, so it is still reproduced at the
        // destinations.
        if (items.empty())
            items.push_back(source);
    } else {
        items.push_back(source);
    }
    // Holds only the tasks made in this call, so folders are made for them and not again for tasks
    // already in the list.
    std::vector<JobTask*> added;
    for (const std::string& item : items) {
        QvError error = kQvNoError;
        JobTask* task = JobTask::createJobTask(item, base, &context, &error);
        if (task == nullptr)
            return error;
        // Every task takes the context's settings, its template and the template's checksum type
        // before any destination is added.
        task->setSettingsRec(context.settingsRec());
        task->setTemplateRec(context.templateRec());
        task->setChecksumType(static_cast<QvChecksum>(context.templateRec()->checksumType));
        for (const std::string& root : destinationRoots) {
            error = task->addDestination(root);
            if (error != kQvNoError) {
                // The task is not in the list yet, so it is deleted here; tasks listed before it
                // stay in the list.
                JobTask::Delete(task);
                return error;
            }
        }
        const QvError code = tasks.add(task);
        if (code != kQvNoError) {
            JobTask::Delete(task);
            return code;
        }
        added.push_back(task);
    }
    // Folders are made only after every task of the item was made and listed.
    return CreateTaskDestinationFolders(context, added);
}

QvError CreateTaskDestinationFolders(JobEngineContext& context, const std::vector<JobTask*>& tasks)
{
    try {
        std::unordered_set<std::string> made;
        for (JobTask* task : tasks) {
            if (task == nullptr)
                return kQvTaskMissingEntry;
            QvError code = kQvNoError;
            const std::vector<std::string> paths = task->destinationPaths(&code);
            if (code != kQvNoError)
                return code;
            for (const std::string& path : paths) {
                if (path.empty())
                    return kQvJobNullPath;
                // Trailing slashes are skipped before the parent's slash is looked for: "/d/clip/"
                // has its last non-slash at index 6 and its parent slash at 2, which gives "/d". A
                // path of only slashes, or with no slash, has no folder to make and is skipped.
                const size_t slash = path.find_last_not_of('/') == std::string::npos
                                         ? std::string::npos
                                         : path.rfind('/', path.find_last_not_of('/'));
                if (slash == std::string::npos)
                    continue;
                std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
                // The set holds every folder examined in this call, so a folder shared by many
                // tasks is made once.
                if (!made.insert(folder).second)
                    continue;
                // A failure that left no code of its own is reported as kQvJobFolderNotCreated.
                if (!QvMakeDestinationFolder(folder, context.madeFolderSyncs(), &code))
                    return code != kQvNoError ? code : kQvJobFolderNotCreated;
            }
        }
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
