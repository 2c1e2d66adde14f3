#pragma once
// A small rig for the copy and verify engine: a temporary folder, the recording shell double, the
// fault-injecting file layer, a volume monitor, a standalone engine context with settings and a
// template, and a task list built from source items the way a job's sweep builds it (one task per
// file and per folder that holds nothing).

#include "foundation/QvArray.h"
#include "jobcenter/engine/CopyEngine.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "support/FaultInjectingFileIO.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {

class EngineRig
{
public:
    EngineRig();
    ~EngineRig();

    // Settings and template to change before the first task is made.
    QvSettingsRec settings;
    QvTemplateRec templateRecord;

    const std::string& root() const { return fTemp.path(); }
    std::string path(const std::string& name) const { return fTemp / name; }
    RecordingShellServices& shell() { return *fShell; }
    FaultInjectingFileIO& io() { return fIO; }
    StandaloneEngineContext& context();
    QvArray<JobTask*>& tasks() { return fTasks; }

    // Tasks for the item and everything below it, with the item's parent as base path, copied to
    // every root. The first code that is not 0.
    QvError addSource(const std::string& source, const std::vector<std::string>& roots);
    // The task whose source path is `source` (null when none).
    JobTask* task(const std::string& source);

    QvError copy();
    QvError verify(int32_t type = kQvVerifyDestinations);

private:
    ScopedTempDir fTemp;
    std::shared_ptr<RecordingShellServices> fShell;
    std::unique_ptr<ScopedShellServices> fScopedShell;
    FaultInjectingFileIO fIO;
    std::unique_ptr<VolumeMonitor> fMonitor;
    std::unique_ptr<StandaloneEngineContext> fContext;
    QvArray<JobTask*> fTasks{&JobTask::Delete};
};

// The sizes that matter to a chunked copy.
std::vector<uint64_t> ChunkBoundarySizes();

// The fnmatch pattern of the temporary names a copy is written under before it takes `finalPath`
// (the file layer records its writes under those names).
std::string TemporaryCopyPattern(const std::string& finalPath);

// Files identical (cmp).
bool SameFiles(const std::string& first, const std::string& second);

// The first field of a reference tool's output for the file ("xxhsum -H1", "md5sum", ...).
std::string ReferenceDigest(const std::string& tool, const std::string& path);

} // namespace mavrel::test
