#pragma once
// Tasks for one source item as a job's sweep makes them: one task per file and per folder that holds
// nothing, below the item, with the item's parent as base path, each copied to every destination
// root (made first when missing). Used where the engine runs on plain folders without a job (the benchmark harness, tests).

#include "foundation/QvArray.h"
#include "foundation/QvError.h"

#include <string>
#include <vector>

class JobEngineContext;
class JobTask;

// Appends the tasks to `tasks`. The first code that is not 0 (the walk's, the task's or a
// destination's); tasks made before a failure stay in the list.
QvError AppendSourceItemTasks(JobEngineContext& context, const std::string& source,
                              const std::vector<std::string>& destinationRoots, QvArray<JobTask*>& tasks);

// Makes the folder that holds each destination path of the tasks (with missing folders above it),
// each folder examined once: what every run does before copying, since a task never makes a
// folder above its own path. The folders made are noted in the context's madeFolderSyncs, for the
// copy run to sync the folders they were made in. 68 for a null task, 191 for an empty path, the
// creation's code or 170.
QvError CreateTaskDestinationFolders(JobEngineContext& context, const std::vector<JobTask*>& tasks);
